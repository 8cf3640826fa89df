/*
 * Copies a list control, cells as text, into an .xls workbook by way of a temporary Access
 * database. The menu handler derives a file name and calls the export, which loads a hidden
 * window, builds table tmp from the column titles, inserts the rows and has the database copy that
 * table out. The window's closing handler reaches the database unit only through g_database, which
 * also marks an export as running. Once that pointer is set, each way out goes through finish, so
 * the connection, window and unit are released in one order.
 */
#include "collector/exchange/export.h"

#include <memory>
#include <string>
#include <vector>

#include "collector/state/gbk.h"
#include "collector/state/globals.h"
#include "collector/state/log.h"
#include "collector/state/window.h"
#include "collector/text/file_names.h"
#include "platform/database/database.h"
#include "platform/system/system.h"
#include "platform/text/encoding.h"
#include "platform/text/text.h"

namespace quivero {

namespace ui = platform::ui;
namespace db = platform::db;

namespace {

// 外部数据库1 of the loaded ExportDbWindow; null while no export runs (GUI thread).
db::ExternalDatabase* g_database = nullptr;

// A file name holds at most 255 bytes (UTF-8 on this system), ".xls" included.
constexpr std::size_t kMaxFileNameBytes = 255;

// Ends the export: the connection closed, the window's close request made (its handler
// closes the unit once more), the unit gone with its temporary folder.
bool finish(std::unique_ptr<db::ExternalDatabase>& database, ui::WindowId window, bool result) {
    // g_database must still be set while the window closes, because the closing handler reads it,
    // and must be null before the unit is destroyed, or it would dangle.
    db::db_close(*database);
    if (window != 0) ui::close_window(window);
    g_database = nullptr;
    database.reset();
    return result;
}

}  // namespace

// Walks the name by whole GBK characters, since "]" can also be the second byte of a two-byte
// character and must stay there.
std::string export_base_name(std::string_view export_name) {
    namespace pt = platform::text;
    const std::string cleaned = remove_forbidden_name_characters(export_name);
    std::string base;
    std::size_t utf8_bytes = 0;
    for (std::size_t i = 0; i < cleaned.size();) {
        const std::size_t length = pt::character_length(cleaned, i);
        const std::string_view character = std::string_view(cleaned).substr(i, length);
        i += length;
        // "]" and ";" would end the database part of the copy statement.
        if (character == "]" || character == ";") continue;
        const std::size_t size = pt::gbk_to_utf8(character).size();
        // The 4 is ".xls". With characters of 3 UTF-8 bytes, 83 fit (249 + 4 = 253); the 84th
        // would give 256 and ends the loop.
        if (utf8_bytes + size + 4 > kMaxFileNameBytes) break;
        utf8_bytes += size;
        base.append(character);
    }
    // A name made up only of dropped characters ends up empty and takes the default.
    return base.empty() ? gbk("导出") : base;
}

void db_window_created() {}

void db_window_destroyed() {
    // Null when the window closes outside an export; then there is nothing to close.
    if (g_database) db::db_close(*g_database);
}

const ui::WindowTemplate& export_db_window_template() {
    static const ui::WindowTemplate window = [] {
        ui::WindowTemplate w;
        w.name = "ExportDbWindow";
        w.width = 0;
        w.height = 0;
        w.events = {{ui::Event::created, ui::bind(db_window_created)},
                    {ui::Event::closing, ui::bind(db_window_destroyed)}};
        return w;
    }();
    return window;
}

bool export_list_to_xls(ui::ControlRef list, std::string_view workbook_path,
                        std::string_view sheet_name, const ExportProgress& progress) {
    if (g_database) return false;  // one export at a time
    auto database = std::make_unique<db::ExternalDatabase>();
    g_database = database.get();
    const ui::WindowId window = ui::load_window(export_db_window_template());
    if (window == 0) return finish(database, window, false);
    ui::set_control_visible(ui::window_ref(window), false);
    db::db_close(*database);

    const std::string temporary = db::db_create_temporary_file(*database, "db.tmp");
    if (temporary.empty()) return finish(database, window, false);

    // Names come from the list's own column titles; values are always bound, never spliced.
    std::string insert_list, definition_list, marks;
    // For titles A and B the marks become "?,?", and each definition is the quoted title followed
    // by " text". The three lists keep the same column order, which the bound values rely on.
    const int columns = ui::list_view_column_count(list);
    for (int c = 0; c < columns; ++c) {
        const std::string name = db::db_quote_identifier(ui::list_view_column_title(list, c));
        if (c > 0) {
            insert_list += ",";
            definition_list += ",";
            marks += ",";
        }
        insert_list += name;
        definition_list += name + " text";
        marks += "?";
    }

    if (!db::db_open_access_file(*database, temporary)) return finish(database, window, false);
    // The result is ignored on purpose: a missing tmp table must not end the export.
    db::db_execute_sql(*database, "drop table tmp");
    if (!db::db_execute_sql(*database, "create table tmp (" + definition_list + ")"))
        return finish(database, window, false);

    const int rows = ui::list_view_row_count(list);
    // Stage 12 reports the row total once; stage 13 reports the number of rows inserted so far.
    if (progress) progress(12, rows);
    db::db_begin_transaction(*database);
    const std::string insert = "insert into tmp (" + insert_list + ") values (" + marks + ")";
    std::vector<std::string> values(static_cast<std::size_t>(columns));
    for (int r = 0; r < rows; ++r) {
        // Workers may write cells meanwhile: each cell is read once, here.
        for (int c = 0; c < columns; ++c) values[std::size_t(c)] = ui::list_view_cell(list, r, c);
        if (!db::db_execute_sql(*database, insert, values)) return finish(database, window, false);
        if (progress) progress(13, r + 1);
    }
    // Runs before the commit on the same connection that inserted the rows.
    if (!db::db_copy_table_to_excel8(*database, "tmp", workbook_path, sheet_name))
        return finish(database, window, false);
    db::db_commit_transaction(*database);
    return finish(database, window, true);
}

void menu_export_all() {
    QuiveroGlobals& g = globals();
    // The default is stored in the global, so it stays the export name afterwards.
    if (g.export_name.empty()) g.export_name = gbk("导出");
    const std::string base = export_base_name(g.export_name);
    const std::string path = platform::sys::run_folder() + "/" + base + ".xls";
    if (export_list_to_xls(main_control("超级列表框1"), path))
        log_line(gbk("导出完成：") + base + ".xls");
    else
        log_line(gbk("导出失败"));
}

}  // namespace quivero
