// Counts the heap memory in use through a hook over malloc, calloc, realloc and free
// (operator new ends in malloc), with the most in use since the last reset. Include it in
// exactly one file of a benchmark: it replaces the C library's allocator entry points.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace bench {

inline std::atomic<long long> g_in_use{0};
inline std::atomic<long long> g_peak{0};

inline void note_alloc(void* block) {
    if (!block) return;
    const long long size = static_cast<long long>(malloc_usable_size(block));
    const long long now = g_in_use.fetch_add(size, std::memory_order_relaxed) + size;
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

inline void note_free(void* block) {
    if (block)
        g_in_use.fetch_sub(static_cast<long long>(malloc_usable_size(block)),
                           std::memory_order_relaxed);
}

}  // namespace bench

extern "C" {
void* malloc(size_t size) {
    void* block = __libc_malloc(size);
    bench::note_alloc(block);
    return block;
}
void* calloc(size_t count, size_t size) {
    void* block = __libc_calloc(count, size);
    bench::note_alloc(block);
    return block;
}
void* realloc(void* old, size_t size) {
    bench::note_free(old);
    void* block = __libc_realloc(old, size);
    if (block) {
        bench::note_alloc(block);
    } else if (old && size) {
        bench::note_alloc(old);  // the old block stays
    }
    return block;
}
void free(void* block) {
    bench::note_free(block);
    __libc_free(block);
}
}
