#pragma once
// Small builders for JSON trees in tests, made through the node factories only, so a test of
// paths or of the serialiser does not depend on the parser.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "downloader/json/node.h"

namespace albarra::test_trees {

inline JsonNode* Null() { return json_node_new_null(nullptr); }
inline JsonNode* Bool(bool v) { return json_node_new_boolean(nullptr, v); }
inline JsonNode* Int(std::int64_t v) { return json_node_new_integer(nullptr, v); }
inline JsonNode* Real(double v) { return json_node_new_real(nullptr, v); }
inline JsonNode* Str(std::u16string_view v) { return json_node_new_string(nullptr, v); }
inline JsonNode* Raw(std::u16string_view v) { return json_node_new_raw(nullptr, v); }

inline JsonNode* Arr(std::initializer_list<JsonNode*> items) {
    JsonNode* a = json_node_new_array(nullptr);
    for (JsonNode* item : items) json_array_append(a, item);
    return a;
}

inline JsonNode* Obj(std::initializer_list<std::pair<std::u16string_view, JsonNode*>> members) {
    JsonNode* o = json_node_new_object(nullptr);
    for (const auto& [key, value] : members) json_object_set_member(o, key, value);
    return o;
}

// Owns one reference to a root.
class Tree {
  public:
    explicit Tree(JsonNode* root) : root_(root) {}
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    ~Tree() { json_release_if_any(root_); }
    JsonNode* get() const { return root_; }
    JsonNode* operator->() const { return root_; }

  private:
    JsonNode* root_;
};

}  // namespace albarra::test_trees
