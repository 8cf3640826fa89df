// OLE dates, the locale's clock convention and the date and time pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/system/system.h"

namespace ps = platform::sys;

namespace {

// The weekday stands between month and day in the structure, as in the Windows SYSTEMTIME, and is
// left at 0 whatever the date.
ps::SystemTime at(int year, int month, int day, int hour, int minute, int second) {
    return ps::SystemTime{year, month, 0, day, hour, minute, second, 0};
}

// day_of_week counts from 0 for Sunday to 6 for Saturday.
struct DateCase {
    double moment;
    int year, month, day_of_week, day, hour, minute, second;
};

TEST(VariantTime, ConvertsOleDates) {
    const DateCase cases[] = {
        {0.0, 1899, 12, 6, 30, 0, 0, 0},  // day 0 was a Saturday
        {2.5, 1900, 1, 1, 1, 12, 0, 0},
        {-1.25, 1899, 12, 5, 29, 6, 0, 0},  // the fraction counts forward before day 0 too
        {45356.0 + 14.0 / 24 + 5.0 / 1440 + 9.0 / 86400, 2024, 3, 2, 5, 14, 5, 9},
        {60.0, 1900, 2, 3, 28, 0, 0, 0},
        {61.0, 1900, 3, 4, 1, 0, 0, 0},  // no 29 February 1900
        {45351.0, 2024, 2, 4, 29, 0, 0, 0},
        {2958465.99999, 9999, 12, 5, 31, 23, 59, 59},
    };
    for (const DateCase& c : cases) {
        ps::SystemTime st{};
        ASSERT_TRUE(ps::variant_time_to_system_time(c.moment, st)) << c.moment;
        EXPECT_EQ(st.year, c.year) << c.moment;
        EXPECT_EQ(st.month, c.month) << c.moment;
        EXPECT_EQ(st.day_of_week, c.day_of_week) << c.moment;
        EXPECT_EQ(st.day, c.day) << c.moment;
        EXPECT_EQ(st.hour, c.hour) << c.moment;
        EXPECT_EQ(st.minute, c.minute) << c.moment;
        EXPECT_EQ(st.second, c.second) << c.moment;
    }
}

TEST(VariantTime, RefusesWhatWindowsRefuses) {
    ps::SystemTime st{};
    // 2958466 would be 1 January 10000, one day past the range, and -700000 lies before its start
    // at -657434, 1 January of the year 100.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity(), 2958466.0, -700000.0, 1e300})
        EXPECT_FALSE(ps::variant_time_to_system_time(bad, st)) << bad;
}

TEST(VariantTime, RoundTripsThroughSystemTime) {
    for (double moment : {0.0, 2.5, -1.25, 45356.5, 36526.75, -657434.0}) {
        ps::SystemTime st{};
        ASSERT_TRUE(ps::variant_time_to_system_time(moment, st));
        // For -1.25 the way back must subtract the quarter day from the negative whole part: the
        // date is -1, the fraction's size is 0.25, and adding them plainly would give -0.75.
        EXPECT_DOUBLE_EQ(ps::system_time_to_variant_time(st), moment) << moment;
    }
    // Fields that form no real moment give 0.0, which is also the valid value for midnight on 30
    // December 1899, so the result alone does not show the failure.
    EXPECT_EQ(ps::system_time_to_variant_time(at(2023, 2, 29, 0, 0, 0)), 0.0);  // no such day
    EXPECT_EQ(ps::system_time_to_variant_time(at(2024, 1, 1, 24, 0, 0)), 0.0);
}

TEST(Clock, TestClockReplacesNow) {
    ps::set_clock_for_testing([] { return 45356.25; });
    EXPECT_EQ(ps::now(), 45356.25);
    // An empty function brings back the real clock; otherwise later tests would see the fixed
    // moment.
    ps::set_clock_for_testing({});
    ps::SystemTime st{};
    ASSERT_TRUE(ps::variant_time_to_system_time(ps::now(), st));
    EXPECT_GE(st.year, 2020);
}

TEST(LocaleConvention, ReadFromTheTimeFormat) {
    struct Case {
        const char* format;
        int expected;
    };
    const Case cases[] = {
        {"%H:%M:%S", 1}, {"%T", 1},       {"%R", 1},          {"%k:%M", 1},  {"%I:%M:%S %p", 0},
        {"%r", 0},       {"%l:%M %p", 0}, {"%p %I时%M分", 0}, {"%OI:%M", 0}, {"%_H", 1},
        {"%%I %H", 1},   {"", 1},         {"%M:%S", 1},       {"%", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ps::time_convention_of_format(c.format), c.expected) << c.format;
}

TEST(LocaleConvention, TestOverride) {
    ps::set_locale_time_convention_for_testing(0);
    EXPECT_EQ(ps::locale_time_convention(), 0);
    ps::set_locale_time_convention_for_testing(1);
    EXPECT_EQ(ps::locale_time_convention(), 1);
    // -1 removes the override. The answer then depends on the machine's locale, so either value is
    // accepted.
    ps::set_locale_time_convention_for_testing(-1);
    const int restored = ps::locale_time_convention();
    EXPECT_TRUE(restored == 0 || restored == 1);
}

struct TimeCase {
    int hour;
    const char* twelve;       // "hh:mm:ss"
    const char* twenty_four;  // "HH:mm:ss"
};

// The 12-hour form is the hour modulo 12 with 0 shown as 12: hour 0 gives 12, 13 gives 01 and 23
// gives 11. "HH" gives 24 hours even without the forcing flag.
TEST(TimePicture, HoursInBothConventions) {
    const TimeCase cases[] = {
        {0, "12:05:07", "00:05:07"},  {1, "01:05:07", "01:05:07"},  {9, "09:05:07", "09:05:07"},
        {11, "11:05:07", "11:05:07"}, {12, "12:05:07", "12:05:07"}, {13, "01:05:07", "13:05:07"},
        {23, "11:05:07", "23:05:07"},
    };
    for (const TimeCase& c : cases) {
        const ps::SystemTime st = at(2024, 3, 5, c.hour, 5, 7);
        EXPECT_EQ(ps::format_time(st, "hh:mm:ss", false), c.twelve) << c.hour;
        EXPECT_EQ(ps::format_time(st, "HH:mm:ss", false), c.twenty_four) << c.hour;
        // Forcing 24 hours makes "hh" act as "HH".
        EXPECT_EQ(ps::format_time(st, "hh:mm:ss", true), c.twenty_four) << c.hour;
    }
}

// A single letter drops the leading zero, quoted text is copied, and two quotes in a row give one
// apostrophe. Some literals are split because a hex escape would otherwise swallow the digits
// after it. In the row "\x81hhh" the first h belongs to the two-byte character, leaving "hh",
// which gives 02 for 14 hours.
TEST(TimePicture, FieldsLiteralsAndTwoByteCharacters) {
    const ps::SystemTime st = at(2024, 3, 5, 14, 5, 9);
    struct Case {
        std::string picture, expected;
    };
    const Case cases[] = {
        {"h:m:s", "2:5:9"},
        {"H:m:s", "14:5:9"},
        {"hhmmss", "020509"},
        {"hh'h'mm", "02h05"},
        {"'hh:mm' HH", "hh:mm 14"},
        {"HH''mm", "14'05"},
        // 时 CA B1, 分 B7 D6, 秒 C3 EB (style 0 of the run log).
        {"HH\xCA\xB1mm\xB7\xD6ss\xC3\xEB",
         "14\xCA\xB1"
         "05\xB7\xD6"
         "09\xC3\xEB"},
        // A two-byte character whose trail byte is 'h' is copied, not read as a field.
        {"\x81hhh",
         "\x81h"
         "02"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ps::format_time(st, c.picture, false), c.expected) << c.picture;
}

// Month is a capital M in date pictures. The literals are split before "dd" because d is a hex
// digit and would be read into the escape.
TEST(DatePicture, Fields) {
    const ps::SystemTime st{2024, 3, 2, 5, 14, 5, 9, 0};
    struct Case {
        std::string picture, expected;
    };
    const Case cases[] = {
        {"yyyy-MM-dd ", "2024-03-05 "},
        {"yyyy/MM/dd", "2024/03/05"},
        {"yyyyMMdd", "20240305"},
        {"yy/M/d", "24/3/5"},
        // 年 C4 EA, 月 D4 C2, 日 C8 D5
        {"yyyy\xC4\xEAMM\xD4\xC2"
         "dd\xC8\xD5",
         "2024\xC4\xEA"
         "03\xD4\xC2"
         "05\xC8\xD5"},
        {"MM-dd", "03-05"},
        {"'yyyy' yyyy", "yyyy 2024"},
    };
    for (const Case& c : cases) EXPECT_EQ(ps::format_date(st, c.picture), c.expected) << c.picture;
    // A single y is the year within the century without a leading zero, so 2009 gives 9.
    EXPECT_EQ(ps::format_date(ps::SystemTime{2009, 1, 4, 1, 0, 0, 0, 0}, "y"), "9");
}

}  // namespace
