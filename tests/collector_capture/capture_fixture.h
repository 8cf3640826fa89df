#pragma once
// Quivero's real main window against the fake mobile site: the share and play hosts point at
// it, the test CA is trusted, and the browser program is the one on PATH unless a test
// names another before the window starts.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "collector/state/settings.h"
#include "tests/collector_app/app_fixture.h"
#include "tests/fakes/mobile/fake_mobile.h"
#include "tests/support/processes.h"

namespace quivero::test {

using fakes::mobile::FakeMobileSite;
using fakes::mobile::ListKind;

// A browser program that does not exist.
inline constexpr const char* kMissingBrowser = "/nonexistent/quivero-test/chromium";

// The fake site's user, music track and topic.
inline constexpr const char* kUid = "12345678901";
inline constexpr const char* kMusicId = "6812345678901234567";
inline constexpr const char* kTopicId = "1645645645645645";

// The work IDs of the first `count` works (all by default), in order.
inline std::vector<std::string> ids_of(const std::vector<fakes::mobile::Work>& works,
                                       std::size_t count = static_cast<std::size_t>(-1)) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count && i < works.size(); ++i) out.push_back(works[i].aweme_id);
    return out;
}

class CaptureTest : public AppTest {
  protected:
    // Settings first, then the window (AppTest::SetUp).
    void SetUp() override;
    void TearDown() override;
    // Set in a test's own SetUp before CaptureTest::SetUp runs.
    std::string browser_path_;

    // Types `input` (UTF-8), picks the 获取类型 item and presses 查询.
    void query(const std::string& input, int type_item = 0);
    int rows() const;
    std::vector<std::string> cells(int row) const;  // the ten cells, UTF-8
    std::vector<std::string> column(int column) const;
    // How often `message` (UTF-8) stands in the run log.
    int count_log(std::string_view message) const;
    // Pumps until `message` stands in the run log `times` times.
    bool wait_for_log(std::string_view message, int times = 1, int timeout_ms = 20000);
    // The run-log line of a browser that cannot start (UTF-8).
    static std::string browser_failure_line();
    // Pumps until the parse pass a capture end started has finished.
    bool wait_for_parse_end(int timeout_ms = 30000);

    // Runs `action` on the GUI thread as soon as `ready` holds (checked every 20 ms), also
    // while a handler is waiting inside its pumps.
    void when(std::function<bool()> ready, std::function<void()> action);

    FakeMobileSite site_;
    std::vector<std::shared_ptr<std::function<void()>>> steps_;
};

// Whole captures in the real headless Chromium: a test that presses 停止 gets Cancel, so no
// parse pass starts from the box.
class ChromiumCaptureTest : public CaptureTest {
  protected:
    void SetUp() override;
    // Waits for the capture end and its parse pass.
    void expect_capture_end();
};

using support::descendant_processes;
using support::process_alive;

}  // namespace quivero::test
