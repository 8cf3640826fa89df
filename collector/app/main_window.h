#pragma once
// Quivero's windows, program lifetime and the handlers the main window binds directly.

#include <string_view>

#include "collector/state/window.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/window_template.h"

namespace quivero {

// The program: runtime start, globals, main window, message loop; returns 0 (-1 when no
// display can be opened).
int program_entry();
// program_entry up to the loaded MainWindow, without the message loop (tests drive the loop
// themselves): runtime, settings, globals, exit routine, window. 0 when the runtime cannot
// start.
platform::ui::WindowId start_program();

const platform::ui::WindowTemplate& main_window_template();
const platform::ui::WindowTemplate& tip_window_template();

// Handlers (GUI thread).
void main_window_created();
void main_window_closing();  // clears running and parsing so that workers end
void query_clicked();
void stop_clicked();
void long_video_check_clicked();
void input_double_clicked();
void list_double_clicked();
void list_item_right_clicked();
void menu_check_all();
void menu_copy_video_address();
void menu_copy_cover_address();
void menu_tip_rich();
void menu_tip_very_rich();
void menu_parse_all_uris();
void menu_parse_all_ids();
void menu_parse_selected_link();
void menu_parse_selected_id();
void menu_parse_selected_uri();

}  // namespace quivero
