/*
 * Paints a white panel, rounded and bordered unless its radius is 0, and holds the child on a
 * transparent surface masked to the same shape. Construction, a parent change and a show look up
 * the platform settings; their signal repaints the panel, and the border colour is read anew at
 * each paint. The mask depends on the size, so a resize renews it.
 */
#include "app/frame/velk_glass_panel.h"

#include "workspace/ui/theme/platform_settings.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

namespace velk::app {

VelkGlassPanel::VelkGlassPanel(QWidget* child, qreal radius, QWidget* parent)
    : QWidget(parent), _radius(radius), _surface(new QWidget(this)), _child(child)
{
    // The surface is transparent: the panel's white and border show through.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_surface);
    auto* inner = new QVBoxLayout(_surface);
    inner->setContentsMargins(0, 0, 0, 0);
    if (_child)
        inner->addWidget(_child);
    bindSettings();
}

std::optional<QColor> VelkGlassPanel::borderColour() const
{
    if (_radius == 0)
        return std::nullopt;
    return _settings && _settings->increasedContrast() ? highContrastBorder : border;
}

bool VelkGlassPanel::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        bindSettings();
    return result;
}

void VelkGlassPanel::bindSettings()
{
    ui::PlatformSettings* settings = ui::PlatformSettings::of(this);
    // With the same settings and a live connection there is nothing to do. Otherwise the old
    // connection goes first, so that one change cannot reach the panel twice.
    if (settings == _settings && _settingsChanged)
        return;
    disconnect(_settingsChanged);
    _settings = settings;
    if (settings)
        _settingsChanged = connect(settings, &ui::PlatformSettings::changed, this, qOverload<>(&QWidget::update));
    update();
}

void VelkGlassPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const std::optional<QColor> edge = borderColour();
    if (!edge) {
        painter.fillRect(rect(), fill);
        return;
    }
    QPainterPath shape;
    // Moved in by half a pixel, the 1 px pen covers exactly the outermost pixels on the straight
    // edges instead of blurring over two rows.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(*edge, 1));
    painter.drawPath(shape);
}

void VelkGlassPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateClip();
}

void VelkGlassPanel::updateClip()
{
    if (_radius <= 0 || width() <= 0 || height() <= 0) {
        _surface->clearMask();
        return;
    }
    // Inside the border, so the border stays visible over the child.
    QPainterPath shape;
    // A 200 by 100 panel of radius 12 gets a 198 by 98 mask at (1, 1) with radius 11, concentric
    // with the border.
    shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), qMax<qreal>(0, _radius - 1),
                         qMax<qreal>(0, _radius - 1));
    _surface->setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

} // namespace velk::app

#include "moc_velk_glass_panel.cpp"
