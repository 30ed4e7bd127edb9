#pragma once

// One frame of a page being turned, drawn from its fold and two page
// pictures: the sheet edges beneath, the page beneath where the sheet has
// lifted, the lifting shadow, the lying part of the sheet with the shadow of
// the turned-over part, and the turned-over part showing the back of the
// paper with the print faintly mirrored through it. A pure function of its
// inputs, drawn into any painter of the page's size.

#include "workspace/ui/academy_page_turn/page_fold.h"

#include <QColor>
#include <QImage>

#include <memory>
#include <optional>

class QPainter;

namespace velk::ui::academy {

class PageTurnPainter {
public:
    static constexpr QRgb backOfPaper = 0xFFF3F2EE;

    // The pictures are borrowed; none draws a blank sheet.
    std::shared_ptr<const QImage> front;
    std::shared_ptr<const QImage> under;
    std::optional<PageFold> fold;
    QColor paper = Qt::white;
    int depth = 0;
    QColor edge;

    // Draws into the page rectangle (0, 0)..(size); sheet edges fall to its lower right.
    void paint(QPainter& painter, QSizeF size) const;
    // Clears `layer` and paints the frame into it with the page's top left
    // at `origin`, on a thread of the global pool where the raster engine
    // lays large fills inline instead of handing them to that pool: how the
    // reader paints its kept frame, and what its benchmark measures.
    void paintLayer(QImage& layer, QPointF origin, QSizeF size) const;
    // False only when nothing that is drawn differs from `old`.
    bool shouldRepaint(const PageTurnPainter& old) const;

private:
    void sheet(QPainter& painter, const QRectF& page, const std::shared_ptr<const QImage>& image) const;
    // The sheet of `image` over the page, within `part` of it.
    void sheet(QPainter& painter, const QPolygonF& part, const QRectF& page,
               const std::shared_ptr<const QImage>& image) const;
    static void binding(QPainter& painter, const QRectF& page);
    void outline(QPainter& painter, const QRectF& page) const;
};

} // namespace velk::ui::academy
