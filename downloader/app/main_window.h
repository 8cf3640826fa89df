#pragma once
// Albarra's window, program lifetime and the handlers that the main window binds.

#include <string>

#include "platform/runtime/window_template.h"

namespace albarra {

// The program: runtime start, settings, globals, main window, message loop; returns 0 (-1
// when no display can be opened).
int program_entry();
// program_entry up to the loaded MainWindow, without the message loop (tests drive the loop
// themselves). 0 when the runtime cannot start.
platform::ui::WindowId start_program();

// The template of MainWindow (built from the current settings: the example profile address
// of 编辑框1 names the site host).
platform::ui::WindowTemplate main_window_template();
// The change log of 编辑框2 (UTF-8 as the template holds it, CR-LF line ends).
std::string change_log_text();

// Handlers (GUI thread).
void main_window_created();
void main_window_will_be_destroyed();  // the orderly stop
void analyse_clicked();
void download_album_selected();
void list_item_right_clicked();
void change_log_pressed();
void quality_ultra_selected();
void quality_high_selected();
void quality_standard_selected();
void quality_thumbnail_selected();

}  // namespace albarra
