#pragma once
// JSON paths: dot-separated member names and bracketed 0-based indices ("data.album_list.[3]",
// "data.album_list[3]"). A backslash before ".", "[", "]" or "\" makes that unit part of the
// name; before any other unit the backslash is itself part of the name. Empty names are skipped.
//
// - Finding and the existence test never change a tree, so they may run on several threads
//   over a tree that nobody writes.
// - Making (the creating lookup) turns nodes of the wrong kind into objects or arrays and adds
//   missing members and elements as null nodes.
// - An index is read like StrToIntW (optional sign, decimal digits, stops at the first other
//   unit, 0 without digits); a value beyond the 32-bit range is taken as out of range (it finds
//   and makes nothing) instead of wrapping round to some other element.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "downloader/json/copy.h"
#include "downloader/json/node.h"

namespace albarra {

enum class JsonPathStepKind : std::int32_t { name = 1, index = 2 };

struct JsonPathStep {
    JsonPathStepKind kind = JsonPathStepKind::name;
    const char16_t* name = nullptr;  // name steps: the key (not NUL-terminated); null otherwise
    std::int32_t name_length = 0;
    std::int32_t index = 0;  // index steps: the index; 0 for a name step

    std::u16string_view key() const {
        return name ? std::u16string_view(name, static_cast<std::size_t>(name_length))
                    : std::u16string_view();
    }
};

// The steps of one path. Owns its memory (one block from json_heap_alloc); move-only.
class JsonPath {
  public:
    JsonPath() = default;
    JsonPath(JsonPath&& other) noexcept;
    JsonPath& operator=(JsonPath&& other) noexcept;
    JsonPath(const JsonPath&) = delete;
    JsonPath& operator=(const JsonPath&) = delete;
    ~JsonPath();

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const JsonPathStep& operator[](std::size_t i) const { return steps_[i]; }
    const JsonPathStep* begin() const { return steps_; }
    const JsonPathStep* end() const { return steps_ + count_; }
    // True when the split could not get its memory. Such a path names nothing: reading it finds
    // nothing and making it makes nothing, so a write never lands on the root by mistake.
    bool failed() const { return failed_; }

  private:
    friend JsonPath json_path_parse(std::u16string_view path);
    friend void json_path_free(JsonPath& path);

    JsonPathStep* steps_ = nullptr;
    std::size_t count_ = 0;
    bool failed_ = false;
};

// Largest number of null nodes that making one index step may append. A path such as
// "a.[2000000000]" would otherwise fill memory with fillers; beyond this it makes nothing.
inline constexpr std::int32_t kJsonPathMaxPadding = kJsonArrayMaxPadding;

// Splits a UTF-16 path (read up to its first NUL unit). An empty text gives no steps.
JsonPath json_path_parse(std::u16string_view path);
// Frees the steps; the path is then empty.
void json_path_free(JsonPath& path);

// The node the path names from `start` (the start itself for a path without steps), or null.
JsonNode* json_path_find(const JsonNode* start, std::u16string_view path);
JsonNode* json_path_find(const JsonNode* start, const JsonPath& path);
// True when every step finds a node; false for a path without steps.
bool json_path_exists(const JsonNode* start, std::u16string_view path);
bool json_path_exists(const JsonNode* start, const JsonPath& path);
bool json_path_exists_ansi(const JsonNode* start, std::string_view path);
// The creating lookup; null for no start, a negative or too distant index, or no memory
// (what earlier steps made stays).
JsonNode* json_path_make(JsonNode* start, std::u16string_view path);
JsonNode* json_path_make(JsonNode* start, const JsonPath& path);
JsonNode* json_path_make_ansi(JsonNode* start, std::string_view path);

// Member lookup by UTF-16 key (read up to its first NUL unit); null when the node is no object
// or lacks the key.
JsonNode* json_object_get_member(const JsonNode* node, std::u16string_view key);
// Element `index` of an array, or the index-th member of an object in member order; null out
// of range and for other kinds.
JsonNode* json_node_child_at(const JsonNode* node, std::int32_t index);
JsonNode* json_hash_member_at(const JsonHash* hash, std::int32_t index);
// The member under `key`, added as null at the end of the order when missing; a node that is
// no object becomes an empty object first (old content released). Null for no node or no
// memory.
JsonNode* json_object_member_make(JsonNode* node, std::u16string_view key);
// Element `index`; a node that is no array becomes an empty array first, and the array is
// padded with null nodes up to the index. Null for no node, a negative index, more than
// kJsonPathMaxPadding new nodes, or no memory; the refused cases change nothing.
JsonNode* json_array_element_make(JsonNode* node, std::int32_t index);

}  // namespace albarra
