#pragma once
// Moving text between encodings (the program keeps code page 936 text, the service answers
// in UTF-8) and Base64. Byte buffers are std::string of raw bytes. All routines are
// reentrant, never throw, and give the empty buffer/text on failure.

#include <optional>
#include <string>
#include <string_view>

namespace quivero {

// UTF-8 bytes (read up to the first zero byte) -> code page 936 text; '?' for what 936 lacks.
std::string utf8_to_ansi(std::string_view utf8);
// Text (read up to its first zero byte) in `code_page` (default 65001) -> a UTF-16LE byte
// buffer that ends with one zero unit. An unsupported code page gives the empty buffer.
std::string multibyte_to_wide(std::string_view text, std::optional<int> code_page = {});
// UTF-16LE byte buffer -> text in `code_page` (default the ANSI code page, 936): the units up
// to the first zero unit (or the end of the buffer; an odd last byte is ignored); '?' for
// characters the code page lacks. An unsupported code page gives the empty text.
std::string wide_to_multibyte(std::string_view wide_buffer, std::optional<int> code_page = {});
// Address of the buffer's first byte; null for a missing (null or empty) buffer.
const char* wide_text_pointer(const std::string* buffer);
char* wide_text_pointer(std::string* buffer);

// Decodes `bytes` as `from_charset`, passes the text through code page 936, encodes it as
// `to_charset` and drops the first `start_position` bytes of that encoding. An empty
// `from_charset` becomes "UTF-8", an empty `to_charset` "GBK"; both are written back.
// An unknown charset or a start position at or beyond the end gives the empty buffer.
std::string convert_charset(std::string_view bytes, std::string& from_charset,
                            std::string& to_charset, std::optional<int> start_position = {});
// The conversion itself, through the stream object.
std::string convert_charset_by_stream(std::string_view bytes, std::string& from_charset,
                                      std::string& to_charset,
                                      std::optional<int> start_position = {});

// RFC 4648 Base64 (standard alphabet, '=' padding, no line breaks); empty in, empty out.
std::string base64_encode(std::string_view bytes);

}  // namespace quivero
