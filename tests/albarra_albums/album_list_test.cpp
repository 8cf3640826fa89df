// The album listing when one of its two lists fails: the other list's rows stay, the status
// names what failed, and a download from the rows that came still works.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/albarra_albums/window_fixture.h"

namespace albarra::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Each case is judged against its own `rows`: they must equal the table shown after the analysis,
// and row `download_row` (counted from 0) then gives the folder name and the number of files the
// download must leave.
struct ListCase {
    const char* what;
    std::optional<std::string> album_list_body;  // replaces a good album list
    std::optional<std::string> liked_list_body;  // replaces a good liked list
    Rows rows;
    const char* status;
    int download_row;        // then 下载相册 of this row
    const char* downloaded;  // gives this final text
};

// The columns are row number, caption, photo count and creation date, so these two must agree with
// the albums that the loop below builds.
const std::vector<std::string> kTrip = {"1", "trip", "3", "2018-04-01"};
const std::vector<std::string> kHome = {"2", "home", "2", "2018-04-02"};

TEST_F(AlbumWindow, AFailedListLeavesTheRowsOfTheOther) {
    // This body parses as JSON but has no "data", so it tests a different failure from a body that
    // does not parse.
    const std::string no_data = "{\"ok\":-100,\"msg\":\"login\"}";
    // A failed liked list keeps its row with 0 photos, and downloading that row ends normally with
    // 0. A failed album list takes its rows away, so the liked row moves up from number 3 to
    // number 1, which is index 0.
    const std::vector<ListCase> cases = {
        {"both lists good", std::nullopt, std::nullopt,
         Rows{kTrip, kHome, {"3", "我赞过的", "5", "-"}}, "状态:已成功获取用户相册数据", 2,
         "状态:下载完成,已下载 5张"},
        {"liked list not JSON", std::nullopt, "<html>busy</html>",
         Rows{kTrip, kHome, {"3", "我赞过的", "0", "-"}}, "状态:赞过的照片列表获取失败", 1,
         "状态:下载完成,已下载 2张"},
        {"liked list cut short", std::nullopt,
         "{\"data\":", Rows{kTrip, kHome, {"3", "我赞过的", "0", "-"}},
         "状态:赞过的照片列表获取失败", 0, "状态:下载完成,已下载 3张"},
        {"liked list without data", std::nullopt, no_data,
         Rows{kTrip, kHome, {"3", "我赞过的", "0", "-"}}, "状态:赞过的照片列表获取失败", 2,
         "状态:下载完成,已下载 0张"},
        {"album list not JSON", "<html>busy</html>", std::nullopt,
         Rows{{"1", "我赞过的", "5", "-"}}, "状态:相册列表获取失败", 0, "状态:下载完成,已下载 5张"},
        {"album list empty", "", std::nullopt, Rows{{"1", "我赞过的", "5", "-"}},
         "状态:相册列表获取失败", 0, "状态:下载完成,已下载 5张"},
        {"album list without its list", "{\"data\":{\"total\":2}}", std::nullopt,
         Rows{{"1", "我赞过的", "5", "-"}}, "状态:相册列表获取失败", 0, "状态:下载完成,已下载 5张"},
        {"both lists failed", no_data, "", Rows{{"1", "我赞过的", "0", "-"}},
         "状态:相册列表和赞过的照片列表获取失败", 0, "状态:下载完成,已下载 0张"},
    };
    int n = 0;
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        wb::Profile p;
        // The cases share one fake service and one downloads folder, so each gets its own uid and
        // nick; files under "lists1" cannot count towards "lists2".
        p.oid = "4000" + std::to_string(++n);
        p.nick = "lists" + std::to_string(n);
        for (const auto& [id, caption, photos, created] :
             {std::tuple{"\"41\"", "trip", 3, "2018-04-01"},
              std::tuple{"\"42\"", "home", 2, "2018-04-02"}}) {
            wb::Album a;
            // The id holds its own quotes because it goes into the served list as a JSON literal.
            a.album_id = id;
            a.caption = caption;
            a.created_at = created;
            a.photos = numbered_photos(photos, std::string(caption) + "-");
            p.albums.push_back(std::move(a));
        }
        p.liked = numbered_photos(5, "liked-");
        p.album_list_body = c.album_list_body;
        p.liked_list_body = c.liked_list_body;
        analyse(fake_.add_profile("lists" + std::to_string(n), p));
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(rows(), c.rows);

        download_row(c.download_row);
        EXPECT_EQ(status(), c.downloaded);
        const std::vector<std::string>& row = c.rows[std::size_t(c.download_row)];
        // The first case downloads row 2, whose count is "5", so five files must lie under
        // lists1/我赞过的. A folder that does not exist gives an empty set, which suits the rows with
        // 0 photos.
        EXPECT_EQ(files_under(downloads() + "/" + *p.nick + "/" + row[1]).size(),
                  std::stoul(row[2]));
    }
}

}  // namespace
}  // namespace albarra::test
