#include "collector/state/buttons.h"

#include "collector/state/window.h"
#include "platform/runtime/runtime.h"

namespace quivero {

void set_buttons_idle() {
    platform::ui::set_control_disabled(main_control("按钮2"), true);
    platform::ui::set_control_disabled(main_control("按钮1"), false);
}

}  // namespace quivero
