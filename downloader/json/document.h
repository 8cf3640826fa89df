#pragma once
// JsonDocument: a handle on a reference-counted JSON tree, read and written through paths
// (path.h). Every operation that takes or gives text has a plain form (code page 936
// std::string) and a `_wide` form (UTF-16LE bytes; arguments are read up to the first NUL
// unit, results end with one NUL unit).
//
// - Documents share trees: copying a document, and every document that an operation returns,
//   refers to nodes of the same tree; writing through one is seen by all. Only clone_at and
//   the operations that store another document's root copy nodes.
// - An omitted path is the empty text, which names the root (has_path excepted: it is false).
// - Nothing raises; a failure gives the neutral value: type -1, 0, 0.0, false, an empty text,
//   an empty document.
// - No locks: a tree is written by one thread at a time and read by several only while nobody
//   writes it. The read operations (const) never change a tree; node_at, clone_at and the
//   editing operations may (they make their path).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "downloader/json/convert.h"
#include "downloader/json/node.h"

namespace albarra {

// One counted reference to a root node, or none. Copying adds a reference, clearing (and
// destruction) releases one.
class JsonRootHolder {
  public:
    JsonRootHolder() = default;
    JsonRootHolder(const JsonRootHolder& other) : root_(other.root_) { json_add_ref_if_any(root_); }
    JsonRootHolder(JsonRootHolder&& other) noexcept : root_(other.root_) { other.root_ = nullptr; }
    JsonRootHolder& operator=(const JsonRootHolder& other) {
        hold(other.root_);
        return *this;
    }
    JsonRootHolder& operator=(JsonRootHolder&& other) noexcept {
        if (this != &other) {
            JsonNode* old = root_;
            root_ = other.root_;
            other.root_ = nullptr;
            json_release_if_any(old);
        }
        return *this;
    }
    ~JsonRootHolder() { clear(); }

    JsonNode* get() const { return root_; }
    // Holds `node` with a reference of its own (null empties the holder).
    void hold(JsonNode* node) {
        json_add_ref_if_any(node);
        JsonNode* old = root_;
        root_ = node;
        json_release_if_any(old);
    }
    // Holds `node`, taking over a reference the caller had.
    void take(JsonNode* node) {
        JsonNode* old = root_;
        root_ = node;
        json_release_if_any(old);
    }
    void clear() { take(nullptr); }

  private:
    JsonNode* root_ = nullptr;
};

class JsonDocument {
  public:
    JsonDocument() = default;  // an empty document
    // copy: a new document on the same root (one more reference).
    JsonDocument(const JsonDocument&) = default;
    JsonDocument& operator=(const JsonDocument&) = default;
    JsonDocument(JsonDocument&&) noexcept = default;
    JsonDocument& operator=(JsonDocument&&) noexcept = default;
    ~JsonDocument() = default;  // destroy

    // ---- lifetime and root ----
    // Releases the root; the document is then empty.
    void destroy() { holder_.clear(); }
    JsonDocument copy() const { return *this; }
    // A fresh object root (the old one released; documents sharing it keep it), then, for a
    // non-empty text, a strict parse into it. True when no text was given or it parsed.
    bool load(std::string_view text = {}, bool decode_u = false);
    bool load_wide(const JsonBytes& text = {}, bool decode_u = false);
    void clear() { holder_.clear(); }
    // The root without adding a reference; null when empty.
    JsonNode* root_node() const { return holder_.get(); }
    // Holds `node` (null: nothing changes), releasing the old root.
    void adopt_root(JsonNode* node);
    bool is_empty() const { return holder_.get() == nullptr; }

    // ---- new documents on new nodes ----
    JsonDocument new_object() const;
    JsonDocument new_array() const;
    JsonDocument new_null() const;
    JsonDocument new_boolean(bool value) const;
    JsonDocument new_string(std::string_view text) const;
    JsonDocument new_string_wide(const JsonBytes& text) const;
    JsonDocument new_real(double value) const;
    JsonDocument new_integer(std::int64_t value) const;

    // ---- parsing: refills the existing root in place (an empty document gets an object) ----
    // Lenient parser (unquoted keys accepted).
    bool parse(std::string_view text, bool decode_u = false);
    // Strict parser.
    bool parse_wide(const JsonBytes& text, bool decode_u = false);

    // ---- reading (find; nothing found gives the neutral value) ----
    std::string to_text(std::string_view path = {}, bool indent = false, bool escape = true) const;
    JsonBytes to_text_wide(const JsonBytes& path = {}, bool indent = false,
                           bool escape = true) const;
    JsonNodeType type_at(std::string_view path = {}) const;
    JsonNodeType type_at_wide(const JsonBytes& path = {}) const;
    JsonDocument parent_at(std::string_view path = {}) const;
    JsonDocument parent_at_wide(const JsonBytes& path = {}) const;
    std::int32_t count_at(std::string_view path = {}) const;
    std::int32_t count_at_wide(const JsonBytes& path = {}) const;
    JsonDocument member_at(std::string_view path, std::string_view key) const;
    JsonDocument member_at_wide(const JsonBytes& path, const JsonBytes& key) const;
    std::string key_at(std::string_view path = {}) const;
    JsonBytes key_at_wide(const JsonBytes& path = {}) const;
    JsonDocument child_at(std::string_view path, std::int32_t index) const;
    JsonDocument child_at_wide(const JsonBytes& path, std::int32_t index) const;
    bool has_path(std::string_view path) const;
    bool has_path_wide(const JsonBytes& path) const;
    std::string text_form_at(std::string_view path = {}) const;
    JsonBytes text_form_at_wide(const JsonBytes& path = {}) const;
    std::string string_at(std::string_view path = {}) const;
    JsonBytes string_at_wide(const JsonBytes& path = {}) const;
    bool boolean_at(std::string_view path = {}) const;
    bool boolean_at_wide(const JsonBytes& path = {}) const;
    double real_at(std::string_view path = {}) const;
    double real_at_wide(const JsonBytes& path = {}) const;
    std::int64_t integer_at(std::string_view path = {}) const;
    std::int64_t integer_at_wide(const JsonBytes& path = {}) const;
    // Member keys of the object there into `out` (replaced); 0 and `out` untouched otherwise.
    std::int32_t keys_at(std::string_view path, std::vector<std::string>& out) const;
    std::int32_t keys_at_wide(const JsonBytes& path, std::vector<JsonBytes>& out) const;
    // One document per member or element into `out` (replaced); 0 and `out` untouched when
    // there are none.
    std::int32_t children_at(std::string_view path, std::vector<JsonDocument>& out) const;
    std::int32_t children_at_wide(const JsonBytes& path, std::vector<JsonDocument>& out) const;

    // ---- making the path ----
    // A document on the node there, made when missing (empty when nothing can be made).
    JsonDocument node_at(std::string_view path = {});
    JsonDocument node_at_wide(const JsonBytes& path = {});
    // A document on a deep copy of the node there (made when missing); the copy has no container.
    JsonDocument clone_at(std::string_view path = {});
    JsonDocument clone_at_wide(const JsonBytes& path = {});

    // ---- editing (editing.cpp). Each makes its path first and completely, then checks its
    // other arguments; a refusal keeps what the making created. An empty document gives false
    // and stays empty. ----
    // Takes the root out of its container; the document keeps the subtree.
    void detach_root();
    bool remove_member(std::string_view path, std::string_view key);
    bool remove_member_wide(const JsonBytes& path, const JsonBytes& key);
    bool remove_element(std::string_view path, std::int32_t index);
    bool remove_element_wide(const JsonBytes& path, std::int32_t index);
    void empty_at(std::string_view path = {});
    void empty_at_wide(const JsonBytes& path = {});
    // Store a deep copy of `document`'s root; false when it is empty.
    bool set_member(std::string_view path, std::string_view key, const JsonDocument& document);
    bool set_member_wide(const JsonBytes& path, const JsonBytes& key, const JsonDocument& document);
    bool append(std::string_view path, const JsonDocument& document);
    bool append_wide(const JsonBytes& path, const JsonDocument& document);
    // Past the end the array is padded with null nodes, at most kJsonPathMaxPadding of them.
    bool set_element(std::string_view path, std::int32_t index, const JsonDocument& document);
    bool set_element_wide(const JsonBytes& path, std::int32_t index, const JsonDocument& document);
    bool set_string_at(std::string_view path, std::string_view text);
    bool set_string_at_wide(const JsonBytes& path, const JsonBytes& text);
    bool set_null_at(std::string_view path = {});
    bool set_null_at_wide(const JsonBytes& path = {});
    bool set_boolean_at(std::string_view path, bool value);
    bool set_boolean_at_wide(const JsonBytes& path, bool value);
    bool set_real_at(std::string_view path, double value);
    bool set_real_at_wide(const JsonBytes& path, double value);
    bool set_integer_at(std::string_view path, std::int64_t value);
    bool set_integer_at_wide(const JsonBytes& path, std::int64_t value);
    // Finds (does not make) the path; sorts the members of the object there by key.
    bool sort_keys_at(std::string_view path = {}, bool descending = false);
    bool sort_keys_at_wide(const JsonBytes& path = {}, bool descending = false);
    // Strict-parses `text` and merges it into the node there (json_node_merge).
    bool merge_text(std::string_view path, std::string_view text, bool decode_u = false,
                    bool add_missing = false);
    bool merge_text_wide(const JsonBytes& path, const JsonBytes& text, bool decode_u = false,
                         bool add_missing = false);
    // Deep copies of the members of `document`'s root object set on the node there.
    bool merge_document(std::string_view path, const JsonDocument& document);
    // Deep copies of the elements of `document`'s root array appended to the node there.
    bool append_all(std::string_view path, const JsonDocument& document);

  private:
    // A document holding `node` with a reference of its own; empty for null.
    static JsonDocument on(JsonNode* node);
    // A document taking over the creation reference of `node`; empty for null.
    static JsonDocument taking(JsonNode* node);

    JsonNode* find(std::u16string_view path) const;
    JsonNode* make(std::u16string_view path);

    JsonRootHolder holder_;
};

}  // namespace albarra
