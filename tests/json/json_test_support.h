#pragma once
// Helpers of the JSON model tests: a compact rendering of a tree that does not depend on the
// serialiser, parse shorthands, and UTF-8 literals as UTF-16.

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "downloader/json/node.h"
#include "downloader/json/parser.h"

namespace albarra {
inline void PrintTo(JsonParseStatus status, std::ostream* os) { *os << static_cast<int>(status); }
inline void PrintTo(JsonNodeType type, std::ostream* os) { *os << static_cast<int>(type); }
}  // namespace albarra

namespace json_test {

using namespace albarra;

inline std::string narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            char buffer[12];
            std::snprintf(buffer, sizeof buffer, "<U+%04X>", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out;
}

inline std::u16string wide(std::string_view ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// {"k":v,...} / [v,...]; numbers from their values, raw tokens as stored, strings and keys
// between quotes without escaping. Iterative, so deep trees are fine.
inline std::string dump(const JsonNode* root) {
    if (!root) return "<none>";
    std::string out;
    struct Item {
        const JsonNode* node;
        std::int32_t next;
    };
    std::vector<Item> stack;
    auto scalar = [&](const JsonNode* n) {
        switch (n->type) {
            case JsonNodeType::null:
                out += "null";
                break;
            case JsonNodeType::boolean:
                out += n->value.integer ? "true" : "false";
                break;
            case JsonNodeType::integer:
                out += std::to_string(n->value.integer);
                break;
            case JsonNodeType::real:
                out += narrow(json_real_text(n->value.real));
                break;
            case JsonNodeType::string:
                out += "\"" + narrow(json_detail::view_of(n->value.string)) + "\"";
                break;
            case JsonNodeType::raw:
                out += narrow(json_node_text_form(n));
                break;
            default:
                break;
        }
    };
    auto open = [&](const JsonNode* n) {
        if (n->type == JsonNodeType::array || n->type == JsonNodeType::object) {
            out += n->type == JsonNodeType::array ? "[" : "{";
            stack.push_back({n, 0});
        } else {
            scalar(n);
        }
    };
    open(root);
    while (!stack.empty()) {
        Item& item = stack.back();
        const JsonNode* n = item.node;
        bool is_array = n->type == JsonNodeType::array;
        const JsonList* list =
            is_array ? n->value.list : (n->value.hash ? n->value.hash->order : nullptr);
        std::int32_t count = list ? list->count : 0;
        if (item.next >= count) {
            out += is_array ? "]" : "}";
            stack.pop_back();
            continue;
        }
        const JsonNode* child = list->items[item.next];
        if (item.next++ > 0) out += ",";
        if (!is_array) out += "\"" + narrow(json_detail::view_of(child->key)) + "\":";
        open(child);
    }
    return out;
}

enum class Mode { strict, lenient };

inline JsonParseStatus parse(JsonNode* root, std::u16string_view text, Mode mode,
                             bool decode_u = true) {
    return mode == Mode::strict ? json_parse_strict(root, text, decode_u)
                                : json_parse_lenient(root, text, decode_u);
}

// A new object root holding the strict parse of `text` (which must parse).
inline JsonNode* tree(std::u16string_view text) {
    JsonNode* root = json_node_new_object();
    EXPECT_EQ(json_parse_strict(root, text, true), JsonParseStatus::ok) << narrow(text);
    return root;
}

// Owns one reference.
struct Ref {
    JsonNode* node;
    explicit Ref(JsonNode* n) : node(n) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { json_release_if_any(node); }
    JsonNode* get() const { return node; }
    JsonNode* operator->() const { return node; }
};

inline int status_code(JsonParseStatus s) { return static_cast<int>(s); }

}  // namespace json_test
