#pragma once
// Conversions between the programs' code page 936 (GBK) texts, UTF-16 and UTF-8.
// All functions are pure, thread-safe, and never throw; a conversion never fails
// as a whole (unconvertible characters become '?').

#include <string>
#include <string_view>

namespace platform::text {

inline constexpr unsigned kCodePageGbk = 936;  // the programs' code page (Windows "CP936")
inline constexpr unsigned kCodePageUtf8 = 65001;

// Like MultiByteToWideChar: bytes of the code page -> UTF-16 units (no terminating zero).
// Malformed input becomes U+FFFD per bad sequence; an unknown code page gives empty.
std::u16string multibyte_to_wide(std::string_view bytes, unsigned code_page);
// Like WideCharToMultiByte with the default character '?': every unit the code page lacks
// (and every lone surrogate) becomes '?' (0x3F), so a character beyond U+FFFF that it
// lacks gives "??" as on Windows. To UTF-8 a lone surrogate becomes U+FFFD (EF BF BD), as
// Windows writes it. Unknown code page gives empty.
// Code pages known: 936 (also 0, 1, 3: the ANSI code page), 65001, 54936, 932, 949, 950,
// 20127, the 125x, 28591-28599 and the usual OEM pages.
std::string wide_to_multibyte(std::u16string_view units, unsigned code_page);
// Shorthands through UTF-16: never fail as a whole; '?' for what GBK lacks.
std::string gbk_to_utf8(std::string_view gbk);
std::string utf8_to_gbk(std::string_view utf8);
std::u16string gbk_to_utf16(std::string_view gbk);
std::string utf16_to_gbk(std::u16string_view units);
// Charset by name ("UTF-8", "GBK", "gb2312", "utf-16le", ... case-insensitive) through iconv.
// Unconvertible characters become '?'; ok=false (and empty result) only for an unknown charset.
std::string convert_charset(std::string_view bytes, std::string_view from_charset,
                            std::string_view to_charset, bool* ok = nullptr);
// Names: gbk/gb2312/cp936/x-gbk/windows-936 (code page 936: 0x80 is the euro sign),
// utf-8/utf8, unicode/utf-16/utf-16le, unicodefffe/utf-16be, big5, shift_jis, ascii,
// and other plain iconv names. A byte-order mark is neither read nor written here.

// True when multibyte_to_wide / wide_to_multibyte know the code page.
bool code_page_is_known(unsigned code_page);
// True when convert_charset knows the charset name.
bool charset_is_known(std::string_view charset);

}  // namespace platform::text
