#pragma once
// Spreadsheet export (GUI thread): the list as an Excel 8.0 workbook beside the executable.

#include <functional>
#include <string>
#include <string_view>

#include "platform/runtime/runtime.h"
#include "platform/runtime/window_template.h"

namespace quivero {

void menu_export_all();  // 导出全部视频

// Receives a progress control's property writes: 12 (the row count, before the inserts) and
// 13 (the rows inserted so far, after each insert).
using ExportProgress = std::function<void(int property, int value)>;

// Writes every column and row of the list view into sheet `sheet_name` (with its brackets)
// of the workbook at `workbook_path` (a program path, GBK). True when the workbook was
// written; on failure no workbook is written and an earlier one is left as it was.
bool export_list_to_xls(platform::ui::ControlRef list, std::string_view workbook_path,
                        std::string_view sheet_name = "[Sheet1]",
                        const ExportProgress& progress = {});

// `export_name` as one safe file-name component (GBK): without the characters file names
// cannot hold, control characters, "]" and ";", cut on a character boundary to fit a file
// name with ".xls"; "导出" when nothing is left.
std::string export_base_name(std::string_view export_name);

// The hidden window holding the database unit 外部数据库1, and its handlers.
const platform::ui::WindowTemplate& export_db_window_template();
void db_window_created();
void db_window_destroyed();

}  // namespace quivero
