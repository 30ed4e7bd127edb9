/*
 * Tests one row of the tool list, which holds a tool's name and glyph and a star button of its
 * own. The row and the star have separate callbacks, and a press on one must not run the other.
 * The widgets are never shown: they are sized by hand and rendered into images for the colour
 * checks.
 */
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_tool_row.h"
#include "tests/support/test_main.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_sections.h"

#include <QAccessible>
#include <QImage>
#include <QtTest>

#include <optional>

using namespace velk::ui;
using velk::workspace::NativeDrawingPalette;
using velk::workspace::nativeDrawingTool;

namespace {

const QColor toolRowTestInk(0x34, 0x37, 0x4E);

class TestNativeDrawingToolRow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theStarOfAFavouriteUnpinsIt()
    {
        const NativeDrawingPalette palette;
        // The optional stays empty until the star's callback runs, which tells no call apart from
        // a call with any palette.
        std::optional<NativeDrawingPalette> passed;
        int selects = 0;
        NativeDrawingToolRow row(
            nativeDrawingTool(u"rectangle"), false, palette.favorites().contains(QStringLiteral("rectangle")),
            toolRowTestInk, [&] { ++selects; }, [&] { passed = nativeDrawingPaletteWithStar(palette, u"rectangle"); });
        // An unshown row has no useful size yet; the star's position and the rendering depend on
        // this one.
        row.resize(row.sizeHint());
        QAccessibleInterface* star = QAccessible::queryAccessibleInterface(row.star());
        QCOMPARE(star->text(QAccessible::Name), QStringLiteral("Unpin Rectangle"));
        QCOMPARE(QAccessible::queryAccessibleInterface(&row)->text(QAccessible::Name), QStringLiteral("Rectangle"));

        // A pinned star is gold.
        QImage image(row.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        row.render(&image);
        const QPoint centre = row.star()->geometry().center();
        const QColor gold = image.pixelColor(centre);
        // The expected red is 196 and blue 75, each allowed to be off by up to 5.
        QVERIFY(std::abs(gold.red() - 0xC4) < 6 && std::abs(gold.blue() - 0x4B) < 6);

        star->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(passed);
        QVERIFY(!passed->favorites().contains(QStringLiteral("rectangle")));
        // The star's press must stay with the star and not select the tool as well.
        QCOMPARE(selects, 0);
        // The click lands near the left edge, away from the star, so that the row itself receives
        // it.
        QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(20, row.height() / 2));
        QCOMPARE(selects, 1);
    }

    void anUnpinnedStarIsAFadedOutline()
    {
        NativeDrawingToolRow row(nativeDrawingTool(u"ray"), true, false, toolRowTestInk, [] {}, [] {});
        row.resize(row.sizeHint());
        QCOMPARE(QAccessible::queryAccessibleInterface(row.star())->text(QAccessible::Name),
                 QStringLiteral("Pin Ray"));
        QImage image(row.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        row.render(&image);
        // The star's middle stays unfilled: the selected row's accent shows through.
        const QColor middle = image.pixelColor(row.star()->geometry().center());
        // Two pixels left of the star and near the top of the row, this samples the background
        // that the star's middle has to match exactly.
        const QColor rowBackground = image.pixelColor(row.star()->x() - 2, 4);
        QCOMPARE(middle, rowBackground);
        // On bare white both channels would be 255, so the strict comparison shows that the
        // selection tint was painted.
        QVERIFY(rowBackground.blue() > rowBackground.green());
    }
};

} // namespace

VELK_TEST_MAIN(TestNativeDrawingToolRow)
#include "test_native_drawing_tool_row.moc"
