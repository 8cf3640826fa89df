#pragma once
// Shared state of the runtime's implementation files. Qt is included here only; the public
// headers stay plain C++.

#include <QButtonGroup>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QTabBar>
#include <QTimer>
#include <QTreeView>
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

// A tab control: a tab strip over page widgets that each cover the whole control, so a child's
// place is relative to the control's corner as the template gives it.
class TabControl : public QWidget {
  public:
    TabControl(WindowId window, int control, const std::vector<std::string>& titles_utf8,
               QWidget* parent);
    int page_count() const { return static_cast<int>(pages_.size()); }
    QWidget* page(int index) const;
    int index_of(const QWidget* page) const;  // -1 when not one of its pages
    int current() const;
    QString title(int index) const;
    // By the user it raises page_changed (when the page is new); by the program it does not.
    void set_current(int index, bool by_user);
    void place();  // lays out the strip, the frame and the pages for the current size

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void show_only(int index);
    WindowId window_;
    int control_;
    QTabBar* bar_;
    QFrame* panel_;
    std::vector<QWidget*> pages_;
    bool by_user_ = true;
};

// A status bar: parts side by side, each a label.
class StatusBar : public QFrame {
  public:
    StatusBar(const std::vector<StatusPartTemplate>& parts, const std::string& text_utf8,
              QWidget* parent);
    int part_count() const { return static_cast<int>(labels_.size()); }
    QLabel* part(int index) const;
    void place();  // lays out the parts for the current width

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    std::vector<int> widths_;
    std::vector<QLabel*> labels_;
};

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
    // Radio groups by container widget and group name (while building).
    std::map<std::pair<QWidget*, std::string>, QPointer<QButtonGroup>> radio_groups;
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
// A template alignment as Qt's, vertically centred.
Qt::Alignment qt_align(Align a);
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
// An event that the user's input raised on a widget (GUI thread): nothing once the window is
// closing.
void raise_user_event(WindowId window, int control, Event event, EventArgs args = {});
void begin_close(const WindowPtr& rec);

// List views: the current row is the selected one (-1 = none).
void list_select_row(QTreeView* view, int row);
int list_current_row(QTreeView* view);
// Runs `body(window, control)` on the GUI thread while the window is open; `neutral` otherwise.
template <class R, class F>
R command(ControlRef ref, R neutral, F&& body) {
    WindowPtr rec = checked_window(ref);
    R result = neutral;
    run_on_gui(ref.window, [&] {
        if (!window_open(*rec)) return;
        result = body(*rec, rec->controls[std::size_t(ref.control)]);
    });
    return result;
}

template <class F>
void command_void(ControlRef ref, F&& body) {
    command(ref, false, [&](WindowRec& w, ControlRec& c) {
        body(w, c);
        return true;
    });
}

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
