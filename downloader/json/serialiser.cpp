#include "downloader/json/serialiser.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <new>
#include <vector>

namespace albarra {

using json_detail::up_to_nul;
using json_detail::view_of;

namespace {

constexpr std::size_t kNewBuilderBytes = 12;

// The unit that follows the backslash of a two-unit escape, or 0 when `c` is written as is.
inline char16_t escape_letter(char16_t c) {
    switch (c) {
        case u'\\':
            return u'\\';
        case u'/':
            return u'/';
        case u'"':
            return u'"';
        case u'\b':
            return u'b';
        case u'\t':
            return u't';
        case u'\n':
            return u'n';
        case u'\r':
            return u'r';
        case u'\f':
            return u'f';
        default:
            return 0;
    }
}

inline bool may_escape(char16_t c) { return c == u'\\' || c == u'/' || c == u'"' || c < 0x20; }

std::size_t escaped_length(std::u16string_view text) {
    std::size_t n = text.size();
    for (char16_t c : text) {
        if (may_escape(c) && escape_letter(c)) ++n;
    }
    return n;
}

// Writes the escaped text to `out`, which has room for escaped_length(text) units.
void escape_into(std::u16string_view text, char16_t* out) {
    for (char16_t c : text) {
        char16_t letter = may_escape(c) ? escape_letter(c) : 0;
        if (letter) {
            *out++ = u'\\';
            *out++ = letter;
        } else {
            *out++ = c;
        }
    }
}

// Room for `units` more units plus the NUL unit, by the builder's growth rule.
inline bool reserve_units(JsonTextBuilder* b, std::size_t units) {
    if (units > (SIZE_MAX / 2) - b->length - 1) return false;
    if (b->buffer && b->capacity >= 2 * (b->length + units) + 2) return true;
    return json_builder_grow(b, units);
}

// Appends units known to fit (after reserve_units).
inline void put(JsonTextBuilder* b, const char16_t* units, std::size_t n) {
    std::memcpy(b->buffer + b->length, units, n * sizeof(char16_t));
    b->length += n;
}

inline bool append_ascii(JsonTextBuilder* b, const char* text, std::size_t n) {
    if (!reserve_units(b, n)) return false;
    char16_t* out = b->buffer + b->length;
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(text[i]);
    b->length += n;
    return true;
}

inline bool append_unit(JsonTextBuilder* b, char16_t unit) {
    return json_builder_append_unit(b, unit);
}

// A quoted text, escaped or as stored.
bool append_quoted(JsonTextBuilder* b, std::u16string_view text, bool escape) {
    std::size_t n = escape ? escaped_length(text) : text.size();
    if (!reserve_units(b, n + 2)) return false;
    b->buffer[b->length++] = u'"';
    if (escape && n != text.size()) {
        escape_into(text, b->buffer + b->length);
        b->length += n;
    } else {
        put(b, text.data(), text.size());
    }
    b->buffer[b->length++] = u'"';
    return true;
}

bool append_tabs(JsonTextBuilder* b, std::int32_t depth) {
    if (depth <= 0) return true;
    std::size_t n = static_cast<std::size_t>(depth);
    if (!reserve_units(b, n)) return false;
    for (std::size_t i = 0; i < n; ++i) b->buffer[b->length + i] = u'\t';
    b->length += n;
    return true;
}

bool append_line_break(JsonTextBuilder* b) {
    static constexpr char16_t kCrLf[] = u"\r\n";
    if (!reserve_units(b, 2)) return false;
    put(b, kCrLf, 2);
    return true;
}

bool is_open_array(const JsonNode* n) { return n->type == JsonNodeType::array && n->value.list; }
bool is_open_object(const JsonNode* n) { return n->type == JsonNodeType::object && n->value.hash; }

// A scalar node's text; containers are opened by the caller.
bool append_scalar(JsonTextBuilder* b, const JsonNode* node, bool escape) {
    switch (node->type) {
        case JsonNodeType::null:
            return append_ascii(b, "null", 4);
        case JsonNodeType::boolean:
            return node->value.integer ? append_ascii(b, "true", 4) : append_ascii(b, "false", 5);
        case JsonNodeType::real: {
            // to_chars with a precision is "%.13g" in the C locale, independent of setlocale.
            char text[64];
            auto r = std::to_chars(text, text + sizeof text, node->value.real,
                                   std::chars_format::general, 13);
            return append_ascii(b, text, static_cast<std::size_t>(r.ptr - text));
        }
        case JsonNodeType::integer: {
            char text[32];
            auto r = std::to_chars(text, text + sizeof text, node->value.integer);
            return append_ascii(b, text, static_cast<std::size_t>(r.ptr - text));
        }
        case JsonNodeType::raw:
            return json_builder_append(b, view_of(node->text_form));
        case JsonNodeType::string:
            return append_quoted(b, view_of(node->value.string), escape);
        default:
            return true;  // unknown kinds write nothing
    }
}

struct Frame {
    const JsonNode* node;
    std::int32_t next;  // index of the next element or member
};

}  // namespace

// ---------------------------------------------------------------- builder

std::int32_t JsonTextBuilder::release() {
    std::int32_t count = ref_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count != 0) return count;
    release_content();
    this->~JsonTextBuilder();
    json_heap_free(this);
    return 0;
}

std::int32_t JsonTextBuilder::release_content() {
    json_heap_free(buffer);
    buffer = nullptr;
    capacity = 0;
    length = 0;
    return 0;
}

JsonTextBuilder* json_builder_new(std::size_t capacity_bytes) {
    if (capacity_bytes == 0) capacity_bytes = kNewBuilderBytes;
    if (capacity_bytes < 2) capacity_bytes = 2;  // room for the NUL unit
    void* record = json_heap_alloc(sizeof(JsonTextBuilder));
    if (!record) return nullptr;
    auto* builder = new (record) JsonTextBuilder();
    builder->buffer = static_cast<char16_t*>(json_heap_alloc(capacity_bytes));
    if (!builder->buffer) {
        builder->release();
        return nullptr;
    }
    builder->capacity = capacity_bytes;
    return builder;
}

bool json_builder_grow(JsonTextBuilder* builder, std::size_t units) {
    if (!builder || units > SIZE_MAX / 8) return false;
    std::size_t wanted;
    if (builder->buffer) {
        if (builder->capacity > (SIZE_MAX - 2 * units - 2) / 2) return false;
        wanted = 2 * builder->capacity + 2 * units + 2;
    } else {
        wanted = 2 * units + 2;
    }
    auto* block = static_cast<char16_t*>(json_heap_alloc(wanted));
    if (!block) return false;
    if (builder->buffer) {
        std::memcpy(block, builder->buffer, builder->capacity);
        json_heap_free(builder->buffer);
    }
    builder->buffer = block;
    builder->capacity = wanted;
    return true;
}

bool json_builder_append(JsonTextBuilder* builder, std::u16string_view text) {
    if (!builder) return false;
    text = up_to_nul(text);
    if (!reserve_units(builder, text.size())) return false;
    put(builder, text.data(), text.size());
    return true;
}

bool json_builder_append_ansi(JsonTextBuilder* builder, std::string_view text, unsigned code_page) {
    if (!builder) return false;
    return json_builder_append(builder, json_detail::ansi_to_u16(text, code_page));
}

bool json_builder_append_unit(JsonTextBuilder* builder, char16_t unit) {
    if (!builder) return false;
    if (!builder->buffer || builder->capacity < 2 * builder->length + 6) {
        if (!json_builder_grow(builder, 2)) return false;
    }
    builder->buffer[builder->length++] = unit;
    return true;
}

JsonBytes json_builder_text(const JsonTextBuilder* builder) {
    if (!builder || !builder->buffer) return JsonBytes();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(builder->buffer);
    // Little-endian hosts hold UTF-16LE in memory already; the NUL unit follows the content.
    JsonBytes out(builder->length * 2 + 2, 0);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out.data(), bytes, builder->length * 2);
    } else {
        for (std::size_t i = 0; i < builder->length; ++i) {
            out[2 * i] = static_cast<std::uint8_t>(builder->buffer[i] & 0xFF);
            out[2 * i + 1] = static_cast<std::uint8_t>(builder->buffer[i] >> 8);
        }
    }
    return out;
}

namespace {
// Code page 936 keeps ASCII as it is and converts every other character on its own (it has no
// shift states), so only the non-ASCII runs need the converter: they go through it in one
// call, joined by U+0001, which no non-ASCII character converts to.
std::string narrow_936(std::u16string_view text) {
    // One pass writes the ASCII bytes and notes where each non-ASCII run belongs.
    std::string ascii(text.size(), '\0');
    char* const base = ascii.data();
    char* w = base;
    const char16_t* p = text.data();
    const char16_t* const end = p + text.size();
    std::u16string others;
    std::vector<std::size_t> run_at;  // position in `ascii` of each run
    while (p < end) {
        // Four units at a time while they are ASCII.
        while (end - p >= 4) {
            std::uint64_t four;
            std::memcpy(&four, p, sizeof four);
            if (four & 0xFF80FF80FF80FF80ull) break;
            w[0] = static_cast<char>(p[0]);
            w[1] = static_cast<char>(p[1]);
            w[2] = static_cast<char>(p[2]);
            w[3] = static_cast<char>(p[3]);
            w += 4;
            p += 4;
        }
        if (p == end) break;
        char16_t c = *p;
        if (c == 0) break;  // the text ends at its first NUL unit
        if (c < 0x80) {
            *w++ = static_cast<char>(c);
            ++p;
            continue;
        }
        if (!others.empty()) others.push_back(u'\x01');
        run_at.push_back(static_cast<std::size_t>(w - base));
        for (; p < end && *p >= 0x80; ++p) others.push_back(*p);
    }
    ascii.resize(static_cast<std::size_t>(w - base));
    if (run_at.empty()) return ascii;

    std::string converted = json_detail::u16_to_ansi(others, kJsonCodePage);
    std::string out;
    out.reserve(ascii.size() + converted.size());
    std::size_t copied = 0, from = 0;
    for (std::size_t at : run_at) {
        out.append(ascii, copied, at - copied);
        copied = at;
        std::size_t stop = converted.find('\x01', from);
        if (stop == std::string::npos) stop = converted.size();
        out.append(converted, from, stop - from);
        from = stop + 1;
    }
    out.append(ascii, copied, std::string::npos);
    return out;
}
}  // namespace

std::string json_builder_text_ansi(const JsonTextBuilder* builder, unsigned code_page) {
    if (!builder || !builder->buffer) return std::string();
    std::u16string_view text(builder->buffer, builder->length);
    if (code_page == kJsonCodePage) return narrow_936(text);
    return json_detail::u16_to_ansi(text, code_page);
}

// ---------------------------------------------------------------- escaping

JsonBytes json_escape(std::u16string_view text) {
    text = up_to_nul(text);
    std::u16string escaped(escaped_length(text), u'\0');
    escape_into(text, escaped.data());
    return json_detail::u16_to_bytes(escaped);
}

JsonBytes json_escape(const char16_t* text) {
    if (!text) return JsonBytes(2, 0);
    return json_escape(view_of(text));
}

// ---------------------------------------------------------------- nodes

bool json_serialize_node(const JsonNode* node, JsonTextBuilder* b, bool indent, std::int32_t& depth,
                         bool escape) {
    if (!b) return false;
    if (!node) return true;
    json_detail::WorkStack<Frame> stack;
    bool ok = true;

    // Writes a scalar, or opens a container and pushes it.
    auto start = [&](const JsonNode* n) {
        if (is_open_array(n)) {
            ok = append_unit(b, u'[') && stack.push(Frame{n, 0});
            if (ok) ++depth;
        } else if (is_open_object(n)) {
            ok = append_unit(b, u'{') && (!indent || append_line_break(b)) &&
                 stack.push(Frame{n, 0});
            if (ok) ++depth;
        } else if (n->type != JsonNodeType::array && n->type != JsonNodeType::object) {
            ok = append_scalar(b, n, escape);
        }
    };

    start(node);
    while (ok && !stack.empty()) {
        Frame& frame = stack.top();
        const JsonNode* container = frame.node;
        std::int32_t i = frame.next;
        if (container->type == JsonNodeType::array) {
            const JsonList* list = container->value.list;
            if (i < list->count) {
                frame.next = i + 1;
                if (i > 0) ok = append_unit(b, u',');
                if (ok) start(list->items[i]);
            } else {
                stack.pop();
                --depth;
                ok = append_unit(b, u']');
            }
            continue;
        }
        const JsonList* order = container->value.hash->order;
        std::int32_t count = order ? order->count : 0;
        if (i > 0) {
            // Close the previous member line.
            ok = (i < count ? append_unit(b, u',') : true) && (!indent || append_line_break(b));
            if (!ok) break;
        }
        if (i < count) {
            frame.next = i + 1;
            const JsonNode* member = order->items[i];
            ok = (!indent || append_tabs(b, depth)) &&
                 append_quoted(b, view_of(member->key), escape) && append_unit(b, u':');
            if (ok) start(member);
        } else {
            stack.pop();
            --depth;
            ok = (!indent || append_tabs(b, depth)) && append_unit(b, u'}');
        }
    }
    // On a failure the frames still open leave the depth as it was on entry.
    while (!stack.empty()) {
        stack.pop();
        --depth;
    }
    if (!ok) b->failed = true;
    return ok;
}

namespace {
// Serialises into a new builder; null when memory ran out at any point.
JsonTextBuilder* serialise(const JsonNode* node, bool indent, bool escape) {
    JsonTextBuilder* builder = json_builder_new(kNewBuilderBytes);
    if (!builder) return nullptr;
    std::int32_t depth = 0;
    if (!json_serialize_node(node, builder, indent, depth, escape)) {
        builder->release();
        return nullptr;
    }
    return builder;
}
}  // namespace

JsonBytes json_node_to_text(const JsonNode* node, bool indent, bool escape) {
    JsonTextBuilder* builder = node ? serialise(node, indent, escape) : nullptr;
    if (!builder) return JsonBytes(2, 0);
    JsonBytes text = json_builder_text(builder);
    builder->release();
    return text;
}

std::string json_node_to_text_ansi(const JsonNode* node, bool indent, bool escape) {
    JsonTextBuilder* builder = node ? serialise(node, indent, escape) : nullptr;
    if (!builder) return std::string();
    std::string text = json_builder_text_ansi(builder);
    builder->release();
    return text;
}

std::u16string json_node_to_u16(const JsonNode* node, bool indent, bool escape) {
    JsonTextBuilder* builder = node ? serialise(node, indent, escape) : nullptr;
    if (!builder) return std::u16string();
    std::u16string text(builder->buffer, builder->length);
    builder->release();
    return text;
}

}  // namespace albarra
