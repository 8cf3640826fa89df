#pragma once
// Window templates as data: what load_window builds into real widgets.
//
// Text rule of the templates: every name and every text in a template is UTF-8 (they are
// literals of our UTF-8 sources, like the resource script of a Windows program). Names are
// identifiers only and stay UTF-8 everywhere (also in control()/find_window() lookups). Texts
// that the program reads or writes at run time through runtime.h are GBK.
//
// Geometry: pixels; a control's x,y are relative to its parent (the window's client area below
// the menu bar, a group box, or a tab control: its top-left corner, tab strip included, as a
// Windows tab control places its children). The window's width x height is its widget size.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::ui {

// A loaded window's number: from 1, never reused in a process; 0 = none.
using WindowId = int;

// A control of a loaded window: the window number and the control's number in its template
// (from 1, in template order); control 0 is the window itself.
struct ControlRef {
    WindowId window = 0;
    int control = 0;
    friend bool operator==(const ControlRef&, const ControlRef&) = default;
};

enum class Event {
    created,                // window: after its controls exist, before it is shown
    closing,                // window: it will be destroyed (the user closed it or close_window)
    clicked,                // button, check box, radio button
    double_clicked,         // edit box, list view
    right_clicked,          // list view
    menu_item_selected,     // menu item (bound in MenuTemplate)
    timer_tick,             // timer
    browser_request_began,  // browser control: a request of the page begins (url, job)
    browser_load_ended,     // browser control: a hooked request finished (url, job, data)
    browser_exited,         // browser control: its browser or page ended by itself (data = why)
    page_changed,           // tab control: the user made another page current (page)
    left_button_down,       // any control with a widget: the left mouse button went down on it
};

struct EventArgs {
    ControlRef source;      // the control (or window) that raised the event
    int row = -1;           // list view: the row under the pointer, -1 when none
    std::string url;        // browser events, GBK
    std::intptr_t job = 0;  // browser events: the request's handle
    std::string data;       // browser load ended: the response body (a copy); exited: why
    int page = -1;          // tab control: the page now current
};

// Handlers run on the GUI thread.
using Handler = std::function<void(const EventArgs&)>;

struct Binding {
    Event event;
    Handler handler;
};

// Adapts a handler routine without arguments (most of the programs' handlers).
inline Handler bind(void (*routine)()) {
    return [routine](const EventArgs&) { routine(); };
}

enum class ControlKind {
    group_box,
    label,
    edit_box,  // one line, or multi_line
    check_box,
    combo_box,  // drop-down list, not sorted
    button,
    timer,          // no widget; interval in ms, 0 = stopped
    common_dialog,  // no widget; the open-file dialog
    list_view,      // report view
    picture_box,
    browser,       // the embedded browser's place holder (platform/browser drives it)
    radio_button,  // one of a group: checking it clears the others
    tab_control,   // pages with titles; its children sit on one page each
    status_bar,    // parts side by side, a text each
};

enum class Align { left, center, right };

struct ColumnTemplate {
    std::string title;  // UTF-8
    int width = 0;      // 0 = hidden
    Align align = Align::left;
};

struct StatusPartTemplate {
    int width = -1;    // pixels; -1 = what the fixed parts leave (shared by all such parts)
    std::string text;  // UTF-8
};

struct ControlTemplate {
    ControlKind kind = ControlKind::label;
    std::string name;    // UTF-8 identifier, unique in the window
    std::string parent;  // name of the parent group box or tab control; empty = the window
    int page = 0;        // parent is a tab control: the page (from 0) it sits on
    int x = 0, y = 0, width = 0, height = 0;
    std::string text;  // caption or content; browser: its user agent
    bool visible = true;
    bool enabled = true;
    std::string font;  // font family ("隶书" falls back to a CJK font); empty = default
    std::optional<std::uint32_t> text_color;  // 0xRRGGBB
    // edit box
    Align align = Align::left;
    bool multi_line = false, h_scroll = false, v_scroll = false, read_only = false;
    // combo box
    std::vector<std::string> items;
    int current_item = -1;
    // check box, radio button
    bool checked = false;
    // radio button: buttons of one parent (and page) with the same group name are one group
    std::string group;
    // tab control: page titles (UTF-8) and the page shown first
    std::vector<std::string> pages;
    int current_page = 0;
    // status bar: its parts, left to right; none = one part over the whole bar showing `text`
    std::vector<StatusPartTemplate> parts;
    // timer
    int interval = 0;
    // list view
    std::vector<ColumnTemplate> columns;
    bool row_check_boxes = false;
    // picture box: encoded PNG or JPEG bytes of static storage
    std::string_view picture;
    std::vector<Binding> events;
};

// A control of the given kind, place and caption; the other fields keep their defaults.
inline ControlTemplate make_control(ControlKind kind, std::string name, std::string parent, int x,
                                    int y, int width, int height, std::string text = {}) {
    ControlTemplate c;
    c.kind = kind;
    c.name = std::move(name);
    c.parent = std::move(parent);
    c.x = x;
    c.y = y;
    c.width = width;
    c.height = height;
    c.text = std::move(text);
    return c;
}

struct MenuTemplate {
    std::string name;     // identifier; empty = the text
    std::string text;     // UTF-8
    bool visible = true;  // a hidden top-level menu is not on the bar but can still pop up
    bool checked = false;
    Handler on_selected;  // menu item selected; empty = none
    std::vector<MenuTemplate> items;
};

struct WindowTemplate {
    std::string name;   // "MainWindow"
    std::string title;  // UTF-8
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<ControlTemplate> controls;  // a group box comes before its children
    std::vector<MenuTemplate> menus;        // the menu bar, left to right
    std::vector<Binding> events;            // created, closing
};

}  // namespace platform::ui
