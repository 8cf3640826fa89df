// Albarra's window as the user meets it: the layout, the change log and its picture, the
// album list's pop-up with its quality marks, the status text of 分析, the busy controls that
// keep a second analysis from starting, and the contact page opened by the desktop.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "downloader/service/sign_in.h"
#include "platform/system/system.h"
#include "tests/albarra_app/app_fixture.h"

namespace albarra::test {
namespace {

namespace t = ui::testing;
using t::Geometry;

class Window : public AppTest {
  protected:
    // Signs in through the fake, so that the busy controls are enabled.
    void start_signed_in() {
        fake_.set_poll_scripts({{sso::Poll{20000000, "登录成功", "ALT1"}}});
        start();
        ASSERT_TRUE(pump_until([&] { return signed_in() && shows_avatar(); }));
        ASSERT_TRUE(t::select_tab_page(ctl("选择夹1"), 1));
    }
    std::vector<std::string> checked_qualities() const {
        std::vector<std::string> out;
        for (const t::MenuState& top : t::menu_bar(window_)) {
            for (const t::MenuState& item : top.items) {
                for (const t::MenuState& q : item.items) {
                    if (q.checked) out.push_back(q.text);
                }
            }
        }
        return out;
    }
};

TEST_F(Window, LayoutAsTheTemplateSays) {
    start();
    const auto win = t::control_state(ui::window_ref(window_));
    EXPECT_EQ(win.geometry, (Geometry{50, 50, 528, 510}));
    EXPECT_EQ(utf8(win.text), "AlbarraV7.2");
    EXPECT_FALSE(win.menu_bar);

    const auto tab = t::control_state(ctl("选择夹1"));
    EXPECT_EQ(tab.geometry, (Geometry{16, 16, 496, 440}));
    ASSERT_EQ(tab.pages.size(), 3u);
    EXPECT_EQ(utf8(tab.pages[0]), "登录");
    EXPECT_EQ(utf8(tab.pages[1]), "相册");
    EXPECT_EQ(utf8(tab.pages[2]), "关于");
    EXPECT_EQ(tab.current_page, 0);

    struct Place {
        const char* name;
        int page;
        Geometry geometry;
        const char* text;  // nullptr: not compared
    };
    const std::string example = "https://" + fake_.site_host() + "/u/1000000001";
    const Place places[] = {
        {"图片框1", 0, {136, 144, 182, 182}, nullptr},
        {"标签1", 1, {18, 37, 62, 24}, "微博主页"},
        {"编辑框1", 1, {73, 37, 335, 24}, example.c_str()},
        {"按钮1", 1, {416, 36, 64, 25}, "分析"},
        {"超级列表框1", 1, {16, 72, 464, 320}, nullptr},
        {"选择框1", 1, {16, 400, 140, 24}, "下载完成自动打开目录"},
        {"单选框1", 1, {182, 400, 140, 24}, "照片使用原始编号命名"},
        {"单选框2", 1, {339, 400, 140, 24}, "照片使用微博内容命名"},
        {"编辑框2", 2, {8, 40, 235, 368}, nullptr},
        {"图片框2", 2, {248, 40, 235, 368}, nullptr},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        const auto s = t::control_state(ctl(p.name));
        EXPECT_TRUE(s.exists);
        EXPECT_EQ(s.page, p.page);
        EXPECT_EQ(s.geometry, p.geometry);
        if (p.text) {
            EXPECT_EQ(utf8(s.text), p.text);
        }
    }
    const auto bar = t::control_state(ctl("状态条1"));
    EXPECT_EQ(bar.geometry, (Geometry{0, 462, 522, 20}));
    EXPECT_EQ(bar.page, -1);

    const auto columns = t::list_view_columns(ctl("超级列表框1"));
    ASSERT_EQ(columns.size(), 4u);
    const std::pair<const char*, int> expected_columns[] = {
        {"序号", 50}, {"相册名", 180}, {"照片数", 100}, {"创建时间", 120}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(utf8(columns[i].title), expected_columns[i].first);
        EXPECT_EQ(columns[i].width, expected_columns[i].second);
    }

    // The picture of the 关于 page is our own, shown whole.
    const auto about = t::control_state(ctl("图片框2"));
    EXPECT_TRUE(about.has_picture);
    EXPECT_EQ(about.picture_width, 235);
    EXPECT_EQ(about.picture_height, 368);
}

TEST_F(Window, TheDesktopKnowsTheProgramAsAlbarra) {
    start();
    const t::ProgramNames names = t::program_names();
    EXPECT_EQ(names.application, "albarra");  // the X11 window class
    EXPECT_EQ(names.desktop_file, "albarra");
}

TEST_F(Window, TheChangeLogNewestFirst) {
    start();
    const std::string log = utf8(ui::control_text(ctl("编辑框2")));
    const std::string rule(32, '=');
    const std::string expected =
        "What's new:2018.03.16\r\n" + rule +
        "\r\n1.新增下载切换下载图片质量；\r\n\r\n"
        "What's new:2018.02.23\r\n" +
        rule +
        "\r\n1.新增下载“我赞过的”专辑；\r\n\r\n"
        "What's new:2017.10.26\r\n" +
        rule +
        "\r\n1.修复二维码获取失败的问题；\r\n\r\n"
        "What's new:2017.09.02\r\n" +
        rule +
        "\r\n1.修复二维码获取失败的问题；\r\n2.修复内存泄漏及多线程安全隐患\r\n\r\n"
        "What's new:2017.06.23\r\n" +
        rule +
        "\r\n1.修复二维码获取失败的问题；\r\n\r\n"
        "What's new:2016.11.23\r\n" +
        rule +
        "\r\n1.修复下载图片出现的卡死；\r\n2.重新设计界面,更加简便好用；\r\n\r\n"
        "What's new:2016.11.11\r\n" +
        rule +
        "\r\n1.修复打开提示“数据或数组类型不匹配”错误；\r\n2.将程序图标升级为64*64大小,"
        "更加适合Win7以上用户；\r\n";
    EXPECT_EQ(log, expected);
}

TEST_F(Window, ThePopUpAndItsQualityMarks) {
    start_signed_in();
    // The menu exists only as the pop-up: hidden top item, its two items, four qualities.
    const auto menus = t::menu_bar(window_);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].name, "album_menu");
    EXPECT_EQ(utf8(menus[0].text), "菜单");
    EXPECT_FALSE(menus[0].visible);
    ASSERT_EQ(menus[0].items.size(), 2u);
    EXPECT_EQ(utf8(menus[0].items[0].text), "下载相册");
    EXPECT_EQ(utf8(menus[0].items[1].text), "下载类型");
    ASSERT_EQ(menus[0].items[1].items.size(), 4u);
    EXPECT_EQ(checked_qualities(), std::vector<std::string>{gbk("高清")});
    EXPECT_EQ(quality_segment(), "mw1024");

    ASSERT_TRUE(t::right_click(ctl("超级列表框1")));
    ASSERT_TRUE(pump_until([&] { return !popups_.empty(); }));
    EXPECT_EQ(popups_, std::vector<std::string>{"album_menu"});

    struct Case {
        const char* item;
        const char* segment;
    };
    const Case cases[] = {
        {"缩略", "thumb300"}, {"超清", "large"}, {"标清", "mw690"}, {"高清", "mw1024"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_TRUE(t::select_menu_item(window_, c.item));
        ASSERT_TRUE(pump_until([&] { return quality_segment() == c.segment; }));
        EXPECT_EQ(checked_qualities(), std::vector<std::string>{gbk(c.item)});
    }
}

TEST_F(Window, PageTasksReadAWholeQualityWhileItChanges) {
    start_signed_in();
    // A reader on another thread, as the page tasks are, while the user switches qualities.
    std::atomic<bool> done{false};
    std::atomic<int> odd{0};
    std::thread reader([&] {
        while (!done.load()) {
            const std::string q = quality_segment();
            if (q != "large" && q != "mw1024" && q != "mw690" && q != "thumb300") ++odd;
        }
    });
    const char* const items[] = {"超清", "高清", "标清", "缩略"};
    for (int round = 0; round < 50; ++round) {
        ASSERT_TRUE(t::select_menu_item(window_, items[round % 4]));
        ui::wait_pumping(1);
    }
    done = true;
    reader.join();
    EXPECT_EQ(odd.load(), 0);
    // The last choice, round 49: 高清.
    EXPECT_TRUE(pump_until([] { return quality_segment() == "mw1024"; }));
}

TEST_F(Window, NoPopUpWhileTheListIsGrey) {
    fake_.set_poll_scripts({{sso::Poll{50114001, "未使用"}}});
    start();
    ASSERT_TRUE(pump_until([&] { return shows_qr(); }));
    ASSERT_TRUE(t::select_tab_page(ctl("选择夹1"), 1));
    EXPECT_TRUE(busy());
    EXPECT_FALSE(t::right_click(ctl("超级列表框1")));
    EXPECT_FALSE(t::click(ctl("按钮1")));
    ui::wait_pumping(50);
    EXPECT_TRUE(popups_.empty());
}

TEST_F(Window, AnalyseGreysTheControlsAndSaysSoAtOnce) {
    start_signed_in();
    // The profile page never comes, so the analysis is still running when we look.
    fake_.site().route("GET", "/u/1000000001", [](const fakes::RecordedRequest&) {
        fakes::Reply slow = fakes::text_reply(200, "<html></html>");
        slow.delay = std::chrono::milliseconds(3000);
        return slow;
    });
    ASSERT_TRUE(t::click(ctl("按钮1")));
    // Before the analysis thread has done anything: the status and the grey controls.
    EXPECT_EQ(status(), "状态:正在分析相册数据");
    EXPECT_TRUE(busy());
    // A second start, by any road, is refused while the first one runs.
    EXPECT_FALSE(t::click(ctl("按钮1")));
    ui::raise_event(ctl("按钮1"), ui::Event::clicked);
    ui::raise_event(ctl("按钮1"), ui::Event::clicked);
    ASSERT_TRUE(pump_until([&] {
        for (const auto& r : fake_.site().requests()) {
            if (r.path == "/u/1000000001") return true;
        }
        return false;
    }));
    ui::wait_pumping(300);
    std::size_t profile_requests = 0;
    for (const auto& r : fake_.site().requests())
        profile_requests += r.path == "/u/1000000001" ? 1 : 0;
    EXPECT_EQ(profile_requests, 1u);
    EXPECT_TRUE(busy());
}

// A stand-in opener that writes its argument count and arguments to a file.
class Opener {
  public:
    explicit Opener(const std::string& folder)
        : script_(folder + "/opener.sh"), log_(folder + "/opened.txt") {
        std::ofstream out(script_);
        out << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << log_ << "'\n";
        out.close();
        std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
        platform::sys::set_desktop_opener_for_testing(script_);
    }
    ~Opener() { platform::sys::set_desktop_opener_for_testing(""); }
    std::string opened() const {
        std::ifstream in(log_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void forget() const { std::filesystem::remove(log_); }

  private:
    std::string script_;
    std::string log_;
};

TEST_F(Window, TheChangeLogOpensTheContactPage) {
    ScratchFolder folder;
    Opener opener(folder.path());
    albarra_settings().contact_url = "https://albarra.example/contact?a=1&b=$(id)";
    start();
    // Input reaches only the page on show.
    EXPECT_FALSE(t::press_left_button(ctl("编辑框2")));
    ASSERT_TRUE(t::select_tab_page(ctl("选择夹1"), 2));
    ASSERT_TRUE(t::press_left_button(ctl("编辑框2")));
    ASSERT_TRUE(pump_until([&] { return !opener.opened().empty(); }, 5000));
    EXPECT_EQ(opener.opened(),
              "1\nhttps://albarra.example/contact?a=1&b=$(id)\n");  // one argument, no shell
}

TEST(DesktopOpener, OnlyWebAddressesAsOneArgument) {
    ScratchFolder folder;
    Opener opener(folder.path());
    struct Case {
        const char* address;
        bool opened;
    };
    const Case cases[] = {
        {"https://weibo.com/", true},
        {"HTTP://weibo.com/a;b|c", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"-h", false},
        {"https://", false},
        {"https:///path", false},
        {"https://a b", false},
        {"https://a\nb", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        opener.forget();
        EXPECT_EQ(platform::sys::open_address_with_desktop(c.address), c.opened);
        if (c.opened) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (opener.opened().empty() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_EQ(opener.opened(), std::string("1\n") + c.address + "\n");
        }
    }
}

}  // namespace
}  // namespace albarra::test
