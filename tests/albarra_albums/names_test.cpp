// Names from the service as path components, the page ceiling, the photo API addresses.

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "downloader/service/albums.h"
#include "downloader/service/download.h"
#include "downloader/state/settings.h"
#include "platform/system/system.h"
#include "platform/text/encoding.h"
#include "tests/albarra_albums/albums_fixture.h"

namespace albarra::test {
namespace {

namespace fs = std::filesystem;

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

struct ComponentCase {
    const char* what;
    std::string name;
    std::string expected;
};

// Names are GBK bytes, and each unfit byte becomes one '_', so "a/b" keeps its length. Trailing
// dots and spaces are dropped, and a name with nothing left becomes "_", so the result is never
// empty, "." or "..".
TEST(SafePathComponent, CleansSeparatorsDotsAndControls) {
    // The NUL is appended as a string of its own because a plain literal would end there. In
    // "\x81/../x" the slash (0x2F) lies below the GBK trail bytes, which start at 0x40, so it is
    // replaced although a lead byte comes before it.
    const std::vector<ComponentCase> cases = {
        {"slash", "a/b", "a_b"},
        {"backslash", "a\\b.jpg", "a_b.jpg"},
        {"every unfit byte", "a:b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
        {"controls and NUL", std::string("x\x01y\x1F", 4) + std::string(1, '\0') + "z", "x_y__z"},
        {"two dots", "..", "_"},
        {"one dot", ".", "_"},
        {"empty", "", "_"},
        {"dots and spaces only", " . . ", "_"},
        {"trailing dots and spaces", "x. .", "x"},
        {"trailing space", "a ", "a"},
        {"leading dots stay", "..abc", "..abc"},
        {"dot segments lose their slashes", "../../evil.jpg", ".._.._evil.jpg"},
        // Two-byte characters whose trail bytes are '\' and '|' are names, not separators.
        {"trail byte 0x5C", "\x81\x5C", "\x81\x5C"},
        {"trail byte 0x7C", "a\xB1\x7C.jpg", "a\xB1\x7C.jpg"},
        {"Chinese caption", g("我的相册/2018"), g("我的相册_2018")},
        {"lone lead byte at the end", "a\x81", "a\x81"},
        // A lead byte whose next byte is no trail byte does not hide that byte.
        {"lead byte before a slash", "\x81/../x", "\x81_.._x"},
        {"lead byte before a control", "\x81\x01", "\x81_"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(safe_path_component(c.name), c.expected) << c.what;
    }
}

TEST(SafePathComponent, LongNamesAreCutAtCharacterBoundariesWithinTheNameLimit) {
    const std::string chinese = repeat(g("中"), 150);  // 300 bytes, 450 in UTF-8
    const std::string cut = safe_path_component(chinese);
    // The limit counts UTF-8 bytes, not GBK bytes. Each character takes 3 there, so 80 of them
    // fill 240 exactly and an 81st would need 243.
    EXPECT_EQ(cut, repeat(g("中"), 80));
    EXPECT_LE(platform::text::gbk_to_utf8(cut).size(), kMaxComponentUtf8Bytes);

    // An odd start: the cut never splits a character.
    const std::string mixed = "a" + chinese;
    const std::string cut_mixed = safe_path_component(mixed);
    // One byte for "a" and 79 times 3 make 238; another character would reach 241, so the cut
    // falls 2 bytes short of the limit.
    EXPECT_EQ(cut_mixed, "a" + repeat(g("中"), 79));

    // An ASCII name takes one byte a character and fills the limit to the last byte.
    EXPECT_EQ(safe_path_component(std::string(300, 'a')), std::string(kMaxComponentUtf8Bytes, 'a'));
    // A cut that ends in dots or spaces still loses them.
    EXPECT_EQ(safe_path_component(std::string(239, 'a') + ". tail"), std::string(239, 'a'));
}

struct PagesCase {
    std::int32_t photos;
    int page_size;
    std::int32_t pages;
};

// The result stays between 0 and kMaxPages: 33 photos at 32 a page need 2 pages, a negative count
// gives 0, and 320000 photos reach the bound of 10000 exactly. INT32_MAX is there because adding
// the page size to it before dividing would overflow 32 bits.
TEST(PageCount, CeilingOfPhotosOverPageSizeBounded) {
    const std::vector<PagesCase> cases = {
        {0, 32, 0},
        {1, 32, 1},
        {32, 32, 1},
        {33, 32, 2},
        {64, 32, 2},
        {70, 32, 3},
        {45, 20, 3},
        {20, 20, 1},
        {-5, 32, 0},
        {INT32_MIN, 20, 0},
        {320000, 32, kMaxPages},
        {320001, 32, kMaxPages},
        {INT32_MAX, 32, kMaxPages},
        {319968, 32, 9999},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(page_count(c.photos, c.page_size), c.pages) << c.photos << " / " << c.page_size;
    }
}

TEST(PhotoApiAddresses, HttpsWithEveryValuePercentEncoded) {
    // The whole address is compared, so the order of the parameters and the fixed `__rnd` value
    // are part of what is checked.
    EXPECT_EQ(
        album_list_address("photo.weibo.com", "1001"),
        "https://photo.weibo.com/albums/get_all?uid=1001&page=1&count=20&__rnd=1518144634634");
    // A '&' or '=' left as it is in the uid would start a parameter of its own; encoded, "1&x=2"
    // stays one value. The port stays in the host part.
    EXPECT_EQ(liked_list_address("h:8443", "1&x=2", 3),
              "https://h:8443/likes/get_photos?uid=1%26x%3D2&page=3&count=20&__rnd=1518145168058");
    EXPECT_EQ(album_page_address("h", "7#f", "a b", 2, "3&uid=9"),
              "https://h/photos/get_all?uid=7%23f&album_id=a%20b&count=32&page=2&type=3%26uid%3D9"
              "&__rnd=151814825928");
}

using DownloadsFolder = AlbumsTest;

TEST_F(DownloadsFolder, JoinedPathsStayInside) {
    // Program paths are joined with '\', while the folder on disk uses '/', so `native` is needed
    // before the two can be compared.
    const std::string root = downloads_root();
    EXPECT_EQ(native(root), downloads());
    EXPECT_EQ(path_inside_downloads(root, ".."), root + "\\_");
    EXPECT_EQ(path_inside_downloads(root, "a/b"), root + "\\a_b");
    EXPECT_EQ(path_inside_downloads(root + "\\x", "y"), root + "\\x\\y");
    EXPECT_EQ(path_inside_downloads("", "y"), "");  // no parent: never the file system's root

    // A folder that points elsewhere does not take files out of the downloads folder.
    Scratch elsewhere;
    // The link is made through its native path. The two checks that follow differ in where it
    // stands: first it is the last component, then it is the parent of a harmless name.
    ASSERT_EQ(::symlink(elsewhere.path.c_str(), (downloads() + "/link").c_str()), 0);
    EXPECT_EQ(path_inside_downloads(root, "link"), "");
    EXPECT_EQ(path_inside_downloads(root + "\\link", "photo.jpg"), "");
}

TEST_F(DownloadsFolder, EmptySettingMeansTheRunFolder) {
    platform::sys::set_run_folder_for_testing(scratch_.path);
    // SetUp has filled this setting, so it must be cleared to reach the fallback.
    albarra_settings().downloads_folder.clear();
    EXPECT_EQ(native(downloads_root()), scratch_.path);
    EXPECT_EQ(path_inside_downloads(downloads_root(), ".."), downloads_root() + "\\_");
    // The run folder is not among the things TearDown resets, so the test clears its override
    // itself.
    platform::sys::set_run_folder_for_testing("");
}

}  // namespace
}  // namespace albarra::test
