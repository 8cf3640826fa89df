#pragma once
// Value model of the JSON library: reference-counted nodes, the member table of objects and
// the pointer list of arrays.
//
// - All text inside a tree is NUL-terminated UTF-16 (char16_t). The `_ansi` forms take or give
//   code page 936 text and convert at the boundary (convert.h); a text argument is read up to
//   its first NUL.
// - Every node, text and container comes from json_heap_alloc (memory.h). There are no private
//   heaps, so the "heap source" arguments of the factories are accepted and ignored.
// - Reference counts are atomic. Nothing else is locked: a tree is built on one thread and may
//   then be read by many; the readers never change a node.
// - Releasing and emptying never recurse, so trees of any depth can be freed.
// - Key equality is exact code-unit equality (keys are case-sensitive). json_collate gives the
//   key order of the sort: ordinal UTF-16 order with ASCII letters folded to lower case, and at
//   a difference of case alone lower case first (a < A < b < B), as lstrcmpW orders letters.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "downloader/json/convert.h"
#include "downloader/json/memory.h"

namespace albarra {

// Kind of a node; the codes are observable (document type query).
enum class JsonNodeType : std::int32_t {
    raw = -1,  // token that is no literal, number or string; its text is the text form
    null = 0,
    real = 1,     // value.real
    integer = 2,  // value.integer
    boolean = 3,  // value.integer, 0 or 1
    string = 4,   // value.string (may be null once emptied; reads as "")
    array = 5,    // value.list
    object = 6,   // value.hash
};

struct JsonNode;
struct JsonList;
struct JsonHash;

// Operation table shared by nodes and the serialiser's text builder: the four slots in order.
// The count starts at 1.
class JsonRefCounted {
  public:
    virtual std::int32_t query();                // slot 0: answers 1
    virtual std::int32_t add_ref();              // slot 1: new count
    virtual std::int32_t release() = 0;          // slot 2: new count; destroys at 0
    virtual std::int32_t release_content() = 0;  // slot 3: frees what is held, keeps the object

    std::atomic<std::int32_t> ref_count{1};

  protected:
    JsonRefCounted() = default;
    ~JsonRefCounted() = default;
    JsonRefCounted(const JsonRefCounted&) = delete;
    JsonRefCounted& operator=(const JsonRefCounted&) = delete;
};

union JsonValue {
    double real;
    std::int64_t integer;  // integers and booleans
    char16_t* string;
    JsonList* list;
    JsonHash* hash;
};

// A node. Make nodes only with the factories (they come from json_heap_alloc), end them only
// through release.
struct JsonNode final : JsonRefCounted {
    std::int32_t release() override;
    std::int32_t release_content() override;

    std::int32_t key_hash = 0;  // hash of key while a member
    char16_t* key = nullptr;    // member key; owned by the parent's table entry
    JsonValue value{};          // read according to type
    JsonNode* next_in_bucket = nullptr;
    JsonNodeType type = JsonNodeType::null;
    JsonNode* parent = nullptr;           // holding container; holds no reference
    const char16_t* text_form = nullptr;  // owned (or a shared literal); see JsonNodeType

    // Public only for placement in json_heap_alloc blocks; use the factories.
    JsonNode() = default;
    ~JsonNode() = default;
};

// Growable list of node pointers; capacity grows to 2c + extra + 1.
struct JsonList {
    std::int32_t count = 0;
    JsonNode** items = nullptr;
    std::int32_t capacity = 0;
};

// Member table of an object: chained buckets for lookup, `order` for iteration.
struct JsonHash {
    JsonNode** buckets = nullptr;
    std::int32_t bucket_count = 0;
    std::int32_t count = 0;
    std::int32_t threshold = 0;
    float load_factor = 0.75f;
    JsonList* order = nullptr;
};

inline constexpr std::int32_t kJsonHashDefaultBuckets = 11;
inline constexpr float kJsonHashDefaultLoad = 0.75f;
inline constexpr std::int32_t kJsonListDefaultCapacity = 8;

// ---- factories: ref_count 1, no parent, no key; null when memory runs out ----
JsonNode* json_node_new_object(const JsonNode* heap_source = nullptr);
JsonNode* json_node_new_array(const JsonNode* heap_source = nullptr);
JsonNode* json_node_new_null(const JsonNode* heap_source = nullptr);
JsonNode* json_node_new_boolean(const JsonNode* heap_source, bool flag);
JsonNode* json_node_new_real(const JsonNode* heap_source, double value);
JsonNode* json_node_new_integer(const JsonNode* heap_source, std::int64_t value);
JsonNode* json_node_new_string(const JsonNode* heap_source, std::u16string_view text);
JsonNode* json_node_new_string_ansi(const JsonNode* heap_source, std::string_view text);
JsonNode* json_node_new_raw(const JsonNode* heap_source, std::u16string_view text);

// ---- readers: a null node gives the neutral result; none of them changes anything ----
JsonNodeType json_node_type(const JsonNode* node);  // raw (-1) for no node
JsonNode* json_node_parent(const JsonNode* node);
const char16_t* json_node_key(const JsonNode* node);  // null for a root or detached node
std::int32_t json_node_count(const JsonNode* node);   // members / elements; 0 otherwise
std::int32_t json_hash_count(const JsonHash* hash);
bool json_node_get_boolean(const JsonNode* node);
double json_node_get_real(const JsonNode* node);
// An integer's value; a real truncated toward zero (NaN gives 0, out-of-range values and
// infinities saturate); 0 for other kinds.
std::int64_t json_node_get_integer(const JsonNode* node);
// A string node's text with its NUL unit; one NUL unit for other kinds.
JsonBytes json_node_get_string(const JsonNode* node);
// A string node's text (u"" once emptied); null for other kinds.
const char16_t* json_node_string_address(const JsonNode* node);
std::string json_node_string_ansi(const JsonNode* node);
std::u16string_view json_node_text_form(const JsonNode* node);  // "" when there is none
std::string json_node_text_form_ansi(const JsonNode* node);
// Member keys in order into `out` (replaced); an object is required, else 0 and `out` untouched.
std::int32_t json_node_keys(const JsonNode* node, std::vector<std::u16string>& out);
std::int32_t json_node_keys_ansi(const JsonNode* node, std::vector<std::string>& out);
std::int32_t json_hash_key_names(const JsonHash* hash, std::vector<std::u16string>& out);
// Members in order or elements, as plain pointers (no reference added) into `out` (replaced);
// other kinds give 0 and leave `out` untouched.
std::int32_t json_node_children(const JsonNode* node, std::vector<JsonNode*>& out);
std::int32_t json_hash_snapshot(const JsonHash* hash, std::vector<JsonNode*>& out);
std::int32_t json_list_snapshot(const JsonList* list, std::vector<JsonNode*>& out);

// ---- setters: content released, new kind; place, key and parent kept; false for no node or
// when memory runs out (then the node is unchanged) ----
bool json_node_set_null(JsonNode* node);
bool json_node_set_boolean(JsonNode* node, bool flag);
bool json_node_set_real(JsonNode* node, double value);
bool json_node_set_integer(JsonNode* node, std::int64_t value);
bool json_node_set_string(JsonNode* node, std::u16string_view text);
bool json_node_set_string_ansi(JsonNode* node, std::string_view text);
bool json_node_make_array(JsonNode* node);   // nothing for an array
bool json_node_make_object(JsonNode* node);  // nothing for an object
bool json_node_set_text_form(JsonNode* node, std::u16string_view text);

// ---- objects. set_member hands the node's reference to the object on success; on false the
// caller still owns it. A replaced member keeps its place in the order and is released.
// Attaching refuses a node that is already in a container or that holds the container. ----
bool json_object_set_member(JsonNode* object, std::u16string_view key, JsonNode* node);
bool json_object_set_member_raw_key(JsonNode* object, const char16_t* key, JsonNode* node);
bool json_object_set_member_ansi(JsonNode* object, std::string_view key, JsonNode* node);
JsonNode* json_object_get_member_ansi(const JsonNode* object, std::string_view key);
bool json_object_has_key(const JsonNode* object, std::u16string_view key);
bool json_object_remove_member(JsonNode* object, std::u16string_view key);
bool json_object_remove_member_ansi(JsonNode* object, std::string_view key);

// ---- arrays. append hands the node's reference over on success. ----
bool json_array_append(JsonNode* array, JsonNode* node);
bool json_array_remove_element(JsonNode* array, std::int32_t index);

// ---- lifetime ----
void json_add_ref_if_any(JsonNode* node);
void json_release_if_any(JsonNode* node);
// Calls slot 0..3 of the node's table; 0 for no node or another slot.
std::int32_t json_node_call_interface(JsonNode* node, std::int32_t slot);
// Empties the node and keeps its kind: "" for a string, no members/elements, value 0, no text
// form.
void json_node_empty(JsonNode* node);
// Takes the node out of its parent (key and parent cleared); the caller takes over the
// reference the container held. Nothing for a root.
void json_node_detach(JsonNode* node);
// Frees the node record only (its content must be released already).
void json_node_free(JsonNode* node);

// ---- member table ----
// Hash of a key: its UTF-16LE bytes from last to first, h = h*31 + byte, 32-bit wrap.
std::int32_t json_hash_key(std::u16string_view key);
JsonHash* json_hash_new(std::int32_t bucket_count = kJsonHashDefaultBuckets,
                        float load_factor = kJsonHashDefaultLoad);
JsonNode* json_hash_find(const JsonHash* hash, std::u16string_view key);
JsonNode* json_hash_find_raw_key(const JsonHash* hash, const char16_t* key);
bool json_hash_has_key(const JsonHash* hash, std::u16string_view key);
// 1 when the key was there (the old node leaves with key and parent cleared; the caller
// releases it, see `replaced`), 0 for a new entry, -1 when memory runs out (nothing changed).
std::int32_t json_hash_put(JsonHash* hash, std::u16string_view key, JsonNode* node,
                           JsonNode** replaced = nullptr);
std::int32_t json_hash_put_raw_key(JsonHash* hash, const char16_t* key, JsonNode* node,
                                   JsonNode** replaced = nullptr);
// Unlink an entry (key text freed, node's key and parent cleared; node not released).
std::int32_t json_hash_remove_key(JsonHash* hash, std::u16string_view key);
std::int32_t json_hash_remove_node(JsonHash* hash, JsonNode* node);
void json_hash_empty(JsonHash* hash);    // frees keys only; nodes are not released
void json_hash_destroy(JsonHash* hash);  // likewise
bool json_hash_rehash(JsonHash* hash);   // false when memory runs out (table unchanged)

// ---- pointer list ----
JsonList* json_list_new(std::int32_t capacity = kJsonListDefaultCapacity);
JsonNode* json_list_get(const JsonList* list, std::int32_t index);
bool json_list_set_at(JsonList* list, std::int32_t index, JsonNode* item);
std::int32_t json_list_append(JsonList* list, JsonNode* item);  // index, or -1 when full
std::int32_t json_list_insert(JsonList* list, std::int32_t index, JsonNode* item);
bool json_list_remove_at(JsonList* list, std::int32_t index);
bool json_list_remove_item(JsonList* list, const JsonNode* item);
bool json_list_replace_item(JsonList* list, const JsonNode* item, JsonNode* new_item);
bool json_list_grow(JsonList* list, std::int32_t extra = 0);
void json_list_empty(JsonList* list);
void json_list_destroy(JsonList* list);

namespace json_detail {
// Whether `container` lies somewhere below `node`: attaching `node` to it would make a cycle.
bool json_node_holds(const JsonNode* node, const JsonNode* container);
}  // namespace json_detail

// ---- texts ----
// lstrcmpW-like order (see the top of this file): <0, 0, >0.
int json_collate(std::u16string_view a, std::u16string_view b);
// Text forms made from values: "%.13g" for reals (locale-free), decimal for integers.
std::u16string json_real_text(double value);
std::u16string json_integer_text(std::int64_t value);

}  // namespace albarra
