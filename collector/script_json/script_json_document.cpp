#include "collector/script_json/script_json_document.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include "collector/script_json/embedded_script.h"
#include "collector/text/markers.h"
#include "platform/com/script.h"
#include "platform/text/encoding.h"
#include "platform/text/text.h"

namespace quivero {

using platform::com::ScriptArgument;
using platform::com::ScriptHost;
using platform::com::ScriptValue;

namespace {

constexpr char16_t kParkedBackslash = u'\u2400';

bool starts_with_bracket(std::string_view path) { return !path.empty() && path.front() == '['; }

// Target expressions of a path. Paths are the program's own texts, never received data.
std::string join_bracket(const std::string& n, std::string_view path) {
  return starts_with_bracket(path) ? n + std::string(path) : n + "." + std::string(path);
}
std::string join_bracket_root(const std::string& n, std::string_view path) {
  return path.empty() ? n : join_bracket(n, path);
}
std::string join_dot(const std::string& n, std::string_view path) {
  return n + "." + std::string(path);
}
std::string join_dot_root(const std::string& n, std::string_view path) {
  return path.empty() ? n : join_dot(n, path);
}

std::string index_text(int index) { return std::to_string(index); }

// A double as C "%.13g" writes it, except that whole numbers up to 2^53 keep every digit.
std::string number_text(double v) {
  char buffer[64];
  std::to_chars_result r{};
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) <= 9007199254740992.0) {
    r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(v));
  } else if (std::isnan(v)) {
    return "nan";
  } else if (std::isinf(v)) {
    return v > 0 ? "inf" : "-inf";
  } else {
    r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 13);
  }
  return std::string(buffer, r.ptr);
}

bool is_hex(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
unsigned hex_value(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return c - u'A' + 10;
}
bool is_line_break(char16_t c) {
  return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029';
}

// Reads `body` as the engine reads the body of a single-quoted string literal: backslash
// escapes decoded, every other character (quotes and line breaks included) kept as it is.
// Empty when the engine would reject it (a bad \x or \u escape, a backslash at the end).
std::optional<std::u16string> decode_literal_body(std::u16string_view body) {
  std::u16string out;
  out.reserve(body.size());
  std::size_t i = 0;
  const std::size_t n = body.size();
  while (i < n) {
    const char16_t c = body[i++];
    if (c != u'\\') {
      out.push_back(c);
      continue;
    }
    if (i == n) return std::nullopt;
    const char16_t e = body[i++];
    switch (e) {
      case u'b': out.push_back(u'\b'); break;
      case u'f': out.push_back(u'\f'); break;
      case u'n': out.push_back(u'\n'); break;
      case u'r':
        out.push_back(u'\r');
        break;
      case u't': out.push_back(u'\t'); break;
      case u'v': out.push_back(u'\v'); break;
      case u'x': {
        if (i + 2 > n || !is_hex(body[i]) || !is_hex(body[i + 1])) return std::nullopt;
        out.push_back(static_cast<char16_t>(hex_value(body[i]) * 16 + hex_value(body[i + 1])));
        i += 2;
        break;
      }
      case u'u': {
        if (i < n && body[i] == u'{') {
          std::size_t j = i + 1;
          unsigned long cp = 0;
          while (j < n && is_hex(body[j]) && cp <= 0x10FFFF) cp = cp * 16 + hex_value(body[j++]);
          if (j == i + 1 || j >= n || body[j] != u'}' || cp > 0x10FFFF) return std::nullopt;
          if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
          } else {
            out.push_back(static_cast<char16_t>(cp));
          }
          i = j + 1;
          break;
        }
        if (i + 4 > n) return std::nullopt;
        unsigned unit = 0;
        for (std::size_t k = 0; k < 4; ++k) {
          if (!is_hex(body[i + k])) return std::nullopt;
          unit = unit * 16 + hex_value(body[i + k]);
        }
        out.push_back(static_cast<char16_t>(unit));
        i += 4;
        break;
      }
      default:
        if (e >= u'0' && e <= u'7') {
          // Legacy octal escape: up to three digits, value at most 0377.
          unsigned value = e - u'0';
          const std::size_t max_more = e <= u'3' ? 2 : 1;
          for (std::size_t k = 0; k < max_more && i < n && body[i] >= u'0' && body[i] <= u'7';
               ++k) {
            value = value * 8 + (body[i++] - u'0');
          }
          out.push_back(static_cast<char16_t>(value));
        } else if (is_line_break(e)) {
          // A line continuation adds nothing.
          if (e == u'\r' && i < n && body[i] == u'\n') ++i;
        } else {
          out.push_back(e);
        }
        break;
    }
  }
  return out;
}

// The value V of an operation as an argument and the code that reads it inside the function.
struct ValueArgument {
  ScriptArgument argument;
  std::string read;   // "JSON.parse(v)" or "v"
};

std::optional<ValueArgument> value_argument(std::string_view value, bool value_is_json) {
  if (value_is_json) return ValueArgument{ScriptArgument::gbk(value), "JSON.parse(v)"};
  auto decoded = decode_literal_body(platform::text::gbk_to_utf16(value));
  if (!decoded) return std::nullopt;
  return ValueArgument{ScriptArgument::wide(std::move(*decoded)), "v"};
}

int truncate_to_int(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(v);
}

}  // namespace

ScriptJsonDocument::ScriptJsonDocument() = default;

ScriptJsonDocument::~ScriptJsonDocument() { release_engine(); }

ScriptJsonDocument::ScriptJsonDocument(ScriptJsonDocument&& other) noexcept
    : variable_name_(std::move(other.variable_name_)),
      script_host_(std::move(other.script_host_)) {}

ScriptJsonDocument& ScriptJsonDocument::operator=(ScriptJsonDocument&& other) noexcept {
  if (this != &other) {
    release_engine();
    variable_name_ = std::move(other.variable_name_);
    script_host_ = std::move(other.script_host_);
  }
  return *this;
}

void ScriptJsonDocument::construct() {
  variable_name_ = "da";
  init_engine();
}

void ScriptJsonDocument::release_engine() { script_host_.reset(); }

void ScriptJsonDocument::destroy() {
  release_engine();
  variable_name_.clear();
}

ScriptJsonDocument ScriptJsonDocument::copy() const {
  ScriptJsonDocument c;
  c.variable_name_ = variable_name_;
  c.script_host_ = script_host_;
  return c;
}

void ScriptJsonDocument::init_engine() {
  script_host_ = ScriptHost::create();
  if (!script_host_) return;
  script_host_->set_language("JavaScript");
  script_host_->add_code(embedded_json_script());
  script_host_->eval("var " + variable_name_ + "={}");
  script_host_->eval("var g_regexp = String.fromCharCode(9216)");
  script_host_->eval("var g_reg = new RegExp(g_regexp, 'g')");
}

bool ScriptJsonDocument::parse(std::string_view text) {
  if (!script_host_) return false;
  release_engine();
  init_engine();
  if (!script_host_) return false;
  const std::string& n = variable_name_;
  script_host_->eval("var " + n + "=null");
  // The text arrives as a string value of the parser; it is never part of the code.
  script_host_->call("(function (t) { " + n + " = JSON.parse(t); })",
                     {ScriptArgument::gbk(text)});
  return script_host_->eval_logic("null !=" + n);
}

std::string ScriptJsonDocument::to_text() {
  if (!script_host_) return {};
  script_host_->eval("var strScr = JSON.stringify(" + variable_name_ + ")");
  return script_host_->eval_text("strScr.replace(g_reg, '\\\\')");
}

void ScriptJsonDocument::set_value(std::string_view path, std::string_view value,
                                   bool value_is_json) {
  if (!script_host_) return;
  const std::string target = join_bracket(variable_name_, path);
  if (value_is_json) {
    const std::string_view json = value.empty() ? std::string_view("{}") : value;
    script_host_->call("(function (t) { var v = JSON.parse(t); " + target + " = v; })",
                       {ScriptArgument::gbk(json)});
    return;
  }
  std::u16string parked = platform::text::gbk_to_utf16(value);
  for (char16_t& c : parked) {
    if (c == u'\\') c = kParkedBackslash;
  }
  const ScriptValue stored =
      script_host_->call("(function (v) { g_Str = v; return true; })",
                         {ScriptArgument::wide(std::move(parked))});
  if (stored.kind != platform::com::ScriptValueKind::boolean) return;
  script_host_->eval(target + " = g_Str");
}

void ScriptJsonDocument::set_json_value(std::string_view path, std::string_view json_text) {
  if (!script_host_) return;
  script_host_->call(
      "(function (t) { var v = JSON.parse(t); " + join_dot(variable_name_, path) + " = v; })",
      {ScriptArgument::gbk(json_text)});
}

void ScriptJsonDocument::set_number(std::string_view path, double number) {
  if (!script_host_) return;
  script_host_->call("(function (v) { " + join_dot(variable_name_, path) + " = v; })",
                     {ScriptArgument::of_number(number)});
}

double ScriptJsonDocument::get_number(std::string_view path) {
  if (!script_host_) return 0;
  return script_host_->eval_number(join_dot(variable_name_, path));
}

std::string ScriptJsonDocument::get_json_text(std::string_view path) {
  if (!script_host_) return {};
  return script_host_->eval_text("JSON.stringify(" + join_dot(variable_name_, path) + ")");
}

std::string ScriptJsonDocument::get_text(std::string_view path, bool as_json) {
  if (!script_host_) return {};
  const std::string target = join_bracket(variable_name_, path);
  if (as_json) return script_host_->eval_text("JSON.stringify(" + target + ")");
  // The number form is taken only for a path that names a member; an empty path reads
  // nothing whatever the root is.
  if (!path.empty() && get_type(path) == 2) return number_text(get_number(path));
  return script_host_->eval_text(target);
}

ScriptJsonDocument ScriptJsonDocument::get_object(std::string_view path) {
  ScriptJsonDocument part;
  part.construct();
  const std::string json =
      script_host_ ? script_host_->eval_text("JSON.stringify(" +
                                             join_bracket(variable_name_, path) + ")")
                   : std::string();
  part.parse(json);
  return part;
}

int ScriptJsonDocument::member_count(std::string_view path) {
  if (!script_host_) return 0;
  return truncate_to_int(script_host_->eval_number(
      "get__count(" + join_bracket_root(variable_name_, path) + ")"));
}

void ScriptJsonDocument::array_push(std::string_view value, std::string_view path,
                                    bool value_is_json) {
  if (!script_host_) return;
  auto v = value_argument(value, value_is_json);
  if (!v) return;
  const std::string target = join_dot_root(variable_name_, path);
  // The value is read first, so a value that cannot be read changes nothing.
  script_host_->call("(function (v) { v = " + v->read + "; " +
                         "if (Object.prototype.toString.call(" + target +
                         ") != '[object Array]') { " + target + "=new Array();} " + target +
                         ".push(v); })",
                     {std::move(v->argument)});
}

ScriptJsonDocument ScriptJsonDocument::get_array_object(int index, std::string_view path) {
  ScriptJsonDocument part;
  part.construct();
  const std::string json =
      script_host_ ? script_host_->eval_text("JSON.stringify(" +
                                             join_dot_root(variable_name_, path) + "[" +
                                             index_text(index) + "])")
                   : std::string();
  part.parse(json);
  return part;
}

std::string ScriptJsonDocument::get_array_text(int index, std::string_view path, bool as_json) {
  if (!script_host_) return {};
  const std::string element = join_dot_root(variable_name_, path) + "[" + index_text(index) + "]";
  if (as_json) return script_host_->eval_text("JSON.stringify(" + element + ")");
  return script_host_->eval_text(element);
}

void ScriptJsonDocument::set_array_member(int index, std::string_view value, bool value_is_json) {
  if (!script_host_) return;
  auto v = value_argument(value, value_is_json);
  if (!v) return;
  script_host_->call("(function (v) { v = " + v->read + "; " + variable_name_ + "[" +
                         index_text(index) + "]=v; })",
                     {std::move(v->argument)});
}

void ScriptJsonDocument::delete_array_member(int index) {
  if (!script_host_) return;
  script_host_->eval(variable_name_ + ".splice(" + index_text(index) + ",1)");
}

void ScriptJsonDocument::delete_member_at_path(std::string_view path) {
  if (!script_host_) return;
  // The element is the last accessor: "a[0].b[2]" removes b's element 2, "['list'][1]" the
  // element 1 of list, "[3]" the root's element 3.
  if (path.empty() || path.back() != ']') return;
  const int open = platform::text::find_text_backward(path, "[");
  if (open < 1) return;
  const std::string index = text_between(path, "[", "]", open);
  // The index must fill the accessor up to the closing bracket at the end.
  if (index.empty() || index.size() != path.size() - static_cast<std::size_t>(open) - 1) return;
  for (char c : index) {
    if (c < '0' || c > '9') return;
  }
  const std::string array_path = platform::text::text_left(path, open - 1);
  const std::string target = join_bracket_root(variable_name_, array_path);
  script_host_->eval("if (Object.prototype.toString.call(" + target +
                     ") == '[object Array]') " + target + ".splice(" +
                     index_text(platform::text::to_integer(index)) + ",1)");
}

void ScriptJsonDocument::delete_property(std::string_view path) {
  if (!script_host_) return;
  script_host_->eval_text("delete " + join_bracket(variable_name_, path));
}

void ScriptJsonDocument::reset_by_type(int type_code) {
  if (!script_host_) return;
  if (type_code == 0 || type_code == 4) {
    script_host_->eval("var " + variable_name_ + "={}");
  } else if (type_code == 5) {
    script_host_->eval("var " + variable_name_ + "=new Array()");
  }
}

bool ScriptJsonDocument::set_root(std::string_view value, bool value_is_json) {
  if (!script_host_) return false;
  auto v = value_argument(value, value_is_json);
  if (!v) return false;
  return script_host_
      ->call("(function (v) { v = " + v->read + "; return (" + variable_name_ + "=v); })",
             {std::move(v->argument)})
      .to_logic();
}

bool ScriptJsonDocument::exists(std::string_view path) {
  if (!script_host_) return false;
  return script_host_->eval_logic(join_dot(variable_name_, path) + " !=null");
}

int ScriptJsonDocument::member_names(std::vector<std::string>& names, std::string_view path) {
  names.clear();
  if (!script_host_) return 0;
  const std::string target = join_bracket_root(variable_name_, path);
  // A string would enumerate its character indices in this engine; it has no members.
  std::string listed = script_host_->eval_text(
      "var ary=''; if (typeof (" + target + ") != 'string') for (var key in " + target +
      ") {ary=ary+ key+','; }");
  listed = platform::text::replace_subtext(listed, "toJSONString,", "");
  listed = platform::text::replace_subtext(listed, "parseJSON,", "");
  script_host_->eval("ary=null");
  names = platform::text::split_text(listed, ",");
  return static_cast<int>(names.size());
}

int ScriptJsonDocument::get_type(std::string_view path) {
  if (!script_host_) return -1;
  const std::string target = join_dot_root(variable_name_, path);
  if (script_host_->eval_logic(target + "==null")) return 0;
  const std::string t = script_host_->eval_text("typeof (" + target + ")");
  if (t == "string") return 6;
  if (t == "object") {
    return script_host_->eval_text("JSON.stringify(" + target + ")").starts_with("[") ? 5 : 4;
  }
  if (t == "number") return 2;
  if (t == "boolean") return 1;
  return -1;
}

void ScriptJsonDocument::clear() {
  if (!script_host_) return;
  script_host_->eval(variable_name_ + "={}");
}

std::shared_ptr<ScriptHost> ScriptJsonDocument::script_control() const { return script_host_; }

}  // namespace quivero
