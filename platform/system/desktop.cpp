// Opening an address with the desktop's opener.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <thread>

#include "platform/system/system.h"
#include "platform/text/encoding.h"

extern char** environ;

namespace platform::sys {
namespace {

std::mutex g_opener_mutex;
std::string g_opener;  // empty: xdg-open

// Only text is lowered, so the prefix must be given in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

bool open_address_with_desktop(std::string_view address) {
    std::string_view rest;
    if (starts_with_ignoring_case(address, "https://")) {
        rest = address.substr(8);
    } else if (starts_with_ignoring_case(address, "http://")) {
        rest = address.substr(7);
    } else {
        return false;
    }
    if (rest.empty() || rest.front() == '/') return false;
    for (unsigned char c : address) {
        if (c <= 0x20 || c == 0x7F) return false;  // one argument, nothing an opener could split
    }
    std::string opener;
    {
        // Copied under the lock, so that spawning runs without it.
        std::lock_guard guard(g_opener_mutex);
        opener = g_opener.empty() ? std::string("xdg-open") : g_opener;
    }
    const std::string url = text::gbk_to_utf8(address);
    // The opener is run directly, without a shell, so the address arrives as one argument. opener
    // and url must live until the spawn call returns.
    char* argv[] = {opener.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawnp searches PATH and returns an error number instead of setting errno. True means
    // only that the opener was started; its exit status is not looked at.
    if (posix_spawnp(&pid, opener.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    // Reap the opener when it ends, so no zombie stays behind.
    std::thread([pid] {
        int status = 0;
        // A signal can interrupt the wait, so it is repeated.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

void set_desktop_opener_for_testing(const std::string& program) {
    std::lock_guard guard(g_opener_mutex);
    g_opener = program;
}

}  // namespace platform::sys
