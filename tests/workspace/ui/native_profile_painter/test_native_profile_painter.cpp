/*
 * Checks how a volume profile is laid out and painted, from the numbers in its rows to single
 * pixels. Four bars go through calculate() to become a profile; nativeProfileGeometry turns that
 * into row rectangles, and paintNativeProfile draws rows, level lines and labels into a
 * transparent image. Both get functions that map time to x and price to y, and the tests pass
 * simple linear ones so that expected positions can be worked out by hand. The expected numbers
 * hang on the shared fixture: a change to its bars, or to the fixed width fraction, moves nearly
 * all of them.
 */
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/profiles/profile_settings.h"
#include "workspace/core/native_chart/profiles/volume_profile.h"
#include "workspace/ui/native_profile_painter/native_profile_painter.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <functional>

using namespace velk::ui;
using namespace Qt::StringLiterals;
using velk::workspace::Bar;
using velk::workspace::BarList;
using velk::workspace::NativeProfileAppearance;
using velk::workspace::NativeProfileAppearanceFields;
using velk::workspace::NativeProfileDisplay;
using velk::workspace::NativeProfileLineStyle;
using velk::workspace::NativeProfilePlacement;
using velk::workspace::NativeVolumeKind;
using velk::workspace::NativeVolumeProfile;

namespace {

constexpr double profilePlotWidth = 600;
constexpr double profilePlotHeight = 300;

// Rows of one price unit from 10: row 0 up 5 and down 2, row 1 up 10 (the
// POC), row 2 empty, row 3 down 4; the value area holds rows 0 to 2 (VAL 10,
// VAH 13). Time 100 to 280.
NativeVolumeProfile profileFixture()
{
    // Each bar's prices stay inside one row, such as 10.1 to 10.9 in row 0, so no volume is split
    // between rows. The close against the open makes it up or down volume: 10.2 to 10.8 is up 5,
    // 10.8 to 10.2 is down 2.
    const BarList bars = {
        Bar(100, 10.2, 10.9, 10.1, 10.8, 5),
        Bar(160, 10.8, 10.9, 10.1, 10.2, 2),
        Bar(220, 11.2, 11.9, 11.1, 11.8, 10),
        Bar(280, 13.8, 13.9, 13.1, 13.2, 4),
    };
    return NativeVolumeProfile::calculate(bars, 100, 280, 24, 0.85, NativeVolumeKind::chart, 1.0);
}

double profileX(double time)
{
    return time;
}

// 20 px per price unit, price 20 at the top.
double profileY(double price)
{
    // Row 0 (prices 10 to 11) covers y 180 to 200, row 1 covers 160 to 180 and row 3 covers 120 to
    // 140; the colour tests therefore sample y 190 and y 130.
    return (20 - price) * 20;
}

NativeProfileAppearance profileAppearance(NativeProfileAppearanceFields fields = {})
{
    // Replaces whatever the caller set. The fixture spans x 100 to 280, so the widest row is 180 ×
    // 0.5 = 90 px.
    fields.widthFraction = 0.5;
    return NativeProfileAppearance(fields);
}

QImage profileImage()
{
    QImage image(int(profilePlotWidth), int(profilePlotHeight), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void profilePaint(QImage& image, const NativeProfileAppearance& appearance, const NativeVolumeProfile& profile,
                  const std::function<double(double)>& priceToY, bool showLabels = true)
{
    QPainter painter(&image);
    paintNativeProfile(appearance, painter, true, showLabels, profile, profileX, 10, profilePlotHeight,
                       profilePlotWidth, priceToY);
}

// Opaque-ish pixels near `colour` in rows [top, bottom), columns [left, right).
int profileCount(const QImage& image, QColor colour, int left, int right, int top, int bottom)
{
    int count = 0;
    // The window is clamped to the image, so it may reach past the edges; one whose bottom is not
    // below its top counts 0.
    for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y) {
        for (int x = std::max(left, 0); x < std::min(right, image.width()); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) > 120 && std::abs(qRed(pixel) - colour.red()) < 40
                && std::abs(qGreen(pixel) - colour.green()) < 40 && std::abs(qBlue(pixel) - colour.blue()) < 40) {
                ++count;
            }
        }
    }
    return count;
}

} // namespace

class TestNativeProfilePainter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fixtureRows()
    {
        // Pins the numbers that the other tests take for granted, so a change in the calculation
        // fails here first and not only as a wrong pixel.
        const NativeVolumeProfile profile = profileFixture();
        QCOMPARE(profile.rows().size(), 4);
        QCOMPARE(profile.rows()[0].upVolume, 5.0);
        QCOMPARE(profile.rows()[0].downVolume, 2.0);
        QCOMPARE(profile.poc(), std::optional<int>(1));
        QCOMPARE(profile.valueAreaLow(), std::optional<int>(0));
        QCOMPARE(profile.valueAreaHigh(), std::optional<int>(2));
    }

    void rowGeometry_data()
    {
        QTest::addColumn<int>("placement");
        QTest::addColumn<int>("display");
        QTest::addColumn<QList<int>>("indexes");
        QTest::addColumn<QList<double>>("widths");
        // Rows are scaled to the largest, 10, which gets the full 90 px: totals 7, 10 and 4 give
        // 63, 90 and 36. Row 2 has no volume and gets no rectangle, hence indexes 0, 1, 3.
        QTest::newRow("left, up and down") << int(NativeProfilePlacement::left) << int(NativeProfileDisplay::upDown)
                                           << QList<int>{0, 1, 3} << QList<double>{63, 90, 36};
        QTest::newRow("right, total") << int(NativeProfilePlacement::right) << int(NativeProfileDisplay::total)
                                      << QList<int>{0, 1, 3} << QList<double>{63, 90, 36};
        // Row 0 shrinks to |5 − 2| = 3 tenths of 90, so 27. Rows 1 and 3 have volume on one side
        // only, so their delta equals their total.
        QTest::newRow("right, delta") << int(NativeProfilePlacement::right) << int(NativeProfileDisplay::delta)
                                      << QList<int>{0, 1, 3} << QList<double>{27, 90, 36};
    }

    void rowGeometry()
    {
        QFETCH(int, placement);
        QFETCH(int, display);
        QFETCH(QList<int>, indexes);
        QFETCH(QList<double>, widths);
        NativeProfileAppearanceFields fields;
        fields.placement = NativeProfilePlacement(placement);
        fields.display = NativeProfileDisplay(display);
        const QList<NativeProfileRowGeometry> rows =
            nativeProfileGeometry(profileAppearance(fields), profileFixture(), profileX, profileY, 10, profilePlotWidth);
        QCOMPARE(rows.size(), indexes.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].rowIndex, indexes[i]);
            QVERIFY(std::abs(rows[i].bounds.width() - widths[i]) < 1e-9);
            // Rows grow from the start of the span when placed left and back from its end when
            // placed right, whatever their width.
            if (fields.placement == NativeProfilePlacement::left) {
                QCOMPARE(rows[i].bounds.left(), 100.0);
            } else {
                QCOMPARE(rows[i].bounds.right(), 280.0);
            }
            QCOMPARE(rows[i].bounds.height(), 20.0);
        }
        QCOMPARE(rows[0].upShare, 5.0 / 7.0);
        // The top edge belongs to the row's upper price, 11, so y 180.
        QCOMPARE(rows[0].bounds.top(), profileY(11));
    }

    void unplaceableProfiles()
    {
        const NativeProfileAppearance appearance = profileAppearance();
        const NativeVolumeProfile profile = profileFixture();
        const auto shifted = [](double by) { return [by](double time) { return time + by; }; };
        // The limits of visibility: shifted by −281 the span ends at x −1 and nothing is placed;
        // by −280 it ends at 0 and still counts. Shifted by 501 it starts at 601, past the 600 px
        // plot.
        QVERIFY(nativeProfileGeometry(appearance, profile, shifted(-281), profileY, 10, 600).isEmpty());
        QVERIFY(!nativeProfileGeometry(appearance, profile, shifted(-280), profileY, 10, 600).isEmpty());
        QVERIFY(nativeProfileGeometry(appearance, profile, shifted(501), profileY, 10, 600).isEmpty());
        QVERIFY(nativeProfileGeometry(appearance, profile, profileX, profileY, 10, 0).isEmpty());
        const auto notANumber = [](double) { return std::nan(""); };
        QVERIFY(nativeProfileGeometry(appearance, profile, notANumber, profileY, 10, 600).isEmpty());
        // Maps the span to x −100 to −280, so its end lies left of its start.
        const auto backwards = [](double time) { return -time; };
        QVERIFY(nativeProfileGeometry(appearance, profile, backwards, profileY, 10, 600).isEmpty());
        // The only bar has volume 0, so there is no largest row to scale the others to; geometry
        // must be empty and painting must change nothing.
        const NativeVolumeProfile empty = NativeVolumeProfile::calculate(
            BarList{Bar(100, 10, 11, 9, 10, 0)}, 100, 200, 4, 0.7, NativeVolumeKind::chart);
        QVERIFY(nativeProfileGeometry(appearance, empty, profileX, profileY, 10, 600).isEmpty());
        QImage image = profileImage();
        const QImage before = image;
        profilePaint(image, appearance, empty, profileY);
        QCOMPARE(image, before);

        // One bar: one bar spacing wide, rows at most spacing × fraction;
        // a row thinner than half a pixel is drawn half a pixel high.
        const NativeVolumeProfile single = NativeVolumeProfile::calculate(
            BarList{Bar(100, 10, 10.001, 10, 10.001, 3)}, 100, 100, 1, 0.7, NativeVolumeKind::chart);
        const QList<NativeProfileRowGeometry> rows =
            nativeProfileGeometry(appearance, single, profileX, profileY, 10, 600);
        QCOMPARE(rows.size(), 1);
        // The bar sits at x 100 with a spacing of 10, so its span ends half a spacing later, at
        // 105. The width is 10 × 0.5 = 5, and the height of 0.001 × 20 = 0.02 px is raised to 0.5.
        QCOMPARE(rows[0].bounds.right(), 105.0);
        QCOMPARE(rows[0].bounds.width(), 5.0);
        QCOMPARE(rows[0].bounds.height(), 0.5);
    }

    void rowColoursAndAlpha()
    {
        // delta: row 0 (up 5, down 2) in the up colour at 3/10 of the width;
        // rows 0 and 1 lie in the value area at full opacity, row 3 at 0.6.
        NativeProfileAppearanceFields fields;
        fields.display = NativeProfileDisplay::delta;
        fields.opacity = 1;
        // Without the POC line and the labels, the sampled pixels show only row colours.
        fields.showPoc = false;
        fields.showValueArea = true;
        fields.showLabels = false;
        fields.upColor = u"#00FF00"_s;
        fields.downColor = u"#FF0000"_s;
        QImage image = profileImage();
        profilePaint(image, profileAppearance(fields), profileFixture(), profileY);
        // pixel() returns the stored premultiplied value for this format, so it is converted back
        // before comparing. Rows are placed right by default: row 0 is 27 px wide and covers x 253
        // to 280, so x 270 is painted and x 250 is empty.
        QCOMPARE(qUnpremultiply(image.pixel(270, 190)), qRgba(0, 255, 0, 255));
        QCOMPARE(qAlpha(qUnpremultiply(image.pixel(250, 190))), 0);
        const QRgb downRow = qUnpremultiply(image.pixel(270, 130));
        QCOMPARE(qRed(downRow), 255);
        // 0.6 × 255 = 153, since row 3 lies outside the value area.
        QCOMPARE(qAlpha(downRow), 153);

        // total: every row in the up colour.
        fields.display = NativeProfileDisplay::total;
        // Each case starts on an empty image but keeps the settings made in fields so far, so the
        // order of the cases matters.
        image = profileImage();
        profilePaint(image, profileAppearance(fields), profileFixture(), profileY);
        QCOMPARE(qGreen(qUnpremultiply(image.pixel(270, 130))), 255);
        QCOMPARE(qRed(qUnpremultiply(image.pixel(270, 130))), 0);

        // up and down: the up share on the left, the rest on the right.
        fields.display = NativeProfileDisplay::upDown;
        fields.placement = NativeProfilePlacement::left;
        image = profileImage();
        profilePaint(image, profileAppearance(fields), profileFixture(), profileY);
        // Row 0 now covers x 100 to 163. Its up share is 5/7 of 63 = 45 px, so green runs to x 145
        // and red from there to 163; x 161 is red and x 164 is empty.
        QCOMPARE(qUnpremultiply(image.pixel(101, 190)), qRgba(0, 255, 0, 255));
        QCOMPARE(qUnpremultiply(image.pixel(161, 190)), qRgba(255, 0, 0, 255));
        QCOMPARE(qAlpha(qUnpremultiply(image.pixel(164, 190))), 0);

        // Without a shown value area, every row at 0.6.
        fields.showValueArea = false;
        image = profileImage();
        profilePaint(image, profileAppearance(fields), profileFixture(), profileY);
        // The same row was fully opaque while the value area was shown.
        QCOMPARE(qAlpha(qUnpremultiply(image.pixel(101, 190))), 153);
    }

    void levelLabels_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("appearanceLabels");
        QTest::addColumn<bool>("chartLabels");
        QTest::addColumn<bool>("pocLabel");
        QTest::addColumn<bool>("vahLabel");
        // y = 100 + (14.5 − price) × scale: POC 11.5, VAH 13, so 1.5 × scale apart.
        QTest::newRow("20 px apart") << 40.0 / 3 << true << true << true << true;
        // The POC is at y 120 and the VAH at y 110, too close for two labels; the POC keeps its
        // label and the VAH loses it.
        QTest::newRow("10 px apart") << 20.0 / 3 << true << true << true << false;
        QTest::newRow("appearance labels off") << 40.0 / 3 << false << true << false << false;
        QTest::newRow("chart labels off") << 40.0 / 3 << true << false << false << false;
    }

    void levelLabels()
    {
        QFETCH(double, scale);
        QFETCH(bool, appearanceLabels);
        QFETCH(bool, chartLabels);
        QFETCH(bool, pocLabel);
        QFETCH(bool, vahLabel);
        NativeProfileAppearanceFields fields;
        // Hides the rows, so that lines and labels alone leave pixels.
        fields.opacity = 0;
        fields.showLabels = appearanceLabels;
        fields.placement = NativeProfilePlacement::left;
        fields.levelColor = u"#FFFF00"_s;
        // Wide enough that the sampled row still lies on the line if int() below cuts a y such as
        // 139.99 down to 139.
        fields.lineWidth = 3;
        const auto priceToY = [scale](double price) { return 100 + (14.5 - price) * scale; };
        QImage image = profileImage();
        profilePaint(image, profileAppearance(fields), profileFixture(), priceToY, chartLabels);
        velk::testing::saveScreenshot(image, u"profile_levels"_s);
        const QColor level(0xFF, 0xFF, 0x00);
        // At 20 px apart the POC is at y 140, the VAH at 120 and the VAL at 160. At 10 px apart
        // they are at 120, 110 and 130, and the POC label's window starts at y 105; the VAH check
        // then stops at 105, so that it cannot count POC text.
        const int poc = int(priceToY(11.5));
        const int vah = int(priceToY(13));
        const int val = int(priceToY(10));
        // Lines always, across the span.
        for (const int y : {poc, vah, val}) {
            QVERIFY(qAlpha(image.pixel(150, y)) > 100);
        }
        // Labels 15 px above their lines, near the left edge.
        QCOMPARE(profileCount(image, level, 104, 140, poc - 15, poc - 2) > 10, pocLabel);
        // Only the rows the POC label cannot reach.
        QCOMPARE(profileCount(image, level, 104, 140, vah - 15, std::min(vah - 2, poc - 15)) > 10, vahLabel);
    }

    void levelLinesOutsideThePlotAndStyles()
    {
        // Inverted: VAL (price 10) at y −1 is skipped, line and label.
        NativeProfileAppearanceFields fields;
        fields.opacity = 0;
        fields.lineWidth = 4;
        fields.lineStyle = NativeProfileLineStyle::dotted;
        fields.levelColor = u"#FFFF00"_s;
        // Higher prices now lie lower down: VAL at y −1, POC at (11.5 − 10) × 40 − 1 = 59, VAH at
        // 119. A 4 px line centred on −1 would reach into row 0, so an empty row 0 shows that the
        // line was really skipped.
        const auto inverted = [](double price) { return (price - 10) * 40 - 1; };
        QImage image = profileImage();
        profilePaint(image, profileAppearance(fields), profileFixture(), inverted);
        QCOMPARE(velk::testing::paintedRuns(image, 0).size(), 0);
        // The POC at y 59, dotted 2 on 4 off from the span's left edge.
        const auto runs = velk::testing::paintedRuns(image, 59);
        // A span of 180 px with a period of 6 px has room for 30 dots.
        QVERIFY(runs.size() > 20);
        QCOMPARE(runs[0].first, 100);
        for (qsizetype i = 0; i + 1 < runs.size(); ++i) {
            // Lengths are in pixels although the pen is 4 px wide. Qt counts dash patterns in pen
            // widths, so a pattern passed on unscaled would give runs four times as long.
            QCOMPARE(runs[i].second - runs[i].first, 2);
            QCOMPARE(runs[i + 1].first - runs[i].second, 4);
        }

        // Placement right: the label ends 4 px inside the span's right edge.
        fields.placement = NativeProfilePlacement::right;
        fields.lineStyle = NativeProfileLineStyle::solid;
        fields.lineWidth = 1;
        image = profileImage();
        profilePaint(image, profileAppearance(fields), profileFixture(), inverted);
        int rightmost = -1;
        // Stops above the line at y 59, whose own pixels run on to the edge of the span and would
        // hide where the label ends.
        for (int y = 59 - 15; y < 59 - 2; ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) > 60) {
                    rightmost = std::max(rightmost, x);
                }
            }
        }
        // The text box ends at x 276, so the last painted column can be 275 at most; down to 273
        // is allowed for blank space beside the last glyph.
        QVERIFY2(rightmost >= 280 - 4 - 3 && rightmost < 280 - 4, qPrintable(QString::number(rightmost)));

        // A span of 70 px or less has lines without labels.
        const auto narrow = [](double time) { return 100 + (time - 100) * 70.0 / 180.0; };
        // Time 280 maps to x 170, so the span is exactly 70 px, the widest that gets no labels.
        // The line must still be there at x 150.
        image = profileImage();
        {
            QPainter painter(&image);
            paintNativeProfile(profileAppearance(fields), painter, true, true, profileFixture(), narrow, 10, 300, 600,
                               inverted);
        }
        QVERIFY(qAlpha(image.pixel(150, 59)) > 100);
        QCOMPARE(profileCount(image, QColor(0xFF, 0xFF, 0x00), 90, 180, 59 - 15, 59 - 2), 0);
    }

    void defaultColours()
    {
        const NativeProfileAppearance appearance;
        QCOMPARE(nativeProfileUpColor(appearance, true), QColor(0x36, 0xDC, 0xC0));
        QCOMPARE(nativeProfileDownColor(appearance, false), QColor(0xBD, 0x34, 0x53));
        QCOMPARE(nativeProfileLevelColor(appearance, true), QColor(0xF2, 0xC4, 0x6D));
        NativeProfileAppearanceFields fields;
        fields.levelColor = u"#123456"_s;
        // A colour set in the fields takes the place of the built-in one.
        QCOMPARE(nativeProfileLevelColor(NativeProfileAppearance(fields), true), QColor(0x12, 0x34, 0x56));
    }
};

VELK_TEST_MAIN(TestNativeProfilePainter)
#include "test_native_profile_painter.moc"
