// The runtime's text commands on code page 936 texts: byte positions from 1, searches that
// never start on a trail byte, clamping, and the split and trim rules other code relies on.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "platform/text/text.h"

namespace pt = platform::text;

namespace {

// GBK bytes used below: 中 D6 D0, 文 CE C4, 丂 81 40 (its trail byte is '@'),
// 丄 81 41 and 乤 81 61 (trail bytes 'A', 'a'), A1 A1 the full-width space, 80 the euro sign.
const std::string kZhong = "\xD6\xD0";
// Put after kZhong this gives D6 D0 CE C4. The middle bytes D0 CE look like a character but belong
// to two different ones, which several tables below use as a false match.
const std::string kWen = "\xCE\xC4";

// One search. `start` and `expected` are byte positions counted from 1, not character counts, and
// -1 means not found.
struct FindCase {
    const char* name;
    std::string text;
    std::string sought;
    int start;
    bool ignore_case;
    int expected;
};
// Failures name the case instead of dumping its bytes.
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class FindText : public testing::TestWithParam<FindCase> {};

TEST_P(FindText, GivesThePositionOfACharacterStart) {
    const FindCase& c = GetParam();
    EXPECT_EQ(pt::find_text(c.text, c.sought, c.start, c.ignore_case), c.expected);
}

// A match must begin where a character begins. In 81 41 41 with start 2, position 2 is a trail
// byte, so 'A' is found at 3. B0 B0 B0 is one pair and a lone byte, so from 2 the answer is 3. The
// end of a match is not held to this: 81 is found at 1 although it is half of 81 61. An empty
// sought text gives 1 even from start 3, as long as the start lies within the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindText,
    testing::Values(
        FindCase{"first", "abcabc", "c", 1, false, 3},
        FindCase{"from_start", "abcabc", "c", 4, false, 6},
        FindCase{"start_past_last", "abcabc", "c", 7, false, -1},
        FindCase{"start_zero_is_one", "abcabc", "a", 0, false, 1},
        FindCase{"start_negative_is_one", "abcabc", "b", -5, false, 2},
        FindCase{"missing", "abc", "x", 1, false, -1},
        FindCase{"longer_than_text", "ab", "abc", 1, false, -1},
        FindCase{"must_lie_wholly_inside", "abcab", "abc", 2, false, -1},
        FindCase{"empty_sought_gives_one", "abc", "", 3, false, 1},
        FindCase{"empty_sought_past_end", "abc", "", 4, false, -1},
        FindCase{"empty_text", "", "", 1, false, -1},
        FindCase{"ignore_case_ascii", "Hello", "LL", 1, true, 3},
        FindCase{"case_counts_by_default", "Hello", "LL", 1, false, -1},
        // 0xC1 and 0xE1 differ by the ASCII case bit but are not letters.
        FindCase{"ignore_case_not_beyond_ascii", "\xC1\xA1", "\xE1\xA1", 1, true, -1},
        FindCase{"trail_then_lead_not_a_match", kZhong + kWen, "\xD0\xCE", 1, false, -1},
        FindCase{"ascii_trail_byte_skipped", "\x81\x40", "@", 1, false, -1},
        FindCase{"ascii_after_trail_byte", "\x81\x40@", "@", 1, false, 3},
        FindCase{"start_on_trail_byte", "\x81\x41\x41", "A", 2, false, 3},
        FindCase{"ignore_case_trail_letter", "\x81\x61", "A", 1, true, -1},
        // 81 61 and 81 41 are different characters: trail bytes that have the value of a
        // letter are not folded.
        FindCase{"ignore_case_keeps_characters_apart", "\x81\x61", "\x81\x41", 1, true, -1},
        FindCase{"ignore_case_sought_ends_in_lead", "\x81\x61", "\x81", 1, true, 1},
        FindCase{"ignore_case_letters_around_chinese", "x" + kZhong + "Ab\x81\x61",
                 kZhong + "aB\x81\x61", 1, true, 2},
        FindCase{"chinese_after_chinese", kZhong + kWen + kWen, kWen, 1, false, 3},
        // A lone lead byte at the end is a one-byte character.
        FindCase{"lone_lead_at_end", "a\xB0", "\xB0", 1, false, 2},
        FindCase{"lead_pairs_then_lone", "\xB0\xB0\xB0", "\xB0", 2, false, 3},
        // 0x80 starts a two-byte character for these commands.
        FindCase{"euro_is_a_lead_byte",
                 "\x80"
                 "a",
                 "a", 1, false, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The last argument is the lowest byte that counts as a lead byte. With 0x81, 80 61 is two
// characters and 'a' is at 2. With 0x80 it is one character, so 61 is a trail byte and can't
// match. The default behaves like 0x80, as the euro row above shows.
TEST(FindTextLeadBytes, ThresholdDecidesWhat0x80Is) {
    // The 1.109-style threshold (0x81) makes 0x80 a single byte, so 'a' is found.
    EXPECT_EQ(pt::find_text("\x80"
                            "a",
                            "a", 1, false, 0x81),
              2);
    EXPECT_EQ(pt::find_text("\x80"
                            "a",
                            "a", 1, false, 0x80),
              -1);
}

// Backward searches take the same case rows; `start` is the bound the match lies before.
using BackwardCase = FindCase;

class FindTextBackward : public testing::TestWithParam<BackwardCase> {};

// Returns the position where the match begins, counted from the front of the text as in find_text.
TEST_P(FindTextBackward, GivesTheLastOccurrenceBeforeTheStart) {
    const BackwardCase& c = GetParam();
    EXPECT_EQ(pt::find_text_backward(c.text, c.sought, c.start, c.ignore_case), c.expected);
}

// The match must end before `start`, not merely begin before it. In "sor=1&sor=2" the second
// "sor=" covers bytes 7 to 10: start 11 finds it, while start 10 would cut into it and falls back
// to the one at 1. A start beyond the end acts like the end. Trail bytes still can't begin a
// match, so a backward scan has to know the character boundaries, which are fixed from the front.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindTextBackward,
    testing::Values(BackwardCase{"last_in_text", "sor=1&sor=2", "sor=", pt::kTextEnd, false, 7},
                    BackwardCase{"ends_just_before_start", "sor=1&sor=2", "sor=", 11, false, 7},
                    BackwardCase{"reaching_start_excluded", "sor=1&sor=2", "sor=", 10, false, 1},
                    BackwardCase{"start_one", "abc", "a", 1, false, -1},
                    BackwardCase{"start_beyond_end", "abc", "c", 100, false, 3},
                    BackwardCase{"missing", "abc", "x", pt::kTextEnd, false, -1},
                    BackwardCase{"empty_text", "", "a", pt::kTextEnd, false, -1},
                    BackwardCase{"empty_sought", "abc", "", 2, false, 1},
                    BackwardCase{"empty_sought_nothing_before", "abc", "", 1, false, -1},
                    BackwardCase{"ignore_case", "xAbxab", "AB", pt::kTextEnd, true, 5},
                    BackwardCase{"ignore_case_keeps_characters_apart", "\x81\x41x\x81\x61",
                                 "\x81\x41", pt::kTextEnd, true, 1},
                    BackwardCase{"trail_byte_skipped", "@\x81\x40", "@", pt::kTextEnd, false, 1},
                    BackwardCase{"only_trail_byte", "\x81\x40", "@", pt::kTextEnd, false, -1},
                    BackwardCase{"trail_then_lead", kZhong + kWen, "\xD0\xCE", pt::kTextEnd, false,
                                 -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The flag has the opposite sense to the one in find_text: true here means that case matters. A
// count of -1 sets no limit, and `start` is a byte position from 1.
struct ReplaceCase {
    const char* name;
    std::string text;
    std::string sought;
    std::string replacement;
    int start;
    int count;
    bool case_sensitive;
    std::string expected;
};
void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class ReplaceSubtext : public testing::TestWithParam<ReplaceCase> {};

// "Without rescanning" means that the search goes on after the text just inserted, which keeps a
// replacement that contains the sought text from looping.
TEST_P(ReplaceSubtext, ReplacesLeftToRightWithoutRescanning) {
    const ReplaceCase& c = GetParam();
    EXPECT_EQ(
        pt::replace_subtext(c.text, c.sought, c.replacement, c.start, c.count, c.case_sensitive),
        c.expected);
}

// "aaaa" with "aa" to "a" matches at 1 and 3 and gives "aa"; scanning the result again would
// shrink it to "a". The text before `start` stays in the result, as in "abb" from start 2, and a
// start past the end returns the text unchanged. An empty sought text changes nothing. When case
// is ignored, 81 61 stays and 81 41 is replaced: trail bytes are compared exactly.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceSubtext,
    testing::Values(ReplaceCase{"all", "aaa", "a", "b", 1, -1, true, "bbb"},
                    ReplaceCase{"count_two", "aaa", "a", "b", 1, 2, true, "bba"},
                    ReplaceCase{"count_zero", "aaa", "a", "b", 1, 0, true, "aaa"},
                    ReplaceCase{"from_start", "aaa", "a", "b", 2, -1, true, "abb"},
                    ReplaceCase{"start_below_one", "aaa", "a", "b", -3, 1, true, "baa"},
                    ReplaceCase{"start_past_end", "aaa", "a", "b", 4, -1, true, "aaa"},
                    ReplaceCase{"empty_sought", "abc", "", "x", 1, -1, true, "abc"},
                    ReplaceCase{"non_overlapping", "aaaa", "aa", "a", 1, -1, true, "aa"},
                    ReplaceCase{"replacement_not_rescanned", "aa", "a", "aa", 1, -1, true, "aaaa"},
                    ReplaceCase{"deletes", "a-b-c", "-", "", 1, -1, true, "abc"},
                    ReplaceCase{"ignoring_case", "Abc abc ABC", "aBc", "x", 1, -1, false, "x x x"},
                    ReplaceCase{"case_sensitive", "Abc abc", "ABC", "x", 1, -1, true, "Abc abc"},
                    ReplaceCase{"trail_byte_kept", "\x81\x40@", "@", "#", 1, -1, true, "\x81\x40#"},
                    ReplaceCase{"trail_lead_pair_kept", kZhong + kWen, "\xD0\xCE", "x", 1, -1, true,
                                kZhong + kWen},
                    ReplaceCase{"ignoring_case_not_in_characters", "\x81\x61\x81\x41", "\x81\x41",
                                "x", 1, -1, false, "\x81\x61x"},
                    ReplaceCase{"chinese", kZhong + "a" + kZhong, kZhong, kWen, 1, -1, true,
                                kWen + "a" + kWen}),
    [](const auto& info) { return std::string(info.param.name); });

// The results are computed while the table is built, so a failure can name only the row's index.
TEST(TextCuts, ClampToTheText) {
    struct Case {
        std::string got, expected;
    };
    // Counts past the end are cut down and zero or negative counts give "". A middle cut from 0
    // starts at 1, so it yields "ab". In the last row start plus count exceeds the range of int,
    // so the end must not be worked out by a plain int addition before clamping.
    const Case cases[] = {
        {pt::text_left("abc", 2), "ab"},
        {pt::text_left("abc", 5), "abc"},
        {pt::text_left("abc", 0), ""},
        {pt::text_left("abc", -1), ""},
        {pt::text_right("abc", 2), "bc"},
        {pt::text_right("abc", 5), "abc"},
        {pt::text_right("abc", 0), ""},
        {pt::text_right("", 3), ""},
        {pt::text_middle("abcdef", 2, 3), "bcd"},
        {pt::text_middle("abcdef", 5, 10), "ef"},
        {pt::text_middle("abcdef", 7, 1), ""},
        {pt::text_middle("abcdef", 0, 2), "ab"},
        {pt::text_middle("abcdef", 2, 0), ""},
        {pt::text_middle("abcdef", 2, -4), ""},
        {pt::text_middle("abc", INT_MAX, INT_MAX), ""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
    // Length is in bytes: two for the Chinese character and one for 'a'.
    EXPECT_EQ(pt::text_length(kZhong + "a"), 3);
}

// Tabs and line ends are kept. Code that trims lines read from a file has to remove them
// separately.
TEST(TrimSpaces, RemovesOnlySpacesAndFullWidthSpaces) {
    struct Case {
        std::string text, both, left, right;
    };
    // Whether A1 A1 at the end is a space depends on where characters begin, which can't be told
    // from the last bytes alone. B0 A1 A1 is B0 A1 and a lone A1, so nothing goes. B0 A1 A1 A1 is
    // B0 A1 and a real full-width space, so the right trim leaves B0 A1. Trimming from the right
    // therefore needs the walk from the front.
    const Case cases[] = {
        {" \xA1\xA1 a b\xA1\xA1  ", "a b", "a b\xA1\xA1  ", " \xA1\xA1 a b"},
        {"\ta\r\n", "\ta\r\n", "\ta\r\n", "\ta\r\n"},
        {"   ", "", "", ""},
        {"", "", "", ""},
        // B0 A1 is one character: the A1 A1 that a byte scan would see is not a space.
        {"\xB0\xA1\xA1", "\xB0\xA1\xA1", "\xB0\xA1\xA1", "\xB0\xA1\xA1"},
        {"\xB0\xA1\xA1\xA1", "\xB0\xA1", "\xB0\xA1\xA1\xA1", "\xB0\xA1"},
        // A lone A1 at the end is not a full-width space either.
        {"a\xA1", "a\xA1", "a\xA1", "a\xA1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pt::trim_spaces(c.text), c.both) << c.text;
        EXPECT_EQ(pt::trim_left(c.text), c.left) << c.text;
        EXPECT_EQ(pt::trim_right(c.text), c.right) << c.text;
    }
}

// The third argument limits the number of pieces; -1 sets no limit.
TEST(SplitText, FollowsTheRuntimesSplitRules) {
    using V = std::vector<std::string>;
    struct Case {
        std::string text, separator;
        int max;
        V expected;
    };
    // A separator at the very end adds no empty piece, so "a," gives one piece and "a,," gives "a"
    // and "". Elsewhere empty pieces are kept: eight dashes split by four leave one between 'a'
    // and 'b'. A limit of 2 on "a,b,c" drops "c" instead of leaving "b,c" in the last piece. Empty
    // text gives no pieces, and an empty separator gives the text whole.
    const Case cases[] = {
        {"a,b,,c", ",", -1, V{"a", "b", "", "c"}},
        {",a", ",", -1, V{"", "a"}},
        {"a,", ",", -1, V{"a"}},
        {"a,,", ",", -1, V{"a", ""}},
        {"", ",", -1, V{}},
        {",", ",", -1, V{""}},
        {"abc", "", -1, V{"abc"}},
        {"a; b; ", "; ", -1, V{"a", "b"}},
        {"a,b,c", ",", 2, V{"a", "b"}},
        {"a,b,c", ",", 0, V{}},
        {"a--------b", "----", -1, V{"a", "", "b"}},
        // The separator byte inside a two-byte character does not split it.
        {"\x81@x@y", "@", -1, V{"\x81@x", "y"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pt::split_text(c.text, c.separator, c.max), c.expected) << c.text;
}

// The trail bytes 61 and 41 must stay as they are. Changing one into the other would turn a
// Chinese character into a different one.
TEST(LetterCase, ChangesAsciiLettersOnly) {
    EXPECT_EQ(pt::to_upper("ab\x81\x61z" + kZhong), "AB\x81\x61Z" + kZhong);
    EXPECT_EQ(pt::to_lower("AB\x81\x41Z"), "ab\x81\x41z");
}

TEST(Numbers, ReadAndWriteLikeTheRuntime) {
    struct Case {
        std::string text;
        long long expected;
    };
    // Leading blanks and tabs are skipped, one sign may follow, and reading stops at the first
    // byte that is not a digit. In "- 5" the space comes straight after the sign, so there are no
    // digits and the result is 0. Text without a number can't be told from "0" by the result.
    const Case longs[] = {
        {"  -12ab", -12}, {"+7", 7},     {"abc", 0},
        {"", 0},          {"\t5", 5},    {"- 5", 0},
        {"0012", 12},     {"12 34", 12}, {"9223372036854775807", 9223372036854775807LL}};
    for (const Case& c : longs) EXPECT_EQ(pt::to_long_integer(c.text), c.expected) << c.text;
    // Wraps instead of being undefined.
    EXPECT_EQ(pt::to_long_integer("18446744073709551617"), 1);
    // Only the low 32 bits remain: 4294967297 is 2^32 + 1 and gives 1, and 2147483648 is 2^31 and
    // turns into INT_MIN.
    EXPECT_EQ(pt::to_integer("4294967297"), 1);
    EXPECT_EQ(pt::to_integer("2147483648"), INT_MIN);
    EXPECT_EQ(pt::to_integer("-2147483648"), INT_MIN);

    EXPECT_EQ(pt::to_text(-42), "-42");
    // The largest unsigned 64-bit value. Passing it through a signed type would print -1.
    EXPECT_EQ(pt::to_text(18446744073709551615ULL), "18446744073709551615");
    // Fractions come out with at most 15 significant digits, which hides the binary tail of 0.1
    // and cuts 1/3 after fifteen 3s. 1e20 needs more digits than that and switches to an exponent,
    // while the 14 digits of 12345678901234 are written in full.
    EXPECT_EQ(pt::to_text(0.1), "0.1");
    EXPECT_EQ(pt::to_text(2.5), "2.5");
    EXPECT_EQ(pt::to_text(1.0 / 3.0), "0.333333333333333");
    EXPECT_EQ(pt::to_text(1e20), "1e+20");
    EXPECT_EQ(pt::to_text(12345678901234.0), "12345678901234");
}

// Zero and negative counts both give an empty text, so callers may pass a computed width without
// checking its sign.
TEST(Repeat, MakesCopies) {
    EXPECT_EQ(pt::repeat_text(3, "ab"), "ababab");
    EXPECT_EQ(pt::repeat_text(0, "ab"), "");
    EXPECT_EQ(pt::repeat_text(-2, "ab"), "");
    EXPECT_EQ(pt::space_text(2), "  ");
}

// Indexes count from 0 here, unlike the positions that the search commands use.
TEST(CharacterStart, WalksFromTheFirstByte) {
    // Seven bytes: 'a' at 0, a pair at 1 and 2, another at 3 and 4, 'b' at 5 and a lone lead byte
    // at 6, which counts as a character of its own. The literal is split before 'b' so that \x40
    // does not take it in as a hex digit.
    const std::string text = "a" + kZhong +
                             "\x81\x40"
                             "b\xB0";
    const bool expected[] = {true, true, false, true, false, true, true};
    for (std::size_t i = 0; i < text.size(); ++i)
        EXPECT_EQ(pt::is_character_start(text, i), expected[i]) << "index " << i;
    // The index just past the end is allowed as an argument and is not a start.
    EXPECT_FALSE(pt::is_character_start(text, text.size()));
}

// The converters' split: a trail byte must be in range, 0x80 and 0xFF stand alone.
TEST(CharacterLength, SplitsAsTheConvertersDo) {
    // A lead byte pairs only with a trail byte that is in range, so 81 1F and B0 7F fall apart
    // into a broken byte and an ordinary one. This differs from find_text, where 80 begins a pair
    // by default. Here 80 is a whole character, the euro sign, and is not broken, while FF is.
    const struct {
        const char* what;
        std::string text;
        std::vector<std::size_t> lengths;  // of the characters, walking from the first byte
        std::vector<bool> broken;          // of each of them
    } cases[] = {
        {"ASCII and a pair", "a" + kZhong, {1, 2}, {false, false}},
        {"trail byte 0x5C",
         "\x81\x5C"
         "b",
         {2, 1},
         {false, false}},
        {"lead before an ASCII control", "\x81\x1F", {1, 1}, {true, false}},
        {"lead before 0x7F", "\xB0\x7F", {1, 1}, {true, false}},
        {"lone lead at the end", "a\xB0", {1, 1}, {false, true}},
        {"euro sign and 0xFF", "\x80\xFF", {1, 1}, {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::size_t> lengths;
        std::vector<bool> broken;
        // The step uses the length just stored, so the walk visits characters and not bytes. It
        // ends only because each length inside the text is at least 1; the 0 checked after the
        // loop belongs to the end of the text.
        for (std::size_t at = 0; at < c.text.size(); at += lengths.back()) {
            lengths.push_back(pt::character_length(c.text, at));
            broken.push_back(pt::is_broken_byte(c.text, at));
        }
        EXPECT_EQ(lengths, c.lengths);
        EXPECT_EQ(broken, c.broken);
        EXPECT_EQ(pt::character_length(c.text, c.text.size()), 0u);
    }
}

// The limit is in bytes, and the result may be shorter than the limit but not longer.
TEST(CutOnCharacter, NeverSplitsACharacter) {
    // A limit of 3 falls between D6 and D0 and gives "ab"; a limit of 6 splits the last character
    // and gives the first five bytes.
    const std::string text = "ab" + kZhong + "c" + kZhong;  // 7 bytes
    const struct {
        std::size_t max;
        std::string cut;
    } cases[] = {
        {0, ""},   {1, "a"},    {2, "ab"}, {3, "ab"}, {4, "ab" + kZhong}, {6, "ab" + kZhong + "c"},
        {7, text}, {100, text},
    };
    for (const auto& c : cases) EXPECT_EQ(pt::cut_on_character(text, c.max), c.cut) << c.max;
    // 7F can't be a trail byte, so B0 is complete at one byte and a limit of 1 keeps it.
    EXPECT_EQ(pt::cut_on_character("\xB0\x7F", 1), "\xB0") << "a lone lead byte is one byte";

    // Takes away two bytes or one, depending on what the last character is. The last byte alone
    // doesn't tell, since D0 could be a lead byte as well as a trail byte. An empty text stays
    // empty.
    EXPECT_EQ(pt::drop_last_character(text), "ab" + kZhong + "c");
    EXPECT_EQ(pt::drop_last_character("ab" + kZhong), "ab");
    EXPECT_EQ(pt::drop_last_character("a"), "");
    EXPECT_EQ(pt::drop_last_character(""), "");
}

}  // namespace
