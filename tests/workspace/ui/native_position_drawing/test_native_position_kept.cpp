// Repeated frames of position drawings copy kept labels and outlines; every
// frame must equal, pixel for pixel, the same frame painted afresh (off the
// UI thread, where nothing is kept).
#include "workspace/ui/native_position_drawing/native_position_drawing.h"
#include "workspace/core/native_chart/drawing_projection.h"
#include "workspace/core/native_chart/drawings.h"
#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <thread>

using namespace velk::ui;
using namespace Qt::StringLiterals;
using velk::workspace::NativeAnchor;
using velk::workspace::NativeDrawing;
using velk::workspace::NativeDrawingOptions;
using velk::workspace::NativeDrawingRef;
using velk::workspace::NativeDrawingViewport;
using velk::workspace::NativeDrawingViewportFields;

namespace {

const QColor keptCanvas(0x0F, 0x17, 0x20);

// Like the chart's: prices land on fractions of a pixel.
NativeDrawingViewport keptViewport()
{
    NativeDrawingViewportFields fields;
    fields.width = 600;
    fields.height = 300;
    fields.timeToX = [](double time) { return time; };
    // The first drawing's entry of 1.1001 gives 0.0199 × 5000 + 0.37, so y 99.87; its stop lies at
    // 124.87 and its target at 59.37.
    fields.priceToY = [](double price) { return (1.12 - price) * 5000 + 0.37; };
    return NativeDrawingViewport(std::move(fields));
}

QList<NativeDrawingRef> keptDrawings()
{
    QList<NativeDrawingRef> drawings;
    // The id comes from the list's length so far, k0 to k3, so each drawing has its own. A long
    // has its stop below the entry and its target above; a short is the mirror of that.
    const auto add = [&](double left, double right, double entry, bool longSide, bool dashed, QString text) {
        NativeDrawingOptions options;
        options.dashed = dashed;
        options.text = std::move(text);
        const double stop = longSide ? entry - 0.005 : entry + 0.005;
        const double target = longSide ? entry + 0.0081 : entry - 0.0081;
        drawings.append(NativeDrawing::create(u"k%1"_s.arg(drawings.size()),
                                              longSide ? u"long_position"_s : u"short_position"_s,
                                              {NativeAnchor(left, entry), NativeAnchor(right, stop),
                                               NativeAnchor(right, target)},
                                              options));
    };
    add(40.25, 330.6, 1.1001, true, false, u"Plan A"_s);
    add(150.5, 280.5, 1.1102, false, false, {});
    add(300.7, 590.1, 1.1043, false, true, {});
    // Overlaps the first, so labels and outlines meet earlier pixels.
    add(120.1, 420.9, 1.0987, false, false, {});
    return drawings;
}

// A canvas that is not one colour, as a chart's is not.
QImage keptBackground(int variant, qreal ratio)
{
    QImage image(QSize(600, 300) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(keptCanvas);
    QPainter painter(&image);
    // Variant 1 starts its stripes 7 px further right and gives them more green (104 instead of
    // 64), so the pixels under the drawings differ in both place and colour.
    for (int x = variant * 7; x < 600; x += 37) {
        painter.fillRect(QRectF(x, 0, 3.5, 300), QColor(0x30, 0x40 + variant * 40, 0x50, 200));
    }
    return image;
}

QImage keptFrame(const QImage& background, bool clipped)
{
    // The copy detaches once the painter writes to it, so the caller's background stays as it was
    // for the next frame.
    QImage image = background;
    QPainter painter(&image);
    if (clipped) {
        // Cuts off the last 10 columns and rows; the third drawing reaches x 590.1, so its right
        // edge meets the clip.
        painter.setClipRect(QRectF(0, 0, 590, 290));
    }
    // Built anew for each frame, so a repeated frame passes equal drawings with the same ids, not
    // the same objects.
    const QList<NativeDrawingRef> drawings = keptDrawings();
    for (qsizetype i = 0; i < drawings.size(); ++i) {
        paintNativePositionDrawing(painter, *drawings[i], keptViewport(), keptCanvas, true, 4, i == 1, true);
    }
    return image;
}

// Paints the same frame on a thread of its own. The join must come before the return: the thread
// writes to the local image and reads the arguments by reference.
QImage keptFreshFrame(const QImage& background, bool clipped)
{
    QImage image;
    std::thread painting([&] { image = keptFrame(background, clipped); });
    painting.join();
    return image;
}

} // namespace

class TestNativePositionKept : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void repeatedFramesEqualFreshOnes_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<bool>("clipped");
        QTest::newRow("plain") << qreal(1) << false;
        QTest::newRow("clipped") << qreal(1) << true;
        QTest::newRow("double density") << qreal(2) << false;
    }

    void repeatedFramesEqualFreshOnes()
    {
        QFETCH(qreal, ratio);
        QFETCH(bool, clipped);
        const QImage first = keptBackground(0, ratio);
        const QImage second = keptBackground(1, ratio);
        const QImage expectFirst = keptFreshFrame(first, clipped);
        const QImage expectSecond = keptFreshFrame(second, clipped);
        // Makes sure that the drawings changed at least one channel, since frames with nothing
        // painted would also match.
        QVERIFY(velk::testing::largestChannelDifference(expectFirst, first) > 0);
        // Seen once, kept, copied; then the pixels beneath change under the
        // kept labels and back again.
        const int order[] = {0, 0, 0, 0, 1, 1, 0, 1};
        // keptFrame runs here on the test's own thread, so later rounds can meet what earlier ones
        // kept. Rounds 1 to 4 repeat background 0, round 5 moves to 1, round 7 goes back and round
        // 8 returns to 1; a label copied together with old background pixels would then differ
        // from the fresh frame.
        for (const int which : order) {
            const QImage frame = keptFrame(which == 0 ? first : second, clipped);
            QCOMPARE(velk::testing::largestChannelDifference(frame, which == 0 ? expectFirst : expectSecond), 0);
        }
    }
};

VELK_TEST_MAIN(TestNativePositionKept)
#include "test_native_position_kept.moc"
