#pragma once
// The download menu items (GUI thread).

namespace quivero {

void menu_download_selected();    // 下载选中项
void menu_download_checked();     // 下载所有勾选
void menu_download_all_parsed();  // 下载全部已解析

}  // namespace quivero
