// HttpClient: the rules that keep cookies, credentials and the redirect state
// where they belong, and the cancel hook that ends a running request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "downloader/http/http_client.h"
#include "downloader/http/settings.h"
#include "platform/http/session.h"
#include "tests/fakes/fake_server.h"

namespace {

using albarra::HttpClient;
using fakes::FakeServer;
using fakes::RecordedRequest;
using fakes::Reply;
using namespace std::chrono_literals;

class ClientFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        albarra::http_settings().ca_file = fakes::TestPki::shared().ca_cert_file;
        platform::http::process_cookie_store().clear();
    }
    void TearDown() override { platform::http::process_cookie_store().clear(); }
    static bool get(HttpClient& client, const std::string& url) {
        return client.open("Get", url) && client.send();
    }
};

TEST_F(ClientFaults, CookieTextsWithLineBreaksNeverReachTheWire) {
    using namespace std::string_literals;
    const std::string hostile[] = {"a=1\r\nX-Evil: 1", "a=1\nX-Evil: 1", "a=1\rX-Evil: 1",
                                   "a=1\0X-Evil: 1"s};
    // Each way a cookie text enters a jar or the store, in the mode that sends it.
    struct Way {
        const char* name;
        int mode;
        std::function<bool(HttpClient&, const std::string&)> enter;
    };
    const Way ways[] = {
        {"jar set", 1,
         [](HttpClient& c, const std::string& t) { return !c.cookie_jar(t).empty(); }},
        {"jar merge", 1, [](HttpClient& c, const std::string& t) { return c.merge_into_jar(t); }},
        {"set_cookies into the jar", 1,
         [](HttpClient& c, const std::string& t) { return c.set_cookies(t); }},
        {"set_cookies into the store", 2,
         [](HttpClient& c, const std::string& t) { return c.set_cookies(t); }},
    };
    FakeServer server;
    for (const Way& way : ways) {
        for (const std::string& text : hostile) {
            SCOPED_TRACE(std::string(way.name) + " / " + std::to_string(text.size()));
            server.clear_requests();
            HttpClient client;
            client.set_cookie_mode(way.mode);
            client.cookie_jar("sid=x");
            ASSERT_TRUE(client.open("Get", server.url("/c")));
            EXPECT_FALSE(way.enter(client, text));
            ASSERT_TRUE(client.send());
            RecordedRequest r = server.requests().at(0);
            EXPECT_EQ(r.header_count("X-Evil"), 0u);
            if (way.mode == 1) {
                EXPECT_EQ(client.cookie_jar(), "sid=x");  // unchanged
                EXPECT_EQ(r.header("Cookie"), "sid=x");
            } else {
                EXPECT_EQ(r.header_count("Cookie"), 0u);
            }
        }
    }
}

TEST_F(ClientFaults, TheJarNeverTravelsInClearText) {
    FakeServer secure;
    FakeServer plain(fakes::Security::plain);
    // A redirect from the plain server back to the secure one.
    plain.route("", "/up", [&secure](const RecordedRequest&) {
        return fakes::redirect_reply(302, secure.url("/landed"));
    });
    HttpClient client;
    client.set_cookie_mode(1);
    client.cookie_jar("sid=x");
    ASSERT_TRUE(get(client, plain.url("/photos")));
    ASSERT_TRUE(get(client, plain.url("/up")));
    ASSERT_TRUE(get(client, secure.url("/photos")));
    for (const RecordedRequest& r : plain.requests()) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(r.header_count("Cookie"), 0u);
    }
    ASSERT_EQ(secure.request_count(), 2u);
    EXPECT_EQ(secure.requests()[0].header("Cookie"), "sid=x");  // the hop into TLS
    EXPECT_EQ(secure.requests()[1].header("Cookie"), "sid=x");
}

TEST_F(ClientFaults, CredentialsStayInsideTls) {
    FakeServer secure;
    FakeServer plain(fakes::Security::plain);
    // Both servers ask for Basic only: whatever the caller chose, a client that
    // answers this over plain http would hand out the password.
    const auto challenge = [](const RecordedRequest& r) {
        if (r.header("Authorization")) return fakes::text_reply(200, "in");
        return fakes::text_reply(401, "", {{"WWW-Authenticate", "Basic realm=\"x\""}});
    };
    secure.set_fallback(challenge);
    plain.set_fallback(challenge);
    struct Case {
        const char* name;
        int scheme;
    };
    const Case cases[] = {
        {"Basic", albarra::kAuthSchemeBasic},
        {"NTLM", albarra::kAuthSchemeNtlm},
        {"Digest", albarra::kAuthSchemeDigest},
        {"Negotiate", albarra::kAuthSchemeNegotiate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plain.clear_requests();
        secure.clear_requests();
        HttpClient client;
        ASSERT_TRUE(client.open("Get", plain.url("/")));
        EXPECT_FALSE(client.set_credentials("u", "p", albarra::kAuthTargetServer, c.scheme));
        ASSERT_TRUE(client.send());
        EXPECT_EQ(client.status_code(), 401);
        for (const RecordedRequest& r : plain.requests())
            EXPECT_EQ(r.header_count("Authorization"), 0u);

        // Inside TLS the same call is honoured.
        ASSERT_TRUE(client.open("Get", secure.url("/")));
        EXPECT_TRUE(client.set_credentials("u", "p", albarra::kAuthTargetServer, c.scheme));
        ASSERT_TRUE(client.send());
        EXPECT_EQ(client.status_code(), 200);
        EXPECT_EQ(secure.requests().back().header("Authorization"), "Basic dTpw");
    }
}

// The session follows a plain request's redirects itself: a hop to another host takes none of
// what the caller set for the first one.
TEST_F(ClientFaults, AHopToAnotherHostTakesNothingBoundToTheFirst) {
    FakeServer first;
    FakeServer other;  // reached as "localhost": another host name
    const std::string other_authority = "localhost:" + std::to_string(other.port());
    first.route("", "/away", [&other_authority](const RecordedRequest&) {
        return fakes::redirect_reply(302, "https://" + other_authority + "/end");
    });
    other.set_fallback([](const RecordedRequest&) { return fakes::text_reply(200, "other"); });
    struct Case {
        const char* name;
        std::function<bool(HttpClient&)> set;
        const char* header;
        std::string first_value;                 // what the first host received
        std::optional<std::string> other_value;  // nullopt: the other host gets no such header
    };
    const std::string first_host = first.authority();
    const Case cases[] = {
        {"server credentials", [](HttpClient& c) { return c.set_credentials("u", "p"); },
         "Authorization", "Basic dTpw", std::nullopt},
        {"an Authorization header",
         [](HttpClient& c) { return c.set_header("Authorization", "Bearer t"); }, "Authorization",
         "Bearer t", std::nullopt},
        {"a Host header", [&first_host](HttpClient& c) { return c.set_header("Host", first_host); },
         "Host", first_host, other_authority},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        first.clear_requests();
        other.clear_requests();
        HttpClient client;
        ASSERT_TRUE(client.open("Get", first.url("/away")));
        ASSERT_TRUE(c.set(client));
        ASSERT_TRUE(client.send());
        EXPECT_EQ(client.response_text(), "other");
        ASSERT_EQ(first.request_count(), 1u);
        EXPECT_EQ(first.requests()[0].header(c.header), c.first_value);
        ASSERT_EQ(other.request_count(), 1u);
        const RecordedRequest landed = other.requests()[0];
        if (c.other_value) {
            EXPECT_EQ(landed.header(c.header), c.other_value);
            EXPECT_EQ(landed.header_count(c.header), 1u);
        } else {
            EXPECT_EQ(landed.header_count(c.header), 0u);
        }
    }
}

// A chain in jar mode that ends at a hop which cannot be sent, or whose Location cannot even be
// opened, leaves no redirect state behind.
TEST_F(ClientFaults, AFailedHopEndsTheChainForTheNextRequest) {
    FakeServer server;
    // Another host name for the same machine, on a port where nothing listens.
    const std::string dead = "https://localhost:" + std::to_string(fakes::refused_port()) + "/gone";
    const std::string other = "https://localhost:" + std::to_string(server.port());
    struct Case {
        const char* name;
        std::string first_hop;  // where /away leads; /bad then leads to `last_hop`
        std::string last_hop;
    };
    const Case cases[] = {
        {"refused connection", dead, ""},
        {"port 0 after a hop to another host", other + "/bad", "https://localhost:0/x"},
        {"unparsable address after a hop to another host", other + "/bad", "https://[::1/x"},
        {"port 0 on the same host", "/bad", "https://127.0.0.1:0/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.set_fallback([&c](const RecordedRequest& r) {
            if (r.path == "/away") return fakes::redirect_reply(302, c.first_hop);
            if (r.path == "/bad") return fakes::redirect_reply(302, c.last_hop);
            if (r.path.starts_with("/r/")) {
                int n = std::stoi(r.path.substr(3));
                return fakes::redirect_reply(302, "/r/" + std::to_string(n + 1));
            }
            return fakes::text_reply(200, "ok");
        });
        HttpClient client;
        client.set_cookie_mode(1);
        client.cookie_jar("sid=x");
        EXPECT_TRUE(get(client, server.url("/away")));  // the first response was received
        EXPECT_EQ(client.redirect_count(), 0);

        // The next request on the same host carries the jar again ...
        server.clear_requests();
        ASSERT_TRUE(get(client, server.url("/next")));
        EXPECT_EQ(server.requests().at(0).header("Cookie"), "sid=x");
        // ... and a new chain has its full 20 hops.
        server.clear_requests();
        ASSERT_TRUE(get(client, server.url("/r/0")));
        EXPECT_EQ(server.request_count(), 21u);
        EXPECT_EQ(client.redirect_count(), 0);
    }
}

TEST_F(ClientFaults, TheCancelHookEndsARunningRequest) {
    FakeServer server;
    server.route("", "/stall", [](const RecordedRequest&) {
        Reply reply = fakes::text_reply(200, "late");
        reply.delay = 8000ms;
        return reply;
    });
    server.route("", "/quick",
                 [](const RecordedRequest&) { return fakes::text_reply(200, "now"); });
    std::atomic<bool> stop{false};
    HttpClient client;
    client.set_cancel_hook([&stop] { return stop.load(); });

    ASSERT_TRUE(get(client, server.url("/quick")));  // the hook says no: nothing changes
    EXPECT_EQ(client.response_text(), "now");

    std::thread stopper([&stop] {
        std::this_thread::sleep_for(200ms);
        stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.open("Get", server.url("/stall")));
    EXPECT_FALSE(client.send());
    const auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_LT(took, 5s);  // well before the answer would have come
    EXPECT_EQ(client.status_code(), 0);
    EXPECT_EQ(client.response_text(), "");

    // Once the hook answers true, no further request goes out either.
    server.clear_requests();
    ASSERT_TRUE(client.open("Get", server.url("/quick")));
    EXPECT_FALSE(client.send());
    EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
