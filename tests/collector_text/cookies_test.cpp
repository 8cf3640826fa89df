// Cookie text: merging a response's cookies into a request's, and the splitting helpers.
#include "collector/net/cookies.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using quivero::cookie_name;
using quivero::find_cookie;
using quivero::has_cookie_named;
using quivero::merge_cookies;
using quivero::split_and_dedupe_cookies;
using quivero::split_into_characters;

struct MergeCase {
    const char* name;
    std::string old_cookies, new_cookies;
    std::string merged;
    std::string new_after;  // what the caller's `new` variable holds afterwards
};
// Failures name the case instead of dumping its bytes.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergeCookies : public testing::TestWithParam<MergeCase> {};

TEST_P(MergeCookies, ResponseEntriesComeFirstAndWin) {
    const MergeCase& c = GetParam();
    std::string old_cookies = c.old_cookies, new_cookies = c.new_cookies;
    EXPECT_EQ(merge_cookies(old_cookies, new_cookies), c.merged);
    EXPECT_EQ(old_cookies, c.merged);
    EXPECT_EQ(new_cookies, c.new_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeCookies,
    testing::Values(
        MergeCase{"replace_and_delete", "a=1; b=2", "b=3; c=deleted", "b=3; a=1", "b=3; c=deleted"},
        MergeCase{"lone_semicolon", "a=1;", "", "a=1", ""},
        MergeCase{"exact_repeat_dropped", "", "x=1; x=1", "x=1", "x=1; x=1"},
        MergeCase{"same_name_in_new_kept", "", "x=1; x=2", "x=1; x=2", "x=1; x=2"},
        MergeCase{"marker_is_case_sensitive", "a=Deleted", "", "a=Deleted", ""},
        MergeCase{"old_deletion_dropped", "a=deleted; b=1", "", "b=1", ""},
        MergeCase{"response_deletes_request_cookie", "a=1; b=2", "a=deleted", "b=2", "a=deleted"},
        MergeCase{"name_repeated_in_old_taken_once", "a=1; a=2; b=3", "", "a=1; b=3", ""},
        MergeCase{"both_empty", "", "", "", ""},
        MergeCase{"trimmed_and_written_back", "  a=1  ", " b=2;", "b=2; a=1", "b=2; "},
        MergeCase{"full_width_spaces_trimmed",
                  "\xA1\xA1"
                  "a=1\xA1\xA1",
                  "", "a=1", ""},
        MergeCase{"names_trimmed", "a =1", "a=2", "a=2", "a=2"},
        MergeCase{"entry_without_value", "flag; a=1", "a=2", "a=2; flag", "a=2"},
        MergeCase{"empty_pieces_kept_once", "; a=1", "", "; a=1", ""},
        MergeCase{"only_semicolon_separators", "a=1;b=2", "b=3", "b=3; a=1;b=2", "b=3"},
        // 0x80 is the one-byte euro sign: the separator and the "=" right after it count.
        MergeCase{"euro_before_separator", "a=\x80; b=2", "b=3", "b=3; a=\x80", "b=3"},
        MergeCase{"euro_name", "\x80=1; a=1", "\x80=2", "\x80=2; a=1", "\x80=2"},
        MergeCase{"euro_before_full_width_space", "a=\x80\xA1\xA1", "", "a=\x80", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CookieName, BeforeTheFirstEqualsTrimmed) {
    struct Case {
        std::string entry, name;
    };
    const Case cases[] = {
        {"a=1", "a"},
        {" a = 1", "a"},
        {"novalue", "novalue"},
        {"  flag ", "flag"},
        {"=x", ""},
        {"a=b=c", "a"},
        {"\xA1\xA1n\xA1\xA1=v", "n"},
        {"", ""},
        {"\x80=1", "\x80"},
        {"\x80\xA1\xA1=1", "\x80"},  // 0x80 is a one-byte character
        {"\xD6\xD0=1", "\xD6\xD0"},
    };
    for (const Case& c : cases) EXPECT_EQ(cookie_name(c.entry), c.name) << c.entry;
}

TEST(CookieLists, NamesAndIndices) {
    const std::vector<std::string> entries = {"a=1", " b =2", "c"};
    EXPECT_TRUE(has_cookie_named(entries, "a"));
    EXPECT_TRUE(has_cookie_named(entries, "b"));
    EXPECT_TRUE(has_cookie_named(entries, "c"));
    EXPECT_FALSE(has_cookie_named(entries, "A"));  // byte for byte
    EXPECT_FALSE(has_cookie_named({}, ""));

    const std::vector<std::string> items = {"a", "b", "a", ""};
    EXPECT_EQ(find_cookie(items, "a"), 1);
    EXPECT_EQ(find_cookie(items, "b"), 2);
    EXPECT_EQ(find_cookie(items, ""), 4);
    EXPECT_EQ(find_cookie(items, "c"), -1);
    EXPECT_EQ(find_cookie({}, "a"), -1);
}

TEST(SplitAndDedupe, DropsLaterExactRepeats) {
    struct Case {
        std::string text, separator;
        bool split;
        std::string expected;
    };
    const Case cases[] = {
        {"a=1; b=2; a=1", "; ", true, "a=1; b=2"},
        {"a=1; A=1", "; ", true, "a=1; A=1"},
        {"a=1; ; ; b", "; ", true, "a=1; ; b"},
        {"", "; ", true, ""},
        {"x; ", "; ", true, "x"},
        {"a=\x80; a=\x80; b", "; ", true, "a=\x80; b"},
        // Into characters: a two-byte character and CR-LF are one piece each.
        {"abcab", ",", false, "a,b,c"},
        {"\xD6\xD0\xD6\xD0"
         "a",
         "|", false, "\xD6\xD0|a"},
        {"\r\n\r\n\r", "", false, "\r\n\r"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split_and_dedupe_cookies(c.text, c.separator, c.split), c.expected) << c.text;
}

TEST(SplitIntoCharacters, PairsLeadBytesFrom0x81AndCrLf) {
    using V = std::vector<std::string>;
    struct Case {
        std::string text;
        V pieces;
    };
    const Case cases[] = {
        {"", V{}},
        {"ab", V{"a", "b"}},
        {"\xD6\xD0"
         "a",
         V{"\xD6\xD0", "a"}},
        {"\r\n", V{"\r\n"}},
        {"\r\r\n", V{"\r", "\r\n"}},
        {"\n\r", V{"\n", "\r"}},
        {"a\r", V{"a", "\r"}},
        {"a\xB0", V{"a", "\xB0"}},  // a lone lead byte at the end
        {"\x81"
         "a",
         V{"\x81"
           "a"}},  // 0x81 is a lead byte here
        {"\x80"
         "a",
         V{"\x80", "a"}},  // 0x80 is not
        {"\xFF\xFF\xFF", V{"\xFF\xFF", "\xFF"}},
        {std::string("\0\0", 2), V{std::string(1, '\0'), std::string(1, '\0')}},
    };
    for (const Case& c : cases) {
        V pieces = {"left", "over"};  // emptied first
        EXPECT_EQ(split_into_characters(c.text, pieces), static_cast<int>(c.pieces.size()));
        EXPECT_EQ(pieces, c.pieces);
    }
}

}  // namespace
