// platform::http against the loopback fakes: what goes on the wire, what
// comes back, and every way an exchange must fail to nothing.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http.h"
#include "platform/http/redirect.h"
#include "platform/http/session.h"
#include "tests/fakes/fake_server.h"

namespace {

namespace http = platform::http;
using fakes::FakeServer;
using fakes::RecordedRequest;
using fakes::Reply;
using fakes::Security;
using ::testing::ElementsAreArray;
using namespace std::chrono_literals;

// Every test trusts the test CA unless it says otherwise.
class Http : public ::testing::Test {
  protected:
    void SetUp() override { http::set_extra_ca_file(fakes::TestPki::shared().ca_cert_file); }
    // The trusted CA is a setting that outlasts a single exchange, so a test that changed it must
    // not pass its choice on to the next one.
    void TearDown() override { http::set_extra_ca_file(fakes::TestPki::shared().ca_cert_file); }
};

std::vector<std::string> lines_after_request_line(const RecordedRequest& r) {
    return r.header_lines;
}

// A failed exchange must leave no trace of a partial answer: status 0 and no body or headers, even
// when some of them had already arrived. The errors are compared by name so that a mismatch prints
// readable text.
void expect_failed(const http::Response& r, http::Error error) {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(http::error_name(r.error), http::error_name(error));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.body.empty());
    EXPECT_TRUE(r.headers.empty());
    EXPECT_TRUE(r.header_text.empty());
}

// Stops an endless or stalling chunk generator when the test ends. Declare
// it after the server: it is then destroyed first and the server's threads,
// which hold their own reference, see the stop before they are joined.
using Stop = std::shared_ptr<std::atomic<bool>>;
struct StopFlag {
    Stop stop = std::make_shared<std::atomic<bool>>(false);
    ~StopFlag() { *stop = true; }
};

// Sleeps in short steps; false when stopped.
bool wait_unless_stopped(const Stop& stop, std::chrono::milliseconds total) {
    // Sleeping 20 ms at a time bounds how long a raised flag goes unnoticed: a wait of 100 ms is
    // five sleeps with a check before each. The last check after the loop catches a stop during
    // the final sleep.
    for (auto waited = 0ms; waited < total; waited += 20ms) {
        if (*stop) return false;
        std::this_thread::sleep_for(20ms);
    }
    return !*stop;
}

// "/silent" never sends its head; "/stalls-mid-body" sends a first part of the body, then
// nothing until the flag stops it.
void add_stalling_routes(FakeServer& server, const StopFlag& flag) {
    server.route("GET", "/silent", [](const RecordedRequest&) {
        Reply r = fakes::text_reply(200, "late");
        r.delay = 10s;  // cut short when the server stops
        return r;
    });
    server.route("GET", "/stalls-mid-body", [stop = flag.stop](const RecordedRequest&) {
        Reply r;
        // The counter lives behind a shared_ptr, so copies of the generator keep one count and the
        // lambda can change it without being mutable.
        auto sent = std::make_shared<int>(0);
        r.chunks = [stop, sent]() -> std::string {
            // The first call delivers data, so the client has a head and part of a body when the
            // silence begins. The second call blocks until the flag is raised or 10 seconds pass,
            // then returns an empty chunk, which ends the body.
            if ((*sent)++ == 0) return "first part";
            wait_unless_stopped(stop, 10s);
            return {};
        };
        return r;
    });
}

// ---------------------------------------------------------------------------
// The request on the wire.

TEST_F(Http, SendsExactlyTheGivenHeadersAndNothingOfItsOwn) {
    // One row is one request, with the header lines the server must see in exactly this order.
    // Since the comparison is of the full list, a header that the client adds by itself fails the
    // row just as a lost or reordered one does.
    struct Case {
        const char* name;
        std::string method;
        http::Headers headers;
        std::string body;
        bool send_body;
        std::vector<std::string> expected;  // after the Host line
    };
    const Case cases[] = {
        {"get keeps order and case",
         "GET",
         {{"X-B", "2"}, {"user-agent", "ua/1"}, {"X-A", "1"}},
         "",
         false,
         {"X-B: 2", "user-agent: ua/1", "X-A: 1"}},
        {"get without headers adds no Accept, UA or encoding", "GET", {}, "", false, {}},
        {"post frames the body but adds no content type",
         "POST",
         {{"X-A", "1"}},
         "a=1&b=2",
         true,
         {"X-A: 1", "Content-Length: 7"}},
        {"post with an empty body", "POST", {}, "", false, {"Content-Length: 0"}},
        {"caller's content type is kept",
         "POST",
         {{"Content-Type", "text/plain"}},
         "x",
         true,
         {"Content-Type: text/plain", "Content-Length: 1"}},
        {"put", "PUT", {}, "xyz", true, {"Content-Length: 3"}},
        {"head", "HEAD", {{"X-A", "1"}}, "", false, {"X-A: 1"}},
        {"delete without body", "DELETE", {}, "", false, {}},
        {"options", "OPTIONS", {{"Accept", "*/*"}}, "", false, {"Accept: */*"}},
        {"gbk bytes in a value pass unchanged",
         "GET",
         {{"X-Name", "\xD6\xD0\xCE\xC4"}},
         "",
         false,
         {"X-Name: \xD6\xD0\xCE\xC4"}},
    };
    FakeServer server;
    // An empty method in a route matches any method, which lets one handler serve GET, POST, PUT,
    // HEAD, DELETE and OPTIONS.
    server.route("", "/echo", [](const RecordedRequest&) { return fakes::text_reply(200, "ok"); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is shared by the rows, so its record is emptied first; otherwise the count of
        // one request below would hold for the first row alone.
        server.clear_requests();
        http::Request request;
        request.method = c.method;
        // The escape %41 stands for "A". It must reach the server still escaped, which shows that
        // the client does not normalise the caller's URL.
        request.url = server.url("/echo?q=1&r=%41");
        request.headers = c.headers;
        request.body = c.body;
        request.send_body = c.send_body;
        http::Response response = http::perform(request);
        ASSERT_TRUE(response.ok) << http::error_name(response.error);
        EXPECT_EQ(response.status, 200);
        ASSERT_EQ(server.request_count(), 1u);
        RecordedRequest seen = server.requests()[0];
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.target, "/echo?q=1&r=%41");
        EXPECT_EQ(seen.version, "HTTP/1.1");
        std::vector<std::string> expected = {"Host: " + server.authority()};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_THAT(lines_after_request_line(seen), ElementsAreArray(expected));
        // The condition groups as (send_body or POST) ? body : "". A POST is framed even without
        // send_body, which is why the empty POST row expects "Content-Length: 0", while DELETE
        // without a body expects no length line at all.
        EXPECT_EQ(seen.body, c.send_body || c.method == "POST" ? c.body : "");
        EXPECT_EQ(response.body, c.method == "HEAD" ? "" : "ok");
    }
}

// Two header blocks come before the final one here: the redirect's own and an interim 100. Neither
// may leak into header_text or headers, so the hop's "hop=1" cookie and X-Interim must both be
// gone from the result.
TEST_F(Http, ResponseHeaderTextIsTheFinalResponseAsReceived) {
    FakeServer server;
    server.route("GET", "/hop", [&](const RecordedRequest&) {
        Reply r = fakes::redirect_reply(302, "/final");
        r.headers.emplace_back("Set-Cookie", "hop=1");
        return r;
    });
    server.route("GET", "/final", [](const RecordedRequest&) {
        // An interim 100 block comes first; only the final block counts.
        Reply r;
        r.raw =
            "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n"
            "HTTP/1.1 200 OK\r\nx-lower: v\r\nSet-Cookie: a=1; path=/\r\nX-Spaced:   kept  \r\n"
            "Content-Length: 4\r\n\r\nbody";
        return r;
    });
    http::Request request;
    request.url = server.url("/hop");
    http::Response response = http::perform(request);
    ASSERT_TRUE(response.ok) << http::error_name(response.error);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.redirects, 1);
    EXPECT_EQ(response.final_url, server.url("/final"));
    EXPECT_EQ(response.status_line, "HTTP/1.1 200 OK");
    // header_text keeps the received bytes, including the spaces around "kept" and the CRLF after
    // the last line, but without the status line and the closing blank line. The parsed list below
    // holds the same header with its value trimmed.
    EXPECT_EQ(
        response.header_text,
        "x-lower: v\r\nSet-Cookie: a=1; path=/\r\nX-Spaced:   kept  \r\nContent-Length: 4\r\n");
    ASSERT_EQ(response.headers.size(), 4u);
    EXPECT_EQ(response.headers[2], (http::Header{"X-Spaced", "kept"}));
    EXPECT_EQ(response.body, "body");
}

TEST_F(Http, OneClientKeepsItsConnectionAlive) {
    FakeServer server;
    server.route("GET", "/a", [](const RecordedRequest&) { return fakes::text_reply(200, "a"); });
    // One Client object serves both requests, and the server numbers its connections. Equal
    // numbers prove that the second request reused the open connection and did not connect again.
    http::Client client;
    http::Request request;
    request.url = server.url("/a");
    EXPECT_TRUE(client.perform(request).ok);
    EXPECT_TRUE(client.perform(request).ok);
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].connection, seen[1].connection);
}

// ---------------------------------------------------------------------------
// Redirects.

TEST_F(Http, RedirectsFollowedOrReturnedAsAsked) {
    struct Case {
        const char* name;
        std::string method;
        int status;
        bool follow;
        std::string final_method;  // empty: the 3xx itself comes back
        bool body_kept;
    };
    // The rows cover the method change: 301, 302 and 303 turn a POST into a GET without a body,
    // 307 and 308 repeat the POST with its body, and HEAD stays HEAD, since a GET in its place
    // would fetch a body nobody asked for.
    const Case cases[] = {
        {"302 not followed", "GET", 302, false, "", false},
        {"head 302 not followed", "HEAD", 302, false, "", false},
        {"head 302 followed stays head", "HEAD", 302, true, "HEAD", false},
        {"head 303 followed stays head", "HEAD", 303, true, "HEAD", false},
        {"get 301", "GET", 301, true, "GET", false},
        {"post 301 becomes get", "POST", 301, true, "GET", false},
        {"post 302 becomes get", "POST", 302, true, "GET", false},
        {"post 303 becomes get", "POST", 303, true, "GET", false},
        {"post 307 keeps post and body", "POST", 307, true, "POST", true},
        {"post 308 keeps post and body", "POST", 308, true, "POST", true},
    };
    FakeServer server;
    int status = 0;
    // The handler captures status by reference and reads it while answering, so each row has to
    // set it before its exchange starts.
    server.route("", "/from", [&](const RecordedRequest&) {
        Reply r = fakes::redirect_reply(status, "/to?x=1");
        r.body = "moved";
        return r;
    });
    server.route("", "/to", [](const RecordedRequest&) { return fakes::text_reply(200, "here"); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear_requests();
        status = c.status;
        http::Request request;
        request.method = c.method;
        request.url = server.url("/from");
        request.follow_redirects = c.follow;
        request.headers = {{"Content-Type", "text/plain"}};
        // The body is set without send_body: for a POST the method alone is enough to have it
        // sent.
        if (c.method == "POST") request.body = "payload";
        http::Response response = http::perform(request);
        ASSERT_TRUE(response.ok) << http::error_name(response.error);
        auto seen = server.requests();
        // With following switched off, the 3xx is an ordinary successful answer. Its own body and
        // Location come back to the caller, and the single recorded request shows that "/to" was
        // not contacted.
        if (c.final_method.empty()) {
            EXPECT_EQ(response.status, c.status);
            EXPECT_THAT(response.header_text, ::testing::HasSubstr("Location: /to?x=1\r\n"));
            EXPECT_EQ(response.body, c.method == "HEAD" ? "" : "moved");
            EXPECT_EQ(seen.size(), 1u);
            continue;
        }
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, c.final_method == "HEAD" ? "" : "here");
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].method, c.final_method);
        EXPECT_EQ(seen[1].target, "/to?x=1");
        // After a change to GET the payload must be gone, and the content type with it, as it
        // would describe a body that is no longer there.
        EXPECT_EQ(seen[1].body, c.body_kept ? "payload" : "");
        // The caller's content type goes only where its body goes.
        EXPECT_EQ(seen[1].header_count("Content-Type"), c.method == c.final_method ? 1u : 0u);
    }
}

TEST_F(Http, CookiesAndCredentialsStayWithTheirHost) {
    FakeServer first;
    FakeServer other;  // reached as "localhost": another host name
    first.route("GET", "/same",
                [](const RecordedRequest&) { return fakes::redirect_reply(302, "/end"); });
    first.route("GET", "/end",
                [](const RecordedRequest&) { return fakes::text_reply(200, "same"); });
    first.route("GET", "/away", [&](const RecordedRequest&) {
        // Both servers listen on the loopback address and differ in port and in the name used. The
        // name "localhost" is what makes this hop leave the host, so what is tested is a
        // comparison of host names and not of resolved addresses.
        return fakes::redirect_reply(302,
                                     "https://localhost:" + std::to_string(other.port()) + "/end");
    });
    other.route("GET", "/end",
                [](const RecordedRequest&) { return fakes::text_reply(200, "other"); });

    struct Case {
        const char* name;
        std::string path;
        FakeServer* final_server;
        bool keeps_secrets;
    };
    const Case cases[] = {
        {"same host keeps them", "/same", &first, true},
        {"another host gets neither", "/away", &other, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        first.clear_requests();
        other.clear_requests();
        // Secrets can enter a request in two ways, as a literal Authorization header or as
        // server_credentials from which the client builds one. Both passes must obey the same host
        // rule, while the Cookie header is present in both.
        for (bool via_credentials : {false, true}) {
            http::Request request;
            request.url = first.url(c.path);
            request.headers = {{"Cookie", "sid=secret"}, {"X-Plain", "1"}};
            if (via_credentials) {
                request.server_credentials = {"user", "pass", http::AuthScheme::basic};
            } else {
                request.headers.push_back({"Authorization", "Bearer token"});
            }
            http::Response response = http::perform(request);
            ASSERT_TRUE(response.ok)
                << http::error_name(response.error) << " " << first.request_count();
            EXPECT_EQ(response.status, 200);
            // The records are cleared per row and not per pass, so in the second pass the list
            // still holds the requests of the first. The last entry is the one that belongs to the
            // exchange just made.
            auto seen = c.final_server->requests();
            ASSERT_FALSE(seen.empty());
            const RecordedRequest& last = seen.back();
            EXPECT_EQ(last.path, "/end");
            // A header without secrets travels to either host. This guards against an
            // implementation that passes the test by dropping all the caller's headers.
            EXPECT_EQ(last.header("X-Plain"), "1");
            EXPECT_EQ(last.header_count("Cookie"), c.keeps_secrets ? 1u : 0u);
            EXPECT_EQ(last.header_count("Authorization"), c.keeps_secrets ? 1u : 0u);
            if (!c.keeps_secrets) {
                EXPECT_EQ(last.header("Host"), other.authority().replace(0, 9, "localhost"));
            }
            // The first hop always had them.
            EXPECT_EQ(first.requests().front().header("Cookie"), "sid=secret");
            EXPECT_EQ(first.requests().front().header_count("Authorization"), 1u);
        }
    }
}

TEST_F(Http, RedirectLimitAndDowngrade) {
    FakeServer server;
    FakeServer plain(Security::plain);
    server.route("GET", "/loop",
                 [](const RecordedRequest&) { return fakes::redirect_reply(302, "/loop"); });
    server.route("GET", "/down", [&](const RecordedRequest&) {
        return fakes::redirect_reply(302, plain.url("/x"));
    });
    http::Request request;
    request.url = server.url("/loop");
    // The limit counts hops and not requests. With 3 allowed, the server sees the first request
    // and three followed ones, 4 in all, and the redirect in the fourth answer is the one that
    // fails the exchange.
    request.max_redirects = 3;
    expect_failed(http::perform(request), http::Error::redirect);
    EXPECT_EQ(server.request_count(), 4u);

    // https -> http is not followed: the 3xx is the answer.
    request.url = server.url("/down");
    http::Response response = http::perform(request);
    ASSERT_TRUE(response.ok);
    EXPECT_EQ(response.status, 302);
    // The status alone would not show whether the target had been tried, so the plain server's
    // record must be empty too.
    EXPECT_EQ(plain.request_count(), 0u);
}

// ---------------------------------------------------------------------------
// Refused input.

TEST_F(Http, OnlyHttpAndHttpsUrlsAreUsed) {
    FakeServer server;
    // The fallback answers any path with 200, so a URL that slipped through on this authority
    // would come back as a success and not as some other error.
    server.set_fallback([](const RecordedRequest&) { return fakes::text_reply(200, "reached"); });
    const std::string authority = server.authority();
    // The rows cover foreign schemes in either case, missing schemes, missing hosts, user info,
    // and raw space, CRLF or NUL in the path. The NUL row passes an explicit length of 4, because
    // a plain literal would end at the NUL and leave an acceptable "/a".
    const std::string bad_urls[] = {
        "file:///etc/passwd",
        "FILE:///etc/passwd",
        "ftp://" + authority + "/",
        "gopher://" + authority + "/",
        "dict://" + authority + "/",
        "//" + authority + "/",
        "/relative",
        "",
        "https://",
        "https:///path",
        "https://user:pw@" + authority + "/",
        "https://" + authority + "/a b",
        "https://" + authority + "/a\r\nX-Injected: 1",
        std::string("https://") + authority + std::string("/a\0b", 4),
    };
    for (const std::string& url : bad_urls) {
        SCOPED_TRACE(url);
        http::Request request;
        request.url = url;
        expect_failed(http::perform(request), http::Error::bad_url);
    }
    // Zero connections, not merely zero requests: the URL has to be refused before a socket is
    // opened.
    EXPECT_EQ(server.connection_count(), 0);
}

TEST_F(Http, RedirectToAnotherSchemeFails) {
    FakeServer server;
    std::string target;
    server.route("GET", "/go",
                 [&](const RecordedRequest&) { return fakes::redirect_reply(302, target); });
    // A server's Location gets no more freedom than the caller's own URL. The error differs,
    // though: here it is redirect, as the requested URL itself was valid.
    for (std::string location :
         {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1:70/"}) {
        SCOPED_TRACE(location);
        target = location;
        http::Request request;
        request.url = server.url("/go");
        expect_failed(http::perform(request), http::Error::redirect);
        // Not followed, the 3xx itself is an ordinary answer.
        request.follow_redirects = false;
        http::Response response = http::perform(request);
        EXPECT_EQ(response.status, 302);
    }
}

TEST_F(Http, HeadersWithControlBytesAreRefused) {
    // These values would end a header line early, hide its tail behind a NUL or make the name
    // ambiguous. A value of "1", CRLF and "X-Injected: 1" would reach the server as two headers.
    // The last row puts a good header first, so the check must go through the whole list and not
    // stop at its first entry.
    const http::Headers bad[] = {
        {{"X-A", "1\r\nX-Injected: 1"}},
        {{"X-A", "1\nX-Injected: 1"}},
        {{"X-A", "1\rX"}},
        {{"X-A", std::string("1\0X", 3)}},
        {{"X-A\r\nX-Injected", "1"}},
        {{"X A", "1"}},
        {{"X-A:", "1"}},
        {{"", "1"}},
        {{"X-Good", "1"}, {"Cookie", "a=1\r\n\r\nGET /smuggled HTTP/1.1"}},
    };
    FakeServer server;
    for (const http::Headers& headers : bad) {
        http::Request request;
        request.url = server.url("/");
        request.headers = headers;
        expect_failed(http::perform(request), http::Error::bad_header);
    }
    http::Request request;
    request.url = server.url("/");
    // The method is written at the very start of the request, so the same kind of text in it could
    // forge a request line and a header. It has an error of its own.
    request.method = "GET /x HTTP/1.1\r\nX:";
    expect_failed(http::perform(request), http::Error::bad_method);
    EXPECT_EQ(server.connection_count(), 0);

    // The check must not be too strict either: high bytes, tabs, spaces and an empty value are all
    // acceptable. An empty value is valid while an empty name is not.
    EXPECT_TRUE(http::valid_header_value("\xA1\xA1 tab\tok"));
    EXPECT_TRUE(http::valid_header_value(""));
    EXPECT_FALSE(http::valid_header_name(""));
}

// ---------------------------------------------------------------------------
// Failed exchanges.

TEST_F(Http, UnreachableHostGivesNothing) {
    http::Request request;
    // The port has no listener, so the connection is refused at once. That must be reported as a
    // connect error, distinct from the time-out of a host that stays silent.
    request.url = "http://127.0.0.1:" + std::to_string(fakes::refused_port()) + "/";
    expect_failed(http::perform(request), http::Error::connect);
}

// An answer that ends before its own framing says so must count as failed and not as a short
// success. The second row promises 10 bytes and sends 5; returning "short" with status 200 would
// let a caller store a truncated file.
TEST_F(Http, ABrokenResponseGivesNothing) {
    const std::string raws[] = {
        "",                                                              // closed at once
        "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort",            // body cut short
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",  // chunk cut short
        "garbage\r\n\r\n",
    };
    FakeServer server;
    std::string raw;
    // The handler writes the raw text as it stands and then closes the connection, so no framing
    // by the fake can repair the broken answer.
    server.set_fallback([&](const RecordedRequest&) {
        Reply r;
        r.raw = raw;
        r.close = true;
        return r;
    });
    for (const std::string& text : raws) {
        SCOPED_TRACE(text);
        raw = text;
        http::Request request;
        request.url = server.url("/");
        http::Response response = http::perform(request);
        // The kind of error is left open, as the rows break at different stages. What they share
        // is that no status, body or header text remains.
        EXPECT_FALSE(response.ok);
        EXPECT_EQ(response.status, 0);
        EXPECT_TRUE(response.body.empty());
        EXPECT_TRUE(response.header_text.empty());
    }
}

TEST_F(Http, ReceiveLimitEndsAStalledExchange) {
    FakeServer server;
    StopFlag flag;  // destroyed first, so the server's threads can end
    add_stalling_routes(server, flag);
    // The two paths stall at different points, before the head and after the first part of the
    // body. The receive limit has to cover both, and the part that did arrive must be discarded.
    for (const char* path : {"/silent", "/stalls-mid-body"}) {
        SCOPED_TRACE(path);
        http::Request request;
        request.url = server.url(path);
        // At 300 ms the limit lies far below the 10 seconds for which the handlers stay silent, so
        // the client's limit is what ends the exchange.
        request.timeouts.receive_ms = 300;
        expect_failed(http::perform(request), http::Error::timeout);
    }
}

// A loopback listener that never accepts: the kernel completes the TCP
// handshake, then nothing more happens.
class DeafListener {
  public:
    DeafListener() {
        // SOCK_CLOEXEC keeps the descriptor out of child processes, where an inherited copy would
        // hold the port open after this object is gone.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The address is zero-initialised, so bind gets port 0 and the kernel picks a free one,
        // which getsockname then reads back. If a step fails, port_ stays 0, and the tests assert
        // on that before they use it.
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd_, 8) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~DeafListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(Http, ConnectAndSendLimitsEndAStall) {
    DeafListener deaf;
    ASSERT_NE(deaf.port(), 0);
    const std::string authority = "127.0.0.1:" + std::to_string(deaf.port());

    // The TLS handshake never gets an answer: the connect limit applies.
    http::Request handshake;
    handshake.url = "https://" + authority + "/";
    // TCP itself connects at once here, as the kernel answers for the listener. The test therefore
    // requires the connect limit to span the TLS handshake too, and not just the TCP part.
    handshake.timeouts.connect_ms = 300;
    expect_failed(http::perform(handshake), http::Error::timeout);

    // A body far larger than the socket buffers is never read: the send limit applies.
    http::Request upload;
    upload.method = "POST";
    upload.url = "http://" + authority + "/";
    // 48 << 20 is 50,331,648 bytes, or 48 MiB. The size matters: a small body would fit into the
    // kernel's buffers, count as sent, and leave the client waiting for an answer under another
    // limit.
    upload.body = std::string(std::size_t{48} << 20, 'u');
    upload.timeouts.send_ms = 300;
    expect_failed(http::perform(upload), http::Error::timeout);
}

// The cancel hook ends an exchange in every phase, within about a second, with no time-outs set.
TEST_F(Http, CancelHookEndsAnExchangeInEveryPhase) {
    FakeServer server;
    StopFlag flag;
    add_stalling_routes(server, flag);
    DeafListener deaf;
    ASSERT_NE(deaf.port(), 0);
    // The three URLs put the exchange into three different waits: for the handshake, for the head
    // and for more of the body. The hook has to be asked in each of them, also while no data
    // arrives.
    const std::string cases[] = {
        "https://127.0.0.1:" + std::to_string(deaf.port()) + "/",  // handshake never answered
        server.url("/silent"),                                     // no response head
        server.url("/stalls-mid-body"),                            // body stops
    };
    for (const std::string& url : cases) {
        SCOPED_TRACE(url);
        http::Request request;
        request.url = url;
        auto start = std::chrono::steady_clock::now();
        // The hook measures from a start taken before the exchange and begins to return true after
        // 200 ms, so it fires while the client is already waiting and not before it has begun.
        request.cancelled = [start] { return std::chrono::steady_clock::now() - start > 200ms; };
        http::Response response = http::perform(request);
        auto took = std::chrono::steady_clock::now() - start;
        expect_failed(response, http::Error::cancelled);
        // The bound allows 200 ms until the hook fires and about a second until the client asks it
        // again, with some slack. It lies well under the 10 seconds that the stalling handlers
        // would take.
        EXPECT_LT(took, 1500ms);
    }
    // A hook that never fires changes nothing.
    http::Request plain;
    plain.url = server.url("/silent");
    // With a hook that keeps returning false, the receive limit must still end the exchange, and
    // as a timeout rather than as cancelled.
    plain.timeouts.receive_ms = 300;
    plain.cancelled = [] { return false; };
    expect_failed(http::perform(plain), http::Error::timeout);
}

TEST_F(Http, SlowButSteadyBodyHasNoTotalLimit) {
    FakeServer server;
    StopFlag flag;  // destroyed first, so the server's threads can end
    server.route("GET", "/drip", [&](const RecordedRequest&) {
        Reply r;
        // Twelve drops at 100 ms each take about 1.2 seconds, three times the limit of 400 ms, yet
        // no single gap comes near it. The test passes only if the limits restart with progress
        // and do not bound the whole exchange.
        auto left = std::make_shared<int>(12);
        r.chunks = [stop = flag.stop, left]() -> std::string {
            // The check uses the value before the decrement, so calls 1 to 12 send a drop and call
            // 13 returns the empty chunk that ends the body.
            if ((*left)-- <= 0) return {};
            wait_unless_stopped(stop, 100ms);
            return "drop;";
        };
        return r;
    });
    http::Request request;
    request.url = server.url("/drip");
    request.timeouts = {400, 400, 400, 400};
    http::Response response = http::perform(request);
    ASSERT_TRUE(response.ok) << http::error_name(response.error);
    // "drop;" is 5 bytes long, so 12 drops make 60.
    EXPECT_EQ(response.body.size(), 12 * 5u);
}

TEST_F(Http, BodyOverTheCapFails) {
    // 1 << 20 is 1,048,576 bytes. The routes approach the cap from different sides: one byte over
    // with a declared length, without end in chunks, ten bytes over without a length, and exactly
    // at the cap.
    constexpr std::size_t kCap = 1 << 20;
    FakeServer server;
    StopFlag flag;  // destroyed first, so the server's threads can end
    server.route("GET", "/declared", [](const RecordedRequest&) {
        return fakes::text_reply(200, std::string(kCap + 1, 'x'));
    });
    server.route("GET", "/exact", [](const RecordedRequest&) {
        return fakes::text_reply(200, std::string(kCap, 'x'));
    });
    server.route("GET", "/endless", [&](const RecordedRequest&) {
        Reply r;
        r.chunks = [stop = flag.stop]() -> std::string {
            // Sixteen chunks of 64 KiB reach the cap exactly and the seventeenth passes it. A
            // client that checked the size after the end of the body would not return from this
            // route, because the generator goes on until the flag is raised.
            return *stop ? std::string() : std::string(64 << 10, 'y');
        };
        return r;
    });
    server.route("GET", "/unframed", [](const RecordedRequest&) {
        Reply r = fakes::text_reply(200, std::string(kCap + 10, 'z'));
        // Without a Content-Length the client cannot know the size in advance and has to count the
        // bytes as they come.
        r.send_content_length = false;
        return r;
    });
    for (const char* path : {"/declared", "/endless", "/unframed"}) {
        SCOPED_TRACE(path);
        http::Request request;
        request.url = server.url(path);
        request.max_body_bytes = kCap;
        expect_failed(http::perform(request), http::Error::body_too_large);
    }
    http::Request request;
    request.url = server.url("/exact");
    request.max_body_bytes = kCap;
    http::Response response = http::perform(request);
    ASSERT_TRUE(response.ok);
    // The cap is inclusive: a body of exactly that many bytes is delivered whole.
    EXPECT_EQ(response.body.size(), kCap);
}

// ---------------------------------------------------------------------------
// A body handed over as it arrives.

TEST_F(Http, BodySinkTakesTheFinalBodyAsItArrives) {
    constexpr std::size_t kCap = 1 << 10;  // far below the streamed bodies: it does not apply
    FakeServer server;
    StopFlag flag;  // destroyed first, so the server's threads can end
    server.route("GET", "/big", [&](const RecordedRequest&) {
        Reply r;
        auto left = std::make_shared<int>(64);
        r.chunks = [stop = flag.stop, left]() -> std::string {
            // The size check and the decrement come first, so the letter below uses the reduced
            // count. The first chunk has 63 left, and 63 % 26 is 11, which gives 'l'. Since
            // neighbouring chunks carry different letters, a lost or swapped one shows up in the
            // comparison.
            if (*stop || (*left)-- <= 0) return {};
            return std::string(64 << 10, static_cast<char>('a' + *left % 26));
        };
        return r;
    });
    server.route("GET", "/hop", [&](const RecordedRequest&) {
        Reply r = fakes::redirect_reply(302, "/small");
        r.body = std::string(200000, 'm');  // a redirect's own body goes nowhere
        return r;
    });
    server.route("GET", "/small",
                 [](const RecordedRequest&) { return fakes::text_reply(200, "here"); });
    server.route("GET", "/gone",
                 [](const RecordedRequest&) { return fakes::text_reply(404, "no page"); });
    std::string big;
    // Rebuilds the body that the "/big" handler streams, counting down from 63 to 0 as the handler
    // does: 64 chunks of 64 KiB, 4 MiB in all. The two formulas must be changed together.
    for (int left = 63; left >= 0; --left)
        big += std::string(64 << 10, static_cast<char>('a' + left % 26));

    const struct {
        const char* name;
        std::string path;
        bool follow;
        int status;
        std::string body;
    } cases[] = {
        {"chunked body over the memory cap", "/big", true, 200, big},
        {"only the final body of a redirect chain", "/hop", true, 200, "here"},
        {"a redirect that is not followed is the final answer", "/hop", false, 302,
         std::string(200000, 'm')},
        {"an error answer is final too", "/gone", true, 404, "no page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string sunk;
        std::size_t pieces = 0;
        http::Request request;
        request.url = server.url(c.path);
        // The same "/hop" answer is used both ways. When it is followed, its 200,000 bytes must
        // not reach the sink; when it is not, it is the final answer and the sink gets all of
        // them.
        request.follow_redirects = c.follow;
        request.max_body_bytes = kCap;
        // The sink's return value steers the exchange: true asks for more, false ends it. A piece
        // is a view handed over for the call, so the bytes are copied here.
        request.body_sink = [&](std::string_view piece) {
            sunk.append(piece);
            ++pieces;
            return true;
        };
        http::Response response = http::perform(request);
        ASSERT_TRUE(response.ok) << http::error_name(response.error);
        EXPECT_EQ(response.status, c.status);
        // With a sink set, the body goes there and nowhere else; a second copy in the response
        // would undo the saving in memory.
        EXPECT_TRUE(response.body.empty());
        EXPECT_EQ(sunk.size(), c.body.size());
        // The contents are compared inside EXPECT_TRUE, so a mismatch does not print megabytes of
        // text. The size check above still shows how much is missing.
        EXPECT_TRUE(sunk == c.body);
        if (c.body.size() > kCap) {
            EXPECT_GT(pieces, 1u) << "handed over as it came, not at the end";
        }
    }

    // A sink that refuses ends the exchange: nothing is reported as done.
    std::size_t calls = 0;
    http::Request request;
    request.url = server.url("/big");
    // Calls 1 and 2 return true and call 3 returns false. The count of 3 checked below shows that
    // no further piece is offered after a refusal.
    request.body_sink = [&](std::string_view) { return ++calls < 3; };
    expect_failed(http::perform(request), http::Error::other);
    EXPECT_EQ(calls, 3u);
}

// ---------------------------------------------------------------------------
// The redirect rules both followers keep.

TEST(RedirectRules, PlanOfOneAnswer) {
    namespace d = http::detail;
    using V = d::RedirectVerdict;
    // The base has a directory, a file and a query, so resolving a relative Location shows all the
    // parts: "next?x=2" replaces "page?q=1" and keeps "/dir/".
    const std::string from = "https://a.test/dir/page?q=1";
    // One row is one answer to a request and the decision expected for it. The url and the two
    // flags carry meaning when the verdict is follow; in the other rows they are fillers.
    struct Case {
        const char* name;
        std::string method;
        int status;
        std::string location;
        d::RedirectRules rules;
        V verdict;
        std::string url;
        bool leaves_host;
        bool becomes_get;
    };
    // The default rules follow redirects, refuse a downgrade to http and have hops left. The three
    // variants below change just what their rows need.
    const d::RedirectRules follow;
    d::RedirectRules no_follow;
    no_follow.follow = false;
    d::RedirectRules downgrade_ok;
    downgrade_ok.allow_downgrade = true;
    d::RedirectRules at_limit;
    // Three hops done out of three allowed means that the next one is too many, so the comparison
    // is already true when the two are equal.
    at_limit.redirects_done = 3;
    at_limit.max_redirects = 3;
    // The rows separate two ways of not following. The answer verdict hands the 3xx to the caller,
    // as for a downgrade or a missing Location, while fail ends the exchange, as for a foreign
    // scheme, user info or too many hops.
    const Case cases[] = {
        {"relative path", "GET", 302, "next?x=2", follow, V::follow, "https://a.test/dir/next?x=2",
         false, false},
        {"absolute path, dots removed", "GET", 301, "/a/../b", follow, V::follow,
         "https://a.test/b", false, false},
        {"network path to another host", "GET", 307, "//B.test/x", follow, V::follow,
         "https://B.test/x", true, false},
        {"space and high bytes escaped", "GET", 302, "/a b\xE4", follow, V::follow,
         "https://a.test/a%20b%E4", false, false},
        {"every followed status", "GET", 308, "/x", follow, V::follow, "https://a.test/x", false,
         false},
        {"200 is the answer", "GET", 200, "/x", follow, V::answer, "", false, false},
        {"304 is the answer", "GET", 304, "/x", follow, V::answer, "", false, false},
        {"no Location", "GET", 302, "", follow, V::answer, "", false, false},
        {"not following", "GET", 302, "/x", no_follow, V::answer, "", false, false},
        {"another scheme fails", "GET", 302, "file:///etc/passwd", follow, V::fail, "", false,
         false},
        {"user info fails", "GET", 302, "https://u:p@a.test/", follow, V::fail, "", false, false},
        {"https to http is the answer", "GET", 302, "http://a.test/x", follow, V::answer, "", false,
         false},
        {"unless allowed", "GET", 302, "http://a.test/x", downgrade_ok, V::follow,
         "http://a.test/x", false, false},
        {"too many hops fail", "GET", 302, "/x", at_limit, V::fail, "", false, false},
        {"303 makes a GET", "PUT", 303, "/x", follow, V::follow, "https://a.test/x", false, true},
        {"303 keeps HEAD", "HEAD", 303, "/x", follow, V::follow, "https://a.test/x", false, false},
        {"302 of a POST makes a GET", "POST", 302, "/x", follow, V::follow, "https://a.test/x",
         false, true},
        {"301 of a PUT keeps PUT", "PUT", 301, "/x", follow, V::follow, "https://a.test/x", false,
         false},
        {"307 of a POST keeps POST", "POST", 307, "/x", follow, V::follow, "https://a.test/x",
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const d::RedirectPlan plan =
            d::plan_redirect(from, c.method, c.status, c.location, c.rules);
        EXPECT_EQ(plan.verdict, c.verdict);
        // A plan that is not followed has no target, so the remaining fields are not compared.
        if (c.verdict != V::follow) continue;
        EXPECT_EQ(plan.url, c.url);
        EXPECT_EQ(plan.leaves_host, c.leaves_host);
        EXPECT_EQ(plan.becomes_get, c.becomes_get);
    }
}

// The session's hop-by-hop follower keeps the same rules as the exchange's own.
TEST_F(Http, SessionFollowerDropsHostBoundHeadersOnAnotherHost) {
    // The session follows redirects through its own path, so the host rule has to be shown again
    // here: Cookie and Authorization go to the first host and not to the second, while X-Plain
    // goes along.
    FakeServer first;
    FakeServer other;  // reached as "localhost": another host name
    first.route("GET", "/away", [&](const RecordedRequest&) {
        return fakes::redirect_reply(302,
                                     "https://localhost:" + std::to_string(other.port()) + "/end");
    });
    other.route("GET", "/end",
                [](const RecordedRequest&) { return fakes::text_reply(200, "other"); });
    http::Session session("agent");
    http::SessionRequest request;
    // The dereference relies on the URL parsing, which holds because the fake builds it as a
    // complete https address.
    request.url = *http::crack_url(first.url("/away"));
    // One string carries several header lines separated by CRLF, and the last one needs no CRLF
    // behind it. The result is asserted because a refused block would leave no secrets to drop,
    // and the checks below would pass without testing anything.
    ASSERT_TRUE(request.headers.add("Cookie: sid=secret\r\nAuthorization: Bearer t\r\nX-Plain: 1",
                                    http::kAdd));
    const http::Exchange exchange = session.send(request);
    ASSERT_TRUE(exchange.ok());
    EXPECT_EQ(exchange.body, "other");
    // Asserted and not merely expected, since front() on an empty list would be undefined
    // behaviour.
    ASSERT_EQ(other.request_count(), 1u);
    const RecordedRequest last = other.requests().front();
    EXPECT_EQ(last.header_count("Cookie"), 0u);
    EXPECT_EQ(last.header_count("Authorization"), 0u);
    EXPECT_EQ(last.header("X-Plain"), "1");
    EXPECT_EQ(first.requests().front().header("Cookie"), "sid=secret");
}

// ---------------------------------------------------------------------------
// Certificates.

TEST_F(Http, CertificatesAreAlwaysVerified) {
    struct Case {
        const char* name;
        Security security;
        bool trust_test_ca;
        bool ok;
    };
    // The first row is the control that must succeed. The others break one condition each: the
    // trust in the CA, the issuer, or the name in the certificate. The last shows that a valid
    // chain is not enough when the host does not match.
    const Case cases[] = {
        {"test CA trusted", Security::tls, true, true},
        {"test CA not trusted", Security::tls, false, false},
        {"untrusted issuer", Security::tls_rogue, true, false},
        {"certificate for another name", Security::tls_wrong_name, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The trust is set anew for each row before the exchange, since the row without the test
        // CA would otherwise affect those after it.
        http::set_extra_ca_file(c.trust_test_ca ? fakes::TestPki::shared().ca_cert_file : "");
        FakeServer server(c.security);
        server.set_fallback(
            [](const RecordedRequest&) { return fakes::text_reply(200, "secret"); });
        http::Request request;
        request.url = server.url("/");
        http::Response response = http::perform(request);
        if (c.ok) {
            EXPECT_TRUE(response.ok);
            EXPECT_EQ(response.body, "secret");
        } else {
            expect_failed(response, http::Error::tls);
            // The certificate is checked during the handshake, before any HTTP is written, so a
            // server that fails it must not have seen a request line, header or cookie.
            EXPECT_EQ(server.request_count(), 0u);
        }
    }
    // A CA file that cannot be read leaves the system store alone.
    http::set_extra_ca_file("/nonexistent/ca.pem");
    FakeServer server;
    http::Request request;
    request.url = server.url("/");
    expect_failed(http::perform(request), http::Error::tls);
}

// ---------------------------------------------------------------------------
// Proxies.

TEST_F(Http, ProxyGetsItsCredentialsAndTheServerNever) {
    FakeServer proxy(Security::plain);
    FakeServer plain_target(Security::plain);
    FakeServer tls_target;
    proxy.set_fallback([](const RecordedRequest& r) {
        // For CONNECT the fake opens a tunnel and passes the bytes on, so the TLS session runs
        // between the client and the target. Any other method is answered by the proxy itself with
        // a text of its own, which shows who replied.
        if (r.method == "CONNECT") {
            Reply tunnel;
            tunnel.tunnel = true;
            return tunnel;
        }
        return fakes::text_reply(200, "from proxy");
    });
    tls_target.set_fallback(
        [](const RecordedRequest&) { return fakes::text_reply(200, "from server"); });
    const std::string basic = "Basic dXNlcjpwIHc6ZA==";  // "user:p w:d"

    // http through the proxy: absolute target, credentials to the proxy.
    http::Request request;
    request.url = plain_target.url("/page?a=1");
    request.proxy = proxy.base_url();
    // The password holds a space and a colon. Basic authentication joins user and password with a
    // colon and splits at the first one, so "user:p w:d" still yields the password "p w:d".
    request.proxy_credentials = {"user", "p w:d", http::AuthScheme::basic};
    http::Response response = http::perform(request);
    ASSERT_TRUE(response.ok) << http::error_name(response.error);
    EXPECT_EQ(response.body, "from proxy");
    ASSERT_EQ(proxy.request_count(), 1u);
    // A proxy needs the full URL in the request line to know where to go, unlike a server, which
    // gets just the path and query.
    EXPECT_EQ(proxy.requests()[0].target, plain_target.url("/page?a=1"));
    EXPECT_EQ(proxy.requests()[0].header("Proxy-Authorization"), basic);
    // The proxy answered by itself, so a request recorded at the target could have come only from
    // a direct connection past the proxy.
    EXPECT_EQ(plain_target.request_count(), 0u);

    // https through the proxy: the credentials ride on CONNECT only.
    proxy.clear_requests();
    // The request object is reused, so the proxy and its credentials still apply; only the target
    // changes, to https.
    request.url = tls_target.url("/secure");
    response = http::perform(request);
    ASSERT_TRUE(response.ok) << http::error_name(response.error);
    EXPECT_EQ(response.body, "from server");
    // "from server" is 11 bytes long. The proxy's answer to CONNECT is a response with a head of
    // its own, and it must not be mixed into the server's headers.
    EXPECT_EQ(response.header_text, "Content-Length: 11\r\n");  // no proxy reply in it
    ASSERT_EQ(proxy.request_count(), 1u);
    EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
    EXPECT_EQ(proxy.requests()[0].header("Proxy-Authorization"), basic);
    ASSERT_EQ(tls_target.request_count(), 1u);
    // The target is checked for both header names, because proxy credentials would be disclosed
    // just the same if they arrived under Authorization.
    EXPECT_EQ(tls_target.requests()[0].header_count("Proxy-Authorization"), 0u);
    EXPECT_EQ(tls_target.requests()[0].header_count("Authorization"), 0u);

    // A proxy that cannot be reached is a failed exchange, never a direct one.
    request.proxy = "127.0.0.1:" + std::to_string(fakes::refused_port());
    expect_failed(http::perform(request), http::Error::proxy);
}

// An https proxy is checked like a server: a proxy that fails the check never sees a request,
// neither an absolute-form GET nor a CONNECT.
TEST_F(Http, HttpsProxyCertificatesAreVerified) {
    struct Case {
        const char* name;
        Security security;
        bool trusted;
    };
    const Case cases[] = {
        {"proxy with the test CA's certificate", Security::tls, true},
        {"proxy with an untrusted issuer", Security::tls_rogue, false},
        {"proxy with a certificate for another name", Security::tls_wrong_name, false},
    };
    FakeServer plain_target(Security::plain);
    FakeServer tls_target;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has a proxy of its own with its own certificate, while the two targets are
        // shared and must stay untouched until the end of the test.
        FakeServer proxy(c.security);
        // A trusted proxy answers GET itself and refuses to tunnel: it only has to show that
        // the request reached it.
        proxy.set_fallback([](const RecordedRequest& r) {
            return r.method == "CONNECT" ? fakes::text_reply(403, "")
                                         : fakes::text_reply(200, "from proxy");
        });
        http::Request request;
        request.proxy = proxy.base_url();  // "https://127.0.0.1:PORT"

        // The first exchange targets plain http, where a client sends the whole request, headers
        // included, to the proxy. This is the case in which an unchecked proxy would see the most.
        request.url = plain_target.url("/page");
        http::Response response = http::perform(request);
        if (c.trusted) {
            ASSERT_TRUE(response.ok) << http::error_name(response.error);
            EXPECT_EQ(response.body, "from proxy");
        } else {
            expect_failed(response, http::Error::tls);
            EXPECT_NE(proxy.connection_count(), 0);  // the handshake was tried
        }

        // The second exchange needs a tunnel. The target's own certificate would pass, so in the
        // untrusted rows the TLS error can come only from the proxy's.
        request.url = tls_target.url("/secure");
        response = http::perform(request);
        if (c.trusted) {
            // The error kind is left open: the point is that a 403 to CONNECT ends the exchange
            // and is not returned as the server's answer.
            EXPECT_FALSE(response.ok);  // the tunnel was refused
        } else {
            expect_failed(response, http::Error::tls);
        }

        const std::vector<RecordedRequest> seen = proxy.requests();
        if (c.trusted) {
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[0].target, plain_target.url("/page"));
            EXPECT_EQ(seen[1].method, "CONNECT");
        } else {
            // front() is evaluated only when the expectation fails, because the macro streams its
            // message in the failure branch alone. With an empty list it is therefore not called.
            EXPECT_TRUE(seen.empty()) << seen.front().head;
        }
    }
    // Neither target was contacted in any row, so a failed proxy check did not lead to a direct
    // connection.
    EXPECT_EQ(plain_target.request_count(), 0u);
    EXPECT_EQ(tls_target.request_count(), 0u);
}

TEST_F(Http, EnvironmentProxiesAreIgnored) {
    // The address has no listener, so a client that obeyed one of these variables would fail to
    // connect. A "direct" answer proves that it ignored them.
    const std::string dead = "http://127.0.0.1:" + std::to_string(fakes::refused_port());
    const char* names[] = {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"};
    // Environment variables belong to the whole process, so they have to be removed at the end.
    // The checks in between use EXPECT and not ASSERT, since an ASSERT would return early and
    // leave the dead proxy set for later tests.
    for (const char* name : names) setenv(name, dead.c_str(), 1);
    {
        FakeServer tls_server;
        FakeServer plain_server(Security::plain);
        // Both schemes are tried because the variables are split by scheme: http_proxy concerns
        // the plain server, the https_proxy pair the TLS one, and the all_proxy pair both.
        for (FakeServer* server : {&tls_server, &plain_server}) {
            server->set_fallback(
                [](const RecordedRequest&) { return fakes::text_reply(200, "direct"); });
            http::Request request;
            request.url = server->url("/");
            http::Response response = http::perform(request);
            EXPECT_TRUE(response.ok) << http::error_name(response.error);
            EXPECT_EQ(response.body, "direct");
        }
    }
    for (const char* name : names) unsetenv(name);
}

// ---------------------------------------------------------------------------
// Small helpers.

TEST(HttpHelpers, SameHost) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // The comparison looks at the host alone: case, scheme, port and path do not matter. It must
    // compare the whole name, or "a.example" would match "a.example.evil". A file URL or one with
    // user info gives false although its host text is equal, so secrets are not carried to such a
    // URL.
    const Case cases[] = {
        {"http://a.example/x", "https://A.EXAMPLE:8443/y", true},
        {"http://a.example/x", "http://b.example/x", false},
        {"http://a.example/x", "http://a.example.evil/x", false},
        {"http://[::1]:80/", "https://[::1]/", true},
        {"http://a.example/", "file:///a.example/", false},
        {"http://a.example/", "http://x@a.example/", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(http::same_host(c.a, c.b), c.same) << c.a << " vs " << c.b;
    }
    // The lines keep the given order and case, each ending in CRLF. A header with an empty value
    // still gets its colon and space.
    EXPECT_EQ(http::header_lines({{"A", "1"}, {"b", ""}}), "A: 1\r\nb: \r\n");
}

}  // namespace
