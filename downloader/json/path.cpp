#include "downloader/json/path.h"

#include <climits>
#include <utility>

namespace albarra {

using json_detail::up_to_nul;

namespace {

bool is_object(const JsonNode* node) {
    return node && node->type == JsonNodeType::object && node->value.hash;
}
bool is_array(const JsonNode* node) {
    return node && node->type == JsonNodeType::array && node->value.list;
}

bool escapable(char16_t c) { return c == u'.' || c == u'[' || c == u']' || c == u'\\'; }

// StrToIntW over the index text; a value beyond the 32-bit range saturates, so it stays out
// of range instead of wrapping to an element that exists.
std::int32_t read_index(std::u16string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > static_cast<std::int64_t>(INT32_MAX) + 1)
            value = static_cast<std::int64_t>(INT32_MAX) + 1;
    }
    if (negative) return value > INT32_MAX ? INT32_MIN : static_cast<std::int32_t>(-value);
    return value > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(value);
}

// One step from `node` while finding.
JsonNode* find_step(const JsonNode* node, const JsonPathStep& step) {
    if (step.kind == JsonPathStepKind::name) {
        if (!is_object(node)) return nullptr;
        return json_hash_find(node->value.hash, step.key());
    }
    return json_node_child_at(node, step.index);
}

}  // namespace

// ---------------------------------------------------------------- splitting

JsonPath::JsonPath(JsonPath&& other) noexcept
    : steps_(std::exchange(other.steps_, nullptr)),
      count_(std::exchange(other.count_, 0)),
      failed_(std::exchange(other.failed_, false)) {}

JsonPath& JsonPath::operator=(JsonPath&& other) noexcept {
    if (this != &other) {
        json_path_free(*this);
        steps_ = std::exchange(other.steps_, nullptr);
        count_ = std::exchange(other.count_, 0);
        failed_ = std::exchange(other.failed_, false);
    }
    return *this;
}

JsonPath::~JsonPath() { json_path_free(*this); }

void json_path_free(JsonPath& path) {
    json_heap_free(path.steps_);
    path.steps_ = nullptr;
    path.count_ = 0;
}

JsonPath json_path_parse(std::u16string_view text) {
    JsonPath path;
    text = up_to_nul(text);
    if (text.empty()) return path;

    // Every step ends at ".", "[", "]" or the end, which bounds their number. The steps and the
    // unescaped names share one block: names are written after the step records.
    std::size_t bound = 1;
    for (char16_t c : text) {
        if (c == u'.' || c == u'[' || c == u']') ++bound;
    }
    if (text.size() > INT32_MAX || bound > (SIZE_MAX / 2) / sizeof(JsonPathStep)) {
        path.failed_ = true;
        return path;
    }
    std::size_t bytes = bound * sizeof(JsonPathStep) + text.size() * sizeof(char16_t);
    void* block = json_heap_alloc(bytes);
    if (!block) {
        path.failed_ = true;
        return path;
    }
    path.steps_ = static_cast<JsonPathStep*>(block);
    for (std::size_t s = 0; s < bound; ++s) new (&path.steps_[s]) JsonPathStep();
    char16_t* names = reinterpret_cast<char16_t*>(path.steps_ + bound);

    std::size_t name_begin = 0;  // in `names`
    std::size_t written = 0;
    std::size_t bracket = 0;  // in `text`, after the last "["
    bool seen_bracket = false;

    auto end_name = [&] {
        if (written > name_begin) {
            JsonPathStep& step = path.steps_[path.count_++];
            step.kind = JsonPathStepKind::name;
            step.name = names + name_begin;
            step.name_length = static_cast<std::int32_t>(written - name_begin);
        }
        name_begin = written;
    };

    for (std::size_t i = 0; i <= text.size(); ++i) {
        char16_t c = i < text.size() ? text[i] : u'\0';
        if (c == u'\\' && i + 1 < text.size() && escapable(text[i + 1])) {
            names[written++] = text[++i];
        } else if (c == u'.' || c == u'\0') {
            end_name();
        } else if (c == u'[') {
            end_name();
            bracket = i + 1;
            seen_bracket = true;
        } else if (c == u']') {
            if (seen_bracket) {
                JsonPathStep& step = path.steps_[path.count_++];
                step.kind = JsonPathStepKind::index;
                step.index = read_index(text.substr(bracket, i - bracket));
            }
            // The pending text is dropped either way.
            written = name_begin;
        } else {
            names[written++] = c;
        }
    }
    return path;
}

// ---------------------------------------------------------------- finding

JsonNode* json_object_get_member(const JsonNode* node, std::u16string_view key) {
    if (!is_object(node)) return nullptr;
    return json_hash_find(node->value.hash, key);
}

JsonNode* json_hash_member_at(const JsonHash* hash, std::int32_t index) {
    if (!hash) return nullptr;
    return json_list_get(hash->order, index);
}

JsonNode* json_node_child_at(const JsonNode* node, std::int32_t index) {
    if (is_array(node)) return json_list_get(node->value.list, index);
    if (is_object(node)) return json_hash_member_at(node->value.hash, index);
    return nullptr;
}

JsonNode* json_path_find(const JsonNode* start, const JsonPath& path) {
    if (!start || path.failed()) return nullptr;
    const JsonNode* node = start;
    for (const JsonPathStep& step : path) {
        node = find_step(node, step);
        if (!node) return nullptr;
    }
    return const_cast<JsonNode*>(node);
}

JsonNode* json_path_find(const JsonNode* start, std::u16string_view path) {
    return json_path_find(start, json_path_parse(path));
}

bool json_path_exists(const JsonNode* start, const JsonPath& path) {
    if (path.empty()) return false;
    return json_path_find(start, path) != nullptr;
}

bool json_path_exists(const JsonNode* start, std::u16string_view path) {
    return json_path_exists(start, json_path_parse(path));
}

bool json_path_exists_ansi(const JsonNode* start, std::string_view path) {
    return json_path_exists(start, json_detail::ansi_to_u16(path));
}

// ---------------------------------------------------------------- making

JsonNode* json_object_member_make(JsonNode* node, std::u16string_view key) {
    if (!node) return nullptr;
    if (!json_node_make_object(node)) return nullptr;
    key = up_to_nul(key);
    if (JsonNode* member = json_hash_find(node->value.hash, key)) return member;
    JsonNode* member = json_node_new_null(node);
    if (!member) return nullptr;
    if (!json_object_set_member(node, key, member)) {
        member->release();
        return nullptr;
    }
    return member;
}

JsonNode* json_array_element_make(JsonNode* node, std::int32_t index) {
    // Refusals come before the node is turned into an array, so they change nothing.
    if (!node || index < 0) return nullptr;
    std::int64_t count = is_array(node) ? node->value.list->count : 0;
    if (static_cast<std::int64_t>(index) - count + 1 > kJsonPathMaxPadding) return nullptr;
    if (!json_node_make_array(node)) return nullptr;
    JsonList* list = node->value.list;
    while (list->count <= index) {
        JsonNode* filler = json_node_new_null(node);
        if (!filler) return nullptr;
        if (!json_array_append(node, filler)) {
            filler->release();
            return nullptr;
        }
    }
    return list->items[index];
}

JsonNode* json_path_make(JsonNode* start, const JsonPath& path) {
    if (!start || path.failed()) return nullptr;
    JsonNode* node = start;
    for (const JsonPathStep& step : path) {
        node = step.kind == JsonPathStepKind::name ? json_object_member_make(node, step.key())
                                                   : json_array_element_make(node, step.index);
        if (!node) return nullptr;
    }
    return node;
}

JsonNode* json_path_make(JsonNode* start, std::u16string_view path) {
    return json_path_make(start, json_path_parse(path));
}

JsonNode* json_path_make_ansi(JsonNode* start, std::string_view path) {
    return json_path_make(start, json_detail::ansi_to_u16(path));
}

}  // namespace albarra
