// Resident memory of a full result list and the speed of a large import, in Quivero's real
// main window under the offscreen platform.
//
//   bench_import [rows=100000] [lines=300000]
//
// Figures: resident memory (VmRSS) with the window idle, after `rows` rows like a capture's
// (ten cells with addresses of realistic length), and the import's building time, writing
// time and the first event pump after it (the view's layout and repaint).
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/common/bench_support.h"
#include "collector/app/main_window.h"
#include "collector/exchange/import.h"
#include "collector/state/gbk.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/testing.h"

namespace ui = platform::ui;

namespace {

// Builds an item block (a row record, then its cell records).
struct Block {
    std::string bytes;
    void add_row(const std::string& number) {
        bytes += quivero::list_item_record(quivero::kRowRecord, number);
    }
    void add_cell(const std::string& text) {
        bytes += quivero::list_item_record(quivero::kCellRecord, text);
    }
};

// The ten cells of a captured row.
void add_captured_row(Block& rows, int n, const std::string& description) {
    const std::string id = std::to_string(7000000000000000000LL + n);
    rows.add_row(std::to_string(n + 1));
    rows.add_cell(id);
    rows.add_cell("v0200fg10000c" + std::to_string(n) + "abcdefghijklmnop");
    rows.add_cell(description);
    rows.add_cell("https://p3-sign.douyinpic.com/obj/tos-cn-i-dy/" + id +
                  "~tplv-dy-360p.webp?x-expires=1735689600&x-signature="
                  "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789%3D");
    rows.add_cell("https://v26-web.douyinvod.com/" + id +
                  "/video/tos/cn/tos-cn-ve-15/oEAfQbAgDkIeBACpNCzNInD9yAAeBnlhQfgLzm/"
                  "?a=6383&ch=26&cr=3&dr=0&lr=all&cd=0%7C0%7C0%7C3&br=1043&bt=1043&cs=0&ds=3&mime_"
                  "type=video_mp4&qs=0&rc=" +
                  std::to_string(n));
    rows.add_cell(std::to_string(n % 100000));
    rows.add_cell(std::to_string(n % 1000));
    rows.add_cell(std::to_string(n % 100));
    rows.add_cell(quivero::gbk("待下载"));
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int row_count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int line_count = argc > 2 ? std::atoi(argv[2]) : 300000;
    if (quivero::start_program() == 0) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    ui::testing::set_message_box_responder(
        [](const ui::testing::MessageBoxRequest&) { return ui::MessageBoxResult::cancel; });
    const ui::ControlRef list = quivero::main_control("超级列表框1");
    bench::settle();
    const long idle_kb = bench::status_kb("VmRSS");

    // A description of 30 Chinese characters and a few marks.
    std::string description;
    for (int i = 0; i < 30; ++i) description += quivero::gbk("描述");
    description += " #tag @user";
    {
        Block rows;
        for (int n = 0; n < row_count; ++n) add_captured_row(rows, n, description);
        const auto start = std::chrono::steady_clock::now();
        quivero::append_list_item_block(list, rows.bytes);
        const double append_ms = bench::ms_since(start);
        std::string().swap(rows.bytes);
        const auto pump_start = std::chrono::steady_clock::now();
        bench::settle();
        const double pump_ms = bench::ms_since(pump_start);
        const long full_kb = bench::status_kb("VmRSS");
        std::printf(
            "rows %d: resident %.1f MB (idle window %.1f MB, rows +%.1f MB); appended in %.0f ms, "
            "first pumps %.0f ms\n",
            ui::list_view_row_count(list), full_kb / 1024.0, idle_kb / 1024.0,
            (full_kb - idle_kb) / 1024.0, append_ms, pump_ms);
    }
    for (const bool ensure_visible : {true, false}) {
        // Captures add their rows one by one: the same rows through the cell commands.
        ui::list_view_delete_all_rows(list);
        const int n = std::min(row_count, 20000);
        const auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < n; ++r) {
            const int row = ui::list_view_insert_row(list);
            ui::list_view_set_cell(list, row, 0, std::to_string(r + 1));
            ui::list_view_set_cell(list, row, 1, std::to_string(7000000000000000000LL + r));
            ui::list_view_set_cell(list, row, 3, description);
            ui::list_view_set_cell(list, row, 9, quivero::gbk("待下载"));
            if (ensure_visible) ui::list_view_ensure_visible(list, row);
        }
        bench::settle();
        std::printf("rows %d one by one (4 cells%s): %.0f ms\n", n,
                    ensure_visible ? ", ensure visible" : "", bench::ms_since(start));
    }

    ui::list_view_delete_all_rows(list);
    bench::settle();
    std::string text;
    for (int i = 0; i < line_count; ++i)
        text += std::to_string(7000000000000000000LL + i) + "----https://v.douyin.com/" +
                std::to_string(100000 + i) + "/\r\n";
    quivero::ImportTimes times;
    const auto start = std::chrono::steady_clock::now();
    quivero::import_text_file_to_list(list, "", text, "----", 2, true, &times);
    const double import_ms = bench::ms_since(start);
    const auto pump_start = std::chrono::steady_clock::now();
    bench::settle();
    const double pump_ms = bench::ms_since(pump_start);
    std::printf(
        "import %d lines (%.1f MB): building %lld ms, writing %lld ms, total %.0f ms; first pumps "
        "%.0f ms; "
        "resident %.1f MB\n",
        ui::list_view_row_count(list), text.size() / 1048576.0,
        static_cast<long long>(times.building_ms),
        static_cast<long long>(times.total_ms - times.building_ms), import_ms, pump_ms,
        bench::status_kb("VmRSS") / 1024.0);
    ui::close_window(quivero::main_window());
    bench::settle();
    ui::testing::run_exit_routines();
    return 0;
}
