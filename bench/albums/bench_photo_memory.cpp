// Memory of Albarra's photo download: 10 pool workers each fetch one 100 MB photo over https
// into the album folder, as the page tasks do. The image host makes each answer piece by
// piece (a chunked body), so it holds no photo itself. Prints the growth of the peak
// resident size and of the most heap in use over the download (goal: under 64 MB).
//
// 100 MB is above the photo cap of 64 MiB: the run raises max_photo_bytes to 128 MiB, so
// the photos take the streaming path whole instead of stopping at the cap.

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/common/allocation_hook.h"
#include "bench/common/bench_support.h"
#include "downloader/http/settings.h"
#include "downloader/service/albums.h"
#include "downloader/service/download.h"
#include "downloader/state/globals.h"
#include "downloader/state/settings.h"
#include "downloader/threads/worker_pool.h"
#include "platform/system/system.h"
#include "tests/fakes/fake_server.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWorkers = 10;
constexpr std::size_t kPhotoBytes = 100'000'000;
constexpr std::size_t kPieceBytes = 256 << 10;

std::string g_base;  // https://127.0.0.1:PORT
std::atomic<int> g_done{0};
std::atomic<int> g_written{0};

void fetch_photo(std::int32_t k, std::int32_t) {
    albarra::PhotoItem item;
    item.pic_name = "photo" + std::to_string(k) + ".jpg";
    item.pic_host = g_base;
    if (albarra::download_photo(g_base + "/large/" + item.pic_name, item)) ++g_written;
    ++g_done;
}

double mb(long long bytes) { return static_cast<double>(bytes) / 1e6; }

}  // namespace

int main() {
    const auto& pki = fakes::TestPki::shared();
    fakes::FakeServer images;
    images.set_fallback([](const fakes::RecordedRequest&) {
        fakes::Reply reply;
        reply.headers = {{"Content-Type", "image/jpeg"}};
        reply.chunks = [left = kPhotoBytes, piece = std::string(kPieceBytes, 'p')]() mutable {
            const std::size_t n = std::min(left, piece.size());
            left -= n;
            return piece.substr(0, n);
        };
        return reply;
    });
    g_base = images.base_url();

    char scratch_pattern[] = "/tmp/albarra-photo-bench-XXXXXX";
    if (!mkdtemp(scratch_pattern)) return 1;
    const std::string scratch = scratch_pattern;
    fs::create_directories(scratch + "/downloads");
    albarra::http_settings().ca_file = pki.ca_cert_file;
    albarra::AlbarraSettings& s = albarra::albarra_settings();
    s.downloads_folder = scratch + "/downloads";
    s.ca_file = pki.ca_cert_file;
    s.max_photo_bytes = std::size_t{128} << 20;
    albarra::init_globals();
    const std::string album = albarra::path_inside_downloads(albarra::downloads_root(), "big");
    if (album.empty() || !platform::sys::make_sure_directory_path_exists(album + "\\")) return 1;
    albarra::globals().album_folder.set(album);
    albarra::reset_download_counters();

    albarra::WorkerPool::Handle pool = albarra::WorkerPool::create(kWorkers);
    if (!pool) return 1;
    const long rss_before_kb = bench::status_kb("VmRSS");
    bench::reset_peak();
    const long long heap_before = bench::g_in_use.load();
    bench::g_peak.store(heap_before);

    const auto start = bench::Clock::now();
    for (int k = 1; k <= kWorkers; ++k)
        albarra::WorkerPool::post(pool, fetch_photo, static_cast<std::int32_t>(k), 0);
    while (g_done.load() < kWorkers) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double took = bench::seconds_since(start);
    const long rss_peak_kb = bench::status_kb("VmHWM");
    const long long heap_peak = bench::g_peak.load();

    int whole = 0;
    for (int k = 1; k <= kWorkers; ++k) {
        std::error_code ec;
        const auto size = fs::file_size(
            platform::sys::native_path(album) + "/photo" + std::to_string(k) + ".jpg", ec);
        if (!ec && size == kPhotoBytes) ++whole;
    }
    std::printf("%d workers, one photo of %zu bytes each, over https; %.2f s\n", kWorkers,
                kPhotoBytes, took);
    std::printf("photos written whole: %d of %d (download_photo true: %d)\n", whole, kWorkers,
                g_written.load());
    std::printf("peak RSS growth  %.1f MB (%ld KiB before, %ld KiB peak)\n",
                (rss_peak_kb - rss_before_kb) * 1024.0 / 1e6, rss_before_kb, rss_peak_kb);
    std::printf("peak heap growth %.1f MB (goal < 64 MB)\n", mb(heap_peak - heap_before));

    albarra::WorkerPool::destroy(pool);
    albarra::free_globals();
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return whole == kWorkers ? 0 : 1;
}
