// The import's text rules without a window: lines, fields and their records, and the bytes a
// file is read as.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "collector/exchange/import.h"
#include "collector/state/gbk.h"

namespace quivero::test {
namespace {

using namespace std::string_literals;

// A record spelled out byte by byte: kind, 8 x FF, 8 x 00, text, NUL, empty second text.
std::string record(char kind, const std::string& text) {
    return std::string(1, kind) + std::string(8, '\xFF') + std::string(8, '\0') + text + '\0' +
           '\0';
}
std::string cell(const std::string& text) { return record('\x01', text); }
std::string row(const std::string& text) { return record('\x00', text); }

TEST(ImportLines, SplitAtCrLfOnly) {
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"empty text", "", {}},
        {"one line", "a", {"a"}},
        {"two lines", "a\r\nb", {"a", "b"}},
        {"final CR-LF adds no line", "a\r\nb\r\n", {"a", "b"}},
        {"empty middle line", "a\r\n\r\nb", {"a", "", "b"}},
        {"only a CR-LF", "\r\n", {""}},
        {"two CR-LFs", "\r\n\r\n", {"", ""}},
        {"bare LF is no separator", "a\nb\n", {"a\nb\n"}},
        {"bare CR is no separator", "a\rb", {"a\rb"}},
        {"CR before CR-LF stays", "a\r\r\nb", {"a\r", "b"}},
        {"LF-CR is no separator", "a\n\rb", {"a\n\rb"}},
        {"trailing spaces kept", "12 \r\n34\t \r\n", {"12 ", "34\t "}},
        {"lone lead byte before CR-LF", "\x81\r\n\x82", {"\x81", "\x82"}},
        {"NUL inside a line", "a\0b\r\nc"s, {"a\0b"s, "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> got;
        for (std::string_view l : split_import_lines(c.content)) got.emplace_back(l);
        EXPECT_EQ(got, c.lines);
    }
}

TEST(ImportLines, StopsAtTheLineLimit) {
    const std::vector<std::string_view> lines = split_import_lines("a\r\nb\r\nc\r\nd", 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "b");
}

TEST(ImportRecords, OneRecordByteForByte) {
    const std::string expected("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0\0\0\0\0\0\0\0ab\0\0", 21);
    EXPECT_EQ(build_row_cells("ab", "----", 1), expected);
    EXPECT_EQ(list_item_record(kRowRecord, "12"),
              std::string("\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0\0\0\0\0\0\0\0"
                          "12\0\0",
                          21));
}

TEST(ImportRecords, FieldsOfOneLine) {
    struct Case {
        const char* name;
        std::string line;
        std::string separator;
        int max_fields;
        bool first_as_row;
        std::string records;
    };
    const std::string id = "6834554893426650382";
    const Case cases[] = {
        {"one ID", id, "----", 1, false, cell(id)},
        {"ID import keeps the first field", "a----b", "----", 1, false, cell("a")},
        {"two of three fields", "a----b----c", "----", 2, false, cell("a") + cell("b")},
        {"empty middle field kept", "a--------b", "----", 2, false, cell("a") + cell("")},
        {"five dashes", "-----", "----", 2, false, cell("") + cell("-")},
        {"leading separator", "----b", "----", 2, false, cell("") + cell("b")},
        {"no trailing empty field", "a----", "----", 2, false, cell("a")},
        {"three dashes are text", "a---b", "----", 2, false, cell("a---b")},
        {"empty line gives nothing", "", "----", 2, false, ""},
        {"only a separator", "----", "----", 2, false, cell("")},
        {"maximum 0 counts as 1", "a----b", "----", 0, false, cell("a")},
        {"negative maximum counts as 1", "a----b", "----", -3, false, cell("a")},
        {"other separator", "a|b|c", "|", 3, false, cell("a") + cell("b") + cell("c")},
        {"first field as row title", "a----b", "----", 2, true, row("a") + cell("b")},
        {"trailing spaces kept", "a ----b  ", "----", 2, false, cell("a ") + cell("b  ")},
        {"NUL bytes dropped", "a\0b----\0c\0"s, "----", 2, false, cell("ab") + cell("c")},
        {"only NULs", "\0\0"s, "----", 1, false, cell("")},
        // The lead byte takes the first '-' as its trail byte: no separator is left.
        {"lone lead byte before the separator", "\x81----b", "----", 2, false, cell("\x81----b")},
        {"lone lead byte at the end", "a----\x81", "----", 2, false, cell("a") + cell("\x81")},
        {"GBK text", gbk("标题----作品"), "----", 2, false, cell(gbk("标题")) + cell(gbk("作品"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(build_row_cells(c.line, c.separator, c.max_fields, c.first_as_row), c.records);
    }
}

TEST(ImportBytes, ConvertedOnlyWithAByteOrderMark) {
    const std::string zhong_utf8 = "中文";
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"GBK unchanged", gbk("中文\r\n1"), gbk("中文\r\n1")},
        {"UTF-8 without a mark taken byte for byte", zhong_utf8, zhong_utf8},
        {"empty", "", ""},
        {"UTF-8 mark", "\xEF\xBB\xBF" + zhong_utf8 + "\r\n1", gbk("中文\r\n1")},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", ""},
        {"UTF-8 mark, broken UTF-8",
         "\xEF\xBB\xBF"
         "a\xFF"
         "b",
         "a?b"},
        {"UTF-16 LE mark", "\xFF\xFE\x2D\x4E\x0D\x00\x0A\x00\x31\x00"s, gbk("中\r\n1")},
        {"UTF-16 BE mark", "\xFE\xFF\x4E\x2D\x00\x0D\x00\x0A\x00\x31"s, gbk("中\r\n1")},
        {"UTF-16 odd last byte dropped", "\xFF\xFE\x31\x00\x32"s, "1"},
        {"UTF-16 lone surrogate", "\xFF\xFE\x00\xD8\x31\x00"s, "?1"},
        {"mark not at the start", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(import_bytes_as_gbk(c.bytes), c.text);
    }
}

}  // namespace
}  // namespace quivero::test
