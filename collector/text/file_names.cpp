#include "collector/text/file_names.h"

#include "platform/text/text.h"

namespace quivero {

bool is_forbidden_in_file_name(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F || kForbiddenNameCharacters.find(c) != std::string_view::npos;
}

std::string remove_forbidden_name_characters(std::string_view text) {
    namespace pt = platform::text;
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = pt::character_length(text, at);
        const bool keep =
            length == 2 || (!pt::is_broken_byte(text, at) && !is_forbidden_in_file_name(text[at]));
        if (keep) out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

}  // namespace quivero
