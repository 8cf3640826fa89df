#include "collector/script_json/embedded_script.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/com/script.h"

namespace {

using platform::com::ScriptArgument;
using platform::com::ScriptHost;

// Two engines with the embedded script: one that keeps the engine's own JSON object (whose
// writer the script wraps), and one where the engine "has none", so the script's own parser
// and writer are installed.
class EmbeddedScriptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        native = make(false);
        fallback = make(true);
        ASSERT_TRUE(native && fallback);
    }

    static std::shared_ptr<ScriptHost> make(bool without_json) {
        auto host = ScriptHost::create();
        if (!host || !host->set_language("JavaScript")) return nullptr;
        if (without_json) host->eval("JSON = undefined");
        if (!host->add_code(embedded_json_script_text())) return nullptr;
        host->eval("var hit = 0");
        return host;
    }
    static std::string embedded_json_script_text() {
        return std::string(quivero::embedded_json_script());
    }

    std::shared_ptr<ScriptHost> native;
    std::shared_ptr<ScriptHost> fallback;
};

TEST_F(EmbeddedScriptTest, CountsWhatAForInLoopSeesLessTheTwoMethods) {
    struct Case {
        const char* value;
        double count;
    } cases[] = {
        {"({a: 1, b: 2, c: 3})", 3},
        {"({})", 0},
        {"[1, 2, 3, 4]", 4},
        {"[]", 0},
        {"'abc'", 0},
        {"''", 0},
        {"42", 0},
        {"true", 0},
        {"null", -2},
        {"undefined", -2},
    };
    for (auto* host : {native.get(), fallback.get()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.value);
            EXPECT_EQ(host->eval_number(std::string("get__count(") + c.value + ")"), c.count);
        }
    }
}

TEST_F(EmbeddedScriptTest, EveryObjectGetsTwoEnumerableMethods) {
    for (auto* host : {native.get(), fallback.get()}) {
        EXPECT_EQ(host->eval_text("var n = ''; for (var k in {}) n += k + ','; n"),
                  "toJSONString,parseJSON,");
        EXPECT_EQ(host->eval_text("({a: [1, 'x']}).toJSONString()"), "{\"a\":[1,\"x\"]}");
        EXPECT_EQ(host->eval_text("'{\"a\":5}'.parseJSON().a"), "5");
        // The methods are inherited, so the writer leaves them out.
        EXPECT_EQ(host->eval_text("JSON.stringify({a: 1})"), "{\"a\":1}");
    }
}

// The writer's output for one value, from both engines: they must agree byte for byte.
TEST_F(EmbeddedScriptTest, BothWritersGiveTheSameText) {
    struct Case {
        const char* value;
        const char* json;
    } cases[] = {
        {"({a: 1, b: [true, false, null], c: 'x'})",
         "{\"a\":1,\"b\":[true,false,null],\"c\":\"x\"}"},
        {"'\\b\\t\\n\\f\\r\"\\\\/'", "\"\\b\\t\\n\\f\\r\\\"\\\\/\""},
        {"'\\u0001\\u001f'", "\"\\u0001\\u001f\""},
        {"'\\u007f\\u0085\\u009f\\u00ad'", "\"\\u007f\\u0085\\u009f\\u00ad\""},
        {"'\\u0600\\u070f\\u17b4\\u200c\\u2028\\u2029\\u202f\\u2060\\ufeff\\ufff0\\uffff'",
         "\"\\u0600\\u070f\\u17b4\\u200c\\u2028\\u2029\\u202f\\u2060\\ufeff\\ufff0\\uffff\""},
        {"String.fromCharCode(9216)", "\"?\""},  // U+2400 stays a character (GBK lacks it)
        {"[1 / 0, -1 / 0, 0 / 0, 1.5, -0]", "[null,null,null,1.5,0]"},
        {"({k: undefined, f: function () {}, n: 2})", "{\"n\":2}"},
        {"[undefined, function () {}]", "[null,null]"},
        {"({toJSON: function () { return 'mine'; }})", "\"mine\""},
        {"({'a\"b': 1})", "{\"a\\\"b\":1}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string code = std::string("JSON.stringify(") + c.value + ")";
        EXPECT_EQ(native->eval_text(code), c.json);
        EXPECT_EQ(fallback->eval_text(code), c.json);
    }
}

TEST_F(EmbeddedScriptTest, WriterTakesReplacersAndSpace) {
    for (auto* host : {native.get(), fallback.get()}) {
        EXPECT_EQ(host->eval_text("JSON.stringify({a: 1, b: 2, c: 3}, ['c', 'a'])"),
                  "{\"c\":3,\"a\":1}");
        EXPECT_EQ(
            host->eval_text(
                "JSON.stringify({a: 1, b: 'x'}, function (k, v) { return v === 1 ? 10 : v; })"),
            "{\"a\":10,\"b\":\"x\"}");
        EXPECT_EQ(host->eval_text("JSON.stringify({a: [1]}, null, 2)"),
                  "{\n  \"a\": [\n    1\n  ]\n}");
        EXPECT_EQ(host->eval_text("JSON.stringify([1], null, '--')"), "[\n--1\n]");
        // A replacer that is neither a function nor a list is an error.
        EXPECT_EQ(host->eval_text("try { JSON.stringify({}, 'x'); 'no' } catch (e) { e.message }"),
                  "JSON.stringify");
        EXPECT_EQ(host->eval_text("try { JSON.stringify({}, 5); 'no' } catch (e) { e.message }"),
                  "JSON.stringify");
    }
}

// Both parsers read exactly the JSON grammar; a text that is not JSON is an error, and
// nothing in any text runs.
TEST_F(EmbeddedScriptTest, ParsersAcceptJsonOnlyAndRunNothing) {
    struct Case {
        const char* text;
        const char* read_back;  // JSON.stringify of the parsed value; nullptr: a parse error
    } cases[] = {
        {"{\"a\":[1,2.5,-3e2,true,false,null],\"b\":{\"c\":\"d\"}}",
         "{\"a\":[1,2.5,-300,true,false,null],\"b\":{\"c\":\"d\"}}"},
        {" \t\r\n[ ] ", "[]"},
        {"\"\\u4e2d\\n\\\"\\/\"", "\"\xd6\xd0\\n\\\"/\""},
        {"0", "0"},
        {"\"\"", "\"\""},
        {"{a:1}", nullptr},
        {"{'a':1}", nullptr},
        {"[1,]", nullptr},
        {"01", nullptr},
        {"[1] [2]", nullptr},
        {"", nullptr},
        {"undefined", nullptr},
        {"NaN", nullptr},
        {"\"tab\there\"", nullptr},
        {"\"\\x41\"", nullptr},
        {"(function () { hit = 1; })()", nullptr},
        {"1; hit = 1", nullptr},
        {"\"\"+(hit=1)", nullptr},
        {"[\"x\"].concat(hit = 1)", nullptr},
        {"{\"a\":1}); hit = 1; ({\"b\":2}", nullptr},
    };
    for (auto* host : {native.get(), fallback.get()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            const auto read = host->call("(function (t) { return JSON.stringify(JSON.parse(t)); })",
                                         {ScriptArgument::gbk(c.text)});
            if (c.read_back) {
                EXPECT_EQ(read.to_text(), c.read_back);
            } else {
                EXPECT_EQ(read.kind, platform::com::ScriptValueKind::empty);
            }
        }
        EXPECT_EQ(host->eval_number("hit"), 0);
    }
}

TEST_F(EmbeddedScriptTest, ParserAppliesAReviverFromTheLeavesUp) {
    for (auto* host : {native.get(), fallback.get()}) {
        EXPECT_EQ(
            host->eval_text("var order = ''; JSON.stringify(JSON.parse('{\"a\":{\"b\":1},\"c\":2}',"
                            " function (k, v) { order += k + ';'; return k === 'c' ? undefined"
                            " : (typeof v === 'number' ? v * 10 : v); })) + ' ' + order"),
            "{\"a\":{\"b\":10}} b;a;c;;");
    }
}

}  // namespace
