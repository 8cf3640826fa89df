#pragma once
// Text-file import (GUI thread): the lines of a text file become rows behind the rows already
// in the result list, numbered on from them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/runtime.h"

namespace quivero {

void menu_import_work_links();  // 导入作品链接
void menu_import_work_ids();    // 导入作品ID
void menu_import_work_uris();   // 导入作品URI

// Files larger than this, or with more lines than kImportMaxLines, are refused: no rows are
// added (the list view would otherwise take gigabytes) and the run log says why.
inline constexpr std::size_t kImportFileMaxBytes = std::size_t{64} << 20;
inline constexpr std::size_t kImportMaxLines = 1000000;
// Lines built between two event pumps.
inline constexpr std::size_t kImportBatchLines = 10000;

struct ImportTimes {
    std::int64_t building_ms = 0;  // reading and building the rows
    std::int64_t total_ms = 0;     // also writing them into the list
};

// Imports the file at `path` (a program path, GBK), or `text` when `path` is empty, into
// `list`: one row per CR-LF line, the line's first `max_fields` (at least 1) fields, split at
// `separator`, in columns 1, 2, ...; column 0 the row number. With `append` false the rows
// already there are deleted first. A file that cannot be read adds nothing. Between batches
// of kImportBatchLines lines other events run; the rows are numbered and written when all are
// built, so rows added or deleted meanwhile are neither lost nor brought back.
// File bytes are taken as GBK; a file that starts with a UTF-8 or UTF-16 byte-order mark is
// converted to GBK first.
void import_text_file_to_list(platform::ui::ControlRef list, std::string_view path,
                              std::string_view text = {}, std::string_view separator = "----",
                              int max_fields = 1, bool append = true, ImportTimes* times = nullptr);

// The list-item block: records of a kind byte (0x00 row, 0x01 cell), 8 bytes 0xFF, 8 bytes
// 0x00, the text and a NUL, and an empty second text (one NUL). A row record (its text is the
// row's column 0) is followed by its cell records, column 1 first.
inline constexpr char kRowRecord = 0x00;
inline constexpr char kCellRecord = 0x01;
// One record; NUL bytes of `text` are dropped so that the record stays readable.
std::string list_item_record(char kind, std::string_view text);

// The cell records of one line: at most `max_fields` (at least 1) fields split at
// `separator` on character boundaries, no trailing empty field, none for an empty line. With
// `first_as_row` the first record is a row record instead.
std::string build_row_cells(std::string_view line, std::string_view separator, int max_fields,
                            bool first_as_row = false);

// Appends the rows of a block to the list in one step (cells beyond the list's columns are
// dropped; a cell record before any row record, an unknown kind or a cut-off record ends the
// walk, the rows before it are added). Returns the number of rows added.
int append_list_item_block(platform::ui::ControlRef list, std::string_view block);

// The lines of an import text: split at every CR-LF (byte by byte); a final CR-LF adds no
// line, the empty text has none. At most `max_lines` lines; the views point into `content`.
std::vector<std::string_view> split_import_lines(std::string_view content,
                                                 std::size_t max_lines = SIZE_MAX);

// File bytes as the program's GBK text: unchanged unless they start with a byte-order mark
// (UTF-8, UTF-16 LE or BE), which is dropped and the rest converted.
std::string import_bytes_as_gbk(std::string bytes);

}  // namespace quivero
