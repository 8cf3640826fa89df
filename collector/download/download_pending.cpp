// Until the download queue exists, its menu items do nothing.
#include "collector/download/download_queue.h"

namespace quivero {

void menu_download_selected() {}
void menu_download_checked() {}
void menu_download_all_parsed() {}

}  // namespace quivero
