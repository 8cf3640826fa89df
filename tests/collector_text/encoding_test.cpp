// Code-page conversion through UTF-16 buffers, charset conversion through the stream
// object, and Base64.
#include "collector/net/encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

using quivero::base64_encode;
using quivero::convert_charset;
using quivero::multibyte_to_wide;
using quivero::utf8_to_ansi;
using quivero::wide_text_pointer;
using quivero::wide_to_multibyte;

const std::string kZhongWenGbk = "\xD6\xD0\xCE\xC4";  // 中文
const std::string kZhongWenUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";
const std::string kEmojiUtf8 = "\xF0\x9F\x98\x80";
const std::string kUtf8Bom = "\xEF\xBB\xBF";

std::string bytes(const char* data, std::size_t n) { return std::string(data, n); }

TEST(Utf8ToAnsi, GivesCodePage936) {
    struct Case {
        std::string utf8, ansi;
    };
    const Case cases[] = {
        {"", ""},
        {"abc", "abc"},
        {kZhongWenUtf8, kZhongWenGbk},
        {"a" + kEmojiUtf8 + "b", "a??b"},
        {"\xE0\xB8\x81", "?"},       // ก: no GBK form
        {"x\xC3(", "x?("},           // a broken sequence
        {bytes("ab\0cd", 5), "ab"},  // read up to the first zero byte
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_to_ansi(c.utf8), c.ansi) << c.utf8;
}

TEST(MultibyteToWide, MakesAZeroEndedUtf16Buffer) {
    struct Case {
        std::string text;
        std::optional<int> code_page;
        std::string buffer;
    };
    const Case cases[] = {
        {"", {}, bytes("\0\0", 2)},
        {"a", {}, bytes("a\0\0\0", 4)},
        {kZhongWenUtf8, {}, bytes("\x2D\x4E\x87\x65\0\0", 6)},
        {kZhongWenGbk, 936, bytes("\x2D\x4E\x87\x65\0\0", 6)},
        {kEmojiUtf8, 65001, bytes("\x3D\xD8\x00\xDE\0\0", 6)},
        {bytes("a\0b", 3), {}, bytes("a\0\0\0", 4)},
        {"abc", 12345, ""},  // a code page that is not supported
        {"abc", -1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(multibyte_to_wide(c.text, c.code_page), c.buffer) << c.text;
}

TEST(WideToMultibyte, ReadsUpToTheFirstZeroUnit) {
    struct Case {
        std::string buffer;
        std::optional<int> code_page;
        std::string text;
    };
    const Case cases[] = {
        {bytes("\x2D\x4E\x87\x65\0\0", 6), {}, kZhongWenGbk},  // default: code page 936
        {bytes("\x2D\x4E\x87\x65\0\0", 6), 65001, kZhongWenUtf8},
        {bytes("a\0\0\0b\0", 6), {}, "a"},
        {bytes("a\0b\0", 4), {}, "ab"},  // no zero unit: up to the end
        {bytes("a\0b", 3), {}, "a"},     // an odd last byte is no unit
        {bytes("\x3D\xD8\x00\xDE\0\0", 6), {}, "??"},
        {bytes("\x00\xD8"
               "a\0",
               4),
         {},
         "?a"},  // a lone surrogate
        {bytes("\x00\xD8"
               "a\0",
               4),
         65001,
         "\xEF\xBF\xBD"
         "a"},  // to UTF-8: U+FFFD
        {"", {}, ""},
        {bytes("a\0", 2), 12345, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(wide_to_multibyte(c.buffer, c.code_page), c.text);
}

TEST(WideTextPointer, NullForAMissingBuffer) {
    EXPECT_EQ(wide_text_pointer(static_cast<const std::string*>(nullptr)), nullptr);
    const std::string empty;
    EXPECT_EQ(wide_text_pointer(&empty), nullptr);
    std::string buffer = multibyte_to_wide("a");
    EXPECT_EQ(wide_text_pointer(&buffer), buffer.data());
    const std::string& view = buffer;
    EXPECT_EQ(wide_text_pointer(&view), buffer.data());
}

struct ConvertCase {
    const char* name;
    std::string input;
    std::string from, to;
    std::optional<int> start;
    std::string expected;
    std::string from_after, to_after;
};
// Failures name the case instead of dumping its bytes.
void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.name; }

class ConvertCharset : public testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertCharset, ConvertsThroughCodePage936) {
    const ConvertCase& c = GetParam();
    std::string from = c.from, to = c.to;
    EXPECT_EQ(convert_charset(c.input, from, to, c.start), c.expected);
    EXPECT_EQ(from, c.from_after);
    EXPECT_EQ(to, c.to_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertCharset,
    testing::Values(
        // The callers' form: both charsets empty, so UTF-8 to GBK, and the defaults written back.
        ConvertCase{
            "defaults", kZhongWenUtf8 + "<p>", "", "", {}, kZhongWenGbk + "<p>", "UTF-8", "GBK"},
        ConvertCase{"only_from_empty", kZhongWenUtf8, "", "gbk", {}, kZhongWenGbk, "UTF-8", "gbk"},
        ConvertCase{"emoji_does_not_survive", "a" + kEmojiUtf8, "", "", {}, "a??", "UTF-8", "GBK"},
        ConvertCase{"bom_of_the_input_skipped", kUtf8Bom + "x", "", "", {}, "x", "UTF-8", "GBK"},
        ConvertCase{"empty_input", "", "", "", {}, "", "UTF-8", "GBK"},
        ConvertCase{"start_drops_bytes", kZhongWenUtf8, "", "", 2, "\xCE\xC4", "UTF-8", "GBK"},
        ConvertCase{"start_zero", kZhongWenUtf8, "", "", 0, kZhongWenGbk, "UTF-8", "GBK"},
        // The stream writes a byte-order mark for UTF-8 and Unicode: start_position drops it.
        ConvertCase{"to_utf8_has_bom",
                    kZhongWenGbk,
                    "GBK",
                    "UTF-8",
                    {},
                    kUtf8Bom + kZhongWenUtf8,
                    "GBK",
                    "UTF-8"},
        ConvertCase{"to_utf8_bom_dropped", kZhongWenGbk, "GBK", "UTF-8", 3, kZhongWenUtf8, "GBK",
                    "UTF-8"},
        ConvertCase{"utf8_round_trip_loses_emoji", kEmojiUtf8, "utf-8", "utf-8", 3, "??", "utf-8",
                    "utf-8"},
        ConvertCase{"to_unicode",
                    "a",
                    "GBK",
                    "unicode",
                    {},
                    bytes("\xFF\xFE"
                          "a\0",
                          4),
                    "GBK",
                    "unicode"},
        ConvertCase{"start_at_end", "ab", "", "", 2, "", "UTF-8", "GBK"},
        ConvertCase{"start_beyond_end", "ab", "", "", 3, "", "UTF-8", "GBK"},
        ConvertCase{"start_negative", "ab", "", "", -1, "", "UTF-8", "GBK"},
        ConvertCase{"unknown_from", "ab", "x-none", "", {}, "", "x-none", "GBK"},
        ConvertCase{"unknown_to", "ab", "", "x-none", {}, "", "UTF-8", "x-none"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConvertCharset, LargeBodyKeepsEveryCharacter) {
    std::string utf8, gbk;
    for (int i = 0; i < 20000; ++i) {
        utf8 += kZhongWenUtf8 + "a";
        gbk += kZhongWenGbk + "a";
    }
    std::string from, to;
    EXPECT_EQ(convert_charset(utf8, from, to), gbk);
}

TEST(Base64, Rfc4648Vectors) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {bytes("\xFF\xFE\x00", 3), "//4A"},
        {bytes("\x00", 1), "AA=="},
        {bytes("\xFB\xEF", 2), "++8="},
        {"user:pass", "dXNlcjpwYXNz"},
        {kZhongWenGbk, "1tDOxA=="},
    };
    for (const Case& c : cases) EXPECT_EQ(base64_encode(c.in), c.out) << c.in;
    // No line breaks, however long.
    const std::string long_text = base64_encode(std::string(300, 'x'));
    EXPECT_EQ(long_text.size(), 400u);
    EXPECT_EQ(long_text.find_first_of("\r\n"), std::string::npos);
}

}  // namespace
