#pragma once
// The GUI runtime: windows built from templates, their controls, events and the message loop.
//
// Threads. The GUI thread is the one that called runtime_init. Every control command below may
// be called from ANY thread: on the GUI thread it runs directly; from a worker it is carried
// out on the GUI thread while the worker waits (like SendMessage). Once a window is closing or
// closed, commands on its controls do nothing and reads give the neutral value (empty text,
// 0, false, -1 for rows), at once and from any thread; pending worker calls are released when
// the window closes, so no worker waits forever.
//
// Texts passed in and out are GBK (code page 936). Names (templates, controls, menus) are
// UTF-8 identifiers; see window_template.h.
//
// Failures: a window or control that never existed is a programming fault: the fatal error
// box, then exit code -1. Everything else fails quietly with the neutral value.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/window_template.h"

namespace platform::ui {

// Start-up (GUI thread). Creates the application once per process (later calls do nothing
// but take a new program name), makes the current directory the run folder and installs the
// fatal handler for failed allocations. `program_name` ("quivero") is the name a desktop shows
// and groups the program's windows by; empty keeps the one there is. False when no display can
// be opened.
bool runtime_init(std::string_view program_name = {});
bool is_gui_thread();

// Exit routines run (in registration order) when message_loop ends.
void register_exit_routine(std::function<void()> routine);
// Handles events until no window is left, then runs the exit routines; returns 0.
int message_loop();

// Builds the window and its controls, raises its created event, then shows it. With `modal`
// the call handles events until that window is closed and the other windows take no input
// meanwhile; it then returns the (closed) window's id. 0 when it could not be built.
WindowId load_window(const WindowTemplate& window, WindowId parent = 0, bool modal = false);
inline WindowId load_start_window(const WindowTemplate& window) { return load_window(window); }
// The close request (like the close button): raises `closing`, then destroys the window.
void close_window(WindowId window);
bool window_exists(WindowId window);  // loaded and not closing
// The newest open window made from the template of that name; 0 when none.
WindowId find_window(std::string_view template_name);

// The control of that template name (UTF-8). Fatal when the window was never loaded or has
// no such control; a closed window still resolves (its commands then do nothing).
ControlRef control(WindowId window, std::string_view name);
inline ControlRef window_ref(WindowId window) { return ControlRef{window, 0}; }

// Any control (control 0 = the window: its title).
std::string control_text(ControlRef ref);  // caption or content
void set_control_text(ControlRef ref, std::string_view text);
bool control_disabled(ControlRef ref);
void set_control_disabled(ControlRef ref, bool disabled);
bool control_visible(ControlRef ref);
void set_control_visible(ControlRef ref, bool visible);
void set_focus(ControlRef ref);

// Edit boxes. A multi-line box reads its line ends as CR-LF.
void edit_append_text(ControlRef ref, std::string_view text);  // at the end, scrolled into view
int edit_box_selection_start(ControlRef ref);                  // byte offset from 0 in the GBK text
int edit_box_selection_length(ControlRef ref);                 // bytes
void set_edit_box_selection_length(ControlRef ref, int length);  // -1 selects all

// Check boxes.
bool check_box_checked(ControlRef ref);
void set_check_box_checked(ControlRef ref, bool checked);  // raises no event

// Radio buttons. Checking one clears the others of its group; raises no event.
bool radio_button_checked(ControlRef ref);
void set_radio_button_checked(ControlRef ref, bool checked);

// Combo boxes.
int combo_box_current_index(ControlRef ref);  // -1 when none
void set_combo_box_current_index(ControlRef ref, int index);

// Timers: interval in ms, 0 = stopped. Ticks raise Event::timer_tick on the GUI thread.
int timer_interval(ControlRef ref);
void set_timer_interval(ControlRef ref, int milliseconds);

// List views (rows and columns from 0). A cell of a missing row reads empty; writes to it
// do nothing (false).
int list_view_insert_row(ControlRef ref, int at = -1);  // -1 = at the end; the new row's index

// Rows for list_view_append_rows, packed flat: each row's cells from column 0 on. Any thread
// (it is plain data until it is appended).
class ListViewRows {
  public:
    void add_row();                        // starts the next row (no cells yet)
    void add_cell(std::string_view text);  // the next cell of the last row; starts one if none
    std::size_t row_count() const { return row_first_cell_.size(); }
    std::size_t cell_count(std::size_t row) const;
    std::string_view cell(std::size_t row, std::size_t column) const;  // empty when missing
    void clear();

  private:
    std::string text_;                         // every cell's bytes back to back
    std::vector<std::size_t> cell_end_;        // end of each cell in text_
    std::vector<std::size_t> row_first_cell_;  // each row's first cell in cell_end_
};
// Appends the rows behind the last row in one step (one insert, one repaint; unticked, no
// current row change). Cells beyond the list's columns are dropped. The number of rows added.
int list_view_append_rows(ControlRef ref, const ListViewRows& rows);
void list_view_delete_all_rows(ControlRef ref);
int list_view_row_count(ControlRef ref);
std::string list_view_cell(ControlRef ref, int row, int column);
bool list_view_set_cell(ControlRef ref, int row, int column, std::string_view text);
bool list_view_checked(ControlRef ref, int row);
bool list_view_set_checked(ControlRef ref, int row, bool checked);
int list_view_current_row(ControlRef ref);                // -1 when no row is current
void list_view_set_current_row(ControlRef ref, int row);  // -1 clears
void list_view_ensure_visible(ControlRef ref, int row);
int list_view_column_count(ControlRef ref);
std::string list_view_column_title(ControlRef ref, int column);

// Picture boxes: PNG or JPEG bytes; undecodable bytes show nothing (false).
bool picture_box_set_picture(ControlRef ref, std::string_view encoded);

// Tab controls (pages from 0). Making a page current shows its controls and hides the other
// pages'; the program's choice raises no event. A page outside the pages changes nothing.
int tab_control_current_page(ControlRef ref);  // -1 when none
void set_tab_control_current_page(ControlRef ref, int page);
int tab_control_page_count(ControlRef ref);
std::string tab_control_page_title(ControlRef ref, int page);

// Status bars (parts from 0). control_text / set_control_text of a status bar is part 0.
bool status_bar_set_text(ControlRef ref, int part, std::string_view text);  // false: no such part
std::string status_bar_text(ControlRef ref, int part);
int status_bar_part_count(ControlRef ref);

// Repaints the control (and what it holds) at once instead of at the next idle moment.
void redraw_now(ControlRef ref);

// Menu items by name (as in popup_menu) at run time. An item that is not checkable becomes so
// when it is first checked. An unknown name changes nothing and reads false.
bool menu_item_checked(WindowId window, std::string_view item_name);
void set_menu_item_checked(WindowId window, std::string_view item_name, bool checked);
bool menu_item_enabled(WindowId window, std::string_view item_name);
void set_menu_item_enabled(WindowId window, std::string_view item_name, bool enabled);

// The menu (by name) as a pop-up menu at the mouse position; returns at once, a chosen item
// raises its handler later on the GUI thread.
void popup_menu(WindowId window, std::string_view menu_name);

// Message boxes (GUI thread; from a worker they are shown by the GUI thread).
enum class MessageBoxButtons { ok, ok_cancel };
enum class MessageBoxResult { ok = 1, cancel = 2 };
MessageBoxResult message_box(std::string_view text, MessageBoxButtons buttons,
                             std::string_view caption, WindowId owner = 0);

// The common dialog as an open-file dialog. Filter in the runtime's form "TXT|*.txt"
// (description|pattern pairs). open_common_dialog is true when a file was chosen; its path
// (GBK) is then common_dialog_file_name.
void set_common_dialog_title(ControlRef ref, std::string_view title);
void set_common_dialog_filter(ControlRef ref, std::string_view filter);
void set_common_dialog_initial_folder(ControlRef ref, std::string_view folder);
bool open_common_dialog(ControlRef ref);
std::string common_dialog_file_name(ControlRef ref);

// Clipboard. False when the text could not be set.
bool set_clipboard_text(std::string_view text);
std::string clipboard_text();

// Raises a control's event as if it happened: runs its bound handler on the GUI thread
// (marshalled from a worker). False when nothing is bound or the window is gone.
bool raise_event(ControlRef ref, Event event, const EventArgs& args = {});

// Runs `task` on the GUI thread from its event loop (also a nested one), after `delay_ms`; any
// thread may post and the call returns at once. Tasks without delay run in the order posted.
// Nothing happens when there is no application.
void post_to_gui_thread(std::function<void()> task, int delay_ms = 0);

// On the GUI thread: handles the events that are waiting, then returns. On a worker: nothing.
void process_pending_events();
// Returns at the earliest after `milliseconds`; the GUI thread keeps handling events
// meanwhile, a worker sleeps.
void wait_pumping(std::int64_t milliseconds);

// The fatal error box, then exit code -1. Never returns.
[[noreturn]] void fatal_error(std::string_view message_gbk);

}  // namespace platform::ui
