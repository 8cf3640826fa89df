// Parses the input with one parser mode, serialises the tree in every form and releases it.
//
// Input: one flag byte, then the text. Flag bits: 0 decode_u, 1 indent, 2 escape, 3 the text
// is UTF-16LE (through the wide document operations) rather than code page 936.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "downloader/json/document.h"
#include "downloader/json/parser.h"
#include "downloader/json/serialiser.h"

using namespace albarra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t flags = data[0];
    const bool decode_u = flags & 1, indent = flags & 2, escape = flags & 4, wide = flags & 8;
    JsonDocument doc;
    bool parsed;
    if (wide) {
        JsonBytes text(data + 1, data + size);
        // The strict mode is the wide parse; the lenient one sees the same units as plain text.
#if FUZZ_JSON_STRICT
        parsed = doc.parse_wide(text, decode_u);
#else
        parsed = doc.parse(json_detail::u16_to_ansi(json_detail::bytes_to_u16(text)), decode_u);
#endif
    } else {
        std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
#if FUZZ_JSON_STRICT
        parsed = doc.load(text, decode_u);
#else
        parsed = doc.parse(text, decode_u);
#endif
    }
    // A failed parse leaves an emptied root, never a partial tree.
    if (!parsed && doc.count_at() != 0) __builtin_trap();

    std::u16string units = json_node_to_u16(doc.root_node(), indent, escape);
    JsonBytes bytes = doc.to_text_wide({}, indent, escape);
    if (json_detail::bytes_to_u16(bytes) != units) __builtin_trap();
    std::string plain = doc.to_text({}, indent, escape);
    if (plain != json_detail::u16_to_ansi(units)) __builtin_trap();

    // A deep copy writes the same text (numbers are written from their values).
    JsonDocument copy = doc.clone_at();
    if (json_node_to_u16(copy.root_node(), indent, escape) != units) __builtin_trap();

    return 0;
}
