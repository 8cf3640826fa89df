#pragma once
// The download menu items, the download queue over the rows of 超级列表框1 and the naming of
// the downloaded files. Texts are GBK.

#include <string>
#include <string_view>

namespace quivero {

void menu_download_selected();  // 下载选中项 (GUI thread): the current row; no row, nothing
void menu_download_checked();   // 下载所有勾选: run_download_queue(1) on a thread of its own
void menu_download_all_parsed();  // 下载全部已解析: run_download_queue(0) on a thread of its own

// At most this many row downloads of the queues run at once.
inline constexpr int kMaxQueuedDownloads = 4;

// Walks the rows (the count read again on every pass): a row without address (cell 5) is
// marked "空地址"; mode 1 skips unchecked rows; the others are downloaded on threads of
// their own, each start waiting for a free slot. Then waits for every download under way
// (also those of other menu uses) and logs "全部下载完成". A worker thread, never the GUI one.
void run_download_queue(int mode);

// One row: status "下载中", the file fetched into the query's folder, then "成功" or "失败"
// and the log line "下载成功==>N" / "下载失败==>N" (N = row + 1). The cells are read once at
// the start; the final status is written only while the row still holds the same work (the
// same 作品ID and URI), whatever its address cell says by then.
// A negative row does nothing. A worker thread.
void download_row(int row);

// Drops a leading CR-LF, then a trailing CR-LF, then every CR at a line start and LF at a
// line end.
std::string strip_outer_line_breaks(std::string_view text);
// strip_outer_line_breaks, then the characters \ / : * ? " < > | and control bytes removed
// (on character boundaries), then the spaces at both ends trimmed.
std::string sanitize_file_name(std::string_view text);
// False when the name holds one of the nine characters above, is empty, is "." or "..",
// holds a control byte, or is too long for one file name component (255 bytes in UTF-8).
bool file_name_is_valid(std::string_view name);
// Creates every missing folder of the program path `folder` (a trailing "\" is added).
bool ensure_directory(std::string_view folder);

// The file name of a row: ID part + "_" + description part + ".mp4", both parts cleaned, the
// description cut to 240 bytes on a character boundary and shortened further (on character
// boundaries) until the name fits; ID part + "_.mp4" when the name still fails.
std::string row_file_name(std::string_view work_id, std::string_view description);

// The native (UTF-8) folder for a download subfolder such as "下载\昵称": the run folder
// plus each "\"-separated component made safe ("." and ".." dropped, separators and control
// bytes removed). Always inside the run folder; empty when that cannot be made.
std::string native_download_folder(std::string_view subfolder);

}  // namespace quivero
