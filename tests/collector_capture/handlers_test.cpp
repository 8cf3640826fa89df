// The capture's event handlers fed with crafted page events and answers, in the real window,
// with no browser program (nothing is loaded; the events stand in for the page).
#include <algorithm>
#include <string>
#include <vector>

#include "collector/query/capture.h"
#include "collector/state/list_columns.h"
#include "tests/collector_capture/capture_fixture.h"

namespace quivero::test {
namespace {

using fakes::mobile::list_of;
using fakes::mobile::list_page_json;
using fakes::mobile::plain_works;
using fakes::mobile::Work;
using fakes::mobile::work_json;

class CaptureHandlersTest : public CaptureTest {
  protected:
    void SetUp() override {
        browser_path_ = kMissingBrowser;
        CaptureTest::SetUp();
        site_.set_user(kUid, {});
    }

    // Starts a capture of `kind` through 查询; the timer is then stopped so that only the
    // test's own ticks count.
    void start(ListKind kind) {
        if (ui::control_disabled(ctl("按钮1"))) stop();
        switch (kind) {
            case ListKind::post:
                query(kUid, 0);
                break;
            case ListKind::like:
                query(kUid, 1);
                break;
            case ListKind::music:
                query(site_.music_page_url(kMusicId));
                break;
            case ListKind::challenge:
                query(site_.challenge_page_url(kTopicId));
                break;
        }
        ui::set_timer_interval(ctl("时钟1"), 0);
        ASSERT_TRUE(globals().running);
    }

    // 停止, not parsing what is left.
    void stop() {
        answer_box_ = [](const ui::testing::MessageBoxRequest&) {
            return ui::MessageBoxResult::cancel;
        };
        ASSERT_TRUE(ui::testing::click(ctl("按钮2")));
        ASSERT_TRUE(wait_for_parse_end());
    }

    // The list request the page would make.
    std::string list_url(ListKind kind, const std::string& cursor = "0") const {
        const std::string base = "https://" + site_.authority();
        switch (kind) {
            case ListKind::post:
                return base + "/web/api/v2/aweme/post/?user_id=" + kUid +
                       "&count=21&max_cursor=" + cursor + "&aid=1128&screen_limit=3&_signature=x";
            case ListKind::like:
                return base + "/web/api/v2/aweme/like/?user_id=" + kUid +
                       "&count=21&max_cursor=" + cursor + "&aid=1128&screen_limit=3&_signature=x";
            case ListKind::music:
                return base + "/web/api/v2/music/list/aweme/?music_id=" + kMusicId +
                       "&count=9&cursor=" + cursor + "&screen_limit=3&_signature=x";
            case ListKind::challenge:
                return base + "/aweme/v1/challenge/aweme/?ch_id=" + kTopicId +
                       "&count=9&cursor=" + cursor + "&screen_limit=3&aid=1128";
        }
        return {};
    }

    // One answer as the page's hooked request hands it over.
    void answer(ListKind kind, const std::string& body_utf8, const std::string& cursor = "0") {
        const std::string url = list_url(kind, cursor);
        browser_request_began(url, 7);
        browser_load_ended(url, 7, body_utf8);
    }

    bool ended() const { return count_log("ID获取完成，开始解析") > 0; }
};

std::string body_of(const std::vector<std::string>& entries, const std::string& tail) {
    std::string out = "{\"status_code\":0,\"aweme_list\":[";
    for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? "," : "") + entries[i];
    return out + "]" + tail + "}";
}

TEST_F(CaptureHandlersTest, EachEntryBecomesOneRowWithItsSevenFields) {
    Work plain;
    plain.aweme_id = "6834554893426650382";
    plain.uri = "v0200fa40000brg8h5hh3ccl1jtvi3rg";
    plain.desc_json = "夏天的风 #旅行";
    plain.cover = "https://p3.example.invalid/dyn.webp";
    plain.digg_count = "250";
    plain.comment_count = "31";
    plain.share_count = "7";
    const std::string long_chinese = [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "长";  // 300 bytes of UTF-8
        return s;
    }();
    struct Case {
        const char* name;
        std::string desc_json;  // as it stands in the answer
        std::string desc_cell;  // UTF-8
    };
    const Case cases[] = {
        {"plain", plain.desc_json, plain.desc_json},
        {"escaped backslash before n", R"(saved in C:\\new\\notes)", R"(saved in C:\new\notes)"},
        {"line feeds and CR-LF", R"(line1\nline2\r\nline3)", "line1line2line3"},
        {"quotes and a tab", R"(say \"hi\"\tnow)", "say \"hi\"\tnow"},
        {"300 bytes of Chinese", long_chinese, long_chinese},
        {"character outside GBK", "smile 😀 end", "smile ?? end"},  // one ? per UTF-16 unit
        {"unicode escapes", R"(\u590f\u5929)", "夏天"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(ListKind::post);
        Work w = plain;
        w.desc_json = c.desc_json;
        Work second = plain;
        second.aweme_id = "6834554893426650383";
        // The neighbours of a hostile entry are not lost with it.
        answer(ListKind::post, body_of({work_json(plain), work_json(w), work_json(second)},
                                       ",\"max_cursor\":1,\"has_more\":true"));
        ASSERT_EQ(rows(), 3);
        EXPECT_EQ(cells(1),
                  (std::vector<std::string>{"2", plain.aweme_id, plain.uri, c.desc_cell,
                                            plain.cover, "", "250", "31", "7", "待下载"}));
        EXPECT_EQ(column(kColumnWorkId),
                  (std::vector<std::string>{plain.aweme_id, plain.aweme_id, second.aweme_id}));
        EXPECT_FALSE(ended());
    }
}

TEST_F(CaptureHandlersTest, EntriesWithoutWorkIdAddNoRowAndNumberingStaysConsecutive) {
    start(ListKind::challenge);
    std::vector<Work> works = plain_works(4);
    Work no_id = works[1];
    no_id.aweme_id.clear();
    const std::string empty_id_json = "{\"aweme_id\":\"\",\"desc\":\"x\"}";
    answer(ListKind::challenge,
           body_of({work_json(works[0]), work_json(no_id), empty_id_json, work_json(works[3])},
                   ",\"cursor\":1,\"has_more\":1"));
    EXPECT_EQ(column(kColumnIndex), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(column(kColumnWorkId),
              (std::vector<std::string>{works[0].aweme_id, works[3].aweme_id}));
    // Rows of a second answer number on from the rows there are.
    answer(ListKind::challenge,
           body_of({work_json(plain_works(1, 7100000000000000000LL)[0])},
                   ",\"cursor\":2,\"has_more\":1"),
           "1");
    EXPECT_EQ(column(kColumnIndex), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(CaptureHandlersTest, AnswerEndsTheCaptureByItsHasMoreOrAnEmptyList) {
    const std::vector<Work> two = plain_works(2);
    const std::string entries = body_of({work_json(two[0]), work_json(two[1])}, "");
    const std::string two_works = entries.substr(0, entries.size() - 1);  // without the '}'
    std::string huge = "{\"aweme_list\":[";
    const int huge_count = 2200;
    for (const Work& w : plain_works(huge_count)) {
        Work big = w;
        big.desc_json = std::string(400, 'd');
        huge += work_json(big) + ",";
    }
    huge.back() = ']';
    huge += ",\"has_more\":true}";
    ASSERT_GT(huge.size(), 1u << 20);
    struct Case {
        const char* name;
        ListKind kind;
        std::string body;
        int rows;
        bool ends;
    };
    const Case cases[] = {
        {"user true goes on", ListKind::post, two_works + ",\"has_more\":true}", 2, false},
        {"user false ends after its rows", ListKind::post, two_works + ",\"has_more\":false}", 2,
         true},
        {"likes false ends", ListKind::like, two_works + ",\"has_more\":false}", 2, true},
        {"user numeric 1 ends", ListKind::post, two_works + ",\"has_more\":1}", 2, true},
        {"user without has_more ends", ListKind::post, two_works + "}", 2, true},
        {"music true goes on", ListKind::music, two_works + ",\"has_more\":true}", 2, false},
        {"topic 1 goes on", ListKind::challenge, two_works + ",\"has_more\":1}", 2, false},
        {"topic 0 ends", ListKind::challenge, two_works + ",\"has_more\":0}", 2, true},
        {"topic true ends", ListKind::challenge, two_works + ",\"has_more\":true}", 2, true},
        {"empty list with more ends", ListKind::post, "{\"aweme_list\":[],\"has_more\":true}", 0,
         true},
        {"no list with more goes on", ListKind::post, "{\"status_code\":0,\"has_more\":true}", 0,
         false},
        {"not JSON ends", ListKind::post, "<html>error</html>", 0, true},
        {"empty body ends", ListKind::challenge, "", 0, true},
        {"over 1 MB", ListKind::post, huge, huge_count, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.kind);
        const std::size_t logged = log_messages().size();
        answer(c.kind, c.body);
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(globals().listing_finished.load(), c.ends);
        const std::vector<std::string> log = log_messages_after(logged);
        ASSERT_FALSE(log.empty());
        // The cursor part is the user lists' max_cursor; the other lists have none.
        const bool user_list = c.kind == ListKind::post || c.kind == ListKind::like;
        EXPECT_EQ(log.front(), std::string("<- ") + (user_list ? "0" : "") + "," +
                                   std::to_string(c.body.size()));
        EXPECT_EQ(count_log("ID获取完成，开始解析"), c.ends ? 1 : 0);
        if (c.ends) {
            EXPECT_TRUE(globals().parsing);
            // The parse loop runs on its own thread and fills in the addresses.
            ASSERT_TRUE(wait_for_log("解析完成"));
            for (int r = 0; r < rows(); ++r)
                EXPECT_EQ(cells(r)[kColumnAddress],
                          "https://cdn.example.invalid/" + cells(r)[kColumnUri] + ".mp4");
        }
        ASSERT_TRUE(wait_for_parse_end());
        ui::set_control_text(ctl("编辑框1"), "");
    }
}

TEST_F(CaptureHandlersTest, RequestsResetTheIdleCountAndOnlyWatchedOnesAreHooked) {
    start(ListKind::post);
    const std::string watched = list_url(ListKind::post);
    const std::string page_url = "https://" + site_.authority() + "/share/user/" + kUid;
    const std::string cover = "https://p3.example.invalid/cover.webp";
    const std::string likes = list_url(ListKind::like);
    struct Case {
        const char* name;
        std::string url;
        bool running;
        bool hooked;
        bool becomes_current_url;
    };
    const Case cases[] = {
        {"watched list request", watched, true, true, true},
        {"watched after 停止", watched, false, false, true},
        {"the page itself", page_url, true, false, false},
        {"a cover picture", cover, true, false, false},
        {"the other tab's list", likes, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        globals().running = c.running;
        globals().current_url = "before";
        globals().idle_ticks = 7;
        browser_calls_.clear();
        browser_request_began(c.url, 42);
        EXPECT_EQ(globals().idle_ticks.load(), 0);
        const bool hooked = std::find(browser_calls_.begin(), browser_calls_.end(),
                                      "browser_hook_request") != browser_calls_.end();
        EXPECT_EQ(hooked, c.hooked);
        EXPECT_EQ(globals().current_url, c.becomes_current_url ? c.url : "before");
    }
}

TEST_F(CaptureHandlersTest, AnswerOutsideTheCaptureIsLoggedButAddsNothing) {
    const std::string body = body_of({work_json(plain_works(1)[0])}, ",\"has_more\":false");
    struct Case {
        const char* name;
        ListKind capture;
        ListKind answer;
        bool stopped;
    };
    const Case cases[] = {
        // The works list while the likes are captured.
        {"other tab", ListKind::like, ListKind::post, false},
        // Hooked before 停止, answered after it.
        {"after 停止", ListKind::post, ListKind::post, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.capture);
        if (c.stopped) globals().running = false;
        const std::size_t logged = log_messages().size();
        browser_load_ended(list_url(c.answer, "35"), 3, body);
        EXPECT_EQ(log_messages_after(logged),
                  (std::vector<std::string>{"<- 35," + std::to_string(body.size())}));
        EXPECT_EQ(rows(), 0);
        EXPECT_FALSE(globals().listing_finished);
        globals().running = true;
    }
}

TEST_F(CaptureHandlersTest, ElevenQuietTicksEndTheCaptureOnce) {
    start(ListKind::challenge);
    for (int i = 0; i < 10; ++i) timer_ticked();
    EXPECT_FALSE(ended());
    // Any request of the page starts the count again.
    browser_request_began("https://p3.example.invalid/cover.webp", 1);
    for (int i = 0; i < 10; ++i) timer_ticked();
    EXPECT_FALSE(ended());
    timer_ticked();
    EXPECT_TRUE(ended());
    EXPECT_TRUE(globals().listing_finished);
    EXPECT_TRUE(globals().parsing);
    ASSERT_TRUE(wait_for_log("解析完成"));
    // An ended capture counts no more.
    for (int i = 0; i < 30; ++i) timer_ticked();
    EXPECT_EQ(count_log("ID获取完成，开始解析"), 1);
}

TEST_F(CaptureHandlersTest, TicksWhileAnAnswerIsReadAreNotQuiet) {
    start(ListKind::challenge);
    std::vector<std::string> entries;
    for (const Work& w : plain_works(20)) entries.push_back(work_json(w));
    // A slow machine: many ticks pass while the answer's rows go in.
    ui::testing::post_to_gui([] {
        for (int i = 0; i < 15; ++i) timer_ticked();
    });
    answer(ListKind::challenge, body_of(entries, ",\"cursor\":1,\"has_more\":1"));
    EXPECT_EQ(rows(), 20);
    EXPECT_FALSE(ended());
    for (int i = 0; i < 11; ++i) timer_ticked();
    EXPECT_TRUE(ended());
    ASSERT_TRUE(wait_for_parse_end());
}

TEST_F(CaptureHandlersTest, NewQueryStartsWithoutTheLastQuerysTicksAndHasMore) {
    struct Case {
        const char* name;
        ListKind kind;
    };
    const Case cases[] = {
        {"topic", ListKind::challenge}, {"user", ListKind::post}, {"music", ListKind::music}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What a stopped capture leaves: ten quiet ticks and a "more pages" answer.
        globals().idle_ticks = 10;
        globals().last_has_more = "-1";
        start(c.kind);
        EXPECT_EQ(globals().last_has_more, "");
        timer_ticked();
        EXPECT_FALSE(ended()) << "the first tick of a new capture ended it";
        EXPECT_FALSE(globals().listing_finished);
        EXPECT_EQ(globals().idle_ticks.load(), 1);
    }
}

// The list follows the capture: the newest row is in sight after each answer.
TEST_F(CaptureHandlersTest, EachAnswerScrollsItsLastRowIntoSight) {
    start(ListKind::post);
    const ui::ControlRef list = ctl("超级列表框1");
    const fakes::mobile::ListPlan plan = list_of(plain_works(120), 30);
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        answer(ListKind::post, list_page_json(plan, ListKind::post, page), std::to_string(page));
        ui::process_pending_events();
        const ui::testing::ControlState state = ui::testing::control_state(list);
        ASSERT_EQ(rows(), 30 * (page + 1));
        EXPECT_GT(state.first_visible_row, 30 * page) << "the list did not follow the rows";
        EXPECT_EQ(state.last_visible_row, rows() - 1);
    }
}

TEST_F(CaptureHandlersTest, AnswerOfAnEarlierQueryDoesNotFillTheNewList) {
    start(ListKind::post);
    const std::string url = list_url(ListKind::post);
    std::vector<std::string> entries;
    for (const Work& w : plain_works(50)) entries.push_back(work_json(w));
    const std::string body = body_of(entries, ",\"has_more\":false");
    // 查询 again while the first answer is still being added row by row.
    int pumps = 0;
    ui::testing::post_to_gui([&] {
        ++pumps;
        stop();
        ui::set_control_text(ctl("编辑框_id_uid"), "douyin");
        ui::testing::click(ctl("按钮1"));
    });
    browser_load_ended(url, 1, body);
    ASSERT_EQ(pumps, 1);
    EXPECT_LT(rows(), 50);
    EXPECT_EQ(rows(), 0) << "rows of the old answer went into the new list";
    EXPECT_FALSE(ended());
}

TEST_F(CaptureHandlersTest, AnswerArrivingWhileRowsAreAddedWaitsItsTurn) {
    start(ListKind::post);
    const std::vector<Work> works = plain_works(30);
    const fakes::mobile::ListPlan plan = list_of(works, 20);
    const std::string last_page = list_page_json(plan, ListKind::post, 1);
    int rows_when_next_came = -1;
    // The page's next answer comes while the first one's rows are still being added.
    ui::testing::post_to_gui([&] {
        rows_when_next_came = rows();
        answer(ListKind::post, last_page, "1");
    });
    answer(ListKind::post, list_page_json(plan, ListKind::post, 0));
    ASSERT_GT(rows_when_next_came, 0);
    ASSERT_LT(rows_when_next_came, 20);
    EXPECT_EQ(column(kColumnWorkId), ids_of(works));
    EXPECT_EQ(column(kColumnIndex).back(), "30");
    EXPECT_EQ(count_log("ID获取完成，开始解析"), 1);
    // The pass started at the end sees every row.
    ASSERT_TRUE(wait_for_log("解析完成"));
    for (int r = 0; r < rows(); ++r) EXPECT_FALSE(cells(r)[kColumnAddress].empty()) << r;
}

TEST(CapturePaging, NextRequestRaisesTheCursorInPlace) {
    struct Case {
        std::string url;
        std::string next;
    };
    const Case cases[] = {
        {"https://h/web/api/v2/music/list/aweme/"
         "?music_id=1&count=9&cursor=0&screen_limit=3&_signature=x",
         "https://h/web/api/v2/music/list/aweme/?music_id=1&count=9&cursor=9&_signature=x"},
        {"https://h/m/?music_id=1&count=9&cursor=18&_signature=x",
         "https://h/m/?music_id=1&count=9&cursor=27&_signature=x"},
        // Only the cursor parameter moves, not a max_cursor with the same digits.
        {"https://h/m/?max_cursor=18&music_id=1&cursor=1&x=2",
         "https://h/m/?max_cursor=18&music_id=1&cursor=10&x=2"},
        // The cursor as the last parameter still moves.
        {"https://h/m/?music_id=1&cursor=9", "https://h/m/?music_id=1&cursor=18"},
        {"https://h/m/?music_id=1&Screen_Limit=3&cursor=0&", "https://h/m/?music_id=1&cursor=9&"},
        // A value without digits, or none, counts as 0.
        {"https://h/m/?music_id=1&cursor=abc&x", "https://h/m/?music_id=1&cursor=9&x"},
        {"https://h/m/?music_id=1&cursor=&x", "https://h/m/?music_id=1&cursor=9&x"},
        {"https://h/m/?music_id=1&cursor=", "https://h/m/?music_id=1&cursor=9"},
        // Cursors beyond 32 bits are raised in 64-bit arithmetic ...
        {"https://h/m/?cursor_at=1&cursor=2147483647&x",
         "https://h/m/?cursor_at=1&cursor=2147483656&x"},
        {"https://h/m/?m=1&cursor=4294967295", "https://h/m/?m=1&cursor=4294967304"},
        {"https://h/m/?m=1&cursor=9223372036854775798",
         "https://h/m/?m=1&cursor=9223372036854775807"},
        {"https://h/m/?m=1&cursor=-9223372036854775808",
         "https://h/m/?m=1&cursor=-9223372036854775799"},
        // ... and paging stops where the cursor or the raised one leaves 64 bits.
        {"https://h/m/?m=1&cursor=9223372036854775799&x", ""},
        {"https://h/m/?m=1&cursor=9223372036854775807", ""},
        {"https://h/m/?m=1&cursor=9223372036854775808", ""},
        {"https://h/m/?m=1&cursor=-9223372036854775809", ""},
        {"https://h/m/?m=1&cursor=99999999999999999999999999&x", ""},
        // Only a parameter named exactly "cursor" is the cursor.
        {"https://h/m/?music_id=1&current=5&cursor=0&x",
         "https://h/m/?music_id=1&current=5&cursor=9&x"},
        {"https://h/m/?music_id=1&curator_sor=5&cursor=0",
         "https://h/m/?music_id=1&curator_sor=5&cursor=9"},
        {"https://h/m/?music_id=1&current=5&x", ""},
        {"https://h/m/?music_id=1&Cursor=5&x", ""},
        // Without a cursor there is nothing to page by: not a max_cursor, nor a first
        // parameter (the page's own request carries it after others).
        {"https://h/m/?music_id=1&count=9", ""},
        {"https://h/m/?music_id=1&max_cursor=18&x", ""},
        {"https://h/m/?cursor=0&music_id=1", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(next_paging_url(c.url), c.next);
    }
}

TEST(CaptureHosts, OnlyTheServicesOwnPagesAreLoaded) {
    const QuiveroSettings saved = quivero_settings();
    quivero_settings().share_host = "127.0.0.1:4431";
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://127.0.0.1:4431/share/music/1?x", true},
        {"HTTPS://127.0.0.1:4431/share/music/1", true},
        {"https://www.iesdouyin.com/share/music/1/?region=CN", true},
        {"https://douyin.com:443/share/music/1", true},
        // Plain http would load the page without a certificate check.
        {"http://www.douyin.com/share/challenge/1", false},
        {"HTTP://127.0.0.1:4431/share/music/1", false},
        {"https://127.0.0.1:4432/share/music/1", false},
        {"https://127.0.0.1/share/music/1", false},
        {"https://evil.example/share/music/1", false},
        {"https://www.douyin.com.evil.example/share/music/1", false},
        {"https://notdouyin.com/share/music/1", false},
        {"https://www.douyin.com@evil.example/share/music/1", false},
        {"https://evil.example\\@www.douyin.com/share/music/1", false},
        {"https://evil.example\\www.douyin.com/share/music/1", false},
        {"https://www.douyin.com:x/share/music/1", false},
        {"file:///etc/share/music/1", false},
        {"javascript://www.douyin.com/share/music/1", false},
        {"ftp://www.douyin.com/share/music/1", false},
        {"//www.douyin.com/share/music/1", false},
        {"https:///share/music/1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_service_page(c.url), c.allowed);
    }
    quivero_settings() = saved;
}

TEST_F(CaptureHandlersTest, ListLinkToAnotherHostOrOverHttpIsTurnedDown) {
    struct Case {
        const char* name;
        std::string target;
    };
    const std::string http_site = "http://" + site_.authority();
    const Case cases[] = {
        {"music elsewhere", "https://evil.example.invalid/share/music/1?x"},
        {"topic elsewhere", "https://evil.example.invalid/share/challenge/1/?x"},
        {"look-alike host", "https://www.douyin.com.evil.invalid/share/music/1"},
        {"user part", "https://www.douyin.com@evil.invalid/share/challenge/1"},
        {"share host, other port", "https://127.0.0.1:1/share/music/1"},
        // The share host itself, but without the certificate check of https.
        {"user over http", http_site + "/share/user/" + kUid + "?u_code=x"},
        {"music over http", http_site + "/share/music/" + kMusicId + "?region=CN"},
        {"topic over http", http_site + "/share/challenge/" + kTopicId + "/?region=CN"},
        {"user over HTTP", "HTTP://" + site_.authority() + "/share/user/" + kUid},
        {"service's domain over http", "http://www.iesdouyin.com/share/music/1/?region=CN"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t logged = log_messages().size();
        browser_calls_.clear();
        const std::string link = site_.add_short_link("r" + std::to_string(n++), c.target);
        site_.server().clear_requests();
        query(link);
        EXPECT_EQ(log_messages_after(logged), (std::vector<std::string>{"链接类型错误"}));
        EXPECT_FALSE(globals().running);
        EXPECT_FALSE(ui::control_disabled(ctl("按钮1")));
        EXPECT_TRUE(ui::control_disabled(ctl("按钮2")));
        EXPECT_TRUE(browser_calls_.empty()) << browser_calls_.front();
        // Only the short link was asked: no user page for a nickname either.
        for (const auto& r : site_.server().requests())
            EXPECT_EQ(r.path.rfind("/s/", 0), 0u) << r.path;
    }
    // Typed without a short link, and not a web address at all.
    for (const std::string& typed :
         {http_site + "/share/user/" + kUid, std::string("file:///tmp/share/music/1")}) {
        SCOPED_TRACE(typed);
        const std::size_t logged = log_messages().size();
        browser_calls_.clear();
        query(typed);
        EXPECT_EQ(log_messages_after(logged), (std::vector<std::string>{"链接类型错误"}));
        EXPECT_TRUE(browser_calls_.empty()) << browser_calls_.front();
    }
}

// No browser can be started: one line says why, and the capture ends by its idle rule.
TEST_F(CaptureHandlersTest, WithoutBrowserEachCaptureSaysSoAndEndsByTheIdleRule) {
    struct Case {
        const char* name;
        std::string input;
        int type_item;
        std::vector<std::string> log;
    };
    const std::string failure = browser_failure_line();
    const Case cases[] = {
        {"user works",
         kUid,
         0,
         {"获取方式：账号UID", "获取方式：用户-->作品", failure, "开始查询"}},
        {"user likes",
         kUid,
         1,
         {"获取方式：账号UID", "获取方式：用户-->收藏", failure, "开始查询"}},
        {"music", site_.music_page_url(kMusicId), 0, {"获取方式：音乐链接", "开始查询", failure}},
        {"topic",
         site_.challenge_page_url(kTopicId),
         0,
         {"获取方式：话题链接", "开始查询", failure}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t logged = log_messages().size();
        query(c.input, c.type_item);
        EXPECT_EQ(log_messages_after(logged), c.log);
        EXPECT_TRUE(globals().running);
        EXPECT_EQ(ui::timer_interval(ctl("时钟1")), 600);
        ASSERT_TRUE(wait_for_log("解析完成", static_cast<int>(1 + &c - cases), 15000));
        std::vector<std::string> expected = c.log;
        expected.push_back("ID获取完成，开始解析");
        expected.push_back("解析完成");
        EXPECT_EQ(log_messages_after(logged), expected);
        ASSERT_TRUE(wait_for_parse_end());
        EXPECT_FALSE(ui::control_disabled(ctl("按钮1")));
        EXPECT_TRUE(ui::control_disabled(ctl("按钮2")));
    }
}

}  // namespace
}  // namespace quivero::test
