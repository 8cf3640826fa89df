#pragma once
// The characters that no file or folder name built by the program may hold. Texts are code
// page 936 (GBK). Pure and reentrant.

#include <string>
#include <string_view>

namespace quivero {

// The nine characters that Windows refuses in a file name. They are refused on every system,
// so that a name means the same wherever the files are taken.
inline constexpr std::string_view kForbiddenNameCharacters = "\\/:*?\"<>|";

// True for one of the nine and for the control bytes (0x00 to 0x1F and 0x7F).
bool is_forbidden_in_file_name(char c);

// The text without its forbidden characters and without the bytes that are no character
// (platform::text::is_broken_byte). The text is walked by characters, so the trail byte of a
// two-byte character (0x5C, 0x7C, ...) is never taken for a separator, and a stray lead byte
// can never hide the byte after it.
std::string remove_forbidden_name_characters(std::string_view text);

}  // namespace quivero
