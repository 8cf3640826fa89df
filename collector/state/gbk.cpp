#include "collector/state/gbk.h"

#include "platform/text/encoding.h"

namespace quivero {

std::string gbk(std::string_view utf8) { return platform::text::utf8_to_gbk(utf8); }

}  // namespace quivero
