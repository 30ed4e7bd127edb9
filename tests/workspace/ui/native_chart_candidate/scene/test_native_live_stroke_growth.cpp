#include "tests/support/test_main.h"
#include "workspace/core/native_chart/drawings/drawing_projection.h"
#include "workspace/ui/native_chart_candidate/scene/native_live_stroke.h"
#include "workspace/ui/native_drawing_style/native_wide_stroke.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace velk::ui;

namespace {

// A loose scribble with loops, one point per pointer move.
QList<QPointF> growthScribble(int count, double phase)
{
    QList<QPointF> points;
    for (int i = 0; i < count; ++i) {
        const double t = i / 25.0 + phase;
        points.append(QPointF(20 + i * 0.6 + 25 * std::cos(t * 1.7), 100 + 60 * std::sin(t) + 15 * std::sin(t * 3.1)));
    }
    return points;
}

QImage growthCanvas()
{
    QImage image(460, 220, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The stroke as a fresh paint of the whole list paints it.
QImage growthReference(const QList<QPointF>& points, const QColor& colour, double width)
{
    QImage image = growthCanvas();
    QPainter painter(&image);
    strokeNativeWidePolyline(painter, velk::workspace::simplifyNativeStroke(points), colour, width,
                             NativeWideStrokeEnds::Round);
    return image;
}

// Whether a pixel is at least half covered.
bool growthPainted(const QImage& image, int x, int y, int full)
{
    return x >= 0 && y >= 0 && x < image.width() && y < image.height() && qAlpha(image.pixel(x, y)) * 2 >= full;
}

// Pixels on opposite sides of half coverage in the two pictures; with `reach`
// 1 only those with no such pixel of the other picture next to them (the
// same stroke simplified a little apart moves its edge by under a pixel).
int growthMismatches(const QImage& first, const QImage& second, int full, int reach = 0)
{
    int mismatched = 0;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            const bool a = growthPainted(first, x, y, full);
            if (a == growthPainted(second, x, y, full)) {
                continue;
            }
            const QImage& other = a ? second : first;
            bool near = false;
            for (int dy = -reach; dy <= reach && !near; ++dy) {
                for (int dx = -reach; dx <= reach && !near; ++dx) {
                    near = growthPainted(other, x + dx, y + dy, full);
                }
            }
            mismatched += near ? 0 : 1;
        }
    }
    return mismatched;
}

} // namespace

class TestNativeLiveStrokeGrowth : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void growingStrokeKeepsItsShape_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("opacity");
        QTest::newRow("brush") << 700 << 1.0;
        QTest::newRow("highlighter") << 400 << 0.5;
    }

    // The chart view appends to one list and repaints after every point, and
    // other layers expose the stroke in between: every paint must show the
    // stroke of the points as they are then.
    void growingStrokeKeepsItsShape()
    {
        QFETCH(int, count);
        QFETCH(double, opacity);
        const QColor colour(0x56, 0x79, 0xEF);
        QColor translucent = colour;
        translucent.setAlphaF(float(opacity));
        const int full = qRound(255 * opacity);
        const QList<QPointF> scribble = growthScribble(count, 0);
        auto points = std::make_shared<QList<QPointF>>();
        const NativeLiveStrokeFrame frame{points, colour, 3, opacity, nullptr};
        NativeLiveStrokeMemo memo;
        QImage image;
        for (const QPointF& point : scribble) {
            points->append(point);
            for (int exposed = 0; exposed < 2; ++exposed) {
                image = growthCanvas();
                QPainter painter(&image);
                paintNativeLiveStroke(painter, frame, memo);
            }
            if (points->size() % 97 == 0) {
                QVERIFY2(growthMismatches(image, growthReference(*points, translucent, 3), full, 1) == 0,
                         qPrintable(QString::number(points->size())));
            }
        }
        QVERIFY(growthMismatches(image, growthReference(*points, translucent, 3), full, 1) == 0);

        // The next stroke reuses the list: thinned in place, or cleared and
        // filled with other points of the same count and more.
        QList<QPointF> thinned;
        for (qsizetype i = 0; i < points->size(); i += 2) {
            thinned.append((*points)[i]);
        }
        *points = thinned;
        image = growthCanvas();
        {
            QPainter painter(&image);
            paintNativeLiveStroke(painter, frame, memo);
        }
        QVERIFY(growthMismatches(image, growthReference(*points, translucent, 3), full, 1) == 0);
        for (const double phase : {2.5, 4.0}) {
            *points = growthScribble(int(scribble.size()) + int(phase * 10), phase);
            image = growthCanvas();
            {
                QPainter painter(&image);
                paintNativeLiveStroke(painter, frame, memo);
            }
            QCOMPARE(growthMismatches(image, growthReference(*points, translucent, 3), full), 0);
        }
    }
};

VELK_TEST_MAIN(TestNativeLiveStrokeGrowth)
#include "test_native_live_stroke_growth.moc"
