#pragma once
// Texts inside the program are GBK, while our sources (and so their literals) are UTF-8:
// every program text written as a literal goes through gbk(), e.g. log_line(gbk("启动成功")).
// Control and window names stay UTF-8 literals (they are identifiers, see the runtime).

#include <string>
#include <string_view>

namespace quivero {

// UTF-8 -> GBK; '?' for what GBK lacks. Any thread.
std::string gbk(std::string_view utf8);

}  // namespace quivero
