#pragma once

// The accessible icon button of the drawing controls: one node announced by
// its label, with a tooltip that repeats the label without being announced a
// second time.

#include <QColor>
#include <QRectF>
#include <QString>
#include <QToolButton>

#include <functional>

class QPainter;

namespace velk::ui {

// Paints an icon into a square in one colour; icons of the drawing controls
// are drawn, not loaded, so that they take any ink.
using NativeDrawingIcon = std::function<void(QPainter& painter, const QRectF& box, const QColor& color)>;

class NativeDrawingIconButton : public QToolButton {
    Q_OBJECT

public:
    // Without an action the button is disabled. An invalid colour paints the
    // icon in the palette's button text colour.
    NativeDrawingIconButton(NativeDrawingIcon icon, std::function<void()> action, const QString& label,
                            int iconSize = 24, QColor color = {}, QWidget* parent = nullptr);

    QString label() const { return _label; }
    void setLabel(const QString& label);
    void setAction(std::function<void()> action);
    void setIcon(NativeDrawingIcon icon);
    void setColor(const QColor& color);
    // Reported to accessibility as the selected state (an active rail button,
    // a chosen tile); the look is up to the owner.
    bool isSelected() const { return _selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    // Paints the icon in `box`; a failing icon paints nothing.
    void paintIcon(QPainter& painter, const QRectF& box, const QColor& color) const;
    void paintEvent(QPaintEvent* event) override;

private:
    NativeDrawingIcon _icon;
    std::function<void()> _action;
    QString _label;
    int _iconSize;
    QColor _color;
    bool _selected = false;
};

inline NativeDrawingIconButton* nativeDrawingIconButton(NativeDrawingIcon icon, std::function<void()> action,
                                                        const QString& label, int iconSize = 24, QColor color = {},
                                                        QWidget* parent = nullptr)
{
    return new NativeDrawingIconButton(std::move(icon), std::move(action), label, iconSize, color, parent);
}

} // namespace velk::ui
