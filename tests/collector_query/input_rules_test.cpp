// The pure rules of the dispatch and lookup: what counts as a number, how a value enters a
// URL, which header line is the Location.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "collector/query/dispatch.h"
#include "collector/query/lookup.h"
#include "collector/state/gbk.h"

namespace quivero {
namespace {

TEST(IsAllDigits, AcceptsPlainSignedDecimalsWithin64Bits) {
    struct Case {
        std::string text;
        bool number;
    };
    const Case cases[] = {
        {"7012345678901234567", true},
        {"9223372036854775807", true},   // the largest signed 64-bit value
        {"9223372036854775808", false},  // one above: 19 digits, yet no 64-bit number
        {"9999999999999999999", false},
        {"18446744073709551616", false},  // 2^64 would wrap to 0
        {"-9223372036854775808", true},
        {"-9223372036854775809", false},
        {"12345678901", true},
        {"0", true},
        {"-12", true},
        {"0123", false},
        {"-0", false},
        {"-012", false},
        {"+12", false},
        {"-", false},
        {"", false},
        {"a", false},  // one non-digit byte is not the number 0
        {"12a", false},
        {"1 2", false},
        {"  123  ", true},                    // spaces around are trimmed
        {gbk("\xE3\x80\x80") + "123", true},  // so is the full-width space
        {"\t123", false},                     // a tab is not
        {gbk("１２"), false},                 // full-width digits
        {"douyin", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_all_digits(c.text), c.number) << '"' << c.text << '"';
    }
}

TEST(EncodeUrlPart, KeepsIdsAndUrisAndEncodesEverythingElse) {
    struct Case {
        std::string value;
        std::string encoded;
    };
    const Case cases[] = {
        {"7012345678901234567", "7012345678901234567"},
        {"v0200fa40000brg8h5hh3ccl1jtvi3rg", "v0200fa40000brg8h5hh3ccl1jtvi3rg"},
        {"tos-cn-ve-15_a.b~c", "tos-cn-ve-15_a.b~c"},
        {"", ""},
        {".", "%2E"},
        {"..", "%2E%2E"},
        {"...", "..."},
        {"a/../b", "a%2F..%2Fb"},
        {"1&dytk=x", "1%26dytk%3Dx"},
        {"1?a#b", "1%3Fa%23b"},
        {"a b+c%", "a%20b%2Bc%25"},
        {"1\r\nHost: x", "1%0D%0AHost%3A%20x"},
        {std::string("a\0b", 3), "a%00b"},
        {gbk("抖音"), "%B6%B6%D2%F4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode_url_part(c.value), c.encoded) << c.value;
    }
}

TEST(LocationHeader, IsTheLineNamedLocation) {
    struct Case {
        const char* headers;
        std::optional<std::string> location;
    };
    const Case cases[] = {
        {"Content-Type: text/html\r\nLocation: https://a.example/x\r\n", "https://a.example/x"},
        {"Content-Location: https://a.example/wrong\r\nLocation: https://a.example/x\r\n",
         "https://a.example/x"},
        {"Content-Location: https://a.example/wrong\r\n", std::nullopt},
        {"X-Location: https://a.example/wrong\r\n", std::nullopt},
        {"Link: <x>; Location: https://a.example/wrong\r\n", std::nullopt},
        {"location: https://a.example/x\r\n", "https://a.example/x"},
        {"Location:https://a.example/x\r\n", "https://a.example/x"},
        {"Location: /relative/path \r\n", "/relative/path"},
        {"Location: \r\n", ""},
        {"Location: https://a.example/first\r\nLocation: https://a.example/second\r\n",
         "https://a.example/first"},
        {"Location: https://a.example/x", "https://a.example/x"},  // no final CR-LF
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(location_header(c.headers), c.location) << c.headers;
    }
}

}  // namespace
}  // namespace quivero
