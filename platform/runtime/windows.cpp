// Windows built from templates: widgets, menus, events, closing, modality, and the test
// hooks that act like user input or read the widgets back.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTreeView>
#include <algorithm>

#include "platform/runtime/internal.h"
#include "platform/runtime/list_model.h"
#include "platform/text/encoding.h"

namespace platform::ui {
namespace detail {

// Builds live Qt windows from templates, routes what the user does to the handlers bound in those
// templates, and takes the windows down again. build_window fills one WindowRec per window: slot 0
// of its controls is the window itself and slot n is the nth control of the template, the same
// numbering that ControlRef and the name map use. Widget callbacks carry a window id and a slot,
// not a record, so the record is looked up when the event arrives. Events then pass through
// fire_event, which checks the window's state. begin_close moves that state from open to closing
// to closed under the registry the windows share.
void raise_user_event(WindowId window, int control, Event event, EventArgs args) {
    WindowPtr rec = find_window_rec(window);
    if (!rec) return;
    fire_event(rec, control, event, std::move(args));
}

namespace {

// Starts at 1 because 0 is what load_window and find_window return for "no window". Ids rise in
// creation order, and input_blocked relies on that to tell older windows from newer ones.
std::atomic<WindowId> g_next_id{1};

// Row -1 means the event concerns no row, so controls without rows leave the default.
void user_event(WindowId window, int control, Event event, int row = -1) {
    EventArgs args;
    args.row = row;
    raise_user_event(window, control, event, std::move(args));
}

// Raises left_button_down for a left press on the control (a scroll area: on its viewport).
class LeftButtonFilter : public QObject {
  public:
    // The filter is a child of the control, even when it is installed on the control's viewport,
    // so it is destroyed together with the control it reports for.
    LeftButtonFilter(WindowId window, int control, QWidget* widget)
        : QObject(widget), window_(window), control_(control), widget_(widget) {}

  protected:
    // Runs before the target sees the press, so the handler finishes first. The enabled test is
    // made on the control itself, since the object being filtered may be its viewport.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton && widget_ &&
            widget_->isEnabled())
            user_event(window_, control_, Event::left_button_down);
        return false;  // the control still handles the press itself
    }

  private:
    WindowId window_;
    int control_;
    QPointer<QWidget> widget_;
};

// Qt delivers mouse events of a scroll area to its viewport, so a filter on the area itself would
// miss them. The filter installation and press_left_button both use this function and therefore
// agree on the target.
QWidget* mouse_target(QWidget* widget) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) return area->viewport();
    return widget;
}

class LineEditBox : public QLineEdit {
  public:
    LineEditBox(WindowId w, int c, QWidget* parent) : QLineEdit(parent), window_(w), control_(c) {}

  protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        // The base handler can run other code that destroys this widget. Without the guard,
        // window_ and control_ would then be read from a dead object.
        QPointer<QLineEdit> alive(this);
        QLineEdit::mouseDoubleClickEvent(e);
        if (alive) user_event(window_, control_, Event::double_clicked);
    }

  private:
    WindowId window_;
    int control_;
};

class MultiLineEditBox : public QPlainTextEdit {
  public:
    MultiLineEditBox(WindowId w, int c, QWidget* parent)
        : QPlainTextEdit(parent), window_(w), control_(c) {}

  protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        QPointer<QPlainTextEdit> alive(this);
        QPlainTextEdit::mouseDoubleClickEvent(e);
        // The event goes out after Qt has done its own double-click work, so a handler sees the
        // selection that the click left behind.
        if (alive) user_event(window_, control_, Event::double_clicked);
    }

  private:
    WindowId window_;
    int control_;
};

class ReportListView : public QTreeView {
  public:
    ReportListView(WindowId w, int c, QWidget* parent)
        : QTreeView(parent), window_(w), control_(c) {}

  protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        QPointer<QTreeView> alive(this);
        // Taken before the base handler runs, because that emits the view's signals and whatever
        // they trigger may move rows under the pointer or destroy the view.
        const int row = row_at(e->position().toPoint());
        QTreeView::mouseDoubleClickEvent(e);
        if (!alive) return;
        // The row is selected before the event is raised, so a handler that asks for the current
        // row does not see the previous one. The right-click path keeps the same order.
        list_select_row(this, row);
        user_event(window_, control_, Event::double_clicked, row);
    }
    void contextMenuEvent(QContextMenuEvent* e) override {
        // Like the report view: the row under the pointer becomes the current one.
        const int row = row_at(e->pos());
        list_select_row(this, row);
        user_event(window_, control_, Event::right_clicked, row);
    }

  private:
    // Expects viewport coordinates, which is what the view's mouse and context menu events carry.
    // Empty space, such as the area below the last row, gives -1.
    int row_at(const QPoint& pos) const {
        const QModelIndex index = indexAt(pos);
        return index.isValid() ? index.row() : -1;
    }
    WindowId window_;
    int control_;
};

// The caller must already have sized rec.controls and stored the template in this slot. The new
// widget belongs to its Qt parent. Timers and common dialogs have no widget and give null, which
// leaves their slot without one.
QWidget* make_widget(WindowRec& rec, int index, QWidget* parent) {
    ControlRec& cr = rec.controls[std::size_t(index)];
    const ControlTemplate& t = cr.tmpl;
    const WindowId id = rec.id;
    switch (t.kind) {
        case ControlKind::group_box:
            return new QGroupBox(from_utf8(t.text), parent);
        case ControlKind::label: {
            auto* l = new QLabel(from_utf8(t.text), parent);
            // By default a label guesses the format, and a caption that looks like markup would be
            // rendered as rich text instead of being shown as written.
            l->setTextFormat(Qt::PlainText);
            return l;
        }
        case ControlKind::edit_box: {
            if (!t.multi_line) {
                auto* e = new LineEditBox(id, index, parent);
                e->setText(from_utf8(t.text));
                e->setAlignment(qt_align(t.align));
                e->setReadOnly(t.read_only);
                return e;
            }
            auto* e = new MultiLineEditBox(id, index, parent);
            e->setPlainText(from_utf8(edit_text_in(t.text)));
            e->setReadOnly(t.read_only);
            // A run log only grows; an undo history of it would grow without end too.
            e->setUndoRedoEnabled(false);
            // Wrapping follows the horizontal bar: with no bar to scroll by, long lines wrap at
            // the widget's edge so that their ends can still be read.
            e->setLineWrapMode(t.h_scroll ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
            e->setHorizontalScrollBarPolicy(t.h_scroll ? Qt::ScrollBarAsNeeded
                                                       : Qt::ScrollBarAlwaysOff);
            e->setVerticalScrollBarPolicy(t.v_scroll ? Qt::ScrollBarAsNeeded
                                                     : Qt::ScrollBarAlwaysOff);
            return e;
        }
        case ControlKind::check_box: {
            auto* b = new QCheckBox(from_utf8(t.text), parent);
            b->setChecked(t.checked);
            // `clicked` comes from the user only; set_check_box_checked raises nothing.
            QObject::connect(b, &QAbstractButton::clicked, b,
                             [id, index] { user_event(id, index, Event::clicked); });
            return b;
        }
        case ControlKind::combo_box: {
            auto* c = new QComboBox(parent);
            c->setEditable(false);
            for (const std::string& item : t.items) c->addItem(from_utf8(item));
            // Adding the first item to an empty combo box makes it current, so the index is set
            // explicitly. With three items, a template value of 2 picks the last one, while 3 or
            // -1 leaves nothing selected.
            c->setCurrentIndex(t.current_item >= 0 && t.current_item < c->count() ? t.current_item
                                                                                  : -1);
            return c;
        }
        case ControlKind::button: {
            auto* b = new QPushButton(from_utf8(t.text), parent);
            b->setAutoDefault(false);
            QObject::connect(b, &QAbstractButton::clicked, b,
                             [id, index] { user_event(id, index, Event::clicked); });
            return b;
        }
        case ControlKind::list_view: {
            auto* v = new ReportListView(id, index, parent);
            v->setModel(new ListModel(t.columns, t.row_check_boxes, v));
            // Turning off decoration and expansion makes the tree view behave as a flat table.
            // Uniform heights let it skip measuring rows one by one, which matters for long lists.
            v->setRootIsDecorated(false);
            v->setItemsExpandable(false);
            v->setUniformRowHeights(true);
            v->setAllColumnsShowFocus(true);
            v->setSelectionMode(QAbstractItemView::SingleSelection);
            v->setSelectionBehavior(QAbstractItemView::SelectRows);
            v->setEditTriggers(QAbstractItemView::NoEditTriggers);
            v->setContextMenuPolicy(Qt::DefaultContextMenu);
            // A tree view's header stretches its last column by default, which would override the
            // width the template gives that column.
            v->header()->setStretchLastSection(false);
            v->header()->setSectionsMovable(false);
            const int n = static_cast<int>(t.columns.size());
            if (n == 0) v->setHeaderHidden(true);
            for (int i = 0; i < n; ++i) {
                const ColumnTemplate& col = t.columns[std::size_t(i)];
                // A width of zero or less hides the column rather than squeezing it, and column
                // numbers stay the same as in the template.
                if (col.width <= 0) {
                    v->setColumnHidden(i, true);
                } else {
                    v->setColumnWidth(i, col.width);
                }
            }
            return v;
        }
        case ControlKind::picture_box: {
            auto* l = new QLabel(parent);
            l->setAlignment(Qt::AlignCenter);
            return l;
        }
        case ControlKind::browser: {
            // The embedded browser draws nothing here: it runs off-screen.
            auto* w = new QWidget(parent);
            // Qt still counts the widget as shown under this attribute, so visibility checks on it
            // behave as for other controls.
            w->setAttribute(Qt::WA_DontShowOnScreen, true);
            return w;
        }
        case ControlKind::radio_button: {
            auto* b = new QRadioButton(from_utf8(t.text), parent);
            // Groups come from the template, not from sharing a parent widget.
            b->setAutoExclusive(false);
            // The key joins the parent widget and the template's group number: group 1 in one
            // group box and group 1 in another are two separate groups. The first button of a pair
            // creates the group and later ones join it.
            QPointer<QButtonGroup>& group = rec.radio_groups[{parent, t.group}];
            if (!group) {
                // Owned by the window's widget, so the group outlives the map, which build_window
                // clears once all controls exist.
                group = new QButtonGroup(rec.widget.data());
                group->setExclusive(true);
            }
            group->addButton(b);
            // Done after the button has joined, so exclusivity already applies: if the first and
            // third buttons of a group are both marked checked, the third ends up checked and the
            // first is cleared.
            b->setChecked(t.checked);
            QObject::connect(b, &QAbstractButton::clicked, b,
                             [id, index] { user_event(id, index, Event::clicked); });
            return b;
        }
        case ControlKind::tab_control: {
            auto* tab = new TabControl(id, index, t.pages, parent);
            tab->set_current(t.current_page, false);  // outside the pages: the first stays
            return tab;
        }
        case ControlKind::status_bar:
            return new StatusBar(t.parts, t.text, parent);
        case ControlKind::timer:
        case ControlKind::common_dialog:
            break;
    }
    return nullptr;
}

void apply_common(ControlRec& cr, QWidget* w) {
    const ControlTemplate& t = cr.tmpl;
    // Negative sizes become 0, so a width of -5 gives a widget 0 pixels wide.
    w->setGeometry(t.x, t.y, std::max(0, t.width), std::max(0, t.height));
    if (!t.font.empty()) {
        // Starts from the widget's current font so that size and style stay as they are and just
        // the family changes.
        QFont f = w->font();
        f.setFamilies({resolve_font_family(t.font)});
        w->setFont(f);
    }
    if (t.text_color) {
        const std::uint32_t rgb = *t.text_color;
        // The colour is packed as 0xRRGGBB: 0xFF8000 gives red 255, green 128 and blue 0.
        const QColor color(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
        QPalette p = w->palette();
        // Qt widgets draw their text with different palette roles: labels use WindowText, push
        // buttons ButtonText, edits and item views Text. Setting all three lets one template
        // colour work for each kind.
        p.setColor(QPalette::WindowText, color);
        p.setColor(QPalette::ButtonText, color);
        p.setColor(QPalette::Text, color);
        w->setPalette(p);
    }
    // Disabling and hiding are explicit states on the widget itself, so showing the window later
    // does not undo them, and control_state can tell them apart from states inherited from a
    // parent.
    if (!t.enabled) w->setEnabled(false);
    if (!t.visible) w->hide();
}

// The action is also the context object of the connection, so the lambda cannot run after the
// action is gone and the captured pointer stays valid.
void connect_menu_action(WindowId id, QAction* action, Handler handler) {
    QObject::connect(action, &QAction::triggered, action, [id, action, handler] {
        // Choosing an item does not toggle its check mark; the program sets it.
        if (action->isCheckable()) {
            // Qt has already flipped a checkable action when triggered arrives, so flipping it
            // once more restores the mark: checked becomes unchecked, then checked again. The
            // blocker keeps this correction from emitting signals of its own.
            QSignalBlocker block(action);
            action->setChecked(!action->isChecked());
        }
        WindowPtr rec = find_window_rec(id);
        // An action can still fire while its window is closing, or before the window is
        // registered, so the record is looked up and its state tested at the moment of choice.
        if (!rec || !window_open(*rec) || !handler) return;
        EventArgs args;
        // Menu items have no control slot, so slot 0, the window itself, is given as the source.
        args.source = ControlRef{id, 0};
        handler(args);
    });
}

// Adds one level of items to `into` and calls itself for submenus, so `out` mirrors the nesting of
// the template. An item with children becomes a submenu, and one without becomes an action that
// can be chosen.
void build_menu_items(WindowId id, QMenu* into, const std::vector<MenuTemplate>& items,
                      std::vector<MenuNode>& out) {
    for (const MenuTemplate& m : items) {
        MenuNode node;
        // Menu functions look items up by this name, so an item without a name answers to its
        // caption.
        node.name = m.name.empty() ? m.text : m.name;
        node.text = m.text;
        node.handler = m.on_selected;
        if (!m.items.empty()) {
            QMenu* sub = into->addMenu(from_utf8(m.text));
            node.menu = sub;
            node.action = sub->menuAction();
            build_menu_items(id, sub, m.items, node.items);
        } else {
            QAction* a = into->addAction(from_utf8(m.text));
            node.action = a;
            connect_menu_action(id, a, m.on_selected);
        }
        node.action->setVisible(m.visible);
        // Checkable is turned on just for items that start with a mark. For others,
        // set_menu_item_checked turns it on when a mark is first set.
        if (m.checked) {
            node.action->setCheckable(true);
            node.action->setChecked(true);
        }
        out.push_back(std::move(node));
    }
}

// Needs rec.widget to be set, since the window owns the menus and actions made here, including
// those that never reach its menu bar.
void build_menus(WindowRec& rec, const std::vector<MenuTemplate>& menus) {
    WindowWidget* w = rec.widget;
    for (const MenuTemplate& m : menus) {
        MenuNode node;
        node.name = m.name.empty() ? m.text : m.name;
        node.text = m.text;
        node.handler = m.on_selected;
        // Kept apart from the action's own visible flag, because a menu left off the bar still has
        // an action that reports itself visible.
        node.on_bar = m.visible;
        if (!m.items.empty()) {
            auto* menu = new QMenu(from_utf8(m.text), w);
            node.menu = menu;
            node.action = menu->menuAction();
            build_menu_items(rec.id, menu, m.items, node.items);
            // A hidden menu stays off the bar but can still pop up.
            if (m.visible) w->menuBar()->addMenu(menu);
        } else {
            auto* a = new QAction(from_utf8(m.text), w);
            node.action = a;
            connect_menu_action(rec.id, a, m.on_selected);
            if (m.visible) w->menuBar()->addAction(a);
        }
        if (m.checked) {
            node.action->setCheckable(true);
            node.action->setChecked(true);
        }
        rec.menus.push_back(std::move(node));
    }
}

// Depth first, with a node tested before its children, so the earliest match wins when names
// repeat. The result points into the given vector and is valid as long as that vector is
// unchanged.
const MenuNode* find_menu(const std::vector<MenuNode>& nodes, std::string_view name) {
    for (const MenuNode& n : nodes) {
        if (n.name == name) return &n;
        if (const MenuNode* inner = find_menu(n.items, name)) return inner;
    }
    return nullptr;
}

// Fills `path` with the nodes from the top-level menu down to the named one; false when none.
bool find_menu_path(const std::vector<MenuNode>& nodes, std::string_view name,
                    std::vector<const MenuNode*>& path) {
    for (const MenuNode& n : nodes) {
        // Pushed before the test and popped when the branch fails, so just the successful branch
        // remains. Looking for Save in File with Open and Save goes File, then File/Open, back to
        // File, then File/Save. The visiting order matches find_menu, so both settle on the same
        // node for a repeated name.
        path.push_back(&n);
        if (n.name == name || find_menu_path(n.items, name, path)) return true;
        path.pop_back();
    }
    return false;
}

// Checks the template before anything is built and fills `names` with slot numbers. A parent has
// to come earlier in the list than its children, which lets build_window create every widget in a
// single pass.
bool template_is_sound(const WindowTemplate& t, std::unordered_map<std::string, int>& names) {
    for (std::size_t i = 0; i < t.controls.size(); ++i) {
        const ControlTemplate& c = t.controls[i];
        // An empty or repeated name rejects the whole template, because names are the keys by
        // which controls are found.
        if (c.name.empty() || names.count(c.name)) return false;
        if (!c.parent.empty()) {
            auto it = names.find(c.parent);
            if (it == names.end()) return false;
            // Slots count from 1 and templates from 0: the first control is stored as slot 1, so
            // its template is at index 0.
            const ControlTemplate& parent = t.controls[std::size_t(it->second - 1)];
            if (parent.kind == ControlKind::tab_control) {
                // For a tab control with two pages, 0 and 1 pass and 2 is refused. build_window
                // relies on this when it asks for the page widget.
                if (c.page < 0 || std::size_t(c.page) >= parent.pages.size()) return false;
            } else if (parent.kind != ControlKind::group_box) {
                return false;
            }
        }
        // Added after the parent check, so a control that names itself as its parent is refused.
        names.emplace(c.name, static_cast<int>(i) + 1);
    }
    return true;
}

void on_timer(WindowId id, int index) {
    WindowPtr rec = find_window_rec(id);
    if (!rec || !window_open(*rec)) return;
    ControlRec& cr = rec->controls[std::size_t(index)];
    // A handler that pumps would otherwise be re-entered by its own next tick.
    if (cr.tick_running) return;
    cr.tick_running = true;
    fire_event(rec, index, Event::timer_tick, EventArgs{});
    // Still valid if the handler closed the window, because rec keeps the record and its controls
    // alive for the length of this call.
    cr.tick_running = false;
}

// Validates, builds all widgets, registers the window, raises created and then shows it. Returns 0
// for an unsound template and otherwise the id, even when the window has closed by the time of
// return. With `modal` it does not return until the window closes.
WindowId build_window(const WindowTemplate& t, WindowId parent, bool modal) {
    std::unordered_map<std::string, int> names;
    if (!template_is_sound(t, names)) return 0;

    auto rec = std::make_shared<WindowRec>();
    rec->id = g_next_id.fetch_add(1);
    rec->name = t.name;
    rec->parent = parent;
    rec->modal = modal;
    rec->names = std::move(names);
    rec->control_count = static_cast<int>(t.controls.size());
    rec->events = t.events;

    auto* w = new WindowWidget(rec->id);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->setWindowTitle(from_utf8(t.title));
    // Set before menus and controls are built, since build_menus and the radio groups reach the
    // window through the record.
    rec->widget = w;
    build_menus(*rec, t.menus);
    auto* client = new QWidget(w);
    w->setCentralWidget(client);

    // Sized once, with an extra slot 0 for the window, so the references taken in the loop below
    // are not invalidated by growth. Three controls give slots 0 to 3.
    rec->controls.resize(t.controls.size() + 1);
    rec->controls[0].widget = w;
    for (std::size_t i = 0; i < t.controls.size(); ++i) {
        ControlRec& cr = rec->controls[i + 1];
        cr.tmpl = t.controls[i];
        const int index = static_cast<int>(i) + 1;
        QWidget* parent_widget = client;
        if (!cr.tmpl.parent.empty()) {
            ControlRec& parent = rec->controls[std::size_t(rec->names[cr.tmpl.parent])];
            parent_widget = parent.widget;
            if (parent.tmpl.kind == ControlKind::tab_control)
                parent_widget = static_cast<TabControl*>(parent.widget.data())->page(cr.tmpl.page);
        }
        if (cr.tmpl.kind == ControlKind::timer) {
            cr.timer = new QTimer(w);
            cr.interval = std::max(0, cr.tmpl.interval);
            const WindowId id = rec->id;
            QObject::connect(cr.timer, &QTimer::timeout, w, [id, index] { on_timer(id, index); });
            // Interval 0 means the timer stays stopped. A Qt timer started with 0 would instead
            // fire on every pass of the event loop.
            if (cr.interval > 0) cr.timer->start(cr.interval);
            continue;
        }
        if (cr.tmpl.kind == ControlKind::common_dialog) continue;
        QWidget* widget = make_widget(*rec, index, parent_widget);
        if (!widget) continue;
        cr.widget = widget;
        apply_common(cr, widget);
        if (auto* tab = dynamic_cast<TabControl*>(widget)) tab->place();
        if (auto* bar = dynamic_cast<StatusBar*>(widget)) bar->place();
        if (cr.tmpl.kind == ControlKind::picture_box && !cr.tmpl.picture.empty())
            cr.has_picture = show_picture(cr, cr.tmpl.picture);
        const bool wants_left_button =
            std::any_of(cr.tmpl.events.begin(), cr.tmpl.events.end(),
                        [](const Binding& b) { return b.event == Event::left_button_down; });
        if (wants_left_button)
            mouse_target(widget)->installEventFilter(new LeftButtonFilter(rec->id, index, widget));
    }
    // The map is needed just while buttons are being assigned. Its keys are raw parent pointers,
    // which should not outlast the build.
    rec->radio_groups.clear();
    w->resize(std::max(0, t.width), std::max(0, t.height));
    w->move(t.x, t.y);

    {
        // The window becomes findable once it is complete, and before created is raised, so that
        // handler can already use its id. The lock is released first, because lookups made by a
        // handler take the same mutex.
        std::lock_guard lock(registry().mutex);
        registry().windows.emplace(rec->id, rec);
        open_windows().fetch_add(1);
    }
    fire_event(rec, 0, Event::created, EventArgs{});
    // The created handler may have closed the window. It is then neither shown nor put on the
    // modal stack, but the caller still gets its id.
    if (!window_open(*rec)) return rec->id;

    if (modal) {
        // Modality is set before show(), since changing it on a visible window has no effect until
        // the window is hidden and shown again.
        modal_stack().push_back(rec->id);
        w->setWindowModality(Qt::ApplicationModal);
    }
    w->show();
    if (rec->focus_request) {
        w->activateWindow();
        rec->focus_request->setFocus();
    }
    if (hooks().window_shown) {
        // A copy is called, so the observer stays alive even if it replaces the hook while
        // running.
        auto observer = hooks().window_shown;
        observer(rec->id);
    }
    // Tested again because the observer may have closed the window. begin_close would then have
    // run before modal_loop was set, and nothing would end this loop.
    if (modal && window_open(*rec)) {
        QEventLoop loop;
        rec->modal_loop = &loop;
        loop.exec();
        rec->modal_loop = nullptr;
    }
    return rec->id;
}

}  // namespace

// Each result is centred vertically, so align_of can recover the template value from the
// horizontal flag alone.
Qt::Alignment qt_align(Align a) {
    switch (a) {
        case Align::center:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        case Align::right:
            return Qt::AlignRight | Qt::AlignVCenter;
        case Align::left:
            break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

void WindowWidget::closeEvent(QCloseEvent* event) {
    // Refused in every case so that Qt does not hide the window by itself. When the close is
    // allowed, begin_close does the hiding and deletion after the closing event has run.
    event->ignore();
    WindowPtr rec = find_window_rec(id_);
    if (rec && window_open(*rec) && !input_blocked(*rec)) begin_close(rec);
}

// The shared pointer keeps the record usable after the lock is released. begin_close leaves closed
// windows in the registry, so a non-null result does not mean the window is open, and callers test
// window_open as well.
WindowPtr find_window_rec(WindowId id) {
    std::lock_guard lock(registry().mutex);
    auto it = registry().windows.find(id);
    return it == registry().windows.end() ? nullptr : it->second;
}

WindowPtr checked_window(ControlRef ref) {
    WindowPtr rec = find_window_rec(ref.window);
    // Slot 0 is the window, so with three controls the valid range is 0 to 3. A closed window
    // passes this check.
    if (!rec || ref.control < 0 || ref.control > rec->control_count) {
        fatal_error(text::utf8_to_gbk("runtime: no such window or control (" +
                                      std::to_string(ref.window) + ", " +
                                      std::to_string(ref.control) + ")"));
    }
    return rec;
}

bool window_open(const WindowRec& rec) { return rec.state.load() == WindowState::open; }

// Blocks windows created before the top modal one and leaves newer ones usable, such as those
// opened from it. With window 5 on top, window 3 is blocked while 5 and 7 are not.
bool input_blocked(const WindowRec& rec) {
    const auto& stack = modal_stack();
    if (stack.empty()) return false;
    const WindowId top = stack.back();
    return top != rec.id && rec.id < top;
}

// Returns true when at least one handler ran. While a window is closing, events are dropped unless
// `during_close` is set, which begin_close does for the closing event.
bool fire_event(const WindowPtr& rec, int control, Event event, EventArgs args, bool during_close) {
    const WindowState state = rec->state.load();
    if (state == WindowState::closed || (state == WindowState::closing && !during_close))
        return false;
    if (control < 0 || control > rec->control_count) return false;
    const std::vector<Binding>& bindings =
        control == 0 ? rec->events : rec->controls[std::size_t(control)].tmpl.events;
    // Handlers are copied out before the first call, so the loop does not depend on the bindings
    // while they run. All matches run in template order, even if an earlier one closes the window.
    std::vector<Handler> handlers;
    for (const Binding& b : bindings)
        if (b.event == event && b.handler) handlers.push_back(b.handler);
    if (handlers.empty()) return false;
    args.source = ControlRef{rec->id, control};
    for (const Handler& h : handlers) h(args);
    return true;
}

// Safe to call repeatedly: the state is tested and changed under one lock, so a second or nested
// call finds the window no longer open and returns.
void begin_close(const WindowPtr& rec) {
    {
        std::lock_guard lock(registry().mutex);
        if (rec->state.load() != WindowState::open) return;
        rec->state.store(WindowState::closing);
        // Workers waiting on this window's controls go on with the neutral value.
        release_calls_locked(rec->id);
    }
    for (ControlRec& cr : rec->controls)
        if (cr.timer) cr.timer->stop();
    // Owned windows go first, as when an owner window is destroyed.
    std::vector<WindowPtr> owned;
    {
        std::lock_guard lock(registry().mutex);
        for (auto& [id, other] : registry().windows)
            if (other->parent == rec->id && other->state.load() == WindowState::open)
                owned.push_back(other);
    }
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) begin_close(*it);

    // Raised while the widgets still exist and after owned windows are closed. No other event gets
    // through in this state.
    fire_event(rec, 0, Event::closing, EventArgs{}, true);

    rec->state.store(WindowState::closed);
    // Erased by value because this window need not be on top of the stack, and one that is not
    // modal is simply not found.
    std::erase(modal_stack(), rec->id);
    // Lets loop.exec() in build_window return, which ends the wait of whoever loaded the modal
    // window.
    if (rec->modal_loop) rec->modal_loop->quit();
    if (rec->widget) {
        rec->widget->hide();
        // Deferred because the close may have started inside a handler of this window or one of
        // its controls, whose code is still on the stack.
        rec->widget->deleteLater();
    }
    // fetch_sub returns the count before the subtraction, so 1 means this was the last open
    // window, and the main loops are told to end.
    if (open_windows().fetch_sub(1) == 1) {
        for (QEventLoop* loop : main_loops()) loop->quit();
    }
}

// An installed family is returned as it is. If SimSun is missing, Noto Serif CJK SC is tried
// before the sans faces. When no fallback is installed either, the requested name is returned and
// Qt does its own matching.
QString resolve_font_family(const std::string& requested_utf8) {
    const QString requested = from_utf8(requested_utf8);
    if (requested.isEmpty() || QFontDatabase::hasFamily(requested)) return requested;
    // Windows CJK faces: the serif ones fall back to a serif CJK face, the rest to a sans one.
    static const char* const kSerifFaces[] = {"宋体",   "新宋体",  "仿宋",     "楷体",
                                              "SimSun", "NSimSun", "FangSong", "KaiTi"};
    bool serif = false;
    for (const char* face : kSerifFaces)
        if (requested == QString::fromUtf8(face)) serif = true;
    const QStringList serif_first = {"Noto Serif CJK SC", "Noto Sans CJK SC", "WenQuanYi Zen Hei",
                                     "Droid Sans Fallback"};
    const QStringList sans_first = {"Noto Sans CJK SC", "Noto Serif CJK SC", "WenQuanYi Zen Hei",
                                    "Droid Sans Fallback"};
    for (const QString& family : serif ? serif_first : sans_first)
        if (QFontDatabase::hasFamily(family)) return family;
    return requested;
}

}  // namespace detail

using namespace detail;

// Passes 0 because there is no window yet. The id also stays 0 when the template is rejected. A
// modal load returns after the window has closed.
WindowId load_window(const WindowTemplate& window, WindowId parent, bool modal) {
    WindowId id = 0;
    run_on_gui(0, [&] { id = build_window(window, parent, modal); });
    return id;
}

// An unknown id is ignored, and a window already closing or closed is left alone by begin_close.
void close_window(WindowId window) {
    WindowPtr rec = find_window_rec(window);
    if (!rec) return;
    run_on_gui(window, [&] { begin_close(rec); });
}

// Turns false as soon as closing begins, so it is already false while the closing handler runs.
bool window_exists(WindowId window) {
    WindowPtr rec = find_window_rec(window);
    return rec && window_open(*rec);
}

// Several open windows can share one template name. The search runs backwards through the registry
// and skips those that are closing or closed.
WindowId find_window(std::string_view template_name) {
    std::lock_guard lock(registry().mutex);
    for (auto it = registry().windows.rbegin(); it != registry().windows.rend(); ++it)
        if (it->second->name == template_name && it->second->state.load() == WindowState::open)
            return it->first;
    return 0;
}

// The result holds the slot number, so the third control in the template gives 3. A closed window
// still resolves, as its record keeps the names.
ControlRef control(WindowId window, std::string_view name) {
    WindowPtr rec = find_window_rec(window);
    if (!rec) {
        fatal_error(text::utf8_to_gbk("runtime: window " + std::to_string(window) +
                                      " was never loaded (control " + std::string(name) + ")"));
    }
    auto it = rec->names.find(std::string(name));
    if (it == rec->names.end()) {
        fatal_error(text::utf8_to_gbk("runtime: window \"" + rec->name + "\" has no control \"" +
                                      std::string(name) + "\""));
    }
    return ControlRef{window, it->second};
}

void popup_menu(WindowId window, std::string_view menu_name) {
    WindowPtr rec = find_window_rec(window);
    if (!rec) return;
    const std::string name(menu_name);
    run_on_gui(window, [&] {
        if (!window_open(*rec)) return;
        const MenuNode* node = find_menu(rec->menus, name);
        // An item without children has no menu to show, so naming one does nothing.
        if (!node || !node->menu) return;
        // When the hook is set it replaces the real popup, so no menu opens on the screen.
        if (hooks().popup_menu) {
            auto observer = hooks().popup_menu;
            observer(window, name);
            return;
        }
        // popup() returns at once. The user's choice arrives later through the action's triggered
        // signal.
        node->menu->popup(QCursor::pos());
    });
}

namespace {

// Runs `body(node)` on the GUI thread for the named menu node of an open window.
template <class F>
void menu_command(WindowId window, std::string_view item_name, F&& body) {
    WindowPtr rec = find_window_rec(window);
    if (!rec) return;
    const std::string name(item_name);
    run_on_gui(window, [&] {
        if (!window_open(*rec)) return;
        const MenuNode* node = find_menu(rec->menus, name);
        // With an unknown name or a window that is not open, `body` is not called, so the two
        // getters below return the false they started with.
        if (node && node->action) body(*node->action);
    });
}

}  // namespace

bool menu_item_checked(WindowId window, std::string_view item_name) {
    bool checked = false;
    menu_command(window, item_name, [&](QAction& a) { checked = a.isChecked(); });
    return checked;
}

void set_menu_item_checked(WindowId window, std::string_view item_name, bool checked) {
    menu_command(window, item_name, [&](QAction& a) {
        // Clearing a mark leaves the item checkable. Neither call emits triggered, so the item's
        // handler does not run when the program sets the mark.
        if (checked) a.setCheckable(true);
        a.setChecked(checked);
    });
}

bool menu_item_enabled(WindowId window, std::string_view item_name) {
    bool enabled = false;
    menu_command(window, item_name, [&](QAction& a) { enabled = a.isEnabled(); });
    return enabled;
}

void set_menu_item_enabled(WindowId window, std::string_view item_name, bool enabled) {
    menu_command(window, item_name, [&](QAction& a) { a.setEnabled(enabled); });
}

// Goes straight to fire_event, so it works on disabled or modally blocked controls too. The source
// in `args` is replaced by `ref`, and the result tells whether a handler ran.
bool raise_event(ControlRef ref, Event event, const EventArgs& args) {
    WindowPtr rec = checked_window(ref);
    bool raised = false;
    run_on_gui(ref.window, [&] { raised = fire_event(rec, ref.control, event, args); });
    return raised;
}

namespace testing {
namespace {

// Real input reaches only a shown, enabled control of an open window that no modal window
// blocks.
bool accepts_input(const WindowRec& rec, QWidget* w) {
    if (!is_gui_thread() || !window_open(rec) || input_blocked(rec)) return false;
    if (!rec.widget || !rec.widget->isVisible() || !rec.widget->isEnabled()) return false;
    // isVisible() also requires every ancestor to be shown, so a control on a hidden tab page is
    // refused. Timers and common dialogs are refused because they have no widget.
    return w && w->isVisible() && w->isEnabled();
}

MenuState menu_state(const MenuNode& n, bool top_level) {
    MenuState s;
    s.name = n.name;
    s.text = text::utf8_to_gbk(n.text);
    if (n.action) {
        // A top-level menu kept off the bar still has a visible action, so on_bar gives the answer
        // there. Nested items use the action's own flag.
        s.visible = top_level ? n.on_bar : n.action->isVisible();
        s.checked = n.action->isChecked();
        s.enabled = n.action->isEnabled();
    }
    for (const MenuNode& item : n.items) s.items.push_back(menu_state(item, false));
    return s;
}

Align align_of(Qt::Alignment a) {
    if (a & Qt::AlignHCenter) return Align::center;
    if (a & Qt::AlignRight) return Align::right;
    return Align::left;
}

}  // namespace

bool click(ControlRef ref) {
    WindowPtr rec = checked_window(ref);
    if (ref.control == 0) return false;
    ControlRec& cr = rec->controls[std::size_t(ref.control)];
    if (cr.tmpl.kind != ControlKind::button && cr.tmpl.kind != ControlKind::check_box &&
        cr.tmpl.kind != ControlKind::radio_button)
        return false;
    if (!accepts_input(*rec, cr.widget)) return false;
    // click() changes the check state first and then emits clicked, so the handlers have run by
    // the time this returns true. The kind test above makes the cast valid.
    static_cast<QAbstractButton*>(cr.widget.data())->click();
    return true;
}

bool double_click(ControlRef ref, int row) {
    WindowPtr rec = checked_window(ref);
    if (ref.control == 0) return false;
    ControlRec& cr = rec->controls[std::size_t(ref.control)];
    if (!accepts_input(*rec, cr.widget)) return false;
    if (cr.tmpl.kind == ControlKind::list_view) {
        auto* view = static_cast<QTreeView*>(cr.widget.data());
        // A row past the end counts as empty space: row 7 in a list of three becomes -1, as it
        // would for a double click below the last row.
        if (row >= view->model()->rowCount()) row = -1;
        list_select_row(view, row);
    } else if (cr.tmpl.kind != ControlKind::edit_box) {
        return false;
    }
    EventArgs args;
    args.row = row;
    // Raised directly instead of through a mouse event, after the same selection step as in
    // ReportListView. The function returns true even when no handler is bound.
    fire_event(rec, ref.control, Event::double_clicked, args);
    return true;
}

bool right_click(ControlRef ref, int row) {
    WindowPtr rec = checked_window(ref);
    if (ref.control == 0) return false;
    ControlRec& cr = rec->controls[std::size_t(ref.control)];
    if (cr.tmpl.kind != ControlKind::list_view || !accepts_input(*rec, cr.widget)) return false;
    auto* view = static_cast<QTreeView*>(cr.widget.data());
    // Uses the same rule as a click below the last row, so the handler sees -1 for a row that does
    // not exist.
    if (row >= view->model()->rowCount()) row = -1;
    list_select_row(view, row);
    EventArgs args;
    args.row = row;
    fire_event(rec, ref.control, Event::right_clicked, args);
    return true;
}

bool select_tab_page(ControlRef ref, int page) {
    WindowPtr rec = checked_window(ref);
    if (ref.control == 0) return false;
    ControlRec& cr = rec->controls[std::size_t(ref.control)];
    if (cr.tmpl.kind != ControlKind::tab_control || !accepts_input(*rec, cr.widget)) return false;
    auto* tab = static_cast<TabControl*>(cr.widget.data());
    // Unlike the starting page in a template, a page outside the range is reported as a failure
    // and the current page stays.
    if (page < 0 || page >= tab->page_count()) return false;
    tab->set_current(page, true);
    return true;
}

bool press_left_button(ControlRef ref) {
    WindowPtr rec = checked_window(ref);
    if (ref.control == 0) return false;
    ControlRec& cr = rec->controls[std::size_t(ref.control)];
    if (!accepts_input(*rec, cr.widget)) return false;
    // A real press and release, so the control's own handling runs as well.
    QPointer<QWidget> target = mouse_target(cr.widget);
    // Aims at the centre: a target of 80 by 20 is pressed at (40, 10).
    const QPointF local(target->width() / 2.0, target->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, local, target->mapToGlobal(local), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    // A handler run by the press may destroy the target, in which case there is nothing left to
    // release. The release event reports no buttons held, since the left one is already up by
    // then.
    if (target) {
        QMouseEvent release(QEvent::MouseButtonRelease, local, target->mapToGlobal(local),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
    }
    return true;
}

bool select_menu_item(WindowId window, std::string_view item_name) {
    WindowPtr rec = find_window_rec(window);
    if (!rec || !accepts_input(*rec, rec->widget)) return false;
    std::vector<const MenuNode*> path;
    if (!find_menu_path(rec->menus, item_name, path)) return false;
    const MenuNode* node = path.back();
    // A node that opens a submenu cannot be chosen, just an item at the end of a path.
    if (node->menu || !node->action) return false;
    // The user reaches an item only through enabled, shown menus; a hidden top-level menu
    // still pops up.
    for (std::size_t i = 0; i < path.size(); ++i) {
        QAction* a = path[i]->action;
        if (!a) return false;
        // For a hidden menu with a Copy item, the menu itself is skipped and just Copy has to be
        // enabled and visible.
        if (i == 0 && !path[i]->on_bar && path.size() > 1) continue;
        if (!a->isEnabled() || !a->isVisible()) return false;
    }
    node->action->trigger();
    return true;
}

// Applies the same conditions as closeEvent, so a window behind a modal one refuses. True means
// the close has been carried out.
bool close_by_user(WindowId window) {
    WindowPtr rec = find_window_rec(window);
    if (!rec || !is_gui_thread() || !window_open(*rec) || input_blocked(*rec)) return false;
    begin_close(rec);
    return true;
}

ControlState control_state(ControlRef ref) {
    WindowPtr rec = checked_window(ref);
    ControlState s;
    // Off the GUI thread, or once closing has begun, the caller gets a default state in which
    // nothing has been filled in.
    if (!is_gui_thread() || !window_open(*rec)) return s;
    const ControlRec& cr = rec->controls[std::size_t(ref.control)];
    s.input_blocked = input_blocked(*rec);
    if (ref.control == 0) {
        QWidget* w = rec->widget;
        if (!w) return s;
        s.exists = true;
        s.enabled = w->isEnabled();
        s.visible = w->isVisible();
        s.focused = w->isActiveWindow();
        s.geometry = Geometry{w->x(), w->y(), w->width(), w->height()};
        s.shown = s.visible;
        // menuWidget() gives null when the window has no menu bar, whereas menuBar() would create
        // one just by being asked.
        const QWidget* bar = rec->widget->menuWidget();
        s.menu_bar = bar && !bar->isHidden() && !bar->actions().isEmpty();
        s.text = to_gbk(w->windowTitle());
        s.resolved_font = to_utf8(QFontInfo(w->font()).family());
        return s;
    }
    const ControlTemplate& t = cr.tmpl;
    // These start from the template. For edit boxes, some are overwritten further down with what
    // the widget reports now.
    s.font_family = t.font;
    s.align = t.align;
    s.multi_line = t.multi_line;
    s.read_only = t.read_only;
    s.h_scroll = t.h_scroll;
    s.v_scroll = t.v_scroll;
    s.has_picture = cr.has_picture;
    if (auto* label = qobject_cast<QLabel*>(cr.widget.data()); label && cr.has_picture) {
        const QPixmap shown = label->pixmap();
        s.picture_width = shown.width();
        s.picture_height = shown.height();
    }
    s.text = control_text(ref);
    // These have no widget, so they count as existing and enabled, and their geometry is the
    // template's.
    if (t.kind == ControlKind::timer || t.kind == ControlKind::common_dialog) {
        s.exists = true;
        s.enabled = true;
        s.geometry = Geometry{t.x, t.y, t.width, t.height};
        return s;
    }
    QWidget* w = cr.widget;
    if (!w) return s;
    s.exists = true;
    // Reads the control's own setting. isEnabled() would also be false when just a parent is
    // disabled, so a button in a disabled group box is still reported as enabled here.
    s.enabled = !w->testAttribute(Qt::WA_ForceDisabled);
    s.visible = !w->isHidden();
    // The window remembers its focus widget while inactive, so this does not depend on the window
    // being in front.
    s.focused = rec->widget && rec->widget->focusWidget() == w;
    const QRect g = w->geometry();
    s.geometry = Geometry{g.x(), g.y(), g.width(), g.height()};
    s.resolved_font = to_utf8(QFontInfo(w->font()).family());
    // Unlike `visible`, this takes the parents into account, though not whether the window itself
    // is on the screen.
    s.shown = rec->widget && w->isVisibleTo(rec->widget);
    // Climbs until the parent is a tab control that knows the widget as one of its pages. For a
    // button in a group box on page 1, the button and the box do not match, the page does, and 1
    // is stored. With nested tab controls the innermost wins.
    for (QWidget* p = w; p && p != rec->widget; p = p->parentWidget()) {
        auto* tab = dynamic_cast<TabControl*>(p->parentWidget());
        if (tab && tab->index_of(p) >= 0) {
            s.page = tab->index_of(p);
            break;
        }
    }
    if (auto* tab = dynamic_cast<TabControl*>(w)) {
        for (int i = 0; i < tab->page_count(); ++i) s.pages.push_back(to_gbk(tab->title(i)));
        s.current_page = tab->current();
    } else if (auto* bar = dynamic_cast<StatusBar*>(w)) {
        for (int i = 0; i < bar->part_count(); ++i) {
            const QLabel* part = bar->part(i);
            s.parts.push_back(StatusPartState{to_gbk(part->text()), part->x(), part->width()});
        }
    } else if (auto* button = qobject_cast<QAbstractButton*>(w);
               button &&
               (t.kind == ControlKind::check_box || t.kind == ControlKind::radio_button)) {
        s.checked = button->isChecked();
        if (const QButtonGroup* group = button->group()) {
            // Lists the names in template order, with this button among them.
            for (const ControlRec& other : rec->controls) {
                auto* b = qobject_cast<QAbstractButton*>(other.widget.data());
                if (other.tmpl.kind == ControlKind::radio_button && b && b->group() == group)
                    s.group.push_back(other.tmpl.name);
            }
        }
    }
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
        s.align = align_of(line->alignment());
        s.read_only = line->isReadOnly();
    } else if (auto* multi = qobject_cast<QPlainTextEdit*>(w)) {
        s.read_only = multi->isReadOnly();
        // Reverses the mapping in make_widget: a bar shown as needed reads back as true even while
        // the text is too short for it to appear.
        s.h_scroll = multi->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
        s.v_scroll = multi->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        for (int i = 0; i < combo->count(); ++i) s.items.push_back(to_gbk(combo->itemText(i)));
    } else if (auto* view = qobject_cast<QTreeView*>(w)) {
        const QRect area = view->viewport()->rect();
        // Probes one pixel inside the corner. An empty list has no row there, so both row fields
        // keep their defaults.
        const QModelIndex first = view->indexAt(area.topLeft() + QPoint(1, 1));
        if (first.isValid()) {
            s.first_visible_row = first.row();
            const QModelIndex last = view->indexAt(QPoint(1, area.bottom() - 1));
            // When the rows end above the bottom edge the probe hits nothing, so the last row of
            // the model is used: three rows in a tall view give 3 - 1 = 2.
            s.last_visible_row = last.isValid() ? last.row() : view->model()->rowCount() - 1;
        }
    }
    return s;
}

// Titles and alignment come from the model, while hidden flags and widths come from the view, so a
// width the user has dragged is reported as it is now. Anything but an open list view gives an
// empty result.
std::vector<ColumnState> list_view_columns(ControlRef ref) {
    WindowPtr rec = checked_window(ref);
    std::vector<ColumnState> out;
    if (!is_gui_thread() || !window_open(*rec) || ref.control == 0) return out;
    const ControlRec& cr = rec->controls[std::size_t(ref.control)];
    auto* view = qobject_cast<QTreeView*>(cr.widget.data());
    ListModel* model = list_model(cr.widget.data());
    if (!view || !model || cr.tmpl.kind != ControlKind::list_view) return out;
    const int n = model->column_count();
    for (int i = 0; i < n; ++i) {
        ColumnState c;
        c.title = model->column_title(i);
        c.hidden = view->isColumnHidden(i);
        c.width = c.hidden ? 0 : view->columnWidth(i);
        c.align = model->column_align(i);
        out.push_back(std::move(c));
    }
    return out;
}

// Answers from the template without touching a widget, so it needs no GUI thread check.
bool list_view_has_check_boxes(ControlRef ref) {
    WindowPtr rec = checked_window(ref);
    if (ref.control == 0 || !window_open(*rec)) return false;
    const ControlRec& cr = rec->controls[std::size_t(ref.control)];
    return cr.tmpl.kind == ControlKind::list_view && cr.tmpl.row_check_boxes;
}

// Hidden top-level menus are listed too, with `visible` false, so a caller can still inspect popup
// menus.
std::vector<MenuState> menu_bar(WindowId window) {
    std::vector<MenuState> out;
    WindowPtr rec = find_window_rec(window);
    if (!rec || !is_gui_thread() || !window_open(*rec)) return out;
    for (const MenuNode& n : rec->menus) out.push_back(menu_state(n, true));
    return out;
}

}  // namespace testing
}  // namespace platform::ui
