#pragma once
// The address parse loop over the rows of 超级列表框1.

namespace quivero {

// One pass over the list; runs while globals().parsing is true. Any thread (synchronously on
// the GUI thread, or on a thread of its own).
void parse_all_rows();
// Menu 解析全部链接 (GUI thread).
void menu_parse_all_links();

}  // namespace quivero
