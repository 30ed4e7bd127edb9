#pragma once

// A plain-text label in a fixed pixel size, weight and colour, for cards that
// draw their own background and so do not follow the theme's text roles.

#include <QtGlobal>

class QColor;
class QLabel;
class QString;
class QWidget;

namespace velk::ui {

QLabel* sizedLabel(const QString& text, int pixelSize, int weight, const QColor& colour, QWidget* parent = nullptr,
                   qreal letterSpacing = 0);

} // namespace velk::ui
