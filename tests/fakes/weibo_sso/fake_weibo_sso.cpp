#include "tests/fakes/weibo_sso/fake_weibo_sso.h"

#include <cstdio>

#include "tests/fakes/service_text.h"
#include "tests/fakes/weibo_sso/pictures.h"

namespace fakes::weibo_sso {
namespace {

std::string jsonp(std::string_view callback, const std::string& json) {
    return std::string(callback) + "(" + json + ");";
}

Reply cookie_reply(bool with_cookies) {
    HeaderList headers;
    if (with_cookies) {
        headers = {{"Set-Cookie", "SUB=s1; path=/; domain=.weibo.com; HttpOnly"},
                   {"set-cookie", "SUBP=s2"},
                   {"Set-Cookie", "ALF=deleted; path=/"}};
    }
    return text_reply(200, "{\"result\":true}", headers);
}

}  // namespace

FakeWeiboSso::FakeWeiboSso() : avatar_(make_jpeg(kAvatarWidth, kAvatarHeight, 7)) {
    scripts_ = {{Poll{50114001, "未使用"}}};
    sign_on_.route("GET", "/sso/qrcode/image",
                   [this](const RecordedRequest& r) { return answer_qr_info(r); });
    sign_on_.route("GET", "/sso/qrcode/check",
                   [this](const RecordedRequest& r) { return answer_check(r); });
    sign_on_.route("GET", "/sso/login.php",
                   [this](const RecordedRequest& r) { return answer_login(r); });
    for (FakeServer* s : {&sign_on_, &site_, &plain_}) {
        s->route("GET", "/crossdomain",
                 [this](const RecordedRequest& r) { return answer_cross_domain(r); });
    }
    site_.route("GET", "/", [this](const RecordedRequest& r) { return answer_home(r); });
    pictures_.set_fallback([this](const RecordedRequest& r) { return answer_picture(r); });
}

void FakeWeiboSso::set_poll_scripts(std::vector<std::vector<Poll>> scripts) {
    std::lock_guard lock(mutex_);
    scripts_ = std::move(scripts);
}

void FakeWeiboSso::set_qrid_prefix(std::string prefix) {
    std::lock_guard lock(mutex_);
    qrid_prefix_ = std::move(prefix);
}

void FakeWeiboSso::set_absolute_image(bool absolute) {
    std::lock_guard lock(mutex_);
    absolute_image_ = absolute;
}

void FakeWeiboSso::set_cross_domain(CrossDomain kind) {
    std::lock_guard lock(mutex_);
    cross_domain_ = kind;
}

void FakeWeiboSso::set_cross_domain_cookies(bool set) {
    std::lock_guard lock(mutex_);
    cross_domain_cookies_ = set;
}

void FakeWeiboSso::set_nick(std::optional<std::string> nick) {
    std::lock_guard lock(mutex_);
    nick_ = std::move(nick);
}

void FakeWeiboSso::set_avatar(bool present) {
    std::lock_guard lock(mutex_);
    avatar_ = present ? make_jpeg(kAvatarWidth, kAvatarHeight, 7) : std::string();
}

void FakeWeiboSso::stall_polls(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    poll_stall_ = delay;
}

void FakeWeiboSso::set_qr_info_fault(QrInfoFault fault) {
    std::lock_guard lock(mutex_);
    qr_info_fault_ = fault;
}

void FakeWeiboSso::set_home_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    home_delay_ = delay;
}

std::vector<std::chrono::steady_clock::time_point> FakeWeiboSso::qr_info_times() const {
    std::lock_guard lock(mutex_);
    return qr_info_times_;
}

int FakeWeiboSso::codes_issued() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(polls_per_code_.size());
}

std::string FakeWeiboSso::qrid(int code) const {
    std::lock_guard lock(mutex_);
    return qrid_prefix_ + std::to_string(code);
}

std::vector<std::string> FakeWeiboSso::login_alts() const {
    std::lock_guard lock(mutex_);
    return login_alts_;
}

std::string FakeWeiboSso::qr_png(int code) const { return make_png(kQrSize, kQrSize, code); }

std::string FakeWeiboSso::avatar_jpeg() const { return make_jpeg(kAvatarWidth, kAvatarHeight, 7); }

Reply FakeWeiboSso::answer_qr_info(const RecordedRequest&) {
    std::lock_guard lock(mutex_);
    qr_info_times_.push_back(std::chrono::steady_clock::now());
    switch (qr_info_fault_) {
        case QrInfoFault::none:
            break;
        case QrInfoFault::not_jsonp:
            return html_reply("<html><body>502 Bad Gateway</body></html>");
        case QrInfoFault::hang_up: {
            Reply gone;
            gone.raw = "";
            gone.close = true;
            return gone;
        }
    }
    polls_per_code_.push_back(0);
    const int code = static_cast<int>(polls_per_code_.size());
    const std::string path = "//" + pictures_.authority() + "/qr/" + std::to_string(code) + ".png";
    const std::string image = absolute_image_ ? "https:" + path : path;
    const std::string json = "{\"retcode\":20000000,\"data\":{\"qrid\":" +
                             json_ascii_string(qrid_prefix_ + std::to_string(code)) +
                             ",\"image\":" + json_ascii_string(image) + "}}";
    return text_reply(200, jsonp("STK_15180585357051", json),
                      {{"Content-Type", "application/javascript"}});
}

Reply FakeWeiboSso::answer_check(const RecordedRequest& r) {
    std::unique_lock lock(mutex_);
    if (poll_stall_) {
        Reply stalled =
            text_reply(200, jsonp("STK_15180585357053", "{\"retcode\":50114001,\"msg\":\"late\"}"));
        stalled.delay = *poll_stall_;
        return stalled;
    }
    const std::string id = query_value(r.query, "qrid").value_or("");
    int code = 0;
    for (int n = 1; n <= static_cast<int>(polls_per_code_.size()); ++n) {
        if (qrid_prefix_ + std::to_string(n) == id) code = n;
    }
    if (code == 0 || scripts_.empty()) {
        return text_reply(
            200, jsonp("STK_15180585357053", "{\"retcode\":50114099,\"msg\":\"unknown qrid\"}"));
    }
    const std::vector<Poll>& script =
        scripts_[std::min<std::size_t>(std::size_t(code - 1), scripts_.size() - 1)];
    int& step = polls_per_code_[std::size_t(code - 1)];
    const Poll& poll = script.empty()
                           ? Poll{}
                           : script[std::min<std::size_t>(std::size_t(step), script.size() - 1)];
    ++step;
    if (poll.raw) return text_reply(200, *poll.raw);
    std::string json =
        "{\"retcode\":" + std::to_string(poll.retcode) + ",\"msg\":" + json_ascii_string(poll.msg);
    if (poll.alt) json += ",\"data\":{\"alt\":" + json_ascii_string(*poll.alt) + "}";
    json += "}";
    return text_reply(200, jsonp("STK_15180585357053", json));
}

Reply FakeWeiboSso::answer_login(const RecordedRequest& r) {
    std::lock_guard lock(mutex_);
    login_alts_.push_back(query_value(r.query, "alt").value_or(""));
    const std::string ticket = "/crossdomain?ticket=T1&action=login";
    std::vector<std::string> list = {"https://passport.example/a", "https://passport.example/b",
                                     "https://passport.example/c"};
    switch (cross_domain_) {
        case CrossDomain::sign_on:
            list.push_back(sign_on_.url(ticket));
            break;
        case CrossDomain::site:
            list.push_back(site_.url(ticket));
            break;
        case CrossDomain::too_short:
            break;
        case CrossDomain::other_host:
            list.push_back("https://localhost:" + std::to_string(sign_on_.port()) + ticket);
            break;
        case CrossDomain::plain_http:
            list.push_back(plain_.url(ticket));
            break;
        case CrossDomain::missing:
            list.clear();
            break;
    }
    std::string json = "{\"retcode\":\"0\",\"uid\":\"1000000001\"";
    if (cross_domain_ != CrossDomain::missing) {
        json += ",\"crossDomainUrlList\":[";
        for (std::size_t i = 0; i < list.size(); ++i)
            json += (i ? "," : "") + json_ascii_string(list[i]);
        json += "]";
    }
    json += "}";
    return text_reply(200, jsonp("STK_150339562381621", json));
}

Reply FakeWeiboSso::answer_cross_domain(const RecordedRequest&) {
    std::lock_guard lock(mutex_);
    return cookie_reply(cross_domain_cookies_);
}

Reply FakeWeiboSso::answer_home(const RecordedRequest& r) {
    std::lock_guard lock(mutex_);
    std::string page =
        "<!doctype html><html><head><meta charset=\"utf-8\"><script>var $CONFIG = {};\n";
    if (r.header("Cookie") == std::string(kSessionCookies)) {
        if (nick_) page += "$CONFIG['nick']='" + *nick_ + "';\n";
        if (!avatar_.empty())
            page += "$CONFIG['avatar_large']='//" + pictures_.authority() + "/avatar.jpg';\n";
    }
    page += "</script></head><body>微博</body></html>";
    Reply reply = html_reply(page);
    reply.delay = home_delay_;
    return reply;
}

Reply FakeWeiboSso::answer_picture(const RecordedRequest& r) {
    if (r.path == "/avatar.jpg") {
        std::lock_guard lock(mutex_);
        return text_reply(200, avatar_, {{"Content-Type", "image/jpeg"}});
    }
    int code = 0;
    if (std::sscanf(r.path.c_str(), "/qr/%d.png", &code) == 1 && code > 0) {
        return text_reply(200, qr_png(code), {{"Content-Type", "image/png"}});
    }
    return text_reply(404, "");
}

}  // namespace fakes::weibo_sso
