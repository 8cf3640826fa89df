#pragma once
// Copying whole subtrees between JSON trees: deep copy, merge (also straight from text),
// copying all members or elements into another container, setting an element by index.
// None of them recurses, so trees of any depth are safe.

#include <cstdint>
#include <string_view>

#include "downloader/json/node.h"

namespace albarra {

// A deep copy with ref_count 1, no parent and no key; number text forms are made from the
// values. Null for no node, or when any part cannot be copied (never a partial copy).
JsonNode* json_node_clone(const JsonNode* node);

// Deep copies of every member of the object `source`, in order, set on `target` (which
// becomes an object). False when the source is no object or a copy/set fails; what was
// stored before stays.
bool json_object_assign(JsonNode* target, const JsonNode* source);
// Deep copies of the elements of the array `source` appended to `target` (which becomes an
// array). The count is taken once, so an array appended to itself doubles.
bool json_array_append_all(JsonNode* target, const JsonNode* source);
// Largest number of null fillers one store past the end may append: a hostile index such as
// 2000000000 would otherwise fill memory.
inline constexpr std::int32_t kJsonArrayMaxPadding = 100000;

// Stores `node` as element `index` (the old one released; past the end, null fillers first,
// at most kJsonArrayMaxPadding of them, else false and nothing changed).
// On success the array takes the node's reference; on false the caller keeps it.
bool json_array_set_element(JsonNode* array, std::int32_t index, JsonNode* node);

// Merges `source` into `target` and takes the source's reference in every case. Objects on
// both sides merge key by key; otherwise the source replaces a target that is an object
// member. False when any step fails or nothing was done.
bool json_node_merge(JsonNode* target, JsonNode* source, bool add_missing);
// Strict-parses `text` into a new object and merges it; false when it does not parse.
bool json_node_merge_text(JsonNode* target, std::u16string_view text, bool decode_u,
                          bool add_missing);
// The member under `key`, added as null when missing; `object` becomes an object first.
JsonNode* json_object_member_make_w(JsonNode* object, std::u16string_view key);

}  // namespace albarra
