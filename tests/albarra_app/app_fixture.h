#pragma once
// A fixture that starts Albarra's main window in this process (the test thread is the GUI
// thread) against the fake sign-on service, and ends it the way the program ends: window
// closed (the orderly stop), exit routines run.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "downloader/app/main_window.h"
#include "downloader/state/gbk.h"
#include "downloader/state/globals.h"
#include "downloader/state/settings.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/testing.h"
#include "tests/fakes/weibo_sso/fake_weibo_sso.h"
#include "tests/support/pump.h"

namespace albarra::test {

namespace ui = platform::ui;
namespace sso = fakes::weibo_sso;

// GBK -> UTF-8, for readable expectations.
std::string utf8(std::string_view gbk_text);

// A fresh folder under the temporary folder, removed when the object goes.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

class AppTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Points the settings at the fake and loads the window (its sign-in starts at once).
    void start();
    // The same against another fake (one made for a case of a table); a sign-on host given
    // replaces the fake's.
    void start(const sso::FakeWeiboSso& fake, std::string_view sign_on_host = {});
    // Closes the window (the orderly stop) and runs the exit routines.
    void finish();

    ui::ControlRef ctl(std::string_view name) const { return ui::control(window_, name); }
    std::string status() const { return utf8(ui::status_bar_text(ctl("状态条1"), 0)); }
    // Handles events until `done` or about `timeout_ms` passed.
    static bool pump_until(const std::function<bool()>& done, int timeout_ms = 10000) {
        return support::pump_until(done, timeout_ms);
    }
    // Handles events until `done`, noting every new status text (UTF-8) on the way.
    bool watch_status_until(const std::function<bool()>& done, int timeout_ms = 10000);
    bool busy() const;  // every busy control is grey
    bool idle() const;  // every busy control is enabled
    ui::testing::ControlState picture() const { return ui::testing::control_state(ctl("图片框1")); }
    bool shows_qr() const;
    bool shows_avatar() const;
    bool signed_in() const { return !globals().sign_in_cookies.get().empty() && idle(); }

    sso::FakeWeiboSso fake_;
    ScratchFolder downloads_;
    ui::WindowId window_ = 0;
    std::vector<std::string> statuses_;  // UTF-8, in order, no repeats
    std::vector<std::string> popups_;    // menu names popup_menu was asked for
};

}  // namespace albarra::test
