// The collector's matcher: the program's line-break pattern, flags and defaults, byte
// positions in GBK subjects, replacement templates, failures and copies.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "collector/text/regex.h"
#include "platform/com/script.h"
#include "platform/text/encoding.h"

namespace {

using quivero::RegexMatcher;

std::string g(std::string_view utf8) { return platform::text::utf8_to_gbk(utf8); }

const char* const kLineBreaks = "(?:^\r|\n$)";

TEST(RegexMatcher, TheProgramsLineBreakPatternDropsOuterBreaks) {
    struct Case {
        std::string subject, expected;
    };
    const std::vector<Case> cases = {
        {"abc\n", "abc"},   {"abc\r\n", "abc\r"},     {"\rabc", "abc"}, {"\r\nabc", "\nabc"},
        {"a\n\rb", "ab"},  // a CR that starts a line, the LF that ends the line before it
        {"a\n\nb", "a\nb"}, {"a\r\nb", "a\r\nb"},     {"abc", "abc"},   {"", ""},
        {"\n", ""},         {g("中文\n"), g("中文")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.subject));
        RegexMatcher m;
        EXPECT_TRUE(m.compile_and_execute(kLineBreaks, c.subject));
        EXPECT_EQ(m.replace(""), c.expected);
    }
}

TEST(RegexMatcher, NoMatchIsSuccessWithNothingToRead) {
    RegexMatcher m;
    ASSERT_TRUE(m.compile_and_execute("z+", "abc"));
    EXPECT_EQ(m.match_count(), 0);
    EXPECT_EQ(m.submatch_count(), 0);
    EXPECT_EQ(m.replace("-"), "abc");
    int position = 7;
    EXPECT_EQ(m.match_text(1, &position), "");
    EXPECT_EQ(position, -1);
}

TEST(RegexMatcher, RejectedPatternGivesNeutralReads) {
    for (const char* bad : {"(a", "[a", "(?<=a)b", "a**", "\\"}) {
        SCOPED_TRACE(bad);
        RegexMatcher m;
        EXPECT_FALSE(m.compile_and_execute(bad, "aab"));
        EXPECT_EQ(m.replace("x"), "");
        EXPECT_EQ(m.match_count(), 0);
        EXPECT_EQ(m.submatch_count(), 0);
        int position = 7;
        EXPECT_EQ(m.match_text(1, &position), "");
        EXPECT_EQ(position, -1);
        EXPECT_EQ(m.submatch_text(1, 1, &position), "");
        EXPECT_EQ(position, -1);
        EXPECT_EQ(m.pattern(), bad);  // the object exists; only its pattern was refused
        // A later run on the same matcher works again.
        EXPECT_TRUE(m.compile_and_execute("a", "aab"));
        EXPECT_EQ(m.match_count(), 2);
    }
}

TEST(RegexMatcher, ReadsBeforeTheFirstRunAndAfterDestroyAreNeutral) {
    RegexMatcher fresh;
    EXPECT_EQ(fresh.pattern(), "");
    EXPECT_EQ(fresh.replace("x"), "");
    EXPECT_EQ(fresh.match_count(), 0);
    EXPECT_EQ(fresh.submatch_count(), 0);
    EXPECT_EQ(fresh.match_text(1), "");
    EXPECT_EQ(fresh.submatch_text(1, 1), "");
    fresh.no_operation();

    RegexMatcher used;
    ASSERT_TRUE(used.compile_and_execute("(a)", "a"));
    used.destroy();
    EXPECT_EQ(used.pattern(), "");
    EXPECT_EQ(used.replace("x"), "");
    EXPECT_EQ(used.match_count(), 0);
    EXPECT_EQ(used.submatch_text(1, 1), "");
}

TEST(RegexMatcher, FlagsAndTheirDefaults) {
    struct Case {
        const char* name;
        std::string pattern, subject;
        std::optional<bool> case_sensitive, multi_line, global;
        int count;
        std::string replaced;  // every match replaced by "-"
    };
    const std::vector<Case> cases = {
        {"case ignored by default", "ABC", "abc", {}, {}, {}, 1, "-"},
        {"case-sensitive keeps capitals apart", "ABC", "abc", true, {}, {}, 0, "abc"},
        {"case-sensitive false ignores case", "ABC", "abc", false, {}, {}, 1, "-"},
        {"multi-line by default", "^b", "a\nb", {}, {}, {}, 1, "a\n-"},
        {"multi-line off", "^b", "a\nb", {}, false, {}, 0, "a\nb"},
        {"global by default", "a", "aXa", {}, {}, {}, 2, "-X-"},
        {"global off: the first only", "a", "aXa", {}, {}, false, 1, "-Xa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegexMatcher m;
        ASSERT_TRUE(
            m.compile_and_execute(c.pattern, c.subject, c.case_sensitive, c.multi_line, c.global));
        EXPECT_EQ(m.match_count(), c.count);
        EXPECT_EQ(m.replace("-"), c.replaced);
    }
}

TEST(RegexMatcher, QuotePlaceholderStandsForADoubleQuoteOnlyWhenAsked) {
    const std::string subject = g("说 \"你好\" 了");
    RegexMatcher on;
    ASSERT_TRUE(on.compile_and_execute(g("#引号(.*?)#引号"), subject, {}, {}, {}, true));
    EXPECT_EQ(on.pattern(), "\"(.*?)\"");
    ASSERT_EQ(on.match_count(), 1);
    EXPECT_EQ(on.match_text(1), g("\"你好\""));
    EXPECT_EQ(on.submatch_text(1, 1), g("你好"));

    RegexMatcher off;
    ASSERT_TRUE(off.compile_and_execute(g("#引号(.*?)#引号"), subject));
    EXPECT_EQ(off.match_count(), 0);
    ASSERT_TRUE(off.compile_and_execute(g("#引号"), g("a#引号b")));
    EXPECT_EQ(off.match_count(), 1);
    EXPECT_EQ(off.match_text(1), g("#引号"));
}

// Positions are byte offsets in the GBK subject, where a Chinese character takes two bytes
// but one index of the object; they are where the match or group itself lies, also when the
// same text comes earlier.
TEST(RegexMatcher, PositionsAreByteOffsetsOfTheMatchItself) {
    struct Case {
        const char* name;
        std::string pattern, subject;
        int n, group;  // group 0: the match
        std::string text;
        int position;
    };
    const std::vector<Case> cases = {
        {"second of two equal letters", "a", "aab", 2, 0, "a", 1},
        {"after two two-byte characters", "a", g("中中a"), 1, 0, "a", 4},
        {"an equal text earlier", "a", g("中中aa"), 2, 0, "a", 5},
        {"the first match", "a", g("中中aa"), 1, 0, "a", 4},
        {"an empty match after a character", "x*", g("中b"), 2, 0, "", 2},
        {"an empty match at the end", "x*", g("中b"), 3, 0, "", 3},
        {"ignoring case", "A", g("中a"), 1, 0, "a", 2},
        {"a Chinese match", g("中(文)"), g("这是中文字"), 1, 0, g("中文"), 4},
        {"its group", g("中(文)"), g("这是中文字"), 1, 1, g("文"), 6},
        {"second of two equal groups", "(a)(a)", "aa", 1, 2, "a", 1},
        {"group text seen earlier in the match", "a+(a)", g("中aaa"), 1, 1, "a", 4},
        {"group in a later match", "(b)", g("b中b"), 2, 1, "b", 3},
        {"last round of a group with its own repeat", g("x(中)*"), g("x中中中"), 1, 1, g("中"), 5},
        {"last round of a plus", "(a)+", "aaa", 1, 1, "a", 2},
        {"a group that took no part", "x(a)?b", "xb", 1, 1, "", -1},
        {"no such group", "(a)", "a", 1, 2, "", -1},
        {"no such match", "(a)", "a", 2, 0, "", -1},
        {"match number 0", "(a)", "a", 0, 0, "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegexMatcher m;
        ASSERT_TRUE(m.compile_and_execute(c.pattern, c.subject));
        int position = -7;
        const std::string text =
            c.group == 0 ? m.match_text(c.n, &position) : m.submatch_text(c.n, c.group, &position);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(position, c.position);
        // Without the out argument the text is the same.
        EXPECT_EQ(c.group == 0 ? m.match_text(c.n) : m.submatch_text(c.n, c.group), c.text);
    }
}

// Matching works on characters: the trail byte of a two-byte character is never a letter.
TEST(RegexMatcher, TrailBytesAreNeverTakenForLetters) {
    const std::string subject =
        "\x81\x61"
        "a";  // a character whose second byte is "a", then "a"
    ASSERT_EQ(platform::text::gbk_to_utf16(subject).size(), 2u);
    RegexMatcher m;
    ASSERT_TRUE(m.compile_and_execute("a", subject));
    ASSERT_EQ(m.match_count(), 1);
    int position = -1;
    EXPECT_EQ(m.match_text(1, &position), "a");
    EXPECT_EQ(position, 2);
    EXPECT_EQ(m.replace("b"),
              "\x81\x61"
              "b");
}

TEST(RegexMatcher, GroupsAndReplacementTemplates) {
    RegexMatcher m;
    ASSERT_TRUE(m.compile_and_execute(g("(\\w+)@(\\w+)|(中)"), g("me@host 中")));
    ASSERT_EQ(m.match_count(), 2);
    EXPECT_EQ(m.submatch_count(), 3);
    EXPECT_EQ(m.submatch_text(1, 1), "me");
    EXPECT_EQ(m.submatch_text(1, 2), "host");
    EXPECT_EQ(m.submatch_text(1, 3), "");
    EXPECT_EQ(m.submatch_text(2, 3), g("中"));
    struct Case {
        std::string replacement, expected;
    };
    const std::vector<Case> cases = {
        {"$2 at $1", g("host at me  at ")},
        {"[$&]", g("[me@host] [中]")},
        {"$$", "$ $"},
        {g("<$3文>"), g("<文> <中文>")},
        {"", " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replacement);
        EXPECT_EQ(m.replace(c.replacement), c.expected);
    }
}

TEST(RegexMatcher, ACopySharesTheRunAndKeepsItWhenTheOriginalRunsAgain) {
    RegexMatcher original;
    ASSERT_TRUE(original.compile_and_execute("(b)", "abcb"));
    RegexMatcher copy(original);
    EXPECT_EQ(copy.match_count(), 2);
    EXPECT_EQ(copy.pattern(), "(b)");
    ASSERT_TRUE(original.compile_and_execute("z", "zz"));
    EXPECT_EQ(original.match_count(), 2);
    EXPECT_EQ(copy.pattern(), "(b)");
    EXPECT_EQ(copy.replace("[$1]"), "a[b]c[b]");
    int position = -1;
    EXPECT_EQ(copy.submatch_text(2, 1, &position), "b");
    EXPECT_EQ(position, 3);
    original.destroy();
    EXPECT_EQ(copy.match_text(1), "b");
}

// A run that exceeds the time cap fails like a rejected pattern.
TEST(RegexMatcher, BacktrackingWithoutEndFailsAtTheTimeCap) {
    struct RestoreLimit {
        std::chrono::milliseconds old = platform::com::ScriptHost::default_time_limit();
        ~RestoreLimit() { platform::com::ScriptHost::set_default_time_limit(old); }
    } restore;
    platform::com::ScriptHost::set_default_time_limit(std::chrono::milliseconds(100));
    RegexMatcher m;
    EXPECT_FALSE(m.compile_and_execute("^(a+)+$", std::string(26, 'a') + "!"));
    EXPECT_EQ(m.match_count(), 0);
    EXPECT_EQ(m.replace("x"), "");
    EXPECT_TRUE(m.compile_and_execute(kLineBreaks, "abc\n"));
    EXPECT_EQ(m.replace(""), "abc");
}

// The program makes one matcher per description on each download thread.
TEST(RegexMatcher, MatchersOnSeveralThreadsAtOnce) {
    constexpr int kThreads = 4;
    std::vector<std::string> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &results] {
            RegexMatcher m;
            const std::string subject =
                "\r" + std::string(static_cast<std::size_t>(t + 1), 'x') + "\n";
            if (m.compile_and_execute(kLineBreaks, subject)) {
                results[static_cast<std::size_t>(t)] = m.replace("");
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(results[static_cast<std::size_t>(t)],
                  std::string(static_cast<std::size_t>(t + 1), 'x'));
    }
}

}  // namespace
