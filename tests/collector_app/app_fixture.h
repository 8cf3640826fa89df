#pragma once
// A fixture that starts Quivero's main window in this process (the test thread is the GUI
// thread) and ends it the way the program ends: window closed, exit routines run.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "collector/app/main_window.h"
#include "collector/state/gbk.h"
#include "collector/state/globals.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/testing.h"
#include "platform/system/system.h"
#include "tests/support/pump.h"

namespace quivero::test {

namespace ui = platform::ui;
namespace sys = platform::sys;

// GBK -> UTF-8, for readable expectations.
std::string utf8(std::string_view gbk_text);

// A local moment of 2024-03-07.
sys::DateTime moment_at(int hour, int minute, int second);

// Every run-log line split into stamp and message (UTF-8); a line that does not have the
// form "【hh:mm:ss】message" fails the test.
struct LogLine {
    std::string stamp;    // "14:05:09"
    std::string message;  // UTF-8
};
std::vector<LogLine> parse_log(std::string_view log_gbk);

class AppTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    ui::ControlRef ctl(std::string_view name) const { return ui::control(window_, name); }
    // Messages of the run log (UTF-8), in order.
    std::vector<std::string> log_messages() const;
    // Messages logged after the first `skip` ones.
    std::vector<std::string> log_messages_after(std::size_t skip) const;
    // A row with these cells (UTF-8), appended; returns its index.
    int add_row(const std::vector<std::string>& cells_utf8, bool checked = false);
    // Handles events until `done` or about `timeout_ms` passed.
    static bool pump_until(const std::function<bool()>& done, int timeout_ms = 10000) {
        return support::pump_until(done, timeout_ms);
    }

    ui::WindowId window_ = 0;
    std::vector<std::string> browser_calls_;  // names of browser operations, in order
    std::vector<ui::testing::MessageBoxRequest> boxes_;
    // Answers the message boxes; the default fails the test (no box is expected).
    std::function<ui::MessageBoxResult(const ui::testing::MessageBoxRequest&)> answer_box_;
};

}  // namespace quivero::test
