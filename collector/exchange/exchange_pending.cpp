// Until import and export exist, their menu items do nothing.
#include "collector/exchange/export.h"
#include "collector/exchange/import.h"

namespace quivero {

void menu_export_all() {}
void menu_import_work_links() {}
void menu_import_work_ids() {}
void menu_import_work_uris() {}

}  // namespace quivero
