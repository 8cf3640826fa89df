// The value model: member table hashing and growth, readers and setters, ownership and
// release (also of deep trees and from several threads), the code-page converters.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "downloader/json/convert.h"
#include "downloader/json/memory.h"
#include "downloader/json/node.h"
#include "json_test_support.h"

namespace {

using namespace albarra;
using namespace json_test;

// The order is that of the member list, which is kept apart from the buckets, so growth of the
// table must not show here.
std::vector<std::u16string> keys_of(const JsonNode* node) {
    std::vector<std::u16string> keys;
    json_node_keys(node, keys);
    return keys;
}

// Which bucket of the node's table holds the member.
std::int32_t bucket_holding(const JsonHash* hash, const JsonNode* member) {
    // Compares node addresses rather than keys, so it finds where the member is really linked
    // without relying on the hash under test. The result -1 means the member is in none of the
    // chains.
    for (std::int32_t b = 0; b < hash->bucket_count; ++b) {
        for (const JsonNode* n = hash->buckets[b]; n; n = n->next_in_bucket) {
            if (n == member) return b;
        }
    }
    return -1;
}

// The expected hashes fit a sum over the key's little-endian bytes, where byte i is multiplied by
// 31 to the power i. For "ab" the bytes are 97, 0, 98, 0, so the hash is 97 + 98 * 961 = 94275,
// and 94275 % 11 = 5. For U+4E2D the low byte 0x2d counts once and the high byte 0x4e 31 times.
TEST(JsonHashTable, KeyHashAndBucket) {
    struct Case {
        std::u16string key;
        std::int32_t hash;
        std::int32_t bucket_of_11;
    } cases[] = {
        {u"ab", 94275, 5},
        {u"a", 97, 9},
        {u"", 0, 0},
        {u"\u4e2d", 0x4e * 31 + 0x2d, (0x4e * 31 + 0x2d) % 11},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_hash_key(c.key), c.hash) << narrow(c.key);
        Ref object(json_node_new_object());
        JsonNode* member = json_node_new_null();
        // On success the object takes over the reference that the factory handed out, so the
        // member is not released here.
        ASSERT_TRUE(json_object_set_member(object.get(), c.key, member));
        EXPECT_EQ(member->key_hash, c.hash);
        // A new object has 11 buckets, and one member does not make it grow, so the remainder by
        // 11 is the bucket to expect.
        EXPECT_EQ(bucket_holding(object->value.hash, member), c.bucket_of_11) << narrow(c.key);
    }
    // Wrapping 32-bit arithmetic: a long key still gives a valid bucket.
    std::u16string long_key(1000, u'\uffff');
    Ref object(json_node_new_object());
    ASSERT_TRUE(json_object_set_member(object.get(), long_key, json_node_new_null()));
    EXPECT_TRUE(json_object_has_key(object.get(), long_key));
}

// Growth takes twice the bucket count plus one: 11, 23, 47, 95, 191. The threshold is three
// quarters of that, rounded down: 23 * 0.75 = 17.25 gives 17. A table holding exactly threshold
// members stays as it is, and the next insert grows it first, so 8 members still have 11 buckets
// while 9 have 23.
TEST(JsonHashTable, GrowsBeforeLinkingAtTheThresholdAndKeepsOrder) {
    struct Step {
        int members;
        std::int32_t buckets;
        std::int32_t threshold;
    } steps[] = {{0, 11, 8},   {8, 11, 8},   {9, 23, 17},   {17, 23, 17},
                 {18, 47, 35}, {36, 95, 71}, {72, 191, 143}};
    Ref object(json_node_new_object());
    std::vector<std::u16string> expected;
    // Lives outside the loop, so each step adds to the same object and tests growth of a filled
    // table.
    int added = 0;
    for (const Step& s : steps) {
        for (; added < s.members; ++added) {
            // Keys in a non-alphabetical order, so only the order list can give them back.
            std::u16string key = u"k" + wide(std::to_string((added * 37) % 101));
            // The key numbers are added * 37 modulo 101: 0, 37, 74, 10 and so on. As 101 is prime
            // and fewer than 101 members are added, no key repeats, so each call adds a member
            // instead of replacing one.
            ASSERT_TRUE(
                json_object_set_member(object.get(), key, json_node_new_integer(nullptr, added)));
            expected.push_back(key);
        }
        const JsonHash* hash = object->value.hash;
        EXPECT_EQ(hash->count, s.members);
        EXPECT_EQ(hash->bucket_count, s.buckets) << s.members << " members";
        EXPECT_EQ(hash->threshold, s.threshold) << s.members << " members";
        EXPECT_EQ(keys_of(object.get()), expected);
        // Looks up all members after each step, not just the newest, because a growth has to move
        // the old ones too. The stored integer is the insertion index, which proves that the key
        // led to its own value.
        for (int i = 0; i < s.members; ++i) {
            const JsonNode* member = json_hash_find(hash, expected[i]);
            ASSERT_NE(member, nullptr);
            EXPECT_EQ(json_node_get_integer(member), i);
            // Clearing the sign bit before the remainder keeps the index non-negative for a hash
            // that has wrapped below zero. The index depends on the bucket count, so members must
            // be linked anew when the table grows.
            EXPECT_EQ(bucket_holding(hash, member),
                      static_cast<std::int32_t>(
                          (static_cast<std::uint32_t>(member->key_hash) & 0x7FFFFFFF) % s.buckets));
        }
    }
}

// Replacing a value uses the old member's place in the order, whereas removing a key and setting
// it again puts it last.
TEST(JsonHashTable, ReplaceKeepsPlaceRemoveThenSetGoesLast) {
    Ref object(tree(u"{\"a\":1,\"b\":2,\"c\":3}"));
    JsonNode* old_b = json_hash_find(object->value.hash, u"b");
    // The lookup returns a borrowed pointer, and Ref takes over a reference without adding one.
    // The extra add_ref gives it one to own, so the replaced node stays alive and can be inspected
    // below.
    old_b->add_ref();
    Ref held(old_b);
    ASSERT_TRUE(json_object_set_member(object.get(), u"b", json_node_new_string(nullptr, u"new")));
    EXPECT_EQ(dump(object.get()), "{\"a\":1,\"b\":\"new\",\"c\":3}");
    EXPECT_EQ(old_b->ref_count.load(), 1);  // the table's reference was released
    // A node that has been replaced is cut loose completely. With no parent or key left it counts
    // as a root again and could be attached elsewhere.
    EXPECT_EQ(json_node_parent(old_b), nullptr);
    EXPECT_EQ(json_node_key(old_b), nullptr);
    EXPECT_EQ(json_node_count(object.get()), 3);

    ASSERT_TRUE(json_object_remove_member(object.get(), u"a"));
    // The second removal finds nothing and reports false, leaving the other members alone.
    EXPECT_FALSE(json_object_remove_member(object.get(), u"a"));
    ASSERT_TRUE(json_object_set_member(object.get(), u"a", json_node_new_integer(nullptr, 9)));
    EXPECT_EQ(dump(object.get()), "{\"b\":\"new\",\"c\":3,\"a\":9}");

    // Case matters.
    ASSERT_TRUE(json_object_set_member(object.get(), u"A", json_node_new_null()));
    // The keys a and A are separate members, so the count goes from three to four instead of a
    // being overwritten.
    EXPECT_EQ(json_node_count(object.get()), 4);
    EXPECT_EQ(json_node_get_integer(json_hash_find(object->value.hash, u"a")), 9);
    EXPECT_FALSE(json_object_has_key(object.get(), u"B"));
}

// A node has one parent and one key, so it can be in one container at a time. To move it, it must
// be detached first.
TEST(JsonHashTable, AttachRefusesNodesThatAreAlreadyHeld) {
    Ref object(tree(u"{\"a\":{\"x\":1},\"b\":[1]}"));
    JsonNode* a = json_hash_find(object->value.hash, u"a");
    JsonNode* b = json_hash_find(object->value.hash, u"b");
    // The target b is an array, which set_member would turn into an object. The refusal has to
    // come before that, or b would lose its 1 although nothing was attached; the dump at the end
    // shows b still as [1].
    EXPECT_FALSE(json_object_set_member(b, u"y", a));
    EXPECT_FALSE(json_array_append(b, a));
    EXPECT_FALSE(json_object_set_member(a, u"self", a));
    EXPECT_EQ(dump(object.get()), "{\"a\":{\"x\":1},\"b\":[1]}");
}

// A root that holds the container would become its own descendant: a cycle that no release
// frees and no walk ends.
TEST(JsonHashTable, AttachRefusesAnAncestorOfTheContainer) {
    // The nesting is root, a, b, c_holder: object, object, array, object. Each of the last three
    // lies inside root, at a different depth, so the check has to look beyond the direct parent.
    Ref root(tree(u"{\"a\":{\"b\":[{\"c\":1}]}}"));
    JsonNode* a = json_hash_find(root->value.hash, u"a");
    JsonNode* b = json_hash_find(a->value.hash, u"b");
    JsonNode* c_holder = json_list_get(b->value.list, 0);
    struct Case {
        const char* name;
        bool (*attach)(JsonNode* container, JsonNode* node);
    } cases[] = {
        {"append", [](JsonNode* to, JsonNode* n) { return json_array_append(to, n); }},
        {"set_member",
         [](JsonNode* to, JsonNode* n) { return json_object_set_member(to, u"up", n); }},
    };
    for (const Case& c : cases) {
        // Both operations are tried on both kinds of container, so some of the refused calls would
        // first have had to turn the container. The unchanged dump below shows that they did not.
        for (JsonNode* container : {a, b, c_holder}) {
            EXPECT_FALSE(c.attach(container, root.get())) << c.name;
            EXPECT_EQ(json_node_parent(root.get()), nullptr) << c.name;
        }
    }
    EXPECT_EQ(dump(root.get()), "{\"a\":{\"b\":[{\"c\":1}]}}");
    // A refused attach takes over no reference, so the caller still owns the node and has to
    // release it.
    EXPECT_EQ(root->ref_count.load(), 1);
    // A root that does not hold the container may still be attached.
    JsonNode* other = tree(u"{\"o\":[1]}");
    // On success b owns other, which is why the test does not release it. Root must be freed only
    // once, through its own Ref.
    EXPECT_TRUE(json_array_append(b, other));
    EXPECT_EQ(dump(root.get()), "{\"a\":{\"b\":[{\"c\":1},{\"o\":[1]}]}}");
}

// Tests the list alone. It stores pointers and compares them but does not look into the nodes, so
// invented addresses will do, provided that nothing dereferences them.
TEST(JsonList, GrowthAndEdits) {
    JsonList* list = json_list_new();
    ASSERT_NE(list, nullptr);
    std::vector<std::int32_t> capacities;
    std::vector<JsonNode*> fake(40);
    for (int i = 0; i < 40; ++i) {
        // The addresses lie 16 apart, so they are distinct and non-null. Removing or replacing by
        // item needs distinct values to hit the right slot.
        fake[i] = reinterpret_cast<JsonNode*>(static_cast<std::uintptr_t>(0x1000 + 16 * i));
        EXPECT_EQ(json_list_append(list, fake[i]), i);
        if (capacities.empty() || capacities.back() != list->capacity)
            capacities.push_back(list->capacity);
    }
    // Each full list grows to twice its capacity plus one: 8, 17, 35, 71. Forty items therefore
    // end in a capacity of 71.
    EXPECT_EQ(capacities, (std::vector<std::int32_t>{8, 17, 35, 71}));
    // With 40 items the last valid insert position is 40, the end. Position 41 would leave a gap
    // and is refused with -1.
    EXPECT_EQ(json_list_insert(list, 41, fake[0]), -1);
    // Inserting at the front moves all items up by one, so fake[0] is then at index 1 and the
    // count is 41.
    EXPECT_EQ(json_list_insert(list, 0, fake[39]), 0);
    EXPECT_EQ(json_list_get(list, 0), fake[39]);
    EXPECT_EQ(json_list_get(list, 1), fake[0]);
    EXPECT_TRUE(json_list_remove_at(list, 0));
    EXPECT_EQ(json_list_get(list, 40), nullptr);
    // Reads the raw slot beyond the count, which is still inside the capacity of 71. json_list_get
    // cannot show this, because it returns null for an index past the end in any case.
    EXPECT_EQ(list->items[40], nullptr);  // the freed slot is cleared
    EXPECT_TRUE(json_list_remove_item(list, fake[5]));
    // Removing by item closes the gap, so fake[6] moves down from index 6 to 5.
    EXPECT_EQ(json_list_get(list, 5), fake[6]);
    EXPECT_FALSE(json_list_remove_item(list, fake[5]));
    EXPECT_TRUE(json_list_replace_item(list, fake[6], fake[5]));
    EXPECT_EQ(json_list_get(list, 5), fake[5]);
    EXPECT_FALSE(json_list_set_at(list, -1, fake[0]));
    EXPECT_EQ(json_list_new(-1), nullptr);
    // The list still holds invented addresses here, so destroying it has to free its own storage
    // only and must not release the items.
    json_list_destroy(list);
}

// Readers do not convert between kinds beyond numbers: the string "3" and the raw text 12 both
// read as 0. A real read as an integer is cut toward zero, so -2.7 gives -2, and is held to the
// int64 range: 2^63 is one too large and gives INT64_MAX.
TEST(JsonReaders, NumbersBooleansStringsAndNeutralResults) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        JsonNode* node;
        std::int64_t integer;
        double real;
        bool boolean;
    } cases[] = {
        {json_node_new_real(nullptr, -2.7), -2, -2.7, false},
        {json_node_new_real(nullptr, 2.9), 2, 2.9, false},
        {json_node_new_real(nullptr, 9.2233720368547758e18), INT64_MAX, 9.2233720368547758e18,
         false},
        {json_node_new_real(nullptr, -9.2233720368547758e18), INT64_MIN, -9.2233720368547758e18,
         false},
        {json_node_new_real(nullptr, -1e300), INT64_MIN, -1e300, false},
        {json_node_new_real(nullptr, inf), INT64_MAX, inf, false},
        {json_node_new_real(nullptr, -inf), INT64_MIN, -inf, false},
        {json_node_new_integer(nullptr, 3), 3, 3.0, false},
        {json_node_new_integer(nullptr, INT64_MIN), INT64_MIN, -9.2233720368547758e18, false},
        {json_node_new_string(nullptr, u"3"), 0, 0.0, false},
        {json_node_new_boolean(nullptr, true), 0, 0.0, true},
        {json_node_new_boolean(nullptr, false), 0, 0.0, false},
        {json_node_new_null(), 0, 0.0, false},
        {json_node_new_raw(nullptr, u"12"), 0, 0.0, false},
        {nullptr, 0, 0.0, false},
    };
    for (const Case& c : cases) {
        // The last row is a null pointer, so each reader, and the release at the end of the loop,
        // must accept null too.
        EXPECT_EQ(json_node_get_integer(c.node), c.integer) << dump(c.node);
        EXPECT_EQ(json_node_get_real(c.node), c.real) << dump(c.node);
        EXPECT_EQ(json_node_get_boolean(c.node), c.boolean) << dump(c.node);
        json_release_if_any(c.node);
    }
    // NaN is kept out of the table because it does not equal itself, so the comparison of the real
    // value there would fail even with a correct reader.
    Ref n(json_node_new_real(nullptr, nan));
    EXPECT_EQ(json_node_get_integer(n.get()), 0);

    EXPECT_EQ(json_node_type(nullptr), JsonNodeType::raw);
    EXPECT_EQ(json_node_count(nullptr), 0);
    EXPECT_EQ(json_node_string_address(nullptr), nullptr);
    // An empty wide string is not an empty byte vector: the two bytes are its zero terminator.
    EXPECT_EQ(json_node_get_string(nullptr), JsonBytes({0, 0}));
    EXPECT_EQ(json_node_string_ansi(nullptr), "");
    EXPECT_EQ(json_node_text_form(nullptr), u"");
    Ref s(json_node_new_string(nullptr, u"A\u4e2d"));
    // Units are stored low byte first, so U+4E2D becomes 0x2d, 0x4e, followed by the terminator.
    // The plain reader below gives the same character as its two GBK bytes and adds no terminator.
    EXPECT_EQ(json_node_get_string(s.get()), JsonBytes({0x41, 0, 0x2d, 0x4e, 0, 0}));
    EXPECT_EQ(json_node_string_ansi(s.get()), "A\xD6\xD0");
    EXPECT_EQ(json_node_string_address(s.get()), std::u16string_view(u"A\u4e2d"));
    std::vector<std::u16string> untouched = {u"keep"};
    // A node that is not an object reports zero keys and leaves the caller's vector alone, so a
    // caller that reuses a vector has to clear it.
    EXPECT_EQ(json_node_keys(s.get(), untouched), 0);
    EXPECT_EQ(untouched, std::vector<std::u16string>{u"keep"});
}

// A real is written with up to 13 significant digits and without trailing zeros: 1.0 gives 1, a
// third gives 0.3333333333333, and very large or small values switch to an exponent. Strings and
// containers have no text form, since their content is held elsewhere.
TEST(JsonFactories, TextFormsFromValues) {
    struct Case {
        JsonNode* node;
        const char16_t* text_form;
    } cases[] = {
        {json_node_new_real(nullptr, 1.0), u"1"},
        {json_node_new_real(nullptr, 100.0), u"100"},
        {json_node_new_real(nullptr, 0.1), u"0.1"},
        {json_node_new_real(nullptr, 1e20), u"1e+20"},
        {json_node_new_real(nullptr, 1e-5), u"1e-05"},
        {json_node_new_real(nullptr, 1.0 / 3), u"0.3333333333333"},
        {json_node_new_real(nullptr, -0.0), u"-0"},
        {json_node_new_integer(nullptr, INT64_MIN), u"-9223372036854775808"},
        {json_node_new_integer(nullptr, 42), u"42"},
        {json_node_new_null(), u"null"},
        {json_node_new_boolean(nullptr, true), u"true"},
        {json_node_new_boolean(nullptr, false), u"false"},
        {json_node_new_raw(nullptr, u"0x10"), u"0x10"},
        {json_node_new_string(nullptr, u"x"), u""},
        {json_node_new_object(), u""},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.node, nullptr);
        EXPECT_EQ(json_node_text_form(c.node), std::u16string_view(c.text_form));
        // A new node starts with one reference, which belongs to the caller, and has neither
        // parent nor key. That is the state the attach operations require.
        EXPECT_EQ(c.node->ref_count.load(), 1);
        EXPECT_EQ(json_node_parent(c.node), nullptr);
        EXPECT_EQ(json_node_key(c.node), nullptr);
        c.node->release();
    }
    Ref ansi(json_node_new_string_ansi(nullptr, "a\xD6\xD0"));
    EXPECT_EQ(json_node_string_address(ansi.get()), std::u16string_view(u"a\u4e2d"));
}

// Fails one allocation at a time, so each point at which a factory can run out of memory is
// reached. A factory must then free what it already has and return null.
TEST(JsonFactories, FailedAllocationGivesNoNode) {
    using Factory = JsonNode* (*)();
    const Factory factories[] = {
        [] { return json_node_new_object(); },
        [] { return json_node_new_array(); },
        [] { return json_node_new_null(); },
        [] { return json_node_new_boolean(nullptr, true); },
        [] { return json_node_new_real(nullptr, 1.5); },
        [] { return json_node_new_integer(nullptr, 7); },
        [] { return json_node_new_string(nullptr, u"text"); },
        [] { return json_node_new_raw(nullptr, u"raw"); },
    };
    for (Factory make : factories) {
        // With k at 0 the very next allocation fails, and larger values let some through first. A
        // factory that needs fewer allocations than that succeeds, so both outcomes are valid in
        // the loop.
        for (std::int64_t k = 0; k < 4; ++k) {
            json_fail_allocation_for_testing(k);
            JsonNode* node = make();
            // Switched off before anything else runs, because the checks and later tests must not
            // meet the planned failure.
            json_fail_allocation_for_testing(-1);
            // Either a complete node or none; AddressSanitizer reports a leaked half.
            if (node) {
                EXPECT_EQ(node->ref_count.load(), 1);
                node->release();
            }
        }
    }
}

// Each setter on the middle member of {a,b,c}: new kind, same place, key and parent.
TEST(JsonSetters, ChangeKindInPlace) {
    using Setter = bool (*)(JsonNode*);
    struct Case {
        const char* name;
        Setter set;
        const char* tree;
    } cases[] = {
        {"null", [](JsonNode* n) { return json_node_set_null(n); }, "{\"a\":1,\"b\":null,\"c\":3}"},
        {"boolean", [](JsonNode* n) { return json_node_set_boolean(n, true); },
         "{\"a\":1,\"b\":true,\"c\":3}"},
        {"real", [](JsonNode* n) { return json_node_set_real(n, 2.5); },
         "{\"a\":1,\"b\":2.5,\"c\":3}"},
        {"integer", [](JsonNode* n) { return json_node_set_integer(n, -4); },
         "{\"a\":1,\"b\":-4,\"c\":3}"},
        {"string", [](JsonNode* n) { return json_node_set_string(n, u"s"); },
         "{\"a\":1,\"b\":\"s\",\"c\":3}"},
        {"string_ansi", [](JsonNode* n) { return json_node_set_string_ansi(n, "\xD6\xD0"); },
         "{\"a\":1,\"b\":\"<U+4E2D>\",\"c\":3}"},
        {"array", [](JsonNode* n) { return json_node_make_array(n); },
         "{\"a\":1,\"b\":[],\"c\":3}"},
        {"object", [](JsonNode* n) { return json_node_make_object(n); },
         "{\"a\":1,\"b\":{},\"c\":3}"},
    };
    for (const Case& c : cases) {
        // The four starting values hold different things: text, a list, a member table and a plain
        // number. Each setter therefore has to give up each kind of old content before taking on
        // the new one.
        for (const char16_t* b : {u"\"str\"", u"[1,[2]]", u"{\"x\":{\"y\":1}}", u"7"}) {
            // make_* leaves a container of its own kind alone (tested below).
            if ((std::string(c.name) == "array" && b[0] == u'[') ||
                (std::string(c.name) == "object" && b[0] == u'{')) {
                continue;
            }
            Ref object(tree(u"{\"a\":1,\"b\":" + std::u16string(b) + u",\"c\":3}"));
            // Borrowed from the object, which keeps owning it. The pointer stays valid through the
            // setter because the node is changed where it is and not exchanged for another; the
            // lookup below must return this same address.
            JsonNode* member = json_hash_find(object->value.hash, u"b");
            ASSERT_TRUE(c.set(member)) << c.name;
            EXPECT_EQ(dump(object.get()), c.tree) << c.name << " over " << narrow(b);
            EXPECT_EQ(json_node_parent(member), object.get());
            EXPECT_EQ(json_node_key(member), std::u16string_view(u"b"));
            EXPECT_EQ(json_hash_find(object->value.hash, u"b"), member);
        }
        EXPECT_FALSE(c.set(nullptr)) << c.name;
    }
}

// make_array and make_object do nothing to a node that already has the right kind, so callers can
// use them before adding without losing elements.
TEST(JsonSetters, MakeKeepsAContainerOfTheSameKindAndTextForms) {
    Ref array(tree(u"[1,2]"));
    EXPECT_TRUE(json_node_make_array(array.get()));
    EXPECT_EQ(dump(array.get()), "[1,2]");
    Ref object(tree(u"{\"a\":1}"));
    EXPECT_TRUE(json_node_make_object(object.get()));
    EXPECT_EQ(dump(object.get()), "{\"a\":1}");
    JsonNode* a = json_hash_find(object->value.hash, u"a");
    EXPECT_TRUE(json_node_set_real(a, 0.5));
    EXPECT_EQ(json_node_text_form(a), u"0.5");
    // Changes the text form alone. The number stays 0.5 although the text now reads 5e-1, so the
    // source's own spelling of a number can be kept next to its value.
    EXPECT_TRUE(json_node_set_text_form(a, u"5e-1"));
    EXPECT_EQ(json_node_text_form(a), u"5e-1");
    EXPECT_EQ(json_node_get_real(a), 0.5);
    // A setter that cannot get memory leaves the node as it was.
    json_fail_allocation_for_testing(0);
    // The new string must be allocated before the old value is dropped. In the other order a
    // failure would leave the node with neither, and the two checks below would not find the real
    // and its text.
    EXPECT_FALSE(json_node_set_string(a, u"lost"));
    json_fail_allocation_for_testing(-1);
    EXPECT_EQ(json_node_type(a), JsonNodeType::real);
    EXPECT_EQ(json_node_text_form(a), u"5e-1");
}

// Emptying resets the value within its kind: numbers go to 0, a boolean to false, containers to no
// members. The text form is cleared too. A raw node consists of nothing but its text, so it then
// prints as nothing and the dump reads {"m":}.
TEST(JsonEmpty, KeepsTheKind) {
    struct Case {
        const char16_t* member;
        JsonNodeType type;
        const char* tree;
    } cases[] = {
        {u"\"text\"", JsonNodeType::string, "{\"m\":\"\"}"},
        {u"{\"x\":[1]}", JsonNodeType::object, "{\"m\":{}}"},
        {u"[1,{\"y\":2}]", JsonNodeType::array, "{\"m\":[]}"},
        {u"12", JsonNodeType::integer, "{\"m\":0}"},
        {u"1.5", JsonNodeType::real, "{\"m\":0}"},
        {u"true", JsonNodeType::boolean, "{\"m\":false}"},
        {u"null", JsonNodeType::null, "{\"m\":null}"},
        {u"abc", JsonNodeType::raw, "{\"m\":}"},
    };
    for (const Case& c : cases) {
        Ref object(tree(u"{\"m\":" + std::u16string(c.member) + u"}"));
        JsonNode* m = json_hash_find(object->value.hash, u"m");
        json_node_empty(m);
        EXPECT_EQ(json_node_type(m), c.type);
        EXPECT_EQ(json_node_text_form(m), u"");
        // Dumping the parent also shows that the emptied node is still linked under its key.
        EXPECT_EQ(dump(object.get()), c.tree) << narrow(c.member);
        // An emptied container takes new members again.
        if (c.type == JsonNodeType::object) {
            ASSERT_TRUE(json_object_set_member(m, u"z", json_node_new_null()));
            EXPECT_EQ(dump(m), "{\"z\":null}");
        }
        if (c.type == JsonNodeType::string) {
            // An emptied string still has an address, that of an empty text, unlike a null node,
            // whose string address is null.
            EXPECT_EQ(json_node_string_address(m), std::u16string_view(u""));
        }
    }
}

// Releasing a container drops one reference per member and does not destroy them outright. A
// member that someone else holds lives on with its own subtree, but must lose its links to the
// parent, which would otherwise dangle.
TEST(JsonLifetime, HeldMemberOutlivesItsContainerAsARoot) {
    JsonNode* root = tree(u"{\"keep\":{\"deep\":[1,2]},\"drop\":3}");
    JsonNode* keep = json_hash_find(root->value.hash, u"keep");
    // add_ref and release both return the new count. Two means the container and the test each
    // hold one.
    EXPECT_EQ(keep->add_ref(), 2);
    EXPECT_EQ(root->release(), 0);
    EXPECT_EQ(json_node_parent(keep), nullptr);
    EXPECT_EQ(json_node_key(keep), nullptr);
    EXPECT_EQ(dump(keep), "{\"deep\":[1,2]}");
    EXPECT_EQ(keep->ref_count.load(), 1);
    // The number selects the operation: 1 adds a reference and 2 releases one, each returning the
    // new count, while an unknown number such as 7 gives 0. The order matters, because the last
    // call brings the count to zero and keep must not be used after it.
    EXPECT_EQ(json_node_call_interface(keep, 0), 1);
    EXPECT_EQ(json_node_call_interface(keep, 1), 2);
    EXPECT_EQ(json_node_call_interface(keep, 7), 0);
    EXPECT_EQ(json_node_call_interface(keep, 2), 1);
    EXPECT_EQ(json_node_call_interface(keep, 2), 0);
}

TEST(JsonLifetime, DetachAndReleaseAtZeroLeaveTheParentConsistent) {
    Ref root(tree(u"{\"a\":[1,2,3],\"b\":2,\"c\":3}"));
    JsonNode* b = json_hash_find(root->value.hash, u"b");
    // Detaching adds no reference and drops none: the container's one passes to the caller. The
    // release below therefore brings the count to 0, and leaving it out would leak the node.
    json_node_detach(b);  // the caller now holds the container's reference
    EXPECT_EQ(dump(root.get()), "{\"a\":[1,2,3],\"c\":3}");
    EXPECT_FALSE(json_object_has_key(root.get(), u"b"));
    EXPECT_EQ(json_node_key(b), nullptr);
    EXPECT_EQ(b->release(), 0);

    JsonNode* a = json_hash_find(root->value.hash, u"a");
    JsonNode* second = json_list_get(a->value.list, 1);
    json_node_detach(second);
    EXPECT_EQ(dump(a), "[1,3]");
    second->release();
    // The array is [1,3] by now, so index 1 removes the 3. The same index is then past the end,
    // and the second call is refused.
    EXPECT_TRUE(json_array_remove_element(a, 1));
    EXPECT_FALSE(json_array_remove_element(a, 1));
    EXPECT_FALSE(json_array_remove_element(a, -1));
    EXPECT_EQ(dump(root.get()), "{\"a\":[1],\"c\":3}");
    // The member table still works after removals.
    ASSERT_TRUE(json_object_set_member(root.get(), u"b", json_node_new_null()));
    EXPECT_EQ(dump(root.get()), "{\"a\":[1],\"c\":3,\"b\":null}");
}

// Adding to a node of another kind turns it, and its old content is lost: the string becomes [1],
// and setting a member then turns that array into an object without the 1.
TEST(JsonLifetime, ContainerOperationsTurnTheKind) {
    Ref node(json_node_new_string(nullptr, u"s"));
    ASSERT_TRUE(json_array_append(node.get(), json_node_new_integer(nullptr, 1)));
    EXPECT_EQ(dump(node.get()), "[1]");
    ASSERT_TRUE(
        json_object_set_member_ansi(node.get(), "\xD6\xD0", json_node_new_integer(nullptr, 2)));
    EXPECT_EQ(dump(node.get()), "{\"<U+4E2D>\":2}");
    EXPECT_EQ(json_node_get_integer(json_object_get_member_ansi(node.get(), "\xD6\xD0")), 2);
    std::vector<std::string> keys;
    EXPECT_EQ(json_node_keys_ansi(node.get(), keys), 1);
    EXPECT_EQ(keys, std::vector<std::string>{"\xD6\xD0"});
    EXPECT_TRUE(json_object_remove_member_ansi(node.get(), "\xD6\xD0"));
    EXPECT_EQ(json_node_count(node.get()), 0);
    JsonNode* n = json_node_new_null();
    // A failed call leaves the reference with the caller, which is why n can be offered twice and
    // still has to be released at the end.
    EXPECT_FALSE(json_object_set_member(nullptr, u"x", n));
    EXPECT_FALSE(json_array_append(nullptr, n));
    n->release();
}

// Builds depth containers nested in one another inside a root and returns the root with its one
// reference. Each new node belongs to its parent as soon as it is attached, so tip is just a
// borrowed pointer to the innermost one.
JsonNode* deep_chain(std::size_t depth, bool objects) {
    JsonNode* root = objects ? json_node_new_object() : json_node_new_array();
    JsonNode* tip = root;
    for (std::size_t i = 0; i < depth; ++i) {
        JsonNode* next = objects ? json_node_new_object() : json_node_new_array();
        bool ok = objects ? json_object_set_member(tip, u"k", next) : json_array_append(tip, next);
        EXPECT_TRUE(ok);
        tip = next;
    }
    return root;
}

// A release that called itself for each level would need 200000 nested calls here and could
// overflow the stack. The tree is taken down in three ways: by releasing the root, by emptying it
// and by giving it another kind, and each has to work through the levels without recursion.
TEST(JsonLifetime, DeepTreesReleaseAndEmptyWithoutRecursion) {
    constexpr std::size_t kDepth = 200000;
    for (bool objects : {false, true}) {
        deep_chain(kDepth, objects)->release();
        JsonNode* root = deep_chain(kDepth, objects);
        json_node_empty(root);
        EXPECT_EQ(json_node_count(root), 0);
        // Emptying frees what is below the root and not the root itself, so its reference still
        // has to be given back.
        root->release();
        root = deep_chain(kDepth, objects);
        ASSERT_TRUE(json_node_set_null(root));
        root->release();
    }
}

// The threads only read the tree, and the one thing they change is the reference count of list.
// Nothing here edits members while others read, so the test covers shared reading and counting,
// not concurrent changes.
TEST(JsonThreads, ReadersAndReferencesFromSeveralThreads) {
    JsonNode* root = tree(
        u"{\"data\":{\"album_list\":[{\"caption\":\"c0\",\"count\":{\"photos\":10}},"
        u"{\"caption\":\"c1\",\"count\":{\"photos\":11}}],\"total\":2}}");
    const JsonNode* data = json_hash_find(root->value.hash, u"data");
    JsonNode* list = json_hash_find(data->value.hash, u"album_list");
    std::atomic<int> errors{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // Paired with the release at the end of the pass. The tree's own reference stays
                // throughout, so the count cannot reach zero while the threads are running.
                list->add_ref();
                for (std::int32_t k = 0; k < json_node_count(list); ++k) {
                    const JsonNode* album = json_list_get(list->value.list, k);
                    std::string caption =
                        json_node_string_ansi(json_hash_find(album->value.hash, u"caption"));
                    const JsonNode* count = json_object_get_member_ansi(album, "count");
                    // The values are built from the index, c0 with 10 and c1 with 11, so a read
                    // that strays into the other album is noticed. Errors are counted in an atomic
                    // and checked once, after the threads are done.
                    if (caption != "c" + std::to_string(k)) ++errors;
                    if (json_node_get_integer(json_hash_find(count->value.hash, u"photos")) !=
                        10 + k)
                        ++errors;
                    std::vector<std::u16string> keys;
                    if (json_node_keys(album, keys) != 2) ++errors;
                }
                list->release();
            }
        });
    }
    // The threads use list and errors by reference, so they must be finished before the count is
    // read and before these locals go away.
    for (auto& th : threads) th.join();
    EXPECT_EQ(errors.load(), 0);
    // The last reference may go on any thread.
    list->add_ref();
    // Frees the root on a thread that did not build it. The reference taken just before keeps list
    // alive, so it must come out as a root with a count of one, and the final release then gives
    // 0.
    std::thread last([root] { root->release(); });
    last.join();
    EXPECT_EQ(json_node_parent(list), nullptr);
    EXPECT_EQ(list->release(), 0);
}

// The array is in strictly rising order, and each pair is compared both ways, so the sign must
// flip when the arguments are swapped. Case only decides between texts with the same letters,
// which puts A before ab and Ab before b.
TEST(JsonCollate, LetterOrderLikeTheSystemCompare) {
    const std::u16string ordered[] = {u"",  u"a", u"A",  u"ab", u"Ab",
                                      u"b", u"B", u"ba", u"z",  u"\u4e2d"};
    for (std::size_t i = 0; i < std::size(ordered); ++i) {
        EXPECT_EQ(json_collate(ordered[i], ordered[i]), 0);
        for (std::size_t j = i + 1; j < std::size(ordered); ++j) {
            EXPECT_LT(json_collate(ordered[i], ordered[j]), 0)
                << narrow(ordered[i]) << " < " << narrow(ordered[j]);
            EXPECT_GT(json_collate(ordered[j], ordered[i]), 0);
        }
    }
}

// Each row is checked in both directions. The wide side ends in a two-byte terminator that the
// plain side lacks, so even the empty text becomes two zero bytes.
TEST(JsonConvert, CodePage936BothWays) {
    struct Case {
        std::string ansi;
        JsonBytes wide;
    } cases[] = {
        {"", {0, 0}},
        {"A", {0x41, 0, 0, 0}},
        {"\xD6\xD0", {0x2D, 0x4E, 0, 0}},
        {"\x80", {0xAC, 0x20, 0, 0}},
        {"a\xD6\xD0z", {0x61, 0, 0x2D, 0x4E, 0x7A, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_ansi_to_wide(c.ansi), c.wide);
        EXPECT_EQ(json_wide_bytes_to_ansi(c.wide), c.ansi);
        std::u16string units = json_detail::bytes_to_u16(c.wide);
        EXPECT_EQ(json_wide_to_ansi(units.c_str()), c.ansi);
    }
    // The length is passed explicitly, since a plain literal would end at the zero byte. The
    // converter stops there as well and drops the B.
    EXPECT_EQ(json_ansi_to_wide(std::string_view("A\0B", 3)), JsonBytes({0x41, 0, 0, 0}));
    // The terminator is optional on input: without one the conversion runs to the end of the
    // bytes, while a zero unit in the middle, as in the next case, ends it early.
    EXPECT_EQ(json_wide_bytes_to_ansi({0x41, 0, 0x42, 0}), "AB");
    EXPECT_EQ(json_wide_bytes_to_ansi({0x41, 0, 0, 0, 0x42, 0}), "A");
    EXPECT_EQ(json_wide_bytes_to_ansi({0x41, 0, 0x42}), "A");  // an odd last byte is no unit
    EXPECT_EQ(json_wide_bytes_to_ansi({}), "");
    EXPECT_EQ(json_wide_to_ansi(nullptr), "");
    // What code page 936 lacks becomes '?', and the rest of the text stays.
    std::string emoji = json_wide_to_ansi(u"a\U0001F600b\u00e9");
    // The minimum is a, one question mark and b. How many question marks stand for the emoji,
    // which takes two UTF-16 units, is left open on purpose by the loose checks.
    ASSERT_GE(emoji.size(), 3u);
    EXPECT_EQ(emoji.front(), 'a');
    EXPECT_NE(emoji.find('?'), std::string::npos);
    EXPECT_NE(emoji.find('b'), std::string::npos);
    EXPECT_EQ(json_wide_to_ansi(u"\u0e01"), "?");  // Thai: not in GBK
    // Invalid bytes do not empty the whole text.
    JsonBytes broken = json_ansi_to_wide("ok\xFF");
    // The letters o and k and the terminator take two bytes each, so six is the least that can be
    // right. What the invalid byte turns into is not fixed, and the assertion keeps the indexing
    // below within bounds.
    ASSERT_GE(broken.size(), 6u);
    EXPECT_EQ(broken[0], 'o');
    EXPECT_EQ(broken[2], 'k');
    EXPECT_EQ(broken[broken.size() - 1], 0);
    EXPECT_EQ(broken[broken.size() - 2], 0);
}

}  // namespace
