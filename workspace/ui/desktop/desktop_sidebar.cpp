/*
 * Draws the desktop sidebar and decides what it lists. Plain functions turn the store's state into
 * groups of entries and tell which entry is selected. The frame hands new fields to setFields,
 * which compares a signature of the shown state with the last one, rebuilds the content when they
 * differ and handles a change of width separately. Taps leave through the select and open
 * callbacks in the fields, while the account menu and the footer buttons go to the workspace
 * navigation, the store or the toggle callback. A rebuild replaces the rows, selector and buttons,
 * so scroll position, hover and keyboard focus are carried over by hand.
 */
#include "workspace/ui/desktop/desktop_sidebar.h"

#include "workspace/core/models/models.h"
#include "workspace/core/store/resource.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/bots/bot_controls.h"
#include "workspace/ui/components/controls/scroll_cues.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/components/support/retire_widget.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/updates/workspace_update_scope.h"

#include <QApplication>
#include <QCursor>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

// The value of the account menu's last row, passed to choose() in the place of an account id.
const QString sidebarManageValue = QStringLiteral("manage");

// Makes an entry that has a page and no route. The number is compared with the selected section
// and also indexes the short labels, so it must be the section's own number, whatever the entry's
// place in the list.
SidebarEntry sidebarSection(const char* label, int page, char32_t icon)
{
    return SidebarEntry{QString::fromUtf8(label), icon, page, std::nullopt, false};
}

// Makes an entry that has a route and no page. The route is written without a query, because
// selection compares it with the open path cut at its question mark. An icon of 0 makes the row
// paint the graphic_eq glyph.
SidebarEntry sidebarRoute(const char* label, const char* route, char32_t icon, bool locked = false)
{
    return SidebarEntry{QString::fromUtf8(label), icon, std::nullopt, QString::fromUtf8(route), locked};
}

// Looks the navigation up at the moment of the call, starting from the given widget; without one
// the call does nothing.
void openThroughNavigation(const QWidget* place, const QString& title, const QString& path)
{
    if (WorkspaceNavigation* navigation = WorkspaceNavigation::maybeOf(place))
        navigation->openDesktop(title, path);
}

// A one-pixel line across a box, inset on both sides.
class SidebarRule final : public QWidget {
public:
    // The height is the space above, the line and the space below: 14 and 7 give 22 px with the
    // line at y 14. The space below needs no field, as painting uses only the inset and the offset
    // from the top.
    SidebarRule(int inset, int above, int below, QWidget* parent) : QWidget(parent), _inset(inset), _above(above)
    {
        setFixedHeight(above + 1 + below);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The inset comes off both ends: at a width of 100 and an inset of 7 the line runs 86 px
        // from x 7.
        painter.fillRect(QRect(_inset, _above, width() - 2 * _inset, 1), themeOf(this).hairline());
    }

private:
    int _inset;
    int _above;
};

// One choice of the account menu: an 18 px glyph, the title and the server.
class AccountMenuRow final : public QWidget {
public:
    // Takes its colours and cursor from the action's enabled state once, here, so the action must
    // be enabled or disabled before its row is made.
    AccountMenuRow(QAction* action, QMenu* menu, char32_t glyph, const QColor& glyphColour, const QString& title,
                   const QString& subtitle, QWidget* parent)
        : QWidget(parent), _action(action), _menu(menu)
    {
        const VelkTheme& theme = themeOf(menu);
        const bool enabled = action->isEnabled();
        setFixedHeight(DesktopAccountSelector::itemHeight);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 12, 0);
        row->setSpacing(12);
        // A glyph of 0 leaves the icon out altogether, and the title then starts at the 12 px
        // margin.
        if (glyph)
            row->addWidget(new IconGlyph(glyph, 18, enabled ? glyphColour : theme.muted(), this), 0, Qt::AlignVCenter);
        auto* column = new QVBoxLayout;
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(1);
        auto* titleText = new ElidedText(title, this);
        titleText->setFont(velkFont(theme, 13, 500));
        titleText->setColour(enabled ? theme.ink() : theme.muted());
        column->addWidget(titleText);
        // Tests for a null string, not an empty one: QString() leaves the second line out, while
        // an empty text that is not null still gets its line.
        if (!subtitle.isNull()) {
            auto* subtitleText = new ElidedText(subtitle, this);
            subtitleText->setFont(velkFont(theme, 11));
            subtitleText->setColour(theme.muted());
            column->addWidget(subtitleText);
        }
        row->addLayout(column, 1);
        setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }

protected:
    // The row is a widget of its own inside the menu and handles the click itself, so it also has
    // to trigger the action and close the menu. A click on a disabled choice leaves the menu open.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || !_action || !_action->isEnabled())
            return;
        // Triggering can switch the account, which may rebuild the sidebar and destroy the menu
        // with this row. The guard is therefore a local copy: after trigger() the members may no
        // longer exist.
        QPointer<QMenu> menu = _menu;
        _action->trigger();
        if (menu)
            menu->close();
    }

private:
    QPointer<QAction> _action;
    QPointer<QMenu> _menu;
};

} // namespace

// ------------------------------------------------------------------- the model

QList<SidebarGroup> desktopSidebarGroups(workspace::VelkStore& store)
{
    // Three entries depend on this: the feed, the Academy and the private fund. With them the
    // groups hold 5, 7, 4 and 3 entries, 19 in all; without them 16.
    const bool offered = store.signedIn() && !store.preview();
    // Every state other than "active" counts as locked, an empty one included. The flag adds a
    // lock glyph to the row, which still opens its route when tapped.
    const bool fundLocked = store.fundState() != QLatin1String("active");

    SidebarGroup workspaceGroup{QStringLiteral("WORKSPACE"),
                                {sidebarSection("Dashboard", 0, icons::layoutDashboard),
                                 sidebarSection("Positions", 1, icons::listFilter),
                                 sidebarSection("History", 2, icons::rotateCcwClock),
                                 sidebarSection("Analytics", 3, icons::chartNoAxesCombined),
                                 sidebarRoute("Journal", "/app/journal", icons::notebookPen)}};
    SidebarGroup research{QStringLiteral("RESEARCH"),
                          {sidebarSection("Terminal", 5, icons::candlestickChart),
                           sidebarRoute("Order flow", "/app/order-flow", 0)}};
    // Entries are shown in the order they are appended, so the optional ones are added at their
    // place in between rather than at the end.
    if (offered)
        research.entries.append(sidebarRoute("Quenzar Feed", "/app/feed", icons::messageCircle));
    research.entries.append(sidebarSection("Strategy research", 6, icons::flaskConical));
    research.entries.append(sidebarRoute("Smart Calendar", "/app/smart-calendar", icons::calendarDays));
    research.entries.append(sidebarRoute("P&L Calendar", "/app/calendar", icons::calendarDays));
    if (offered)
        research.entries.append(sidebarRoute("Academy", "/app/academy", icons::graduationCap));
    SidebarGroup trading{QStringLiteral("TRADING"),
                         {sidebarRoute("Trading Accounts", "/app/accounts", icons::wallet),
                          sidebarSection("Trading Bots", 4, icons::bot),
                          sidebarRoute("Scale Up", "/app/scale-up", icons::lineChart),
                          sidebarRoute("MT5 Connection", "/app/automation", icons::cable)}};
    SidebarGroup membership{QStringLiteral("MEMBERSHIP"), {}};
    if (offered)
        membership.entries.append(sidebarRoute("Private fund", "/app/fund", icons::vault, fundLocked));
    membership.entries.append(sidebarRoute("My Account", "/app/account", icons::user2));
    membership.entries.append(sidebarSection("All features", 7, icons::layoutGrid));
    return {workspaceGroup, research, trading, membership};
}

// Kept out of the groups because it stands in the foot, below the scrolling list, where it stays
// in view.
SidebarEntry gettingStartedEntry() { return sidebarRoute("Getting started", "/app/setup", icons::circleHelp); }

// A section entry is selected only while no extra page is open, so an extra page takes the
// highlight from the section beneath it. An entry with neither page nor route is not selected.
bool sidebarEntrySelected(const SidebarEntry& entry, int selectedSection, const std::optional<QString>& extraPath)
{
    if (entry.page)
        return !extraPath && selectedSection == *entry.page;
    if (!entry.route || !extraPath)
        return false;
    // The query is cut off before an exact comparison: "/app/calendar?month=3" selects the entry
    // for "/app/calendar", while "/app/calendar/2" does not.
    const qsizetype query = extraPath->indexOf(QLatin1Char('?'));
    return (query < 0 ? *extraPath : extraPath->left(query)) == *entry.route;
}

// Sections show their short label and their number counted from one: page 0 with the short label
// "Home" gives "Home · 1". A page outside the short labels falls back to the entry's own label,
// and a route shows its label without a number.
QString sidebarEntryTooltip(const SidebarEntry& entry, const QStringList& shortLabels)
{
    if (!entry.page)
        return entry.label;
    const int index = *entry.page;
    const QString shortLabel = index >= 0 && index < shortLabels.size() ? shortLabels[index] : entry.label;
    return shortLabel + QStringLiteral(" \u00b7 ") + QString::number(index + 1);
}

QString accountValueText(const Json& value) { return models::textValue(value); }

// Accepts 1 to 200 ASCII letters, digits and hyphens. The pattern is anchored at both ends, so an
// empty text, a blank inside the id or a long dash standing for a missing id all fail. It is
// compiled once and shared by all calls.
bool switchableAccountId(const QString& id)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[-A-Za-z0-9]{1,200}")));
    return pattern.match(id).hasMatch();
}

// ------------------------------------------------------------- SidebarEntryRow

SidebarEntryRow::SidebarEntryRow(SidebarEntry entry, bool selected, bool collapsed, std::function<void()> onTap,
                                 QWidget* parent)
    : QWidget(parent), _entry(std::move(entry)), _selected(selected), _collapsed(collapsed), _onTap(std::move(onTap))
{
    // The sidebar's rebuild finds the focused widget again by its label or object name, so labels
    // must differ from one another and stay the same from one build to the next.
    setObjectName(QStringLiteral("sidebar-entry-") + _entry.label);
    setFixedHeight(40);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(_entry.label);
    // One stop of the Tab order for the whole list (the selected entry, see
    // the sidebar's build); the arrow keys move between the entries.
    setFocusPolicy(Qt::ClickFocus);
    // A collapsed row has no child widgets: paintEvent draws the glyph, and the name is left to
    // the tooltip and the accessible name.
    if (collapsed)
        return;
    const VelkTheme& theme = themeOf(parent);
    auto* row = new QHBoxLayout(this);
    // Leaves room for the glyph that paintEvent draws itself: 12 px of margin, 18 px of glyph and
    // an 11 px gap put the label at x 41. A change to the glyph's place there must be made here
    // too.
    row->setContentsMargins(12 + 18 + 11, 2, 12, 2);
    row->setSpacing(6);
    auto* label = new ElidedText(_entry.label, this);
    label->setFont(velkFont(theme, 12, selected ? 600 : 400));
    label->setColour(selected ? theme.scheme.primary : theme.ink());
    // Lets mouse events pass to the row, which handles press, release and tap for its whole area.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label, 0, Qt::AlignVCenter);
    if (_entry.locked) {
        auto* lock = new IconGlyph(icons::lock, 13, theme.muted(), this);
        lock->setObjectName(QStringLiteral("sidebar-lock-") + _entry.label);
        lock->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(lock, 0, Qt::AlignVCenter);
    }
    // Takes up the spare width, so the lock stands beside the label and not at the row's right
    // edge.
    row->addStretch(1);
}

void SidebarEntryRow::paintEvent(QPaintEvent*)
{
    const VelkTheme& theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The fill leaves out 2 px at the top and bottom: a 40 px row shows a 36 px shape, and
    // neighbouring rows keep 4 px between their fills though the layout has no spacing.
    const QRectF area = QRectF(rect()).adjusted(0, 2, 0, -2);
    // Selected wins over pressed, and pressed over hover, so the selected row looks the same under
    // the pointer.
    QColor fill = Qt::transparent;
    if (_selected)
        fill = withAlpha(theme.scheme.primary, 0.09);
    else if (_pressed)
        fill = withAlpha(theme.ink(), 0.08);
    else if (_hover)
        fill = withAlpha(theme.ink(), 0.04);
    if (fill.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(area, 8, 8);
    }
    // Collapsed, the glyph is centred: in a row 44 px wide it starts at x 13. Expanded, it starts
    // at the 12 px that the constructor's left margin counts on.
    const qreal x = _collapsed ? (width() - 18) / 2.0 : 12;
    const QRectF glyph(x, area.center().y() - 9, 18, 18);
    const QColor colour = _selected ? theme.scheme.primary : theme.muted();
    if (_entry.icon)
        paintIcon(painter, glyph, _entry.icon, colour, 18);
    else
        paintGraphicEq(painter, glyph, colour);
}

void SidebarEntryRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    _pressed = true;
    update();
}

void SidebarEntryRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // A tap needs both press and release on this row; dragging off it before letting go cancels
    // the tap.
    const bool tapped = _pressed && rect().contains(event->position().toPoint());
    _pressed = false;
    update();
    // This comes last, after the pressed state is cleared, because the row may be gone once the
    // tap has run.
    if (tapped)
        tap();
}

void SidebarEntryRow::tap()
{
    if (_onTap) {
        // The tap may rebuild the sidebar, and this row with it.
        const std::function<void()> run = _onTap;
        // Running the local copy keeps the callable and what it captured alive even when _onTap is
        // destroyed together with the row.
        run();
    }
}

// Enter and Space open the entry, while the arrows, Home and End merely move the focus between
// rows without opening anything. Other keys go to the base class, so a parent can still handle
// them.
void SidebarEntryRow::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        tap();
        return;
    }
    const bool forward = key == Qt::Key_Down || key == Qt::Key_Right;
    const bool back = key == Qt::Key_Up || key == Qt::Key_Left;
    if (!forward && !back && key != Qt::Key_Home && key != Qt::Key_End)
        return QWidget::keyPressEvent(event);
    // Rows sit at different depths, in the scrolled list or directly in the content, so the
    // sidebar is searched for up the chain of parents.
    auto* sidebar = qobject_cast<DesktopSidebar*>(parentWidget());
    for (QWidget* w = parentWidget(); w && !sidebar; w = w->parentWidget())
        sidebar = qobject_cast<DesktopSidebar*>(w);
    if (!sidebar)
        return QWidget::keyPressEvent(event);
    // These rows include the foot's entry as the last one, so End and a Down from the list's last
    // row reach it.
    const QList<SidebarEntryRow*> rows = sidebar->entries();
    const qsizetype at = rows.indexOf(this);
    if (rows.isEmpty() || at < 0)
        return;
    // Movement stops at the ends and does not wrap: with 20 rows, Up on row 0 gives -1, held at 0,
    // and Down on row 19 gives 20, held at 19.
    qsizetype next = at;
    if (key == Qt::Key_Home)
        next = 0;
    else if (key == Qt::Key_End)
        next = rows.size() - 1;
    else
        next = std::clamp<qsizetype>(at + (forward ? 1 : -1), 0, rows.size() - 1);
    rows[next]->setFocus(Qt::OtherFocusReason);
}

// Brings a row reached by keyboard into view. The search stops at the nearest scroll area above
// the row.
void SidebarEntryRow::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            // The vertical margin is the length of the fade, so the focused row is not left under
            // the faded edge.
            area->ensureWidgetVisible(this, 0, ScrollCues::fadeLength);
            break;
        }
    }
}

void SidebarEntryRow::enterEvent(QEnterEvent*)
{
    _hover = true;
    update();
}

void SidebarEntryRow::leaveEvent(QEvent*)
{
    _hover = false;
    update();
}

// Sets the hover state from where the pointer is now, for rows that moved beneath it without an
// enter or leave event. It repaints only on a change.
void SidebarEntryRow::followPointer()
{
    const bool hover = isVisible() && rect().contains(mapFromGlobal(QCursor::pos()));
    if (hover != _hover) {
        _hover = hover;
        update();
    }
}

// ------------------------------------------------------ DesktopAccountSelector

DesktopAccountSelector::DesktopAccountSelector(workspace::VelkStore& store, bool collapsed, QWidget* parent)
    : QWidget(parent), _store(&store), _collapsed(collapsed)
{
    setObjectName(QStringLiteral("desktop-account-selector"));
    setToolTip(QStringLiteral("Switch trading account"));
    setAccessibleName(QStringLiteral("Switch trading account"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    const VelkTheme& theme = themeOf(parent);
    // The face is read from the store once, at construction. A change of account shows because it
    // changes the sidebar's signature and so leads to a new selector.
    const Json selected = selectedTradingAccount(store);
    const Json& connectedValue = models::field(selected, "connected");
    // The flag may also come as a number: 1 and 1.0 count as connected, 0 does not. The type is
    // tested first because the conversion needs a number.
    _connected = models::isTrue(connectedValue) || (connectedValue.is_number() && connectedValue.get<double>() == 1.0);
    const QColor connectedColour = velkTone(theme, accent::green);

    auto* row = new QHBoxLayout(this);
    // The rail has room for the wallet glyph alone, so its colour tells what the dot tells on the
    // wide face. _label stays empty here.
    if (collapsed) {
        setFixedHeight(36);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new IconGlyph(icons::wallet, 18, _connected ? connectedColour : theme.muted(), this), 0,
                       Qt::AlignCenter);
        return;
    }
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(0);
    row->addWidget(new IconGlyph(icons::wallet, 16, theme.muted(), this), 0, Qt::AlignVCenter);
    row->addSpacing(8);
    // The face puts the broker first, as in "Broker · 12345"; the rows of the menu put the login
    // first.
    _label = selected.empty() ? QStringLiteral("Connect an account")
                              : accountValueText(models::field(selected, "broker")) + QStringLiteral(" \u00b7 ")
                                    + accountValueText(models::field(selected, "login"));
    auto* label = new ElidedText(_label, this);
    label->setObjectName(QStringLiteral("desktop-account-label"));
    label->setFont(velkFont(theme, 12, 500));
    label->setColour(theme.ink());
    row->addWidget(label, 1, Qt::AlignVCenter);
    if (_connected) {
        row->addSpacing(6);
        auto* dot = new IconGlyph(icons::circle, 7, connectedColour, this);
        dot->setObjectName(QStringLiteral("desktop-account-connected"));
        dot->setToolTip(QStringLiteral("Account connected"));
        row->addWidget(dot, 0, Qt::AlignVCenter);
    }
    row->addSpacing(6);
    row->addWidget(new IconGlyph(icons::chevronsUpDown, 14, theme.muted(), this), 0, Qt::AlignVCenter);
}

void DesktopAccountSelector::paintEvent(QPaintEvent*)
{
    if (_collapsed)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(themeOf(this).hairline(), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the 1 px outline in the middle of the pixels at the edge, so it is
    // drawn sharp and not cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

void DesktopAccountSelector::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the face opens nothing, so a press can be taken back by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openMenu();
}

void DesktopAccountSelector::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        openMenu();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Builds a new menu from the store at each opening and returns without waiting for a choice; the
// choice arrives later through the action's signal and choose(). The result is null without a
// store.
QMenu* DesktopAccountSelector::openMenu()
{
    if (_menu)
        _menu->deleteLater();
    if (!_store)
        return nullptr;
    const VelkTheme& theme = themeOf(this);
    auto* menu = new QMenu(this);
    _menu = menu;
    menu->setObjectName(QStringLiteral("desktop-account-menu"));
    // Closing only hides the menu. It is removed at the next opening, or together with the
    // selector that is its parent.
    menu->setAttribute(Qt::WA_DeleteOnClose, false);
    menu->setMinimumWidth(menuMinWidth);
    menu->setMaximumWidth(menuMaxWidth);

    // Without a selected account or an id this is an empty text, and then no row is marked as the
    // current one.
    const QString selectedId = models::textValue(selectedTradingAccount(*_store), "id", QString());
    models::JsonList choices;
    // The accounts come from billing data the store already holds. Until that data is there, the
    // menu offers just the row for managing accounts.
    if (_store->holdsResource(QStringLiteral("billing"))) {
        const std::shared_ptr<workspace::Resource> billing = _store->resource(QStringLiteral("billing"));
        if (billing->data)
            choices = models::objects(*billing->data, "accounts");
    }
    QPointer<DesktopAccountSelector> self(this);
    auto addChoice = [&](const QString& value, bool enabled, char32_t glyph, const QColor& colour, const QString& title,
                         const QString& subtitle) {
        auto* action = new QWidgetAction(menu);
        action->setData(value);
        action->setText(title);
        // Must come before the row is made, because the row reads the enabled state in its
        // constructor.
        action->setEnabled(enabled);
        action->setDefaultWidget(new AccountMenuRow(action, menu, glyph, colour, title, subtitle, menu));
        // The value is captured by copy, since the loop's id is gone by the time the member
        // chooses.
        connect(action, &QAction::triggered, this, [self, value] {
            if (self)
                self->choose(value);
        });
        menu->addAction(action);
    };
    for (const Json& choice : choices) {
        const QString id = accountValueText(models::field(choice, "id"));
        // Compares with an empty fallback instead of the display text used for id, so an account
        // without an id cannot pass for the selected one.
        const bool checked = !selectedId.isEmpty() && models::textValue(choice, "id", QString()) == selectedId;
        // An id that cannot be switched to still gets a row, drawn muted and without effect when
        // clicked.
        addChoice(id, switchableAccountId(id), checked ? icons::checkCircle2 : icons::wallet,
                  checked ? theme.scheme.primary : theme.ink(),
                  accountValueText(models::field(choice, "login")) + QStringLiteral(" \u00b7 ")
                      + accountValueText(models::field(choice, "broker")),
                  accountValueText(models::field(choice, "server")));
    }
    // The line separates the accounts from the last row, so it is left out when there are none. It
    // is 8 + 1 + 7 = 16 px high, and disabled so that it cannot be chosen.
    if (!choices.empty()) {
        auto* divider = new QWidgetAction(menu);
        divider->setEnabled(false);
        divider->setDefaultWidget(new SidebarRule(0, 8, 7, menu));
        menu->addAction(divider);
    }
    addChoice(sidebarManageValue, true, 0, QColor(), QStringLiteral("Manage accounts & slots"), QString());
    menu->popup(menuPosition(menu->sizeHint()));
    return menu;
}

QPoint DesktopAccountSelector::menuPosition(const QSize& menuSize) const
{
    // Over the face, downwards; upwards from the face's foot where the window
    // ends first (the selector sits near the window's bottom), and never past
    // the window's edges while it has room for the menu.
    const QWidget* top = window();
    // Window and face are both mapped to global coordinates, the ones popup() expects. QRect's
    // bottom and right lie one pixel inside the edge, hence the + 1 in the comparisons below.
    const QRect frame(top->mapToGlobal(QPoint(0, 0)), top->size());
    QPoint at = mapToGlobal(QPoint(0, 0));
    // For a window from y 0 to 900, a face at y 840 that is 36 px high and a menu of 200 px: 840 +
    // 200 passes 900, so the menu starts at 876 - 200 = 676 and ends at the face's foot.
    if (at.y() + menuSize.height() > frame.bottom() + 1)
        at.setY(mapToGlobal(QPoint(0, height())).y() - menuSize.height());
    // The top is applied last, so a menu higher than the window starts at the window's top and
    // runs over at the bottom.
    at.setY(std::max(at.y(), frame.top()));
    // The left edge wins in the same way when the menu is wider than the window.
    at.setX(std::max(frame.left(), std::min(at.x(), frame.right() + 1 - menuSize.width())));
    return at;
}

void DesktopAccountSelector::choose(const QString& value)
{
    // Tested first because "manage" also has the form of a valid id and would otherwise be handed
    // to the store.
    if (value == sidebarManageValue) {
        openThroughNavigation(this, QStringLiteral("Trading Accounts"), QStringLiteral("/app/accounts"));
        return;
    }
    // An account listed without a usable id ("—") must never become the
    // store's account.
    if (_store && switchableAccountId(value))
        _store->setAccount(value);
}

// -------------------------------------------------------- DesktopSidebarFooter

DesktopSidebarFooter::DesktopSidebarFooter(workspace::VelkStore& store, bool collapsed, std::function<void()> toggle,
                                           QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("desktop-sidebar-footer"));
    const VelkTheme& theme = themeOf(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _selector = new DesktopAccountSelector(store, collapsed, this);
    column->addWidget(_selector);
    column->addSpacing(6);

    // Update state and appearance are read once, for the labels, glyphs and colours below. Both
    // are part of the sidebar's signature, so a change in either builds a new footer.
    const WorkspaceUpdateScope* updates = WorkspaceUpdateScope::of(parent);
    const bool available = updates && updates->releaseHeld();
    QPointer<QWidget> place(this);
    QPointer<workspace::VelkStore> storeRef(&store);
    // The key becomes the button's object name, by which a rebuild gives the focus back to the
    // same button.
    struct FooterButton {
        const char* key;
        QString label;
        char32_t glyph;
        QColor colour;
        std::function<void()> action;
    };
    const QList<FooterButton> footerButtons{
        {"sidebar-updates", available ? QStringLiteral("Update available") : QStringLiteral("App updates"),
         icons::download, available ? theme.scheme.primary : theme.muted(),
         [place] { openThroughNavigation(place, QStringLiteral("App updates"), QStringLiteral("/app/updates")); }},
        {"sidebar-refresh", QStringLiteral("Refresh workspace"), icons::refreshCw, theme.muted(),
         [storeRef] {
             if (storeRef) {
                 // The click starts the refresh and does not wait for it; the returned value is
                 // dropped on purpose.
                 auto refresh = storeRef->refresh();
                 Q_UNUSED(refresh);
             }
         }},
        {"sidebar-appearance", store.dark() ? QStringLiteral("Light appearance") : QStringLiteral("Dark appearance"),
         store.dark() ? icons::sun : icons::moon, theme.muted(),
         [storeRef] {
             if (storeRef)
                 storeRef->toggleTheme();
         }},
        {"sidebar-account", QStringLiteral("My account"), icons::user2, theme.muted(),
         [place] { openThroughNavigation(place, QStringLiteral("My Account"), QStringLiteral("/app/account")); }},
        {"sidebar-collapse", collapsed ? QStringLiteral("Expand sidebar") : QStringLiteral("Collapse sidebar"),
         collapsed ? icons::sidebarOpen : icons::sidebarClose, theme.muted(), toggle},
    };

    // Five buttons do not fit side by side on the rail, so they are stacked there. The cast gives
    // both branches of the condition a common type.
    QBoxLayout* buttons = collapsed ? static_cast<QBoxLayout*>(new QVBoxLayout) : new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    for (qsizetype i = 0; i < footerButtons.size(); ++i) {
        const FooterButton& entry = footerButtons[i];
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromUtf8(entry.key));
        button->setAutoRaise(true);
        button->setFixedSize(buttonSize, buttonSize);
        button->setStyleSheet(QStringLiteral("QToolButton { padding: 0px; }"));
        button->setIcon(glyphIcon(entry.glyph, entry.colour));
        button->setIconSize(QSize(17, 17));
        button->setToolTip(entry.label);
        button->setAccessibleName(entry.label);
        // The buttons can be reached with Tab, but a click on one leaves the focus where it was.
        button->setFocusPolicy(Qt::TabFocus);
        button->setCursor(Qt::PointingHandCursor);
        // The list of buttons ends with the constructor, so each connection keeps its own copy of
        // the action.
        const std::function<void()> action = entry.action;
        connect(button, &QToolButton::clicked, this, [action] {
            if (action)
                action();
        });
        // Stretches go between the buttons only: five buttons get four, which puts the first and
        // the last at the edges and spreads the others evenly.
        if (!collapsed && i > 0)
            buttons->addStretch(1);
        buttons->addWidget(button, 0, collapsed ? Qt::AlignHCenter : Qt::Alignment());
        _buttons.append(button);
    }
    column->addLayout(buttons);
}

// -------------------------------------------------------------- DesktopSidebar

DesktopSidebar::DesktopSidebar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("desktop-sidebar"));
    // The width until the first setFields, which then sets the real one without animation.
    setFixedWidth(expandedWidth);
}

// The width the sidebar is heading for, which differs from width() while the animation runs. The
// content is laid out to this one.
int DesktopSidebar::targetWidth() const { return _fields.collapsed ? collapsedWidth : expandedWidth; }

// Everything a build shows. The frame builds the sidebar on every store
// notification; an unchanged sidebar keeps its widgets, so an open account
// menu is not closed by a background read.
static QString sidebarSignature(const DesktopSidebarFields& fields, const QWidget* place)
{
    // Without a store the signature is empty. With one it is not, as the line breaks between its
    // parts are always there, so gaining or losing the store leads to a build.
    if (!fields.store)
        return QString();
    workspace::VelkStore& store = *fields.store;
    // Gives the whole resource as encoded text, so a change anywhere in it counts. A resource that
    // is not held and one without data both give an empty text.
    auto readData = [&store](const QString& key) {
        if (!store.holdsResource(key))
            return QByteArray();
        const std::shared_ptr<workspace::Resource> resource = store.resource(key);
        return resource->data ? models::encodeJson(*resource->data) : QByteArray();
    };
    const WorkspaceUpdateScope* updates = WorkspaceUpdateScope::of(place);
    // Whatever a row, the selector or a button shows must have its part here; otherwise a change
    // in it stays unseen until something else changes. The sign before the path keeps an empty
    // extra path ("+") apart from none ("-").
    QStringList parts { QString::number(fields.collapsed), QString::number(fields.selectedSection),
        fields.extraPath ? QStringLiteral("+") + *fields.extraPath : QStringLiteral("-"),
        fields.shortLabels.join(QLatin1Char('|')), QString::number(store.signedIn()), QString::number(store.preview()),
        QString::number(store.dark()),
        // The rows are drawn in the ink of the theme above.
        themeOf(place).ink().name(QColor::HexArgb), store.fundState(), store.accountId(),
        QString::number(updates && updates->releaseHeld()), QString::fromUtf8(readData(QStringLiteral("billing"))),
        QString::fromUtf8(readData(QStringLiteral("account-slots"))) };
    return parts.join(QLatin1Char('\n'));
}

void DesktopSidebar::setFields(DesktopSidebarFields fields)
{
    // Worked out before the new fields overwrite the old ones, as it compares the two.
    const bool widthChanged = !_built || fields.collapsed != _fields.collapsed;
    _fields = std::move(fields);
    const QString signature = sidebarSignature(_fields, this);
    if (!_built || !_content || signature != _signature) {
        _signature = signature;
        rebuild();
    }
    // The first call puts the width in place at once; later calls animate, and only when the
    // collapsed state has changed. Rebuilding comes first, so the new content is already laid out
    // for the width the sidebar moves to.
    if (!_built) {
        _built = true;
        setFixedWidth(targetWidth());
    } else if (widthChanged) {
        moveTo(targetWidth());
    }
}

bool DesktopSidebar::animating() const { return _animation && _animation->state() == QAbstractAnimation::Running; }

void DesktopSidebar::moveTo(int target)
{
    // Two animations must not set the width in turn. The new one starts from the current width, so
    // a toggle halfway turns around without a jump.
    if (_animation) {
        _animation->stop();
        _animation->deleteLater();
    }
    const PlatformSettings* settings = PlatformSettings::of(this);
    // With reduced motion, or while the sidebar is hidden, the width changes in one step.
    if ((settings && settings->reducedMotion()) || !isVisible()) {
        setFixedWidth(target);
        return;
    }
    auto* animation = new QVariantAnimation(this);
    _animation = animation;
    animation->setStartValue(width());
    animation->setEndValue(target);
    animation->setDuration(animationMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setFixedWidth(value.toInt()); });
    connect(animation, &QVariantAnimation::finished, this, [this, target] { setFixedWidth(target); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Finds the rows in the order they were built: the list's rows from top to bottom, then the foot's
// entry. Arrow keys and the Tab order rely on that last place.
QList<SidebarEntryRow*> DesktopSidebar::entries() const
{
    return _content ? _content->findChildren<SidebarEntryRow*>() : QList<SidebarEntryRow*>();
}

DesktopSidebarFooter* DesktopSidebar::footer() const
{
    return _content ? _content->findChild<DesktopSidebarFooter*>() : nullptr;
}

void DesktopSidebar::rebuild()
{
    // A tap on an entry rebuilds the sidebar to select it; the new list opens
    // where the member had scrolled the old one, so the entry just tapped
    // stays under the pointer instead of the list jumping back to its top.
    const int scrolled = _list ? _list->verticalScrollBar()->value() : 0;
    // An entry opened from the keyboard keeps the focus in the new list.
    QWidget* focused = QApplication::focusWidget();
    const auto* focusedRow = _content && _content->isAncestorOf(focused) ? qobject_cast<SidebarEntryRow*>(focused)
                                                                         : nullptr;
    const QString focusedLabel = focusedRow ? focusedRow->entry().label : QString();
    const bool focusedHere = _content && _content->isAncestorOf(focused);
    // Focus is recorded before the old content is retired. Rows are found again by label, the
    // selector and the buttons by object name.
    const QString focusedKey = focusedHere ? focused->objectName() : QString();
    if (_content)
        retireWidget(_content);
    // Without a store the old content is gone and nothing replaces it, so the sidebar shows its
    // bare background.
    if (!_fields.store)
        return;
    workspace::VelkStore& store = *_fields.store;
    const bool collapsed = _fields.collapsed;
    const VelkTheme& theme = themeOf(this);

    auto* content = new QWidget(this);
    _content = content;
    content->setObjectName(QStringLiteral("desktop-sidebar-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(0);

    auto* scroll = new QScrollArea(content);
    // From here on list(), revealSelected() and selectedListEntry() work on the new list, though
    // its rows are still to come.
    _list = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list scrolls with the wheel; a standing bar would eat most of the
    // 64 px rail, so the cues say that it scrolls: a fade where entries are
    // cut and a thin bar over the edge while the pointer is on the list.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setObjectName(QStringLiteral("desktop-sidebar-list"));
    // Tab stops at the entries (see the end of the build), not at the list.
    scroll->setFocusPolicy(Qt::NoFocus);
    installScrollCues(scroll, Qt::Vertical, [place = QPointer<QWidget>(this)] {
        return themeOf(place).scheme.surface;
    });
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    // Made inside the sidebar, so that its rows find the sidebar's theme as
    // they are built; the scroll area takes it over below.
    auto* list = new QWidget(content);
    list->setAutoFillBackground(false);
    auto* entries = new QVBoxLayout(list);
    entries->setContentsMargins(10, 0, 10, 16);
    entries->setSpacing(0);

    // Each tap holds copies of the callback and of the page or entry, because the group list lives
    // only for the loop below and setFields may replace _fields while a tap is running.
    auto makeRow = [&](const SidebarEntry& entry, QWidget* parent) {
        std::function<void()> tap;
        if (entry.page) {
            tap = [select = _fields.select, page = *entry.page] {
                if (select)
                    select(page);
            };
        } else {
            tap = [open = _fields.open, entry] {
                if (open)
                    open(entry.label, entry.route.value_or(QString()));
            };
        }
        auto* row = new SidebarEntryRow(entry, sidebarEntrySelected(entry, _fields.selectedSection, _fields.extraPath),
                                        collapsed, std::move(tap), parent);
        row->setToolTip(sidebarEntryTooltip(entry, _fields.shortLabels));
        return row;
    };

    for (const SidebarGroup& group : desktopSidebarGroups(store)) {
        // The rail shows a line where the wide sidebar has a heading. Both carry the same object
        // name and the same space of 14 px above and 7 px below.
        if (collapsed) {
            auto* rule = new SidebarRule(7, 14, 7, list);
            rule->setObjectName(QStringLiteral("sidebar-group-") + group.title);
            entries->addWidget(rule);
        } else {
            auto* heading = new QLabel(group.title, list);
            heading->setObjectName(QStringLiteral("sidebar-group-") + group.title);
            heading->setTextFormat(Qt::PlainText);
            heading->setFont(velkFont(theme, 10, 600, 1.4));
            heading->setContentsMargins(12, 14, 0, 7);
            setTextColour(heading, theme.muted());
            entries->addWidget(heading);
        }
        for (const SidebarEntry& entry : group.entries) {
            SidebarEntryRow* row = makeRow(entry, list);
            row->setProperty("group", group.title);
            entries->addWidget(row);
        }
    }
    // Keeps the rows together at the top when the list is shorter than the space it has.
    entries->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    column->addWidget(new SidebarRule(0, 0, 0, content));
    auto* foot = new QVBoxLayout;
    foot->setContentsMargins(10, 12, 10, 12);
    foot->setSpacing(0);
    foot->addWidget(makeRow(gettingStartedEntry(), content));
    foot->addSpacing(8);
    foot->addWidget(new DesktopSidebarFooter(store, collapsed, _fields.toggle, content));
    column->addLayout(foot);

    // No layout holds the content, so its geometry is set by hand, here and in resizeEvent. The
    // one pixel left free on the right is where paintEvent draws the border.
    content->setGeometry(0, 0, targetWidth() - 1, height());
    content->show();
    // The layout has to run now: until the list has its size the scroll bar has no range, and the
    // restored position below would be cut to 0.
    column->activate();
    if (scrolled > 0)
        scroll->verticalScrollBar()->setValue(scrolled);
    // Every navigation rebuilds the list, however it was started (a tap, a
    // key, the jump box, a link on a page): the selected entry comes into view.
    entries->activate();
    // Follows the restored scroll position, so the list moves only if the selected entry is not in
    // view there.
    revealSelected();
    // Restoring or revealing has moved the new rows under a pointer that may be at rest, so each
    // row checks its hover itself. A list at its top has not been shifted.
    if (scroll->verticalScrollBar()->value() > 0) {
        for (SidebarEntryRow* row : list->findChildren<SidebarEntryRow*>())
            row->followPointer();
    }

    // Tab reaches the list once, at the selected entry (the first without
    // one), then the foot's entry, the selector and the buttons, top down.
    const QList<SidebarEntryRow*> rows = this->entries();
    // Only the list is searched for the selected entry. With "/app/setup" open none is selected
    // there, so Dashboard is the first stop and the foot's entry the second.
    SidebarEntryRow* stop = selectedListEntry();
    if (!stop && !rows.isEmpty())
        stop = rows.first();
    QList<QWidget*> order;
    if (stop) {
        // Rows are made with click focus, so the ones not raised here stay out of the Tab order;
        // the arrow keys can still focus them.
        stop->setFocusPolicy(Qt::StrongFocus);
        order.append(stop);
    }
    if (!rows.isEmpty() && rows.last() != stop) {
        rows.last()->setFocusPolicy(Qt::StrongFocus);
        order.append(rows.last());
    }
    if (DesktopSidebarFooter* foot = footer()) {
        order.append(foot->selector());
        for (QToolButton* button : foot->buttons())
            order.append(button);
    }
    // Links the widgets pair by pair from the front, so each one has its place before the next is
    // put behind it.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    // Focus is restored only if it was inside the old content, so a rebuild in the background does
    // not take it from a page. If the focused entry no longer exists, such as Academy after
    // signing out, neither lookup finds it and no focus is set.
    if (focusedHere) {
        QWidget* again = nullptr;
        for (SidebarEntryRow* row : rows) {
            if (!focusedLabel.isEmpty() && row->entry().label == focusedLabel)
                again = row;
        }
        if (!again && !focusedKey.isEmpty())
            again = content->findChild<QWidget*>(focusedKey);
        if (again)
            again->setFocus(Qt::OtherFocusReason);
    }
}

void DesktopSidebar::revealSelected()
{
    // Before the window is laid out the list has no height of its own yet:
    // the first real size reveals the entry instead (resizeEvent).
    if (!_list || !isVisible() || height() <= 0)
        return;
    if (SidebarEntryRow* selected = selectedListEntry())
        _list->ensureWidgetVisible(selected, 0, ScrollCues::fadeLength);
}

QScrollArea* DesktopSidebar::list() const { return _list; }

// Gives the selected row of the scrolled list, or null. The foot's entry is left out because it
// lies outside the scroll area and needs no revealing.
SidebarEntryRow* DesktopSidebar::selectedListEntry() const
{
    if (!_list || !_list->widget())
        return nullptr;
    for (SidebarEntryRow* row : _list->widget()->findChildren<SidebarEntryRow*>()) {
        if (row->selected())
            return row;
    }
    return nullptr;
}

void DesktopSidebar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (_content) {
        // Uses the final width, not the current one, so the rows are not laid out anew at each
        // step of the width animation.
        _content->setGeometry(0, 0, targetWidth() - 1, height());
        // Each step of that animation also arrives here. Revealing on a change of width would pull
        // the list back to the selected entry while the member scrolls, so only a new height does
        // it.
        if (event->size().height() != event->oldSize().height()) {
            if (QLayout* column = _content->layout())
                column->activate();
            revealSelected();
        }
    }
}

void DesktopSidebar::paintEvent(QPaintEvent*)
{
    const VelkTheme& theme = themeOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), theme.scheme.surface);
    // A theme without an outline colour gets the border in its ink colour.
    const QColor border = theme.scheme.outlineVariant.isValid() ? theme.scheme.outlineVariant : theme.ink();
    painter.fillRect(QRect(width() - 1, 0, 1, height()), border);
}

} // namespace velk::ui

#include "moc_desktop_sidebar.cpp"
