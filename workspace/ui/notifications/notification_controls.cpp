/*
 * Draws one update as a clickable card, and turns a pull at the top of a scroll area into a
 * callback. The card takes its texts, state and unread mark from the update when it is built, then
 * only restyles itself and emits opened() on a completed left click. The pull watcher is
 * independent of it: it filters the viewport's wheel and mouse events and leaves the scrolling
 * itself alone.
 */
#include "workspace/ui/notifications/notification_controls.h"

#include "workspace/core/notifications/notification_item.h"
#include "workspace/ui/theme/icons.h"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace velk::ui {

// ---- NotificationSwitch -------------------------------------------------------

// ---- NotificationItemCard -----------------------------------------------------

namespace {

QLabel* notificationCardLabel(const QString& text, QWidget* parent, TextRole role)
{
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    setTextRole(label, role);
    return label;
}

} // namespace

// Any other state, including "working" and an empty one, takes the theme's primary colour.
QColor NotificationItemCard::toneFor(const QString& state, const VelkTheme& theme)
{
    if (state == QLatin1String("error")) {
        return velkTone(theme, accent::red);
    }
    if (state == QLatin1String("warning")) {
        return velkTone(theme, accent::orange);
    }
    if (state == QLatin1String("success")) {
        return velkTone(theme, accent::green);
    }
    return theme.scheme.primary;
}

// Errors and warnings share a glyph and differ only in tone. A state not named here gets the check
// mark.
char32_t NotificationItemCard::glyphFor(const QString& state)
{
    if (state == QLatin1String("working")) {
        return icons::loader2;
    }
    if (state == QLatin1String("warning") || state == QLatin1String("error")) {
        return icons::triangleExclamationPoint;
    }
    return icons::check;
}

NotificationItemCard::NotificationItemCard(const Json& item, QWidget* parent)
    : GlassCard(nullptr, GlassCardOptions{.padding = QMargins(16, 16, 16, 16), .radius = 16}, parent),
      _item(item),
      _unread(workspace::notificationUnread(item))
{
    const Json& state = models::field(item, "state");
    // A state that is missing or not a string becomes empty, which gives the check mark in the
    // primary colour.
    _state = state.is_string() ? models::qText(state.get<std::string>()) : QString();
    _glyph = glyphFor(_state);
    setCursor(Qt::PointingHandCursor);

    auto* content = new QWidget(this);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    _tone = toneFor(_state, themeOf(this));
    auto* icon = new IconChip(_glyph, 18, 8, 10, _tone, 0.10, content);
    icon->setObjectName(QStringLiteral("notification-icon"));
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _origin = notificationCardLabel(workspace::notificationOrigin(item), content, TextRole::labelSmall);
    column->addWidget(_origin);
    column->addSpacing(5);
    // No text role: its style rule would set the weight back.
    _title = plainLabel(models::textValue(item, "title", QString()), content);
    _title->setWordWrap(true);
    column->addWidget(_title);
    column->addSpacing(5);
    _body = notificationCardLabel(models::textValue(item, "body", QString()), content, TextRole::bodySmall);
    column->addWidget(_body);
    column->addSpacing(9);
    _date = plainLabel(workspace::notificationDateLine(item), content);
    column->addWidget(_date);
    row->addLayout(column, 1);
    setChild(content);
    applyTheme();
}

void NotificationItemCard::applyTheme()
{
    // The date label is the last one created, so once it exists the title does too.
    if (!_date) {
        return; // still being built
    }
    const VelkTheme& theme = themeOf(this);
    _tone = toneFor(_state, theme);
    // Unread titles are drawn at weight 700 and read ones at 500, both at the size of the small
    // title role.
    _title->setFont(velkFont(theme, int(textStyle(theme, TextRole::titleSmall).size), _unread ? 700 : 500));
    setTextColour(_title, theme.ink());
    _date->setFont(velkFont(theme, 11));
    setTextColour(_date, theme.scheme.primary);
    update();
}

// The base paints the card first, and the hover tint and unread dot go over it. A press outranks
// hovering: 0.10 opacity against 0.04.
void NotificationItemCard::paintEvent(QPaintEvent* event)
{
    GlassCard::paintEvent(event);
    const VelkTheme& theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_hover || _down) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 16, 16);
        painter.fillPath(shape, withAlpha(theme.ink(), _down ? 0.10 : 0.04));
    }
    if (_unread) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.scheme.primary);
        // The dot covers 6 to 12 across and 4 to 10 down, inside the card's 16 pixel padding and
        // so clear of the content.
        painter.drawEllipse(QRectF(6, 4, 6, 6));
    }
}

void NotificationItemCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return GlassCard::mousePressEvent(event);
    }
    _down = true;
    update();
}

// A click needs the left press and the release both on this card. Letting go outside its bounds
// only clears the pressed look.
void NotificationItemCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !_down) {
        return GlassCard::mouseReleaseEvent(event);
    }
    _down = false;
    update();
    if (rect().contains(event->position().toPoint())) {
        // Comes last, with the pressed state already cleared, because the handler may replace the
        // cards or leave the page.
        Q_EMIT opened();
    }
}

void NotificationItemCard::enterEvent(QEnterEvent* event)
{
    GlassCard::enterEvent(event);
    _hover = true;
    update();
}

void NotificationItemCard::leaveEvent(QEvent* event)
{
    GlassCard::leaveEvent(event);
    _hover = false;
    // Forgets the press as well, so a release that arrives after this opens nothing.
    _down = false;
    update();
}

// ---- PullToRefresh ------------------------------------------------------------

PullToRefresh::PullToRefresh(QAbstractScrollArea* area, std::function<void()> refresh)
    : QObject(area->viewport()), _area(area), _refresh(std::move(refresh))
{
    // Being a child of the viewport it watches, the filter lives exactly as long as there are
    // events to see.
    area->viewport()->installEventFilter(this);
}

// A list too short to scroll has its value at the minimum and so counts as being at the top.
bool PullToRefresh::atTop() const
{
    const QScrollBar* bar = _area->verticalScrollBar();
    return !bar || bar->value() <= bar->minimum();
}

// Only observes: each event goes on to the base filter, so scrolling and clicks work as before.
bool PullToRefresh::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Wheel: {
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        // Turning down, or being away from the top, drops what has been collected. Steps of 120
        // and 120 add up to 240, but a step of -120 after them starts again from 0.
        if (delta <= 0 || !atTop()) {
            _wheel = 0;
            break;
        }
        _wheel += delta;
        if (_wheel >= wheelThreshold) {
            // Reset before the callback, so a wheel that keeps turning must cover the full
            // threshold again to ask for another read.
            _wheel = 0;
            _refresh();
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        const auto* press = static_cast<QMouseEvent*>(event);
        // Only a drag that begins at the top can become a pull. Scrolling up to the top within one
        // drag does not count.
        if (press->button() == Qt::LeftButton && atTop()) {
            _dragStart = press->position().y();
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto* release = static_cast<QMouseEvent*>(event);
        // Measured downwards from the press: from y 10 to y 100 is 90, while an upward drag is
        // negative and falls short.
        const bool pulled = _dragStart && release->position().y() - *_dragStart >= dragThreshold;
        _dragStart.reset();
        if (pulled) {
            _refresh();
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace velk::ui

#include "moc_notification_controls.cpp"
