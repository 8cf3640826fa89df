#include "downloader/json/convert.h"

#include "platform/text/encoding.h"

namespace albarra {
namespace json_detail {

namespace {
// Code pages whose bytes 00-7F are ASCII; such text needs no converter.
bool ascii_compatible(unsigned code_page) {
    return code_page == platform::text::kCodePageGbk || code_page == platform::text::kCodePageUtf8;
}
}  // namespace

std::u16string ansi_to_u16(std::string_view text, unsigned code_page) {
    std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    if (ascii_compatible(code_page)) {
        std::size_t i = 0;
        while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
        if (i == text.size()) return std::u16string(text.begin(), text.end());
    }
    std::u16string wide = platform::text::multibyte_to_wide(text, code_page);
    std::size_t wide_nul = wide.find(u'\0');
    if (wide_nul != std::u16string::npos) wide.resize(wide_nul);
    return wide;
}

std::string u16_to_ansi(std::u16string_view text, unsigned code_page) {
    std::size_t nul = text.find(u'\0');
    if (nul != std::u16string_view::npos) text = text.substr(0, nul);
    if (ascii_compatible(code_page)) {
        std::size_t i = 0;
        while (i < text.size() && text[i] < 0x80) ++i;
        if (i == text.size()) {
            std::string narrow(text.size(), '\0');
            for (std::size_t k = 0; k < text.size(); ++k) narrow[k] = static_cast<char>(text[k]);
            return narrow;
        }
    }
    std::string narrow = platform::text::wide_to_multibyte(text, code_page);
    std::size_t narrow_nul = narrow.find('\0');
    if (narrow_nul != std::string::npos) narrow.resize(narrow_nul);
    return narrow;
}

std::u16string bytes_to_u16(const JsonBytes& bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0) break;
        units.push_back(unit);
    }
    return units;
}

JsonBytes u16_to_bytes(std::u16string_view text) {
    JsonBytes bytes(text.size() * 2 + 2, 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
    return bytes;
}

}  // namespace json_detail

JsonBytes json_ansi_to_wide(std::string_view text, unsigned code_page) {
    // An unknown code page converts a non-empty text to nothing: that is the failure.
    return json_detail::u16_to_bytes(json_detail::ansi_to_u16(text, code_page));
}

std::string json_wide_to_ansi(const char16_t* text, unsigned code_page) {
    if (!text) return std::string();
    std::size_t length = 0;
    while (text[length]) ++length;
    return json_detail::u16_to_ansi(std::u16string_view(text, length), code_page);
}

std::string json_wide_bytes_to_ansi(const JsonBytes& bytes, unsigned code_page) {
    return json_detail::u16_to_ansi(json_detail::bytes_to_u16(bytes), code_page);
}

}  // namespace albarra
