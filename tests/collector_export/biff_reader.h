#pragma once
// A reader of the workbooks the export writes, independent of the writer: the compound
// document through libgsf's MS-OLE reader, the Workbook stream record by record. Every
// structural fault it finds fails the running test.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quivero::test {

struct ReadWorkbook {
    bool ok = false;  // readable and every check passed
    std::vector<std::u16string> sheet_names;
    std::vector<std::u16string> strings;  // the shared strings
    std::uint32_t dimension_rows = 0, dimension_columns = 0;
    // The first sheet's cells by the DIMENSIONS record; blank cells are empty.
    std::vector<std::vector<std::u16string>> cells;
    std::size_t sst_records = 0;  // SST plus its CONTINUE records
};

ReadWorkbook read_workbook_bytes(std::string_view file_bytes);
ReadWorkbook read_workbook_file(const std::string& native_path);

// UTF-16 -> UTF-8 and back, for readable expectations.
std::string utf8_of(std::u16string_view units);
std::u16string utf16_of(std::string_view utf8);
// The cells of a read sheet as UTF-8.
std::vector<std::vector<std::string>> utf8_cells(const ReadWorkbook& book);

}  // namespace quivero::test
