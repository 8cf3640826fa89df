// Measuring helpers the benchmarks share: elapsed time, resident memory from /proc (of this
// process or of it and every process below it), a background sampler of a peak, and letting
// the window runtime settle.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/runtime.h"
#include "tests/support/processes.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A figure of /proc/PID/status in kB, by its name without the colon ("VmRSS", "VmHWM");
// pid 0 is this process. -1 when the process or the line is gone.
inline long status_kb(const std::string& key, int pid = 0) {
    std::ifstream in(pid == 0 ? std::string("/proc/self/status")
                              : "/proc/" + std::to_string(pid) + "/status");
    const std::string prefix = key + ":";
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
    }
    return -1;
}

// Resets VmHWM of this process to its current resident size.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// This process and every process below it (a browser's helpers, say).
inline std::vector<int> own_processes() {
    std::vector<int> out{static_cast<int>(::getpid())};
    const std::vector<int> below = support::descendant_processes();
    out.insert(out.end(), below.begin(), below.end());
    return out;
}

// The sum of a status figure over this process and every process below it.
inline long tree_status_kb(const std::string& key) {
    long total = 0;
    for (int pid : own_processes()) total += std::max(0L, status_kb(key, pid));
    return total;
}

// The highest value `read` gives while it runs, read every `interval`.
class PeakSampler {
  public:
    explicit PeakSampler(std::function<long()> read,
                         std::chrono::milliseconds interval = std::chrono::milliseconds(1))
        : read_(std::move(read)), interval_(interval), thread_([this] {
              while (!stop_) {
                  const long now = read_();
                  if (now > peak_) peak_ = now;
                  std::this_thread::sleep_for(interval_);
              }
          }) {}
    PeakSampler(const PeakSampler&) = delete;
    PeakSampler& operator=(const PeakSampler&) = delete;
    ~PeakSampler() { stop(); }

    // Stops sampling (once) and gives the peak.
    long stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return peak_;
    }

  private:
    std::function<long()> read_;
    std::chrono::milliseconds interval_;
    std::atomic<bool> stop_{false};
    std::atomic<long> peak_{0};
    std::thread thread_;
};

// Lets posted work, layout and repaint run before a figure is read.
inline void settle() {
    for (int i = 0; i < 5; ++i) platform::ui::process_pending_events();
}

}  // namespace bench
