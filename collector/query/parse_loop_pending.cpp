// Until the address parse loop exists, a pass ends at once the way a pass over rows that all
// have addresses ends.
#include "collector/query/parse_loop.h"

#include "collector/app/gbk.h"
#include "collector/app/globals.h"
#include "collector/app/log.h"
#include "collector/app/main_window.h"
#include "platform/runtime/runtime.h"

namespace quivero {

void parse_all_rows() {
    if (!globals().parsing) return;
    log_line(gbk("解析完成"));
    platform::ui::set_control_disabled(main_control("按钮2"), true);
    platform::ui::set_control_disabled(main_control("按钮1"), false);
}

void menu_parse_all_links() {}

}  // namespace quivero
