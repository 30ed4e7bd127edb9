/*
 * Checks the drawing functions beneath the feature icon without any widget: the shaded tile, the
 * 24-unit grid, the glyphs and the painter that joins them. Each test paints into a transparent
 * image and then probes single pixels or the bounds of what was painted, so the expected numbers
 * are pixel positions worked out from the drawing's proportions. The last test compares nothing
 * but writes a picture of all the glyphs, and only on request.
 */
#include "workspace/ui/feature_icon/feature_icon_painter.h"
#include "workspace/ui/feature_icon/icon_tile.h"
#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtTest>

using namespace velk::ui;

using velk::testing::solidBounds;

namespace {

QImage transparentImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}


// Shorter form with a tolerance of 6 for the glyph probes, wide enough for the rounding of
// half-transparent inks.
bool near(QRgb actual, QRgb expected, int tolerance = 6)
{
    return velk::testing::nearColour(actual, expected, tolerance);
}

QString describe(QRgb colour)
{
    // Eight hex digits with leading zeros, alpha first: 0x75FFFFFF reads #75ffffff and a
    // transparent pixel #00000000.
    return QStringLiteral("#%1").arg(colour, 8, 16, QLatin1Char('0'));
}

} // namespace

class TestIconTile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shadesMoveLightnessAndClamp()
    {
        const QColor blue = QColor::fromRgba(0xFF2864ED);
        const VelkTileShades shades = velkTileShades(blue);
        const qreal l = blue.toHsl().lightnessF();
        // For this blue the lightness is (237 + 40) / 510 ≈ 0.543, so the top comes to about 0.633
        // and the shade to about 0.473. The tolerance absorbs the rounding of the colour channels.
        QVERIFY(qAbs(shades.top.toHsl().lightnessF() - (l + 0.09)) < 0.005);
        QVERIFY(qAbs(shades.shade.toHsl().lightnessF() - (l - 0.07)) < 0.005);
        QVERIFY(qAbs(shades.top.toHsl().hslHueF() - blue.toHsl().hslHueF()) < 0.005);

        // Lightness above 0.91 tops out at white; below 0.07 the shade is black.
        const QColor pale = QColor::fromHslF(0.6f, 0.8f, 0.95f);
        // 0.95 + 0.09 = 1.04 is held at 1, which is white whatever the hue; below, 0.05 - 0.07 is
        // held at 0, which is black.
        QCOMPARE(velkTileShades(pale).top.rgba(), 0xFFFFFFFFu);
        const QColor deep = QColor::fromHslF(0.6f, 0.8f, 0.05f);
        QCOMPARE(velkTileShades(deep).shade.rgba(), 0xFF000000u);
        // A grey keeps its greyness (Qt's "no hue" is not a hue).
        const VelkTileShades grey = velkTileShades(QColor(128, 128, 128));
        QCOMPARE(grey.top.red(), grey.top.blue());
        QVERIFY(grey.top.red() > 128);
    }

    void tileReturnsItsShadeAndFillsTheSize()
    {
        const QColor colour = QColor::fromRgba(0xFF0C9A86);
        // Twelve rows more than the 36 px tile, which leaves space for what it casts below itself.
        QImage image = transparentImage(60, 48);
        QColor shade;
        {
            QPainter painter(&image);
            shade = paintVelkIconTile(painter, QSizeF(60, 36), colour, false);
        }
        // The returned colour is the darker of the two shades.
        QCOMPARE(shade, velkTileShades(colour).shade);
        // On a non-square size the tile reaches every side; the corners are
        // cut by the rounded outline.
        for (const QPoint inside : {QPoint(30, 18), QPoint(0, 18), QPoint(59, 18), QPoint(30, 0), QPoint(30, 34)})
            QVERIFY2(qAlpha(image.pixel(inside)) >= 240, qPrintable(QStringLiteral("at %1,%2: %3").arg(inside.x()).arg(inside.y()).arg(qAlpha(image.pixel(inside)))));
        // Only the corner pixel is probed: it lies outside the rounded outline, so little more
        // than a trace of colour may show there.
        QVERIFY(qAlpha(image.pixel(0, 0)) < 60);
        // Lit from above: the top is lighter than the bottom.
        QVERIFY(QColor(image.pixel(30, 3)).lightness() > QColor(image.pixel(30, 33)).lightness());
    }

    void darkThemeCastsTheStrongerShadow()
    {
        const auto shadowAlpha = [](bool dark) {
            QImage image = transparentImage(36, 60);
            QPainter painter(&image);
            paintVelkIconTile(painter, QSizeF(36, 36), QColor::fromRgba(0xFF7658D6), dark);
            // The painter is closed before the image is read, so that all drawing has reached it.
            painter.end();
            // Below the tile only the shadow shows.
            return qAlpha(image.pixel(18, 38));
        };
        const int light = shadowAlpha(false);
        const int dark = shadowAlpha(true);
        // This also guards the division below: the alphas are whole numbers, and a very small one
        // would make the ratio jump or divide by zero.
        QVERIFY(light > 10);
        const qreal ratio = qreal(dark) / light;
        QVERIFY2(ratio > 1.45 && ratio < 1.7, qPrintable(QString::number(ratio)));
    }

    void gridStaysSquareAndCentred_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("grid");
        // u = 0.54 × 36 ÷ 24 = 0.81: the grid spans 19.44 px centred.
        QTest::newRow("60x36") << QSize(60, 36) << QRect(QPoint(20, 8), QPoint(39, 27));
        // The same 19.44 px square on a tall tile: 18 ± 9.72 gives 8.28 to 27.72 across, and 30 ±
        // 9.72 gives 20.28 to 39.72 down. The corners are inclusive pixels, hence 8 to 27 and 20
        // to 39.
        QTest::newRow("36x60") << QSize(36, 60) << QRect(QPoint(8, 20), QPoint(27, 39));
        // 0.54 × 48 = 25.92 px, centred from 11.04 to 36.96, so pixels 11 to 36 are filled.
        QTest::newRow("48x48") << QSize(48, 48) << QRect(QPoint(11, 11), QPoint(36, 36));
    }

    void gridStaysSquareAndCentred()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, grid);
        QImage image = transparentImage(size.width(), size.height());
        QPainter painter(&image);
        const QTransform before = painter.transform();
        // The callback fills the entire 24 × 24 grid in grid units, so the red area shows exactly
        // where the grid lies.
        paintOnVelkIconGrid(painter, size, [](QPainter& p) { p.fillRect(QRectF(0, 0, 24, 24), Qt::red); });
        // The scaling must be undone before the function returns, or whatever the caller paints
        // next would land in grid units.
        QCOMPARE(painter.transform(), before);
        painter.end();
        QCOMPARE(solidBounds(image), grid);
    }

    void emptySizesPaintNothing()
    {
        QImage image = transparentImage(10, 10);
        QPainter painter(&image);
        int calls = 0;
        // One zero or negative side is enough to count as empty, even when the other side is 40.
        for (const QSizeF size : {QSizeF(0, 0), QSizeF(0, 40), QSizeF(40, 0), QSizeF(-5, 10)}) {
            paintVelkIconTile(painter, size, Qt::blue, true);
            // With no room to draw in, the callback must not run at all; counting its calls tells
            // that apart from a callback that ran and left no mark.
            paintOnVelkIconGrid(painter, size, [&](QPainter&) { ++calls; });
            FeatureIconPainter(VelkGlyph::fund, Qt::blue, false).paint(painter, size);
        }
        painter.end();
        QCOMPARE(calls, 0);
        QVERIFY(solidBounds(image).isEmpty());
    }

    void sparkleReachesItsFourPoints()
    {
        const QPainterPath spark = FeatureIconPainter::_spark(10, 20, 5);
        // The arguments are the centre and the reach: 10 ± 5 and 20 ± 5 give the box from (5, 15)
        // to (15, 25).
        QCOMPARE(spark.boundingRect(), QRectF(5, 15, 10, 10));
        QVERIFY(spark.contains(QPointF(10, 20)));
        // Pinched between the points: the diagonal stays close to the centre.
        QVERIFY(!spark.contains(QPointF(12, 18)));
    }

    // Each glyph has its shapes where the drawing says, in the ink it says:
    // one probe per glyph on the 24-unit grid drawn at 10 px a unit.
    void glyphsDrawTheirShapes_data()
    {
        QTest::addColumn<int>("glyph");
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<QList<QRgb>>("inks");
        // W is opaque white and S white at alpha 0x75, about 46 %. T is the red that the test
        // hands to paintVelkGlyph, so it marks the parts drawn in the caller's colour. none means
        // that the pixel stays transparent.
        constexpr QRgb W = 0xFFFFFFFF, S = 0x75FFFFFF, T = 0xFFFF0000, none = 0, pale = 0xFFB9C6F5;
        const auto row = [](VelkGlyph glyph, QList<QPointF> points, QList<QRgb> inks) {
            // The glyph travels as an int and is cast back for drawing; its name tags the row, so
            // a failure says which glyph is off.
            QTest::newRow(qPrintable(toString(glyph))) << int(glyph) << points << inks;
        };
        row(VelkGlyph::history, {{12, 16}, {12, 3.3}, {12, 9}}, {S, W, W});
        row(VelkGlyph::stats, {{17, 5}, {5, 18}, {5, 8}}, {W, S, none});
        // The first two probes share the height 6 and lie 2.2 units apart, one in the caller's
        // colour and one in white, which pins the border between them.
        row(VelkGlyph::tradeManager, {{8.5, 6}, {10.7, 6}, {19, 6}, {15.5, 12}}, {T, W, S, T});
        row(VelkGlyph::orderFlow, {{12, 3}, {3, 12}, {7.5, 5.5}, {21, 7}}, {W, S, W, none});
        row(VelkGlyph::terminal, {{8, 12}, {16, 8}, {8, 5}}, {pale, W, S});
        row(VelkGlyph::research, {{12, 19}, {9.6, 6}, {12, 3}, {12, 10}}, {S, W, W, none});
        row(VelkGlyph::journal, {{6, 5}, {12, 8}, {14.5, 16}}, {S, W, S});
        // Again a pair at one height: 16.4 must show the caller's colour and 14.5 white.
        row(VelkGlyph::accounts, {{16.4, 13.1}, {14.5, 13.1}, {6, 15}}, {T, W, S});
        row(VelkGlyph::calendar, {{8, 14}, {10, 14}, {12, 7}, {8, 3.5}}, {W, S, W, W});
        row(VelkGlyph::pnlCalendar, {{7.9, 16.7}, {12, 14}, {12, 7}}, {W, S, W});
        // The outer probes lie 5.4 units above and below the centre, so a drawing that is not
        // balanced about the middle is likely to miss one.
        row(VelkGlyph::positions, {{12, 12}, {12, 6.6}, {12, 17.4}}, {W, S, S});
        row(VelkGlyph::affiliates, {{9, 8.4}, {17, 9.4}, {8, 17}}, {W, S, W});
        row(VelkGlyph::scaleUp, {{18, 15}, {6, 18}, {10.6, 6}}, {W, S, W});
        row(VelkGlyph::assistant, {{10.4, 13.2}, {18.3, 5.7}, {14, 9}}, {W, S, none});
        row(VelkGlyph::connection, {{2.6, 12}, {21.4, 12}, {7, 12}}, {S, W, none});
        row(VelkGlyph::billing, {{3, 12}, {21, 12}, {12, 12}}, {W, W, none});
        row(VelkGlyph::profile, {{12, 8.4}, {12, 18}}, {W, S});
        row(VelkGlyph::feed, {{18, 6}, {8, 14}, {6, 20.5}}, {S, W, W});
        row(VelkGlyph::chat, {{12, 10.6}, {12, 14}, {7, 18.5}}, {W, S, S});
        row(VelkGlyph::features, {{7.3, 7.3}, {16.7, 7.3}, {7.3, 16.7}, {16.7, 16.7}}, {W, S, S, W});
        // This glyph uses all three inks, so it takes five probes to tell its parts apart.
        row(VelkGlyph::fund, {{12, 11.2}, {12, 13.8}, {6, 16}, {3, 12}, {7.2, 21}}, {T, W, S, W, W});
        row(VelkGlyph::academy, {{4, 7}, {12, 12}, {7, 9}, {12, 3}}, {S, W, W, none});
    }

    void glyphsDrawTheirShapes()
    {
        QFETCH(int, glyph);
        QFETCH(QList<QPointF>, points);
        QFETCH(QList<QRgb>, inks);
        QImage image = transparentImage(240, 240);
        {
            QPainter painter(&image);
            // 24 units × 10 fill the 240 px image.
            painter.scale(10, 10);
            paintVelkGlyph(painter, VelkGlyph(glyph), Qt::red);
        }
        // In the premultiplied format the S ink is stored as 0x75757575; converted, it reads as
        // white with alpha 0x75, the form used in the table.
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        for (qsizetype i = 0; i < points.size(); ++i) {
            // The probe (10.7, 6) reads pixel (107, 60). Points with one decimal therefore fall on
            // whole pixels.
            const QPoint pixel = (points[i] * 10).toPoint();
            const QRgb actual = argb.pixel(pixel);
            // Where nothing may be drawn, the alpha has to be exactly 0; the tolerance applies to
            // inked probes only.
            QVERIFY2(inks[i] == 0 ? qAlpha(actual) == 0 : near(actual, inks[i]),
                     qPrintable(QStringLiteral("(%1, %2): %3, expected %4")
                                    .arg(points[i].x())
                                    .arg(points[i].y())
                                    .arg(describe(actual), describe(inks[i]))));
        }
    }

    void painterRepaintsOnlyForItsInputs()
    {
        const FeatureIconPainter base(VelkGlyph::fund, Qt::blue, false);
        // An equal painter asks for no repaint; after that one argument differs at a time, so each
        // input has to count by itself. A missing glyph is a change as well.
        QVERIFY(!FeatureIconPainter(VelkGlyph::fund, Qt::blue, false).shouldRepaint(base));
        QVERIFY(FeatureIconPainter(VelkGlyph::feed, Qt::blue, false).shouldRepaint(base));
        QVERIFY(FeatureIconPainter(std::nullopt, Qt::blue, false).shouldRepaint(base));
        QVERIFY(FeatureIconPainter(VelkGlyph::fund, Qt::red, false).shouldRepaint(base));
        QVERIFY(FeatureIconPainter(VelkGlyph::fund, Qt::blue, true).shouldRepaint(base));
    }

    // Set VELK_ICON_SHEET to a PNG path to look at every glyph on its tile in
    // both themes.
    void iconSheet()
    {
        const QString path = qEnvironmentVariable("VELK_ICON_SHEET");
        // An unset variable reads as an empty string, so an ordinary run skips this test and
        // writes no file.
        if (path.isEmpty())
            QSKIP("VELK_ICON_SHEET names no file");
        // The 64 px tile starts 10 from the left and 8 from the top of its 84 px cell, which
        // leaves 10 at the right and 12 below, where the shadow falls.
        constexpr int cell = 84, size = 64;
        // Eleven columns and two rows per theme hold 22 glyphs. With more of them, the third light
        // row would run into the dark half, so the row counts here and below must grow together.
        QImage sheet(cell * 11, cell * 4, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        painter.fillRect(0, cell * 2, sheet.width(), cell * 2, QColor(0x17, 0x1A, 0x21));
        for (int i = 0; i < int(allVelkGlyphs.size()); ++i) {
            for (const bool dark : {false, true}) {
                painter.save();
                // Glyph 13 in the dark theme sits in column 2 and row 1 + 2 = 3, so its tile
                // starts at (2 × 84 + 10, 3 × 84 + 8) = (178, 260).
                painter.translate((i % 11) * cell + 10, (i / 11 + (dark ? 2 : 0)) * cell + 8);
                const VelkGlyph glyph = allVelkGlyphs[i];
                FeatureIconPainter(glyph, velkGlyphColor(glyph), dark).paint(painter, QSizeF(size, size));
                // Without the restore, each translation would add to the one before and the tiles
                // would drift off the sheet.
                painter.restore();
            }
        }
        painter.end();
        QVERIFY(sheet.save(path));
    }
};

// The test class is declared in this .cpp file, so its generated meta-object code has to be
// included below; without it the Q_OBJECT members stay undefined.
VELK_TEST_MAIN(TestIconTile)
#include "test_icon_tile.moc"
