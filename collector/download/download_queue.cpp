#include "collector/download/download_queue.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "collector/download/download_file.h"
#include "collector/state/gbk.h"
#include "collector/state/globals.h"
#include "collector/state/list_columns.h"
#include "collector/state/log.h"
#include "collector/state/window.h"
#include "collector/text/file_names.h"
#include "collector/text/regex.h"
#include "platform/runtime/runtime.h"
#include "platform/system/system.h"
#include "platform/text/encoding.h"
#include "platform/text/text.h"

namespace quivero {
namespace {

namespace ui = platform::ui;
namespace sys = platform::sys;
namespace txt = platform::text;

constexpr std::size_t kDescriptionBytes = 240;
constexpr std::size_t kMaxNameBytes = 255;  // one component, counted in UTF-8 as stored
constexpr int kStartPauseMs = 100;
constexpr int kSlotWaitMs = 1000;

std::size_t utf8_size(std::string_view gbk_text) { return txt::gbk_to_utf8(gbk_text).size(); }

// The longest start of `part` with which prefix + part + suffix fits one component.
std::string fit_part(std::string_view prefix, std::string part, std::string_view suffix) {
    const std::size_t fixed = utf8_size(prefix) + utf8_size(suffix);
    while (!part.empty() && fixed + utf8_size(part) > kMaxNameBytes)
        part = txt::drop_last_character(part);
    return txt::trim_right(part);
}

// One folder component from service text (a nickname): cleaned like a file name; "." and
// ".." give nothing.
std::string folder_component(std::string_view text) {
    std::string part = sanitize_file_name(text);
    if (part == "." || part == "..") return {};
    return fit_part({}, part, {});
}

struct DownloadFolder {
    std::string program;  // GBK with "\" separators
    std::string native;   // UTF-8
};

DownloadFolder download_folder(std::string_view subfolder) {
    DownloadFolder folder{sys::run_folder(), sys::native_path(sys::run_folder())};
    if (folder.native.empty()) return {};
    const std::string root = folder.native;
    for (const std::string& piece : txt::split_text(subfolder, "\\")) {
        const std::string part = folder_component(piece);
        if (part.empty()) continue;
        folder.program += "\\" + part;
        folder.native += "/" + txt::gbk_to_utf8(part);
    }
    if (!sys::path_is_inside(root, folder.native)) return {};
    return folder;
}

// The slots of the queues: reserved under download_lock before a row thread starts, so the
// limit holds whatever the threads' timing; every row download that ends wakes the queues.
class SlotSignal {
  public:
    std::uint64_t ended() {
        std::lock_guard guard(mutex_);
        return ended_;
    }
    void notify_end() {
        {
            std::lock_guard guard(mutex_);
            ++ended_;
        }
        changed_.notify_all();
    }
    void wait_for_end(std::uint64_t seen, int timeout_ms) {
        std::unique_lock guard(mutex_);
        changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                          [&] { return ended_ != seen; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t ended_ = 0;
};

// Never destroyed: a row thread may still be ending while the process exits.
SlotSignal& slots() {
    static SlotSignal* signal = new SlotSignal;
    return *signal;
}

bool reserve_slot() {
    QuiveroGlobals& g = globals();
    enter_lock(g.download_lock);
    const bool free = g.active_downloads.load() < kMaxQueuedDownloads;
    if (free) ++g.active_downloads;
    leave_lock(g.download_lock);
    return free;
}

void release_slot() {
    QuiveroGlobals& g = globals();
    enter_lock(g.download_lock);
    --g.active_downloads;
    leave_lock(g.download_lock);
    slots().notify_end();
}

// `reserved`: the queue has already counted this download in active_downloads.
void download_row_counted(int row, bool reserved) {
    if (row < 0) {
        if (reserved) release_slot();
        return;
    }
    QuiveroGlobals& g = globals();
    const ui::ControlRef list = main_control("超级列表框1");

    // The cells are taken once: the list may be cleared and refilled during the transfer.
    enter_lock(g.download_lock);
    if (!reserved) ++g.active_downloads;
    const std::string work_id = ui::list_view_cell(list, row, kColumnWorkId);
    const std::string uri = ui::list_view_cell(list, row, kColumnUri);
    const std::string description = ui::list_view_cell(list, row, kColumnDescription);
    const std::string address = ui::list_view_cell(list, row, kColumnAddress);
    ui::list_view_set_cell(list, row, kColumnStatus, gbk("下载中"));
    ui::list_view_ensure_visible(list, row);
    leave_lock(g.download_lock);

    bool done = false;
    const DownloadFolder folder = download_folder(g.download_subfolder.get());
    if (!folder.native.empty() && !address.empty()) {
        ensure_directory(folder.program);
        const std::string name = row_file_name(work_id, description);
        const std::string path = folder.native + "/" + txt::gbk_to_utf8(name);
        // The folder may hold a symlink made meanwhile; the file must stay inside it.
        if (file_name_is_valid(name) && sys::path_is_inside(folder.native, path) &&
            sys::path_is_inside(sys::native_path(sys::run_folder()), folder.native))
            done = download_to_file(address, path);
    }

    const std::string number = txt::to_text(row + 1);
    log_line(gbk(done ? "下载成功==>" : "下载失败==>") + number);

    enter_lock(g.download_lock);
    --g.active_downloads;
    // A row index that 查询 made stale names another work now: its status is not ours. The
    // work is known by its ID and URI; its address may have been looked up again meanwhile
    // (解析选中URI), which leaves it the same work.
    if (row < ui::list_view_row_count(list) &&
        ui::list_view_cell(list, row, kColumnWorkId) == work_id &&
        ui::list_view_cell(list, row, kColumnUri) == uri)
        ui::list_view_set_cell(list, row, kColumnStatus, gbk(done ? "成功" : "失败"));
    leave_lock(g.download_lock);
    slots().notify_end();
}

void start_queue(int mode) {
    sys::start_thread([](std::intptr_t m) { run_download_queue(static_cast<int>(m)); }, mode);
}

}  // namespace

std::string strip_outer_line_breaks(std::string_view text) {
    std::string out(text);
    if (out.starts_with("\r\n")) out.erase(0, 2);
    if (out.ends_with("\r\n")) out.erase(out.size() - 2);
    if (out.find_first_of("\r\n") == std::string::npos) return out;
    RegexMatcher matcher;
    if (matcher.compile_and_execute("(?:^\\r|\\n$)", out) && matcher.match_count() > 0)
        out = matcher.replace("");
    return out;
}

std::string sanitize_file_name(std::string_view text) {
    std::string out = strip_outer_line_breaks(text);
    // The nine characters, the CR-LF pairs and every other control byte, on character
    // boundaries; also what the regex object turned a byte it could not read into.
    out = remove_forbidden_name_characters(out);
    return txt::trim_spaces(out);
}

bool file_name_is_valid(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : kForbiddenNameCharacters) {
        if (txt::find_text(name, std::string_view(&c, 1)) != -1) return false;
    }
    if (remove_forbidden_name_characters(name).size() != name.size()) return false;
    // As stored: one component, no separator even where the text is not clean GBK.
    const std::string stored = txt::gbk_to_utf8(name);
    if (stored.find_first_of("/\\") != std::string::npos) return false;
    return stored.size() <= kMaxNameBytes;
}

bool ensure_directory(std::string_view folder) {
    std::string path(folder);
    if (!path.ends_with("\\")) path += "\\";
    return sys::make_sure_directory_path_exists(path);
}

std::string row_file_name(std::string_view work_id, std::string_view description) {
    static const std::string kExtension = ".mp4";
    const std::string id = fit_part({}, sanitize_file_name(work_id), "_" + kExtension);
    std::string desc = sanitize_file_name(txt::cut_on_character(description, kDescriptionBytes));
    desc = fit_part(id + "_", desc, kExtension);
    const std::string name = id + "_" + desc + kExtension;
    if (file_name_is_valid(name)) return name;
    return id + "_" + kExtension;
}

std::string native_download_folder(std::string_view subfolder) {
    return download_folder(subfolder).native;
}

void download_row(int row) { download_row_counted(row, false); }

void run_download_queue(int mode) {
    const ui::ControlRef list = main_control("超级列表框1");
    int next = 0;
    while (next < ui::list_view_row_count(list)) {
        const int row = next;
        if (ui::list_view_cell(list, row, kColumnAddress).empty()) {
            ++next;
            ui::list_view_set_cell(list, row, kColumnStatus, gbk("空地址"));
            delay_pumping(kStartPauseMs);
            continue;
        }
        if (mode == 1 && !ui::list_view_checked(list, row)) {
            ++next;
            continue;
        }
        const std::uint64_t seen = slots().ended();
        if (!reserve_slot()) {
            slots().wait_for_end(seen, kSlotWaitMs);
            ui::process_pending_events();
            continue;
        }
        ++next;
        const bool started = sys::start_thread(
            [](std::intptr_t r) { download_row_counted(static_cast<int>(r), true); }, row);
        if (!started) release_slot();
        delay_pumping(kStartPauseMs);
        ui::process_pending_events();
    }
    // Every download under way, also those of other queues and of 下载选中项.
    while (globals().active_downloads.load() != 0) {
        const std::uint64_t seen = slots().ended();
        if (globals().active_downloads.load() == 0) break;
        slots().wait_for_end(seen, kSlotWaitMs);
    }
    log_line(gbk("全部下载完成"));
}

void menu_download_selected() {
    const int row = ui::list_view_current_row(main_control("超级列表框1"));
    if (row < 0) return;  // nothing selected: nothing to fetch
    sys::start_thread([](std::intptr_t r) { download_row(static_cast<int>(r)); }, row);
}

void menu_download_checked() { start_queue(1); }

void menu_download_all_parsed() { start_queue(0); }

}  // namespace quivero
