/*
 * Draws and drives the navigation entries, which are buttons with an icon. The base class handles
 * the tap, the selected fill, the press ink, the focus ring and what assistive tools are told; the
 * two subclasses add only their size and their content. A press starts the ink growing and a
 * release fades it, and both animations write values that paintEvent() reads on the repaint they
 * ask for. Painting goes from fill to ink to focus ring and ends with paintContent(), so icon and
 * label lie on top.
 */
#include "app/frame/navigation_item.h"

#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace velk::app {

namespace {

constexpr int inkMs = 200;

// A button that says whether it is the current entry: Qt would announce a
// checkable button as a check box, so the entries describe themselves.
class EntryAccessible final : public QAccessibleWidget {
public:
    explicit EntryAccessible(NavigationEntryButton* entry) : QAccessibleWidget(entry, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return entry()->label();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = entry()->selected();
        return state;
    }
    QStringList actionNames() const override
    {
        // A disabled entry offers no press action, and doAction() checks again, since the entry
        // may have been disabled after the names were read.
        return entry()->isEnabled() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && entry()->isEnabled())
            entry()->click();
    }

private:
    // The cast holds because the factory below makes this interface only for a
    // NavigationEntryButton.
    NavigationEntryButton* entry() const { return static_cast<NavigationEntryButton*>(widget()); }
};

QAccessibleInterface* entryAccessibleFactory(const QString&, QObject* object)
{
    if (auto* entry = qobject_cast<NavigationEntryButton*>(object))
        return new EntryAccessible(entry);
    // Null tells Qt that this factory does not serve the object, so other factories are asked.
    return nullptr;
}

void installEntryAccessibility()
{
    // The static initialiser runs once per process, so the factory is installed a single time
    // however many entries are made.
    static const bool installed = [] {
        QAccessible::installFactory(entryAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

using ui::withAlpha;

} // namespace

// ---- NavigationEntryButton ---------------------------------------------------

NavigationEntryButton::NavigationEntryButton(const QString& label, char32_t icon, bool selected,
                                             std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), _label(label), _icon(icon), _selected(selected), _onTap(std::move(onTap)),
      _inkGrow(new QVariantAnimation(this)), _inkFade(new QVariantAnimation(this))
{
    installEntryAccessibility();
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // An entry without an action is disabled. The member is tested because the parameter has been
    // moved from.
    setEnabled(bool(_onTap));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onTap)
            _onTap();
    });

    _inkGrow->setDuration(inkMs);
    _inkGrow->setStartValue(0.0);
    _inkGrow->setEndValue(1.0);
    connect(_inkGrow, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _inkGrowth = value.toReal();
        update();
    });
    _inkFade->setDuration(inkMs);
    // No start value is set here: mouseReleaseEvent() sets it to the opacity reached at that
    // moment.
    _inkFade->setEndValue(0.0);
    connect(_inkFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _inkOpacity = value.toReal();
        update();
    });
}

QColor NavigationEntryButton::background() const
{
    return _selected ? withAlpha(selectedColour, 0.08) : QColor(Qt::transparent);
}

void NavigationEntryButton::mousePressEvent(QMouseEvent* event)
{
    QAbstractButton::mousePressEvent(event);
    if (!isEnabled() || event->button() != Qt::LeftButton)
        return;
    // A fade left from the previous press would go on lowering the opacity of the new ink.
    _inkFade->stop();
    _inkCentre = event->position();
    _inkOpacity = 1;
    // Starting an animation that is already running does nothing, so it is stopped first to make
    // the ink grow from zero again.
    _inkGrow->stop();
    _inkGrow->start();
}

void NavigationEntryButton::mouseReleaseEvent(QMouseEvent* event)
{
    QAbstractButton::mouseReleaseEvent(event);
    if (_inkOpacity <= 0)
        return;
    _inkFade->stop();
    // The fade does not stop the growth, so after a quick click the ink spreads and pales at the
    // same time.
    _inkFade->setStartValue(_inkOpacity);
    _inkFade->start();
}

void NavigationEntryButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    if (_selected)
        painter.fillPath(shape, background());
    if (_inkOpacity > 0) {
        painter.save();
        // The ink circle grows beyond the entry's rounded corners, so it is clipped to the shape.
        painter.setClipPath(shape);
        // The diagonal is the longest distance within the entry, so the full circle covers it from
        // any press point: 120 by 50 gives a reach of 130.
        const qreal reach = std::hypot(qreal(width()), qreal(height()));
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(selectedColour, 0.12 * _inkOpacity));
        painter.drawEllipse(_inkCentre, reach * _inkGrowth, reach * _inkGrowth);
        painter.restore();
    }
    if (hasFocus()) {
        painter.setPen(QPen(withAlpha(selectedColour, 0.5), 1));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset keeps the one-pixel line within the widget, where it would
        // otherwise be cut in half at the edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    }
    paintContent(painter);
}

// ---- NavigationItem ----------------------------------------------------------

namespace {
constexpr int sidebarInset = 12;
constexpr int sidebarGap = 12;
constexpr int barInsetX = 4;
constexpr int barInsetY = 12;
constexpr int barGap = 4;
constexpr int barColumn = 37;
} // namespace

NavigationItem::NavigationItem(const QString& label, char32_t icon, bool selected, bool horizontal,
                               std::function<void()> onTap, QWidget* parent)
    : NavigationEntryButton(label, icon, selected, std::move(onTap), parent), _horizontal(horizontal)
{
    // A bar entry ignores its hinted width and takes what the layout gives it; the height is fixed
    // in both forms.
    setSizePolicy(horizontal ? QSizePolicy::Preferred : QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QFont NavigationItem::labelFont() const
{
    return ui::velkFont(ui::themeOf(this), _horizontal ? 13 : 11, selected() ? 600 : 400);
}

QRect NavigationItem::iconRect() const
{
    if (_horizontal)
        return QRect(sidebarInset, (height() - iconSize) / 2, iconSize, iconSize);
    return QRect((width() - iconSize) / 2, barInsetY, iconSize, iconSize);
}

QRect NavigationItem::labelRect() const
{
    if (_horizontal) {
        const int left = sidebarInset + iconSize + sidebarGap;
        // With an icon of 20 in a 200 wide entry, the label starts at 12 + 20 + 12 = 44 and is 200
        // - 44 - 12 = 144 wide. In a very narrow entry the width stops at 0 instead of going
        // negative.
        return QRect(left, sidebarInset, qMax(0, width() - left - sidebarInset), height() - 2 * sidebarInset);
    }
    const int top = barInsetY + iconSize + barGap;
    // The label fills what the icon and the gap leave of the 37 pixel column, so it ends at 12 +
    // 37 = 49 whatever the icon size.
    return QRect(barInsetX, top, qMax(0, width() - 2 * barInsetX), barInsetY + barColumn - top);
}

QString NavigationItem::shownLabel() const
{
    // Only the painted text is shortened; the accessible name keeps the full label.
    return QFontMetrics(labelFont()).elidedText(label(), Qt::ElideRight, labelRect().width());
}

QSize NavigationItem::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    if (_horizontal) {
        // Mirrors the sums in labelRect(), so at the hinted width the label box is exactly as wide
        // as the full label. A change to one must be made in the other.
        return QSize(sidebarInset + iconSize + sidebarGap + metrics.horizontalAdvance(label()) + sidebarInset,
                     2 * sidebarInset + qMax(iconSize, metrics.height()));
    }
    return QSize(2 * barInsetX + qMax(iconSize, metrics.horizontalAdvance(label())), 2 * barInsetY + barColumn);
}

QSize NavigationItem::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // Room for the icon alone: the sidebar label box then shrinks to zero, and the bar's to the
    // icon's width.
    return QSize(_horizontal ? sidebarInset + iconSize + sidebarInset : 2 * barInsetX + iconSize, hint.height());
}

void NavigationItem::paintContent(QPainter& painter)
{
    ui::paintIcon(painter, iconRect(), icon(), colour(), iconSize);
    painter.setFont(labelFont());
    painter.setPen(colour());
    const QRect box = labelRect();
    painter.drawText(box, (_horizontal ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter | Qt::TextSingleLine,
                     shownLabel());
}

// ---- NavigationRailButton ----------------------------------------------------

NavigationRailButton::NavigationRailButton(const QString& label, char32_t icon, bool selected,
                                           std::function<void()> onTap, QWidget* parent)
    : NavigationEntryButton(label, icon, selected, std::move(onTap), parent)
{
    // The rail paints no label, so the tool tip is where a mouse user can read it.
    setToolTip(label);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize NavigationRailButton::sizeHint() const { return QSize(48, 48); }

void NavigationRailButton::paintContent(QPainter& painter)
{
    const QRect box((width() - iconSize) / 2, (height() - iconSize) / 2, iconSize, iconSize);
    ui::paintIcon(painter, box, icon(), colour(), iconSize);
}

} // namespace velk::app

#include "moc_navigation_item.cpp"
