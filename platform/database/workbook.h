#pragma once
// Our Excel 8.0 (BIFF8) workbook writer: one sheet of text cells in a compound document
// (stream "Workbook"). Pure functions, any thread.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::db {

// Limits of the format: rows and columns of a sheet, characters (UTF-16 units) of a cell,
// characters of a sheet name.
inline constexpr std::size_t kExcel8MaxRows = 65536;
inline constexpr std::size_t kExcel8MaxColumns = 256;
inline constexpr std::size_t kExcel8MaxCellLength = 32767;
inline constexpr std::size_t kExcel8MaxSheetNameLength = 31;

// Rows of cells; a row may be shorter than others, an empty cell is left blank.
using Excel8Rows = std::vector<std::vector<std::u16string>>;

// True when Excel takes the name for a sheet: 1 to 31 characters, none of : \ / ? * [ ],
// not starting or ending with an apostrophe.
bool excel8_sheet_name_is_valid(std::u16string_view name);

// The workbook file's bytes, or empty when the name is not valid or a limit is exceeded.
std::string build_excel8_workbook(std::u16string_view sheet_name, const Excel8Rows& rows);

// The same workbook built row by row and written straight into its file, so that a large
// sheet is never held whole in memory: each distinct text is kept once (UTF-16) plus a small
// record per cell. One thread at a time.
class Excel8SheetWriter {
  public:
    explicit Excel8SheetWriter(std::u16string_view sheet_name);
    ~Excel8SheetWriter();
    Excel8SheetWriter(const Excel8SheetWriter&) = delete;
    Excel8SheetWriter& operator=(const Excel8SheetWriter&) = delete;

    // The next row; false, and the writer is spent, when the sheet name is not valid or the
    // row is beyond the format's limits.
    bool add_row(std::span<const std::u16string_view> cells);
    bool ok() const;
    // The workbook's bytes, as build_excel8_workbook gives them; empty when not ok.
    std::string bytes() const;
    // Writes the workbook to the native file as replace_file_atomically does. False when not
    // ok or the file cannot be written (and then no new file is left behind).
    bool write_file(const std::string& native_path) const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// Writes bytes to the native file `path` through a new file beside it that is renamed over
// the old one (so a symlink there is replaced, not followed, and a failed write leaves the
// old file as it was). False on any failure, and then no new file is left behind.
bool replace_file_atomically(const std::string& native_path, std::string_view bytes);

}  // namespace platform::db
