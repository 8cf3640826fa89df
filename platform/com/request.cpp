/*
 * Performs synchronous HTTP exchanges behind an automation-style request object. Settings, headers
 * and credentials gather in Impl until Send copies them into a request for the HTTP client and
 * stores the response. Open comes first: it checks the method and URL, drops what belonged to the
 * previous request and unlocks SetCredentials, SetRequestHeader and Send. Timeouts, proxy and the
 * redirect option survive it. The result readers look at the stored response and give neutral
 * values unless its ok flag is set.
 */
#include "platform/com/request.h"

#include <algorithm>
#include <optional>

#include "platform/http/ascii.h"
#include "platform/http/http.h"
#include "platform/text/encoding.h"

namespace platform::com {
namespace {

namespace http = platform::http;

// The request object's own response limit.
constexpr std::size_t kMaxResponseBody = std::size_t{64} << 20;

using http::detail::iequals;

// The URL reaches the object as UTF-16; on the wire it is UTF-8 with the
// bytes that may not appear in a request line percent-escaped ('%' kept).
// The fragment never leaves the client. Control bytes (CR, LF, NUL, ...)
// make the URL invalid.
std::optional<std::string> wire_url(std::string_view gbk_url) {
    // The whole text is checked before the fragment is cut off, so a control byte after "#" also
    // refuses the URL.
    for (char c : gbk_url) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return std::nullopt;
    }
    // Searching by byte cannot split a character: GBK trail bytes start at 0x40, above "#" (0x23).
    // Without a "#", find gives npos and substr keeps everything.
    std::string_view url = gbk_url.substr(0, gbk_url.find('#'));
    bool ascii = std::all_of(url.begin(), url.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string utf8 = ascii ? std::string(url) : platform::text::gbk_to_utf8(url);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        auto b = static_cast<unsigned char>(c);
        if (b == 0x20 || b >= 0x80 ||
            std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) {
            // Each byte is written as two hex digits: the GBK bytes D6 D0 became E4 B8 AD in UTF-8
            // and leave as "%E4%B8%AD"; a space leaves as "%20".
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

// "host:port" as the proxy setting gives it; port 80 when left out.
std::optional<std::string> proxy_url(std::string_view server) {
    if (server.empty()) return std::nullopt;
    // Spaces, control bytes and anything outside ASCII refuse the setting.
    for (char c : server) {
        auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F) return std::nullopt;
    }
    std::string_view rest = server;
    std::string scheme = "http://";
    if (std::size_t sep = rest.find("://"); sep != std::string_view::npos) {
        scheme = std::string(rest.substr(0, sep + 3));
        rest = rest.substr(sep + 3);
    }
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.empty()) return std::nullopt;
    std::string result = scheme + std::string(rest);
    std::size_t bracket = rest.rfind(']');
    std::size_t colon = rest.rfind(':');
    bool has_port =
        colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
    if (!has_port) result += ":80";
    return result;
}

}  // namespace

// The first fields are settings that last as long as the object; those from `opened` on belong to
// one request and are reset or rewritten by Open.
struct WinHttpRequest::Impl {
    http::Client client;
    http::Timeouts timeouts{0, 60000, 30000, 30000};
    std::string proxy;
    bool follow_redirects = true;

    // Set once Open has stored a checked method and URL. Send leaves it set, so the same request
    // can be sent again.
    bool opened = false;
    std::string method;
    std::string url;
    http::Headers headers;
    http::Credentials server_credentials;
    http::Credentials proxy_credentials;
    http::Response response;
};

WinHttpRequest::WinHttpRequest() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl to delete it, and the header merely
// declares that type.
WinHttpRequest::~WinHttpRequest() = default;

bool WinHttpRequest::valid() const { return impl_->client.valid(); }

bool WinHttpRequest::SetTimeouts(long resolve_ms, long connect_ms, long send_ms, long receive_ms) {
    // Values above the largest 32-bit int are capped before the narrowing cast, as long may be
    // wider than int.
    auto limit = [](long ms) {
        // 0 and -1 both mean no limit.
        return ms <= 0 ? 0 : static_cast<int>(std::min<long>(ms, 0x7FFFFFFF));
    };
    // All four are checked before anything is stored, so one bad value leaves the old limits
    // whole.
    for (long ms : {resolve_ms, connect_ms, send_ms, receive_ms}) {
        if (ms < -1) return false;
    }
    impl_->timeouts = {limit(resolve_ms), limit(connect_ms), limit(send_ms), limit(receive_ms)};
    return true;
}

bool WinHttpRequest::SetProxy(int setting, std::string_view server) {
    // Both settings mean a direct connection here, and `server` is ignored.
    if (setting == kHttpRequestProxySettingDefault || setting == kHttpRequestProxySettingDirect) {
        impl_->proxy.clear();
        return true;
    }
    if (setting != kHttpRequestProxySettingProxy) return false;
    std::optional<std::string> url = proxy_url(server);
    // A malformed server leaves the earlier proxy in force.
    if (!url) return false;
    impl_->proxy = *url;
    return true;
}

bool WinHttpRequest::Open(std::string_view method, std::string_view url, bool async) {
    // Cleared before any check, so a failed Open leaves neither a request to send nor an old
    // response to read.
    impl_->opened = false;
    impl_->headers.clear();
    impl_->server_credentials = {};
    impl_->proxy_credentials = {};
    impl_->response = {};
    if (async) return false;
    if (!http::valid_header_name(method)) return false;  // a method is a token too
    std::optional<std::string> wire = wire_url(url);
    if (!wire) return false;
    // The scheme is compared without regard to case. substr shortens itself on a short URL, so no
    // length test is needed.
    bool http_scheme =
        iequals(wire->substr(0, 7), "http://") || iequals(wire->substr(0, 8), "https://");
    if (!http_scheme) return false;
    impl_->method = std::string(method);
    impl_->url = std::move(*wire);
    impl_->opened = true;
    return true;
}

bool WinHttpRequest::SetOption(int index, long value) {
    if (index != kHttpRequestOptionEnableRedirects) return false;
    impl_->follow_redirects = value != 0;
    return true;
}

long WinHttpRequest::Option(int index) const {
    if (index != kHttpRequestOptionEnableRedirects) return 0;
    // -1 is the automation value for true; 0 stands for off and also for an unknown index.
    return impl_->follow_redirects ? -1 : 0;
}

bool WinHttpRequest::SetCredentials(std::string_view user, std::string_view password, int flags) {
    if (!impl_->opened) return false;
    // Proxy credentials stay with the basic scheme; the server branch widens it to any.
    http::Credentials credentials{std::string(user), std::string(password),
                                  http::AuthScheme::basic};
    if (flags == kHttpRequestSetCredentialsForServer) {
        // Given to the server when it asks for them.
        credentials.scheme = http::AuthScheme::any;
        impl_->server_credentials = std::move(credentials);
        return true;
    }
    if (flags == kHttpRequestSetCredentialsForProxy) {
        impl_->proxy_credentials = std::move(credentials);
        return true;
    }
    return false;
}

bool WinHttpRequest::SetRequestHeader(std::string_view name, std::string_view value) {
    if (!impl_->opened) return false;
    if (!http::valid_header_name(name) || !http::valid_header_value(value)) return false;
    // Proxy credentials go through SetCredentials, so they reach only the proxy.
    if (iequals(name, "Proxy-Authorization")) return false;
    http::Headers& headers = impl_->headers;
    // Names are compared without case, which keeps at most one entry per name: setting "accept"
    // after "Accept" changes the value but keeps the first spelling and place.
    auto found = std::find_if(headers.begin(), headers.end(),
                              [&](const http::Header& h) { return iequals(h.name, name); });
    if (value.empty()) {
        // Removing a header that was not set also succeeds.
        std::erase_if(headers, [&](const http::Header& h) { return iequals(h.name, name); });
        return true;
    }
    if (found != headers.end()) {
        found->value = std::string(value);
    } else {
        headers.push_back({std::string(name), std::string(value)});
    }
    return true;
}

bool WinHttpRequest::Send(std::string_view body) {
    if (!impl_->opened) return false;
    http::Request request;
    request.method = impl_->method;
    request.url = impl_->url;
    // Copied, not moved, so that Impl still holds the headers for another Send.
    request.headers = impl_->headers;
    request.body = std::string(body);
    request.send_body = !body.empty();
    request.follow_redirects = impl_->follow_redirects;
    request.timeouts = impl_->timeouts;
    request.proxy = impl_->proxy;
    // Without a proxy its credentials are left out of the request altogether.
    if (!impl_->proxy.empty()) request.proxy_credentials = impl_->proxy_credentials;
    request.server_credentials = impl_->server_credentials;
    request.max_body_bytes = kMaxResponseBody;
    // Replaces the earlier response even when the exchange fails, so the readers cannot return
    // stale data.
    impl_->response = impl_->client.perform(request);
    return impl_->response.ok;
}

std::string WinHttpRequest::ResponseBody() const {
    return impl_->response.ok ? impl_->response.body : std::string();
}

std::string WinHttpRequest::GetAllResponseHeaders() const {
    // The Windows object ends the header block with one more CR-LF.
    if (!impl_->response.ok || impl_->response.header_text.empty()) return {};
    return impl_->response.header_text + "\r\n";
}

long WinHttpRequest::Status() const { return impl_->response.ok ? impl_->response.status : 0; }

std::string WinHttpRequest::StatusText() const {
    if (!impl_->response.ok) return {};
    const std::string& line = impl_->response.status_line;
    // The text starts after the second space: in "HTTP/1.1 404 Not Found" the spaces are at 8 and
    // 12, which leaves "Not Found". A line without a second space gives an empty text.
    std::size_t first = line.find(' ');
    if (first == std::string::npos) return {};
    std::size_t second = line.find(' ', first + 1);
    return second == std::string::npos ? std::string() : line.substr(second + 1);
}

std::shared_ptr<WinHttpRequest> create_win_http_request() {
    auto request = std::make_shared<WinHttpRequest>();
    // A transport that failed to set up shows through valid(), not through the constructor, hence
    // the test here.
    return request->valid() ? request : nullptr;
}

}  // namespace platform::com
