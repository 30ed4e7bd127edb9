#pragma once

#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace velk::ui {

// The application mark, bundled as "assets/quenzar-velk-logo.png".
inline const QString velkLogoPath = QStringLiteral(":/assets/quenzar-velk-logo.png");

// The mark at its full resolution; loaded once.
const QImage& velkLogoImage();
// The mark scaled smoothly to a square of `logicalSize` at the device ratio.
QPixmap velkLogoPixmap(int logicalSize, qreal devicePixelRatio = 1.0);
void paintVelkLogo(QPainter& painter, const QRectF& box);

} // namespace velk::ui
