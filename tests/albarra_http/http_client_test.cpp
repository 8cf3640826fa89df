// HttpClient against the loopback fakes: what goes on the wire byte for
// byte, what the response operations give, and the failures that must end
// in neutral values.
#include "downloader/http/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "downloader/http/settings.h"
#include "platform/http/session.h"
#include "tests/fakes/fake_server.h"

namespace {

using albarra::HttpClient;
using fakes::FakeServer;
using fakes::RecordedRequest;
using fakes::Reply;
using namespace std::chrono_literals;

class Client : public ::testing::Test {
  protected:
    void SetUp() override {
        albarra::http_settings().ca_file = fakes::TestPki::shared().ca_cert_file;
        albarra::http_settings().max_body_bytes = std::size_t{256} << 20;
    }
    // The program's road: open "Get", maybe cookies, send with nothing.
    static bool get(HttpClient& client, const std::string& url, const char* cookies = nullptr) {
        if (!client.open("Get", url)) return false;
        if (cookies) client.set_cookies(cookies);
        return client.send();
    }
};

TEST_F(Client, DefaultHeadersAndCookieTextGoOutByteForByte) {
    FakeServer server;
    HttpClient client;
    ASSERT_TRUE(get(client, server.url("/p?uid=1&page=1"), "SUB=_2A25; SUBP=0033; ALF=17"));
    ASSERT_EQ(server.request_count(), 1u);
    RecordedRequest r = server.requests()[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/p?uid=1&page=1");
    EXPECT_EQ(r.version, "HTTP/1.1");
    const std::vector<std::string> expected = {
        "Host: " + server.authority(),
        "User-Agent: Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)",
        "Cookie: SUB=_2A25; SUBP=0033; ALF=17",
        "Accept: */*",
        "Accept-Language: zh-cn",
        "Cache-Control: no-cache",
    };
    EXPECT_EQ(r.header_lines, expected);

    // An empty cookie text gives no Cookie header at all.
    server.clear_requests();
    ASSERT_TRUE(get(client, server.url("/q"), ""));
    EXPECT_EQ(server.requests()[0].header_count("Cookie"), 0u);
}

TEST_F(Client, MethodsAndUrls) {
    FakeServer server;
    FakeServer plain(fakes::Security::plain);
    const std::string authority = server.authority();
    struct Case {
        const char* name;
        std::string method;
        std::string url;
        std::string body;
        bool secure;
        const char* wire_method;
        const char* target;
        bool form_type;
    };
    const Case cases[] = {
        {"empty method is GET", "", server.url("/a"), "", true, "GET", "/a", false},
        {"post in small letters", "post", server.url("/a"), "k=v", true, "POST", "/a", true},
        {"post without body still gets the form type", "POST", server.url("/a"), "", true, "POST",
         "/a", true},
        {"capital scheme kept, secure", "Get", "HTTPS://" + authority + "/b", "", true, "GET", "/b",
         false},
        {"no path asks for /, query kept", "Get", server.base_url() + "?x=1", "", true, "GET",
         "/?x=1", false},
        {"fragment dropped", "Get", server.url("/c#top"), "", true, "GET", "/c", false},
        {"no scheme gets http://", "Get", plain.authority() + "/d", "", false, "GET", "/d", false},
        {"code page 936 path escaped as UTF-8", "Get", server.url("/\xD6\xD0 x"), "", true, "GET",
         "/%E4%B8%AD%20x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear_requests();
        plain.clear_requests();
        HttpClient client;
        ASSERT_TRUE(client.open(c.method, c.url));
        EXPECT_EQ(client.scheme(), c.secure ? 2 : 1);
        ASSERT_TRUE(c.body.empty() ? client.send() : client.send(c.body));
        FakeServer& where = c.secure ? server : plain;
        ASSERT_EQ(where.request_count(), 1u);
        RecordedRequest r = where.requests()[0];
        EXPECT_EQ(r.method, c.wire_method);
        EXPECT_EQ(r.target, c.target);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.header("Content-Type").has_value(), c.form_type);
        if (c.form_type) {
            EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
        }
    }
    HttpClient client;
    EXPECT_FALSE(client.open("G E T", server.url("/")));
    EXPECT_FALSE(client.send());
    EXPECT_TRUE(client.open("Get", "ftp://x"));  // another scheme is a host name to http://
    EXPECT_EQ(client.url(), "http://ftp://x");
    EXPECT_EQ(client.host(), "ftp");
}

TEST_F(Client, ConnectionFollowsHostAndPort) {
    FakeServer a;
    FakeServer b;
    HttpClient client;
    ASSERT_TRUE(client.open("Get", a.url("/1")));
    std::uintptr_t first = client.connection_handle();
    ASSERT_TRUE(client.open("Get", a.url("/2")));
    EXPECT_EQ(client.connection_handle(), first);
    ASSERT_TRUE(client.open("Get", b.url("/3")));
    EXPECT_NE(client.connection_handle(), first);
    EXPECT_EQ(client.port(), b.port());
    std::uintptr_t second = client.connection_handle();
    ASSERT_TRUE(client.open("Get", "https://LOCALHOST:" + std::to_string(b.port()) + "/"));
    EXPECT_NE(client.connection_handle(), second);  // host bytes differ
    EXPECT_EQ(client.host(), "LOCALHOST");
}

TEST_F(Client, TheRetryRule) {
    FakeServer server;
    // The connection closes before any answer: "connection error" (12030).
    server.route("", "/drop", [](const RecordedRequest&) {
        Reply reply;
        reply.raw = std::string();
        reply.close = true;
        return reply;
    });
    server.route("", "/slow", [](const RecordedRequest&) {
        Reply reply = fakes::text_reply(200, "late");
        reply.delay = 3000ms;
        return reply;
    });
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        int retry;
        std::size_t requests;
    };
    const Case cases[] = {
        {"no retry", "Get", "/drop", 0, 1},
        {"retry 2 makes 3 attempts", "Get", "/drop", 2, 3},
        {"a negative count makes none", "Get", "/drop", -1, 0},
        {"a POST is never sent twice", "Post", "/drop", 2, 1},
        {"a time-out is final", "Get", "/slow", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear_requests();
        HttpClient client;
        client.set_timeouts(std::nullopt, std::nullopt, std::nullopt, 300);
        ASSERT_TRUE(client.open(c.method, server.url(c.path)));
        EXPECT_FALSE(client.send(std::nullopt, 0, c.retry));
        EXPECT_EQ(server.request_count(), c.requests);
        EXPECT_EQ(client.status_code(), 0);
        EXPECT_EQ(client.response_bytes(), "");
        EXPECT_EQ(client.response_headers(), "");
    }
}

TEST_F(Client, Bodies) {
    FakeServer server;
    const std::string big(3 << 20, 'x');
    server.route("", "/nul", [](const RecordedRequest&) {
        return fakes::text_reply(200, std::string("ab\0cd", 5));
    });
    server.route("", "/utf8", [](const RecordedRequest&) {
        return fakes::text_reply(200,
                                 "\xE4\xB8\xAD\xE6\x96\x87|\xF0\x9F\x98\x80|\xFF|\xE2\x82\xAC");
    });
    server.route("", "/empty", [](const RecordedRequest&) { return fakes::text_reply(200, ""); });
    server.route("", "/big",
                 [&big](const RecordedRequest&) { return fakes::text_reply(200, big); });
    server.route("", "/chunked", [](const RecordedRequest&) {
        auto left = std::make_shared<int>(3);
        Reply reply;
        reply.chunks = [left]() -> std::string { return (*left)-- > 0 ? "part;" : ""; };
        return reply;
    });
    HttpClient client;
    ASSERT_TRUE(get(client, server.url("/nul")));
    EXPECT_EQ(client.response_bytes(), std::string("ab\0cd", 5));
    EXPECT_EQ(client.response_bytes(), std::string("ab\0cd", 5));  // read once, given twice
    EXPECT_EQ(client.response_text(), "ab");
    EXPECT_EQ(server.request_count(), 1u);

    ASSERT_TRUE(get(client, server.url("/utf8")));
    // GBK for what it holds; '?' per UTF-16 unit it lacks and per bad byte.
    EXPECT_EQ(client.response_text_decoded(), "\xD6\xD0\xCE\xC4|??|?|\x80");

    ASSERT_TRUE(get(client, server.url("/empty")));
    EXPECT_EQ(client.content_length(), -1);
    EXPECT_EQ(client.response_bytes(), "");
    EXPECT_EQ(client.status_code(), 200);

    ASSERT_TRUE(get(client, server.url("/big")));
    EXPECT_EQ(client.content_length(), 3 << 20);
    EXPECT_EQ(client.response_bytes(), big);

    ASSERT_TRUE(get(client, server.url("/chunked")));
    EXPECT_EQ(client.content_length(), -1);
    EXPECT_EQ(client.response_text(), "part;part;part;");

    // Over the cap: the request fails to nothing.
    albarra::http_settings().max_body_bytes = 1000;
    HttpClient capped;
    EXPECT_FALSE(get(capped, server.url("/big")));
    EXPECT_EQ(capped.response_bytes(), "");
}

TEST_F(Client, BodiesToASinkPassOnlyTheAnswerAndAreNotKept) {
    FakeServer server;
    const std::string big(3 << 20, 'y');
    server.route("", "/hop", [](const RecordedRequest&) {
        return fakes::text_reply(302, "REDIRECT BODY", {{"Location", "/photo"}});
    });
    server.route("", "/photo", [&big](const RecordedRequest&) {
        Reply reply;
        auto left = std::make_shared<std::size_t>(big.size());
        reply.chunks = [left]() -> std::string {
            const std::size_t n = std::min<std::size_t>(*left, 100000);
            *left -= n;
            return std::string(n, 'y');
        };
        return reply;
    });
    server.route("", "/missing",
                 [](const RecordedRequest&) { return fakes::text_reply(404, "not here"); });
    // Over the cap of kept bodies: a sink takes what it wants.
    albarra::http_settings().max_body_bytes = 1000;
    // Cookie mode 0: the session follows the redirect; mode 1: the object does.
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        HttpClient client;
        client.set_cookie_mode(mode);
        std::string taken;
        client.set_body_sink([&taken](std::string_view piece) {
            taken.append(piece);
            return true;
        });
        ASSERT_TRUE(get(client, server.url("/hop")));
        EXPECT_EQ(client.status_code(), 200);
        EXPECT_EQ(taken.size(), big.size());
        EXPECT_TRUE(taken == big) << "the redirect's body stays out";
        EXPECT_EQ(client.response_bytes(), "");

        taken.clear();
        ASSERT_TRUE(get(client, server.url("/missing")));
        EXPECT_EQ(client.status_code(), 404);
        EXPECT_EQ(taken, "not here");

        // A sink that has had enough ends the request.
        client.set_body_sink([](std::string_view) { return false; });
        EXPECT_FALSE(get(client, server.url("/photo")));
        EXPECT_EQ(client.status_code(), 0);

        client.set_body_sink({});
        ASSERT_TRUE(get(client, server.url("/missing")));
        EXPECT_EQ(client.response_bytes(), "not here");
    }
}

TEST_F(Client, StatusTextsAndHeaderReading) {
    FakeServer server;
    server.route("", "/ok", [](const RecordedRequest&) {
        return fakes::text_reply(200, "fine", {{"X-Tag", "  t1"}, {"X-Name", "caf\xC3\xA9"}});
    });
    server.route("", "/custom", [](const RecordedRequest&) {
        Reply reply = fakes::text_reply(299, "x");
        reply.reason = "Very Fine Indeed";
        return reply;
    });
    struct Case {
        const char* path;
        int code;
        const char* text;
        const char* body;
    };
    const Case cases[] = {
        {"/ok", 200, "OK", "fine"},
        {"/missing", 404, "Not Found", ""},
        {"/custom", 299, "Very Fine Indeed", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        HttpClient client;
        EXPECT_EQ(client.status_code(), 0);
        EXPECT_EQ(client.status_text(), "");
        ASSERT_TRUE(get(client, server.url(c.path)));
        EXPECT_EQ(client.status_code(), c.code);
        EXPECT_EQ(client.status_text(), c.text);
        EXPECT_EQ(client.response_text(), c.body);  // an error status keeps its body
    }
    HttpClient client;
    ASSERT_TRUE(get(client, server.url("/ok")));
    std::string raw = client.response_headers();
    EXPECT_EQ(raw.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(raw.substr(raw.size() - 4), "\r\n\r\n");
    EXPECT_NE(raw.find("\r\nX-Name: caf??\r\n"), std::string::npos);  // bytes from 0x80
    EXPECT_EQ(client.response_header("x-tag"), "t1");
    EXPECT_EQ(client.response_header("Content-Length"), "4");
    EXPECT_EQ(client.response_header("Tag"), "");
}

TEST_F(Client, SetCookieCollectionOverTheWire) {
    FakeServer server;
    server.route("", "/login", [](const RecordedRequest&) {
        return fakes::text_reply(200, "",
                                 {{"Set-Cookie", "SUB=abc; path=/; domain=.x.com"},
                                  {"set-cookie", "SUBP=def"},
                                  {"Set-Cookie", "old=deleted; expires=Thu, 01-Jan-1970"},
                                  {"Set-Cookie", "ALF=17; httponly"}});
    });
    // Cookies of a redirect hop are not part of the last response.
    server.route("", "/hop", [](const RecordedRequest&) {
        return fakes::text_reply(302, "", {{"Location", "/login"}, {"Set-Cookie", "hop=1"}});
    });
    HttpClient client;
    ASSERT_TRUE(get(client, server.url("/login")));
    EXPECT_EQ(client.response_cookies(), "SUB=abc; SUBP=def; ALF=17");
    EXPECT_EQ(client.response_cookies(), "SUB=abc; SUBP=def; ALF=17");
    EXPECT_EQ(client.response_cookie("SUBP"), "def");
    EXPECT_EQ(client.response_cookie("old"), "deleted");

    HttpClient hopping;
    ASSERT_TRUE(get(hopping, server.url("/hop")));
    EXPECT_EQ(hopping.response_cookies(), "SUB=abc; SUBP=def; ALF=17");
    EXPECT_EQ(hopping.url(), server.url("/hop"));  // the object stays on its first request
    std::vector<RecordedRequest> seen = server.requests();
    EXPECT_EQ(seen.back().path, "/login");
    EXPECT_EQ(seen.back().header("Cookie"), "hop=1");  // the session's own cookies across hops
}

TEST_F(Client, CookiesStayWithTheirHostAndOffPlainHttp) {
    FakeServer server;
    FakeServer plain(fakes::Security::plain);
    const std::string elsewhere = "https://localhost:" + std::to_string(server.port()) + "/land";
    server.route("", "/away",
                 [&](const RecordedRequest&) { return fakes::redirect_reply(302, elsewhere); });
    server.route("", "/near",
                 [](const RecordedRequest&) { return fakes::redirect_reply(302, "/land"); });
    HttpClient client;
    ASSERT_TRUE(get(client, server.url("/near"), "s=1"));
    ASSERT_TRUE(get(client, server.url("/away"), "s=1"));
    std::vector<RecordedRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].header("Cookie"), "s=1");
    EXPECT_EQ(seen[3].header("Cookie"), std::nullopt);

    // The session cookie never travels in clear text.
    ASSERT_TRUE(client.open("Get", plain.url("/photos")));
    EXPECT_FALSE(client.set_cookies("s=1"));
    EXPECT_FALSE(client.set_header("COOKIE", "s=1"));
    ASSERT_TRUE(client.send());
    EXPECT_EQ(plain.requests()[0].header_count("Cookie"), 0u);
}

TEST_F(Client, HeaderSettersRefuseInjection) {
    FakeServer server;
    HttpClient client;
    EXPECT_FALSE(client.set_header("X-A", "1"));  // no request yet
    ASSERT_TRUE(client.open("Get", server.url("/h")));
    EXPECT_FALSE(client.set_header("X-A", "v\r\nX-Evil: 1"));
    EXPECT_FALSE(client.set_header("X-A", "v\nX-Evil: 1"));
    EXPECT_FALSE(client.set_header("Bad Name", "v"));
    EXPECT_FALSE(client.set_header("", "v"));
    EXPECT_FALSE(client.set_forwarded_for("1.2.3.4\r\nX-Evil: 1"));
    EXPECT_FALSE(client.set_forwarded_for("example.com"));
    EXPECT_TRUE(client.set_forwarded_for("10.0.0.7"));
    EXPECT_TRUE(client.set_referer());
    EXPECT_TRUE(client.set_accept("text/html"));
    EXPECT_TRUE(client.remove_header("Accept"));  // the default comes back at send
    EXPECT_TRUE(client.set_requested_with());
    ASSERT_TRUE(client.send());
    RecordedRequest r = server.requests()[0];
    EXPECT_EQ(r.header_count("X-Evil"), 0u);
    EXPECT_EQ(r.header("X-Forwarded-For"), "10.0.0.7");
    EXPECT_EQ(r.header("CLIENT_IP"), "10.0.0.7");
    EXPECT_EQ(r.header("VIA"), "10.0.0.7");
    EXPECT_EQ(r.header("REMOTE_ADDR"), "10.0.0.7");
    EXPECT_EQ(r.header("Referer"), server.url("/h"));
    EXPECT_EQ(r.header("Accept"), "*/*");
    EXPECT_EQ(r.header("x-requested-with"), "XMLHttpRequest");
}

TEST_F(Client, OptionsAndCredentials) {
    FakeServer server;
    FakeServer plain(fakes::Security::plain);
    HttpClient client;
    EXPECT_FALSE(client.set_option(0, 31, 0x3300));  // security flags never pass
    EXPECT_TRUE(client.set_option(0, albarra::kOptionReceiveTimeout, 1000));
    EXPECT_FALSE(client.set_option(2, albarra::kOptionDisableFeature, 2));  // no request yet
    EXPECT_FALSE(client.set_credentials("u", "p"));
    ASSERT_TRUE(client.open("Get", plain.url("/")));
    EXPECT_FALSE(client.set_credentials("u", "p"));  // Basic only inside TLS
    EXPECT_FALSE(client.set_credentials("u", "p", 0, albarra::kAuthSchemePassport));
    ASSERT_TRUE(client.open("Get", server.url("/")));
    EXPECT_TRUE(client.set_credentials("u", "p"));
    ASSERT_TRUE(client.send());
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Basic dTpw");

    // Redirects: off by option or by set_redirects_allowed.
    server.route("", "/r", [](const RecordedRequest&) { return fakes::redirect_reply(302, "/"); });
    ASSERT_TRUE(client.open("Get", server.url("/r")));
    EXPECT_TRUE(client.set_option(2, albarra::kOptionDisableFeature, 2));
    ASSERT_TRUE(client.send());
    EXPECT_EQ(client.status_code(), 302);
    EXPECT_EQ(client.location(), "/");
    client.set_redirects_allowed(0);
    EXPECT_EQ(client.redirects_off(), 1);
    ASSERT_TRUE(get(client, server.url("/r")));
    EXPECT_EQ(client.status_code(), 302);
    client.set_redirects_allowed();
    EXPECT_EQ(client.redirects_off(), 0);
    ASSERT_TRUE(get(client, server.url("/r")));
    EXPECT_EQ(client.status_code(), 404);
}

TEST_F(Client, AbsoluteLocations) {
    FakeServer server;
    std::string value;
    server.set_fallback([&value](const RecordedRequest&) {
        return fakes::text_reply(200, "", {{"Location", value}});
    });
    const std::string origin = "https://127.0.0.1:" + std::to_string(server.port());
    struct Case {
        std::string url;
        std::string value;
        std::string expected;
    };
    const Case cases[] = {
        {origin + "/a/b.jpg?p=1/2", "/x", origin + "/x"},
        {origin + "/a/b.jpg?p=1/2", "c.jpg", origin + "/a/c.jpg"},
        {origin + "/a/b.jpg", "HTTP://other/y", "HTTP://other/y"},
        {origin + "/a/b.jpg", "//cdn.test/z", "https://cdn.test/z"},
        {origin + "/a/b.jpg?p=1", "?q=2", origin + "/a/b.jpg?q=2"},
        {origin, "f", origin + "/f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        value = c.value;  // read by the handler while this client waits
        HttpClient client;
        ASSERT_TRUE(get(client, c.url));
        EXPECT_EQ(client.location(), c.value);
        EXPECT_EQ(client.location(1), c.expected);
    }
}

TEST_F(Client, FailuresGiveNeutralValues) {
    FakeServer rogue(fakes::Security::tls_rogue);
    FakeServer wrong(fakes::Security::tls_wrong_name);
    FakeServer stall;
    stall.route("", "/", [](const RecordedRequest&) {
        Reply reply = fakes::text_reply(200, "late");
        reply.delay = 3000ms;
        return reply;
    });
    struct Case {
        const char* name;
        std::string url;
        int connections;  // -1: not counted
        FakeServer* server;
    };
    const Case cases[] = {
        {"unreachable", "https://127.0.0.1:" + std::to_string(fakes::refused_port()) + "/", -1,
         nullptr},
        {"untrusted certificate, not retried", rogue.url("/"), 1, &rogue},
        {"certificate for another name", wrong.url("/"), 1, &wrong},
        {"time-out", stall.url("/"), 1, &stall},
        {"name that does not resolve", "https://name.invalid/", -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient client;
        client.set_timeouts(std::nullopt, std::nullopt, std::nullopt, 300);
        ASSERT_TRUE(client.open("Get", c.url));
        EXPECT_FALSE(client.send(std::nullopt, 0, 2));
        EXPECT_EQ(client.status_code(), 0);
        EXPECT_EQ(client.status_text(), "");
        EXPECT_EQ(client.response_bytes(), "");
        EXPECT_EQ(client.response_text_decoded(), "");
        EXPECT_EQ(client.response_headers(), "");
        EXPECT_EQ(client.response_cookies(), "");
        EXPECT_EQ(client.location(1), "");
        if (c.connections >= 0) {
            EXPECT_EQ(c.server->connection_count(), c.connections);
        }
    }
}

TEST_F(Client, JarModeFollowsRedirectsItself) {
    FakeServer server;
    const std::string other = "https://localhost:" + std::to_string(server.port());
    // /r/N redirects to /r/N+1 and sets a cookie on the way.
    server.set_fallback([](const RecordedRequest& r) {
        if (r.path.starts_with("/r/")) {
            int n = std::stoi(r.path.substr(3));
            return fakes::text_reply(302, "",
                                     {{"Location", "/r/" + std::to_string(n + 1)},
                                      {"Set-Cookie", "n=" + std::to_string(n)}});
        }
        return fakes::text_reply(404, "");
    });
    server.route("", "/foreign", [&other](const RecordedRequest&) {
        return fakes::text_reply(302, "", {{"Location", other + "/r/100"}, {"Set-Cookie", "t=1"}});
    });
    HttpClient client;
    client.set_cookie_mode();
    EXPECT_EQ(client.cookie_mode(), 1);
    client.cookie_jar("sid=x");
    ASSERT_TRUE(get(client, server.url("/r/0")));
    EXPECT_EQ(server.request_count(), 21u);        // the first request and 20 hops
    EXPECT_EQ(client.url(), server.url("/r/20"));  // the object holds the last hop
    EXPECT_EQ(client.location(), "/r/21");
    EXPECT_EQ(client.redirect_count(), 0);
    EXPECT_EQ(client.cookie_jar(), "sid=x; n=20");
    std::vector<RecordedRequest> seen = server.requests();
    EXPECT_EQ(seen[0].header("Cookie"), "sid=x");
    EXPECT_EQ(seen[5].header("Cookie"), "sid=x; n=4");

    // The jar does not follow a redirect to another host.
    server.clear_requests();
    HttpClient hopping;
    hopping.set_cookie_mode(1);
    hopping.set_redirects_allowed(1);
    ASSERT_TRUE(hopping.open("Get", server.url("/foreign")));
    hopping.set_cookies("sid=y");
    ASSERT_TRUE(hopping.send());
    seen = server.requests();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].header("Cookie"), "sid=y");
    EXPECT_EQ(seen[1].header("Cookie"), std::nullopt);

    client.set_cookie_mode(5);
    EXPECT_EQ(client.cookie_mode(), 0);
}

TEST_F(Client, StoreModeSharesCookiesBetweenObjects) {
    platform::http::process_cookie_store().clear();
    FakeServer server;
    server.route("", "/set", [](const RecordedRequest&) {
        return fakes::text_reply(200, "",
                                 {{"Set-Cookie", "a=1; path=/"}, {"Set-Cookie", "b=deleted"}});
    });
    {
        HttpClient first;
        first.set_cookie_mode(2);
        ASSERT_TRUE(get(first, server.url("/set")));
    }
    HttpClient second;
    second.set_cookie_mode(2);
    ASSERT_TRUE(second.open("Get", server.url("/read")));
    EXPECT_TRUE(second.set_cookies("c=3"));
    ASSERT_TRUE(second.send());
    EXPECT_EQ(server.requests().back().header("Cookie"), "a=1; b=; c=3");
    platform::http::process_cookie_store().clear();
}

}  // namespace
