#include "platform/database/workbook.h"

#include <fcntl.h>
#include <gsf/gsf.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-output-memory.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <unordered_map>

namespace platform::db {

namespace {

// Record types of the BIFF8 stream.
constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kCodepage = 0x0042;
constexpr std::uint16_t kWindow1 = 0x003D;
constexpr std::uint16_t kFont = 0x0031;
constexpr std::uint16_t kXf = 0x00E0;
constexpr std::uint16_t kStyle = 0x0293;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kExtSst = 0x00FF;
constexpr std::uint16_t kDimensions = 0x0200;
constexpr std::uint16_t kWindow2 = 0x023E;
constexpr std::uint16_t kLabelSst = 0x00FD;

// Data bytes a record may hold; more goes into CONTINUE records.
constexpr std::size_t kMaxRecordData = 8224;
// The cell format every cell uses: the first after the 15 style formats.
constexpr std::uint16_t kCellXf = 15;
// Streams below this size would go into the mini stream, which some readers of Workbook
// streams do not expect; bytes after the EOF record are ignored.
constexpr std::size_t kMinWorkbookStream = 4096;

void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put_units(std::string& out, std::u16string_view s) {
    for (char16_t c : s) put16(out, c);
}
void record(std::string& out, std::uint16_t type, std::string_view data) {
    put16(out, type);
    put16(out, static_cast<std::uint32_t>(data.size()));
    out.append(data);
}
// ShortXLUnicodeString: 8-bit length, flags (1 = UTF-16), characters.
void put_short_string(std::string& out, std::u16string_view s) {
    out.push_back(static_cast<char>(s.size()));
    out.push_back(1);
    put_units(out, s);
}

std::string bof(std::uint16_t kind) {
    std::string d;
    put16(d, 0x0600);  // BIFF8
    put16(d, kind);
    put16(d, 0x0DBB);  // build
    put16(d, 0x07CC);  // year
    put32(d, 0x000100C1);
    put32(d, 0x00000406);
    return d;
}

std::string font() {
    std::string d;
    put16(d, 200);     // 10 pt
    put16(d, 0);       // no attributes
    put16(d, 0x7FFF);  // automatic colour
    put16(d, 400);     // normal weight
    put16(d, 0);
    d.push_back(0);    // no underline
    d.push_back(0);    // family
    d.push_back(0);    // character set
    d.push_back(0);
    put_short_string(d, u"Arial");
    return d;
}

std::string xf(bool style) {
    std::string d;
    put16(d, 0);                          // font 0
    put16(d, 0);                          // format "General"
    put16(d, style ? 0xFFF5 : 0x0001);    // locked; style formats have no parent
    d.push_back(0x20);                    // bottom aligned
    d.push_back(0);
    d.push_back(0);
    d.push_back(static_cast<char>(style ? 0xF4 : 0x00));
    put32(d, 0);                          // no borders
    put32(d, 0);
    put16(d, 0x20C0);                     // automatic fill colours
    return d;
}

// Shared strings: SST plus CONTINUE records, and EXTSST over them. `sst_offset` is where the
// SST record starts in the stream (EXTSST holds absolute positions).
struct SstBuilder {
    std::size_t sst_offset = 0;
    std::size_t bucket = 8;
    std::string records;       // complete records written so far
    std::string current;       // data of the record being filled
    std::string ext;           // EXTSST entries

    std::size_t current_start() const { return sst_offset + records.size(); }
    void flush() {
        record(records, records.empty() ? kSst : kContinue, current);
        current.clear();
    }
    void add(std::size_t index, std::u16string_view s) {
        // The 3-byte header and the first character stay together in one record.
        const std::size_t need = s.empty() ? 3 : 5;
        if (current.size() + need > kMaxRecordData) flush();
        if (index % bucket == 0) {
            put32(ext, static_cast<std::uint32_t>(current_start() + 4 + current.size()));
            put16(ext, static_cast<std::uint32_t>(4 + current.size()));
            put16(ext, 0);
        }
        put16(current, static_cast<std::uint32_t>(s.size()));
        current.push_back(1);
        std::size_t done = 0;
        while (done < s.size()) {
            std::size_t room = (kMaxRecordData - current.size()) / 2;
            if (room == 0) {
                flush();
                current.push_back(1);  // a continued string repeats its flags
                room = (kMaxRecordData - current.size()) / 2;
            }
            const std::size_t n = std::min(room, s.size() - done);
            put_units(current, s.substr(done, n));
            done += n;
        }
    }
};

}  // namespace

bool excel8_sheet_name_is_valid(std::u16string_view name) {
    if (name.empty() || name.size() > kExcel8MaxSheetNameLength) return false;
    if (name.front() == u'\'' || name.back() == u'\'') return false;
    for (char16_t c : name) {
        if (c < 0x20 || c == u':' || c == u'\\' || c == u'/' || c == u'?' || c == u'*' ||
            c == u'[' || c == u']')
            return false;
    }
    return true;
}

std::string build_excel8_workbook(std::u16string_view sheet_name, const Excel8Rows& rows) {
    if (!excel8_sheet_name_is_valid(sheet_name) || rows.size() > kExcel8MaxRows) return {};
    std::size_t columns = 0;
    for (const auto& row : rows) {
        if (row.size() > kExcel8MaxColumns) return {};
        columns = std::max(columns, row.size());
        for (const auto& cell : row)
            if (cell.size() > kExcel8MaxCellLength) return {};
    }

    // Unique strings in first-use order, and each non-empty cell's string index.
    std::vector<std::u16string_view> strings;
    std::unordered_map<std::u16string_view, std::uint32_t> index_of;
    std::size_t total = 0;
    std::string cells;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const std::u16string_view text = rows[r][c];
            if (text.empty()) continue;
            auto [it, fresh] = index_of.try_emplace(text, static_cast<std::uint32_t>(strings.size()));
            if (fresh) strings.push_back(text);
            ++total;
            std::string d;
            put16(d, static_cast<std::uint32_t>(r));
            put16(d, static_cast<std::uint32_t>(c));
            put16(d, kCellXf);
            put32(d, it->second);
            record(cells, kLabelSst, d);
        }
    }

    std::string globals;
    record(globals, kBof, bof(0x0005));
    {
        std::string d;
        put16(d, 1200);  // texts are UTF-16
        record(globals, kCodepage, d);
    }
    {
        std::string d;
        put16(d, 0x0168);
        put16(d, 0x001E);
        put16(d, 0x3A5C);
        put16(d, 0x2328);
        put16(d, 0x0038);  // horizontal and vertical scroll bars, sheet tabs
        put16(d, 0);       // active sheet
        put16(d, 0);       // first visible tab
        put16(d, 1);       // selected tabs
        put16(d, 0x0258);  // tab bar width ratio
        record(globals, kWindow1, d);
    }
    // Font index 4 is never used by a reader; four fonts fill 0 to 3.
    for (int i = 0; i < 4; ++i) record(globals, kFont, font());
    for (int i = 0; i < 15; ++i) record(globals, kXf, xf(true));
    record(globals, kXf, xf(false));
    {
        std::string d;
        put16(d, 0x8000);  // built-in style of format 0: "Normal"
        d.push_back(0);
        d.push_back(static_cast<char>(0xFF));
        record(globals, kStyle, d);
    }

    std::string sheet_entry_data;
    put32(sheet_entry_data, 0);  // sheet BOF position, filled below
    sheet_entry_data.push_back(0);  // visible
    sheet_entry_data.push_back(0);  // worksheet
    put_short_string(sheet_entry_data, sheet_name);
    const std::size_t sheet_entry_offset = globals.size();
    record(globals, kBoundSheet, sheet_entry_data);

    SstBuilder sst;
    sst.sst_offset = globals.size();
    sst.bucket = std::max<std::size_t>(8, strings.size() / 128 + 1);
    put32(sst.current, static_cast<std::uint32_t>(total));
    put32(sst.current, static_cast<std::uint32_t>(strings.size()));
    for (std::size_t i = 0; i < strings.size(); ++i) sst.add(i, strings[i]);
    sst.flush();
    globals += sst.records;
    {
        std::string d;
        put16(d, static_cast<std::uint32_t>(sst.bucket));
        d += sst.ext;
        record(globals, kExtSst, d);
    }
    record(globals, kEof, {});

    // The sheet's BOF position goes into BOUNDSHEET (after its 4-byte header).
    const std::uint32_t sheet_offset = static_cast<std::uint32_t>(globals.size());
    for (int i = 0; i < 4; ++i)
        globals[sheet_entry_offset + 4 + i] = static_cast<char>((sheet_offset >> (8 * i)) & 0xFF);

    std::string stream = std::move(globals);
    record(stream, kBof, bof(0x0010));
    {
        std::string d;
        put32(d, 0);
        put32(d, static_cast<std::uint32_t>(rows.size()));  // last row + 1
        put16(d, 0);
        put16(d, static_cast<std::uint32_t>(columns));      // last column + 1
        put16(d, 0);
        record(stream, kDimensions, d);
    }
    {
        std::string d;
        put16(d, 0x06B6);  // grid, headers, zeros, outline, selected, shown in page view
        put16(d, 0);
        put16(d, 0);
        put16(d, 0x40);    // automatic grid colour
        put16(d, 0);
        put16(d, 0);
        put16(d, 0);
        put32(d, 0);
        record(stream, kWindow2, d);
    }
    stream += cells;
    record(stream, kEof, {});
    if (stream.size() < kMinWorkbookStream) stream.resize(kMinWorkbookStream, '\0');

    static std::once_flag gsf_ready;
    std::call_once(gsf_ready, [] { gsf_init(); });
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* container = gsf_outfile_msole_new(memory);
    std::string result;
    if (container) {
        GsfOutput* workbook = gsf_outfile_new_child(container, "Workbook", FALSE);
        bool ok = workbook != nullptr &&
                  gsf_output_write(workbook, stream.size(),
                                   reinterpret_cast<const guint8*>(stream.data()));
        if (workbook) {
            ok = gsf_output_close(workbook) && ok;
            g_object_unref(workbook);
        }
        ok = gsf_output_close(GSF_OUTPUT(container)) && ok;
        g_object_unref(container);
        if (ok) {
            const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
            const gsf_off_t size = gsf_output_size(memory);
            if (bytes && size > 0) result.assign(reinterpret_cast<const char*>(bytes), std::size_t(size));
        }
    }
    if (!gsf_output_is_closed(memory)) gsf_output_close(memory);
    g_object_unref(memory);
    return result;
}

bool replace_file_atomically(const std::string& native_path, std::string_view bytes) {
    if (native_path.empty() || native_path.back() == '/') return false;
    const std::size_t slash = native_path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : native_path.substr(0, slash);

    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string part;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "/.xls-%016llx.part",
                      static_cast<unsigned long long>(random()));
        part = folder + name;
        fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += std::size_t(n);
    }
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(part.c_str(), native_path.c_str()) == 0;
    if (!ok) ::unlink(part.c_str());
    return ok;
}

}  // namespace platform::db
