#include "workspace/ui/chrome/velk_logo.h"

#include <QPainter>

// Resources of a static library are registered only when something refers to
// them, so the first use of the mark does.
static void initChromeResources()
{
    Q_INIT_RESOURCE(chrome);
}

namespace velk::ui {

const QImage& velkLogoImage()
{
    static const QImage image = [] {
        initChromeResources();
        return QImage(velkLogoPath);
    }();
    return image;
}

QPixmap velkLogoPixmap(int logicalSize, qreal devicePixelRatio)
{
    const int pixels = qRound(logicalSize * devicePixelRatio);
    QPixmap pixmap = QPixmap::fromImage(
        velkLogoImage().scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

void paintVelkLogo(QPainter& painter, const QRectF& box)
{
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const int side = qRound(qMin(box.width(), box.height()));
    const QPixmap pixmap = velkLogoPixmap(side, ratio);
    const QRectF target(box.center() - QPointF(side / 2.0, side / 2.0), QSizeF(side, side));
    painter.drawPixmap(target, pixmap, QRectF(QPointF(), pixmap.size()));
}

} // namespace velk::ui
