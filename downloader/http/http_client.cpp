#include "downloader/http/http_client.h"

#include <algorithm>

#include "downloader/http/codepage.h"
#include "downloader/http/header_text.h"
#include "downloader/http/settings.h"
#include "platform/http/http.h"
#include "platform/text/encoding.h"
#include "platform/text/text.h"

namespace albarra {
namespace {

namespace ph = platform::http;
namespace pt = platform::text;

constexpr ph::Timeouts kDefaultTimeouts{10000, 15000, 120000, 300000};

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool istarts_with(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return pt::to_lower(text.substr(0, prefix.size())) == prefix;
}

bool idempotent(std::string_view method) {
    return method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "PUT" ||
           method == "DELETE" || method == "TRACE";
}

bool is_ipv4(std::string_view text) {
    int parts = 0;
    while (true) {
        std::size_t dot = text.find('.');
        std::string_view part = text.substr(0, dot);
        if (part.empty() || part.size() > 3 ||
            part.find_first_not_of("0123456789") != std::string_view::npos ||
            std::stoi(std::string(part)) > 255) {
            return false;
        }
        ++parts;
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return parts == 4;
}

bool is_ipv6(std::string_view text) {
    if (text.size() < 2 || text.size() > 45) return false;
    if (text.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) return false;
    if (std::count(text.begin(), text.end(), ':') < 2) return false;
    std::size_t double_colon = text.find("::");
    if (double_colon != std::string_view::npos &&
        text.find("::", double_colon + 1) != std::string_view::npos) {
        return false;
    }
    std::size_t last_colon = text.rfind(':');
    std::string_view tail = text.substr(last_colon + 1);
    if (tail.find('.') != std::string_view::npos) return is_ipv4(tail);
    // Each group at most four hex digits.
    std::size_t run = 0;
    for (char c : text) {
        run = c == ':' ? 0 : run + 1;
        if (run > 4) return false;
    }
    return true;
}

// The answers this object follows itself (cookie modes 1 and 2).
bool is_redirect_status(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle.

HttpClient::HttpClient() {
    const HttpSettings& settings = http_settings();
    if (ph::extra_ca_file() != settings.ca_file) ph::set_extra_ca_file(settings.ca_file);
    open_session();
    reset_defaults();
}

HttpClient::~HttpClient() { close(); }

void HttpClient::destroy() {
    close();
    jar_ = std::string(kEmptyJar);
}

void HttpClient::open_session(std::optional<std::string_view> agent) {
    session_ = std::make_unique<ph::Session>(std::string(agent ? *agent : kHttpDefaultAgent));
    if (!session_->valid()) session_.reset();
}

void HttpClient::close() {
    request_.reset();
    connection_ = false;
    session_.reset();
    body_.clear();
    body_read_ = false;
    content_length_ = 0;
    port_ = 0;
    redirects_off_ = 0;
    raw_headers_.clear();
    exchange_ = {};
    host_.clear();
    url_.clear();
}

void HttpClient::reset_defaults() {
    default_headers_ = 1;
    cookie_mode_ = 0;
    jar_ = std::string(kEmptyJar);
    max_redirects_ = 10;
    if (session_) session_->set_timeouts(kDefaultTimeouts);
}

void HttpClient::reinitialise(std::optional<std::string_view> agent) {
    close();
    open_session(agent);
    reset_defaults();
}

std::uintptr_t HttpClient::session_handle() const {
    return session_ ? reinterpret_cast<std::uintptr_t>(session_.get()) : 0;
}
std::uintptr_t HttpClient::connection_handle() const { return connection_ ? connection_id_ : 0; }
std::uintptr_t HttpClient::request_handle() const { return request_ ? request_id_ : 0; }

// ---------------------------------------------------------------------------
// Requests.

bool HttpClient::open(std::string_view method, std::string_view url) {
    if (!session_) return false;
    url_ = std::string(url);
    if (!istarts_with(url, "https://") && !istarts_with(url, "http://")) url_ = "http://" + url_;
    std::optional<ph::CrackedUrl> cracked = ph::crack_url(url_);
    if (!cracked) {
        // The chain (or the caller's sequence) ends here: the last response
        // stays readable, but it is never sent again.
        if (request_) request_->sendable = false;
        return false;
    }
    body_.clear();
    body_read_ = false;
    content_length_ = 0;
    raw_headers_.clear();
    exchange_ = {};
    request_.reset();

    if (!connection_ || cracked->host != host_ || cracked->port != port_) {
        connection_ = true;
        ++connection_id_;
        host_ = cracked->host;
        port_ = cracked->port;
    }
    std::string verb = method.empty() ? std::string("GET") : ascii_upper(method);
    if (default_headers_ == 1) is_post_ = verb == "POST";
    scheme_ = cracked->secure ? 2 : 1;
    if (!ph::valid_header_name(verb)) return false;  // not an HTTP token

    Request request;
    request.wire.method = verb;
    request.wire.url = *cracked;
    // The wire carries UTF-8; the program's texts are code page 936.
    request.wire.url.host = pt::gbk_to_utf8(cracked->host);
    request.wire.url.path = pt::gbk_to_utf8(cracked->path);
    request.wire.url.extra = pt::gbk_to_utf8(cracked->extra);
    request.wire.max_redirects = max_redirects_;
    request.wire.max_body_bytes = http_settings().max_body_bytes;
    request.wire.cancelled = cancel_hook_;
    apply_body_sink(request.wire);
    request_ = std::move(request);
    ++request_id_;
    return true;
}

bool HttpClient::send(std::optional<std::string_view> body, int keep, int retry) {
    return send_body(body ? *body : std::string_view{}, body.has_value(), keep, retry);
}

bool HttpClient::send_bytes(std::optional<std::string_view> body, int keep, int retry) {
    return send_body(body ? *body : std::string_view{}, body.has_value(), keep, retry);
}

bool HttpClient::send_body(std::string_view body, bool, int keep, int retry) {
    if (!request_ || !request_->sendable || !session_) return false;
    if (cancel_hook_ && cancel_hook_()) return false;  // stopped: nothing more goes out
    apply_request_options();
    if (default_headers_ == 1) add_default_headers(!body.empty());
    ph::SessionRequest& wire = request_->wire;
    wire.body = std::string(body);
    wire.send_body = !body.empty() || wire.method == "POST" || wire.method == "PUT";
    bool received = false;
    sink_took_bytes_ = false;
    for (int attempt = 0; attempt <= retry; ++attempt) {
        exchange_ = session_->send(wire);
        if (exchange_.ok()) {
            received = true;
            break;
        }
        // A broken connection may have delivered the request already: only a
        // method that may run twice is sent again then.
        bool again = exchange_.error == ph::kErrorCannotConnect ||
                     (exchange_.error == ph::kErrorConnectionError && idempotent(wire.method));
        if (!again || sink_took_bytes_) break;  // the sink cannot take a body twice
    }
    if (!received) {
        exchange_ = {};
        return false;
    }
    read_response_headers(keep);
    follow_redirect(keep, retry);
    return true;
}

void HttpClient::apply_request_options() {
    if (!request_) return;
    ph::SessionRequest& wire = request_->wire;
    if (redirects_off_ == 1 || cookie_mode_ > 0) wire.redirects_enabled = false;
    if (cookie_mode_ != 0) {
        wire.cookies_enabled = false;
        if (cookie_mode_ == 1) add_jar_cookie_header();
        if (cookie_mode_ == 2) add_store_cookie_header();
    }
}

bool HttpClient::read_response_headers(int keep) {
    raw_headers_ = exchange_.raw_headers;
    if (raw_headers_.empty()) {
        content_length_ = -1;
        return false;
    }
    content_length_ = header_content_length(raw_headers_);
    // The body lives in one place only: it moves out of the exchange.
    body_ = std::move(exchange_.body);
    exchange_.body = std::string();
    body_read_ = true;
    if (cookie_mode_ == 1) capture_cookies_to_jar(keep);
    if (cookie_mode_ == 2) capture_cookies_to_store(keep);
    return true;
}

void HttpClient::follow_redirect(int keep, int retry) {
    if (cookie_mode_ == 0 || redirects_off_ == 1) return;
    int status = exchange_.status;
    std::string target = location(1);
    if (!is_redirect_status(status) || target.empty()) {
        redirect_count_ = 0;
        redirect_foreign_host_ = false;
        return;
    }
    if (++redirect_count_ > 20) {
        redirect_count_ = 0;
        redirect_foreign_host_ = false;
        return;
    }
    // No downgrade from https to http.
    if (scheme_ == 2 && !istarts_with(target, "https://")) {
        redirect_count_ = 0;
        redirect_foreign_host_ = false;
        return;
    }
    if (redirect_count_ == 1) chain_host_ = pt::to_lower(host_);
    bool keep_method = status == 307 || status == 308;
    std::string method = keep_method ? request_->wire.method : std::string("GET");
    std::string body = keep_method ? request_->wire.body : std::string();
    if (!open(method, target)) {
        redirect_count_ = 0;
        redirect_foreign_host_ = false;
        return;
    }
    redirect_foreign_host_ = pt::to_lower(host_) != chain_host_;
    bool sent = body.empty() ? send(std::nullopt, keep, retry) : send(body, keep, retry);
    if (!sent) {
        // The chain ends at a failed hop: the next request starts a fresh one,
        // with its own host's cookies and the full hop budget.
        redirect_count_ = 0;
        redirect_foreign_host_ = false;
    }
}

// ---------------------------------------------------------------------------
// The response.

std::string HttpClient::response_bytes() {
    if (!request_ || content_length_ == 0 || !body_read_) return {};
    return body_;
}

std::string HttpClient::response_text() {
    if (!request_ || content_length_ == 0 || !body_read_) return {};
    return std::string(body_.data(), std::min(body_.find('\0'), body_.size()));
}

std::string HttpClient::response_text_decoded() {
    if (!request_ || content_length_ == 0 || !body_read_) return {};
    return utf8_to_ansi(body_);
}

int HttpClient::status_code() const {
    if (!request_ || content_length_ == 0) return 0;
    return exchange_.status;
}

std::string HttpClient::status_text() const {
    if (!request_ || content_length_ == 0) return {};
    return exchange_.status_text;
}

std::string HttpClient::location(int absolute) const {
    if (raw_headers_.empty()) return {};
    std::string value = header_location(raw_headers_);
    if (absolute != 1 || value.empty()) return value;
    std::string scheme = scheme_ == 2 ? "https:" : "http:";
    if (value.starts_with("//")) return scheme + value;
    if (value.front() == '/') return scheme + "//" + host_ + ":" + std::to_string(port_) + value;
    if (istarts_with(value, "http://") || istarts_with(value, "https://")) return value;
    // Relative to the path of `url`, never to a "/" inside its query.
    std::string base = url_;
    std::size_t cut = base.find_first_of("?#", scheme_ == 2 ? 8 : 7);
    if (value.front() == '?') return base.substr(0, cut) + value;
    if (value.front() == '#') return base;
    base = base.substr(0, cut);
    std::size_t authority = base.find("//");
    std::size_t slash = base.rfind('/');
    if (slash == std::string::npos || slash <= authority + 1) return base + "/" + value;
    return base.substr(0, slash + 1) + value;
}

// ---------------------------------------------------------------------------
// Session settings.

bool HttpClient::set_timeouts(std::optional<int> resolve, std::optional<int> connect,
                              std::optional<int> send, std::optional<int> receive) {
    if (!session_) return false;
    session_->set_timeouts({resolve.value_or(kDefaultTimeouts.resolve_ms),
                            connect.value_or(kDefaultTimeouts.connect_ms),
                            send.value_or(kDefaultTimeouts.send_ms),
                            receive.value_or(kDefaultTimeouts.receive_ms)});
    return true;
}

bool HttpClient::set_proxy(std::string_view address, std::string_view user,
                           std::string_view password) {
    if (!session_) return false;
    if (address.empty()) {
        session_->set_proxy_credentials({});
        return session_->set_proxy("");
    }
    if (!session_->set_proxy(address)) return false;
    // Kept for the session, like the address: every request meets the proxy.
    session_->set_proxy_credentials(
        {std::string(user), std::string(password), ph::AuthScheme::any});
    return true;
}

bool HttpClient::set_credentials(std::string_view user, std::string_view password, int target,
                                 int scheme) {
    if (!request_ || !session_) return false;
    ph::AuthScheme auth;
    switch (scheme) {
        case kAuthSchemeBasic:
            // Basic carries the password in clear: only inside TLS to the server.
            if (target == kAuthTargetServer && !request_->wire.url.secure) return false;
            auth = ph::AuthScheme::basic;
            break;
        case kAuthSchemeNtlm:
        case kAuthSchemeDigest:
        case kAuthSchemeNegotiate:
            // The exchange answers whatever challenge the server picks, Basic
            // included: over plain http a server could take the password in clear.
            if (target == kAuthTargetServer && !request_->wire.url.secure) return false;
            auth = ph::AuthScheme::any;
            break;
        default:
            return false;
    }
    ph::Credentials credentials{std::string(user), std::string(password), auth};
    if (target == kAuthTargetServer) {
        request_->wire.server_credentials = std::move(credentials);
        return true;
    }
    if (target == kAuthTargetProxy) {
        if (!session_->has_proxy()) return false;
        credentials.scheme = ph::AuthScheme::any;
        session_->set_proxy_credentials(std::move(credentials));
        return true;
    }
    return false;
}

bool HttpClient::set_option(int which, int option, std::int32_t value, int length) {
    if (length != 4) return false;
    bool on_request = which == 2;
    if (on_request ? !request_ : (which == 1 ? !connection_ : !session_)) return false;
    if (!session_) return false;
    switch (option) {
        case kOptionResolveTimeout:
        case kOptionConnectTimeout:
        case kOptionSendTimeout:
        case kOptionReceiveTimeout:
        case kOptionReceiveResponseTimeout: {
            ph::Timeouts timeouts = session_->timeouts();
            if (on_request && request_->wire.timeouts) timeouts = *request_->wire.timeouts;
            int ms = std::max(value, 0);
            if (option == kOptionResolveTimeout) timeouts.resolve_ms = ms;
            if (option == kOptionConnectTimeout) timeouts.connect_ms = ms;
            if (option == kOptionSendTimeout) timeouts.send_ms = ms;
            if (option >= kOptionReceiveTimeout) timeouts.receive_ms = ms;
            if (on_request) {
                request_->wire.timeouts = timeouts;
            } else {
                session_->set_timeouts(timeouts);
            }
            return true;
        }
        case kOptionDisableFeature:
            if (!on_request || value < 1 || (value & ~3) != 0) return false;
            if (value & 1) request_->wire.cookies_enabled = false;
            if (value & 2) request_->wire.redirects_enabled = false;
            return true;
        case kOptionMaxRedirects:
            if (value < 0) return false;
            if (on_request) {
                request_->wire.max_redirects = value;
            } else {
                max_redirects_ = value;
            }
            return true;
        default:
            // Nothing else passes: above all no switch that weakens certificate checks.
            return false;
    }
}

void HttpClient::set_redirects_allowed(std::optional<int> allow) {
    redirects_off_ = allow ? 1 - (*allow & 1) : 0;
}

void HttpClient::set_cancel_hook(std::function<bool()> hook) {
    cancel_hook_ = std::move(hook);
    if (request_) request_->wire.cancelled = cancel_hook_;
}

void HttpClient::set_body_sink(std::function<bool(std::string_view)> sink) {
    body_sink_ = std::move(sink);
    if (request_) apply_body_sink(request_->wire);
}

void HttpClient::apply_body_sink(ph::SessionRequest& wire) {
    if (!body_sink_) {
        wire.body_sink = {};
        wire.sink_takes_body = {};
        return;
    }
    wire.body_sink = [this](std::string_view piece) {
        sink_took_bytes_ = true;
        return body_sink_(piece);
    };
    // In cookie modes 1 and 2 this object follows redirects itself (follow_redirect).
    wire.sink_takes_body = [this](int status, std::string_view location) {
        const bool followed_here = cookie_mode_ != 0 && redirects_off_ != 1 && !location.empty() &&
                                   is_redirect_status(status);
        return !followed_here;
    };
}

// ---------------------------------------------------------------------------
// Request headers.

void HttpClient::set_default_headers(int on) { default_headers_ = on; }

void HttpClient::set_cookie_mode(int mode) { cookie_mode_ = (mode < 0 || mode > 2) ? 0 : mode; }

void HttpClient::add_default_headers(bool has_body) {
    if (!request_) return;
    ph::RequestHeaders& headers = request_->wire.headers;
    headers.add("Accept:*/*", kHeaderAddIfNew);
    headers.add("Accept-Language:zh-cn", kHeaderAddIfNew);
    headers.add("Cache-Control:no-cache", kHeaderAddIfNew);
    if (is_post_ || has_body)
        headers.add("Content-Type:application/x-www-form-urlencoded", kHeaderAddIfNew);
}

bool HttpClient::set_header(std::string_view name, std::string_view value, unsigned flags) {
    if (!request_ || name.empty()) return false;
    // One header per call: a CR or LF in a value (a service-given one above
    // all) must not start another header.
    if (!ph::valid_header_name(name) || !ph::valid_header_value(value)) return false;
    bool cookie = pt::to_lower(name) == "cookie";
    if (cookie && cookie_mode_ == 0) {
        // An explicit session cookie never travels in clear text.
        if (!request_->wire.url.secure && !value.empty()) return false;
        request_->wire.cookies_enabled = false;
    }
    std::string line = std::string(name) + ":" + std::string(value);
    return request_->wire.headers.add(line, flags);
}

bool HttpClient::remove_header(std::string_view name) {
    if (!request_ || name.empty()) return false;
    if (cookie_mode_ == 0 && pt::to_lower(name) == "cookie") request_->wire.cookies_enabled = false;
    if (!request_->wire.headers.has(name)) return false;
    return request_->wire.headers.add(std::string(name) + ":", kHeaderReplace);
}

bool HttpClient::set_cookies(std::string_view text) {
    if (cookie_mode_ == 1) return merge_into_jar(text);
    if (cookie_mode_ == 2) return store_cookie_text(text);
    if (!request_) return false;
    request_->wire.cookies_enabled = false;
    return set_header("Cookie", text);
}

bool HttpClient::set_user_agent(std::optional<std::string_view> agent) {
    return set_header("User-Agent", agent ? *agent : kHttpDefaultAgent);
}

bool HttpClient::set_referer(std::optional<std::string_view> url) {
    return set_header("Referer", url ? std::string(*url) : url_);
}

bool HttpClient::set_accept(std::optional<std::string_view> value) {
    return set_header("Accept", value ? *value : "*/*");
}

bool HttpClient::set_accept_language(std::optional<std::string_view> value) {
    return set_header("Accept-Language", value ? *value : "zh-cn");
}

bool HttpClient::set_content_type(std::optional<std::string_view> value) {
    return set_header("Content-Type", value ? *value : "application/x-www-form-urlencoded");
}

bool HttpClient::set_requested_with() { return set_header("x-requested-with", "XMLHttpRequest"); }

bool HttpClient::set_forwarded_for(std::string_view address) {
    if (!request_) return false;
    // Only an address: anything else could smuggle header lines in.
    if (!is_ipv4(address) && !is_ipv6(address)) return false;
    std::string a(address);
    std::string block =
        "X-Forwarded-For:" + a + "\r\nCLIENT_IP:" + a + "\r\nVIA:" + a + "\r\nREMOTE_ADDR:" + a;
    return request_->wire.headers.add(block, kHeaderAdd | kHeaderReplace);
}

// ---------------------------------------------------------------------------
// Response headers and cookies.

std::string HttpClient::response_headers() const { return raw_headers_; }

std::string HttpClient::response_header(std::string_view name) const {
    return header_value(raw_headers_, name);
}

std::string HttpClient::response_cookies() const { return collect_cookies(raw_headers_); }

std::string HttpClient::response_cookie(std::string_view name) const {
    return collect_cookie(raw_headers_, name);
}

std::string HttpClient::cookie_jar(std::optional<std::string_view> text) {
    if (!text) return unframe_jar(jar_);
    // The jar becomes a header line: CR, LF or NUL would start another one.
    if (!ph::valid_header_value(*text)) return {};
    jar_ = frame_jar(*text);
    return std::string(*text);
}

std::string HttpClient::jar_cookie(std::string_view name, int with_name) const {
    return jar_value(jar_, name, with_name == 1);
}

bool HttpClient::merge_into_jar(std::string_view text) {
    if (!ph::valid_header_value(text)) return false;
    return jar_merge(jar_, text);
}

bool HttpClient::delete_from_jar(std::string_view names) { return jar_delete(jar_, names); }

void HttpClient::capture_cookies_to_jar(int keep) { jar_capture(jar_, raw_headers_, keep == 1); }

bool HttpClient::add_jar_cookie_header() {
    if (!request_) return false;
    // The jar knows no hosts: a redirect to another host gets none of it, and
    // it never travels in clear text.
    if (redirect_foreign_host_ || !request_->wire.url.secure) return false;
    std::string value = unframe_jar(jar_);
    if (!ph::valid_header_value(value)) return false;
    return request_->wire.headers.add("Cookie:" + value, kHeaderAdd | kHeaderReplace);
}

void HttpClient::capture_cookies_to_store(int keep) {
    std::optional<ph::CrackedUrl> url = ph::crack_url(url_);
    if (!url) return;
    for (const std::string& item : set_cookie_items(raw_headers_)) {
        std::string name, value;
        if (!split_cookie_item(item, name, value)) continue;
        if (has_deleted_marker(item)) {
            if (keep != 1) ph::process_cookie_store().set(*url, name, "");
            continue;
        }
        if (keep == 1 && pt::trim_spaces(value).empty()) continue;
        ph::process_cookie_store().set(*url, name, value);
    }
}

bool HttpClient::store_cookie_text(std::string_view text) {
    if (text.empty() || !ph::valid_header_value(text)) return false;
    std::optional<ph::CrackedUrl> url = ph::crack_url(url_);
    if (!url) return false;
    bool any = false;
    for (const std::string& raw : pt::split_text(text, ";")) {
        std::string name, value;
        if (!split_cookie_item(pt::trim_left(raw), name, value)) continue;
        ph::process_cookie_store().set(*url, name, value);
        any = true;
    }
    return any;
}

bool HttpClient::add_store_cookie_header() {
    if (!request_) return false;
    std::optional<ph::CrackedUrl> url = ph::crack_url(url_);
    if (!url) return false;
    std::string text = ph::process_cookie_store().cookie_header(*url);
    if (text.empty() || !ph::valid_header_value(text)) return false;
    return request_->wire.headers.add("Cookie:" + text, kHeaderAdd | kHeaderReplace);
}

}  // namespace albarra
