/*
 * Builds the desktop's top bar and keeps it in step with the shell model. Each change of the model
 * is turned into a set of fields, a title plus optional callbacks, and handed to the header, which
 * discards its row of controls and builds it anew; an empty callback for Back or the terminal
 * means that control is left out. The width decides separately how much detail the row shows, and
 * crossing a limit also rebuilds it. The side panel is only borrowed from the shell, so its
 * wrapper outlives rebuilds and is emptied before it is deleted. Unread counts arrive through the
 * member activity found above the header's place and change the bell without a rebuild.
 */
#include "workspace/ui/desktop/desktop_header.h"

#include "workspace/core/activity/member_activity.h"
#include "workspace/core/activity/member_activity_scope.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/shell/original_velk_shell_model.h"
#include "workspace/ui/bots/suite/bot_power_switch.h"
#include "workspace/ui/chrome/window_title_bar.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/components/support/retire_widget.h"
#include "workspace/ui/desktop/desktop_chat.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <array>

namespace velk::ui {

namespace {

const QString brandTooltip = QStringLiteral("Quenzar menu \u00b7 notifications and features");
const QString feedPath = QStringLiteral("/app/feed");
constexpr int terminalSection = 5;

// Width limits: product name, labelled terminal button, clock.
struct HeaderLimits {
    int name, terminal, clock;
};
// As the window narrows the clock goes first, then the terminal button's label, then the product
// name. With a side panel in the row each limit is higher, since the panel uses up part of the
// same width.
constexpr HeaderLimits plainLimits{760, 960, 1100};
constexpr HeaderLimits panelLimits{1000, 1280, 1440};

// Takes a control out of view now and deletes it once control is back in the
// event loop: a rebuild may run inside one of the control's own signals.
void retire(QWidget* widget)
{
    // The clock stays alive until its deferred deletion, so its timer is stopped here to keep it
    // from ticking in the meantime.
    if (auto* clock = qobject_cast<HeaderClock*>(widget))
        clock->stop();
    retireWidget(widget);
}

// A short vertical hairline between the mark and the page's controls.
class HeaderDivider final : public QWidget {
public:
    explicit HeaderDivider(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(1, 18);
        // Presses on the line fall through to the drag area below it, so the window can be dragged
        // from here too.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), themeOf(this).hairline());
    }
};

QToolButton* headerToolButton(char32_t glyph, const QString& tooltip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(glyphIcon(glyph, themeOf(parent).ink()));
    button->setIconSize(QSize(18, 18));
    button->setFixedSize(32, 32);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    // A click then leaves the keyboard focus where it was on the page.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

QString desktopSectionTitle(int section)
{
    static const std::array<QString, 8> titles{
        QStringLiteral("Dashboard"),    QStringLiteral("Positions"), QStringLiteral("History"),
        QStringLiteral("Analytics"),    QStringLiteral("Trading Bots"), QStringLiteral("Terminal"),
        QStringLiteral("Strategy research"), QStringLiteral("All features")};
    // An index outside 0 to 7 falls back to the first title, so both -1 and 8 give "Dashboard".
    return section >= 0 && section < int(titles.size()) ? titles[std::size_t(section)] : titles[0];
}

// Translates the model's present state into what the header shows. The result is a snapshot: it
// has to be made again after the model changes, which DesktopTopStrip does on the changed signal.
DesktopHeaderFields desktopHeaderFields(workspace::OriginalVelkShellModel& shell, const DesktopHeaderActions& actions)
{
    // The callbacks below may be kept longer than the model lives; through this pointer they then
    // do nothing instead of reaching a deleted object.
    QPointer<workspace::OriginalVelkShellModel> model(&shell);
    const std::optional<QString>& extra = shell.extraPath();
    DesktopHeaderFields fields;
    fields.title = extra ? shell.extraTitle() : desktopSectionTitle(shell.currentSection());
    const bool feedShown = extra && workspace::workspacePathPart(*extra) == feedPath;
    const bool atHome = !extra && shell.backStack().isEmpty() && shell.currentSection() == 0;
    // Back is missing on the feed page and at home, where home means section 0 with no extra page
    // and an empty back stack. Section 0 with something on the stack still gets the control.
    if (!feedShown && !atHome) {
        fields.onBack = [model] {
            if (model)
                model->_backPage();
        };
    }
    fields.onJump = actions.openJump;
    // An extra page can lie over the terminal section, so the button is offered there as well; it
    // is left out only when the terminal section itself is in view.
    if (extra || shell.currentSection() != terminalSection) {
        fields.onTerminal = [model] {
            if (model)
                model->_select(terminalSection);
        };
    }
    fields.onNotifications = [model] {
        if (model)
            model->_openDesktop(QStringLiteral("Notifications"), QStringLiteral("/app/notifications"));
    };
    fields.onMenu = actions.openMenu;
    // The cast gives null when the shell has no side panel or the object is no widget, and the
    // header then leaves out the panel and uses the plain width limits.
    fields.sidePanel = qobject_cast<QWidget*>(shell.inputs().sidePanel.data());
    return fields;
}

// Caps the text so that the badge stays narrow: 99 gives "99" and 100 gives "99+".
QString unreadBadgeLabel(int count) { return count >= 100 ? QStringLiteral("99+") : QString::number(count); }

// Chooses the level of detail for a width, each limit being inclusive. At 1000 without a panel the
// name and the labelled terminal button are shown but no clock; at 1000 with a panel only the name
// remains of these three.
HeaderArrangement HeaderArrangement::at(int width, bool sidePanel)
{
    const HeaderLimits& limits = sidePanel ? panelLimits : plainLimits;
    HeaderArrangement arrangement;
    arrangement.productName = width >= limits.name;
    arrangement.wideSearch = width >= HeaderSearch::wideFrom;
    arrangement.clock = width >= limits.clock;
    arrangement.labelledTerminal = width >= limits.terminal;
    return arrangement;
}

// ---------------------------------------------------------------- HeaderSearch

HeaderSearch::HeaderSearch(std::function<void()> onTap, bool wide, QWidget* parent)
    : QWidget(parent), _onTap(std::move(onTap)), _wide(wide)
{
    setObjectName(QStringLiteral("desktop-search"));
    setFixedHeight(boxHeight);
    setMaximumWidth(maxWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // This replaces the maximum set above and also raises the minimum, so the narrow box can
    // neither grow nor shrink in the layout.
    if (!wide)
        setFixedWidth(narrowWidth);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Search every screen \u00b7 ") + QStringLiteral("Cmd") + QStringLiteral(" K"));
    setAccessibleName(QStringLiteral("Search or jump to\u2026"));
}

QSize HeaderSearch::sizeHint() const { return {_wide ? maxWidth : narrowWidth, boxHeight}; }

// Even the wide box may be squeezed down to the narrow width, so it gives way before the row
// overflows.
QSize HeaderSearch::minimumSizeHint() const { return {narrowWidth, boxHeight}; }

void HeaderSearch::paintEvent(QPaintEvent*)
{
    const VelkTheme& theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moving the edges in by half a pixel centres the 1 px outline on whole pixels, which keeps it
    // sharp under antialiasing and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(theme.hairline(), 1));
    painter.setBrush(withAlpha(theme.ink(), _pressed ? 0.07 : 0.04));
    painter.drawRoundedRect(box, 9, 9);

    const QColor muted = theme.muted();
    const QRectF glyph(10, (height() - 16) / 2.0, 16, 16);
    paintIcon(painter, glyph, icons::search, muted, 15);
    if (!_wide)
        return;

    // The key hint, framed, at the right end.
    const QString hint = QStringLiteral("\u2318") + QStringLiteral(" K");
    const QFont hintFont = velkFont(theme, 11, 600);
    // The frame is the measured text plus 6 px on either side. It has to be known before the
    // placeholder is drawn, because the placeholder ends where the frame begins.
    const qreal hintWidth = QFontMetricsF(hintFont).horizontalAdvance(hint) + 12;
    const QRectF hintBox(width() - 8 - hintWidth, (height() - 20) / 2.0, hintWidth, 20);
    painter.setPen(QPen(theme.hairline(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(hintBox.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    painter.setFont(hintFont);
    painter.setPen(muted);
    painter.drawText(hintBox, Qt::AlignCenter, hint);

    const QFont textFont = velkFont(theme, 13);
    painter.setFont(textFont);
    // Leaves 8 px after the glyph and 8 px before the hint. The glyph ends at 26, so with the hint
    // starting at 300 the text runs from 34 for 258 px, up to 292; longer text is elided to that
    // width.
    const QRectF textBox(glyph.right() + 8, 0, hintBox.left() - glyph.right() - 16, height());
    const QString placeholder = QFontMetrics(textFont).elidedText(QStringLiteral("Search or jump to\u2026"), Qt::ElideRight,
                                                                  int(textBox.width()));
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, placeholder);
}

void HeaderSearch::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // Ignoring the event passes other buttons on to the parent widget.
        event->ignore();
        return;
    }
    _pressed = true;
    update();
}

void HeaderSearch::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A tap needs both halves: the press began here and the release is still inside the box.
    // Dragging out before letting go cancels it.
    const bool tapped = _pressed && rect().contains(event->position().toPoint());
    _pressed = false;
    update();
    // The callback comes last, after the pressed state is cleared and a repaint requested, because
    // it may lead to a rebuild that retires this box.
    if (tapped && _onTap)
        _onTap();
}

// ----------------------------------------------------------------- HeaderClock

HeaderClock::HeaderClock(platform::Clock& clock, platform::TimerFactory& timers, QWidget* parent)
    : QWidget(parent), _clock(clock), _timer(timers.createTimer())
{
    setObjectName(QStringLiteral("desktop-clock"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const VelkTheme& theme = themeOf(parent);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(5);
    row->addWidget(new IconGlyph(icons::clock, 14, theme.muted(), this), 0, Qt::AlignVCenter);
    _label = new QLabel(this);
    _label->setTextFormat(Qt::PlainText);
    // Roboto's figures are tabular by default, so the text keeps its width
    // from minute to minute.
    _label->setFont(velkFont(theme, 12, 500));
    _label->setStyleSheet(QStringLiteral("color: %1;").arg(theme.ink().name(QColor::HexArgb)));
    row->addWidget(_label, 0, Qt::AlignVCenter);

    _timer->setSingleShot(false);
    connect(_timer.get(), &platform::Timer::timeout, this, &HeaderClock::refresh);
    _timer->start(tickMs);
    // The first tick comes only after a full interval, so the label is filled here once by hand.
    refresh();
}

HeaderClock::~HeaderClock() { stop(); }

// Called by retire() when a rebuild replaces the clock, and again by the destructor.
void HeaderClock::stop()
{
    if (_timer)
        _timer->stop();
}

QString HeaderClock::text() const { return _label->text(); }

void HeaderClock::refresh()
{
    // One reading of the device clock for both texts.
    const QDateTime now = _clock.now();
    _label->setText(models::cambodiaClock(now) + QStringLiteral(" UTC+7"));
    const QDateTime utc = now.toUTC();
    setToolTip(QStringLiteral("Cambodia time (Phnom Penh) \u00b7 UTC ") + models::_two(utc.time().hour())
               + QLatin1Char(':') + models::_two(utc.time().minute()));
}

// ------------------------------------------------------------ HeaderIconButton

HeaderIconButton::HeaderIconButton(char32_t glyph, const QString& tooltip, int glyphSize, QWidget* parent)
    : QAbstractButton(parent), _glyph(glyph), _glyphSize(glyphSize)
{
    setFixedSize(sizeHint());
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

// An empty label removes the badge. An unchanged label returns early, so repeated activity signals
// cause no repaint.
void HeaderIconButton::setBadge(const QString& label)
{
    if (label == _badge)
        return;
    _badge = label;
    update();
}

void HeaderIconButton::paintEvent(QPaintEvent*)
{
    const VelkTheme& theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_hover || isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(theme.ink(), isDown() ? 0.12 : 0.08));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
    paintIcon(painter, QRectF(rect()), _glyph, theme.ink(), _glyphSize);
    if (_badge.isEmpty())
        return;
    const QFont font = velkFont(theme, 9, 700);
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(_badge);
    // The badge is at least as wide as its height of 15, so a single narrow digit sits in a
    // circle; text 14 px wide gives a pill of 22. It is anchored to the right edge and grows to
    // the left over the glyph.
    const qreal badgeWidth = std::max<qreal>(15, textWidth + 8);
    const QRectF badge(width() - badgeWidth, 1, badgeWidth, 15);
    painter.setPen(QPen(theme.scheme.surface, 1.5));
    painter.setBrush(theme.scheme.error);
    painter.drawRoundedRect(badge, 7.5, 7.5);
    painter.setFont(font);
    painter.setPen(theme.scheme.onError);
    painter.drawText(badge, Qt::AlignCenter, _badge);
}

void HeaderIconButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    _hover = true;
    update();
}

void HeaderIconButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    _hover = false;
    update();
}

// ------------------------------------------------------- DesktopWorkspaceHeader

DesktopWorkspaceHeader::DesktopWorkspaceHeader(DesktopHeaderFields fields, DesktopHeaderServices services,
                                               QWidget* parent)
    : QWidget(parent), _fields(std::move(fields)), _services(std::move(services))
{
    setFixedHeight(headerHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The drag area lies under every control and takes the presses that reach
    // the free space between them.
    _dragArea = new WindowDragArea(_services.window, this);
    _dragArea->lower();
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(12, 0, 0, 0);
    _row->setSpacing(6);
    // No bell exists yet at this point, so the count is only looked up here; rebuild() puts it on
    // the bell it makes. The arrangement must also be set before rebuild(), which reads it.
    findActivity();
    _arrangement = HeaderArrangement::at(width(), static_cast<bool>(_fields.sidePanel));
    rebuild();
}

DesktopWorkspaceHeader::~DesktopWorkspaceHeader()
{
    // The side panel belongs to the shell: give it back instead of deleting it.
    if (_density)
        _density->takeChild();
}

// The arrangement is worked out again although the width is the same, since gaining or losing the
// side panel switches to the other set of limits.
void DesktopWorkspaceHeader::setFields(DesktopHeaderFields fields)
{
    _fields = std::move(fields);
    _arrangement = HeaderArrangement::at(width(), static_cast<bool>(_fields.sidePanel));
    rebuild();
}

int DesktopWorkspaceHeader::unread() const { return _activity ? _activity->unread() : 0; }

// Empties the row and fills it again from the fields and the arrangement. It may run inside a
// click of one of the controls it replaces, so the old ones are retired rather than deleted on the
// spot. Only the side panel's wrapper is carried over.
void DesktopWorkspaceHeader::rebuild()
{
    // Taking an item out of a layout passes on the item but not its widget, so the two are
    // disposed of separately. The inner loop is for the nested layout around the search box; one
    // level is enough for what is built below.
    while (QLayoutItem* item = _row->takeAt(0)) {
        if (QLayout* inner = item->layout()) {
            while (QLayoutItem* innerItem = inner->takeAt(0)) {
                if (QWidget* widget = innerItem->widget())
                    retire(widget);
                delete innerItem;
            }
        }
        QWidget* widget = item->widget();
        if (widget && widget != _density)
            retire(widget);
        delete item;
    }
    // The side panel's wrapper stays while the panel does.
    if (_density && _density->child() != _fields.sidePanel.data()) {
        // The panel is taken out before its wrapper is retired; as a child of the wrapper it would
        // otherwise be deleted along with it.
        _density->takeChild();
        retire(_density);
        _density = nullptr;
    }

    const HeaderArrangement& a = _arrangement;
    _row->addWidget(new WindowBrand(_fields.onMenu, brandTooltip, a.productName, this), 0, Qt::AlignVCenter);
    _row->addWidget(new HeaderDivider(this), 0, Qt::AlignVCenter);
    if (_fields.onBack) {
        QToolButton* back = headerToolButton(icons::chevronLeft, QStringLiteral("Back"), this);
        back->setObjectName(QStringLiteral("desktop-back"));
        // The connection holds its own copy of the callback. Going back changes the model, which
        // replaces the fields while the callback is still running.
        connect(back, &QToolButton::clicked, this, [go = _fields.onBack] { go(); });
        _row->addWidget(back, 0, Qt::AlignVCenter);
    }
    _title = new ElidedText(_fields.title, this);
    _title->setObjectName(QStringLiteral("desktop-title"));
    _title->setFont(velkFont(themeOf(this), 14, 600));
    // In the theme's ink: in the window's frame the palette is the window's.
    _title->setColour(themeOf(this).ink());
    // Presses on the title reach the drag area, so it serves as a handle for moving the window.
    _title->setAttribute(Qt::WA_TransparentForMouseEvents);
    _row->addWidget(_title, 0, Qt::AlignVCenter);
    _row->addSpacing(6);

    // The search box takes the remaining width, up to its maximum, from the left.
    auto* searchSpace = new QHBoxLayout;
    searchSpace->setSpacing(0);
    searchSpace->addWidget(new HeaderSearch(_fields.onJump, a.wideSearch, this), 0, Qt::AlignLeft | Qt::AlignVCenter);
    // The stretch of 1 makes this layout take up the free width, which pushes everything added
    // after it to the right end.
    _row->addLayout(searchSpace, 1);

    if (_fields.sidePanel) {
        if (!_density) {
            _density = new BotPowerSwitchDensity(_fields.sidePanel, this);
            _density->setObjectName(QStringLiteral("desktop-bot-power"));
        }
        _row->addWidget(_density, 0, Qt::AlignVCenter);
    }
    if (a.clock && _services.clock && _services.timers)
        _row->addWidget(new HeaderClock(*_services.clock, *_services.timers, this), 0, Qt::AlignVCenter);
    // The chat button looks for its scope from scopePlace(), not from its own position within the
    // header.
    if (QWidget* chat = desktopChatHeaderButton(scopePlace(), this))
        _row->addWidget(chat, 0, Qt::AlignVCenter);

    _notifications = new HeaderIconButton(icons::bell, QStringLiteral("Notifications"), 18, this);
    _notifications->setObjectName(QStringLiteral("desktop-notifications"));
    connect(_notifications, &QAbstractButton::clicked, this, [this] {
        // The callback is copied before the call, because opening the page can replace the fields
        // during it.
        if (auto open = _fields.onNotifications)
            open();
    });
    _row->addWidget(_notifications, 0, Qt::AlignVCenter);
    // The bell is new after every rebuild and starts without a badge, so the present count is
    // applied to it again.
    showUnread();

    if (_fields.onTerminal) {
        QAbstractButton* terminal = nullptr;
        const QString label = QStringLiteral("Open Terminal");
        if (a.labelledTerminal) {
            auto* button = new QPushButton(label, this);
            setButtonKind(button, ButtonKind::filled);
            button->setIcon(glyphIcon(icons::candlestickChart, themeOf(this).scheme.onPrimary));
            button->setIconSize(QSize(15, 15));
            // The theme's buttons are taller; this one fits the 40 px header.
            button->setStyleSheet(QStringLiteral("QPushButton { min-height: 30px; max-height: 30px; padding: 0px 12px; }"));
            button->setFixedHeight(30);
            button->setCursor(Qt::PointingHandCursor);
            button->setFocusPolicy(Qt::NoFocus);
            terminal = button;
        } else {
            terminal = headerToolButton(icons::candlestickChart, label, this);
        }
        terminal->setObjectName(QStringLiteral("desktop-open-terminal"));
        connect(terminal, &QAbstractButton::clicked, this, [open = _fields.onTerminal] { open(); });
        _row->addWidget(terminal, 0, Qt::AlignVCenter);
    }
    _row->addSpacing(4);
    _row->addWidget(new WindowCaptionButtons(_services.window, this), 0, Qt::AlignTop);
    // The title is new as well and has no width limit until this call.
    fitTitle();
}

// Holds the title to about a quarter of the header, 260 px at a width of 1000, so a long one is
// elided instead of crowding out the search box. Needed after each rebuild and each resize.
void DesktopWorkspaceHeader::fitTitle()
{
    if (_title)
        _title->setMaximumWidth(std::max(0, int(width() * 0.26)));
}

// The widget from which scopes are looked up: the one handed in with the services, or the header
// itself when there is none.
QWidget* DesktopWorkspaceHeader::scopePlace()
{
    return _services.scopes ? _services.scopes.data() : this;
}

// Looks up the member activity and follows it. It can be called repeatedly: the same activity
// changes nothing, and for another one the old connection is dropped first, so the bell listens to
// a single source.
void DesktopWorkspaceHeader::findActivity()
{
    workspace::MemberActivity* activity = workspace::MemberActivityScope::of(scopePlace());
    if (activity == _activity)
        return;
    disconnect(_activityConnection);
    _activity = activity;
    if (activity)
        _activityConnection = connect(activity, &workspace::MemberActivity::changed, this, [this] { showUnread(); });
    showUnread();
}

void DesktopWorkspaceHeader::showUnread()
{
    // The first lookup runs in the constructor before the bell is made.
    if (!_notifications)
        return;
    const int count = unread();
    // The badge is capped but the tooltip and the accessible name keep the exact number: 150 shows
    // "99+" and reads "150 unread notifications". A count of zero clears the badge and restores
    // the plain name.
    _notifications->setBadge(count > 0 ? unreadBadgeLabel(count) : QString());
    const QString tooltip =
        count > 0 ? QString::number(count) + QStringLiteral(" unread notifications") : QStringLiteral("Notifications");
    _notifications->setToolTip(tooltip);
    _notifications->setAccessibleName(tooltip);
}

bool DesktopWorkspaceHeader::event(QEvent* event)
{
    // Moved, or shown where the place of the scopes has come to its own place.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        findActivity();
    return QWidget::event(event);
}

void DesktopWorkspaceHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The drag area is not part of the row's layout, so it is stretched over the header by hand.
    _dragArea->setGeometry(rect());
    const HeaderArrangement next = HeaderArrangement::at(width(), static_cast<bool>(_fields.sidePanel));
    // Rebuilding only when a limit is crossed keeps resizing cheap: from 1099 to 1100 without a
    // panel the clock appears, while from 1100 to 1101 only the title's limit and the drag area
    // change.
    if (!(next == _arrangement)) {
        _arrangement = next;
        rebuild();
    }
    fitTitle();
}

// -------------------------------------------------------------- DesktopTopStrip

DesktopTopStrip::DesktopTopStrip(workspace::OriginalVelkShellModel& shell, DesktopHeaderActions actions,
                                 DesktopHeaderServices services, QWidget* parent)
    : QWidget(parent), _shell(&shell), _actions(std::move(actions))
{
    setObjectName(QStringLiteral("desktop-top-strip"));
    setFixedHeight(DesktopWorkspaceHeader::headerHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    // The hairline is drawn inside the strip's last pixel row.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _header = new DesktopWorkspaceHeader(desktopHeaderFields(shell, _actions), std::move(services), this);
    layout->addWidget(_header);
    // Every change signal makes the fields anew and rebuilds the header. With the strip as the
    // connection's context, the link ends when the strip is destroyed.
    connect(&shell, &workspace::OriginalVelkShellModel::changed, this, [this] {
        if (_shell)
            _header->setFields(desktopHeaderFields(*_shell, _actions));
    });
}

void DesktopTopStrip::paintEvent(QPaintEvent*)
{
    const VelkTheme& theme = themeOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), theme.scheme.surface);
    // Painted after the surface so that it stays visible; at a height of 40 it fills row 39.
    painter.fillRect(QRect(0, height() - 1, width(), 1), theme.hairline());
}

DesktopTopStrip* topBar(workspace::OriginalVelkShellModel& shell, DesktopHeaderActions actions,
                        DesktopHeaderServices services, QWidget* parent)
{
    return new DesktopTopStrip(shell, std::move(actions), std::move(services), parent);
}

} // namespace velk::ui

#include "moc_desktop_header.cpp"
