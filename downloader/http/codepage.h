#pragma once
// Code-page helpers of the HTTP client. Texts are code page 936 unless a
// code page is given; nothing fails as a whole ('?' for what cannot be held).

#include <string>
#include <string_view>

namespace albarra {

inline constexpr unsigned kHttpCodePage = 936;

// Code-page text -> UTF-16 (no terminating zero); empty for an empty text.
std::u16string ansi_to_wide(std::string_view text, unsigned code_page = kHttpCodePage);
// UTF-16 -> code-page text, ending at the first zero unit.
std::string wide_to_ansi(std::u16string_view units, unsigned code_page = kHttpCodePage);
// UTF-8 bytes -> code-page text: invalid UTF-8 and characters the code page
// lacks become '?'; the text ends at its first zero byte.
std::string utf8_to_ansi(std::string_view bytes, unsigned code_page = kHttpCodePage);

}  // namespace albarra
