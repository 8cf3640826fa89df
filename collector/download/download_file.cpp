#include "collector/download/download_file.h"

#include "platform/http/http.h"
#include "platform/system/system.h"

namespace quivero {
namespace {

// Videos are large and servers slow: no overall limit, only for phases without progress.
constexpr int kResolveMs = 30000;
constexpr int kConnectMs = 30000;
constexpr int kReceiveMs = 60000;

}  // namespace

bool download_to_file(std::string_view url, const std::string& native_file) {
    if (url.empty() || native_file.empty()) return false;
    platform::sys::PartialFile file(native_file);
    if (!file.ok()) return false;
    platform::http::Request request;
    request.url = std::string(url);
    request.timeouts.resolve_ms = kResolveMs;
    request.timeouts.connect_ms = kConnectMs;
    request.timeouts.receive_ms = kReceiveMs;
    request.body_sink = [&file](std::string_view piece) { return file.append(piece); };
    const platform::http::Response response = platform::http::perform(request);
    // An error page was written too: it goes with the temporary file.
    if (!response.ok || response.status < 200 || response.status > 299) return false;
    return file.commit();
}

}  // namespace quivero
