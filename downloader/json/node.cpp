#include "downloader/json/node.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <new>

namespace albarra {

using json_detail::up_to_nul;
using json_detail::view_of;

namespace {

// Text forms that every null and boolean node shares, so those nodes cost one block.
constexpr char16_t kNullText[] = u"null";
constexpr char16_t kTrueText[] = u"true";
constexpr char16_t kFalseText[] = u"false";

bool is_shared_text(const char16_t* text) {
    return text == kNullText || text == kTrueText || text == kFalseText;
}

void free_text_form(JsonNode* node) {
    if (node->text_form && !is_shared_text(node->text_form)) {
        json_heap_free(const_cast<char16_t*>(node->text_form));
    }
    node->text_form = nullptr;
}

JsonNode* alloc_node(JsonNodeType type) {
    void* block = json_heap_alloc(sizeof(JsonNode));
    if (!block) return nullptr;
    JsonNode* node = new (block) JsonNode();
    node->type = type;
    return node;
}

bool is_object(const JsonNode* node) {
    return node && node->type == JsonNodeType::object && node->value.hash;
}
bool is_array(const JsonNode* node) {
    return node && node->type == JsonNodeType::array && node->value.list;
}

std::int32_t bucket_of(std::int32_t hash, std::int32_t bucket_count) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(hash) & 0x7FFFFFFFu) %
                                     static_cast<std::uint32_t>(bucket_count));
}

std::int32_t threshold_for(std::int32_t bucket_count, float load_factor) {
    double t = static_cast<double>(bucket_count) * static_cast<double>(load_factor);
    return t >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(t);
}

// Nodes whose last reference went while their container was taken apart. They are linked
// through next_in_bucket and freed in a loop, so a deep tree never recurses.
struct DeathRow {
    JsonNode* head = nullptr;
    JsonNode* tail = nullptr;

    void push(JsonNode* node) {
        node->next_in_bucket = nullptr;
        if (tail)
            tail->next_in_bucket = node;
        else
            head = node;
        tail = node;
    }
    JsonNode* pop() {
        JsonNode* node = head;
        if (node) {
            head = node->next_in_bucket;
            if (!head) tail = nullptr;
            node->next_in_bucket = nullptr;
        }
        return node;
    }
};

// A container lets a child go: the child becomes a root and loses the container's reference.
void let_go(JsonNode* child, DeathRow& row) {
    child->parent = nullptr;
    child->key = nullptr;
    child->next_in_bucket = nullptr;
    if (child->ref_count.fetch_sub(1, std::memory_order_acq_rel) == 1) row.push(child);
}

// Frees what the node holds; its children go through `row`.
void strip_content(JsonNode* node, DeathRow& row) {
    switch (node->type) {
        case JsonNodeType::string:
            json_heap_free(node->value.string);
            break;
        case JsonNodeType::array:
            if (JsonList* list = node->value.list) {
                for (std::int32_t i = 0; i < list->count; ++i) let_go(list->items[i], row);
                list->count = 0;
                json_list_destroy(list);
            }
            break;
        case JsonNodeType::object:
            if (JsonHash* hash = node->value.hash) {
                JsonList* order = hash->order;
                for (std::int32_t i = 0; order && i < order->count; ++i) {
                    JsonNode* member = order->items[i];
                    json_heap_free(member->key);
                    let_go(member, row);
                }
                if (order) order->count = 0;
                hash->count = 0;
                json_heap_free(hash->buckets);
                hash->buckets = nullptr;
                json_hash_destroy(hash);
            }
            break;
        default:
            break;
    }
    node->value.integer = 0;
    free_text_form(node);
}

void drain(DeathRow& row) {
    while (JsonNode* node = row.pop()) {
        strip_content(node, row);
        json_node_free(node);
    }
}

void release_content_of(JsonNode* node) {
    DeathRow row;
    strip_content(node, row);
    drain(row);
}

char16_t* copy_text(std::u16string_view text) { return json_heap_copy_wide(up_to_nul(text)); }

JsonNode* new_number(JsonNodeType type, std::u16string_view text) {
    JsonNode* node = alloc_node(type);
    if (!node) return nullptr;
    node->text_form = copy_text(text);
    if (!node->text_form) {
        json_node_free(node);
        return nullptr;
    }
    return node;
}

// Puts a new kind into a node whose replacement content is ready.
void replace_content(JsonNode* node, JsonNodeType type, JsonValue value, const char16_t* text) {
    release_content_of(node);
    node->type = type;
    node->value = value;
    node->text_form = text;
}

template <class Text>
std::int32_t copy_out(const JsonList* list, std::vector<Text>& out,
                      Text (*convert)(const JsonNode*)) {
    std::vector<Text> result;
    result.reserve(static_cast<std::size_t>(list ? list->count : 0));
    for (std::int32_t i = 0; list && i < list->count; ++i)
        result.push_back(convert(list->items[i]));
    out = std::move(result);
    return static_cast<std::int32_t>(out.size());
}

std::u16string key_wide(const JsonNode* node) { return std::u16string(view_of(node->key)); }
std::string key_ansi(const JsonNode* node) { return json_detail::u16_to_ansi(view_of(node->key)); }

}  // namespace

// ---------------------------------------------------------------- operation table

std::int32_t JsonRefCounted::query() { return 1; }

std::int32_t JsonRefCounted::add_ref() {
    return ref_count.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::int32_t JsonNode::release() {
    std::int32_t count = ref_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count != 0) return count;
    json_node_detach(this);
    release_content_of(this);
    json_node_free(this);
    return 0;
}

std::int32_t JsonNode::release_content() {
    release_content_of(this);
    return 0;
}

void json_node_free(JsonNode* node) {
    if (!node) return;
    node->~JsonNode();
    json_heap_free(node);
}

// ---------------------------------------------------------------- texts

std::u16string json_real_text(double value) {
    char buffer[64];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 13);
    return std::u16string(buffer, result.ptr);
}

std::u16string json_integer_text(std::int64_t value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::u16string(buffer, result.ptr);
}

int json_collate(std::u16string_view a, std::u16string_view b) {
    auto fold = [](char16_t c) -> char16_t { return c >= u'A' && c <= u'Z' ? c + 32 : c; };
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        char16_t x = fold(a[i]), y = fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        // Same letter in another case: lower case (the larger code unit) first.
        if (a[i] != b[i]) return a[i] > b[i] ? -1 : 1;
    }
    return 0;
}

// ---------------------------------------------------------------- factories

JsonNode* json_node_new_object(const JsonNode*) {
    JsonHash* hash = json_hash_new();
    if (!hash) return nullptr;
    JsonNode* node = alloc_node(JsonNodeType::object);
    if (!node) {
        json_hash_destroy(hash);
        return nullptr;
    }
    node->value.hash = hash;
    return node;
}

JsonNode* json_node_new_array(const JsonNode*) {
    JsonList* list = json_list_new();
    if (!list) return nullptr;
    JsonNode* node = alloc_node(JsonNodeType::array);
    if (!node) {
        json_list_destroy(list);
        return nullptr;
    }
    node->value.list = list;
    return node;
}

JsonNode* json_node_new_null(const JsonNode*) {
    JsonNode* node = alloc_node(JsonNodeType::null);
    if (node) node->text_form = kNullText;
    return node;
}

JsonNode* json_node_new_boolean(const JsonNode*, bool flag) {
    JsonNode* node = alloc_node(JsonNodeType::boolean);
    if (!node) return nullptr;
    node->value.integer = flag ? 1 : 0;
    node->text_form = flag ? kTrueText : kFalseText;
    return node;
}

JsonNode* json_node_new_real(const JsonNode*, double value) {
    JsonNode* node = new_number(JsonNodeType::real, json_real_text(value));
    if (node) node->value.real = value;
    return node;
}

JsonNode* json_node_new_integer(const JsonNode*, std::int64_t value) {
    JsonNode* node = new_number(JsonNodeType::integer, json_integer_text(value));
    if (node) node->value.integer = value;
    return node;
}

JsonNode* json_node_new_string(const JsonNode*, std::u16string_view text) {
    char16_t* copy = copy_text(text);
    if (!copy) return nullptr;
    JsonNode* node = alloc_node(JsonNodeType::string);
    if (!node) {
        json_heap_free(copy);
        return nullptr;
    }
    node->value.string = copy;
    return node;
}

JsonNode* json_node_new_string_ansi(const JsonNode* heap_source, std::string_view text) {
    return json_node_new_string(heap_source, json_detail::ansi_to_u16(text));
}

JsonNode* json_node_new_raw(const JsonNode*, std::u16string_view text) {
    return new_number(JsonNodeType::raw, text);
}

// ---------------------------------------------------------------- readers

JsonNodeType json_node_type(const JsonNode* node) { return node ? node->type : JsonNodeType::raw; }

JsonNode* json_node_parent(const JsonNode* node) { return node ? node->parent : nullptr; }

const char16_t* json_node_key(const JsonNode* node) { return node ? node->key : nullptr; }

std::int32_t json_node_count(const JsonNode* node) {
    if (is_object(node)) return node->value.hash->count;
    if (is_array(node)) return node->value.list->count;
    return 0;
}

std::int32_t json_hash_count(const JsonHash* hash) { return hash ? hash->count : 0; }

bool json_node_get_boolean(const JsonNode* node) {
    return node && node->type == JsonNodeType::boolean && node->value.integer != 0;
}

double json_node_get_real(const JsonNode* node) {
    if (!node) return 0.0;
    if (node->type == JsonNodeType::real) return node->value.real;
    if (node->type == JsonNodeType::integer) return static_cast<double>(node->value.integer);
    return 0.0;
}

std::int64_t json_node_get_integer(const JsonNode* node) {
    if (!node) return 0;
    if (node->type == JsonNodeType::integer) return node->value.integer;
    if (node->type != JsonNodeType::real) return 0;
    double v = node->value.real;
    // Only in-range values are converted; the cast of anything else is undefined.
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775808.0) return INT64_MAX;
    if (v <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(v);
}

const char16_t* json_node_string_address(const JsonNode* node) {
    if (!node || node->type != JsonNodeType::string) return nullptr;
    return node->value.string ? node->value.string : u"";
}

JsonBytes json_node_get_string(const JsonNode* node) {
    return json_detail::u16_to_bytes(view_of(json_node_string_address(node)));
}

std::string json_node_string_ansi(const JsonNode* node) {
    return json_detail::u16_to_ansi(view_of(json_node_string_address(node)));
}

std::u16string_view json_node_text_form(const JsonNode* node) {
    return node ? view_of(node->text_form) : std::u16string_view(u"", 0);
}

std::string json_node_text_form_ansi(const JsonNode* node) {
    return json_detail::u16_to_ansi(json_node_text_form(node));
}

std::int32_t json_node_keys(const JsonNode* node, std::vector<std::u16string>& out) {
    if (!is_object(node)) return 0;
    return json_hash_key_names(node->value.hash, out);
}

std::int32_t json_node_keys_ansi(const JsonNode* node, std::vector<std::string>& out) {
    if (!is_object(node)) return 0;
    return copy_out<std::string>(node->value.hash->order, out, key_ansi);
}

std::int32_t json_hash_key_names(const JsonHash* hash, std::vector<std::u16string>& out) {
    if (!hash) return 0;
    return copy_out<std::u16string>(hash->order, out, key_wide);
}

std::int32_t json_node_children(const JsonNode* node, std::vector<JsonNode*>& out) {
    if (is_object(node)) return json_hash_snapshot(node->value.hash, out);
    if (is_array(node)) return json_list_snapshot(node->value.list, out);
    return 0;
}

std::int32_t json_hash_snapshot(const JsonHash* hash, std::vector<JsonNode*>& out) {
    if (!hash) return 0;
    return json_list_snapshot(hash->order, out);
}

std::int32_t json_list_snapshot(const JsonList* list, std::vector<JsonNode*>& out) {
    if (!list) return 0;
    out.assign(list->items, list->items + list->count);
    return list->count;
}

// ---------------------------------------------------------------- setters

bool json_node_set_null(JsonNode* node) {
    if (!node) return false;
    replace_content(node, JsonNodeType::null, JsonValue{}, kNullText);
    return true;
}

bool json_node_set_boolean(JsonNode* node, bool flag) {
    if (!node) return false;
    JsonValue value{};
    value.integer = flag ? 1 : 0;
    replace_content(node, JsonNodeType::boolean, value, flag ? kTrueText : kFalseText);
    return true;
}

bool json_node_set_real(JsonNode* node, double number) {
    if (!node) return false;
    char16_t* text = copy_text(json_real_text(number));
    if (!text) return false;
    JsonValue value{};
    value.real = number;
    replace_content(node, JsonNodeType::real, value, text);
    return true;
}

bool json_node_set_integer(JsonNode* node, std::int64_t number) {
    if (!node) return false;
    char16_t* text = copy_text(json_integer_text(number));
    if (!text) return false;
    JsonValue value{};
    value.integer = number;
    replace_content(node, JsonNodeType::integer, value, text);
    return true;
}

bool json_node_set_string(JsonNode* node, std::u16string_view text) {
    if (!node) return false;
    char16_t* copy = copy_text(text);
    if (!copy) return false;
    JsonValue value{};
    value.string = copy;
    replace_content(node, JsonNodeType::string, value, nullptr);
    return true;
}

bool json_node_set_string_ansi(JsonNode* node, std::string_view text) {
    return json_node_set_string(node, json_detail::ansi_to_u16(text));
}

bool json_node_make_array(JsonNode* node) {
    if (!node) return false;
    if (is_array(node)) return true;
    JsonList* list = json_list_new();
    if (!list) return false;
    JsonValue value{};
    value.list = list;
    replace_content(node, JsonNodeType::array, value, nullptr);
    return true;
}

bool json_node_make_object(JsonNode* node) {
    if (!node) return false;
    if (is_object(node)) return true;
    JsonHash* hash = json_hash_new();
    if (!hash) return false;
    JsonValue value{};
    value.hash = hash;
    replace_content(node, JsonNodeType::object, value, nullptr);
    return true;
}

bool json_node_set_text_form(JsonNode* node, std::u16string_view text) {
    if (!node) return false;
    char16_t* copy = copy_text(text);
    if (!copy) return false;
    free_text_form(node);
    node->text_form = copy;
    return true;
}

// ---------------------------------------------------------------- objects and arrays

namespace json_detail {
bool json_node_holds(const JsonNode* node, const JsonNode* container) {
    // Only a container with children can hold anything; fresh nodes cost nothing here.
    if (!node || !container || json_node_count(node) == 0) return false;
    for (const JsonNode* p = container->parent; p; p = p->parent) {
        if (p == node) return true;
    }
    return false;
}
}  // namespace json_detail

bool json_object_set_member(JsonNode* object, std::u16string_view key, JsonNode* node) {
    // A node already in a container (or the object itself) would end up held twice, and an
    // ancestor of the object would make the tree a cycle that is never freed.
    if (!object || !node || node == object || node->parent ||
        json_detail::json_node_holds(node, object)) {
        return false;
    }
    if (!json_node_make_object(object)) return false;
    JsonNode* replaced = nullptr;
    if (json_hash_put(object->value.hash, key, node, &replaced) < 0) return false;
    node->parent = object;
    if (replaced) replaced->release();
    return true;
}

bool json_object_set_member_raw_key(JsonNode* object, const char16_t* key, JsonNode* node) {
    return json_object_set_member(object, view_of(key), node);
}

bool json_object_set_member_ansi(JsonNode* object, std::string_view key, JsonNode* node) {
    return json_object_set_member(object, json_detail::ansi_to_u16(key), node);
}

JsonNode* json_object_get_member_ansi(const JsonNode* object, std::string_view key) {
    if (!is_object(object)) return nullptr;
    return json_hash_find(object->value.hash, json_detail::ansi_to_u16(key));
}

bool json_object_has_key(const JsonNode* object, std::u16string_view key) {
    return is_object(object) && json_hash_has_key(object->value.hash, key);
}

bool json_object_remove_member(JsonNode* object, std::u16string_view key) {
    if (!is_object(object)) return false;
    JsonNode* member = json_hash_find(object->value.hash, key);
    if (!member) return false;
    json_hash_remove_key(object->value.hash, key);
    member->release();
    return true;
}

bool json_object_remove_member_ansi(JsonNode* object, std::string_view key) {
    return json_object_remove_member(object, json_detail::ansi_to_u16(key));
}

bool json_array_append(JsonNode* array, JsonNode* node) {
    if (!array || !node || node == array || node->parent ||
        json_detail::json_node_holds(node, array)) {
        return false;
    }
    if (!json_node_make_array(array)) return false;
    if (json_list_append(array->value.list, node) < 0) return false;
    node->parent = array;
    return true;
}

bool json_array_remove_element(JsonNode* array, std::int32_t index) {
    if (!is_array(array)) return false;
    JsonNode* element = json_list_get(array->value.list, index);
    if (!element) return false;
    json_list_remove_at(array->value.list, index);
    element->parent = nullptr;
    element->release();
    return true;
}

// ---------------------------------------------------------------- lifetime

void json_add_ref_if_any(JsonNode* node) {
    if (node) node->add_ref();
}

void json_release_if_any(JsonNode* node) {
    if (node) node->release();
}

std::int32_t json_node_call_interface(JsonNode* node, std::int32_t slot) {
    if (!node) return 0;
    switch (slot) {
        case 0:
            return node->query();
        case 1:
            return node->add_ref();
        case 2:
            return node->release();
        case 3:
            return node->release_content();
        default:
            return 0;
    }
}

void json_node_empty(JsonNode* node) {
    if (!node) return;
    DeathRow row;
    switch (node->type) {
        case JsonNodeType::string:
            json_heap_free(node->value.string);
            node->value.string = nullptr;
            break;
        case JsonNodeType::array:
            if (JsonList* list = node->value.list) {
                for (std::int32_t i = 0; i < list->count; ++i) let_go(list->items[i], row);
                json_list_empty(list);
            }
            break;
        case JsonNodeType::object:
            if (JsonHash* hash = node->value.hash) {
                for (std::int32_t i = 0; hash->order && i < hash->order->count; ++i) {
                    JsonNode* member = hash->order->items[i];
                    json_heap_free(member->key);
                    let_go(member, row);
                }
                for (std::int32_t b = 0; b < hash->bucket_count; ++b) hash->buckets[b] = nullptr;
                if (hash->order) json_list_empty(hash->order);
                hash->count = 0;
            }
            break;
        default:
            node->value.integer = 0;
            break;
    }
    free_text_form(node);
    drain(row);
}

void json_node_detach(JsonNode* node) {
    if (!node || !node->parent) return;
    JsonNode* parent = node->parent;
    if (is_object(parent)) {
        json_hash_remove_node(parent->value.hash, node);
    } else if (is_array(parent)) {
        json_list_remove_item(parent->value.list, node);
    }
    node->parent = nullptr;
    node->key = nullptr;
}

// ---------------------------------------------------------------- member table

std::int32_t json_hash_key(std::u16string_view key) {
    std::uint32_t h = 0;
    for (std::size_t i = key.size(); i-- > 0;) {
        h = h * 31u + static_cast<std::uint32_t>(key[i] >> 8);
        h = h * 31u + static_cast<std::uint32_t>(key[i] & 0xFF);
    }
    return static_cast<std::int32_t>(h);
}

JsonHash* json_hash_new(std::int32_t bucket_count, float load_factor) {
    if (bucket_count < 0 || !(load_factor > 0.0000001f)) return nullptr;
    if (bucket_count == 0) bucket_count = 1;  // a modulus of 0 has no meaning
    auto* hash = static_cast<JsonHash*>(json_heap_alloc(sizeof(JsonHash)));
    if (!hash) return nullptr;
    hash = new (hash) JsonHash();
    hash->buckets = static_cast<JsonNode**>(
        json_heap_alloc(static_cast<std::size_t>(bucket_count) * sizeof(JsonNode*)));
    hash->order = json_list_new();
    if (!hash->buckets || !hash->order) {
        json_heap_free(hash->buckets);
        json_list_destroy(hash->order);
        json_heap_free(hash);
        return nullptr;
    }
    hash->bucket_count = bucket_count;
    hash->load_factor = load_factor;
    hash->threshold = threshold_for(bucket_count, load_factor);
    return hash;
}

namespace {
// The link that points at the member with `key`, or null.
JsonNode** find_link(const JsonHash* hash, std::u16string_view key, std::int32_t h) {
    JsonNode** link = &hash->buckets[bucket_of(h, hash->bucket_count)];
    for (JsonNode* n = *link; n; link = &n->next_in_bucket, n = *link) {
        if (n->key_hash == h && view_of(n->key) == key) return link;
    }
    return nullptr;
}
}  // namespace

JsonNode* json_hash_find(const JsonHash* hash, std::u16string_view key) {
    if (!hash || !hash->buckets) return nullptr;
    key = up_to_nul(key);
    JsonNode** link = find_link(hash, key, json_hash_key(key));
    return link ? *link : nullptr;
}

JsonNode* json_hash_find_raw_key(const JsonHash* hash, const char16_t* key) {
    return json_hash_find(hash, view_of(key));
}

bool json_hash_has_key(const JsonHash* hash, std::u16string_view key) {
    return json_hash_find(hash, key) != nullptr;
}

std::int32_t json_hash_put(JsonHash* hash, std::u16string_view key, JsonNode* node,
                           JsonNode** replaced) {
    if (replaced) *replaced = nullptr;
    if (!hash || !node || !hash->buckets) return -1;
    key = up_to_nul(key);
    std::int32_t h = json_hash_key(key);
    if (JsonNode** link = find_link(hash, key, h)) {
        JsonNode* old = *link;
        if (old == node) return 1;
        node->key = old->key;
        node->key_hash = h;
        node->next_in_bucket = old->next_in_bucket;
        *link = node;
        json_list_replace_item(hash->order, old, node);
        old->key = nullptr;
        old->parent = nullptr;
        old->next_in_bucket = nullptr;
        if (replaced) *replaced = old;
        return 1;
    }
    // A failed growth leaves longer chains, which still work.
    if (hash->count >= hash->threshold) json_hash_rehash(hash);
    char16_t* key_copy = json_heap_copy_wide(key);
    if (!key_copy) return -1;
    if (json_list_append(hash->order, node) < 0) {
        json_heap_free(key_copy);
        return -1;
    }
    node->key = key_copy;
    node->key_hash = h;
    JsonNode*& head = hash->buckets[bucket_of(h, hash->bucket_count)];
    node->next_in_bucket = head;
    head = node;
    ++hash->count;
    return 0;
}

std::int32_t json_hash_put_raw_key(JsonHash* hash, const char16_t* key, JsonNode* node,
                                   JsonNode** replaced) {
    return json_hash_put(hash, view_of(key), node, replaced);
}

namespace {
void unlink_entry(JsonHash* hash, JsonNode** link) {
    JsonNode* node = *link;
    *link = node->next_in_bucket;
    --hash->count;
    json_list_remove_item(hash->order, node);
    json_heap_free(node->key);
    node->key = nullptr;
    node->parent = nullptr;
    node->next_in_bucket = nullptr;
}
}  // namespace

std::int32_t json_hash_remove_key(JsonHash* hash, std::u16string_view key) {
    if (!hash || !hash->buckets) return 0;
    key = up_to_nul(key);
    JsonNode** link = find_link(hash, key, json_hash_key(key));
    if (!link) return 0;
    unlink_entry(hash, link);
    return 1;
}

std::int32_t json_hash_remove_node(JsonHash* hash, JsonNode* node) {
    if (!hash || !hash->buckets || !node) return 0;
    // The node's own hash names its bucket; the other chains cannot hold it.
    JsonNode** link = &hash->buckets[bucket_of(node->key_hash, hash->bucket_count)];
    for (JsonNode* n = *link; n; link = &n->next_in_bucket, n = *link) {
        if (n == node) {
            unlink_entry(hash, link);
            return 1;
        }
    }
    return 0;
}

void json_hash_empty(JsonHash* hash) {
    if (!hash) return;
    for (std::int32_t i = 0; hash->order && i < hash->order->count; ++i) {
        JsonNode* member = hash->order->items[i];
        json_heap_free(member->key);
        member->key = nullptr;
        member->next_in_bucket = nullptr;
    }
    for (std::int32_t b = 0; hash->buckets && b < hash->bucket_count; ++b)
        hash->buckets[b] = nullptr;
    json_list_empty(hash->order);
    hash->count = 0;
}

void json_hash_destroy(JsonHash* hash) {
    if (!hash) return;
    json_hash_empty(hash);
    json_list_destroy(hash->order);
    json_heap_free(hash->buckets);
    hash->~JsonHash();
    json_heap_free(hash);
}

bool json_hash_rehash(JsonHash* hash) {
    if (!hash || !hash->buckets) return false;
    if (hash->bucket_count > (INT32_MAX - 1) / 2) return false;
    std::int32_t new_count = hash->bucket_count * 2 + 1;
    auto* buckets = static_cast<JsonNode**>(
        json_heap_alloc(static_cast<std::size_t>(new_count) * sizeof(JsonNode*)));
    if (!buckets) return false;
    for (std::int32_t b = 0; b < hash->bucket_count; ++b) {
        JsonNode* n = hash->buckets[b];
        while (n) {
            JsonNode* next = n->next_in_bucket;
            JsonNode*& head = buckets[bucket_of(n->key_hash, new_count)];
            n->next_in_bucket = head;
            head = n;
            n = next;
        }
    }
    json_heap_free(hash->buckets);
    hash->buckets = buckets;
    hash->bucket_count = new_count;
    hash->threshold = threshold_for(new_count, hash->load_factor);
    return true;
}

// ---------------------------------------------------------------- pointer list

JsonList* json_list_new(std::int32_t capacity) {
    if (capacity < 0) return nullptr;
    auto* list = static_cast<JsonList*>(json_heap_alloc(sizeof(JsonList)));
    if (!list) return nullptr;
    list = new (list) JsonList();
    list->items = static_cast<JsonNode**>(
        json_heap_alloc(static_cast<std::size_t>(capacity) * sizeof(JsonNode*)));
    if (!list->items) {
        json_heap_free(list);
        return nullptr;
    }
    list->capacity = capacity;
    return list;
}

JsonNode* json_list_get(const JsonList* list, std::int32_t index) {
    if (!list || index < 0 || index >= list->count) return nullptr;
    return list->items[index];
}

bool json_list_set_at(JsonList* list, std::int32_t index, JsonNode* item) {
    if (!list || index < 0 || index >= list->count) return false;
    list->items[index] = item;
    return true;
}

bool json_list_grow(JsonList* list, std::int32_t extra) {
    if (!list || extra < 0) return false;
    std::int64_t wanted = 2 * static_cast<std::int64_t>(list->capacity) + extra + 1;
    if (wanted > INT32_MAX) return false;
    auto* items = static_cast<JsonNode**>(
        json_heap_alloc(static_cast<std::size_t>(wanted) * sizeof(JsonNode*)));
    if (!items) return false;
    if (list->count)
        std::memcpy(items, list->items, static_cast<std::size_t>(list->count) * sizeof(JsonNode*));
    json_heap_free(list->items);
    list->items = items;
    list->capacity = static_cast<std::int32_t>(wanted);
    return true;
}

std::int32_t json_list_append(JsonList* list, JsonNode* item) {
    if (!list) return -1;
    if (list->count >= list->capacity && !json_list_grow(list)) return -1;
    list->items[list->count] = item;
    return list->count++;
}

std::int32_t json_list_insert(JsonList* list, std::int32_t index, JsonNode* item) {
    if (!list || index < 0 || index > list->count) return -1;
    if (list->count >= list->capacity && !json_list_grow(list)) return -1;
    std::memmove(list->items + index + 1, list->items + index,
                 static_cast<std::size_t>(list->count - index) * sizeof(JsonNode*));
    list->items[index] = item;
    ++list->count;
    return index;
}

bool json_list_remove_at(JsonList* list, std::int32_t index) {
    if (!list || index < 0 || index >= list->count) return false;
    std::memmove(list->items + index, list->items + index + 1,
                 static_cast<std::size_t>(list->count - index - 1) * sizeof(JsonNode*));
    list->items[--list->count] = nullptr;
    return true;
}

namespace {
std::int32_t index_of(const JsonList* list, const JsonNode* item) {
    for (std::int32_t i = 0; list && i < list->count; ++i) {
        if (list->items[i] == item) return i;
    }
    return -1;
}
}  // namespace

bool json_list_remove_item(JsonList* list, const JsonNode* item) {
    return json_list_remove_at(list, index_of(list, item));
}

bool json_list_replace_item(JsonList* list, const JsonNode* item, JsonNode* new_item) {
    return json_list_set_at(list, index_of(list, item), new_item);
}

void json_list_empty(JsonList* list) {
    if (!list) return;
    if (list->count)
        std::memset(list->items, 0, static_cast<std::size_t>(list->count) * sizeof(JsonNode*));
    list->count = 0;
}

void json_list_destroy(JsonList* list) {
    if (!list) return;
    json_heap_free(list->items);
    list->~JsonList();
    json_heap_free(list);
}

}  // namespace albarra
