#pragma once
// Test hooks of the GUI runtime: answers for the boxes and dialogs a test cannot click, user
// actions that obey the window's state like real input, and widget state read-back.
// GUI thread only (the tests' own thread after runtime_init). Texts GBK, names UTF-8.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/runtime.h"

namespace platform::ui::testing {

struct MessageBoxRequest {
    std::string text, caption;
    MessageBoxButtons buttons = MessageBoxButtons::ok;
};
// Answers every following box (and records it); an empty function shows real boxes again.
void set_message_box_responder(std::function<MessageBoxResult(const MessageBoxRequest&)> responder);

// While true, set_clipboard_text fails.
void set_clipboard_fails(bool fails);

struct OpenFileRequest {
    std::string title, filter, initial_folder;
};
// Answers every following open-file dialog with a path (GBK); "" = cancelled.
void set_open_file_responder(std::function<std::string(const OpenFileRequest&)> responder);

// Called on the GUI thread each time a window has been shown (also modal ones, from inside
// their wait), so a test can look at it and close it.
void set_window_shown_observer(std::function<void(WindowId)> observer);
// While set, popup_menu calls this instead of showing the menu.
void set_popup_menu_observer(std::function<void(WindowId, const std::string& menu_name)> observer);

// How many times process_pending_events has run on the GUI thread so far (wait_pumping and
// the modal waits included).
std::uint64_t pending_event_pumps();

// Runs `task` on the GUI thread from the event loop, after `delay_ms`.
void post_to_gui(std::function<void()> task, int delay_ms = 0);

// User actions. Each is ignored (false) when the control is disabled or hidden, its window
// is closing or another window is modal, as real input would be.
bool click(ControlRef ref);                       // button / check box (toggles it) / radio button
bool select_tab_page(ControlRef ref, int page);   // clicks a tab: raises page_changed if it is new
bool press_left_button(ControlRef ref);           // left button down and up on the control's middle
bool double_click(ControlRef ref, int row = -1);  // edit box / list view (row becomes current)
bool right_click(ControlRef ref, int row = -1);   // list view (row becomes current)
bool select_menu_item(WindowId window, std::string_view item_name);
bool close_by_user(WindowId window);  // the close button

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Geometry&, const Geometry&) = default;
};
struct StatusPartState {
    std::string text;
    int x = 0, width = 0;  // within the status bar
    friend bool operator==(const StatusPartState&, const StatusPartState&) = default;
};
struct ControlState {
    bool exists = false;  // the widget is alive
    bool enabled = false, visible = false, focused = false;
    bool input_blocked = false;  // another window is modal
    Geometry geometry;           // relative to the parent (window: on the screen)
    std::string text;
    std::string font_family;    // the requested family ("" = default)
    std::string resolved_font;  // the family the font database matched
    Align align = Align::left;
    bool multi_line = false, read_only = false, h_scroll = false, v_scroll = false;
    bool has_picture = false;
    int picture_width = 0, picture_height = 0;  // picture box: the picture as shown
    std::vector<std::string> items;             // combo box
    bool shown = false;              // it and every container (a tab page, a group box) are visible
    int page = -1;                   // the tab page it sits on; -1 when not on a tab control
    bool checked = false;            // check box, radio button
    std::vector<std::string> group;  // radio button: the names of its group, template order
    std::vector<std::string> pages;  // tab control: page titles
    int current_page = -1;           // tab control
    std::vector<StatusPartState> parts;                 // status bar
    bool menu_bar = false;                              // window: a menu bar is shown
    int first_visible_row = -1, last_visible_row = -1;  // list view: rows in sight, -1 none
};
ControlState control_state(ControlRef ref);

struct ColumnState {
    std::string title;
    int width = 0;
    Align align = Align::left;
    bool hidden = false;
};
std::vector<ColumnState> list_view_columns(ControlRef ref);
bool list_view_has_check_boxes(ControlRef ref);

struct MenuState {
    std::string name, text;
    bool visible = false, checked = false, enabled = false;
    std::vector<MenuState> items;
};
std::vector<MenuState> menu_bar(WindowId window);

// The names the desktop sees: argv[0]'s file name (the X11 WM_CLASS instance), the application
// name (its class) and the desktop file name (the Wayland app id).
struct ProgramNames {
    std::string instance, application, desktop_file;
};
ProgramNames program_names();

// Runs and forgets the registered exit routines (what message_loop does at its end).
void run_exit_routines();
// Windows currently open.
int open_window_count();

}  // namespace platform::ui::testing
