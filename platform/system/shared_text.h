#pragma once
// A text that several threads read and write; get() returns a copy, so a reader never sees a
// half-written text.

#include <mutex>
#include <string>
#include <string_view>

namespace platform::sys {

class SharedText {
  public:
    std::string get() const {
        std::lock_guard guard(mutex_);
        return text_;
    }
    void set(std::string_view text) {
        std::lock_guard guard(mutex_);
        text_.assign(text);
    }
    void clear() { set({}); }

  private:
    mutable std::mutex mutex_;
    std::string text_;
};

}  // namespace platform::sys
