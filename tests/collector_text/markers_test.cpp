// Cutting values out of texts by markers, and the fixed-replacement cleaning.
#include "collector/text/markers.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

using quivero::replace_pairs;
using quivero::text_after;
using quivero::text_before;
using quivero::text_between;

const std::string kQuote = "#\xD2\xFD\xBA\xC5";  // "#引号" in GBK
const std::string kZhong = "\xD6\xD0";           // 中
const std::string kWen = "\xCE\xC4";             // 文

const std::string kSharePage =
    "<script>var x = \"skip\";\n  dytk: \"a1b2c3\",\n  other: \"zz\"</script>";

struct BetweenCase {
    const char* name;
    std::string text;
    std::string start_marker;
    std::string end_marker;
    std::optional<int> start;
    std::optional<bool> ignore_case;
    std::string expected;
};
// Failures name the case instead of dumping its bytes.
void PrintTo(const BetweenCase& c, std::ostream* os) { *os << c.name; }

class TextBetween : public testing::TestWithParam<BetweenCase> {};

TEST_P(TextBetween, CutsBetweenTheMarkers) {
    const BetweenCase& c = GetParam();
    EXPECT_EQ(text_between(c.text, c.start_marker, c.end_marker, c.start, c.ignore_case),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextBetween,
    testing::Values(
        BetweenCase{"page_token", kSharePage, "dytk: \"", "\"", {}, {}, "a1b2c3"},
        BetweenCase{
            "page_token_placeholder", kSharePage, "dytk: " + kQuote, kQuote, {}, {}, "a1b2c3"},
        BetweenCase{
            "placeholder_inside_marker", "a=\"1\" b=\"2\"", "b=" + kQuote, kQuote, {}, {}, "2"},
        BetweenCase{"start_missing", kSharePage, "nope: \"", "\"", {}, {}, ""},
        BetweenCase{"end_missing", "dytk: \"abc", "dytk: \"", "\"", {}, {}, ""},
        BetweenCase{"end_empty", kSharePage, "dytk: \"", "", {}, {}, ""},
        BetweenCase{"start_empty", "abc;def;", "", ";", {}, {}, "abc"},
        BetweenCase{"both_empty", "abc", "", "", {}, {}, ""},
        BetweenCase{"end_before_start_ignored", "x] [a] [b]", "[", "]", {}, {}, "a"},
        BetweenCase{"adjacent_markers", "<><>", "<", ">", {}, {}, ""},
        BetweenCase{"start_position", "[a] [b]", "[", "]", 2, {}, "b"},
        BetweenCase{"start_position_below_one", "[a] [b]", "[", "]", -4, {}, "a"},
        BetweenCase{"start_past_end", "[a]", "[", "]", 10, {}, ""},
        BetweenCase{
            "ignore_case", "Location: http://x/\r\n", "location: ", "\r\n", {}, true, "http://x/"},
        BetweenCase{
            "case_counts_by_default", "Location: http://x/\r\n", "location: ", "\r\n", {}, {}, ""},
        BetweenCase{"chinese_markers", kZhong + "abc" + kWen, kZhong, kWen, {}, {}, "abc"},
        BetweenCase{"ignore_case_chinese_markers",
                    "\x81\x61[x]\x81\x41[y]",
                    "\x81\x41[",
                    "]",
                    {},
                    true,
                    "y"},
        // The marker 中's trail byte plus 文's lead byte is no marker at all.
        BetweenCase{"trail_lead_marker", kZhong + kWen + "x]", "\xD0\xCE", "]", {}, {}, ""},
        BetweenCase{"end_marker_on_trail_byte",
                    "["
                    "\x81]"
                    "x]",
                    "[",
                    "]",
                    {},
                    {},
                    "\x81]x"},
        // 0x80 starts a two-byte character here, so the '=' right after it is no marker.
        BetweenCase{"euro_then_marker", "\x80=v;", "=", ";", {}, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextBefore, CutsBeforeTheFirstMarker) {
    struct Case {
        std::string text, marker;
        std::optional<int> start;
        std::optional<bool> ignore_case;
        std::string expected;
    };
    const Case cases[] = {
        {"a=1; b=2", "; ", {}, {}, "a=1"},
        {"a=1; b=2", "#", {}, {}, ""},  // missing: empty, not the whole text
        {"; a=1", "; ", {}, {}, ""},    // marker at the first byte
        {"a;b;c", ";", 3, {}, "a;b"},   // the start only moves the search
        {"a;b;c", ";", 0, {}, "a"},
        {"Set-Cookie: x", "set-cookie", {}, true, ""},
        {"xSet-Cookie: x", "SET-COOKIE", {}, true, "x"},
        {"xSet-Cookie: x", "SET-COOKIE", {}, {}, ""},
        {"\x81@x@", "@", {}, {}, "\x81@x"},  // '@' as a trail byte is skipped
        {"abc", "", {}, {}, ""},
        {"", "a", {}, {}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_before(c.text, c.marker, c.start, c.ignore_case), c.expected)
            << c.text << " / " << c.marker;
}

TEST(TextAfter, CutsAfterTheLastMarkerBeforeTheStart) {
    struct Case {
        std::string text, marker;
        std::optional<int> start;
        std::optional<bool> ignore_case;
        std::string expected;
    };
    const Case cases[] = {
        {"max_cursor=10&cursor=20", "sor=", {}, {}, "20"},
        {"max_cursor=10&cursor=20", "#", {}, {}, ""},
        {"max_cursor=10&cursor=20", "", {}, {}, "max_cursor=10&cursor=20"},
        {"a=1&a=2", "a=", 5, {}, "1&a=2"},  // the second one does not end before byte 5
        {"a=1&a=2", "a=", 7, {}, "2"},
        {"a=1&a=2", "a=", 1, {}, ""},
        {"a=1&A=2", "a=", {}, true, "2"},
        {"a=1&A=2", "a=", {}, {}, "1&A=2"},
        {"abc=", "=", {}, {}, ""},  // marker at the very end
        {"x=" + kZhong, "=", {}, {}, kZhong},
        {"@\x81@", "@", {}, {}, "\x81@"},  // the trail-byte '@' is not the last one
        {"", "", {}, {}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_after(c.text, c.marker, c.start, c.ignore_case), c.expected)
            << c.text << " / " << c.marker;
}

TEST(ReplacePairs, AppliesThePairsInTurn) {
    struct Case {
        const char* name;
        std::string got, expected;
    };
    const Case cases[] = {
        {"capitals_match_lower_case", replace_pairs("Hello hello", {}, {}, {}, "HELLO", "x"),
         "x x"},
        {"case_sensitive_when_asked", replace_pairs("Hello HELLO", {}, {}, true, "HELLO", "x"),
         "Hello x"},
        {"empty_find_changes_nothing", replace_pairs("abc", {}, {}, {}, "", "x"), "abc"},
        {"no_pairs", replace_pairs("abc"), "abc"},
        {"later_pair_sees_earlier_result", replace_pairs("ab", {}, {}, {}, "a", "b", "b", "c"),
         "cc"},
        {"five_pairs",
         replace_pairs("12345", {}, {}, {}, "1", "a", "2", "b", "3", "c", "4", "d", "5", "e"),
         "abcde"},
        {"count_per_pair", replace_pairs("aaa bbb", 1, {}, {}, "a", "x", "b", "y"), "xaa ybb"},
        {"count_zero", replace_pairs("aaa", 0, {}, {}, "a", "x"), "aaa"},
        {"from_start", replace_pairs("a/b/c", {}, 3, {}, "/", ""), "a/bc"},
        {"start_below_one", replace_pairs("a/b", {}, -1, {}, "/", ""), "ab"},
        {"deletes_path_characters",
         replace_pairs("a\\b/c:d*e", {}, {}, {}, "\\", "", "/", "", ":", "", "*", ""), "abcde"},
        // '\' as the trail byte of 昞 (95 5C) is part of the character, not removed.
        {"trail_byte_backslash", replace_pairs("\x95\x5C\\", {}, {}, {}, "\\", ""), "\x95\x5C"},
        {"chinese", replace_pairs(kZhong + kWen, {}, {}, {}, kWen, "x"), kZhong + "x"},
        // Folding letters leaves two-byte characters alone: 丄 (81 41) does not match 乤 (81 61).
        {"case_folding_spares_characters",
         replace_pairs("\x81\x61-\x81\x41", {}, {}, {}, "\x81\x41", "x"), "\x81\x61-x"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

}  // namespace
