#pragma once
// Texts inside the program are GBK, while our sources (and so their literals) are UTF-8:
// every program text written as a literal goes through gbk(), e.g. gbk("状态:正在分析相册数据").
// Control, window and menu names stay UTF-8 literals (they are identifiers, see the runtime).

#include <string>
#include <string_view>

namespace albarra {

// UTF-8 -> GBK; '?' for what GBK lacks. Any thread.
std::string gbk(std::string_view utf8);

}  // namespace albarra
