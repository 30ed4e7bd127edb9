/*
 * Checks how an order block zone is validated, worded, laid out and painted. The data-driven tests
 * feed rows of numbers to the zone, to the layout projected from a pixel box, and to the texts
 * built from both. The painting tests go through one helper that draws a zone on a 600 by 300
 * canvas, then read pixels back or compare with an image drawn by plain QPainter calls. A list of
 * occupied label rectangles links successive paints: a painted label is added to it, and later
 * zones must keep clear of what it holds.
 */
#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/ui/native_orderblock/native_orderblock.h"
#include "workspace/ui/theme/theme.h"

#include <QImage>
#include <QPainter>
#include <QtTest>
#include <limits>

using namespace velk::ui;

namespace {

// The plot covers the whole canvas, so a zone that leaves the plot leaves the image as well.
const QRectF orderBlockPlot(0, 0, 600, 300);

// Maps time t to x = t and price p to y = 300 − p, so a zone's numbers are
// its pixels.
double orderBlockX(double time)
{
    return time;
}

double orderBlockY(double price)
{
    return 300 - price;
}

QImage orderBlockCanvas(QColor background)
{
    QImage image(600, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    return image;
}

// The occupied list belongs to the caller and is changed here, so passing the same list to several
// calls makes later zones see earlier labels. The painter ends with this function, before a test
// reads the image's pixels.
void orderBlockPaint(QImage& image, const NativeOrderBlock& zone, bool dark, QList<QRectF>& occupied,
                     bool showLabels = true)
{
    QPainter painter(&image);
    paintNativeOrderBlock(painter, zone, orderBlockPlot, dark, occupied, showLabels, orderBlockX, orderBlockY);
}

} // namespace

class TestNativeOrderBlock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void constructorRefuses_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("bottom");
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("buyers");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Each row breaks one rule and keeps the others: start before end, bottom below top,
        // buyers within 0 to 1, and finite numbers. The two equal rows show that a zone without
        // length or height is refused too.
        QTest::newRow("start after end") << 10.0 << 5.0 << 1.0 << 2.0 << 0.5;
        QTest::newRow("end equals start") << 10.0 << 10.0 << 1.0 << 2.0 << 0.5;
        QTest::newRow("top equals bottom") << 1.0 << 2.0 << 2.0 << 2.0 << 0.5;
        QTest::newRow("buyers -0.01") << 1.0 << 2.0 << 1.0 << 2.0 << -0.01;
        QTest::newRow("buyers 1.01") << 1.0 << 2.0 << 1.0 << 2.0 << 1.01;
        QTest::newRow("NaN") << 1.0 << 2.0 << nan << 2.0 << 0.5;
        QTest::newRow("infinite end") << 1.0 << std::numeric_limits<double>::infinity() << 1.0 << 2.0 << 0.5;
    }

    void constructorRefuses()
    {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(double, bottom);
        QFETCH(double, top);
        QFETCH(double, buyers);
        try {
            NativeOrderBlock zone(start, end, bottom, top, buyers);
            // Reached only when the constructor did not throw. QFAIL records the failure and
            // returns, so the check of the boundary value below is skipped.
            QFAIL("constructed");
        } catch (const velk::workspace::ChartArgumentError& error) {
            QCOMPARE(error.message(), QStringLiteral("Finite ordered company zone and proportions required"));
        }
        // The upper limit itself is allowed: 1.0 constructs where 1.01 is refused.
        NativeOrderBlock edge(1, 2, 1, 2, 1.0);
        QCOMPARE(edge.buyers(), 1.0);
    }

    void texts_data()
    {
        QTest::addColumn<double>("buyers");
        QTest::addColumn<double>("visible");
        QTest::addColumn<QString>("buyersLine");
        QTest::addColumn<QString>("sellersLine");
        QTest::addColumn<QString>("deltaLine");
        QTest::newRow("0.83 wide") << 0.83 << 300.0 << "Buyers 83%" << "Sellers 17%"
                                   << QStringLiteral("EST. \u0394 +66%");
        QTest::newRow("0.31 wide") << 0.31 << 300.0 << "Buyers 31%" << "Sellers 69%"
                                   << QStringLiteral("EST. \u0394 \u221238%");
        // The delta comes from the percentages already rounded: 76 - 24 = 52. Working from the raw
        // share would give 2 * 0.764 - 1 = 0.528, shown as 53, and the three lines would no longer
        // add up.
        QTest::newRow("0.764") << 0.764 << 300.0 << "Buyers 76%" << "Sellers 24%" << QStringLiteral("EST. \u0394 +52%");
        // An even split still carries a plus sign, since zero counts as not negative.
        QTest::newRow("0.5") << 0.5 << 300.0 << "Buyers 50%" << "Sellers 50%" << QStringLiteral("EST. \u0394 +0%");
        QTest::newRow("0.005 rounds away from zero") << 0.005 << 300.0 << "Buyers 1%" << "Sellers 99%"
                                                      << QStringLiteral("EST. \u0394 \u221298%");
        // The words shorten in two steps. At 150 px both the names and the delta prefix are short;
        // at 200 px, in the next row, the names are written in full and only the prefix stays
        // short.
        QTest::newRow("0.83 at 150 px") << 0.83 << 150.0 << "B 83%" << "S 17%" << QStringLiteral("\u2248\u0394 +66%");
        QTest::newRow("0.2 compact only") << 0.2 << 200.0 << "Buyers 20%" << "Sellers 80%"
                                          << QStringLiteral("\u2248\u0394 \u221260%");
    }

    void texts()
    {
        QFETCH(double, buyers);
        QFETCH(double, visible);
        QFETCH(QString, buyersLine);
        QFETCH(QString, sellersLine);
        QFETCH(QString, deltaLine);
        const NativeOrderBlock zone(0, 10, 0, 10, buyers);
        // Only the width differs between rows. The box lies wholly inside the plot and nothing is
        // occupied, so the visible width alone decides the wording.
        const NativeOrderBlockLayout layout =
            NativeOrderBlockLayout::project(QRectF(100, 100, visible, 20), orderBlockPlot, {});
        const NativeOrderBlockTexts texts(zone, layout);
        QCOMPARE(texts.buyers, buyersLine);
        QCOMPARE(texts.sellers, sellersLine);
        QCOMPARE(texts.delta, deltaLine);
    }

    void labelWidths_data()
    {
        QTest::addColumn<double>("visible");
        QTest::addColumn<double>("width"); // −1: no label
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("abbreviated");
        QTest::addColumn<int>("fontSize");
        // The label is 12 px narrower than the visible part, at most 250 wide, and dropped below
        // 104 visible: 104 gives 92, while 300 would give 288 and is held at 250. Without a label
        // the layout reports the plain style, neither compact nor abbreviated, with font size 11.
        QTest::newRow("103") << 103.0 << -1.0 << false << false << 11;
        QTest::newRow("104") << 104.0 << 92.0 << true << true << 10;
        QTest::newRow("150") << 150.0 << 138.0 << true << true << 10;
        // The pairs around 176 and 232 pin the thresholds. At 175.9 the names are still
        // abbreviated and at 176 they are not; at 231.9 the style is still compact and at 232 it
        // is not. A visible width equal to a threshold belongs to the wider style.
        QTest::newRow("175.9") << 175.9 << 163.9 << true << true << 10;
        QTest::newRow("176") << 176.0 << 164.0 << true << false << 10;
        QTest::newRow("231.9") << 231.9 << 219.9 << true << false << 10;
        QTest::newRow("232") << 232.0 << 220.0 << false << false << 11;
        QTest::newRow("300") << 300.0 << 250.0 << false << false << 11;
    }

    void labelWidths()
    {
        QFETCH(double, visible);
        QFETCH(double, width);
        QFETCH(bool, compact);
        QFETCH(bool, abbreviated);
        QFETCH(int, fontSize);
        const NativeOrderBlockLayout layout =
            NativeOrderBlockLayout::project(QRectF(100, 100, visible, 20), orderBlockPlot, {});
        // A width of -1 in the row stands for no label, so presence is compared before the label
        // is read.
        QCOMPARE(layout.label.has_value(), width > 0);
        if (layout.label) {
            QCOMPARE(layout.label->width(), width);
            QCOMPARE(layout.label->height(), 40.0);
            QCOMPARE(layout.label->center(), QRectF(100, 100, visible, 20).center());
        }
        QCOMPARE(layout.compact(), compact);
        QCOMPARE(layout.abbreviated(), abbreviated);
        QCOMPARE(layout.fontSize(), fontSize);
    }

    void bandAndPlotEdges()
    {
        // A zone 2 px high gets a band of 46 centred on it.
        NativeOrderBlockLayout layout = NativeOrderBlockLayout::project(QRectF(50, 100, 200, 2), orderBlockPlot, {});
        // The zone's middle is y = 101, and half of 46 above it gives the top, 78.
        QCOMPARE(layout.band, QRectF(50, 78, 200, 46));
        // The band is clipped to the plot; the label's centre stays 20 inside.
        layout = NativeOrderBlockLayout::project(QRectF(50, 295, 200, 2), orderBlockPlot, {});
        // The middle is now 296, so the band would run from 273 to 319; the plot ends at 300 and
        // leaves 27.
        QCOMPARE(layout.band, QRectF(50, 273, 200, 27));
        QVERIFY(layout.label);
        QCOMPARE(layout.label->center().y(), 280.0);
        // Corners in either order.
        layout = NativeOrderBlockLayout::project(QRectF(QPointF(250, 102), QPointF(50, 100)), orderBlockPlot, {});
        QCOMPARE(layout.band, QRectF(50, 78, 200, 46));
        // The visible part counts: 300 wide, 150 inside the plot.
        layout = NativeOrderBlockLayout::project(QRectF(-150, 100, 300, 20), orderBlockPlot, {});
        // The visible part runs from x = 0 to 150, which gives 150 - 12 = 138 for the width and 75
        // for the centre. Using the full 300 would give a label of 250 centred on the plot's edge.
        QCOMPARE(layout.label->width(), 138.0);
        QCOMPARE(layout.label->center().x(), 75.0);
        // A plot 41 high gives no label; 42 does.
        QVERIFY(!NativeOrderBlockLayout::project(QRectF(0, 0, 300, 20), QRectF(0, 0, 600, 41), {}).label);
        QVERIFY(NativeOrderBlockLayout::project(QRectF(0, 0, 300, 20), QRectF(0, 0, 600, 42), {}).label);
        // Touching the plot is not overlapping it.
        QVERIFY(!NativeOrderBlockLayout::project(QRectF(-300, 100, 300, 20), orderBlockPlot, {}).label);
    }

    void labelPlaces()
    {
        const QRectF box(100, 100, 400, 20); // label 250 wide
        // Free: the centre.
        NativeOrderBlockLayout layout = NativeOrderBlockLayout::project(box, orderBlockPlot, {});
        // The box is centred on x = 300, so a label 250 wide starts at 300 - 125 = 175 and ends at
        // 425. Its height of 40 around y = 110 spans 90 to 130.
        QCOMPARE(layout.label->left(), 175.0);
        // The centre is taken: the left place (visible left + 6).
        layout = NativeOrderBlockLayout::project(box, orderBlockPlot, {QRectF(400, 90, 100, 20)});
        // The occupied rectangle starts at x = 400 and cuts the centre place, which ends at 425.
        // The left place, 106 to 356, is well clear of it.
        QCOMPARE(layout.label->left(), 106.0);
        // Centre and left taken: the right place.
        layout = NativeOrderBlockLayout::project(box, orderBlockPlot, {QRectF(180, 100, 10, 10)});
        // A rectangle from 180 to 190 lies in both the centre place and the left place. The right
        // place ends 6 px inside the box, at 500 - 6 = 494, and so starts at 244.
        QCOMPARE(layout.label->right(), 494.0);
        // All three within 6 px of an occupied label: none.
        layout = NativeOrderBlockLayout::project(box, orderBlockPlot, {QRectF(100, 90, 400, 10)});
        QVERIFY(!layout.label);
        // Exactly 6 px away is clear (strict overlap).
        layout = NativeOrderBlockLayout::project(box, orderBlockPlot, {QRectF(100, 74, 400, 10)});
        // The label's top is at 90 and the occupied rectangle ends at 84, a gap of exactly 6. The
        // next case ends at 84.5, which leaves 5.5 and blocks all three places.
        QVERIFY(layout.label);
        layout = NativeOrderBlockLayout::project(box, orderBlockPlot, {QRectF(100, 74, 400, 10.5)});
        QVERIFY(!layout.label);
    }

    void paintsBoxBandAndLabel_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<double>("buyers");
        QTest::addColumn<QColor>("main");
        QTest::addColumn<double>("boxAlpha");
        // The rows at 0.5 and 0.49 pin where the main colour changes: an even split takes the
        // buyers' colour, anything below it the sellers'.
        QTest::newRow("dark buyers") << true << 0.5 << QColor(0x36, 0xDC, 0xC0) << 0.15;
        QTest::newRow("dark sellers") << true << 0.49 << QColor(0xFF, 0x83, 0x98) << 0.15;
        QTest::newRow("light buyers") << false << 0.83 << QColor(0x00, 0x7F, 0x73) << 0.09;
        QTest::newRow("light sellers") << false << 0.31 << QColor(0xBD, 0x34, 0x53) << 0.09;
    }

    void paintsBoxBandAndLabel()
    {
        QFETCH(bool, dark);
        QFETCH(double, buyers);
        QFETCH(QColor, main);
        QFETCH(double, boxAlpha);
        const QColor background = dark ? QColor(0, 0, 0) : QColor(255, 255, 255);
        QImage image = orderBlockCanvas(background);
        QList<QRectF> occupied;
        // Box x 100..500, y 100..200 (prices 200 down to 100).
        orderBlockPaint(image, NativeOrderBlock(100, 500, 100, 200, buyers), dark, occupied);
        QCOMPARE(occupied.size(), 1);
        // The box is centred on (300, 150), so the label of 250 by 40 starts at 300 - 125 = 175
        // and 150 - 20 = 130.
        QCOMPARE(occupied.first(), QRectF(175, 130, 250, 40));
        // Blends the main colour over a base, channel by channel; adding 0.5 before the cast
        // rounds to the nearest whole value.
        const auto over = [&](QColor base, double alpha) {
            return QColor(int(base.red() * (1 - alpha) + main.red() * alpha + 0.5),
                          int(base.green() * (1 - alpha) + main.green() * alpha + 0.5),
                          int(base.blue() * (1 - alpha) + main.blue() * alpha + 0.5));
        };
        // Inside the box, away from the label and the border: the band (as
        // high as the box) under the box fill.
        const QColor fill = over(over(background, dark ? 0.07 : 0.035), boxAlpha);
        // Two translucent layers are rounded one after the other when painted, so a difference of
        // up to 3 is accepted here. The untouched background below must match exactly.
        QVERIFY(velk::testing::nearColour(image.pixel(120, 110), fill.rgb(), 3));
        // Outside everything.
        QVERIFY(velk::testing::nearColour(image.pixel(50, 50), background.rgb(), 0));
        // The border at 0.8 over the box fill on the left edge.
        const QRgb edge = image.pixel(100, 150);
        // The 1 px line is centred on x = 100, so this pixel column holds only part of it. The
        // check therefore asks for a clear difference from the fill, not for an exact colour.
        QVERIFY(std::abs(qRed(edge) - fill.red()) + std::abs(qGreen(edge) - fill.green()) > 60);
        // The buyers track starts right of the text, inside the label.
        bool inkInLabel = false;
        // Scans one row, 6 px below the label's top, and stops at the first pixel that differs
        // from the plain box fill at (120, 110).
        for (int x = 176; x < 425 && !inkInLabel; ++x)
            inkInLabel = image.pixel(x, 136) != image.pixel(120, 110);
        QVERIFY(inkInLabel);
    }

    // The band, the box and its border are written straight into the image;
    // they must be the painter's own pixels: fills and 1 px lines on
    // fractional edges, cut by the plot, and border edges cut around a label.
    void paintsItsBoxAsThePainterDoes_data()
    {
        QTest::addColumn<QRectF>("zone"); // start, bottom price, length, height
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("labels");
        QTest::newRow("fractional box") << QRectF(100.3, 120.25, 380.3, 50.45) << false << false;
        QTest::newRow("thin zone, tall band") << QRectF(40.6, 200.4, 61.4, 2.3) << true << false;
        // This zone maps to x -50.5 to 300.2 and y -30.9 to 49.3, so the plot cuts its left and
        // top. The next row maps to y 279.75 to 320.5 and is cut at the right and bottom.
        QTest::newRow("cut by the plot") << QRectF(-50.5, 250.7, 350.7, 80.2) << true << false;
        QTest::newRow("cut at the bottom right") << QRectF(520.25, -20.5, 200, 40.75) << false << false;
        // The box is only 2.3 px high, from y = 148.4 to 150.7, and its label reaches from 129.55
        // to 169.55, so both horizontal edges run into it. In the next row they lie at 99.25 and
        // 199.5 and miss the label.
        QTest::newRow("edges cut around a label") << QRectF(100.5, 149.3, 400, 2.3) << false << true;
        QTest::newRow("edges clear of a label") << QRectF(60.5, 100.5, 480.25, 100.25) << false << true;
    }

    void paintsItsBoxAsThePainterDoes()
    {
        QFETCH(QRectF, zone);
        QFETCH(bool, dark);
        QFETCH(bool, labels);
        // The rectangle holds prices, not pixels: top() is the lower price and bottom() the higher
        // one, because QRectF counts downwards. The box below swaps them through orderBlockY.
        const NativeOrderBlock block(zone.left(), zone.right(), zone.top(), zone.bottom(), 0.64);
        const QColor background = dark ? QColor(0x14, 0x20, 0x2b) : QColor(0xf4, 0xf1, 0xe8);
        QImage image = orderBlockCanvas(background);
        QList<QRectF> occupied;
        orderBlockPaint(image, block, dark, occupied, labels);
        QCOMPARE(occupied.size(), labels ? 1 : 0);

        QImage expected = orderBlockCanvas(background);
        const QRectF box
            = QRectF(QPointF(zone.left(), orderBlockY(zone.bottom())), QPointF(zone.right(), orderBlockY(zone.top())))
                  .normalized();
        // The empty list matches the one the painted zone started with, so both layouts see the
        // same conditions. Only the band is taken from this one.
        const NativeOrderBlockLayout layout = NativeOrderBlockLayout::project(box, orderBlockPlot, {});
        const QColor main = nativeOrderBlockMainColor(block, dark);
        QPainter painter(&expected);
        painter.setClipRect(orderBlockPlot);
        painter.setRenderHint(QPainter::Antialiasing);
        // The band goes under the box fill and the border on top. The colours are translucent, so
        // another order would give other pixels.
        painter.fillRect(layout.band, withAlpha(main, dark ? 0.07 : 0.035));
        painter.fillRect(box, withAlpha(main, dark ? 0.15 : 0.09));
        QPen pen(withAlpha(main, 0.8), 1);
        // QPen's default square cap would lengthen each line by half a pixel at both ends, which
        // would show at the corners and beside the label.
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        const QRectF label = labels ? occupied.first() : QRectF();
        if (!labels) {
            painter.drawRect(box);
        } else {
            // The horizontal edges stop 4 px short of a label they would cross.
            QList<QLineF> edges { QLineF(box.topLeft(), box.bottomLeft()), QLineF(box.topRight(), box.bottomRight()) };
            for (const qreal y : { box.top(), box.bottom() }) {
                // An edge within 2 px of the label's height counts as crossing it. In the cut row
                // the label spans x 175.5 to 425.5, so the edge is drawn up to 171.5 and again
                // from 429.5.
                if (y < label.top() - 2 || y > label.bottom() + 2) {
                    edges.append(QLineF(box.left(), y, box.right(), y));
                } else {
                    edges.append(QLineF(box.left(), y, label.left() - 4, y));
                    edges.append(QLineF(label.right() + 4, y, box.right(), y));
                }
            }
            painter.drawLines(edges);
        }
        // An image takes one active painter at a time, and the masking below opens a new one on
        // this image.
        painter.end();
        // The label's own texts and bars are left out of the comparison.
        if (labels) {
            // Both images get the same opaque patch, 2 px larger than the label on each side, so
            // whatever was drawn there compares equal.
            for (QImage* side : { &image, &expected })
                QPainter(side).fillRect(label.adjusted(-2, -2, 2, 2), Qt::magenta);
        }
        QCOMPARE(velk::testing::largestChannelDifference(image, expected), 0);
    }

    void labelsOffAndOutside()
    {
        QImage image = orderBlockCanvas(Qt::white);
        QList<QRectF> occupied;
        // With labels switched off no slot is taken, so this zone would not push other labels
        // aside.
        orderBlockPaint(image, NativeOrderBlock(100, 500, 100, 200, 0.7), false, occupied, false);
        QVERIFY(occupied.isEmpty());
        // Without a label the top edge is drawn in full, across the label's place.
        QVERIFY(image.pixel(300, 100) != image.pixel(300, 110));
        // A zone wholly left of the plot paints nothing and takes no slot.
        QImage blank = orderBlockCanvas(Qt::white);
        // Labels are on here by default, so the list stays empty because of the zone's position,
        // not because of the flag.
        orderBlockPaint(blank, NativeOrderBlock(-400, -100, 100, 200, 0.7), false, occupied);
        QVERIFY(occupied.isEmpty());
        QCOMPARE(blank, orderBlockCanvas(Qt::white));
    }

    void secondLabelMovesAside()
    {
        QImage image = orderBlockCanvas(Qt::black);
        QList<QRectF> occupied;
        orderBlockPaint(image, NativeOrderBlock(100, 500, 100, 200, 0.7), true, occupied);
        // The first label covers x 175 to 425 and y 130 to 170. This zone's places at the same
        // height start at 205, 106 and 304, each 250 wide, and all of them meet it. The zone gets
        // no label and the count stays 1.
        orderBlockPaint(image, NativeOrderBlock(100, 560, 110, 190, 0.3), true, occupied);
        QCOMPARE(occupied.size(), 1);
        // This zone maps to y 240 to 300, which puts its label at 250 to 290, far below the first
        // one, so it gets a slot of its own.
        orderBlockPaint(image, NativeOrderBlock(0, 600, 0, 60, 0.3), true, occupied);
        QCOMPARE(occupied.size(), 2);
    }
};

VELK_TEST_MAIN(TestNativeOrderBlock)
#include "test_native_orderblock.moc"
