// Tab controls, status bars and radio buttons, and the commands on them; redraw_now. Every
// command runs on the GUI thread (marshalled from workers) and gives the neutral value once
// its window is closing.

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFrame>
#include <QLabel>
#include <QResizeEvent>
#include <QTabBar>
#include <algorithm>

#include "platform/runtime/internal.h"

namespace platform::ui {
namespace detail {

// Makes one page per title in the same order, so a tab index is also the index into pages_. Strip,
// frame and pages are children of this widget, and Qt deletes them with it.
TabControl::TabControl(WindowId window, int control, const std::vector<std::string>& titles_utf8,
                       QWidget* parent)
    : QWidget(parent), window_(window), control_(control) {
    panel_ = new QFrame(this);
    panel_->setFrameShape(QFrame::StyledPanel);
    for (std::size_t i = 0; i < titles_utf8.size(); ++i) {
        auto* page = new QWidget(this);
        page->hide();
        pages_.push_back(page);
    }
    bar_ = new QTabBar(this);
    bar_->setExpanding(false);
    bar_->setFocusPolicy(Qt::TabFocus);
    for (const std::string& title : titles_utf8) bar_->addTab(from_utf8(title));
    // Connected after the tabs exist: adding the first one makes it current, which is no
    // choice of the user.
    QObject::connect(bar_, &QTabBar::currentChanged, this, [this](int index) {
        show_only(index);
        // The visible page has already been switched for user and program alike; only the event
        // depends on who chose. The index is -1 when no tab is current.
        if (!by_user_ || index < 0) return;
        EventArgs args;
        args.page = index;
        raise_user_event(window_, control_, Event::page_changed, args);
    });
    // Makes up for the signal missed while the tabs were added. Without titles the index is -1 and
    // no page is shown.
    show_only(bar_->currentIndex());
    place();
}

// Gives null for any index out of range, -1 included; show_only relies on this.
QWidget* TabControl::page(int index) const {
    return index >= 0 && index < page_count() ? pages_[std::size_t(index)] : nullptr;
}

int TabControl::index_of(const QWidget* page) const {
    for (std::size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i] == page) return static_cast<int>(i);
    return -1;
}

int TabControl::current() const { return bar_->currentIndex(); }

QString TabControl::title(int index) const { return bar_->tabText(index); }

// by_user_ is normally true because a click on the strip reaches currentChanged without passing
// through here. setCurrentIndex emits the signal before it returns, so the flag covers just this
// change. The old value is put back, not a fixed true, since a page_changed handler may call this
// again while an outer call is under way. Choosing the current page again emits nothing.
void TabControl::set_current(int index, bool by_user) {
    if (index < 0 || index >= page_count()) return;
    const bool before = by_user_;
    by_user_ = by_user;
    bar_->setCurrentIndex(index);
    by_user_ = before;
}

void TabControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void TabControl::show_only(int index) {
    // The others are hidden before the new one is shown, so two pages, which cover the same area,
    // are not visible together.
    for (std::size_t i = 0; i < pages_.size(); ++i)
        if (static_cast<int>(i) != index) pages_[i]->hide();
    if (QWidget* shown = page(index)) shown->show();
}

void TabControl::place() {
    const int strip = std::min(height(), bar_->sizeHint().height());
    bar_->setGeometry(0, 0, std::min(width(), bar_->sizeHint().width()), strip);
    // The frame starts one pixel up, beneath the lower edge of the strip, so the two join. With a
    // height of 200 and a strip of 24 it begins at 23 and is 177 high.
    panel_->setGeometry(0, std::max(0, strip - 1), width(), std::max(0, height() - strip + 1));
    for (QWidget* p : pages_) p->setGeometry(0, 0, width(), height());
    // The strip stays clickable above the pages, which span the whole control.
    panel_->lower();
    bar_->raise();
}

StatusBar::StatusBar(const std::vector<StatusPartTemplate>& parts, const std::string& text_utf8,
                     QWidget* parent)
    : QFrame(parent) {
    std::vector<StatusPartTemplate> list = parts;
    // Without parts the bar gets a single one with the control's own text; its negative width
    // makes it fill the bar.
    if (list.empty()) list.push_back(StatusPartTemplate{-1, text_utf8});
    for (const StatusPartTemplate& p : list) {
        auto* label = new QLabel(from_utf8(p.text), this);
        // QLabel would otherwise guess the format and could render text that looks like markup as
        // rich text.
        label->setTextFormat(Qt::PlainText);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setIndent(2);
        // widths_ and labels_ grow together; place reads both with the same index.
        widths_.push_back(p.width);
        labels_.push_back(label);
    }
    place();
}

QLabel* StatusBar::part(int index) const {
    return index >= 0 && index < part_count() ? labels_[std::size_t(index)] : nullptr;
}

void StatusBar::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    place();
}

// Widths of 0 or more are fixed, negative ones share what is left. For a width of 301 and parts
// 100, -1, -1 the rest is 201: the first flexible part gets 100, the last 101, and no gap remains
// at the right.
void StatusBar::place() {
    const int total = width();
    int fixed = 0, flexible = 0;
    for (int w : widths_) {
        if (w >= 0) {
            fixed += w;
        } else {
            ++flexible;
        }
    }
    // Fixed parts wider than the bar leave 0 for the flexible ones, never a negative width.
    const int rest = std::max(0, total - fixed);
    int x = 0, flexible_seen = 0;
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        int w = widths_[i];
        if (w < 0) {
            // Dividing by flexible is fine here: this branch needs a negative width, so the count
            // is at least 1.
            ++flexible_seen;
            // The last flexible part takes what the division leaves over.
            w = flexible_seen == flexible ? rest - (rest / flexible) * (flexible - 1)
                                          : rest / flexible;
        }
        // Parts past the right edge are cut, as on the Windows status bar.
        w = std::max(0, std::min(w, total - x));
        // A bar 150 wide with parts 100 and 80 gives the second only 50, and any further part a
        // width of 0.
        labels_[i]->setGeometry(x, 0, w, height());
        x += w;
    }
}

namespace {

// Null for a control of another kind and also once the widget is gone, since the QPointer is then
// null. Callers turn null into their neutral value.
QAbstractButton* radio(ControlRec& c) {
    return c.tmpl.kind == ControlKind::radio_button
               ? qobject_cast<QAbstractButton*>(c.widget.data())
               : nullptr;
}
// TabControl and StatusBar are declared without Q_OBJECT, which qobject_cast needs, so these two
// helpers use dynamic_cast.
TabControl* tab_control(ControlRec& c) {
    return c.tmpl.kind == ControlKind::tab_control ? dynamic_cast<TabControl*>(c.widget.data())
                                                   : nullptr;
}
StatusBar* status_bar(ControlRec& c) {
    return c.tmpl.kind == ControlKind::status_bar ? dynamic_cast<StatusBar*>(c.widget.data())
                                                  : nullptr;
}

}  // namespace
}  // namespace detail

using namespace detail;

// False can mean unchecked, not a radio button, or a window no longer open.
bool radio_button_checked(ControlRef ref) {
    return command(ref, false, [&](WindowRec&, ControlRec& c) {
        QAbstractButton* b = radio(c);
        return b && b->isChecked();
    });
}

void set_radio_button_checked(ControlRef ref, bool checked) {
    command_void(ref, [&](WindowRec&, ControlRec& c) {
        QAbstractButton* b = radio(c);
        if (!b) return;
        QButtonGroup* group = b->group();
        if (!checked && group && group->exclusive()) {
            // An exclusive group keeps its checked button; the program may clear it.
            group->setExclusive(false);
            // Qt refuses to uncheck the checked button of an exclusive group, so exclusiveness is
            // lifted for this one step. Afterwards the group has no checked button until one is
            // chosen.
            b->setChecked(false);
            group->setExclusive(true);
            return;
        }
        // Checking a button in an exclusive group makes Qt uncheck the previous one.
        b->setChecked(checked);
    });
}

// -1 stands for no pages as well as for a wrong control or a window no longer open.
int tab_control_current_page(ControlRef ref) {
    return command(ref, -1, [&](WindowRec&, ControlRec& c) {
        TabControl* t = tab_control(c);
        return t ? t->current() : -1;
    });
}

void set_tab_control_current_page(ControlRef ref, int page) {
    command_void(ref, [&](WindowRec&, ControlRec& c) {
        // Passing false keeps page_changed from being raised, so a handler of that event can
        // switch pages without triggering itself. A page out of range is ignored by set_current.
        if (TabControl* t = tab_control(c)) t->set_current(page, false);
    });
}

int tab_control_page_count(ControlRef ref) {
    return command(ref, 0, [&](WindowRec&, ControlRec& c) {
        TabControl* t = tab_control(c);
        return t ? t->page_count() : 0;
    });
}

std::string tab_control_page_title(ControlRef ref, int page) {
    // The return type is spelled out because it cannot be deduced from the empty braces below.
    return command(ref, std::string(), [&](WindowRec&, ControlRec& c) -> std::string {
        TabControl* t = tab_control(c);
        if (!t || page < 0 || page >= t->page_count()) return {};
        return to_gbk(t->title(page));
    });
}

// False when the part does not exist, the control is no status bar, or the window is not open; the
// text is then dropped.
bool status_bar_set_text(ControlRef ref, int part, std::string_view text) {
    return command(ref, false, [&](WindowRec&, ControlRec& c) {
        StatusBar* bar = status_bar(c);
        QLabel* label = bar ? bar->part(part) : nullptr;
        if (!label) return false;
        label->setText(from_gbk(text));
        return true;
    });
}

// An empty result does not tell an empty part from a missing one; compare the index with
// status_bar_part_count for that.
std::string status_bar_text(ControlRef ref, int part) {
    return command(ref, std::string(), [&](WindowRec&, ControlRec& c) -> std::string {
        StatusBar* bar = status_bar(c);
        QLabel* label = bar ? bar->part(part) : nullptr;
        return label ? to_gbk(label->text()) : std::string();
    });
}

int status_bar_part_count(ControlRef ref) {
    return command(ref, 0, [&](WindowRec&, ControlRec& c) {
        StatusBar* bar = status_bar(c);
        return bar ? bar->part_count() : 0;
    });
}

void redraw_now(ControlRef ref) {
    command_void(ref, [&](WindowRec& w, ControlRec& c) {
        // Control 0 is the window itself, whose widget is kept in the window record and not in its
        // control entry.
        QWidget* widget =
            ref.control == 0 ? static_cast<QWidget*>(w.widget.data()) : c.widget.data();
        // repaint draws before it returns, while update would wait for the event loop. A handler
        // that keeps the GUI thread busy can thus show progress. Hidden widgets have nothing to
        // draw.
        if (widget && widget->isVisible()) widget->repaint();
    });
}

}  // namespace platform::ui
