#include "tests/runtime/runtime_fixture.h"

#include "platform/text/encoding.h"

namespace rt_test {

std::string g(std::string_view utf8) { return platform::text::utf8_to_gbk(utf8); }

std::string_view tiny_png() {
    static const char bytes[] =
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00"
        "\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63"
        "\x64\x60\xf8\x5f\x0f\x00\x02\x87\x01\x80\xeb\x47\xba\x92\x00\x00\x00\x00\x49\x45\x4e\x44"
        "\xae\x42\x60\x82";
    return std::string_view(bytes, sizeof bytes - 1);
}

void RuntimeTest::SetUp() {
    ASSERT_TRUE(ui::runtime_init());
    ASSERT_TRUE(ui::is_gui_thread());
}

void RuntimeTest::TearDown() {
    namespace t = ui::testing;
    t::set_message_box_responder({});
    t::set_clipboard_fails(false);
    t::set_open_file_responder({});
    t::set_window_shown_observer({});
    t::set_popup_menu_observer({});
    for (ui::WindowId id = 1; ui::testing::open_window_count() > 0 && id < 100000; ++id)
        if (ui::window_exists(id)) ui::close_window(id);
    ui::wait_pumping(1);
}

}  // namespace rt_test
