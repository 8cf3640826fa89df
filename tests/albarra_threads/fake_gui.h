#pragma once
// A stand-in for the GUI thread's event queue: a worker's call() blocks until the waiting
// thread pumps, like a control command sent from a worker to the window. A wait that does
// not pump while such a worker lives never returns.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class FakeGui {
  public:
    // From a worker: runs `body` inside the next pump and returns after it ran.
    void call(std::function<void()> body) {
        std::unique_lock lock(mutex_);
        const unsigned long ticket = ++posted_;
        calls_.push_back(std::move(body));
        done_.wait(lock, [&] { return handled_ >= ticket; });
    }
    // On the waiting thread: runs every call that is waiting.
    void pump() {
        pumps_.fetch_add(1);
        std::unique_lock lock(mutex_);
        while (!calls_.empty()) {
            auto body = std::move(calls_.front());
            calls_.pop_front();
            lock.unlock();
            body();
            lock.lock();
            ++handled_;
            done_.notify_all();
        }
    }
    int pumps() const { return pumps_.load(); }

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    std::deque<std::function<void()>> calls_;
    unsigned long posted_ = 0;
    unsigned long handled_ = 0;
    std::atomic<int> pumps_{0};
};
