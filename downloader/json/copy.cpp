#include "downloader/json/copy.h"

#include "downloader/json/parser.h"

namespace albarra {

using json_detail::view_of;
using json_detail::WorkStack;

namespace {

bool is_object(const JsonNode* node) {
    return node && node->type == JsonNodeType::object && node->value.hash;
}
bool is_array(const JsonNode* node) {
    return node && node->type == JsonNodeType::array && node->value.list;
}

// The node itself without children.
JsonNode* copy_one(const JsonNode* node) {
    switch (node->type) {
        case JsonNodeType::null:
            return json_node_new_null(node);
        case JsonNodeType::boolean:
            return json_node_new_boolean(node, node->value.integer != 0);
        case JsonNodeType::real:
            return json_node_new_real(node, node->value.real);
        case JsonNodeType::integer:
            return json_node_new_integer(node, node->value.integer);
        case JsonNodeType::string:
            return json_node_new_string(node, view_of(node->value.string));
        case JsonNodeType::raw:
            return json_node_new_raw(node, view_of(node->text_form));
        case JsonNodeType::array:
            return json_node_new_array(node);
        case JsonNodeType::object:
            return json_node_new_object(node);
    }
    return nullptr;
}

// Children of a container in order (members or elements); null list for other kinds.
const JsonList* children_of(const JsonNode* node) {
    if (is_object(node)) return node->value.hash->order;
    if (is_array(node)) return node->value.list;
    return nullptr;
}

struct CopyTask {
    const JsonNode* source;
    JsonNode* copy;
};

// Stores `copy` into `parent` the way `original` sits in its own container.
bool attach_like(JsonNode* parent, const JsonNode* original, JsonNode* copy) {
    if (parent->type == JsonNodeType::array) return json_array_append(parent, copy);
    return json_object_set_member(parent, view_of(original->key), copy);
}

}  // namespace

JsonNode* json_node_clone(const JsonNode* node) {
    if (!node) return nullptr;
    JsonNode* root = copy_one(node);
    if (!root) return nullptr;
    WorkStack<CopyTask> work;
    bool ok = !children_of(node) || work.push({node, root});
    while (ok && !work.empty()) {
        CopyTask task = work.pop();
        const JsonList* children = children_of(task.source);
        for (std::int32_t i = 0; ok && children && i < children->count; ++i) {
            const JsonNode* child = children->items[i];
            JsonNode* copy = copy_one(child);
            if (!copy) {
                ok = false;
            } else if (!attach_like(task.copy, child, copy)) {
                copy->release();
                ok = false;
            } else if (children_of(child) && !work.push({child, copy})) {
                ok = false;
            }
        }
    }
    if (!ok) {
        // A copy that silently lacks members would pass for the whole tree.
        root->release();
        return nullptr;
    }
    return root;
}

namespace {
// Keeps the source alive while the target changes: the source may sit inside the target
// (its member or element), and turning the target's kind would release it.
class Hold {
  public:
    explicit Hold(const JsonNode* node) : node_(const_cast<JsonNode*>(node)) { node_->add_ref(); }
    ~Hold() { node_->release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

  private:
    JsonNode* node_;
};
}  // namespace

bool json_object_assign(JsonNode* target, const JsonNode* source) {
    if (!target || !is_object(source)) return false;
    Hold hold(source);
    if (!json_node_make_object(target)) return false;
    std::int32_t count = source->value.hash->count;
    for (std::int32_t i = 0; i < count; ++i) {
        // Read afresh: the target may be the source itself.
        const JsonNode* member = json_list_get(source->value.hash->order, i);
        if (!member) return false;
        JsonNode* copy = json_node_clone(member);
        if (!copy) return false;
        if (!json_object_set_member(target, view_of(member->key), copy)) {
            copy->release();
            return false;
        }
    }
    return true;
}

bool json_array_append_all(JsonNode* target, const JsonNode* source) {
    if (!target || !is_array(source)) return false;
    Hold hold(source);
    if (!json_node_make_array(target)) return false;
    std::int32_t count = source->value.list->count;
    for (std::int32_t i = 0; i < count; ++i) {
        JsonNode* copy = json_node_clone(json_list_get(source->value.list, i));
        if (!copy) return false;
        if (!json_array_append(target, copy)) {
            copy->release();
            return false;
        }
    }
    return true;
}

bool json_array_set_element(JsonNode* array, std::int32_t index, JsonNode* node) {
    if (!array || !node || index < 0 || node == array || node->parent ||
        json_detail::json_node_holds(node, array)) {
        return false;
    }
    std::int64_t count =
        array->type == JsonNodeType::array && array->value.list ? array->value.list->count : 0;
    if (static_cast<std::int64_t>(index) - count + 1 > kJsonArrayMaxPadding) return false;
    if (!json_node_make_array(array)) return false;
    JsonList* list = array->value.list;
    if (index < list->count) {
        JsonNode* old = list->items[index];
        list->items[index] = node;
        node->parent = array;
        old->parent = nullptr;
        old->release();
        return true;
    }
    while (list->count < index) {
        JsonNode* filler = json_node_new_null(array);
        if (!filler) return false;
        if (!json_array_append(array, filler)) {
            filler->release();
            return false;
        }
    }
    return json_array_append(array, node);
}

namespace {

// Case 2 of the merge: the source takes the target's place under its key, or is dropped.
bool replace_member(JsonNode* target, JsonNode* source) {
    JsonNode* parent = target->parent;
    if (target->key && is_object(parent) &&
        json_object_set_member(parent, view_of(target->key), source)) {
        return true;
    }
    source->release();
    return false;
}

struct MergeFrame {
    JsonNode* target;
    const JsonNode* source;
    std::int32_t next;
    bool stepped;
};

// Both sides objects. Nested object pairs get a frame of their own instead of a call; the
// values stored are deep copies of the source's members, as a merge with a copy would store.
bool merge_objects(JsonNode* target, const JsonNode* source, bool add_missing) {
    WorkStack<MergeFrame> frames;
    if (!frames.push({target, source, 0, false})) return false;
    for (;;) {
        MergeFrame& frame = frames.top();
        const JsonList* order = frame.source->value.hash->order;
        if (frame.next >= order->count) {
            // The last step was true (a false one ends everything); no step at all counts false.
            bool result = frame.stepped;
            frames.pop();
            if (!result) return false;
            if (frames.empty()) return true;
            continue;
        }
        const JsonNode* member = order->items[frame.next++];
        std::u16string_view key = view_of(member->key);
        JsonNode* existing = json_hash_find(frame.target->value.hash, key);
        if (!existing && !add_missing) continue;  // skipped: no step
        frame.stepped = true;
        if (existing && is_object(existing) && is_object(member)) {
            // `frame` may move when the stack grows; it is not used after the push.
            if (!frames.push({existing, member, 0, false})) return false;
            continue;
        }
        JsonNode* copy = json_node_clone(member);
        if (!copy) return false;
        bool stored = existing ? replace_member(existing, copy)
                               : json_object_set_member(frame.target, key, copy);
        if (!stored) {
            if (!existing) copy->release();
            return false;
        }
    }
}

}  // namespace

bool json_node_merge(JsonNode* target, JsonNode* source, bool add_missing) {
    if (!source) return false;
    if (!target) {
        source->release();
        return false;
    }
    if (is_object(target) && is_object(source)) {
        bool result = merge_objects(target, source, add_missing);
        source->release();
        return result;
    }
    return replace_member(target, source);
}

bool json_node_merge_text(JsonNode* target, std::u16string_view text, bool decode_u,
                          bool add_missing) {
    if (!target) return false;
    JsonNode* parsed = json_node_new_object(target);
    if (!parsed) return false;
    if (json_parse_strict(parsed, text, decode_u) != JsonParseStatus::ok) {
        parsed->release();
        return false;
    }
    return json_node_merge(target, parsed, add_missing);
}

JsonNode* json_object_member_make_w(JsonNode* object, std::u16string_view key) {
    if (!object || !json_node_make_object(object)) return nullptr;
    if (JsonNode* member = json_hash_find(object->value.hash, key)) return member;
    JsonNode* node = json_node_new_null(object);
    if (!node) return nullptr;
    if (!json_object_set_member(object, key, node)) {
        node->release();
        return nullptr;
    }
    return node;
}

}  // namespace albarra
