// The download menus through the real main window, against a local fake file server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "collector/download/download_queue.h"
#include "tests/collector_app/app_fixture.h"
#include "tests/fakes/fake_server.h"

namespace quivero::test {
namespace {

namespace fs = std::filesystem;

// A request handler that holds its answers until the test opens it.
class Gate {
  public:
    // Counts the caller as waiting, blocks it until open(), then answers. The count rises under
    // the mutex before the wait, so a test polling waiting() sees a request as soon as it is held.
    fakes::Reply pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        // The wait gives up the mutex while it blocks, so waiting() and open() can still run. The
        // predicate covers spurious wake-ups and a gate that is already open: open_ is never
        // reset, so later requests pass straight through.
        open_cv_.wait(lock, [&] { return open_; });
        --waiting_;
        return fakes::text_reply(200, "SLOW");
    }
    void open() {
        {
            // The flag changes under the mutex, so a pass() between its check of open_ and its
            // sleep cannot miss the notification. Notifying after the block spares the woken
            // threads a wait for this lock.
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        open_cv_.notify_all();
    }
    int waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable open_cv_;
    bool open_ = false;
    int waiting_ = 0;
};

// Gives each test its own run folder and a local server whose routes stand for the ways a download
// can end. Tests add rows to the list, call a menu function, and pump the window's messages until
// a log line or a status shows up.
class DownloadTest : public AppTest {
  protected:
    void SetUp() override {
        // The process id keeps test processes running in parallel apart, and the serial keeps
        // tests within one process apart: process 4242 uses qv-x8-4242-1, then qv-x8-4242-2.
        root_ = fs::temp_directory_path() /
                ("qv-x8-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_));
        fs::create_directories(root_);
        // Set before the base set-up, so that whatever it resolves against the run folder already
        // lands in this test's folder.
        sys::set_run_folder_for_testing(root_.string());
        AppTest::SetUp();
        server_.route("GET", "/ok", [](const fakes::RecordedRequest&) {
            return fakes::text_reply(200, "VIDEO");
        });
        server_.route("GET", "/missing", [](const fakes::RecordedRequest&) {
            return fakes::text_reply(404, "not found page");
        });
        server_.route("GET", "/broken", [](const fakes::RecordedRequest&) {
            return fakes::text_reply(500, "error page");
        });
        // Redirects to /ok with a full URL, so a row pointing here ends with the body of /ok.
        server_.route("GET", "/moved", [this](const fakes::RecordedRequest&) {
            return fakes::redirect_reply(302, server_.url("/ok"));
        });
        // Promises 1000 bytes, sends the 7 of "partial" and closes. The status is 200, so only the
        // length shows that the body is incomplete.
        server_.route("GET", "/cut", [](const fakes::RecordedRequest&) {
            fakes::Reply r;
            r.raw = std::string("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\npartial");
            r.close = true;
            return r;
        });
        server_.route("GET", "/slow",
                      [this](const fakes::RecordedRequest&) { return gate_.pass(); });
    }
    void TearDown() override {
        // A test that stops at a failed ASSERT can leave handlers blocked. Both holds are released
        // before the base tear-down, so that no request is still held while the application goes
        // down.
        gate_.open();
        stream_open_ = true;
        AppTest::TearDown();
        sys::set_run_folder_for_testing("");
        // The error_code overload keeps a failed clean-up from throwing out of the tear-down.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    ui::ControlRef list() const { return ctl("超级列表框1"); }
    // Column 9 holds the status text; it is converted to UTF-8 to compare with the literals in
    // this source.
    std::string status(int row) const { return utf8(ui::list_view_cell(list(), row, 9)); }
    bool logged(const std::string& message) const {
        const auto all = log_messages();
        return std::find(all.begin(), all.end(), message) != all.end();
    }
    // ASSERT_TRUE returns from this helper only, so the calling test runs on after a wait that
    // fails. The whole log is searched: a message that is already there ends the wait at once.
    void wait_logged(const std::string& message) {
        ASSERT_TRUE(pump_until([&] { return logged(message); }, 30000)) << message;
    }
    // Cells 0-5 and 9 of a row.
    int row(const std::string& id, const std::string& desc, const std::string& address,
            bool checked = false) {
        // The id goes to column 1, the description to 3, the address to 5, and the status starts
        // as 待下载. The result serves as the index of the new row.
        return add_row({"", id, "", desc, "", address, "", "", "", "待下载"}, checked);
    }
    // A missing file reads as an empty string, so comparing it with an expected body fails instead
    // of throwing.
    std::string read(const fs::path& p) const {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Every file name in the folder (a leftover temporary included).
    std::vector<std::string> files(const fs::path& folder) const {
        std::vector<std::string> out;
        // With the error_code a missing folder gives an empty list. Directory order is
        // unspecified, hence the sort before the names are compared.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }

    void open_stream() { stream_open_ = true; }
    bool gate_opened() const { return stream_open_; }
    static void sleep_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

    static inline int serial_ = 0;
    // Second hold, used by a streamed body. It is atomic because the test sets it while the
    // server's handler polls it.
    std::atomic<bool> stream_open_{false};
    fs::path root_;
    fakes::FakeServer server_{fakes::Security::plain};
    Gate gate_;
};

TEST_F(DownloadTest, OutcomesByAnswer) {
    // The backslashes in the setting become nested folders: the files are expected under
    // root_/下载/单个作品.
    globals().download_subfolder.set(gbk("下载\\单个作品"));
    const struct {
        const char* id;
        std::string address;
        const char* status;
        const char* body;  // of the final file; nullptr: no file
    } cases[] = {
        {"1", server_.url("/ok"), "成功", "VIDEO"},
        {"2", server_.url("/missing"), "失败", nullptr},
        {"3", server_.url("/broken"), "失败", nullptr},
        {"4", server_.url("/moved"), "成功", "VIDEO"},
        {"5", server_.url("/cut"), "失败", nullptr},
        {"6", "http://127.0.0.1:" + std::to_string(fakes::refused_port()) + "/x", "失败", nullptr},
        {"7", "file:///etc/passwd", "失败", nullptr},
        {"8", "", "空地址", nullptr},
    };
    // Rows are added in case order, so case i is row i, and its log line carries i + 1, the same
    // number as its id.
    for (const auto& c : cases) row(c.id, "d", c.address);
    // Remembers the length of the log, so that only lines written by this run are examined below.
    const std::size_t before = log_messages().size();
    menu_download_all_parsed();
    wait_logged("全部下载完成");

    const fs::path folder = root_ / "下载" / "单个作品";
    std::vector<std::string> expected_files;
    const std::vector<std::string> lines = log_messages_after(before);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.id);
        EXPECT_EQ(status(i), c.status);
        const fs::path file = folder / (std::string(c.id) + "_d.mp4");
        if (c.body) {
            EXPECT_EQ(read(file), c.body);
            // Collected in case order, 1_d.mp4 then 4_d.mp4, which is also the sorted order
            // files() returns.
            expected_files.push_back(file.filename());
        } else {
            EXPECT_FALSE(fs::exists(file));
        }
        const std::string line =
            std::string(std::string_view(c.status) == "成功" ? "下载成功==>" : "下载失败==>") +
            std::to_string(i + 1);
        const bool has_line = std::find(lines.begin(), lines.end(), line) != lines.end();
        // A row with an empty address gets its status but neither a success nor a failure line in
        // this mode.
        EXPECT_EQ(has_line, std::string_view(c.status) != "空地址") << line;
    }
    EXPECT_EQ(files(folder), expected_files) << "no partial or temporary file left";
    EXPECT_EQ(lines.back(), "全部下载完成");
    EXPECT_EQ(globals().active_downloads.load(), 0);
}

TEST_F(DownloadTest, CheckedModeSkipsUncheckedRowsButMarksEmptyAddresses) {
    // The four rows combine checked and unchecked with an address and without. Only row 0 is both
    // checked and has an address, hence the single request; row 2 is marked 空地址 although it is
    // unchecked.
    row("1", "a", server_.url("/ok"), true);
    row("2", "b", server_.url("/ok"), false);
    row("3", "c", "", false);
    row("4", "d", "", true);
    menu_download_checked();
    wait_logged("全部下载完成");
    EXPECT_EQ(status(0), "成功");
    EXPECT_EQ(status(1), "待下载");
    EXPECT_EQ(status(2), "空地址");
    EXPECT_EQ(status(3), "空地址");
    EXPECT_EQ(server_.request_count(), 1u);
    // No download_subfolder yet (no query): straight into the run folder.
    EXPECT_EQ(read(root_ / "1_a.mp4"), "VIDEO");
}

TEST_F(DownloadTest, AtMostFourAtATime) {
    for (int i = 0; i < 10; ++i) row(std::to_string(100 + i), "v", server_.url("/slow"));
    menu_download_all_parsed();
    // Four handlers blocked at once prove that four downloads run in parallel, not merely that
    // four were started one after another.
    ASSERT_TRUE(pump_until([&] { return gate_.waiting() == 4; }));
    // Time for a fifth start, were the limit not kept.
    pump_until([] { return false; }, 700);
    EXPECT_EQ(gate_.waiting(), 4);
    EXPECT_EQ(server_.request_count(), 4u);
    EXPECT_EQ(globals().active_downloads.load(), 4);
    int in_progress = 0;
    // Each comparison adds 1 or 0, so the sum is the number of rows shown as running; the other
    // six are still queued.
    for (int i = 0; i < 10; ++i) in_progress += status(i) == "下载中";
    EXPECT_EQ(in_progress, 4);
    EXPECT_FALSE(logged("全部下载完成"));

    // The gate stays open, so the four held requests finish and the six queued ones pass without
    // stopping, which gives 10 requests in all.
    gate_.open();
    wait_logged("全部下载完成");
    for (int i = 0; i < 10; ++i) EXPECT_EQ(status(i), "成功") << i;
    EXPECT_EQ(server_.request_count(), 10u);
    EXPECT_EQ(globals().active_downloads.load(), 0);
}

TEST_F(DownloadTest, QueueEndWaitsForOtherDownloads) {
    // This download starts from the selection and is held, so it is still running when the checked
    // run below has finished its own row.
    const int slow = row("1", "s", server_.url("/slow"));
    ui::list_view_set_current_row(list(), slow);
    menu_download_selected();
    ASSERT_TRUE(pump_until([&] { return gate_.waiting() == 1; }));
    row("2", "f", server_.url("/ok"), true);
    menu_download_checked();  // row 1 is unchecked: only row 2
    ASSERT_TRUE(pump_until([&] { return status(1) == "成功"; }));
    // A condition that is never true just keeps messages flowing for a while, giving a premature
    // completion line time to appear before its absence is checked.
    pump_until([] { return false; }, 300);
    EXPECT_FALSE(logged("全部下载完成"));
    gate_.open();
    wait_logged("全部下载完成");
    EXPECT_EQ(status(0), "成功");
}

TEST_F(DownloadTest, SelectedRow) {
    // No row selected: nothing is fetched or logged.
    row("1", "a", server_.url("/ok"));
    // Index -1 clears the selection.
    ui::list_view_set_current_row(list(), -1);
    const std::size_t before = log_messages().size();
    menu_download_selected();
    pump_until([] { return false; }, 300);
    EXPECT_EQ(server_.request_count(), 0u);
    EXPECT_EQ(log_messages().size(), before);

    // A row without address fails without a request.
    row("2", "b", "");
    ui::list_view_set_current_row(list(), 1);
    menu_download_selected();
    wait_logged("下载失败==>2");
    // The status is polled apart from the log line, so the test does not depend on which of the
    // two is written first. A selected row without address ends as 失败, unlike the 空地址 of the other
    // two menus.
    ASSERT_TRUE(pump_until([&] { return status(1) == "失败"; }));
    EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(DownloadTest, StaleRowIndexDoesNotWriteIntoANewRow) {
    row("1", "old", server_.url("/slow"));
    ui::list_view_set_current_row(list(), 0);
    menu_download_selected();
    ASSERT_TRUE(pump_until([&] { return gate_.waiting() == 1; }));
    EXPECT_EQ(status(0), "下载中");
    // 查询 replaced the list meanwhile.
    ui::list_view_delete_all_rows(list());
    // The new row takes index 0, the index the held download started with, so a write-back by
    // index alone would hit it.
    row("99", "new", server_.url("/ok"));
    gate_.open();
    wait_logged("下载成功==>1");
    // Waiting for the counter to reach 0 gives the late result its chance to touch the list before
    // the status is read.
    EXPECT_TRUE(pump_until([&] { return globals().active_downloads.load() == 0; }));
    EXPECT_EQ(status(0), "待下载");
    // The name comes from the row as it was when the download started, not from row 99, which now
    // stands at that index.
    EXPECT_EQ(read(root_ / "1_old.mp4"), "SLOW") << "the file of the work that was fetched";
}

// The video goes to disk as it arrives and appears under its name only whole.
TEST_F(DownloadTest, BodyIsWrittenAsItArrivesAndAppearsOnlyWhole) {
    constexpr int kPieces = 40;
    const std::string piece(256 << 10, 'v');  // 10 MiB in all
    // Both flags are shared with the handler by value, because the server belongs to the fixture
    // and outlives this test's local variables.
    auto sent = std::make_shared<std::atomic<int>>(0);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    server_.route("GET", "/video", [&, sent, stop](const fakes::RecordedRequest&) {
        fakes::Reply r;
        r.chunks = [this, piece, sent, stop]() -> std::string {
            // Half the video, then wait for the test to look at the folder.
            if (*sent == kPieces / 2) {
                while (!*stop && !gate_opened()) sleep_briefly();
            }
            // An empty piece ends the body. The counter is raised before the piece is returned, so
            // it counts pieces handed over, not pieces that have arrived.
            if (*stop || *sent >= kPieces) return {};
            ++*sent;
            return piece;
        };
        return r;
    });
    row("1", "big", server_.url("/video"));
    menu_download_all_parsed();
    // The handler parks once 20 of the 40 pieces are handed over, so the count cannot run past the
    // value waited for.
    ASSERT_TRUE(pump_until([&] { return *sent == kPieces / 2; }));
    // Half of it sits in a hidden temporary file; the final name does not exist yet.
    fs::path temporary;
    ASSERT_TRUE(pump_until([&] {
        for (const auto& e : fs::directory_iterator(root_)) {
            // One piece of slack is left because the last one counted may still be on its way: 19
            // pieces of 262144 bytes, 4980736 in all, must be in the file.
            if (e.path().filename().string().starts_with(".") &&
                fs::file_size(e.path()) >= piece.size() * (kPieces / 2 - 1)) {
                temporary = e.path();
                return true;
            }
        }
        return false;
    })) << "the body is written while it arrives";
    EXPECT_FALSE(fs::exists(root_ / "1_big.mp4"));
    EXPECT_EQ(status(0), "下载中");

    // Releases the parked handler, which then sends the other 20 pieces.
    open_stream();
    wait_logged("全部下载完成");
    *stop = true;
    EXPECT_EQ(status(0), "成功");
    EXPECT_EQ(fs::file_size(root_ / "1_big.mp4"), piece.size() * kPieces);
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(files(root_), std::vector<std::string>{"1_big.mp4"});
}

TEST_F(DownloadTest, StreamCutShortLeavesNothing) {
    server_.route("GET", "/dies", [](const fakes::RecordedRequest&) {
        fakes::Reply r;
        // Chunk sizes are hexadecimal: 100000 announces 1048576 bytes, but only 300000 follow
        // before the connection closes, and the closing zero-length chunk never comes.
        r.raw =
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
            "100000\r\n" +
            std::string(300000, 'x');
        r.close = true;
        return r;
    });
    // An earlier file under the same name is kept as it was.
    std::ofstream(root_ / "1_d.mp4") << "EARLIER";
    row("1", "d", server_.url("/dies"));
    menu_download_all_parsed();
    wait_logged("全部下载完成");
    EXPECT_EQ(status(0), "失败");
    EXPECT_EQ(read(root_ / "1_d.mp4"), "EARLIER");
    EXPECT_EQ(files(root_), std::vector<std::string>{"1_d.mp4"}) << "no temporary file left";
}

// 解析选中URI may look the address up again while the row downloads: still the same work.
TEST_F(DownloadTest, FinalStatusWhenTheAddressChangedMeanwhile) {
    row("1", "a", server_.url("/slow"));
    ui::list_view_set_current_row(list(), 0);
    menu_download_selected();
    ASSERT_TRUE(pump_until([&] { return gate_.waiting() == 1; }));
    // Column 5 is the address. The id and description stay the same, so the finished download must
    // still recognise its row; matching by address would leave the status at 下载中.
    ui::list_view_set_cell(list(), 0, 5, server_.url("/ok?again"));
    gate_.open();
    wait_logged("下载成功==>1");
    EXPECT_TRUE(pump_until([&] { return status(0) == "成功"; })) << status(0);
}

TEST_F(DownloadTest, HostileNicknameStaysInTheDownloadFolder) {
    // The parent steps are dropped from the setting, which leaves 下载/tmp below the run folder.
    globals().download_subfolder.set(gbk("下载\\..\\..\\..\\tmp"));
    row("1", "../../x", server_.url("/ok"));
    menu_download_all_parsed();
    wait_logged("全部下载完成");
    EXPECT_EQ(status(0), "成功");
    // The separators go and the dots stay: ../../x becomes ....x, so the name is a single path
    // component.
    EXPECT_EQ(read(root_ / "下载" / "tmp" / "1_....x.mp4"), "VIDEO");
}

}  // namespace
}  // namespace quivero::test
