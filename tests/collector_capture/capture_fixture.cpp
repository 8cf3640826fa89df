#include "tests/collector_capture/capture_fixture.h"

#include "collector/query/capture.h"
#include "collector/state/list_columns.h"
#include "platform/browser/browser.h"
#include "platform/http/http.h"

namespace quivero::test {

void CaptureTest::SetUp() {
    QuiveroSettings& s = quivero_settings();
    s.share_host = site_.authority();
    s.play_host = site_.authority();
    s.ca_file = fakes::TestPki::shared().ca_cert_file;
    s.browser_path = browser_path_;
    platform::http::set_extra_ca_file(s.ca_file);
    AppTest::SetUp();
}

void CaptureTest::TearDown() {
    AppTest::TearDown();
    set_capture_waits_for_testing(0, 0);
    quivero_settings() = QuiveroSettings{};
    platform::http::set_extra_ca_file({});
}

void ChromiumCaptureTest::SetUp() {
    CaptureTest::SetUp();
    answer_box_ = [](const ui::testing::MessageBoxRequest&) {
        return ui::MessageBoxResult::cancel;
    };
}

void ChromiumCaptureTest::expect_capture_end() {
    ASSERT_TRUE(wait_for_log("ID获取完成，开始解析", 1, 30000))
        << utf8(ui::control_text(ctl("编辑框1")));
    ASSERT_TRUE(wait_for_log("解析完成", 1, 60000));
    ASSERT_TRUE(wait_for_parse_end());
}

void CaptureTest::query(const std::string& input, int type_item) {
    ui::set_control_text(ctl("编辑框_id_uid"), gbk(input));
    ui::set_combo_box_current_index(ctl("组合框_类型"), type_item);
    ASSERT_TRUE(ui::testing::click(ctl("按钮1")));
}

int CaptureTest::rows() const { return ui::list_view_row_count(ctl("超级列表框1")); }

std::vector<std::string> CaptureTest::cells(int row) const {
    std::vector<std::string> out;
    for (int c = 0; c < 10; ++c)
        out.push_back(utf8(ui::list_view_cell(ctl("超级列表框1"), row, c)));
    return out;
}

std::vector<std::string> CaptureTest::column(int column) const {
    std::vector<std::string> out;
    for (int r = 0; r < rows(); ++r)
        out.push_back(utf8(ui::list_view_cell(ctl("超级列表框1"), r, column)));
    return out;
}

int CaptureTest::count_log(std::string_view message) const {
    int n = 0;
    for (const std::string& m : log_messages()) n += m == message;
    return n;
}

bool CaptureTest::wait_for_log(std::string_view message, int times, int timeout_ms) {
    return pump_until([&] { return count_log(message) >= times; }, timeout_ms);
}

std::string CaptureTest::browser_failure_line() {
    return "浏览器启动失败：" + utf8(platform::browser::browser_start_error());
}

bool CaptureTest::wait_for_parse_end(int timeout_ms) {
    return pump_until([] { return sys::running_thread_count() == 0; }, timeout_ms);
}

void CaptureTest::when(std::function<bool()> ready, std::function<void()> action) {
    auto step = std::make_shared<std::function<void()>>();
    *step = [ready = std::move(ready), action = std::move(action), weak = std::weak_ptr(step)] {
        if (ready()) {
            action();
            return;
        }
        if (auto self = weak.lock()) ui::testing::post_to_gui(*self, 20);
    };
    steps_.push_back(step);
    ui::testing::post_to_gui(*step, 20);
}

}  // namespace quivero::test
