// File names and folders made from service text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "collector/download/download_queue.h"
#include "collector/state/gbk.h"
#include "collector/text/file_names.h"
#include "platform/system/system.h"
#include "platform/text/encoding.h"

namespace quivero {
namespace {

namespace txt = platform::text;

std::string u8(std::string_view gbk_text) { return txt::gbk_to_utf8(gbk_text); }

struct NameCase {
    const char* what;
    std::string id;    // GBK
    std::string desc;  // GBK
    std::string name;  // expected, GBK
};

TEST(RowFileName, CleansBothPartsIntoOneComponent) {
    const std::string lone_5c = "\x81\x5C";  // 乗: trail byte 0x5C
    const std::string lone_7c = "\x81\x7C";  // 亅: trail byte 0x7C
    const NameCase cases[] = {
        {"plain", "7301", gbk("猫和狗"), gbk("7301_猫和狗.mp4")},
        {"the nine characters", "1", "a<b>c:d\"e|f?g*h\\i/j", "1_abcdefghij.mp4"},
        {"dot-dot path", "1", "../../etc/passwd", "1_....etcpasswd.mp4"},
        {"outer line breaks and spaces", "1", gbk("\r\n  标题 \r\n"), gbk("1_标题.mp4")},
        {"inner CR-LF", "1", "a\r\nb", "1_ab.mp4"},
        {"control bytes", "1",
         "\x01"
         "a\x1F"
         "b\tc\x7F",
         "1_abc.mp4"},
        {"full-width spaces trimmed at the ends only", "1", gbk("　a　b　"), gbk("1_a　b.mp4")},
        {"only breaks, spaces and the nine", "9", gbk("\r\n \\/:*?\"<>|　\r\n"), "9_.mp4"},
        {"work ID with separators", "12/3\\4", "x", "1234_x.mp4"},
        {"GBK trail byte 0x5C survives", "1", lone_5c + "a", "1_" + lone_5c + "a.mp4"},
        {"GBK trail byte 0x7C survives", "1", lone_7c, "1_" + lone_7c + ".mp4"},
        {"stray lead bytes cannot hide a slash", "1", "\x81/..\x81/x", "1_..x.mp4"},
        {"empty everything", "", "", "_.mp4"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = row_file_name(c.id, c.desc);
        EXPECT_EQ(u8(name), u8(c.name));
        EXPECT_TRUE(file_name_is_valid(name));
    }
}

TEST(RowFileName, LengthFitsOneComponentOnCharacterBoundaries) {
    struct Case {
        const char* what;
        std::string id;
        std::string desc;
        std::string expected_start;  // GBK start of the name
    };
    std::string chinese;
    for (int i = 0; i < 200; ++i) chinese += gbk("视");
    const Case cases[] = {
        {"ASCII description cut to 240 bytes", "123", std::string(300, 'a'),
         "123_" + std::string(240, 'a') + ".mp4"},
        // 240 GBK bytes of Chinese are 360 bytes on disk: shortened to fit.
        {"Chinese description", "7301234567890123456", chinese, "7301234567890123456_" + gbk("视")},
        // The byte cut would fall inside a character.
        {"odd cut", "1", "a" + chinese, "1_a" + gbk("视")},
        {"over-long work ID", std::string(300, '7'), "x", std::string(250, '7') + "_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = row_file_name(c.id, c.desc);
        const std::string stored = u8(name);
        EXPECT_LE(stored.size(), 255u);
        EXPECT_EQ(stored.find("\xEF\xBF\xBD"), std::string::npos) << "a split character";
        EXPECT_TRUE(name.starts_with(c.expected_start)) << stored;
        EXPECT_TRUE(name.ends_with(".mp4"));
        EXPECT_TRUE(file_name_is_valid(name));
    }
    // The ASCII case is exact.
    EXPECT_EQ(row_file_name("123", std::string(300, 'a')), cases[0].expected_start);
}

// The rule both the downloads and the export use.
TEST(ForbiddenNameCharacters, RemovedOnCharacterBoundaries) {
    const struct {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"the nine", "a\\b/c:d*e?f\"g<h>i|j", "abcdefghij"},
        {"control bytes and DEL", "a\x01\tb\r\nc\x7F", "abc"},
        {"trail bytes 0x5C and 0x7C stay", "\x81\x5C\x81\x7C", "\x81\x5C\x81\x7C"},
        {"a stray lead byte cannot hide a slash", "\x81/x", "x"},
        {"0xFF is no character",
         "a\xFF"
         "b",
         "ab"},
        {"the euro sign is one",
         "\x80"
         "5",
         "\x80"
         "5"},
        {"spaces and dots are the caller's business", " ../ ", " .. "},
    };
    for (const auto& c : cases) EXPECT_EQ(remove_forbidden_name_characters(c.in), c.out) << c.what;
}

TEST(FileNameIsValid, Table) {
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"a.mp4", true},
        {gbk("乗.mp4"), true},
        {"a\\b", false},
        {"a/b", false},
        {"a:b", false},
        {"a*b", false},
        {"a?b", false},
        {"a\"b", false},
        {"a<b", false},
        {"a>b", false},
        {"a|b", false},
        {"", false},
        {"..", false},
        {"a\nb", false},
        {"\x81/x", false},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(file_name_is_valid(c.name), c.valid) << u8(c.name);
}

TEST(StripOuterLineBreaks, Table) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"\r\nabc\r\n", "abc"}, {"abc", "abc"},       {"\rabc", "abc"},
        {"abc\n", "abc"},       {"a\r\nb", "a\r\nb"}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_outer_line_breaks(c.in), c.out) << c.in;
}

TEST(DownloadFolder, StaysInsideTheRunFolder) {
    namespace fs = std::filesystem;
    const fs::path root =
        fs::temp_directory_path() / ("qv-x8-folder-" + std::to_string(::getpid()));
    fs::create_directories(root);
    platform::sys::set_run_folder_for_testing(root.string());
    const std::string r = root.string();
    const struct {
        std::string subfolder;  // GBK
        std::string native;     // expected, UTF-8
    } cases[] = {
        {"", r},
        {gbk("下载\\单个作品"), r + "/下载/单个作品"},
        {gbk("下载\\..\\..\\x"), r + "/下载/x"},
        {gbk("下载\\a/b"), r + "/下载/ab"},
        {gbk("下载\\") + "\x81\x5C", r + "/下载/乗"},
        {gbk("下载\\\r\n."), r + "/下载"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(native_download_folder(c.subfolder), c.native) << u8(c.subfolder);

    // A symlink planted under the run folder does not lead the files out of it.
    fs::create_directories(root / "下载");
    fs::create_symlink(fs::temp_directory_path(), root / "下载" / "out");
    EXPECT_EQ(native_download_folder(gbk("下载\\out")), "");
    platform::sys::set_run_folder_for_testing("");
    fs::remove_all(root);
}

}  // namespace
}  // namespace quivero
