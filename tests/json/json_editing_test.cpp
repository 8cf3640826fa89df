// JsonDocument editing in plain and wide forms, the key sort, merging and detaching.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "downloader/json/document.h"
#include "downloader/json/editing.h"
#include "platform/text/encoding.h"

namespace albarra {
namespace {

// Widens the text one char at a time, which is only right for ASCII, then packs the UTF-16 units
// into the byte form that the _wide functions take for paths, keys and values.
JsonBytes W(std::string_view ascii) {
    return json_detail::u16_to_bytes(std::u16string(ascii.begin(), ascii.end()));
}

// A null text skips load, so the result is a document without any root, which is not the same as
// one holding {} or null. A failed load is reported with EXPECT because ASSERT returns without a
// value and cannot be used in a function that returns one; the test then goes on with whatever the
// document holds.
JsonDocument from(const char* text) {
    JsonDocument doc;
    if (text) {
        EXPECT_TRUE(doc.load(text)) << text;
    }
    return doc;
}

using Op = std::function<bool(JsonDocument&)>;

// One row of an editing table. Both forms share a single expected result and a single expected
// text, so a row with two operations also proves that the plain and wide forms agree. The text
// fields are bare pointers, so a row built from a std::string needs that string to outlive the
// table.
struct EditCase {
    const char* label;
    const char* start;  // null: an empty document
    Op plain;
    Op wide;  // the same operation in its wide form (may be empty)
    bool result;
    const char* after;  // compact text afterwards; "" for an empty document
};

// Each form starts from a newly loaded document, so the wide operation cannot pass merely because
// the plain one has already made the change.
void run(const EditCase& c) {
    for (const Op* op : {&c.plain, &c.wide}) {
        // A std::function built from nullptr tests as false, which is how a row leaves out its
        // wide form.
        if (!*op) continue;
        JsonDocument doc = from(c.start);
        // The loop walks over the addresses of the two members, so comparing pointers is enough to
        // tell which form is running and to name it in a failure.
        const char* form = op == &c.plain ? " (plain)" : " (wide)";
        // The operation has to run before to_text is read. The text is checked for refused
        // operations too, since a false result does not mean the document is untouched.
        EXPECT_EQ((*op)(doc), c.result) << c.label << form;
        EXPECT_EQ(doc.to_text(), c.after) << c.label << form;
    }
}

// Setters walk a dotted path and make what is missing on the way, turning values of the wrong kind
// into the container the next step needs. A step that fails does not undo the earlier ones:
// setting a.[-1] on {} returns false but leaves {"a":null}.
TEST(JsonEditingTest, SettersRemoversAndEmptying) {
    // In the first row the path x.[1] meets an object at x. The index step turns x into an array,
    // so k is lost, slot 0 is padded with null and "s" lands in slot 1. By contrast,
    // remove_element does not turn its target: on an object it returns false and the object stays
    // whole.
    const EditCase cases[] = {
        {"string through an object turned array", R"({"x":{"k":1}})",
         [](JsonDocument& d) { return d.set_string_at("x.[1]", "s"); },
         [](JsonDocument& d) { return d.set_string_at_wide(W("x.[1]"), W("s")); }, true,
         R"({"x":[null,"s"]})"},
        {"setter keeps place and key", R"({"a":1,"b":2,"c":3})",
         [](JsonDocument& d) { return d.set_string_at("b", "v"); },
         [](JsonDocument& d) { return d.set_string_at_wide(W("b"), W("v")); }, true,
         R"({"a":1,"b":"v","c":3})"},
        {"integer on the root", R"({"a":1})",
         [](JsonDocument& d) { return d.set_integer_at("", -5); },
         [](JsonDocument& d) { return d.set_integer_at_wide({}, -5); }, true, "-5"},
        {"null", R"({"a":[1]})", [](JsonDocument& d) { return d.set_null_at("a"); },
         [](JsonDocument& d) { return d.set_null_at_wide(W("a")); }, true, R"({"a":null})"},
        {"boolean", R"({})", [](JsonDocument& d) { return d.set_boolean_at("p.q", true); },
         [](JsonDocument& d) { return d.set_boolean_at_wide(W("p.q"), true); }, true,
         R"({"p":{"q":true}})"},
        {"real", R"({})", [](JsonDocument& d) { return d.set_real_at("r", 2.5); },
         [](JsonDocument& d) { return d.set_real_at_wide(W("r"), 2.5); }, true, R"({"r":2.5})"},
        {"negative index sets nothing", R"({})",
         [](JsonDocument& d) { return d.set_integer_at("a.[-1]", 1); },
         [](JsonDocument& d) { return d.set_integer_at_wide(W("a.[-1]"), 1); }, false,
         R"({"a":null})"},
        {"remove member", R"({"a":1,"b":2})",
         [](JsonDocument& d) { return d.remove_member("", "a"); },
         [](JsonDocument& d) { return d.remove_member_wide({}, W("a")); }, true, R"({"b":2})"},
        {"remove missing member creates the path", R"({})",
         [](JsonDocument& d) { return d.remove_member("p.q", "k"); },
         [](JsonDocument& d) { return d.remove_member_wide(W("p.q"), W("k")); }, false,
         R"({"p":{"q":null}})"},
        {"remove member through an index turns the object", R"({"x":{"k":1}})",
         [](JsonDocument& d) { return d.remove_member("x.[0]", "k"); }, nullptr, false,
         R"({"x":[null]})"},
        {"remove element", R"({"a":[1,2,3]})",
         [](JsonDocument& d) { return d.remove_element("a", 1); },
         [](JsonDocument& d) { return d.remove_element_wide(W("a"), 1); }, true, R"({"a":[1,3]})"},
        {"remove element out of range", R"({"a":[1]})",
         [](JsonDocument& d) { return d.remove_element("a", 1) || d.remove_element("a", -1); },
         nullptr, false, R"({"a":[1]})"},
        {"remove element of an object", R"({"a":{"b":1}})",
         [](JsonDocument& d) { return d.remove_element("a", 0); }, nullptr, false,
         R"({"a":{"b":1}})"},
        {"empty a string", R"({"s":"text","o":{"k":1},"a":[1]})",
         [](JsonDocument& d) {
             // Three kinds are emptied in one row, so a single text shows that each keeps its
             // kind: "" for the string, {} for the object and [] for the array.
             d.empty_at("s");
             d.empty_at("o");
             d.empty_at("a");
             // The fixed true only satisfies the Op signature; the expected text is the real check
             // here.
             return true;
         },
         [](JsonDocument& d) {
             d.empty_at_wide(W("s"));
             d.empty_at_wide(W("o"));
             d.empty_at_wide(W("a"));
             return true;
         },
         true, R"({"s":"","o":{},"a":[]})"},
        {"empty makes its path", R"({})",
         [](JsonDocument& d) {
             // z does not exist, so it is made and turned into an array for the index step, then
             // padded up to slot 1. Emptying the null in that slot leaves it null, which gives two
             // nulls.
             d.empty_at("z.[1]");
             return true;
         },
         nullptr, true, R"({"z":[null,null]})"},
    };
    for (const EditCase& c : cases) run(c);
}

// Covers the operations that take a second document. They store a copy of its tree, so one source
// can serve many rows, and a document may even be stored in itself.
TEST(JsonEditingTest, StoringCopiesOfOtherDocuments) {
    const JsonDocument object = from(R"({"z":[1,{"y":2}]})");
    // new_string is called on a document without a root and returns a separate document whose root
    // is the string.
    const JsonDocument scalar = from(nullptr).new_string("x");
    const JsonDocument empty;
    // Two rows use the target as its own source. For "self" the copy is of the tree before the new
    // member is linked, so the stored object has no self member of its own. Appending [1,2] to
    // itself adds just the two original elements and ends at [1,2,1,2], rather than chasing the
    // items it is adding.
    const EditCase cases[] = {
        {"set member", R"({"a":1})", [&](JsonDocument& d) { return d.set_member("", "k", object); },
         [&](JsonDocument& d) { return d.set_member_wide({}, W("k"), object); }, true,
         R"({"a":1,"k":{"z":[1,{"y":2}]}})"},
        {"set member replaces in place", R"({"k":1,"b":2})",
         [&](JsonDocument& d) { return d.set_member("", "k", scalar); }, nullptr, true,
         R"({"k":"x","b":2})"},
        {"set member on a scalar turns it", R"({"s":"v"})",
         [&](JsonDocument& d) { return d.set_member("s", "k", scalar); }, nullptr, true,
         R"({"s":{"k":"x"}})"},
        {"set member of an empty document stores nothing", R"({})",
         [&](JsonDocument& d) { return d.set_member("p", "k", empty); },
         [&](JsonDocument& d) { return d.set_member_wide(W("p"), W("k"), empty); }, false,
         R"({"p":null})"},
        {"set member of itself", R"({"a":1})",
         [](JsonDocument& d) { return d.set_member("", "self", d); }, nullptr, true,
         R"({"a":1,"self":{"a":1}})"},
        {"append", R"({"a":[1]})", [&](JsonDocument& d) { return d.append("a", scalar); },
         [&](JsonDocument& d) { return d.append_wide(W("a"), scalar); }, true, R"({"a":[1,"x"]})"},
        {"append to a scalar turns it", R"({"a":1})",
         [&](JsonDocument& d) { return d.append("a", scalar); }, nullptr, true, R"({"a":["x"]})"},
        {"append an empty document", R"({})", [&](JsonDocument& d) { return d.append("a", empty); },
         nullptr, false, R"({"a":null})"},
        {"set element pads", R"({"a":[1]})",
         [&](JsonDocument& d) { return d.set_element("a", 3, scalar); },
         [&](JsonDocument& d) { return d.set_element_wide(W("a"), 3, scalar); }, true,
         R"({"a":[1,null,null,"x"]})"},
        {"set element replaces", R"({"a":[1,2]})",
         [&](JsonDocument& d) { return d.set_element("a", 0, object); }, nullptr, true,
         R"({"a":[{"z":[1,{"y":2}]},2]})"},
        {"set element negative", R"({"a":[1]})",
         [&](JsonDocument& d) { return d.set_element("a", -1, scalar); }, nullptr, false,
         R"({"a":[1]})"},
        {"set element too far is refused", R"({"a":[1]})",
         [&](JsonDocument& d) { return d.set_element("a", 2000000000, scalar); }, nullptr, false,
         R"({"a":[1]})"},
        {"merge document", R"({"a":1,"b":9})",
         [](JsonDocument& d) { return d.merge_document("", from(R"({"b":2,"c":3})")); }, nullptr,
         true, R"({"a":1,"b":2,"c":3})"},
        {"merge document of an array", R"({})",
         [](JsonDocument& d) { return d.merge_document("p", from("[1]")); }, nullptr, false,
         R"({"p":null})"},
        {"merge empty document", R"({"a":1})",
         [&](JsonDocument& d) { return d.merge_document("", empty); }, nullptr, false,
         R"({"a":1})"},
        {"append all", R"([0])", [](JsonDocument& d) { return d.append_all("", from("[1,[2]]")); },
         nullptr, true, "[0,1,[2]]"},
        {"append all of itself doubles", R"([1,2])",
         [](JsonDocument& d) { return d.append_all("", d); }, nullptr, true, "[1,2,1,2]"},
        {"append all of an object", R"({"a":[]})",
         [](JsonDocument& d) { return d.append_all("a", from(R"({"k":1})")); }, nullptr, false,
         R"({"a":[]})"},
    };
    for (const EditCase& c : cases) run(c);

    // What was stored is a copy: the source changes alone.
    JsonDocument doc = from("{}");
    JsonDocument source = from(R"({"v":1})");
    // ASSERT stops the test here if nothing was stored, because the comparisons below would then
    // say nothing about copying.
    ASSERT_TRUE(doc.set_member("", "k", source));
    ASSERT_TRUE(source.set_integer_at("v", 2));
    EXPECT_EQ(doc.to_text(), R"({"k":{"v":1}})");
    // A count of one shows that the target took no reference to the source's root: the document is
    // still its only holder.
    EXPECT_EQ(source.root_node()->ref_count.load(), 1);
}

TEST(JsonEditingTest, MergingText) {
    // The plain form reads and writes code page 936, so the UTF-8 literal is converted first. The
    // string must outlive the table, because the last row keeps its c_str() as the expected text
    // and its lambda captures it by reference.
    const std::string chinese = platform::text::utf8_to_gbk(R"({"k":"中"})");
    const EditCase cases[] = {
        {"merge into a missing member stores the object", R"({})",
         [](JsonDocument& d) { return d.merge_text("a", R"({"x":1})"); },
         [](JsonDocument& d) { return d.merge_text_wide(W("a"), W(R"({"x":1})")); }, true,
         R"({"a":{"x":1}})"},
        {"unparsable text leaves the made null", R"({})",
         [](JsonDocument& d) { return d.merge_text("a", "{bare:1}"); },
         [](JsonDocument& d) { return d.merge_text_wide(W("a"), W("{bare:1}")); }, false,
         R"({"a":null})"},
        {"nested add missing", R"({"a":{"c":2}})",
         [](JsonDocument& d) { return d.merge_text("", R"({"a":{"b":1}})", false, true); },
         [](JsonDocument& d) { return d.merge_text_wide({}, W(R"({"a":{"b":1}})"), false, true); },
         true, R"({"a":{"c":2,"b":1}})"},
        {"nested without add missing", R"({"a":{"c":2}})",
         [](JsonDocument& d) { return d.merge_text("", R"({"a":{"b":1}})"); }, nullptr, false,
         R"({"a":{"c":2}})"},
        {"empty object merges nothing", R"({"a":1})",
         [](JsonDocument& d) { return d.merge_text("", "{}", false, true); }, nullptr, false,
         R"({"a":1})"},
        {"scalar replaces an object member", R"({"a":{"c":2}})",
         [](JsonDocument& d) { return d.merge_text("", R"({"a":5})"); }, nullptr, true,
         R"({"a":5})"},
        {"bare array root cannot be replaced", R"([1])",
         [](JsonDocument& d) { return d.merge_text("", R"({"a":1})", false, true); }, nullptr,
         false, "[1]"},
        {"decode_u is honoured", R"({})",
         [](JsonDocument& d) { return d.merge_text("", R"({"e":"\u0041"})", true, true); }, nullptr,
         true, R"({"e":"A"})"},
        {"plain text is code page 936", R"({})",
         [&](JsonDocument& d) {
             // The merge must come first, and && keeps that order. Reading k back through the wide
             // form proves that the two GBK bytes became the single unit U+4E2D; comparing plain
             // text alone would also pass if the bytes were merely carried through.
             return d.merge_text("", chinese, false, true) &&
                    d.string_at_wide(W("k")) == json_detail::u16_to_bytes(u"\u4e2d");
         },
         nullptr, true, chinese.c_str()},
    };
    for (const EditCase& c : cases) run(c);
}

// A document without a root gives an edit nothing to work on: even a setter with an empty path,
// which replaces the root of a loaded document, is refused and makes no root.
TEST(JsonEditingTest, EmptyDocumentStaysEmpty) {
    const JsonDocument other = from(R"({"a":1})");
    const Op ops[] = {
        [](JsonDocument& d) { return d.set_string_at("", "x"); },
        [](JsonDocument& d) { return d.set_string_at_wide(W("a"), W("x")); },
        [](JsonDocument& d) { return d.set_integer_at("a", 1); },
        [](JsonDocument& d) { return d.set_null_at(); },
        [](JsonDocument& d) { return d.remove_member("", "a"); },
        [](JsonDocument& d) { return d.remove_element("", 0); },
        [](JsonDocument& d) {
            d.empty_at("a");
            // For this operation and detach_root the lambda supplies the false itself, so only the
            // is_empty check below tests them.
            return false;
        },
        [&](JsonDocument& d) { return d.set_member("", "k", other); },
        [&](JsonDocument& d) { return d.append("", other); },
        [&](JsonDocument& d) { return d.set_element("", 0, other); },
        [](JsonDocument& d) { return d.sort_keys_at(); },
        [](JsonDocument& d) { return d.merge_text("", R"({"a":1})", false, true); },
        [&](JsonDocument& d) { return d.merge_document("", other); },
        [](JsonDocument& d) { return d.append_all("", from("[1]")); },
        [](JsonDocument& d) {
            d.detach_root();
            return false;
        },
    };
    for (const Op& op : ops) {
        // A new document for each operation keeps one that did create a root from affecting the
        // ones after it.
        JsonDocument doc;
        EXPECT_FALSE(op(doc));
        EXPECT_TRUE(doc.is_empty());
    }
}

// Gives the keys in member-list order, the order that sorting changes, so tests can compare
// against a vector without parsing the document's text.
std::vector<std::string> keys_of(const JsonDocument& doc, const char* path = "") {
    std::vector<std::string> keys;
    doc.keys_at(path, keys);
    return keys;
}

// Letters are compared before case, and lower case comes first when the letters are equal: a, A,
// b, B. Length counts before case as well, so Ab comes after ab but before abc. Descending gives
// the exact reverse.
TEST(JsonEditingTest, KeySortOrdersTheMemberList) {
    struct Case {
        const char* start;
        bool descending;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {R"({"b":1,"B":2,"a":3,"A":4,"c":5})", false, {"a", "A", "b", "B", "c"}},
        {R"({"b":1,"B":2,"a":3,"A":4,"c":5})", true, {"c", "B", "b", "A", "a"}},
        {R"({"ab":1,"a":2,"abc":3,"Ab":4})", false, {"a", "ab", "Ab", "abc"}},
        {R"({"only":1})", false, {"only"}},
        {R"({})", true, {}},
    };
    for (const Case& c : cases) {
        JsonDocument doc = from(c.start);
        // An object with one member or none still reports success, since the result tells whether
        // an object was found and not whether anything moved.
        EXPECT_TRUE(doc.sort_keys_at("", c.descending)) << c.start;
        EXPECT_EQ(keys_of(doc), c.keys) << c.start;
    }

    JsonDocument doc = from(R"({"o":{"z":1,"y":{"k":2},"x":[3]},"s":"v"})");
    ASSERT_TRUE(doc.sort_keys_at_wide(W("o")));
    EXPECT_EQ(doc.to_text("o"), R"({"x":[3],"y":{"k":2},"z":1})");
    // Lookup, index steps and new members follow the sorted list.
    EXPECT_EQ(doc.integer_at("o.y.k"), 2);
    // An index step on an object picks a member by its place in the list. After the sort x is
    // first, so [0] gives [3]; before it, [0] would have given z.
    EXPECT_EQ(doc.to_text("o.[0]"), "[3]");
    ASSERT_TRUE(doc.set_integer_at("o.a", 0));
    // Sorting is a one-time reordering. The list does not stay sorted, so the new key a goes to
    // the end, behind z.
    EXPECT_EQ(keys_of(doc, "o"), (std::vector<std::string>{"x", "y", "z", "a"}));

    // Only objects sort; sorting finds and never makes.
    EXPECT_FALSE(doc.sort_keys_at("o.x"));
    EXPECT_FALSE(doc.sort_keys_at("s"));
    EXPECT_FALSE(doc.sort_keys_at("missing.path"));
    EXPECT_FALSE(doc.has_path("missing"));
}

// Compares the sort with std::sort on a large random key set, in both directions. The fixed seed
// makes mt19937 give the same sequence on each run, so a failure can be repeated.
TEST(JsonEditingTest, KeySortOfManyKeysKeepsEveryMember) {
    std::mt19937 random(7);
    // The alphabet has no dot or bracket, so each generated key is a single path step when it is
    // handed to has_path and set_integer_at.
    const std::string letters = "abcABC_09xyzXYZ";
    JsonDocument doc = from("{}");
    std::vector<std::string> inserted;
    for (int i = 0; i < 3000; ++i) {
        std::string key;
        int length = 1 + static_cast<int>(random() % 6);
        for (int k = 0; k < length; ++k) key += letters[random() % letters.size()];
        // Duplicates are certain, as there are only 15 one-letter keys. Setting one again would
        // replace the value without adding a member, and inserted would then be longer than the
        // key list.
        if (doc.has_path(key)) continue;
        ASSERT_TRUE(doc.set_integer_at(key, i));
        inserted.push_back(key);
    }
    // The second round starts from the list the first one left, so the descending sort gets its
    // input in exactly reversed order.
    for (bool descending : {false, true}) {
        ASSERT_TRUE(doc.sort_keys_at("", descending));
        std::vector<std::string> keys = keys_of(doc);
        ASSERT_EQ(keys.size(), inserted.size());
        // The strict comparisons return false for equal keys, as std::sort and std::is_sorted
        // require of an ordering.
        auto order = [descending](const std::string& a, const std::string& b) {
            int c = json_collate(std::u16string(a.begin(), a.end()),
                                 std::u16string(b.begin(), b.end()));
            return descending ? c > 0 : c < 0;
        };
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(), order));
        std::vector<std::string> sorted_inserted = inserted;
        std::sort(sorted_inserted.begin(), sorted_inserted.end(), order);
        // is_sorted alone would accept a list with a key lost and another doubled; equality with
        // the sorted insert list rules that out. std::sort is not stable, so this also relies on
        // distinct keys never collating as equal.
        EXPECT_EQ(keys, sorted_inserted);
    }
    // The hash was left alone: every key still finds its own value.
    for (std::size_t i = 0; i < inserted.size(); i += 97) {
        EXPECT_TRUE(doc.has_path(inserted[i]));
    }
    // An already sorted list (the quicksort's classic bad case) sorts again unchanged.
    std::vector<std::string> before = keys_of(doc);
    // The direction must match the last round of the loop above, or the list would not be in
    // sorted order already.
    ASSERT_TRUE(doc.sort_keys_at("", true));
    EXPECT_EQ(keys_of(doc), before);
}

TEST(JsonEditingTest, QuicksortOnItsOwn) {
    // Sorts a plain item array; members are made only to carry keys.
    JsonDocument doc = from(R"({"d":1,"b":2,"e":3,"a":4,"c":5})");
    std::vector<JsonNode*> items;
    // The vector receives pointers to the members, which the document goes on owning. Sorting
    // items.data() reorders this vector and not the document's own list, so doc has to stay alive
    // but is not changed.
    json_node_children(doc.root_node(), items);
    json_list_sort(items.data(), static_cast<std::int32_t>(items.size()),
                   json_compare_keys_ascending);
    std::string order;
    for (JsonNode* item : items) order += static_cast<char>(item->key[0]);
    EXPECT_EQ(order, "abcde");
    // Both bounds are inclusive indexes. From abcde only places 1 to 3 are sorted, so b, c, d
    // become d, c, b while a and e stay put, which gives adcbe.
    json_quicksort(items.data(), 1, 3, json_compare_keys_descending);
    order.clear();
    for (JsonNode* item : items) order += static_cast<char>(item->key[0]);
    EXPECT_EQ(order, "adcbe");
    json_list_sort(items.data(), 0, json_compare_keys_descending);  // nothing to do
    // A null node is answered with false instead of being dereferenced.
    EXPECT_FALSE(json_object_sort_keys(nullptr, true));
}

TEST(JsonEditingTest, DetachRootKeepsTheSubtree) {
    JsonDocument doc = from(R"({"a":{"b":[1,2]},"c":3})");
    // member_at gives a second document on the same node, not a copy. That is why the count below
    // is two, one reference for the containing object and one for this document, and why detaching
    // is visible from both sides.
    JsonDocument member = doc.member_at("", "a");
    JsonNode* node = member.root_node();
    ASSERT_EQ(node->ref_count.load(), 2);
    // Detaching unlinks the node and drops the container's reference. The node survives because
    // member still holds its own, which leaves the count at one.
    member.detach_root();
    EXPECT_EQ(doc.to_text(), R"({"c":3})");
    EXPECT_EQ(member.to_text(), R"({"b":[1,2]})");
    EXPECT_EQ(node->ref_count.load(), 1);
    EXPECT_TRUE(member.parent_at().is_empty());
    EXPECT_TRUE(member.key_at().empty());
    // Writes no longer reach the old tree.
    member.set_integer_at("b.[0]", 9);
    EXPECT_EQ(doc.to_text(), R"({"c":3})");
    // A root without container: nothing happens.
    member.detach_root();
    // doc holds a top-level root, so there is no container to take it out of, and the call must
    // not release the tree.
    doc.detach_root();
    EXPECT_EQ(member.to_text(), R"({"b":[9,2]})");
    EXPECT_EQ(doc.to_text(), R"({"c":3})");
    // An array element detaches the same way.
    JsonDocument element = member.child_at("b", 0);
    // Element 0 is the 9 written above. Taking it out closes the gap, so the array shrinks to [2]
    // instead of keeping an empty slot.
    element.detach_root();
    EXPECT_EQ(member.to_text(), R"({"b":[2]})");
    EXPECT_EQ(element.to_text(), "9");
}

}  // namespace
}  // namespace albarra
