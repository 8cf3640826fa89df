// Page tasks and photo downloads on the worker pool against the fake photo service, with the
// globals set as an analysis and the download master leave them (no window).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "downloader/http/http_client.h"
#include "downloader/service/albums.h"
#include "downloader/service/download.h"
#include "downloader/state/settings.h"
#include "downloader/threads/worker_pool.h"
#include "platform/system/system.h"
#include "tests/albarra_albums/albums_fixture.h"

namespace albarra::test {
namespace {

namespace fs = std::filesystem;

class PageTasks : public AlbumsTest {
  protected:
    void SetUp() override {
        AlbumsTest::SetUp();
        pool_ = WorkerPool::create(10);
        ASSERT_TRUE(pool_);
    }
    void TearDown() override {
        globals().stop_requested.store(true);
        WorkerPool::destroy(pool_);
        AlbumsTest::TearDown();
    }

    // What the analysis and the master leave behind for row `row` of this profile.
    void prepare(wb::Profile profile, std::int32_t row, const std::string& caption_gbk) {
        const std::string oid = profile.oid;
        const std::string nick = profile.nick.value_or("");
        fake_.add_profile("p" + oid, std::move(profile));
        AlbarraGlobals& s = globals();
        s.owner_uid.set(oid);
        const std::string user = path_inside_downloads(downloads_root(), g(nick));
        ASSERT_FALSE(user.empty());
        s.user_folder.set(user);
        {
            HttpClient client;
            ASSERT_TRUE(get_with_session(client, album_list_address(fake_.api_host(), oid)));
            ASSERT_TRUE(s.albums_document.parse(client.response_text(), true));
        }
        {
            HttpClient client;
            ASSERT_TRUE(get_with_session(client, liked_list_address(fake_.api_host(), oid, 1)));
            ASSERT_TRUE(s.likes_document.parse(client.response_text(), true));
        }
        s.selected_row.store(row);
        const std::string album = path_inside_downloads(user, caption_gbk);
        ASSERT_TRUE(platform::sys::make_sure_directory_path_exists(album + "\\"));
        s.album_folder.set(album);
        album_native_ = native(album);
        fake_.image_server().clear_requests();
        fake_.plain_image_server().clear_requests();
        fake_.api_server().clear_requests();
    }

    // Posts pages 1..pages of `kind` and waits until every one is done.
    void run_pages(std::int32_t kind, std::int32_t pages) {
        AlbarraGlobals& s = globals();
        reset_download_counters();
        for (std::int32_t p = 1; p <= pages; ++p)
            ASSERT_TRUE(WorkerPool::post(pool_, download_page_task, kind, p));
        ASSERT_TRUE(
            eventually([&] { return s.pages_done.load() == pages; }, std::chrono::seconds(30)));
    }

    std::set<std::string> album_files() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(album_native_))
            names.insert(e.path().filename().string());
        return names;
    }

    WorkerPool::Handle pool_;
    std::string album_native_;
};

wb::Album album(std::string id, std::string caption, std::vector<wb::Photo> photos) {
    wb::Album a;
    a.album_id = std::move(id);
    a.caption = std::move(caption);
    a.created_at = "2018-03-16";
    a.photos = std::move(photos);
    return a;
}

TEST_F(PageTasks, EachQualityReachesItsPathAndFilesMatchTheServedBytes) {
    wb::Profile profile;
    profile.oid = "1001";
    profile.nick = "tester";
    profile.albums = {album("\"77\"", "trip", numbered_photos(40, "p"))};
    prepare(profile, 0, "trip");

    for (const char* quality : {kQualityUltra, kQualityHigh, kQualityStandard, kQualityThumbnail}) {
        SCOPED_TRACE(quality);
        fake_.image_server().clear_requests();
        fake_.api_server().clear_requests();
        globals().quality_segment.store(quality);
        run_pages(kAlbumPage, 2);
        EXPECT_EQ(globals().photos_done.load(), 40);
        EXPECT_EQ(photos_failed(), 0);

        const auto images = fake_.image_server().requests();
        ASSERT_EQ(images.size(), 40u);
        std::set<int> connections;
        for (const auto& r : images) connections.insert(r.connection);
        EXPECT_LE(connections.size(), 2u) << "one kept-alive connection a page";
        for (const auto& r : images) {
            EXPECT_EQ(r.path.rfind("/" + std::string(quality) + "/p", 0), 0u) << r.path;
            EXPECT_FALSE(r.header("Cookie")) << "photos go without the sign-in cookies";
        }
        const auto pages = fake_.api_server().requests();
        ASSERT_EQ(pages.size(), 2u);
        for (const auto& r : pages) {
            EXPECT_TRUE(r.tls);
            EXPECT_EQ(r.header("Cookie"), std::string(wb::kSignInCookies));
        }
        for (int k = 1; k <= 40; ++k) {
            const std::string name = "p" + std::to_string(k) + ".jpg";
            EXPECT_EQ(file_bytes(album_native_ + "/" + name), fake_.photo_bytes(quality, name))
                << name;
        }
        EXPECT_EQ(album_files().size(), 40u);  // nothing left under a temporary name
    }
}

TEST_F(PageTasks, OnlyWholeTwoHundredAnswersAreWrittenAndCounted) {
    wb::Profile profile;
    profile.oid = "1002";
    profile.nick = "faults";
    profile.albums = {album("\"5\"", "mixed",
                            {{"ok1.jpg"},
                             {"missing.jpg", wb::PhotoFault::not_found},
                             {"cut.jpg", wb::PhotoFault::cut_short},
                             {"empty.jpg", wb::PhotoFault::empty},
                             {"plain.jpg", wb::PhotoFault::none, fake_.plain_image_base()},
                             {"ftp.jpg", wb::PhotoFault::none, "ftp://127.0.0.1"},
                             {"nohost.jpg", wb::PhotoFault::none, "127.0.0.1:1"},
                             {"ok2.jpg"}})};
    fake_.set_photo_size(300000);
    prepare(profile, 0, "mixed");
    // Files of an earlier download under the failing names stay as they were.
    { std::ofstream(album_native_ + "/missing.jpg") << "earlier"; }
    { std::ofstream(album_native_ + "/cut.jpg") << "earlier"; }

    run_pages(kAlbumPage, 1);
    EXPECT_EQ(globals().photos_done.load(), 3);
    EXPECT_EQ(photos_failed(), 5);
    EXPECT_EQ(album_files(),
              (std::set<std::string>{"ok1.jpg", "ok2.jpg", "plain.jpg", "missing.jpg", "cut.jpg"}));
    EXPECT_EQ(file_bytes(album_native_ + "/plain.jpg"), fake_.photo_bytes("mw1024", "plain.jpg"));
    EXPECT_EQ(file_bytes(album_native_ + "/missing.jpg"), "earlier");
    EXPECT_EQ(file_bytes(album_native_ + "/cut.jpg"), "earlier");
    // Nothing but http and https is asked for.
    for (const auto& path : image_paths()) EXPECT_EQ(path.find("ftp"), std::string::npos) << path;
}

TEST_F(PageTasks, HostileNamesStayInsideTheAlbumFolder) {
    wb::Profile profile;
    profile.oid = "1003";
    profile.nick = "..";
    profile.albums = {
        album("\"6\"", "../up", {{"../../evil.jpg"}, {"a\\b.jpg"}, {"sub/x.jpg"}, {""}, {"..."}})};
    prepare(profile, 0, g("../up"));
    EXPECT_EQ(album_native_, downloads() + "/_/.._up");

    run_pages(kAlbumPage, 1);
    for (const auto& file : files_under(scratch_.path)) {
        EXPECT_EQ(file.rfind("downloads/_/.._up/", 0), 0u) << file;
    }
    const auto files = album_files();
    EXPECT_TRUE(files.count("a_b.jpg"));
    EXPECT_TRUE(files.count("sub_x.jpg"));
    EXPECT_EQ(file_bytes(album_native_ + "/a_b.jpg"), fake_.photo_bytes("mw1024", "a\\b.jpg"));
    for (const auto& f : files) EXPECT_EQ(f.find(".part"), std::string::npos) << f;
    EXPECT_FALSE(fs::exists(scratch_.path + "/evil.jpg"));
    EXPECT_FALSE(fs::exists(downloads() + "/evil.jpg"));
}

TEST_F(PageTasks, OneNameOnTwoPagesEndsAsOneWholeFile) {
    std::vector<wb::Photo> photos = numbered_photos(64, "d");
    photos[5] = {"same.jpg"};
    photos[40] = {"same.jpg", wb::PhotoFault::none, fake_.image_base() + "/alt"};
    wb::Profile profile;
    profile.oid = "1004";
    profile.nick = "dups";
    profile.albums = {album("\"8\"", "dups", photos)};
    fake_.set_photo_size(256 << 10);
    prepare(profile, 0, "dups");
    const std::string first = fake_.photo_bytes("mw1024", "same.jpg");
    const std::string second = fake_.photo_bytes("alt/mw1024", "same.jpg");
    ASSERT_NE(first, second);

    for (int round = 0; round < 2; ++round) {
        run_pages(kAlbumPage, 2);
        EXPECT_EQ(globals().photos_done.load(), 64);
        const std::string bytes = file_bytes(album_native_ + "/same.jpg");
        EXPECT_TRUE(bytes == first || bytes == second) << "a mix of two answers, " << bytes.size();
        EXPECT_EQ(album_files().size(), 63u);
    }
}

TEST_F(PageTasks, StopEndsRunningPagesWithoutPartialFiles) {
    std::vector<wb::Photo> photos = numbered_photos(40, "s");
    photos[0] = {"stall.jpg", wb::PhotoFault::stall};
    photos[32] = {"stall2.jpg", wb::PhotoFault::stall};
    wb::Profile profile;
    profile.oid = "1005";
    profile.nick = "stall";
    profile.albums = {album("\"9\"", "stall", photos)};
    prepare(profile, 0, "stall");

    AlbarraGlobals& s = globals();
    reset_download_counters();
    ASSERT_TRUE(WorkerPool::post(pool_, download_page_task, kAlbumPage, 1));
    ASSERT_TRUE(WorkerPool::post(pool_, download_page_task, kAlbumPage, 2));
    ASSERT_TRUE(fake_.image_server().wait_for_requests(2, std::chrono::seconds(10)));
    const auto stop = std::chrono::steady_clock::now();
    s.stop_requested.store(true);
    ASSERT_TRUE(eventually([&] { return s.pages_done.load() == 2; }, std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - stop, std::chrono::milliseconds(1500));
    EXPECT_EQ(s.photos_done.load(), 0);
    EXPECT_EQ(photos_failed(), 0) << "a photo stopped on the way is no failure";
    EXPECT_TRUE(album_files().empty());
    EXPECT_EQ(fake_.image_server().request_count(), 2u) << "no photo after the stop";
}

TEST_F(PageTasks, APageWithoutEntriesStillCountsAsDone) {
    wb::Album listed = album("\"10\"", "ghost", {});
    listed.count_photos = 64;  // the list promises two pages the service does not have
    wb::Profile profile;
    profile.oid = "1006";
    profile.nick = "ghost";
    profile.albums = {listed};
    prepare(profile, 0, "ghost");
    run_pages(kAlbumPage, page_count(64, kAlbumPageSize));
    EXPECT_EQ(globals().photos_done.load(), 0);
    EXPECT_EQ(photos_failed(), 0);

    // A photo API that answers no JSON at all: the same.
    albarra_settings().photo_host = fakes::FakeServer(fakes::Security::tls).authority();  // gone
    run_pages(kAlbumPage, 2);
    EXPECT_EQ(globals().photos_done.load(), 0);
}

struct IdCase {
    const char* what;
    std::string album_id;  // JSON literal in the list
    std::string type;      // JSON literal in the list
    std::string query;     // what the page request carries
};

TEST_F(PageTasks, AlbumIdAndTypeAsTextOrNumberAreSentEncoded) {
    const std::vector<IdCase> cases = {
        {"text id, number type", "\"3555\"", "3", "album_id=3555&count=32&page=1&type=3&"},
        {"number id, text type", "3556", "\"3\"", "album_id=3556&count=32&page=1&type=3&"},
        {"separators", "\"a&b=c\"", "\"x y\"", "album_id=a%26b%3Dc&count=32&page=1&type=x%20y&"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wb::Album a = album(c.album_id, "ids", numbered_photos(3, "i"));
        a.type = c.type;
        wb::Profile profile;
        profile.oid = "20" + std::to_string(++n);
        profile.nick = "ids" + std::to_string(n);
        profile.albums = {a};
        prepare(profile, 0, "ids");
        run_pages(kAlbumPage, 1);
        EXPECT_EQ(globals().photos_done.load(), 3);
        const auto pages = fake_.api_server().requests();
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].path, "/photos/get_all");
        EXPECT_NE(pages[0].query.find(c.query), std::string::npos) << pages[0].query;
    }
}

TEST_F(PageTasks, LikedPhotosComeTwentyAPage) {
    wb::Profile profile;
    profile.oid = "1007";
    profile.nick = "liker";
    profile.albums = {album("\"1\"", "a", numbered_photos(2, "a"))};
    profile.liked = numbered_photos(45, "l");
    prepare(profile, 1, g("我赞过的"));
    ASSERT_EQ(
        page_count(static_cast<std::int32_t>(globals().likes_document.integer_at("data.total")),
                   kLikedPageSize),
        3);
    run_pages(kLikedPage, 3);
    EXPECT_EQ(globals().photos_done.load(), 45);
    std::vector<std::string> queries;
    for (const auto& r : fake_.api_server().requests()) {
        EXPECT_EQ(r.path, "/likes/get_photos");
        queries.push_back(r.query);
    }
    std::sort(queries.begin(), queries.end());
    EXPECT_EQ(queries, (std::vector<std::string>{"uid=1007&page=1&count=20&__rnd=1518145168058",
                                                 "uid=1007&page=2&count=20&__rnd=1518145168058",
                                                 "uid=1007&page=3&count=20&__rnd=1518145168058"}));
    EXPECT_EQ(album_files().size(), 45u);
    EXPECT_EQ(native(globals().album_folder.get()), downloads() + "/liker/我赞过的");
}

}  // namespace
}  // namespace albarra::test
