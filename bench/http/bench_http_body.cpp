// The memory one response body costs in Albarra's HTTP client: a GET of a large body from a
// loopback fake (sent in 64 KiB chunks, so the server side holds little), then the body read
// once. Prints, as multiples of the body size, the most memory in use during send (the body
// arriving and being handed up to the client) and after response_bytes (the caller's copy).
//
//   bench_http_body [MiB, default 64]
//
// Memory is counted by an allocation hook over malloc, calloc, realloc and free (operator new
// ends in malloc), above what was in use before the request.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/common/allocation_hook.h"
#include "downloader/http/http_client.h"
#include "downloader/http/settings.h"
#include "tests/fakes/fake_server.h"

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
    const long long before = bench::g_in_use.load();
    bench::g_peak.store(before);
    if (!client.send()) {
        std::fprintf(stderr, "send failed\n");
        return 1;
    }
    const long long send_peak = bench::g_peak.load() - before;
    const long long held = bench::g_in_use.load() - before;
    std::string body = client.response_bytes();
    const long long read_peak = bench::g_peak.load() - before;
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
