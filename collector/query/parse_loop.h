#pragma once
// The address parse loop over the rows of 超级列表框1.

namespace quivero {

// One pass over the rows present when it starts: fills cell 5 (视频地址) of every row that has
// none, by the URI (normal mode) or the work ID (long-video mode, 选择框1 checked). Runs only
// while globals().parsing is true; with it false at the call nothing happens at all.
// Any thread (synchronously on the GUI thread, or on a thread of its own).
//
// Only the newest pass works: a pass that a newer one supersedes ends before its next step
// and writes nothing more; the newer pass first waits (pumping) until an older pass on
// another thread has left its row, so two passes never write one row. A pass also ends
// quietly once a new query has taken the list (查询), and never writes a row whose key cell
// has changed under it. Retries stop as soon as the pass may no longer run; that row is then
// left as it was. At its regular end it logs "解析完成", its only line, and makes the buttons
// idle.
void parse_all_rows();

// parse_all_rows on a thread of its own, as a capture end starts it (the caller has set
// parsing and logged). False when the thread could not start. Any thread.
bool start_parse_thread();

// Menu 解析全部链接 (GUI thread): every row's link (cell 2) -> work ID -> the row rewritten in
// update mode. Stops when the list it started on has been replaced.
void menu_parse_all_links();

}  // namespace quivero
