#include "collector/query/dispatch.h"

#include <cstdint>
#include <string>

#include "collector/query/capture.h"
#include "collector/query/lookup.h"
#include "collector/state/buttons.h"
#include "collector/state/gbk.h"
#include "collector/state/globals.h"
#include "collector/state/log.h"
#include "collector/state/settings.h"
#include "collector/state/window.h"
#include "collector/text/markers.h"
#include "platform/runtime/runtime.h"
#include "platform/text/text.h"

namespace quivero {
namespace {

namespace ui = platform::ui;

bool contains(const std::string& text, std::string_view sought) {
    return platform::text::find_text(text, sought) != -1;
}

// The query ends here: 查询 back, 停止 greyed out, not running.
void reject_input(std::string_view message_utf8) {
    log_line(gbk(message_utf8));
    set_buttons_idle();
    globals().running = false;
}

std::string user_page_address(const std::string& uid) {
    return "https://" + quivero_settings().share_host + "/share/user/" + encode_url_part(uid);
}

void start_user_capture(const std::string& uid) {
    QuiveroGlobals& g = globals();
    g.user_uid = uid;
    std::string nickname = fetch_user_nickname(uid);
    g.download_subfolder.set(gbk("下载\\") + nickname);
    g.current_url = user_page_address(uid);
}

void dispatch_id(const std::string& input) {
    QuiveroGlobals& g = globals();
    g.export_name = input;
    if (!is_all_digits(input)) {
        reject_input("只支持用户UID/作品ID/链接");
        return;
    }
    switch (input.size()) {
        case 19:
            log_line(gbk("获取方式：作品ID"));
            g.download_subfolder.set(gbk("下载\\单个作品"));
            fetch_work_into_row(input);
            break;
        case 11:
        case 12:
            log_line(gbk("获取方式：账号UID"));
            start_user_capture(input);
            query_user_list();
            break;
        default:
            // A number that names neither a work nor a user: say so at once
            // rather than leave the query running with nothing to do.
            reject_input("只支持用户UID/作品ID/链接");
            break;
    }
}

void dispatch_link(const std::string& input) {
    QuiveroGlobals& g = globals();
    g.current_url = resolve_link(input);
    const std::string target = g.current_url;
    if (contains(target, "share/video/")) {
        log_line(gbk("获取方式：作品链接"));
        std::string work_id = text_between(target, "video/", "/?region");
        g.download_subfolder.set(gbk("下载\\单个作品"));
        g.export_name = work_id;
        fetch_work_into_row(work_id);
    } else if ((contains(target, "share/user/") || contains(target, "share/music/") ||
                contains(target, "share/challenge/")) &&
               !is_https_address(target)) {
        // List pages load over https only: a plain-http link would sidestep the certificate
        // check.
        reject_input("链接类型错误");
    } else if (contains(target, "share/user/")) {
        log_line(gbk("获取方式：用户链接"));
        std::string uid = text_between(target, "share/user/", "?");
        start_user_capture(uid);
        g.export_name = uid;
        query_user_list();
    } else if ((contains(target, "share/music/") || contains(target, "share/challenge/")) &&
               !is_service_page(target)) {
        // The browser loads only the service's own pages.
        reject_input("链接类型错误");
    } else if (contains(target, "share/music/")) {
        ui::set_timer_interval(main_control("时钟1"), 0);
        g.download_subfolder.set(gbk("下载\\音乐"));
        g.export_name = gbk("音乐");
        query_music_list();
    } else if (contains(target, "share/challenge/")) {
        g.download_subfolder.set(gbk("下载\\话题"));
        g.export_name = gbk("话题");
        query_challenge_list();
    } else {
        reject_input("链接类型错误");
    }
}

}  // namespace

bool is_all_digits(std::string_view text) {
    std::string t = platform::text::trim_spaces(text);
    std::string_view digits = t;
    const bool negative = digits.starts_with('-');
    if (negative) digits.remove_prefix(1);
    if (digits.empty()) return false;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
    }
    if (digits.size() > 1 && digits.front() == '0') return false;
    if (negative && digits == "0") return false;
    // Within the signed 64-bit range: compare as equal-length decimal texts.
    const std::string_view limit = negative ? "9223372036854775808" : "9223372036854775807";
    if (digits.size() != limit.size()) return digits.size() < limit.size();
    return digits <= limit;
}

void dispatch_input() {
    std::string input = ui::control_text(main_control("编辑框_id_uid"));
    if (input.find("//") == std::string::npos) {
        dispatch_id(input);
    } else {
        dispatch_link(input);
    }
}

}  // namespace quivero
