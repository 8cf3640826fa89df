// The client's text rules over raw response headers and the cookie jar.
#include "downloader/http/header_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace albarra;

const std::string kStatus = "HTTP/1.1 200 OK\r\n";

TEST(SetCookieItems, WalkTheHeadersInOrder) {
    struct Case {
        const char* name;
        std::string raw;
        std::vector<std::string> items;
        std::string joined;  // collect_cookies
    };
    const Case cases[] = {
        {"attributes cut at ';'",
         kStatus + "Set-Cookie: a=1; Path=/; HttpOnly\r\nSet-Cookie: b=2\r\n\r\n",
         {"a=1", "b=2"},
         "a=1; b=2"},
        {"lower-case name counts", kStatus + "set-cookie:c=3\r\n\r\n", {"c=3"}, "c=3"},
        {"deleted markers skipped, other cases kept",
         kStatus + "Set-Cookie: x=deleted\r\nSet-Cookie: y=DELETED\r\nSet-Cookie: z=Deleted\r\n"
                   "Set-Cookie: w=DeLeTeD\r\n\r\n",
         {"x=deleted", "y=DELETED", "z=Deleted", "w=DeLeTeD"},
         "w=DeLeTeD"},
        {"item without '=' kept by collect",
         kStatus + "Set-Cookie: flag\r\nSet-Cookie: a=1\r\n\r\n",
         {"flag", "a=1"},
         "flag; a=1"},
        {"duplicates keep their order",
         kStatus + "Set-Cookie: a=1\r\nSet-Cookie: a=2\r\n\r\n",
         {"a=1", "a=2"},
         "a=1; a=2"},
        {"a last line without CR LF ends the walk",
         kStatus + "Set-Cookie: a=1\r\nSet-Cookie: b=2",
         {"a=1"},
         "a=1"},
        {"only at the start of a line",
         kStatus + "X-Set-Cookie: no=1\r\nX-Note: Set-Cookie: no=2\r\nSet-Cookie: yes=3\r\n\r\n",
         {"yes=3"},
         "yes=3"},
        {"leading blanks dropped, full-width too",
         kStatus + "Set-Cookie:   \xA1\xA1k=v\r\n\r\n",
         {"k=v"},
         "k=v"},
        {"none", kStatus + "Content-Type: text/html\r\n\r\n", {}, ""},
        {"empty headers", "", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(set_cookie_items(c.raw), c.items);
        EXPECT_EQ(collect_cookies(c.raw), c.joined);
        EXPECT_EQ(collect_cookies(c.raw), c.joined);  // depends only on the text
    }
}

TEST(SetCookieItems, OneCookieByName) {
    const std::string raw = kStatus +
                            "Set-Cookie: SUB=abc; path=/\r\nset-cookie:tid=9\r\n"
                            "Set-Cookie: gone=deleted\r\nSet-Cookie: sp= x \r\n\r\n";
    struct Case {
        const char* name;
        std::string expected;
    };
    const Case cases[] = {
        {"SUB", "abc"}, {"sub", "abc"}, {"tid", "9"}, {"gone", "deleted"},
        {"sp", " x "},  {"SU", ""},     {"none", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(collect_cookie(raw, c.name), c.expected);
    }
    EXPECT_EQ(collect_cookie(kStatus + "Set-Cookie: a=1", "a"), "");  // no CR LF after it
}

TEST(ResponseHeaderText, ValuesLengthsAndLocations) {
    const std::string raw = kStatus +
                            "X-Content-Length: -2\r\nContent-Length:  1234\r\n"
                            "content-type: text/plain\r\nLocation:  /next?a=1 \r\n"
                            "X-Empty:\r\n\r\n";
    EXPECT_EQ(header_value(raw, "Content-Type"), "text/plain");
    EXPECT_EQ(header_value(raw, "content-length"), "1234");
    EXPECT_EQ(header_value(raw, "X-Empty"), "");
    EXPECT_EQ(header_value(raw, "Type"), "");             // never inside another name
    EXPECT_EQ(header_value(raw, "HTTP/1.1 200 OK"), "");  // never the status line
    EXPECT_EQ(header_content_length(raw), 1234);
    EXPECT_EQ(header_location(raw), "/next?a=1");

    struct Case {
        const char* value;
        int length;
    };
    const Case lengths[] = {
        {"0", -1}, {"-5", -1}, {"abc", -1}, {"99999999999", -1}, {"2147483647", 2147483647},
        {"7", 7},  {"+7", -1}};
    for (const Case& c : lengths) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(header_content_length(kStatus + "Content-Length: " + c.value + "\r\n\r\n"),
                  c.length);
    }
    EXPECT_EQ(header_content_length(kStatus + "\r\n"), -1);
    EXPECT_EQ(header_content_length(kStatus + "X-Content-Length: 5\r\n\r\n"), -1);
}

TEST(CookieJar, FramingAndLookup) {
    struct Case {
        const char* given;
        const char* jar;
        const char* plain;
    };
    const Case cases[] = {
        {"a=1", "; a=1; ", "a=1"},
        {"; a=1;", "; a=1; ", "a=1"},
        {"; a=1; b=2; ", "; a=1; b=2; ", "a=1; b=2"},
        {"a=1 ", "; a=1; ", "a=1"},  // the jar always ends in "; "
        {"", "; ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(frame_jar(c.given), c.jar);
        EXPECT_EQ(unframe_jar(frame_jar(c.given)), c.plain);
    }
    const std::string jar = "; abc=1; ab=2; e=; ";
    EXPECT_EQ(jar_value(jar, "ab", false), "2");
    EXPECT_EQ(jar_value(jar, "ab", true), "ab=2");
    EXPECT_EQ(jar_value(jar, "abc", false), "1");
    EXPECT_EQ(jar_value(jar, "e", false), "");
    EXPECT_EQ(jar_value(jar, "b", false), "");
    EXPECT_EQ(jar_value(jar, "", true), "");
}

TEST(CookieJar, MergeDeleteAndCapture) {
    struct Case {
        const char* name;
        std::string jar;
        enum { merge, remove, capture_keep, capture_final } op;
        std::string argument;  // text, names, or raw headers
        bool changed;
        std::string after;
    };
    const Case cases[] = {
        {"merge replaces and appends in order", "; a=1; b=2; ", Case::merge, "a=2; c=3", true,
         "; a=2; b=2; c=3; "},
        {"merge drops leading blanks, skips pieces without '='", "; ", Case::merge,
         "  x=1;flag; y=", true, "; x=1; y=; "},
        {"merge of nothing", "; a=1; ", Case::merge, "", false, "; a=1; "},
        {"delete by name and by name=value", "; a=1; b=2; c=3; ", Case::remove, "a; c=9", true,
         "; b=2; "},
        {"delete never matches a longer name", "; abc=1; ", Case::remove, "ab", false, "; abc=1; "},
        {"delete of nothing", "; a=1; ", Case::remove, "", false, "; a=1; "},
        {"keep: an empty value leaves the jar's", "; sid=x; ", Case::capture_keep,
         kStatus + "Set-Cookie: sid=\r\n\r\n", false, "; sid=x; "},
        {"final: an empty value replaces", "; sid=x; ", Case::capture_final,
         kStatus + "Set-Cookie: sid=\r\n\r\n", true, "; sid=; "},
        {"keep: a deleted marker leaves the entry", "; sid=x; ", Case::capture_keep,
         kStatus + "Set-Cookie: sid=deleted\r\n\r\n", false, "; sid=x; "},
        {"final: a deleted marker removes the entry", "; a=0; sid=x; ", Case::capture_final,
         kStatus + "Set-Cookie: sid=deleted\r\n\r\n", true, "; a=0; "},
        {"a new cookie already deleted is not stored", "; ", Case::capture_final,
         kStatus +
             "Set-Cookie: n=deleted\r\nSet-Cookie: m=1; path=/\r\nSet-Cookie: nameless\r\n\r\n",
         true, "; m=1; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string jar = c.jar;
        bool changed = false;
        switch (c.op) {
            case Case::merge:
                changed = jar_merge(jar, c.argument);
                break;
            case Case::remove:
                changed = jar_delete(jar, c.argument);
                break;
            case Case::capture_keep:
                changed = jar_capture(jar, c.argument, true);
                break;
            case Case::capture_final:
                changed = jar_capture(jar, c.argument, false);
                break;
        }
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(jar, c.after);
    }
}

}  // namespace
