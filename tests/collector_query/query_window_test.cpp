// 查询 through Quivero's real main window against the fake service: which road each input
// takes, the row a single-work lookup adds, and the requests on the wire.
#include <functional>
#include <string>
#include <vector>

#include "collector/query/lookup.h"
#include "collector/state/settings.h"
#include "tests/collector_app/app_fixture.h"
#include "tests/collector_query/query_fixture.h"

namespace quivero::test {
namespace {

class QueryWindowTest : public AppTest {
  protected:
    void SetUp() override {
        use_fake_service(fake_);
        // The list captures stop short of the browser here; they have their own suite.
        quivero_settings().browser_path = "/nonexistent/quivero-test/chromium";
        AppTest::SetUp();
    }
    void TearDown() override {
        AppTest::TearDown();
        restore_settings();
    }

    // Types `input` (UTF-8) into the input box and presses 查询.
    void query(const std::string& input) {
        ui::set_control_text(ctl("编辑框_id_uid"), gbk(input));
        ASSERT_TRUE(ui::testing::click(ctl("按钮1")));
    }
    std::vector<std::string> cells(int row) const {
        std::vector<std::string> out;
        for (int c = 0; c < 10; ++c)
            out.push_back(utf8(ui::list_view_cell(ctl("超级列表框1"), row, c)));
        return out;
    }
    int rows() const { return ui::list_view_row_count(ctl("超级列表框1")); }
    bool buttons_idle() const {
        return !ui::control_disabled(ctl("按钮1")) && ui::control_disabled(ctl("按钮2"));
    }
    bool buttons_running() const {
        return ui::control_disabled(ctl("按钮1")) && !ui::control_disabled(ctl("按钮2"));
    }

    FakeDouyin fake_;
};

// The row of the standard work as the lookup fills it.
std::vector<std::string> standard_row(const std::string& number) {
    const fakes::douyin::WorkFields f = standard_work_fields();
    return {number,  std::string(kWorkId),
            "",      f.description,
            f.cover, std::string(kPlayAddress),
            "250",   "31",
            "",      "待下载"};
}

TEST_F(QueryWindowTest, SingleWorkRoadsAddTheLookedUpRow) {
    add_standard_work(fake_);
    struct Case {
        const char* name;
        std::string input;
        const char* road_log;
    };
    const Case cases[] = {
        {"work ID", std::string(kWorkId), "获取方式：作品ID"},
        {"share link", fake_.add_redirect_link("Jc9aX2", fake_.video_page_url(kWorkId)),
         "获取方式：作品链接"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t logged = log_messages().size();
        query(c.input);
        ASSERT_EQ(rows(), 1);
        EXPECT_EQ(cells(0), standard_row("1"));
        EXPECT_EQ(log_messages_after(logged), (std::vector<std::string>{c.road_log, "获取完成"}));
        EXPECT_TRUE(buttons_idle());
        EXPECT_TRUE(globals().running);  // until 停止 or the idle end of the timer
        EXPECT_EQ(utf8(globals().download_subfolder.get()), "下载\\单个作品");
        EXPECT_EQ(globals().export_name, std::string(kWorkId));
    }
}

TEST_F(QueryWindowTest, LookupWithoutAddressKeepsTheRowAndSaysItFailed) {
    const fakes::douyin::WorkFields f = standard_work_fields();
    const std::string work(kWorkId);
    const std::string unknown = "7000000000000000009";
    add_standard_work(fake_);
    fake_.set_play_headers(std::string(kVideoId), {});  // the play API answers without redirect
    struct Case {
        const char* name;
        std::string work_id;
        std::vector<std::string> row;
    };
    const Case cases[] = {
        {"play API without redirect",
         work,
         {"1", work, "", f.description, f.cover, "", "250", "31", "", "待下载"}},
        {"unknown work", unknown, {"1", unknown, "", "", "", "", "", "", "", "待下载"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t logged = log_messages().size();
        query(c.work_id);
        ASSERT_EQ(rows(), 1);
        EXPECT_EQ(cells(0), c.row);
        EXPECT_EQ(log_messages_after(logged),
                  (std::vector<std::string>{"获取方式：作品ID", "获取失败"}));
        EXPECT_TRUE(buttons_idle());
    }
}

TEST_F(QueryWindowTest, UpdateModeRewritesCellsThreeToNine) {
    add_standard_work(fake_);
    const std::string work(kWorkId);
    add_row({"1", "7000000000000000001", "a"});
    const int row = add_row({"7", work, "v0200uri", "old", "old", "old", "9", "9", "9", "成功"});
    fetch_work_into_row(work, row);
    EXPECT_EQ(rows(), 2);
    std::vector<std::string> expected = standard_row("7");
    expected[2] = "v0200uri";
    EXPECT_EQ(cells(row), expected);
    EXPECT_EQ(cells(0)[1], "7000000000000000001");
    EXPECT_EQ(log_messages_after(1), (std::vector<std::string>{"获取完成"}));
    EXPECT_TRUE(buttons_idle());
}

struct DispatchCase {
    const char* name;
    std::function<std::string(FakeDouyin&)> input;  // stores what the road needs, gives the input
    std::vector<std::string> log;                   // after the start line
    bool buttons_running;                           // else idle
    bool running;
    int timer;
    std::string subfolder;  // "" = left as it was (empty)
    std::string export_name;
    int rows;
    std::vector<std::string> requests;
    std::string current_url_path;  // on the share host; "" = not checked
};

void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

const std::string kUid = "98765432101";
// The run-log line of a capture whose browser cannot start, whatever the reason it gives.
const std::string kNoBrowser = "浏览器启动失败：…";
const std::vector<std::string> kUserCapture = {"获取方式：用户-->作品", kNoBrowser, "开始查询"};
const std::string kWork(kWorkId);

std::vector<std::string> work_requests() {
    return {"share GET /share/video/" + kWork + "/", "share GET /web/api/v2/aweme/iteminfo/",
            "play GET /aweme/v1/play/"};
}
std::vector<std::string> with(std::vector<std::string> first,
                              const std::vector<std::string>& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

const DispatchCase kDispatchCases[] = {
    {"TextWithoutLink",
     [](FakeDouyin&) { return std::string("douyin"); },
     {"只支持用户UID/作品ID/链接"},
     false,
     false,
     600,
     "",
     "douyin",
     0,
     {},
     ""},
    {"NumberOfAnotherLength",
     [](FakeDouyin&) { return std::string("1234567890"); },
     {"只支持用户UID/作品ID/链接"},
     false,
     false,
     600,
     "",
     "1234567890",
     0,
     {},
     ""},
    {"WorkIdAbove64Bits",
     [](FakeDouyin&) { return std::string("9223372036854775808"); },
     {"只支持用户UID/作品ID/链接"},
     false,
     false,
     600,
     "",
     "9223372036854775808",
     0,
     {},
     ""},
    {"WorkIdWithLeadingZero",
     [](FakeDouyin&) { return std::string("0223372036854775807"); },
     {"只支持用户UID/作品ID/链接"},
     false,
     false,
     600,
     "",
     "0223372036854775807",
     0,
     {},
     ""},
    {"WorkId",
     [](FakeDouyin& f) {
         add_standard_work(f);
         return kWork;
     },
     {"获取方式：作品ID", "获取完成"},
     false,
     true,
     600,
     "下载\\单个作品",
     kWork,
     1,
     work_requests(),
     ""},
    {"Uid11Digits",
     [](FakeDouyin& f) {
         f.set_user_page("12345678901", fakes::douyin::user_page_html("小 明/Ming"));
         return std::string("12345678901");
     },
     with({"获取方式：账号UID"}, kUserCapture),
     true,
     true,
     600,
     "下载\\小明Ming",
     "12345678901",
     0,
     {"share GET /share/user/12345678901"},
     "/share/user/12345678901"},
    {"Uid12Digits",
     [](FakeDouyin& f) {
         f.set_user_page("123456789012", fakes::douyin::user_page_html(".."));
         return std::string("123456789012");
     },
     with({"获取方式：账号UID"}, kUserCapture),
     true,
     true,
     600,
     "下载\\",
     "123456789012",
     0,
     {"share GET /share/user/123456789012"},
     "/share/user/123456789012"},
    {"WorkLink",
     [](FakeDouyin& f) {
         add_standard_work(f);
         return f.add_redirect_link("Jc9aX2", f.video_page_url(kWork));
     },
     {"获取方式：作品链接", "获取完成"},
     false,
     true,
     600,
     "下载\\单个作品",
     kWork,
     1,
     with({"short HEAD /Jc9aX2/"}, work_requests()),
     ""},
    {"UserLink",
     [](FakeDouyin& f) {
         f.set_user_page(kUid, fakes::douyin::user_page_html("歌手:阿*蓝"));
         return f.add_redirect_link("Jc9aX3", f.user_page_url(kUid));
     },
     with({"获取方式：用户链接"}, kUserCapture),
     true,
     true,
     600,
     "下载\\歌手阿蓝",
     kUid,
     0,
     {"short HEAD /Jc9aX3/", "share GET /share/user/" + kUid},
     "/share/user/" + kUid},
    {"MusicLink",
     [](FakeDouyin& f) {
         return f.add_redirect_link("Jc9aX4", f.music_page_url("6812345678901234567"));
     },
     // Without a browser the timer comes back, so the idle rule ends the capture.
     {"获取方式：音乐链接", "开始查询", kNoBrowser},
     true,
     true,
     600,
     "下载\\音乐",
     "音乐",
     0,
     {"short HEAD /Jc9aX4/"},
     ""},
    {"TopicLink",
     [](FakeDouyin& f) {
         return f.add_redirect_link("Jc9aX5", f.challenge_page_url("1645645645645645"));
     },
     {"获取方式：话题链接", "开始查询", kNoBrowser},
     true,
     true,
     600,
     "下载\\话题",
     "话题",
     0,
     {"short HEAD /Jc9aX5/"},
     ""},
    {"OtherLink",
     [](FakeDouyin& f) {
         return f.add_redirect_link("Jc9aX6", f.share_server().url("/share/live/1/"));
     },
     {"链接类型错误"},
     false,
     false,
     600,
     "",
     "",
     0,
     {"short HEAD /Jc9aX6/"},
     ""},
    {"RelativeLocation",
     [](FakeDouyin& f) {
         return f.add_redirect_link("Jc9aX7", "/share/video/" + kWork + "/?region=CN");
     },
     {"链接类型错误"},
     false,
     false,
     600,
     "",
     "",
     0,
     {"short HEAD /Jc9aX7/"},
     ""},
    {"WorkPageWithoutRedirect",
     [](FakeDouyin& f) {
         add_standard_work(f);
         return f.video_page_url(kWork);
     },
     {"获取方式：作品链接", "获取完成"},
     false,
     true,
     600,
     "下载\\单个作品",
     kWork,
     1,
     with({"share HEAD /share/video/" + kWork + "/"}, work_requests()),
     ""},
    {"ContentLocationBeforeLocation",
     [](FakeDouyin& f) {
         add_standard_work(f);
         return f.add_short_link("Jc9aX8", {{"Content-Location", f.user_page_url(kUid)},
                                            {"Location", f.video_page_url(kWork)}});
     },
     {"获取方式：作品链接", "获取完成"},
     false,
     true,
     600,
     "下载\\单个作品",
     kWork,
     1,
     with({"short HEAD /Jc9aX8/"}, work_requests()),
     ""},
    {"TargetNamesWorkAndUser",
     [](FakeDouyin& f) {
         add_standard_work(f);
         return f.add_redirect_link(
             "Jc9aX9",
             f.share_server().url("/share/user/" + kUid + "/share/video/" + kWork + "/?region=CN"));
     },
     {"获取方式：作品链接", "获取完成"},
     false,
     true,
     600,
     "下载\\单个作品",
     kWork,
     1,
     with({"short HEAD /Jc9aX9/"}, work_requests()),
     ""},
    {"WorkTargetWithoutQuery",
     [](FakeDouyin& f) {
         return f.add_redirect_link("Jc9aXa", f.share_server().url("/share/video/" + kWork));
     },
     {"获取方式：作品链接", "获取失败，作品ID为空"},
     false,
     true,
     600,
     "下载\\单个作品",
     "",
     0,
     {"short HEAD /Jc9aXa/"},
     ""},
    {"UserTargetWithoutQuery",
     [](FakeDouyin& f) {
         return f.add_redirect_link("Jc9aXb", f.share_server().url("/share/user/" + kUid));
     },
     with({"获取方式：用户链接"}, kUserCapture),
     true,
     true,
     600,
     "下载\\",
     "",
     0,
     {"short HEAD /Jc9aXb/", "share GET /share/user/"},
     "/share/user/"},
    {"NotAWebAddress",
     [](FakeDouyin&) { return std::string("abc//def"); },
     {"链接类型错误"},
     false,
     false,
     600,
     "",
     "",
     0,
     {},
     ""},
};

class DispatchTest : public QueryWindowTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchTest, InputTakesItsRoad) {
    const DispatchCase& c = GetParam();
    const std::string input = c.input(fake_);
    query(input);

    std::vector<std::string> log = log_messages_after(1);
    for (std::string& line : log)
        if (line.starts_with("浏览器启动失败：")) line = kNoBrowser;
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(c.buttons_running ? buttons_running() : buttons_idle(), true)
        << "查询 disabled: " << ui::control_disabled(ctl("按钮1"))
        << ", 停止 disabled: " << ui::control_disabled(ctl("按钮2"));
    const QuiveroGlobals& g = globals();
    EXPECT_EQ(g.running.load(), c.running);
    EXPECT_EQ(ui::timer_interval(ctl("时钟1")), c.timer);
    EXPECT_EQ(utf8(g.download_subfolder.get()), c.subfolder);
    EXPECT_EQ(utf8(g.export_name), c.export_name);
    EXPECT_EQ(rows(), c.rows);
    EXPECT_EQ(request_summary(fake_), c.requests);
    if (!c.current_url_path.empty()) {
        EXPECT_EQ(g.current_url, "https://" + fake_.share_host() + c.current_url_path);
        EXPECT_EQ(g.user_uid, c.current_url_path.substr(std::string("/share/user/").size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, DispatchTest, ::testing::ValuesIn(kDispatchCases),
                         [](const ::testing::TestParamInfo<DispatchCase>& info) {
                             return std::string(info.param.name);
                         });

// Method, target, version and every header line in order, as the request table says.
void expect_request(const fakes::RecordedRequest& r, const std::string& method,
                    const std::string& base_url, const std::string& target,
                    const std::vector<std::string>& header_lines) {
    SCOPED_TRACE(method + " " + target);
    EXPECT_EQ(r.method, method);
    EXPECT_EQ(r.target, target);
    EXPECT_EQ(r.version, "HTTP/1.1");
    ASSERT_FALSE(r.header_lines.empty());
    EXPECT_EQ(r.header_lines[0], "Host: " + base_url.substr(std::string("https://").size()));
    EXPECT_EQ(header_lines_without_host(r), header_lines);
    EXPECT_EQ(r.body, "");
    EXPECT_TRUE(r.tls);
}

TEST_F(QueryWindowTest, RequestsAreTheServiceTableByteForByte) {
    add_standard_work(fake_);
    fake_.set_user_page(kUid, fakes::douyin::user_page_html("Ming"));
    const std::string link = fake_.add_redirect_link("Jc9aX2", fake_.video_page_url(kWork));
    query(link);
    query(kUid);

    const std::string share = fake_.share_server().base_url();
    const std::string play = fake_.play_server().base_url();
    const std::string short_host = fake_.short_link_server().base_url();
    const std::string share_page = "/share/video/" + kWork + "/?" + std::string(kShareQuery);
    const std::string item_info =
        "/web/api/v2/aweme/iteminfo/?item_ids=" + kWork + "&dytk=tk0123abc";
    const std::string play_api =
        "/aweme/v1/play/?video_id=" + std::string(kVideoId) + std::string(kPlayQueryTail);
    const std::string user_page = "/share/user/" + kUid;

    const std::vector<fakes::douyin::LoggedRequest> log = fake_.log();
    ASSERT_EQ(log.size(), 5u);
    expect_request(log[0].request, "HEAD", short_host, "/Jc9aX2/", messenger_header_lines(link));
    expect_request(log[1].request, "GET", share, share_page,
                   messenger_header_lines(share + share_page));
    expect_request(log[2].request, "GET", share, item_info,
                   default_header_lines(share + item_info));
    expect_request(log[3].request, "GET", play, play_api, messenger_header_lines(play + play_api));
    expect_request(log[4].request, "GET", share, user_page,
                   default_header_lines(share + user_page));
}

}  // namespace
}  // namespace quivero::test
