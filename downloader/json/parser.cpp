#include "downloader/json/parser.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace albarra {

namespace {

constexpr std::int32_t kNone = -1;

bool is_trim_unit(char16_t c) { return c == u'\r' || c == u'\n' || c == u'\t' || c == u' '; }
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

int hex_value(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

bool is_container(const JsonNode* node) {
    return node->type == JsonNodeType::array || node->type == JsonNodeType::object;
}

// The units [start, start + count) of the text, kept inside it.
std::u16string_view slice(const char16_t* text, std::int32_t length, std::int32_t start,
                          std::int32_t count) {
    if (start < 0 || start > length || count <= 0) return std::u16string_view(u"", 0);
    if (count > length - start) count = length - start;
    return std::u16string_view(text + start, static_cast<std::size_t>(count));
}

// A member key: trimmed when asked, then unescaped. Only a key with a backslash needs a copy.
class KeyText {
  public:
    KeyText(const KeyText&) = delete;
    KeyText& operator=(const KeyText&) = delete;
    KeyText(std::u16string_view raw, bool trim, bool decode_u) {
        view_ = json_detail::up_to_nul(trim ? json_trim(raw) : raw);
        if (view_.find(u'\\') == std::u16string_view::npos) return;
        copy_ = json_heap_copy_wide(view_);
        if (!copy_) {
            failed_ = true;
            return;
        }
        json_unescape(copy_, decode_u);
        view_ = json_detail::view_of(copy_);
    }
    ~KeyText() { json_heap_free(copy_); }
    bool failed() const { return failed_; }
    std::u16string_view view() const { return view_; }

  private:
    std::u16string_view view_;
    char16_t* copy_ = nullptr;
    bool failed_ = false;
};

// Attaches a new node to the top container: appended to an array, or set under its
// (unescaped) key. On failure the node is released.
JsonParseStatus attach_parsed(JsonNode* top, JsonNode* node, bool as_element,
                              std::u16string_view key_raw, bool trim_key, bool decode_u) {
    bool attached;
    if (as_element) {
        attached = json_array_append(top, node);
    } else {
        KeyText key(key_raw, trim_key, decode_u);
        if (key.failed()) {
            node->release();
            return JsonParseStatus::out_of_memory;
        }
        attached = json_object_set_member(top, key.view(), node);
    }
    if (!attached) {
        node->release();
        return JsonParseStatus::attach_failed;
    }
    return JsonParseStatus::ok;
}

// A new container below the top one, under a key when the top is an object. Gives the node
// through `made` (not yet pushed).
JsonParseStatus open_nested(JsonNode* top, bool as_array, std::u16string_view key_raw,
                            bool trim_key, bool decode_u, JsonNode** made) {
    JsonNode* node = as_array ? json_node_new_array(top) : json_node_new_object(top);
    if (!node) return JsonParseStatus::out_of_memory;
    JsonParseStatus status =
        attach_parsed(top, node, top->type == JsonNodeType::array, key_raw, trim_key, decode_u);
    if (status == JsonParseStatus::ok) *made = node;
    return status;
}

struct Scanner {
    Scanner(const char16_t* t, std::int32_t n, bool decode, bool is_lenient)
        : text(t), length(n), decode_u(decode), lenient(is_lenient) {}

    const char16_t* text;
    std::int32_t length;
    bool decode_u;
    bool lenient;

    JsonParseStack stack;
    char16_t quote = 0;
    bool after_colon = false;
    std::int32_t ts = kNone;  // token start
    std::int32_t ks = kNone;  // key start
    std::int32_t kl = 0;      // key length
    std::int32_t sl = 0;      // string length
    bool sf = false;          // string flag
    bool quoted_key = false;  // lenient: a quoted key was read since key start

    char16_t unit(std::int32_t i) const { return i < length ? text[i] : u'\0'; }
    JsonNode* top() { return stack.empty() ? nullptr : stack.top(); }
    bool top_is_array() {
        JsonNode* t = top();
        return t && t->type == JsonNodeType::array;
    }
    bool top_is_object() {
        JsonNode* t = top();
        return t && t->type == JsonNodeType::object;
    }
    bool key_position() { return top_is_object() && !after_colon; }
    void pop() {
        if (!stack.empty()) stack.pop();
    }
    void set_key_start(std::int32_t position) {
        ks = position;
        quoted_key = false;
    }
    void clear_value_state() {
        after_colon = false;
        sf = false;
        set_key_start(kNone);
        ts = kNone;
    }

    JsonParseStatus value_step(std::int32_t d, bool as_element) {
        return json_parse_value(text, length, d, ks, kl, ts, sl, as_element, sf, stack, decode_u);
    }

    JsonParseStatus push(JsonNode* node) {
        return stack.push(node) ? JsonParseStatus::ok : JsonParseStatus::out_of_memory;
    }

    // "[" and "{": `root` when no container is open.
    JsonParseStatus open(JsonNode* root, bool as_array) {
        JsonNode* t = top();
        if (!t) {
            bool made = as_array ? json_node_make_array(root) : json_node_make_object(root);
            if (!made) return JsonParseStatus::out_of_memory;
            return push(root);
        }
        if (t->type != JsonNodeType::array) {
            if (ks == kNone) return JsonParseStatus::key_missing;
            if (lenient && !as_array && kl <= 0) return JsonParseStatus::key_missing;
        }
        JsonNode* node = nullptr;
        JsonParseStatus status =
            open_nested(t, as_array, slice(text, length, ks, kl), lenient, decode_u, &node);
        if (status != JsonParseStatus::ok) return status;
        return push(node);
    }

    JsonParseStatus step(std::int32_t i, JsonNode* root) {
        char16_t c = unit(i);
        if (quote) {
            if (c == quote) {
                if (key_position()) {
                    kl = i - ks;
                } else {
                    sf = true;
                    sl = i - ts;
                }
                quote = 0;
            }
            return JsonParseStatus::ok;
        }
        switch (c) {
            case u'"':
            case u'\'':
                if (!top()) return JsonParseStatus::bad_structure;
                if (key_position()) {
                    set_key_start(i + 1);
                    if (lenient) {
                        ts = kNone;
                        kl = 0;
                        sl = 0;
                        quoted_key = true;
                    }
                } else {
                    sf = true;
                    ts = i + 1;
                }
                quote = c;
                return JsonParseStatus::ok;
            case u':':
                if (!top()) return JsonParseStatus::bad_structure;
                if (lenient) {
                    if (ks == kNone) return JsonParseStatus::key_missing;
                    if (!quoted_key) kl = i - ks;
                }
                if (top_is_array()) return JsonParseStatus::colon_in_array;
                after_colon = true;
                ts = i + 1;
                return JsonParseStatus::ok;
            case u',': {
                if (!top()) return JsonParseStatus::bad_structure;
                if (ts == kNone) {
                    ts = i + 1;
                    if (lenient) {
                        kl = 0;
                        set_key_start(top_is_object() ? i + 1 : kNone);
                    }
                    return JsonParseStatus::ok;
                }
                JsonParseStatus status = value_step(i, top_is_array());
                if (status != JsonParseStatus::ok) return status;
                after_colon = false;
                sf = false;
                ts = i + 1;
                if (lenient) {
                    set_key_start(i + 1);
                    kl = 0;
                } else {
                    set_key_start(kNone);
                }
                return JsonParseStatus::ok;
            }
            case u'[': {
                after_colon = false;
                sf = false;
                ts = i + 1;
                JsonParseStatus status = open(root, true);
                set_key_start(kNone);
                if (lenient) kl = 0;
                return status;
            }
            case u'{': {
                after_colon = false;
                sf = false;
                bool nested = top() != nullptr;
                JsonParseStatus status = open(root, false);
                if (status != JsonParseStatus::ok) return status;
                if (lenient) {
                    set_key_start(i + 1);
                    kl = 0;
                    ts = kNone;
                } else if (nested) {
                    kl = 0;
                    set_key_start(kNone);
                    ts = kNone;
                }
                return JsonParseStatus::ok;
            }
            case u']':
            case u'}': {
                if (ts == kNone) {
                    // The lenient parser forgets the member state after every close, so a bare key
                    // cannot start inside the container just closed.
                    if (lenient) clear_value_state();
                    pop();
                    return JsonParseStatus::ok;
                }
                bool as_element = c == u']';
                if (as_element && !sf &&
                    !json_has_nonblank(std::u16string_view(text, length), ts, i) &&
                    !(ts > 0 && unit(ts - 1) == u'[')) {
                    return JsonParseStatus::empty_element;
                }
                JsonParseStatus status = value_step(i, as_element);
                if (status != JsonParseStatus::ok) return status;
                clear_value_state();
                pop();
                return JsonParseStatus::ok;
            }
            default:
                return JsonParseStatus::ok;
        }
    }
};

JsonParseStatus parse(JsonNode* root, const char16_t* text, std::int32_t length, bool decode_u,
                      bool lenient) {
    if (!root || !text || length < 0) return JsonParseStatus::no_input;
    if (length == 0) return JsonParseStatus::ok;
    json_node_empty(root);
    Scanner scanner{text, length, decode_u, lenient};
    JsonParseStatus status = JsonParseStatus::ok;
    // Position `length` is the terminator; it acts as an ordinary character.
    for (std::int32_t i = 0; i <= length; ++i) {
        char16_t c = scanner.unit(i);
        if (c == u'\\') {
            char16_t next = scanner.unit(i + 1);
            if (next == u'"' || next == u'\'' || next == u'\\') ++i;
            continue;
        }
        status = scanner.step(i, root);
        if (status != JsonParseStatus::ok) break;
    }
    if (status == JsonParseStatus::ok && !scanner.stack.empty())
        status = JsonParseStatus::bad_structure;
    if (status != JsonParseStatus::ok) json_node_empty(root);
    return status;
}

}  // namespace

JsonParseStatus json_parse_strict(JsonNode* root, const char16_t* text, std::int32_t length,
                                  bool decode_u) {
    return parse(root, text, length, decode_u, false);
}

JsonParseStatus json_parse_lenient(JsonNode* root, const char16_t* text, std::int32_t length,
                                   bool decode_u) {
    return parse(root, text, length, decode_u, true);
}

JsonParseStatus json_parse_value(const char16_t* text, std::int32_t length, std::int32_t delimiter,
                                 std::int32_t key_start, std::int32_t key_length,
                                 std::int32_t token_start, std::int32_t string_length,
                                 bool as_element, bool string_flag, JsonParseStack& stack,
                                 bool decode_u) {
    std::u16string_view value =
        string_flag ? slice(text, length, token_start, string_length)
                    : json_trim(slice(text, length, token_start, delimiter - token_start));
    if (as_element && !string_flag && value.empty()) return JsonParseStatus::ok;
    if (!as_element && key_start == kNone) return JsonParseStatus::key_missing;
    if (stack.empty() || !is_container(stack.top())) return JsonParseStatus::bad_structure;
    JsonNode* top = stack.top();

    JsonNode* node = nullptr;
    JsonNodeType kind = string_flag ? JsonNodeType::string : json_token_kind(value);
    switch (kind) {
        case JsonNodeType::null:
            node = json_node_new_null(top);
            break;
        case JsonNodeType::boolean:
            node = json_node_new_boolean(top, value == u"true");
            break;
        case JsonNodeType::real:
        case JsonNodeType::integer:
            // A number keeps its token as text form.
            node = json_node_new_raw(top, value);
            if (node) {
                node->type = kind;
                if (kind == JsonNodeType::real) {
                    node->value.real = json_parse_real(value);
                } else {
                    node->value.integer = json_parse_integer(value);
                }
            }
            break;
        case JsonNodeType::string:
            node = json_node_new_string(top, value);
            if (node) json_unescape(node->value.string, decode_u);
            break;
        default:
            node = json_node_new_raw(top, value);
            break;
    }
    // A lost value would leave a tree that looks complete: report it.
    if (!node) return JsonParseStatus::out_of_memory;

    return attach_parsed(top, node, as_element, slice(text, length, key_start, key_length), true,
                         decode_u);
}

JsonNodeType json_token_kind(std::u16string_view token) {
    if (token == u"null") return JsonNodeType::null;
    if (token == u"true" || token == u"false") return JsonNodeType::boolean;
    bool is_real = false;
    if (json_is_number(token, &is_real))
        return is_real ? JsonNodeType::real : JsonNodeType::integer;
    return JsonNodeType::raw;
}

bool json_is_number(std::u16string_view token, bool* is_real) {
    if (is_real) *is_real = false;
    if (token.empty()) return false;
    bool point = false, exponent = false, sign = false;
    for (std::size_t i = 0; i < token.size(); ++i) {
        char16_t c = token[i];
        if (c <= 0x20) continue;
        if (is_digit(c)) continue;
        if (i == 0) {
            if (c == u'.')
                point = true;
            else if (c != u'+' && c != u'-')
                return false;
            continue;
        }
        if (c == u'.') {
            if (point) return false;
            point = true;
        } else if (c == u'e' || c == u'E') {
            if (exponent) return false;
            exponent = true;
        } else if (c == u'+' || c == u'-') {
            if (sign) return false;
            sign = true;
        } else {
            return false;
        }
    }
    if (is_real) *is_real = point || exponent || sign;
    return true;
}

double json_parse_real(std::u16string_view token) {
    std::size_t i = 0, n = token.size();
    while (i < n && token[i] <= 0x20) ++i;
    bool negative = false;
    if (i < n && (token[i] == u'+' || token[i] == u'-')) negative = token[i++] == u'-';
    std::size_t int_begin = i;
    double v = 0.0, scale = 1.0;
    while (i < n && is_digit(token[i])) v = v * 10.0 + (token[i++] - u'0');
    std::size_t int_end = i, frac_begin = i, frac_end = i;
    if (i < n && token[i] == u'.') {
        frac_begin = ++i;
        while (i < n && is_digit(token[i])) {
            v = v * 10.0 + (token[i++] - u'0');
            scale *= 10.0;
        }
        frac_end = i;
    }
    double r = v * (negative ? -1.0 : 1.0) / scale;
    bool negative_exponent = false;
    double x = 0.0;
    if (i < n && (token[i] == u'e' || token[i] == u'E')) {
        ++i;
        if (i < n && (token[i] == u'+' || token[i] == u'-')) negative_exponent = token[i++] == u'-';
        while (i < n && is_digit(token[i])) x = x * 10.0 + (token[i++] - u'0');
        r = negative_exponent ? r / std::pow(10.0, x) : std::pow(10.0, x) * r;
    }
    if (!std::isnan(r)) return r;
    // Only overflowing steps (inf / inf, 0 * inf) get here, as in 0e400 or a fraction of
    // hundreds of digits: read the same digits once, correctly rounded. No decimal point is
    // written, so the locale plays no part.
    std::string digits = negative ? "-0" : "0";
    for (std::size_t k = int_begin; k < int_end; ++k) digits.push_back(static_cast<char>(token[k]));
    for (std::size_t k = frac_begin; k < frac_end; ++k)
        digits.push_back(static_cast<char>(token[k]));
    double exponent = (x > 1e9 ? 1e9 : x) * (negative_exponent ? -1.0 : 1.0) -
                      static_cast<double>(frac_end - frac_begin);
    digits += "e" + std::to_string(static_cast<long long>(exponent));
    return std::strtod(digits.c_str(), nullptr);
}

std::int64_t json_parse_integer(std::u16string_view token) {
    std::size_t i = 0, n = token.size();
    while (i < n && token[i] <= 0x20) ++i;
    bool negative = false;
    if (i < n && (token[i] == u'+' || token[i] == u'-')) negative = token[i++] == u'-';
    // Accumulated on the token's own side of zero, so INT64_MIN is reachable.
    std::int64_t v = 0;
    for (; i < n && is_digit(token[i]); ++i) {
        int d = token[i] - u'0';
        if (negative) {
            v = v < (INT64_MIN + d) / 10 ? INT64_MIN : v * 10 - d;
        } else {
            v = v > (INT64_MAX - d) / 10 ? INT64_MAX : v * 10 + d;
        }
    }
    return v;
}

void json_unescape(char16_t* text, bool decode_u) {
    if (!text) return;
    std::size_t r = 0, w = 0;
    while (text[r]) {
        char16_t c = text[r];
        if (c != u'\\') {
            text[w++] = c;
            ++r;
            continue;
        }
        char16_t next = text[r + 1];
        switch (next) {
            case u'\\':
            case u'/':
            case u'"':
                text[w++] = next;
                r += 2;
                continue;
            case u'b':
                text[w++] = u'\b';
                r += 2;
                continue;
            case u't':
                text[w++] = u'\t';
                r += 2;
                continue;
            case u'n':
                text[w++] = u'\n';
                r += 2;
                continue;
            case u'r':
                text[w++] = u'\r';
                r += 2;
                continue;
            case u'f':
                text[w++] = u'\f';
                r += 2;
                continue;
            case u'u':
                if (decode_u) {
                    // Only four hex digits make an escape; the loop stops at the NUL, so a short
                    // escape at the end is never read past.
                    int value = 0;
                    std::size_t k = 0;
                    for (; k < 4; ++k) {
                        int h = hex_value(text[r + 2 + k]);
                        if (h < 0) break;
                        value = value * 16 + h;
                    }
                    if (k == 4) {
                        text[w++] = static_cast<char16_t>(value);
                        r += 6;
                        continue;
                    }
                }
                break;
            default:
                break;
        }
        // Kept as it is; the next unit is read as ordinary text.
        text[w++] = c;
        ++r;
    }
    while (w < r) text[w++] = 0;
}

std::u16string_view json_trim(std::u16string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && is_trim_unit(text[b])) ++b;
    while (e > b && is_trim_unit(text[e - 1])) --e;
    return text.substr(b, e - b);
}

bool json_has_nonblank(std::u16string_view text, std::int32_t start, std::int32_t end) {
    if (start < 0) start = 0;
    if (end > static_cast<std::int32_t>(text.size())) end = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = start; i < end; ++i) {
        if (text[i] > 0x20) return true;
    }
    return false;
}

}  // namespace albarra
