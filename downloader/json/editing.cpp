#include "downloader/json/editing.h"

#include <utility>

#include "downloader/json/copy.h"
#include "downloader/json/document.h"
#include "downloader/json/path.h"

namespace albarra {

using json_detail::ansi_to_u16;
using json_detail::bytes_to_u16;
using json_detail::view_of;

// ---------------------------------------------------------------- key sort

int json_compare_keys_ascending(const JsonNode* first, const JsonNode* second) {
    return json_collate(view_of(first->key), view_of(second->key));
}

int json_compare_keys_descending(const JsonNode* first, const JsonNode* second) {
    return json_collate(view_of(second->key), view_of(first->key));
}

void json_quicksort(JsonNode** items, std::int32_t low, std::int32_t high,
                    JsonKeyComparer compare) {
    while (low < high) {
        std::int32_t mid = low + (high - low) / 2;
        if (compare(items[low], items[high]) > 0) std::swap(items[low], items[high]);
        if (compare(items[mid], items[high]) > 0) std::swap(items[mid], items[high]);
        if (compare(items[mid], items[low]) > 0) std::swap(items[mid], items[low]);
        JsonNode* pivot = items[low];
        std::int32_t l = low, h = high;
        while (l < h) {
            while (h > l && compare(items[h], pivot) >= 0) --h;
            if (h > l) items[l++] = items[h];
            while (l < h && compare(items[l], pivot) <= 0) ++l;
            if (l < h) items[h--] = items[l];
        }
        items[l] = pivot;
        // The two parts are independent, so sorting the smaller first changes no result.
        if (l - low < high - l) {
            json_quicksort(items, low, l - 1, compare);
            low = l + 1;
        } else {
            json_quicksort(items, l + 1, high, compare);
            high = l - 1;
        }
    }
}

void json_list_sort(JsonNode** items, std::int32_t count, JsonKeyComparer compare) {
    if (!items || count < 2 || !compare) return;
    json_quicksort(items, 0, count - 1, compare);
}

bool json_object_sort_keys(JsonNode* node, bool ascending) {
    if (!node || node->type != JsonNodeType::object || !node->value.hash ||
        !node->value.hash->order) {
        return false;
    }
    JsonList* order = node->value.hash->order;
    json_list_sort(order->items, order->count,
                   ascending ? json_compare_keys_ascending : json_compare_keys_descending);
    return true;
}

// ---------------------------------------------------------------- document editing

namespace {
std::u16string wide_of(std::string_view text) { return ansi_to_u16(text); }
std::u16string wide_of(const JsonBytes& text) { return bytes_to_u16(text); }

// Stores a deep copy of `source` through `store`; the copy is released when not stored.
template <class Store>
bool store_copy(JsonNode* target, const JsonDocument& source, Store store) {
    if (!target) return false;
    const JsonNode* root = source.root_node();
    if (!root) return false;
    JsonNode* copy = json_node_clone(root);
    if (!copy) return false;
    if (!store(target, copy)) {
        copy->release();
        return false;
    }
    return true;
}

bool set_member_copy(JsonNode* target, std::u16string_view key, const JsonDocument& source) {
    return store_copy(target, source, [key](JsonNode* object, JsonNode* copy) {
        return json_object_set_member(object, key, copy);
    });
}

bool append_copy(JsonNode* target, const JsonDocument& source) {
    return store_copy(target, source, json_array_append);
}

bool set_element_copy(JsonNode* target, std::int32_t index, const JsonDocument& source) {
    // json_array_set_element bounds the fillers a huge index would add.
    return store_copy(target, source, [index](JsonNode* array, JsonNode* copy) {
        return json_array_set_element(array, index, copy);
    });
}

bool merge_text_into(JsonNode* target, std::u16string_view text, bool decode_u, bool add_missing) {
    if (!target) return false;
    return json_node_merge_text(target, text, decode_u, add_missing);
}
}  // namespace

void JsonDocument::detach_root() {
    JsonNode* root = holder_.get();
    if (!root || !root->parent) return;
    json_node_detach(root);
    // The container's reference; the document keeps its own.
    root->release();
}

bool JsonDocument::remove_member(std::string_view path, std::string_view key) {
    return json_object_remove_member(make(wide_of(path)), wide_of(key));
}

bool JsonDocument::remove_member_wide(const JsonBytes& path, const JsonBytes& key) {
    return json_object_remove_member(make(wide_of(path)), wide_of(key));
}

bool JsonDocument::remove_element(std::string_view path, std::int32_t index) {
    return json_array_remove_element(make(wide_of(path)), index);
}

bool JsonDocument::remove_element_wide(const JsonBytes& path, std::int32_t index) {
    return json_array_remove_element(make(wide_of(path)), index);
}

void JsonDocument::empty_at(std::string_view path) { json_node_empty(make(wide_of(path))); }

void JsonDocument::empty_at_wide(const JsonBytes& path) { json_node_empty(make(wide_of(path))); }

bool JsonDocument::set_member(std::string_view path, std::string_view key,
                              const JsonDocument& document) {
    JsonNode* target = make(wide_of(path));
    return set_member_copy(target, wide_of(key), document);
}

bool JsonDocument::set_member_wide(const JsonBytes& path, const JsonBytes& key,
                                   const JsonDocument& document) {
    JsonNode* target = make(wide_of(path));
    return set_member_copy(target, wide_of(key), document);
}

bool JsonDocument::append(std::string_view path, const JsonDocument& document) {
    return append_copy(make(wide_of(path)), document);
}

bool JsonDocument::append_wide(const JsonBytes& path, const JsonDocument& document) {
    return append_copy(make(wide_of(path)), document);
}

bool JsonDocument::set_element(std::string_view path, std::int32_t index,
                               const JsonDocument& document) {
    return set_element_copy(make(wide_of(path)), index, document);
}

bool JsonDocument::set_element_wide(const JsonBytes& path, std::int32_t index,
                                    const JsonDocument& document) {
    return set_element_copy(make(wide_of(path)), index, document);
}

bool JsonDocument::set_string_at(std::string_view path, std::string_view text) {
    JsonNode* node = make(wide_of(path));
    return json_node_set_string(node, wide_of(text));
}

bool JsonDocument::set_string_at_wide(const JsonBytes& path, const JsonBytes& text) {
    JsonNode* node = make(wide_of(path));
    return json_node_set_string(node, wide_of(text));
}

bool JsonDocument::set_null_at(std::string_view path) {
    return json_node_set_null(make(wide_of(path)));
}

bool JsonDocument::set_null_at_wide(const JsonBytes& path) {
    return json_node_set_null(make(wide_of(path)));
}

bool JsonDocument::set_boolean_at(std::string_view path, bool value) {
    return json_node_set_boolean(make(wide_of(path)), value);
}

bool JsonDocument::set_boolean_at_wide(const JsonBytes& path, bool value) {
    return json_node_set_boolean(make(wide_of(path)), value);
}

bool JsonDocument::set_real_at(std::string_view path, double value) {
    return json_node_set_real(make(wide_of(path)), value);
}

bool JsonDocument::set_real_at_wide(const JsonBytes& path, double value) {
    return json_node_set_real(make(wide_of(path)), value);
}

bool JsonDocument::set_integer_at(std::string_view path, std::int64_t value) {
    return json_node_set_integer(make(wide_of(path)), value);
}

bool JsonDocument::set_integer_at_wide(const JsonBytes& path, std::int64_t value) {
    return json_node_set_integer(make(wide_of(path)), value);
}

bool JsonDocument::sort_keys_at(std::string_view path, bool descending) {
    return json_object_sort_keys(find(wide_of(path)), !descending);
}

bool JsonDocument::sort_keys_at_wide(const JsonBytes& path, bool descending) {
    return json_object_sort_keys(find(wide_of(path)), !descending);
}

bool JsonDocument::merge_text(std::string_view path, std::string_view text, bool decode_u,
                              bool add_missing) {
    JsonNode* target = make(wide_of(path));
    return merge_text_into(target, wide_of(text), decode_u, add_missing);
}

bool JsonDocument::merge_text_wide(const JsonBytes& path, const JsonBytes& text, bool decode_u,
                                   bool add_missing) {
    JsonNode* target = make(wide_of(path));
    return merge_text_into(target, wide_of(text), decode_u, add_missing);
}

bool JsonDocument::merge_document(std::string_view path, const JsonDocument& document) {
    JsonNode* target = make(wide_of(path));
    if (!target) return false;
    return json_object_assign(target, document.root_node());
}

bool JsonDocument::append_all(std::string_view path, const JsonDocument& document) {
    JsonNode* target = make(wide_of(path));
    if (!target) return false;
    return json_array_append_all(target, document.root_node());
}

}  // namespace albarra
