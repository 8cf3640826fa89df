// Deep copy, merge, whole-object and whole-array copying, setting an element by index; deep
// trees and failed allocations.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "downloader/json/copy.h"
#include "downloader/json/memory.h"
#include "downloader/json/node.h"
#include "json_test_support.h"

namespace {

using namespace albarra;
using namespace json_test;

// Every node of the copy is new and equal; nothing is shared with the source.
void expect_disjoint(const JsonNode* a, const JsonNode* b) {
    // A work list of node pairs stands in for recursion, so the depth of the trees does not matter
    // to the call stack. Only identity, kind, child count and parent links are compared here.
    // Values and keys are left to the callers, which compare texts as well. A failed ASSERT leaves
    // this helper only, and the calling test goes on.
    std::vector<std::pair<const JsonNode*, const JsonNode*>> work = {{a, b}};
    while (!work.empty()) {
        auto [x, y] = work.back();
        work.pop_back();
        ASSERT_NE(x, y);
        ASSERT_EQ(x->type, y->type);
        std::vector<JsonNode*> cx, cy;
        json_node_children(x, cx);
        json_node_children(y, cy);
        ASSERT_EQ(cx.size(), cy.size());
        for (std::size_t i = 0; i < cx.size(); ++i) {
            // The pair of roots gets no parent check, since a clone's root has no parent while the
            // source node may have one. From the children downwards each parent link must lead to
            // the copied parent and not back into the source.
            EXPECT_EQ(json_node_parent(cy[i]), y);
            work.push_back({cx[i], cy[i]});
        }
    }
}

TEST(JsonClone, EqualTreeOfNewNodes) {
    Ref source(tree(u"{\"a\":[1,\"x\",null,1.50,-0,tok],\"b\":true,\"c\":{\"d\":{}}}"));
    // The cloned node comes from inside a tree, so it has both a parent and a key. Only then do
    // the null checks on the copy show that neither was carried over.
    JsonNode* a = json_hash_find(source->value.hash, u"a");
    Ref copy(json_node_clone(a));
    EXPECT_EQ(json_node_parent(copy.get()), nullptr);
    EXPECT_EQ(json_node_key(copy.get()), nullptr);
    // The clone arrives with one reference, which Ref takes over without adding another.
    EXPECT_EQ(copy->ref_count.load(), 1);
    expect_disjoint(a, copy.get());
    // Number text forms are rebuilt from the values.
    EXPECT_EQ(json_node_text_form(json_list_get(copy->value.list, 3)), u"1.5");
    // The source text -0 comes back as 0, and 1.50 as 1.5, while the bare token in the next
    // element keeps its spelling.
    EXPECT_EQ(json_node_text_form(json_list_get(copy->value.list, 4)), u"0");
    EXPECT_EQ(json_node_text_form(json_list_get(copy->value.list, 5)), u"tok");

    Ref whole(json_node_clone(source.get()));
    EXPECT_EQ(dump(whole.get()), dump(source.get()));
    expect_disjoint(source.get(), whole.get());
    // Both edits go to the copy, one to a scalar and one to a nested object. The source must still
    // print its old members afterwards, which it could not do if a node were shared.
    ASSERT_TRUE(json_node_set_string(json_hash_find(whole->value.hash, u"b"), u"changed"));
    ASSERT_TRUE(json_object_remove_member(json_hash_find(whole->value.hash, u"c"), u"d"));
    EXPECT_EQ(dump(source.get()), "{\"a\":[1,\"x\",null,1.5,0,tok],\"b\":true,\"c\":{\"d\":{}}}");
    EXPECT_EQ(json_node_clone(nullptr), nullptr);
}

TEST(JsonClone, FailedAllocationGivesNoCopyAtAll) {
    // The source mixes nested arrays and objects with an object of ten members, so that failures
    // can hit the clone at many different stages.
    Ref source(
        tree(u"{\"a\":[1,\"x\",null,{\"q\":[true,2.5]}],\"b\":{\"c\":{\"d\":\"e\"}},"
             u"\"k1\":1,\"k2\":2,\"k3\":3,\"k4\":4,\"k5\":5,\"k6\":6,\"k7\":7,\"k8\":8}"));
    const std::string full = dump(source.get());
    int failures = 0;
    // Each round lets one later allocation fail, counting from 0: k = 2 makes the third allocation
    // of the clone fail. The loop has no fixed end and stops at the first k that the clone does
    // not reach.
    for (std::int64_t k = 0;; ++k) {
        std::int64_t before = json_allocation_count_for_testing();
        json_fail_allocation_for_testing(k);
        JsonNode* copy = json_node_clone(source.get());
        // The value -1 turns the failing off again. It has to happen before the dump below, which
        // must not be the one to meet the failure.
        json_fail_allocation_for_testing(-1);
        // The failing allocation is counted too. With k = 2 a clone that got that far has counted
        // at least 3, and 3 > 2. A clone needing N allocations gives N > N at k = N, which is
        // false and ends the test.
        bool injected = json_allocation_count_for_testing() - before > k;
        // A copy returned in spite of a failure is accepted, but only if it is complete. What may
        // never come back is a tree with parts left out.
        if (copy) {
            EXPECT_EQ(dump(copy), full) << "allocation " << k;
            copy->release();
        }
        if (!injected) {
            EXPECT_NE(copy, nullptr);
            break;
        }
        ++failures;
    }
    // The source has 20 nodes, so more than 20 failing rounds means that failures went beyond one
    // allocation per node. It also keeps the test from passing when no failure was injected, since
    // the loop would then end in its first round.
    EXPECT_GT(failures, 20);
}

TEST(JsonSetElement, PadsReplacesAndRefusesNegative) {
    // An index beyond the end is reached by filling with nulls: one element and index 3 give "e",
    // two nulls and then 7. An object target first becomes an empty array, so its index 0 needs no
    // filler. The two rows built on kJsonArrayMaxPadding both need exactly that many fillers, 0 +
    // max and 1 + (max + 1) - 2, and are refused, so the limit itself is already too many.
    struct Case {
        const char16_t* array;
        std::int32_t index;
        bool result;
        const char* tree;
    } cases[] = {
        {u"[\"e\"]", 3, true, "[\"e\",null,null,7]"},
        {u"[\"e\"]", 1, true, "[\"e\",7]"},
        {u"[\"e\"]", 0, true, "[7]"},
        {u"[\"e\",\"f\"]", 1, true, "[\"e\",7]"},
        {u"[\"e\"]", -1, false, "[\"e\"]"},
        {u"{\"o\":1}", 0, true, "[7]"},
        {u"{\"o\":1}", -1, false, "{\"o\":1}"},
        // Fillers are bounded: a hostile index changes nothing, not even the kind.
        {u"{\"o\":1}", kJsonArrayMaxPadding, false, "{\"o\":1}"},
        {u"[\"e\"]", kJsonArrayMaxPadding + 1, false, "[\"e\"]"},
        {u"[\"e\"]", 2000000000, false, "[\"e\"]"},
    };
    for (const auto& c : cases) {
        Ref array(tree(c.array));
        // A new node starts with one reference owned by the test. It passes to the array only when
        // the call returns true, so each branch below has to treat the node differently.
        JsonNode* node = json_node_new_integer(nullptr, 7);
        EXPECT_EQ(json_array_set_element(array.get(), c.index, node), c.result)
            << narrow(c.array) << c.index;
        EXPECT_EQ(dump(array.get()), c.tree) << narrow(c.array) << " " << c.index;
        if (c.result) {
            EXPECT_EQ(json_node_parent(node), array.get());
            // The walk covers the null fillers and the older elements too, since each of them
            // needs the array as its parent and not just the node that was passed in.
            for (std::int32_t i = 0; i < json_node_count(array.get()); ++i) {
                EXPECT_EQ(json_node_parent(json_list_get(array->value.list, i)), array.get());
            }
        } else {
            node->release();  // refused: still the caller's
        }
    }
    Ref array(tree(u"[]"));
    EXPECT_FALSE(json_array_set_element(array.get(), 0, nullptr));
    EXPECT_FALSE(json_array_set_element(nullptr, 0, array.get()));
    // The array's own root may not become one of its elements (a cycle).
    Ref root(tree(u"{\"a\":[1]}"));
    JsonNode* inner = json_hash_find(root->value.hash, u"a");
    // With one element present, these indexes stand for the three ways in: 0 replaces, 1 appends
    // and 4 would need three fillers. The refusal has to come before any of that work, or the dump
    // below would show extra nulls or a lost 1.
    for (std::int32_t index : {0, 1, 4}) {
        EXPECT_FALSE(json_array_set_element(inner, index, root.get())) << index;
    }
    EXPECT_EQ(dump(root.get()), "{\"a\":[1]}");
    EXPECT_EQ(json_node_parent(root.get()), nullptr);
}

// The source lies inside the target, held by nothing else: turning the target's kind or
// replacing the member must not free the source while it is still being copied.
TEST(JsonAssign, SourceInsideTheTarget) {
    struct Case {
        const char16_t* tree;
        bool append_all;       // else assign
        std::int32_t element;  // the source is this element of the root, or member "a" when -1
        const char* result;
    } cases[] = {
        {u"[{\"k\":1,\"m\":[2]}]", false, 0, "{\"k\":1,\"m\":[2]}"},
        {u"{\"a\":{\"a\":5,\"b\":6}}", false, -1, "{\"a\":5,\"b\":6}"},
        {u"{\"a\":[1,{\"x\":2}]}", true, -1, "[1,{\"x\":2}]"},
        {u"[[1,2],3]", true, 0, "[[1,2],3,1,2]"},
    };
    for (const auto& c : cases) {
        Ref root(tree(c.tree));
        // This is a borrowed pointer and takes no reference, so the target's own tree is all that
        // keeps the source alive during the call.
        const JsonNode* source = c.element >= 0 ? json_list_get(root->value.list, c.element)
                                                : json_hash_find(root->value.hash, u"a");
        ASSERT_NE(source, nullptr);
        // In the second case the source's member "a" replaces the very object being copied, yet
        // "b" must still follow from it. In the third the root turns from object to array, which
        // drops the member holding the source. The last keeps the root's kind, so the old elements
        // stay and 1,2 are added behind them.
        bool ok = c.append_all ? json_array_append_all(root.get(), source)
                               : json_object_assign(root.get(), source);
        EXPECT_TRUE(ok) << narrow(c.tree);
        EXPECT_EQ(dump(root.get()), c.result) << narrow(c.tree);
    }
}

TEST(JsonAssign, MembersCopiedInOrderReplacingInPlace) {
    // A key that exists keeps its place and gets the new value, so "b" stays second, and new keys
    // go to the end. An array target becomes an object even when the source is empty. An array as
    // source is refused and leaves the target alone.
    struct Case {
        const char16_t* target;
        const char16_t* source;
        bool result;
        const char* tree;
    } cases[] = {
        {u"{\"a\":1,\"b\":9}", u"{\"b\":2,\"c\":3}", true, "{\"a\":1,\"b\":2,\"c\":3}"},
        {u"{\"a\":1}", u"{}", true, "{\"a\":1}"},
        {u"[1]", u"{}", true, "{}"},
        {u"[1]", u"{\"x\":[2]}", true, "{\"x\":[2]}"},
        {u"{\"a\":1}", u"[1]", false, "{\"a\":1}"},
    };
    for (const auto& c : cases) {
        Ref target(tree(c.target));
        Ref source(tree(c.source));
        EXPECT_EQ(json_object_assign(target.get(), source.get()), c.result) << narrow(c.source);
        EXPECT_EQ(dump(target.get()), c.tree) << narrow(c.source);
    }
    Ref self(tree(u"{\"a\":{\"b\":1},\"c\":2}"));
    // Assigning an object to itself would replace members while reading them. It must succeed and
    // change neither values nor order.
    EXPECT_TRUE(json_object_assign(self.get(), self.get()));
    EXPECT_EQ(dump(self.get()), "{\"a\":{\"b\":1},\"c\":2}");
}

TEST(JsonAppendAll, CopiesElementsAndDoublesItself) {
    Ref target(tree(u"{\"x\":1}"));
    Ref source(tree(u"[1,{\"a\":[2]}]"));
    // The object target gives up its member and becomes an array before the elements are added.
    EXPECT_TRUE(json_array_append_all(target.get(), source.get()));
    EXPECT_EQ(dump(target.get()), "[1,{\"a\":[2]}]");
    // The array grows while it is its own source, so the copying has to stop at the two elements
    // present at the start. Reading up to the current end would never finish.
    EXPECT_TRUE(json_array_append_all(source.get(), source.get()));
    EXPECT_EQ(dump(source.get()), "[1,{\"a\":[2]},1,{\"a\":[2]}]");
    EXPECT_FALSE(json_array_append_all(target.get(), nullptr));
    Ref object(tree(u"{}"));
    EXPECT_FALSE(json_array_append_all(target.get(), object.get()));
    // Still two elements, so neither refused call changed the target.
    EXPECT_EQ(json_node_count(target.get()), 2);
}

// The result tells whether the merge changed something, not whether the source was well formed: an
// empty source object gives false. With add_missing off, keys that the target lacks are skipped,
// and the keys after them are still merged.
struct MergeCase {
    const char16_t* target;  // the merge target is member "t" of {"t":...} unless bare
    const char16_t* source;
    bool add_missing;
    bool result;
    const char* tree;
};

TEST(JsonMerge, KeyByKeyAndReplacement) {
    // Two objects are merged key by key, and any other pair replaces the target's value. A nested
    // merge that returns false also ends the walk: with source {"a":{},"b":2} the empty "a"
    // changes nothing, so "b" stays 1. A skipped key does not end it, as {"z":1,"a":2} still sets
    // "a" to 2.
    const MergeCase cases[] = {
        {u"{\"a\":{\"c\":2}}", u"{\"a\":{\"b\":1}}", true, true,
         "{\"t\":{\"a\":{\"c\":2,\"b\":1}}}"},
        {u"{\"a\":{\"c\":2}}", u"{\"a\":{\"b\":1}}", false, false, "{\"t\":{\"a\":{\"c\":2}}}"},
        {u"{\"a\":{\"c\":2}}", u"{}", true, false, "{\"t\":{\"a\":{\"c\":2}}}"},
        {u"{\"a\":{\"c\":2}}", u"{\"a\":5}", false, true, "{\"t\":{\"a\":5}}"},
        {u"{\"a\":1}", u"{\"a\":{\"x\":[1]}}", false, true, "{\"t\":{\"a\":{\"x\":[1]}}}"},
        {u"{\"a\":{\"x\":1},\"b\":1}", u"{\"a\":{},\"b\":2}", true, false,
         "{\"t\":{\"a\":{\"x\":1},\"b\":1}}"},
        {u"{\"a\":1}", u"{\"z\":1,\"a\":2}", false, true, "{\"t\":{\"a\":2}}"},
        {u"{\"a\":1}", u"{\"a\":2,\"z\":1}", false, true, "{\"t\":{\"a\":2}}"},
        {u"{\"p\":{\"q\":{\"r\":1}}}", u"{\"p\":{\"q\":{\"s\":2},\"n\":3}}", true, true,
         "{\"t\":{\"p\":{\"q\":{\"r\":1,\"s\":2},\"n\":3}}}"},
        {u"[1,2]", u"{\"a\":1}", true, true, "{\"t\":{\"a\":1}}"},  // member target: replaced
        {u"{\"a\":1}", u"[1]", true, true, "{\"t\":[1]}"},
    };
    for (const MergeCase& c : cases) {
        Ref root(tree(u"{\"t\":" + std::u16string(c.target) + u"}"));
        // A replacement puts another node in the place of this one, so the pointer may be stale
        // after the merge. The result is therefore read through root.
        JsonNode* target = json_hash_find(root->value.hash, u"t");
        JsonNode* source = tree(c.source);  // taken over by the merge
        EXPECT_EQ(json_node_merge(target, source, c.add_missing), c.result) << narrow(c.source);
        EXPECT_EQ(dump(root.get()), c.tree) << narrow(c.target) << " <- " << narrow(c.source);
    }
}

TEST(JsonMerge, SourceHoldingTheTargetIsNotStoredBelowIt) {
    JsonNode* source = tree(u"{\"a\":{\"t\":[1]}}");
    JsonNode* target = json_hash_find(json_hash_find(source->value.hash, u"a")->value.hash, u"t");
    // Two references are needed: the merge uses up one, and watch holds the other so that the
    // source can be inspected afterwards.
    source->add_ref();
    Ref watch(source);
    // Case 2 would put the source under its own member: refused, and the source let go.
    EXPECT_FALSE(json_node_merge(target, source, true));
    EXPECT_EQ(source->ref_count.load(), 1);
    EXPECT_EQ(json_node_parent(source), nullptr);
    EXPECT_EQ(dump(source), "{\"a\":{\"t\":[1]}}");
}

TEST(JsonMerge, BareRootTargetDropsTheSource) {
    Ref root(tree(u"[1,2]"));
    JsonNode* source = tree(u"{\"a\":1}");
    source->add_ref();
    Ref watch(source);
    // Object and array cannot be merged by key, and a root has no container in which the source
    // could take its place. The call fails, but it still uses up the source.
    EXPECT_FALSE(json_node_merge(root.get(), source, true));
    EXPECT_EQ(dump(root.get()), "[1,2]");
    EXPECT_EQ(source->ref_count.load(), 1);  // the merge let go of its reference
    EXPECT_FALSE(json_node_merge(root.get(), nullptr, true));
}

TEST(JsonMerge, FromText) {
    struct Case {
        const char16_t* text;
        bool result;
        const char* tree;
    } cases[] = {
        {u"{\"x\":1}", true, "{\"a\":{\"x\":1},\"b\":2}"},
        {u"{\"x\":1", false, "{\"a\":null,\"b\":2}"},
        {u"{x:1}", false, "{\"a\":null,\"b\":2}"},
        {u"{\"s\":\"\\u00e9\"}", true, "{\"a\":{\"s\":\"<U+00E9>\"},\"b\":2}"},
    };
    // Text that does not parse leaves the target as the null it was. The bare key in {x:1} counts
    // as such a failure, so the text is read strictly.
    for (const auto& c : cases) {
        Ref root(tree(u"{\"b\":2}"));
        JsonNode* a = json_object_member_make_w(root.get(), u"a");
        ASSERT_NE(a, nullptr);
        // Asking again for the same key returns the node made the first time and not a second
        // member.
        EXPECT_EQ(json_object_member_make_w(root.get(), u"a"), a);
        // Put "a" first to make its place visible.
        Ref reordered(tree(u"{\"a\":null,\"b\":2}"));
        JsonNode* target = json_hash_find(reordered->value.hash, u"a");
        EXPECT_EQ(json_node_merge_text(target, c.text, true, true), c.result) << narrow(c.text);
        EXPECT_EQ(dump(reordered.get()), c.tree) << narrow(c.text);
    }
    Ref root(tree(u"{\"a\":{\"k\":1}}"));
    // The last argument is add_missing: "k" exists and becomes 2, while "n" is not added.
    EXPECT_TRUE(json_node_merge_text(root.get(), u"{\"a\":{\"k\":2,\"n\":3}}", true, false));
    EXPECT_EQ(dump(root.get()), "{\"a\":{\"k\":2}}");
    Ref string_root(json_node_new_string(nullptr, u"s"));
    // Making a member in a string root turns that root into an object, and the new member starts
    // as null.
    EXPECT_EQ(dump(json_object_member_make_w(string_root.get(), u"m")), "null");
    EXPECT_EQ(dump(string_root.get()), "{\"m\":null}");
}

// Builds depth + 1 nested containers, one root and one per round, with the leaf in the innermost.
// It works from the outside in with a loop, so building needs no deep stack. The caller owns the
// returned root, and leaf passes to the tree.
JsonNode* chain(std::size_t depth, bool objects, JsonNode* leaf) {
    JsonNode* root = objects ? json_node_new_object() : json_node_new_array();
    JsonNode* tip = root;
    for (std::size_t i = 0; i < depth; ++i) {
        JsonNode* next = objects ? json_node_new_object() : json_node_new_array();
        if (objects)
            json_object_set_member(tip, u"k", next);
        else
            json_array_append(tip, next);
        // The container linked above now belongs to its parent, so tip is only a borrowed pointer
        // to the deepest one.
        tip = next;
    }
    if (objects)
        json_object_set_member(tip, u"leaf", leaf);
    else
        json_array_append(tip, leaf);
    return root;
}

TEST(JsonDeep, CloneAndMergeWithoutRecursion) {
    // One call frame per level would need 100000 frames, enough to exhaust a usual thread stack.
    // Each Ref in this test also frees such a chain when it goes out of scope.
    constexpr std::size_t kDepth = 100000;
    for (bool objects : {false, true}) {
        Ref source(chain(kDepth, objects, json_node_new_integer(nullptr, 5)));
        Ref copy(json_node_clone(source.get()));
        ASSERT_NE(copy.get(), nullptr);
        const JsonNode* n = copy.get();
        std::size_t depth = 0;
        // Every container in the chain has one child, and the integer at the end stops the walk.
        // There are kDepth + 1 containers and so as many steps, which the check below expects.
        while (json_node_count(n) == 1 && json_node_type(n) != JsonNodeType::integer) {
            std::vector<JsonNode*> children;
            json_node_children(n, children);
            n = children[0];
            ++depth;
        }
        EXPECT_EQ(depth, kDepth + 1);
        EXPECT_EQ(json_node_get_integer(n), 5);
    }
    Ref target(chain(kDepth, true, json_node_new_integer(nullptr, 1)));
    // Both chains have the same keys at each level, so the merge has to go all the way down to
    // find the one difference, the leaf. No key is missing, and add_missing can stay false.
    EXPECT_TRUE(json_node_merge(target.get(),
                                chain(kDepth, true, json_node_new_integer(nullptr, 2)), false));
    const JsonNode* n = target.get();
    while (JsonNode* next = json_hash_find(n->value.hash, u"k")) n = next;
    EXPECT_EQ(json_node_get_integer(json_hash_find(n->value.hash, u"leaf")), 2);
    Ref array_target(tree(u"{\"a\":[]}"));
    // The elements are copied, so the temporary chain may be freed at the end of this statement.
    EXPECT_TRUE(json_array_append_all(json_hash_find(array_target->value.hash, u"a"),
                                      Ref(chain(kDepth, false, json_node_new_null())).get()));
}

TEST(JsonMerge, FailedAllocationReportsFalse) {
    for (std::int64_t k = 0;; ++k) {
        // Both trees are built anew in each round, because the merge uses up the source and a
        // failed one may leave the target partly changed. They are built before the failure is
        // armed, so that only the merge's own allocations are hit.
        Ref root(tree(u"{\"t\":{\"a\":{\"c\":2},\"b\":1}}"));
        JsonNode* target = json_hash_find(root->value.hash, u"t");
        JsonNode* source = tree(u"{\"a\":{\"d\":[1,2]},\"b\":{\"e\":3},\"f\":\"g\"}");
        std::int64_t before = json_allocation_count_for_testing();
        json_fail_allocation_for_testing(k);
        bool result = json_node_merge(target, source, true);
        json_fail_allocation_for_testing(-1);
        bool injected = json_allocation_count_for_testing() - before > k;
        if (!injected) {
            EXPECT_TRUE(result);
            EXPECT_EQ(dump(root.get()),
                      "{\"t\":{\"a\":{\"c\":2,\"d\":[1,2]},\"b\":{\"e\":3},\"f\":\"g\"}}");
            break;
        }
        // Stricter than the clone test: a failed allocation must be reported even if part of the
        // merge was done. The state of the target is not checked here.
        EXPECT_FALSE(result) << "allocation " << k;
    }
}

}  // namespace
