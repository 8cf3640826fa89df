// The collector's http_request against the loopback fakes: the header text
// it assembles and what reaches the server, cookies both ways, and the
// empty results of every failed exchange.
#include "collector/net/http_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/request.h"
#include "platform/http/http.h"
#include "tests/fakes/fake_server.h"

namespace {

using fakes::FakeServer;
using fakes::RecordedRequest;
using fakes::Reply;
using fakes::Security;
using quivero::http_request;
using quivero::HttpRequestArgs;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr const char* kDefaultAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

std::string join(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "" : "\r\n") + lines[i];
    return text;
}

class HttpRequest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::http::set_extra_ca_file(fakes::TestPki::shared().ca_cert_file);
        server.route("", "/page", [](const RecordedRequest&) {
            return fakes::text_reply(200, "page body", {{"X-Reply", "1"}});
        });
    }

    // The request the server saw last, after the Host line.
    std::vector<std::string> last_lines() const {
        auto seen = server.requests();
        if (seen.empty()) return {"<no request>"};
        std::vector<std::string> lines = seen.back().header_lines;
        if (!lines.empty() && lines.front().starts_with("Host: ")) lines.erase(lines.begin());
        return lines;
    }

    FakeServer server;
};

// ---------------------------------------------------------------------------
// Small routines.

TEST(HttpRequestHelpers, MethodText) {
    const std::pair<int, const char*> cases[] = {
        {0, "GET"},   {1, "POST"},    {2, "HEAD"}, {3, "PUT"}, {4, "OPTIONS"}, {5, "DELETE"},
        {6, "TRACE"}, {7, "CONNECT"}, {8, "GET"},  {9, "GET"}, {-1, "GET"},    {INT32_MIN, "GET"}};
    for (const auto& [index, text] : cases) EXPECT_EQ(quivero::method_text(index), text) << index;
}

TEST(HttpRequestHelpers, NamesAndValuesOfALine) {
    struct Case {
        const char* line;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"Accept: */*", "Accept", "*/*"},
        {"  Spaced  :  v  ", "Spaced", "v"},
        {"\xA1\xA1Wide\xA1\xA1:\xA1\xA1v\xA1\xA1", "Wide", "v"},  // full-width spaces trimmed
        {"Tab\t:\tv\t", "Tab\t", "\tv\t"},                        // tabs stay
        {"Referer: http://a/b?c=d:e", "Referer", "http://a/b?c=d:e"},
        {"no colon", "", ""},
        {":value only", "", "value only"},
        {"Name:", "Name", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quivero::header_name(c.line), c.name) << c.line;
        EXPECT_EQ(quivero::header_value(c.line), c.value) << c.line;
    }
    EXPECT_EQ(quivero::capitalize_first(""), "");
    EXPECT_EQ(quivero::capitalize_first("abc"), "Abc");
    EXPECT_EQ(quivero::capitalize_first("Abc"), "Abc");
    EXPECT_EQ(quivero::capitalize_first("1bc"), "1bc");
    EXPECT_EQ(quivero::capitalize_first("\xE1\xA1"), "\xE1\xA1");
}

TEST(HttpRequestHelpers, CanonicalizeHeaderLines) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"dashed names", "content-type: a\r\nx-requested-with: b\r\nUSER-agent: c",
         "Content-Type: a\r\nX-Requested-With: b\r\nUSER-Agent: c"},
        {"value untouched", "accept:  x-y-z: q ", "Accept:  x-y-z: q "},
        {"leading and doubled CR-LF", "\r\na: 1\r\n\r\nb: 2", "A: 1\r\nB: 2"},
        {"trailing CR-LF", "a: 1\r\n", "A: 1"},
        {"lines without colon dropped", "junk\r\na: 1\r\nmore junk", "A: 1"},
        {"empty parts kept", "x--y-: 1\r\n-a: 2", "X--Y-: 1\r\n-A: 2"},
        {"spaces before the colon kept", " a-b : 1", " a-B : 1"},
        {"only junk", "none\r\n\r\nat all", ""},
        {"empty", "", ""},
        {"bare LF is not a separator", "a: 1\nb: 2", "A: 1\nb: 2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quivero::canonicalize_header_lines(c.in), c.out) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Header text assembly, as written back and as it reaches the server.

TEST_F(HttpRequest, AssemblesDefaultHeaders) {
    const std::string url = server.url("/page?id=7");
    const std::string referer = "Referer: " + url;
    struct Case {
        const char* name;
        int method;
        std::string headers;
        bool add_defaults;
        bool canonicalize;
        std::vector<std::string> written;  // the header text written back, as lines
        std::vector<std::string> wire;     // header lines after Host
    };
    const std::vector<Case> cases = {
        {"no text: the four defaults",
         quivero::kMethodGet,
         "",
         true,
         true,
         {"Accept: */*", referer, "Accept-Language: zh-cn",
          std::string("User-Agent: ") + kDefaultAgent},
         {"Accept: */*", referer, "Accept-Language: zh-cn",
          std::string("User-Agent: ") + kDefaultAgent}},
        {"post adds the form type",
         quivero::kMethodPost,
         "",
         true,
         true,
         {"Accept: */*", referer, "Accept-Language: zh-cn",
          std::string("User-Agent: ") + kDefaultAgent,
          "Content-Type: application/x-www-form-urlencoded"},
         {"Accept: */*", referer, "Accept-Language: zh-cn",
          std::string("User-Agent: ") + kDefaultAgent,
          "Content-Type: application/x-www-form-urlencoded", "Content-Length: 0"}},
        {"put does not",
         quivero::kMethodPut,
         "",
         true,
         true,
         {"Accept: */*", referer, "Accept-Language: zh-cn",
          std::string("User-Agent: ") + kDefaultAgent},
         {"Accept: */*", referer, "Accept-Language: zh-cn",
          std::string("User-Agent: ") + kDefaultAgent, "Content-Length: 0"}},
        {"a lower-case user agent wins",
         quivero::kMethodGet,
         "user-agent: Mine/1.0",
         true,
         true,
         {"User-Agent: Mine/1.0", "Accept: */*", referer, "Accept-Language: zh-cn"},
         {"User-Agent: Mine/1.0", "Accept: */*", referer, "Accept-Language: zh-cn"}},
        {"Accept: inside another value is found",
         quivero::kMethodGet,
         "Referer: http://r.example/?q=Accept:1",
         true,
         true,
         {"Referer: http://r.example/?q=Accept:1", "Accept-Language: zh-cn",
          std::string("User-Agent: ") + kDefaultAgent},
         {"Referer: http://r.example/?q=Accept:1", "Accept-Language: zh-cn",
          std::string("User-Agent: ") + kDefaultAgent}},
        {"a caller's content type on post",
         quivero::kMethodPost,
         "content-type: text/plain",
         true,
         true,
         {"Content-Type: text/plain", "Accept: */*", referer, "Accept-Language: zh-cn",
          std::string("User-Agent: ") + kDefaultAgent},
         {"Content-Type: text/plain", "Accept: */*", referer, "Accept-Language: zh-cn",
          std::string("User-Agent: ") + kDefaultAgent, "Content-Length: 0"}},
        {"defaults without renaming: the text starts with CR-LF",
         quivero::kMethodGet,
         "",
         true,
         false,
         {"", "Accept: */*", referer, "Accept-Language: zh-cn",
          std::string("User-Agent: ") + kDefaultAgent},
         {"Accept: */*", referer, "Accept-Language: zh-cn",
          std::string("User-Agent: ") + kDefaultAgent}},
        {"nothing added, nothing renamed",
         quivero::kMethodGet,
         "x-lower: 1\r\nX-Upper: 2",
         false,
         false,
         {"x-lower: 1", "X-Upper: 2"},
         {"x-lower: 1", "X-Upper: 2"}},
        {"renamed only",
         quivero::kMethodGet,
         "x-lower: 1\r\n\r\njunk",
         false,
         true,
         {"X-Lower: 1"},
         {"X-Lower: 1"}},
        {"values are trimmed for the wire",
         quivero::kMethodGet,
         "X-A:   spaced  \r\nX-B:tight",
         false,
         true,
         {"X-A:   spaced  ", "X-B:tight"},
         {"X-A: spaced", "X-B: tight"}},
        {"method 9 is GET", 9, "", false, true, {}, {}},
        {"method -1 is GET", -1, "", false, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear_requests();
        std::string headers = c.headers;
        int status = -1;
        HttpRequestArgs args;
        args.method = c.method;
        args.headers = &headers;
        args.status = &status;
        args.add_default_headers = c.add_defaults;
        args.canonicalize_headers = c.canonicalize;
        std::string body = http_request(url, args);
        EXPECT_EQ(status, 200);
        EXPECT_EQ(body, "page body");
        EXPECT_EQ(headers, join(c.written));
        EXPECT_THAT(last_lines(), ElementsAreArray(c.wire));
        ASSERT_EQ(server.request_count(), 1u);
        EXPECT_EQ(server.requests()[0].method, quivero::method_text(c.method));
    }
}

TEST_F(HttpRequest, KeepAliveLineOnlyDroppedFromASplitText) {
    struct Case {
        const char* name;
        std::string headers;
        bool add_defaults;
        bool canonicalize;
        std::optional<std::string> connection_line;  // as it reaches the server
    };
    const Case cases[] = {
        {"dropped from several lines", "X-A: 1\r\nConnection: keep-alive", true, true,
         std::nullopt},
        {"dropped without blank", "X-A: 1\r\nConnection:keep-alive", false, true, std::nullopt},
        {"close is sent", "X-A: 1\r\nConnection: close", true, true, "Connection: close"},
        {"value compared case-sensitively", "X-A: 1\r\nConnection: Keep-Alive", true, true,
         "Connection: Keep-Alive"},
        {"lower-case name renamed, then dropped", "X-A: 1\r\nconnection: keep-alive", true, true,
         std::nullopt},
        {"lower-case name kept without renaming", "X-A: 1\r\nconnection: keep-alive", true, false,
         "connection: keep-alive"},
        {"the one line alone is sent", "Connection: keep-alive", false, true,
         "Connection: keep-alive"},
        {"defaults make it several lines", "Connection: keep-alive", true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear_requests();
        std::string headers = c.headers;
        HttpRequestArgs args;
        args.headers = &headers;
        args.add_default_headers = c.add_defaults;
        args.canonicalize_headers = c.canonicalize;
        http_request(server.url("/page"), args);
        ASSERT_EQ(server.request_count(), 1u);
        std::optional<std::string> seen;
        const RecordedRequest seen_request = server.requests()[0];
        for (const std::string& line : seen_request.header_lines) {
            if (quivero::header_name(line) == "Connection" ||
                quivero::header_name(line) == "connection")
                seen = line;
        }
        EXPECT_EQ(seen, c.connection_line);
    }
}

TEST_F(HttpRequest, LinesWithControlBytesAreNotSent) {
    std::string headers = std::string("X-A: 1\r\nX-Evil: a\nInjected: yes\r\nX-Nul: a") + '\0' +
                          "b\r\nX-Cr: a\rInjected: yes\r\nX-B: 2";
    std::string cookies = "sid=1\r\nInjected: yes";
    int status = 0;
    HttpRequestArgs args;
    args.headers = &headers;
    args.cookies = &cookies;
    args.status = &status;
    args.add_default_headers = false;
    args.canonicalize_headers = false;
    http_request(server.url("/page"), args);
    EXPECT_EQ(status, 200);  // the request itself still goes out
    EXPECT_THAT(last_lines(), ElementsAreArray({"X-A: 1", "X-B: 2"}));
}

// ---------------------------------------------------------------------------
// Cookies.

TEST_F(HttpRequest, CookiesSentAndResponseCookiesCollected) {
    server.route("GET", "/login", [](const RecordedRequest&) {
        return fakes::text_reply(
            200, "ok",
            {{"Set-Cookie", "sid=2; Path=/; HttpOnly"},
             {"Set-Cookie", "new=3"},
             {"set-cookie", "low=4"},
             {"X-Set-Cookie", "fake=5"},
             {"Set-Cookie", "gone=deleted; expires=Thu, 01 Jan 1970 00:00:00 GMT"}});
    });
    struct Case {
        const char* name;
        std::optional<std::string> cookies;  // nullopt: not given
        bool merge;
        std::optional<std::string> cookie_line;  // on the wire
        std::string response_cookies;
        std::string cookies_after;
    };
    const Case cases[] = {
        {"merged: response first, deletions applied", "sid=1; gone=0; lang=zh", true,
         "Cookie: sid=1; gone=0; lang=zh", "sid=2; new=3; lang=zh", "sid=2; new=3; lang=zh"},
        {"not merged: the response's own", "sid=1; lang=zh", false, "Cookie: sid=1; lang=zh",
         "sid=2; new=3; gone=deleted", "sid=1; lang=zh"},
        {"not given: no Cookie, no merge", std::nullopt, true, std::nullopt,
         "sid=2; new=3; gone=deleted", ""},
        {"empty: no Cookie line, merged", "", true, std::nullopt, "sid=2; new=3", "sid=2; new=3"},
        {"a Cookie: prefix is removed, blank kept", "Cookie: a=1", false, "Cookie:  a=1",
         "sid=2; new=3; gone=deleted", " a=1"},
        {"every Cookie: is removed, any case", "cookie:a=1; COOKIE:b=2", false, "Cookie: a=1; b=2",
         "sid=2; new=3; gone=deleted", "a=1; b=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear_requests();
        std::string cookies = c.cookies.value_or("");
        std::string response_cookies = "stale";
        HttpRequestArgs args;
        if (c.cookies) args.cookies = &cookies;
        args.response_cookies = &response_cookies;
        args.merge_response_cookies = c.merge;
        http_request(server.url("/login"), args);
        ASSERT_EQ(server.request_count(), 1u);
        std::optional<std::string> line;
        const RecordedRequest seen_request = server.requests()[0];
        for (const std::string& l : seen_request.header_lines) {
            if (l.starts_with("Cookie")) line = l;
        }
        EXPECT_EQ(line, c.cookie_line);
        EXPECT_EQ(response_cookies, c.response_cookies);
        EXPECT_EQ(cookies, c.cookies_after);
    }
}

TEST_F(HttpRequest, CookiesNeverFollowARedirectToAnotherHost) {
    FakeServer other;
    other.route("GET", "/landing",
                [](const RecordedRequest&) { return fakes::text_reply(200, "other"); });
    server.route("GET", "/away", [&](const RecordedRequest&) {
        return fakes::redirect_reply(
            302, "https://localhost:" + std::to_string(other.port()) + "/landing");
    });
    std::string cookies = "sid=secret";
    std::string headers = "Authorization: Bearer abc";
    int status = 0;
    HttpRequestArgs args;
    args.cookies = &cookies;
    args.headers = &headers;
    args.status = &status;
    EXPECT_EQ(http_request(server.url("/away"), args), "other");
    EXPECT_EQ(status, 200);
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests()[0].header("Cookie"), "sid=secret");
    ASSERT_EQ(other.request_count(), 1u);
    EXPECT_EQ(other.requests()[0].header_count("Cookie"), 0u);
    EXPECT_EQ(other.requests()[0].header_count("Authorization"), 0u);
    EXPECT_EQ(other.requests()[0].header("User-Agent"), kDefaultAgent);
}

// ---------------------------------------------------------------------------
// Redirects as the lookups use them.

TEST_F(HttpRequest, HeadWithoutRedirectsGivesTheLocation) {
    server.route("", "/share/abc", [](const RecordedRequest&) {
        Reply r =
            fakes::redirect_reply(302, "https://www.example.test/video/7000000000000000001/?x=1");
        r.body = "<a>moved</a>";
        return r;
    });
    struct Case {
        int method;
        bool no_redirects;
    };
    for (const Case& c : {Case{quivero::kMethodHead, true}, Case{quivero::kMethodGet, true}}) {
        SCOPED_TRACE(c.method);
        server.clear_requests();
        std::string headers = "User-Agent: Messenger/1";
        std::string response_headers;
        int status = 0;
        HttpRequestArgs args;
        args.method = c.method;
        args.headers = &headers;
        args.response_headers = &response_headers;
        args.status = &status;
        args.no_redirects = c.no_redirects;
        std::string body = http_request(server.url("/share/abc"), args);
        EXPECT_EQ(status, 302);
        EXPECT_EQ(body, c.method == quivero::kMethodHead ? "" : "<a>moved</a>");
        EXPECT_THAT(
            response_headers,
            HasSubstr("Location: https://www.example.test/video/7000000000000000001/?x=1\r\n"));
        EXPECT_FALSE(response_headers.starts_with("HTTP/"));
        EXPECT_EQ(server.request_count(), 1u);
    }
}

TEST_F(HttpRequest, RedirectsFollowedByDefault) {
    server.route("GET", "/hop", [](const RecordedRequest&) {
        Reply r = fakes::redirect_reply(302, "/page");
        r.headers.emplace_back("Set-Cookie", "hop=1");
        return r;
    });
    std::string response_headers;
    std::string response_cookies;
    int status = 0;
    HttpRequestArgs args;
    args.response_headers = &response_headers;
    args.response_cookies = &response_cookies;
    args.status = &status;
    EXPECT_EQ(http_request(server.url("/hop"), args), "page body");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(response_headers,
              "X-Reply: 1\r\nContent-Length: 9\r\n\r\n");  // the final response only
    EXPECT_EQ(response_cookies, "");
}

// ---------------------------------------------------------------------------
// Failed exchanges: empty everything, nothing kept from before.

TEST_F(HttpRequest, FailedExchangesGiveEmptyResults) {
    server.route("GET", "/to-file", [](const RecordedRequest&) {
        return fakes::redirect_reply(302, "file:///etc/passwd");
    });
    server.route("GET", "/slow", [](const RecordedRequest&) {
        Reply r = fakes::text_reply(200, "too late");
        r.delay = 4s;  // cut short when the server stops
        return r;
    });
    const std::string refused = "https://127.0.0.1:" + std::to_string(fakes::refused_port()) + "/";
    struct Case {
        const char* name;
        std::string url;
        int timeout_seconds;
    };
    const Case cases[] = {
        {"file url", "file:///etc/passwd", 0},
        {"other scheme", "ftp://127.0.0.1/", 0},
        {"not a url", "not a url", 0},
        {"redirect to a file url", server.url("/to-file"), 0},
        {"unreachable host", refused, 0},
        {"stalled server", server.url("/slow"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cookies = " a=1; ";
        std::string response_cookies = "stale=1";
        std::string headers;
        std::string response_headers = "stale";
        int status = 77;
        HttpRequestArgs args;
        args.cookies = &cookies;
        args.response_cookies = &response_cookies;
        args.headers = &headers;
        args.response_headers = &response_headers;
        args.status = &status;
        args.timeout_seconds = c.timeout_seconds;
        EXPECT_EQ(http_request(c.url, args), "");
        EXPECT_EQ(status, 0);
        EXPECT_EQ(response_headers, "");
        // With merging, the request cookies after the merge's tidying.
        EXPECT_EQ(response_cookies, "a=1");
        EXPECT_EQ(cookies, "a=1");
        // Steps before the exchange still ran.
        EXPECT_THAT(headers, HasSubstr("Accept-Language: zh-cn"));
    }
}

TEST_F(HttpRequest, BorrowedRequestObject) {
    server.route("GET", "/slow", [](const RecordedRequest&) {
        Reply r = fakes::text_reply(200, "late but fine");
        r.delay = 1500ms;
        return r;
    });
    // A given slot that holds no object: a failed exchange.
    {
        int status = 77;
        std::string response_headers = "stale";
        HttpRequestArgs args;
        args.request_object = std::shared_ptr<platform::com::WinHttpRequest>();
        args.status = &status;
        args.response_headers = &response_headers;
        EXPECT_EQ(http_request(server.url("/page"), args), "");
        EXPECT_EQ(status, 0);
        EXPECT_EQ(response_headers, "");
        EXPECT_EQ(server.request_count(), 0u);
    }
    // A caller's object keeps its own limits with -1 and is overridden otherwise.
    auto object = platform::com::create_win_http_request();
    ASSERT_TRUE(object);
    ASSERT_TRUE(object->SetTimeouts(0, 5000, 5000, 300));
    struct Case {
        int timeout_seconds;
        int status;
    };
    // 0 (also the value when not given) means 15 s and 2 means 2 s, both past
    // the 1.5 s answer; -1 leaves the object's 300 ms, which the answer misses.
    for (const Case& c : {Case{-1, 0}, Case{0, 200}, Case{2, 200}, Case{5, 200}}) {
        SCOPED_TRACE(c.timeout_seconds);
        int status = -5;
        HttpRequestArgs args;
        args.request_object = object;
        args.timeout_seconds = c.timeout_seconds;
        args.status = &status;
        http_request(server.url("/slow"), args);
        EXPECT_EQ(status, c.status);
    }
    // Still the caller's, and still usable.
    EXPECT_EQ(object.use_count(), 1);
    ASSERT_TRUE(object->Open("GET", server.url("/page")));
    ASSERT_TRUE(object->Send());
    EXPECT_EQ(object->ResponseBody(), "page body");
}

// ---------------------------------------------------------------------------
// Bodies, methods and the proxy.

TEST_F(HttpRequest, BodyBytesWinOverBodyText) {
    server.route("", "/submit",
                 [](const RecordedRequest& r) { return fakes::text_reply(200, r.body); });
    struct Case {
        int method;
        std::string body;
        std::string body_bytes;
        std::string sent;
    };
    const Case cases[] = {
        {quivero::kMethodPost, "a=1", "", "a=1"},
        {quivero::kMethodPost, "a=1", std::string("\x00\x01\xFF", 3),
         std::string("\x00\x01\xFF", 3)},
        {quivero::kMethodPut, "", "bytes", "bytes"},
        {quivero::kMethodPost, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        server.clear_requests();
        HttpRequestArgs args;
        args.method = c.method;
        args.body = c.body;
        args.body_bytes = c.body_bytes;
        EXPECT_EQ(http_request(server.url("/submit"), args), c.sent);
        ASSERT_EQ(server.request_count(), 1u);
        EXPECT_EQ(server.requests()[0].header("Content-Length"), std::to_string(c.sent.size()));
    }
}

TEST_F(HttpRequest, EveryMethodIndexReachesTheServer) {
    server.route("", "/any", [](const RecordedRequest&) { return fakes::text_reply(200, "any"); });
    for (int index = -1; index <= 9; ++index) {
        SCOPED_TRACE(index);
        server.clear_requests();
        int status = 0;
        HttpRequestArgs args;
        args.method = index;
        args.status = &status;
        http_request(server.url("/any"), args);
        EXPECT_EQ(status, 200);
        ASSERT_EQ(server.request_count(), 1u);
        EXPECT_EQ(server.requests()[0].method, quivero::method_text(index));
    }
}

TEST_F(HttpRequest, ProxyCredentialsGoToTheProxyOnly) {
    FakeServer proxy(Security::plain);
    proxy.set_fallback([](const RecordedRequest& r) {
        Reply reply;
        reply.tunnel = r.method == "CONNECT";
        return reply;
    });
    struct Case {
        const char* name;
        std::string user;
        std::string password;
        int target;
        std::optional<std::string> proxy_authorization;
    };
    const Case cases[] = {
        {"proxy target", "me", "pw", 1, "Basic bWU6cHc="},
        {"GBK user name", "\xD3\xC3\xBB\xA7", "\xC3\xDC\xC2\xEB", 1, "Basic 08O7pzrD3MLr"},
        {"server target", "me", "pw", 0, std::nullopt},
        {"no user", "", "pw", 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        proxy.clear_requests();
        server.clear_requests();
        int status = 0;
        std::string headers;
        HttpRequestArgs args;
        args.proxy = proxy.authority();
        args.proxy_user = c.user;
        args.proxy_password = c.password;
        args.credentials_target = c.target;
        args.headers = &headers;
        args.status = &status;
        EXPECT_EQ(http_request(server.url("/page"), args), "page body");
        EXPECT_EQ(status, 200);
        ASSERT_EQ(proxy.request_count(), 1u);
        EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
        EXPECT_EQ(proxy.requests()[0].header("Proxy-Authorization"), c.proxy_authorization);
        ASSERT_EQ(server.request_count(), 1u);
        EXPECT_EQ(server.requests()[0].header_count("Proxy-Authorization"), 0u);
        EXPECT_EQ(server.requests()[0].header_count("Authorization"), 0u);
        EXPECT_THAT(headers, ::testing::Not(HasSubstr("Proxy-Authorization")));
    }
}

}  // namespace
