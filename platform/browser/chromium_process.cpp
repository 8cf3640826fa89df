/*
 * Starts a headless browser inside a throwaway folder and sees to its end. A start first stops any
 * earlier process, then finds the program, makes the folder, fills a certificate database in it
 * and forks; a second pipe tells the parent whether exec worked. From then on the process id, the
 * channel and the folder form one state: polling for the exit reaps the process, while stopping
 * also closes the channel and deletes the folder. The folder's name carries the program's process
 * id, which is how a later run recognises folders whose owner is gone.
 */
#include "platform/browser/chromium_process.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace platform::browser::detail {
namespace {

namespace fs = std::filesystem;

// Shared by make_private_folder, which appends the process id and a random part, and
// remove_stale_folders, which parses that form back; the two must change together.
constexpr const char* kFolderPrefix = "qv-browser-";

// Sets the variable to -1, so a second call on it does nothing and cannot close a number the
// system has since given to another file.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A descriptor moved to 10 or above, close-on-exec, so that the child's dup2 onto 0-4 never
// meets one of its own sources.
int high_fd(int fd) {
    // A failed open passes through as -1, so start() can wrap calls directly and the child tests
    // the result. The original descriptor is closed even when the move fails.
    if (fd < 0) return -1;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return moved;
}

// Builds the null-terminated array that exec and posix_spawn expect. The pointers lead into the
// caller's strings, so the vector must outlive the result and must not be changed in between.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// HOME wins when it is set and not empty; otherwise the password database entry of the effective
// user is used. Empty when neither gives a folder.
std::string user_home() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    struct passwd pw;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    return {};
}

// The environment of a child: ours, with HOME (and the folders derived from it) moved into
// the private folder.
std::vector<std::string> child_environment(const std::string& home) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        // The XDG entries are dropped without a replacement: programs then fall back to their
        // defaults below HOME, which lie in the private folder.
        if (entry.starts_with("HOME=") || entry.starts_with("XDG_CONFIG_HOME=") ||
            entry.starts_with("XDG_CACHE_HOME=") || entry.starts_with("XDG_DATA_HOME="))
            continue;
        env.emplace_back(entry);
    }
    env.push_back("HOME=" + home);
    return env;
}

// Runs a helper program to its end, its output thrown away. True when it exited with 0.
bool run_tool(const std::string& program, std::vector<std::string> args,
              const std::vector<std::string>& env_in) {
    // A copy, because argv and envp take pointers to writable characters while the caller's
    // environment is const and used for several runs.
    std::vector<std::string> env = env_in;
    args.insert(args.begin(), program);
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    // A signal handler may interrupt the wait; giving up then would leave the child unreaped. An
    // exit by signal counts as failure below.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Each PEM certificate of a file, as its own PEM text.
std::vector<std::string> pem_certificates(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
    static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    std::vector<std::string> out;
    std::size_t at = 0;
    while ((at = text.find(kBegin, at)) != std::string::npos) {
        const std::size_t end = text.find(kEnd, at);
        // A begin marker without an end marker means a truncated file: the certificates found so
        // far are kept and the rest is ignored.
        if (end == std::string::npos) break;
        // The end marker belongs to the certificate. With the begin marker at 0 and the end
        // marker, 25 characters long, at 1000, the first 1025 characters are taken and the search
        // goes on at 1025.
        out.push_back(text.substr(at, end + kEnd.size() - at) + "\n");
        at = end + kEnd.size();
    }
    return out;
}

// Chromium reads locally trusted CAs from ~/.pki/nssdb: a fresh database holding what the
// user's own database holds plus the extra CA file. Without certutil the extra CAs stay
// untrusted (their pages then fail to load); certificate errors are never ignored.
void prepare_certificates(const std::string& home, const std::string& ca_file,
                          const std::vector<std::string>& env) {
    const std::string certutil = find_executable("certutil");
    if (certutil.empty()) return;
    const fs::path db = fs::path(home) / ".pki" / "nssdb";
    std::error_code ec;
    fs::create_directories(db, ec);
    if (ec) return;
    const std::string dir = "sql:" + db.string();
    if (!run_tool(certutil, {"-N", "-d", dir, "--empty-password"}, env)) return;
    // This reads the program's own environment, not `env`, so it yields the user's real home and
    // not the private one.
    const std::string own_home = user_home();
    if (!own_home.empty()) {
        const fs::path own_db = fs::path(own_home) / ".pki" / "nssdb";
        // cert9.db is the certificate file of an NSS database in the "sql:" format; without it
        // there is nothing to merge. A failed merge is ignored and the extra CAs are still added.
        if (fs::exists(own_db / "cert9.db", ec))
            run_tool(certutil, {"--merge", "-d", dir, "--source-dir", "sql:" + own_db.string()},
                     env);
    }
    if (ca_file.empty()) return;
    const std::vector<std::string> certs = pem_certificates(ca_file);
    // Each certificate gets its own file and nickname (extra-ca-0, extra-ca-1, ...), so one that
    // certutil rejects does not keep the others out.
    for (std::size_t i = 0; i < certs.size(); ++i) {
        const fs::path pem = fs::path(home) / ("extra-ca-" + std::to_string(i) + ".pem");
        {
            // The inner scope closes the stream, and so flushes it, before certutil reads the
            // file.
            std::ofstream out(pem, std::ios::binary | std::ios::trunc);
            out << certs[i];
            if (!out) continue;
        }
        // The trust string "C,," makes the certificate a trusted CA for TLS servers only; the
        // e-mail and code-signing fields stay empty.
        run_tool(certutil,
                 {"-A", "-d", dir, "-n", "extra-ca-" + std::to_string(i), "-t", "C,,", "-i",
                  pem.string()},
                 env);
        fs::remove(pem, ec);
    }
}

bool make_private_folder(std::string& out) {
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    if (ec) return false;
    // mkdtemp overwrites the six X in place, so the pattern itself becomes the folder's path. For
    // process 1234 the name is "qv-browser-1234-" and six characters.
    std::string pattern =
        (tmp / (std::string(kFolderPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return false;  // mode 0700
    out = pattern;
    return true;
}

}  // namespace

std::string find_executable(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos)
        return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    // An unset or empty PATH falls back to the usual system folders.
    std::string_view rest = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        // Empty entries are skipped, although a shell would take them as the current folder:
        // "/usr/bin::/bin" searches just two folders.
        if (dir.empty()) continue;
        const std::string candidate = dir + "/" + name;
        struct stat st;
        // The test for a regular file is needed because a folder of that name would pass the X_OK
        // test as well.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

void remove_stale_folders() {
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    if (ec) return;
    for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(kFolderPrefix)) continue;
        const std::string_view rest = std::string_view(name).substr(std::strlen(kFolderPrefix));
        const std::size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string_view::npos) continue;
        pid_t owner = 0;
        bool digits = true;
        for (char c : rest.substr(0, dash)) {
            // The bound is tested before each multiplication, so the value stays below about 100
            // million and cannot overflow pid_t. A name such as "qv-browser-12x-abc" is left
            // alone.
            if (c < '0' || c > '9' || owner > 10000000) {
                digits = false;
                break;
            }
            owner = owner * 10 + (c - '0');
        }
        // A folder with our own process id may belong to a browser that is running now.
        if (!digits || owner == ::getpid()) continue;
        struct stat st;
        // lstat does not follow links, so a symbolic link with a matching name is not taken for a
        // folder. Folders of other users are left alone too.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        // Signal 0 only asks whether the process exists. Just ESRCH proves that it is gone; EPERM,
        // for instance, means it lives under another user. A process id reused by another program
        // keeps the folder until a later call.
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

ChromiumProcess::~ChromiumProcess() { stop(); }

bool ChromiumProcess::start(const LaunchSettings& settings, std::string& error) {
    stop();
    // This comes after stop(), which may itself reap the old process and record how it ended; the
    // reason must not carry over to the new one.
    end_reason_.clear();
    std::string program;
    if (!settings.program.empty()) {
        program = find_executable(settings.program);
        if (program.empty()) {
            error = "browser program not found: " + settings.program;
            return false;
        }
    } else {
        for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
            program = find_executable(name);
            if (!program.empty()) break;
        }
        if (program.empty()) {
            error = "no browser program found (chromium, chromium-browser, google-chrome)";
            return false;
        }
    }

    // From here on folder_ is set, so each failure below has to remove the folder before it
    // returns.
    if (!make_private_folder(folder_)) {
        error = "cannot create the browser's temporary folder";
        return false;
    }
    const std::string home = folder_ + "/home";
    const std::string profile = folder_ + "/profile";
    std::error_code ec;
    fs::create_directories(home, ec);
    fs::create_directories(profile, ec);
    std::vector<std::string> env = child_environment(home);
    prepare_certificates(home, settings.ca_file, env);

    std::vector<std::string> args = {program,
                                     "--headless",
                                     "--remote-debugging-pipe",
                                     "--user-data-dir=" + profile,
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-default-apps",
                                     "--mute-audio"};
    if (!settings.user_agent.empty()) args.push_back("--user-agent=" + settings.user_agent);
    // Chromium refuses to start as root while its sandbox is on.
    if (::geteuid() == 0) args.push_back("--no-sandbox");
    args.push_back("about:blank");
    // The arrays are built before the fork because the child may not allocate memory. `args` and
    // `env` must stay unchanged from here on.
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);

    // Chromium reads commands on descriptor 3 and writes replies on 4. A socket pair works in both
    // directions, so one child end serves as both.
    int pair[2] = {-1, -1};
    int status_pipe[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error = "cannot create the browser's pipe";
        remove_folder();
        return false;
    }
    if (::pipe2(status_pipe, O_CLOEXEC) != 0) {
        close_fd(pair[0]);
        close_fd(pair[1]);
        error = "cannot create the browser's pipe";
        remove_folder();
        return false;
    }
    int child_end = high_fd(pair[1]);
    int status_write = high_fd(status_pipe[1]);
    int devnull = high_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    int parent_end = pair[0];
    int status_read = status_pipe[0];
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Child: only async-signal-safe calls until exec.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The browser dies with the thread that forked it (the GUI thread, which lives as
        // long as the program).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and then no signal would come; a
        // changed parent id reveals this.
        if (::getppid() != parent) ::_exit(127);
        // dup2 clears close-on-exec on its copies, so 0 to 4 survive the exec. close_range only
        // marks the rest instead of closing them, which keeps status_write usable should execve
        // fail.
        if (child_end < 0 || devnull < 0) ::_exit(127);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::dup2(child_end, 3);
        ::dup2(child_end, 4);
        ::close_range(5, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execve(program.c_str(), argv.data(), envp.data());
        const int err = errno;
        if (status_write >= 0) (void)!::write(status_write, &err, sizeof err);
        ::_exit(127);
    }
    // The parent must drop its copies before it reads: while it held status_write, the read below
    // would never see the end of the pipe, and while it held child_end, the browser's death would
    // not close the channel.
    close_fd(child_end);
    close_fd(status_write);
    close_fd(devnull);
    if (pid < 0) {
        close_fd(parent_end);
        close_fd(status_read);
        error = "cannot start the browser: " + program;
        remove_folder();
        return false;
    }
    // A successful exec closes the write end, so the read returns 0 bytes; a failed one sends its
    // errno, a whole int.
    int exec_error = 0;
    ssize_t got;
    do {
        got = ::read(status_read, &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    close_fd(status_read);
    // Stored before the result is examined, so that stop() can reap the failed child, close the
    // channel and remove the folder.
    pid_ = pid;
    channel_ = parent_end;
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
        stop();
        error = "cannot run the browser " + program + ": " + std::strerror(exec_error);
        return false;
    }
    return true;
}

bool ChromiumProcess::exited() {
    if (pid_ <= 0) return true;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        reaped(status);
        return true;
    }
    // Something else has already reaped the process. Its status is lost, so end_reason_ stays
    // empty.
    if (r < 0 && errno == ECHILD) {
        pid_ = -1;
        return true;
    }
    return false;
}

void ChromiumProcess::reaped(int status) {
    pid_ = -1;
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        // The signal's short name, not strsignal's text, which follows the user's locale.
        const char* name = ::sigabbrev_np(sig);
        end_reason_ = "was killed by signal " + std::to_string(sig) +
                      (name ? std::string(" (SIG") + name + ")" : std::string());
    } else if (WIFEXITED(status)) {
        end_reason_ = "exited with code " + std::to_string(WEXITSTATUS(status));
    }
}

// Polls every 10 ms. The process is tested before the deadline, so a wait of 0 still checks once.
bool ChromiumProcess::wait_exit(int milliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (exited()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Works in any state: with no process, or one already reaped, it only closes the channel and
// removes the folder, and repeating it is harmless.
void ChromiumProcess::stop() {
    if (pid_ > 0 && !exited()) {
        ::kill(pid_, SIGTERM);
        if (!wait_exit(1500)) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            pid_t r;
            // SIGKILL cannot be caught, so this wait has no time limit; it is repeated only when a
            // signal interrupts it.
            while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
            }
            if (r == pid_) {
                reaped(status);
            } else {
                pid_ = -1;
            }
        }
    }
    close_fd(channel_);
    remove_folder();
}

void ChromiumProcess::remove_folder() {
    if (folder_.empty()) return;
    // Helpers of the browser may still be writing into its profile for a moment.
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
        if (!fs::exists(folder_, ec)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    folder_.clear();
}

}  // namespace platform::browser::detail
