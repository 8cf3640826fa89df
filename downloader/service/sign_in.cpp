#include "downloader/service/sign_in.h"

#include "downloader/http/http_client.h"
#include "downloader/json/document.h"
#include "downloader/state/gbk.h"
#include "downloader/state/globals.h"
#include "downloader/state/service_hosts.h"
#include "downloader/state/settings.h"
#include "downloader/threads/utilities.h"
#include "platform/runtime/runtime.h"

namespace albarra {
namespace {

namespace ui = platform::ui;

constexpr int kPollIntervalMs = 500;
constexpr int kStopCheckMs = 50;

// One GET on a fresh client that ends with the program; the cookies go only where the host
// rule lets them.
struct Fetched {
    bool ok = false;
    std::string text;  // the body as bytes
    std::string decoded;
    std::string cookies;
};

enum class Body { raw, decoded, cookies };

Fetched fetch(const std::string& url, bool with_session_cookies, Body body) {
    Fetched out;
    HttpClient client;
    stop_with_program(client);
    if (!client.open("Get", url)) return out;
    if (with_session_cookies) attach_session_cookies(client, url);
    out.ok = client.send();
    if (!out.ok) return out;
    switch (body) {
        case Body::raw:
            out.text = client.response_bytes();
            break;
        case Body::decoded:
            out.decoded = client.response_text_decoded();
            break;
        case Body::cookies:
            out.cookies = client.response_cookies();
            break;
    }
    return out;
}

std::string sign_on_base() { return "https://" + albarra_settings().sign_on_host; }

void show_picture(std::string_view bytes) {
    if (!has_main_window()) return;
    ui::picture_box_set_picture(main_control("图片框1"), bytes);
}

// The JSON text of a JSONP body, taken as GBK bytes (the answers carry non-ASCII as \u).
std::string jsonp_text(const Fetched& f) {
    std::string text = f.text.substr(0, f.text.find('\0'));
    return unwrap_jsonp(text);
}

bool stopped() { return globals().stop_requested.load(); }

// Waits about `ms`, watching for the stop so that closing the window never waits it out.
// False when the stop came.
bool wait_unless_stopped(int ms) {
    for (int waited = 0; waited < ms && !stopped(); waited += kStopCheckMs) {
        delay_pumping(kStopCheckMs);
    }
    return !stopped();
}

// A new QR code: its picture bytes, or "" when the sign-on gave no code that can be shown
// and polled (no answer, no JSONP, no qrid, no picture).
std::string fetch_qr_code() {
    if (fetch_qr_info().empty()) return {};
    if (globals().qr_info_document.string_at("data.qrid").empty()) return {};
    return fetch_qr_image();
}

}  // namespace

bool is_qr_renewal_code(std::int32_t retcode) {
    return retcode == 0 || retcode == 50114003 || retcode == 50114008 || retcode == 50114015;
}

std::string unwrap_jsonp(std::string_view body) {
    const std::size_t open = body.find('(');
    if (open == std::string_view::npos) return {};
    const std::size_t close = body.rfind(')');
    if (close == std::string_view::npos || close <= open) return {};
    return std::string(body.substr(open + 1, close - open - 1));
}

std::string sign_in_failed_text() { return gbk("状态:登录失败,正在重新获取二维码"); }

std::string qr_unavailable_text() { return gbk("状态:无法获取二维码,正在重试"); }

std::string fetch_qr_info() {
    const Fetched f =
        fetch(sign_on_base() + "/sso/qrcode/image?entry=weibo&size=180&callback=STK_15180585357051",
              false, Body::raw);
    const std::string json = jsonp_text(f);
    globals().qr_info_document.parse(json, true);
    return json;
}

std::string fetch_qr_image() {
    const std::string image = globals().qr_info_document.string_at("data.image");
    if (image.empty()) return {};
    return fetch(complete_scheme(image), false, Body::raw).text;
}

std::int32_t poll_qr_status() {
    AlbarraGlobals& g = globals();
    const std::string qrid = g.qr_info_document.string_at("data.qrid");
    const Fetched f =
        fetch(sign_on_base() + "/sso/qrcode/check?entry=weibo&qrid=" + query_value(qrid) +
                  "&callback=STK_15180585357053",
              false, Body::raw);
    g.qr_status_document.parse(jsonp_text(f), true);
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(g.qr_status_document.integer_at("retcode")));
}

bool finish_sign_in() {
    AlbarraGlobals& g = globals();
    g.sign_in_cookies.clear();
    if (!g.qr_status_document.has_path("data.alt")) return false;
    const std::string alt = g.qr_status_document.string_at("data.alt");
    const Fetched login =
        fetch(sign_on_base() +
                  "/sso/login.php?entry=weibo&returntype=TEXT&crossdomain=1&cdult=3&domain=" +
                  albarra_settings().site_host + "&alt=" + query_value(alt) +
                  "&savestate=30&callback=STK_150339562381621",
              false, Body::raw);
    JsonDocument answer;
    answer.parse(jsonp_text(login), true);
    const std::string address = answer.string_at("crossDomainUrlList.[3]");
    // The session comes from this answer: only the service's own sign-on hosts over https.
    if (address.empty() || !sign_on_url_allowed(address) || stopped()) return false;
    const Fetched cross = fetch(address, false, Body::cookies);
    if (!cross.ok || cross.cookies.empty()) return false;
    g.sign_in_cookies.set(cross.cookies);
    show_picture(fetch_profile());
    return true;
}

std::string fetch_profile() {
    const std::string home = "https://" + albarra_settings().site_host;
    const Fetched page = fetch(home, true, Body::decoded);
    if (stopped()) return {};
    const std::string nick = text_between(page.decoded, "$CONFIG['nick']='", "'");
    set_status_text(gbk("状态:") + nick + gbk(" 已成功登录"));
    // Only now: a 分析 pressed the moment the controls come back sets its own status.
    enable_busy_controls();
    const std::string avatar = text_between(page.decoded, "$CONFIG['avatar_large']='", "'");
    if (avatar.empty()) return {};
    // The avatar lives on a picture host: it gets no session cookies.
    return fetch(complete_scheme(avatar), false, Body::raw).text;
}

std::uint32_t qr_sign_in_loop(std::intptr_t) {
    AlbarraGlobals& g = globals();
    disable_busy_controls();
    std::int32_t retcode = 0;
    for (;;) {
        if (stopped()) return 0;
        if (retcode == kRetcodeSignedIn) {
            if (finish_sign_in()) return 0;
            if (stopped()) return 0;
            // Not signed in after all: say so, then start over with a fresh code.
            set_status_text(sign_in_failed_text());
            if (!wait_unless_stopped(kSignInRetryPauseMs)) return 0;
            retcode = 0;
            continue;
        }
        if (is_qr_renewal_code(retcode)) {
            const std::string picture = fetch_qr_code();
            // No code to show: no old one stays to be scanned; try again after a pause.
            show_picture(picture);
            if (picture.empty()) {
                if (stopped()) return 0;
                set_status_text(qr_unavailable_text());
                if (!wait_unless_stopped(kQrRetryPauseMs)) return 0;
                continue;
            }
        }
        retcode = poll_qr_status();
        // The 500 ms between two polls.
        if (!wait_unless_stopped(kPollIntervalMs)) return 0;
        set_status_text(gbk("状态:") + g.qr_status_document.string_at("msg"));
    }
}

}  // namespace albarra
