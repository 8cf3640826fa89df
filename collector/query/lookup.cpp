#include "collector/query/lookup.h"

#include <string_view>
#include <utility>

#include "collector/net/encoding.h"
#include "collector/net/http_request.h"
#include "collector/script_json/script_json_document.h"
#include "collector/state/buttons.h"
#include "collector/state/gbk.h"
#include "collector/state/globals.h"
#include "collector/state/log.h"
#include "collector/state/settings.h"
#include "collector/state/window.h"
#include "collector/text/file_names.h"
#include "collector/text/markers.h"
#include "platform/runtime/runtime.h"
#include "platform/text/text.h"

namespace quivero {
namespace {

std::string share_url(std::string_view path_and_query) {
    return "https://" + quivero_settings().share_host + std::string(path_and_query);
}

std::string play_url(std::string_view path_and_query) {
    return "https://" + quivero_settings().play_host + std::string(path_and_query);
}

// Where the user page shows the musician badge: only from this byte of the
// page (GBK) on; the same words higher up belong to other parts of the page.
constexpr int kBadgeSearchStart = 9000;

// Longest cleaned nickname in bytes: a GBK character never takes more than
// half again as many bytes in UTF-8, so the folder name stays within the
// 255 bytes a file name may have.
constexpr std::size_t kNicknameMaxBytes = 170;

// Removes what cannot stand in one path component: the separators and the
// characters Windows forbids in names, spaces, control bytes, and the names
// "." and ".." themselves. The replacements match whole characters only, and
// GBK trail bytes are never below 0x40 nor 0x7F, so the byte filter cannot
// cut a character either.
std::string clean_nickname(std::string_view raw) {
    // One folder name: the forbidden characters and spaces go, cut on a character boundary.
    std::string text = remove_forbidden_name_characters(raw);
    std::erase(text, ' ');
    text = platform::text::cut_on_character(text, kNicknameMaxBytes);
    if (text == "." || text == "..") text.clear();
    return text;
}

}  // namespace

std::string encode_url_part(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const bool dot_segment = text == "." || text == "..";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '~' || (c == '.' && !dot_segment);
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> location_header(std::string_view response_headers) {
    std::size_t pos = 0;
    while (pos < response_headers.size()) {
        std::size_t end = response_headers.find('\n', pos);
        if (end == std::string_view::npos) end = response_headers.size();
        std::string_view line = response_headers.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        if (platform::text::to_lower(name) != "location") continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        return std::string(value);
    }
    return std::nullopt;
}

std::string resolve_link(const std::string& link) {
    std::string headers(kMessengerUserAgent);
    std::string response_headers;
    HttpRequestArgs args;
    args.method = kMethodHead;
    args.headers = &headers;
    args.response_headers = &response_headers;
    args.no_redirects = true;
    http_request(link, std::move(args));
    std::optional<std::string> location = location_header(response_headers);
    if (location && location->starts_with("http")) return *location;
    return link;
}

std::string fetch_share_page_dytk(const std::string& work_id) {
    std::string headers(kMessengerUserAgent);
    HttpRequestArgs args;
    args.headers = &headers;
    std::string body =
        http_request(share_url("/share/video/" + encode_url_part(work_id) +
                               "/?region=CN&mid=1&u_code=1&titleType=title&utm_source=copy_link"
                               "&utm_campaign=client_share&utm_medium=android&app=aweme"),
                     std::move(args));
    return text_between(body, "dytk: \"", "\"");
}

std::string resolve_play_address(const std::string& video_id_or_uri) {
    std::string headers(kMessengerUserAgent);
    std::string response_headers;
    HttpRequestArgs args;
    args.headers = &headers;
    args.response_headers = &response_headers;
    args.no_redirects = true;
    http_request(play_url("/aweme/v1/play/?video_id=" + encode_url_part(video_id_or_uri) +
                          "&line=0&ratio=540p&media_type=4&vr_type=0&improve_bitrate=0"),
                 std::move(args));
    return location_header(response_headers).value_or("");
}

ItemInfo fetch_item_info(const std::string& work_id) {
    std::string dytk = fetch_share_page_dytk(work_id);
    std::string body =
        http_request(share_url("/web/api/v2/aweme/iteminfo/?item_ids=" + encode_url_part(work_id) +
                               "&dytk=" + encode_url_part(dytk)));
    std::string text = utf8_to_ansi(body);

    ItemInfo info;
    ScriptJsonDocument document;
    document.construct();
    document.parse(text);
    info.description = document.get_text("['item_list'][0].desc");
    info.cover = document.get_text("['item_list'][0].video['dynamic_cover']['url_list'][0]");
    std::string video_id = document.get_text("['item_list'][0].video.vid");
    info.likes = document.get_text("['item_list'][0].statistics['digg_count']");
    info.comments = document.get_text("['item_list'][0].statistics['comment_count']");
    info.address = resolve_play_address(video_id);
    document.destroy();
    return info;
}

std::string fetch_user_nickname(const std::string& uid) {
    std::string body = http_request(share_url("/share/user/" + encode_url_part(uid)));
    std::string from_charset;
    std::string to_charset;
    std::string page = convert_charset(body, from_charset, to_charset);
    std::string nickname = clean_nickname(text_between(page, "<p class=\"nickname\">", "</p>"));
    globals().is_musician =
        platform::text::find_text(page, gbk("<span class=\"info\">  抖音音乐人  </span>"),
                                  kBadgeSearchStart) != -1;
    return nickname;
}

void fetch_work_into_row(const std::string& work_id, std::optional<int> row) {
    namespace ui = platform::ui;
    if (work_id.empty()) {
        log_line(gbk("获取失败，作品ID为空"));
    } else {
        ItemInfo info = fetch_item_info(work_id);
        ui::ControlRef list = main_control("超级列表框1");
        int r = row.value_or(-1);
        if (!row) {
            r = ui::list_view_insert_row(list);
            if (r >= 0) {
                ui::list_view_set_cell(list, r, 0, platform::text::to_text(r + 1));
                ui::list_view_set_cell(list, r, 1, work_id);
            }
        }
        if (r >= 0) {
            ui::list_view_set_cell(list, r, 3, info.description);
            ui::list_view_set_cell(list, r, 4, info.cover);
            ui::list_view_set_cell(list, r, 5, info.address);
            ui::list_view_set_cell(list, r, 6, info.likes);
            ui::list_view_set_cell(list, r, 7, info.comments);
            ui::list_view_set_cell(list, r, 8, info.shares);
            ui::list_view_set_cell(list, r, 9, gbk("待下载"));
        }
        ui::process_pending_events();
        // The row stays without an address so that the parse loop retries it,
        // but the log must not call that a success.
        log_line(gbk(info.address.empty() ? "获取失败" : "获取完成"));
    }
    set_buttons_idle();
}

std::string link_to_work_id(const std::string& link) {
    std::string target = resolve_link(link);
    return text_between(target, "share/video/", "/?region");
}

}  // namespace quivero
