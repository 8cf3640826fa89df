/*
 * Runs the program's main window inside the test process and drives it from the test. The global
 * settings are pointed at the fake service and a scratch folder before start_program is called,
 * because the window begins signing in at once. Teardown closes the window, runs the exit routines
 * and restores default settings, so nothing carries over to the next test.
 */
#include "tests/albarra_app/app_fixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/text/encoding.h"

namespace albarra::test {

std::string utf8(std::string_view gbk_text) { return platform::text::gbk_to_utf8(gbk_text); }

// mkdtemp fills in the X characters in place. If it fails, path_ stays empty and the destructor
// removes nothing.
ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "albarra-app-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

void AppTest::SetUp() {
    ASSERT_TRUE(ui::runtime_init());
    ui::testing::set_popup_menu_observer(
        [this](ui::WindowId, const std::string& name) { popups_.push_back(name); });
}

void AppTest::start() { start(fake_); }

void AppTest::start(const sso::FakeWeiboSso& fake, std::string_view sign_on_host) {
    AlbarraSettings& s = albarra_settings();
    s.sign_on_host = sign_on_host.empty() ? fake.sign_on_host() : std::string(sign_on_host);
    s.site_host = fake.site_host();
    s.photo_host = fake.site_host();
    s.ca_file = fakes::TestPki::shared().ca_cert_file;
    s.downloads_folder = downloads_.path();
    window_ = start_program();
    ASSERT_NE(window_, 0);
    ASSERT_EQ(globals().main_window.load(), window_);
}

// Can run twice, from the test and again from TearDown, since a window that is already gone is
// skipped.
void AppTest::finish() {
    if (window_ != 0 && ui::window_exists(window_)) ui::close_window(window_);
    pump_until([] { return ui::testing::open_window_count() == 0; });
    ui::testing::run_exit_routines();
}

void AppTest::TearDown() {
    finish();
    ui::testing::set_popup_menu_observer({});
    albarra_settings() = AlbarraSettings{};
}

bool AppTest::watch_status_until(const std::function<bool()>& done, int timeout_ms) {
    return pump_until(
        [&] {
            // Noted before done() is asked, so the text that ends the wait is recorded too.
            const std::string now = status();
            if (statuses_.empty() || statuses_.back() != now) statuses_.push_back(now);
            return done();
        },
        timeout_ms);
}

// Not the opposite of idle(): with only some of the controls grey, both are false.
bool AppTest::busy() const {
    for (std::string_view name : kBusyControls) {
        if (!ui::control_disabled(ctl(name))) return false;
    }
    return true;
}

bool AppTest::idle() const {
    for (std::string_view name : kBusyControls) {
        if (ui::control_disabled(ctl(name))) return false;
    }
    return true;
}

// The picture is recognised by its size alone.
bool AppTest::shows_qr() const {
    const auto p = picture();
    return p.has_picture && p.picture_width == sso::kQrSize && p.picture_height == sso::kQrSize;
}

bool AppTest::shows_avatar() const {
    const auto p = picture();
    return p.has_picture && p.picture_width == sso::kAvatarWidth &&
           p.picture_height == sso::kAvatarHeight;
}

}  // namespace albarra::test
