#pragma once
// The text rules of the HTTP client over code page 936 texts: reading the
// raw response headers (header values, Content-Length, Location, Set-Cookie
// items) and the cookie jar ("; " + name=value + "; " + ... ). Pure
// functions; searches never start a match on a trail byte and ignore the case
// of ASCII letters only where they ignore case.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace albarra {

// --- Raw response headers (status line, CR LF separated lines, empty line).
// A header is matched only at the start of a line, never inside another
// header's name or value.

// Value of the first header `name` (case ignored), leading blanks dropped;
// empty when absent or when no CR LF ends its line.
std::string header_value(std::string_view raw_headers, std::string_view name);
// Content-Length: -1 when absent, 0, negative, not a number or too large.
std::int32_t header_content_length(std::string_view raw_headers);
// The Location value trimmed of blanks at both ends; empty when absent.
std::string header_location(std::string_view raw_headers);

// Set-Cookie items in order: each is the cookie's name=value without
// attributes (up to the first ';' of its line), leading blanks dropped. A
// Set-Cookie line without a CR LF after it ends the walk.
std::vector<std::string> set_cookie_items(std::string_view raw_headers);
// The item's last 8 bytes are "=deleted", "=DELETED" or "=Deleted".
bool has_deleted_marker(std::string_view item);
// Every item but the deleted ones, joined by "; ".
std::string collect_cookies(std::string_view raw_headers);
// Value of the first Set-Cookie item `name` (case ignored), untrimmed.
std::string collect_cookie(std::string_view raw_headers, std::string_view name);

// --- The jar.

inline constexpr std::string_view kEmptyJar = "; ";

// The jar made from a caller's text: framed by "; " at both ends.
std::string frame_jar(std::string_view text);
// The jar without its framing (empty for the empty jar).
std::string unframe_jar(std::string_view jar);
// One cookie's value, or name=value when with_name; empty when absent.
std::string jar_value(std::string_view jar, std::string_view name, bool with_name);
// name=value pieces separated by ';' into the jar (replace or append); true
// when anything changed.
bool jar_merge(std::string& jar, std::string_view text);
// Names (or name=value pieces) separated by ';' out of the jar; true when
// anything was removed.
bool jar_delete(std::string& jar, std::string_view names);
// A response's Set-Cookie items into the jar. keep: known values survive
// deleted markers and empty values.
bool jar_capture(std::string& jar, std::string_view raw_headers, bool keep);

// Name and value of an item ("a=1" -> "a", "1"); false without '='.
bool split_cookie_item(std::string_view item, std::string& name, std::string& value);

}  // namespace albarra
