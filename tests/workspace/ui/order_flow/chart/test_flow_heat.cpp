/*
 * Checks how order book heat turns into pixels: cells of a FlowSeries are placed in a grid of time
 * slots and price rows, coloured through a palette spread between a floor and a ceiling, and
 * wrapped in an image. The tests build small series with heatSeries() and addColumn(), call
 * flowHeatPixels() and compare single pixels with entries of the palette from flowHeatColours().
 * That palette cache is shared by the whole process, so init() empties it before each test. The
 * last tests cover the image's own copy of the pixels and the build as a task.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/core/order_flow/series.h"
#include "workspace/ui/order_flow/chart/flow_heat.h"

#include <QtTest>

using velk::order_flow::FlowHeatColumn;
using velk::order_flow::FlowHeatPixels;
using velk::order_flow::FlowSeries;

namespace {

// A whole second, so with spans of 1000 ms a column at t0 + i * 1000 falls exactly on the start of
// slot i.
constexpr qint64 t0 = 1'767'225'600'000;

// A series of heat group 1 and one-second spans; each column starts at price 100.
FlowSeries heatSeries()
{
    FlowSeries series;
    series.heatSpan = 1000;
    series.heatGroup = 1;
    return series;
}

// The base is a price, not a row: with heat group 2 a base of 200 is row 100. Each byte is one
// cell, going upwards from the base. A second column at the same time replaces the first.
void addColumn(FlowSeries& series, qint64 at, const QByteArray& bytes, qint64 base = 100)
{
    series.heat[at] = FlowHeatColumn{at, base, bytes};
}

// The colour at column x and absolute heat row r, as red, green, blue, alpha.
quint32 pixelAt(const FlowHeatPixels& pixels, int x, qint64 row)
{
    // Rows are stored top first, while heat rows count upwards. With bottomRow 98 and height 14,
    // row 106 is at y = 98 + 14 - 1 - 106 = 5. Nothing is checked here: x must be below the width
    // and the row within the grid.
    const qint64 y = pixels.bottomRow + pixels.height - 1 - row;
    const auto* p = reinterpret_cast<const uchar*>(pixels.pixels.constData()) + (y * pixels.width + x) * 4;
    // Packed with red in the highest byte and alpha in the lowest, as the palette's entries are,
    // so the two compare directly.
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

bool transparent(const FlowHeatPixels& pixels)
{
    // Looks at the colour bytes too, not just alpha: the pixels are premultiplied, so an empty one
    // is zero throughout.
    return std::all_of(pixels.pixels.begin(), pixels.pixels.end(), [](char byte) { return byte == 0; });
}

class TestFlowHeat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { velk::order_flow::flowResetHeatColours(); }

    void spreadsThePaletteOverTheWindow()
    {
        FlowSeries series = heatSeries();
        // Rows 100 to 105 hold 50 and rows 106 to 109 hold 100. Six cells of ten are 50, which
        // puts the 60th percentile, the floor, at 50.
        addColumn(series, t0, QByteArray(6, char(50)) + QByteArray(4, char(100)));
        const auto pixels = velk::order_flow::flowHeatPixels(series, t0, t0 + 1000, true, 100, 110, 1, 1, 0);
        QVERIFY(pixels);
        QCOMPARE(pixels->floor, 50);
        QCOMPARE(pixels->ceiling, 100);
        QCOMPARE(pixels->width, 1);
        // The grid reaches beyond the price window: 14 rows from 98 are rows 98 to 111 for prices
        // 100 to 110. Row 99 is therefore a valid row to read, but has no cell.
        QCOMPARE(pixels->bottomRow, qint64(98));
        QCOMPARE(pixels->height, 14);
        const auto palette = velk::order_flow::flowHeatColours(true, 1, 1);
        // The floor takes entry 1 and the ceiling entry 255; entry 0 is kept for transparent.
        QCOMPARE(pixelAt(*pixels, 0, 100), (*palette)[1]);
        QCOMPARE(pixelAt(*pixels, 0, 105), (*palette)[1]);
        QCOMPARE(pixelAt(*pixels, 0, 106), (*palette)[255]);
        QCOMPARE(pixelAt(*pixels, 0, 99), quint32(0));

        // All cells alike: the ceiling sits one above, every cell takes entry 1.
        FlowSeries flat = heatSeries();
        addColumn(flat, t0, QByteArray(5, char(70)));
        const auto even = velk::order_flow::flowHeatPixels(flat, t0, t0 + 1000, true, 100, 110, 1, 1, 0);
        QCOMPARE(even->ceiling, 71);
        QCOMPARE(pixelAt(*even, 0, 102), (*palette)[1]);
    }

    void minimumDepthRaisesTheFloor()
    {
        FlowSeries series = heatSeries();
        addColumn(series, t0, QByteArray(6, char(50)) + QByteArray(4, char(100)));
        // 1 XAU is heat byte 108: every cell lies below it.
        const auto pixels = velk::order_flow::flowHeatPixels(series, t0, t0 + 1000, true, 100, 110, 1, 1, 1);
        QVERIFY(pixels);
        // The floor is the higher of the percentile and the minimum's byte: 108 beats 50 here.
        // Pixels are still returned, though none is coloured.
        QCOMPARE(pixels->floor, velk::order_flow::flowHeatByte(1));
        QVERIFY(transparent(*pixels));
        // A smaller minimum below p60 leaves the floor there.
        QCOMPARE(velk::order_flow::flowHeatPixels(series, t0, t0 + 1000, true, 100, 110, 1, 1, 0.002)->floor, 50);
    }

    void slotsTheLiveColumnIn()
    {
        FlowSeries series = heatSeries();
        for (int i = 0; i < 4; ++i) {
            addColumn(series, t0 + i * 1000, QByteArray(3, char(60)));
        }
        // 1500 ms after t0 lies in slot 1, so the live column takes the place of the stored one
        // there.
        series.liveColumn = FlowHeatColumn{t0 + 1500, 100, QByteArray(1, char(200))};
        const auto pixels = velk::order_flow::flowHeatPixels(series, t0, t0 + 4000, true, 100, 101, 1, 1, 0);
        QVERIFY(pixels);
        // Columns 2 and 3 are gone: the live one in slot 1 is the newest.
        QCOMPARE(pixels->width, 2);
        const auto palette = velk::order_flow::flowHeatColours(true, 1, 1);
        QCOMPARE(pixels->floor, 60);
        QCOMPARE(pixelAt(*pixels, 0, 100), (*palette)[1]);
        QCOMPARE(pixelAt(*pixels, 1, 100), (*palette)[255]);
        // A live column beyond the window's end plus one span is left out.
        series.liveColumn->at = t0 + 5000;
        QCOMPARE(velk::order_flow::flowHeatPixels(series, t0, t0 + 4000, true, 100, 101, 1, 1, 0)->width, 4);
    }

    void capsTheWidthButCountsEveryColumn()
    {
        FlowSeries series = heatSeries();
        addColumn(series, t0, QByteArray(1, char(50)));
        // Slot 2500 lies past the cap of 2000 slots but inside the window. Nine of the ten cells
        // are now 200, so the floor rises to 200 and the one drawn cell, 50, falls below it.
        addColumn(series, t0 + 2500 * 1000, QByteArray(9, char(200)));
        const auto pixels = velk::order_flow::flowHeatPixels(series, t0, t0 + 3000 * 1000, true, 100, 110, 1, 1, 0);
        QVERIFY(pixels);
        QCOMPARE(pixels->width, 2000);
        // The late column is not drawn, yet its cells set the floor.
        QCOMPARE(pixels->floor, 200);
        QVERIFY(transparent(*pixels));
    }

    void drawsNothingWithoutCells()
    {
        FlowSeries series = heatSeries();
        QVERIFY(!velk::order_flow::flowHeatPixels(series, t0, t0 + 1000, true, 100, 110, 1, 1, 0));
        // Zero bytes are empty cells, so a column made up of them counts as no column.
        addColumn(series, t0, QByteArray(4, '\0'));
        QVERIFY(!velk::order_flow::flowHeatPixels(series, t0, t0 + 1000, true, 100, 110, 1, 1, 0));
        addColumn(series, t0, QByteArray(4, char(90)), 500); // far above the window
        QVERIFY(!velk::order_flow::flowHeatPixels(series, t0, t0 + 1000, true, 100, 110, 1, 1, 0));
        // The window of 0 to 1000 now takes in the column at 500, so only the group of 0 is left
        // as the reason for an empty result.
        series.heatGroup = 0;
        QVERIFY(!velk::order_flow::flowHeatPixels(series, t0, t0 + 1000, true, 0, 1000, 1, 1, 0));
    }

    void paletteFollowsTheStops_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<double>("contrast");
        QTest::addColumn<double>("intensity");
        QTest::addColumn<int>("entry");
        QTest::addColumn<quint32>("colour");
        QTest::newRow("dark, contrast 2") << true << 2.0 << 1.0 << 128 << quint32(0x588CB1EF);
        QTest::newRow("light") << false << 1.0 << 1.0 << 200 << quint32(0x2A56A8F9);
        QTest::newRow("dark top") << true << 1.0 << 1.0 << 255 << quint32(0xFFFAE8FF);
        QTest::newRow("transparent zero") << true << 1.0 << 1.0 << 0 << quint32(0);
        // All four channels are halved, since the colours are premultiplied: FF, FA, E8 and FF
        // become 80, 7D, 74 and 80.
        QTest::newRow("intensity scales the opacity") << true << 1.0 << 0.5 << 255 << quint32(0x807D7480);
    }
    void paletteFollowsTheStops()
    {
        QFETCH(bool, dark);
        QFETCH(double, contrast);
        QFETCH(double, intensity);
        QFETCH(int, entry);
        QFETCH(quint32, colour);
        QCOMPARE((*velk::order_flow::flowHeatColours(dark, contrast, intensity))[std::size_t(entry)], colour);
    }

    void paletteCacheEmptiesBeforeTheTenth()
    {
        const auto first = velk::order_flow::flowHeatColours(true, 1, 1);
        QCOMPARE(velk::order_flow::flowHeatColours(true, 1, 1), first);
        // Eight more palettes, each with its own contrast from 1.1 to 1.8, fill the cache up to
        // nine together with the first.
        for (int i = 1; i < 9; ++i) {
            velk::order_flow::flowHeatColours(i % 2 == 0, 1 + i * 0.1, 1);
        }
        QCOMPARE(velk::order_flow::flowHeatColoursCached(), std::size_t(9));
        velk::order_flow::flowHeatColours(false, 3, 3);
        QCOMPARE(velk::order_flow::flowHeatColoursCached(), std::size_t(1));
        // Compares identity, not colours: the same arguments give equal entries, but the palette
        // had to be built anew after the cache was emptied.
        QVERIFY(velk::order_flow::flowHeatColours(true, 1, 1) != first);
    }

    void imageOwnsItsPixels()
    {
        FlowSeries series = heatSeries();
        series.heatGroup = 2;
        // With a group of 2 the base 200 is row 100, so bytes 0 to 5 are rows 100 to 105 and the
        // brighter four start at row 106. Over both columns eight cells of twelve are 50, which
        // keeps the floor there.
        addColumn(series, t0, QByteArray(6, char(50)) + QByteArray(4, char(100)), 200);
        // Two spans after the first column: the image gets three columns, and the middle one has
        // no data.
        addColumn(series, t0 + 2000, QByteArray(2, char(50)), 200);
        auto pixels = velk::order_flow::flowHeatPixels(series, t0, t0 + 3000, true, 200, 220, 1, 1, 0);
        QVERIFY(pixels);
        const auto image = velk::order_flow::flowHeatImage(*pixels, 1000, 2);
        QVERIFY(image);
        QCOMPARE(image->image.format(), QImage::Format_RGBA8888_Premultiplied);
        QCOMPARE(image->image.size(), QSize(3, pixels->height));
        QCOMPARE(image->from, t0);
        QCOMPARE(image->bottom, pixels->bottomRow * 2);
        QCOMPARE(image->floorQuantity, velk::order_flow::flowHeatXau(50));
        QCOMPARE(image->ceilingQuantity, velk::order_flow::flowHeatXau(100));
        const auto palette = velk::order_flow::flowHeatColours(true, 1, 1);
        const quint32 top = (*palette)[255];
        // Row 106 is byte 6 of the first column.
        const int y = int(pixels->bottomRow + pixels->height - 1 - 106);
        const uchar* line = image->image.constScanLine(y);
        QCOMPARE(quint32(line[0]) << 24 | quint32(line[1]) << 16 | quint32(line[2]) << 8 | line[3], top);
        // The column between the two is empty.
        QCOMPARE(line[4 + 3], uchar(0));
        // Wiping the source must leave the image as it was; if it merely pointed into this buffer,
        // the alpha read next would be 0.
        pixels->pixels.fill('\0');
        QCOMPARE(image->image.constScanLine(y)[3], uchar(top));
    }

    void buildsOnAWorker()
    {
        FlowSeries series = heatSeries();
        addColumn(series, t0, QByteArray(6, char(50)) + QByteArray(4, char(100)));
        // awaitTask() hands over the finished result, so the checks run after the build. A series
        // without cells gives an empty result here as well, not an image of zero width.
        const auto image = velk::testing::awaitTask(
            velk::order_flow::flowBuildHeat(series, t0, t0 + 1000, false, 100, 110, 1, 1, 0));
        QVERIFY(image);
        QCOMPARE(image->width, 1);
        FlowSeries empty = heatSeries();
        QVERIFY(!velk::testing::awaitTask(velk::order_flow::flowBuildHeat(empty, t0, t0 + 1000, false, 100, 110, 1, 1, 0)));
    }
};

} // namespace

VELK_TEST_MAIN(TestFlowHeat)

#include "test_flow_heat.moc"
