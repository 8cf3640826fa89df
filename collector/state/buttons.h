#pragma once
// The state of 查询 and 停止 when nothing runs.

namespace quivero {

// 查询 (按钮1) usable, 停止 (按钮2) greyed out. Any thread.
void set_buttons_idle();

}  // namespace quivero
