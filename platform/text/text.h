#pragma once
// The runtime's text commands on code page 936 (GBK) texts held in std::string.
//
// Lengths and positions count bytes; positions start at 1. Searches walk the text by
// characters from its first byte: a byte at or above `lead_min` is the lead byte of a
// two-byte character, so a match never starts on its trail byte. Ignoring case means
// ASCII letters only: the bytes of a two-byte character always compare exactly, even
// where a trail byte has the value of a letter. Every function is pure, thread-safe, never
// throws, and never reads past the end of a malformed text (a lone lead byte at the end is
// one byte).

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// Lead-byte threshold of the text searches (bytes from 0x80 start a two-byte character).
inline constexpr unsigned char kLeadByteMin = 0x80;
// Start position meaning "the end of the text" for backward searches.
inline constexpr int kTextEnd = INT_MAX;

// Bytes of the text (clamped to INT_MAX).
int text_length(std::string_view text);
// The first / last `count` bytes, the empty text for a count of 0 or less; clamped.
std::string text_left(std::string_view text, int count);
std::string text_right(std::string_view text, int count);
// `count` bytes from `start_position` (below 1 counts as 1); clamped; empty for count <= 0.
std::string text_middle(std::string_view text, int start_position, int count);

// First position at or after `start_position` (below 1 counts as 1) where `sought` lies
// wholly inside the text, or -1. An empty `sought` gives 1 when at least one byte lies at
// or after the start, else -1.
int find_text(std::string_view text, std::string_view sought, int start_position = 1,
              bool ignore_case = false, unsigned char lead_min = kLeadByteMin);
// Last position of an occurrence that lies wholly before `start_position`, or -1. An empty
// `sought` gives 1 when at least one byte lies before the start, else -1.
int find_text_backward(std::string_view text, std::string_view sought,
                       int start_position = kTextEnd, bool ignore_case = false,
                       unsigned char lead_min = kLeadByteMin);

// Copies the bytes before `start_position` unchanged, then replaces non-overlapping
// occurrences of `sought` from left to right, at most `count` of them (negative = all),
// never searching an inserted replacement again. An empty `sought` or a count of 0 leaves
// the text unchanged.
std::string replace_subtext(std::string_view text, std::string_view sought,
                            std::string_view replacement, int start_position = 1, int count = -1,
                            bool case_sensitive = true, unsigned char lead_min = kLeadByteMin);

// Trimming removes only the space 0x20 and the full-width space A1 A1.
std::string trim_spaces(std::string_view text, unsigned char lead_min = kLeadByteMin);  // both ends
std::string trim_left(std::string_view text, unsigned char lead_min = kLeadByteMin);
std::string trim_right(std::string_view text, unsigned char lead_min = kLeadByteMin);

// The runtime's split: pieces between separators, empty pieces between two separators and
// before a leading separator kept, a trailing separator gives no empty last piece, the
// empty text gives no piece, an empty separator gives the whole text as one piece.
// `max_pieces` >= 0 keeps at most that many pieces (negative = all).
std::vector<std::string> split_text(std::string_view text, std::string_view separator = ",",
                                    int max_pieces = -1, unsigned char lead_min = kLeadByteMin);

// ASCII letters only; trail bytes of two-byte characters are left alone.
std::string to_upper(std::string_view text, unsigned char lead_min = kLeadByteMin);
std::string to_lower(std::string_view text, unsigned char lead_min = kLeadByteMin);

// Decimal reading like the runtime: leading spaces/tabs skipped, an optional sign, then
// the digits up to the first other byte; wraps modulo 2^64 (to_integer: modulo 2^32).
// A text without digits reads as 0.
std::int64_t to_long_integer(std::string_view text);
std::int32_t to_integer(std::string_view text);
// Decimal text of a number. Reals: 15 significant digits, trailing zeros dropped ("%.15g").
std::string to_text(int value);
std::string to_text(long value);
std::string to_text(long long value);
std::string to_text(unsigned value);
std::string to_text(unsigned long value);
std::string to_text(unsigned long long value);
std::string to_text(double value);

// `count` copies of `text` / `count` spaces (empty for count <= 0).
std::string repeat_text(int count, std::string_view text);
std::string space_text(int count);

// True when the byte at 0-based `index` starts a character (not a trail byte).
bool is_character_start(std::string_view text, std::size_t index,
                        unsigned char lead_min = kLeadByteMin);

// Code page 936 characters as the converters split a text (stricter than the searches): a
// lead byte 0x81..0xFE followed by a trail byte 0x40..0xFE other than 0x7F is one two-byte
// character; any other byte is one byte on its own (ASCII, the euro sign 0x80, or a byte that
// is no character: 0xFF, a lead byte without its trail).
// Bytes of the character at 0-based `index`: 2 or 1; 0 at or past the end.
std::size_t character_length(std::string_view text, std::size_t index);
// True when `index` is such a single byte that is no character (0xFF, a lone lead byte).
bool is_broken_byte(std::string_view text, std::size_t index);
// The longest start of the text of at most `max_bytes` bytes that ends on a character
// boundary (never half a two-byte character).
std::string cut_on_character(std::string_view text, std::size_t max_bytes);
// The text without its last character (empty stays empty).
std::string drop_last_character(std::string_view text);

}  // namespace platform::text
