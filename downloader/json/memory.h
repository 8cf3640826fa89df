#pragma once
// Memory of the JSON library. Every node, text and container of a tree comes from these
// routines, so a failed allocation is seen (a null result) instead of thrown, and tests can
// make one chosen allocation fail.
//
// Private heaps are not kept: every block comes from the one process allocator and is freed
// one by one, which no caller can tell apart.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

namespace albarra {

// A zeroed block of `bytes` bytes, or null when memory runs out. Thread-safe.
void* json_heap_alloc(std::size_t bytes);
// Frees a block of json_heap_alloc; null is ignored.
void json_heap_free(void* block);
// A copy of `text` with a terminating NUL unit, or null when memory runs out.
char16_t* json_heap_copy_wide(std::u16string_view text);

// For tests: on the calling thread, the allocation `countdown` allocations from now fails
// (0 = the next one) and later ones succeed again; a negative value switches this off.
void json_fail_allocation_for_testing(std::int64_t countdown);
// For tests: number of allocations made on the calling thread so far.
std::int64_t json_allocation_count_for_testing();

namespace json_detail {

// A growable array of trivially copyable items over the library's allocator: no exceptions,
// push reports a failed growth. Used for the explicit stacks that replace recursion.
template <class T>
class WorkStack {
  public:
    WorkStack() = default;
    WorkStack(const WorkStack&) = delete;
    WorkStack& operator=(const WorkStack&) = delete;
    ~WorkStack() { json_heap_free(items_); }

    bool push(const T& item) {
        if (count_ == capacity_ && !grow()) return false;
        items_[count_++] = item;
        return true;
    }
    T& top() { return items_[count_ - 1]; }
    T pop() { return items_[--count_]; }
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }

  private:
    bool grow() {
        std::size_t capacity = capacity_ == 0 ? 16 : capacity_ * 2;
        if (capacity > SIZE_MAX / sizeof(T)) return false;
        T* items = static_cast<T*>(json_heap_alloc(capacity * sizeof(T)));
        if (!items) return false;
        if (count_) std::memcpy(static_cast<void*>(items), items_, count_ * sizeof(T));
        json_heap_free(items_);
        items_ = items;
        capacity_ = capacity;
        return true;
    }

    T* items_ = nullptr;
    std::size_t count_ = 0;
    std::size_t capacity_ = 0;
};

// Length of a NUL-terminated UTF-16 text; 0 for null.
inline std::size_t wide_length(const char16_t* text) {
    if (!text) return 0;
    const char16_t* end = text;
    while (*end) ++end;
    return static_cast<std::size_t>(end - text);
}

// The part of `text` before its first NUL unit.
inline std::u16string_view up_to_nul(std::u16string_view text) {
    std::size_t nul = text.find(u'\0');
    return nul == std::u16string_view::npos ? text : text.substr(0, nul);
}

// The text up to its NUL; null gives an empty view that still points somewhere, so callers
// may pass data() to memcpy.
inline std::u16string_view view_of(const char16_t* text) {
    return text ? std::u16string_view(text, wide_length(text)) : std::u16string_view(u"", 0);
}

}  // namespace json_detail
}  // namespace albarra
