// Text-file import into the result list.
#include "collector/exchange/import.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "collector/state/gbk.h"
#include "collector/state/log.h"
#include "collector/state/window.h"
#include "platform/system/system.h"
#include "platform/text/encoding.h"
#include "platform/text/text.h"

namespace quivero {

namespace ui = platform::ui;
namespace sys = platform::sys;
namespace ptext = platform::text;

namespace {

std::int64_t tick_count() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void import_from_dialog(int max_fields) {
    const ui::ControlRef dialog = main_control("通用对话框1");
    ui::set_common_dialog_initial_folder(dialog, sys::run_folder());
    ui::set_common_dialog_filter(dialog, "TXT|*.txt");
    if (!ui::open_common_dialog(dialog)) return;
    import_text_file_to_list(main_control("超级列表框1"), ui::common_dialog_file_name(dialog), {},
                             "----", max_fields);
}

// Reads one zero-terminated text at `pos`; false when the block ends first.
bool read_text(std::string_view block, std::size_t& pos, std::string_view& out) {
    const std::size_t end = block.find('\0', pos);
    if (end == std::string_view::npos) return false;
    out = block.substr(pos, end - pos);
    pos = end + 1;
    return true;
}

std::u16string utf16_units(std::string_view bytes, bool little_endian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(bytes[little_endian ? i : i + 1]);
        const auto hi = static_cast<unsigned char>(bytes[little_endian ? i + 1 : i]);
        units.push_back(static_cast<char16_t>(lo | (hi << 8)));
    }
    return units;
}

}  // namespace

void menu_import_work_links() { import_from_dialog(2); }
void menu_import_work_ids() { import_from_dialog(1); }
void menu_import_work_uris() { import_from_dialog(2); }

std::string list_item_record(char kind, std::string_view text) {
    std::string record;
    record.reserve(text.size() + 19);
    record.push_back(kind);
    record.append(8, '\xFF');
    record.append(8, '\0');
    for (char c : text) {
        if (c != '\0') record.push_back(c);
    }
    record.push_back('\0');
    record.push_back('\0');
    return record;
}

std::string build_row_cells(std::string_view line, std::string_view separator, int max_fields,
                            bool first_as_row) {
    std::string cells;
    bool first = true;
    for (const std::string& field : ptext::split_text(line, separator, std::max(1, max_fields))) {
        cells += list_item_record(first && first_as_row ? kRowRecord : kCellRecord, field);
        first = false;
    }
    return cells;
}

namespace {

// Adds the records of a block to `rows`: a row record starts a row (its text is column 0),
// each cell record is the next cell of the current row. A cell before any row, an unknown kind
// or a cut-off record ends the walk (false). `in_row`: a row was started before the block.
bool add_block_records(std::string_view block, ui::ListViewRows& rows, bool in_row) {
    constexpr std::size_t kFixed = 17;  // kind byte and the 16 bytes after it
    std::size_t pos = 0;
    while (pos < block.size()) {
        const char kind = block[pos];
        if ((kind != kRowRecord && kind != kCellRecord) || block.size() - pos < kFixed)
            return false;
        std::size_t next = pos + kFixed;
        std::string_view first, second;
        if (!read_text(block, next, first) || !read_text(block, next, second)) return false;
        if (kind == kRowRecord) {
            rows.add_row();
            in_row = true;
        } else if (!in_row) {
            return false;
        }
        rows.add_cell(first);
        pos = next;
    }
    return true;
}

}  // namespace

int append_list_item_block(ui::ControlRef list, std::string_view block) {
    ui::ListViewRows rows;
    add_block_records(block, rows, false);
    return ui::list_view_append_rows(list, rows);
}

std::vector<std::string_view> split_import_lines(std::string_view content, std::size_t max_lines) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < content.size() && lines.size() < max_lines) {
        const std::size_t end = content.find("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(content.substr(start));
            break;
        }
        lines.push_back(content.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string import_bytes_as_gbk(std::string bytes) {
    const std::string_view b = bytes;
    if (b.starts_with("\xEF\xBB\xBF")) return ptext::utf8_to_gbk(b.substr(3));
    if (b.starts_with("\xFF\xFE")) return ptext::utf16_to_gbk(utf16_units(b.substr(2), true));
    if (b.starts_with("\xFE\xFF")) return ptext::utf16_to_gbk(utf16_units(b.substr(2), false));
    return bytes;
}

void import_text_file_to_list(ui::ControlRef list, std::string_view path, std::string_view text,
                              std::string_view separator, int max_fields, bool append,
                              ImportTimes* times) {
    const std::int64_t start = tick_count();
    max_fields = std::max(1, max_fields);

    std::string content;
    if (!path.empty()) {
        std::string bytes;
        if (sys::read_file(path, bytes, kImportFileMaxBytes)) {
            content = import_bytes_as_gbk(std::move(bytes));
        } else {
            std::error_code ec;
            const std::filesystem::path native = sys::native_path(path);
            if (std::filesystem::is_regular_file(native, ec) &&
                std::filesystem::file_size(native, ec) > kImportFileMaxBytes && !ec) {
                const long long megabytes = static_cast<long long>(kImportFileMaxBytes >> 20);
                log_line(gbk("导入失败，文件超过") + ptext::to_text(megabytes) + "MB");
            }
        }
    } else {
        content.assign(text);
    }
    std::vector<std::string_view> lines = split_import_lines(content, kImportMaxLines + 1);
    if (lines.size() > kImportMaxLines) {
        lines.clear();
        const long long most = static_cast<long long>(kImportMaxLines);
        log_line(gbk("导入失败，超过") + ptext::to_text(most) + gbk("行"));
    }

    // Built in batches with the window kept alive between them: each line's cell records back
    // to back. The numbers wait for the write, because they depend on the rows the list holds
    // then.
    std::string built;
    std::vector<std::size_t> line_end(lines.size());
    std::size_t position = 0;
    while (position < lines.size()) {
        const std::size_t batch = std::min(kImportBatchLines, lines.size() - position);
        for (std::size_t i = position; i < position + batch; ++i) {
            built += build_row_cells(lines[i], separator, max_fields);
            line_end[i] = built.size();
        }
        position += batch;
        ui::process_pending_events();
    }
    lines.clear();
    std::string().swap(content);
    const std::int64_t building_done = tick_count();

    // From here on no events run, so the numbers and the rows written stay consistent.
    if (!append) ui::list_view_delete_all_rows(list);
    if (!line_end.empty()) {
        const long long existing = ui::list_view_row_count(list);
        ui::ListViewRows rows;
        std::size_t begin = 0;
        for (std::size_t i = 0; i < line_end.size(); ++i) {
            rows.add_row();
            rows.add_cell(ptext::to_text(existing + static_cast<long long>(i) + 1));
            add_block_records(std::string_view(built).substr(begin, line_end[i] - begin), rows,
                              true);
            begin = line_end[i];
        }
        std::string().swap(built);
        std::vector<std::size_t>().swap(line_end);
        // One insert for the whole block, the list hidden meanwhile.
        const bool was_visible = ui::control_visible(list);
        ui::set_control_visible(list, false);
        ui::list_view_append_rows(list, rows);
        ui::set_control_visible(list, was_visible);
    }
    if (times) {
        times->building_ms = building_done - start;
        times->total_ms = tick_count() - start;
    }
}

}  // namespace quivero
