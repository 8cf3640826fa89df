#include "downloader/json/memory.h"

#include <cstdlib>

namespace albarra {

namespace {
thread_local std::int64_t fail_countdown = -1;
thread_local std::int64_t allocations = 0;
}  // namespace

void* json_heap_alloc(std::size_t bytes) {
    ++allocations;
    if (fail_countdown >= 0 && fail_countdown-- == 0) return nullptr;
    return std::calloc(1, bytes == 0 ? 1 : bytes);
}

void json_heap_free(void* block) { std::free(block); }

char16_t* json_heap_copy_wide(std::u16string_view text) {
    if (text.size() >= SIZE_MAX / sizeof(char16_t) - 1) return nullptr;
    auto* copy = static_cast<char16_t*>(json_heap_alloc((text.size() + 1) * sizeof(char16_t)));
    if (!copy) return nullptr;
    if (!text.empty()) std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
    return copy;
}

void json_fail_allocation_for_testing(std::int64_t countdown) { fail_countdown = countdown; }

std::int64_t json_allocation_count_for_testing() { return allocations; }

}  // namespace albarra
