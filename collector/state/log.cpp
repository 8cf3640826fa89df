#include "collector/state/log.h"

#include <algorithm>
#include <array>
#include <limits>

#include "collector/state/gbk.h"
#include "collector/state/window.h"
#include "platform/runtime/runtime.h"
#include "platform/text/text.h"

namespace quivero {
namespace {

namespace text = platform::text;

struct StyleFormats {
    const char* date;
    const char* time;
    const char* month_day;
    const char* hour_minute;
    const char* minute_second;
};

// UTF-8 here; turned into GBK where used.
constexpr std::array<StyleFormats, 4> kStyles{{
    {"yyyy年MM月dd日 ", "hh时mm分ss秒", "MM月dd日", "hh时mm分", "mm分ss秒"},
    {"yyyy-MM-dd ", "hh:mm:ss", "MM-dd", "hh:mm", "mm:ss"},
    {"yyyy/MM/dd ", "hh/mm/ss", "MM/dd", "hh/mm", "mm/ss"},
    {"yyyyMMdd", "hhmmss", "MMdd", "hhmm", "mmss"},
}};

// The locale call renders into a 50-byte buffer: at most 49 bytes, never half a character.
std::string cut_to_buffer(const std::string& part) {
    constexpr std::size_t kMax = 49;
    return text::cut_on_character(part, kMax);
}

}  // namespace

void log_line(std::string_view message) {
    // Before the window exists there is no log to write to.
    if (main_window() == 0) return;
    std::string line = gbk("【");
    line += format_date_time(std::nullopt, 1, 3);
    line += gbk("】");
    line += message;
    line += "\r\n";
    // One append per line: the GUI thread carries each out whole, so lines of several
    // threads never mix.
    platform::ui::edit_append_text(main_control("编辑框1"), line);
}

int locale_uses_24_hour_clock() { return platform::sys::locale_time_convention() == 1 ? 1 : 0; }

std::string format_date_time_by_locale(platform::sys::DateTime moment, std::string_view date_format,
                                       std::string_view time_format, bool force_24_hour) {
    platform::sys::SystemTime st{};
    if (!platform::sys::variant_time_to_system_time(moment, st)) return {};
    std::string result;
    if (date_format.size() >= 3)
        result += cut_to_buffer(platform::sys::format_date(st, date_format));
    if (time_format.size() >= 3)
        result += cut_to_buffer(platform::sys::format_time(st, time_format, force_24_hour));
    return result;
}

std::string format_date_time(std::optional<platform::sys::DateTime> moment, int style, int part) {
    const platform::sys::DateTime when = moment ? *moment : platform::sys::now();
    if (style < 0 || style > 3) style = 0;
    const StyleFormats& f = kStyles[static_cast<std::size_t>(style)];
    std::string date_format;
    std::string time_format;
    switch (part) {
        case 1:
            date_format = text::trim_spaces(gbk(f.date));
            break;
        case 2:
            date_format = gbk(f.month_day);
            break;
        case 3:
            time_format = gbk(f.time);
            break;
        case 4:
            time_format = gbk(f.hour_minute);
            break;
        case 5:
            time_format = gbk(f.minute_second);
            break;
        default:
            date_format = gbk(f.date);
            time_format = gbk(f.time);
            break;
    }
    if (locale_uses_24_hour_clock() == 1)
        time_format = text::replace_subtext(time_format, "hh", "HH");
    return format_date_time_by_locale(when, date_format, time_format, false);
}

bool delay_pumping(std::int64_t amount, int unit) {
    std::int64_t multiplier = 1;
    switch (unit) {
        case 1:
            multiplier = 1000;
            break;
        case 2:
            multiplier = 60000;
            break;
        case 3:
            multiplier = 3600000;
            break;
        default:
            break;
    }
    std::int64_t ms = std::max<std::int64_t>(amount, 0);
    const std::int64_t limit = std::numeric_limits<std::int64_t>::max() / multiplier;
    ms = ms > limit ? std::numeric_limits<std::int64_t>::max() : ms * multiplier;
    if (ms == 0) {
        // The timer fires at once; the events already waiting still get their turn.
        platform::ui::process_pending_events();
        return true;
    }
    platform::ui::wait_pumping(ms);
    return true;
}

}  // namespace quivero
