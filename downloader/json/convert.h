#pragma once
// Code-page converters of the JSON library: the trees hold UTF-16, the rest of the program
// code page 936 texts. Pure functions, thread-safe, never throw except std::bad_alloc.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace albarra {

// A `_wide` text: little-endian UTF-16 code units as bytes. A text result always ends with
// one NUL unit (two zero bytes); an argument is read up to its first NUL unit.
using JsonBytes = std::vector<std::uint8_t>;

inline constexpr unsigned kJsonCodePage = 936;

// Code-page text (up to its first NUL byte) -> UTF-16 bytes ending with the NUL unit.
// A failed conversion gives the empty text: one NUL unit.
JsonBytes json_ansi_to_wide(std::string_view text, unsigned code_page = kJsonCodePage);
// NUL-terminated UTF-16 text -> code-page text. Null or a failed conversion gives "".
// Characters the code page lacks become '?'.
std::string json_wide_to_ansi(const char16_t* text, unsigned code_page = kJsonCodePage);
// byte count / 2 units of `bytes` -> code-page text up to the first NUL unit; "" on failure.
std::string json_wide_bytes_to_ansi(const JsonBytes& bytes, unsigned code_page = kJsonCodePage);

namespace json_detail {
// The same conversions on std::u16string, for the library's own use: the code-page text is
// read up to its first NUL byte, the UTF-16 text up to its first NUL unit.
std::u16string ansi_to_u16(std::string_view text, unsigned code_page = kJsonCodePage);
std::string u16_to_ansi(std::u16string_view text, unsigned code_page = kJsonCodePage);
// UTF-16 bytes (argument form) -> units before the first NUL unit.
std::u16string bytes_to_u16(const JsonBytes& bytes);
// Units -> bytes with one NUL unit appended.
JsonBytes u16_to_bytes(std::u16string_view text);
}  // namespace json_detail

}  // namespace albarra
