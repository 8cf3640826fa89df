// The "VBScript.RegExp" stand-in: matching rules, groups, replacement templates, rejected
// patterns, a pattern that backtracks without end, and its thread rule.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/com/regexp.h"

namespace {

using platform::com::create_reg_exp;
using platform::com::RegExp;

struct Flags {
    bool ignore_case = false;
    bool global = true;
    bool multi_line = false;
};

std::shared_ptr<RegExp> make(std::u16string pattern, Flags f = {}) {
    auto re = create_reg_exp();
    if (re == nullptr) return nullptr;
    re->SetPattern(std::move(pattern));
    re->SetIgnoreCase(f.ignore_case);
    re->SetGlobal(f.global);
    re->SetMultiLine(f.multi_line);
    return re;
}

using Found = std::vector<std::pair<int, std::u16string>>;  // FirstIndex, Value

Found found(RegExp& re, std::u16string_view subject) {
    Found out;
    const auto matches = re.Execute(subject);
    if (matches == nullptr) return {{-1, u"<failed>"}};
    for (const auto& m : matches->items) {
        EXPECT_EQ(m.Length(), static_cast<int>(m.value.size()));
        out.emplace_back(m.first_index, m.value);
    }
    return out;
}

TEST(RegExpObject, NewObjectHasTheComDefaults) {
    auto re = create_reg_exp();
    ASSERT_NE(re, nullptr);
    EXPECT_EQ(re->Pattern(), u"");
    EXPECT_FALSE(re->IgnoreCase());
    EXPECT_FALSE(re->Global());
    EXPECT_FALSE(re->MultiLine());
}

struct ExecuteCase {
    const char* name;
    std::u16string pattern;
    Flags flags;
    std::u16string subject;
    Found expected;
};

TEST(RegExpObject, ExecuteFindsMatchesByTheObjectsRules) {
    const Flags g{false, true, false};
    const Flags first{false, false, false};
    const Flags gm{false, true, true};
    const Flags gi{true, true, false};
    const std::vector<ExecuteCase> cases = {
        {"global gives every match", u"a", g, u"aab", {{0, u"a"}, {1, u"a"}}},
        {"not global gives the first only", u"a", first, u"aab", {{0, u"a"}}},
        {"nothing matched is an empty collection", u"z", g, u"aab", {}},
        {"an empty match moves on one unit", u"a*", g, u"baa", {{0, u""}, {1, u"aa"}, {3, u""}}},
        {"multi-line caret after LF and CR", u"^b", gm, u"a\nb\rb", {{2, u"b"}, {4, u"b"}}},
        {"caret without multi-line is the start only", u"^b", g, u"a\nb\rb", {}},
        {"multi-line dollar before CR", u"x$", gm, u"x\r\nx", {{0, u"x"}, {3, u"x"}}},
        {"multi-line anchors between CR and LF",
         u"^$",
         gm,
         u"\r\n",
         {{0, u""}, {1, u""}, {2, u""}}},
        {"dot takes CR but not LF", u".", g, u"a\r\nb", {{0, u"a"}, {1, u"\r"}, {3, u"b"}}},
        {"dot inside a class is a dot", u"[.]", g, u"a.b", {{1, u"."}}},
        {"escaped dot is a dot", u"\\.", g, u"a.b", {{1, u"."}}},
        {"escaped backslash before a dot", u"\\\\.", g, u"\\\n\\x", {{2, u"\\x"}}},
        {"dot after a class", u"[a]..", g, u"a\nbab\rc", {{3, u"ab\r"}}},
        {"ignore case", u"ABC", gi, u"xabcABC", {{1, u"abc"}, {4, u"ABC"}}},
        {"case counts without it", u"ABC", g, u"xabcABC", {{4, u"ABC"}}},
        {"indices count UTF-16 units", u"b", g, u"\u4E2D\u6587b", {{2, u"b"}}},
        {"a pair of surrogates counts two", u"x", g, u"\U0001F600x", {{2, u"x"}}},
        {"the program's line-break pattern",
         u"(?:^\r|\n$)",
         gm,
         u"\rab\n",
         {{0, u"\r"}, {3, u"\n"}}},
        {"an empty pattern matches everywhere", u"", g, u"ab", {{0, u""}, {1, u""}, {2, u""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto re = make(c.pattern, c.flags);
        ASSERT_NE(re, nullptr);
        EXPECT_EQ(found(*re, c.subject), c.expected);
    }
}

TEST(RegExpObject, SubMatchesHoldEveryGroupAndMarkThoseThatTookNoPart) {
    struct Case {
        std::u16string pattern, subject;
        std::vector<std::optional<std::u16string>> groups;  // of the first match
    };
    const std::vector<Case> cases = {
        {u"(\\d+)-(\\d+)", u"tel 10-20", {u"10", u"20"}},
        {u"(a)|(b)", u"b", {std::nullopt, u"b"}},
        {u"x(y)?z", u"xz", {std::nullopt}},
        {u"(a*)b", u"b", {u""}},
        {u"((a)(b))", u"ab", {u"ab", u"a", u"b"}},
        {u"(?:a)(b)", u"ab", {u"b"}},
        {u"[(](x)", u"(x", {u"x"}},
        {u"(\\d):(\\d)", u"1:2", {u"1", u"2"}},
        {u"(a,1:b)", u"a,1:b", {u"a,1:b"}},  // the record separators inside a group's text
        {u"no groups", u"no groups", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern.begin(), c.pattern.end()));
        auto re = make(c.pattern);
        ASSERT_NE(re, nullptr);
        const auto matches = re->Execute(c.subject);
        ASSERT_NE(matches, nullptr);
        ASSERT_GE(matches->Count(), 1);
        const auto& subs = matches->Item(0)->sub_matches;
        ASSERT_EQ(subs.size(), c.groups.size());
        for (std::size_t i = 0; i < subs.size(); ++i) {
            EXPECT_EQ(subs[i].matched, c.groups[i].has_value()) << "group " << i + 1;
            EXPECT_EQ(subs[i].value, c.groups[i].value_or(u"")) << "group " << i + 1;
        }
    }
}

TEST(RegExpObject, ItemOutsideTheCollectionIsNull) {
    auto re = make(u"a");
    const auto matches = re->Execute(u"aa");
    ASSERT_NE(matches, nullptr);
    EXPECT_NE(matches->Item(1), nullptr);
    EXPECT_EQ(matches->Item(2), nullptr);
    EXPECT_EQ(matches->Item(-1), nullptr);
}

TEST(RegExpObject, ReplaceFollowsTheTemplateRules) {
    struct Case {
        const char* name;
        std::u16string pattern;
        bool global;
        std::u16string subject, replacement, expected;
    };
    const std::vector<Case> cases = {
        {"groups by number", u"(\\w+)@(\\w+)", true, u"me@host", u"$2 at $1", u"host at me"},
        {"the whole match", u"b+", true, u"abbc", u"[$&]", u"a[bb]c"},
        {"text before and after", u"b", true, u"abc", u"<$`|$'>", u"a<a|c>c"},
        {"a dollar sign", u"b", true, u"abc", u"$$", u"a$c"},
        {"a group that took no part is empty", u"(a)|(b)", true, u"b", u"[$1]", u"[]"},
        {"a group the pattern lacks stays as written", u"(a)", true, u"a", u"$3", u"$3"},
        {"global replaces all", u"a", true, u"aXa", u"-", u"-X-"},
        {"otherwise the first only", u"a", false, u"aXa", u"-", u"-Xa"},
        {"no match leaves the subject", u"z", true, u"abc", u"-", u"abc"},
        {"backslashes and quotes are plain text", u"b", true, u"abc", u"\\'\"\\n", u"a\\'\"\\nc"},
        {"the empty replacement removes", u"(?:^\r|\n$)", true, u"abc\n", u"", u"abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto re = make(c.pattern, Flags{false, c.global, true});
        ASSERT_NE(re, nullptr);
        EXPECT_EQ(re->Replace(c.subject, c.replacement), std::optional<std::u16string>(c.expected));
    }
}

TEST(RegExpObject, TestIgnoresGlobal) {
    for (bool global : {false, true}) {
        auto re = make(u"b", Flags{false, global, false});
        EXPECT_TRUE(re->Test(u"abc"));
        EXPECT_FALSE(re->Test(u"xyz"));
    }
}

TEST(RegExpObject, RejectedPatternsFailEveryMemberAndTheObjectStaysUsable) {
    const std::vector<std::u16string> bad = {
        u"(a", u"a)", u"[a", u"(?<=a)b", u"a**", u"\\", u"(?<n>a)", u"a{2,1}", u"(a)\\2",
    };
    for (const auto& p : bad) {
        SCOPED_TRACE(std::string(p.begin(), p.end()));
        auto re = make(p);
        ASSERT_NE(re, nullptr);
        EXPECT_EQ(re->Execute(u"aab"), nullptr);
        EXPECT_FALSE(re->Test(u"aab"));
        EXPECT_EQ(re->Replace(u"aab", u"x"), std::nullopt);
        EXPECT_EQ(re->SubMatchIndex(u"aab", 0, 1), std::nullopt);
        re->SetPattern(u"a");
        EXPECT_EQ(found(*re, u"ba"), (Found{{1, u"a"}}));
    }
}

// Texts that would end a string literal or a regular-expression literal in script code: they
// arrive as values, so they only ever match themselves.
TEST(RegExpObject, PatternSubjectAndReplacementAreValuesNotCode) {
    const std::u16string hostile = u"'\");/ ]} throw 1; //\u2028x";
    auto re = make(u"throw 1; //\u2028");
    ASSERT_NE(re, nullptr);
    EXPECT_EQ(found(*re, hostile), (Found{{9, u"throw 1; //\u2028"}}));
    EXPECT_EQ(re->Replace(hostile, u"'); x('"),
              std::optional<std::u16string>(u"'\");/ ]} '); x('x"));
    re->SetPattern(u"/, 'g'); throw 1; (/");
    EXPECT_EQ(found(*re, u"a/, 'g'); throw 1; (/b"), (Found{{-1, u"<failed>"}}))
        << "the parentheses make this pattern unbalanced, so it must be rejected";
    re->SetPattern(u"/, 'g'\\); throw 1; \\(/");
    EXPECT_EQ(found(*re, u"a/, 'g'); throw 1; (/b"), (Found{{1, u"/, 'g'); throw 1; (/"}}));
}

TEST(RegExpObject, SubMatchIndexIsWhereTheGroupItselfBegins) {
    struct Case {
        const char* name;
        std::u16string pattern;
        bool global;
        std::u16string subject;
        int match, group;
        std::optional<int> expected;
    };
    const std::vector<Case> cases = {
        {"second of two equal groups", u"(a)(a)", true, u"aa", 0, 2, 1},
        {"first of two equal groups", u"(a)(a)", true, u"aa", 0, 1, 0},
        {"in a later match", u"(a)(a)", true, u"xaaxaa", 1, 2, 5},
        {"group text seen earlier in the match", u"a+(a)", true, u"baaa", 0, 1, 3},
        {"nested group", u"(x(y))", true, u"axy", 0, 2, 2},
        {"last round of a repeated group", u"(?:x(y))+", true, u"xyxy", 0, 1, 3},
        {"a group with its own star", u"x(a)*", true, u"xaaa", 0, 1, 3},
        {"a group with its own plus", u"(a)+", true, u"aaa", 0, 1, 2},
        {"rounds of different lengths", u"(ab|c)+", true, u"abcab", 0, 1, 3},
        {"a group in a repeated group", u"((a)b)+", true, u"abab", 0, 2, 2},
        {"the repeated group holding it", u"((a)b)+", true, u"abab", 0, 1, 2},
        {"a group with a counted repeat", u"(a){2}b", true, u"aaab", 0, 1, 2},
        {"a reference to a group after a repeated one", u"(a)+(b)\\2", true, u"aabb", 0, 1, 1},
        {"back-reference before the group", u"(a)\\1(b)", true, u"aab", 0, 2, 2},
        {"back-reference after the group", u"(a)(b)\\2", true, u"zabb", 0, 1, 1},
        {"back-reference to the probed group", u"(a)(b)\\2", true, u"zabb", 0, 2, 2},
        {"ten groups and a two-digit reference", u"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10", true,
         u"abcdefghijj", 0, 10, 9},
        {"a class holding a parenthesis", u"[(](a)", true, u"x(a", 0, 1, 2},
        {"an escaped parenthesis", u"\\((a)", true, u"x(a", 0, 1, 2},
        {"a group that took no part", u"x(a)?b", true, u"xb", 0, 1, std::nullopt},
        {"no such group", u"(a)", true, u"a", 0, 2, std::nullopt},
        {"no such match", u"(a)", true, u"a", 1, 1, std::nullopt},
        {"not global has one match", u"(a)", false, u"aa", 1, 1, std::nullopt},
        {"after a pair of surrogates", u"(b)", true, u"\U0001F600b", 0, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto re = make(c.pattern, Flags{false, c.global, false});
        ASSERT_NE(re, nullptr);
        ASSERT_NE(re->Execute(c.subject), nullptr);
        EXPECT_EQ(re->SubMatchIndex(c.subject, c.match, c.group), c.expected);
    }
}

// Nested quantifiers over a subject that fails at its end take exponential time; the run
// must end at the time cap, fail neutrally, and leave the object usable. Without the cap this
// subject needs far more steps than the engine would ever finish, yet stays below its own
// step limit, so only the time cap can make the call fail.
TEST(RegExpObject, BacktrackingWithoutEndStopsAtTheTimeCap) {
    const std::u16string bomb = std::u16string(26, u'a') + u"!";
    for (const std::u16string pattern : {u"^(a+)+$", u"^(\\w+\\s?)+$"}) {
        SCOPED_TRACE(std::string(pattern.begin(), pattern.end()));
        auto re = make(pattern);
        ASSERT_NE(re, nullptr);
        re->set_time_limit(std::chrono::milliseconds(100));
        EXPECT_EQ(re->Execute(bomb), nullptr);
        EXPECT_FALSE(re->Test(bomb));
        EXPECT_EQ(re->Replace(bomb, u"x"), std::nullopt);
        re->SetPattern(u"!");
        EXPECT_EQ(found(*re, bomb), (Found{{26, u"!"}}));
    }
}

TEST(RegExpObject, UsedFromAnotherThreadFailsNeutrally) {
    auto re = make(u"a");
    ASSERT_NE(re, nullptr);
    bool executed = true, tested = true, replaced = true;
    std::thread other([&] {
        executed = re->Execute(u"a") != nullptr;
        tested = re->Test(u"a");
        replaced = re->Replace(u"a", u"b").has_value();
    });
    other.join();
    EXPECT_FALSE(executed);
    EXPECT_FALSE(tested);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(found(*re, u"ba"), (Found{{1, u"a"}}));
}

TEST(RegExpObject, ObjectsOnSeveralThreadsRunAtOnce) {
    constexpr int kThreads = 4;
    std::vector<int> counts(kThreads, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &counts] {
            auto re = make(u"\\d");
            if (re == nullptr) return;
            const auto m = re->Execute(std::u16string(static_cast<std::size_t>(t + 1), u'7'));
            counts[static_cast<std::size_t>(t)] = m == nullptr ? -2 : m->Count();
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(counts[static_cast<std::size_t>(t)], t + 1);
}

}  // namespace
