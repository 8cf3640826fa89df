#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quivero {

// The texts of one looked-up work, all GBK. A value the service did not
// give is empty; `shares` is always empty from this lookup.
struct ItemInfo {
    std::string description, cover, address, likes, comments, shares;
};

// Looks up `work_id` and writes the answer into the list: without `row` a
// new row is appended (序号, 作品ID filled), with `row` that row's cells 3-9
// are rewritten and 0-2 kept. Logs "获取完成", or "获取失败" when no download
// address was found (the row stays, so the parse loop retries it); an empty
// work ID only logs "获取失败，作品ID为空". Always leaves 停止 greyed out and
// 查询 enabled. GUI thread only.
void fetch_work_into_row(const std::string& work_id, std::optional<int> row = std::nullopt);

// Share page, item info and play address of one work. Any thread; keeps its
// state in locals. Failures give empty fields.
ItemInfo fetch_item_info(const std::string& work_id);

// The page token `dytk` of the work's share page; empty when missing or on
// failure. Any thread.
std::string fetch_share_page_dytk(const std::string& work_id);

// The watermark-free download address (the play API's Location header) of a
// video id or URI; empty when the answer has none. Any thread.
std::string resolve_play_address(const std::string& video_id_or_uri);

// The user's nickname cleaned into one safe path component (may be empty):
// no / \ : * ? " < > |, spaces or control characters, never "." or "..",
// at most 170 GBK bytes (so its UTF-8 form fits a file name).
// Also sets the global `is_musician` from the same page. GUI thread only.
std::string fetch_user_nickname(const std::string& uid);

// Resolves a share link (one HEAD, redirects not followed) and returns the
// work ID it names; empty when it names none. Any thread.
std::string link_to_work_id(const std::string& link);

// Shared by the lookup and the input dispatch.

// The request-header line of the messenger user agent the share page, link
// and play requests carry.
inline constexpr std::string_view kMessengerUserAgent =
    "User-Agent: Mozilla/5.0 (Linux; Android 8.0; DUK-AL20 Build/HUAWEIDUK-AL20; wv) "
    "AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 Chrome/57.0.2987.132 MQQBrowser/6.2 "
    "TBS/044353 Mobile Safari/537.36 MicroMessenger/6.7.3.1360(0x26070333) NetType/WIFI "
    "Language/zh_CN Process/tools";

// Percent-encodes a value for one URL path segment or query value: every
// byte outside A-Z a-z 0-9 - . _ ~ becomes %XX (upper-case hex), and a value
// of "." or ".." is fully encoded so it cannot act as a dot segment. Digits
// and the service's URIs pass unchanged.
std::string encode_url_part(std::string_view text);

// The value of the response header line named Location (name compared
// ignoring ASCII case, value trimmed); nullopt when there is none. A line
// such as "Content-Location" does not count.
std::optional<std::string> location_header(std::string_view response_headers);

// Where a typed or stored link leads: one HEAD with the messenger user agent,
// redirects not followed; the Location value when it is an absolute http(s)
// address, otherwise the link itself. Any thread.
std::string resolve_link(const std::string& link);

}  // namespace quivero
