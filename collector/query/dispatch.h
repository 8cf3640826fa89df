#pragma once

#include <string_view>

namespace quivero {

// Classifies the (already trimmed) content of 编辑框_id_uid and starts the
// matching road: a single work is looked up into a new row, a user, music
// track or topic is handed to the list capture. GUI thread only; may block
// on network requests (each up to the request time-out).
void dispatch_input();

// True for a run of decimal digits without a leading zero ("0" itself
// counts), optionally after one minus sign, whose value fits a signed
// 64-bit integer. Surrounding spaces (0x20 and the full-width A1 A1) are
// ignored. Any thread.
bool is_all_digits(std::string_view text);

}  // namespace quivero
