// Starts the browser kit in its own process, prints "<browser pid> <private folder>" and
// then waits to be killed: the suite kills it with SIGKILL and looks for left-over browsers.
#include <cstdio>

#include "platform/browser/browser.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/window_template.h"

namespace ui = platform::ui;
namespace br = platform::browser;

int main(int argc, char** argv) {
    if (!ui::runtime_init()) return 2;
    if (argc > 1) br::set_browser_ca_file(argv[1]);
    ui::WindowTemplate t;
    t.name = "KillHelper";
    t.width = 200;
    t.height = 100;
    t.controls.push_back(
        ui::make_control(ui::ControlKind::browser, "Web浏览器1", "", 730, 8, 232, 400));
    const ui::WindowId window = ui::load_window(t);
    if (window == 0 || !br::browser_start(ui::control(window, "Web浏览器1"))) return 3;
    std::printf("%d %s\n", br::browser_process_id_for_testing(),
                br::browser_folder_for_testing().c_str());
    std::fflush(stdout);
    for (;;) ui::wait_pumping(1000);
}
