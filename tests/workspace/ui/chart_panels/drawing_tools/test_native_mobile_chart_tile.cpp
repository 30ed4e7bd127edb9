/*
 * Checks a tappable chart tile and a sheet heading as stand-alone widgets, without the sheet
 * around them. The widgets are driven by synthetic clicks and read back through the accessibility
 * tree, a tap counter or a rendered image. A small glyph painter is shared, so the tests need no
 * icon of their own.
 */
#include "workspace/ui/chart_panels/drawing_tools/native_mobile_chart_tile.h"
#include "tests/support/test_main.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_glyph.h"

#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace velk::ui;

namespace {

void paintTileTestGlyph(QPainter& painter, const QRectF& box, const QColor& color)
{
    // Moves the origin to the box, because the glyph call receives a size and no position.
    painter.translate(box.topLeft());
    drawNativeToolGlyph(painter, box.size(), u"brush", color);
}

class TestNativeMobileChartTile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tilesReportTitleSelectionAndAction()
    {
        int taps = 0;
        NativeMobileChartTile tile(QStringLiteral("Brush"), paintTileTestGlyph, [&] { ++taps; }, true);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&tile);
        QCOMPARE(node->text(QAccessible::Name), QStringLiteral("Brush"));
        QVERIFY(node->state().selected);
        QTest::mouseClick(&tile, Qt::LeftButton);
        QCOMPARE(taps, 1);

        // Without an action the tile has nothing to run, so it must be disabled for the user and
        // for assistive tools alike.
        NativeMobileChartTile idle(QStringLiteral("Nothing to do"), paintTileTestGlyph, {}, false);
        QVERIFY(!idle.isEnabled());
        QVERIFY(!QAccessible::queryAccessibleInterface(&idle)->state().selected);
        QVERIFY(QAccessible::queryAccessibleInterface(&idle)->state().disabled);
    }

    void aSelectedTileIsTintedWithTheAccent()
    {
        const auto paintTile = [](bool selected) {
            NativeMobileChartTile tile(QStringLiteral("Magnet"), paintTileTestGlyph, [] {}, selected);
            tile.resize(tile.sizeHint());
            QPalette palette = tile.palette();
            // Fixed white and black keep the sampled colour independent of the platform's palette.
            palette.setColor(QPalette::Window, Qt::white);
            palette.setColor(QPalette::WindowText, Qt::black);
            tile.setPalette(palette);
            QImage image(tile.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            tile.render(&image);
            // Samples a point 8 px in from the left and bottom edges, where the fill alone is
            // expected.
            return image.pixelColor(8, tile.height() - 8);
        };
        const QColor selected = paintTile(true);
        const QColor plain = paintTile(false);
        // Accent at 17 % over white against 5.5 %.
        QVERIFY(std::abs(selected.red() - (0x66 * 0.17 + 255 * 0.83)) < 3);
        // Red comes to about 229 when selected and 246.6 when plain, so with a tolerance of 3 the
        // two cannot be confused.
        QVERIFY(std::abs(plain.red() - (0x66 * 0.055 + 255 * 0.945)) < 3);
    }

    void theHeadingClosesWithItsLabel()
    {
        int closes = 0;
        NativeMobileChartSheetHeading heading(QStringLiteral("Drawing tools"), QStringLiteral("CHART ANNOTATIONS"),
                                              QStringLiteral("Close drawing tools"), paintTileTestGlyph,
                                              [&] { ++closes; });
        QCOMPARE(QAccessible::queryAccessibleInterface(heading.closeButton())->text(QAccessible::Name),
                 QStringLiteral("Close drawing tools"));
        // A real size and an exposed window give the close button its place before the click.
        heading.resize(360, 48);
        heading.show();
        QVERIFY(QTest::qWaitForWindowExposed(&heading));
        QTest::mouseClick(heading.closeButton(), Qt::LeftButton);
        QCOMPARE(closes, 1);
    }
};

} // namespace

VELK_TEST_MAIN(TestNativeMobileChartTile)
#include "test_native_mobile_chart_tile.moc"
