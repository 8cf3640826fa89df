// A hostile page in Quivero's browser: it sends 2,000 requests with 200 KB addresses that are
// never answered. Prints how much this process (Quivero's window with the fake server) grew
// while the page's requests were under way, and the bytes the browser kit's table of
// unfinished requests holds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/common/bench_support.h"
#include "collector/app/main_window.h"
#include "collector/state/gbk.h"
#include "collector/state/settings.h"
#include "collector/state/window.h"
#include "platform/browser/browser.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/testing.h"
#include "tests/fakes/fake_server.h"

namespace {

namespace ui = platform::ui;
namespace br = platform::browser;

constexpr int kRequests = 2000;
constexpr int kAddressBytes = 200000;

}  // namespace

int main() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    fakes::FakeServer server;
    server.route("GET", "/hostile", [](const fakes::RecordedRequest&) {
        return fakes::text_reply(
            200,
            "<html><body><script>var pad='x'.repeat(" + std::to_string(kAddressBytes) +
                ");for(var i=0;i<" + std::to_string(kRequests) +
                ";i++){var x=new XMLHttpRequest();x.open('GET','/hang?'+i+'&'+pad);x.send();}"
                "</script></body></html>",
            {{"Content-Type", "text/html; charset=utf-8"}});
    });
    server.route("GET", "/hang", [](const fakes::RecordedRequest&) {
        fakes::Reply r = fakes::text_reply(200, "late");
        r.delay = std::chrono::hours(1);
        return r;
    });
    quivero::QuiveroSettings& s = quivero::quivero_settings();
    s.ca_file = fakes::TestPki::shared().ca_cert_file;
    if (!ui::runtime_init()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const ui::WindowId window = quivero::start_program();
    if (window == 0) return 1;
    const ui::ControlRef browser = quivero::main_control("Web浏览器1");
    // The browser started and a page loaded first, so their own cost is not counted.
    if (!br::browser_navigate(browser, server.url("/hang-free"))) return 1;
    const bench::Clock::time_point warm = bench::Clock::now();
    while (!br::browser_is_loaded(browser) && !br::browser_load_failed(browser) &&
           bench::seconds_since(warm) < 30)
        ui::wait_pumping(10);
    bench::settle();
    const long before_kb = bench::status_kb("VmRSS");

    const bench::Clock::time_point started = bench::Clock::now();
    br::browser_navigate(browser, server.url("/hostile"));
    // Until the table stops growing (the page has sent what the browser let it send).
    std::size_t last = 0;
    bench::Clock::time_point changed = bench::Clock::now();
    while (bench::seconds_since(started) < 180) {
        ui::wait_pumping(20);
        const std::size_t now = br::request_table_size_for_testing();
        if (now != last) {
            last = now;
            changed = bench::Clock::now();
        }
        if (last >= kRequests || (last > 0 && bench::seconds_since(changed) > 5)) break;
    }
    bench::settle();
    const long after_kb = bench::status_kb("VmRSS");
    std::printf("hostile page: %d requests with %d-byte addresses, %zu still unfinished\n",
                kRequests, kAddressBytes, br::request_table_size_for_testing());
    std::printf("  Quivero grew by %.1f MB (VmRSS %.1f -> %.1f MB)\n",
                (after_kb - before_kb) / 1024.0, before_kb / 1024.0, after_kb / 1024.0);
    std::printf("  the kit's table of unfinished requests holds %.2f MB\n",
                static_cast<double>(br::request_table_bytes_for_testing()) / (1 << 20));

    ui::close_window(window);
    while (ui::testing::open_window_count() > 0) ui::wait_pumping(5);
    ui::testing::run_exit_routines();
    return 0;
}
