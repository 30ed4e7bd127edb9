/*
 * Draws an icon-only tool button and presents it to assistive technology as a single node. The
 * button keeps its icon painter, action, label, colour and selected flag itself; the accessible
 * interface reads label and flag back from it on request, so the two cannot drift apart. A mouse
 * click and an accessible press both end in the clicked signal, which runs the stored action
 * through runNativePanelAction. Tooltip events are answered from the label, and painting replaces
 * the tool button's own look entirely.
 */
#include "workspace/ui/chart_panels/parts/native_drawing_icon_button.h"

#include "workspace/ui/chart_panels/parts/native_panel_action.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <exception>

namespace velk::ui {

namespace {

// One node per button: its label as name, no description (the tooltip only
// repeats the label), its selected flag as state; pressing it clicks.
class DrawingIconButtonAccessible final : public QAccessibleWidget {
public:
    explicit DrawingIconButtonAccessible(NativeDrawingIconButton* button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    // Name and Description are answered here so that neither falls back to widget properties;
    // other kinds of text keep Qt's default.
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name) {
            return button()->label();
        }
        if (kind == QAccessible::Description) {
            return {};
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = button()->isSelected();
        return state;
    }

    // A disabled button offers no action at all, and doAction checks the enabled state again
    // because it may have changed since the list was read.
    QStringList actionNames() const override
    {
        return button()->isEnabled() ? QStringList{pressAction()} : QStringList{};
    }

    void doAction(const QString& name) override
    {
        if (name == pressAction() && button()->isEnabled()) {
            button()->click();
        }
    }

private:
    // The cast holds because the constructor accepts only this button type.
    NativeDrawingIconButton* button() const { return static_cast<NativeDrawingIconButton*>(widget()); }
};

// Returning null leaves the object to Qt's other accessibility factories.
QAccessibleInterface* drawingIconButtonAccessibleFactory(const QString&, QObject* object)
{
    if (auto* button = qobject_cast<NativeDrawingIconButton*>(object)) {
        return new DrawingIconButtonAccessible(button);
    }
    return nullptr;
}

} // namespace

NativeDrawingIconButton::NativeDrawingIconButton(NativeDrawingIcon icon, std::function<void()> action,
                                                 const QString& label, int iconSize, QColor color, QWidget* parent)
    : QToolButton(parent)
    , _icon(std::move(icon))
    , _iconSize(std::max(iconSize, 1))
    , _color(std::move(color))
{
    // The static initialiser runs once per process, at the first button built, so the factory is
    // in place before assistive technology can ask about any of them.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(drawingIconButtonAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setLabel(label);
    setAction(std::move(action));
    // The slot reads _action at click time, so setAction takes effect without a new connection.
    connect(this, &QToolButton::clicked, this, [this] { runNativePanelAction(_action); });
}

void NativeDrawingIconButton::setLabel(const QString& label)
{
    _label = label;
    // The tooltip is shown from the label by hand: a tooltip property would
    // also become an accessible description and the label be announced twice.
    setAccessibleName(label);
    setAccessibleDescription({});
}

// The action decides the enabled state: an empty function disables the button, and a later
// non-empty one enables it again.
void NativeDrawingIconButton::setAction(std::function<void()> action)
{
    _action = std::move(action);
    setEnabled(bool(_action));
}

void NativeDrawingIconButton::setSelected(bool selected)
{
    if (selected == _selected) {
        return;
    }
    // Stored before the event goes out, since a listener may query state() while handling it. The
    // event only says which flag changed, not its new value.
    _selected = selected;
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

void NativeDrawingIconButton::setIcon(NativeDrawingIcon icon)
{
    _icon = std::move(icon);
    update();
}

void NativeDrawingIconButton::setColor(const QColor& color)
{
    if (color != _color) {
        _color = color;
        update();
    }
}

QSize NativeDrawingIconButton::sizeHint() const
{
    // Leaves 8 pixels on each side of the icon: a size of 24 asks for 40 by 40.
    return {_iconSize + 16, _iconSize + 16};
}

bool NativeDrawingIconButton::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (_label.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), _label, this);
        }
        // Handled even when the label is empty, so QToolButton never gets to show its own tooltip.
        return true;
    }
    return QToolButton::event(event);
}

void NativeDrawingIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() && isEnabled()) {
        QColor hover = palette().color(QPalette::ButtonText);
        hover.setAlphaF(0.08);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hover);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
    QColor ink = _color.isValid() ? _color : palette().color(QPalette::ButtonText);
    if (!isEnabled()) {
        // Scales the ink's own alpha instead of replacing it, so a colour at 0.5 drops to 0.19 and
        // translucent icons still look dimmed.
        ink.setAlphaF(ink.alphaF() * 0.38);
    }
    const QRectF box((width() - _iconSize) / 2.0, (height() - _iconSize) / 2.0, _iconSize, _iconSize);
    paintIcon(painter, box, ink);
}

void NativeDrawingIconButton::paintIcon(QPainter& painter, const QRectF& box, const QColor& color) const
{
    if (!_icon) {
        return;
    }
    // Save and restore enclose the call so that pen, brush or transform changes made by the icon
    // do not outlive it, even when it throws. The exception stops here because Qt does not support
    // exceptions leaving an event handler.
    painter.save();
    try {
        _icon(painter, box, color);
    } catch (...) {
        qWarning("Drawing control icon failed to paint");
    }
    painter.restore();
}

} // namespace velk::ui

#include "moc_native_drawing_icon_button.cpp"
