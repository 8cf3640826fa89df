#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/script.h"
#include "platform/text/encoding.h"

namespace {

using platform::com::ScriptArgument;
using platform::com::ScriptHost;
using platform::com::ScriptValue;
using platform::com::ScriptValueKind;

std::string gbk(const char* utf8) { return platform::text::utf8_to_gbk(utf8); }

class ScriptHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host = ScriptHost::create();
        ASSERT_TRUE(host);
        ASSERT_TRUE(host->set_language("JavaScript"));
    }
    std::shared_ptr<ScriptHost> host;
};

struct Conversion {
    const char* code;
    const char* text;
    double number;
    bool logic;
};

// How a result reads as text, number and logic.
TEST_F(ScriptHostTest, ResultConversions) {
    const Conversion cases[] = {
        {"true", "-1", -1, true},
        {"false", "0", 0, false},
        {"250", "250", 250, true},
        {"-2147483648", "-2147483648", -2147483648.0, true},
        {"2147483648", "2147483648", 2147483648.0, true},
        {"12345678901234", "12345678901234", 12345678901234.0, true},
        {"123456789012345678", "1.23456789012346E+17", 123456789012345678.0, true},
        {"0.00001", "1E-05", 0.00001, true},
        {"0.1 + 0.2", "0.3", 0.1 + 0.2, true},
        {"-1.5", "-1.5", -1.5, true},
        {"-0", "0", 0, false},
        {"1/0", "Infinity", 1.0 / 0.0, true},
        {"undefined", "", 0, false},
        {"null", "", 0, false},
        {"var declared = 1", "", 0, false},
        {"'abc'", "abc", 0, false},
        {"' 12.5 '", " 12.5 ", 12.5, true},
        {"'TRUE'", "TRUE", 0, true},
        {"'false'", "false", 0, false},
        {"'0'", "0", 0, false},
        {"'1e3'", "1e3", 1000, true},
        {"'0x10'", "0x10", 0, false},
        {"[1, 2, 3]", "1,2,3", 0, false},
        {"({})", "[object Object]", 0, false},
    };
    for (const Conversion& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(host->eval_text(c.code), c.text);
        EXPECT_DOUBLE_EQ(host->eval_number(c.code), c.number);
        EXPECT_EQ(host->eval_logic(c.code), c.logic);
    }
    EXPECT_EQ(host->eval_text("0/0"), "NaN");
}

// Every failure gives the neutral value and leaves the engine usable.
TEST_F(ScriptHostTest, ErrorsGiveNeutralValues) {
    const char* failing[] = {
        "1 +",                                          // syntax error
        "throw new Error('boom')",                      // thrown error
        "undefined.member",                             // TypeError
        "no_such_name",                                 // ReferenceError
        "function g(n) { return 1 + g(n + 1); } g(0)",  // call stack exhausted
        "throw 5",
    };
    for (const char* code : failing) {
        SCOPED_TRACE(code);
        const ScriptValue v = host->eval(code);
        EXPECT_EQ(v.kind, ScriptValueKind::empty);
        EXPECT_EQ(host->eval_text(code), "");
        EXPECT_EQ(host->eval_number(code), 0);
        EXPECT_FALSE(host->eval_logic(code));
        EXPECT_FALSE(host->last_error().empty());
        EXPECT_EQ(host->eval_number("1 + 1"), 2);
        EXPECT_TRUE(host->last_error().empty());
    }
    EXPECT_FALSE(host->add_code("function broken( {"));
    EXPECT_EQ(host->call("42", {}).kind, ScriptValueKind::empty);  // not a function
}

TEST_F(ScriptHostTest, GlobalsAndCodeStayBetweenEvaluations) {
    EXPECT_TRUE(host->add_code("function twice(x) { return x * 2; }"));
    host->eval("var da = {}");
    host->eval("da.n = twice(21)");
    EXPECT_EQ(host->eval_text("da.n"), "42");
    EXPECT_EQ(host->eval_text("var s = ''; for (var k in {a: 1, b: 2}) { s = s + k; }"), "ab");
}

TEST(ScriptHostLanguage, EvaluatesOnlyOnceAKnownLanguageIsSet) {
    auto host = ScriptHost::create();
    ASSERT_TRUE(host);
    EXPECT_EQ(host->eval_text("1"), "");
    EXPECT_FALSE(host->add_code("var a = 1"));
    EXPECT_FALSE(host->set_language("VBScript"));
    EXPECT_EQ(host->language(), "");
    EXPECT_TRUE(host->set_language("jscript"));
    EXPECT_EQ(host->eval_text("1"), "1");
}

// GBK in, UTF-16 inside, GBK out; characters outside the BMP stay surrogate pairs inside.
TEST_F(ScriptHostTest, TextsCrossAsUtf16) {
    const std::string chinese = gbk("中文");
    EXPECT_EQ(host->eval_text("'" + chinese + "'"), chinese);
    EXPECT_EQ(host->eval_number("'" + chinese + "'.length"), 2);
    EXPECT_EQ(host->eval_text("'\\u4e2d'"), gbk("中"));
    EXPECT_EQ(
        host->call("(function (t) { return t.length; })", {ScriptArgument::gbk(chinese)}).number,
        2);

    const std::u16string emoji = u"a\U0001F600b";
    const ScriptValue back =
        host->call("(function (t) { return t.length + ':' + t.charCodeAt(1) + ':' + t; })",
                   {ScriptArgument::wide(emoji)});
    EXPECT_EQ(back.string, u"4:55357:" + emoji);
    const std::string as_gbk = host->eval_text("String.fromCharCode(0xD83D, 0xDE00)");
    ASSERT_FALSE(as_gbk.empty());
    EXPECT_EQ(as_gbk.find_first_not_of('?'), std::string::npos);
    EXPECT_EQ(host->eval_text("String.fromCharCode(9216)"), "?");
}

// An argument is a value: nothing in it runs.
TEST_F(ScriptHostTest, ArgumentsNeverRunAsCode) {
    host->eval("var hit = 0");
    const char* hostile[] = {"');hit=1;('", "\");hit=1;(\"", "\\');hit=1;//", "*/hit=1;/*",
                             "\xe2\x80\xa8hit=1"};
    for (const char* text : hostile) {
        SCOPED_TRACE(text);
        EXPECT_EQ(host->call("(function (t) { return t; })", {ScriptArgument::gbk(text)}).to_text(),
                  text);
    }
    EXPECT_EQ(host->eval_number("hit"), 0);
    const ScriptValue mixed = host->call(
        "(function (a, b, c) { return typeof a + typeof b + typeof c; })",
        {ScriptArgument::gbk("x"), ScriptArgument::of_number(1.5), ScriptArgument::of_logic(true)});
    EXPECT_EQ(mixed.to_text(), "stringnumberboolean");

    // A list arrives as an array of strings, each element exactly the text given.
    const ScriptValue listed =
        host->call("(function (k) { return k.length + '|' + k.join('|'); })",
                   {ScriptArgument::list({u"a", u"');hit=1;('", u"", u"\u4e2d"})});
    EXPECT_EQ(listed.string, u"4|a|');hit=1;('||\u4e2d");
    EXPECT_EQ(host->call("(function (k) { return Object.prototype.toString.call(k); })",
                         {ScriptArgument::list({})})
                  .to_text(),
              "[object Array]");
    EXPECT_EQ(host->eval_number("hit"), 0);
}

// Script that never ends is stopped at the time cap; catching the stop does not help it, and
// the host answers normally afterwards.
TEST_F(ScriptHostTest, RunawayScriptStopsAtTheTimeCap) {
    host->set_time_limit(std::chrono::milliseconds(50));
    EXPECT_EQ(host->time_limit(), std::chrono::milliseconds(50));
    const char* runaway[] = {
        "while (true) {}",
        "function f(n) { return f(n + 1); } f(0)",  // a tail call: no stack ever runs out
        "for (;;) { try { while (true) {} } catch (e) {} }",
        "var o = {}; for (var i = 0; ; i++) { o['k' + (i % 100)] = i; }",
        "({ toString: function () { for (;;) {} } })",  // the result's text loops
        "throw { toString: function () { for (;;) {} } }",
    };
    for (const char* code : runaway) {
        SCOPED_TRACE(code);
        EXPECT_EQ(host->eval_text(code), "");
        EXPECT_FALSE(host->last_error().empty());
        EXPECT_EQ(host->eval_number("6 * 7"), 42);
    }
    EXPECT_FALSE(host->add_code("for (;;) {}"));
    EXPECT_EQ(host->call("(function (t) { for (;;) {} })", {ScriptArgument::gbk("x")}).kind,
              ScriptValueKind::empty);
    EXPECT_EQ(host->eval_text("'still here'"), "still here");
}

// A finalizer that loops cannot keep the heap from going away.
TEST(ScriptHostTime, HeapGoesAwayDespiteALoopingFinalizer) {
    auto host = ScriptHost::create();
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->set_language("JavaScript"));
    host->set_time_limit(std::chrono::milliseconds(50));
    EXPECT_EQ(
        host->eval_text("var keep = {}; Duktape.fin(keep, function () { for (;;) {} }); 'ok'"),
        "ok");
    host.reset();
    SUCCEED();
}

TEST(ScriptHostTime, DefaultTimeCapIsProcessWide) {
    ScriptHost::set_default_time_limit(std::chrono::milliseconds(70));
    auto host = ScriptHost::create();
    ScriptHost::set_default_time_limit(std::chrono::milliseconds(0));
    ASSERT_TRUE(host);
    EXPECT_EQ(host->time_limit(), std::chrono::milliseconds(70));
    EXPECT_EQ(ScriptHost::default_time_limit(), ScriptHost::kDefaultTimeLimit);
    host->set_time_limit(std::chrono::milliseconds(0));  // ignored
    EXPECT_EQ(host->time_limit(), std::chrono::milliseconds(70));
}

TEST(ScriptHostMemory, AnEvaluationOverTheCapFailsAndTheHostGoesOn) {
    auto host = ScriptHost::create(4u << 20);
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->set_language("JavaScript"));
    EXPECT_EQ(host->memory_limit(), 4u << 20);
    EXPECT_EQ(
        host->eval("var a = []; for (var i = 0; i < 1e7; i++) a.push('x' + i); a.length").kind,
        ScriptValueKind::empty);
    EXPECT_LE(host->memory_in_use(), host->memory_limit());
    host->eval("a = null");
    EXPECT_EQ(host->eval_number("1 + 1"), 2);

    const std::string big(6u << 20, 'x');
    EXPECT_EQ(host->call("(function (t) { return t.length; })", {ScriptArgument::gbk(big)}).kind,
              ScriptValueKind::empty);
    EXPECT_EQ(
        host->call("(function (t) { return t.length; })", {ScriptArgument::gbk("abc")}).number, 3);
}

TEST(ScriptHostMemory, DefaultCapIsProcessWide) {
    ScriptHost::set_default_memory_limit(3u << 20);
    auto host = ScriptHost::create();
    ScriptHost::set_default_memory_limit(0);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->memory_limit(), 3u << 20);
    EXPECT_EQ(ScriptHost::default_memory_limit(), ScriptHost::kDefaultMemoryLimit);
}

TEST_F(ScriptHostTest, OtherThreadsGetNeutralValues) {
    std::string text = "unset";
    bool set = true;
    std::thread other([&] {
        text = host->eval_text("'x'");
        set = host->set_language("JavaScript");
    });
    other.join();
    EXPECT_EQ(text, "");
    EXPECT_FALSE(set);
    EXPECT_EQ(host->eval_text("'x'"), "x");
}

// Each thread's own host works while the other thread's host works too.
TEST(ScriptHostThreads, HostsOnTwoThreadsWorkAtTheSameTime) {
    auto work = [](int seed, std::string* out) {
        auto host = ScriptHost::create();
        if (!host || !host->set_language("JavaScript")) return;
        host->eval("var total = 0");
        for (int i = 0; i < 2000; ++i) {
            host->call("(function (n, t) { total += n + JSON.parse(t).v; })",
                       {ScriptArgument::of_number(seed), ScriptArgument::gbk("{\"v\":1}")});
        }
        *out = host->eval_text("total");
    };
    std::string a, b;
    std::thread first(work, 1, &a);
    std::thread second(work, 2, &b);
    first.join();
    second.join();
    EXPECT_EQ(a, "4000");
    EXPECT_EQ(b, "6000");
}

}  // namespace
