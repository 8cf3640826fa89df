#pragma once
// The redirect rules that both followers of platform/http keep (the exchange's own follower in
// http.cpp and the session's hop-by-hop follower): which answers are followed, where a
// Location leads, the https -> http rule, what a hop to another host loses, and when the
// method becomes GET. Internal to platform/http.

#include <optional>
#include <string>
#include <string_view>

namespace platform::http::detail {

struct UrlParts {
    std::string scheme;  // "http" or "https", lower case
    std::string host;    // lower case, brackets kept for IPv6
};

// Accepts only absolute http(s) URLs with a host, without user info, control bytes or spaces.
std::optional<UrlParts> parse_url(std::string_view url);

// 301, 302, 303, 307 and 308.
bool is_followed_status(int status);

// Request headers that belong to one host: dropped (with the server credentials) when a
// redirect leads to another host.
inline constexpr std::string_view kHostBoundHeaders[] = {"Cookie", "Authorization", "Host"};
// Dropped with the body when the method becomes GET.
inline constexpr std::string_view kBodyHeaders[] = {"Content-Type"};

struct RedirectRules {
    bool follow = true;            // false: every answer is the final one
    bool allow_downgrade = false;  // an https -> http Location is followed
    int redirects_done = 0;        // hops already followed
    int max_redirects = 10;
};

enum class RedirectVerdict {
    answer,  // this response is the final one
    follow,  // go on to `url`
    fail,    // the exchange fails: a Location that names no http(s) URL, or too many hops
};

struct RedirectPlan {
    RedirectVerdict verdict = RedirectVerdict::answer;
    std::string url;           // absolute http(s) URL of the next hop (follow only)
    bool leaves_host = false;  // the next hop is on another host
    bool becomes_get = false;  // 303 (but HEAD stays HEAD), or 301/302 of a POST
};

// What to do with a response of `status` whose Location header is `location` (empty when
// there is none) to `method` `url`. An answer without a Location, or with a Location that
// goes from https to http while that is not allowed, is the final answer.
RedirectPlan plan_redirect(std::string_view url, std::string_view method, int status,
                           std::string_view location, const RedirectRules& rules);

}  // namespace platform::http::detail
