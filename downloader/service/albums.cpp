#include "downloader/service/albums.h"

#include "downloader/http/http_client.h"
#include "downloader/json/document.h"
#include "downloader/state/gbk.h"
#include "downloader/state/globals.h"
#include "downloader/state/service_hosts.h"
#include "downloader/state/settings.h"
#include "downloader/threads/utilities.h"
#include "platform/runtime/runtime.h"
#include "platform/system/system.h"
#include "platform/text/encoding.h"
#include "platform/text/text.h"

namespace albarra {
namespace {

namespace pt = platform::text;
namespace sys = platform::sys;
namespace ui = platform::ui;

// Bytes that one character of the GBK text may take in UTF-8 (a lone byte from 0x80 may
// become a three-byte replacement).
std::size_t utf8_bound(std::string_view gbk_char) {
    return gbk_char.size() == 1 && static_cast<unsigned char>(gbk_char[0]) < 0x80 ? 1 : 3;
}

bool unfit_for_names(unsigned char c) {
    if (c <= 0x1F) return true;  // NUL too: it would cut a native path short
    return std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string album_path(std::string_view index, std::string_view member) {
    return "data.album_list.[" + std::string(index) + "]." + std::string(member);
}

bool parsed_list(JsonDocument& document, std::string_view body, std::string_view path,
                 JsonNodeType type) {
    if (body.empty() || !document.parse(body, true)) return false;
    return document.type_at(path) == type;
}

// Ends the analysis with a failure: the rows and documents stay cleared.
void fail_analysis(std::string_view status_utf8) {
    set_status_text(gbk(status_utf8));
    enable_busy_controls();
}

}  // namespace

std::string safe_path_component(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    std::size_t utf8_size = 0;
    for (std::size_t i = 0; i < name.size();) {
        // The converters' split: a lead byte without a proper trail stands alone, so the
        // byte after it (a '/' say) is judged on its own.
        const std::size_t width = pt::character_length(name, i);
        const std::string_view character = name.substr(i, width);
        const std::size_t bound = utf8_bound(character);
        if (utf8_size + bound > kMaxComponentUtf8Bytes) break;
        utf8_size += bound;
        if (width == 1 && unfit_for_names(static_cast<unsigned char>(character[0]))) {
            out.push_back('_');
        } else {
            out.append(character);
        }
        i += width;
    }
    // Spaces and dots are one-byte characters that no trail byte can equal.
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    if (out.empty()) out = kPlaceholderComponent;
    return out;
}

std::string downloads_root() {
    const std::string& setting = albarra_settings().downloads_folder;
    std::string root;
    if (setting.empty()) {
        root = sys::run_folder();
    } else {
        root = pt::utf8_to_gbk(setting);
        for (char& c : root) {
            if (c == '/') c = '\\';
        }
    }
    while (root.size() > 1 && root.back() == '\\') root.pop_back();
    return root;
}

std::string path_inside_downloads(std::string_view parent, std::string_view name) {
    if (parent.empty()) return {};
    std::string joined = std::string(parent) + "\\" + safe_path_component(name);
    const std::string native_root = sys::native_path(downloads_root());
    const std::string native_joined = sys::native_path(joined);
    if (native_root.empty() || native_joined.empty()) return {};
    if (!sys::path_is_inside(native_root, native_joined) || native_joined == native_root) return {};
    return joined;
}

std::string album_list_address(std::string_view photo_host, std::string_view uid) {
    return "https://" + std::string(photo_host) + "/albums/get_all?uid=" + query_value(uid) +
           "&page=1&count=20&__rnd=1518144634634";
}

std::string liked_list_address(std::string_view photo_host, std::string_view uid, int page) {
    return "https://" + std::string(photo_host) + "/likes/get_photos?uid=" + query_value(uid) +
           "&page=" + pt::to_text(page) + "&count=20&__rnd=1518145168058";
}

std::string album_page_address(std::string_view photo_host, std::string_view uid,
                               std::string_view album_id, int page, std::string_view type) {
    return "https://" + std::string(photo_host) + "/photos/get_all?uid=" + query_value(uid) +
           "&album_id=" + query_value(album_id) + "&count=32&page=" + pt::to_text(page) +
           "&type=" + query_value(type) + "&__rnd=151814825928";
}

bool get_with_session(HttpClient& client, std::string_view address) {
    if (!client.open("Get", address)) return false;
    attach_session_cookies(client, address);
    client.set_cancel_hook([] { return globals_exist() && globals().stop_requested.load(); });
    return client.send();
}

std::int32_t fill_album_rows(const JsonDocument& albums, const JsonDocument& likes) {
    const std::int32_t n = albums.count_at("data.album_list");
    if (!has_main_window()) return n;
    const ui::ControlRef list = main_control("超级列表框1");
    for (std::int32_t i = 1; i <= n; ++i) {
        const std::string index = pt::to_text(i - 1);
        const int row = ui::list_view_insert_row(list);
        if (row < 0) return n;  // the window is closing
        ui::list_view_set_cell(list, row, 0, pt::to_text(i));
        ui::list_view_set_cell(list, row, 1, albums.string_at(album_path(index, "caption")));
        ui::list_view_set_cell(list, row, 2,
                               pt::to_text(static_cast<long long>(
                                   albums.integer_at(album_path(index, "count.photos")))));
        ui::list_view_set_cell(list, row, 3, albums.string_at(album_path(index, "created_at")));
    }
    const int row = ui::list_view_insert_row(list);
    if (row < 0) return n;
    ui::list_view_set_cell(list, row, 0, pt::to_text(n + 1));
    ui::list_view_set_cell(list, row, 1, gbk(kLikedAlbumCaption));
    ui::list_view_set_cell(list, row, 2,
                           pt::to_text(static_cast<long long>(likes.integer_at("data.total"))));
    ui::list_view_set_cell(list, row, 3, "-");
    return n;
}

std::uint32_t analyse_albums(std::intptr_t) {
    AlbarraGlobals& g = globals();
    disable_busy_controls();
    // Nothing of an earlier profile survives a failed analysis.
    if (has_main_window()) ui::list_view_delete_all_rows(main_control("超级列表框1"));
    g.albums_document.clear();
    g.likes_document.clear();
    g.owner_uid.clear();
    g.owner_nick.clear();
    g.user_folder.clear();

    if (g.stop_requested.load()) return 0;
    const std::string address =
        has_main_window() ? ui::control_text(main_control("编辑框1")) : std::string();
    // The address gets the sign-in cookies, so it must be the service's own site over https.
    if (!url_on_host(address, albarra_settings().site_host)) {
        fail_analysis("状态:主页地址须是微博站点的https地址,未发送登录信息");
        return 0;
    }
    std::string page;
    {
        HttpClient client;
        if (get_with_session(client, address)) page = client.response_text_decoded();
    }
    if (g.stop_requested.load()) return 0;
    if (page.empty()) {
        fail_analysis("状态:无法获取主页,分析失败");
        return 0;
    }
    const std::string uid = text_between(page, "$CONFIG['oid']='", "'");
    const std::string nick = text_between(page, "$CONFIG['onick']='", "'");
    if (uid.empty()) {
        fail_analysis("状态:主页中没有用户ID,分析失败");
        return 0;
    }
    g.owner_uid.set(uid);
    g.owner_nick.set(nick);
    const std::string folder = path_inside_downloads(downloads_root(), nick);
    if (folder.empty() || !sys::make_sure_directory_path_exists(folder + "\\")) {
        fail_analysis("状态:无法建立下载文件夹,分析失败");
        return 0;
    }
    g.user_folder.set(folder);

    const std::string host = albarra_settings().photo_host;
    std::string album_body, liked_body;
    if (g.stop_requested.load()) return 0;
    {
        HttpClient client;
        if (get_with_session(client, album_list_address(host, uid)))
            album_body = client.response_text();
    }
    if (g.stop_requested.load()) return 0;
    {
        HttpClient client;
        if (get_with_session(client, liked_list_address(host, uid, 1)))
            liked_body = client.response_text();
    }
    if (g.stop_requested.load()) return 0;

    // The parser is lenient (it takes most texts as something): an answer counts as the list
    // only when it has the part that is read. One failed list leaves the other one's rows.
    const bool albums_ok =
        parsed_list(g.albums_document, album_body, "data.album_list", JsonNodeType::array);
    if (!albums_ok) g.albums_document.clear();
    const bool likes_ok = parsed_list(g.likes_document, liked_body, "data", JsonNodeType::object);
    if (!likes_ok) g.likes_document.clear();
    fill_album_rows(g.albums_document, g.likes_document);
    // The status first: once the controls are back a new click may set its own.
    const char* status = "状态:已成功获取用户相册数据";
    if (!albums_ok && !likes_ok) {
        status = "状态:相册列表和赞过的照片列表获取失败";
    } else if (!albums_ok) {
        status = "状态:相册列表获取失败";
    } else if (!likes_ok) {
        status = "状态:赞过的照片列表获取失败";
    }
    set_status_text(gbk(status));
    enable_busy_controls();
    return 0;
}

}  // namespace albarra
