// Whole captures of the fake mobile site in the real headless Chromium, through the window.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "collector/query/capture.h"
#include "collector/state/list_columns.h"
#include "tests/collector_capture/capture_fixture.h"

namespace quivero::test {
namespace {

using fakes::mobile::list_of;
using fakes::mobile::list_page_json;
using fakes::mobile::ListPlan;
using fakes::mobile::plain_works;
using fakes::mobile::UserPlan;
using fakes::mobile::Work;
using fakes::mobile::work_json;
using Clock = std::chrono::steady_clock;

// The row a plain work becomes once the parse loop has found its address.
std::vector<std::string> parsed_row(int number, const Work& w) {
    return {std::to_string(number),
            w.aweme_id,
            w.uri,
            w.desc_json,
            w.cover,
            "https://cdn.example.invalid/" + w.uri + ".mp4",
            w.digg_count,
            w.comment_count,
            w.share_count,
            "待下载"};
}

// "<- cursor,length" of each page's answer.
std::vector<std::string> answer_lines(const ListPlan& plan, ListKind kind, int pages,
                                      bool cursor_in_line) {
    std::vector<std::string> out;
    for (int p = 0; p < pages; ++p)
        out.push_back("<- " + (cursor_in_line ? std::to_string(p) : std::string()) + "," +
                      std::to_string(list_page_json(plan, kind, p).size()));
    return out;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class BrowserCaptureTest : public ChromiumCaptureTest {
  protected:
    // Each case of a table starts with an empty run log.
    void clear_log() { ui::set_control_text(ctl("编辑框1"), ""); }
};

TEST_F(BrowserCaptureTest, UserListsArrivePageByPageAndEndByHasMore) {
    const std::vector<Work> works = plain_works(45);
    const std::vector<Work> likes = plain_works(25, 7100000000000000000LL);
    const ListPlan works_plan = list_of(works, 20);
    const ListPlan likes_plan = list_of(likes, 20);
    struct Case {
        const char* name;
        bool musician;
        int type_item;
        const char* road;
        ListKind kind;
        const ListPlan* plan;
        const std::vector<Work>* rows;
        int pages;
    };
    const Case cases[] = {
        {"works", false, 0, "获取方式：用户-->作品", ListKind::post, &works_plan, &works, 3},
        {"likes", false, 1, "获取方式：用户-->收藏", ListKind::like, &likes_plan, &likes, 2},
        {"musician's works", true, 0, "获取方式：用户-->作品", ListKind::post, &works_plan, &works,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        site_.set_user(kUid, UserPlan{"Ming", c.musician});
        site_.set_list(ListKind::post, kUid, works_plan);
        site_.set_list(ListKind::like, kUid, likes_plan);
        clear_log();
        const std::size_t logged = 0;
        query(kUid, c.type_item);
        EXPECT_EQ(globals().is_musician.load(), c.musician);
        expect_capture_end();
        ASSERT_EQ(rows(), static_cast<int>(c.rows->size()))
            << utf8(ui::control_text(ctl("编辑框1")));
        EXPECT_EQ(column(kColumnWorkId), ids_of(*c.rows));
        for (int r : {0, 19, 20, rows() - 1}) EXPECT_EQ(cells(r), parsed_row(r + 1, (*c.rows)[r]));
        EXPECT_EQ(log_messages_after(logged),
                  concat(concat({"获取方式：账号UID", c.road, "开始查询"},
                                answer_lines(*c.plan, c.kind, c.pages, true)),
                         {"ID获取完成，开始解析", "解析完成"}));
        EXPECT_EQ(utf8(globals().download_subfolder.get()), "下载\\Ming");
        EXPECT_FALSE(ui::control_disabled(ctl("按钮1")));
        EXPECT_TRUE(ui::control_disabled(ctl("按钮2")));
    }
}

TEST_F(BrowserCaptureTest, MusicPagesOneRequestAtATimeWithThePagesCookie) {
    const std::vector<Work> works = plain_works(40);
    ListPlan plan = list_of(works, 9);
    plan.delay = std::chrono::milliseconds(150);
    site_.set_list(ListKind::music, kMusicId, plan);
    const std::size_t logged = log_messages().size();
    query(site_.add_short_link("m1", site_.music_page_url(kMusicId)));
    expect_capture_end();
    ASSERT_EQ(rows(), 40);
    EXPECT_EQ(column(kColumnWorkId), ids_of(works));
    EXPECT_EQ(cells(39), parsed_row(40, works[39]));

    const std::vector<fakes::mobile::ListRequest> requests = site_.list_requests(ListKind::music);
    std::vector<long long> cursors;
    for (const auto& r : requests) cursors.push_back(r.cursor);
    // The page's own request, then one paging request per answer read; none past the end.
    EXPECT_EQ(cursors, (std::vector<long long>{0, 9, 18, 27, 36}));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(requests[i].target);
        EXPECT_EQ(requests[i].in_flight, 1);
        EXPECT_EQ(requests[i].target.find("screen_limit") == std::string::npos, i > 0);
        EXPECT_NE(requests[i].cookie.find("ttwid=t"), std::string::npos);
        EXPECT_TRUE(requests[i].referer.starts_with(
            site_.server().url("/share/music/" + std::string(kMusicId))));
    }
    EXPECT_EQ(log_messages_after(logged),
              concat(concat({"获取方式：音乐链接", "开始查询"},
                            answer_lines(plan, ListKind::music, 5, false)),
                     {"ID获取完成，开始解析", "解析完成"}));
    EXPECT_EQ(ui::timer_interval(ctl("时钟1")), 0);
}

TEST_F(BrowserCaptureTest, TopicPagesByScrollingUntilHasMoreIsZero) {
    const std::vector<Work> works = plain_works(20);
    const ListPlan plan = list_of(works, 9);
    site_.set_list(ListKind::challenge, kTopicId, plan);
    const std::size_t logged = log_messages().size();
    query(site_.add_short_link("t1", site_.challenge_page_url(kTopicId)));
    expect_capture_end();
    EXPECT_EQ(column(kColumnWorkId), ids_of(works));
    EXPECT_EQ(log_messages_after(logged),
              concat(concat({"获取方式：话题链接", "开始查询"},
                            answer_lines(plan, ListKind::challenge, 3, false)),
                     {"ID获取完成，开始解析", "解析完成"}));
}

TEST_F(BrowserCaptureTest, HostileAnswersLoseNothingElseAndEachEndRuleHolds) {
    std::vector<Work> hostile = plain_works(6);
    hostile[0].desc_json = R"(C:\\new\\nothing \"quoted\")";
    hostile[1].desc_json = R"(first\nsecond\r\nthird)";
    for (int i = 0; i < 100; ++i) hostile[2].desc_json += "话";
    hostile[3].aweme_id.clear();
    hostile[4].desc_json = R"(\u003cb\u003e</script><script>x()</script>)";
    std::vector<std::string> hostile_cells = {
        "C:\\new\\nothing \"quoted\"", "firstsecondthird", hostile[2].desc_json,
        "<b></script><script>x()</script>", hostile[5].desc_json};
    const std::vector<Work> big = plain_works(150, 7200000000000000000LL);
    std::string huge = "{\"aweme_list\":[";
    for (const Work& w : big) {
        Work b = w;
        b.desc_json = std::string(7200, 'd');
        huge += work_json(b) + ",";
    }
    huge.back() = ']';
    huge += ",\"cursor\":2,\"has_more\":0}";
    ASSERT_GT(huge.size(), 1u << 20);

    struct Case {
        const char* name;
        std::map<int, std::string> raw_pages;  // after the hostile first page
        int rows;
        bool idle_end;
    };
    const Case cases[] = {
        {"over 1 MB last page", {{1, huge}}, 5 + 150, false},
        {"not JSON", {{1, "<html>busy</html>"}}, 5, false},
        {"empty list", {{1, "{\"aweme_list\":[],\"cursor\":2,\"has_more\":1}"}}, 5, false},
        // No list at all: the answer does not end it, the page asks no more, the idle rule does.
        {"no aweme_list", {{1, "{\"status_code\":0,\"has_more\":1}"}}, 5, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListPlan plan = list_of(hostile, 6);
        plan.raw_pages = c.raw_pages;
        // Page 0 says "more" whatever the entries.
        plan.raw_pages[0] = list_page_json(list_of(hostile, 100), ListKind::challenge, 0);
        plan.raw_pages[0].replace(plan.raw_pages[0].rfind("\"has_more\":0"), 12, "\"has_more\":1");
        const std::string topic = std::string(kTopicId) + std::to_string(n++);
        site_.set_list(ListKind::challenge, topic, plan);
        clear_log();
        const auto started = Clock::now();
        query(site_.challenge_page_url(topic));
        expect_capture_end();
        const auto took = Clock::now() - started;
        ASSERT_EQ(rows(), c.rows);
        for (int r = 0; r < 5; ++r) EXPECT_EQ(cells(r)[kColumnDescription], hostile_cells[r]);
        EXPECT_EQ(column(kColumnIndex).back(), std::to_string(c.rows));
        EXPECT_EQ(count_log("ID获取完成，开始解析"), 1);
        if (c.idle_end) {
            EXPECT_GT(took, std::chrono::milliseconds(6000));
        }
    }
}

TEST_F(BrowserCaptureTest, StopMidCaptureEndsPagingAndAddsNoMoreRows) {
    ListPlan plan = list_of(plain_works(300), 9);
    plan.delay = std::chrono::milliseconds(200);
    site_.set_list(ListKind::music, kMusicId, plan);
    std::size_t requests_at_stop = 0;
    int rows_at_stop = 0;
    when([&] { return rows() >= 18; },
         [&] {
             ui::testing::click(ctl("按钮2"));
             requests_at_stop = site_.list_requests(ListKind::music).size();
             rows_at_stop = rows();
         });
    const auto started = Clock::now();
    query(site_.music_page_url(kMusicId));
    // 查询's handler returns once the paging has seen 停止.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(15));
    ASSERT_GT(requests_at_stop, 0u);
    pump_until([] { return false; }, 1500);
    EXPECT_EQ(site_.list_requests(ListKind::music).size(), requests_at_stop);
    EXPECT_EQ(rows(), rows_at_stop);
    EXPECT_LT(rows(), 300);
    EXPECT_EQ(count_log("ID获取完成，开始解析"), 0);
    EXPECT_EQ(log_messages().back(), "已停止");
}

TEST_F(BrowserCaptureTest, PageThatNeverLoadsEndsItsWait) {
    site_.set_challenge_never_loads(kTopicId);
    struct Case {
        const char* name;
        int load_wait_ms;
        bool stop_at_once;
    };
    const Case cases[] = {
        {"wait runs out, idle rule ends", 2000, false},
        {"停止 during the wait", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_capture_waits_for_testing(c.load_wait_ms, 0);
        clear_log();
        if (c.stop_at_once)
            when([&] { return site_.server().request_count() > 0; },
                 [&] { ui::testing::click(ctl("按钮2")); });
        const std::size_t logged = log_messages().size();
        const auto started = Clock::now();
        query(site_.challenge_page_url(kTopicId));
        const auto took = Clock::now() - started;
        EXPECT_LT(took, std::chrono::milliseconds(c.stop_at_once ? 5000 : c.load_wait_ms + 3000));
        if (c.stop_at_once) {
            EXPECT_EQ(log_messages_after(logged),
                      (std::vector<std::string>{"获取方式：话题链接", "开始查询", "正在停止",
                                                "选择了不解析", "已停止"}));
            continue;
        }
        EXPECT_GE(took, std::chrono::milliseconds(c.load_wait_ms));
        expect_capture_end();
        EXPECT_EQ(log_messages_after(logged),
                  (std::vector<std::string>{"获取方式：话题链接", "开始查询",
                                            "ID获取完成，开始解析", "解析完成"}));
        EXPECT_EQ(rows(), 0);
    }
}

TEST_F(BrowserCaptureTest, ClosingTheWindowMidCaptureExitsAndLeavesNoBrowser) {
    ListPlan plan = list_of(plain_works(300), 9);
    plan.delay = std::chrono::milliseconds(200);
    site_.set_list(ListKind::music, kMusicId, plan);
    std::vector<int> browser_processes;
    ui::testing::post_to_gui([&] { query(site_.music_page_url(kMusicId)); });
    when([&] { return rows() >= 9; },
         [&] {
             browser_processes = descendant_processes();
             ui::testing::close_by_user(window_);
         });
    EXPECT_EQ(ui::message_loop(), 0);
    EXPECT_FALSE(browser_processes.empty());
    EXPECT_TRUE(pump_until([] { return descendant_processes().empty(); }, 5000))
        << descendant_processes().size() << " processes left";
    // Its children too, which would have gone to init had the browser been killed alone.
    for (int pid : browser_processes) EXPECT_FALSE(process_alive(pid)) << pid;
}

}  // namespace
}  // namespace quivero::test
