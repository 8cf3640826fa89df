// The browser kit against real headless Chromium, with pages served over HTTPS on 127.0.0.1
// by a server whose CA exists only for this run.
#include "platform/browser/browser.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/runtime.h"
#include "platform/runtime/window_template.h"
#include "platform/text/encoding.h"
#include "tests/fakes/fake_server.h"
#include "tests/support/processes.h"
#include "tests/support/pump.h"

namespace {

namespace ui = platform::ui;
namespace br = platform::browser;
namespace fs = std::filesystem;
using fakes::FakeServer;
using fakes::Reply;
using support::process_alive;

constexpr const char* kUserAgent =
    "Mozilla/5.0 (Linux; Android 5.0; SM-G900P Build/LRX21T) AppleWebKit/537.36 (KHTML, like "
    "Gecko) Chrome/69.0.3497.100 Mobile Safari/537.36";

std::string g(std::string_view utf8) { return platform::text::utf8_to_gbk(utf8); }
std::string utf8_of(std::string_view gbk) { return platform::text::gbk_to_utf8(gbk); }

// %XX escapes decoded; everything else as it is.
std::string percent_decoded(std::string_view text) {
    std::string out;
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
            hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Bytes of every value, in an order that no text encoding would keep intact.
std::string binary_body(std::size_t size) {
    std::string out(size, '\0');
    std::uint32_t x = 2463534242u;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>(x & 0xFF);
    }
    return out;
}

std::string big_text_body() {
    std::string out;
    while (out.size() < (std::size_t{1} << 20) + 4096)
        out += "第一页的描述，含有中文与 ASCII text;\n";
    return out;
}

const std::string& binary_1mb() {
    static const std::string b = binary_body((std::size_t{3} << 19) + 7);
    return b;
}
const std::string& text_1mb() {
    static const std::string t = big_text_body();
    return t;
}

Reply html(std::string body, fakes::HeaderList extra = {}) {
    extra.insert(extra.begin(), {"Content-Type", "text/html; charset=utf-8"});
    return fakes::text_reply(200, std::move(body), std::move(extra));
}

// Chromium asks for a favicon by itself; that is not one of the page's own requests.
bool page_request(const std::string& url) { return url.find("/favicon.ico") == std::string::npos; }

std::string path_of(const std::string& url) {
    const std::size_t scheme = url.find("://");
    const std::size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return slash == std::string::npos ? "/" : url.substr(slash);
}

void add_pages(FakeServer& s) {
    s.route("GET", "/page", [](const fakes::RecordedRequest&) {
        return html(
            "<html><body><img src=\"/res/pixel.png\"><script>"
            "var x=new XMLHttpRequest();x.open('GET','/api/list?cursor=0&count=9');x.send();"
            "</script></body></html>");
    });
    s.route("GET", "/res/pixel.png", [](const fakes::RecordedRequest&) {
        static const char png[] =
            "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0"
            "\rIDATx\xda\x63\x64\x60\xf8\x5f\x0f\0\x02\x87\x01\x80\xeb\x47\xba\x92\0\0\0\0IEND\xae"
            "B`\x82";
        return fakes::text_reply(200, std::string(png, sizeof png - 1),
                                 {{"Content-Type", "image/png"}});
    });
    s.route("GET", "/api/list", [](const fakes::RecordedRequest&) {
        return fakes::text_reply(200, "{\"has_more\":true,\"desc\":\"你好，世界\"}",
                                 {{"Content-Type", "application/json; charset=utf-8"}});
    });
    s.route("GET", "/big/binary", [](const fakes::RecordedRequest&) {
        return fakes::text_reply(200, binary_1mb(), {{"Content-Type", "application/octet-stream"}});
    });
    s.route("GET", "/big/text", [](const fakes::RecordedRequest&) {
        return fakes::text_reply(200, text_1mb(), {{"Content-Type", "text/plain; charset=utf-8"}});
    });
    // Three answers one after the other, each asked for when the one before has arrived.
    s.route("GET", "/bodies", [](const fakes::RecordedRequest&) {
        return html(
            "<html><body><script>"
            "var urls=['/api/list?n=1','/big/binary','/big/text','/api/list?n=4'];"
            "function next(i){if(i>=urls.length){fetch('/done');return;}"
            "var x=new XMLHttpRequest();x.open('GET',urls[i]);"
            "x.onloadend=function(){next(i+1);};x.send();}"
            "next(0);</script></body></html>");
    });
    // A blocking script: its answer comes before the page's load event.
    s.route("GET", "/early", [](const fakes::RecordedRequest&) {
        return html(
            "<html><head><script src=\"/api/early.js\"></script></head><body>e</body></html>");
    });
    s.route("GET", "/api/early.js", [](const fakes::RecordedRequest&) {
        return fakes::text_reply(
            200, "window.early=1;",
            {{"Content-Type", "text/javascript"}, {"X-Pad", std::string(100, 'p')}});
    });
    // Clicks report the element's key with a synchronous request, so the server has it
    // before the click returns.
    s.route("GET", "/clicks", [](const fakes::RecordedRequest&) {
        return html(
            "<html><body><div id=app><div class=t data-k=\"a\">A</div>"
            "<div class=t data-k=\"b\">B</div><div class=t data-k='q\"u'>Q</div>"
            "<div class=t data-k=\"&lt;/script&gt;\">S</div></div><script>"
            "document.addEventListener('click',function(e){var k=e.target.getAttribute('data-k');"
            "if(k===null)return;var x=new XMLHttpRequest();"
            "x.open('GET','/clicked?k='+encodeURIComponent(k),false);x.send();});"
            "</script></body></html>");
    });
    // A page that opens a dialog box before it has loaded; nobody is there to answer it.
    s.route("GET", "/dialog", [](const fakes::RecordedRequest&) {
        return html(
            "<html><body><script>alert('hello');var ok=confirm('sure?');"
            "fetch('/after-dialog?ok='+ok);</script></body></html>");
    });
    s.route("GET", "/tall", [](const fakes::RecordedRequest&) {
        return html(
            "<html><body><div style=\"height:6000px\">tall</div><script>"
            "var sent=false;addEventListener('scroll',function(){"
            "if(!sent&&innerHeight+scrollY>=document.body.scrollHeight-50){sent=true;"
            "fetch('/bottom');}});</script></body></html>");
    });
    s.route("GET", "/cookie-page", [](const fakes::RecordedRequest&) {
        return html("<html><body>c</body></html>", {{"Set-Cookie", "sid=s1; Path=/"}});
    });
    s.route("GET", "/echo", [](const fakes::RecordedRequest&) { return html("<p>echo</p>"); });
    s.route("GET", "/ajax/data", [](const fakes::RecordedRequest&) {
        return fakes::text_reply(200, "答案 ok", {{"Content-Type", "text/plain; charset=utf-8"}});
    });
    s.route("GET", "/slow-page", [](const fakes::RecordedRequest&) {
        return html("<html><body><img src=\"/slow/img\"></body></html>");
    });
    s.route("GET", "/ajax/never", [](const fakes::RecordedRequest&) {
        Reply r = fakes::text_reply(200, "late");
        r.delay = std::chrono::milliseconds(20000);
        return r;
    });
    // A hostile page: many requests with long addresses that are never answered.
    s.route("GET", "/hostile", [](const fakes::RecordedRequest& r) {
        const std::string n = r.query.empty() ? "400" : r.query;
        return html(
            "<html><body><script>var pad='x'.repeat(200000);"
            "for(var i=0;i<" +
            n +
            ";i++){var x=new XMLHttpRequest();"
            "x.open('GET','/hang?'+i+'&'+pad);x.send();}</script></body></html>");
    });
    s.route("GET", "/hang", [](const fakes::RecordedRequest&) {
        Reply r = fakes::text_reply(200, "late");
        r.delay = std::chrono::hours(1);
        return r;
    });
    s.route("GET", "/ajax/echo", [](const fakes::RecordedRequest&) {
        return fakes::text_reply(200, "echoed", {{"Content-Type", "text/plain"}});
    });
    s.route("GET", "/slow/img", [](const fakes::RecordedRequest&) {
        Reply r = fakes::text_reply(200, "late", {{"Content-Type", "image/png"}});
        r.delay = std::chrono::milliseconds(20000);
        return r;
    });
}

struct Seen {
    ui::Event event;
    std::string url;  // GBK
    std::intptr_t job = 0;
    std::string data;
};

class BrowserTest;
BrowserTest* g_current = nullptr;

class BrowserTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(ui::runtime_init());
        server_ = new FakeServer();
        add_pages(*server_);
        br::set_browser_program("");
        br::set_browser_ca_file(fakes::TestPki::shared().ca_cert_file);
    }
    static void TearDownTestSuite() {
        br::browser_shutdown();
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        g_current = this;
        ui::WindowTemplate t;
        t.name = "BrowserHost";
        t.width = 300;
        t.height = 200;
        ui::ControlTemplate c = ui::make_control(ui::ControlKind::browser, "Web浏览器1", "", 730, 8,
                                                 232, 400, kUserAgent);
        c.events.push_back({ui::Event::browser_request_began, [](const ui::EventArgs& a) {
                                if (g_current) g_current->began(a);
                            }});
        c.events.push_back({ui::Event::browser_load_ended, [](const ui::EventArgs& a) {
                                if (g_current) g_current->ended(a);
                            }});
        c.events.push_back({ui::Event::browser_exited, [](const ui::EventArgs& a) {
                                if (g_current) g_current->exited_.push_back(a.data);
                            }});
        t.controls.push_back(c);
        window_ = ui::load_window(t);
        ASSERT_NE(window_, 0);
        ctl_ = ui::control(window_, "Web浏览器1");
        view_ = br::browser_web_view(ctl_);
        ASSERT_NE(view_, 0);
        server_->clear_requests();
    }

    void TearDown() override {
        g_current = nullptr;
        if (ui::window_exists(window_)) ui::close_window(window_);
        ui::wait_pumping(1);
    }

    void began(const ui::EventArgs& a) {
        seen_.push_back({ui::Event::browser_request_began, a.url, a.job, {}});
        if (hook_ && hook_(a.url)) {
            hook_results_.push_back(br::browser_hook_request(a.job));
        }
        if (on_began_) on_began_(a);
    }
    void ended(const ui::EventArgs& a) {
        seen_.push_back({ui::Event::browser_load_ended, a.url, a.job, a.data});
    }

    static bool pump_until(const std::function<bool()>& done, int timeout_ms = 15000) {
        return support::pump_until(done, timeout_ms);
    }

    // Navigates and waits for the page's load (or its failure).
    bool load(const std::string& url) {
        if (!br::browser_navigate(ctl_, g(url))) return false;
        pump_until([&] { return br::browser_is_loaded(ctl_) || br::browser_load_failed(ctl_); });
        return br::browser_is_loaded(ctl_) && !br::browser_load_failed(ctl_);
    }

    bool server_saw(const std::string& target, int timeout_ms = 10000) {
        return pump_until(
            [&] {
                for (const auto& r : server_->requests())
                    if (r.target == target) return true;
                return false;
            },
            timeout_ms);
    }

    std::vector<std::string> began_paths() const {
        std::vector<std::string> out;
        for (const Seen& s : seen_)
            if (s.event == ui::Event::browser_request_began && page_request(s.url))
                out.push_back(path_of(s.url));
        return out;
    }
    std::vector<const Seen*> ended_events() const {
        std::vector<const Seen*> out;
        for (const Seen& s : seen_)
            if (s.event == ui::Event::browser_load_ended) out.push_back(&s);
        return out;
    }

    static FakeServer* server_;
    ui::WindowId window_ = 0;
    ui::ControlRef ctl_;
    br::WebView view_ = 0;
    std::vector<Seen> seen_;
    std::function<bool(const std::string& url)> hook_;
    std::vector<bool> hook_results_;
    std::function<void(const ui::EventArgs&)> on_began_;
    std::vector<std::string> exited_;  // the reasons of browser_exited (GBK)
};

FakeServer* BrowserTest::server_ = nullptr;

TEST_F(BrowserTest, NavigationLoadsThePageAndRaisesEachRequestInPageOrder) {
    // A handler that lets other events run inside it must not change the order they arrive in.
    on_began_ = [](const ui::EventArgs&) { ui::process_pending_events(); };
    ASSERT_TRUE(load(server_->url("/page")));
    ASSERT_TRUE(pump_until([&] { return began_paths().size() >= 3; }));
    EXPECT_EQ(began_paths(),
              (std::vector<std::string>{"/page", "/res/pixel.png", "/api/list?cursor=0&count=9"}));
    EXPECT_EQ(seen_.front().url, g(server_->url("/page")));
    // Each request has its own job; nothing was hooked, so no body is handed over.
    EXPECT_NE(seen_[0].job, seen_[1].job);
    EXPECT_NE(seen_[1].job, seen_[2].job);
    ui::wait_pumping(200);
    EXPECT_TRUE(ended_events().empty());
    // The control's user agent is the one the pages see.
    const auto requests = server_->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().header("User-Agent").value_or(""), kUserAgent);
}

TEST_F(BrowserTest, HookedRequestsHandTheirWholeBodyOver) {
    hook_ = [](const std::string& url) {
        return url.find("/big/") != std::string::npos || url.find("n=4") != std::string::npos;
    };
    ASSERT_TRUE(load(server_->url("/bodies")));
    ASSERT_TRUE(server_saw("/done"));
    struct Case {
        std::string path;
        const std::string* body;
    };
    const std::string json = "{\"has_more\":true,\"desc\":\"你好，世界\"}";
    const std::vector<Case> cases = {
        {"/big/binary", &binary_1mb()},
        {"/big/text", &text_1mb()},
        {"/api/list?n=4", &json},
    };
    ASSERT_TRUE(pump_until([&] { return ended_events().size() >= cases.size(); }));
    ui::wait_pumping(200);
    const auto ended = ended_events();
    ASSERT_EQ(ended.size(), cases.size()) << "an unhooked request handed its body over";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].path);
        EXPECT_EQ(ended[i]->url, g(server_->url(cases[i].path)));
        EXPECT_TRUE(ended[i]->data == *cases[i].body)
            << "body of " << ended[i]->data.size() << " bytes, expected " << cases[i].body->size();
        // load_ended carries the job of its request_began.
        bool matched = false;
        for (const Seen& s : seen_)
            if (s.event == ui::Event::browser_request_began && s.job == ended[i]->job)
                matched = s.url == ended[i]->url;
        EXPECT_TRUE(matched);
    }
    EXPECT_EQ(hook_results_, std::vector<bool>(cases.size(), true));
}

TEST_F(BrowserTest, HookingOutsideTheRequestEventFails) {
    ASSERT_TRUE(load(server_->url("/page")));
    ASSERT_TRUE(pump_until([&] { return began_paths().size() >= 3; }));
    EXPECT_FALSE(br::browser_hook_request(seen_.back().job));
    EXPECT_FALSE(br::browser_hook_request(0));
    EXPECT_FALSE(br::browser_hook_request(987654321));
    ui::wait_pumping(200);
    EXPECT_TRUE(ended_events().empty());
}

TEST_F(BrowserTest, AHookedAnswerArrivesBeforeThePageCountsAsLoaded) {
    hook_ = [](const std::string& url) { return url.find("/api/early.js") != std::string::npos; };
    bool body_when_loaded = false;
    ASSERT_TRUE(br::browser_navigate(ctl_, g(server_->url("/early"))));
    ASSERT_TRUE(pump_until([&] {
        if (!br::browser_is_loaded(ctl_)) return false;
        body_when_loaded = !ended_events().empty();
        return true;
    }));
    EXPECT_TRUE(body_when_loaded);
    ASSERT_EQ(ended_events().size(), 1u);
    EXPECT_EQ(ended_events()[0]->data, "window.early=1;");
}

TEST_F(BrowserTest, ClicksReachTheElementTheSelectorNames) {
    ASSERT_TRUE(load(server_->url("/clicks")));
    struct Case {
        std::string selector;  // UTF-8
        int index;
        bool clicked;
        std::string reported;  // the query the page sends; "" = none
    };
    const std::vector<Case> cases = {
        {"div.t", 1, true, "k=a"},
        {"div.t", 2, true, "k=b"},
        {"div>div[data-k=b]", 1, true, "k=b"},
        {"div.t", 9, false, ""},
        {"div>div>div[data-type=like]", 1, false, ""},
        {"div[data-k='q\"u']", 1, true, "k=q%22u"},
        {"div[data-k=\"</script>\"]", 1, true, "k=%3C%2Fscript%3E"},
        // Not a selector: it must stay data and run nothing.
        {"');fetch('/pwned');('", 1, false, ""},
        {"\"),fetch(\"/pwned\"),(\"", 1, false, ""},
        {"div.t", 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector + " #" + std::to_string(c.index));
        server_->clear_requests();
        br::ClickHelper helper = br::click_helper_create(view_);
        EXPECT_EQ(br::page_click_element(helper, 2, g(c.selector), c.index), c.clicked);
        br::click_helper_destroy(helper);
        std::vector<std::string> reported;
        for (const auto& r : server_->requests())
            if (r.path == "/clicked") reported.push_back(r.query);
        EXPECT_EQ(reported, c.reported.empty() ? std::vector<std::string>{}
                                               : std::vector<std::string>{c.reported});
    }
    // Other selector kinds than CSS are not clicked.
    br::ClickHelper helper = br::click_helper_create(view_);
    EXPECT_FALSE(br::page_click_element(helper, 1, "div.t", 1));
    ui::wait_pumping(300);
    for (const auto& r : server_->requests()) EXPECT_NE(r.path, "/pwned");
}

TEST_F(BrowserTest, DialogBoxesOfThePageAreDismissed) {
    EXPECT_TRUE(load(server_->url("/dialog")));
    EXPECT_TRUE(server_saw("/after-dialog?ok=false"));
    EXPECT_TRUE(br::page_run_script(br::page_global_exec(view_), "alert(1);fetch('/ran?after')"));
    EXPECT_TRUE(server_saw("/ran?after"));
}

TEST_F(BrowserTest, ScriptsRunInThePage) {
    ASSERT_TRUE(load(server_->url("/tall")));
    const br::PageExec exec = br::page_global_exec(view_);
    EXPECT_TRUE(br::page_run_script(exec, "fetch('/ran?v='+(6*7))"));
    EXPECT_TRUE(server_saw("/ran?v=42"));
    // Script text is GBK and reaches the page as the same characters.
    EXPECT_TRUE(br::page_run_script(exec, g("fetch('/ran?t='+encodeURIComponent('中文'))")));
    EXPECT_TRUE(server_saw("/ran?t=%E4%B8%AD%E6%96%87"));
    // The collector's scroll makes the page ask for its next part.
    EXPECT_TRUE(br::page_run_script(exec, "window.scrollTo(0,document.body.scrollHeight)"));
    EXPECT_TRUE(server_saw("/bottom"));
}

TEST_F(BrowserTest, InPageRequestsCarryThePageCookieAndOrigin) {
    FakeServer other;
    other.route("GET", "/cors", [origin = server_->base_url()](const fakes::RecordedRequest&) {
        return fakes::text_reply(200, "跨站",
                                 {{"Content-Type", "text/plain; charset=utf-8"},
                                  {"Access-Control-Allow-Origin", origin},
                                  {"Access-Control-Allow-Credentials", "true"}});
    });
    hook_ = [](const std::string& url) { return url.find("/ajax/") != std::string::npos; };
    ASSERT_TRUE(load(server_->url("/cookie-page")));

    struct Case {
        std::string url;
        std::string answer;  // GBK text handed to done
    };
    const std::vector<Case> cases = {
        {server_->url("/ajax/data?x=1"), g("答案 ok")},
        {other.url("/cors?y=2"), g("跨站")},
        {"https://127.0.0.1:" + std::to_string(fakes::refused_port()) + "/nothing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::optional<std::string> answer;
        br::AjaxHelper helper = br::ajax_helper_create(view_);
        ASSERT_TRUE(
            br::page_ajax_send(helper, g(c.url), [&](const std::string& text) { answer = text; }));
        br::ajax_helper_destroy(helper);
        ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.answer);
    }

    const auto same = server_->requests();
    const fakes::RecordedRequest* data = nullptr;
    for (const auto& r : same)
        if (r.path == "/ajax/data") data = &r;
    ASSERT_NE(data, nullptr);
    EXPECT_NE(data->header("Cookie").value_or("").find("sid=s1"), std::string::npos);
    EXPECT_EQ(data->header("Referer").value_or(""), server_->url("/cookie-page"));
    const auto cross = other.requests();
    ASSERT_EQ(cross.size(), 1u);
    EXPECT_EQ(cross[0].header("Origin").value_or(""), server_->base_url());
    EXPECT_NE(cross[0].header("Cookie").value_or("").find("sid=s1"), std::string::npos);

    // The in-page request passes through the request events like any other.
    std::vector<std::string> paths = began_paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/ajax/data?x=1"), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/cors?y=2"), paths.end());
    ASSERT_EQ(ended_events().size(), 1u);
    EXPECT_EQ(ended_events()[0]->data, "答案 ok");

    // Only web addresses are sent; done is then never called.
    bool called = false;
    br::AjaxHelper helper = br::ajax_helper_create(view_);
    EXPECT_FALSE(br::page_ajax_send(helper, "file:///etc/passwd",
                                    [&](const std::string&) { called = true; }));
    EXPECT_FALSE(br::page_ajax_send(helper, "javascript:alert(1)",
                                    [&](const std::string&) { called = true; }));
    ui::wait_pumping(200);
    EXPECT_FALSE(called);
}

TEST_F(BrowserTest, StopEndsLoadingAndTheStoppedRequestHandsNothingOver) {
    hook_ = [](const std::string& url) { return url.find("/slow/") != std::string::npos; };
    ASSERT_TRUE(br::browser_navigate(ctl_, g(server_->url("/slow-page"))));
    ASSERT_TRUE(pump_until([&] {
        const auto paths = began_paths();
        return std::find(paths.begin(), paths.end(), "/slow/img") != paths.end();
    }));
    EXPECT_FALSE(br::browser_is_loaded(ctl_));
    EXPECT_FALSE(br::browser_load_failed(ctl_));
    EXPECT_TRUE(br::browser_stop(ctl_));
    // The page never finished loading: a poll for it ends at once.
    EXPECT_TRUE(br::browser_load_failed(ctl_));
    ui::wait_pumping(500);
    EXPECT_FALSE(br::browser_is_loaded(ctl_));
    EXPECT_TRUE(ended_events().empty());
    // A loaded page stays loaded when stopped.
    ASSERT_TRUE(load(server_->url("/echo")));
    EXPECT_TRUE(br::browser_stop(ctl_));
    EXPECT_TRUE(br::browser_is_loaded(ctl_));
    EXPECT_FALSE(br::browser_load_failed(ctl_));
}

TEST_F(BrowserTest, ClearedCookiesAreGoneFromTheNextRequest) {
    ASSERT_TRUE(load(server_->url("/cookie-page")));
    ASSERT_TRUE(load(server_->url("/echo?before")));
    EXPECT_TRUE(br::browser_clear_cookies(ctl_));
    ASSERT_TRUE(load(server_->url("/echo?after")));
    std::optional<std::string> before, after;
    for (const auto& r : server_->requests()) {
        if (r.target == "/echo?before") before = r.header("Cookie").value_or("");
        if (r.target == "/echo?after") after = r.header("Cookie").value_or("");
    }
    ASSERT_TRUE(before && after);
    EXPECT_NE(before->find("sid=s1"), std::string::npos);
    EXPECT_EQ(after->find("sid=s1"), std::string::npos);
}

TEST_F(BrowserTest, PagesWithoutAValidCertificateFail) {
    hook_ = [](const std::string&) { return true; };
    for (fakes::Security security : {fakes::Security::tls_rogue, fakes::Security::tls_wrong_name}) {
        SCOPED_TRACE(static_cast<int>(security));
        seen_.clear();
        FakeServer bad(security);
        add_pages(bad);
        ASSERT_TRUE(br::browser_navigate(ctl_, g(bad.url("/page"))));
        ASSERT_TRUE(pump_until([&] { return br::browser_load_failed(ctl_); }));
        ui::wait_pumping(300);
        EXPECT_FALSE(br::browser_is_loaded(ctl_));
        EXPECT_TRUE(ended_events().empty());
        // Nothing of the page's body was asked for.
        for (const std::string& p : began_paths()) EXPECT_EQ(p, "/page");
        EXPECT_EQ(bad.request_count(), 0u);
    }
    // The trusted server still loads afterwards.
    EXPECT_TRUE(load(server_->url("/echo")));
}

// Runs a program to its end; true when it exited with 0.
bool run(std::vector<std::string> args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

TEST_F(BrowserTest, TheBrowserTrustsTheCaFileAndTheUsersCertificateDatabase) {
    const std::string ca = fakes::TestPki::shared().ca_cert_file;
    const char* home_before = std::getenv("HOME");
    const std::string saved_home = home_before ? home_before : "";
    char pattern[] = "/tmp/qv-browser-test-home-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string home = pattern;
    const std::string db = home + "/.pki/nssdb";
    fs::create_directories(db);
    ASSERT_TRUE(run({"certutil", "-N", "-d", "sql:" + db, "--empty-password"}));
    ASSERT_TRUE(run({"certutil", "-A", "-d", "sql:" + db, "-n", "user-ca", "-t", "C,,", "-i", ca}));
    const std::string empty_home = home + "/empty";
    fs::create_directories(empty_home);
    // Setting paths are native UTF-8 ones.
    const std::string named_ca = home + "/证书 目录/ca.pem";
    fs::create_directories(fs::path(named_ca).parent_path());
    fs::copy_file(ca, named_ca);

    struct Case {
        std::string ca_file;
        std::string home;
        bool loads;
    };
    const std::vector<Case> cases = {
        {ca, empty_home, true},  // the CA-file setting
        {named_ca, empty_home, true},
        {"", home, true},         // the user's own database
        {"", empty_home, false},  // neither: the test CA is unknown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ca_file + " / " + c.home);
        br::browser_shutdown();
        setenv("HOME", c.home.c_str(), 1);
        br::set_browser_ca_file(c.ca_file);
        ASSERT_TRUE(br::browser_start(ctl_));
        EXPECT_EQ(load(server_->url("/echo")), c.loads);
        EXPECT_EQ(br::browser_load_failed(ctl_), !c.loads);
    }
    br::browser_shutdown();
    setenv("HOME", saved_home.c_str(), 1);
    br::set_browser_ca_file(ca);
    std::error_code ignored;
    fs::remove_all(home, ignored);
}

TEST_F(BrowserTest, OnlyWebAddressesAreLoaded) {
    ASSERT_TRUE(load(server_->url("/echo")));
    for (const char* url :
         {"file:///etc/passwd", "javascript:alert(1)", "about:blank", "data:text/html,<b>x</b>",
          "ftp://127.0.0.1/x", "chrome://version", "", "127.0.0.1/page"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(br::browser_navigate(ctl_, url));
        EXPECT_TRUE(br::browser_load_failed(ctl_));
        EXPECT_FALSE(br::browser_is_loaded(ctl_));
    }
    // A mixed-case scheme is still a web address.
    EXPECT_TRUE(load("HTTPS" + server_->url("/echo?case").substr(5)));
}

TEST_F(BrowserTest, OperationsOffTheGuiThreadFail) {
    ASSERT_TRUE(load(server_->url("/echo")));
    bool navigated = true, loaded = true, stopped = true, hooked = true;
    br::WebView view = 1;
    std::thread worker([&] {
        navigated = br::browser_navigate(ctl_, g(server_->url("/echo?worker")));
        loaded = br::browser_is_loaded(ctl_);
        stopped = br::browser_stop(ctl_);
        hooked = br::browser_hook_request(1);
        view = br::browser_web_view(ctl_);
    });
    worker.join();
    EXPECT_FALSE(navigated || loaded || stopped || hooked);
    EXPECT_EQ(view, 0);
    ui::wait_pumping(200);
    for (const auto& r : server_->requests()) EXPECT_NE(r.target, "/echo?worker");
}

// Live processes whose command line names the folder (the browser and all its helpers).
std::vector<int> processes_using(const std::string& folder) {
    std::vector<int> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        if (all.str().find(folder) != std::string::npos && process_alive(std::stoi(name)))
            out.push_back(std::stoi(name));
    }
    return out;
}

TEST_F(BrowserTest, ShutdownEndsEveryBrowserProcessAndRemovesItsFolder) {
    ASSERT_TRUE(br::browser_start(ctl_));
    const int pid = br::browser_process_id_for_testing();
    const std::string folder = br::browser_folder_for_testing();
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(process_alive(pid));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(processes_using(folder).empty());

    br::browser_shutdown();
    EXPECT_FALSE(process_alive(pid));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(pump_until([&] { return processes_using(folder).empty(); }, 5000));
    EXPECT_EQ(br::browser_process_id_for_testing(), 0);
    EXPECT_FALSE(br::browser_is_loaded(ctl_));

    // The next use starts a new browser.
    EXPECT_TRUE(load(server_->url("/echo")));
    EXPECT_NE(br::browser_process_id_for_testing(), pid);
}

TEST_F(BrowserTest, NoBrowserIsLeftWhenTheProgramIsKilled) {
    // A temporary folder of this test's own: browsers that other test programs start meanwhile
    // clear the folders of killed runs in the shared one.
    const fs::path own_tmp =
        fs::temp_directory_path() / ("browser-kill-" + std::to_string(getpid()));
    fs::create_directories(own_tmp);
    const char* shared_tmp = std::getenv("TMPDIR");
    const std::string saved_tmp = shared_tmp ? shared_tmp : "";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const std::string ca = fakes::TestPki::shared().ca_cert_file;
    const pid_t helper = fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        setenv("TMPDIR", own_tmp.c_str(), 1);
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(QV_KILL_HELPER, QV_KILL_HELPER, ca.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    std::istringstream fields(line);
    int browser_pid = 0;
    std::string folder;
    fields >> browser_pid >> folder;
    ASSERT_GT(browser_pid, 0) << "helper said: " << line;
    ASSERT_TRUE(process_alive(browser_pid));
    ASSERT_FALSE(processes_using(folder).empty());

    kill(helper, SIGKILL);
    waitpid(helper, nullptr, 0);
    EXPECT_TRUE(pump_until([&] { return processes_using(folder).empty(); }, 10000))
        << processes_using(folder).size() << " browser processes outlived the program";
    EXPECT_FALSE(process_alive(browser_pid));

    // The killed program's folder is removed by the next start.
    ASSERT_TRUE(fs::exists(folder));
    br::browser_shutdown();
    setenv("TMPDIR", own_tmp.c_str(), 1);
    const bool started = br::browser_start(ctl_);
    const bool folder_left = fs::exists(folder);
    br::browser_shutdown();
    if (shared_tmp) {
        setenv("TMPDIR", saved_tmp.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    EXPECT_TRUE(started);
    EXPECT_FALSE(folder_left);
    std::error_code ec;
    fs::remove_all(own_tmp, ec);
}

TEST_F(BrowserTest, ABrowserThatDiesEndsWhatWaitsAndTheNextNavigationStartsAnother) {
    ASSERT_TRUE(load(server_->url("/cookie-page")));
    // An in-page request that the server answers only after 20 s.
    std::optional<std::string> answer;
    ASSERT_TRUE(br::page_ajax_send(br::ajax_helper_create(view_), g(server_->url("/ajax/never")),
                                   [&](const std::string& text) { answer = text; }));
    ASSERT_TRUE(server_saw("/ajax/never"));
    ASSERT_TRUE(br::browser_navigate(ctl_, g(server_->url("/slow-page"))));
    const int pid = br::browser_process_id_for_testing();
    ASSERT_GT(pid, 0);
    kill(pid, SIGKILL);

    const auto killed_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(pump_until([&] { return answer.has_value(); }, 5000));
    EXPECT_EQ(*answer, "");
    EXPECT_TRUE(br::browser_load_failed(ctl_));
    EXPECT_FALSE(br::browser_is_loaded(ctl_));
    // Commands fail at once instead of waiting for their time-out.
    br::ClickHelper click = br::click_helper_create(view_);
    EXPECT_FALSE(br::page_click_element(click, 2, "div", 1));
    EXPECT_FALSE(br::browser_clear_cookies(ctl_));
    EXPECT_LT(std::chrono::steady_clock::now() - killed_at, std::chrono::seconds(5));

    EXPECT_TRUE(load(server_->url("/echo?again")));
    EXPECT_NE(br::browser_process_id_for_testing(), pid);
}

TEST_F(BrowserTest, WithoutABrowserEveryOperationFailsQuietly) {
    br::browser_shutdown();
    struct Case {
        std::string program;
        std::string error_names;  // what the error line must mention
    };
    const std::string not_executable = fakes::TestPki::shared().ca_cert_file;
    const std::vector<Case> cases = {
        {"/nonexistent/chromium", "/nonexistent/chromium"},
        {not_executable, not_executable},
        {"/bin/false", "/bin/false"},
    };
    hook_ = [](const std::string&) { return true; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        br::set_browser_program(c.program);
        EXPECT_FALSE(br::browser_start(ctl_));
        EXPECT_NE(br::browser_start_error().find(g(c.error_names)), std::string::npos)
            << br::browser_start_error();
        EXPECT_EQ(br::browser_start_error().find('\n'), std::string::npos);
        EXPECT_FALSE(br::browser_navigate(ctl_, g(server_->url("/page"))));
        EXPECT_TRUE(br::browser_load_failed(ctl_));
        EXPECT_FALSE(br::browser_is_loaded(ctl_));
        EXPECT_FALSE(br::browser_stop(ctl_));
        EXPECT_FALSE(br::browser_clear_cookies(ctl_));
        br::ClickHelper click = br::click_helper_create(view_);
        EXPECT_FALSE(br::page_click_element(click, 2, "div", 1));
        EXPECT_FALSE(br::page_run_script(br::page_global_exec(view_), "1"));
        bool called = false;
        EXPECT_FALSE(br::page_ajax_send(br::ajax_helper_create(view_),
                                        g(server_->url("/ajax/data")),
                                        [&](const std::string&) { called = true; }));
        EXPECT_EQ(br::browser_process_id_for_testing(), 0);
        ui::wait_pumping(100);
        EXPECT_FALSE(called);
    }
    EXPECT_TRUE(seen_.empty());
    // (Requests of the suite's earlier pages may still come in; none of these may.)
    for (const auto& r : server_->requests())
        EXPECT_TRUE(r.path != "/page" && r.path != "/ajax/data");
    br::set_browser_program("");
    EXPECT_TRUE(load(server_->url("/echo")));
}

// The processes below this one whose command line holds `marker`.
std::vector<int> descendants_with(const std::string& marker) {
    std::vector<int> out;
    for (int pid : support::descendant_processes()) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        if (all.str().find(marker) != std::string::npos) out.push_back(pid);
    }
    return out;
}

TEST_F(BrowserTest, APageOrBrowserThatEndsByItselfIsReportedOnceAndOneEndedOnPurposeNever) {
    struct Case {
        const char* name;
        std::function<void()> end;
        std::vector<std::string> reasons;  // UTF-8
        bool same_browser_after;
    };
    const std::vector<Case> cases = {
        {"browser killed",
         [] { kill(br::browser_process_id_for_testing(), SIGKILL); },
         {"the browser was killed by signal 9 (SIGKILL)"},
         false},
        {"page's renderer killed",
         [] {
             for (int pid : descendants_with("--type=renderer")) kill(pid, SIGKILL);
         },
         {"the browser's page crashed"},
         true},
        {"shut down", [] { br::browser_shutdown(); }, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load(server_->url("/echo")));
        const int pid = br::browser_process_id_for_testing();
        exited_.clear();
        c.end();
        pump_until([&] { return !exited_.empty(); }, c.reasons.empty() ? 1500 : 10000);
        ui::wait_pumping(300);
        std::vector<std::string> reasons;
        for (const std::string& r : exited_) reasons.push_back(platform::text::gbk_to_utf8(r));
        EXPECT_EQ(reasons, c.reasons);
        EXPECT_FALSE(br::browser_is_loaded(ctl_));
        // The next navigation gets a new page, in a new browser when the old one died.
        EXPECT_TRUE(load(server_->url("/echo?after")));
        EXPECT_EQ(br::browser_process_id_for_testing() == pid, c.same_browser_after);
        EXPECT_EQ(exited_.size(), c.reasons.size());
    }
    // A start that fails is no exit of a running browser.
    br::browser_shutdown();
    exited_.clear();
    br::set_browser_program("/bin/false");
    EXPECT_FALSE(br::browser_start(ctl_));
    br::set_browser_program("");
    ui::wait_pumping(300);
    EXPECT_TRUE(exited_.empty());
}

TEST_F(BrowserTest, TheBrowserInheritsNoDescriptorButItsStandardOnesAndThePipe) {
    // An open descriptor of this process that is not close-on-exec.
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int extra = fcntl(null_fd, F_DUPFD, 20);
    close(null_fd);
    ASSERT_GE(extra, 20);
    char pattern[] = "/tmp/qv-browser-fds-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string listing = std::string(pattern) + "/fds";
    setenv("QV_FD_LISTING", listing.c_str(), 1);
    br::browser_shutdown();
    br::set_browser_program(QV_FD_WRAPPER);
    const bool started = br::browser_start(ctl_);
    const bool loaded = started && load(server_->url("/echo?wrapped"));
    br::browser_shutdown();
    br::set_browser_program("");
    unsetenv("QV_FD_LISTING");
    close(extra);
    std::ifstream in(listing);
    std::string fds;
    std::getline(in, fds);
    fs::remove_all(pattern);
    EXPECT_TRUE(started) << utf8_of(br::browser_start_error());
    EXPECT_TRUE(loaded);
    // What the browser program found open when it started.
    EXPECT_EQ(fds, "0 1 2 3 4");
}

TEST_F(BrowserTest, AnInPageRequestsAddressStaysDataWhateverItHolds) {
    ASSERT_TRUE(load(server_->url("/echo")));
    const std::vector<std::string> queries = {
        "q=a'b\"c",
        "q=');fetch('/pwned');('",
        "q=\"),fetch(\"/pwned\"),(\"",
        "q='+fetch('/pwned')+'",
        "q=\"+fetch(\"/pwned\")+\"",
        "q=</script><script>fetch('/pwned')</script>",
        "q=back\\slash\\",
        "q=\\",
        "q=`${fetch('/pwned')}`",
    };
    for (const std::string& query : queries) {
        SCOPED_TRACE(query);
        server_->clear_requests();
        std::optional<std::string> answer;
        br::AjaxHelper helper = br::ajax_helper_create(view_);
        ASSERT_TRUE(br::page_ajax_send(helper, g(server_->url("/ajax/echo?" + query)),
                                       [&](const std::string& text) { answer = text; }));
        br::ajax_helper_destroy(helper);
        ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, "echoed");
        std::vector<std::string> seen;
        for (const auto& r : server_->requests())
            if (r.path == "/ajax/echo") seen.push_back(percent_decoded(r.query));
        // The browser escapes some characters on the way; decoded, it is the address sent.
        EXPECT_EQ(seen, std::vector<std::string>{query});
    }
    ui::wait_pumping(300);
    for (const auto& r : server_->requests()) EXPECT_NE(r.path, "/pwned");
}

TEST_F(BrowserTest, AHostilePagesManyLongRequestsCostTheKitLittle) {
    // A server of its own: the never-answered requests hold its connections.
    FakeServer hostile;
    add_pages(hostile);
    struct Case {
        const char* name;
        bool hook;
        std::size_t most_bytes;
    };
    const Case cases[] = {
        {"not hooked", false, std::size_t{1} << 20},
        // Hooked ones keep their addresses, up to the cap.
        {"hooked", true, (std::size_t{8} << 20) + (std::size_t{1} << 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hook_results_.clear();
        hook_ = [&](const std::string& url) {
            return c.hook && url.find("/hang?") != std::string::npos;
        };
        int began = 0;
        on_began_ = [&](const ui::EventArgs& a) {
            began += a.url.find("/hang?") != std::string::npos;
        };
        ASSERT_TRUE(br::browser_navigate(ctl_, g(hostile.url("/hostile?250"))));
        ASSERT_TRUE(pump_until([&] { return began >= 250; }, 120000)) << began;
        const std::size_t pending = br::request_table_size_for_testing();
        EXPECT_GE(pending, 100u);  // most of them still wait (over 20 MB of addresses)
        EXPECT_LE(br::request_table_bytes_for_testing(), c.most_bytes)
            << pending << " requests pending";
        if (c.hook) {
            const auto hooked = std::count(hook_results_.begin(), hook_results_.end(), true);
            EXPECT_GE(hooked, 30);
            EXPECT_LT(hooked, 60);
        }
        on_began_ = nullptr;
        hook_ = nullptr;
        seen_.clear();
        br::browser_shutdown();
    }
}

}  // namespace
