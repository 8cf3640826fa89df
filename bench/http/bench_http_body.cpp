// The memory one response body costs in Albarra's HTTP client: a GET of a large body from a
// loopback fake (sent in 64 KiB chunks, so the server side holds little), then the body read
// once. Prints, as multiples of the body size, the most memory in use during send (the body
// arriving and being handed up to the client) and after response_bytes (the caller's copy).
//
//   bench_http_body [MiB, default 64]
//
// Memory is counted by an allocation hook over malloc, calloc, realloc and free (operator new
// ends in malloc), above what was in use before the request.

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "downloader/http/http_client.h"
#include "downloader/http/settings.h"
#include "tests/fakes/fake_server.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<long long> g_in_use{0};
std::atomic<long long> g_peak{0};

void note_alloc(void* block) {
    if (!block) return;
    const long long size = static_cast<long long>(malloc_usable_size(block));
    const long long now = g_in_use.fetch_add(size, std::memory_order_relaxed) + size;
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void note_free(void* block) {
    if (block)
        g_in_use.fetch_sub(static_cast<long long>(malloc_usable_size(block)),
                           std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void* malloc(size_t size) {
    void* block = __libc_malloc(size);
    note_alloc(block);
    return block;
}
void* calloc(size_t count, size_t size) {
    void* block = __libc_calloc(count, size);
    note_alloc(block);
    return block;
}
void* realloc(void* old, size_t size) {
    note_free(old);
    void* block = __libc_realloc(old, size);
    if (block) {
        note_alloc(block);
    } else if (old && size) {
        note_alloc(old);
    }
    return block;
}
void free(void* block) {
    note_free(block);
    __libc_free(block);
}
}

int main(int argc, char** argv) {
    const long long mib = argc > 1 ? std::atoll(argv[1]) : 64;
    const long long total = mib << 20;
    fakes::FakeServer server;
    server.route("GET", "/big", [total](const fakes::RecordedRequest&) {
        fakes::Reply reply;
        auto sent = std::make_shared<long long>(0);
        reply.chunks = [sent, total]() -> std::string {
            if (*sent >= total) return {};
            const long long n = std::min<long long>(64 << 10, total - *sent);
            *sent += n;
            return std::string(static_cast<std::size_t>(n), 'x');
        };
        return reply;
    });
    albarra::http_settings().ca_file = fakes::TestPki::shared().ca_cert_file;

    albarra::HttpClient client;
    if (!client.open("Get", server.url("/big"))) return 1;
    const long long before = g_in_use.load();
    g_peak.store(before);
    if (!client.send()) {
        std::fprintf(stderr, "send failed\n");
        return 1;
    }
    const long long send_peak = g_peak.load() - before;
    const long long held = g_in_use.load() - before;
    std::string body = client.response_bytes();
    const long long read_peak = g_peak.load() - before;
    if (static_cast<long long>(body.size()) != total) {
        std::fprintf(stderr, "short body: %zu\n", body.size());
        return 1;
    }
    const double size = static_cast<double>(total);
    std::printf("body %lld MiB\n", mib);
    std::printf("held by the client after send:      %.2f x body\n",
                static_cast<double>(held) / size);
    std::printf("peak during send:                   %.2f x body\n",
                static_cast<double>(send_peak) / size);
    std::printf("peak with the caller's copy:        %.2f x body\n",
                static_cast<double>(read_peak) / size);
    return 0;
}
