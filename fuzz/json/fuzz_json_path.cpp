// Splits the input as a path and finds, tests, makes and edits it on a small tree, in the
// UTF-16 and the code page 936 forms, then serialises and releases the tree.
//
// Input: one flag byte (bit 0: the path is UTF-16LE, else code page 936), then the path.

#include <cstddef>
#include <cstdint>
#include <string>

#include "downloader/json/document.h"
#include "downloader/json/path.h"
#include "downloader/json/serialiser.h"

using namespace albarra;

namespace {
constexpr const char* kTree =
    R"({"data":{"album_list":[{"caption":"a","count":{"photos":3}},{"caption":"b"}],)"
    R"("total":2,"k.y":{"[0]":null},"\\":1},"list":[1,[2,[3]],{"x":"y"}],"s":"text"})";

// Making pads arrays; a path of many large indices would only measure memory.
bool cheap_to_make(const JsonPath& path) {
    std::int64_t fillers = 0;
    for (const JsonPathStep& step : path) {
        if (step.kind == JsonPathStepKind::index && step.index > 0) fillers += step.index;
    }
    return fillers <= 4096;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    const bool wide = data[0] & 1;
    std::u16string path16;
    std::string path936;
    if (wide) {
        path16 = json_detail::bytes_to_u16(JsonBytes(data + 1, data + size));
        path936 = json_detail::u16_to_ansi(path16);
    } else {
        path936.assign(reinterpret_cast<const char*>(data + 1), size - 1);
        path16 = json_detail::ansi_to_u16(path936);
    }

    JsonDocument doc;
    if (!doc.load(kTree)) __builtin_trap();
    const std::u16string before = json_node_to_u16(doc.root_node());

    JsonPath path = json_path_parse(path16);
    for (const JsonPathStep& step : path) {
        if (step.kind == JsonPathStepKind::name && step.name_length <= 0) __builtin_trap();
    }
    JsonNode* found = json_path_find(doc.root_node(), path);
    bool exists = json_path_exists(doc.root_node(), path);
    if (exists != (found != nullptr && !path.empty())) __builtin_trap();
    // Reading changes nothing.
    (void)doc.string_at(path936);
    (void)doc.integer_at_wide(json_detail::u16_to_bytes(path16));
    (void)doc.to_text(path936, true, true);
    std::vector<std::string> keys;
    doc.keys_at(path936, keys);
    if (json_node_to_u16(doc.root_node()) != before) __builtin_trap();

    if (cheap_to_make(path)) {
        JsonNode* made = json_path_make(doc.root_node(), path);
        // What making gives, finding gives afterwards.
        if (made && !path.empty() && json_path_find(doc.root_node(), path) != made)
            __builtin_trap();
        JsonDocument copy = doc.copy();
        copy.set_string_at(path936, "v");
        copy.remove_member_wide(json_detail::u16_to_bytes(path16), json_detail::u16_to_bytes(u"x"));
        copy.merge_text(path936, R"({"m":[1,2]})", true, true);
        copy.sort_keys_at(path936, true);
        (void)json_node_to_u16(doc.root_node(), true, true);
    }
    return 0;
}
