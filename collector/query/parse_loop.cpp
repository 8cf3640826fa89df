#include "collector/query/parse_loop.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "collector/query/lookup.h"
#include "collector/state/buttons.h"
#include "collector/state/gbk.h"
#include "collector/state/globals.h"
#include "collector/state/list_columns.h"
#include "collector/state/log.h"
#include "collector/state/window.h"
#include "platform/runtime/runtime.h"
#include "platform/system/system.h"

namespace quivero {
namespace {

namespace ui = platform::ui;

constexpr int kMaxRetries = 10;
constexpr int kRetryWaitMs = 500;
// How often a new pass looks whether an older pass on another thread has left its row.
constexpr int kOlderPassPollMs = 5;

// The passes under way, each with its generation; the highest generation is the only one
// allowed to work.
class PassRegistry {
  public:
    std::uint64_t begin() {
        std::lock_guard guard(mutex_);
        const std::uint64_t generation = newest_.load() + 1;
        newest_.store(generation);
        active_.push_back({generation, std::this_thread::get_id()});
        return generation;
    }
    void end(std::uint64_t generation) {
        std::lock_guard guard(mutex_);
        std::erase_if(active_, [&](const Active& a) { return a.generation == generation; });
    }
    bool is_newest(std::uint64_t generation) const { return newest_.load() == generation; }
    // An older pass on this thread is suspended below us (we run inside its pump) and cannot
    // end before we return, so only the ones on other threads are waited for.
    bool older_pass_elsewhere(std::uint64_t generation) const {
        std::lock_guard guard(mutex_);
        const std::thread::id self = std::this_thread::get_id();
        return std::any_of(active_.begin(), active_.end(), [&](const Active& a) {
            return a.generation < generation && a.thread != self;
        });
    }

  private:
    struct Active {
        std::uint64_t generation;
        std::thread::id thread;
    };
    mutable std::mutex mutex_;
    std::atomic<std::uint64_t> newest_{0};
    std::vector<Active> active_;
};

// Never destroyed: a pass thread may still be ending while the process exits.
PassRegistry& passes() {
    static PassRegistry* registry = new PassRegistry;
    return *registry;
}

// One pass: registered while it lives.
class Pass {
  public:
    Pass()
        : generation_(passes().begin()),
          running_at_start_(globals().running.load()),
          listing_finished_at_start_(globals().listing_finished.load()) {}
    ~Pass() { passes().end(generation_); }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    // False once 停止 (or the window's end) cleared parsing, a newer pass began, or a new
    // query took the list: 查询 is the only code that sets running or clears
    // listing_finished.
    bool may_go_on() const {
        const QuiveroGlobals& g = globals();
        if (!g.parsing) return false;
        if (!passes().is_newest(generation_)) return false;
        if (!running_at_start_ && g.running) return false;
        if (listing_finished_at_start_ && !g.listing_finished) return false;
        return true;
    }

    // Lets an older pass on another thread finish the row it is in (it then sees that it was
    // superseded and ends). The GUI thread keeps handling events meanwhile, so a worker
    // pass waiting for a cell write is served.
    bool wait_for_older_passes() const {
        while (passes().older_pass_elsewhere(generation_)) {
            if (!may_go_on()) return false;
            ui::wait_pumping(kOlderPassPollMs);
        }
        return may_go_on();
    }

  private:
    const std::uint64_t generation_;
    const bool running_at_start_;
    const bool listing_finished_at_start_;
};

ItemInfo look_up_once(const std::string& key, bool long_video) {
    if (long_video) return fetch_item_info(key);
    ItemInfo info;
    info.address = resolve_play_address(key);
    return info;
}

// The first lookup, then up to kMaxRetries more while no address comes back, with a wait
// after each failed retry. nullopt when the pass has to stop before its retries are done.
std::optional<ItemInfo> look_up(const Pass& pass, const std::string& key, bool long_video) {
    ItemInfo info = look_up_once(key, long_video);
    for (int retry = 1; info.address.empty() && retry <= kMaxRetries; ++retry) {
        if (!pass.may_go_on()) return std::nullopt;
        info = look_up_once(key, long_video);
        if (info.address.empty()) delay_pumping(kRetryWaitMs);
    }
    return info;
}

void write_row(ui::ControlRef list, int row, const ItemInfo& info, bool long_video) {
    ui::list_view_set_cell(list, row, kColumnAddress, info.address);
    ui::list_view_set_cell(list, row, kColumnStatus, gbk("待下载"));
    if (!long_video || !ui::list_view_cell(list, row, kColumnLikes).empty()) return;
    ui::list_view_set_cell(list, row, kColumnDescription, info.description);
    ui::list_view_set_cell(list, row, kColumnCover, info.cover);
    ui::list_view_set_cell(list, row, kColumnLikes, info.likes);
    ui::list_view_set_cell(list, row, kColumnComments, info.comments);
    ui::list_view_set_cell(list, row, kColumnShares, info.shares);
}

}  // namespace

void parse_all_rows() {
    if (!globals().parsing) return;
    const Pass pass;
    if (!pass.wait_for_older_passes()) return;

    const ui::ControlRef list = main_control("超级列表框1");
    const bool long_video = ui::check_box_checked(main_control("选择框1"));
    const int key_column = long_video ? kColumnWorkId : kColumnUri;
    const int rows = ui::list_view_row_count(list);
    for (int r = 0; r < rows; ++r) {
        if (!pass.may_go_on()) return;
        if (!ui::list_view_cell(list, r, kColumnAddress).empty()) continue;
        ui::list_view_ensure_visible(list, r);
        const std::string key = ui::list_view_cell(list, r, key_column);
        if (key.empty()) continue;

        const std::optional<ItemInfo> info = look_up(pass, key, long_video);
        if (!info || !pass.may_go_on()) return;
        // The lookups took a while: the row index must still name the row that was looked up
        // (else the list has been replaced and the rest of it is not ours), and an address
        // that something else wrote meanwhile is kept.
        if (ui::list_view_cell(list, r, key_column) != key) return;
        if (ui::list_view_cell(list, r, kColumnAddress).empty()) {
            write_row(list, r, *info, long_video);
        }
        ui::process_pending_events();
    }
    if (!pass.may_go_on()) return;
    // The only line of a pass: rows left without an address show it, and 下载 marks them.
    log_line(gbk("解析完成"));
    set_buttons_idle();
}

bool start_parse_thread() {
    return platform::sys::start_thread([](std::intptr_t) { parse_all_rows(); }, 0);
}

void menu_parse_all_links() {
    const ui::ControlRef list = main_control("超级列表框1");
    const int rows = ui::list_view_row_count(list);
    std::vector<std::string> links;
    links.reserve(static_cast<std::size_t>(std::max(rows, 0)));
    for (int r = 0; r < rows; ++r) links.push_back(ui::list_view_cell(list, r, kColumnUri));
    for (int r = 0; r < rows; ++r) {
        // A handler run in the pumps (查询) may have replaced the list; its rows are not ours.
        if (r >= ui::list_view_row_count(list) ||
            ui::list_view_cell(list, r, kColumnUri) != links[static_cast<std::size_t>(r)])
            return;
        fetch_work_into_row(link_to_work_id(links[static_cast<std::size_t>(r)]), r);
        ui::process_pending_events();
    }
}

}  // namespace quivero
