// The application, the GUI thread, worker-call marshalling, the message loop, exit routines,
// message boxes, the clipboard and the fatal error.

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <thread>

#include "platform/runtime/internal.h"
#include "platform/system/system.h"
#include "platform/text/encoding.h"

#if defined(__SANITIZE_THREAD__)
#define QV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_THREAD_SANITIZER 1
#endif
#endif
#ifdef QV_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace platform::ui {
namespace detail {
namespace {

// Types from QEvent::User up are left to applications, so Dispatcher can tell its own wake apart
// from the events Qt sends it.
const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::User + 101);

// The wake event travels through Qt's event queue, whose locks the thread sanitizer cannot
// see (Qt is not built with it); these marks tell it what those locks order.
#ifdef QV_THREAD_SANITIZER
char g_handoff;
#endif
// Called right before postEvent in wake_gui_locked and paired with handoff_acquire at the start of
// Dispatcher::event. Without the thread sanitizer both are empty.
void handoff_release() {
#ifdef QV_THREAD_SANITIZER
    __tsan_release(&g_handoff);
#endif
}
void handoff_acquire() {
#ifdef QV_THREAD_SANITIZER
    __tsan_acquire(&g_handoff);
#endif
}

// Lives on the GUI thread; a wake event makes it serve the waiting worker calls and posted
// tasks. Any event loop (also nested ones: waits, modal boxes, modal windows) delivers it.
class Dispatcher : public QObject {
  public:
    bool event(QEvent* e) override {
        handoff_acquire();
        if (e->type() == kWakeEvent) {
            drain_calls();
            return true;
        }
        // QObject must still get the rest: timer, deferred-delete and queued-call events arrive
        // here too.
        return QObject::event(e);
    }
};

QApplication* g_app = nullptr;
Dispatcher* g_dispatcher = nullptr;
// Pairs a release store in runtime_init with the acquire load in app_ready: a thread that reads
// true also sees g_dispatcher and g_gui_thread, which are plain variables.
std::atomic<bool> g_ready{false};
std::thread::id g_gui_thread{};
std::vector<std::function<void()>> g_exit_routines;  // GUI thread

QtMessageHandler g_previous_message_handler = nullptr;

// The offscreen platform warns about every window it cannot size-hint; nothing is wrong.
void message_filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message == QLatin1String("This plugin does not support propagateSizeHints()")) return;
    if (g_previous_message_handler) g_previous_message_handler(type, context, message);
}

// A new-handler that returns makes operator new try again, so this one has to end the process. It
// writes a fixed string because building one could need memory again.
[[noreturn]] void out_of_memory() {
    std::fputs("fatal error: out of memory\n", stderr);
    std::fflush(stderr);
    std::_Exit(-1);
}

// One hook is enough to count as a test run; fatal_error then leaves out its modal box, which
// would wait for an answer.
bool hooks_in_use() {
    const Hooks& h = hooks();
    return h.message_box || h.open_file || h.window_shown || h.popup_menu || h.clipboard_fails;
}

}  // namespace

// Built at the first call, which the language guarantees to happen once even between threads, so
// no file depends on the static initialisation order of another. The accessors below work the same
// way.
Registry& registry() {
    static Registry r;
    return r;
}

Hooks& hooks() {
    static Hooks h;
    return h;
}

std::vector<WindowId>& modal_stack() {
    static std::vector<WindowId> s;
    return s;
}

std::vector<QEventLoop*>& main_loops() {
    static std::vector<QEventLoop*> loops;
    return loops;
}

std::atomic<int>& open_windows() {
    static std::atomic<int> n{0};
    return n;
}

QString from_gbk(std::string_view gbk) {
    const std::u16string u = text::gbk_to_utf16(gbk);
    // The QString constructor copies the characters, so u may go away; the explicit length keeps
    // embedded zeros.
    return QString(reinterpret_cast<const QChar*>(u.data()), static_cast<qsizetype>(u.size()));
}

std::string to_gbk(const QString& s) {
    return text::utf16_to_gbk(
        std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size())));
}

QString from_utf8(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string to_utf8(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), std::size_t(b.size()));
}

bool app_ready() { return g_ready.load(std::memory_order_acquire); }

// Touches only calls still in the queue. One that drain_calls has already taken off runs to its
// end and reports done. Example: with calls queued for windows 3, 5, 3, releasing 3 leaves just
// the one for 5.
void release_calls_locked(WindowId window) {
    Registry& r = registry();
    for (auto it = r.calls.begin(); it != r.calls.end();) {
        Call* c = *it;
        if (c->window == window) {
            c->status = Call::Status::released;
            // The Call is on the worker's stack and may vanish once the worker gets the mutex, so
            // it must not be touched after the caller unlocks.
            c->changed.notify_all();
            it = r.calls.erase(it);
        } else {
            ++it;
        }
    }
}

void wake_gui_locked() {
    Registry& r = registry();
    // One wake in flight serves any number of requests, since drain_calls empties both queues.
    // Three workers that queue calls before the GUI thread reacts cost one event.
    if (r.wake_posted) return;
    r.wake_posted = true;
    QEvent* wake = new QEvent(kWakeEvent);
    handoff_release();
    // postEvent may be called from any thread and takes ownership of the event.
    QCoreApplication::postEvent(g_dispatcher, wake);
}

void drain_calls() {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    // Cleared under the mutex before the queues are read. A call that arrives while a body runs
    // unlocked then posts a fresh wake, and an event loop nested in that body can serve it; with
    // the flag left set, that worker would wait for the body to end.
    r.wake_posted = false;
    if (!r.posted.empty()) {
        std::vector<std::pair<std::function<void()>, int>> posted;
        // Taken out in one swap so the timers are started without the mutex. Even a task with
        // delay 0 runs later from the event loop, not inside this function.
        posted.swap(r.posted);
        lock.unlock();
        for (auto& [task, delay] : posted) QTimer::singleShot(delay, g_dispatcher, std::move(task));
        lock.lock();
    }
    while (!r.calls.empty()) {
        Call* c = r.calls.front();
        // Removed before it runs: a nested drain_calls must not run it twice, and
        // release_calls_locked must not release a call whose body is active.
        r.calls.pop_front();
        c->status = Call::Status::running;
        lock.unlock();
        c->body();
        lock.lock();
        c->status = Call::Status::done;
        // Notified under the mutex: the worker cannot return (and free the call) before.
        c->changed.notify_all();
    }
}

// On the GUI thread the body runs at once and the window is not checked. Bodies that need an open
// window test it themselves, as command does; that also covers a window that starts closing
// between queueing and running.
bool run_on_gui(WindowId window, const std::function<void()>& body) {
    if (is_gui_thread()) {
        body();
        return true;
    }
    if (!app_ready()) return false;
    Registry& r = registry();
    // The queue holds only a pointer to this local, so the function may not return while it is
    // queued or running. The wait below ends at done or released, and in both cases the queue has
    // let go of it.
    Call call;
    call.body = body;
    call.window = window;
    std::unique_lock lock(r.mutex);
    if (window != 0) {
        // Window states are written under this mutex, so the state cannot change between this
        // check and the push.
        auto it = r.windows.find(window);
        if (it == r.windows.end() || it->second->state.load() != WindowState::open) return false;
    }
    r.calls.push_back(&call);
    wake_gui_locked();
    // Waiting gives up the mutex, which drain_calls needs. The condition is tested on every
    // wake-up, so a spurious one does no harm.
    call.changed.wait(lock, [&] {
        return call.status == Call::Status::done || call.status == Call::Status::released;
    });
    return call.status == Call::Status::done;
}

}  // namespace detail

using namespace detail;

namespace {

// The desktop groups and labels windows by these names: X11's WM_CLASS takes its instance from
// argv[0] and its class from the application name, Wayland's app id is the desktop file name.
void set_program_name(std::string_view name) {
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    QCoreApplication::setApplicationName(text);
    QGuiApplication::setDesktopFileName(text);
}

}  // namespace

// The thread that makes the first successful call becomes the GUI thread. Later calls only change
// the program name, and an empty name changes nothing.
bool runtime_init(std::string_view program_name) {
    if (app_ready()) {
        if (!program_name.empty()) set_program_name(program_name);
        return true;
    }
    if (!QCoreApplication::instance()) {
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        const bool named = platform && *platform;
        // Without a display, creating QApplication would abort the process, so this case is
        // answered with false first. A platform named explicitly, such as offscreen, needs no
        // display and passes.
        if (!named && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
        // Qt keeps argc and argv for the life of the application.
        static int argc = 1;
        static std::string name;
        static char* argv[] = {nullptr, nullptr};
        name = program_name.empty() ? std::string("platform-runtime") : std::string(program_name);
        argv[0] = name.data();
        g_app = new QApplication(argc, argv);
    }
    if (!program_name.empty()) set_program_name(program_name);
    g_previous_message_handler = qInstallMessageHandler(message_filter);
    // message_loop decides when the program ends. By default Qt would quit after the last window
    // closes, and a message box without a parent can be that window.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    g_gui_thread = std::this_thread::get_id();
    // A QObject belongs to the thread that creates it; creating it here is what brings the wake
    // events to the GUI thread.
    g_dispatcher = new Dispatcher;
    std::error_code ec;
    // With an error code a failed change of folder is ignored instead of thrown.
    std::filesystem::current_path(sys::native_path(sys::run_folder()), ec);
    std::set_new_handler(out_of_memory);
    // Has to stay last: from here on workers may queue calls and post to g_dispatcher.
    g_ready.store(true, std::memory_order_release);
    return true;
}

bool is_gui_thread() { return app_ready() && std::this_thread::get_id() == g_gui_thread; }

void register_exit_routine(std::function<void()> routine) {
    if (!routine) return;
    // Capturing the local by reference works because run_on_gui returns only when the body has
    // finished or will not run. Without an application the routine is dropped.
    run_on_gui(0, [&] { g_exit_routines.push_back(std::move(routine)); });
}

int message_loop() {
    if (!is_gui_thread()) return 0;
    // With no window open, nothing would be left to end the loop, so it goes straight to the exit
    // routines.
    if (open_windows() > 0) {
        QEventLoop loop;
        main_loops().push_back(&loop);
        loop.exec();
        std::erase(main_loops(), &loop);
    }
    {
        // Workers still waiting on calls that belong to no window would wait forever.
        std::lock_guard lock(registry().mutex);
        release_calls_locked(0);
    }
    // Runs after the release above, so a routine that joins a worker is not held up by a call that
    // worker had already queued for window 0.
    testing::run_exit_routines();
    return 0;
}

namespace {
// Only a count that orders no other data, so relaxed access is enough.
std::atomic<std::uint64_t> g_event_pumps{0};
}  // namespace

void process_pending_events() {
    if (!is_gui_thread()) return;
    g_event_pumps.fetch_add(1, std::memory_order_relaxed);
    // Serves queued calls directly instead of relying on the wake event; the second drain picks up
    // those that came in while Qt's events were handled.
    drain_calls();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    drain_calls();
}

void wait_pumping(std::int64_t milliseconds) {
    using clock = std::chrono::steady_clock;
    if (!is_gui_thread()) {
        if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    // A negative time counts as 0, which still handles pending events once on the GUI thread. A
    // steady clock keeps changes of the system time out of the wait.
    const auto deadline =
        clock::now() + std::chrono::milliseconds(std::max<std::int64_t>(0, milliseconds));
    process_pending_events();
    for (;;) {
        // Rounded up so the wait cannot end early: with 0.4 ms left, rounding down would give 0
        // and leave the loop before the deadline.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) break;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        // QTimer takes an int, so long waits go in rounds. 20 days are 1728000000 ms: the first
        // round waits 1073741824, the next the remaining 654258176.
        timer.start(static_cast<int>(std::min<std::int64_t>(left, 1 << 30)));
        loop.exec();
    }
}

MessageBoxResult message_box(std::string_view text, MessageBoxButtons buttons,
                             std::string_view caption, WindowId owner) {
    // A box that cannot be shown answers like the safe button.
    const MessageBoxResult neutral =
        buttons == MessageBoxButtons::ok ? MessageBoxResult::ok : MessageBoxResult::cancel;
    MessageBoxResult result = neutral;
    // Queued for window 0, not for the owner, so an owner that is closing or unknown does not
    // suppress the box; it just appears without a parent.
    run_on_gui(0, [&] {
        if (hooks().message_box) {
            testing::MessageBoxRequest request{std::string(text), std::string(caption), buttons};
            result = hooks().message_box(request);
            return;
        }
        QWidget* parent = nullptr;
        if (WindowPtr rec = find_window_rec(owner); rec && window_open(*rec)) parent = rec->widget;
        QMessageBox box(parent);
        box.setWindowTitle(from_gbk(caption));
        box.setText(from_gbk(text));
        if (buttons == MessageBoxButtons::ok) {
            box.setStandardButtons(QMessageBox::Ok);
            box.setDefaultButton(QMessageBox::Ok);
            box.setEscapeButton(QMessageBox::Ok);
        } else {
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Ok);
            box.setEscapeButton(QMessageBox::Cancel);
        }
        // exec runs a nested event loop, so calls from other workers are still served while the
        // box is open.
        const int answer = box.exec();
        result = answer == QMessageBox::Ok ? MessageBoxResult::ok : MessageBoxResult::cancel;
    });
    return result;
}

bool set_clipboard_text(std::string_view text) {
    bool ok = false;
    run_on_gui(0, [&] {
        if (hooks().clipboard_fails) return;
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) return;
        const QString value = from_gbk(text);
        clipboard->setText(value);
        // setText reports no result, so success is judged by reading the text back.
        ok = clipboard->text() == value;
    });
    return ok;
}

// Empty text, no clipboard and no application all give the same empty string.
std::string clipboard_text() {
    std::string out;
    run_on_gui(0, [&] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) out = to_gbk(clipboard->text());
    });
    return out;
}

// The message goes to stderr first, so it is out even if no box follows. Widgets may be used only
// on the GUI thread, and a worker does not marshal the box but ends the process directly. _Exit
// skips exit routines and static destructors.
[[noreturn]] void fatal_error(std::string_view message_gbk) {
    const std::string utf8 = text::gbk_to_utf8(message_gbk);
    std::fprintf(stderr, "fatal error: %s\n", utf8.c_str());
    std::fflush(stderr);
    const QString platform = app_ready() ? QGuiApplication::platformName() : QString();
    const bool headless =
        platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
    if (is_gui_thread() && !headless && !hooks_in_use()) {
        QMessageBox::critical(nullptr, QStringLiteral("Error"), QString::fromUtf8(utf8.c_str()));
    }
    std::_Exit(-1);
}

void post_to_gui_thread(std::function<void()> task, int delay_ms) {
    if (!app_ready() || !task) return;
    // Through the runtime's own queue, so that any thread may post.
    std::lock_guard lock(registry().mutex);
    // The delay starts when drain_calls sets the timer, not here: a task posted with 100 ms and
    // drained 30 ms later runs after about 130 ms.
    registry().posted.emplace_back(std::move(task), std::max(0, delay_ms));
    wake_gui_locked();
}

namespace testing {

std::uint64_t pending_event_pumps() { return g_event_pumps.load(std::memory_order_relaxed); }

ProgramNames program_names() {
    ProgramNames names;
    if (!app_ready()) return names;
    const QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        names.instance = QFileInfo(arguments.front()).fileName().toStdString();
    names.application = QCoreApplication::applicationName().toStdString();
    names.desktop_file = QGuiApplication::desktopFileName().toStdString();
    return names;
}

void post_to_gui(std::function<void()> task, int delay_ms) {
    post_to_gui_thread(std::move(task), delay_ms);
}

void run_exit_routines() {
    if (!is_gui_thread()) return;
    // Routines may register more; each runs once.
    while (!g_exit_routines.empty()) {
        // Each batch is moved to a local, so a routine that registers another does not disturb the
        // iteration. If A registers B, the first round runs A and the second B.
        std::vector<std::function<void()>> routines;
        routines.swap(g_exit_routines);
        for (auto& routine : routines) routine();
    }
}

void set_message_box_responder(
    std::function<MessageBoxResult(const MessageBoxRequest&)> responder) {
    // Stored without marshalling, so call this on the GUI thread, where message_box reads it. An
    // empty function brings the real box back.
    hooks().message_box = std::move(responder);
}

void set_clipboard_fails(bool fails) { hooks().clipboard_fails = fails; }

void set_open_file_responder(std::function<std::string(const OpenFileRequest&)> responder) {
    hooks().open_file = std::move(responder);
}

void set_window_shown_observer(std::function<void(WindowId)> observer) {
    hooks().window_shown = std::move(observer);
}

void set_popup_menu_observer(std::function<void(WindowId, const std::string& menu_name)> observer) {
    hooks().popup_menu = std::move(observer);
}

int open_window_count() { return open_windows().load(); }

}  // namespace testing
}  // namespace platform::ui
