// Captures in the real headless Chromium whose page or paging goes wrong: a page that fails to
// load, a music cursor at the edge of its range.
#include <string>
#include <string_view>
#include <vector>

#include "collector/query/capture.h"
#include "collector/state/list_columns.h"
#include "platform/browser/browser.h"
#include "tests/collector_capture/capture_fixture.h"

namespace quivero::test {
namespace {

using fakes::mobile::list_of;
using fakes::mobile::list_page_json;
using fakes::mobile::ListPlan;
using fakes::mobile::plain_works;
using fakes::mobile::Work;

class PageFaultTest : public ChromiumCaptureTest {
  protected:
    // Polls of the page's load state (the browser kit's observer counts them).
    int polls_ = 0;
};

// A page that cannot load (nothing listens, or its certificate is not trusted) ends the
// page wait as soon as the browser says so, not when the wait runs out: the capture goes on
// to its idle end without anyone pressing 停止.
TEST_F(PageFaultTest, FailedPageLoadEndsThePageWaitAtOnce) {
    fakes::FakeServer rogue(fakes::Security::tls_rogue);
    const std::string refused = "127.0.0.1:" + std::to_string(fakes::refused_port());
    struct Case {
        const char* name;
        std::string share_host;
        std::string input;
        int type_item;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"topic, connection refused",
         refused,
         "https://" + refused + "/share/challenge/" + kTopicId + "/?region=CN",
         0,
         {"获取方式：话题链接", "开始查询"}},
        {"user likes, untrusted certificate",
         rogue.authority(),
         kUid,
         1,
         {"获取方式：账号UID", "获取方式：用户-->收藏", "开始查询"}},
    };
    // Far more polls than a failure takes to be reported; a wait that did not see the failure
    // would poll on for the whole page-load wait (30 s), so 停止 is pressed after this many.
    constexpr int kPollLimit = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quivero_settings().share_host = c.share_host;
        ui::set_control_text(ctl("编辑框1"), "");
        polls_ = 0;
        platform::browser::set_call_observer_for_testing([this](std::string_view op) {
            if (op == "browser_is_loaded" && ++polls_ == kPollLimit)
                ui::testing::post_to_gui([this] { ui::testing::click(ctl("按钮2")); });
        });
        query(c.input, c.type_item);
        // 查询's handler has returned: the page wait is over.
        EXPECT_GE(polls_, 1);
        ASSERT_LT(polls_, kPollLimit) << "the page wait went on after the load had failed";
        EXPECT_TRUE(globals().running);
        EXPECT_EQ(log_messages(), c.log);
        expect_capture_end();
        std::vector<std::string> ended = c.log;
        ended.push_back("ID获取完成，开始解析");
        ended.push_back("解析完成");
        EXPECT_EQ(log_messages(), ended);
        EXPECT_EQ(rows(), 0);
    }
    // Nothing got past the certificate check.
    EXPECT_EQ(rogue.request_count(), 0u);
}

// The cursor of the page's own request is raised in 64 bits; where raising it leaves 64 bits,
// paging stops and the capture ends by its idle rule with the rows it has.
TEST_F(PageFaultTest, MusicCursorBeyond32BitsPagesOnAndOneThatCannotBeRaisedStops) {
    const std::vector<Work> works = plain_works(20);
    struct Case {
        const char* name;
        long long first_cursor;
        std::vector<long long> cursors;  // of the list requests, in order
        int rows;
    };
    const Case cases[] = {
        {"beyond 32 bits", 2147483647LL, {2147483647LL, 2147483656LL, 2147483665LL}, 20},
        {"no room for one more step", 9223372036854775800LL, {9223372036854775800LL}, 9},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListPlan plan = list_of(works, 9);
        plan.first_cursor = c.first_cursor;
        const std::string music = std::string(kMusicId) + std::to_string(n++);
        site_.set_list(ListKind::music, music, plan);
        ui::set_control_text(ctl("编辑框1"), "");
        const std::size_t requests_before = site_.list_requests(ListKind::music).size();
        query(site_.music_page_url(music));
        expect_capture_end();
        const std::vector<fakes::mobile::ListRequest> all = site_.list_requests(ListKind::music);
        std::vector<long long> cursors;
        for (std::size_t i = requests_before; i < all.size(); ++i) cursors.push_back(all[i].cursor);
        EXPECT_EQ(cursors, c.cursors);
        ASSERT_EQ(rows(), c.rows);
        EXPECT_EQ(column(kColumnWorkId),
                  ids_of(std::vector<Work>(works.begin(), works.begin() + c.rows)));
        EXPECT_EQ(count_log("ID获取完成，开始解析"), 1);
        EXPECT_FALSE(ui::control_disabled(ctl("按钮1")));
    }
}

}  // namespace
}  // namespace quivero::test
