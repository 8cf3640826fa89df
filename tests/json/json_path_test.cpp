// Path splitting, finding, the existence test and the creating lookup.

#include <gtest/gtest.h>

#include <string>

#include "downloader/json/memory.h"
#include "downloader/json/path.h"
#include "downloader/json/serialiser.h"
#include "tests/json/tree_builders.h"

namespace albarra {
namespace {

using namespace test_trees;

// Steps as "name|#index|...", names in ASCII.
std::string render(const JsonPath& path) {
    std::string out;
    for (const JsonPathStep& step : path) {
        if (!out.empty()) out += '|';
        if (step.kind == JsonPathStepKind::index) {
            out += '#' + std::to_string(step.index);
        } else {
            for (char16_t c : step.key()) out += static_cast<char>(c);
            if (step.index != 0) out += "(bad index)";
        }
    }
    return out;
}

std::u16string text(const JsonNode* node) { return json_node_to_u16(node); }

struct SplitCase {
    std::u16string path;
    std::string steps;
};

TEST(JsonPathTest, SplitsPathsIntoSteps) {
    const SplitCase cases[] = {
        {u"", ""},
        {u"data.album_list.[3].count.photos", "data|album_list|#3|count|photos"},
        {u"data.album_list[3].count.photos", "data|album_list|#3|count|photos"},
        {u"a..b", "a|b"},
        {u".a", "a"},
        {u"a.", "a"},
        {u"...", ""},
        {u"[]", "#0"},
        {u"[x]", "#0"},
        {u"[-1]", "#-1"},
        {u"[+2]", "#2"},
        {u"[12abc]", "#12"},
        {u"a\\.b", "a.b"},
        {u"a\\\\b", "a\\b"},
        {u"a\\xb", "a\\xb"},
        {u"a\\", "a\\"},
        {u"a\\[0\\]", "a[0]"},
        {u"a\\[0]", ""},  // "]" without an earlier "[" drops the pending name
        {u"a]b", "b"},
        {u"a[2]b", "a|#2|b"},
        {u"[1][2]", "#1|#2"},
        {u"a[2", "a|2"},
        {u"a[1]]", "a|#1|#1"},  // the flag stays set; the index text is "1]"
        {u"a.[1.5]", "a|1|#1"},
        {std::u16string(u"a.b\0.c", 6), "a|b"},  // read up to the first NUL unit
    };
    for (const SplitCase& c : cases) {
        JsonPath path = json_path_parse(c.path);
        EXPECT_FALSE(path.failed());
        EXPECT_EQ(render(path), c.steps) << std::string(c.path.begin(), c.path.end());
    }
}

TEST(JsonPathTest, IndexBeyondThirtyTwoBitsIsOutOfRangeNotWrapped) {
    // 4294967296 would wrap to 0 and name the first element.
    const std::u16string paths[] = {u"[4294967296]", u"[99999999999999999999]", u"[-4294967297]"};
    Tree root(Arr({Int(7)}));
    for (const std::u16string& p : paths) {
        JsonPath path = json_path_parse(p);
        ASSERT_EQ(path.size(), 1u);
        EXPECT_TRUE(path[0].index == INT32_MAX || path[0].index == INT32_MIN);
        EXPECT_EQ(json_path_find(root.get(), p), nullptr);
        EXPECT_EQ(json_path_make(root.get(), p), nullptr);
    }
    EXPECT_EQ(text(root.get()), u"[7]");
}

class JsonPathFixture : public ::testing::Test {
  protected:
    // {"a":{"b":[10,20,{"c":"x"}]},"n":null,"s":"str","k.y":1,"":2}
    JsonPathFixture()
        : root_(Obj({{u"a", Obj({{u"b", Arr({Int(10), Int(20), Obj({{u"c", Str(u"x")}})})}})},
                     {u"n", Null()},
                     {u"s", Str(u"str")},
                     {u"k.y", Int(1)},
                     {u"", Int(2)}})) {}
    Tree root_;
};

TEST_F(JsonPathFixture, FindsNodesAndNothingElse) {
    struct Case {
        std::u16string path;
        const char16_t* found;  // serialised node, or null for none
    };
    const Case cases[] = {
        {u"", u"{\"a\":{\"b\":[10,20,{\"c\":\"x\"}]},\"n\":null,\"s\":\"str\",\"k.y\":1,\"\":2}"},
        {u"a.b.[2].c", u"\"x\""},
        {u"a.b[2].c", u"\"x\""},
        {u"a..b.[1]", u"20"},
        {u"a.[0].[0]", u"10"},  // an index step on an object takes its n-th member
        {u"[1]", u"null"},
        {u"[3]", u"1"},
        {u"k\\.y", u"1"},
        {u"k.y", nullptr},
        {u"n", u"null"},
        {u"a.b.[3]", nullptr},
        {u"a.b.[-1]", nullptr},
        {u"[5]", nullptr},
        {u"s.x", nullptr},  // a name step on a string
        {u"s.[0]", nullptr},
        {u"a.B", nullptr},  // keys are case-sensitive
        {u"zz", nullptr},
    };
    for (const Case& c : cases) {
        JsonNode* node = json_path_find(root_.get(), c.path);
        std::string label(c.path.begin(), c.path.end());
        if (c.found) {
            ASSERT_NE(node, nullptr) << label;
            EXPECT_EQ(text(node), c.found) << label;
        } else {
            EXPECT_EQ(node, nullptr) << label;
        }
    }
    EXPECT_EQ(json_path_find(nullptr, u""), nullptr);
    // Finding never adds anything.
    EXPECT_EQ(json_node_count(root_.get()), 5);
    EXPECT_EQ(json_node_count(json_path_find(root_.get(), u"a.b")), 3);
}

TEST_F(JsonPathFixture, ExistenceIsFalseForTheEmptyPath) {
    EXPECT_FALSE(json_path_exists(root_.get(), u""));
    EXPECT_TRUE(json_path_exists(root_.get(), u"n"));  // a null member exists
    EXPECT_TRUE(json_path_exists(root_.get(), u"a.b.[2]"));
    EXPECT_FALSE(json_path_exists(root_.get(), u"a.b.[3]"));
    EXPECT_TRUE(json_path_exists_ansi(root_.get(), "a.b"));
    EXPECT_FALSE(json_path_exists_ansi(root_.get(), "x"));
    EXPECT_FALSE(json_path_exists(nullptr, u"a"));
}

TEST(JsonPathTest, MakingCreatesAndConvertsAsItGoes) {
    struct Case {
        const char* label;
        JsonNode* (*start)();
        std::u16string path;
        const char16_t* after;  // the whole tree afterwards
        const char16_t* made;   // the node returned, or null for none
    };
    const Case cases[] = {
        {"pads with nulls", [] { return Obj({}); }, u"a.[2]", u"{\"a\":[null,null,null]}", u"null"},
        {"existing node",
         [] {
             return Obj({{u"a", Int(1)}});
         },
         u"a", u"{\"a\":1}", u"1"},
        {"empty path is the start", [] { return Arr({}); }, u"", u"[]", u"[]"},
        {"name on a string",
         [] {
             return Obj({{u"s", Str(u"v")}});
         },
         u"s.x", u"{\"s\":{\"x\":null}}", u"null"},
        {"index on an object turns it into an array",
         [] {
             return Obj({{u"x", Obj({{u"k", Int(1)}})}});
         },
         u"x.[1]", u"{\"x\":[null,null]}", u"null"},
        {"name on an array root", [] { return Arr({Int(1)}); }, u"m", u"{\"m\":null}", u"null"},
        {"new member goes last",
         [] {
             return Obj({{u"a", Int(1)}, {u"b", Int(2)}});
         },
         u"c", u"{\"a\":1,\"b\":2,\"c\":null}", u"null"},
        {"negative index makes nothing",
         [] {
             return Obj({{u"x", Obj({{u"k", Int(1)}})}});
         },
         u"x.[-1]", u"{\"x\":{\"k\":1}}", nullptr},
        {"negative index stops the later steps", [] { return Obj({}); }, u"a.[-1].b",
         u"{\"a\":null}", nullptr},
        {"too distant index is refused untouched",
         [] {
             return Obj({{u"x", Str(u"v")}});
         },
         u"x.[2000000000]", u"{\"x\":\"v\"}", nullptr},
    };
    for (const Case& c : cases) {
        Tree root(c.start());
        JsonNode* made = json_path_make(root.get(), c.path);
        EXPECT_EQ(text(root.get()), c.after) << c.label;
        if (c.made) {
            ASSERT_NE(made, nullptr) << c.label;
            EXPECT_EQ(text(made), c.made) << c.label;
            // The node made is the one that a later find gives.
            if (!c.path.empty()) {
                EXPECT_EQ(json_path_find(root.get(), c.path), made) << c.label;
            }
        } else {
            EXPECT_EQ(made, nullptr) << c.label;
        }
    }
    EXPECT_EQ(json_path_make(nullptr, u"a"), nullptr);
}

TEST(JsonPathTest, PaddingLimitIsCountedFromTheArrayEnd) {
    Tree root(Arr({}));
    ASSERT_NE(json_path_make(root.get(), u"[99999]"), nullptr);  // 100000 new nodes
    EXPECT_EQ(json_node_count(root.get()), 100000);
    // The limit counts new nodes, so a long array can grow by as much again.
    ASSERT_NE(json_path_make(root.get(), u"[199999]"), nullptr);
    EXPECT_EQ(json_node_count(root.get()), 200000);
    EXPECT_EQ(json_path_make(root.get(), u"[300000]"), nullptr);
    EXPECT_EQ(json_node_count(root.get()), 200000);
}

TEST(JsonPathTest, MadeNodesLinkToTheirParents) {
    Tree root(Obj({}));
    JsonNode* made = json_path_make_ansi(root.get(), "a.b.[1]");
    ASSERT_NE(made, nullptr);
    JsonNode* array = json_path_find(root.get(), u"a.b");
    EXPECT_EQ(json_node_parent(made), array);
    EXPECT_EQ(json_node_parent(array), json_path_find(root.get(), u"a"));
    EXPECT_EQ(std::u16string(json_node_key(array)), u"b");
    // Writing through the node changes the tree.
    json_node_set_integer(made, 5);
    EXPECT_EQ(text(root.get()), u"{\"a\":{\"b\":[null,5]}}");
}

TEST(JsonPathTest, OutOfMemoryDuringTheSplitNamesNothing) {
    // Were the path cut short, "a.b" would name the root and a write would land there.
    Tree root(Obj({{u"a", Obj({{u"b", Int(1)}})}}));
    json_fail_allocation_for_testing(0);
    JsonNode* made = json_path_make(root.get(), u"a.b");
    json_fail_allocation_for_testing(-1);
    EXPECT_EQ(made, nullptr);
    json_fail_allocation_for_testing(0);
    JsonNode* found = json_path_find(root.get(), u"a.b");
    json_fail_allocation_for_testing(-1);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(text(root.get()), u"{\"a\":{\"b\":1}}");
}

TEST(JsonPathTest, OutOfMemoryWhileMakingKeepsWhatWasMade) {
    // Each failure point either makes the whole path or stops with a consistent tree.
    for (int k = 0; k < 40; ++k) {
        Tree root(Obj({}));
        json_fail_allocation_for_testing(k);
        JsonNode* made = json_path_make(root.get(), u"a.[2].b");
        json_fail_allocation_for_testing(-1);
        std::u16string after = text(root.get());
        if (made) {
            EXPECT_EQ(after, u"{\"a\":[null,null,{\"b\":null}]}") << k;
            break;
        }
        EXPECT_TRUE(after == u"{}" || after.starts_with(u"{\"a\":")) << k;
    }
}

TEST(JsonPathTest, ChildAtAndMemberLookup) {
    Tree root(Obj({{u"x", Int(1)}, {u"y", Int(2)}}));
    EXPECT_EQ(text(json_node_child_at(root.get(), 1)), u"2");
    EXPECT_EQ(json_node_child_at(root.get(), 2), nullptr);
    EXPECT_EQ(json_node_child_at(root.get(), -1), nullptr);
    EXPECT_EQ(text(json_object_get_member(root.get(), u"y")), u"2");
    EXPECT_EQ(json_object_get_member(root.get(), u"Y"), nullptr);
    Tree scalar(Int(3));
    EXPECT_EQ(json_node_child_at(scalar.get(), 0), nullptr);
    EXPECT_EQ(json_object_get_member(scalar.get(), u"x"), nullptr);
    EXPECT_EQ(json_object_member_make(nullptr, u"x"), nullptr);
    EXPECT_EQ(json_array_element_make(nullptr, 0), nullptr);
}

}  // namespace
}  // namespace albarra
