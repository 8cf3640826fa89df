// The album listing and download through Albarra's real window (offscreen), signed in through
// the fake sign-on, against the fake photo service.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "downloader/app/main_window.h"
#include "downloader/service/albums.h"
#include "downloader/state/settings.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/testing.h"
#include "tests/albarra_albums/window_fixture.h"
#include "tests/fakes/weibo_sso/fake_weibo_sso.h"

namespace albarra::test {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;

// Stores the id exactly as given, quotes included: the quality test passes "\"9\"" here and still
// expects album_id=9 in the request.
wb::Album album(std::string id, std::string caption, std::vector<wb::Photo> photos) {
    wb::Album a;
    a.album_id = std::move(id);
    a.caption = std::move(caption);
    a.created_at = "2018-02-23 10:00";
    a.photos = std::move(photos);
    return a;
}

// Album i gets i photos, so the count column of row i must read i as well. A count of 3 gives ids
// 101 to 103 with 1, 2 and 3 photos.
std::vector<wb::Album> numbered_albums(int count) {
    std::vector<wb::Album> out;
    for (int i = 1; i <= count; ++i)
        out.push_back(
            album(std::to_string(100 + i), "album " + std::to_string(i), numbered_photos(i, "a")));
    return out;
}

// The expected rows include the liked row at the end: 25 albums give 20 rows from the first page
// plus one, so 21.
struct ListingCase {
    int albums;
    std::size_t rows;
};

// All three cases run in the same window, so each analysis also has to replace the rows of the one
// before: 1 row, then 4, then 21.
TEST_F(AlbumWindow, ListsOneRowPerAlbumOfTheFirstPageThenTheLikedRow) {
    for (const ListingCase c : {ListingCase{0, 1}, ListingCase{3, 4}, ListingCase{25, 21}}) {
        SCOPED_TRACE(c.albums);
        wb::Profile p;
        p.oid = "30" + std::to_string(c.albums);
        p.nick = "n" + std::to_string(c.albums);
        p.albums = numbered_albums(c.albums);
        p.liked_total = 45;
        analyse(fake_.add_profile("list" + std::to_string(c.albums), p));
        EXPECT_EQ(status(), "状态:已成功获取用户相册数据");
        const auto r = rows();
        ASSERT_EQ(r.size(), c.rows);
        // Stops before the last row, which is the liked one and is checked below. Index 2 must
        // read "3", "album 3", "3" because album 3 holds three photos.
        for (std::size_t i = 0; i + 1 < r.size(); ++i) {
            EXPECT_EQ(r[i], (std::vector<std::string>{std::to_string(i + 1),
                                                      "album " + std::to_string(i + 1),
                                                      std::to_string(i + 1), "2018-02-23 10:00"}));
        }
        // The liked row carries the next running number, which equals the row count. Its 45 comes
        // from liked_total alone, since the profile is given no liked photos.
        EXPECT_EQ(r.back(),
                  (std::vector<std::string>{std::to_string(c.rows), "我赞过的", "45", "-"}));
        // The analysis itself makes the profile's folder; no download has run yet.
        EXPECT_TRUE(fs::is_directory(downloads() + "/" + *p.nick));
    }
    // The request list is not cleared between the cases, so this covers the API calls of all three
    // analyses.
    for (const auto& r : fake_.api_server().requests()) {
        EXPECT_TRUE(r.tls);
        EXPECT_EQ(r.header("Cookie"), std::string(sso::kSessionCookies));
    }
}

// The list shows captions unaltered, with slash, colon, quotes and angle brackets; only folder
// names get characters replaced. A profile without liked photos still gets its liked row, with 0.
TEST_F(AlbumWindow, CaptionsAndCountsAsTheServiceSendsThem) {
    wb::Profile p;
    p.oid = "3100";
    p.nick = "旅行者";
    p.albums = {album("\"1\"", "旅行:2018/春", numbered_photos(2, "x")),
                album("2", "\"quoted\" <b>", {})};
    // The column shows the count the service reports, not the number of photos behind it: this
    // album has none and its row must still say 1234.
    p.albums[1].count_photos = 1234;
    p.albums[1].created_at = "";
    analyse(fake_.add_profile("captions", p));
    EXPECT_EQ(rows(),
              (std::vector<std::vector<std::string>>{{"1", "旅行:2018/春", "2", "2018-02-23 10:00"},
                                                     {"2", "\"quoted\" <b>", "1234", ""},
                                                     {"3", "我赞过的", "0", "-"}}));
}

// A nick of nullopt stands for a page without a nickname, as opposed to an empty one; both must
// end in the folder "_".
struct NickCase {
    const char* what;
    std::optional<std::string> nick;
    std::string folder;
};

// A nickname or caption must not be able to name a path outside the downloads folder. Each case
// checks this twice: after the analysis, which makes the profile folder, and after a download,
// which makes the album folder inside it.
TEST_F(AlbumWindow, HostileNicknamesGiveOneFolderInsideTheDownloads) {
    std::string chinese;
    for (int i = 0; i < 100; ++i) chinese += "中";  // 300 bytes of UTF-8, 200 of GBK
    // The 100 characters are expected to be cut to 80, on a whole character: 160 bytes in GBK, 240
    // in UTF-8.
    std::string cut;
    for (int i = 0; i < 80; ++i) cut += "中";
    const std::vector<NickCase> cases = {
        {"two dots", "..", "_"}, {"a slash", "a/b", "a_b"},     {"long", chinese, cut},
        {"empty", "", "_"},      {"absent", std::nullopt, "_"},
    };
    // Numbers the cases so that each has its own user ID and page: the first is 321 on page nick1,
    // the last 325 on nick5.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, or the folders of earlier cases would appear among the entries
        // compared below.
        fs::remove_all(downloads());
        fs::create_directories(downloads());
        wb::Profile p;
        p.oid = "32" + std::to_string(++n);
        p.nick = c.nick;
        p.albums = {album("\"1\"", "..", numbered_photos(1, "h"))};
        analyse(fake_.add_profile("nick" + std::to_string(n), p));
        EXPECT_EQ(status(), "状态:已成功获取用户相册数据");
        std::set<std::string> entries;
        for (const auto& e : fs::directory_iterator(downloads()))
            entries.insert(e.path().filename().string());
        EXPECT_EQ(entries, (std::set<std::string>{c.folder}));
        download_row(0);
        EXPECT_EQ(status(), "状态:下载完成,已下载 1张");
        // Looks from the scratch folder above the downloads, so a file that escaped through ".."
        // would show up here. The album's caption ".." becomes "_" too, giving
        // downloads/a_b/_/h1.jpg for the nickname "a/b".
        EXPECT_EQ(files_under(scratch_.path),
                  (std::set<std::string>{"downloads/" + c.folder + "/_/h1.jpg"}));
    }
}

// Every case first analyses the good profile, so that there are four rows to lose; an empty list
// afterwards then proves that the failed analysis removed them.
TEST_F(AlbumWindow, FailedAnalysesSaySoAndListNothingOfTheLastProfile) {
    wb::Profile good;
    good.oid = "3300";
    good.nick = "good";
    good.albums = numbered_albums(3);
    const std::string good_page = fake_.add_profile("good", good);

    // This page can be fetched but sets only a nickname, while the next one has an empty body; the
    // two must give different messages.
    fake_.set_profile_page("no-oid", "<html><script>$CONFIG['onick']='x';</script></html>");
    fake_.set_profile_page("blank", "");

    const std::string site = sso_.site_host();
    // The last four addresses are refused by their form: another host and port, a plain http or
    // ftp scheme, and the site's name placed before an @, where it is only user information and
    // the real host is 127.0.0.1.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://" + site + "/u/no-oid", "状态:主页中没有用户ID,分析失败"},
        {"https://" + site + "/u/blank", "状态:无法获取主页,分析失败"},
        {"https://127.0.0.1:" + std::to_string(fakes::refused_port()) + "/u/1",
         "状态:主页地址须是微博站点的https地址,未发送登录信息"},
        {"http://" + site + "/u/good", "状态:主页地址须是微博站点的https地址,未发送登录信息"},
        {"https://" + site + "@127.0.0.1:1/u/good",
         "状态:主页地址须是微博站点的https地址,未发送登录信息"},
        {"ftp://" + site + "/u/good", "状态:主页地址须是微博站点的https地址,未发送登录信息"},
    };
    for (const auto& [address, expected] : cases) {
        SCOPED_TRACE(address);
        analyse(good_page);
        ASSERT_EQ(rows().size(), 4u) << status();
        analyse(address);
        EXPECT_EQ(status(), expected);
        EXPECT_TRUE(rows().empty());
        // analyse() clears the seen texts when it starts, so this covers the failed analysis
        // alone: success must not show even for a moment.
        EXPECT_EQ(std::count(seen_.begin(), seen_.end(), "状态:已成功获取用户相册数据"), 0);
        // A download now starts nothing of the last profile.
        fake_.api_server().clear_requests();
        // With nothing listed the download still ends in the usual final text, which download_row
        // waits for. The request count of zero shows that no album of the good profile was kept.
        download_row(0);
        EXPECT_EQ(status(), "状态:下载完成,已下载 0张");
        EXPECT_EQ(fake_.api_server().request_count(), 0u);
    }
}

TEST_F(AlbumWindow, AProfileAddressOffTheSiteNeverGetsTheCookies) {
    // Another https server with a certificate the program trusts: still not the site.
    fakes::FakeServer other;
    // The reply would pass as a complete profile page, so the refusal can't come from its content;
    // the request count of zero shows that the address is rejected before anything is sent.
    other.set_fallback([](const fakes::RecordedRequest&) {
        return fakes::text_reply(200, "$CONFIG['oid']='1';$CONFIG['onick']='x';");
    });
    analyse(other.url("/u/1"));
    EXPECT_EQ(status(), "状态:主页地址须是微博站点的https地址,未发送登录信息");
    EXPECT_EQ(other.request_count(), 0u);
}

// The four qualities download one after another into the same folder. Each round must therefore
// replace the files of the round before: the bytes are compared with the current quality, and the
// number of files stays at 70.
TEST_F(AlbumWindow, EachQualityDownloadsTheServedBytesIntoTheAlbumFolder) {
    wb::Profile p;
    p.oid = "3400";
    p.nick = "quality";
    p.albums = {album("\"9\"", "album/one", numbered_photos(70, "q"))};
    fake_.set_photo_size(20000);
    analyse(fake_.add_profile("quality", p));
    // 高清 comes last so that it is reached by choosing it again; the test that closes mid-download
    // chooses nothing and expects mw1024.
    const std::vector<std::pair<std::string, std::string>> qualities = {
        {"超清", "large"}, {"标清", "mw690"}, {"缩略", "thumb300"}, {"高清", "mw1024"}};
    for (const auto& [item, segment] : qualities) {
        SCOPED_TRACE(segment);
        ASSERT_TRUE(ui::testing::select_menu_item(window_, item));
        // Cleared for each quality, because the page and image counts below are those of a single
        // download.
        fake_.image_server().clear_requests();
        fake_.api_server().clear_requests();
        download_row(0);
        EXPECT_EQ(status(), "状态:下载完成,已下载 70张");
        std::vector<std::string> pages;
        for (const auto& r : fake_.api_server().requests()) pages.push_back(r.query);
        // Sorted so that the test doesn't depend on the order in which the pages are asked for.
        std::sort(pages.begin(), pages.end());
        ASSERT_EQ(pages.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            // 70 photos at 32 a page make three requests, for 32, 32 and 6 photos.
            EXPECT_EQ(pages[i], "uid=3400&album_id=9&count=32&page=" + std::to_string(i + 1) +
                                    "&type=3&__rnd=151814825928");
        }
        const auto images = fake_.image_server().requests();
        EXPECT_EQ(images.size(), 70u);
        for (const auto& r : images) {
            EXPECT_EQ(r.path.rfind("/" + segment + "/", 0), 0u) << r.path;
            // The sign-in cookies go to the photo API but must not be sent to the image server.
            EXPECT_FALSE(r.header("Cookie")) << r.path;
        }
        const std::string folder = downloads() + "/quality/album_one";
        for (int k = 1; k <= 70; ++k) {
            const std::string name = "q" + std::to_string(k) + ".jpg";
            ASSERT_EQ(file_bytes(folder + "/" + name), fake_.photo_bytes(segment, name)) << name;
        }
        // Counted from the scratch folder, so leftover temporary files or a second album folder
        // would be noticed.
        EXPECT_EQ(files_under(scratch_.path).size(), 70u);
    }
}

// The faults fall on both pages of 32: index 3 is on the first, 35 and 36 are on the second. Of 40
// photos 37 succeed, and a failure must not stop the photos after it.
TEST_F(AlbumWindow, ProgressEveryHalfSecondThenTheFinalTextWithTheFailures) {
    std::vector<wb::Photo> photos = numbered_photos(40, "f");
    photos[3] = {"gone.jpg", wb::PhotoFault::not_found};
    photos[35] = {"cut.jpg", wb::PhotoFault::cut_short};
    photos[36] = {"empty.jpg", wb::PhotoFault::empty};
    wb::Profile p;
    p.oid = "3500";
    p.nick = "failures";
    p.albums = {album("\"4\"", "f", photos)};
    // Slows the photos so that the download lasts long enough for a progress text to be seen.
    fake_.set_photo_delay(std::chrono::milliseconds(40));
    analyse(fake_.add_profile("failures", p));
    download_row(0);
    EXPECT_EQ(status(), "状态:下载完成,已下载 37张,失败 3张");
    // 张 takes three bytes in UTF-8, hence the comparison of the last three. The final text is not
    // counted, because it starts with 状态:下载完成.
    const auto progress = std::count_if(seen_.begin(), seen_.end(), [](const std::string& s) {
        return s.rfind("状态:正在下载,已下载 ", 0) == 0 && s.size() > 3 &&
               s.substr(s.size() - 3) == "张";
    });
    EXPECT_GE(progress, 1);
    const auto files = files_under(downloads() + "/failures/f");
    EXPECT_EQ(files.size(), 37u);
    // A failed photo must leave no file behind, neither an empty one nor the part that arrived.
    EXPECT_FALSE(files.count("gone.jpg") || files.count("cut.jpg") || files.count("empty.jpg"));
}

// The failure totals of 70 and 45 can't be counted from the photo pages, which are all refused; a
// page that fails has to count for the photos it would have listed.
TEST_F(AlbumWindow, ASessionThatExpiredBeforeTheDownloadEndsWithEveryPhotoFailed) {
    wb::Profile p;
    p.oid = "3550";
    p.nick = "expired";
    p.albums = {album("\"5\"", "e", numbered_photos(70, "e"))};
    p.liked = numbered_photos(45, "l");
    analyse(fake_.add_profile("expired", p));
    ASSERT_EQ(rows().size(), 2u);
    // From now on the photo API answers every page as to a visitor that is not signed in.
    fake_.require_cookies("SUB=renewed");
    for (const auto& [row, text] :
         std::vector<std::pair<int, std::string>>{{0, "状态:下载完成,已下载 0张,失败 70张"},
                                                  {1, "状态:下载完成,已下载 0张,失败 45张"}}) {
        SCOPED_TRACE(row);
        download_row(row);
        EXPECT_EQ(status(), text);
    }
    // Without a page there are no photo names, so the image server must not be asked for anything.
    EXPECT_EQ(fake_.image_server().request_count(), 0u);
}

// Two albums put the liked row at index 2.
TEST_F(AlbumWindow, TheLikedRowDownloadsIntoItsOwnFolder) {
    wb::Profile p;
    p.oid = "3600";
    p.nick = "likes";
    p.albums = numbered_albums(2);
    p.liked = numbered_photos(45, "l");
    analyse(fake_.add_profile("likes", p));
    ASSERT_EQ(rows().size(), 3u);
    download_row(2);
    EXPECT_EQ(status(), "状态:下载完成,已下载 45张");
    EXPECT_EQ(files_under(downloads() + "/likes/我赞过的").size(), 45u);
    for (const auto& r : fake_.api_server().requests()) {
        // Liked photos come in pages of 20, not the 32 used for albums, so 45 of them need three
        // pages.
        if (r.path == "/likes/get_photos") {
            EXPECT_NE(r.query.find("&count=20&"), std::string::npos);
        }
        // The requests of the analysis are in this list too, so listing the albums must not fetch
        // their photo pages either.
        EXPECT_NE(r.path, "/photos/get_all");
    }
}

// A plain file bearing the folder's name makes creating the folder fail, first for the profile and
// then for the album.
TEST_F(AlbumWindow, FoldersThatCannotBeMadeFailTheOperationAndGiveTheControlsBack) {
    wb::Profile p;
    p.oid = "3800";
    p.nick = "blocked";
    p.albums = {album("\"1\"", "taken", numbered_photos(2, "b"))};
    const std::string page = fake_.add_profile("blocked", p);

    // A file where the profile's folder would go.
    { std::ofstream(downloads() + "/blocked") << "x"; }
    analyse(page);
    EXPECT_EQ(status(), "状态:无法建立下载文件夹,分析失败");
    EXPECT_TRUE(rows().empty());
    fs::remove(downloads() + "/blocked");

    // A file where the album's folder would go.
    analyse(page);
    // The same page now succeeds, so the earlier failure left nothing behind that blocks a new
    // analysis.
    ASSERT_EQ(rows().size(), 2u);
    { std::ofstream(downloads() + "/blocked/taken") << "x"; }
    fake_.image_server().clear_requests();
    seen_.clear();
    // Not done through download_row, which waits for 状态:下载完成; that text doesn't come when the
    // album folder can't be made.
    ASSERT_TRUE(ui::testing::right_click(ctl("超级列表框1"), 0));
    ASSERT_TRUE(ui::testing::select_menu_item(window_, "下载相册"));
    ASSERT_TRUE(pump_until([&] { return !ui::control_disabled(ctl("按钮1")); }));
    EXPECT_EQ(status(), "状态:无法建立相册文件夹,下载失败");
    EXPECT_EQ(fake_.image_server().request_count(), 0u);
}

// Started by hand because analyse() waits for the controls to come back, which the stalled album
// list prevents.
TEST_F(AlbumWindow, ClosingMidAnalysisEndsAtOnce) {
    wb::Profile p;
    p.oid = "3900";
    p.nick = "slow";
    p.stall_album_list = true;
    ui::set_control_text(ctl("编辑框1"), g(fake_.add_profile("slow", p)));
    ASSERT_TRUE(ui::testing::click(ctl("按钮1")));
    // One request received means that the analysis is now waiting for the stalled list.
    ASSERT_TRUE(pump_until([&] { return fake_.api_server().request_count() == 1; }));

    Clock::time_point closed;
    // Posted so that the close happens inside message_loop below, as it would for a user. The
    // captured locals outlive the call because the loop returns only after the window has closed.
    ui::testing::post_to_gui([&] {
        closed = Clock::now();
        ui::testing::close_by_user(window_);
    });
    EXPECT_EQ(ui::message_loop(), 0);
    EXPECT_LT(Clock::now() - closed, std::chrono::milliseconds(2000));
    // Tells TearDown that there is no window left to close.
    window_ = 0;
    // The liked photos were never asked for.
    for (const auto& r : fake_.api_server().requests()) EXPECT_EQ(r.path, "/albums/get_all");
}

// The 96 photos fill three pages of 32. One photo stalls on the first page and one on the second,
// so closing has to interrupt waiting transfers as well as running ones.
TEST_F(AlbumWindow, ClosingMidDownloadEndsAtOnceWithoutPartialFiles) {
    std::vector<wb::Photo> photos = numbered_photos(96, "c");
    photos[2] = {"stall1.jpg", wb::PhotoFault::stall};
    photos[40] = {"stall2.jpg", wb::PhotoFault::stall};
    wb::Profile p;
    p.oid = "3700";
    p.nick = "closing";
    p.albums = {album("\"7\"", "big", photos)};
    fake_.set_photo_size(100000);
    analyse(fake_.add_profile("closing", p));
    ASSERT_TRUE(ui::testing::right_click(ctl("超级列表框1"), 0));
    ASSERT_TRUE(ui::testing::select_menu_item(window_, "下载相册"));
    // Both stalled photos are being fetched, the third page is busy with its photos.
    ASSERT_TRUE(pump_until([&] {
        // Waits until both stalled photos have been requested and more than ten requests have
        // arrived in all, so that the close falls in the middle of real work.
        int stalled = 0;
        for (const auto& r : fake_.image_server().requests())
            if (r.path.find("stall") != std::string::npos) ++stalled;
        return stalled == 2 && fake_.image_server().request_count() > 10;
    }));

    Clock::time_point closed;
    ui::testing::post_to_gui([&] {
        closed = Clock::now();
        ui::testing::close_by_user(window_);
    });
    EXPECT_EQ(ui::message_loop(), 0);
    const auto took = Clock::now() - closed;
    EXPECT_LT(took, std::chrono::milliseconds(2000));
    window_ = 0;

    // Photos finished before the close may stay, so the number of files is left open; each one
    // present must lie in the album's folder and hold its full bytes.
    for (const auto& file : files_under(scratch_.path)) {
        ASSERT_EQ(file.rfind("downloads/closing/big/", 0), 0u) << file;
        const std::string name = file.substr(std::string("downloads/closing/big/").size());
        EXPECT_EQ(file_bytes(scratch_.path + "/" + file), fake_.photo_bytes("mw1024", name))
            << name;
    }
    EXPECT_FALSE(fs::exists(downloads() + "/closing/big/stall1.jpg"));
}

}  // namespace
}  // namespace albarra::test
