#pragma once
// The report list view's rows: a flat item model over compact row storage, so that lists of
// hundreds of thousands of rows stay small and go in with one insert. GUI thread only.

#include <QAbstractTableModel>
#include <QPersistentModelIndex>
#include <QTreeView>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/runtime.h"
#include "platform/runtime/window_template.h"

namespace platform::ui::detail {

class ListModel : public QAbstractTableModel {
  public:
    ListModel(const std::vector<ColumnTemplate>& columns, bool check_boxes, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    int row_count() const { return static_cast<int>(rows_.size()); }
    int column_count() const { return static_cast<int>(columns_.size()); }
    std::string column_title(int column) const;  // GBK; empty outside the columns
    Align column_align(int column) const;

    int insert_row(int at);  // -1 or past the end: appended; the new row's index
    // One insert for all rows; cells beyond the columns are dropped. The rows added.
    int append_rows(const ListViewRows& rows);
    void clear();

    // Cells hold what reading them back gives: GBK as the list shows it.
    std::string cell(int row, int column) const;  // empty for a missing row or column
    bool set_cell(int row, int column, std::string_view text);
    bool checked(int row) const;
    bool set_checked(int row, bool checked);

    // Scrolls `view` to the row when the events run next: scrolling lays out every row, and a
    // capture asks for it after each row it adds. The last row asked for wins; a row that is
    // gone by then (the list was cleared) is not scrolled to.
    void ensure_visible_soon(QTreeView* view, int row);

  private:
    // Cells 0.. of a row back to back, each its length (7 bits a byte, high bit: more) and
    // its bytes; cells past the last one stored are empty.
    struct Row {
        std::string cells;
        bool checked = false;
    };
    bool valid(int row, int column) const;

    struct Column {
        QString title;
        Qt::Alignment align;
        Align runtime_align = Align::left;
    };
    std::vector<Column> columns_;
    bool check_boxes_;
    std::vector<Row> rows_;
    QPersistentModelIndex pending_visible_;
    bool scroll_posted_ = false;
};

// The list view widget's model; null for any other widget.
ListModel* list_model(QWidget* widget);

}  // namespace platform::ui::detail
