/*
 * Paints accelerator markers and cards onto a small off-screen image and reads pixels back to
 * check shape, place and colour. canvas() supplies the image, CardText a finished text layout, and
 * near() a colour comparison with some slack. Where pixels are read, the painter sits in an inner
 * block so that it has ended before the image is examined. The expected coordinates follow from
 * the anchor, the direction and the card's rectangle, so a change to the geometry has to be
 * carried into these numbers.
 */
#include "workspace/ui/native_accelerator/native_accelerator.h"
#include "workspace/ui/theme/theme.h"
#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"

#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QtTest>

using namespace velk::ui;

using velk::testing::solidBounds;

namespace {

// Starts transparent by default, so an alpha of 0 later means that nothing was painted there.
QImage canvas(QColor background = Qt::transparent)
{
    QImage image(200, 160, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    return image;
}


// The default of 3 takes up rounding in blending; checks on antialiased borders and glyphs pass a
// wider tolerance.
bool near(QRgb actual, QRgb expected, int tolerance = 3)
{
    return velk::testing::nearColour(actual, expected, tolerance);
}

// The card's text as a chart lays it out: a title line in the ink.
struct CardText {
    explicit CardText(const QString& text)
    {
        // The size is set in pixels, so the layout does not depend on the screen's resolution.
        QFont font(velkTheme(false).fontFamily);
        font.setPixelSize(11);
        layout.setFont(font);
        layout.setText(text);
        // A QTextLayout has no lines to draw until one is created between beginLayout() and
        // endLayout(), and the width has to be set on that line.
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(200);
        layout.endLayout();
    }
    QTextLayout layout;
};

} // namespace

class TestAcceleratorPainting : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void markerPointsAtTheAnchor_data()
    {
        // 1 puts the marker below the anchor and -1 above it. For 1 the base edge is at 80 + 9 =
        // 89, so the last painted row is 88; for -1 it is at 71, the first painted row. Both
        // corners of these rectangles are inclusive.
        QTest::addColumn<int>("direction");
        QTest::addColumn<QRect>("triangle");
        // Anchor (100, 80): tip 3 away, base 9 away, 8 wide.
        QTest::newRow("up, below the anchor") << 1 << QRect(QPoint(96, 83), QPoint(103, 88));
        QTest::newRow("down, above the anchor") << -1 << QRect(QPoint(96, 71), QPoint(103, 76));
    }

    void markerPointsAtTheAnchor()
    {
        QFETCH(int, direction);
        QFETCH(QRect, triangle);
        QImage image = canvas();
        const NativeAcceleratorPalette palette(false, true);
        {
            QPainter painter(&image);
            paintAcceleratorMarker(painter, QPointF(100, 80), direction, palette);
        }
        const QRect bounds = solidBounds(image);
        // The pointed tip's first rows are thinner than half a pixel.
        QCOMPARE(bounds.left(), triangle.left());
        QCOMPARE(bounds.right(), triangle.right());
        // The tip's edge may be off by one row because its thin rows barely cover a pixel; the
        // base's edge has to match exactly.
        QVERIFY(qAbs(bounds.top() - triangle.top()) <= 1 && qAbs(bounds.bottom() - triangle.bottom()) <= 1);
        if (direction > 0)
            QCOMPARE(bounds.bottom(), triangle.bottom());
        else
            QCOMPARE(bounds.top(), triangle.top());
        // The base row is widest, the tip's narrowest.
        const int base = direction > 0 ? 88 : 71;
        QCOMPARE(image.pixel(100, base), palette.accent.rgba());
        // One row in from the tip the triangle is about 2 wide around x = 100, so x = 97 must be
        // empty. A marker pointing the wrong way would cover it.
        QCOMPARE(qAlpha(image.pixel(97, direction > 0 ? 84 : 75)), 0);
    }

    void cardFillFollowsBrightnessAndSide_data()
    {
        QTest::addColumn<bool>("bullish");
        QTest::addColumn<bool>("dark");
        // Held as 0xAARRGGBB, the form that rgba() and pixel() return, so all three can be
        // compared directly.
        QTest::addColumn<uint>("fill");
        QTest::newRow("dark bullish") << true << true << 0xFF132C26u;
        QTest::newRow("dark bearish") << false << true << 0xFF322027u;
        QTest::newRow("light bullish") << true << false << 0xFFF0FAF6u;
        QTest::newRow("light bearish") << false << false << 0xFFFFF3F5u;
    }

    void cardFillFollowsBrightnessAndSide()
    {
        QFETCH(bool, bullish);
        QFETCH(bool, dark);
        QFETCH(uint, fill);
        const NativeAcceleratorPalette palette(bullish, dark);
        QCOMPARE(palette.fill.rgba(), fill);
        QImage image = canvas();
        {
            QPainter painter(&image);
            CardText text{QString()};
            paintAcceleratorCard(painter, QRectF(40, 40, 120, 40), QPointF(100, 20), 1, palette, text.layout,
                                 QStringLiteral("+"));
        }
        // This point lies in the card's lower left, clear of the badge, which starts at 160 - 24 =
        // 136. The fill is opaque, so the shadow beneath must not tint it.
        QCOMPARE(image.pixel(60, 75), fill);
    }

    void cardPartsLieWhereTheyBelong()
    {
        const NativeAcceleratorPalette palette(true, false);
        // The right edge is at 170 and the bottom edge at 90; the points checked below follow from
        // these.
        const QRectF card(40, 50, 130, 40);
        QImage image = canvas();
        {
            QPainter painter(&image);
            CardText text(QStringLiteral("Bullish"));
            paintAcceleratorCard(painter, card, QPointF(70.5, 30), 1, palette, text.layout, QStringLiteral("+"));
        }
        // Border on the edge, and a connector from the marker's base (y 39)
        // down to the card's top edge, at the anchor's x (a pixel centre).
        QVERIFY(near(image.pixel(100, 50), palette.border.rgba(), 40));
        // The anchor's y of 30 plus 9 gives the connector's start at 39. Painting the card does
        // not draw the marker, so the space above that stays empty.
        QCOMPARE(qAlpha(image.pixel(70, 37)), 0);
        QVERIFY(qAlpha(image.pixel(70, 40)) > 100);
        QVERIFY(qAlpha(image.pixel(70, 48)) > 100);
        QCOMPARE(qAlpha(image.pixel(75, 45)), 0);
        // A soft shadow below the card, moved down 2.
        const QRgb shadow = image.pixel(100, 92);
        // Two rows below the bottom edge the shadow has to be visible but faint, under 18 of 255.
        QVERIFY(qAlpha(shadow) > 0 && qAlpha(shadow) < 0x12);
        QCOMPARE(qAlpha(image.pixel(100, 42)), 0);

        // The text starts 9 right of and 6 below the card's corner.
        QRect ink;
        // The area scanned stays inside the border and ends left of the badge. Opaque pixels with
        // little green count as ink, since the light fill's green of 250 is far above 180.
        for (int y = 51; y < 89; ++y)
            for (int x = 41; x < 125; ++x)
                if (qAlpha(image.pixel(x, y)) == 255 && qGreen(image.pixel(x, y)) < 180)
                    ink |= QRect(x, y, 1, 1);
        QVERIFY(!ink.isEmpty());
        // 40 + 9 = 49 is where the line starts; the slack of 2, and of 4 for the top, allows for
        // the blank space around a glyph.
        QVERIFY2(ink.left() >= 49 && ink.left() <= 51, qPrintable(QString::number(ink.left())));
        QVERIFY2(ink.top() >= 56 && ink.top() <= 60, qPrintable(QString::number(ink.top())));

        // The sign's badge: 15 × 14 at (right − 24, top + 6), the accent at
        // 0.14 over the fill, the sign in the ink inside it.
        const QRectF badge(card.right() - 24, card.top() + 6, 15, 14);
        // One pixel is blended the same way as the badge, so the comparison includes Qt's own
        // rounding.
        QImage expected = canvas();
        {
            QPainter painter(&expected);
            painter.fillRect(QRect(0, 0, 1, 1), palette.fill);
            painter.fillRect(QRect(0, 0, 1, 1), withAlpha(palette.accent, 0.14));
        }
        // The badge starts at 170 - 24 = 146 and 50 + 6 = 56. The sample at (148, 63) is near its
        // left side, beside the sign.
        QVERIFY(near(image.pixel(QPointF(badge.left() + 2, badge.top() + 7).toPoint()), expected.pixel(0, 0), 3));
        QRect sign;
        // Covers more than the badge on purpose: ink found outside it would widen the rectangle
        // and fail the containment check below.
        for (int y = 50; y < 90; ++y)
            for (int x = 130; x < 170; ++x)
                if (near(image.pixel(x, y), palette.ink.rgba(), 60))
                    sign |= QRect(x, y, 1, 1);
        QVERIFY(!sign.isEmpty());
        QVERIFY(badge.contains(QRectF(sign)));
        // Centred in the badge.
        QVERIFY(qAbs(QRectF(sign).center().x() - badge.center().x()) <= 1.5);
        QVERIFY(qAbs(QRectF(sign).center().y() - badge.center().y()) <= 1.5);
    }

    // The mirrored case: the card lies above the anchor, so the connector starts at 100 - 9 = 91
    // and runs up to the bottom edge at 20 + 40 = 60. Row 93 belongs to the marker's space and
    // stays empty.
    void upwardCardConnectsToItsBottomEdge()
    {
        const NativeAcceleratorPalette palette(false, true);
        QImage image = canvas();
        {
            QPainter painter(&image);
            CardText text{QString()};
            paintAcceleratorCard(painter, QRectF(40, 20, 120, 40), QPointF(70.5, 100), -1, palette, text.layout,
                                 QStringLiteral("-"));
        }
        // From y 91 (the marker's base above the anchor) up to the bottom edge (60).
        QVERIFY(qAlpha(image.pixel(70, 89)) > 100);
        QVERIFY(qAlpha(image.pixel(70, 66)) > 100);
        QCOMPARE(qAlpha(image.pixel(70, 93)), 0);
    }

    // Passes only by running to the end: an empty card, a card smaller than its 15 × 14 badge, and
    // a direction of 0, which is neither up nor down. No pixels are read, so the painter may live
    // as long as the function.
    void anySizePaintsWithoutTrouble()
    {
        QImage image = canvas();
        QPainter painter(&image);
        CardText text(QStringLiteral("x"));
        const NativeAcceleratorPalette palette(true, true);
        paintAcceleratorCard(painter, QRectF(10, 10, 0, 0), QPointF(10, 0), 1, palette, text.layout, QString());
        paintAcceleratorCard(painter, QRectF(10, 10, 5, 3), QPointF(10, 0), 0, palette, text.layout,
                             QStringLiteral("+"));
        paintAcceleratorMarker(painter, QPointF(50, 50), 0, palette);
    }
};

// Fonts need a GUI application, so the main without one that the caption test uses would not do
// here.
VELK_TEST_MAIN(TestAcceleratorPainting)
#include "test_accelerator_painting.moc"
