// Run-log stamps, the date-time formatter and the pumping wait.
#include "collector/state/log.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "tests/collector_app/app_fixture.h"

namespace quivero::test {
namespace {

TEST_F(AppTest, LogStampFollowsTheLocaleClockWithoutMarker) {
    struct Case {
        int hour, minute, second;
        int convention;  // 1 = 24-hour, 0 = 12-hour
        const char* stamp;
    };
    const Case cases[] = {
        {14, 5, 9, 1, "14:05:09"}, {14, 5, 9, 0, "02:05:09"}, {0, 30, 0, 1, "00:30:00"},
        {0, 30, 0, 0, "12:30:00"}, {12, 0, 0, 0, "12:00:00"}, {23, 59, 59, 0, "11:59:59"},
        {9, 8, 7, 1, "09:08:07"},  {9, 8, 7, 0, "09:08:07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        sys::set_clock_for_testing([c] { return moment_at(c.hour, c.minute, c.second); });
        sys::set_locale_time_convention_for_testing(c.convention);
        log_line(gbk("消息"));
        const std::string log = utf8(ui::control_text(ctl("编辑框1")));
        const std::string want = std::string("【") + c.stamp + "】消息\r\n";
        ASSERT_GE(log.size(), want.size());
        EXPECT_EQ(log.substr(log.size() - want.size()), want);
    }
    // Lines only ever add up: the start line is still first.
    const auto messages = log_messages();
    ASSERT_EQ(messages.size(), std::size(cases) + 1);
    EXPECT_EQ(messages.front(), "启动成功");
}

TEST_F(AppTest, FormatDateTimeByStyleAndPart) {
    struct Case {
        int style, part, convention;
        const char* expected;
    };
    const Case cases[] = {
        {0, 0, 1, "2024年03月07日 14时05分09秒"},
        {0, 0, 0, "2024年03月07日 02时05分09秒"},
        {1, 1, 1, "2024-03-07"},  // trailing space of the date trimmed
        {1, 2, 1, "03-07"},
        {1, 3, 1, "14:05:09"},
        {1, 3, 0, "02:05:09"},
        {2, 4, 1, "14/05"},
        {2, 4, 0, "02/05"},
        {3, 5, 1, "0509"},
        {3, 9, 1, "20240307140509"},
        {2, 6, 1, "2024/03/07 14/05/09"},
        {7, 3, 1, "14时05分09秒"},  // styles outside 0-3 count as 0
        {-1, 1, 1, "2024年03月07日"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        sys::set_locale_time_convention_for_testing(c.convention);
        EXPECT_EQ(locale_uses_24_hour_clock(), c.convention);
        EXPECT_EQ(utf8(format_date_time(moment_at(14, 5, 9), c.style, c.part)), c.expected);
    }
    // Not given: now, from the clock.
    sys::set_locale_time_convention_for_testing(1);
    EXPECT_EQ(format_date_time(std::nullopt, 1, 3), "14:05:09");
    // A moment that is no time gives the empty text.
    EXPECT_EQ(format_date_time(std::numeric_limits<double>::quiet_NaN(), 1, 3), "");
    // Formats shorter than 3 bytes give empty parts.
    EXPECT_EQ(format_date_time_by_locale(moment_at(14, 5, 9), "yy", "hh:mm", true), "14:05");
    EXPECT_EQ(format_date_time_by_locale(moment_at(14, 5, 9), "yyyy", "ss", false), "2024");
}

TEST_F(AppTest, DelayPumpingKeepsTheGuiThreadHandlingEvents) {
    using clock = std::chrono::steady_clock;
    // A 0 ms wait still serves a worker that waits for the window (here: its log line).
    std::atomic<bool> logged{false};
    std::thread logger([&] {
        log_line(gbk("来自线程"));
        logged = true;
    });
    for (int i = 0; i < 5000 && !logged; ++i) {
        EXPECT_TRUE(delay_pumping(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(logged);
    logger.join();
    EXPECT_EQ(log_messages().back(), "来自线程");

    struct Case {
        std::int64_t amount;
        int unit;
        int at_least_ms;
    };
    const Case cases[] = {{250, 0, 250}, {1, 1, 1000}, {-5, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at_least_ms);
        bool posted_ran = false;
        ui::testing::post_to_gui([&] { posted_ran = true; }, 20);
        const auto start = clock::now();
        EXPECT_TRUE(delay_pumping(c.amount, c.unit));
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
        EXPECT_GE(waited, c.at_least_ms);
        if (c.at_least_ms >= 250) {
            EXPECT_TRUE(posted_ran) << "the window kept handling events";
        }
        pump_until([&] { return posted_ran; });
    }

    // Events that come during a longer wait are handled as they come, not at its end.
    {
        const auto start = clock::now();
        std::vector<std::int64_t> late_ms;
        for (int at : {20, 150, 300, 450}) {
            ui::testing::post_to_gui(
                [&late_ms, start, at] {
                    late_ms.push_back(
                        std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start)
                            .count() -
                        at);
                },
                at);
        }
        EXPECT_TRUE(delay_pumping(500));
        ASSERT_EQ(late_ms.size(), 4u) << "every event came during the wait";
        for (std::int64_t late : late_ms) EXPECT_LT(late, 100) << "handled that many ms late";
    }

    // On a worker the wait is a sleep of at least the time asked.
    std::int64_t worker_waited = 0;
    std::thread worker([&] {
        const auto start = clock::now();
        delay_pumping(120);
        worker_waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
    });
    worker.join();
    EXPECT_GE(worker_waited, 120);
}

}  // namespace
}  // namespace quivero::test
