#pragma once
// The collector's HTTP client: one synchronous exchange through the
// "WinHttp.WinHttpRequest.5.1" stand-in (platform/com/request.h).
//
// Texts are code page 936 bytes; bodies are raw bytes in std::string.
// Thread: any thread; no shared state (each call owns its request object).
// Failure: never throws. A failed exchange gives an empty body, empty
// response headers, status 0 and empty response cookies.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::com {
class WinHttpRequest;
}

namespace quivero {

// Method indexes; any value below 0 or above 7 is taken as 0 (GET).
inline constexpr int kMethodGet = 0;
inline constexpr int kMethodPost = 1;
inline constexpr int kMethodHead = 2;
inline constexpr int kMethodPut = 3;
inline constexpr int kMethodOptions = 4;
inline constexpr int kMethodDelete = 5;
inline constexpr int kMethodTrace = 6;
inline constexpr int kMethodConnect = 7;

// The optional parameters of http_request, in their order (designated
// initialisers must follow it). Pointers are the caller's variables: null
// means "not given". In/out ones are read and written back; out ones are
// only written. The caller keeps ownership; they must stay valid for the call.
struct HttpRequestArgs {
    // Method index (kMethod*); out-of-range values mean GET.
    int method = kMethodGet;
    // Request body as text; sent when body_bytes is empty.
    std::string body;
    // In/out cookie text "a=1; b=2", sent as the "Cookie" header (also when
    // empty). Null: no Cookie header and no merge. On return: the text as sent
    // with every "Cookie:" removed, or the merged cookies when merging.
    std::string* cookies = nullptr;
    // Out: cookies set by the response ("a=1; b=2", attributes dropped),
    // merged with *cookies when merge_response_cookies and cookies are given.
    std::string* response_cookies = nullptr;
    // In/out request header text, "Name: value" lines joined by CR-LF. On
    // return: the text after the default headers and name canonicalising.
    std::string* headers = nullptr;
    // Out: "Name: value\r\n" lines of the final response (no status line).
    std::string* response_headers = nullptr;
    // Out: HTTP status of the final response; 0 after a failed exchange.
    int* status = nullptr;
    // True: redirects are not followed, so a 3xx and its "Location" come back.
    bool no_redirects = false;
    // Request body as bytes; when not empty it is sent instead of body.
    std::string body_bytes;
    // Proxy server ("host:port" or "http://host:port"); empty: no proxy.
    std::string proxy;
    // -1: the request object's own time-outs; below 1: 15 s per phase;
    // otherwise seconds per phase (connect, and no progress while sending or
    // receiving; there is no total time-out).
    int timeout_seconds = 0;
    // Proxy credentials; used only when both proxy and proxy_user are set.
    std::string proxy_user;
    std::string proxy_password;
    // SetCredentials target: 0 the server, 1 the proxy.
    int credentials_target = 1;
    // An existing request object to borrow instead of making a new one.
    // Given but holding null: behaves as a failed exchange.
    std::optional<std::shared_ptr<platform::com::WinHttpRequest>> request_object;
    // Merge the response cookies into *cookies (both then hold the result).
    bool merge_response_cookies = true;
    // Add "Accept", "Referer", "Accept-Language", "User-Agent" (and the form
    // "Content-Type" for POST) when the header text lacks them.
    bool add_default_headers = true;
    // Rewrite header names through canonicalize_header_lines.
    bool canonicalize_headers = true;
};

// One exchange with `url` (http:// or https:// only). Returns the response
// body (empty on failure; capped at the request object's body limit).
std::string http_request(const std::string& url, HttpRequestArgs args = {});

// The method text of an index ("GET" for out-of-range indexes).
std::string_view method_text(int method);

// Rewrites the names of a CR-LF header text: lines without ':' dropped, the
// first ASCII letter of every '-' part of the name upper-cased, the rest of
// the line kept byte for byte; lines joined by CR-LF, no trailing CR-LF.
std::string canonicalize_header_lines(std::string_view header_text);
// First byte upper-cased when it is 'a'..'z'.
std::string capitalize_first(std::string_view text);
// Bytes before / after the first ':', trimmed of 0x20 and A1 A1 at both
// ends; empty when the line holds no ':'.
std::string header_name(std::string_view line);
std::string header_value(std::string_view line);

}  // namespace quivero
