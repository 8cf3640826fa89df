#include "collector/download/download_file.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/http/http.h"

namespace quivero {
namespace {

namespace fs = std::filesystem;

// Videos are large and servers slow: no overall limit, only for phases without progress.
constexpr int kResolveMs = 30000;
constexpr int kConnectMs = 30000;
constexpr int kReceiveMs = 60000;

// A short name in the target's folder, so that the rename never crosses file systems and
// never meets the length limit of a long final name. Hidden, so a partial file is not
// mistaken for a video.
fs::path temporary_beside(const fs::path& target) {
    static std::atomic<unsigned long long> counter{0};
    const std::string name = ".quivero-" + std::to_string(::getpid()) + "-" +
                             std::to_string(counter.fetch_add(1) + 1) + ".part";
    return target.parent_path() / name;
}

bool write_whole(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

}  // namespace

bool download_to_file(std::string_view url, const std::string& native_file, std::size_t max_bytes) {
    if (url.empty() || native_file.empty()) return false;
    platform::http::Request request;
    request.url = std::string(url);
    request.timeouts.resolve_ms = kResolveMs;
    request.timeouts.connect_ms = kConnectMs;
    request.timeouts.receive_ms = kReceiveMs;
    request.max_body_bytes = max_bytes;
    const platform::http::Response response = platform::http::perform(request);
    if (!response.ok || response.status < 200 || response.status > 299) return false;

    const fs::path target(native_file);
    const fs::path temporary = temporary_beside(target);
    std::error_code ec;
    if (!write_whole(temporary, response.body)) {
        fs::remove(temporary, ec);
        return false;
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return false;
    }
    return true;
}

}  // namespace quivero
