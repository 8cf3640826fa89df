#include "collector/script_json/script_json_document.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include "collector/script_json/embedded_script.h"
#include "platform/com/script.h"
#include "platform/text/encoding.h"
#include "platform/text/text.h"

namespace quivero {

using platform::com::ScriptArgument;
using platform::com::ScriptHost;
using platform::com::ScriptValue;
using platform::com::ScriptValueKind;

namespace {

constexpr char16_t kParkedBackslash = u'\u2400';

// ---- paths ---------------------------------------------------------------------------------
//
// A path is read here into the member names it passes through; the engine gets the names as
// an array value and walks them with the fixed functions below, so no path text ever becomes
// script code. The syntax is the member-access syntax of the script language: ".name",
// "['name']" or "[\"name\"]" (escapes as in a string literal) and "[index]", in any mix.

struct PathKeys {
    std::vector<std::u16string> keys;
    bool ends_in_index = false;  // the last accessor is "[index]"
};

bool is_blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool is_space_like(char16_t c) {
    return c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool is_name_start(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'$' ||
           (c >= 0x80 && !is_space_like(c));
}

bool is_name_part(char16_t c) { return is_name_start(c) || (c >= u'0' && c <= u'9'); }

std::optional<std::u16string> decode_literal_body(std::u16string_view body);

class PathReader {
  public:
    explicit PathReader(std::u16string_view text) : s_(text) {}

    // `after_dot`: the path is joined as N + "." + P, so it starts with a name.
    std::optional<PathKeys> read(bool after_dot) {
        PathKeys out;
        if (after_dot) {
            skip_blanks();
            if (!read_name(out)) return std::nullopt;
        }
        for (;;) {
            skip_blanks();
            if (at_ == s_.size()) break;
            const char16_t c = s_[at_++];
            if (c == u'.') {
                skip_blanks();
                if (!read_name(out)) return std::nullopt;
            } else if (c == u'[') {
                skip_blanks();
                if (!read_subscript(out)) return std::nullopt;
                skip_blanks();
                if (at_ == s_.size() || s_[at_] != u']') return std::nullopt;
                ++at_;
            } else {
                return std::nullopt;
            }
        }
        if (out.keys.empty()) return std::nullopt;
        return out;
    }

  private:
    void skip_blanks() {
        while (at_ < s_.size() && is_blank(s_[at_])) ++at_;
    }

    bool read_name(PathKeys& out) {
        if (at_ == s_.size() || !is_name_start(s_[at_])) return false;
        const std::size_t from = at_;
        while (at_ < s_.size() && is_name_part(s_[at_])) ++at_;
        out.keys.emplace_back(s_.substr(from, at_ - from));
        out.ends_in_index = false;
        return true;
    }

    // A quoted name or a decimal index (no leading zeros: the language would read them as
    // octal); anything else is not a path.
    bool read_subscript(PathKeys& out) {
        if (at_ == s_.size()) return false;
        const char16_t c = s_[at_];
        if (c == u'\'' || c == u'"') {
            const std::size_t from = ++at_;
            while (at_ < s_.size() && s_[at_] != c) {
                if (s_[at_] == u'\n' || s_[at_] == u'\r' || s_[at_] == 0x2028 ||
                    s_[at_] == 0x2029) {
                    return false;
                }
                if (s_[at_] == u'\\') ++at_;
                ++at_;
            }
            if (at_ >= s_.size()) return false;
            auto name = decode_literal_body(s_.substr(from, at_ - from));
            ++at_;
            if (!name) return false;
            out.keys.push_back(std::move(*name));
            out.ends_in_index = false;
            return true;
        }
        if (c < u'0' || c > u'9') return false;
        const std::size_t from = at_;
        while (at_ < s_.size() && s_[at_] >= u'0' && s_[at_] <= u'9') ++at_;
        const std::size_t digits = at_ - from;
        if ((digits > 1 && c == u'0') || digits > 15) return false;
        out.keys.emplace_back(s_.substr(from, digits));
        out.ends_in_index = true;
        return true;
    }

    std::u16string_view s_;
    std::size_t at_ = 0;
};

bool starts_with_bracket(std::string_view path) { return !path.empty() && path.front() == '['; }

std::optional<PathKeys> read_path(std::string_view path, bool after_dot) {
    const std::u16string wide = platform::text::gbk_to_utf16(path);
    return PathReader(wide).read(after_dot);
}

// The joining rules: bracket (N + P for "[...", else N + "." + P) and dot (N + "." + P);
// the root forms take an empty path as the document itself.
std::optional<PathKeys> bracket_keys(std::string_view path) {
    return read_path(path, !starts_with_bracket(path));
}
std::optional<PathKeys> bracket_root_keys(std::string_view path) {
    if (path.empty()) return PathKeys{};
    return bracket_keys(path);
}
std::optional<PathKeys> dot_keys(std::string_view path) { return read_path(path, true); }
std::optional<PathKeys> dot_root_keys(std::string_view path) {
    if (path.empty()) return PathKeys{};
    return dot_keys(path);
}

ScriptArgument keys_argument(PathKeys keys) { return ScriptArgument::list(std::move(keys.keys)); }

std::u16string index_key(int index) {
    const std::string digits = std::to_string(index);
    return std::u16string(digits.begin(), digits.end());
}

// Functions every engine gets after the embedded script: the walk along a key array from the
// document variable, and the reads and writes built on it. "@N@" stands for the variable.
constexpr std::string_view kPathFunctions = R"js(
function qv_walk(k, n) { var o = @N@, i; for (i = 0; i < n; i++) o = o[k[i]]; return o; }
function qv_get(k) { return qv_walk(k, k.length); }
function qv_put(k, v) {
  if (k.length === 0) { @N@ = v; return v; }
  qv_walk(k, k.length - 1)[k[k.length - 1]] = v;
  return v;
}
function qv_delete(k) {
  if (k.length === 0) return false;
  return delete qv_walk(k, k.length - 1)[k[k.length - 1]];
}
function qv_json(k) { return JSON.stringify(qv_get(k)); }
function qv_count(k) { return get__count(qv_get(k)); }
function qv_exists(k) { return qv_get(k) != null; }
function qv_is_array(v) { return Object.prototype.toString.call(v) == '[object Array]'; }
function qv_type(k) {
  var v = qv_get(k);
  if (v == null) return 0;
  switch (typeof v) {
    case 'string': return 6;
    case 'number': return 2;
    case 'boolean': return 1;
    case 'object': return qv_is_array(v) ? 5 : 4;
  }
  return -1;
}
function qv_push(k, v) {
  var a = qv_get(k);
  if (!qv_is_array(a)) { a = new Array(); qv_put(k, a); }
  a.push(v);
}
function qv_names(k) {
  var o = qv_get(k), own = Object.prototype.hasOwnProperty, key;
  ary = [];
  if (typeof o == 'string') return 0;
  for (key in o) {
    if ((key == 'toJSONString' || key == 'parseJSON') && !own.call(o, key)) continue;
    ary.push(key);
  }
  return ary.length;
}
function qv_name(i) { return String(ary[i]); }
)js";

bool is_identifier(std::string_view name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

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
            case u'b':
                out.push_back(u'\b');
                break;
            case u'f':
                out.push_back(u'\f');
                break;
            case u'n':
                out.push_back(u'\n');
                break;
            case u'r':
                out.push_back(u'\r');
                break;
            case u't':
                out.push_back(u'\t');
                break;
            case u'v':
                out.push_back(u'\v');
                break;
            case u'x': {
                if (i + 2 > n || !is_hex(body[i]) || !is_hex(body[i + 1])) return std::nullopt;
                out.push_back(
                    static_cast<char16_t>(hex_value(body[i]) * 16 + hex_value(body[i + 1])));
                i += 2;
                break;
            }
            case u'u': {
                if (i < n && body[i] == u'{') {
                    std::size_t j = i + 1;
                    unsigned long cp = 0;
                    while (j < n && is_hex(body[j]) && cp <= 0x10FFFF)
                        cp = cp * 16 + hex_value(body[j++]);
                    if (j == i + 1 || j >= n || body[j] != u'}' || cp > 0x10FFFF)
                        return std::nullopt;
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
                    for (std::size_t k = 0;
                         k < max_more && i < n && body[i] >= u'0' && body[i] <= u'7'; ++k) {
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
    std::string read;  // "JSON.parse(v)" or "v"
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
    script_host_.reset();
    // The variable name is spliced into the engine's code, so it must be a plain name.
    if (!is_identifier(variable_name_)) return;
    script_host_ = ScriptHost::create();
    if (!script_host_) return;
    script_host_->set_language("JavaScript");
    script_host_->add_code(embedded_json_script());
    script_host_->add_code(platform::text::replace_subtext(kPathFunctions, "@N@", variable_name_));
    script_host_->eval("var " + variable_name_ + "={}");
    script_host_->eval("var g_regexp = String.fromCharCode(9216)");
    script_host_->eval("var g_reg = new RegExp(g_regexp, 'g')");
}

bool ScriptJsonDocument::parse(std::string_view text) {
    if (!script_host_) return false;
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
    auto keys = bracket_keys(path);
    if (!keys) return;
    if (value_is_json) {
        const std::string_view json = value.empty() ? std::string_view("{}") : value;
        script_host_->call("(function (k, t) { qv_put(k, JSON.parse(t)); })",
                           {keys_argument(std::move(*keys)), ScriptArgument::gbk(json)});
        return;
    }
    std::u16string parked = platform::text::gbk_to_utf16(value);
    for (char16_t& c : parked) {
        if (c == u'\\') c = kParkedBackslash;
    }
    script_host_->call("(function (k, v) { g_Str = v; qv_put(k, g_Str); })",
                       {keys_argument(std::move(*keys)), ScriptArgument::wide(std::move(parked))});
}

void ScriptJsonDocument::set_json_value(std::string_view path, std::string_view json_text) {
    if (!script_host_) return;
    auto keys = dot_keys(path);
    if (!keys) return;
    script_host_->call("(function (k, t) { qv_put(k, JSON.parse(t)); })",
                       {keys_argument(std::move(*keys)), ScriptArgument::gbk(json_text)});
}

void ScriptJsonDocument::set_number(std::string_view path, double number) {
    if (!script_host_) return;
    auto keys = dot_keys(path);
    if (!keys) return;
    // Handed over as a number, so no digit is lost to a text form.
    script_host_->call("qv_put",
                       {keys_argument(std::move(*keys)), ScriptArgument::of_number(number)});
}

double ScriptJsonDocument::get_number(std::string_view path) {
    if (!script_host_) return 0;
    auto keys = dot_keys(path);
    if (!keys) return 0;
    return script_host_->call("qv_get", {keys_argument(std::move(*keys))}).to_number();
}

std::string ScriptJsonDocument::get_json_text(std::string_view path) {
    if (!script_host_) return {};
    auto keys = dot_keys(path);
    if (!keys) return {};
    return script_host_->call("qv_json", {keys_argument(std::move(*keys))}).to_text();
}

std::string ScriptJsonDocument::get_text(std::string_view path, bool as_json) {
    if (!script_host_) return {};
    auto keys = bracket_keys(path);
    if (!keys) return {};
    if (as_json) return script_host_->call("qv_json", {keys_argument(std::move(*keys))}).to_text();
    // get_type and get_number join with "." always, so only a path that starts with a name
    // takes the number form.
    if (get_type(path) == 2) return number_text(get_number(path));
    return script_host_->call("qv_get", {keys_argument(std::move(*keys))}).to_text();
}

ScriptJsonDocument ScriptJsonDocument::get_object(std::string_view path) {
    const std::string json = get_text(path, true);
    ScriptJsonDocument part;
    part.construct();
    part.parse(json);
    return part;
}

int ScriptJsonDocument::member_count(std::string_view path) {
    if (!script_host_) return 0;
    auto keys = bracket_root_keys(path);
    if (!keys) return 0;
    return truncate_to_int(
        script_host_->call("qv_count", {keys_argument(std::move(*keys))}).to_number());
}

void ScriptJsonDocument::array_push(std::string_view value, std::string_view path,
                                    bool value_is_json) {
    if (!script_host_) return;
    auto keys = dot_root_keys(path);
    if (!keys) return;
    auto v = value_argument(value, value_is_json);
    if (!v) return;
    // The value is read before the target is touched, so a value that cannot be read leaves
    // the target as it was.
    script_host_->call("(function (k, v) { v = " + v->read + "; qv_push(k, v); })",
                       {keys_argument(std::move(*keys)), std::move(v->argument)});
}

ScriptJsonDocument ScriptJsonDocument::get_array_object(int index, std::string_view path) {
    const std::string json = get_array_text(index, path, true);
    ScriptJsonDocument part;
    part.construct();
    part.parse(json);
    return part;
}

std::string ScriptJsonDocument::get_array_text(int index, std::string_view path, bool as_json) {
    if (!script_host_) return {};
    auto keys = dot_root_keys(path);
    if (!keys) return {};
    keys->keys.push_back(index_key(index));
    return script_host_->call(as_json ? "qv_json" : "qv_get", {keys_argument(std::move(*keys))})
        .to_text();
}

void ScriptJsonDocument::set_array_member(int index, std::string_view value, bool value_is_json) {
    if (!script_host_) return;
    auto v = value_argument(value, value_is_json);
    if (!v) return;
    script_host_->call("(function (k, v) { v = " + v->read + "; qv_put(k, v); })",
                       {ScriptArgument::list({index_key(index)}), std::move(v->argument)});
}

void ScriptJsonDocument::delete_array_member(int index) {
    if (!script_host_) return;
    script_host_->eval(variable_name_ + ".splice(" + std::to_string(index) + ",1)");
}

void ScriptJsonDocument::delete_member_at_path(std::string_view path) {
    if (!script_host_) return;
    // The element is the last accessor: "list[1]" and "['list'][1]" remove element 1 of list,
    // "a[0].b[2]" element 2 of b, "[3]" element 3 of the root. The array is changed in place,
    // so its other values keep their exact form.
    auto keys = bracket_keys(path);
    if (!keys || !keys->ends_in_index) return;
    const double index =
        platform::text::to_integer(platform::text::utf16_to_gbk(keys->keys.back()));
    keys->keys.pop_back();
    script_host_->call(
        "(function (k, i) { var a = qv_get(k); if (qv_is_array(a)) a.splice(i, 1); })",
        {keys_argument(std::move(*keys)), ScriptArgument::of_number(index)});
}

void ScriptJsonDocument::delete_property(std::string_view path) {
    if (!script_host_) return;
    auto keys = bracket_keys(path);
    if (!keys) return;
    script_host_->call("qv_delete", {keys_argument(std::move(*keys))});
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
        ->call("(function (v) { v = " + v->read + "; return qv_put([], v); })",
               {std::move(v->argument)})
        .to_logic();
}

bool ScriptJsonDocument::exists(std::string_view path) {
    if (!script_host_) return false;
    auto keys = dot_keys(path);
    if (!keys) return false;
    return script_host_->call("qv_exists", {keys_argument(std::move(*keys))}).to_logic();
}

int ScriptJsonDocument::member_names(std::vector<std::string>& names, std::string_view path) {
    names.clear();
    if (!script_host_) return 0;
    auto keys = bracket_root_keys(path);
    if (!keys) return 0;
    // Names are read one by one, so a name holding a comma (or the text "parseJSON,") stays
    // whole.
    const ScriptValue count = script_host_->call("qv_names", {keys_argument(std::move(*keys))});
    const int n = count.kind == ScriptValueKind::number ? truncate_to_int(count.number) : 0;
    for (int i = 0; i < n; ++i) {
        names.push_back(script_host_->call("qv_name", {ScriptArgument::of_number(i)}).to_text());
    }
    script_host_->eval("ary=null");
    return static_cast<int>(names.size());
}

int ScriptJsonDocument::get_type(std::string_view path) {
    if (!script_host_) return -1;
    auto keys = dot_root_keys(path);
    if (!keys) return -1;
    const ScriptValue t = script_host_->call("qv_type", {keys_argument(std::move(*keys))});
    return t.kind == ScriptValueKind::number ? truncate_to_int(t.number) : -1;
}

void ScriptJsonDocument::clear() {
    if (!script_host_) return;
    script_host_->eval(variable_name_ + "={}");
}

std::shared_ptr<ScriptHost> ScriptJsonDocument::script_control() const { return script_host_; }

}  // namespace quivero
