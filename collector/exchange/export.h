#pragma once
// Spreadsheet export (GUI thread).

namespace quivero {

void menu_export_all();  // 导出全部视频

}  // namespace quivero
