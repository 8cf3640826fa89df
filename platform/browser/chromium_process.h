#pragma once
// The Chromium child process: a private temporary folder (profile, a HOME with its own NSS
// certificate database), the launch on a DevTools pipe, and the end of the process.
//
// Thread: start() must run on the GUI (main) thread: the child's parent-death signal belongs
// to the thread that forked it. The rest on any one thread at a time.

#include <sys/types.h>

#include <string>

namespace platform::browser::detail {

struct LaunchSettings {
    std::string program;     // UTF-8 path; empty = search PATH
    std::string ca_file;     // UTF-8 path of extra trusted CAs (PEM); empty = none
    std::string user_agent;  // UTF-8; empty = Chromium's own
};

class ChromiumProcess {
  public:
    ChromiumProcess() = default;
    ~ChromiumProcess();  // kill() and clean-up
    ChromiumProcess(const ChromiumProcess&) = delete;
    ChromiumProcess& operator=(const ChromiumProcess&) = delete;

    // Launches the browser. False with `error` (UTF-8, one line) when it could not be started;
    // nothing is left behind then.
    bool start(const LaunchSettings& settings, std::string& error);

    // Our end of the DevTools pipe (a stream socket: commands out, replies in); -1 when none.
    int channel() const { return channel_; }
    pid_t pid() const { return pid_; }
    const std::string& folder() const { return folder_; }

    // True once the process has ended (it is then reaped).
    bool exited();
    // How the reaped process ended, one line ("was killed by signal 9 (SIGKILL)",
    // "exited with code 1"); empty while it runs or when this object did not reap it.
    const std::string& end_reason() const { return end_reason_; }
    // Waits up to `milliseconds` for the process to end by itself.
    bool wait_exit(int milliseconds);
    // SIGTERM, a short wait, then SIGKILL; reaps the process, closes the channel and removes
    // the private folder.
    void stop();

  private:
    void remove_folder();

    void reaped(int status);

    pid_t pid_ = -1;
    int channel_ = -1;
    std::string end_reason_;
    std::string folder_;
};

// Finds an executable: a name with '/' as given, else on PATH. Empty when none.
std::string find_executable(const std::string& name);

// Removes private folders of earlier runs whose process no longer exists (after a kill -9).
void remove_stale_folders();

}  // namespace platform::browser::detail
