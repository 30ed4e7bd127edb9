#pragma once

// The small turning ring a view shows while it waits for the service.

#include <QColor>
#include <QWidget>

namespace velk::ui {

// A square of `size` with a three-quarter arc of `stroke` turning once every
// 0.9 s, in `colour` or the theme's primary colour.
class BusyRing final : public QWidget {
    Q_OBJECT
public:
    BusyRing(int size, qreal stroke, QColor colour = {}, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal _stroke;
    QColor _colour;
    qreal _angle = 0;
};

} // namespace velk::ui
