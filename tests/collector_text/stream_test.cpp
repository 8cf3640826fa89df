// The "Adodb.Stream" stand-in: the member rules that the charset conversion relies on.
#include "platform/com/stream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::com::AdodbStream;
using platform::com::kStreamTypeBinary;
using platform::com::kStreamTypeText;

TEST(AdodbStream, MembersNeedAnOpenStreamOfTheRightType) {
    AdodbStream s;
    EXPECT_EQ(s.Type(), kStreamTypeText);
    EXPECT_EQ(s.Charset(), "Unicode");
    EXPECT_FALSE(s.Write("x"));  // not open
    EXPECT_FALSE(s.Close());
    EXPECT_FALSE(s.SetPosition(0));
    ASSERT_TRUE(s.Open());
    EXPECT_FALSE(s.Open());      // already open
    EXPECT_FALSE(s.Write("x"));  // text stream
    ASSERT_TRUE(s.SetType(kStreamTypeBinary));
    EXPECT_FALSE(s.WriteText("x"));  // binary stream
    EXPECT_EQ(s.ReadText(), "");
    EXPECT_FALSE(s.SetType(3));
    ASSERT_TRUE(s.Write("abc"));
    EXPECT_EQ(s.Position(), 3);
    EXPECT_FALSE(s.SetType(kStreamTypeText));  // only at position 0
    EXPECT_FALSE(s.SetCharset("GBK"));         // only at position 0
    EXPECT_FALSE(s.SetPosition(4));            // beyond the end
    EXPECT_FALSE(s.SetPosition(-1));
    ASSERT_TRUE(s.SetPosition(1));
    EXPECT_EQ(s.Read(1), "b");
    EXPECT_EQ(s.Read(), "c");
    EXPECT_EQ(s.Read(), "");
    ASSERT_TRUE(s.Close());
    EXPECT_EQ(s.Size(), 0);
}

TEST(AdodbStream, WriteOverwritesFromThePosition) {
    AdodbStream s;
    ASSERT_TRUE(s.SetType(kStreamTypeBinary));
    ASSERT_TRUE(s.Open());
    ASSERT_TRUE(s.Write("abcdef"));
    ASSERT_TRUE(s.SetPosition(2));
    ASSERT_TRUE(s.Write("XY"));
    ASSERT_TRUE(s.SetPosition(5));
    ASSERT_TRUE(s.Write("123"));
    ASSERT_TRUE(s.SetPosition(0));
    EXPECT_EQ(s.Read(), "abXYe123");
}

TEST(AdodbStream, TextMembersUseTheCharsetAndItsByteOrderMark) {
    struct Case {
        const char* charset;
        std::string encoded;  // of the GBK text "a中"
    };
    const Case cases[] = {
        {"utf-8",
         "\xEF\xBB\xBF"
         "a\xE4\xB8\xAD"},
        {"Unicode", std::string("\xFF\xFE"
                                "a\0\x2D\x4E",
                                6)},
        {"GBK", "a\xD6\xD0"},
    };
    for (const Case& c : cases) {
        AdodbStream s;
        ASSERT_TRUE(s.Open());
        ASSERT_TRUE(s.SetCharset(c.charset)) << c.charset;
        ASSERT_TRUE(s.WriteText("a\xD6\xD0"));
        ASSERT_TRUE(s.SetPosition(0));
        EXPECT_EQ(s.ReadText(), "a\xD6\xD0") << c.charset;  // the mark is not text
        ASSERT_TRUE(s.SetPosition(0));
        ASSERT_TRUE(s.SetType(kStreamTypeBinary));
        EXPECT_EQ(s.Read(), c.encoded) << c.charset;
    }
}

TEST(AdodbStream, UnknownCharsetRefused) {
    AdodbStream s;
    ASSERT_TRUE(s.Open());
    EXPECT_FALSE(s.SetCharset("no-such-charset"));
    EXPECT_FALSE(s.SetCharset("UTF-8//IGNORE"));
    EXPECT_EQ(s.Charset(), "Unicode");
}

}  // namespace
