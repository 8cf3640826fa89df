#include "collector/net/http_request.h"

#include <climits>
#include <vector>

#include "collector/net/cookies.h"
#include "collector/text/markers.h"
#include "platform/com/request.h"
#include "platform/text/text.h"

namespace quivero {
namespace {

namespace text = platform::text;
using platform::com::WinHttpRequest;

constexpr std::string_view kCrLf = "\r\n";
constexpr int kDefaultTimeoutMs = 15000;

struct DefaultHeader {
    std::string_view probe;
    std::string_view line;  // the Referer line gets the URL appended
    bool post_only;
};

constexpr DefaultHeader kDefaultHeaders[] = {
    {"Accept:", "Accept: */*", false},
    {"Referer:", "Referer: ", false},
    {"Accept-Language:", "Accept-Language: zh-cn", false},
    {"User-Agent:", "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)", false},
    {"Content-Type:", "Content-Type: application/x-www-form-urlencoded", true},
};

bool contains_ignoring_case(std::string_view haystack, std::string_view needle) {
    return text::find_text(haystack, needle, 1, true) > 0;
}

// Sets one "Name: value" line; a line without a name sets nothing.
void set_header_line(WinHttpRequest* request, std::string_view line) {
    std::string name = header_name(line);
    if (name.empty() || !request) return;
    request->SetRequestHeader(name, header_value(line));
}

// Step 15: the cookie values of the response's "Set-Cookie" lines.
std::string collect_response_cookies(std::string_view response_headers) {
    std::string cookies;
    for (const std::string& line : text::split_text(response_headers, kCrLf)) {
        if (text_before(line, ": ") != "Set-Cookie") continue;
        std::string value;
        if (line.find(';') != std::string::npos) {
            value = text::trim_spaces(text_between(line, "Set-Cookie:", ";"));
        } else {
            value = text::trim_spaces(text::replace_subtext(line, "Set-Cookie:", "", 1, -1, false));
        }
        cookies += value;
        cookies += "; ";
    }
    if (cookies.ends_with("; ")) cookies.resize(cookies.size() - 2);
    return cookies;
}

int timeout_ms(int timeout_seconds) {
    if (timeout_seconds < 1) return kDefaultTimeoutMs;
    // A large count of seconds must not wrap into a negative millisecond count.
    if (timeout_seconds > INT_MAX / 1000) return INT_MAX;
    return timeout_seconds * 1000;
}

}  // namespace

std::string_view method_text(int method) {
    static constexpr std::string_view kMethods[] = {"GET",     "POST",   "HEAD",  "PUT",
                                                    "OPTIONS", "DELETE", "TRACE", "CONNECT"};
    if (method < 0 || method > 7) method = 0;
    return kMethods[method];
}

std::string http_request(const std::string& url, HttpRequestArgs args) {
    const int method = (args.method < 0 || args.method > 7) ? 0 : args.method;

    // The request object: a borrowed one, or a new one for this call.
    std::shared_ptr<WinHttpRequest> owned;
    if (args.request_object) {
        owned = *args.request_object;  // may hold none: every member call then fails
    } else {
        owned = platform::com::create_win_http_request();
        if (!owned) return {};
    }
    WinHttpRequest* request = owned.get();

    if (request && args.timeout_seconds != -1) {
        int t = timeout_ms(args.timeout_seconds);
        request->SetTimeouts(t, t, t, t);
    }
    if (request && !args.proxy.empty()) {
        request->SetProxy(platform::com::kHttpRequestProxySettingProxy, args.proxy);
    }
    if (request) request->Open(method_text(method), url, false);
    if (request && args.no_redirects) {
        request->SetOption(platform::com::kHttpRequestOptionEnableRedirects, 0);
    }

    std::string headers = args.headers ? *args.headers : std::string();
    if (args.add_default_headers) {
        for (const DefaultHeader& row : kDefaultHeaders) {
            if (row.post_only && method != kMethodPost) continue;
            if (contains_ignoring_case(headers, row.probe)) continue;
            headers += kCrLf;
            headers += row.line;
            if (row.probe == "Referer:") headers += url;
        }
    }
    if (args.canonicalize_headers) headers = canonicalize_header_lines(headers);
    if (args.headers) *args.headers = headers;

    if (request && !args.proxy.empty() && !args.proxy_user.empty()) {
        // With the proxy as target the credentials reach the proxy alone (as
        // Basic, up front); they are never set as an ordinary request header,
        // which over HTTPS would travel to the server inside the tunnel.
        request->SetCredentials(args.proxy_user, args.proxy_password, args.credentials_target);
    }

    if (args.cookies) {
        std::string& cookies = *args.cookies;
        if (!cookies.empty() && contains_ignoring_case(cookies, "Cookie:")) {
            cookies = text::replace_subtext(cookies, "Cookie:", "", 1, -1, false);
        }
        if (request) request->SetRequestHeader("Cookie", cookies);
    }

    if (headers.find(kCrLf) == std::string::npos) {
        set_header_line(request, headers);
    } else {
        for (const std::string& line : text::split_text(headers, kCrLf)) {
            if (line.empty()) continue;
            if (header_name(line) == "Connection" && header_value(line) == "keep-alive") continue;
            set_header_line(request, line);
        }
    }

    if (request) request->Send(!args.body_bytes.empty() ? args.body_bytes : args.body);

    std::string body = request ? request->ResponseBody() : std::string();
    std::string response_headers = request ? request->GetAllResponseHeaders() : std::string();
    int status = request ? static_cast<int>(request->Status()) : 0;
    if (args.response_headers) *args.response_headers = response_headers;
    if (args.status) *args.status = status;

    std::string response_cookies = collect_response_cookies(response_headers);
    if (args.merge_response_cookies && args.cookies) {
        response_cookies = merge_cookies(*args.cookies, response_cookies);
    }
    if (args.response_cookies) *args.response_cookies = response_cookies;
    return body;
}

std::string canonicalize_header_lines(std::string_view header_text) {
    std::string out;
    bool first = true;
    for (const std::string& line : text::split_text(header_text, kCrLf)) {
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string_view name(line.data(), colon);
        std::string new_name;
        std::size_t part_start = 0;
        for (;;) {
            std::size_t dash = name.find('-', part_start);
            new_name += capitalize_first(name.substr(part_start, dash - part_start));
            if (dash == std::string_view::npos) break;
            new_name += '-';
            part_start = dash + 1;
        }
        if (!first) out += kCrLf;
        first = false;
        out += new_name;
        out.append(line, colon, std::string::npos);
    }
    return out;
}

std::string capitalize_first(std::string_view text) {
    std::string out(text);
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z')
        out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

std::string header_name(std::string_view line) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    return text::trim_spaces(line.substr(0, colon));
}

std::string header_value(std::string_view line) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    return text::trim_spaces(line.substr(colon + 1));
}

}  // namespace quivero
