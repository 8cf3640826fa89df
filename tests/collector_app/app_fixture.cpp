#include "tests/collector_app/app_fixture.h"

#include <chrono>

#include "platform/browser/browser.h"
#include "platform/text/encoding.h"

namespace quivero::test {

std::string utf8(std::string_view gbk_text) { return platform::text::gbk_to_utf8(gbk_text); }

sys::DateTime moment_at(int hour, int minute, int second) {
    sys::SystemTime st{2024, 3, 4, 7, hour, minute, second, 0};
    return sys::system_time_to_variant_time(st);
}

std::vector<LogLine> parse_log(std::string_view log_gbk) {
    std::vector<LogLine> lines;
    const std::string open = gbk("【");
    const std::string close = gbk("】");
    std::size_t pos = 0;
    while (pos < log_gbk.size()) {
        const std::size_t end = log_gbk.find("\r\n", pos);
        if (end == std::string_view::npos) {
            ADD_FAILURE() << "log line without CR-LF: " << utf8(log_gbk.substr(pos));
            break;
        }
        const std::string_view line = log_gbk.substr(pos, end - pos);
        pos = end + 2;
        const std::size_t head = open.size() + 8 + close.size();
        if (line.size() < head || line.substr(0, open.size()) != open ||
            line.substr(open.size() + 8, close.size()) != close) {
            ADD_FAILURE() << "malformed log line: " << utf8(line);
            continue;
        }
        lines.push_back({std::string(line.substr(open.size(), 8)), utf8(line.substr(head))});
    }
    return lines;
}

void AppTest::SetUp() {
    ASSERT_TRUE(ui::runtime_init());
    sys::set_clock_for_testing([] { return moment_at(14, 5, 9); });
    sys::set_locale_time_convention_for_testing(1);
    platform::browser::set_call_observer_for_testing(
        [this](std::string_view op) { browser_calls_.emplace_back(op); });
    answer_box_ = [](const ui::testing::MessageBoxRequest& r) {
        ADD_FAILURE() << "unexpected message box: " << utf8(r.text);
        return ui::MessageBoxResult::cancel;
    };
    ui::testing::set_message_box_responder([this](const ui::testing::MessageBoxRequest& r) {
        boxes_.push_back(r);
        return answer_box_(r);
    });
    window_ = start_program();
    ASSERT_NE(window_, 0);
    ASSERT_EQ(main_window(), window_);
}

void AppTest::TearDown() {
    if (window_ != 0 && ui::window_exists(window_)) ui::close_window(window_);
    pump_until([] { return ui::testing::open_window_count() == 0; });
    ui::testing::run_exit_routines();
    ui::testing::set_message_box_responder({});
    ui::testing::set_window_shown_observer({});
    ui::testing::set_popup_menu_observer({});
    ui::testing::set_clipboard_fails(false);
    platform::browser::set_call_observer_for_testing({});
    sys::set_clock_for_testing({});
    sys::set_locale_time_convention_for_testing(-1);
}

std::vector<std::string> AppTest::log_messages() const {
    std::vector<std::string> out;
    for (const LogLine& l : parse_log(ui::control_text(ctl("编辑框1")))) out.push_back(l.message);
    return out;
}

std::vector<std::string> AppTest::log_messages_after(std::size_t skip) const {
    std::vector<std::string> all = log_messages();
    if (skip >= all.size()) return {};
    return {all.begin() + static_cast<std::ptrdiff_t>(skip), all.end()};
}

int AppTest::add_row(const std::vector<std::string>& cells_utf8, bool checked) {
    const ui::ControlRef list = ctl("超级列表框1");
    const int row = ui::list_view_insert_row(list);
    for (std::size_t c = 0; c < cells_utf8.size(); ++c)
        ui::list_view_set_cell(list, row, static_cast<int>(c), gbk(cells_utf8[c]));
    ui::list_view_set_checked(list, row, checked);
    return row;
}

}  // namespace quivero::test
