// Downloads of large videos through Quivero's own queue (menu 下载全部已解析 in the real main
// window, off screen), from a loopback HTTP server, then the same files fetched by the curl
// command-line tool started the same way (four at once, 100 ms apart).
//
//   bench_download [megabytes per video, default 500] [videos, default 4] [rounds, default 3]
//
// Each round runs Quivero, then curl; the medians of the rounds are reported (disk and page
// cache make single runs noisy).
// Reported: resident memory at idle (window up, rows in the list) and its peak during the
// downloads (VmHWM after resetting it), and the throughput of both. The files go to a fresh
// temporary folder, which is removed at the end.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_support.h"
#include "collector/app/main_window.h"
#include "collector/download/download_queue.h"
#include "collector/state/gbk.h"
#include "collector/state/globals.h"
#include "platform/runtime/runtime.h"
#include "platform/system/system.h"

// Declared outside the unnamed namespace so that it names the C library's variable, which hands
// this process's environment to the curl children.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using bench::Clock;
using bench::seconds_since;

// ------------------------------------------------------------------ loopback server

// Answers every GET with `size` bytes (a repeated 1 MiB block) and closes the connection.
class VideoServer {
  public:
    // Binds to port 0, so the kernel picks a free port, and getsockname reads it back for url().
    // The accepting thread starts last, once the listener and the port are set.
    explicit VideoServer(std::uint64_t size) : size_(size), block_(1 << 20, '\0') {
        for (std::size_t i = 0; i < block_.size(); ++i) block_[i] = static_cast<char>(i * 131);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::perror("server");
            std::exit(1);
        }
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    // Shutting the listener down wakes a blocked accept4, and stop_ ends the sending loops after
    // their current block. The acceptor is joined first: it is the only thread that adds to
    // connections_, so the list can then be walked without a lock.
    ~VideoServer() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        acceptor_.join();
        for (std::thread& t : connections_) t.join();
    }
    // The number only makes the addresses distinct; the server does not look at the path and sends
    // the same bytes for each.
    std::string url(int n) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/v" + std::to_string(n) + ".mp4";
    }

  private:
    void accept_loop() {
        while (!stop_) {
            // Close-on-exec keeps the curl children from inheriting this socket and holding the
            // connection open.
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) break;
            connections_.emplace_back([this, fd] { serve(fd); });
        }
    }
    void serve(int fd) {
        std::string head;
        char buffer[4096];
        // The whole head is searched after each read, because the blank line that ends it may be
        // split between two reads.
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            head.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " +
                                  std::to_string(size_) + "\r\nConnection: close\r\n\r\n";
        bool ok = write_all(fd, reply.data(), reply.size());
        // Sends whole blocks and then the rest: 500 MiB takes 500 blocks of 1 MiB. A client that
        // goes away makes ok false and ends the loop.
        for (std::uint64_t left = size_; ok && left > 0 && !stop_;) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, block_.size()));
            ok = write_all(fd, block_.data(), n);
            left -= n;
        }
        ::close(fd);
    }
    // send may take only part of the data, so it goes on from where the last call stopped.
    // MSG_NOSIGNAL turns a closed connection into an error return; the SIGPIPE it would otherwise
    // raise ends the process by default.
    static bool write_all(int fd, const char* p, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }

    std::uint64_t size_;
    std::string block_;
    int listener_ = -1;
    int port_ = 0;
    // Atomic because the destructor sets it while the accepting and the sending threads read it.
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> connections_;
};

// ------------------------------------------------------------------ measurements

bool all_files_whole(const fs::path& folder, int videos, std::uint64_t size, const char* prefix) {
    bool ok = true;
    // The names have the form q0_v.mp4 for Quivero and c0_v.mp4 for curl. Only the length is
    // compared, not the content, and the loop goes on after a bad file so that each one is
    // reported.
    for (int i = 0; i < videos; ++i) {
        std::error_code ec;
        const fs::path file = folder / (prefix + std::to_string(i) + "_v.mp4");
        if (fs::file_size(file, ec) != size || ec) {
            std::fprintf(stderr, "missing or short: %s\n", file.c_str());
            ok = false;
        }
    }
    return ok;
}

// Empties the folder but keeps it, as the next download writes to the same place.
void remove_files(const fs::path& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) fs::remove(e.path(), ec);
}

// The queue's way: all rows of the list, four at a time, starts 100 ms apart.
double run_quivero(VideoServer& server, int videos, long& idle_kb, long& peak_kb) {
    const ui::ControlRef list = quivero::main_control("超级列表框1");
    // Cells 1 and 3 become the file name: "q0" and "v" give the q0_v.mp4 that all_files_whole
    // looks for. Cell 5 holds the address and cell 9 the state, which is read again at the end.
    for (int i = 0; i < videos; ++i) {
        const int row = ui::list_view_insert_row(list);
        ui::list_view_set_cell(list, row, 0, std::to_string(row + 1));
        ui::list_view_set_cell(list, row, 1, "q" + std::to_string(i));
        ui::list_view_set_cell(list, row, 3, "v");
        ui::list_view_set_cell(list, row, 5, server.url(i));
        ui::list_view_set_cell(list, row, 9, quivero::gbk("待下载"));
    }
    // The end of the downloads is recognised by a line in this log, so the line of an earlier
    // round has to go first.
    ui::set_control_text(quivero::main_control("编辑框1"), "");
    // Lets the new rows be laid out and drawn, so that their memory counts as idle and not as part
    // of the download.
    ui::wait_pumping(200);
    idle_kb = bench::status_kb("VmRSS");
    // VmHWM would otherwise still hold the peak of start-up or of an earlier round. The reset
    // comes after the idle reading and before the clock starts.
    bench::reset_peak();
    const Clock::time_point start = Clock::now();
    quivero::menu_download_all_parsed();
    const std::string done = quivero::gbk("全部下载完成");
    while (ui::control_text(quivero::main_control("编辑框1")).find(done) == std::string::npos)
        ui::wait_pumping(5);
    const double seconds = seconds_since(start);
    peak_kb = bench::status_kb("VmHWM");
    // Row i belongs to video i only because main empties the list before each round.
    for (int i = 0; i < videos; ++i) {
        if (ui::list_view_cell(list, i, 9) != quivero::gbk("成功"))
            std::fprintf(stderr, "row %d did not succeed\n", i + 1);
    }
    return seconds;
}

// Starts one curl process per video and waits for them all. The time runs from before the first
// start to the end of the last process, so process start-up is included.
double run_curl(VideoServer& server, int videos, const fs::path& folder) {
    const Clock::time_point start = Clock::now();
    std::vector<pid_t> children;
    for (int i = 0; i < videos; ++i) {
        const std::string out = (folder / ("c" + std::to_string(i) + "_v.mp4")).string();
        const std::string url = server.url(i);
        // The pointers refer to strings of this iteration only; that is enough, since the child
        // has its own copy of the arguments by the time posix_spawnp returns. -f makes curl fail
        // on an HTTP error status.
        const char* argv[] = {"curl", "-s", "-S", "-f", "-o", out.c_str(), url.c_str(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            std::perror("curl");
            std::exit(1);
        }
        children.push_back(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The order of waiting does not change the total: the loop ends when the slowest child has
    // ended.
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "curl failed\n");
    }
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 500;
    const int videos = argc > 2 ? std::atoi(argv[2]) : 4;
    // At least one round, so that the medians below have a value to work on.
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    // Megabytes here are MiB: 500 << 20 is 524,288,000 bytes. Text that is not a number parses as
    // 0 and ends in the usage message.
    const std::uint64_t size = megabytes << 20;
    if (size == 0 || videos < 1) {
        std::fprintf(stderr, "usage: bench_download [megabytes per video] [videos]\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::string pattern = (fs::temp_directory_path() / "qv-bench-download-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;
    // Points Quivero's run folder at the temporary one before the program starts, so its files
    // land where all_files_whole looks for them.
    platform::sys::set_run_folder_for_testing(folder.string());

    VideoServer server(size);
    if (quivero::start_program() == 0) {
        std::fprintf(stderr, "no window runtime\n");
        return 1;
    }
    const double total_mb =
        static_cast<double>(size * static_cast<std::uint64_t>(videos)) / (1 << 20);

    long idle_kb = 0, peak_kb = 0;
    std::vector<double> ours_runs, theirs_runs;
    bool ours_whole = true, theirs_whole = true;
    for (int round = 0; round < rounds; ++round) {
        // Leaves only this round's rows for the menu command, and makes the row numbers start at 0
        // again.
        ui::list_view_delete_all_rows(quivero::main_control("超级列表框1"));
        long idle = 0, peak = 0;
        ours_runs.push_back(run_quivero(server, videos, idle, peak));
        // Idle and peak are kept as a pair from the round with the largest growth: after 100 and
        // 130 MiB, a round of 110 and 150 replaces both. The first round is always taken, even if
        // it did not grow.
        if (round == 0 || peak - idle > peak_kb - idle_kb) {
            idle_kb = idle;
            peak_kb = peak;
        }
        // The check stands left of && so that it runs and reports in each round, even after an
        // earlier one failed.
        ours_whole = all_files_whole(folder, videos, size, "q") && ours_whole;
        // Emptied after each tool, so a later check cannot pass on files of an earlier round and
        // the disk holds one set at a time.
        remove_files(folder);
        theirs_runs.push_back(run_curl(server, videos, folder));
        theirs_whole = all_files_whole(folder, videos, size, "c") && theirs_whole;
        remove_files(folder);
    }
    const double ours = bench::median(ours_runs);
    const double theirs = bench::median(theirs_runs);

    std::printf("videos: %d x %llu MiB, loopback http, median of %d rounds\n", videos,
                static_cast<unsigned long long>(megabytes), rounds);
    std::printf(
        "resident (worst round): idle %.1f MiB, peak %.1f MiB, peak above idle %.1f MiB (goal < "
        "64)\n",
        idle_kb / 1024.0, peak_kb / 1024.0, (peak_kb - idle_kb) / 1024.0);
    std::printf("quivero: %.2f s, %.0f MiB/s%s\n", ours, total_mb / ours,
                ours_whole ? "" : " (FILES BAD)");
    std::printf("curl:    %.2f s, %.0f MiB/s%s\n", theirs, total_mb / theirs,
                theirs_whole ? "" : " (FILES BAD)");
    // The amount of data cancels out of the two throughputs, which leaves the times: 2.0 s for
    // curl against 2.5 s for Quivero gives 0.80.
    std::printf("quivero / curl throughput: %.2fx (goal >= 0.9)\n", theirs / ours);

    ui::close_window(quivero::main_window());
    std::error_code ec;
    fs::remove_all(folder, ec);
    // _Exit need not flush stdio and runs no destructors, so the output is flushed and the folder
    // removed by hand first. The server's threads simply end with the process.
    std::fflush(stdout);
    std::_Exit(ours_whole && theirs_whole ? 0 : 1);
}
