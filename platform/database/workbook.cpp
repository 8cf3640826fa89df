#include "platform/database/workbook.h"

#include <fcntl.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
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
    d.push_back(0);  // no underline
    d.push_back(0);  // family
    d.push_back(0);  // character set
    d.push_back(0);
    put_short_string(d, u"Arial");
    return d;
}

std::string xf(bool style) {
    std::string d;
    put16(d, 0);                        // font 0
    put16(d, 0);                        // format "General"
    put16(d, style ? 0xFFF5 : 0x0001);  // locked; style formats have no parent
    d.push_back(0x20);                  // bottom aligned
    d.push_back(0);
    d.push_back(0);
    d.push_back(static_cast<char>(style ? 0xF4 : 0x00));
    put32(d, 0);  // no borders
    put32(d, 0);
    put16(d, 0x20C0);  // automatic fill colours
    return d;
}

// Where the workbook stream goes: a child stream of the container, written in large pieces;
// without one only the bytes are counted.
class StreamOut {
  public:
    explicit StreamOut(GsfOutput* out = nullptr) : out_(out) {}
    void put(std::string_view data) {
        written_ += data.size();
        if (!out_) return;
        buffer_.append(data);
        if (buffer_.size() >= kChunk) flush();
    }
    bool flush() {
        if (out_ && ok_ && !buffer_.empty())
            ok_ = gsf_output_write(out_, buffer_.size(),
                                   reinterpret_cast<const guint8*>(buffer_.data()));
        buffer_.clear();
        return ok_;
    }
    std::size_t written() const { return written_; }

  private:
    static constexpr std::size_t kChunk = std::size_t{1} << 16;
    GsfOutput* out_;
    std::string buffer_;
    std::size_t written_ = 0;
    bool ok_ = true;
};

// Shared strings: SST plus CONTINUE records, and EXTSST over them. `sst_offset` is where the
// SST record starts in the stream (EXTSST holds absolute positions).
struct SstWriter {
    explicit SstWriter(StreamOut& sink) : out(sink) {}
    StreamOut& out;
    std::size_t sst_offset = 0;
    std::size_t bucket = 8;
    std::size_t emitted = 0;  // bytes of the complete records written so far
    std::string current;      // data of the record being filled
    std::string ext;          // EXTSST entries

    std::size_t current_start() const { return sst_offset + emitted; }
    void flush() {
        std::string r;
        record(r, emitted == 0 ? kSst : kContinue, current);
        out.put(r);
        emitted += r.size();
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

// The workbook globals from BOF up to and including BOUNDSHEET (its sheet position filled in).
std::string globals_head(std::u16string_view sheet_name, std::uint32_t sheet_offset) {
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
    std::string sheet_entry;
    put32(sheet_entry, sheet_offset);  // the sheet's BOF position in the stream
    sheet_entry.push_back(0);          // visible
    sheet_entry.push_back(0);          // worksheet
    put_short_string(sheet_entry, sheet_name);
    record(globals, kBoundSheet, sheet_entry);
    return globals;
}

// The arena of the distinct texts: blocks that never move, so views into them stay valid.
class TextArena {
  public:
    std::u16string_view keep(std::u16string_view s) {
        if (s.size() > left_) {
            const std::size_t size = std::max(kBlock, s.size());
            blocks_.push_back(std::make_unique<char16_t[]>(size));
            next_ = blocks_.back().get();
            left_ = size;
        }
        std::copy(s.begin(), s.end(), next_);
        const std::u16string_view kept(next_, s.size());
        next_ += s.size();
        left_ -= s.size();
        return kept;
    }

  private:
    static constexpr std::size_t kBlock = std::size_t{1} << 19;  // 1 MB of units
    std::vector<std::unique_ptr<char16_t[]>> blocks_;
    char16_t* next_ = nullptr;
    std::size_t left_ = 0;
};

// The container (a compound document) with the stream "Workbook" over `sink`, filled by
// `fill`; the container closes `sink`'s contents but not the object.
template <class Fill>
bool write_container(GsfOutput* sink, Fill&& fill) {
    static std::once_flag gsf_ready;
    std::call_once(gsf_ready, [] { gsf_init(); });
    GsfOutfile* container = gsf_outfile_msole_new(sink);
    if (!container) return false;
    GsfOutput* workbook = gsf_outfile_new_child(container, "Workbook", FALSE);
    bool ok = workbook != nullptr;
    if (workbook) {
        ok = fill(workbook) && ok;
        ok = gsf_output_close(workbook) && ok;
        g_object_unref(workbook);
    }
    ok = gsf_output_close(GSF_OUTPUT(container)) && ok;
    g_object_unref(container);
    return ok;
}

// A new file beside `native_path`, filled by `fill` and renamed over the old one only when
// everything went well; otherwise it is removed.
bool write_new_file(const std::string& native_path, const std::function<bool(int fd)>& fill) {
    if (native_path.empty() || native_path.back() == '/') return false;
    const std::size_t slash = native_path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : native_path.substr(0, slash);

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
    bool ok = fill(fd);
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(part.c_str(), native_path.c_str()) == 0;
    if (!ok) ::unlink(part.c_str());
    return ok;
}

}  // namespace

struct Excel8SheetWriter::Impl {
    std::u16string sheet_name;
    bool ok = true;
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::size_t cell_count = 0;  // non-empty cells
    TextArena arena;
    std::vector<std::u16string_view> strings;  // distinct texts in first-use order
    std::unordered_map<std::u16string_view, std::uint32_t> index_of;
    std::string cells;  // a LABELSST record per non-empty cell

    // The workbook stream into `out` (null: only counted).
    bool write_stream(GsfOutput* out) const;
};

Excel8SheetWriter::Excel8SheetWriter(std::u16string_view sheet_name)
    : impl_(std::make_unique<Impl>()) {
    impl_->sheet_name = sheet_name;
    impl_->ok = excel8_sheet_name_is_valid(sheet_name);
}

Excel8SheetWriter::~Excel8SheetWriter() = default;

bool Excel8SheetWriter::ok() const { return impl_->ok; }

bool Excel8SheetWriter::add_row(std::span<const std::u16string_view> row) {
    Impl& d = *impl_;
    if (!d.ok) return false;
    if (d.rows >= kExcel8MaxRows || row.size() > kExcel8MaxColumns) return d.ok = false;
    for (const std::u16string_view text : row)
        if (text.size() > kExcel8MaxCellLength) return d.ok = false;
    const std::size_t r = d.rows++;
    d.columns = std::max(d.columns, row.size());
    for (std::size_t c = 0; c < row.size(); ++c) {
        const std::u16string_view text = row[c];
        if (text.empty()) continue;
        auto it = d.index_of.find(text);
        if (it == d.index_of.end()) {
            const std::u16string_view kept = d.arena.keep(text);
            it = d.index_of.emplace(kept, static_cast<std::uint32_t>(d.strings.size())).first;
            d.strings.push_back(kept);
        }
        ++d.cell_count;
        std::string data;
        put16(data, static_cast<std::uint32_t>(r));
        put16(data, static_cast<std::uint32_t>(c));
        put16(data, kCellXf);
        put32(data, it->second);
        record(d.cells, kLabelSst, data);
    }
    return true;
}

bool Excel8SheetWriter::Impl::write_stream(GsfOutput* target) const {
    const std::size_t head_size = globals_head(sheet_name, 0).size();
    const std::size_t bucket = std::max<std::size_t>(8, strings.size() / 128 + 1);
    auto shared_strings = [&](SstWriter& sst) {
        sst.sst_offset = head_size;
        sst.bucket = bucket;
        put32(sst.current, static_cast<std::uint32_t>(cell_count));
        put32(sst.current, static_cast<std::uint32_t>(strings.size()));
        for (std::size_t i = 0; i < strings.size(); ++i) sst.add(i, strings[i]);
        sst.flush();
    };
    // The shared strings' size and their index first, as the sheet's position depends on it.
    StreamOut counter;
    SstWriter measured(counter);
    shared_strings(measured);
    const std::string ext = measured.ext;
    const std::size_t sheet_offset = head_size + measured.emitted + (4 + 2 + ext.size()) + 4;

    StreamOut out(target);
    out.put(globals_head(sheet_name, static_cast<std::uint32_t>(sheet_offset)));
    SstWriter sst(out);
    shared_strings(sst);
    {
        std::string r;
        std::string d;
        put16(d, static_cast<std::uint32_t>(bucket));
        d += ext;
        record(r, kExtSst, d);
        record(r, kEof, {});
        out.put(r);
    }

    std::string sheet_head;
    record(sheet_head, kBof, bof(0x0010));
    {
        std::string d;
        put32(d, 0);
        put32(d, static_cast<std::uint32_t>(rows));  // last row + 1
        put16(d, 0);
        put16(d, static_cast<std::uint32_t>(columns));  // last column + 1
        put16(d, 0);
        record(sheet_head, kDimensions, d);
    }
    {
        std::string d;
        put16(d, 0x06B6);  // grid, headers, zeros, outline, selected, shown in page view
        put16(d, 0);
        put16(d, 0);
        put16(d, 0x40);  // automatic grid colour
        put16(d, 0);
        put16(d, 0);
        put16(d, 0);
        put32(d, 0);
        record(sheet_head, kWindow2, d);
    }
    out.put(sheet_head);
    out.put(cells);
    {
        std::string r;
        record(r, kEof, {});
        out.put(r);
    }
    if (out.written() < kMinWorkbookStream)
        out.put(std::string(kMinWorkbookStream - out.written(), '\0'));
    return out.flush();
}

std::string Excel8SheetWriter::bytes() const {
    if (!impl_->ok) return {};
    GsfOutput* memory = gsf_output_memory_new();
    std::string result;
    const bool ok =
        write_container(memory, [&](GsfOutput* workbook) { return impl_->write_stream(workbook); });
    if (ok) {
        const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
        const gsf_off_t size = gsf_output_size(memory);
        if (data && size > 0) result.assign(reinterpret_cast<const char*>(data), std::size_t(size));
    }
    if (!gsf_output_is_closed(memory)) gsf_output_close(memory);
    g_object_unref(memory);
    return result;
}

bool Excel8SheetWriter::write_file(const std::string& native_path) const {
    if (!impl_->ok) return false;
    return write_new_file(native_path, [&](int fd) {
        // The container seeks back to its header at the end, so it writes through a stdio file.
        const int own = ::dup(fd);
        FILE* file = own < 0 ? nullptr : ::fdopen(own, "wb");
        if (!file) {
            if (own >= 0) ::close(own);
            return false;
        }
        GsfOutput* sink = gsf_output_stdio_new_FILE(native_path.c_str(), file, TRUE);
        bool ok = sink != nullptr && write_container(sink, [&](GsfOutput* workbook) {
                      return impl_->write_stream(workbook);
                  });
        if (sink) {
            if (!gsf_output_is_closed(sink)) ok = gsf_output_close(sink) && ok;
            g_object_unref(sink);
        }
        ok = std::fflush(file) == 0 && ok;
        ok = std::fclose(file) == 0 && ok;
        return ok;
    });
}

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
    Excel8SheetWriter writer(sheet_name);
    std::vector<std::u16string_view> views;
    for (const auto& row : rows) {
        views.assign(row.begin(), row.end());
        if (!writer.add_row(views)) return {};
    }
    return writer.bytes();
}

bool replace_file_atomically(const std::string& native_path, std::string_view bytes) {
    return write_new_file(native_path, [&](int fd) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += std::size_t(n);
        }
        return true;
    });
}

}  // namespace platform::db
