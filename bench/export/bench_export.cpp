// 导出全部视频 at the sheet's row limit, in Quivero's real main window (offscreen): how far
// resident memory rises above the idle program while the workbook is written, against the
// workbook's size.
//
//   bench_export [rows=65535] [long cell characters=400]
//
// Every row has ten cells, two of them long and distinct (a description of Chinese
// characters and an address), like the lists that make the largest workbooks.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/common/bench_support.h"
#include "collector/app/main_window.h"
#include "collector/exchange/export.h"
#include "collector/exchange/import.h"
#include "collector/state/gbk.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/testing.h"
#include "platform/system/system.h"

namespace ui = platform::ui;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int row_count = argc > 1 ? std::atoi(argv[1]) : 65535;
    const int long_length = argc > 2 ? std::atoi(argv[2]) : 400;
    std::string scratch = (fs::temp_directory_path() / "bench-export-XXXXXX").string();
    if (!::mkdtemp(scratch.data())) return 1;
    ::setenv("TMPDIR", scratch.c_str(), 1);
    platform::sys::set_run_folder_for_testing(scratch);
    if (quivero::start_program() == 0) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const ui::ControlRef list = quivero::main_control("超级列表框1");
    {
        const std::string chinese = quivero::gbk(
            "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也"
            "能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现"
            "实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表"
            "间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系"
            "军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资"
            "边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据"
            "处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收"
            "证改清己美再采转更单风切打白教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华"
            "名确才科张信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影算低持"
            "音众书布复容儿须际商非验连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市"
            "克何除消构府称太准精值号率族维划选标写存候毛亲快效斯院查江型眼王按格养易置派层片始却专"
            "状育厂京识适属圆包火住调满县局照参红细引听该铁价严");
        const std::size_t characters = chinese.size() / 2;
        std::string description, address;
        std::string rows;
        const auto cell = [&](const std::string& text) {
            rows += quivero::list_item_record(quivero::kCellRecord, text);
        };
        for (int n = 0; n < row_count; ++n) {
            // Distinct long cells: the row number up front, then the fill.
            const std::string number = std::to_string(n);
            description = number;
            for (std::size_t i = number.size(); i < std::size_t(long_length); ++i)
                description.append(chinese, (std::size_t(n) * 31 + i * 7) % characters * 2, 2);
            address = "https://v26-web.douyinvod.com/" + number + "/";
            while (address.size() < std::size_t(long_length))
                address += char('a' + (address.size() * 7 + n) % 26);
            rows += quivero::list_item_record(quivero::kRowRecord, number);
            cell(std::to_string(7000000000000000000LL + n));
            cell("v0200fg10000c" + number);
            cell(description);
            cell("");
            cell(address);
            cell(std::to_string(n % 100000));
            cell(std::to_string(n % 1000));
            cell(std::to_string(n % 100));
            cell(quivero::gbk("待下载"));
        }
        quivero::append_list_item_block(list, rows);
        std::string().swap(rows);
    }
    bench::settle();
    const long idle_kb = bench::status_kb("VmRSS");

    bench::PeakSampler sampler([] { return bench::status_kb("VmRSS"); });
    const auto start = bench::Clock::now();
    const std::string path = platform::sys::run_folder() + "\\bench.xls";
    const bool written = quivero::export_list_to_xls(list, path);
    const double export_ms = bench::ms_since(start);
    const long peak_kb = sampler.stop();

    std::error_code ec;
    const double book_mb = fs::file_size(fs::path(scratch) / "bench.xls", ec) / 1048576.0;
    const double rise_mb = (peak_kb - idle_kb) / 1024.0;
    std::printf(
        "export of %d rows (two cells of %d characters): %s in %.0f ms; workbook %.1f MB; "
        "resident idle %.1f MB, peak %.1f MB, rise %.1f MB = %.2fx the workbook\n",
        ui::list_view_row_count(list), long_length, written ? "written" : "FAILED", export_ms,
        book_mb, idle_kb / 1024.0, peak_kb / 1024.0, rise_mb,
        book_mb > 0 ? rise_mb / book_mb : 0.0);
    ui::close_window(quivero::main_window());
    bench::settle();
    ui::testing::run_exit_routines();
    fs::remove_all(scratch, ec);
    return written ? 0 : 1;
}
