#pragma once

// A JSON document held as one variable of a script engine, read and changed by path
// expressions in the script language's member-access syntax ("['item_list'][0].desc",
// "list[2].name"): quoted names and decimal indices in brackets, names after dots.
//
// Neither received text nor a path ever becomes script code. JSON text reaches the engine as
// a string value handed to its JSON parser; a path is read here into the names it passes
// through, and those go to the engine as values. A path that is anything but member accesses
// names nothing, so the operation gives its neutral result.
//
// Use: declare, construct(), operations, destroy() (the destructor calls destroy() when it was
// not called). A document, its copies and the documents it hands out are used only on the
// thread that constructed it. Nothing is reported: a failed operation gives the neutral value
// (empty text, 0, false, -2 / -1 where said, a document whose value is null).
// Texts are code page 936 (GBK).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::com {
class ScriptHost;
}

namespace quivero {

class ScriptJsonDocument {
  public:
    // Allocation: empty variable name, no host. construct() makes it usable.
    ScriptJsonDocument();
    ~ScriptJsonDocument();
    ScriptJsonDocument(ScriptJsonDocument&& other) noexcept;
    ScriptJsonDocument& operator=(ScriptJsonDocument&& other) noexcept;
    ScriptJsonDocument(const ScriptJsonDocument&) = delete;
    ScriptJsonDocument& operator=(const ScriptJsonDocument&) = delete;

    // variable name "da", then init_engine.
    void construct();
    // Drops this document's reference to the host (the host lives while a copy holds it).
    void destroy();
    // A new document with a copy of the variable name and another reference to the same host.
    ScriptJsonDocument copy() const;
    // Creates and prepares a new engine: embedded script, the variable holding {}.
    void init_engine();

    // Replaces the document (in a new engine) with the value of `text`; false when the text is
    // not JSON or its value is null, and then the document is null.
    bool parse(std::string_view text);
    // The whole document as JSON text; parked backslashes restored.
    std::string to_text();

    void set_value(std::string_view path, std::string_view value, bool value_is_json = false);
    void set_json_value(std::string_view path, std::string_view json_text);
    void set_number(std::string_view path, double number);
    double get_number(std::string_view path);  // 0 when it fails
    std::string get_json_text(std::string_view path);
    // The member as text: booleans "-1"/"0", missing members "".
    std::string get_text(std::string_view path, bool as_json = false);
    ScriptJsonDocument get_object(std::string_view path);
    // Members of an object, length of an array, 0 for a string/number/boolean or a target that
    // cannot be evaluated, -2 for null or a missing member. An empty path is the root.
    int member_count(std::string_view path = {});
    void array_push(std::string_view value, std::string_view path = {}, bool value_is_json = false);
    ScriptJsonDocument get_array_object(int index, std::string_view path = {});
    std::string get_array_text(int index, std::string_view path = {}, bool as_json = false);
    void set_array_member(int index, std::string_view value, bool value_is_json = false);
    void delete_array_member(int index);
    // `path` ends in "[" index "]": that element of the array is removed.
    void delete_member_at_path(std::string_view path);
    void delete_property(std::string_view path);
    // 0 or 4: {}; 5: []; other codes change nothing.
    void reset_by_type(int type_code);
    bool set_root(std::string_view value, bool value_is_json = false);
    bool exists(std::string_view path);  // there and not null
    // Fills `names` (old contents replaced) and returns their number.
    int member_names(std::vector<std::string>& names, std::string_view path = {});
    // 0 null/missing, 1 boolean, 2 number, 4 object, 5 array, 6 string, -1 other or failure.
    int get_type(std::string_view path = {});
    void clear();  // the document becomes {}
    // Another reference to the host (empty when there is none).
    std::shared_ptr<platform::com::ScriptHost> script_control() const;

    const std::string& variable_name() const { return variable_name_; }

  private:
    void release_engine();

    std::string variable_name_;
    std::shared_ptr<platform::com::ScriptHost> script_host_;
};

}  // namespace quivero
