// The request object (the collector's "WinHttp.WinHttpRequest.5.1") over
// platform::http: member order rules, header replacement, what a failed
// Send leaves behind, and its own limits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/com/request.h"
#include "platform/http/http.h"
#include "tests/fakes/fake_server.h"

namespace {

namespace com = platform::com;
using fakes::FakeServer;
using fakes::RecordedRequest;
using fakes::Reply;
using fakes::Security;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

class RequestObject : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::http::set_extra_ca_file(fakes::TestPki::shared().ca_cert_file);
        server.route("", "/ok", [](const RecordedRequest&) {
            return fakes::text_reply(200, "fine", {{"X-Reply", "1"}});
        });
        server.route("", "/moved",
                     [](const RecordedRequest&) { return fakes::redirect_reply(302, "/ok"); });
    }
    FakeServer server;
};

void expect_empty_response(const com::WinHttpRequest& request) {
    EXPECT_EQ(request.Status(), 0);
    EXPECT_EQ(request.ResponseBody(), "");
    EXPECT_EQ(request.GetAllResponseHeaders(), "");
    EXPECT_EQ(request.StatusText(), "");
}

TEST_F(RequestObject, HeadersAreSetAfterOpenAndReplacedByName) {
    auto request = com::create_win_http_request();
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->SetRequestHeader("X-Early", "1"));  // nothing opened yet

    ASSERT_TRUE(request->Open("GET", server.url("/ok")));
    EXPECT_TRUE(request->SetRequestHeader("X-A", "1"));
    EXPECT_TRUE(request->SetRequestHeader("X-B", "2"));
    EXPECT_TRUE(request->SetRequestHeader("x-a", "3"));  // replaces X-A in place
    EXPECT_TRUE(request->SetRequestHeader("X-Gone", "4"));
    EXPECT_TRUE(request->SetRequestHeader("X-Gone", ""));  // an empty value removes it
    EXPECT_TRUE(request->SetRequestHeader("Cookie", ""));  // never sent empty

    struct Refused {
        std::string name;
        std::string value;
    };
    const Refused refused[] = {
        {"X-C", "1\r\nX-Injected: 1"},
        {"X-C", "1\nX"},
        {"X-C", "1\rX"},
        {"X-C", std::string("1\0X", 3)},
        {"X C", "1"},
        {"X-C:", "1"},
        {"", "1"},
        {"Proxy-Authorization", "Basic dTpw"},
    };
    for (const Refused& r : refused) {
        EXPECT_FALSE(request->SetRequestHeader(r.name, r.value)) << r.name << " / " << r.value;
    }
    ASSERT_TRUE(request->Send());
    EXPECT_EQ(request->Status(), 200);
    EXPECT_EQ(request->StatusText(), "OK");
    EXPECT_EQ(request->ResponseBody(), "fine");
    EXPECT_EQ(request->GetAllResponseHeaders(), "X-Reply: 1\r\nContent-Length: 4\r\n\r\n");
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_THAT(server.requests()[0].header_lines,
                ElementsAre("Host: " + server.authority(), "X-A: 3", "X-B: 2"));

    // A new Open starts from no headers; the object can be used again.
    ASSERT_TRUE(request->Open("POST", server.url("/ok")));
    ASSERT_TRUE(request->Send("k=v"));
    auto second = server.requests().at(1);
    EXPECT_EQ(second.method, "POST");
    EXPECT_EQ(second.body, "k=v");
    EXPECT_THAT(second.header_lines,
                ElementsAre("Host: " + server.authority(), "Content-Length: 3"));
}

TEST_F(RequestObject, OpenRefusesWhatItCannotSend) {
    struct Case {
        std::string method;
        std::string url;
        bool async;
    };
    const Case refused[] = {
        {"GET", "file:///etc/passwd", false},
        {"GET", "ftp://" + server.authority() + "/", false},
        {"GET", "javascript:alert(1)", false},
        {"GET", "relative/path", false},
        {"GET", server.url("/ok\r\nX-Injected: 1"), false},
        {"GET", server.url("/ok"), true},
        {"GET /ok HTTP/1.1\r\n", server.url("/ok"), false},
        {"", server.url("/ok"), false},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.method + " " + c.url);
        com::WinHttpRequest request;
        EXPECT_FALSE(request.Open(c.method, c.url, c.async));
        EXPECT_FALSE(request.SetRequestHeader("X-A", "1"));
        EXPECT_FALSE(request.Send());
        expect_empty_response(request);
    }
    EXPECT_EQ(server.connection_count(), 0);
}

TEST_F(RequestObject, UrlTextBecomesAnEscapedUtf8Target) {
    struct Case {
        std::string path;    // GBK
        std::string target;  // on the wire
    };
    const Case cases[] = {
        {"/ok?q=\xD6\xD0\xCE\xC4", "/ok?q=%E4%B8%AD%E6%96%87"},
        {"/ok?q=a b", "/ok?q=a%20b"},
        {"/ok?q=%41%2F", "/ok?q=%41%2F"},  // escapes already there are kept
        {"/ok?a=1#frag", "/ok?a=1"},       // the fragment never leaves
        {"/ok?x=\"<>\"", "/ok?x=%22%3C%3E%22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        server.clear_requests();
        com::WinHttpRequest request;
        ASSERT_TRUE(request.Open("GET", server.url(c.path)));
        ASSERT_TRUE(request.Send());
        ASSERT_EQ(server.request_count(), 1u);
        EXPECT_EQ(server.requests()[0].target, c.target);
    }
}

TEST_F(RequestObject, RedirectOptionSix) {
    com::WinHttpRequest request;
    EXPECT_EQ(request.Option(com::kHttpRequestOptionEnableRedirects), -1);
    ASSERT_TRUE(request.Open("HEAD", server.url("/moved")));
    ASSERT_TRUE(request.SetOption(com::kHttpRequestOptionEnableRedirects, 0));
    EXPECT_EQ(request.Option(com::kHttpRequestOptionEnableRedirects), 0);
    EXPECT_FALSE(request.SetOption(4, 0x3300));  // no way to switch certificate checks off
    ASSERT_TRUE(request.Send());
    EXPECT_EQ(request.Status(), 302);
    EXPECT_EQ(request.ResponseBody(), "");
    EXPECT_THAT(request.GetAllResponseHeaders(), ::testing::HasSubstr("Location: /ok\r\n"));

    ASSERT_TRUE(request.SetOption(com::kHttpRequestOptionEnableRedirects, 1));
    ASSERT_TRUE(request.Open("GET", server.url("/moved")));
    ASSERT_TRUE(request.Send());
    EXPECT_EQ(request.Status(), 200);
    EXPECT_EQ(request.ResponseBody(), "fine");
}

TEST_F(RequestObject, FailedSendLeavesNothingOfAnEarlierResponse) {
    com::WinHttpRequest request;
    ASSERT_TRUE(request.Open("GET", server.url("/ok")));
    ASSERT_TRUE(request.Send());
    ASSERT_EQ(request.Status(), 200);

    ASSERT_TRUE(
        request.Open("GET", "http://127.0.0.1:" + std::to_string(fakes::refused_port()) + "/"));
    EXPECT_FALSE(request.Send());
    expect_empty_response(request);
}

TEST_F(RequestObject, TimeoutsEndAStalledExchange) {
    server.route("GET", "/stall", [](const RecordedRequest&) {
        Reply r = fakes::text_reply(200, "late");
        r.delay = 1500ms;
        return r;
    });
    com::WinHttpRequest request;
    EXPECT_FALSE(request.SetTimeouts(-2, 0, 0, 0));
    ASSERT_TRUE(request.SetTimeouts(0, 5000, 5000, 300));
    ASSERT_TRUE(request.Open("GET", server.url("/stall")));
    EXPECT_FALSE(request.Send());
    expect_empty_response(request);

    // Limits last across Opens until they are set again.
    ASSERT_TRUE(request.Open("GET", server.url("/stall")));
    EXPECT_FALSE(request.Send());
    ASSERT_TRUE(request.SetTimeouts(0, 5000, 5000, 5000));
    ASSERT_TRUE(request.Open("GET", server.url("/stall")));
    EXPECT_TRUE(request.Send());
    EXPECT_EQ(request.ResponseBody(), "late");
}

TEST_F(RequestObject, ResponseBodyIsCappedAt64MiB) {
    // Shared, because the server's thread may still ask for more after the test body ends.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    server.route("GET", "/huge", [stop](const RecordedRequest&) {
        Reply r;
        r.chunks = [stop]() -> std::string {
            return *stop ? std::string() : std::string(1 << 20, 'h');
        };
        return r;
    });
    com::WinHttpRequest request;
    ASSERT_TRUE(request.Open("GET", server.url("/huge")));
    EXPECT_FALSE(request.Send());
    *stop = true;
    expect_empty_response(request);
}

TEST_F(RequestObject, ServerCredentialsAnswerAChallenge) {
    server.route("GET", "/private", [](const RecordedRequest& r) {
        if (r.header("Authorization") != "Basic dTpwdw==") {
            return fakes::text_reply(401, "who?", {{"WWW-Authenticate", "Basic realm=\"x\""}});
        }
        return fakes::text_reply(200, "welcome");
    });
    com::WinHttpRequest request;
    EXPECT_FALSE(request.SetCredentials("u", "pw", com::kHttpRequestSetCredentialsForServer));
    ASSERT_TRUE(request.Open("GET", server.url("/private")));
    ASSERT_TRUE(request.SetCredentials("u", "pw", com::kHttpRequestSetCredentialsForServer));
    EXPECT_FALSE(request.SetCredentials("u", "pw", 7));
    ASSERT_TRUE(request.Send());
    EXPECT_EQ(request.Status(), 200);
    EXPECT_EQ(request.ResponseBody(), "welcome");
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header_count("Authorization"), 0u);  // not sent before it is asked for
}

TEST_F(RequestObject, ProxyCredentialsGoToTheProxyOnly) {
    FakeServer proxy(Security::plain);
    proxy.set_fallback([](const RecordedRequest& r) {
        Reply reply;
        reply.tunnel = r.method == "CONNECT";
        return reply;
    });
    com::WinHttpRequest request;
    EXPECT_FALSE(request.SetProxy(2, ""));
    EXPECT_FALSE(request.SetProxy(2, "127.0.0.1:1 2"));
    EXPECT_FALSE(request.SetProxy(9, proxy.authority()));
    ASSERT_TRUE(request.SetProxy(com::kHttpRequestProxySettingProxy, proxy.authority()));
    ASSERT_TRUE(request.Open("GET", server.url("/ok")));
    ASSERT_TRUE(request.SetCredentials("me", "secret", com::kHttpRequestSetCredentialsForProxy));
    ASSERT_TRUE(request.Send());
    EXPECT_EQ(request.ResponseBody(), "fine");
    ASSERT_EQ(proxy.request_count(), 1u);
    EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
    EXPECT_EQ(proxy.requests()[0].header("Proxy-Authorization"), "Basic bWU6c2VjcmV0");
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests()[0].header_count("Proxy-Authorization"), 0u);

    // Setting 1 goes direct again.
    proxy.clear_requests();
    ASSERT_TRUE(request.SetProxy(com::kHttpRequestProxySettingDirect));
    ASSERT_TRUE(request.Open("GET", server.url("/ok")));
    ASSERT_TRUE(request.Send());
    EXPECT_EQ(proxy.request_count(), 0u);
}

}  // namespace
