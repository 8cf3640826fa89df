// Serialiser output byte for byte, escaping, number forms, builder growth and failures.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "downloader/json/memory.h"
#include "downloader/json/serialiser.h"
#include "platform/text/encoding.h"
#include "tests/json/tree_builders.h"

namespace albarra {
namespace {

using namespace test_trees;

std::string gbk(std::string_view utf8) { return platform::text::utf8_to_gbk(utf8); }

struct OutputCase {
    const char* label;
    JsonNode* (*tree)();
    bool indent;
    bool escape;
    std::u16string expected;
};

JsonNode* sample() {
    return Obj({{u"a", Int(1)}, {u"b", Arr({Bool(true), Null()})}, {u"c", Str(u"x/y")}});
}

TEST(JsonSerialiseTest, WritesTreesByteForByte) {
    const OutputCase cases[] = {
        {"compact", sample, false, true, u"{\"a\":1,\"b\":[true,null],\"c\":\"x\\/y\"}"},
        {"indented", sample, true, true,
         u"{\r\n\t\"a\":1,\r\n\t\"b\":[true,null],\r\n\t\"c\":\"x\\/y\"\r\n}"},
        {"object in object",
         [] {
             return Obj({{u"o", Obj({{u"i", Int(1)}})}});
         },
         true, true, u"{\r\n\t\"o\":{\r\n\t\t\"i\":1\r\n\t}\r\n}"},
        {"object in array counts the array as a level",
         [] {
             return Arr({Obj({{u"a", Int(1)}, {u"b", Int(2)}})});
         },
         true, true, u"[{\r\n\t\t\"a\":1,\r\n\t\t\"b\":2\r\n\t}]"},
        {"objects in an array in an object",
         [] {
             return Obj({{u"l", Arr({Obj({{u"x", Int(1)}}), Obj({})})}});
         },
         true, true, u"{\r\n\t\"l\":[{\r\n\t\t\t\"x\":1\r\n\t\t},{\r\n\t\t}]\r\n}"},
        {"empty object indented", [] { return Obj({}); }, true, true, u"{\r\n}"},
        {"empty object compact", [] { return Obj({}); }, false, true, u"{}"},
        {"empty array indented", [] { return Arr({}); }, true, true, u"[]"},
        {"nested arrays never break",
         [] {
             return Arr({Arr({Int(1), Arr({})}), Int(2)});
         },
         true, true, u"[[1,[]],2]"},
        {"escape off keeps quotes", [] { return Str(u"a\"b"); }, false, false, u"\"a\"b\""},
        {"escape off keeps keys",
         [] {
             return Obj({{u"k\"/", Str(u"\\")}});
         },
         false, false, u"{\"k\"/\":\"\\\"}"},
        {"keys are escaped",
         [] {
             return Obj({{u"k\"/\t", Int(0)}});
         },
         false, true, u"{\"k\\\"\\/\\t\":0}"},
        {"controls", [] { return Str(u"\t\n\b\f\r\x01\x1f"); }, false, true,
         u"\"\\t\\n\\b\\f\\r\x01\x1f\""},
        {"chinese unescaped", [] { return Str(u"\u4e2d\u6587"); }, false, true,
         u"\"\u4e2d\u6587\""},
        {"empty string", [] { return Str(u""); }, false, true, u"\"\""},
        {"empty key",
         [] {
             return Obj({{u"", Null()}});
         },
         false, true, u"{\"\":null}"},
        {"raw token as stored", [] { return Raw(u"0x10"); }, false, true, u"0x10"},
        {"raw token not escaped", [] { return Arr({Raw(u"a/\"b")}); }, false, true, u"[a/\"b]"},
        {"emptied raw writes nothing",
         [] {
             JsonNode* n = Raw(u"zz");
             json_node_empty(n);
             return Arr({n});
         },
         false, true, u"[]"},
        {"emptied string",
         [] {
             JsonNode* n = Str(u"zz");
             json_node_empty(n);
             return n;
         },
         false, true, u"\"\""},
        {"booleans and null",
         [] {
             return Arr({Bool(false), Bool(true), Null()});
         },
         false, true, u"[false,true,null]"},
    };
    for (const OutputCase& c : cases) {
        Tree tree(c.tree());
        EXPECT_EQ(json_node_to_u16(tree.get(), c.indent, c.escape), c.expected) << c.label;
    }
}

TEST(JsonSerialiseTest, NumbersAreWrittenFromTheirValues) {
    struct Case {
        JsonNode* (*node)();
        std::u16string expected;
    };
    const Case cases[] = {
        {[] { return Real(100.0); }, u"100"},
        {[] { return Real(1.0); }, u"1"},
        {[] { return Real(0.5); }, u"0.5"},
        {[] { return Real(0.1); }, u"0.1"},
        {[] { return Real(1.0 / 3.0); }, u"0.3333333333333"},
        {[] { return Real(1e20); }, u"1e+20"},
        {[] { return Real(1e-5); }, u"1e-05"},
        {[] { return Real(1234567890123.0); }, u"1234567890123"},
        {[] { return Real(12345678901234.0); }, u"1.234567890123e+13"},
        {[] { return Real(-0.0); }, u"-0"},
        {[] { return Real(-2.5); }, u"-2.5"},
        {[] { return Real(std::numeric_limits<double>::infinity()); }, u"inf"},
        {[] { return Real(std::nan("")); }, u"nan"},
        // A parsed 1.50 keeps "1.50" as text form, but the value is written.
        {[] {
             JsonNode* n = Real(1.5);
             json_node_set_text_form(n, u"1.50");
             return n;
         },
         u"1.5"},
        {[] { return Int(-5); }, u"-5"},
        {[] { return Int(0); }, u"0"},
        {[] { return Int(INT64_MIN); }, u"-9223372036854775808"},
        {[] { return Int(INT64_MAX); }, u"9223372036854775807"},
    };
    for (const Case& c : cases) {
        Tree tree(c.node());
        EXPECT_EQ(json_node_to_u16(tree.get()), c.expected);
    }
}

TEST(JsonSerialiseTest, PlainAndWideResults) {
    Tree tree(Obj({{u"\u540d", Str(u"\u4e2d\u6587\u20ac")}}));
    EXPECT_EQ(json_node_to_text_ansi(tree.get()), gbk("{\"名\":\"中文€\"}"));
    // Characters that code page 936 lacks become '?'.
    Tree emoji(Str(u"a\U0001F600"));
    EXPECT_EQ(json_node_to_text_ansi(emoji.get()), "\"a??\"");

    JsonBytes wide = json_node_to_text(tree.get());
    ASSERT_GE(wide.size(), 2u);
    EXPECT_EQ(wide[wide.size() - 1], 0);
    EXPECT_EQ(wide[wide.size() - 2], 0);
    EXPECT_EQ(json_detail::bytes_to_u16(wide), u"{\"\u540d\":\"\u4e2d\u6587\u20ac\"}");
    EXPECT_EQ(wide.size(), 2 * json_detail::bytes_to_u16(wide).size() + 2);

    EXPECT_EQ(json_node_to_text(nullptr), JsonBytes({0, 0}));
    EXPECT_EQ(json_node_to_text_ansi(nullptr), "");
    EXPECT_EQ(json_node_to_u16(nullptr), u"");
}

TEST(JsonSerialiseTest, PlainTextConvertsEveryRunOfOtherCharacters) {
    // Runs of non-ASCII text at the start, between ASCII, at the end, side by side with escapes.
    const std::u16string texts[] = {
        u"\u4e2d",
        u"\u4e2d\u6587abc",
        u"abc\u4e2d",
        u"a\u4e2db\u6587c\u20acd",
        u"\u4e2d\t\u6587/\u5b57\"",
        u"x\U0001F600y\u00e9\u4e2d",
        std::u16string{0xD800, u'a', 0xDC00},  // lone surrogates
    };
    for (const std::u16string& t : texts) {
        Tree tree(Arr({Str(t), Obj({{t, Int(1)}})}));
        const std::u16string wide = json_node_to_u16(tree.get());
        EXPECT_EQ(json_node_to_text_ansi(tree.get()), json_detail::u16_to_ansi(wide));
    }
    Tree tree(Str(u"a\u4e2db\u6587c"));
    EXPECT_EQ(json_node_to_text_ansi(tree.get()), gbk("\"a中b文c\""));
}

TEST(JsonSerialiseTest, EscapeRoutine) {
    struct Case {
        std::u16string in;
        std::u16string out;
    };
    const Case cases[] = {
        {u"", u""},
        {u"plain", u"plain"},
        {u"a\\b/c\"d", u"a\\\\b\\/c\\\"d"},
        {u"\b\t\n\f\r", u"\\b\\t\\n\\f\\r"},
        {u"\x01\x0b\x1f\u4e2d", u"\x01\x0b\x1f\u4e2d"},
        {u"\"\"\"\"", u"\\\"\\\"\\\"\\\""},
        {std::u16string(u"a/\0/", 4), u"a\\/"},  // ends at the first NUL unit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_detail::bytes_to_u16(json_escape(std::u16string_view(c.in))), c.out);
    }
    EXPECT_EQ(json_escape(static_cast<const char16_t*>(nullptr)), JsonBytes({0, 0}));
}

TEST(JsonSerialiseTest, BuilderGrowsByItsRule) {
    JsonTextBuilder* b = json_builder_new(0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->capacity, 12u);
    EXPECT_EQ(b->length, 0u);
    EXPECT_EQ(json_builder_text(b), JsonBytes({0, 0}));

    struct Step {
        std::u16string append;  // one unit means json_builder_append_unit
        std::size_t capacity;
    };
    // 12 bytes hold 5 units and the NUL; a 6-unit text needs 14 and grows to 2*12+2*6+2.
    const Step steps[] = {
        {u"abcdef", 38}, {u"g", 38}, {u"hijklm", 38}, {u"nopqrstuvwxyz", 2 * 38 + 2 * 13 + 2}};
    std::u16string expected;
    for (const Step& s : steps) {
        if (s.append.size() == 1) {
            EXPECT_TRUE(json_builder_append_unit(b, s.append[0]));
        } else {
            EXPECT_TRUE(json_builder_append(b, s.append));
        }
        expected += s.append;
        EXPECT_EQ(b->capacity, s.capacity) << std::string(s.append.begin(), s.append.end());
        EXPECT_EQ(b->length, expected.size());
        EXPECT_EQ(b->buffer[b->length], u'\0');
    }
    EXPECT_EQ(json_detail::bytes_to_u16(json_builder_text(b)), expected);
    EXPECT_TRUE(json_builder_append_ansi(b, gbk("中")));
    EXPECT_EQ(json_builder_text_ansi(b), "abcdefghijklmnopqrstuvwxyz" + gbk("中"));

    // After release_content the buffer comes back at 2n+2 bytes.
    b->release_content();
    EXPECT_EQ(json_builder_text(b), JsonBytes());
    EXPECT_EQ(json_builder_text_ansi(b), "");
    EXPECT_TRUE(json_builder_append(b, u"xyz"));
    EXPECT_EQ(b->capacity, 8u);
    EXPECT_EQ(json_detail::bytes_to_u16(json_builder_text(b)), u"xyz");

    EXPECT_EQ(b->query(), 1);
    EXPECT_EQ(b->add_ref(), 2);
    EXPECT_EQ(b->release(), 1);
    EXPECT_EQ(b->release(), 0);
}

TEST(JsonSerialiseTest, FailedGrowthAppendsNothing) {
    JsonTextBuilder* b = json_builder_new(0);
    ASSERT_TRUE(json_builder_append(b, u"ab"));
    json_fail_allocation_for_testing(0);
    EXPECT_FALSE(json_builder_append(b, u"cdefgh"));
    json_fail_allocation_for_testing(0);
    EXPECT_FALSE(json_builder_append_unit(b, u'c') && json_builder_append_unit(b, u'd') &&
                 json_builder_append_unit(b, u'e'));
    json_fail_allocation_for_testing(-1);
    EXPECT_EQ(b->buffer[b->length], u'\0');
    std::u16string now(b->buffer, b->length);
    EXPECT_TRUE(now == u"ab" || now == u"abc" || now == u"abcd")
        << std::string(now.begin(), now.end());
    b->release();
}

TEST(JsonSerialiseTest, OutOfMemoryGivesTheEmptyTextNeverAPart) {
    Tree tree(Obj({{u"list", Arr({Str(u"a long string value that needs growth"), Int(12345),
                                  Obj({{u"k", Real(2.5)}})})},
                   {u"tail", Str(u"end")}}));
    const std::u16string full = json_node_to_u16(tree.get(), true, true);
    bool succeeded = false;
    for (int k = 0; k < 64 && !succeeded; ++k) {
        json_fail_allocation_for_testing(k);
        std::u16string out = json_node_to_u16(tree.get(), true, true);
        json_fail_allocation_for_testing(-1);
        if (out.empty()) continue;
        EXPECT_EQ(out, full) << k;
        succeeded = true;
    }
    EXPECT_TRUE(succeeded);
    json_fail_allocation_for_testing(0);
    EXPECT_EQ(json_node_to_text(tree.get()), JsonBytes({0, 0}));
    json_fail_allocation_for_testing(0);
    EXPECT_EQ(json_node_to_text_ansi(tree.get()), "");
    json_fail_allocation_for_testing(-1);
}

TEST(JsonSerialiseTest, DeepNestingNeedsNoRecursion) {
    constexpr int kDepth = 100000;
    {
        Tree tree(json_node_new_array(nullptr));
        JsonNode* inner = tree.get();
        for (int i = 1; i < kDepth; ++i) {
            JsonNode* next = json_node_new_array(nullptr);
            ASSERT_TRUE(json_array_append(inner, next));
            inner = next;
        }
        EXPECT_EQ(json_node_to_u16(tree.get(), true, true),
                  std::u16string(kDepth, u'[') + std::u16string(kDepth, u']'));
    }
    Tree tree(json_node_new_array(nullptr));
    JsonNode* inner = tree.get();
    for (int i = 0; i < kDepth / 2; ++i) {
        JsonNode* object = json_node_new_object(nullptr);
        ASSERT_TRUE(json_array_append(inner, object));
        JsonNode* array = json_node_new_array(nullptr);
        ASSERT_TRUE(json_object_set_member(object, u"k", array));
        inner = array;
    }
    std::u16string expected = u"[";
    for (int i = 0; i < kDepth / 2; ++i) expected += u"{\"k\":[";
    for (int i = 0; i < kDepth / 2; ++i) expected += u"]}";
    expected += u"]";
    EXPECT_TRUE(json_node_to_u16(tree.get()) == expected);

    std::int32_t depth = 3;
    JsonTextBuilder* b = json_builder_new(0);
    EXPECT_TRUE(json_serialize_node(tree.get(), b, false, depth, true));
    EXPECT_EQ(depth, 3);  // the depth comes back to where it started
    b->release();
}

TEST(JsonSerialiseTest, StartingDepthIndentsTheObject) {
    Tree tree(Obj({{u"a", Int(1)}}));
    JsonTextBuilder* b = json_builder_new(0);
    std::int32_t depth = 1;
    ASSERT_TRUE(json_serialize_node(tree.get(), b, true, depth, true));
    EXPECT_EQ(std::u16string(b->buffer, b->length), u"{\r\n\t\t\"a\":1\r\n\t}");
    EXPECT_EQ(depth, 1);
    EXPECT_TRUE(json_serialize_node(nullptr, b, true, depth, true));
    EXPECT_FALSE(json_serialize_node(tree.get(), nullptr, true, depth, true));
    b->release();
}

}  // namespace
}  // namespace albarra
