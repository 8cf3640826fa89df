#pragma once

#include <string_view>

namespace quivero {

// The script added to every engine of a ScriptJsonDocument: get__count, a JSON object with
// stringify/parse where the engine lacks them, toJSON where dates lack it, and
// toJSONString/parseJSON on every object. Plain ASCII.
std::string_view embedded_json_script();

}  // namespace quivero
