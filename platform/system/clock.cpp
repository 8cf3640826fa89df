/*
 * Converts between calendar dates with a time of day and a fractional day count whose day 0 is
 * 1899-12-30, and renders such dates through picture strings. The current time comes from a
 * replacement clock if one is installed, otherwise from the system clock in local time. Both
 * formatters hand a callback to one shared picture walker, and the names of days, months and day
 * halves come from a locale object built once. A mutex guards the replacement clock, an atomic the
 * forced hour convention.
 */
#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdio>

#include "platform/system/system.h"
#include "platform/text/encoding.h"

namespace platform::sys {
namespace {

std::mutex clock_mutex;
std::function<DateTime()>& test_clock() {
    static std::function<DateTime()> clock;
    return clock;
}

// -1 means no override; 0 stands for a 12-hour clock and 1 for a 24-hour one.
std::atomic<int> time_convention_override{-1};

// Days from 1970-01-01 to a civil date of the proleptic Gregorian calendar.
long long days_from_civil(long long y, unsigned m, unsigned d) {
    // The year is made to start in March, so the leap day falls at its end and month lengths need
    // no leap test.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: 31 for
    // April, 275 for December.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 days lie between 0000-03-01, where era 0 starts, and 1970-01-01; 1899-12-30 comes out
    // as -25569.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civil_from_days(long long z, int& year, int& month, int& day) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out so that dividing by 365 gives the year. The last term matters on the
    // era's final day: 146096 becomes 145999 and year 399, where 146000 would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (month <= 2));
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// 1899-12-30, day 0 of the OLE automation date.
const long long kOleEpoch = days_from_civil(1899, 12, 30);
// The range the Windows conversions accept: 0100-01-01 .. 9999-12-31.
constexpr double kMinDate = -657434.0;
constexpr double kMaxDate = 2958466.0;  // exclusive
constexpr long long kMsPerDay = 86400000;

// The user's default time locale (LC_TIME and LC_CTYPE from the environment), made once.
locale_t user_locale() {
    // Static initialisation runs the lambda once even with several threads. An unusable
    // environment locale falls back to "C", and the result may still be null, which callers test.
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        if (!l) l = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

// A text of the user's locale (its own code set) as GBK.
std::string locale_text(nl_item item) {
    const locale_t loc = user_locale();
    if (!loc) return {};
    const char* text = nl_langinfo_l(item, loc);
    const char* codeset = nl_langinfo_l(CODESET, loc);
    if (!text || !*text) return {};
    std::string_view from = codeset && *codeset ? codeset : "UTF-8";
    if (from == "ANSI_X3.4-1968") from = "ascii";
    bool ok = false;
    std::string gbk = platform::text::convert_charset(text, from, "GBK", &ok);
    // Text that cannot be converted is passed on in its own code set rather than dropped.
    return ok ? gbk : std::string(text);
}

int locale_convention_uncached() {
    const locale_t loc = user_locale();
    const char* format = loc ? nl_langinfo_l(T_FMT, loc) : nullptr;
    return format ? time_convention_of_format(format) : 1;
}

void append_number(std::string& out, int value, int width) {
    char buffer[16];
    const int n = std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
}

// Walks a picture: quoted literals and two-byte characters are copied, runs of one
// letter go to `field(letter, run length, out)`, which returns false to copy them.
template <typename Field>
std::string render_picture(std::string_view picture, Field field) {
    std::string out;
    std::size_t i = 0;
    while (i < picture.size()) {
        const unsigned char c = static_cast<unsigned char>(picture[i]);
        // The second byte of a GBK character can equal an ASCII letter, so the pair is copied
        // whole before letters are looked at.
        if (c >= 0x81 && i + 1 < picture.size()) {
            out.append(picture.substr(i, 2));
            i += 2;
            continue;
        }
        if (c == '\'') {
            if (i + 1 < picture.size() && picture[i + 1] == '\'') {
                out.push_back('\'');
                i += 2;
                continue;
            }
            ++i;
            // Inside quotes a doubled quote stands for one, so 'a''b' gives a'b; a missing closing
            // quote makes the rest literal.
            while (i < picture.size()) {
                if (picture[i] == '\'') {
                    if (i + 1 < picture.size() && picture[i + 1] == '\'') {
                        out.push_back('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out.push_back(picture[i++]);
            }
            continue;
        }
        std::size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == picture[i]) ++run;
        if (!field(static_cast<char>(c), run, out)) out.append(picture.substr(i, run));
        i += run;
    }
    return out;
}

// The month test must come before the day test, which uses it as a table index. day_of_week is not
// looked at.
bool valid(const SystemTime& st) {
    return st.year >= 100 && st.year <= 9999 && st.month >= 1 && st.month <= 12 && st.day >= 1 &&
           st.day <= days_in_month(st.year, st.month) && st.hour >= 0 && st.hour <= 23 &&
           st.minute >= 0 && st.minute <= 59 && st.second >= 0 && st.second <= 59 &&
           st.milliseconds >= 0 && st.milliseconds <= 999;
}

}  // namespace

DateTime now() {
    std::function<DateTime()> clock;
    {
        // Copies the clock so that it runs outside the lock; it may then call functions here that
        // take the same mutex.
        std::lock_guard lock(clock_mutex);
        clock = test_clock();
    }
    if (clock) return clock();
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    if (!localtime_r(&ts.tv_sec, &local)) return 0.0;
    // tm counts years from 1900 and months from 0. A leap second of 60 is held at 59, as valid()
    // would refuse it and the result would be 0.0.
    SystemTime st{local.tm_year + 1900,
                  local.tm_mon + 1,
                  local.tm_wday,
                  local.tm_mday,
                  local.tm_hour,
                  local.tm_min,
                  std::min(local.tm_sec, 59),
                  static_cast<int>(ts.tv_nsec / 1000000)};
    return system_time_to_variant_time(st);
}

void set_clock_for_testing(std::function<DateTime()> clock) {
    std::lock_guard lock(clock_mutex);
    test_clock() = std::move(clock);
}

// On failure out keeps its old contents.
bool variant_time_to_system_time(DateTime moment, SystemTime& out) {
    // NaN compares false with both limits, so it needs the finite test to be stopped before the
    // integer cast.
    if (!std::isfinite(moment) || moment < kMinDate || moment >= kMaxDate) return false;
    // Cuts toward zero, so values between -1 and 0 land on day 0: -0.25 reads as 06:00, like 0.25.
    long long day = static_cast<long long>(std::trunc(moment));
    // The fraction is the time of day also before day 0 (-1.25 is 1899-12-29 06:00).
    long long ms = std::llround(std::fabs(moment - static_cast<double>(day)) * kMsPerDay);
    // Rounding can fill the whole day: 1.9999999999 gives 86400000 ms and becomes day 2 at 00:00.
    // The step is forward for negative days too.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        ++day;
    }
    const long long days = day + kOleEpoch;
    SystemTime st{};
    civil_from_days(days, st.year, st.month, st.day);
    // Reached when that carry leaves 9999-12-31.
    if (st.year > 9999) return false;
    // The remainder is -6 to 6; adding 11, which is 4 + 7, keeps it positive. Day -25569 leaves
    // -5, giving 6, a Saturday.
    st.day_of_week = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday (4)
    st.hour = static_cast<int>(ms / 3600000);
    st.minute = static_cast<int>(ms / 60000 % 60);
    st.second = static_cast<int>(ms / 1000 % 60);
    st.milliseconds = static_cast<int>(ms % 1000);
    out = st;
    return true;
}

DateTime system_time_to_variant_time(const SystemTime& st) {
    // An invalid time gives 0.0, the same value as midnight on 1899-12-30.
    if (!valid(st)) return 0.0;
    const double day = static_cast<double>(
        days_from_civil(st.year, static_cast<unsigned>(st.month), static_cast<unsigned>(st.day)) -
        kOleEpoch);
    const double time =
        (st.hour * 3600000.0 + st.minute * 60000.0 + st.second * 1000.0 + st.milliseconds) /
        static_cast<double>(kMsPerDay);
    // Before day 0 the time is subtracted, as the fraction counts forward from midnight on both
    // sides: 1899-12-28 18:00 is -2 - 0.75 = -2.75.
    return day >= 0 ? day + time : day - time;
}

int locale_time_convention() {
    const int forced = time_convention_override.load();
    if (forced == 0 || forced == 1) return forced;
    static const int convention = locale_convention_uncached();
    return convention;
}

// The first hour field decides: "%I:%M" gives 0, "%H:%M" gives 1, and a format without one gives
// 1.
int time_convention_of_format(std::string_view time_format) {
    const std::size_t n = time_format.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (time_format[i] != '%') continue;
        ++i;
        // Flags, width and the E/O modifiers of strftime.
        while (i < n && (time_format[i] == '_' || time_format[i] == '-' || time_format[i] == '0' ||
                         time_format[i] == '^' || time_format[i] == '#' || time_format[i] == 'E' ||
                         time_format[i] == 'O' || (time_format[i] >= '1' && time_format[i] <= '9')))
            ++i;
        if (i >= n) break;
        switch (time_format[i]) {
            case 'H':
            case 'k':
            case 'T':
            case 'R':
                return 1;
            case 'I':
            case 'l':
            case 'r':
                return 0;
            default:
                break;  // "%%" and other fields: go on
        }
    }
    return 1;
}

void set_locale_time_convention_for_testing(int convention) {
    time_convention_override.store(convention == 0 || convention == 1 ? convention : -1);
}

std::string format_date(const SystemTime& st, std::string_view picture) {
    return render_picture(picture, [&](char letter, std::size_t run, std::string& out) {
        switch (letter) {
            // One or two letters give the number, three the short name, more the full name. Day 0
            // is Sunday, matching DAY_1, and the double remainder keeps odd values in the table:
            // -1 becomes 6.
            case 'd':
                if (run <= 2)
                    append_number(out, st.day, static_cast<int>(run));
                else
                    out += locale_text(static_cast<nl_item>((run == 3 ? ABDAY_1 : DAY_1) +
                                                            ((st.day_of_week % 7 + 7) % 7)));
                return true;
            case 'M':
                if (run <= 2)
                    append_number(out, st.month, static_cast<int>(run));
                else if (st.month >= 1 && st.month <= 12)
                    out += locale_text(
                        static_cast<nl_item>((run == 3 ? ABMON_1 : MON_1) + st.month - 1));
                return true;
            case 'y':
                if (run <= 2)
                    append_number(out, st.year % 100, static_cast<int>(run));
                else
                    append_number(out, st.year, 1);
                return true;
            case 'g':
                return true;  // the Gregorian era has no name here
            default:
                return false;
        }
    });
}

std::string format_time(const SystemTime& st, std::string_view picture, bool force_24_hour) {
    std::string marker;  // the AM/PM marker, looked up only when the picture asks for it
    bool marker_known = false;
    return render_picture(picture, [&](char letter, std::size_t run, std::string& out) {
        const int width = run >= 2 ? 2 : 1;
        switch (letter) {
            case 'h':
                if (!force_24_hour) {
                    const int h12 = st.hour % 12 == 0 ? 12 : st.hour % 12;
                    append_number(out, h12, width);
                    return true;
                }
                [[fallthrough]];
            case 'H':
                append_number(out, st.hour, width);
                return true;
            case 'm':
                append_number(out, st.minute, width);
                return true;
            case 's':
                append_number(out, st.second, width);
                return true;
            case 't':
                if (!marker_known) {
                    marker = locale_text(st.hour < 12 ? AM_STR : PM_STR);
                    marker_known = true;
                }
                // A single t writes only the marker's first character, which is two bytes when it
                // starts with a GBK lead byte. Some locales have no marker, and then nothing is
                // written.
                if (run >= 2)
                    out += marker;
                else if (!marker.empty())
                    out.append(
                        marker, 0,
                        static_cast<unsigned char>(marker[0]) >= 0x81 && marker.size() > 1 ? 2 : 1);
                return true;
            default:
                return false;
        }
    });
}

}  // namespace platform::sys
