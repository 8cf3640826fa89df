#pragma once
// A stand-in for the micro-blog service's single sign-on, its site home page and its picture
// host on 127.0.0.1 (HTTPS with the test CA), plus the hosts a hostile answer may point at.
//
// - Sign-on: "/sso/qrcode/image" answers JSONP with a new "data.qrid" and "data.image" (a
//   "//host/qr/N.png" address on the picture host); "/sso/qrcode/check" answers the next step
//   of the code's poll script; "/sso/login.php" answers JSONP with "crossDomainUrlList";
//   "/crossdomain" (here, on the site and on the plain host) sets the session cookies.
// - Site: "/" answers the home page with $CONFIG['nick'] and $CONFIG['avatar_large'] when the
//   request carries exactly the session cookies, a page without them otherwise.
// - Pictures: "/qr/N.png" (PNG, 180 x 180) and "/avatar.jpg" (JPEG, 100 x 80).
// Non-ASCII text goes out as \u escapes, as the service writes it. Every server records every
// request.
//
// Thread: configure from any thread (guarded); handlers run on server threads.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/fakes/fake_server.h"

namespace fakes::weibo_sso {

inline constexpr std::string_view kSessionCookies = "SUB=s1; SUBP=s2";
inline constexpr int kQrSize = 180;
inline constexpr int kAvatarWidth = 100;
inline constexpr int kAvatarHeight = 80;

// One answer of the status check.
struct Poll {
    Poll() = default;
    Poll(std::int64_t retcode_, std::string msg_, std::optional<std::string> alt_ = std::nullopt)
        : retcode(retcode_), msg(std::move(msg_)), alt(std::move(alt_)) {}
    static Poll raw_body(std::string body) {
        Poll p;
        p.raw = std::move(body);
        return p;
    }
    std::int64_t retcode = 50114001;
    std::string msg;                 // UTF-8
    std::optional<std::string> alt;  // "data.alt"
    std::optional<std::string> raw;  // replaces the whole body
};

// What "crossDomainUrlList.[3]" of the login answer is.
enum class CrossDomain {
    sign_on,     // https on the sign-on host
    site,        // https on the site host (the passport lives there)
    too_short,   // only three entries
    other_host,  // https, on another host name ("localhost") of the sign-on server
    plain_http,  // http, on the plain host
    missing,     // no list at all
};

// What "/sso/qrcode/image" answers instead of a new code.
enum class QrInfoFault {
    none,       // a new code
    not_jsonp,  // 200 with an HTML page
    hang_up,    // the connection closes without an answer
};

class FakeWeiboSso {
  public:
    FakeWeiboSso();
    FakeWeiboSso(const FakeWeiboSso&) = delete;
    FakeWeiboSso& operator=(const FakeWeiboSso&) = delete;

    FakeServer& sign_on() { return sign_on_; }
    FakeServer& site() { return site_; }
    FakeServer& pictures() { return pictures_; }
    FakeServer& plain() { return plain_; }
    // "127.0.0.1:PORT", for the program's host settings.
    std::string sign_on_host() const { return sign_on_.authority(); }
    std::string site_host() const { return site_.authority(); }

    // Poll scripts: code N (from 1) follows script N (the last script serves every later code);
    // within a script, poll K gets step K (the last step repeats).
    void set_poll_scripts(std::vector<std::vector<Poll>> scripts);
    // "data.qrid" of code N is prefix + N.
    void set_qrid_prefix(std::string prefix);
    // "data.image" as an absolute "https://" address instead of "//host/...".
    void set_absolute_image(bool absolute);
    void set_cross_domain(CrossDomain kind);
    // The cross-domain answer sets the session cookies (true) or none.
    void set_cross_domain_cookies(bool set);
    // $CONFIG['nick'] (UTF-8; nullopt: absent) and whether $CONFIG['avatar_large'] is there.
    void set_nick(std::optional<std::string> nick);
    void set_avatar(bool present);
    // From now on, polls get no answer until the server stops (or `delay` passed).
    void stall_polls(std::chrono::milliseconds delay = std::chrono::minutes(5));
    void set_qr_info_fault(QrInfoFault fault);
    // The home page answers after this delay.
    void set_home_delay(std::chrono::milliseconds delay);

    // When each "/sso/qrcode/image" request arrived (answered or not), in order.
    std::vector<std::chrono::steady_clock::time_point> qr_info_times() const;
    int codes_issued() const;
    std::string qrid(int code) const;
    // The alt values the login requests carried (decoded), in order.
    std::vector<std::string> login_alts() const;
    std::string qr_png(int code) const;
    std::string avatar_jpeg() const;

  private:
    Reply answer_qr_info(const RecordedRequest& r);
    Reply answer_check(const RecordedRequest& r);
    Reply answer_login(const RecordedRequest& r);
    Reply answer_cross_domain(const RecordedRequest& r);
    Reply answer_home(const RecordedRequest& r);
    Reply answer_picture(const RecordedRequest& r);

    mutable std::mutex mutex_;
    std::vector<std::vector<Poll>> scripts_;
    std::vector<int> polls_per_code_;  // index code - 1
    std::string qrid_prefix_ = "QR";
    bool absolute_image_ = false;
    CrossDomain cross_domain_ = CrossDomain::sign_on;
    bool cross_domain_cookies_ = true;
    std::optional<std::string> nick_ = std::string("相册主人");
    std::optional<std::chrono::milliseconds> poll_stall_;
    QrInfoFault qr_info_fault_ = QrInfoFault::none;
    std::vector<std::chrono::steady_clock::time_point> qr_info_times_;
    std::chrono::milliseconds home_delay_{0};
    std::vector<std::string> login_alts_;
    std::string avatar_;

    FakeServer sign_on_;
    FakeServer site_;
    FakeServer pictures_;
    FakeServer plain_{Security::plain};
};

}  // namespace fakes::weibo_sso
