// Page tasks and photo downloads on the worker pool against the fake photo service, with the
// globals set as an analysis and the download master leave them (no window).

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "downloader/http/http_client.h"
#include "downloader/service/albums.h"
#include "downloader/service/download.h"
#include "downloader/state/settings.h"
#include "downloader/threads/worker_pool.h"
#include "platform/system/system.h"
#include "tests/albarra_albums/albums_fixture.h"
#include "tests/fakes/service_text.h"

namespace albarra::test {
namespace {

namespace fs = std::filesystem;

// Runs page tasks on a real pool of 10 workers. A test calls `prepare` first, which fills the
// globals the tasks read and creates the album folder, and then `run_pages`, which returns once
// the pages are done so that counters and files can be checked.
class PageTasks : public AlbumsTest {
  protected:
    void SetUp() override {
        AlbumsTest::SetUp();
        // The pool comes after the base SetUp because its tasks read the settings and globals made
        // there.
        pool_ = WorkerPool::create(10);
        ASSERT_TRUE(pool_);
    }
    void TearDown() override {
        // The order matters: the stop request lets a task that waits on a stalled photo end, the
        // pool is destroyed next, and the base TearDown then frees the globals that the tasks were
        // using.
        globals().stop_requested.store(true);
        WorkerPool::destroy(pool_);
        AlbumsTest::TearDown();
    }

    // What the analysis and the master leave behind for row `row` of this profile.
    void prepare(wb::Profile profile, std::int32_t row, const std::string& caption_gbk) {
        // Both values are copied here because `profile` is moved into the fake below.
        const std::string oid = profile.oid;
        const std::string nick = profile.nick.value_or("");
        fake_.add_profile("p" + oid, std::move(profile));
        AlbarraGlobals& s = globals();
        s.owner_uid.set(oid);
        // The nick comes from the service, so it goes through the same cleaning as a file name; an
        // empty result means that no path inside the downloads folder could be made.
        const std::string user = path_inside_downloads(downloads_root(), g(nick));
        ASSERT_FALSE(user.empty());
        s.user_folder.set(user);
        {
            HttpClient client;
            // The list is fetched from the fake and parsed, not written by hand, so the tasks find
            // ids, types and counts in the form the service sends them.
            ASSERT_TRUE(get_with_session(client, album_list_address(fake_.api_host(), oid)));
            ASSERT_TRUE(s.albums_document.parse(client.response_text(), true));
        }
        {
            HttpClient client;
            ASSERT_TRUE(get_with_session(client, liked_list_address(fake_.api_host(), oid, 1)));
            ASSERT_TRUE(s.likes_document.parse(client.response_text(), true));
        }
        // Rows count from 0, with the liked photos after the albums: a profile with one album has
        // its liked photos at row 1.
        s.selected_row.store(row);
        const std::string album = path_inside_downloads(user, caption_gbk);
        ASSERT_TRUE(platform::sys::make_sure_directory_path_exists(album + "\\"));
        s.album_folder.set(album);
        album_native_ = native(album);
        // The list requests above are forgotten here, so a test counts just the requests of its
        // own page tasks.
        fake_.image_server().clear_requests();
        fake_.plain_image_server().clear_requests();
        fake_.api_server().clear_requests();
    }

    // Posts pages 1..pages of `kind` and waits until every one is done.
    void run_pages(std::int32_t kind, std::int32_t pages) {
        AlbarraGlobals& s = globals();
        // The wait below compares `pages_done` with `pages`, so a count left by an earlier run
        // would end it too soon or keep it from ever matching.
        reset_download_counters();
        for (std::int32_t p = 1; p <= pages; ++p)
            ASSERT_TRUE(WorkerPool::post(pool_, download_page_task, kind, p));
        // The wait is for pages, not photos, so a page that fails must still count itself as done
        // or this runs into the 30 seconds.
        ASSERT_TRUE(
            eventually([&] { return s.pages_done.load() == pages; }, std::chrono::seconds(30)));
    }

    std::set<std::string> album_files() const {
        std::set<std::string> names;
        // This looks at the album folder alone, without subfolders, and throws if the folder does
        // not exist.
        for (const auto& e : fs::directory_iterator(album_native_))
            names.insert(e.path().filename().string());
        return names;
    }

    WorkerPool::Handle pool_;
    std::string album_native_;
};

// `id` is a JSON literal, so a text id brings its own quotes, as in "\"77\"", and a bare 77 would
// be sent as a number.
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
    // Forty photos fill one page of 32 and leave 8 for a second, which is why two pages are run
    // below.
    profile.albums = {album("\"77\"", "trip", numbered_photos(40, "p"))};
    prepare(profile, 0, "trip");

    for (const char* quality : {kQualityUltra, kQualityHigh, kQualityStandard, kQualityThumbnail}) {
        SCOPED_TRACE(quality);
        // The requests are cleared for each quality because `prepare` ran once for all four;
        // otherwise the second round would see 80 images.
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
        // Two pages ran, so 40 requests may use at most two connections; a new connection for each
        // photo would give 40.
        EXPECT_LE(connections.size(), 2u) << "one kept-alive connection a page";
        for (const auto& r : images) {
            // rfind with position 0 tests for a prefix, here "/<quality>/p".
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
            // Each quality writes to the same 40 names, so the bytes are compared with those
            // served for the current quality.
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
    // ok1, ok2 and plain are written. The other five fail: a missing photo, a short body, an empty
    // body, a scheme that is not fetched and a host that cannot be reached.
    EXPECT_EQ(globals().photos_done.load(), 3);
    EXPECT_EQ(photos_failed(), 5);
    // The two earlier files are still there beside the three new ones, while empty.jpg, ftp.jpg
    // and nohost.jpg leave no file at all.
    EXPECT_EQ(album_files(),
              (std::set<std::string>{"ok1.jpg", "ok2.jpg", "plain.jpg", "missing.jpg", "cut.jpg"}));
    EXPECT_EQ(file_bytes(album_native_ + "/plain.jpg"), fake_.photo_bytes("mw1024", "plain.jpg"));
    EXPECT_EQ(file_bytes(album_native_ + "/missing.jpg"), "earlier");
    EXPECT_EQ(file_bytes(album_native_ + "/cut.jpg"), "earlier");
    // Nothing but http and https is asked for.
    for (const auto& path : image_paths()) EXPECT_EQ(path.find("ftp"), std::string::npos) << path;
}

// Lowers this process's file-size limit for its lifetime: a write past it fails (EFBIG,
// with SIGXFSZ ignored) part-way, as on a full disk. The test's other threads write no files.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // The default action of SIGXFSZ ends the process, so the signal is ignored before the
        // limit is lowered.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        // Only the soft limit is lowered. The hard limit keeps its value, because a process
        // without privileges could not raise it again afterwards.
        lowered.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    // The limit goes back first and the handler second, so no write can meet the low limit with
    // the default action in place.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*old_handler_)(int) = SIG_DFL;
};

struct WriteCase {
    const char* what;
    wb::PhotoFault fault;
    // The cap is inclusive: a photo of exactly this many bytes is still written.
    std::size_t cap;    // max_photo_bytes; the photos have kWriteCasePhoto bytes
    rlim_t file_limit;  // 0: none
    bool written;
};
constexpr std::size_t kWriteCasePhoto = 300000;

TEST_F(PageTasks, APhotoNotWrittenWholeLeavesTheEarlierFileAndNoOther) {
    // The sizes stand around the 300000 bytes of a photo: a cap of 300000 lets it through, 299999
    // refuses it, and a file limit of 100000 stops the write after a third.
    const std::vector<WriteCase> cases = {
        {"at the cap", wb::PhotoFault::none, kWriteCasePhoto, 0, true},
        {"over the cap", wb::PhotoFault::none, kWriteCasePhoto - 1, 0, false},
        {"cut short mid-body", wb::PhotoFault::cut_short, kWriteCasePhoto, 0, false},
        {"the disk takes part of it", wb::PhotoFault::none, kWriteCasePhoto, 100000, false},
    };
    fake_.set_photo_size(kWriteCasePhoto);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        // One photo with a file of an earlier download under its name, one without.
        const std::string earlier = "e" + std::to_string(n) + ".jpg";
        // The two names check different things: `earlier` shows whether an old file is replaced or
        // kept whole, and `fresh` shows whether a failed download leaves anything behind.
        const std::string fresh = "f" + std::to_string(n) + ".jpg";
        wb::Profile profile;
        // A new uid and nick for each case give it a folder of its own, so the file sets below
        // hold nothing from the case before.
        profile.oid = "13" + std::to_string(n);
        profile.nick = "writes" + std::to_string(n);
        profile.albums = {album("\"13\"", "w", {{earlier, c.fault}, {fresh, c.fault}})};
        prepare(profile, 0, "w");
        { std::ofstream(album_native_ + "/" + earlier) << "earlier"; }
        albarra_settings().max_photo_bytes = c.cap;
        {
            // The limit holds for the whole process, so it covers just the run: the earlier file
            // is written before it, and it is lifted when this scope ends.
            std::optional<FileSizeLimit> limit;
            if (c.file_limit) limit.emplace(c.file_limit);
            run_pages(kAlbumPage, 1);
        }
        // The default is read from a fresh settings object and put back before the checks.
        albarra_settings().max_photo_bytes = AlbarraSettings{}.max_photo_bytes;
        // Both photos have the same fault, so they succeed or fail together.
        EXPECT_EQ(globals().photos_done.load(), c.written ? 2 : 0);
        EXPECT_EQ(photos_failed(), c.written ? 0 : 2);
        if (c.written) {
            EXPECT_EQ(album_files(), (std::set<std::string>{earlier, fresh}));
            EXPECT_EQ(file_bytes(album_native_ + "/" + earlier),
                      fake_.photo_bytes("mw1024", earlier));
            EXPECT_EQ(file_bytes(album_native_ + "/" + fresh), fake_.photo_bytes("mw1024", fresh));
        } else {
            EXPECT_EQ(album_files(), (std::set<std::string>{earlier})) << "no partial file";
            EXPECT_EQ(file_bytes(album_native_ + "/" + earlier), "earlier");
        }
    }
}

TEST_F(PageTasks, HostileNamesStayInsideTheAlbumFolder) {
    wb::Profile profile;
    profile.oid = "1003";
    profile.nick = "..";
    profile.albums = {
        album("\"6\"", "../up", {{"../../evil.jpg"}, {"a\\b.jpg"}, {"sub/x.jpg"}, {""}, {"..."}})};
    prepare(profile, 0, g("../up"));
    // The nick ".." becomes "_" and the caption "../up" becomes ".._up", so the folders stay two
    // levels below the downloads folder.
    EXPECT_EQ(album_native_, downloads() + "/_/.._up");

    run_pages(kAlbumPage, 1);
    // The walk starts at the scratch folder, one level above the downloads folder, so a file that
    // climbed out of the downloads folder but stayed in the scratch folder is found as well.
    for (const auto& file : files_under(scratch_.path)) {
        EXPECT_EQ(file.rfind("downloads/_/.._up/", 0), 0u) << file;
    }
    const auto files = album_files();
    EXPECT_TRUE(files.count("a_b.jpg"));
    EXPECT_TRUE(files.count("sub_x.jpg"));
    // The cleaning changes the name on disk and not the one asked for: a_b.jpg holds the bytes the
    // service has under a\b.jpg.
    EXPECT_EQ(file_bytes(album_native_ + "/a_b.jpg"), fake_.photo_bytes("mw1024", "a\\b.jpg"));
    for (const auto& f : files) EXPECT_EQ(f.find(".part"), std::string::npos) << f;
    EXPECT_FALSE(fs::exists(scratch_.path + "/evil.jpg"));
    // From downloads/_/.._up, two steps up lead here, so this is where "../../evil.jpg" would land
    // if it were used as it came.
    EXPECT_FALSE(fs::exists(downloads() + "/evil.jpg"));
}

TEST_F(PageTasks, PhotosOfOneDownloadWithOneFileNameAreAllKept) {
    // Names that one file name stands for, some on the same page, some on pages that run at
    // once; the same name twice (from two hosts); two long names cut to one.
    const std::string long_a = std::string(300, 'x') + "a.jpg";
    const std::string long_b = std::string(300, 'x') + "b.jpg";
    // Both long names lose their ends at the limit, and with them the letter that told them apart
    // and the extension.
    const std::string cut(kMaxComponentUtf8Bytes, 'x');
    // Seventy photos make pages of 32, 32 and 6, so indexes 0 to 31 are on page 1, 32 to 63 on
    // page 2 and 64 to 69 on page 3. The clashes are placed by that: 1 and 2 share a page, while 5
    // and 40, or 10 and 65, are on different ones.
    std::vector<wb::Photo> photos = numbered_photos(70, "d");
    photos[1] = {"a:b.jpg"};
    photos[2] = {"a_b.jpg"};
    photos[33] = {"a*b.jpg"};
    photos[5] = {"same.jpg"};
    photos[40] = {"same.jpg", wb::PhotoFault::none, fake_.image_base() + "/alt"};
    photos[10] = {long_a};
    photos[65] = {long_b};
    wb::Profile profile;
    profile.oid = "1004";
    profile.nick = "dups";
    profile.albums = {album("\"8\"", "dups", photos)};
    fake_.set_photo_size(64 << 10);
    prepare(profile, 0, "dups");

    // Each group pairs the served bodies with the file names they must end up under. Which body
    // gets which name depends on the page that comes first, so the pairing inside a group is left
    // open. The " (2)" is added after the cut, so that name is longer than the limit.
    const std::vector<std::pair<std::vector<std::string>, std::set<std::string>>> groups = {
        {{fake_.photo_bytes("mw1024", "a:b.jpg"), fake_.photo_bytes("mw1024", "a_b.jpg"),
          fake_.photo_bytes("mw1024", "a*b.jpg")},
         {"a_b.jpg", "a_b (2).jpg", "a_b (3).jpg"}},
        {{fake_.photo_bytes("mw1024", "same.jpg"), fake_.photo_bytes("alt/mw1024", "same.jpg")},
         {"same.jpg", "same (2).jpg"}},
        {{fake_.photo_bytes("mw1024", long_a), fake_.photo_bytes("mw1024", long_b)},
         {cut, cut + " (2)"}},
    };
    // The second round must reuse the names of the first: still 70 files, with no "a_b (4).jpg"
    // for a name that was already on disk.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // A second download rewrites the files of the first, under the same names.
        for (const auto& name : album_files()) std::ofstream(album_native_ + "/" + name) << "old";
        run_pages(kAlbumPage, 3);
        EXPECT_EQ(globals().photos_done.load(), 70);
        EXPECT_EQ(photos_failed(), 0);
        EXPECT_EQ(album_files().size(), 70u);
        for (const auto& [served, names] : groups) {
            // Which served photo each name holds (-1: none of them): each one once.
            std::multiset<long> holds;
            for (const auto& name : names) {
                const auto found =
                    std::find(served.begin(), served.end(), file_bytes(album_native_ + "/" + name));
                // A file that still says "old" or holds a mixed body counts as -1, which is in no
                // expected set.
                holds.insert(found == served.end() ? -1 : found - served.begin());
            }
            std::multiset<long> each;
            for (long k = 0; k < static_cast<long>(served.size()); ++k) each.insert(k);
            // Comparing multisets catches a photo written twice in place of another: {0, 0, 2} is
            // not {0, 1, 2}, though three files exist in both cases.
            EXPECT_EQ(holds, each) << *names.begin();
        }
    }
}

TEST_F(PageTasks, StopEndsRunningPagesWithoutPartialFiles) {
    std::vector<wb::Photo> photos = numbered_photos(40, "s");
    // Index 0 is the first photo of page 1 and index 32 the first of page 2, so each page hangs on
    // its first photo and has nothing written when the stop comes.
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
    // Both requests must have arrived before the stop, or it might come before a page has started
    // and test nothing in flight.
    ASSERT_TRUE(fake_.image_server().wait_for_requests(2, std::chrono::seconds(10)));
    const auto stop = std::chrono::steady_clock::now();
    s.stop_requested.store(true);
    // Stopped pages still count as done, and whoever waits for `pages_done` relies on that. The
    // five seconds bound the wait; the tighter limit follows in the next check.
    ASSERT_TRUE(eventually([&] { return s.pages_done.load() == 2; }, std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - stop, std::chrono::milliseconds(1500));
    EXPECT_EQ(s.photos_done.load(), 0);
    EXPECT_EQ(photos_failed(), 0) << "a photo stopped on the way is no failure";
    EXPECT_TRUE(album_files().empty());
    // The two stalled photos were asked for, and the 31 and 7 behind them were not.
    EXPECT_EQ(fake_.image_server().request_count(), 2u) << "no photo after the stop";
}

TEST_F(PageTasks, APageWithoutEntriesStillCountsAsDone) {
    wb::Album listed = album("\"10\"", "ghost", {});
    // 64 photos at 32 a page give the two pages run below, although the album itself is empty.
    listed.count_photos = 64;  // the list promises two pages the service does not have
    wb::Profile profile;
    profile.oid = "1006";
    profile.nick = "ghost";
    profile.albums = {listed};
    prepare(profile, 0, "ghost");
    run_pages(kAlbumPage, page_count(64, kAlbumPageSize));
    EXPECT_EQ(globals().photos_done.load(), 0);
    // A page that answers with an empty list is no failure, even though the album promised photos.
    EXPECT_EQ(photos_failed(), 0);

    // A photo API that answers no JSON at all: the same.
    albarra_settings().photo_host = fakes::FakeServer(fakes::Security::tls).authority();  // gone
    // The temporary server ended with the statement above, so its address no longer answers. This
    // returns in time only if both pages still count as done.
    run_pages(kAlbumPage, 2);
    EXPECT_EQ(globals().photos_done.load(), 0);
}

// How the photo API answers a page that cannot be had.
enum class PageFault { forbidden_with_list, server_error, dropped, not_json, no_list, refused };

struct FailedPageCase {
    const char* what;
    PageFault fault;
};

TEST_F(PageTasks, APageThatCannotBeHadCountsItsShareOfTheListedPhotosAsFailed) {
    // Each fault hits page 3 of both kinds, whose share is what the first two pages leave: 70 - 64
    // = 6 album photos or 45 - 40 = 5 liked ones. A refused connection fails every page, so the
    // full 70 or 45 are lost.
    const std::vector<FailedPageCase> cases = {
        {"403 whose body holds a photo list", PageFault::forbidden_with_list},
        {"500", PageFault::server_error},
        {"connection closed without an answer", PageFault::dropped},
        {"not JSON", PageFault::not_json},
        {"JSON without the photo list (signed out)", PageFault::no_list},
        {"refused", PageFault::refused},
    };
    // The album lists 70 photos (pages of 32, 32, 6), the liked photos 45 (20, 20, 5). The
    // service has the first two pages; the third (or, when the API is gone, every page)
    // fails.
    wb::Album listed = album("\"12\"", "broken", {});
    // The count is set without any photos because the pages come from the server made in the loop;
    // the total is what the failed shares are worked out from.
    listed.count_photos = 70;
    wb::Profile profile;
    profile.oid = "1012";
    profile.nick = "broken";
    profile.albums = {listed};
    profile.liked_total = 45;

    int n = 0;
    for (const auto& c : cases) {
        // Both kinds are run because they differ in address, list name and page size.
        for (const std::int32_t kind : {kAlbumPage, kLikedPage}) {
            SCOPED_TRACE(std::string(c.what) + (kind == kAlbumPage ? ", album" : ", liked"));
            ++n;
            const bool album_kind = kind == kAlbumPage;
            const std::string list = album_kind ? "photo_list" : "photos_list";
            const int size = album_kind ? kAlbumPageSize : kLikedPageSize;
            profile.oid = "12" + std::to_string(n);
            prepare(profile, album_kind ? 0 : 1, album_kind ? "broken" : g("我赞过的"));
            // Builds a full page of `size` entries. The case number, page and position go into
            // each name, as in f1-2-3.jpg, so that no two photos clash and every one gets its own
            // file.
            const auto good_page = [&, n](int page) {
                std::string entries;
                for (int k = 1; k <= size; ++k) {
                    if (k > 1) entries += ",";
                    entries += "{\"pic_name\":\"f" + std::to_string(n) + "-" +
                               std::to_string(page) + "-" + std::to_string(k) +
                               ".jpg\",\"pic_host\":\"" + fake_.image_base() + "\"}";
                }
                return "{\"code\":\"0\",\"data\":{\"" + list + "\":[" + entries + "]}}";
            };
            fakes::FakeServer api;
            const auto answer = [&](const fakes::RecordedRequest& r) {
                const int page = std::stoi(fakes::query_value(r.query, "page").value_or("0"));
                // Pages 1 and 2 are good in each case that reaches this server, so a fault on page
                // 3 must not take their photos out of the count.
                if (page < 3) return fakes::json_reply(good_page(page));
                fakes::Reply reply;
                switch (c.fault) {
                    case PageFault::forbidden_with_list:
                        // The body is a complete, usable page, so the status alone must make it a
                        // failure; reading the list anyway would raise `photos_done` above the
                        // expected count.
                        reply = fakes::json_reply(good_page(1));
                        reply.status = 403;
                        break;
                    case PageFault::server_error:
                        reply = fakes::html_reply("<html>busy</html>");
                        reply.status = 500;
                        break;
                    case PageFault::dropped:
                        // An empty raw reply with a close ends the connection without even a
                        // status line.
                        reply.raw = "";
                        reply.close = true;
                        break;
                    case PageFault::not_json:
                        reply = fakes::html_reply("<html>please sign in</html>");
                        break;
                    case PageFault::no_list:
                    // For a refused connection this answer is not used, since the setting below
                    // points at another port; the label just completes the switch.
                    case PageFault::refused:
                        reply = fakes::json_reply("{\"code\":\"100006\",\"msg\":\"\",\"data\":[]}");
                        break;
                }
                return reply;
            };
            api.route("GET", "/photos/get_all", answer);
            api.route("GET", "/likes/get_photos", answer);
            albarra_settings().photo_host =
                c.fault == PageFault::refused ? "127.0.0.1:" + std::to_string(fakes::refused_port())
                                              : api.authority();

            run_pages(kind, 3);
            const int listed_photos = album_kind ? 70 : 45;
            // Two full pages are 64 album photos or 40 liked ones; with the connection refused
            // there are none.
            const int served = c.fault == PageFault::refused ? 0 : 2 * size;
            EXPECT_EQ(globals().photos_done.load(), served);
            EXPECT_EQ(photos_failed(), listed_photos - served);
            // The setting goes back to the fake's host before `api` ends with this round, so it
            // does not keep the address of a server that is gone.
            albarra_settings().photo_host = fake_.api_host();
        }
    }
}

// The id and type are JSON literals, so the same value can be listed as text or as a number and
// must give the same request.
struct IdCase {
    const char* what;
    std::string album_id;  // JSON literal in the list
    std::string type;      // JSON literal in the list
    std::string query;     // what the page request carries
};

TEST_F(PageTasks, AlbumIdAndTypeAsTextOrNumberAreSentEncoded) {
    // Each expected piece ends in '&' so that the type is matched to its end: "type=3&" would not
    // match "type=35&". Separators inside a value arrive encoded, "a&b=c" as a%26b%3Dc and the
    // space in "x y" as %20.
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
        // This must stop the test, because `pages[0]` is read next.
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
    // The profile has one album at row 0, so its liked photos are row 1.
    prepare(profile, 1, g("我赞过的"));
    // The total comes from the parsed list, as it would for a real download: 45 photos at 20 a
    // page give pages of 20, 20 and 5.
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
    // The three pages run at once and may arrive in any order, so the queries are sorted before
    // they are compared.
    std::sort(queries.begin(), queries.end());
    EXPECT_EQ(queries, (std::vector<std::string>{"uid=1007&page=1&count=20&__rnd=1518145168058",
                                                 "uid=1007&page=2&count=20&__rnd=1518145168058",
                                                 "uid=1007&page=3&count=20&__rnd=1518145168058"}));
    EXPECT_EQ(album_files().size(), 45u);
    // The stored folder is program text in GBK; `native` turns it into the UTF-8 path that can be
    // compared.
    EXPECT_EQ(native(globals().album_folder.get()), downloads() + "/liker/我赞过的");
}

}  // namespace
}  // namespace albarra::test
