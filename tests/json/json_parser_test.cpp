// The two parsers: character rules and status codes, number tokens, unescaping, re-parsing in
// place, hostile input (deep nesting, short escapes, huge integers) and failed allocations.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "downloader/json/memory.h"
#include "downloader/json/node.h"
#include "downloader/json/parser.h"
#include "json_test_support.h"

namespace {

using namespace albarra;
using namespace json_test;

constexpr int kOk = 0;

struct ParseCase {
    const char16_t* text;
    int strict_status;
    const char* strict_tree;  // compact tree after the parse (root starts as {})
    int lenient_status;
    const char* lenient_tree;
};

// Failed parses leave the root an emptied object: "{}".
const ParseCase kParseCases[] = {
    {u"{\"a\":1,\"b\":[true,null,\"x\"]}", kOk, "{\"a\":1,\"b\":[true,null,\"x\"]}", kOk,
     "{\"a\":1,\"b\":[true,null,\"x\"]}"},
    {u"callback({\"x\":1})", kOk, "{\"x\":1}", kOk, "{\"x\":1}"},
    {u"{\"x\":1}]}x", kOk, "{\"x\":1}", kOk, "{\"x\":1}"},
    {u"x{\"a\":1}", kOk, "{\"a\":1}", kOk, "{\"a\":1}"},
    {u"{\"a\":1}x", kOk, "{\"a\":1}", kOk, "{\"a\":1}"},
    {u"{\"x\":1}\"", -5, "{}", -5, "{}"},
    {u"{\"x\":1}:", -5, "{}", -5, "{}"},
    {u"{\"x\":1},", -5, "{}", -5, "{}"},
    {u"cb({\"a\":1}, 2)", -5, "{}", -5, "{}"},
    {u"[]", kOk, "[]", kOk, "[]"},
    {u"[ ]", kOk, "[]", kOk, "[]"},
    {u"[[ ]]", kOk, "[[]]", kOk, "[[]]"},
    {u"[1,,2]", kOk, "[1,2]", kOk, "[1,2]"},
    {u"[,1]", kOk, "[1]", kOk, "[1]"},
    {u"[1,]", -7, "[]", -7, "[]"},
    {u"[[1],]", -7, "[]", -7, "[]"},
    {u"[,]", -7, "[]", -7, "[]"},
    {u"[1,\f]", -7, "[]", -7, "[]"},
    {u"[1,2:3]", -8, "[]", -8, "[]"},
    {u"[1:2]", -8, "[]", -4, "[]"},
    {u"[\"a\":1]", -8, "[]", -4, "[]"},
    {u"[1", -5, "[]", -5, "[]"},
    {u"[\"abc", -5, "[]", -5, "[]"},
    {u"{\"a\":", -5, "{}", -5, "{}"},
    {u"{a:1}", -4, "{}", kOk, "{\"a\":1}"},
    {u"{ a b :1}", -4, "{}", kOk, "{\"a b\":1}"},
    {u"{\"a\":1, b:2}", -4, "{}", kOk, "{\"a\":1,\"b\":2}"},
    {u"{'a':'b'}", kOk, "{\"a\":\"b\"}", kOk, "{\"a\":\"b\"}"},
    {u"{\"a\":\"it's\"}", kOk, "{\"a\":\"it's\"}", kOk, "{\"a\":\"it's\"}"},
    {u"{\" a \":1}", kOk, "{\"a\":1}", kOk, "{\"a\":1}"},
    {u"{\" a \":{}}", kOk, "{\" a \":{}}", kOk, "{\"a\":{}}"},
    {u"{\" a \":[1]}", kOk, "{\" a \":[1]}", kOk, "{\"a\":[1]}"},
    {u"{\"a\":}", kOk, "{\"a\":}", kOk, "{\"a\":}"},
    {u"{\"a\":1]", kOk, "[1]", kOk, "[1]"},
    {u"{\"a\":1,\"b\":2]", kOk, "[2]", kOk, "[2]"},
    {u"[1}", -4, "[]", -4, "[]"},
    {u"{\"a\":[1}", -4, "{}", -4, "{}"},
    {u"[1,2}", -4, "[]", kOk, "{\"\":2}"},
    {u"{\"a\":1,}", -4, "{}", kOk, "{\"a\":1,\"\":}"},
    {u"{\"id\":0,}", -4, "{}", kOk, "{\"id\":0,\"\":}"},
    {u"{\"\":1}", kOk, "{\"\":1}", kOk, "{\"\":1}"},
    {u"{\"\":{}}", kOk, "{\"\":{}}", -4, "{}"},
    {u"{:{}}", -4, "{}", -4, "{}"},
    {u"{:1}", -4, "{}", kOk, "{\"\":1}"},
    {u"{\"a\"}", kOk, "{}", kOk, "{}"},
    {u"{\"a\" b}", kOk, "{}", kOk, "{}"},
    {u"{\"a\":1,\"b\"}", kOk, "{\"a\":1,\"b\":\"b\"}", kOk, "{\"a\":1}"},
    {u"{\"x\", null}", kOk, "{\"x\":null}", kOk, "{\"\":null}"},
    {u"{\"x\"::\"b\"}", kOk, "{\"x\":\"b\"}", kOk, "{\"x\":\"b\"}"},
    {u"{\"a\" [1]}", kOk, "{\"a\":[1]}", kOk, "{\"a\":[1]}"},
    {u"{\"a\":1 \"b\":2}", kOk, "{\"a\":\"2\"}", kOk, "{\"a\":\"2\"}"},
    {u"{\"a\":\"x\"junk}", kOk, "{\"a\":\"x\"}", kOk, "{\"a\":\"x\"}"},
    {u"{\"a\": junk\"x\"}", kOk, "{\"a\":\"x\"}", kOk, "{\"a\":\"x\"}"},
    {u"{\"a\":1}{\"b\":2}", kOk, "{\"a\":1,\"b\":2}", kOk, "{\"a\":1,\"b\":2}"},
    {u"{\"a\":1}[2]", kOk, "[2]", kOk, "[2]"},
    {u"[][]", kOk, "[]", kOk, "[]"},
    {u"[1]]", kOk, "[1]", kOk, "[1]"},
    {u"{]", kOk, "{}", kOk, "{}"},
    {u"{\"a\":1,\"b\":2,\"a\":3}", kOk, "{\"a\":3,\"b\":2}", kOk, "{\"a\":3,\"b\":2}"},
    {u"42", kOk, "{}", kOk, "{}"},
    {u"true", kOk, "{}", kOk, "{}"},
    {u"   ", kOk, "{}", kOk, "{}"},
    {u"\"asd\"", -5, "{}", -5, "{}"},
    {u"[tru,0x1,-Infinity,nul]", kOk, "[tru,0x1,-Infinity,nul]", kOk, "[tru,0x1,-Infinity,nul]"},
    {u"[1 true]", kOk, "[1 true]", kOk, "[1 true]"},
    {u"['single quote',\"a\tb\"]", kOk, "[\"single quote\",\"a\tb\"]", kOk,
     "[\"single quote\",\"a\tb\"]"},
    {u"{\"a\":{\"b\":{\"c\":[1,{\"d\":2}]}},\"e\":3}", kOk,
     "{\"a\":{\"b\":{\"c\":[1,{\"d\":2}]}},\"e\":3}", kOk,
     "{\"a\":{\"b\":{\"c\":[1,{\"d\":2}]}},\"e\":3}"},
    {u"{\"a\":\"x\\\"y\",\"b\":\"\\\\\"}", kOk, "{\"a\":\"x\"y\",\"b\":\"\\\"}", kOk,
     "{\"a\":\"x\"y\",\"b\":\"\\\"}"},
    {u"{\"k\\u00e9y\":1}", kOk, "{\"k<U+00E9>y\":1}", kOk, "{\"k<U+00E9>y\":1}"},
    {u"{\"retcode\":20000000,\"msg\":\"\",\"data\":{\"alt\":\"A-1\",\"crossDomainUrlList\":["
     u"\"https:\\/\\/a\",\"https:\\/\\/b\"]}}",
     kOk,
     "{\"retcode\":20000000,\"msg\":\"\",\"data\":{\"alt\":\"A-1\",\"crossDomainUrlList\":[\"https:"
     "//a\",\"https://b\"]}}",
     kOk,
     "{\"retcode\":20000000,\"msg\":\"\",\"data\":{\"alt\":\"A-1\",\"crossDomainUrlList\":[\"https:"
     "//a\",\"https://b\"]}}"},
    {u"{\n\t\"a\" : 1 ,\r\n \"b\" : [ 1 , 2 ]\n}", kOk, "{\"a\":1,\"b\":[1,2]}", kOk,
     "{\"a\":1,\"b\":[1,2]}"},
    // Lenient: every "]" or "}" clears the key start, also one with no pending value, so no
    // bare key runs from inside a closed container ("}" would become a key).
    {u"{\"a\":{}:1}", -4, "{}", -4, "{}"},
    {u"{\"a\":{\"x\"}:1}", kOk, "{\"a\":{},\"x\":1}", -4, "{}"},
    {u"{\"a\":{},b:1}", -4, "{}", kOk, "{\"a\":{},\"b\":1}"},
    // "[" members need a key start only, "{" members also a key length above 0 before trimming.
    {u"{\"\":[1]}", kOk, "{\"\":[1]}", kOk, "{\"\":[1]}"},
    {u"{\" \":{}}", kOk, "{\" \":{}}", kOk, "{\"\":{}}"},
    // Quoted empty values are strings, never skipped.
    {u"[\"\",'']", kOk, "[\"\",\"\"]", kOk, "[\"\",\"\"]"},
    {u"{\"a\":\"\"}", kOk, "{\"a\":\"\"}", kOk, "{\"a\":\"\"}"},
    // The backslash rule also holds outside strings: an escaped quote opens nothing.
    {u"[\\\"a\\\"]", kOk, "[\\\"a\\\"]", kOk, "[\\\"a\\\"]"},
    {u"{\\\"a\\\":1}", -4, "{}", kOk, "{\"\"a\"\":1}"},
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, StatusAndTreeInBothModes) {
    const ParseCase& c = GetParam();
    for (Mode mode : {Mode::strict, Mode::lenient}) {
        Ref root(json_node_new_object());
        int status = status_code(parse(root.get(), c.text, mode));
        const char* label = mode == Mode::strict ? "strict" : "lenient";
        EXPECT_EQ(status, mode == Mode::strict ? c.strict_status : c.lenient_status)
            << label << " " << narrow(c.text);
        EXPECT_EQ(dump(root.get()), mode == Mode::strict ? c.strict_tree : c.lenient_tree)
            << label << " " << narrow(c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseTable, ::testing::ValuesIn(kParseCases));

TEST(ParseFrame, EmptyTextKeepsRootAndMissingInputFails) {
    for (Mode mode : {Mode::strict, Mode::lenient}) {
        Ref root(tree(u"{\"keep\":1}"));
        EXPECT_EQ(parse(root.get(), u"", mode), JsonParseStatus::ok);
        EXPECT_EQ(dump(root.get()), "{\"keep\":1}");
        EXPECT_EQ(json_parse_strict(nullptr, u"{}", 2, true), JsonParseStatus::no_input);
        EXPECT_EQ(json_parse_lenient(root.get(), nullptr, 2, true), JsonParseStatus::no_input);
        EXPECT_EQ(json_parse_lenient(root.get(), u"{}", -1, true), JsonParseStatus::no_input);
        EXPECT_EQ(dump(root.get()), "{\"keep\":1}");
    }
}

TEST(ParseFrame, ReadsOnlyLengthUnits) {
    // The units after the given length must play no part (and must not be read).
    const char16_t text[] = u"[1]]]\"";
    Ref root(json_node_new_object());
    EXPECT_EQ(json_parse_strict(root.get(), text, 3, true), JsonParseStatus::ok);
    EXPECT_EQ(dump(root.get()), "[1]");
    std::vector<char16_t> exact = {u'{', u'"', u'a', u'"',
                                   u':', u'"', u'x', u'\\'};  // no NUL after
    EXPECT_EQ(
        json_parse_lenient(root.get(), exact.data(), static_cast<std::int32_t>(exact.size()), true),
        JsonParseStatus::bad_structure);
}

TEST(ParseFrame, RootKindFollowsFirstContainerAndFailureKeepsKind) {
    struct Case {
        const char16_t* before;
        const char16_t* text;
        JsonParseStatus status;
        const char* after;
    } cases[] = {
        {u"[1,2]", u"{\"a\":1}", JsonParseStatus::ok, "{\"a\":1}"},
        {u"{\"a\":1}", u"[3]", JsonParseStatus::ok, "[3]"},
        {u"[1,2]", u"[3", JsonParseStatus::bad_structure, "[]"},
        {u"{\"a\":1}", u"7", JsonParseStatus::ok, "{}"},
        {u"[1]", u"  ", JsonParseStatus::ok, "[]"},
    };
    for (const Case& c : cases) {
        Ref root(tree(c.before));
        EXPECT_EQ(json_parse_strict(root.get(), c.text, true), c.status) << narrow(c.text);
        EXPECT_EQ(dump(root.get()), c.after) << narrow(c.text);
    }
}

struct NumberCase {
    const char16_t* token;
    JsonNodeType type;
    double value;
    const char16_t* text_form;
};

TEST(ParseNumbers, TokenKindValueAndTextForm) {
    const NumberCase cases[] = {
        {u"12", JsonNodeType::integer, 12, u"12"},
        {u"-0.5", JsonNodeType::real, -0.5, u"-0.5"},
        {u"1E+3", JsonNodeType::real, 1000, u"1E+3"},
        {u".5", JsonNodeType::real, 0.5, u".5"},
        {u"1-2", JsonNodeType::real, 1.0, u"1-2"},
        {u"-", JsonNodeType::integer, 0, u"-"},
        {u"1e", JsonNodeType::real, 1.0, u"1e"},
        {u".", JsonNodeType::real, 0, u"."},
        {u"+.e-", JsonNodeType::real, 0, u"+.e-"},
        {u"01", JsonNodeType::integer, 1, u"01"},
        {u"1.50", JsonNodeType::real, 1.5, u"1.50"},
        {u"1 2", JsonNodeType::integer, 1, u"1 2"},
        {u"-0", JsonNodeType::integer, 0, u"-0"},
        {u"\f", JsonNodeType::integer, 0, u"\f"},
        {u"2.5e-3", JsonNodeType::real, 0.0025, u"2.5e-3"},
        {u"0x10", JsonNodeType::raw, 0, u"0x10"},
        {u"True", JsonNodeType::raw, 0, u"True"},
        {u"NaN", JsonNodeType::raw, 0, u"NaN"},
        {u"1e+-2", JsonNodeType::raw, 0, u"1e+-2"},
        {u"1.5.5", JsonNodeType::raw, 0, u"1.5.5"},
    };
    for (const NumberCase& c : cases) {
        std::u16string text = u"[" + std::u16string(c.token) + u"]";
        Ref root(json_node_new_object());
        ASSERT_EQ(json_parse_lenient(root.get(), text, true), JsonParseStatus::ok)
            << narrow(c.token);
        ASSERT_EQ(json_node_count(root.get()), 1) << narrow(c.token);
        const JsonNode* n = json_list_get(root->value.list, 0);
        EXPECT_EQ(json_node_type(n), c.type) << narrow(c.token);
        EXPECT_DOUBLE_EQ(json_node_get_real(n), c.value) << narrow(c.token);
        EXPECT_EQ(json_node_text_form(n), std::u16string_view(c.text_form)) << narrow(c.token);
    }
}

TEST(ParseNumbers, IntegersAreExactAndSaturate) {
    struct Case {
        const char16_t* token;
        std::int64_t value;
    } cases[] = {
        {u"123456789012345678", 123456789012345678LL},  // beyond what a double holds exactly
        {u"9223372036854775807", INT64_MAX},
        {u"9223372036854775808", INT64_MAX},
        {u"99999999999999999999999999", INT64_MAX},
        {u"-9223372036854775808", INT64_MIN},
        {u"-9223372036854775809", INT64_MIN},
        {u"-99999999999999999999999999", INT64_MIN},
        {u"+42", 42},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_parse_integer(c.token), c.value) << narrow(c.token);
        Ref root(json_node_new_object());
        std::u16string text = u"{\"n\":" + std::u16string(c.token) + u"}";
        ASSERT_EQ(json_parse_strict(root.get(), text, true), JsonParseStatus::ok);
        const JsonNode* n = json_hash_find(root->value.hash, u"n");
        EXPECT_EQ(json_node_get_integer(n), c.value) << narrow(c.token);
        EXPECT_EQ(json_node_text_form(n), std::u16string_view(c.token));
    }
}

TEST(ParseNumbers, HugeRealsReadAsSaturatedIntegers) {
    Ref root(tree(u"[1e400,-1e400,0e400,2.9,-2.9,1e19]"));
    const JsonList* list = root->value.list;
    EXPECT_TRUE(std::isinf(json_node_get_real(list->items[0])));
    EXPECT_EQ(json_node_get_integer(list->items[0]), INT64_MAX);
    EXPECT_EQ(json_node_get_integer(list->items[1]), INT64_MIN);
    EXPECT_EQ(json_node_get_real(list->items[2]), 0.0);  // zero, whatever the exponent
    EXPECT_EQ(json_node_get_integer(list->items[2]), 0);
    EXPECT_EQ(json_node_get_integer(list->items[3]), 2);
    EXPECT_EQ(json_node_get_integer(list->items[4]), -2);
    EXPECT_EQ(json_node_get_integer(list->items[5]), INT64_MAX);
}

// Tokens where the digit-by-digit steps overflow (0 x inf, inf / inf) still give their number.
TEST(ParseNumbers, OverflowingStepsNeverGiveNaN) {
    const std::u16string many(400, u'7');
    struct Case {
        std::u16string token;
        double value;
    } cases[] = {
        {u"0e400", 0.0},
        {u"-0e999", -0.0},
        {u".e400", 0.0},
        {u"0." + many, 0.7777777777777778},
        {u"-1." + many, -1.7777777777777777},
        {u"1" + std::u16string(400, u'0') + u"e-400", 1.0},
        {many + u"." + many, std::numeric_limits<double>::infinity()},
        {u"1e400", std::numeric_limits<double>::infinity()},
        {u"1e-400", 0.0},
        {u"2.5e-3", 0.0025},
    };
    for (const auto& c : cases) {
        double v = json_parse_real(c.token);
        EXPECT_FALSE(std::isnan(v)) << narrow(c.token);
        EXPECT_DOUBLE_EQ(v, c.value) << narrow(c.token);
        EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << narrow(c.token);
    }
}

TEST(ParseUnescape, StringContents) {
    struct Case {
        const char16_t* content;  // between the quotes of ["..."]
        bool decode_u;
        std::u16string expected;
    } cases[] = {
        {u"x\\u00e9", true, u"x\u00e9"},
        {u"x\\u00E9", true, u"x\u00e9"},
        {u"x\\u00e9", false, u"x\\u00e9"},
        {u"\\u005cn", true, u"\\n"},
        {u"a\\u0000b", true, u"a"},
        {u"\\ud83d\\ude00", true, u"\U0001F600"},
        {u"a\\\\b", true, u"a\\b"},
        {u"\\/", true, u"/"},
        {u"\\\"q\\\"", true, u"\"q\""},
        {u"\\b\\t\\n\\r\\f", true, u"\b\t\n\r\f"},
        {u"\\x", true, u"\\x"},
        {u"\\'", true, u"\\'"},
        {u"\\\\u0041", true, u"\\u0041"},  // a produced backslash is not read again
        {u"\\u12", true, u"\\u12"},        // too short: kept
        {u"\\u12G4", true, u"\\u12G4"},    // no hex digit: kept
        {u"end\\u", true, u"end\\u"},
        {u"end\\u0", true, u"end\\u0"},
    };
    for (const auto& c : cases) {
        std::u16string text = u"[\"" + std::u16string(c.content) + u"\"]";
        Ref root(json_node_new_object());
        ASSERT_EQ(json_parse_lenient(root.get(), text, c.decode_u), JsonParseStatus::ok)
            << narrow(c.content);
        const JsonNode* n = json_list_get(root->value.list, 0);
        ASSERT_EQ(json_node_type(n), JsonNodeType::string) << narrow(c.content);
        EXPECT_EQ(std::u16string(json_node_string_address(n)), c.expected) << narrow(c.content);
    }
}

TEST(ParseUnescape, ShortEscapeAtTheVeryEndOfABuffer) {
    // The escape is the last thing in an exactly sized heap block: a read past it is caught by
    // AddressSanitizer.
    for (std::u16string tail : {u"\\u", u"\\u1", u"\\u12", u"\\u123"}) {
        std::u16string text = u"ab" + tail;
        auto* block = static_cast<char16_t*>(json_heap_alloc((text.size() + 1) * sizeof(char16_t)));
        std::copy(text.begin(), text.end(), block);
        json_unescape(block, true);
        EXPECT_EQ(std::u16string(block), text);
        json_heap_free(block);
    }
}

TEST(ParseHelpers, TrimNonblankAndTokenKind) {
    EXPECT_EQ(json_trim(u"\r\n\t x \t\r\n"), u"x");
    EXPECT_EQ(json_trim(u"\f x \u3000"), u"\f x \u3000");
    EXPECT_EQ(json_trim(u" \t "), u"");
    EXPECT_FALSE(json_has_nonblank(u" \t\f\x01 ", 0, 5));
    EXPECT_TRUE(json_has_nonblank(u" \t!", 0, 3));
    EXPECT_FALSE(json_has_nonblank(u" \t!", 0, 2));
    EXPECT_EQ(json_token_kind(u"null"), JsonNodeType::null);
    EXPECT_EQ(json_token_kind(u"Null"), JsonNodeType::raw);
    EXPECT_EQ(json_token_kind(u"false"), JsonNodeType::boolean);
    EXPECT_EQ(json_token_kind(u""), JsonNodeType::raw);
}

TEST(ParseInPlace, SharedSubtreeSurvivesAsRoot) {
    for (Mode mode : {Mode::strict, Mode::lenient}) {
        Ref root(tree(u"{\"data\":{\"list\":[1,2,3]},\"n\":5}"));
        JsonNode* data = json_hash_find(root->value.hash, u"data");
        data->add_ref();  // another document holds the member
        Ref held(data);
        EXPECT_EQ(parse(root.get(), u"{\"data\":{\"other\":true}}", mode), JsonParseStatus::ok);
        EXPECT_EQ(dump(root.get()), "{\"data\":{\"other\":true}}");
        EXPECT_EQ(json_node_parent(data), nullptr);
        EXPECT_EQ(json_node_key(data), nullptr);
        EXPECT_EQ(dump(data), "{\"list\":[1,2,3]}");
        EXPECT_EQ(data->ref_count.load(), 1);
        // A failed re-parse also lets go of the shared part without touching it.
        JsonNode* other = json_hash_find(root->value.hash, u"data");
        other->add_ref();
        Ref held_other(other);
        EXPECT_EQ(parse(root.get(), u"{\"x\":[1,", mode), JsonParseStatus::bad_structure);
        EXPECT_EQ(dump(root.get()), "{}");
        EXPECT_EQ(dump(other), "{\"other\":true}");
    }
}

TEST(ParseInPlace, SubtreeRootReparsedKeepsItsPlace) {
    Ref root(tree(u"{\"a\":{\"x\":1},\"b\":2}"));
    JsonNode* a = json_hash_find(root->value.hash, u"a");
    EXPECT_EQ(json_parse_lenient(a, u"[7,8]", true), JsonParseStatus::ok);
    EXPECT_EQ(dump(root.get()), "{\"a\":[7,8],\"b\":2}");
    EXPECT_EQ(json_node_parent(a), root.get());
}

std::u16string nested(std::size_t depth, char16_t open, char16_t close,
                      std::u16string_view middle = u"") {
    std::u16string text;
    text.reserve(depth * 2 + middle.size());
    text.append(depth, open);
    text.append(middle);
    text.append(depth, close);
    return text;
}

TEST(ParseHostile, DeepNestingParsesAndReleases) {
    constexpr std::size_t kDepth = 100000;
    for (Mode mode : {Mode::strict, Mode::lenient}) {
        {
            Ref root(json_node_new_object());
            ASSERT_EQ(parse(root.get(), nested(kDepth, u'[', u']', u"1"), mode),
                      JsonParseStatus::ok);
            const JsonNode* n = root.get();
            std::size_t depth = 0;
            while (json_node_type(n) == JsonNodeType::array) {
                n = json_list_get(n->value.list, 0);
                ++depth;
            }
            EXPECT_EQ(depth, kDepth);
            EXPECT_EQ(json_node_get_integer(n), 1);
            // Re-parse in place frees the deep tree first.
            EXPECT_EQ(parse(root.get(), u"[1]", mode), JsonParseStatus::ok);
        }
        {
            Ref root(json_node_new_object());
            EXPECT_EQ(parse(root.get(), std::u16string(kDepth, u'['), mode),
                      JsonParseStatus::bad_structure);
            EXPECT_EQ(dump(root.get()), "[]");
        }
        {
            std::u16string text;
            for (std::size_t i = 0; i < kDepth; ++i) text += u"{\"a\":";
            text += u"1";
            text.append(kDepth, u'}');
            Ref root(json_node_new_object());
            ASSERT_EQ(parse(root.get(), text, mode), JsonParseStatus::ok);
            text.resize(text.size() - 1);
            EXPECT_EQ(parse(root.get(), text, mode), JsonParseStatus::bad_structure);
            EXPECT_EQ(dump(root.get()), "{}");
        }
    }
}

TEST(ParseHostile, FailedAllocationNeverGivesAPartialTree) {
    const std::u16string text =
        u"{\"data\":{\"album_list\":[{\"caption\":\"a\\u00e9\",\"count\":{\"photos\":3},\"id\":1.5}"
        u","
        u"[null,true,\"s\",x]],\"k\\\\e\":\"v\",\"a1\":1,\"a2\":2,\"a3\":3,\"a4\":4,\"a5\":5,"
        u"\"a6\":6,"
        u"\"a7\":7,\"a8\":8,\"a9\":9}}";
    for (Mode mode : {Mode::strict, Mode::lenient}) {
        Ref reference(json_node_new_object());
        ASSERT_EQ(parse(reference.get(), text, mode), JsonParseStatus::ok);
        const std::string full = dump(reference.get());
        int failures = 0;
        for (std::int64_t k = 0;; ++k) {
            Ref root(json_node_new_object());
            std::int64_t before = json_allocation_count_for_testing();
            json_fail_allocation_for_testing(k);
            JsonParseStatus status = parse(root.get(), text, mode);
            json_fail_allocation_for_testing(-1);
            bool injected = json_allocation_count_for_testing() - before > k;
            if (!injected) {
                EXPECT_EQ(status, JsonParseStatus::ok);
                EXPECT_EQ(dump(root.get()), full);
                break;
            }
            ++failures;
            if (status == JsonParseStatus::ok) {
                EXPECT_EQ(dump(root.get()), full) << "allocation " << k;
            } else {
                EXPECT_TRUE(status == JsonParseStatus::out_of_memory ||
                            status == JsonParseStatus::attach_failed)
                    << "allocation " << k << " status " << status_code(status);
                EXPECT_EQ(json_node_count(root.get()), 0) << "allocation " << k;
            }
        }
        EXPECT_GT(failures, 30);
    }
}

TEST(ParseThreads, IndependentParsesAndSharedReads) {
    Ref shared(tree(
        u"{\"data\":{\"album_list\":[{\"caption\":\"a\",\"count\":{\"photos\":3}}],\"total\":9}}"));
    std::vector<std::thread> threads;
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                Ref own(json_node_new_object());
                std::u16string text = u"{\"n\":" + wide(std::to_string(t * 1000 + i)) +
                                      u",\"l\":[1,2,{\"x\":\"y\"}]}";
                if (json_parse_lenient(own.get(), text, true) != JsonParseStatus::ok)
                    ++mismatches[t];
                if (json_node_get_integer(json_hash_find(own->value.hash, u"n")) != t * 1000 + i)
                    ++mismatches[t];
                // Workers hold and drop references to a shared subtree while reading it.
                JsonNode* data = json_hash_find(shared->value.hash, u"data");
                data->add_ref();
                if (json_node_get_integer(json_hash_find(data->value.hash, u"total")) != 9)
                    ++mismatches[t];
                const JsonNode* album =
                    json_list_get(json_hash_find(data->value.hash, u"album_list")->value.list, 0);
                if (json_node_string_ansi(json_hash_find(album->value.hash, u"caption")) != "a")
                    ++mismatches[t];
                data->release();
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
