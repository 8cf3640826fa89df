#pragma once
// The run log, its time stamps and the pumping wait.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system/system.h"

namespace quivero {

// Appends "【time】" + message + CR-LF at the end of 编辑框1 and scrolls it into view. The
// message is GBK. Any thread (a worker waits until the GUI thread has written it); does
// nothing once the window is closing.
void log_line(std::string_view message);

// The moment (now when not given) by style 0-3 (other values count as 0) and part: 1 date,
// 2 month-day, 3 time, 4 hour-minute, 5 minute-second, other values date and time. GBK;
// empty when the moment cannot be converted.
std::string format_date_time(std::optional<platform::sys::DateTime> moment, int style, int part);
// 1 when the user's locale uses a 24-hour clock, else 0.
int locale_uses_24_hour_clock();
// Date part by date_format, then time part by time_format; a format shorter than 3 bytes
// gives an empty part; each part is cut to 49 bytes.
std::string format_date_time_by_locale(platform::sys::DateTime moment, std::string_view date_format,
                                       std::string_view time_format, bool force_24_hour);

// Waits `amount` units (0 ms, 1 s, 2 min, 3 h; other units count as ms) and returns at the
// earliest after that time; the GUI thread keeps handling events meanwhile, a worker sleeps.
// Always true.
bool delay_pumping(std::int64_t amount, int unit = 0);

}  // namespace quivero
