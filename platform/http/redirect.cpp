#include "platform/http/redirect.h"

#include <algorithm>

#include "platform/http/ascii.h"
#include "platform/http/session.h"  // resolve_reference, escape_target

namespace platform::http::detail {

std::optional<UrlParts> parse_url(std::string_view url) {
    for (char c : url) {
        auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F) return std::nullopt;
    }
    UrlParts parts;
    std::string_view rest;
    if (istarts_with(url, "https://")) {
        parts.scheme = "https";
        rest = url.substr(8);
    } else if (istarts_with(url, "http://")) {
        parts.scheme = "http";
        rest = url.substr(7);
    } else {
        return std::nullopt;
    }
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // User info would turn into credentials for the server: not allowed.
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view host = authority;
    if (!host.empty() && host.front() == '[') {
        std::size_t close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view after = host.substr(close + 1);
        if (!after.empty() && after.front() != ':') return std::nullopt;
        host = host.substr(0, close + 1);
    } else {
        std::size_t colon = host.find(':');
        if (colon != std::string_view::npos) {
            std::string_view port = host.substr(colon + 1);
            if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return std::nullopt;
            host = host.substr(0, colon);
        }
    }
    if (host.empty()) return std::nullopt;
    parts.host.reserve(host.size());
    for (char c : host) parts.host += ascii_lower(c);
    return parts;
}

bool is_followed_status(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

RedirectPlan plan_redirect(std::string_view url, std::string_view method, int status,
                           std::string_view location, const RedirectRules& rules) {
    RedirectPlan plan;
    if (!rules.follow || !is_followed_status(status) || location.empty()) return plan;
    auto from = parse_url(escape_target(url));
    // Bytes that a request line cannot carry raw (spaces, 0x80 and above) are escaped.
    std::string next = escape_target(resolve_reference(url, location));
    auto to = parse_url(next);
    if (!from || !to) {
        plan.verdict = RedirectVerdict::fail;
        return plan;
    }
    if (from->scheme == "https" && to->scheme == "http" && !rules.allow_downgrade) return plan;
    if (rules.redirects_done >= rules.max_redirects) {
        plan.verdict = RedirectVerdict::fail;
        return plan;
    }
    plan.verdict = RedirectVerdict::follow;
    plan.url = std::move(next);
    plan.leaves_host = to->host != from->host;
    plan.becomes_get =
        status == 303 ? method != "HEAD" : (status == 301 || status == 302) && method == "POST";
    return plan;
}

}  // namespace platform::http::detail
