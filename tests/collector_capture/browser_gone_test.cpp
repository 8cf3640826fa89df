// A browser that dies during a capture (killed for real), and one ended on purpose.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "collector/state/list_columns.h"
#include "platform/browser/browser.h"
#include "tests/collector_capture/capture_fixture.h"

namespace quivero::test {
namespace {

namespace br = platform::browser;
using fakes::mobile::list_of;
using fakes::mobile::ListPlan;
using fakes::mobile::plain_works;
using fakes::mobile::UserPlan;
using fakes::mobile::Work;

constexpr const char* kKilledLine = "浏览器意外退出：the browser was killed by signal 9 (SIGKILL)";

class BrowserGoneTest : public ChromiumCaptureTest {
  protected:
    int lines_starting(std::string_view prefix) const {
        int n = 0;
        for (const std::string& m : log_messages()) n += m.starts_with(prefix);
        return n;
    }
};

TEST_F(BrowserGoneTest, ABrowserKilledMidCaptureEndsItWithItsRowsAndTheNextCaptureGetsEveryRow) {
    const std::vector<Work> works = plain_works(300);
    struct Case {
        const char* name;
        ListKind kind;
        std::string id;
        int page_size;
        std::chrono::milliseconds delay;
    };
    const Case cases[] = {
        {"music", ListKind::music, kMusicId, 9, std::chrono::milliseconds(200)},
        {"user's works", ListKind::post, kUid, 20, std::chrono::milliseconds(300)},
    };
    site_.set_user(kUid, UserPlan{"Ming", false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListPlan plan = list_of(works, c.page_size);
        plan.delay = c.delay;
        site_.set_list(c.kind, c.id, plan);
        ui::set_control_text(ctl("编辑框1"), "");
        int killed = 0, rows_at_kill = 0;
        when([&] { return rows() >= 2 * c.page_size; },
             [&] {
                 killed = br::browser_process_id_for_testing();
                 rows_at_kill = rows();
                 kill(killed, SIGKILL);
             });
        query(c.kind == ListKind::music ? site_.music_page_url(c.id) : c.id);
        ASSERT_TRUE(wait_for_log("解析完成", 1, 60000)) << utf8(ui::control_text(ctl("编辑框1")));
        ASSERT_TRUE(wait_for_parse_end());
        ASSERT_GT(killed, 0);
        // One line says why, then the capture ends as a capture ends.
        const std::vector<std::string> log = log_messages();
        EXPECT_EQ(lines_starting("浏览器意外退出："), 1);
        const auto at = std::find(log.begin(), log.end(), kKilledLine);
        ASSERT_NE(at, log.end()) << utf8(ui::control_text(ctl("编辑框1")));
        EXPECT_EQ(std::vector<std::string>(at + 1, log.end()),
                  (std::vector<std::string>{"ID获取完成，开始解析", "解析完成"}));
        // The rows it had stay, their addresses found.
        EXPECT_GE(rows(), rows_at_kill);
        EXPECT_LT(rows(), 300);
        EXPECT_EQ(column(kColumnWorkId), ids_of(works, static_cast<std::size_t>(rows())));
        for (const std::string& address : column(kColumnAddress)) EXPECT_FALSE(address.empty());
        EXPECT_FALSE(ui::control_disabled(ctl("按钮1")));
        EXPECT_TRUE(ui::control_disabled(ctl("按钮2")));
        EXPECT_FALSE(globals().running.load());
        EXPECT_TRUE(globals().listing_finished.load());

        // The next 查询 of a UID starts another browser and gets the whole list.
        const std::vector<Work> next = plain_works(45, 7300000000000000000LL);
        site_.set_list(ListKind::post, kUid, list_of(next, 20));
        const std::size_t logged = log_messages().size();
        query(kUid);
        ASSERT_TRUE(wait_for_log("解析完成", 2, 60000)) << utf8(ui::control_text(ctl("编辑框1")));
        ASSERT_TRUE(wait_for_parse_end());
        EXPECT_EQ(column(kColumnWorkId), ids_of(next, next.size()));
        EXPECT_NE(br::browser_process_id_for_testing(), killed);
        const std::vector<std::string> after = log_messages_after(logged);
        EXPECT_EQ(std::count(after.begin(), after.end(), "ID获取完成，开始解析"), 1);
        EXPECT_EQ(lines_starting("浏览器意外退出："), 1);
    }
}

TEST_F(BrowserGoneTest, ABrowserShutDownOnPurposeLogsNoExit) {
    ListPlan plan = list_of(plain_works(300), 9);
    plan.delay = std::chrono::milliseconds(200);
    site_.set_list(ListKind::music, kMusicId, plan);
    when([&] { return rows() >= 9; }, [] { br::browser_shutdown(); });
    query(site_.music_page_url(kMusicId));
    pump_until([] { return false; }, 1500);
    EXPECT_EQ(lines_starting("浏览器意外退出："), 0);
    ASSERT_TRUE(ui::testing::click(ctl("按钮2")));
    EXPECT_EQ(lines_starting("浏览器意外退出："), 0);
    EXPECT_EQ(log_messages().back(), "已停止");
}

}  // namespace
}  // namespace quivero::test
