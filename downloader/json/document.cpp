#include "downloader/json/document.h"

#include "downloader/json/copy.h"
#include "downloader/json/parser.h"
#include "downloader/json/path.h"
#include "downloader/json/serialiser.h"

namespace albarra {

using json_detail::ansi_to_u16;
using json_detail::bytes_to_u16;
using json_detail::u16_to_ansi;
using json_detail::u16_to_bytes;
using json_detail::view_of;

namespace {

// The plain and wide forms meet in UTF-16.
// Service answers are ASCII; those widen unit by unit, anything else goes through the converter.
std::u16string wide_of(std::string_view text) {
    std::u16string wide(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0) {
            wide.resize(i);
            return wide;
        }
        if (byte >= 0x80) return ansi_to_u16(text);
        wide[i] = byte;
    }
    return wide;
}
std::u16string wide_of(const JsonBytes& text) { return bytes_to_u16(text); }

}  // namespace

// ---------------------------------------------------------------- helpers

JsonDocument JsonDocument::on(JsonNode* node) {
    JsonDocument document;
    document.holder_.hold(node);
    return document;
}

JsonDocument JsonDocument::taking(JsonNode* node) {
    JsonDocument document;
    document.holder_.take(node);
    return document;
}

JsonNode* JsonDocument::find(std::u16string_view path) const {
    return json_path_find(holder_.get(), path);
}

JsonNode* JsonDocument::make(std::u16string_view path) {
    return json_path_make(holder_.get(), path);
}

// ---------------------------------------------------------------- lifetime and root

void JsonDocument::adopt_root(JsonNode* node) {
    if (node) holder_.hold(node);
}

namespace {
bool load_into(JsonRootHolder& holder, const std::u16string& text, bool decode_u) {
    JsonNode* root = json_node_new_object(holder.get());
    // Without memory the document keeps what it had.
    if (!root) return false;
    holder.take(root);
    if (text.empty()) return true;
    return json_parse_strict(root, text, decode_u) == JsonParseStatus::ok;
}

// Gives an empty document its object root; false when none can be made.
bool ensure_root(JsonRootHolder& holder) {
    if (holder.get()) return true;
    JsonNode* root = json_node_new_object(nullptr);
    if (!root) return false;
    holder.take(root);
    return true;
}
}  // namespace

bool JsonDocument::load(std::string_view text, bool decode_u) {
    return load_into(holder_, wide_of(text), decode_u);
}

bool JsonDocument::load_wide(const JsonBytes& text, bool decode_u) {
    return load_into(holder_, wide_of(text), decode_u);
}

// ---------------------------------------------------------------- new documents

JsonDocument JsonDocument::new_object() const { return taking(json_node_new_object(root_node())); }
JsonDocument JsonDocument::new_array() const { return taking(json_node_new_array(root_node())); }
JsonDocument JsonDocument::new_null() const { return taking(json_node_new_null(root_node())); }

JsonDocument JsonDocument::new_boolean(bool value) const {
    return taking(json_node_new_boolean(root_node(), value));
}

JsonDocument JsonDocument::new_string(std::string_view text) const {
    return taking(json_node_new_string_ansi(root_node(), text));
}

JsonDocument JsonDocument::new_string_wide(const JsonBytes& text) const {
    return taking(json_node_new_string(root_node(), wide_of(text)));
}

JsonDocument JsonDocument::new_real(double value) const {
    return taking(json_node_new_real(root_node(), value));
}

JsonDocument JsonDocument::new_integer(std::int64_t value) const {
    return taking(json_node_new_integer(root_node(), value));
}

// ---------------------------------------------------------------- parsing

bool JsonDocument::parse(std::string_view text, bool decode_u) {
    if (!ensure_root(holder_)) return false;
    // A typical answer widens on the stack: a large heap block per parse would make the
    // allocator tidy up the small blocks that the previous tree freed, every time.
    constexpr std::size_t kStackUnits = 16384;
    if (text.size() <= kStackUnits) {
        char16_t units[kStackUnits];
        std::size_t n = 0;
        for (; n < text.size(); ++n) {
            auto byte = static_cast<unsigned char>(text[n]);
            if (byte == 0 || byte >= 0x80) break;
            units[n] = byte;
        }
        if (n == text.size() || text[n] == '\0') {
            return json_parse_lenient(holder_.get(), std::u16string_view(units, n), decode_u) ==
                   JsonParseStatus::ok;
        }
    }
    return json_parse_lenient(holder_.get(), wide_of(text), decode_u) == JsonParseStatus::ok;
}

bool JsonDocument::parse_wide(const JsonBytes& text, bool decode_u) {
    if (!ensure_root(holder_)) return false;
    return json_parse_strict(holder_.get(), wide_of(text), decode_u) == JsonParseStatus::ok;
}

// ---------------------------------------------------------------- reading

std::string JsonDocument::to_text(std::string_view path, bool indent, bool escape) const {
    return json_node_to_text_ansi(find(wide_of(path)), indent, escape);
}

JsonBytes JsonDocument::to_text_wide(const JsonBytes& path, bool indent, bool escape) const {
    return json_node_to_text(find(wide_of(path)), indent, escape);
}

JsonNodeType JsonDocument::type_at(std::string_view path) const {
    return json_node_type(find(wide_of(path)));
}

JsonNodeType JsonDocument::type_at_wide(const JsonBytes& path) const {
    return json_node_type(find(wide_of(path)));
}

JsonDocument JsonDocument::parent_at(std::string_view path) const {
    return on(json_node_parent(find(wide_of(path))));
}

JsonDocument JsonDocument::parent_at_wide(const JsonBytes& path) const {
    return on(json_node_parent(find(wide_of(path))));
}

std::int32_t JsonDocument::count_at(std::string_view path) const {
    return json_node_count(find(wide_of(path)));
}

std::int32_t JsonDocument::count_at_wide(const JsonBytes& path) const {
    return json_node_count(find(wide_of(path)));
}

JsonDocument JsonDocument::member_at(std::string_view path, std::string_view key) const {
    return on(json_object_get_member_ansi(find(wide_of(path)), key));
}

JsonDocument JsonDocument::member_at_wide(const JsonBytes& path, const JsonBytes& key) const {
    return on(json_object_get_member(find(wide_of(path)), wide_of(key)));
}

std::string JsonDocument::key_at(std::string_view path) const {
    return u16_to_ansi(view_of(json_node_key(find(wide_of(path)))));
}

JsonBytes JsonDocument::key_at_wide(const JsonBytes& path) const {
    return u16_to_bytes(view_of(json_node_key(find(wide_of(path)))));
}

JsonDocument JsonDocument::child_at(std::string_view path, std::int32_t index) const {
    return on(json_node_child_at(find(wide_of(path)), index));
}

JsonDocument JsonDocument::child_at_wide(const JsonBytes& path, std::int32_t index) const {
    return on(json_node_child_at(find(wide_of(path)), index));
}

bool JsonDocument::has_path(std::string_view path) const {
    return json_path_exists(holder_.get(), wide_of(path));
}

bool JsonDocument::has_path_wide(const JsonBytes& path) const {
    return json_path_exists(holder_.get(), wide_of(path));
}

std::string JsonDocument::text_form_at(std::string_view path) const {
    return json_node_text_form_ansi(find(wide_of(path)));
}

JsonBytes JsonDocument::text_form_at_wide(const JsonBytes& path) const {
    return u16_to_bytes(json_node_text_form(find(wide_of(path))));
}

std::string JsonDocument::string_at(std::string_view path) const {
    return json_node_string_ansi(find(wide_of(path)));
}

JsonBytes JsonDocument::string_at_wide(const JsonBytes& path) const {
    return json_node_get_string(find(wide_of(path)));
}

bool JsonDocument::boolean_at(std::string_view path) const {
    return json_node_get_boolean(find(wide_of(path)));
}

bool JsonDocument::boolean_at_wide(const JsonBytes& path) const {
    return json_node_get_boolean(find(wide_of(path)));
}

double JsonDocument::real_at(std::string_view path) const {
    return json_node_get_real(find(wide_of(path)));
}

double JsonDocument::real_at_wide(const JsonBytes& path) const {
    return json_node_get_real(find(wide_of(path)));
}

std::int64_t JsonDocument::integer_at(std::string_view path) const {
    return json_node_get_integer(find(wide_of(path)));
}

std::int64_t JsonDocument::integer_at_wide(const JsonBytes& path) const {
    return json_node_get_integer(find(wide_of(path)));
}

std::int32_t JsonDocument::keys_at(std::string_view path, std::vector<std::string>& out) const {
    return json_node_keys_ansi(find(wide_of(path)), out);
}

std::int32_t JsonDocument::keys_at_wide(const JsonBytes& path, std::vector<JsonBytes>& out) const {
    const JsonNode* node = find(wide_of(path));
    if (json_node_type(node) != JsonNodeType::object) return 0;
    std::vector<std::u16string> keys;
    std::int32_t count = json_node_keys(node, keys);
    std::vector<JsonBytes> result;
    result.reserve(keys.size());
    for (const std::u16string& key : keys) result.push_back(u16_to_bytes(key));
    out = std::move(result);
    return count;
}

namespace {
std::int32_t children_of(const JsonNode* node, std::vector<JsonDocument>& out,
                         JsonDocument (*on)(JsonNode*)) {
    std::vector<JsonNode*> children;
    std::int32_t count = json_node_children(node, children);
    if (count == 0) return 0;
    std::vector<JsonDocument> documents;
    documents.reserve(children.size());
    for (JsonNode* child : children) documents.push_back(on(child));
    out = std::move(documents);  // the documents held before are destroyed
    return count;
}
}  // namespace

std::int32_t JsonDocument::children_at(std::string_view path,
                                       std::vector<JsonDocument>& out) const {
    return children_of(find(wide_of(path)), out, &JsonDocument::on);
}

std::int32_t JsonDocument::children_at_wide(const JsonBytes& path,
                                            std::vector<JsonDocument>& out) const {
    return children_of(find(wide_of(path)), out, &JsonDocument::on);
}

// ---------------------------------------------------------------- making the path

JsonDocument JsonDocument::node_at(std::string_view path) { return on(make(wide_of(path))); }

JsonDocument JsonDocument::node_at_wide(const JsonBytes& path) { return on(make(wide_of(path))); }

JsonDocument JsonDocument::clone_at(std::string_view path) {
    return taking(json_node_clone(make(wide_of(path))));
}

JsonDocument JsonDocument::clone_at_wide(const JsonBytes& path) {
    return taking(json_node_clone(make(wide_of(path))));
}

}  // namespace albarra
