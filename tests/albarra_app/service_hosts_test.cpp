// Which addresses may receive the sign-in cookies or lead the cross-domain sign-in, and the
// small text rules of the service's addresses.

#include "downloader/state/service_hosts.h"

#include <gtest/gtest.h>

#include <string>

#include "downloader/http/http_client.h"
#include "downloader/http/settings.h"
#include "downloader/state/globals.h"
#include "downloader/state/settings.h"
#include "tests/fakes/fake_server.h"

namespace albarra {
namespace {

class ServiceHosts : public ::testing::Test {
  protected:
    void TearDown() override {
        albarra_settings() = AlbarraSettings{};
        free_globals();
    }
};

TEST_F(ServiceHosts, SessionCookiesGoOnlyToTheSiteAndThePhotoApiOverHttps) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://weibo.com", true},
        {"https://weibo.com/u/1000000001", true},
        {"HTTPS://WEIBO.COM/u/1", true},
        {"https://www.weibo.com/u/1", true},  // a subdomain of the site
        {"https://photo.weibo.com/albums/get_all?uid=1", true},
        {"https://weibo.com:443/u/1", true},
        {"https://weibo.com?x=1", true},
        {"http://weibo.com/u/1", false},  // clear text
        {"http://photo.weibo.com/albums/get_all", false},
        {"https://weibo.com:8443/u/1", false},  // another port
        {"https://evilweibo.com/u/1", false},
        {"https://weibo.com.evil.example/u/1", false},
        {"https://tvax1.sinaimg.cn/crop.jpg", false},  // the avatar's picture host
        {"https://login.sina.com.cn/sso", false},      // the sign-on host gets none
        {"https://weibo.com@evil.example/", false},    // user info hides the real host
        {"https://evil.example\\@weibo.com/", false},
        {"https://evil.example#@weibo.com/", false},
        {"https://weibo.com./u/1", false},
        {"https://.weibo.com/u/1", false},
        {"https://weibo.com:/u/1", false},
        {"https:///u/1", false},
        {"//weibo.com/u/1", false},
        {"weibo.com/u/1", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(session_cookies_allowed(c.url), c.allowed);
    }
}

TEST_F(ServiceHosts, HostSettingsWithAPortMatchThatPortOnly) {
    albarra_settings().site_host = "127.0.0.1:4443";
    albarra_settings().photo_host = "127.0.0.1:4444";
    albarra_settings().sign_on_host = "127.0.0.1:4445";
    struct Case {
        const char* url;
        bool cookies;
        bool sign_on;
    };
    const Case cases[] = {
        {"https://127.0.0.1:4443/", true, true},
        {"https://127.0.0.1:4444/x", true, false},
        {"https://127.0.0.1:4445/crossdomain", false, true},
        {"https://127.0.0.1/", false, false},
        {"https://127.0.0.1:4446/", false, false},
        {"https://localhost:4445/crossdomain", false, false},
        {"http://127.0.0.1:4445/crossdomain", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(session_cookies_allowed(c.url), c.cookies);
        EXPECT_EQ(sign_on_url_allowed(c.url), c.sign_on);
    }
}

TEST_F(ServiceHosts, TheCrossDomainAddressMustBeOnTheSignOnOrSiteDomains) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://login.sina.com.cn/crossdomain2.php?action=login", true},
        {"https://passport.weibo.com/wbsso/login?ticket=T", true},
        {"https://weibo.com/ajaxlogin", true},
        {"http://passport.weibo.com/wbsso/login", false},
        {"https://passport.weibo.com.evil.example/", false},
        {"https://sina.com.cn/", false},  // above the sign-on host, not under it
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(sign_on_url_allowed(c.url), c.allowed);
    }
}

TEST_F(ServiceHosts, AddressPieces) {
    struct Scheme {
        const char* in;
        const char* out;
    };
    const Scheme schemes[] = {
        {"//qr.weibo.cn/inf/gen?x=1", "https://qr.weibo.cn/inf/gen?x=1"},
        {"https://qr.weibo.cn/a", "https://qr.weibo.cn/a"},
        {"http://qr.weibo.cn/a", "http://qr.weibo.cn/a"},
        {"/a", "/a"},
        {"", ""},
    };
    for (const Scheme& s : schemes) {
        SCOPED_TRACE(s.in);
        EXPECT_EQ(complete_scheme(s.in), s.out);
    }
    EXPECT_EQ(query_value("ALT-1_2.3~x"), "ALT-1_2.3~x");
    EXPECT_EQ(query_value("a&b=c#d e+f/?%"), "a%26b%3Dc%23d%20e%2Bf%2F%3F%25");
    EXPECT_EQ(query_value("\xd5\xd5"), "%D5%D5");  // GBK bytes as they are
}

TEST_F(ServiceHosts, CookiesAreAttachedOnlyWhereAllowed) {
    fakes::FakeServer site;
    fakes::FakeServer plain(fakes::Security::plain);
    http_settings().ca_file = fakes::TestPki::shared().ca_cert_file;
    albarra_settings().site_host = site.authority();
    albarra_settings().photo_host = site.authority();
    init_globals();
    struct Case {
        std::string url;
        const char* cookies;
        bool sent;
    };
    const Case cases[] = {
        {site.url("/u/1"), "SUB=s1; SUBP=s2", true},
        {site.url("/u/1"), "", false},  // no text, no header
        {"https://localhost:" + std::to_string(site.port()) + "/u/1", "SUB=s1", false},
        {plain.url("/u/1"), "SUB=s1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        site.clear_requests();
        plain.clear_requests();
        globals().sign_in_cookies.set(c.cookies);
        HttpClient client;
        ASSERT_TRUE(client.open("Get", c.url));
        EXPECT_EQ(attach_session_cookies(client, c.url), c.sent);
        ASSERT_TRUE(client.send());
        auto requests = site.requests();
        for (const auto& r : plain.requests()) requests.push_back(r);
        ASSERT_EQ(requests.size(), 1u);
        if (c.sent) {
            EXPECT_EQ(requests[0].header("Cookie"), c.cookies);
        } else {
            EXPECT_EQ(requests[0].header_count("Cookie"), 0u);
        }
    }
}

}  // namespace
}  // namespace albarra
