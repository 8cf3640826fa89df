// The orderly stop, seen from outside: the program runs as a child process, the window is
// closed while the sign-in polls, while a request stalls and while an analysis waits for the
// service, and the process must end with exit code 0 about at once.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tests/albarra_app/app_fixture.h"

extern char** environ;

namespace albarra::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The child and the pipe to its stdin.
class Child {
  public:
    Child(const sso::FakeWeiboSso& fake, const std::string& downloads) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string exe = ALBARRA_APP_CHILD;
        std::string a1 = fake.sign_on_host(), a2 = fake.site_host(),
                    a3 = fakes::TestPki::shared().ca_cert_file, a4 = downloads;
        char* args[] = {
            const_cast<char*>(exe.c_str()), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
        if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, args, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~Child() {
        if (stdin_ >= 0) ::close(stdin_);
        if (stdout_ >= 0) ::close(stdout_);
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    // Blocks until the child printed its first line.
    bool ready() {
        std::string line;
        char c = 0;
        while (::read(stdout_, &c, 1) == 1) {
            if (c == '\n') return line == "ready";
            line.push_back(c);
        }
        return false;
    }
    void send(const std::string& command) {
        const std::string line = command + "\n";
        [[maybe_unused]] ssize_t n = ::write(stdin_, line.data(), line.size());
    }
    // Exit status after waiting at most `limit`; -1 when it still ran (it is then killed).
    int wait_exit(std::chrono::milliseconds limit, std::chrono::milliseconds* took) {
        const auto start = Clock::now();
        while (Clock::now() - start < limit) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                *took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    bool reaped_ = false;
};

std::size_t count_path(const fakes::FakeServer& server, std::string_view path) {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == path ? 1 : 0;
    return n;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Closing must end the process this soon: a stalled request notices the stop within about a
// second, plus the exit. The sanitizers slow the exit of the process itself.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto kPromptly = 2500ms;
#else
constexpr auto kPromptly = 1500ms;
#endif

TEST(OrderlyStop, ClosingEndsTheProcessPromptlyWithCodeZero) {
    struct Case {
        const char* name;
        // Brings the child to the moment of closing.
        std::function<bool(sso::FakeWeiboSso&, Child&)> reach;
        sso::QrInfoFault qr_info = sso::QrInfoFault::none;
    };
    const Case cases[] = {
        {"while the QR code is polled",
         [](sso::FakeWeiboSso& fake, Child&) {
             return wait_for([&] { return count_path(fake.sign_on(), "/sso/qrcode/check") >= 2; });
         }},
        {"while a poll stalls",
         [](sso::FakeWeiboSso& fake, Child&) {
             if (!wait_for([&] { return count_path(fake.sign_on(), "/sso/qrcode/check") >= 1; }))
                 return false;
             const std::size_t before = count_path(fake.sign_on(), "/sso/qrcode/check");
             fake.stall_polls();
             if (!wait_for(
                     [&] { return count_path(fake.sign_on(), "/sso/qrcode/check") > before; }))
                 return false;
             std::this_thread::sleep_for(200ms);  // well inside the stalled request
             return true;
         }},
        {"while the analysis waits for the profile page",
         [](sso::FakeWeiboSso& fake, Child& child) {
             if (!wait_for([&] { return count_path(fake.pictures(), "/avatar.jpg") >= 1; }))
                 return false;
             std::this_thread::sleep_for(100ms);  // the controls are given back before the avatar
             child.send("analyse");
             return wait_for([&] { return count_path(fake.site(), "/u/1000000001") >= 1; });
         }},
        {"while the QR code is retried",
         [](sso::FakeWeiboSso& fake, Child&) {
             if (!wait_for([&] { return fake.qr_info_times().size() >= 1; })) return false;
             std::this_thread::sleep_for(100ms);  // inside the pause before the next try
             return fake.qr_info_times().size() == 1;
         },
         sso::QrInfoFault::not_jsonp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sso::FakeWeiboSso fake;
        fake.set_poll_scripts(
            {{sso::Poll{50114001, "未使用"}, sso::Poll{20000000, "登录成功", "ALT1"}}});
        if (std::string(c.name).find("analysis") == std::string::npos) {
            fake.set_poll_scripts({{sso::Poll{50114001, "未使用"}}});
        }
        fake.set_qr_info_fault(c.qr_info);
        fake.site().route("GET", "/u/1000000001", [](const fakes::RecordedRequest&) {
            fakes::Reply stalled = fakes::text_reply(200, "<html></html>");
            stalled.delay = 5min;
            return stalled;
        });
        ScratchFolder downloads;
        Child child(fake, downloads.path());
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.ready());
        ASSERT_TRUE(c.reach(fake, child));
        child.send("close");
        std::chrono::milliseconds took{0};
        EXPECT_EQ(child.wait_exit(10s, &took), 0);
        EXPECT_LT(took, kPromptly);
    }
}

}  // namespace
}  // namespace albarra::test
