/*
 * Parses the bytes of an Excel 97-2003 workbook into a ReadWorkbook and reports what is wrong as
 * failures of the running test. read_workbook_file only loads the bytes; read_workbook_bytes
 * checks the container header, has libgsf extract the Workbook stream, and cuts that stream into
 * records. The workbook globals are read first, because they supply the shared strings, the XF
 * count and the position of the sheet, and the cells are then checked against these. Some faults
 * end the reading early and others are only recorded, so a caller should test ok before relying on
 * the rest.
 */
#include "tests/collector_export/biff_reader.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "platform/text/encoding.h"

namespace quivero::test {

namespace {

// The data is a view into the stream, so the stream must outlive the records. It begins 4 bytes
// after offset, behind the type and length fields.
struct Record {
    std::size_t offset;  // of the record header in the stream
    std::uint16_t type;
    std::string_view data;
};

// Little-endian: the bytes 09 08 give 0x0809. The casts keep bytes from 0x80 up from being
// sign-extended. Nothing checks the range here, so the caller must know that at + 1 lies inside
// the data.
std::uint16_t u16(std::string_view d, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(d[at]) |
                                      (static_cast<unsigned char>(d[at + 1]) << 8));
}
// The low half comes first: 00 00 01 00 gives 0 | (1 << 16) = 65536.
std::uint32_t u32(std::string_view d, std::size_t at) {
    return u16(d, at) | (std::uint32_t(u16(d, at + 2)) << 16);
}

// Records from `offset` up to and including the next EOF.
bool read_substream(std::string_view stream, std::size_t offset, std::vector<Record>& out) {
    // A header takes 4 bytes. A shorter remainder ends the loop and is reported as a missing EOF.
    while (offset + 4 <= stream.size()) {
        const std::uint16_t type = u16(stream, offset);
        const std::uint16_t length = u16(stream, offset + 2);
        // BIFF8 limits a record's data to 8224 bytes; longer content has to go on in CONTINUE
        // records.
        if (length > 8224) {
            ADD_FAILURE() << "record 0x" << std::hex << type << " holds " << std::dec << length
                          << " bytes";
            return false;
        }
        if (offset + 4 + length > stream.size()) {
            ADD_FAILURE() << "record past the end of the stream at " << offset;
            return false;
        }
        out.push_back({offset, type, stream.substr(offset + 4, length)});
        offset += 4 + length;
        // Tested after the push, so a successful read leaves at least the EOF record in out, and
        // callers may use front() without checking for an empty list.
        if (type == 0x000A) return true;
    }
    ADD_FAILURE() << "substream without EOF";
    return false;
}

// Reads a shared-strings table spread over SST and CONTINUE records; records the stream
// position and in-record offset where each string's header starts.
struct SstReader {
    // Held by reference: the record list must outlive the reader.
    const std::vector<Record>& records;
    std::size_t first;       // index of the SST record
    std::size_t record = 0;  // current record index
    std::size_t pos = 0;     // inside the current record's data

    bool at_end() const { return pos >= records[record].data.size(); }
    // Moves on only when the very next record is a CONTINUE. Otherwise the position stays as it is
    // and the table ends here.
    bool next_record() {
        if (record + 1 >= records.size() || records[record + 1].type != 0x003C) return false;
        ++record;
        pos = 0;
        return true;
    }
    // Looks at the current record only, so a field that would run into the next record counts as
    // not available.
    bool need(std::size_t n) const { return pos + n <= records[record].data.size(); }
};

}  // namespace

std::string utf8_of(std::u16string_view units) {
    return platform::text::wide_to_multibyte(units, platform::text::kCodePageUtf8);
}
std::u16string utf16_of(std::string_view utf8) {
    return platform::text::multibyte_to_wide(utf8, platform::text::kCodePageUtf8);
}

std::vector<std::vector<std::string>> utf8_cells(const ReadWorkbook& book) {
    std::vector<std::vector<std::string>> out;
    for (const auto& row : book.cells) {
        auto& r = out.emplace_back();
        for (const auto& c : row) r.push_back(utf8_of(c));
    }
    return out;
}

namespace {
int failures_so_far() {
    // A passing EXPECT leaves no result part, so a higher count later in the test means that a
    // check failed in between. Outside a running test there is no info and the count is 0.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? info->result()->total_part_count() : 0;
}
}  // namespace

ReadWorkbook read_workbook_bytes(std::string_view file_bytes) {
    ReadWorkbook book;
    // Taken before the first check, so that failures from earlier in the same test do not make
    // this workbook count as bad.
    const int failures_before = failures_so_far();
    // Compound document version 3 with 512-byte sectors, as Excel 97-2003 files have.
    const std::string signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    // The header of a compound document fills 512 bytes, so the size check also covers the reads
    // at 26 and 30 below.
    if (file_bytes.size() < 512 || file_bytes.substr(0, 8) != signature) {
        ADD_FAILURE() << "no compound-document signature";
        return book;
    }
    EXPECT_EQ(u16(file_bytes, 26), 3) << "major version";
    // The shift is a power of two: 1 << 9 = 512 bytes.
    EXPECT_EQ(u16(file_bytes, 30), 9) << "sector shift";

    std::string stream;
    {
        GError* error = nullptr;
        // With FALSE libgsf only borrows the buffer and does not free it. The input is released
        // before this function returns, while file_bytes is still valid.
        GsfInput* input = gsf_input_memory_new(reinterpret_cast<const guint8*>(file_bytes.data()),
                                               static_cast<gsf_off_t>(file_bytes.size()), FALSE);
        GsfInfile* container = gsf_infile_msole_new(input, &error);
        if (!container) {
            ADD_FAILURE() << "libgsf cannot open the container: " << (error ? error->message : "?");
            if (error) g_error_free(error);
            g_object_unref(input);
            return book;
        }
        // The Workbook stream must be the only entry at the top of the container.
        EXPECT_EQ(gsf_infile_num_children(container), 1);
        GsfInput* workbook = gsf_infile_child_by_name(container, "Workbook");
        if (workbook) {
            const gsf_off_t size = gsf_input_size(workbook);
            stream.resize(static_cast<std::size_t>(size));
            // After a failed read the buffer holds no usable data, so it is cleared and the empty
            // check below reports it, together with a missing stream.
            if (size > 0 && !gsf_input_read(workbook, static_cast<std::size_t>(size),
                                            reinterpret_cast<guint8*>(stream.data())))
                stream.clear();
            g_object_unref(workbook);
        }
        g_object_unref(container);
        g_object_unref(input);
        if (stream.empty()) {
            ADD_FAILURE() << "no readable Workbook stream";
            return book;
        }
    }

    std::vector<Record> globals;
    if (!read_substream(stream, 0, globals)) return book;
    // The size is tested first, so the reads at 0 and 2 stay inside the record.
    if (globals.front().type != 0x0809 || globals.front().data.size() != 16 ||
        u16(globals.front().data, 0) != 0x0600 || u16(globals.front().data, 2) != 0x0005) {
        ADD_FAILURE() << "the stream does not start with a BIFF8 workbook BOF";
        return book;
    }
    std::size_t xf_count = 0, font_count = 0;
    std::vector<std::uint32_t> sheet_offsets;
    // Both are filled while the SST is read and compared when the EXTSST comes, so they depend on
    // the SST standing earlier in the stream.
    std::map<std::size_t, std::size_t> string_start;  // string index -> stream position
    std::vector<std::size_t> string_record_offset;    // offset inside its record
    bool codepage_utf16 = false;
    // An index loop, because the SST case moves i past the CONTINUE records it has consumed.
    for (std::size_t i = 0; i < globals.size(); ++i) {
        const Record& r = globals[i];
        switch (r.type) {
            case 0x0042:
                codepage_utf16 = u16(r.data, 0) == 1200;
                break;
            case 0x0031:
                ++font_count;
                break;
            case 0x00E0:
                ++xf_count;
                break;
            case 0x0085: {
                sheet_offsets.push_back(u32(r.data, 0));
                const std::size_t cch = static_cast<unsigned char>(r.data[6]);
                // Bit 0 tells two-byte characters from one-byte ones, which are widened with a
                // zero high byte. "Sheet1" stored narrow has a count of 6 and fills bytes 8 to 13.
                const bool wide = r.data[7] & 1;
                std::u16string name;
                for (std::size_t k = 0; k < cch; ++k)
                    name.push_back(wide ? u16(r.data, 8 + 2 * k)
                                        : static_cast<unsigned char>(r.data[8 + k]));
                book.sheet_names.push_back(name);
                break;
            }
            case 0x00FC: {
                // Starts at byte 8, behind two 32-bit counts; the second, at byte 4, is the number
                // of distinct strings.
                SstReader sst{globals, i, i, 8};
                const std::uint32_t unique = u32(r.data, 4);
                while (book.strings.size() < unique) {
                    // A string may begin exactly at the start of a CONTINUE record. Its header
                    // then stands at byte 0, without the extra flags byte that follows a break
                    // inside the characters.
                    if (sst.at_end() && !sst.next_record()) {
                        ADD_FAILURE()
                            << "SST ends after " << book.strings.size() << " of " << unique;
                        return book;
                    }
                    if (!sst.need(3)) {
                        ADD_FAILURE() << "a string header is split between records";
                        return book;
                    }
                    const Record& here = globals[sst.record];
                    // With the SST record at 1000, the first string's header lies at 1000 + 4 + 8
                    // = 1012 in the stream and at 12 within the record.
                    string_start[book.strings.size()] = here.offset + 4 + sst.pos;
                    string_record_offset.push_back(4 + sst.pos);
                    const std::size_t cch = u16(here.data, sst.pos);
                    std::uint8_t flags = static_cast<std::uint8_t>(here.data[sst.pos + 2]);
                    sst.pos += 3;
                    std::size_t runs = 0, ext = 0;
                    // The run count and the extension size are present only when their flag is
                    // set. They stand before the characters, but what they describe follows the
                    // text and is skipped after it.
                    if (flags & 0x08) {
                        runs = u16(here.data, sst.pos);
                        sst.pos += 2;
                    }
                    if (flags & 0x04) {
                        ext = u32(here.data, sst.pos);
                        sst.pos += 4;
                    }
                    std::u16string text;
                    while (text.size() < cch) {
                        if (sst.at_end()) {
                            if (!sst.next_record()) {
                                ADD_FAILURE() << "string cut off at the end of SST";
                                return book;
                            }
                            // When the characters go on in a CONTINUE record, its first byte
                            // states their width anew, so one string can change between narrow and
                            // wide at the break.
                            flags = static_cast<std::uint8_t>(globals[sst.record].data[0]);
                            sst.pos = 1;
                        }
                        const std::string_view d = globals[sst.record].data;
                        if (flags & 1) {
                            if (!sst.need(2)) {
                                ADD_FAILURE() << "a character is split between records";
                                return book;
                            }
                            text.push_back(u16(d, sst.pos));
                            sst.pos += 2;
                        } else {
                            text.push_back(static_cast<unsigned char>(d[sst.pos]));
                            sst.pos += 1;
                        }
                    }
                    // Each formatting run takes 4 bytes: 2 runs and an extension of 10 bytes skip
                    // 18.
                    sst.pos += runs * 4 + ext;
                    book.strings.push_back(std::move(text));
                }
                // An SST at index 5 whose last CONTINUE is at index 7 counts as 3 records.
                book.sst_records = sst.record - i + 1;
                EXPECT_TRUE(sst.at_end()) << "bytes after the last shared string";
                // Leaves i on the last record consumed; the loop's own increment then reaches the
                // first one behind the table.
                i = sst.record;
                break;
            }
            case 0x00FF: {
                // Every bucket entry points at its string's header.
                const std::size_t per_bucket = u16(r.data, 0);
                EXPECT_GE(per_bucket, 8u);
                const std::size_t entries = (r.data.size() - 2) / 8;
                // Rounded up, because the last bucket may be partly filled: 20 strings at 8 per
                // bucket need (20 + 7) / 8 = 3 entries. A bucket size of 0 must not reach the
                // division.
                const std::size_t expected =
                    per_bucket ? (book.strings.size() + per_bucket - 1) / per_bucket : 0;
                EXPECT_EQ(entries, expected) << "EXTSST buckets";
                // The second condition keeps the lookups inside the known strings even if there
                // are too many entries. Entry e describes string e * per_bucket, so entry 2 at 8
                // per bucket is string 16.
                for (std::size_t e = 0; e < entries && e * per_bucket < book.strings.size(); ++e) {
                    EXPECT_EQ(u32(r.data, 2 + 8 * e), string_start[e * per_bucket])
                        << "EXTSST bucket " << e;
                    EXPECT_EQ(u16(r.data, 6 + 8 * e), string_record_offset[e * per_bucket])
                        << "bucket " << e;
                }
                break;
            }
            default:
                break;
        }
    }
    EXPECT_TRUE(codepage_utf16) << "CODEPAGE 1200";
    EXPECT_GE(font_count, 4u);
    EXPECT_GE(xf_count, 16u);
    if (sheet_offsets.size() != 1) {
        ADD_FAILURE() << "expected one sheet, found " << sheet_offsets.size();
        return book;
    }

    std::vector<Record> sheet;
    // The position is tested before it is followed. A successful read also ensures that
    // sheet.front() exists.
    if (sheet_offsets[0] >= stream.size() || !read_substream(stream, sheet_offsets[0], sheet)) {
        ADD_FAILURE() << "BOUNDSHEET points nowhere";
        return book;
    }
    if (sheet.front().type != 0x0809 || u16(sheet.front().data, 2) != 0x0010) {
        ADD_FAILURE() << "BOUNDSHEET does not point at a worksheet BOF";
        return book;
    }
    bool have_dimensions = false;
    for (const Record& r : sheet) {
        if (r.type == 0x0200) {
            have_dimensions = true;
            EXPECT_EQ(r.data.size(), 14u);
            EXPECT_EQ(u32(r.data, 0), 0u);
            // The upper bounds are one past the last index, so with both lower bounds at 0 they
            // are directly the numbers of rows and columns, and serve as the sizes of the cell
            // table.
            book.dimension_rows = u32(r.data, 4);
            EXPECT_EQ(u16(r.data, 8), 0u);
            book.dimension_columns = u16(r.data, 10);
            book.cells.assign(book.dimension_rows,
                              std::vector<std::u16string>(book.dimension_columns));
        } else if (r.type == 0x00FD) {
            if (!have_dimensions) {
                ADD_FAILURE() << "a cell before DIMENSIONS";
                return book;
            }
            const std::uint16_t row = u16(r.data, 0), col = u16(r.data, 2), xf = u16(r.data, 4);
            const std::uint32_t isst = u32(r.data, 6);
            // All four indexes are checked before the tables are used. Cells that no record names
            // keep the empty string from the assign above.
            if (row >= book.dimension_rows || col >= book.dimension_columns || xf >= xf_count ||
                isst >= book.strings.size()) {
                ADD_FAILURE() << "cell " << row << "," << col << " outside the sheet or tables";
                return book;
            }
            book.cells[row][col] = book.strings[isst];
        }
    }
    if (!have_dimensions) {
        ADD_FAILURE() << "no DIMENSIONS record";
        return book;
    }
    book.ok = failures_so_far() == failures_before;
    return book;
}

ReadWorkbook read_workbook_file(const std::string& native_path) {
    std::ifstream in(native_path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "no workbook at " << native_path;
        return {};
    }
    // The extra parentheses keep this line from being read as a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The returned workbook owns its strings, so it may outlive the local bytes.
    return read_workbook_bytes(bytes);
}

}  // namespace quivero::test
