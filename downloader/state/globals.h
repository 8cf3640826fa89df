#pragma once
// The program's globals in one state object, made by init_globals and freed by free_globals.
//
// Threads: the flags and counters that worker threads read are atomics; the texts that
// several threads read are SharedText (get() gives a copy). The four documents follow the
// one-writer rule: the operation that owns them runs while the busy controls are grey, and
// the page tasks read albums_document only after download_album has written it.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "downloader/json/document.h"
#include "downloader/threads/slots.h"
#include "downloader/threads/worker_pool.h"
#include "platform/runtime/runtime.h"
#include "platform/system/shared_text.h"

namespace albarra {

using platform::sys::SharedText;

// The four quality segments: quality_segment always points at one of these.
inline constexpr const char* kQualityUltra = "large";
inline constexpr const char* kQualityHigh = "mw1024";
inline constexpr const char* kQualityStandard = "mw690";
inline constexpr const char* kQualityThumbnail = "thumb300";

struct AlbarraGlobals {
    // Null until the window is created, then one of the kQuality* constants; replaced in one
    // atomic step, so a reader gets the old or the new segment, never a half-written one.
    std::atomic<const char*> quality_segment{nullptr};
    ThreadSlots thread_slots;  // slot 1 sign-in, 2 analysis, 3 download
    std::atomic<std::int32_t> pages_done{0};
    std::atomic<std::int32_t> photos_done{0};
    std::atomic<std::int32_t> selected_row{0};
    SharedText album_folder;
    SharedText user_folder;
    JsonDocument albums_document;
    JsonDocument likes_document;
    JsonDocument qr_info_document;
    JsonDocument qr_status_document;
    WorkerPool::Handle download_pool;  // set on the GUI thread before any thread starts
    SharedText owner_uid;
    SharedText owner_nick;
    SharedText sign_in_cookies;  // never logged or shown
    std::atomic<bool> stop_requested{false};
    // The loaded main window (0 until main_window_created runs).
    std::atomic<platform::ui::WindowId> main_window{0};
};

// The state object; valid from init_globals to free_globals (any thread).
AlbarraGlobals& globals();
bool globals_exist();

// Makes a fresh state object (GUI thread, at start).
void init_globals();
// The exit routine (GUI thread): frees the state object. Runs after the orderly stop has
// ended every operation thread and the pool.
void free_globals();

// The current quality segment as text ("" before the window is created). Any thread.
std::string quality_segment();

// A control of the main window by its template name (UTF-8). Any thread. When the main
// window was never loaded this is {0, 0}: callers that may run without it check
// has_main_window() first (the runtime treats an unknown window as fatal).
platform::ui::ControlRef main_control(std::string_view name);
bool has_main_window();

// Part 0 of 状态条1 (GBK text); nothing without a main window. Any thread.
void set_status_text(std::string_view text);

// The six busy controls, in their order: 超级列表框1, 标签1, 选择框1, 单选框1, 按钮1, 编辑框1.
inline constexpr std::string_view kBusyControls[] = {"超级列表框1", "标签1", "选择框1",
                                                     "单选框1",     "按钮1", "编辑框1"};
// Greys (true) or restores (false) the busy controls in that order; nothing without a main
// window. Any thread.
void set_busy_controls_disabled(bool disabled);
inline void disable_busy_controls() { set_busy_controls_disabled(true); }
inline void enable_busy_controls() { set_busy_controls_disabled(false); }
// True while 按钮1 (the last one greyed, the first one checked) is greyed.
bool busy_controls_disabled();

}  // namespace albarra
