// The parse pass on a thread of its own (as a capture end starts it), and what happens to it
// when 停止, a new query, a second capture end or the window's end comes while it is in a row.
#include <string>
#include <vector>

#include "collector/query/parse_loop.h"
#include "tests/collector_parse/parse_fixture.h"

namespace quivero::test {
namespace {

using ui::MessageBoxResult;

constexpr const char* kAddressA = "https://cdn.test/a.mp4";
constexpr const char* kAddressB = "https://cdn.test/b.mp4";
constexpr const char* kAddressC = "https://cdn.test/c.mp4";
constexpr const char* kStale = "https://cdn.test/stale.mp4";

class ParseThreadTest : public ParseTest {
  protected:
    // What a capture end leaves before it starts the thread.
    void start_as_capture_end() {
        globals().running = true;
        globals().listing_finished = true;
        globals().parsing = true;
        ASSERT_TRUE(start_parse_thread());
    }
    static bool threads_done() {
        return sys::wait_for_threads(30000, [] { ui::process_pending_events(); });
    }
};

TEST_F(ParseThreadTest, APassOnItsOwnThreadFillsTheRowsAndLeavesTheButtonsIdle) {
    play_->set("uriA", {kAddressA});
    play_->set("uriB", {"", "", kAddressB});
    add_row(cells({"1", "7000000000000000001", "uriA"}));
    add_row(cells({"2", "7000000000000000002", "uriB", "", "", "", "7", "8", "9"}));
    set_buttons_running();
    const std::size_t before = log_messages().size();

    start_as_capture_end();
    ASSERT_TRUE(threads_done());

    EXPECT_EQ(row_utf8(0),
              cells({"1", "7000000000000000001", "uriA", "", "", kAddressA, "", "", "", "待下载"}));
    EXPECT_EQ(row_utf8(1), cells({"2", "7000000000000000002", "uriB", "", "", kAddressB, "7", "8",
                                  "9", "待下载"}));
    EXPECT_EQ(play_->count("uriB"), 3);
    EXPECT_EQ(log_messages_after(before), std::vector<std::string>{"解析完成"});
    EXPECT_TRUE(buttons_idle());
}

TEST_F(ParseThreadTest, StopWithOkWaitsForTheThreadPassAndDoesItsRowOnce) {
    // The thread is caught inside row 0; its late answer must not be written.
    play_->set("uriA", {kStale, kAddressA});
    play_->set("uriB", {kAddressB});
    play_->hold("uriA");
    add_row(cells({"1", "7000000000000000001", "uriA"}));
    add_row(cells({"2", "7000000000000000002", "uriB"}));
    set_buttons_running();
    start_as_capture_end();
    ASSERT_TRUE(play_->wait_held("uriA", 1));
    // The thread's request goes on only once the GUI's pass has begun (and waits for it).
    answer_box_ = [this](const ui::testing::MessageBoxRequest&) {
        std::shared_ptr<PlayScript> script = play_;
        ui::testing::post_to_gui([script] { script->release(); });
        return MessageBoxResult::ok;
    };
    const std::size_t before = log_messages().size();

    ASSERT_TRUE(ui::testing::click(ctl("按钮2")));
    ASSERT_TRUE(threads_done());

    EXPECT_EQ(log_messages_after(before),
              (std::vector<std::string>{"正在停止", "开始解析", "解析完成", "已停止"}));
    EXPECT_EQ(utf8(ui::list_view_cell(list(), 0, 5)), kAddressA);
    EXPECT_EQ(utf8(ui::list_view_cell(list(), 1, 5)), kAddressB);
    EXPECT_EQ(play_->count("uriA"), 2);
    EXPECT_EQ(play_->count("uriB"), 1) << "row 1 is looked up by one pass only";
    EXPECT_TRUE(buttons_idle());
}

TEST_F(ParseThreadTest, AThreadPassNeverWritesIntoAListThatReplacedItsOwn) {
    struct Case {
        const char* name;
        bool by_query;  // 查询 (which also resets the query flags) or a list simply refilled
        const char* new_uri;  // the new list's row 0
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"query", true, "uriN", {"只支持用户UID/作品ID/链接"}},
        // The same work in the same place: the rows belong to the new query all the same.
        {"query, same rows", true, "uriA", {"只支持用户UID/作品ID/链接"}},
        {"refilled", false, "uriN", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        play_->reset();
        play_->set("uriA", {kAddressA});
        play_->set("uriN", {kAddressB});
        play_->hold("uriA");
        ui::list_view_delete_all_rows(list());
        add_row(cells({"1", "7000000000000000001", "uriA"}));
        set_buttons_running();
        start_as_capture_end();
        ASSERT_TRUE(play_->wait_held("uriA", 1));
        const std::size_t before = log_messages().size();

        if (c.by_query) {
            ui::set_control_disabled(ctl("按钮1"), false);
            ui::set_control_text(ctl("编辑框_id_uid"), "douyin");
            ASSERT_TRUE(ui::testing::click(ctl("按钮1")));
        } else {
            ui::list_view_delete_all_rows(list());
        }
        add_row(cells({"1", "7000000000000000008", c.new_uri}));
        set_buttons_running();
        play_->release();
        ASSERT_TRUE(threads_done());

        EXPECT_EQ(row_utf8(0), cells({"1", "7000000000000000008", c.new_uri}));
        EXPECT_EQ(play_->count("uriN"), 0);
        EXPECT_EQ(log_messages_after(before), c.log) << "the old pass ends without a word";
        EXPECT_FALSE(ui::control_disabled(ctl("按钮2"))) << "the old pass leaves the buttons alone";
        EXPECT_TRUE(ui::control_disabled(ctl("按钮1")));
    }
}

TEST_F(ParseThreadTest, ASecondCaptureEndSupersedesThePassInProgress) {
    play_->set("uriA", {kStale, kAddressA});
    play_->set("uriB", {kAddressB});
    play_->set("uriC", {kAddressC});
    play_->hold("uriA");
    add_row(cells({"1", "7000000000000000001", "uriA"}));
    add_row(cells({"2", "7000000000000000002", "uriB"}));
    add_row(cells({"3", "7000000000000000003", "uriC"}));
    const std::size_t before = log_messages().size();
    start_as_capture_end();
    ASSERT_TRUE(play_->wait_held("uriA", 1));
    start_as_capture_end();
    // Let the second thread begin its pass before the first one's answer comes.
    ASSERT_TRUE(pump_until([] { return sys::running_thread_count() == 2; }));
    ui::wait_pumping(300);
    play_->release();
    ASSERT_TRUE(threads_done());

    EXPECT_EQ(log_messages_after(before), std::vector<std::string>{"解析完成"})
        << "one pass completes";
    EXPECT_EQ(utf8(ui::list_view_cell(list(), 0, 5)), kAddressA);
    EXPECT_EQ(utf8(ui::list_view_cell(list(), 1, 5)), kAddressB);
    EXPECT_EQ(utf8(ui::list_view_cell(list(), 2, 5)), kAddressC);
    EXPECT_EQ(play_->count("uriA"), 2);
    EXPECT_EQ(play_->count("uriB"), 1);
    EXPECT_EQ(play_->count("uriC"), 1);
}

TEST_F(ParseThreadTest, ClosingTheWindowEndsAThreadPassInsideItsRetries) {
    play_->set("uriA", {""});
    play_->set("uriB", {kAddressB});
    add_row(cells({"1", "7000000000000000001", "uriA"}));
    add_row(cells({"2", "7000000000000000002", "uriB"}));
    start_as_capture_end();
    ASSERT_TRUE(pump_until([this] { return play_->count("uriA") >= 3; }));

    ui::close_window(window_);
    const int at_close = play_->count("uriA");
    ASSERT_TRUE(threads_done());

    EXPECT_LE(play_->count("uriA"), at_close + 1) << "no retries after the window's end";
    EXPECT_EQ(play_->count("uriB"), 0);
}

}  // namespace
}  // namespace quivero::test
