#pragma once
// Shared state of the runtime's implementation files. Qt is included here only; the public
// headers stay plain C++.

#include <QEventLoop>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/runtime/runtime.h"
#include "platform/runtime/testing.h"
#include "platform/runtime/window_template.h"

namespace platform::ui::detail {

enum class WindowState { open, closing, closed };

// One control of a loaded window; index 0 stands for the window itself.
struct ControlRec {
    ControlTemplate tmpl;
    QPointer<QWidget> widget;  // none for timers and common dialogs
    QPointer<QTimer> timer;
    int interval = 0;
    bool tick_running = false;
    std::string dialog_title, dialog_filter, dialog_folder, dialog_file;  // GBK
    bool has_picture = false;
};

struct MenuNode {
    std::string name;
    std::string text;          // UTF-8
    bool on_bar = false;       // top level: shown on the menu bar
    QPointer<QMenu> menu;      // when it has items
    QPointer<QAction> action;  // its entry (item, sub-menu or bar entry)
    Handler handler;
    std::vector<MenuNode> items;
};

class WindowWidget;

struct WindowRec {
    // Set before the record is published, read-only afterwards (any thread).
    WindowId id = 0;
    std::string name;
    WindowId parent = 0;
    bool modal = false;
    std::unordered_map<std::string, int> names;
    int control_count = 0;
    // Written under the registry mutex, read anywhere.
    std::atomic<WindowState> state{WindowState::open};
    // GUI thread only.
    std::vector<Binding> events;
    QPointer<WindowWidget> widget;
    std::vector<ControlRec> controls;  // [0] = the window
    std::vector<MenuNode> menus;
    QPointer<QWidget> focus_request;
    QEventLoop* modal_loop = nullptr;
};

using WindowPtr = std::shared_ptr<WindowRec>;

// The window's top-level widget: a close request goes through the runtime.
class WindowWidget : public QMainWindow {
public:
    explicit WindowWidget(WindowId id) : id_(id) {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    WindowId id_;
};

// A marshalled control command of a worker thread; lives on the worker's stack.
struct Call {
    enum class Status { pending, running, done, released };
    std::function<void()> body;
    WindowId window = 0;  // 0: not tied to a window (released when the message loop ends)
    Status status = Status::pending;
    std::condition_variable changed;
};

struct Registry {
    std::mutex mutex;
    std::map<WindowId, WindowPtr> windows;
    std::deque<Call*> calls;
    std::vector<std::pair<std::function<void()>, int>> posted;  // post_to_gui: task, delay
    bool wake_posted = false;
};
Registry& registry();

// Text crossings: GBK / UTF-8 <-> QString.
QString from_gbk(std::string_view gbk);
std::string to_gbk(const QString& text);
QString from_utf8(std::string_view utf8);
std::string to_utf8(const QString& text);

bool app_ready();
// Runs `body` on the GUI thread: directly there, from a worker while it waits. False when the
// call was not carried out (the window is closing or gone, no application).
bool run_on_gui(WindowId window, const std::function<void()>& body);
// Handles the waiting worker calls and posted tasks (GUI thread).
void drain_calls();
// Makes the GUI thread call drain_calls soon. Registry mutex held.
void wake_gui_locked();
// Releases the waiting calls of one window (or of window 0). Registry mutex held.
void release_calls_locked(WindowId window);

// Window lookup. `find_window_rec` gives null for an unknown id; `checked_window` is fatal
// for a reference that never existed.
WindowPtr find_window_rec(WindowId id);
WindowPtr checked_window(ControlRef ref);
bool window_open(const WindowRec& rec);
// Another window is modal above this one.
bool input_blocked(const WindowRec& rec);

// Raises an event on the GUI thread; false when nothing is bound. `during_close` lets the
// closing event through.
bool fire_event(const WindowPtr& rec, int control, Event event, EventArgs args,
                bool during_close = false);
void begin_close(const WindowPtr& rec);

// List views: the current row is the selected one (-1 = none).
void list_select_row(QTreeWidget* view, int row);
int list_current_row(QTreeWidget* view);
// Multi-line edit boxes hold LF line ends inside; CR-LF and lone CR become LF. Safe on GBK
// bytes: CR and LF never occur as the second byte of a character.
std::string edit_text_in(std::string_view text);
// Decodes PNG/JPEG bytes into the picture box; false (and no picture) when undecodable.
bool show_picture(ControlRec& cr, std::string_view encoded);

// The font family the runtime uses for a requested one (fallback for Windows CJK fonts).
QString resolve_font_family(const std::string& requested_utf8);
QString qt_filter(std::string_view runtime_filter_gbk);

// Test hooks that the implementation consults (GUI thread).
struct Hooks {
    std::function<MessageBoxResult(const testing::MessageBoxRequest&)> message_box;
    bool clipboard_fails = false;
    std::function<std::string(const testing::OpenFileRequest&)> open_file;
    std::function<void(WindowId)> window_shown;
    std::function<void(WindowId, const std::string&)> popup_menu;
};
Hooks& hooks();

// Modal windows, innermost last (GUI thread).
std::vector<WindowId>& modal_stack();
// Message loops that end when the last window is gone (GUI thread).
std::vector<QEventLoop*>& main_loops();
std::atomic<int>& open_windows();

}  // namespace platform::ui::detail
