// The platform's WinHTTP-like session: URL cracking and resolution, the
// request header flags, the cookie cache, and redirects hop by hop.
#include "platform/http/session.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/fake_server.h"

namespace {

namespace ph = platform::http;

// The rows split into accepted URLs, whose parts are compared one by one, and refused ones, where
// just the missing result counts.
TEST(CrackUrl, PartsAsWinHttpGivesThem) {
    struct Case {
        const char* url;
        bool ok;
        bool secure;
        const char* host;
        int port;
        const char* object;
    };
    const Case cases[] = {
        {"http://h/a/b?x=1", true, false, "h", 80, "/a/b?x=1"},
        {"HTTPS://H:8443/x", true, true, "H", 8443, "/x"},
        {"https://h", true, true, "h", 443, "/"},
        {"http://h?x=1", true, false, "h", 80, "/?x=1"},  // the query is kept
        {"http://h/p#frag", true, false, "h", 80, "/p"},  // the fragment never goes out
        {"http://u:p@h/x", true, false, "h", 80, "/x"},   // user info never used
        {"http://[::1]:81/", true, false, "[::1]", 81, "/"},
        {"http://ftp://x", true, false, "ftp", 80, "//x"},
        {"http://h:0/", false, false, "", 0, ""},
        {"http://h:65536/", false, false, "", 0, ""},
        {"http://h:8a/", false, false, "", 0, ""},
        {"http:///x", false, false, "", 0, ""},
        {"ftp://h/", false, false, "", 0, ""},
        {"http://h h/", false, false, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::optional<ph::CrackedUrl> url = ph::crack_url(c.url);
        // ASSERT and not EXPECT, because the optional is dereferenced below. A mismatch therefore
        // ends the whole test and the later rows don't run.
        ASSERT_EQ(url.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(url->secure, c.secure);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->object_name(), c.object);
    }
}

TEST(ResolveReference, Rfc3986) {
    // A relative path replaces what follows the last slash of /b/c/d;p. So "../g" becomes
    // /b/c/../g and then /b/g, while in "../../../g" the surplus ".." stops at the root and leaves
    // /g. An empty reference keeps the base's query, and "?y" replaces just that query.
    const std::string base = "http://a/b/c/d;p?q";
    struct Case {
        const char* reference;
        const char* expected;
    };
    // An absolute reference comes back with its scheme in lower case, whatever the scheme is:
    // file: passes here, so resolving is no check on what may be fetched. A fragment is dropped,
    // as "g#s" shows.
    const Case cases[] = {
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"", "http://a/b/c/d;p?q"},
        {"../g", "http://a/b/g"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"g#s", "http://a/b/c/g"},
        {"HTTPS://x/y", "https://x/y"},
        {"file:///etc/passwd", "file:///etc/passwd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        EXPECT_EQ(ph::resolve_reference(base, c.reference), c.expected);
    }
    // Bytes outside ASCII are escaped one at a time, so the three-byte character gives three
    // escapes. "%41" stays as it is, which keeps an already escaped target from being escaped
    // twice.
    EXPECT_EQ(ph::escape_target("/a b/\xE4\xB8\xAD?q=\"%41\"|{}"),
              "/a%20b/%E4%B8%AD?q=%22%41%22%7C%7B%7D");
}

TEST(RequestHeaders, AddFlagsAsWinHttpDefinesThem) {
    struct Step {
        const char* lines;
        unsigned flags;
        bool result;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        ph::Headers expected;
    };
    const unsigned add_replace = ph::kAdd | ph::kReplace;
    // The steps of a row run in order on one header list. Names match without regard to case, and
    // a replaced header keeps its first spelling and its place: "a:3" turns A:1, B:2 into A:3,
    // B:2. A block is taken whole or not at all, so the valid "X:1" before a bad line isn't stored
    // either.
    const Case cases[] = {
        {"add if new leaves the caller's header",
         {{"Accept:text/html", add_replace, true}, {"accept:*/*", ph::kAddIfNew, false}},
         {{"Accept", "text/html"}}},
        {"add with replace replaces in place",
         {{"A:1", add_replace, true}, {"B:2", add_replace, true}, {"a:3", add_replace, true}},
         {{"A", "3"}, {"B", "2"}}},
        {"replace with an empty value removes",
         {{"A:1", add_replace, true}, {"A:", ph::kReplace, true}},
         {}},
        {"replace alone needs the header", {{"A:1", ph::kReplace, false}}, {}},
        {"empty value with add and replace adds nothing", {{"Cookie:", add_replace, true}}, {}},
        {"several lines in one block",
         {{"X:1\r\nY: 2\r\n", add_replace, true}},
         {{"X", "1"}, {"Y", "2"}}},
        {"coalesce",
         {{"V:a", ph::kAdd, true}, {"V:b", ph::kCoalesceWithSemicolon, true}},
         {{"V", "a; b"}}},
        {"a lone LF refuses the block", {{"X:1\nY:2", add_replace, false}}, {}},
        {"a lone CR refuses the block", {{"X:1\rY:2", add_replace, false}}, {}},
        {"a NUL refuses the block", {{"X:1\r\nY:\0", add_replace, false}}, {}},
        {"a bad name refuses the block", {{"X:1\r\nBad Name:2", add_replace, false}}, {}},
        {"no colon", {{"Nothing", add_replace, false}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ph::RequestHeaders headers;
        for (const Step& s : c.steps) {
            // A const char* ends at the first NUL, so that row's text would shrink to the seven
            // characters before it and test something else. The explicit length 8 keeps the NUL
            // in. The row is found by its name, so renaming it means changing this string too.
            std::string lines(c.name == std::string("a NUL refuses the block")
                                  ? std::string("X:1\r\nY:\0", 8)
                                  : std::string(s.lines));
            EXPECT_EQ(headers.add(lines, s.flags), s.result) << s.lines;
        }
        EXPECT_EQ(headers.list(), c.expected);
    }
}

TEST(CookieCache, HostPathSecureAndExpiry) {
    ph::CookieCache cache;
    // Dereferences without a check, so it must be given URLs that crack_url accepts.
    auto at = [](const char* url) { return *ph::crack_url(url); };
    // A fixed clock makes the expiry rows independent of when the test runs.
    const std::time_t now = 1700000000;
    cache.store_set_cookie(at("https://www.site.com/a/b"), "dir=1", now);  // path /a
    cache.store_set_cookie(at("https://www.site.com/"), "all=2; Path=/", now);
    cache.store_set_cookie(at("https://www.site.com/"), "dom=3; Domain=.site.com", now);
    cache.store_set_cookie(at("https://www.site.com/"), "sec=4; Secure", now);
    cache.store_set_cookie(at("https://www.site.com/"), "evil=5; Domain=other.com", now);
    cache.store_set_cookie(at("https://www.site.com/"), "short=6; Max-Age=10", now);
    cache.store_set_cookie(at("https://www.site.com/"),
                           "old=7; Expires=Thu, 01-Jan-1970 00:00:01 GMT", now);
    // Without "=" nothing is stored, so no expected string below has it.
    cache.store_set_cookie(at("https://www.site.com/"), "novalue", now);
    struct Case {
        const char* url;
        std::time_t when;
        const char* expected;
    };
    // Path /a covers /a/x but not /ab, since a match has to end at a slash. Without a Domain
    // attribute a cookie stays with its exact host, which is why img.site.com gets "dom" alone.
    // "short" lives 10 seconds and is gone at now + 11. The strings also pin the order of the
    // cookies.
    const Case cases[] = {
        {"https://www.site.com/a/x", now, "dir=1; all=2; dom=3; sec=4; short=6"},
        {"https://www.site.com/ab", now, "all=2; dom=3; sec=4; short=6"},
        {"http://www.site.com/", now, "all=2; dom=3; short=6"},
        {"https://img.site.com/", now, "dom=3"},
        {"https://other.com/", now, ""},
        {"https://www.site.com/", now + 11, "all=2; dom=3; sec=4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(cache.cookie_header(at(c.url), c.when), c.expected);
    }
    // Max-Age 0 deletes; set() stores without attributes, an empty value stays.
    cache.store_set_cookie(at("https://www.site.com/"), "all=x; Max-Age=0", now);
    cache.set(at("https://www.site.com/"), "plain", "");
    EXPECT_EQ(cache.cookie_header(at("https://www.site.com/q"), now),
              "dom=3; sec=4; short=6; plain=");
}

// The store is shared by the whole process, so the test clears it before and after to keep its
// count exact and leave nothing to other tests.
TEST(CookieCache, TheProcessStoreTakesManyThreads) {
    ph::CookieCache& store = ph::process_cookie_store();
    store.clear();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &store] {
            // Each thread has its own host, so equal cookie names don't overwrite each other: 4
            // hosts times 50 names give the 200 entries checked below.
            ph::CrackedUrl url = *ph::crack_url("https://h" + std::to_string(t) + ".test/");
            for (int i = 0; i < 50; ++i) {
                store.set(url, "n" + std::to_string(i), std::to_string(t));
                (void)store.cookie_header(url);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(store.size(), 200u);
    // Ten characters hold exactly the first two cookies. Their value is the thread's number, so a
    // 2 shows that h2 got its own thread's writes.
    EXPECT_EQ(store.cookie_header(*ph::crack_url("https://h2.test/")).substr(0, 10), "n0=2; n1=2");
    store.clear();
}

class SessionExchange : public ::testing::Test {
  protected:
    // Has to run before a session connects, as the fake servers use HTTPS unless built as plain.
    void SetUp() override { ph::set_extra_ca_file(fakes::TestPki::shared().ca_cert_file); }
};

TEST_F(SessionExchange, CookiesOfOneHopGoToTheNextOnTheSameHostOnly) {
    fakes::FakeServer server;
    // Same server and port under another host name, so all three hops end up in one request list
    // while the session sees the host change. This needs server.url() to use a name other than
    // localhost.
    const std::string other = "https://localhost:" + std::to_string(server.port());
    server.route("GET", "/start", [&](const fakes::RecordedRequest&) {
        return fakes::text_reply(302, "",
                                 {{"Location", "/second"}, {"Set-Cookie", "hop=1; Path=/"}});
    });
    server.route("GET", "/second", [&](const fakes::RecordedRequest&) {
        return fakes::redirect_reply(302, other + "/third");
    });
    server.route("GET", "/third", [](const fakes::RecordedRequest&) {
        return fakes::text_reply(200, "done", {{"Set-Cookie", "last=2"}});
    });
    ph::Session session("agent/1");
    ph::SessionRequest request;
    request.url = *ph::crack_url(server.url("/start"));
    request.headers.add("Cookie:explicit=1", ph::kAdd | ph::kReplace);
    request.cookies_enabled = true;
    ph::Exchange exchange = session.send(request);
    ASSERT_TRUE(exchange.ok());
    EXPECT_EQ(exchange.body, "done");
    // Counts the redirects followed, not the requests: two redirects make three requests.
    EXPECT_EQ(exchange.redirects, 2);
    std::vector<fakes::RecordedRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].header("Cookie"), "explicit=1");
    EXPECT_EQ(seen[1].header("Cookie"), "explicit=1");  // the explicit header wins on its host
    EXPECT_EQ(seen[2].header("Cookie"), std::nullopt);  // another host gets nothing
    EXPECT_EQ(seen[0].header("User-Agent"), "agent/1");

    // Without an explicit header the session's cache carries the hop's cookie
    // (a fresh session: the first one keeps what it was given).
    server.clear_requests();
    // Reusing the first session would send hop=1 already with the first request, and the nullopt
    // check on seen[0] would fail.
    ph::Session fresh("agent/1");
    ph::SessionRequest plain;
    plain.url = *ph::crack_url(server.url("/start"));
    ASSERT_TRUE(fresh.send(plain).ok());
    seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].header("Cookie"), std::nullopt);
    // The cookie came with the 302 itself, so a redirect's Set-Cookie has to be stored before the
    // next hop is sent.
    EXPECT_EQ(seen[1].header("Cookie"), "hop=1");
    EXPECT_EQ(seen[2].header("Cookie"), std::nullopt);
}

TEST_F(SessionExchange, RedirectRules) {
    fakes::FakeServer server;
    fakes::FakeServer plain(fakes::Security::plain);
    // An empty method lets the route answer any method, which /end needs as it is reached by GET
    // and by POST.
    server.route("", "/down", [&](const fakes::RecordedRequest&) {
        return fakes::redirect_reply(302, plain.url("/x"));
    });
    server.route("", "/loop", [&](const fakes::RecordedRequest&) {
        return fakes::redirect_reply(302, "/loop");
    });
    server.route("", "/ftp", [&](const fakes::RecordedRequest&) {
        return fakes::redirect_reply(302, "ftp://127.0.0.1/x");
    });
    server.route("", "/post303",
                 [&](const fakes::RecordedRequest&) { return fakes::redirect_reply(303, "/end"); });
    server.route("", "/post307",
                 [&](const fakes::RecordedRequest&) { return fakes::redirect_reply(307, "/end"); });
    // Echoes method and body, so the reply tells what the last hop really sent.
    server.route("", "/end", [&](const fakes::RecordedRequest& r) {
        return fakes::text_reply(200, r.method + ":" + r.body);
    });
    ph::Session session("a");
    auto run = [&](const char* path, const char* method, std::string body) {
        ph::SessionRequest request;
        request.method = method;
        request.url = *ph::crack_url(server.url(path));
        request.body = std::move(body);
        request.send_body = !request.body.empty();
        return session.send(request);
    };
    ph::Exchange down = run("/down", "GET", "");
    EXPECT_TRUE(down.ok());
    EXPECT_EQ(down.status, 302);  // a downgrade is returned, not followed
    // The status alone wouldn't prove that the plain server was left alone; its request count
    // does.
    EXPECT_EQ(plain.request_count(), 0u);
    // An endless loop and a scheme the session can't follow end in the same error, unlike the
    // downgrade above, which counts as a normal reply.
    EXPECT_EQ(run("/loop", "GET", "").error, ph::kErrorRedirectFailed);
    EXPECT_EQ(run("/ftp", "GET", "").error, ph::kErrorRedirectFailed);
    // 303 turns the POST into a GET without its body, so nothing follows the colon; 307 repeats
    // method and body unchanged.
    EXPECT_EQ(run("/post303", "POST", "k=v").body, "GET:");
    EXPECT_EQ(run("/post307", "POST", "k=v").body, "POST:k=v");
}

}  // namespace
