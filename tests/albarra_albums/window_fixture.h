#pragma once
// Albarra's real window (offscreen) over the album fixture: signed in through the fake sign-on,
// whose site also serves the fake photo service's profile pages; helpers to analyse a profile,
// read the rows and download a row through the pop-up menu.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "downloader/app/main_window.h"
#include "downloader/state/settings.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/testing.h"
#include "tests/albarra_albums/albums_fixture.h"
#include "tests/fakes/weibo_sso/fake_weibo_sso.h"

namespace albarra::test {

namespace ui = platform::ui;
namespace sso = fakes::weibo_sso;
using Clock = std::chrono::steady_clock;

class AlbumWindow : public AlbumsTest {
  protected:
    void SetUp() override {
        AlbumsTest::SetUp();
        sso_.set_poll_scripts({{sso::Poll(20000000, "ok", std::string("ALT1"))}});
        AlbarraSettings& s = albarra_settings();
        s.sign_on_host = sso_.sign_on_host();
        s.site_host = sso_.site_host();
        fake_.serve_profiles_on(sso_.site());
        fake_.require_cookies(std::string(sso::kSessionCookies));
        ui::testing::set_popup_menu_observer(
            [this](ui::WindowId, const std::string& menu) { popups_.push_back(menu); });
        window_ = start_program();
        ASSERT_NE(window_, 0);
        ASSERT_TRUE(pump_until([&] {
            return status().find("已成功登录") != std::string::npos &&
                   ui::control_disabled(ctl("按钮1")) == false;
        })) << status();
        ASSERT_TRUE(ui::testing::select_tab_page(ctl("选择夹1"), 1));  // 相册
    }

    void TearDown() override {
        if (window_ && ui::window_exists(window_)) ui::close_window(window_);
        ui::testing::run_exit_routines();
        ui::testing::set_popup_menu_observer({});
        AlbumsTest::TearDown();
    }

    ui::ControlRef ctl(std::string_view name) const { return ui::control(window_, name); }
    std::string status() const { return u(ui::status_bar_text(ctl("状态条1"), 0)); }

    // Handles events until `done` holds or `limit` passed; every status text seen is kept.
    bool pump_until(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto end = Clock::now() + limit;
        while (true) {
            ui::process_pending_events();
            if (ui::window_exists(window_)) {
                const std::string now = status();
                if (seen_.empty() || seen_.back() != now) seen_.push_back(now);
            }
            if (done()) return true;
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Types the address, clicks 分析 and waits until the analysis has given the controls back.
    void analyse(const std::string& address) {
        ui::set_control_text(ctl("编辑框1"), g(address));
        seen_.clear();
        ASSERT_TRUE(ui::testing::click(ctl("按钮1")));
        EXPECT_EQ(status(), "状态:正在分析相册数据");
        ASSERT_TRUE(pump_until([&] { return !ui::control_disabled(ctl("按钮1")); })) << status();
    }

    std::vector<std::vector<std::string>> rows() const {
        std::vector<std::vector<std::string>> out;
        const ui::ControlRef list = ctl("超级列表框1");
        for (int r = 0; r < ui::list_view_row_count(list); ++r) {
            std::vector<std::string> cells;
            for (int c = 0; c < 4; ++c) cells.push_back(u(ui::list_view_cell(list, r, c)));
            out.push_back(cells);
        }
        return out;
    }

    // Right-clicks the row, picks 下载相册 from the pop-up menu and waits for the final text.
    void download_row(int row) {
        seen_.clear();
        ASSERT_TRUE(ui::testing::right_click(ctl("超级列表框1"), row));
        ASSERT_FALSE(popups_.empty());
        EXPECT_EQ(popups_.back(), "album_menu");
        ASSERT_TRUE(ui::testing::select_menu_item(window_, "下载相册"));
        ASSERT_TRUE(pump_until([&] { return status().rfind("状态:下载完成", 0) == 0; },
                               std::chrono::seconds(60)))
            << status();
        ASSERT_TRUE(pump_until([&] { return !ui::control_disabled(ctl("按钮1")); }));
    }

    sso::FakeWeiboSso sso_;
    ui::WindowId window_ = 0;
    std::vector<std::string> popups_;
    std::vector<std::string> seen_;  // status texts (UTF-8) in the order they were seen
};

}  // namespace albarra::test
