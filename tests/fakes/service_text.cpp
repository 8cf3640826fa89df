/*
 * Text helpers for fake services: reading values from a query, writing JSON strings in pure ASCII,
 * and forming 200 replies with a content type. Both query readers share find_value(), which splits
 * the raw text first and leaves any decoding of the value to its caller. The functions keep no
 * state between calls.
 */
#include "tests/fakes/service_text.h"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace fakes {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string hex4(unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04x", value & 0xFFFFu);
    return buffer;
}

// The name and the value of the first pair of `query` whose name (decoded or not) is `key`.
std::optional<std::string_view> find_value(std::string_view query, std::string_view key,
                                           bool decode) {
    // The returned view points into the caller's query text. A name without '=' counts as present
    // with an empty value, so "a&b=1" gives "" for a and nullopt for c. Only the first '=' splits,
    // so "u=a=b" gives "a=b".
    while (true) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t eq = pair.find('=');
        const std::string_view name = pair.substr(0, eq);
        if (decode ? percent_decode(name) == key : name == key)
            return eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
        if (amp == std::string_view::npos) return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

Reply typed_reply(std::string body, const char* type, HeaderList extra) {
    HeaderList headers{{"Content-Type", type}};
    headers.insert(headers.end(), std::make_move_iterator(extra.begin()),
                   std::make_move_iterator(extra.end()));
    return text_reply(200, std::move(body), std::move(headers));
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' without two hex digits after it stays as it is: "%41+b" becomes "A b", while "%4"
        // is unchanged.
        if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
            hex_digit(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
            i += 2;
        } else if (text[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Decoding comes after the split, so an escaped '&' does not cut the value: "q=a%26b" gives "a&b"
// here and "a%26b" from raw_query_value().
std::optional<std::string> query_value(std::string_view query, std::string_view key) {
    const std::optional<std::string_view> value = find_value(query, key, true);
    if (!value) return std::nullopt;
    return percent_decode(*value);
}

std::optional<std::string> raw_query_value(std::string_view query, std::string_view key) {
    const std::optional<std::string_view> value = find_value(query, key, false);
    if (!value) return std::nullopt;
    return std::string(*value);
}

std::string json_ascii_string(std::string_view utf8) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            if (c == '"' || c == '\\') {
                out.push_back('\\');
                out.push_back(static_cast<char>(c));
            } else if (c < 0x20 || c == 0x7F) {
                out += "\\u" + hex4(c);
            } else {
                out.push_back(static_cast<char>(c));
            }
            ++i;
            continue;
        }
        const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // A stray continuation byte or a sequence cut off by the end gives one replacement
        // character, and reading resumes at the next byte.
        if (extra == 0 || i + static_cast<std::size_t>(extra) >= utf8.size()) {
            out += "\\ufffd";  // a broken sequence
            ++i;
            continue;
        }
        std::uint32_t cp = extra == 3 ? c & 0x07u : extra == 2 ? c & 0x0Fu : c & 0x1Fu;
        for (int k = 1; k <= extra; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        i += static_cast<std::size_t>(extra) + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += "\\u" + hex4(0xD800 + (cp >> 10)) + "\\u" + hex4(0xDC00 + (cp & 0x3FF));
        } else {
            out += "\\u" + hex4(cp);
        }
    }
    return out + "\"";
}

Reply json_reply(std::string body, HeaderList extra) {
    return typed_reply(std::move(body), "application/json; charset=utf-8", std::move(extra));
}

Reply html_reply(std::string body, HeaderList extra) {
    return typed_reply(std::move(body), "text/html; charset=utf-8", std::move(extra));
}

}  // namespace fakes
