#include "platform/http/session.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <utility>

#include "platform/http/ascii.h"
#include "platform/http/redirect.h"

namespace platform::http {
namespace {

using detail::ascii_lower;
using detail::iequals;
using detail::istarts_with;
using detail::trim_ows;

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---------------------------------------------------------------------------
// RFC 3986 reference resolution.

struct UriRef {
    std::optional<std::string> scheme, authority, query;
    std::string path;
};

UriRef parse_ref(std::string_view text) {
    UriRef ref;
    std::size_t hash = text.find('#');
    if (hash != std::string_view::npos) text = text.substr(0, hash);
    std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && colon > 0 &&
        std::isalpha(static_cast<unsigned char>(text[0]))) {
        std::string_view candidate = text.substr(0, colon);
        bool scheme_chars = std::all_of(candidate.begin(), candidate.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        });
        if (scheme_chars && candidate.find_first_of("/?") == std::string_view::npos) {
            ref.scheme = lower(candidate);
            text.remove_prefix(colon + 1);
        }
    }
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        std::size_t end = text.find_first_of("/?");
        ref.authority = std::string(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end);
    }
    std::size_t question = text.find('?');
    if (question != std::string_view::npos) {
        ref.query = std::string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    ref.path = std::string(text);
    return ref;
}

std::string remove_dot_segments(std::string_view input) {
    std::string output;
    std::string in(input);
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.erase(0, 3);
        } else if (in.starts_with("./")) {
            in.erase(0, 2);
        } else if (in.starts_with("/./")) {
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../") || in == "/..") {
            in = in.size() == 3 ? std::string("/") : in.substr(3);
            std::size_t slash = output.rfind('/');
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            std::size_t next = in.find('/', 1);
            output += in.substr(0, next);
            in.erase(0, next == std::string::npos ? in.size() : next);
        }
    }
    return output;
}

// ---------------------------------------------------------------------------
// Cookies.

std::string cookie_host(const CrackedUrl& url) {
    std::string host = lower(url.host);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return host;
}

bool is_ip_literal(std::string_view host) {
    if (host.find(':') != std::string_view::npos) return true;
    return !host.empty() && std::all_of(host.begin(), host.end(),
                                        [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool domain_match(std::string_view host, std::string_view domain) {
    if (host == domain) return true;
    return !is_ip_literal(host) && host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

std::string default_path(const CrackedUrl& url) {
    const std::string& path = url.path;
    if (path.empty() || path.front() != '/') return "/";
    std::size_t last = path.rfind('/');
    if (last == 0) return "/";
    return path.substr(0, last);
}

bool path_match(std::string_view request_path, std::string_view cookie_path) {
    if (request_path == cookie_path) return true;
    if (!request_path.starts_with(cookie_path)) return false;
    return cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/';
}

// RFC 6265 section 5.1.1 date reading; nullopt when the text is no date.
std::optional<std::time_t> parse_cookie_date(std::string_view text) {
    auto is_delimiter = [](unsigned char c) {
        return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
               (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
    };
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    int hour = -1, minute = -1, second = -1, day = -1, month = -1, year = -1;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_delimiter(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t start = i;
        while (i < text.size() && !is_delimiter(static_cast<unsigned char>(text[i]))) ++i;
        std::string_view token = text.substr(start, i - start);
        if (token.empty()) continue;
        int h = 0, m = 0, s = 0;
        char tail = 0;
        std::string t(token);
        if (hour < 0 && std::sscanf(t.c_str(), "%2d:%2d:%2d%c", &h, &m, &s, &tail) >= 3) {
            hour = h, minute = m, second = s;
        } else if (day < 0 && token.size() <= 2 && all_digits(token)) {
            day = std::stoi(t);
        } else if (month < 0 && token.size() >= 3) {
            std::string prefix = lower(token.substr(0, 3));
            for (int k = 0; k < 12; ++k) {
                if (prefix == kMonths[k]) month = k;
            }
            if (month < 0 && year < 0 && token.size() <= 4 && all_digits(token))
                year = std::stoi(t);
        } else if (year < 0 && token.size() >= 2 && token.size() <= 4 && all_digits(token)) {
            year = std::stoi(t);
        }
    }
    if (year >= 70 && year <= 99) year += 1900;
    if (year >= 0 && year <= 69) year += 2000;
    if (day < 1 || day > 31 || month < 0 || year < 1601 || hour < 0 || hour > 23 || minute > 59 ||
        second > 59) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return timegm(&tm);
}

// ---------------------------------------------------------------------------
// Errors and proxies.

int winhttp_error(Error error) {
    switch (error) {
        case Error::none:
            return 0;
        case Error::bad_url:
            return kErrorInvalidUrl;
        case Error::resolve:
            return kErrorNameNotResolved;
        case Error::connect:
        case Error::proxy:
            return kErrorCannotConnect;
        case Error::tls:
            return kErrorSecureFailure;
        case Error::timeout:
            return kErrorTimeout;
        case Error::send:
        case Error::receive:
            return kErrorConnectionError;
        case Error::redirect:
            return kErrorRedirectFailed;
        case Error::cancelled:
            return kErrorOperationCancelled;
        default:
            return kErrorInternal;
    }
}

// "host" or "host:port" -> "host:port" (80 when left out); empty when unusable.
std::string proxy_address(std::string_view item) {
    if (istarts_with(item, "http://")) item.remove_prefix(7);
    while (!item.empty() && item.back() == '/') item.remove_suffix(1);
    if (item.empty()) return {};
    std::size_t colon = item.rfind(':');
    bool bracketed = item.front() == '[';
    if (colon == std::string_view::npos || (bracketed && item.back() == ']')) {
        return std::string(item) + ":80";
    }
    std::string_view port = item.substr(colon + 1);
    if (colon == 0 || !all_digits(port) || port.size() > 5 ||
        std::stoi(std::string(port)) > 65535 || std::stoi(std::string(port)) < 1) {
        return {};
    }
    return std::string(item);
}

std::string status_text_of(std::string_view status_line) {
    std::size_t first = status_line.find(' ');
    if (first == std::string_view::npos) return {};
    std::size_t second = status_line.find(' ', first + 1);
    if (second == std::string_view::npos) return {};
    return std::string(status_line.substr(second + 1));
}

std::string_view first_location(const Headers& headers) {
    for (const Header& h : headers) {
        if (iequals(h.name, "Location")) return h.value;
    }
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------
// URLs.

std::string CrackedUrl::object_name() const { return (path.empty() ? "/" : path) + extra; }

std::string CrackedUrl::text() const {
    return std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) +
           object_name();
}

std::optional<CrackedUrl> crack_url(std::string_view url) {
    CrackedUrl cracked;
    std::string_view rest;
    if (istarts_with(url, "https://")) {
        cracked.secure = true;
        rest = url.substr(8);
    } else if (istarts_with(url, "http://")) {
        rest = url.substr(7);
    } else {
        return std::nullopt;
    }
    std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    // User info is not used: it must never turn into credentials.
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    if (!host.empty() && host.front() == '[') {
        std::size_t close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view after = host.substr(close + 1);
        if (!after.empty() && after.front() != ':') return std::nullopt;
        if (!after.empty()) port = after.substr(1);
        host = host.substr(0, close + 1);
    } else {
        std::size_t colon = host.find(':');
        if (colon != std::string_view::npos) {
            port = host.substr(colon + 1);
            host = host.substr(0, colon);
        }
    }
    if (host.empty()) return std::nullopt;
    for (char c : host) {
        auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F || c == '%' || c == '\\') return std::nullopt;
    }
    if (port.empty()) {
        cracked.port = cracked.secure ? 443 : 80;
    } else {
        if (!all_digits(port) || port.size() > 5) return std::nullopt;
        int value = std::stoi(std::string(port));
        if (value < 1 || value > 65535) return std::nullopt;
        cracked.port = value;
    }
    cracked.host = std::string(host);
    std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) rest = rest.substr(0, hash);
    std::size_t question = rest.find('?');
    cracked.path = std::string(rest.substr(0, question));
    if (question != std::string_view::npos) cracked.extra = std::string(rest.substr(question));
    return cracked;
}

std::string resolve_reference(std::string_view base_text, std::string_view reference) {
    UriRef base = parse_ref(base_text);
    UriRef ref = parse_ref(reference);
    UriRef target;
    if (ref.scheme) {
        target.scheme = ref.scheme;
        target.authority = ref.authority;
        target.path = remove_dot_segments(ref.path);
        target.query = ref.query;
        // Another scheme is nobody's business here: the caller refuses it.
        if (*ref.scheme != "http" && *ref.scheme != "https") return std::string(reference);
    } else {
        target.scheme = base.scheme;
        if (ref.authority) {
            target.authority = ref.authority;
            target.path = remove_dot_segments(ref.path);
            target.query = ref.query;
        } else {
            target.authority = base.authority;
            if (ref.path.empty()) {
                target.path = base.path;
                target.query = ref.query ? ref.query : base.query;
            } else {
                if (ref.path.front() == '/') {
                    target.path = remove_dot_segments(ref.path);
                } else {
                    std::string merged;
                    if (base.authority && base.path.empty()) {
                        merged = "/" + ref.path;
                    } else {
                        std::size_t slash = base.path.rfind('/');
                        merged = (slash == std::string::npos ? std::string()
                                                             : base.path.substr(0, slash + 1)) +
                                 ref.path;
                    }
                    target.path = remove_dot_segments(merged);
                }
                target.query = ref.query;
            }
        }
    }
    std::string out;
    if (target.scheme) out += *target.scheme + ":";
    if (target.authority) out += "//" + *target.authority;
    out += target.path;
    if (target.query) out += "?" + *target.query;
    return out;
}

std::string escape_target(std::string_view target) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(target.size());
    for (char c : target) {
        auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 || b <= 0x20 || b == 0x7F ||
            std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Request headers.

bool RequestHeaders::has(std::string_view name) const {
    return std::any_of(headers_.begin(), headers_.end(),
                       [&](const Header& h) { return iequals(h.name, name); });
}

void RequestHeaders::remove(std::string_view name) {
    std::erase_if(headers_, [&](const Header& h) { return iequals(h.name, name); });
}

bool RequestHeaders::add(std::string_view lines, unsigned flags) {
    if (lines.find('\0') != std::string_view::npos) return false;
    std::vector<Header> parsed;
    while (!lines.empty()) {
        std::size_t end = lines.find("\r\n");
        std::string_view line = lines.substr(0, end);
        lines = end == std::string_view::npos ? std::string_view{} : lines.substr(end + 2);
        if (line.find_first_of("\r\n") != std::string_view::npos) return false;
        if (line.empty()) continue;
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return false;
        std::string_view name = trim_ows(line.substr(0, colon));
        if (!valid_header_name(name)) return false;
        parsed.push_back({std::string(name), std::string(trim_ows(line.substr(colon + 1)))});
    }
    if (parsed.empty()) return false;
    bool all = true;
    for (Header& header : parsed) {
        auto found = std::find_if(headers_.begin(), headers_.end(),
                                  [&](const Header& h) { return iequals(h.name, header.name); });
        bool present = found != headers_.end();
        if (flags & kAddIfNew) {
            if (present) {
                all = false;
            } else {
                headers_.push_back(std::move(header));
            }
        } else if (flags & (kCoalesceWithComma | kCoalesceWithSemicolon)) {
            if (present) {
                found->value += (flags & kCoalesceWithSemicolon) ? "; " : ", ";
                found->value += header.value;
            } else {
                headers_.push_back(std::move(header));
            }
        } else if (flags & kReplace) {
            if (!present && !(flags & kAdd)) {
                all = false;
            } else if (header.value.empty()) {
                remove(header.name);
            } else if (present) {
                found->value = std::move(header.value);
                std::size_t keep = static_cast<std::size_t>(found - headers_.begin());
                for (std::size_t i = headers_.size(); i-- > keep + 1;) {
                    if (iequals(headers_[i].name, headers_[keep].name))
                        headers_.erase(headers_.begin() + i);
                }
            } else {
                headers_.push_back(std::move(header));
            }
        } else {
            headers_.push_back(std::move(header));
        }
    }
    return all;
}

// ---------------------------------------------------------------------------
// Cookies.

void CookieCache::put(Cookie cookie) {
    // Under mutex_.
    auto same = [&](const Cookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    };
    auto found = std::find_if(cookies_.begin(), cookies_.end(), same);
    if (found != cookies_.end()) {
        cookie.order = found->order;
        cookies_.erase(found);
    } else {
        cookie.order = next_order_++;
    }
    cookies_.push_back(std::move(cookie));
}

void CookieCache::store_set_cookie(const CrackedUrl& url, std::string_view set_cookie,
                                   std::time_t now) {
    std::size_t semicolon = set_cookie.find(';');
    std::string_view pair = set_cookie.substr(0, semicolon);
    std::string_view attributes =
        semicolon == std::string_view::npos ? std::string_view{} : set_cookie.substr(semicolon + 1);
    std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return;
    Cookie cookie;
    cookie.name = std::string(trim_ows(pair.substr(0, equals)));
    cookie.value = std::string(trim_ows(pair.substr(equals + 1)));
    if (cookie.name.empty()) return;
    std::string host = cookie_host(url);
    cookie.domain = host;
    cookie.path = default_path(url);
    bool has_max_age = false;
    while (!attributes.empty()) {
        std::size_t next = attributes.find(';');
        std::string_view item = attributes.substr(0, next);
        attributes =
            next == std::string_view::npos ? std::string_view{} : attributes.substr(next + 1);
        std::size_t eq = item.find('=');
        std::string key = lower(trim_ows(item.substr(0, eq)));
        std::string_view value =
            eq == std::string_view::npos ? std::string_view{} : trim_ows(item.substr(eq + 1));
        if (key == "domain") {
            std::string domain = lower(value);
            while (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
            if (domain.empty()) continue;
            if (!domain_match(host, domain)) return;  // a cookie for somebody else
            cookie.domain = domain;
            cookie.host_only = domain == host;
        } else if (key == "path") {
            if (!value.empty() && value.front() == '/') cookie.path = std::string(value);
        } else if (key == "secure") {
            cookie.secure = true;
        } else if (key == "max-age") {
            std::string_view digits = value;
            bool negative = !digits.empty() && digits.front() == '-';
            if (negative) digits.remove_prefix(1);
            if (!all_digits(digits)) continue;
            has_max_age = true;
            if (negative || digits.size() > 12 || std::stoll(std::string(digits)) <= 0) {
                cookie.expires = 0;
            } else {
                cookie.expires = now + static_cast<std::time_t>(std::stoll(std::string(digits)));
            }
        } else if (key == "expires" && !has_max_age) {
            if (auto when = parse_cookie_date(value)) cookie.expires = *when;
        }
    }
    std::lock_guard lock(mutex_);
    if (cookie.expires && *cookie.expires <= now) {
        std::erase_if(cookies_, [&](const Cookie& c) {
            return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
        });
        return;
    }
    put(std::move(cookie));
}

void CookieCache::set(const CrackedUrl& url, std::string_view name, std::string_view value) {
    if (name.empty()) return;
    Cookie cookie;
    cookie.name = std::string(name);
    cookie.value = std::string(value);
    cookie.domain = cookie_host(url);
    cookie.path = default_path(url);
    std::lock_guard lock(mutex_);
    put(std::move(cookie));
}

std::string CookieCache::cookie_header(const CrackedUrl& url, std::time_t now) const {
    std::string host = cookie_host(url);
    std::string path = url.path.empty() ? "/" : url.path;
    std::vector<const Cookie*> matches;
    std::lock_guard lock(mutex_);
    for (const Cookie& c : cookies_) {
        if (c.expires && *c.expires <= now) continue;
        if (c.secure && !url.secure) continue;
        if (c.host_only ? host != c.domain : !domain_match(host, c.domain)) continue;
        if (!path_match(path, c.path)) continue;
        matches.push_back(&c);
    }
    std::stable_sort(matches.begin(), matches.end(), [](const Cookie* a, const Cookie* b) {
        if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
        return a->order < b->order;
    });
    std::string text;
    for (const Cookie* c : matches) {
        if (!text.empty()) text += "; ";
        text += c->name + "=" + c->value;
    }
    return text;
}

void CookieCache::clear() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
}

std::size_t CookieCache::size() const {
    std::lock_guard lock(mutex_);
    return cookies_.size();
}

CookieCache& process_cookie_store() {
    static CookieCache store;
    return store;
}

// ---------------------------------------------------------------------------
// Session.

Session::Session(std::string user_agent)
    : user_agent_(std::move(user_agent)), client_(std::make_unique<Client>()) {}

Session::~Session() = default;

bool Session::valid() const { return client_ && client_->valid(); }

void Session::set_timeouts(Timeouts timeouts) {
    timeouts.resolve_ms = std::max(timeouts.resolve_ms, 0);
    timeouts.connect_ms = std::max(timeouts.connect_ms, 0);
    timeouts.send_ms = std::max(timeouts.send_ms, 0);
    timeouts.receive_ms = std::max(timeouts.receive_ms, 0);
    timeouts_ = timeouts;
}

bool Session::set_proxy(std::string_view list) {
    std::string http_proxy, https_proxy;
    std::size_t i = 0;
    bool any_item = false;
    while (i < list.size()) {
        while (i < list.size() && (list[i] == ' ' || list[i] == ';')) ++i;
        std::size_t start = i;
        while (i < list.size() && list[i] != ' ' && list[i] != ';') ++i;
        std::string_view item = list.substr(start, i - start);
        if (item.empty()) continue;
        any_item = true;
        std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            std::string address = proxy_address(item);
            if (address.empty()) continue;
            if (http_proxy.empty()) http_proxy = address;
            if (https_proxy.empty()) https_proxy = address;
        } else {
            std::string scheme = lower(item.substr(0, equals));
            std::string address = proxy_address(item.substr(equals + 1));
            if (address.empty()) continue;
            if (scheme == "http") http_proxy = address;
            if (scheme == "https") https_proxy = address;
        }
    }
    if (any_item && http_proxy.empty() && https_proxy.empty()) return false;
    http_proxy_ = std::move(http_proxy);
    https_proxy_ = std::move(https_proxy);
    return true;
}

void Session::set_proxy_credentials(Credentials credentials) {
    proxy_credentials_ = std::move(credentials);
}

Exchange Session::send(const SessionRequest& request) {
    Exchange exchange;
    if (!valid()) return exchange;
    CrackedUrl url = request.url;
    std::string method = request.method;
    RequestHeaders headers = request.headers;
    Credentials server_credentials = request.server_credentials;
    bool send_body = request.send_body;
    const Timeouts& timeouts = request.timeouts ? *request.timeouts : timeouts_;

    for (;;) {
        Request wire;
        wire.method = method;
        wire.url = std::string(url.secure ? "https://" : "http://") + url.host + ":" +
                   std::to_string(url.port) + escape_target(url.object_name());
        if (!headers.has("User-Agent") && !user_agent_.empty()) {
            wire.headers.push_back({"User-Agent", user_agent_});
        }
        for (const Header& h : headers.list()) wire.headers.push_back(h);
        if (request.cookies_enabled && !headers.has("Cookie")) {
            std::string cookie = cookies_.cookie_header(url);
            if (!cookie.empty()) wire.headers.push_back({"Cookie", std::move(cookie)});
        }
        wire.send_body = send_body;
        if (send_body) wire.body = request.body;
        wire.follow_redirects = false;
        wire.timeouts = timeouts;
        wire.proxy = url.secure ? https_proxy_ : http_proxy_;
        if (!wire.proxy.empty()) wire.proxy_credentials = proxy_credentials_;
        wire.server_credentials = server_credentials;
        wire.max_body_bytes = request.max_body_bytes;
        wire.cancelled = request.cancelled;
        detail::RedirectRules rules;
        rules.follow = request.redirects_enabled;
        rules.redirects_done = exchange.redirects;
        rules.max_redirects = request.max_redirects;
        if (request.body_sink) {
            wire.body_sink = request.body_sink;
            wire.sink_takes_body = [&](int status, std::string_view location) {
                if (detail::plan_redirect(url.text(), method, status, location, rules).verdict !=
                    detail::RedirectVerdict::answer)
                    return false;  // a hop of the chain, not the answer
                return !request.sink_takes_body || request.sink_takes_body(status, location);
            };
        }

        Response response = client_->perform(wire);
        if (!response.ok) {
            Exchange failed;
            failed.error = winhttp_error(response.error);
            failed.redirects = exchange.redirects;
            return failed;
        }
        if (request.cookies_enabled) {
            for (const Header& h : response.headers) {
                if (iequals(h.name, "Set-Cookie")) cookies_.store_set_cookie(url, h.value);
            }
        }
        exchange.error = 0;
        exchange.status = response.status;
        exchange.status_text = status_text_of(response.status_line);
        exchange.raw_headers = response.status_line + "\r\n" + response.header_text + "\r\n";
        for (char& c : exchange.raw_headers) {
            if (static_cast<unsigned char>(c) >= 0x80) c = '?';
        }
        exchange.body = std::move(response.body);
        exchange.final_url = url.text();

        const std::string_view location = first_location(response.headers);
        const detail::RedirectPlan plan =
            detail::plan_redirect(url.text(), method, response.status, location, rules);
        if (plan.verdict == detail::RedirectVerdict::answer) return exchange;
        std::optional<CrackedUrl> next;
        if (plan.verdict == detail::RedirectVerdict::follow) next = crack_url(plan.url);
        if (!next) {
            Exchange failed;
            failed.error = kErrorRedirectFailed;
            failed.redirects = exchange.redirects;
            return failed;
        }
        ++exchange.redirects;
        if (plan.leaves_host) {
            // Never hand one host's cookies or credentials to another.
            for (std::string_view name : detail::kHostBoundHeaders) headers.remove(name);
            server_credentials = {};
        }
        if (plan.becomes_get) {
            method = "GET";
            send_body = false;
            for (std::string_view name : detail::kBodyHeaders) headers.remove(name);
        }
        url = std::move(*next);
    }
}

}  // namespace platform::http
