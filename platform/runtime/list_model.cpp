/*
 * Packs list rows into few allocations and serves them to a Qt view. A caller fills the flat
 * buffers of ListViewRows, and append_rows encodes each of its rows into one length-prefixed
 * string that the model then owns. Reads by the view and by the program both go through cell(),
 * which walks those prefixes from the row's start, while set_cell rebuilds the whole string of its
 * row. Each change of rows, cells or ticks is announced through the model's signals, so an
 * attached view follows without being told separately.
 */
#include "platform/runtime/list_model.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <iterator>

#include "platform/runtime/internal.h"
#include "platform/text/encoding.h"

namespace platform::ui {

// Stores the index the next added cell will get. Two calls in a row store the same index twice,
// which makes the first of those rows empty.
void ListViewRows::add_row() { row_first_cell_.push_back(cell_end_.size()); }

void ListViewRows::add_cell(std::string_view text) {
    if (row_first_cell_.empty()) add_row();
    text_.append(text);
    // Recorded even for an empty text, so that cell still counts and later cells keep their
    // columns.
    cell_end_.push_back(text_.size());
}

std::size_t ListViewRows::cell_count(std::size_t row) const {
    if (row >= row_first_cell_.size()) return 0;
    // The row ends where the next one starts, the last row at the end of all cells. With first
    // cells {0, 2} and five cells, row 0 has 2 and row 1 has 3.
    const std::size_t end =
        row + 1 < row_first_cell_.size() ? row_first_cell_[row + 1] : cell_end_.size();
    return end - row_first_cell_[row];
}

std::string_view ListViewRows::cell(std::size_t row, std::size_t column) const {
    if (column >= cell_count(row)) return {};
    const std::size_t index = row_first_cell_[row] + column;
    // A cell starts where the one before it ended, even across rows: "ab" and "c" have ends 2 and
    // 3, so the second is byte 2 alone. The returned view points into text_ and lasts only until
    // the next add_cell or clear.
    const std::size_t begin = index == 0 ? 0 : cell_end_[index - 1];
    return std::string_view(text_).substr(begin, cell_end_[index] - begin);
}

void ListViewRows::clear() {
    // Swapping with a temporary gives the memory back; a plain clear() may keep the capacity.
    std::string().swap(text_);
    std::vector<std::size_t>().swap(cell_end_);
    std::vector<std::size_t>().swap(row_first_cell_);
}

namespace detail {
namespace {

bool is_ascii(std::string_view text) {
    // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and
    // pass as ASCII.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// What the list gives back for a text: bytes that are no GBK character read back as the
// list shows them. ASCII (IDs, addresses, numbers) is kept as it is without a conversion.
void append_shown_text(std::string& out, std::string_view text) {
    if (is_ascii(text)) {
        out.append(text);
    } else {
        out += text::utf16_to_gbk(text::gbk_to_utf16(text));
    }
}

// Writes the lowest 7 bits first: 300 becomes 0xAC 0x02. Zero still takes one byte, which is how
// an empty cell is stored.
void put_length(std::string& out, std::size_t n) {
    while (n >= 0x80) {
        out.push_back(static_cast<char>((n & 0x7F) | 0x80));
        n >>= 7;
    }
    out.push_back(static_cast<char>(n));
}

// Reads one stored length at `pos`; false at the end of the cells.
bool get_length(std::string_view cells, std::size_t& pos, std::size_t& n) {
    n = 0;
    for (int shift = 0; pos < cells.size(); shift += 7) {
        const auto b = static_cast<unsigned char>(cells[pos++]);
        // Reverses put_length: 0xAC 0x02 gives 44 + (2 << 7) = 300. On success `pos` is left on
        // the first byte of the cell's text.
        n |= std::size_t(b & 0x7F) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

// Appends one cell (its length and its shown text) to a row's cells.
void put_cell(std::string& cells, std::string_view text) {
    if (is_ascii(text)) {
        put_length(cells, text.size());
        cells.append(text);
        return;
    }
    std::string shown;
    append_shown_text(shown, text);
    // The length must be that of the converted text, since conversion can change the number of
    // bytes.
    put_length(cells, shown.size());
    cells += shown;
}

QString shown_string(std::string_view gbk) {
    if (is_ascii(gbk)) return QString::fromLatin1(gbk.data(), static_cast<qsizetype>(gbk.size()));
    return from_gbk(gbk);
}

}  // namespace

ListModel::ListModel(const std::vector<ColumnTemplate>& columns, bool check_boxes, QObject* parent)
    : QAbstractTableModel(parent), check_boxes_(check_boxes) {
    for (const ColumnTemplate& c : columns)
        columns_.push_back(Column{from_utf8(c.title), qt_align(c.align), c.align});
}

int ListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : row_count();
}

int ListModel::columnCount(const QModelIndex& parent) const {
    // Like a tree widget without columns: one unnamed column, its header hidden.
    return parent.isValid() ? 0 : std::max(1, column_count());
}

bool ListModel::valid(int row, int column) const {
    return row >= 0 && row < row_count() && column >= 0 && column < column_count();
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !valid(index.row(), index.column())) return {};
    switch (role) {
        case Qt::DisplayRole:
            return shown_string(cell(index.row(), index.column()));
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(columns_[std::size_t(index.column())].align);
        case Qt::CheckStateRole:
            // An invalid value makes the view draw no check box in this cell.
            if (!check_boxes_ || index.column() != 0) return {};
            return QVariant::fromValue(rows_[std::size_t(index.row())].checked ? Qt::Checked
                                                                               : Qt::Unchecked);
        default:
            return {};
    }
}

bool ListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only the user's tick of a check box comes here; the texts are the program's.
    if (role != Qt::CheckStateRole || !index.isValid() || !check_boxes_ || index.column() != 0)
        return false;
    return set_checked(index.row(), value.toInt() == Qt::Checked);
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (check_boxes_ && index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= column_count()) return {};
    const Column& c = columns_[std::size_t(section)];
    if (role == Qt::DisplayRole) return c.title;
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(c.align);
    return {};
}

std::string ListModel::column_title(int column) const {
    if (column < 0 || column >= column_count()) return {};
    return to_gbk(columns_[std::size_t(column)].title);
}

Align ListModel::column_align(int column) const {
    if (column < 0 || column >= column_count()) return Align::left;
    return columns_[std::size_t(column)].runtime_align;
}

int ListModel::insert_row(int at) {
    const int count = row_count();
    if (count == INT_MAX) return -1;
    // With 3 rows, -1 and 5 both become 3.
    const int index = (at < 0 || at > count) ? count : at;
    beginInsertRows({}, index, index);
    rows_.insert(rows_.begin() + index, Row{});
    endInsertRows();
    return index;
}

int ListModel::append_rows(const ListViewRows& rows) {
    const int first = row_count();
    const std::size_t n = std::min<std::size_t>(rows.row_count(), std::size_t(INT_MAX - first));
    // Leaves before beginInsertRows, which must not be given an empty range.
    if (n == 0) return 0;
    const std::size_t columns = std::size_t(column_count());
    // Rows are encoded here first, so between the begin and end calls finished strings are only
    // moved in.
    std::vector<Row> fresh(n);
    std::string built;
    for (std::size_t r = 0; r < n; ++r) {
        const std::size_t cells = std::min(rows.cell_count(r), columns);
        built.clear();
        for (std::size_t c = 0; c < cells; ++c) put_cell(built, rows.cell(r, c));
        fresh[r].cells = std::string(built);  // exactly as long as it needs: rows are many
    }
    beginInsertRows({}, first, first + static_cast<int>(n) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(fresh.begin()),
                 std::make_move_iterator(fresh.end()));
    endInsertRows();
    return static_cast<int>(n);
}

void ListModel::clear() {
    // The reset also invalidates persistent indexes, so a scroll still pending for a removed row
    // is dropped.
    beginResetModel();
    std::vector<Row>().swap(rows_);
    endResetModel();
}

std::string ListModel::cell(int row, int column) const {
    if (!valid(row, column)) return {};
    const std::string_view cells = rows_[std::size_t(row)].cells;
    std::size_t pos = 0, n = 0;
    // For cells stored as 2 "ab" 1 "c", column 1 skips "ab" and returns "c". Running out of stored
    // cells means the cell is empty.
    for (int c = 0;; ++c) {
        if (!get_length(cells, pos, n)) return {};
        if (c == column) return std::string(cells.substr(pos, n));
        pos += n;
    }
}

bool ListModel::set_cell(int row, int column, std::string_view text) {
    if (!valid(row, column)) return false;
    std::string& cells = rows_[std::size_t(row)].cells;
    std::size_t pos = 0, n = 0;
    int c = 0;
    // Stays an empty range at the end when the cell is not stored yet, so the new text is
    // appended.
    std::size_t begin = cells.size(), end = cells.size();
    while (c <= column) {
        const std::size_t at = pos;
        if (!get_length(cells, pos, n)) break;
        if (c == column) {
            // The range starts at the length prefix, because that is replaced along with the text.
            begin = at;
            end = pos + n;
        }
        pos += n;
        ++c;
    }
    std::string encoded;
    // Setting column 3 of a row with one stored cell writes two zero lengths, for columns 1 and 2.
    // If the cell was found, c is already past column and nothing is added.
    for (; c < column; ++c) put_length(encoded, 0);  // the empty cells before it
    put_cell(encoded, text);
    // A new string of the exact length, not a grown one: rows are many.
    std::string updated;
    updated.reserve(begin + encoded.size() + (cells.size() - end));
    updated.append(cells, 0, begin).append(encoded).append(cells, end);
    cells.swap(updated);
    const QModelIndex i = index(row, column);
    emit dataChanged(i, i, {Qt::DisplayRole});
    return true;
}

bool ListModel::checked(int row) const {
    return check_boxes_ && row >= 0 && row < row_count() && rows_[std::size_t(row)].checked;
}

bool ListModel::set_checked(int row, bool checked) {
    if (!check_boxes_ || row < 0 || row >= row_count()) return false;
    Row& r = rows_[std::size_t(row)];
    // An unchanged tick raises no signal but still returns true: the result says that the row can
    // be ticked, not that it changed.
    if (r.checked != checked) {
        r.checked = checked;
        const QModelIndex i = index(row, 0);
        emit dataChanged(i, i, {Qt::CheckStateRole});
    }
    return true;
}

void ListModel::ensure_visible_soon(QTreeView* view, int row) {
    if (row < 0 || row >= row_count()) return;
    // A persistent index keeps following its row if others are inserted above it before the timer
    // fires.
    pending_visible_ = QPersistentModelIndex(index(row, 0));
    if (scroll_posted_) return;
    scroll_posted_ = true;
    QPointer<QTreeView> target(view);
    // With `this` as context, the call is dropped if the model is destroyed first; the QPointer
    // covers a view that is destroyed first.
    QTimer::singleShot(0, this, [this, target] {
        // The flag and the pending index are reset before scrolling, so a request made during
        // scrollTo posts a new timer and is not lost.
        scroll_posted_ = false;
        const QModelIndex row_index = pending_visible_;
        pending_visible_ = QPersistentModelIndex();
        if (target && row_index.isValid()) target->scrollTo(row_index);
    });
}

ListModel* list_model(QWidget* widget) {
    auto* view = qobject_cast<QTreeView*>(widget);
    // ListModel declares no Q_OBJECT, so qobject_cast cannot identify it and dynamic_cast is
    // needed.
    return view ? dynamic_cast<ListModel*>(view->model()) : nullptr;
}

}  // namespace detail
}  // namespace platform::ui
