#pragma once
// Text helpers the service fakes share: query values, JSON string literals and the usual
// replies.

#include <optional>
#include <string>
#include <string_view>

#include "tests/fakes/fake_server.h"

namespace fakes {

// Percent-decoding of a query component ('+' is a space, a broken escape stays as it is).
std::string percent_decode(std::string_view text);
// The value of `key` in a query text, name and value percent-decoded; nullopt when absent.
std::optional<std::string> query_value(std::string_view query, std::string_view key);
// The same, with the bytes as sent (no decoding).
std::optional<std::string> raw_query_value(std::string_view query, std::string_view key);

// A JSON string literal of UTF-8 text as the micro-blog service writes it: quotes, backslashes
// and controls escaped, everything beyond ASCII as \u escapes (surrogate pairs above U+FFFF,
// U+FFFD for a broken sequence).
std::string json_ascii_string(std::string_view utf8);

// 200 with a UTF-8 JSON or HTML body; `extra` headers follow the Content-Type.
Reply json_reply(std::string body, HeaderList extra = {});
Reply html_reply(std::string body, HeaderList extra = {});

}  // namespace fakes
