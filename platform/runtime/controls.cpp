// Control commands: texts, states, edit boxes, check and combo boxes, timers, list views,
// picture boxes and the open-file dialog. Every command runs on the GUI thread (marshalled
// from workers) and gives the neutral value once its window is closing.

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTreeView>
#include <algorithm>

#include "platform/image/image.h"
#include "platform/runtime/internal.h"
#include "platform/runtime/list_model.h"
#include "platform/system/system.h"
#include "platform/text/encoding.h"

namespace platform::ui {
namespace detail {

void list_select_row(QTreeView* view, int row) {
    QAbstractItemModel* model = view->model();
    if (!model || row < 0 || row >= model->rowCount()) {
        view->clearSelection();
        view->setCurrentIndex(QModelIndex());
        return;
    }
    const QModelIndex index = model->index(row, 0);
    view->setCurrentIndex(index);
    view->selectionModel()->select(index,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int list_current_row(QTreeView* view) {
    const QItemSelectionModel* selection = view->selectionModel();
    if (!selection) return -1;
    const QModelIndexList rows = selection->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

std::string edit_text_in(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool show_picture(ControlRec& cr, std::string_view encoded) {
    auto* label = qobject_cast<QLabel*>(cr.widget.data());
    if (!label) return false;
    const image::Picture picture = image::decode_picture(encoded);
    if (picture.empty()) {
        label->clear();
        cr.has_picture = false;
        return false;
    }
    const QImage view(picture.rgba.data(), picture.width, picture.height, picture.width * 4,
                      QImage::Format_RGBA8888);
    QPixmap pixmap = QPixmap::fromImage(view.copy());
    // Larger pictures are fitted into the box; smaller ones keep their size.
    const QSize box = label->size();
    if (box.width() > 0 && box.height() > 0 &&
        (pixmap.width() > box.width() || pixmap.height() > box.height()))
        pixmap = pixmap.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    label->setPixmap(pixmap);
    cr.has_picture = true;
    return true;
}

QString qt_filter(std::string_view runtime_filter_gbk) {
    const QStringList parts = from_gbk(runtime_filter_gbk).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << parts[i] + QStringLiteral(" (") + patterns.trimmed() + QStringLiteral(")");
    }
    return filters.join(QStringLiteral(";;"));
}

namespace {

QLineEdit* line_edit(ControlRec& c) {
    return c.tmpl.kind == ControlKind::edit_box ? qobject_cast<QLineEdit*>(c.widget.data())
                                                : nullptr;
}
QPlainTextEdit* multi_edit(ControlRec& c) {
    return c.tmpl.kind == ControlKind::edit_box ? qobject_cast<QPlainTextEdit*>(c.widget.data())
                                                : nullptr;
}
QTreeView* list_view(ControlRec& c) {
    return c.tmpl.kind == ControlKind::list_view ? qobject_cast<QTreeView*>(c.widget.data())
                                                 : nullptr;
}
ListModel* list_rows(ControlRec& c) {
    return c.tmpl.kind == ControlKind::list_view ? list_model(c.widget.data()) : nullptr;
}

// GBK bytes of text[from, to); in a multi-line box a line end is CR-LF (2 bytes).
int unit_bytes(const QString& s, qsizetype i, bool multi, qsizetype* step) {
    *step = 1;
    const QChar c = s[i];
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
        *step = 2;
        return 2;  // beyond the code page: "??"
    }
    if (c.unicode() < 0x80) return (multi && c == QLatin1Char('\n')) ? 2 : 1;
    return static_cast<int>(to_gbk(QString(c)).size());
}

int gbk_length(const QString& s, qsizetype from, qsizetype to, bool multi) {
    int bytes = 0;
    qsizetype step = 1;
    for (qsizetype i = std::max<qsizetype>(0, from); i < std::min(to, s.size()); i += step)
        bytes += unit_bytes(s, i, multi, &step);
    return bytes;
}

// The character index where `bytes` GBK bytes after `from` end.
qsizetype index_after_bytes(const QString& s, qsizetype from, int bytes, bool multi) {
    qsizetype i = from;
    int used = 0;
    while (i < s.size() && used < bytes) {
        qsizetype step = 1;
        used += unit_bytes(s, i, multi, &step);
        i += step;
    }
    return i;
}

}  // namespace
}  // namespace detail

using namespace detail;

std::string control_text(ControlRef ref) {
    return command(ref, std::string(), [&](WindowRec& w, ControlRec& c) -> std::string {
        if (ref.control == 0) return w.widget ? to_gbk(w.widget->windowTitle()) : std::string();
        QWidget* widget = c.widget;
        switch (c.tmpl.kind) {
            case ControlKind::browser:
                return text::utf8_to_gbk(c.tmpl.text);
            case ControlKind::common_dialog:
                return c.dialog_file;
            case ControlKind::timer:
            case ControlKind::list_view:
            case ControlKind::tab_control:
            case ControlKind::picture_box:
                return {};
            case ControlKind::status_bar: {
                auto* bar = dynamic_cast<StatusBar*>(widget);
                QLabel* part = bar ? bar->part(0) : nullptr;
                return part ? to_gbk(part->text()) : std::string();
            }
            default:
                break;
        }
        if (!widget) return {};
        if (auto* e = qobject_cast<QLineEdit*>(widget)) return to_gbk(e->text());
        if (auto* e = qobject_cast<QPlainTextEdit*>(widget)) {
            QString t = e->toPlainText();
            t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
            return to_gbk(t);
        }
        if (auto* g = qobject_cast<QGroupBox*>(widget)) return to_gbk(g->title());
        if (auto* b = qobject_cast<QAbstractButton*>(widget)) return to_gbk(b->text());
        if (auto* l = qobject_cast<QLabel*>(widget)) return to_gbk(l->text());
        if (auto* cb = qobject_cast<QComboBox*>(widget)) return to_gbk(cb->currentText());
        return {};
    });
}

void set_control_text(ControlRef ref, std::string_view text) {
    command_void(ref, [&](WindowRec& w, ControlRec& c) {
        if (ref.control == 0) {
            if (w.widget) w.widget->setWindowTitle(from_gbk(text));
            return;
        }
        switch (c.tmpl.kind) {
            case ControlKind::browser:
                c.tmpl.text = text::gbk_to_utf8(text);
                return;
            case ControlKind::common_dialog:
                c.dialog_file = std::string(text);
                return;
            case ControlKind::timer:
            case ControlKind::list_view:
            case ControlKind::tab_control:
            case ControlKind::picture_box:
                return;
            case ControlKind::status_bar: {
                auto* bar = dynamic_cast<StatusBar*>(c.widget.data());
                if (QLabel* part = bar ? bar->part(0) : nullptr) part->setText(from_gbk(text));
                return;
            }
            default:
                break;
        }
        QWidget* widget = c.widget;
        if (!widget) return;
        if (auto* e = qobject_cast<QLineEdit*>(widget)) {
            e->setText(from_gbk(text));
        } else if (auto* e = qobject_cast<QPlainTextEdit*>(widget)) {
            e->setPlainText(from_gbk(edit_text_in(text)));
        } else if (auto* g = qobject_cast<QGroupBox*>(widget)) {
            g->setTitle(from_gbk(text));
        } else if (auto* b = qobject_cast<QAbstractButton*>(widget)) {
            b->setText(from_gbk(text));
        } else if (auto* l = qobject_cast<QLabel*>(widget)) {
            l->setText(from_gbk(text));
        } else if (auto* cb = qobject_cast<QComboBox*>(widget)) {
            // A drop-down list holds only its items: the text selects the matching one.
            const int i = cb->findText(from_gbk(text), Qt::MatchExactly);
            if (i >= 0) cb->setCurrentIndex(i);
        }
    });
}

bool control_disabled(ControlRef ref) {
    return command(ref, false, [&](WindowRec& w, ControlRec& c) {
        if (ref.control == 0) return w.widget && !w.widget->isEnabled();
        return c.widget && c.widget->testAttribute(Qt::WA_ForceDisabled);
    });
}

void set_control_disabled(ControlRef ref, bool disabled) {
    command_void(ref, [&](WindowRec& w, ControlRec& c) {
        QWidget* widget =
            ref.control == 0 ? static_cast<QWidget*>(w.widget.data()) : c.widget.data();
        if (widget) widget->setEnabled(!disabled);
    });
}

bool control_visible(ControlRef ref) {
    return command(ref, false, [&](WindowRec& w, ControlRec& c) {
        if (ref.control == 0) return w.widget && w.widget->isVisible();
        return c.widget && !c.widget->isHidden();
    });
}

void set_control_visible(ControlRef ref, bool visible) {
    command_void(ref, [&](WindowRec& w, ControlRec& c) {
        QWidget* widget =
            ref.control == 0 ? static_cast<QWidget*>(w.widget.data()) : c.widget.data();
        if (widget) widget->setVisible(visible);
    });
}

void set_focus(ControlRef ref) {
    command_void(ref, [&](WindowRec& w, ControlRec& c) {
        if (ref.control == 0) {
            if (w.widget) w.widget->activateWindow();
            return;
        }
        if (!c.widget) return;
        c.widget->setFocus(Qt::OtherFocusReason);
        // A window that is not shown yet takes it when it is shown.
        w.focus_request = c.widget;
    });
}

void edit_append_text(ControlRef ref, std::string_view text) {
    command_void(ref, [&](WindowRec&, ControlRec& c) {
        if (QPlainTextEdit* e = multi_edit(c)) {
            e->moveCursor(QTextCursor::End);
            e->insertPlainText(from_gbk(edit_text_in(text)));
            e->moveCursor(QTextCursor::End);
            e->ensureCursorVisible();
        } else if (QLineEdit* e = line_edit(c)) {
            e->setText(e->text() + from_gbk(text));
            e->end(false);
        }
    });
}

int edit_box_selection_start(ControlRef ref) {
    return command(ref, 0, [&](WindowRec&, ControlRec& c) {
        if (QLineEdit* e = line_edit(c)) {
            const int start = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
            return gbk_length(e->text(), 0, start, false);
        }
        if (QPlainTextEdit* e = multi_edit(c))
            return gbk_length(e->toPlainText(), 0, e->textCursor().selectionStart(), true);
        return 0;
    });
}

int edit_box_selection_length(ControlRef ref) {
    return command(ref, 0, [&](WindowRec&, ControlRec& c) {
        if (QLineEdit* e = line_edit(c)) {
            if (!e->hasSelectedText()) return 0;
            const int start = e->selectionStart();
            return gbk_length(e->text(), start, start + e->selectedText().size(), false);
        }
        if (QPlainTextEdit* e = multi_edit(c)) {
            const QTextCursor cursor = e->textCursor();
            return gbk_length(e->toPlainText(), cursor.selectionStart(), cursor.selectionEnd(),
                              true);
        }
        return 0;
    });
}

void set_edit_box_selection_length(ControlRef ref, int length) {
    command_void(ref, [&](WindowRec&, ControlRec& c) {
        if (QLineEdit* e = line_edit(c)) {
            if (length < 0) {
                e->selectAll();
                return;
            }
            const int start = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
            const qsizetype end = index_after_bytes(e->text(), start, length, false);
            e->setSelection(start, static_cast<int>(end - start));
        } else if (QPlainTextEdit* e = multi_edit(c)) {
            if (length < 0) {
                e->selectAll();
                return;
            }
            QTextCursor cursor = e->textCursor();
            const int start = cursor.selectionStart();
            const qsizetype end = index_after_bytes(e->toPlainText(), start, length, true);
            cursor.setPosition(start);
            cursor.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
            e->setTextCursor(cursor);
        }
    });
}

bool check_box_checked(ControlRef ref) {
    return command(ref, false, [&](WindowRec&, ControlRec& c) {
        auto* b = c.tmpl.kind == ControlKind::check_box
                      ? qobject_cast<QAbstractButton*>(c.widget.data())
                      : nullptr;
        return b && b->isChecked();
    });
}

void set_check_box_checked(ControlRef ref, bool checked) {
    command_void(ref, [&](WindowRec&, ControlRec& c) {
        auto* b = c.tmpl.kind == ControlKind::check_box
                      ? qobject_cast<QAbstractButton*>(c.widget.data())
                      : nullptr;
        if (b) b->setChecked(checked);
    });
}

int combo_box_current_index(ControlRef ref) {
    return command(ref, -1, [&](WindowRec&, ControlRec& c) {
        auto* cb = qobject_cast<QComboBox*>(c.widget.data());
        return cb ? cb->currentIndex() : -1;
    });
}

void set_combo_box_current_index(ControlRef ref, int index) {
    command_void(ref, [&](WindowRec&, ControlRec& c) {
        auto* cb = qobject_cast<QComboBox*>(c.widget.data());
        if (!cb) return;
        // Like the Windows combo box: an index outside the items clears the choice.
        cb->setCurrentIndex(index >= 0 && index < cb->count() ? index : -1);
    });
}

int timer_interval(ControlRef ref) {
    return command(ref, 0, [&](WindowRec&, ControlRec& c) {
        return c.tmpl.kind == ControlKind::timer ? c.interval : 0;
    });
}

void set_timer_interval(ControlRef ref, int milliseconds) {
    command_void(ref, [&](WindowRec&, ControlRec& c) {
        if (c.tmpl.kind != ControlKind::timer || !c.timer) return;
        c.interval = std::max(0, milliseconds);
        if (c.interval == 0) {
            c.timer->stop();
        } else {
            c.timer->start(c.interval);
        }
    });
}

int list_view_insert_row(ControlRef ref, int at) {
    return command(ref, -1, [&](WindowRec&, ControlRec& c) {
        ListModel* m = list_rows(c);
        return m ? m->insert_row(at) : -1;
    });
}

int list_view_append_rows(ControlRef ref, const ListViewRows& rows) {
    return command(ref, 0, [&](WindowRec&, ControlRec& c) {
        ListModel* m = list_rows(c);
        if (!m || rows.row_count() == 0) return 0;
        // One repaint for the whole block, when the events run again.
        QTreeView* v = list_view(c);
        const bool updates = v->updatesEnabled();
        v->setUpdatesEnabled(false);
        const int added = m->append_rows(rows);
        v->setUpdatesEnabled(updates);
        return added;
    });
}

void list_view_delete_all_rows(ControlRef ref) {
    command_void(ref, [&](WindowRec&, ControlRec& c) {
        if (ListModel* m = list_rows(c)) m->clear();
    });
}

int list_view_row_count(ControlRef ref) {
    return command(ref, 0, [&](WindowRec&, ControlRec& c) {
        ListModel* m = list_rows(c);
        return m ? m->row_count() : 0;
    });
}

std::string list_view_cell(ControlRef ref, int row, int column) {
    return command(ref, std::string(), [&](WindowRec&, ControlRec& c) -> std::string {
        ListModel* m = list_rows(c);
        return m ? m->cell(row, column) : std::string();
    });
}

bool list_view_set_cell(ControlRef ref, int row, int column, std::string_view text) {
    return command(ref, false, [&](WindowRec&, ControlRec& c) {
        ListModel* m = list_rows(c);
        return m && m->set_cell(row, column, text);
    });
}

bool list_view_checked(ControlRef ref, int row) {
    return command(ref, false, [&](WindowRec&, ControlRec& c) {
        ListModel* m = list_rows(c);
        return m && m->checked(row);
    });
}

bool list_view_set_checked(ControlRef ref, int row, bool checked) {
    return command(ref, false, [&](WindowRec&, ControlRec& c) {
        ListModel* m = list_rows(c);
        return m && m->set_checked(row, checked);
    });
}

int list_view_current_row(ControlRef ref) {
    return command(ref, -1, [&](WindowRec&, ControlRec& c) {
        QTreeView* v = list_view(c);
        return v ? list_current_row(v) : -1;
    });
}

void list_view_set_current_row(ControlRef ref, int row) {
    command_void(ref, [&](WindowRec&, ControlRec& c) {
        if (QTreeView* v = list_view(c)) list_select_row(v, row);
    });
}

void list_view_ensure_visible(ControlRef ref, int row) {
    command_void(ref, [&](WindowRec&, ControlRec& c) {
        if (ListModel* m = list_rows(c)) m->ensure_visible_soon(list_view(c), row);
    });
}

int list_view_column_count(ControlRef ref) {
    return command(ref, 0, [&](WindowRec&, ControlRec& c) {
        ListModel* m = list_rows(c);
        return m ? m->column_count() : 0;
    });
}

std::string list_view_column_title(ControlRef ref, int column) {
    return command(ref, std::string(), [&](WindowRec&, ControlRec& c) -> std::string {
        ListModel* m = list_rows(c);
        return m ? m->column_title(column) : std::string();
    });
}

bool picture_box_set_picture(ControlRef ref, std::string_view encoded) {
    return command(ref, false, [&](WindowRec&, ControlRec& c) {
        return c.tmpl.kind == ControlKind::picture_box && show_picture(c, encoded);
    });
}

void set_common_dialog_title(ControlRef ref, std::string_view title) {
    command_void(ref, [&](WindowRec&, ControlRec& c) { c.dialog_title = std::string(title); });
}

void set_common_dialog_filter(ControlRef ref, std::string_view filter) {
    command_void(ref, [&](WindowRec&, ControlRec& c) { c.dialog_filter = std::string(filter); });
}

void set_common_dialog_initial_folder(ControlRef ref, std::string_view folder) {
    command_void(ref, [&](WindowRec&, ControlRec& c) { c.dialog_folder = std::string(folder); });
}

bool open_common_dialog(ControlRef ref) {
    return command(ref, false, [&](WindowRec& w, ControlRec& c) {
        if (c.tmpl.kind != ControlKind::common_dialog) return false;
        std::string chosen;
        if (hooks().open_file) {
            auto responder = hooks().open_file;
            chosen = responder(
                testing::OpenFileRequest{c.dialog_title, c.dialog_filter, c.dialog_folder});
        } else {
            const QString folder = c.dialog_folder.empty()
                                       ? QDir::currentPath()
                                       : QString::fromStdString(sys::native_path(c.dialog_folder));
            QString path = QFileDialog::getOpenFileName(w.widget, from_gbk(c.dialog_title), folder,
                                                        qt_filter(c.dialog_filter));
            // Program paths are Windows-style: '\' separators.
            path.replace(QLatin1Char('/'), QLatin1Char('\\'));
            chosen = to_gbk(path);
        }
        if (chosen.empty() || !window_open(w)) return false;
        c.dialog_file = std::move(chosen);
        return true;
    });
}

std::string common_dialog_file_name(ControlRef ref) {
    return command(ref, std::string(), [&](WindowRec&, ControlRec& c) -> std::string {
        return c.tmpl.kind == ControlKind::common_dialog ? c.dialog_file : std::string();
    });
}

}  // namespace platform::ui
