#include "downloader/state/globals.h"

#include <memory>

namespace albarra {
namespace {

std::unique_ptr<AlbarraGlobals>& state() {
    static std::unique_ptr<AlbarraGlobals> instance;
    return instance;
}

}  // namespace

AlbarraGlobals& globals() {
    auto& s = state();
    if (!s) s = std::make_unique<AlbarraGlobals>();
    return *s;
}

bool globals_exist() { return state() != nullptr; }

void init_globals() { state() = std::make_unique<AlbarraGlobals>(); }

void free_globals() { state().reset(); }

std::string quality_segment() {
    const char* segment = globals().quality_segment.load();
    return segment ? std::string(segment) : std::string();
}

bool has_main_window() { return globals().main_window.load() != 0; }

platform::ui::ControlRef main_control(std::string_view name) {
    const platform::ui::WindowId window = globals().main_window.load();
    if (window == 0) return {};
    return platform::ui::control(window, name);
}

void set_status_text(std::string_view text) {
    if (!has_main_window()) return;
    platform::ui::status_bar_set_text(main_control("状态条1"), 0, text);
}

void set_busy_controls_disabled(bool disabled) {
    if (!has_main_window()) return;
    for (std::string_view name : kBusyControls) {
        platform::ui::set_control_disabled(main_control(name), disabled);
    }
}

bool busy_controls_disabled() {
    if (!has_main_window()) return false;
    return platform::ui::control_disabled(main_control("按钮1"));
}

}  // namespace albarra
