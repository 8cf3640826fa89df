// JsonDocument: parsing and loading, reads through paths in plain and wide forms, documents
// that share a tree, the creating operations and the neutral results.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "downloader/json/document.h"
#include "downloader/json/memory.h"
#include "platform/text/encoding.h"

namespace albarra {
namespace {

// The literals here are UTF-8, while the plain forms of JsonDocument take and return code page
// 936. Text beyond ASCII has to pass through this before it is compared.
std::string gbk(std::string_view utf8) { return platform::text::utf8_to_gbk(utf8); }
// The bytes match what the wide reads return, including the NUL unit at the end: the empty text is
// the two bytes 0, 0 and not an empty vector.
JsonBytes W(std::u16string_view text) { return json_detail::u16_to_bytes(text); }
// Each char simply becomes one unit, so this overload is right for ASCII only.
JsonBytes W(std::string_view ascii) { return W(std::u16string(ascii.begin(), ascii.end())); }
std::u16string U(const JsonBytes& bytes) { return json_detail::bytes_to_u16(bytes); }
int code(JsonNodeType type) { return static_cast<int>(type); }

// The text must be written just as to_text prints it, without spaces and with the members in this
// order, because a test compares the two directly. The order also matters for reads by index, and
// "k.y" is there to need an escaped dot in paths.
constexpr const char* kFixture =
    R"({"a":{"b":[10,20,{"c":"x"}]},"n":null,"s":"str","r":2.9,"m":-2.9,"i":-3,"t":true,)"
    R"("d":"12","k.y":5})";

class JsonDocumentFixture : public ::testing::Test {
  protected:
    // A fatal failure in SetUp makes the test body be skipped, so the tests may rely on a filled
    // doc_. Each test gets its own and is free to change it.
    void SetUp() override { ASSERT_TRUE(doc_.parse(kFixture, true)); }
    JsonDocument doc_;
};

TEST_F(JsonDocumentFixture, ReadsEveryKindInBothForms) {
    // Kinds are given by number: 0 null, 1 real, 2 integer, 3 boolean, 4 string, 5 array, 6 object
    // and -1 for a path that leads nowhere. A read of the wrong kind gives the neutral value, with
    // one exception: numbers convert between integer and real, cutting towards zero, so 2.9 reads
    // as 2 and -2.9 as -2.
    struct Case {
        const char* path;
        int type;
        std::int32_t count;
        const char* string;
        std::int64_t integer;
        double real;
        bool boolean;
        const char* key;
        const char* text_form;
    };
    const Case cases[] = {
        {"", 6, 9, "", 0, 0.0, false, "", ""},
        {"a.b", 5, 3, "", 0, 0.0, false, "b", ""},
        {"a.b.[2].c", 4, 0, "x", 0, 0.0, false, "c", ""},
        {"a.b[0]", 2, 0, "", 10, 10.0, false, "", "10"},
        {"a.[0]", 5, 3, "", 0, 0.0, false, "b", ""},  // an index step on an object
        {"n", 0, 0, "", 0, 0.0, false, "n", "null"},
        {"s", 4, 0, "str", 0, 0.0, false, "s", ""},
        {"r", 1, 0, "", 2, 2.9, false, "r", "2.9"},
        {"m", 1, 0, "", -2, -2.9, false, "m", "-2.9"},
        {"i", 2, 0, "", -3, -3.0, false, "i", "-3"},
        {"t", 3, 0, "", 0, 0.0, true, "t", "true"},
        {"d", 4, 0, "12", 0, 0.0, false, "d", ""},  // digits in a string are no number
        {"k\\.y", 2, 0, "", 5, 5.0, false, "k.y", "5"},
        {"k.y", -1, 0, "", 0, 0.0, false, "", ""},
        {"zz", -1, 0, "", 0, 0.0, false, "", ""},
        {"s.x", -1, 0, "", 0, 0.0, false, "", ""},
        {"a.b.[3]", -1, 0, "", 0, 0.0, false, "", ""},
        {"a.b.[-1]", -1, 0, "", 0, 0.0, false, "", ""},
    };
    for (const Case& c : cases) {
        const std::string p = c.path;
        // Every row runs through both forms, so a difference between the plain and the wide
        // version of a read shows up under the path printed with it.
        const JsonBytes w = W(std::string_view(p));
        EXPECT_EQ(code(doc_.type_at(p)), c.type) << p;
        EXPECT_EQ(code(doc_.type_at_wide(w)), c.type) << p;
        EXPECT_EQ(doc_.count_at(p), c.count) << p;
        EXPECT_EQ(doc_.count_at_wide(w), c.count) << p;
        EXPECT_EQ(doc_.string_at(p), c.string) << p;
        EXPECT_EQ(doc_.string_at_wide(w), W(std::string_view(c.string))) << p;
        EXPECT_EQ(doc_.integer_at(p), c.integer) << p;
        EXPECT_EQ(doc_.integer_at_wide(w), c.integer) << p;
        EXPECT_DOUBLE_EQ(doc_.real_at(p), c.real) << p;
        EXPECT_DOUBLE_EQ(doc_.real_at_wide(w), c.real) << p;
        EXPECT_EQ(doc_.boolean_at(p), c.boolean) << p;
        EXPECT_EQ(doc_.boolean_at_wide(w), c.boolean) << p;
        EXPECT_EQ(doc_.key_at(p), c.key) << p;
        EXPECT_EQ(doc_.key_at_wide(w), W(std::string_view(c.key))) << p;
        EXPECT_EQ(doc_.text_form_at(p), c.text_form) << p;
        EXPECT_EQ(doc_.text_form_at_wide(w), W(std::string_view(c.text_form))) << p;
        // The empty path names the root for the other reads, but has_path answers false for it.
        EXPECT_EQ(doc_.has_path(p), c.type != -1 && !p.empty()) << p;
        EXPECT_EQ(doc_.has_path_wide(w), c.type != -1 && !p.empty()) << p;
    }
    // Reading added nothing.
    EXPECT_EQ(doc_.count_at(), 9);
    // The paths that lead nowhere must not have been created along the way, as node_at would do.
    EXPECT_EQ(doc_.to_text(), kFixture);
}

TEST_F(JsonDocumentFixture, TextOfNodesAndOfNothing) {
    EXPECT_EQ(doc_.to_text("a"), R"({"b":[10,20,{"c":"x"}]})");
    // Line ends are CR LF and objects break over lines, while an array stays on its line. The
    // array still counts as a level: its inner object closes at two tabs and its member stands at
    // three.
    EXPECT_EQ(doc_.to_text("a", true), "{\r\n\t\"b\":[10,20,{\r\n\t\t\t\"c\":\"x\"\r\n\t\t}]\r\n}");
    EXPECT_EQ(U(doc_.to_text_wide(W("a.b"))), u"[10,20,{\"c\":\"x\"}]");
    EXPECT_EQ(doc_.to_text("zz"), "");
    // The wide form of no text is a lone NUL unit, while the plain form is an empty string.
    EXPECT_EQ(doc_.to_text_wide(W("zz")), JsonBytes({0, 0}));
    EXPECT_EQ(doc_.to_text("r"), "2.9");
}

TEST_F(JsonDocumentFixture, ReturnedDocumentsShareTheTree) {
    JsonDocument member = doc_.member_at("a", "b");
    ASSERT_FALSE(member.is_empty());
    // The same node, not an equal one. The temporary document made here has given back its
    // reference by the end of the statement, so it does not show in the count below.
    EXPECT_EQ(member.root_node(), doc_.node_at("a.b").root_node());
    // Exactly one reference each: the container's and this document's.
    EXPECT_EQ(member.root_node()->ref_count.load(), 2);
    // Paths are relative to the document's own root, which here is the array "b". The write must
    // be visible through doc_ under the full path.
    EXPECT_TRUE(member.set_integer_at("[0]", 99));
    EXPECT_EQ(doc_.integer_at("a.b.[0]"), 99);

    JsonDocument parent = doc_.parent_at("a.b.[2]");
    EXPECT_EQ(parent.root_node(), member.root_node());
    EXPECT_EQ(doc_.child_at("a.b", 2).to_text(), R"({"c":"x"})");
    EXPECT_EQ(doc_.child_at("", 1).to_text(), "null");  // the second member in order
    // A string printed as JSON text keeps its quotes, unlike the result of string_at.
    EXPECT_EQ(U(doc_.member_at_wide(W("a.b.[2]"), W("c")).to_text_wide()), u"\"x\"");

    // The raw pointer outlives the two documents destroyed below. It stays valid because the tree
    // in doc_ still holds the node, as the final count of 1 shows.
    JsonNode* b = member.root_node();
    EXPECT_EQ(b->ref_count.load(), 3);  // the container, member and parent
    member.destroy();
    parent.destroy();
    EXPECT_TRUE(member.is_empty());
    EXPECT_EQ(b->ref_count.load(), 1);

    // The neutral documents.
    EXPECT_TRUE(doc_.parent_at().is_empty());
    // A root has no parent and a missing path has no node. Both come back as an empty document, so
    // a caller cannot tell them apart from the result.
    EXPECT_TRUE(doc_.parent_at("zz").is_empty());
    EXPECT_TRUE(doc_.member_at("s", "x").is_empty());
    EXPECT_TRUE(doc_.member_at("a", "zz").is_empty());
    EXPECT_TRUE(doc_.child_at("a.b", 3).is_empty());
    EXPECT_TRUE(doc_.child_at("s", 0).is_empty());
    EXPECT_TRUE(doc_.child_at("a.b", -1).is_empty());
}

TEST_F(JsonDocumentFixture, CopiesSeeEachOtherUntilLoad) {
    // A copy is a second handle on the same root, not a second tree. For an independent tree there
    // is clone_at.
    JsonDocument copy = doc_.copy();
    EXPECT_EQ(copy.root_node(), doc_.root_node());
    EXPECT_EQ(doc_.root_node()->ref_count.load(), 2);
    copy.set_string_at("s", "changed");
    EXPECT_EQ(doc_.string_at("s"), "changed");
    // parse refills the shared root in place.
    EXPECT_TRUE(copy.parse(R"({"p":1})"));
    EXPECT_EQ(doc_.to_text(), R"({"p":1})");
    // load starts a new tree; the other keeps the old one.
    EXPECT_TRUE(copy.load(R"({"q":2})"));
    EXPECT_EQ(copy.to_text(), R"({"q":2})");
    EXPECT_EQ(doc_.to_text(), R"({"p":1})");
    // By loading, copy gave up its reference to the old root, so the count is back from 2 to 1.
    EXPECT_EQ(doc_.root_node()->ref_count.load(), 1);
}

TEST_F(JsonDocumentFixture, KeysAndChildrenArrays) {
    std::vector<std::string> keys = {"old"};
    // The array is replaced and not added to, so "old" is gone. Keys come back as they are, "k.y"
    // without the backslash a path would need.
    EXPECT_EQ(doc_.keys_at("", keys), 9);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "n", "s", "r", "m", "i", "t", "d", "k.y"}));
    std::vector<JsonBytes> wide_keys;
    EXPECT_EQ(doc_.keys_at_wide(W("a"), wide_keys), 1);
    EXPECT_EQ(wide_keys, std::vector<JsonBytes>{W("b")});

    // A string node leaves the array as it was; an empty object empties it.
    EXPECT_EQ(doc_.keys_at("s", keys), 0);
    EXPECT_EQ(keys.size(), 9u);
    // A result of 0 alone does not say whether the array was emptied or left with its earlier
    // content, so callers must not read the old entries after it.
    EXPECT_EQ(doc_.keys_at("zz", keys), 0);
    EXPECT_EQ(keys.size(), 9u);
    ASSERT_TRUE(doc_.set_member("", "e", doc_.new_object()));
    EXPECT_EQ(doc_.keys_at("e", keys), 0);
    EXPECT_TRUE(keys.empty());

    // Starting with more entries than there are children shows that the array is also cut down,
    // from 5 to 3.
    std::vector<JsonDocument> children(5);
    EXPECT_EQ(doc_.children_at("a.b", children), 3);
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0].to_text(), "10");
    EXPECT_EQ(children[2].to_text(), R"({"c":"x"})");
    EXPECT_EQ(children[2].root_node()->ref_count.load(), 2);
    // The entries share their nodes with the tree, so a write through one changes the document.
    children[1].set_integer_at("", 21);
    EXPECT_EQ(doc_.integer_at("a.b.[1]"), 21);

    // No children: the array stays as it was.
    ASSERT_TRUE(doc_.set_member("", "z", doc_.new_array()));
    // Here an empty container leaves the array alone, unlike keys_at, which empties it for an
    // empty object.
    EXPECT_EQ(doc_.children_at("z", children), 0);
    EXPECT_EQ(doc_.children_at("s", children), 0);
    EXPECT_EQ(doc_.children_at_wide(W("zz"), children), 0);
    EXPECT_EQ(children.size(), 3u);
    // The nine members of the fixture plus "e" and "z" added above.
    EXPECT_EQ(doc_.children_at_wide(W(""), children), 11);
    EXPECT_EQ(children[1].to_text(), "null");
}

TEST(JsonDocumentTest, NewDocumentsAreNewNodes) {
    JsonDocument doc;
    struct Case {
        JsonDocument made;
        std::string text;
        int type;
    };
    // Each made document holds the only reference to its node. The text column is JSON output, so
    // a slash appears as \/ and a quote as \".
    const Case cases[] = {
        {doc.new_object(), "{}", 6},
        {doc.new_array(), "[]", 5},
        {doc.new_null(), "null", 0},
        {doc.new_boolean(true), "true", 3},
        {doc.new_boolean(false), "false", 3},
        {doc.new_string(gbk("中/")), "\"" + gbk("中") + "\\/\"", 4},
        {doc.new_string_wide(W(u"x\"")), "\"x\\\"\"", 4},
        {doc.new_real(0.5), "0.5", 1},
        {doc.new_integer(-7), "-7", 2},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.made.is_empty());
        EXPECT_EQ(code(c.made.type_at()), c.type);
        EXPECT_EQ(c.made.root_node()->ref_count.load(), 1);
        EXPECT_EQ(c.made.to_text(), c.text);
    }
    // Reading the value gives the plain slash back, since the escape exists only in the JSON text.
    // Index 5 is the code page 936 string.
    EXPECT_EQ(cases[5].made.string_at_wide(), W(u"\u4e2d/"));
    EXPECT_TRUE(doc.is_empty());  // making documents leaves this one alone
}

TEST(JsonDocumentTest, ParsingAndLoading) {
    JsonDocument doc;
    // parse gives an empty document a root; the lenient parser takes bare keys.
    EXPECT_TRUE(doc.parse("{a:1}"));
    EXPECT_EQ(doc.to_text(), R"({"a":1})");
    // parse_wide is strict: a bare key fails and the root is left emptied.
    EXPECT_FALSE(doc.parse_wide(W("{a:1}")));
    EXPECT_EQ(doc.to_text(), "{}");
    EXPECT_FALSE(doc.is_empty());
    // A successful parse may change the root's kind, here from object to array.
    EXPECT_TRUE(doc.parse_wide(W("[1,2]")));
    EXPECT_EQ(doc.to_text(), "[1,2]");
    // A failed parse keeps the root's kind.
    EXPECT_FALSE(doc.parse("[1,]"));
    EXPECT_EQ(doc.to_text(), "[]");
    // The empty text leaves the root as it was.
    EXPECT_TRUE(doc.parse("[3]"));
    // Empty text counts as success for parse and changes nothing, while load without text starts
    // an empty object.
    EXPECT_TRUE(doc.parse(""));
    EXPECT_EQ(doc.to_text(), "[3]");

    EXPECT_TRUE(doc.load());
    EXPECT_EQ(doc.to_text(), "{}");
    EXPECT_FALSE(doc.load("{a:1}"));  // load is strict
    EXPECT_EQ(doc.to_text(), "{}");
    EXPECT_TRUE(doc.load_wide(W(R"({"w":"\u00e9"})"), true));
    EXPECT_EQ(doc.string_at_wide(W("w")), W(u"\u00e9"));
    EXPECT_TRUE(doc.load_wide(W(R"({"w":"\u00e9"})"), false));
    EXPECT_EQ(doc.string_at("w"), "\\u00e9");
    EXPECT_TRUE(doc.load_wide());
    EXPECT_EQ(doc.to_text(), "{}");

    // Plain text ends at its first NUL byte.
    EXPECT_TRUE(doc.parse(std::string("{\"a\":1}\0{\"b\":2}", 15)));
    EXPECT_EQ(doc.to_text(), R"({"a":1})");

    // A JSONP answer parses as its object.
    EXPECT_TRUE(doc.parse(R"(callback({"retcode":20000000,"data":{"alt":"ALT"}}))", true));
    EXPECT_TRUE(doc.has_path("data.alt"));
    EXPECT_EQ(doc.integer_at("retcode"), 20000000);
}

TEST(JsonDocumentTest, CodePage936AtTheBoundary) {
    JsonDocument doc;
    // Service answers carry \u escapes; plain results come back as code page 936.
    ASSERT_TRUE(doc.parse(R"({"data":{"caption":"\u76f8\u518c","\u540d":"v"}})", true));
    // One value is read in two encodings, as code page 936 here and as UTF-16 in the next check.
    EXPECT_EQ(doc.string_at("data.caption"), gbk("相册"));
    EXPECT_EQ(doc.string_at_wide(W("data.caption")), W(u"\u76f8\u518c"));
    EXPECT_EQ(doc.string_at("data." + gbk("名")), "v");
    EXPECT_EQ(doc.member_at("data", gbk("名")).to_text(), "\"v\"");
    EXPECT_EQ(doc.key_at("data.[1]"), gbk("名"));
    std::vector<std::string> keys;
    doc.keys_at("data", keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"caption", gbk("名")}));
    EXPECT_EQ(doc.to_text("data"),
              "{\"caption\":\"" + gbk("相册") + "\",\"" + gbk("名") + "\":\"v\"}");

    // Code page 936 text parses directly, and its second bytes never count as backslashes
    // in a path (0x5C is a valid trail byte).
    const std::string key = "\x95\x5c";  // one double-byte character ending in 0x5C
    // Here the text itself is code page 936. Were the 0x5C byte taken as an escape, either the
    // JSON string or the path step would end in the wrong place, so both parsing and lookup depend
    // on reading the two bytes as one character.
    JsonDocument plain;
    ASSERT_TRUE(plain.parse("{\"" + gbk("中文") + "\":{\"" + key + "\":1}}"));
    EXPECT_EQ(plain.integer_at(gbk("中文") + "." + key), 1);
    // The write must find the same member and replace the number with a string, not create a
    // second key.
    EXPECT_TRUE(plain.set_string_at(gbk("中文") + "." + key, gbk("值")));
    EXPECT_EQ(plain.string_at(gbk("中文") + "." + key), gbk("值"));
}

TEST(JsonDocumentTest, WideArgumentsEndAtTheirFirstNulUnit) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(R"({"a":{"b":1},"ab":2})"));
    // Units are little-endian, low byte first, so these four bytes spell "ab", whose value is 2.
    JsonBytes no_nul = {'a', 0, 'b', 0};  // no terminator: every unit is read
    EXPECT_EQ(doc.integer_at_wide(no_nul), 2);
    // Reading stops after "a", and the "b" behind the NUL does not count. That gives the object
    // with kind 6 and not the member "ab".
    JsonBytes inner_nul = {'a', 0, 0, 0, 'b', 0, 0, 0};
    EXPECT_EQ(code(doc.type_at_wide(inner_nul)), 6);  // "a"
    JsonBytes odd = {'a', 0, 'b'};                    // a dangling byte is no unit
    EXPECT_EQ(code(doc.type_at_wide(odd)), 6);
    // The root is an object and has no integer value, hence 0. The count of 2 in the next check
    // confirms that the root was reached.
    EXPECT_EQ(doc.integer_at_wide({}), 0);  // the empty path names the root
    EXPECT_EQ(doc.count_at_wide({}), 2);
}

TEST(JsonDocumentTest, EmptyDocumentGivesNeutralResults) {
    JsonDocument doc;
    EXPECT_TRUE(doc.is_empty());
    EXPECT_EQ(doc.root_node(), nullptr);
    EXPECT_EQ(code(doc.type_at()), -1);
    EXPECT_EQ(doc.count_at(), 0);
    EXPECT_EQ(doc.to_text(), "");
    EXPECT_EQ(doc.to_text_wide(), JsonBytes({0, 0}));
    EXPECT_EQ(doc.string_at(), "");
    // Wide results are never a vector without bytes: even an empty document returns the
    // terminating unit.
    EXPECT_EQ(doc.string_at_wide(), JsonBytes({0, 0}));
    EXPECT_EQ(doc.key_at_wide(), JsonBytes({0, 0}));
    EXPECT_EQ(doc.integer_at(), 0);
    EXPECT_EQ(doc.real_at(), 0.0);
    EXPECT_FALSE(doc.boolean_at());
    EXPECT_FALSE(doc.has_path("a"));
    std::vector<std::string> keys = {"kept"};
    // No root means no children to list, so the array keeps its entry.
    EXPECT_EQ(doc.keys_at("", keys), 0);
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_TRUE(doc.parent_at().is_empty());
    // On a document with a root, node_at would create the missing member. Without one it has
    // nothing to create it in and returns an empty document.
    EXPECT_TRUE(doc.node_at("a").is_empty());
    EXPECT_TRUE(doc.clone_at().is_empty());
    EXPECT_TRUE(doc.is_empty());  // making needs a root: none was created
}

TEST(JsonDocumentTest, NodeAtMakesAndCloneAtCopies) {
    JsonDocument doc;
    ASSERT_TRUE(doc.load());
    // The path is made on the way: "a" is added as a member, becomes an array and is filled with
    // nulls up to index 2. The returned document shares the last of them, so the write below lands
    // in doc.
    JsonDocument third = doc.node_at("a.[2]");
    ASSERT_FALSE(third.is_empty());
    EXPECT_EQ(doc.to_text(), R"({"a":[null,null,null]})");
    third.set_string_at("", "z");
    EXPECT_EQ(doc.to_text(), R"({"a":[null,null,"z"]})");
    EXPECT_TRUE(doc.node_at("a.[-1]").is_empty());
    // The steps are made one after another. "b" already exists when its index is refused, so the
    // failed call still leaves "b":null behind.
    EXPECT_TRUE(doc.node_at("b.[2000000000]").is_empty());  // no memory flood
    EXPECT_EQ(doc.to_text(), R"({"a":[null,null,"z"],"b":null})");

    JsonDocument copy = doc.clone_at("a");
    EXPECT_EQ(copy.to_text(), R"([null,null,"z"])");
    // The clone stands alone, with neither parent nor key, and writes to it do not reach the
    // source.
    EXPECT_TRUE(copy.parent_at().is_empty());
    EXPECT_TRUE(copy.key_at().empty());
    copy.set_integer_at("[0]", 1);
    EXPECT_EQ(doc.to_text("a"), R"([null,null,"z"])");
    // clone_at makes its path, so the source gains the member.
    EXPECT_EQ(doc.clone_at("q").to_text(), "null");
    EXPECT_TRUE(doc.has_path("q"));
}

TEST(JsonDocumentTest, AdoptRootHoldsItsOwnReference) {
    JsonDocument source;
    ASSERT_TRUE(source.parse(R"({"a":[1]})"));
    // The temporary document is gone after this line, and the pointer stays valid only through the
    // tree of source, with a count of 1.
    JsonNode* a = source.node_at("a").root_node();
    JsonDocument doc;
    doc.adopt_root(a);
    EXPECT_EQ(a->ref_count.load(), 2);
    doc.adopt_root(nullptr);  // nothing changes
    EXPECT_EQ(doc.root_node(), a);
    doc.adopt_root(a);  // the same node again keeps one reference
    EXPECT_EQ(a->ref_count.load(), 2);
    // Clearing frees the tree around the node. The array itself survives because doc holds its own
    // reference, which is now the only one.
    source.clear();
    EXPECT_EQ(doc.to_text(), "[1]");
    EXPECT_EQ(a->ref_count.load(), 1);
    EXPECT_TRUE(doc.parent_at().is_empty());  // its container is gone
}

TEST(JsonDocumentTest, AlbumListAsTheProgramReadsIt) {
    JsonDocument doc;
    // The two entries differ on purpose: "type" is a string in one and a number in the other, and
    // the second photo count does not fit in 32 bits.
    ASSERT_TRUE(doc.parse(
        R"({"result":true,"data":{"total":2,"album_list":[)"
        R"({"album_id":"3958","caption":"\u5934\u50cf\u76f8\u518c","type":"3","count":{"photos":12},"created_at":"2020-01-02"},)"
        R"({"album_id":"4011","caption":"a\/b","type":18,"count":{"photos":1234567890123},"created_at":"2021"}]}})",
        true));
    const std::string list = "data.album_list";
    ASSERT_EQ(doc.count_at(list), 2);
    EXPECT_EQ(doc.string_at(list + ".[0].caption"), gbk("头像相册"));
    EXPECT_EQ(doc.integer_at(list + ".[0].count.photos"), 12);
    // The index may follow the name directly or after a dot, and both spellings lead to the same
    // element.
    EXPECT_EQ(doc.integer_at(list + "[1].count.photos"), 1234567890123);
    EXPECT_EQ(doc.string_at(list + ".[1].caption"), "a/b");
    // A number is not turned into text by string_at, so a caller that meets both kinds of "type"
    // has to ask for the integer as well.
    EXPECT_EQ(doc.string_at(list + ".[1].type"), "");
    EXPECT_EQ(doc.integer_at(list + ".[1].type"), 18);
    EXPECT_EQ(doc.string_at(list + ".[0].album_id"), "3958");
    EXPECT_EQ(doc.integer_at("data.total"), 2);
    EXPECT_FALSE(doc.has_path(list + ".[2]"));
    // A body that is no JSON empties the root: counts 0, strings "".
    EXPECT_FALSE(doc.parse("<html>busy</html>", true) && doc.count_at(list) != 0);
    EXPECT_EQ(doc.count_at(list), 0);
    EXPECT_EQ(doc.string_at(list + ".[0].caption"), "");
}

TEST(JsonDocumentTest, SharedDocumentReadFromSeveralThreads) {
    JsonDocument shared;
    std::string text = R"({"data":{"photo_list":[)";
    // Each entry carries its index in the name and one of four hosts, from i % 4, so a thread that
    // reads the wrong entry notices it.
    for (int i = 0; i < 200; ++i) {
        if (i) text += ',';
        text += R"({"pic_name":"p)" + std::to_string(i) + R"(.jpg","pic_host":"https:\/\/h)" +
                std::to_string(i % 4) + R"(.example"})";
    }
    text += "]}}";
    ASSERT_TRUE(shared.parse(text, true));
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop goes on changing it while the
        // thread runs. The other two are shared by reference and live until after the joins.
        threads.emplace_back([&shared, &mismatches, t] {
            // The threads only read the tree. What they change at the same time are the counts of
            // the root and, through child_at below, of the same 200 entries.
            JsonDocument mine = shared.copy();  // reference counts change across threads
            for (int i = 0; i < 200; ++i) {
                std::string base = "data.photo_list.[" + std::to_string(i) + "]";
                // Mismatches are added up in an atomic and checked once after the joins.
                if (mine.string_at(base + ".pic_name") != "p" + std::to_string(i) + ".jpg")
                    ++mismatches;
                JsonDocument photo = mine.child_at("data.photo_list", i);
                if (photo.string_at("pic_host") !=
                    "https://h" + std::to_string(i % 4) + ".example") {
                    ++mismatches;
                }
                if (t == 0 && mine.count_at("data.photo_list") != 200) ++mismatches;
            }
        });
    }
    // All threads must be joined before shared and mismatches go out of scope, and before the
    // final count is read.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Each thread's copy has given back its reference, so only shared holds the root. An increment
    // or decrement lost between threads would leave another number here.
    EXPECT_EQ(shared.root_node()->ref_count.load(), 1);
}

}  // namespace
}  // namespace albarra
