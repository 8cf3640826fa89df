#include "downloader/http/codepage.h"

#include "platform/text/encoding.h"

namespace albarra {

namespace pt = platform::text;

std::u16string ansi_to_wide(std::string_view text, unsigned code_page) {
    if (text.empty()) return {};
    return pt::multibyte_to_wide(text, code_page);
}

std::string wide_to_ansi(std::u16string_view units, unsigned code_page) {
    std::size_t zero = units.find(u'\0');
    if (zero != std::u16string_view::npos) units = units.substr(0, zero);
    if (units.empty()) return {};
    return pt::wide_to_multibyte(units, code_page);
}

std::string utf8_to_ansi(std::string_view bytes, unsigned code_page) {
    if (bytes.empty()) return {};
    std::u16string wide = pt::multibyte_to_wide(bytes, pt::kCodePageUtf8);
    if (wide.empty()) return {};
    std::string text = pt::wide_to_multibyte(wide, code_page);
    std::size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    return text;
}

}  // namespace albarra
