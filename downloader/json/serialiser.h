#pragma once
// JSON serialiser: a node and everything below it back to text.
//
// - No space anywhere; arrays never get line breaks. With `indent`, objects put each member on
//   a line of its own (CR LF), indented by one TAB per level; arrays count as a level too.
// - With `escape`, backslash, slash and double quote get a backslash and BS, TAB, LF, CR, FF
//   become \b \t \n \r \f. Every other unit is written as it is (no \u escapes), so other
//   control characters stay raw; without `escape` texts are written exactly as stored.
// - Reals are written from their value like "%.13g" in the C locale, whatever the process
//   locale; integers in decimal; raw tokens as their stored text.
// - Iterative: nesting of any depth is written without recursion.
// - Only reads the tree; must not run while another thread writes it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "downloader/json/node.h"

namespace albarra {

// Reference-counted UTF-16 text buffer. The units after `length` are always zero, so
// `buffer` is a NUL-terminated text. Made with one reference; ends through release().
class JsonTextBuilder final : public JsonRefCounted {
  public:
    std::int32_t release() override;          // new count; frees the builder at 0
    std::int32_t release_content() override;  // frees the buffer; capacity and length 0

    char16_t* buffer = nullptr;
    std::size_t capacity = 0;  // bytes
    std::size_t length = 0;    // units written
    // Set when an append could not get memory; the text then lacks that piece.
    bool failed = false;

  private:
    friend JsonTextBuilder* json_builder_new(std::size_t capacity_bytes);
    JsonTextBuilder() = default;
    ~JsonTextBuilder() = default;
};

// A builder with a zeroed buffer of `capacity_bytes` (0 meaning 12); null when memory runs out.
JsonTextBuilder* json_builder_new(std::size_t capacity_bytes = 0);
// Appends a UTF-16 text (read up to its first NUL unit); false (nothing written) when the
// buffer cannot grow.
bool json_builder_append(JsonTextBuilder* builder, std::u16string_view text);
bool json_builder_append_ansi(JsonTextBuilder* builder, std::string_view text,
                              unsigned code_page = kJsonCodePage);
bool json_builder_append_unit(JsonTextBuilder* builder, char16_t unit);
// Enlarges the buffer to 2 x capacity + 2 x units + 2 bytes (2 x units + 2 without a buffer).
bool json_builder_grow(JsonTextBuilder* builder, std::size_t units);
// The content with its NUL unit; an empty byte array when the builder has no buffer.
JsonBytes json_builder_text(const JsonTextBuilder* builder);
std::string json_builder_text_ansi(const JsonTextBuilder* builder,
                                   unsigned code_page = kJsonCodePage);

// The escaped text (up to its first NUL unit) with its NUL unit; null gives one NUL unit.
JsonBytes json_escape(const char16_t* text);
JsonBytes json_escape(std::u16string_view text);

// Appends the node's text at nesting `depth`; false when memory ran out (the builder then
// lacks pieces). A null node writes nothing.
bool json_serialize_node(const JsonNode* node, JsonTextBuilder* builder, bool indent,
                         std::int32_t& depth, bool escape);

// The JSON text of a node. A null node gives the empty text (one NUL unit / ""). When memory
// runs out part way, the result is the empty text too, never a text with pieces missing.
JsonBytes json_node_to_text(const JsonNode* node, bool indent = false, bool escape = true);
std::string json_node_to_text_ansi(const JsonNode* node, bool indent = false, bool escape = true);
// The same as UTF-16 units without the NUL unit.
std::u16string json_node_to_u16(const JsonNode* node, bool indent = false, bool escape = true);

}  // namespace albarra
