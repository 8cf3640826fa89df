#pragma once
// The two single-pass JSON parsers and their helpers. Neither validates JSON fully: text
// outside the outermost container is skipped, single quotes delimit strings too, closing
// brackets are not matched against the open container, and a token that is no literal,
// number or string becomes a raw node. The exact character rules are in parser.cpp.

#include <climits>
#include <cstdint>
#include <string_view>

#include "downloader/json/memory.h"
#include "downloader/json/node.h"

namespace albarra {

enum class JsonParseStatus : std::int32_t {
    ok = 0,              // also a top-level scalar (root emptied) and the empty text (root kept)
    attach_failed = -1,  // a new node could not be attached to its container
    no_input = -2,       // no root or no text
    out_of_memory = -3,
    key_missing = -4,    // a member value without a key
    bad_structure = -5,  // quote, ":", "," or value outside a container; containers left open
    empty_element = -7,  // empty array element before "]"
    colon_in_array = -8,
};

// Parse `length` units of `text` into `root`, which is emptied first (its kind kept) unless
// the text is empty. On any failure the root is emptied again: never a partial tree.
// A negative length counts as no text. Text past `length` is never read.
JsonParseStatus json_parse_strict(JsonNode* root, const char16_t* text, std::int32_t length,
                                  bool decode_u);
JsonParseStatus json_parse_lenient(JsonNode* root, const char16_t* text, std::int32_t length,
                                   bool decode_u);
inline JsonParseStatus json_parse_strict(JsonNode* root, std::u16string_view text, bool decode_u) {
    if (text.size() > INT32_MAX) return JsonParseStatus::out_of_memory;
    return json_parse_strict(root, text.data() ? text.data() : u"",
                             static_cast<std::int32_t>(text.size()), decode_u);
}
inline JsonParseStatus json_parse_lenient(JsonNode* root, std::u16string_view text, bool decode_u) {
    if (text.size() > INT32_MAX) return JsonParseStatus::out_of_memory;
    return json_parse_lenient(root, text.data() ? text.data() : u"",
                              static_cast<std::int32_t>(text.size()), decode_u);
}

// Open containers of a parse; the top is the last item.
using JsonParseStack = json_detail::WorkStack<JsonNode*>;

// The value step at delimiter position `delimiter`: makes the pending value's node and
// attaches it to the top container as an element or a member. Positions are -1 when not set.
// Gives ok, attach_failed, out_of_memory, key_missing or bad_structure.
JsonParseStatus json_parse_value(const char16_t* text, std::int32_t length, std::int32_t delimiter,
                                 std::int32_t key_start, std::int32_t key_length,
                                 std::int32_t token_start, std::int32_t string_length,
                                 bool as_element, bool string_flag, JsonParseStack& stack,
                                 bool decode_u);

// Kind of an unquoted, trimmed token: null, boolean, real, integer or raw.
JsonNodeType json_token_kind(std::u16string_view token);
// Number check; `is_real` (may be null) is set for a decimal point, an exponent letter or a
// sign after position 0.
bool json_is_number(std::u16string_view token, bool* is_real);
// Value of a number token; the first other character ends it. Exponents through std::pow.
// Where those steps overflow into NaN (0e400, hundreds of fraction digits) the digits are
// read again, correctly rounded, so a number token never gives NaN.
double json_parse_real(std::u16string_view token);
// Exact 64-bit value of an integer token, saturating at the int64 limits.
std::int64_t json_parse_integer(std::u16string_view token);
// Unescapes a NUL-terminated text in place: \\ \/ \" \b \t \n \r \f, and \uHHHH when
// `decode_u` is set and four hex digits follow. Anything else stays as it is.
void json_unescape(char16_t* text, bool decode_u);
// Without CR, LF, TAB and space at both ends (no other character counts as blank).
std::u16string_view json_trim(std::u16string_view text);
// Whether a unit above U+0020 lies in text[start, end).
bool json_has_nonblank(std::u16string_view text, std::int32_t start, std::int32_t end);

}  // namespace albarra
