// Conversions between code page 936, UTF-16 and UTF-8: '?' for what GBK lacks, U+FFFD for
// malformed input, and never a failure of the whole text. Byte values are written out so the
// converter is not checked against itself.
#include "platform/text/encoding.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace pt = platform::text;

namespace {

// GBK spells each of these two characters in two bytes and UTF-8 in three, so the pair is 4 bytes
// here and 6 in the next constant. The long-text test at the end of the file relies on those
// sizes.
const std::string kZhongWenGbk = "\xD6\xD0\xCE\xC4";           // 中文
const std::string kZhongWenUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
const std::string kEmojiUtf8 = "\xF0\x9F\x98\x80";             // U+1F600
const std::string kThaiUtf8 = "\xE0\xB8\x81";                  // U+0E01, not in GBK
const std::string kReplacementUtf8 = "\xEF\xBF\xBD";           // U+FFFD

// One row of the table below. The name also becomes the suffix of the generated test, so it has to
// be unique within the suite and made of letters, digits and underscores. The texts are
// std::string because one row carries a zero byte.
struct Utf8ToGbkCase {
    const char* name;
    std::string utf8;
    std::string gbk;
};
// Failures name the case instead of dumping its bytes.
void PrintTo(const Utf8ToGbkCase& c, std::ostream* os) { *os << c.name; }

class Utf8ToGbk : public testing::TestWithParam<Utf8ToGbkCase> {};

// Compares the whole result, so a mark too many, a mark too few or a lost neighbour all fail.
TEST_P(Utf8ToGbk, ReplacesWhatGbkLacksAndKeepsTheRest) {
    EXPECT_EQ(pt::utf8_to_gbk(GetParam().utf8), GetParam().gbk);
}

// The number of marks follows how UTF-8 breaks down. E4 B8 is a correct beginning of a three-byte
// character, so the two bytes share one '?'. ED may not be followed by A0, nor F4 by 90, so there
// each byte is an error of its own and gives 3 and 4 marks. U+1F600 is the pair D83D DE00 in
// UTF-16, hence two marks. Literals are split after an escape such as \xFF because a following 'b'
// would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToGbk,
    testing::Values(
        Utf8ToGbkCase{"empty", "", ""}, Utf8ToGbkCase{"ascii", "abc 123", "abc 123"},
        Utf8ToGbkCase{"chinese", kZhongWenUtf8, kZhongWenGbk},
        Utf8ToGbkCase{"euro_is_0x80", "\xE2\x82\xAC", "\x80"},
        Utf8ToGbkCase{"full_width_space", "\xE3\x80\x80", "\xA1\xA1"},
        Utf8ToGbkCase{"lacking_character", "a" + kThaiUtf8 + "b", "a?b"},
        // Two UTF-16 units, each without a GBK form.
        Utf8ToGbkCase{"emoji_gives_two_marks", kEmojiUtf8, "??"},
        Utf8ToGbkCase{"emoji_between_chinese", kZhongWenUtf8 + kEmojiUtf8 + kZhongWenUtf8,
                      kZhongWenGbk + "??" + kZhongWenGbk},
        Utf8ToGbkCase{"invalid_byte",
                      "a\xFF"
                      "b",
                      "a?b"},
        Utf8ToGbkCase{"truncated_at_end", "a\xE4\xB8", "a?"},
        Utf8ToGbkCase{"truncated_before_ascii",
                      "\xE4\xB8"
                      "a",
                      "?a"},
        Utf8ToGbkCase{"lone_continuation", "\x80\x80", "??"},
        Utf8ToGbkCase{"overlong", "\xC0\x80", "??"},
        Utf8ToGbkCase{"encoded_surrogate", "\xED\xA0\x80", "???"},
        Utf8ToGbkCase{"beyond_unicode", "\xF4\x90\x80\x80", "????"},
        Utf8ToGbkCase{"zero_byte_kept", std::string("a\0b", 3), std::string("a\0b", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

// The same layout as the table above with the direction turned round: the second field is the
// input and the third the expected text.
struct GbkToUtf8Case {
    const char* name;
    std::string gbk;
    std::string utf8;
};
// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the same
// namespace as its type.
void PrintTo(const GbkToUtf8Case& c, std::ostream* os) { *os << c.name; }

class GbkToUtf8 : public testing::TestWithParam<GbkToUtf8Case> {};

// This direction marks bad input with U+FFFD, three bytes in UTF-8, where the other one writes a
// single '?'.
TEST_P(GbkToUtf8, DecodesWithReplacementForBadSequences) {
    EXPECT_EQ(pt::gbk_to_utf8(GetParam().gbk), GetParam().utf8);
}

// 81 40 shows that a trail byte may look like ASCII: 0x40 is '@' on its own, yet here it belongs
// to U+4E02. The quote 0x27 lies below the trail range, which begins at 0x40, so 81 27 gives a
// replacement followed by an intact quote. Swallowing the quote would let one bad byte alter the
// structure of quoted text.
INSTANTIATE_TEST_SUITE_P(
    Cases, GbkToUtf8,
    testing::Values(GbkToUtf8Case{"empty", "", ""},
                    GbkToUtf8Case{"chinese", kZhongWenGbk, kZhongWenUtf8},
                    GbkToUtf8Case{"euro", "\x80", "\xE2\x82\xAC"},
                    GbkToUtf8Case{"ascii_trail_byte", "\x81\x40", "\xE4\xB8\x82"},  // 丂
                    // A lead byte without a valid trail byte loses only itself.
                    GbkToUtf8Case{"lead_then_quote", "\x81'", kReplacementUtf8 + "'"},
                    GbkToUtf8Case{"lead_at_end", "a\xB0", "a" + kReplacementUtf8},
                    GbkToUtf8Case{"byte_0xff",
                                  "\xFF"
                                  "a",
                                  kReplacementUtf8 + "a"}),
    [](const auto& info) { return std::string(info.param.name); });

// Uses UTF-16 as the middle form, first with GBK and then with UTF-8, and feeds it units that do
// not form valid pairs.
TEST(Utf16, CarriesUnitsBothWays) {
    EXPECT_EQ(pt::gbk_to_utf16(kZhongWenGbk), u"\u4E2D\u6587");
    EXPECT_EQ(pt::utf16_to_gbk(u"\u4E2D\u6587"), kZhongWenGbk);
    EXPECT_EQ(pt::utf16_to_gbk(u"\U0001F600"), "??");
    // Lone surrogates are one mark each, and the text goes on after them.
    EXPECT_EQ(pt::utf16_to_gbk(std::u16string{0xD800, u'a'}), "?a");
    // A low surrogate with nothing before it to pair with, this time as the last unit, so the
    // converter can't rely on a following unit to notice it.
    EXPECT_EQ(pt::utf16_to_gbk(std::u16string{u'a', 0xDC00}), "a?");
    // To UTF-8 a lone surrogate is U+FFFD, as Windows writes it; the pair after it survives.
    EXPECT_EQ(pt::wide_to_multibyte(std::u16string{0xD800, u'a'}, pt::kCodePageUtf8),
              kReplacementUtf8 + "a");
    // DC00 stands alone and D83D DE00 is a pair: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. Taking
    // units two by two from the start would join DC00 with D83D and lose the emoji.
    EXPECT_EQ(pt::wide_to_multibyte(std::u16string{0xDC00, 0xD83D, 0xDE00}, pt::kCodePageUtf8),
              kReplacementUtf8 + kEmojiUtf8);
    // Three units, one for each byte, in step with the three '?' that the same bytes give in
    // utf8_to_gbk.
    EXPECT_EQ(pt::multibyte_to_wide("\xED\xA0\x80", pt::kCodePageUtf8),
              (std::u16string{0xFFFD, 0xFFFD, 0xFFFD}));
    // One four-byte character becomes two units and, on the next line, the two units become the
    // same four bytes again.
    EXPECT_EQ(pt::multibyte_to_wide(kEmojiUtf8, pt::kCodePageUtf8), u"\U0001F600");
    EXPECT_EQ(pt::wide_to_multibyte(u"\U0001F600", pt::kCodePageUtf8), kEmojiUtf8);
}

// An unknown page yields an empty result and no other signal from the conversion itself, so a
// caller that must tell it from an empty text has to ask code_page_is_known first.
TEST(CodePages, UnknownGivesEmptyKnownConverts) {
    EXPECT_TRUE(pt::code_page_is_known(936));
    EXPECT_TRUE(pt::code_page_is_known(65001));
    EXPECT_TRUE(pt::code_page_is_known(0));  // the ANSI code page
    EXPECT_FALSE(pt::code_page_is_known(12345));
    EXPECT_EQ(pt::multibyte_to_wide("abc", 12345), u"");
    EXPECT_EQ(pt::wide_to_multibyte(u"abc", 12345), "");
    // Page 0 must behave as 936 here: D6 D0 CE C4 decodes to the same two characters as through
    // gbk_to_utf16.
    EXPECT_EQ(pt::multibyte_to_wide(kZhongWenGbk, 0), u"\u4E2D\u6587");
    // A single-byte page: U+00E9 is the one byte E9 in 1252, which shows that the function is not
    // limited to GBK and UTF-8.
    EXPECT_EQ(pt::wide_to_multibyte(u"\u00E9", 1252), "\xE9");
}

// `ok` is the flag the conversion is expected to report, and `expected` must be empty in rows
// where it is false. Both texts are std::string since UTF-16 data contains zero bytes.
struct CharsetCase {
    const char* name;
    std::string bytes;
    std::string from;
    std::string to;
    bool ok;
    std::string expected;
};
void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.name; }

class ConvertCharset : public testing::TestWithParam<CharsetCase> {};

TEST_P(ConvertCharset, ConvertsByNameAndRefusesUnknownNames) {
    const CharsetCase& c = GetParam();
    // Starts as the opposite of the expected value, so the check below passes only if
    // convert_charset really writes the flag, for success as well as for refusal.
    bool ok = !c.ok;
    EXPECT_EQ(pt::convert_charset(c.bytes, c.from, c.to, &ok), c.expected);
    EXPECT_EQ(ok, c.ok);
}

// The flag depends on the names alone: rows with replaced characters still report true. For
// "unicode" the expected bytes are little-endian without a byte order mark: U+4E2D gives 2D 4E and
// 'a' gives 61 00, four bytes in all. In the odd-length row 61 00 is 'a' and the leftover 62
// becomes one '?'. Lengths are passed explicitly because a plain literal would end at its first
// zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertCharset,
    testing::Values(
        CharsetCase{"utf8_to_gbk", kZhongWenUtf8, "UTF-8", "GBK", true, kZhongWenGbk},
        CharsetCase{"names_ignore_case", kZhongWenUtf8, "utf8", "Gb2312", true, kZhongWenGbk},
        CharsetCase{"gbk_to_utf16le",
                    "\xD6\xD0"
                    "a",
                    "cp936", "unicode", true,
                    std::string("\x2D\x4E"
                                "a\0",
                                4)},
        CharsetCase{"utf16be", std::string("\x4E\x2D", 2), "unicodeFFFE", "GBK", true, "\xD6\xD0"},
        CharsetCase{"odd_utf16_byte", std::string("a\0b", 3), "utf-16le", "GBK", true, "a?"},
        CharsetCase{"emoji_to_gbk", kEmojiUtf8, "UTF-8", "GBK", true, "??"},
        CharsetCase{"bad_utf8_to_gbk", "a\xFF", "UTF-8", "GBK", true, "a?"},
        CharsetCase{"ascii_target", "caf\xC3\xA9", "UTF-8", "us-ascii", true, "caf?"},
        CharsetCase{"empty_input", "", "UTF-8", "GBK", true, ""},
        CharsetCase{"unknown_from", "abc", "no-such-charset", "GBK", false, ""},
        CharsetCase{"unknown_to", "abc", "UTF-8", "no-such-charset", false, ""},
        CharsetCase{"empty_name", "abc", "", "GBK", false, ""},
        // Suffixes would change what iconv does (drop or transliterate): refused.
        CharsetCase{"iconv_suffix_refused", "abc", "UTF-8", "GBK//IGNORE", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConvertCharsetLong, GoesOnPastBufferSizesAndBadSequences) {
    // Long enough to need several rounds of the converter's buffers, with bad input in the
    // middle of a round.
    std::string utf8, gbk;
    // 9000 rounds give 54000 bytes of UTF-8 and 36000 of GBK. A character cut at a buffer's edge
    // must be carried over to the next round, or the comparison below fails.
    for (int i = 0; i < 9000; ++i) {
        utf8 += kZhongWenUtf8;
        gbk += kZhongWenGbk;
        // Comes after 5001 copies, 30006 bytes into the UTF-8 text. The Thai character is valid
        // but lacks a GBK form and FF is malformed, so both causes of a '?' occur side by side.
        if (i == 5000) {
            utf8 += kThaiUtf8 + "\xFF";
            gbk += "??";
        }
    }
    EXPECT_EQ(pt::utf8_to_gbk(utf8), gbk);
    bool ok = false;
    EXPECT_EQ(pt::convert_charset(utf8, "UTF-8", "GBK", &ok), gbk);
    EXPECT_TRUE(ok);
    // The two '?' are ordinary ASCII by now and return as one byte each, so the original UTF-8 is
    // not restored. The size is 9000 * 6 + 2 = 54002.
    std::string back = pt::convert_charset(gbk, "GBK", "UTF-8", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(back.size(), 9000u * kZhongWenUtf8.size() + 2);
}

TEST(Charsets, KnownNames) {
    // Several spellings of one charset and mixed letter case must all be accepted.
    for (const char* name : {"GBK", "gb2312", "CP936", "x-gbk", "windows-936", "UTF-8", "utf8",
                             "Unicode", "utf-16", "utf-16le", "big5", "shift_jis", "ascii"})
        EXPECT_TRUE(pt::charset_is_known(name)) << name;
    // Names are matched as they stand: a trailing space is not trimmed away, and a slash makes a
    // name unknown, in line with the suffix rule above.
    for (const char* name : {"", "bogus", "utf-8//translit", "UTF-8 ", "a/b"})
        EXPECT_FALSE(pt::charset_is_known(name)) << name;
}

}  // namespace
