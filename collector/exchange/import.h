#pragma once
// Text-file import (GUI thread).

namespace quivero {

void menu_import_work_links();  // 导入作品链接
void menu_import_work_ids();    // 导入作品ID
void menu_import_work_uris();   // 导入作品URI

}  // namespace quivero
