#pragma once

// What a painter can reach of its device, for painters that cut their work
// to the visible area. The device's own extent is measured in the device's
// own coordinates: a widget painted through its window gets a device
// transform that also carries the widget's place in that window, so mapping
// the widget's size back through that transform would cut a pane low in the
// window, or right of an open sidebar, to an empty or shifted area.

#include <QRectF>

#include <optional>

class QPainter;

namespace velk::ui {

// The whole paint device in the painter's logical coordinates, or none when
// the device's extent cannot be told (no device, a device that is neither a
// widget, an image nor a pixmap, a transform that cannot be inverted): the
// caller then paints everything, slower but never blank.
std::optional<QRectF> paintDeviceArea(const QPainter& painter);

} // namespace velk::ui
