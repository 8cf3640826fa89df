#pragma once
// Cookie text: entries "name=value" separated by "; " (code page 936 bytes). An entry
// ending with "=deleted" is a deletion marker. Bytes from 0x81 lead a two-byte character
// here (0x80 is the one-byte euro sign). Pure and reentrant.

#include <string>
#include <string_view>
#include <vector>

namespace quivero {

// Merges the response's cookies `new_cookies` into the request's `old_cookies`: entries of
// `new_cookies` come first and win by name, deletion markers are dropped, exact repeats
// removed. Both arguments are trimmed and written back; the result is also written into
// `old_cookies`.
std::string merge_cookies(std::string& old_cookies, std::string& new_cookies);
// The bytes before the entry's first "=", trimmed; the whole entry trimmed without "=".
std::string cookie_name(std::string_view entry);
// True when some entry's cookie_name equals `name` byte for byte.
bool has_cookie_named(const std::vector<std::string>& entries, std::string_view name);
// Splits `text` at `separator` (or into characters when `split` is false), drops later
// exact duplicates, and joins the pieces with `separator`.
std::string split_and_dedupe_cookies(std::string_view text, std::string_view separator, bool split);
// Fills `pieces` (emptied first) with the characters of `text`: a byte from 0x81 that is
// not the last byte pairs with the next one, CR LF is one piece, any other byte is one
// piece. Returns the number of pieces.
int split_into_characters(std::string_view text, std::vector<std::string>& pieces);
// 1-based index of the first element equal to `text` byte for byte, -1 when none.
int find_cookie(const std::vector<std::string>& items, std::string_view text);

}  // namespace quivero
