#pragma once

// A paint as a widget inside a shown window gets it: the painter's device is
// the widget, while its device transform also carries the widget's place in
// the window. A painter that works out what is visible from that transform
// and the widget's size shows its fault only there, never in an image
// painted at the origin.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QWidget>
#include <QtTest>

#include <functional>
#include <utility>

namespace velk::testing {

class OffsetPaintProbe final : public QWidget {
public:
    OffsetPaintProbe(std::function<void(QPainter&)> paint, QWidget* parent)
        : QWidget(parent)
        , _paint(std::move(paint))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        _paint(painter);
    }

private:
    std::function<void(QPainter&)> _paint;
};

// What `paint` draws into a widget of `size` placed at `offset` in a shown
// window of its own, cut out of a grab of the whole window; a null image when
// the window did not show.
inline QImage paintedInWindowAt(QPoint offset, QSize size, const std::function<void(QPainter&)>& paint)
{
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette colours = window.palette();
    colours.setColor(QPalette::Window, Qt::white);
    window.setPalette(colours);
    window.resize(offset.x() + size.width() + 16, offset.y() + size.height() + 16);
    auto* probe = new OffsetPaintProbe(paint, &window);
    probe->setGeometry(QRect(offset, size));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return {};
    return window.grab().toImage().copy(QRect(offset, size)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// What `paint` draws over `background` on an image of `size` and on a pixmap
// of it, both as premultiplied images. Painters that write straight into an
// image's pixels leave a pixmap to the engine, so the two show whether those
// writes are the engine's own.
inline std::pair<QImage, QImage> paintedOnImageAndPixmap(QSize size, const QColor& background,
                                                         const std::function<void(QPainter&)>& paint)
{
    const auto paintOn = [&](QPaintDevice& device) {
        QPainter painter(&device);
        painter.fillRect(QRect(QPoint(0, 0), size), background);
        paint(painter);
    };
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    paintOn(image);
    QPixmap pixmap(size);
    paintOn(pixmap);
    return {image, pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied)};
}

} // namespace velk::testing
