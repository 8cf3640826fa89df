/*
 * Checks a JSON document that lives inside a script engine: each test parses a text, reads or
 * changes members by path, and compares what to_text gives back with the exact JSON expected. The
 * fixtures construct the document before a test and destroy it afterwards, and one of them starts
 * from a larger parsed answer. Texts and names go in and come out as GBK bytes. Tests that pass
 * script fragments as texts, paths or values then look in the engine for a global the fragments
 * would have set. The engine memory limit is a shared default, so a test that lowers it has to put
 * it back for the tests after it.
 */
#include "collector/script_json/script_json_document.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/com/script.h"
#include "platform/text/encoding.h"

namespace {

using platform::com::ScriptHost;
using quivero::ScriptJsonDocument;

// The literals in this file are UTF-8, while the document takes and returns GBK, so non-ASCII
// input and expectations both pass through here. The argument is a C string and so ends at its
// first zero byte; a text that holds one has to be built as a std::string with a length.
std::string gbk(const char* utf8) { return platform::text::utf8_to_gbk(utf8); }

// A document made the way the program makes one.
class DocumentTest : public ::testing::Test {
  protected:
    // Without construct the document has no engine, and even parse answers false.
    void SetUp() override { doc.construct(); }
    void TearDown() override { doc.destroy(); }

    // True when some script ran in the document's engine that set the global "hit".
    bool something_ran() {
        // typeof is used because reading an undeclared global directly would throw. A document
        // without an engine counts as nothing having run. Call this before the next parse: that
        // brings in a new engine, and a trace left in the old one would no longer be seen.
        auto host = doc.script_control();
        return host && host->eval_text("typeof hit") != "undefined";
    }

    ScriptJsonDocument doc;
};

// What parse answers and what the document holds afterwards.
TEST_F(DocumentTest, ParseTakesJsonTextsOnly) {
    // The rows 0, false and "" are falsy in script but are complete JSON texts, so parse answers
    // true for them. The text null is valid JSON too, yet answers false, so the result alone does
    // not tell null from a broken text. The binary row gives its length, 4, because it starts with
    // a zero byte.
    struct Case {
        std::string text;
        bool parsed;
        std::string held;  // to_text afterwards
    } cases[] = {
        {"{\"a\":1}", true, "{\"a\":1}"},
        {" [1, \"x\", null] ", true, "[1,\"x\",null]"},
        {"0", true, "0"},
        {"false", true, "false"},
        {"true", true, "true"},
        {"\"\"", true, "\"\""},
        {"null", false, "null"},
        {"{a:1}", false, "null"},
        {"{'a':1}", false, "null"},
        {"[1,]", false, "null"},
        {"", false, "null"},
        {"{\"a\":1", false, "null"},
        {"{\"a\":1} x", false, "null"},
        {"undefined", false, "null"},
        {"function () {}", false, "null"},
        {"<html><body>502</body></html>", false, "null"},
        {std::string("\x00\xff\x81{", 4), false, "null"},
        {gbk("{\"名\":\"中文\"}"), true, gbk("{\"名\":\"中文\"}")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(doc.parse(c.text), c.parsed);
        EXPECT_EQ(doc.to_text(), c.held);
        if (!c.parsed) {
            // Type 0 is the null root that a refused text leaves behind; nothing of an earlier
            // successful row survives it.
            EXPECT_EQ(doc.get_type(), 0);
        }
    }
}

// Every parse starts a new engine: nothing set before survives.
TEST_F(DocumentTest, ParseStartsFromAFreshEngine) {
    // leftover is a global beside the JSON value, so its absence later shows that the whole engine
    // was replaced and not just the root.
    auto first = doc.script_control();
    first->eval("var leftover = 1");
    ASSERT_TRUE(doc.parse("{\"a\":1}"));
    EXPECT_NE(doc.script_control(), first);
    EXPECT_EQ(doc.script_control()->eval_text("typeof leftover"), "undefined");
}

// Received text that tries to leave the string it is handed over as: it stays a text for
// the parser, and nothing of it runs.
TEST_F(DocumentTest, HostileJsonTextRunsNothing) {
    // The rows aim at different surroundings: a double-quoted string, a single-quoted one, bare
    // parentheses, a comment, and a line break that would end a statement. The bytes e2 80 a8 are
    // the UTF-8 form of U+2028, which script counts as a line terminator. Others, such as
    // [1].concat(hit=1), are complete script expressions but not JSON.
    const char* hostile[] = {
        "\"});hit=1//",      "{\"a\":1}); hit = 1; ({\"b\":2}",
        "');hit=1;('",       "\\');hit=1;//",
        "1);hit=(1",         "\"\"+(hit=1)",
        "[1].concat(hit=1)", "{\"a\":(hit=1)}",
        "*/hit=1;/*",        "\xe2\x80\xa8hit=1",
        "\n;hit=1",
    };
    for (const char* text : hostile) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(doc.parse(text));
        // Checked straight after its own parse, since the next row's parse replaces the engine.
        EXPECT_FALSE(something_ran());
        EXPECT_EQ(doc.to_text(), "null");
    }
    // Inside a JSON string the same characters are only characters.
    ASSERT_TRUE(doc.parse("\"});hit=1;//\""));
    EXPECT_EQ(doc.to_text(), "\"});hit=1;//\"");
    ASSERT_TRUE(doc.parse("{\"a\":\"\\\"});hit=1//\",\"b\":\"');hit=1;('\"}"));
    EXPECT_EQ(doc.get_text("['a']"), "\"});hit=1//");
    EXPECT_EQ(doc.get_text("b"), "');hit=1;('");
    EXPECT_FALSE(something_ran());
}

// A list answer read the way the program reads it.
class ReadTest : public DocumentTest {
  protected:
    void SetUp() override {
        DocumentTest::SetUp();
        ASSERT_TRUE(doc.parse(gbk(R"({
      "has_more": true, "f": false, "one": 1, "num": 250, "real": 1.5, "neg": -3,
      "big": 12345678901234, "pi": 3.14159265358979, "s": "text", "nul": null,
      "cn": "中文", "键": "值", "emoji": "a\ud83d\ude00b", "bs": "a\\b",
      "item_list": [{"desc": "d", "statistics": {"digg_count": 250, "comment_count": 7},
                     "video": {"vid": "v1", "dynamic_cover": {"url_list": ["u0", "u1"]}}}],
      "empty_list": [], "aweme_list": [{}, {}, {}], "obj": {"x": 1}, "arr": [1, 2]})")));
    }
};

TEST_F(ReadTest, GetTextByPath) {
    struct Case {
        const char* path;
        std::string text;
    } cases[] = {
        {"['has_more']", "-1"},
        {"has_more", "-1"},
        {"['f']", "0"},
        {"['one']", "1"},
        {"['missing']", ""},
        {"missing", ""},
        {"['nul']", ""},
        {"['item_list'][0].statistics['digg_count']", "250"},
        {"['item_list'][0].desc", "d"},
        {"['item_list'][0].video.vid", "v1"},
        {"['item_list'][0].video['dynamic_cover']['url_list'][0]", "u0"},
        {"item_list[0].video.dynamic_cover.url_list[1]", "u1"},
        {"['item_list'][0][\"statistics\"]['comment_count']", "7"},
        {"['empty_list'][0].desc", ""},  // a member of a missing member
        {"['item_list'][5].desc", ""},
        {"", ""},
        {"num", "250"},
        {"neg", "-3"},
        {"['real']", "1.5"},
        {"real", "1.5"},
        // Whole numbers keep every digit in both forms.
        {"big", "12345678901234"},
        {"['big']", "12345678901234"},
        // A name path takes the 13-digit number form, a bracket path the host's form.
        {"pi", "3.14159265359"},
        {"['pi']", "3.14159265358979"},
        {"s", "text"},
        {"['cn']", gbk("中文")},
        {"['emoji']", "a??b"},
        {"['bs']", "a\\b"},
        {"obj", "[object Object]"},
        {"arr", "1,2"},
        {"['arr'].length", "2"},
        {"['s'].length", "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(doc.get_text(c.path), c.text);
    }
    // These stand outside the table because its path is a const char*, which would dangle if it
    // pointed into the temporary string that gbk returns.
    EXPECT_EQ(doc.get_text(gbk("['键']")), gbk("值"));
    EXPECT_EQ(doc.get_text(gbk("键")), gbk("值"));
}

// With true as the second argument the value comes back as JSON, so strings are quoted and
// escaped. A missing member still gives an empty text rather than "null".
TEST_F(ReadTest, GetTextAsJson) {
    EXPECT_EQ(doc.get_text("['obj']", true), "{\"x\":1}");
    EXPECT_EQ(doc.get_text("['item_list'][0].video.vid", true), "\"v1\"");
    EXPECT_EQ(doc.get_text("arr", true), "[1,2]");
    // The member holds one backslash, a\b, and the JSON form doubles it.
    EXPECT_EQ(doc.get_text("['bs']", true), "\"a\\\\b\"");  // received backslashes are plain
    EXPECT_EQ(doc.get_text("['missing']", true), "");
    EXPECT_EQ(doc.get_json_text("obj"), "{\"x\":1}");
    EXPECT_EQ(doc.get_json_text("['obj']"), "");  // the dot rule has no bracket form
}

// Missing and null members give -2, which keeps them apart from an empty list with 0. Strings,
// numbers and booleans also give 0, as does a path whose evaluation fails. For an object the names
// are counted: item_list[0] has desc, statistics and video, so 3.
TEST_F(ReadTest, MemberCount) {
    struct Case {
        const char* path;
        int count;
    } cases[] = {
        {"['aweme_list']", 3},
        {"['empty_list']", 0},
        {"['missing']", -2},
        {"['nul']", -2},
        {"obj", 1},
        {"['s']", 0},
        {"num", 0},
        {"['has_more']", 0},
        {"['missing']['x']", 0},  // cannot be evaluated
        {"['item_list'][0]", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(doc.member_count(c.path), c.count);
    }
    ASSERT_TRUE(doc.parse("{\"a\":1,\"b\":2,\"c\":3}"));
    EXPECT_EQ(doc.member_count(), 3);
}

// The codes seen here are 0 for null or missing, 1 boolean, 2 number, 4 object, 5 array and 6
// string. A path that cannot be evaluated gives -1, and so does one that starts with a bracket,
// because this call takes only paths that begin with a name. exists is false for a member that is
// present but null.
TEST_F(ReadTest, TypesAndExistence) {
    struct Case {
        const char* path;
        int type;
        bool exists;
    } cases[] = {
        {"s", 6, true},
        {"num", 2, true},
        {"has_more", 1, true},
        {"f", 1, true},
        {"obj", 4, true},
        {"arr", 5, true},
        {"nul", 0, false},
        {"missing", 0, false},
        {"missing.x", -1, false},
        {"['s']", -1, false},
        {"item_list[0].video", 4, true},
        {"get__count", 0, false},  // a name of the engine, not of the document
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(doc.get_type(c.path), c.type);
        EXPECT_EQ(doc.exists(c.path), c.exists);
    }
    EXPECT_EQ(doc.get_type(), 4);
    EXPECT_EQ(doc.get_number("num"), 250);
    // 0 is also the answer for a string, for a bracket path and for a path that fails, so a caller
    // cannot tell these from a stored 0.
    EXPECT_EQ(doc.get_number("s"), 0);
    EXPECT_EQ(doc.get_number("['num']"), 0);
    EXPECT_EQ(doc.get_number("missing.x"), 0);
    ASSERT_TRUE(doc.parse("[1]"));
    EXPECT_EQ(doc.get_type(), 5);
}

TEST_F(ReadTest, ArrayElementsAndNames) {
    EXPECT_EQ(doc.get_array_text(1, "arr"), "2");
    // The third argument asks for JSON. Ten characters reach just past the first letter of the
    // desc value, which avoids spelling out the whole element.
    EXPECT_EQ(doc.get_array_text(0, "item_list", true).substr(0, 10), "{\"desc\":\"d");
    EXPECT_EQ(doc.get_array_text(7, "arr"), "");
    EXPECT_EQ(doc.get_array_text(0, "['arr']"), "");

    // The old entry shows that the output vector is replaced and not appended to. Names come in
    // the order of the text.
    std::vector<std::string> names = {"old"};
    EXPECT_EQ(doc.member_names(names, "['item_list'][0]['statistics']"), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"digg_count", "comment_count"}));
    EXPECT_EQ(doc.member_names(names, "['obj']"), 1);
    EXPECT_EQ(names, std::vector<std::string>{"x"});
    EXPECT_EQ(doc.member_names(names, "empty_list"), 0);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(doc.member_names(names, "s"), 0);
    EXPECT_EQ(doc.member_names(names, "missing.x"), 0);

    // Names are taken whole, whatever they hold.
    ASSERT_TRUE(doc.parse("{\"x\":1,\"a,b\":2,\"mytoJSONString\":3,\"toJSONString\":4,\"\":5}"));
    // Five members must give five names, including the empty one and the one with a comma; joining
    // the names and splitting them at commas would give six.
    EXPECT_EQ(doc.member_names(names), 5);
    EXPECT_EQ(names, (std::vector<std::string>{"x", "a,b", "mytoJSONString", "toJSONString", ""}));
    ASSERT_TRUE(doc.parse("{}"));
    EXPECT_EQ(doc.member_names(names), 0);
    // ary is a global in the engine itself; after the call it holds null and no names.
    EXPECT_EQ(doc.script_control()->eval_text("String(ary)"), "null");
}

// get_object and get_array_object hand the part over to a new document with its own engine, so a
// change in the part does not reach the document it came from. A missing part is still a usable
// document whose root is null, which is why its member_count is -2.
TEST_F(ReadTest, PartsBecomeDocumentsOfTheirOwn) {
    ScriptJsonDocument item = doc.get_object("['item_list'][0]");
    EXPECT_EQ(item.get_text("desc"), "d");
    EXPECT_EQ(item.get_text("statistics.digg_count"), "250");
    EXPECT_NE(item.script_control(), doc.script_control());
    item.set_value("desc", "changed");
    EXPECT_EQ(doc.get_text("['item_list'][0].desc"), "d");

    ScriptJsonDocument missing = doc.get_object("['missing']");
    EXPECT_EQ(missing.to_text(), "null");
    EXPECT_EQ(missing.get_text("a"), "");
    EXPECT_EQ(missing.member_count(), -2);

    ScriptJsonDocument element =
        doc.get_array_object(1, "item_list[0].video.dynamic_cover.url_list");
    EXPECT_EQ(element.to_text(), "\"u1\"");
    // An empty path does not stand for the root in get_number, so even the root 1 reads as 0;
    // to_text shows the real value.
    EXPECT_EQ(doc.get_array_object(0, "arr").get_number(""), 0);
    EXPECT_EQ(doc.get_array_object(0, "arr").to_text(), "1");
}

// Copies share the engine until one of them is parsed again.
TEST_F(DocumentTest, CopiesShareTheEngine) {
    ASSERT_TRUE(doc.parse("{\"a\":1}"));
    ScriptJsonDocument other = doc.copy();
    EXPECT_EQ(other.variable_name(), "da");
    EXPECT_EQ(other.script_control(), doc.script_control());
    // One engine means one value: a member set through the copy appears in the original.
    other.set_value("b", "x");
    EXPECT_EQ(doc.to_text(), "{\"a\":1,\"b\":\"x\"}");
    // parse moves only this copy to a new engine; the original keeps the old engine and its
    // content.
    ASSERT_TRUE(other.parse("[2]"));
    EXPECT_EQ(doc.to_text(), "{\"a\":1,\"b\":\"x\"}");
    EXPECT_EQ(other.to_text(), "[2]");
    // After destroy to_text is empty, which differs from the "null" of a document that has an
    // engine but no value.
    doc.destroy();
    EXPECT_EQ(doc.to_text(), "");
    EXPECT_EQ(other.to_text(), "[2]");
    // The engine has to outlive the document it was copied from, so destroying other must leave
    // kept readable.
    ScriptJsonDocument kept = other.copy();
    other.destroy();
    EXPECT_EQ(kept.to_text(), "[2]");
}

// Changes, read back through to_text.
TEST_F(DocumentTest, SetOperations) {
    ASSERT_TRUE(doc.parse("{\"list\":[1,2,3],\"s\":\"t\"}"));
    doc.set_value("['k']", "x");
    // The value is the three characters a\b. set_value does not treat the backslash as the start
    // of an escape, and to_text prints it single, whereas a backslash that came in through parse
    // is printed doubled.
    doc.set_value("name", "a\\b");
    doc.set_value("obj", "{\"y\":[true]}", true);
    // With the JSON flag an empty value is stored as {}, not refused like the broken texts below.
    doc.set_value("empty", "", true);
    doc.set_value("bad", "{y:1}", true);       // not JSON: nothing is set
    doc.set_value("list", "{\"broken", true);  // nor changed
    doc.set_value("q", "say \"hi\"\r\n");
    EXPECT_EQ(doc.to_text(),
              "{\"list\":[1,2,3],\"s\":\"t\",\"k\":\"x\",\"name\":\"a\\b\",\"obj\":{\"y\":[true]},"
              "\"empty\":{},\"q\":\"say \\\"hi\\\"\\r\\n\"}");
    // A parked backslash reads as the code page's default character.
    EXPECT_EQ(doc.get_text("name"), "a?b");
    EXPECT_EQ(doc.get_type("obj"), 4);

    doc.set_json_value("list", "[4,5]");
    doc.set_json_value("s", "not json");
    doc.set_json_value("['s']", "1");  // the dot rule has no bracket form
    doc.set_number("n", 2.5);
    doc.set_number("id", 12345678901234.0);
    // The parent is not created on the way, so missing still has type 0 further down.
    doc.set_number("missing.deep", 1);
    EXPECT_EQ(doc.get_text("list", true), "[4,5]");
    EXPECT_EQ(doc.get_text("s"), "t");
    EXPECT_EQ(doc.get_number("n"), 2.5);
    EXPECT_EQ(doc.get_text("n"), "2.5");
    EXPECT_EQ(doc.get_text("id"), "12345678901234");
    EXPECT_EQ(doc.get_type("missing"), 0);

    // A value holding the six characters of a \u escape comes out as that escape.
    doc.clear();
    // clear leaves an empty object, not null, so members can be set at once.
    EXPECT_EQ(doc.to_text(), "{}");
    doc.set_value("c", "\\u4e2d");
    EXPECT_EQ(doc.to_text(), "{\"c\":\"\\u4e2d\"}");
}

TEST_F(DocumentTest, ArrayOperations) {
    ASSERT_TRUE(doc.parse("{\"list\":[1,2,3],\"s\":\"t\"}"));
    doc.array_push("x", "list");
    doc.array_push("{\"a\":1}", "list", true);
    doc.array_push("{bad", "list", true);     // a value that cannot be read changes nothing
    doc.array_push("it\\'s\\n\\u4e2d", "s");  // a string target becomes a new list
    doc.array_push("a'b\"c", "fresh");
    doc.array_push("\\", "fresh");  // not a complete literal: nothing
    EXPECT_EQ(doc.to_text(), gbk("{\"list\":[1,2,3,\"x\",{\"a\":1}],\"s\":[\"it's\\n中\"],"
                                 "\"fresh\":[\"a'b\\\"c\"]}"));

    ASSERT_TRUE(doc.parse("[\"a\",\"b\",\"c\"]"));
    // Without a path the root array is the target.
    doc.array_push("d");
    doc.set_array_member(0, "A");
    doc.set_array_member(1, "[1]", true);
    doc.set_array_member(2, "nope", true);
    // Index 3 is the "d" pushed above. The refused "nope" has left "c" in place at index 2.
    doc.delete_array_member(3);
    EXPECT_EQ(doc.to_text(), "[\"A\",[1],\"c\"]");
    doc.delete_array_member(0);
    // An index beyond the end changes nothing and leaves no hole.
    doc.delete_array_member(9);
    EXPECT_EQ(doc.to_text(), "[[1],\"c\"]");
}

// delete_member_at_path removes an array element and closes the gap: list[1] turns [1,2,3] into
// [1,3]. The last step must be a plain number in brackets, so '1', x and an unclosed bracket are
// ignored, as are an index out of range and the string target k.
TEST_F(DocumentTest, DeleteOperations) {
    struct Case {
        const char* path;
        const char* after;
    } cases[] = {
        {"list[1]", "{\"list\":[1,3],\"a\":[{\"b\":[5,6,7]}],\"k\":\"v\\\\x\"}"},
        {"['list'][0]", "{\"list\":[2,3],\"a\":[{\"b\":[5,6,7]}],\"k\":\"v\\\\x\"}"},
        {"a[0].b[2]", "{\"list\":[1,2,3],\"a\":[{\"b\":[5,6]}],\"k\":\"v\\\\x\"}"},
        {"list[7]", "{\"list\":[1,2,3],\"a\":[{\"b\":[5,6,7]}],\"k\":\"v\\\\x\"}"},
        {"list['1']", "{\"list\":[1,2,3],\"a\":[{\"b\":[5,6,7]}],\"k\":\"v\\\\x\"}"},
        {"list[x]", "{\"list\":[1,2,3],\"a\":[{\"b\":[5,6,7]}],\"k\":\"v\\\\x\"}"},
        {"list[1", "{\"list\":[1,2,3],\"a\":[{\"b\":[5,6,7]}],\"k\":\"v\\\\x\"}"},
        {"k[0]", "{\"list\":[1,2,3],\"a\":[{\"b\":[5,6,7]}],\"k\":\"v\\\\x\"}"},
    };
    const char* start = "{\"list\":[1,2,3],\"a\":[{\"b\":[5,6,7]}],\"k\":\"v\\\\x\"}";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Every row needs the start text again, because the row before it may have removed
        // something.
        ASSERT_TRUE(doc.parse(start));
        doc.delete_member_at_path(c.path);
        EXPECT_EQ(doc.to_text(), c.after);
    }
    // Values that are not JSON-ready stay exactly as they were.
    ASSERT_TRUE(doc.parse("{\"list\":[1,2,3]}"));
    // array_push decodes \t, so the element holds a real tab. It sits at index 3 and moves to 2
    // once list[0] is gone; a rebuild of the list through unescaped text would damage it.
    doc.array_push("tab\\there", "list");
    doc.delete_member_at_path("list[0]");
    EXPECT_EQ(doc.get_array_text(2, "list"), "tab\there");
    ASSERT_TRUE(doc.parse("[1,2,3]"));
    doc.delete_member_at_path("[0]");
    EXPECT_EQ(doc.to_text(), "[2,3]");

    ASSERT_TRUE(doc.parse("{\"a\":1,\"b\":{\"c\":2},\"d\":3}"));
    // delete_property takes a name or a bracket path and removes the member itself, so b stays
    // behind as {}. An absent parent or an empty path changes nothing.
    doc.delete_property("a");
    doc.delete_property("['b']['c']");
    doc.delete_property("missing.x");
    doc.delete_property("");
    EXPECT_EQ(doc.to_text(), "{\"b\":{},\"d\":3}");
    EXPECT_FALSE(doc.exists("a"));
}

TEST_F(DocumentTest, ResetsAndRoots) {
    ASSERT_TRUE(doc.parse("{\"a\":1}"));
    // Types 4 and 0 reset the root to {}, 5 resets it to [], and 6 leaves the document untouched.
    doc.reset_by_type(6);
    EXPECT_EQ(doc.to_text(), "{\"a\":1}");
    doc.reset_by_type(5);
    EXPECT_EQ(doc.to_text(), "[]");
    doc.reset_by_type(0);
    EXPECT_EQ(doc.to_text(), "{}");
    doc.reset_by_type(5);
    doc.reset_by_type(4);
    EXPECT_EQ(doc.to_text(), "{}");

    // The result is the truth value of the new root, not whether it was set: "abc" is stored and
    // still answers false. Only true and the texts "true" and "1" answer true here. The rows build
    // on each other without a parse between them, so the two refused values still show the 0 set
    // before them.
    struct Case {
        const char* value;
        bool is_json;
        bool logic;
        const char* held;
    } cases[] = {
        {"true", false, true, "\"true\""}, {"1", false, true, "\"1\""},
        {"abc", false, false, "\"abc\""},  {"it\\'s", false, false, "\"it's\""},
        {"[1]", true, false, "[1]"},       {"true", true, true, "true"},
        {"0", true, false, "0"},           {"{bad", true, false, "0"},
        {"x\\", false, false, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(doc.set_root(c.value, c.is_json), c.logic);
        EXPECT_EQ(doc.to_text(), c.held);
    }
}

// Paths and keys are never code: a path that is not a member access reads and changes
// nothing, and a name with quotes in it is just a name.
TEST_F(DocumentTest, HostilePathsRunNothing) {
    // The document is not parsed again between rows, so each path has to leave it exactly at this
    // text for the next row to mean anything.
    const std::string start = "{\"a\":{\"b\":1},\"list\":[1,2]}";
    ASSERT_TRUE(doc.parse(start));
    const char* paths[] = {
        "a;hit=1",
        "a.b;hit=1",
        "['a']);hit=(1",
        "['a'];hit=1;//",
        "a'];hit=1;//",
        "\"});hit=1//",
        "['a'](hit=1)",
        "a[hit=1]",
        "constructor.constructor('hit=1')()",
        "a\n;hit=1",
        "a/*x*/.b",
        "a[01]",
        "a[]",
        "a.",
        ".a",
        "['a'",
        "[\"a']",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        std::vector<std::string> names;
        EXPECT_EQ(doc.get_text(path), "");
        EXPECT_EQ(doc.get_text(path, true), "");
        EXPECT_EQ(doc.get_json_text(path), "");
        EXPECT_EQ(doc.member_count(path), 0);
        // -1 marks a path that was not accepted, where an absent member would give 0; member_count
        // likewise gives 0 here rather than its -2 for missing.
        EXPECT_EQ(doc.get_type(path), -1);
        EXPECT_FALSE(doc.exists(path));
        EXPECT_EQ(doc.get_number(path), 0);
        EXPECT_EQ(doc.member_names(names, path), 0);
        EXPECT_EQ(doc.get_array_text(0, path), "");
        // The writing calls come after the reads, and a single comparison with the start text
        // covers them all.
        doc.set_value(path, "v");
        doc.set_value(path, "1", true);
        doc.set_json_value(path, "1");
        doc.set_number(path, 1);
        doc.array_push("v", path);
        doc.delete_property(path);
        doc.delete_member_at_path(path);
        EXPECT_EQ(doc.to_text(), start);
        EXPECT_FALSE(something_ran());
    }

    // Quotes, brackets and code inside a quoted name belong to the name.
    doc.set_value("['a\\'b']", "1");
    doc.set_value("[\"\\\"});hit=1//\"]", "2");
    doc.set_value("['x]; hit=1; y[']", "3");
    // The name was set in single quotes with an escaped quote and is read in double quotes without
    // one; both spell a'b.
    EXPECT_EQ(doc.get_text("[\"a'b\"]"), "1");
    EXPECT_EQ(doc.get_text("['\"});hit=1//']"), "2");
    EXPECT_EQ(doc.to_text(),
              "{\"a\":{\"b\":1},\"list\":[1,2],\"a'b\":\"1\",\"\\\"});hit=1//\":\"2\","
              "\"x]; hit=1; y[\":\"3\"}");
    EXPECT_FALSE(something_ran());

    // Values are values too.
    doc.set_value("v", "\"});hit=1;//");
    doc.array_push("');hit=1;('", "w");
    // The root is an object here, so this call is checked only for not running its value.
    doc.set_array_member(0, "\\');hit=1;//");
    EXPECT_EQ(doc.get_text("v"), "\"});hit=1;//");
    EXPECT_EQ(doc.get_array_text(0, "w"), "');hit=1;('");
    EXPECT_FALSE(something_ran());
}

// A document whose engine cannot be made answers with neutral values.
TEST(DocumentWithoutEngine, AnswersNeutrally) {
    ScriptJsonDocument never_constructed;
    // The limit applies when an engine is made, so it must be set before construct. It is back at
    // 0 before the loop, which means parse does not make up for the engine that construct failed
    // to get.
    ScriptHost::set_default_memory_limit(1024);  // too small for any engine
    ScriptJsonDocument starved;
    starved.construct();
    ScriptHost::set_default_memory_limit(0);
    for (ScriptJsonDocument* d : {&never_constructed, &starved}) {
        std::vector<std::string> names{"x"};
        EXPECT_FALSE(d->script_control());
        EXPECT_FALSE(d->parse("{\"a\":1}"));
        EXPECT_EQ(d->get_text("a"), "");
        EXPECT_EQ(d->member_count(), 0);
        EXPECT_EQ(d->get_type("a"), -1);
        // Empty, not "null": there is no root to write out.
        EXPECT_EQ(d->to_text(), "");
        EXPECT_FALSE(d->exists("a"));
        EXPECT_FALSE(d->set_root("1", true));
        EXPECT_EQ(d->member_names(names), 0);
        EXPECT_TRUE(names.empty());
        // The part gets an engine of its own, made under the restored limit, so it reports a null
        // root while its source has none.
        EXPECT_EQ(d->get_object("a").to_text(), "null");
        // These two have no result to check; they only have to return without an engine to work
        // on.
        d->set_value("a", "1");
        d->clear();
    }
}

// Huge and deep texts under the memory cap: the parse fails, nothing crashes, and the
// document goes on working.
class CappedDocumentTest : public ::testing::Test {
  protected:
    // The cap, 4 MiB, has to be in place before construct, and parse makes its new engines under
    // it as well.
    void SetUp() override {
        ScriptHost::set_default_memory_limit(4u << 20);
        doc.construct();
    }
    void TearDown() override {
        doc.destroy();
        // Left in place, the cap would also bind the engines of later tests in this process.
        ScriptHost::set_default_memory_limit(0);
    }
    ScriptJsonDocument doc;
};

TEST_F(CappedDocumentTest, HugeAndDeepTexts) {
    // A single string of 6 MiB cannot fit under the 4 MiB cap.
    const std::string huge = "[\"" + std::string(6u << 20, 'x') + "\"]";
    EXPECT_FALSE(doc.parse(huge));
    EXPECT_EQ(doc.to_text(), "null");
    ASSERT_TRUE(doc.parse("{\"a\":1}"));
    EXPECT_EQ(doc.get_text("a"), "1");

    // Each entry is 8 characters, so the text is about 2.4 million bytes and below the cap; it is
    // the 300000 objects built from it that go over.
    std::string many = "[";
    for (int i = 0; i < 300000; ++i) many += "{\"k\":1},";
    many += "0]";
    EXPECT_FALSE(doc.parse(many));
    ASSERT_TRUE(doc.parse("[1,2]"));
    EXPECT_EQ(doc.member_count(), 2);

    std::string within = "[";
    for (int i = 0; i < 20000; ++i) within += "\"entry\",";
    within += "\"last\"]";
    ASSERT_TRUE(doc.parse(within));
    // 20000 entries plus the last one, so the last valid index is 20000.
    EXPECT_EQ(doc.member_count(), 20001);
    EXPECT_EQ(doc.get_array_text(20000), "last");

    // Nesting is refused at 5000 levels as well as at 100000, both closed and unclosed, and for
    // objects as well as arrays. The 200 levels below must still parse.
    for (const std::size_t depth : {std::size_t{100000}, std::size_t{5000}}) {
        SCOPED_TRACE(depth);
        EXPECT_FALSE(doc.parse(std::string(depth, '[') + std::string(depth, ']')));
        EXPECT_FALSE(doc.parse(std::string(depth, '[')));
        std::string objects;
        for (std::size_t i = 0; i < depth; ++i) objects += "{\"a\":";
        objects += "1" + std::string(depth, '}');
        EXPECT_FALSE(doc.parse(objects));
        EXPECT_EQ(doc.to_text(), "null");
    }
    ASSERT_TRUE(doc.parse(std::string(200, '[') + std::string(200, ']')));
    EXPECT_EQ(doc.member_count(), 1);

    // Growing the document past the cap fails the one change only.
    ASSERT_TRUE(doc.parse("{}"));
    // Eight strings of 1 MiB need twice the cap, so some pushes must fail while the earlier ones
    // stay. How many fit depends on the engine's own use, hence a range and not an exact count.
    for (int i = 0; i < 8; ++i) {
        doc.array_push(std::string(1u << 20, static_cast<char>('a' + i)), "big");
    }
    EXPECT_GT(doc.member_count("big"), 0);
    EXPECT_LT(doc.member_count("big"), 8);
    doc.set_value("small", "ok");
    EXPECT_EQ(doc.get_text("small"), "ok");
}

// Documents on two threads at once, each on its own engine.
TEST(DocumentThreads, DocumentsOnTwoThreads) {
    // The numbers run from 1000 to 1049 on one thread and from 2000 to 2049 on the other, so a
    // value that strayed between the engines would fail the comparison.
    auto work = [](int id, int* good) {
        for (int i = 0; i < 50; ++i) {
            ScriptJsonDocument d;
            d.construct();
            const std::string n = std::to_string(id * 1000 + i);
            if (d.parse("{\"has_more\":true,\"aweme_list\":[" + n + "," + n + "]}") &&
                d.get_text("['has_more']") == "-1" && d.member_count("['aweme_list']") == 2 &&
                d.get_text("['aweme_list'][1]") == n) {
                ++*good;
            }
            d.destroy();
        }
    };
    // Each thread writes only its own counter, and both are read after the joins, so no lock is
    // needed.
    int first_good = 0, second_good = 0;
    std::thread first(work, 1, &first_good);
    std::thread second(work, 2, &second_good);
    first.join();
    second.join();
    EXPECT_EQ(first_good, 50);
    EXPECT_EQ(second_good, 50);
}

}  // namespace
