/*
 * Paints value badges on a price axis and checks their height, stacking, connectors, limits and
 * text colour. paintBadges draws a list of badges on a transparent image, and badgeRows finds the
 * rows of one column that hold a badge's fill, which gives the box's top and bottom. Fill and text
 * colours are also tested directly through the two colour functions, because the text colour is
 * chosen from the finished fill.
 */
#include "workspace/ui/native_chart_axis_badges/native_chart_axis_badges.h"
#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <vector>

using namespace velk::ui;

namespace {

const QColor badgeRed(200, 30, 30);
const QColor badgeBlue(30, 30, 200);

// An axis 80 px wide at x 0..80 and 200 px high; text size 12.
QImage paintBadges(const std::vector<NativeChartAxisBadge>& badges, bool noOverlapping = true)
{
    QImage image(100, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The 80 px axis starts at x 0 on an image 100 px wide and is as high as the image.
    paintNativeChartAxisBadges(painter, badges, noOverlapping, 12, 200, 80, 0);
    return image;
}

// Rows [first, last) of column x that hold the colour.
QPair<int, int> badgeRows(const QImage& image, int x, const QColor& colour)
{
    // Stays at -1 when the colour is absent. Otherwise the result spans from the first to the last
    // match, so gaps in between are not noticed.
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        if (QColor::fromRgba(image.pixel(x, y)) == colour) {
            first = first < 0 ? y : first;
            last = y + 1;
        }
    }
    return {first, last};
}

class TestNativeChartAxisBadges : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void crowdedBadgesStackWithConnectors()
    {
        // Both badges want y 100. Their text is a single space, which makes a box of one line
        // without glyphs that could interrupt the fill in column 60.
        const QImage image = paintBadges({{QStringLiteral("a"), 100, {QStringLiteral(" ")}, badgeRed, 0},
                                          {QStringLiteral("b"), 100, {QStringLiteral(" ")}, badgeBlue, 0}});
        const QPair<int, int> red = badgeRows(image, 60, badgeRed);
        const QPair<int, int> blue = badgeRows(image, 60, badgeBlue);
        // 1.3 × 12 + 4 = 19.6 px each, centred on the value first.
        QVERIFY(qAbs(red.first - 90) <= 1);
        QVERIFY(qAbs((red.second - red.first) - 19.6) <= 1);
        // Red keeps rows 90.2 to 109.8, so blue is moved down to start 2 px lower, at about 111.8.
        QVERIFY(qAbs(blue.first - red.second - 2) <= 1);
        // Only the displaced box points back to its value, left of the boxes.
        QCOMPARE(badgeRows(image, 1, badgeRed).first, -1);
        QVERIFY(badgeRows(image, 1, badgeBlue).first > 100);
    }

    void threeLinesAreTaller()
    {
        const QImage image = paintBadges({{QStringLiteral("a"), 100, {QStringLiteral(" "), QStringLiteral(" "),
                                                                       QStringLiteral(" ")}, badgeRed, 0}});
        const QPair<int, int> rows = badgeRows(image, 60, badgeRed);
        // Three lines of 15.6 px plus 4 px of padding make 50.8 px; the padding is added once, not
        // per line.
        QVERIFY(qAbs((rows.second - rows.first) - (3 * 1.3 * 12 + 4)) <= 1);
    }

    void onlyBadgesWithinTheAxis_data()
    {
        QTest::addColumn<double>("y");
        QTest::addColumn<bool>("lines");
        QTest::addColumn<bool>("painted");
        // Both ends of the axis count as inside, and half a pixel beyond either of them is
        // outside. The test is on the badge's value, not on its box, which is 19.6 px high.
        QTest::newRow("top edge") << 0.0 << true << true;
        QTest::newRow("bottom edge") << 200.0 << true << true;
        QTest::newRow("above") << -0.5 << true << false;
        QTest::newRow("below") << 200.5 << true << false;
        QTest::newRow("no lines") << 50.0 << false << false;
        QTest::newRow("not a number") << qQNaN() << true << false;
    }

    void onlyBadgesWithinTheAxis()
    {
        QFETCH(double, y);
        QFETCH(bool, lines);
        QFETCH(bool, painted);
        const QStringList text = lines ? QStringList{QStringLiteral("1.5")} : QStringList{};
        const QImage image = paintBadges({{QStringLiteral("a"), y, text, badgeRed, 0}});
        QCOMPARE(!velk::testing::solidBounds(image).isEmpty(), painted);
    }

    void textColourFollowsTheFill()
    {
        QCOMPARE(nativeChartAxisBadgeText(nativeChartAxisBadgeFill(Qt::white)), QColor(0x0F, 0x0F, 0x0F));
        QCOMPARE(nativeChartAxisBadgeText(nativeChartAxisBadgeFill(QColor(0x10, 0x20, 0x90))), QColor(Qt::white));
        // A translucent colour comes out darker over #202020.
        QCOMPARE(nativeChartAxisBadgeFill(QColor(255, 255, 255, 128)), QColor(144, 144, 144));
        QCOMPARE(nativeChartAxisBadgeFill(badgeRed), badgeRed);

        const QImage image = paintBadges({{QStringLiteral("a"), 100, {QStringLiteral("8888")}, Qt::white, 0}});
        bool dark = false;
        for (int x = 0; x < 80 && !dark; ++x) {
            // Rows 88 to 111 cover the whole box around y 100. An unpainted pixel cannot pass for
            // text: its channels are 0, which is 15 away from 0x0F and outside the tolerance of 8.
            for (int y = 88; y < 112; ++y) {
                if (velk::testing::nearColour(image.pixel(x, y), qRgb(0x0F, 0x0F, 0x0F), 8)) {
                    dark = true;
                }
            }
        }
        QVERIFY(dark);
    }
};

} // namespace

VELK_TEST_MAIN(TestNativeChartAxisBadges)
#include "test_native_chart_axis_badges.moc"
