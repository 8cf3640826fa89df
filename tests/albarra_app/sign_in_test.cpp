// The QR-code sign-in through the real window against the fake sign-on service: the status
// texts, the QR code and the avatar in 图片框1, renewals, hostile answers, every road that
// must not count as signed in, and where the session cookies may travel.

#include "downloader/service/sign_in.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tests/albarra_app/app_fixture.h"

namespace albarra::test {
namespace {

using sso::CrossDomain;
using sso::Poll;

const Poll kWaiting{50114001, "未使用"};
const Poll kScanned{50114002, "已扫描"};

Poll success(std::string alt = "ALT1") { return Poll{20000000, "登录成功", std::move(alt)}; }

std::size_t count_path(const fakes::FakeServer& server, std::string_view path) {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == path ? 1 : 0;
    return n;
}

class SignIn : public AppTest {};

TEST_F(SignIn, FromQrCodeToAvatar) {
    fake_.set_poll_scripts({{kWaiting, kScanned, success("ALT&1 2")}});
    start();
    // The busy controls are grey from the start, before anything came back.
    EXPECT_TRUE(busy());
    ASSERT_TRUE(watch_status_until([&] { return shows_qr(); }));
    EXPECT_TRUE(busy());
    ASSERT_TRUE(watch_status_until([&] { return shows_avatar() && idle(); }));
    EXPECT_TRUE(watch_status_until([&] { return status() == "状态:相册主人 已成功登录"; }));

    const std::vector<std::string> expected = {"状态:未使用", "状态:已扫描", "状态:登录成功",
                                               "状态:相册主人 已成功登录"};
    std::vector<std::string> seen = statuses_;
    seen.erase(std::remove(seen.begin(), seen.end(), "状态:"), seen.end());
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(globals().sign_in_cookies.get(), sso::kSessionCookies);
    EXPECT_EQ(fake_.codes_issued(), 1);
    EXPECT_EQ(fake_.login_alts(),
              std::vector<std::string>{"ALT&1 2"});  // percent-encoded on the way

    // The requests, in order, with exactly the Part's query texts.
    std::vector<std::string> targets;
    for (const auto& r : fake_.sign_on().requests()) targets.push_back(r.target);
    ASSERT_EQ(targets.size(), 6u);
    EXPECT_EQ(targets[0], "/sso/qrcode/image?entry=weibo&size=180&callback=STK_15180585357051");
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(targets[std::size_t(i)],
                  "/sso/qrcode/check?entry=weibo&qrid=QR1&callback=STK_15180585357053");
    }
    EXPECT_EQ(targets[4],
              "/sso/login.php?entry=weibo&returntype=TEXT&crossdomain=1&cdult=3&domain=" +
                  fake_.site_host() + "&alt=ALT%261%202&savestate=30&callback=STK_150339562381621");
    EXPECT_EQ(targets[5], "/crossdomain?ticket=T1&action=login");
    const auto home = fake_.site().requests();
    ASSERT_EQ(home.size(), 1u);
    EXPECT_EQ(home[0].target, "/");
    EXPECT_EQ(home[0].header("User-Agent"), "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)");
}

TEST_F(SignIn, TheFirstPollFollowsTheNewCodeAtOnce) {
    start();
    ASSERT_TRUE(pump_until([&] { return count_path(fake_.sign_on(), "/sso/qrcode/check") >= 3; }));
    const auto requests = fake_.sign_on().requests();
    std::vector<std::string> paths;
    for (const auto& r : requests) paths.push_back(r.path);
    ASSERT_GE(paths.size(), 3u);
    EXPECT_EQ(paths[0], "/sso/qrcode/image");
    EXPECT_EQ(paths[1], "/sso/qrcode/check");  // at once, after the picture
    EXPECT_EQ(fake_.pictures().requests().at(0).path, "/qr/1.png");
    EXPECT_EQ(fake_.codes_issued(), 1);
}

TEST_F(SignIn, RenewalCodesFetchANewQrCode) {
    struct Case {
        const char* name;
        Poll answer;
        bool renews;
    };
    const Case cases[] = {
        {"0", Poll{0, "x"}, true},
        {"50114003", Poll{50114003, "x"}, true},
        {"50114008 (expired)", Poll{50114008, "二维码已过期"}, true},
        {"50114015", Poll{50114015, "x"}, true},
        {"no retcode counts as 0", Poll::raw_body("STK_15180585357053({\"msg\":\"x\"});"), true},
        {"scanned keeps the code", kScanned, false},
        {"an unknown code keeps it", Poll{123456, "x"}, false},
        {"retcode beyond 32 bits is cut to its low half",
         Poll{(std::int64_t{1} << 32) + 50114008, "x"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::weibo_sso::FakeWeiboSso fake;
        fake.set_poll_scripts({{kWaiting, c.answer, kWaiting}, {kWaiting}});
        ASSERT_NO_FATAL_FAILURE(start(fake));
        // Four polls: waiting, the answer, then two more.
        ASSERT_TRUE(
            pump_until([&] { return count_path(fake.sign_on(), "/sso/qrcode/check") >= 4; }));
        EXPECT_EQ(fake.codes_issued(), c.renews ? 2 : 1);
        EXPECT_EQ(count_path(fake.pictures(), "/qr/2.png"), c.renews ? 1u : 0u);
        EXPECT_TRUE(shows_qr());
        finish();
    }
}

TEST_F(SignIn, HostileAnswersStayWhole) {
    // A ")" and quotes inside the message, a qrid that would break the query, a picture address
    // that already has its scheme.
    fake_.set_qrid_prefix("a&b=)'\"#");
    fake_.set_absolute_image(true);
    fake_.set_poll_scripts({{Poll{50114002, "已扫描(请在手机上确认)\"ok\""}}});
    start();
    ASSERT_TRUE(
        watch_status_until([&] { return status() == "状态:已扫描(请在手机上确认)\"ok\""; }));
    EXPECT_TRUE(shows_qr());
    const auto checks = fake_.sign_on().requests();
    ASSERT_GE(checks.size(), 2u);
    EXPECT_EQ(
        checks[1].target,
        "/sso/qrcode/check?entry=weibo&qrid=a%26b%3D%29%27%22%231&callback=STK_15180585357053");
    EXPECT_EQ(fake_.codes_issued(), 1);
}

TEST_F(SignIn, CompletionsThatDoNotSignInStartAFreshCode) {
    struct Case {
        const char* name;
        Poll answer;
        CrossDomain cross_domain;
        bool cookies;
    };
    const Case cases[] = {
        {"no data.alt", Poll{20000000, "登录成功"}, CrossDomain::sign_on, true},
        {"fewer than four addresses", success(), CrossDomain::too_short, true},
        {"no address list", success(), CrossDomain::missing, true},
        {"an address on another host", success(), CrossDomain::other_host, true},
        {"an address over plain http", success(), CrossDomain::plain_http, true},
        {"a cross-domain answer without cookies", success(), CrossDomain::sign_on, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::weibo_sso::FakeWeiboSso fake;
        fake.set_poll_scripts({{c.answer}, {kWaiting}});
        fake.set_cross_domain(c.cross_domain);
        fake.set_cross_domain_cookies(c.cookies);
        ASSERT_NO_FATAL_FAILURE(start(fake));
        statuses_.clear();
        ASSERT_TRUE(watch_status_until([&] { return fake.codes_issued() == 2 && shows_qr(); }));
        EXPECT_NE(std::find(statuses_.begin(), statuses_.end(), utf8(sign_in_failed_text())),
                  statuses_.end());
        EXPECT_EQ(std::find(statuses_.begin(), statuses_.end(), "状态:相册主人 已成功登录"),
                  statuses_.end());
        EXPECT_EQ(globals().sign_in_cookies.get(), "");
        EXPECT_TRUE(busy());
        // Nothing went to the hosts an answer must not lead to, and no home page was asked for.
        EXPECT_EQ(fake.plain().request_count(), 0u);
        if (c.cross_domain == CrossDomain::other_host) {
            EXPECT_EQ(count_path(fake.sign_on(), "/crossdomain"), 0u);
        }
        EXPECT_EQ(fake.site().request_count(), 0u);
        finish();
    }
}

TEST_F(SignIn, ThePassportOnTheSiteHostSignsIn) {
    fake_.set_poll_scripts({{success()}});
    fake_.set_cross_domain(CrossDomain::site);
    start();
    ASSERT_TRUE(pump_until([&] { return signed_in() && shows_avatar(); }));
    EXPECT_EQ(count_path(fake_.site(), "/crossdomain"), 1u);
}

TEST_F(SignIn, WhatTheHomePageSays) {
    struct Case {
        const char* name;
        std::optional<std::string> nick;
        bool avatar;
        const char* status;
    };
    const Case cases[] = {
        {"nick and avatar", std::string("相册主人"), true, "状态:相册主人 已成功登录"},
        {"a nick with path characters", std::string("..\\/a:b*?<>|"), true,
         "状态:..\\/a:b*?<>| 已成功登录"},
        {"no nick", std::nullopt, true, "状态: 已成功登录"},
        {"no avatar clears the picture", std::string("相册主人"), false,
         "状态:相册主人 已成功登录"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::weibo_sso::FakeWeiboSso fake;
        fake.set_poll_scripts({{success()}});
        fake.set_nick(c.nick);
        fake.set_avatar(c.avatar);
        ASSERT_NO_FATAL_FAILURE(start(fake));
        ASSERT_TRUE(pump_until([&] { return status() == c.status && idle(); }));
        ASSERT_TRUE(pump_until([&] { return c.avatar ? shows_avatar() : !picture().has_picture; }));
        EXPECT_EQ(globals().sign_in_cookies.get(), sso::kSessionCookies);
        finish();
    }
}

TEST_F(SignIn, SessionCookiesTravelOnlyToTheSiteOverHttps) {
    fake_.set_poll_scripts({{kWaiting, success()}});
    start();
    ASSERT_TRUE(pump_until([&] { return signed_in() && shows_avatar(); }));
    for (const auto& r : fake_.sign_on().requests()) {
        SCOPED_TRACE(r.target);
        EXPECT_EQ(r.header_count("Cookie"), 0u);
    }
    for (const auto& r : fake_.pictures().requests()) {
        SCOPED_TRACE(r.target);
        EXPECT_EQ(r.header_count("Cookie"), 0u);  // neither the QR code nor the avatar host
    }
    const auto home = fake_.site().requests();
    ASSERT_EQ(home.size(), 1u);
    EXPECT_TRUE(home[0].tls);
    EXPECT_EQ(home[0].header("Cookie"), sso::kSessionCookies);
}

class SignOnUnreachable : public AppTest {};

// Without a code the status says so, nothing is polled, and the next try waits 2 s; once the
// sign-on answers again the code shows and the polls begin.
TEST_F(SignOnUnreachable, SaysSoAndRetriesEveryTwoSecondsUntilACodeComes) {
    using sso::QrInfoFault;
    for (const QrInfoFault fault : {QrInfoFault::not_jsonp, QrInfoFault::hang_up}) {
        SCOPED_TRACE(static_cast<int>(fault));
        fakes::weibo_sso::FakeWeiboSso fake;
        fake.set_qr_info_fault(fault);
        ASSERT_NO_FATAL_FAILURE(start(fake));
        ASSERT_TRUE(watch_status_until([&] { return status() == utf8(qr_unavailable_text()); }));
        EXPECT_FALSE(picture().has_picture);
        EXPECT_EQ(count_path(fake.sign_on(), "/sso/qrcode/check"), 0u);
        ASSERT_TRUE(pump_until([&] { return fake.qr_info_times().size() >= 2; }));
        fake.set_qr_info_fault(QrInfoFault::none);
        ASSERT_TRUE(watch_status_until([&] { return shows_qr() && status() == "状态:未使用"; }));
        const auto times = fake.qr_info_times();
        for (std::size_t i = 1; i < times.size(); ++i) {
            EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(kQrRetryPauseMs)) << i;
        }
        EXPECT_EQ(fake.pictures().request_count(), 1u);
        EXPECT_EQ(fake.codes_issued(), 1);
        finish();
    }
}

TEST_F(SignOnUnreachable, ARefusedConnectionSaysSo) {
    start(fake_, "127.0.0.1:" + std::to_string(fakes::refused_port()));
    ASSERT_TRUE(watch_status_until([&] { return status() == utf8(qr_unavailable_text()); }));
    EXPECT_FALSE(picture().has_picture);
    EXPECT_TRUE(busy());
    EXPECT_EQ(fake_.sign_on().request_count(), 0u);
}

// The controls come back only after the sign-in's last status text: a 分析 pressed at that
// moment keeps its own texts, however long the home page took.
TEST_F(SignIn, AnAnalysePressedAsTheControlsComeBackKeepsItsStatus) {
    fake_.set_poll_scripts({{success()}});
    fake_.set_home_delay(std::chrono::milliseconds(300));
    start();
    ASSERT_TRUE(ui::testing::select_tab_page(ctl("选择夹1"), 1));  // 相册
    ui::set_control_text(ctl("编辑框1"), "https://" + fake_.site_host() + "/u/1");
    std::string status_when_enabled;
    bool pressed = false;
    ASSERT_TRUE(pump_until([&] {
        if (idle()) {
            status_when_enabled = status();
            pressed = ui::testing::click(ctl("按钮1"));
        }
        return pressed;
    }));
    EXPECT_EQ(status_when_enabled, "状态:相册主人 已成功登录");
    statuses_.clear();
    // Both threads are done: the avatar follows the sign-in's last text, and the analysis has
    // given the controls back.
    ASSERT_TRUE(watch_status_until([&] { return shows_avatar() && idle(); }));
    EXPECT_EQ(statuses_,
              (std::vector<std::string>{"状态:正在分析相册数据", "状态:无法获取主页,分析失败"}));
}

}  // namespace
}  // namespace albarra::test
