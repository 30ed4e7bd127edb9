/*
 * Paints one set of overlays twice, once straight onto an image and once into a recorded picture
 * that is then played back, and compares the two results pixel by pixel. The played back image
 * serves as the reference, the direct one is held against it. Both renders build their overlays
 * anew from the same formulas and the same seed, so any difference comes from the way of painting.
 * Small differences along edges are accepted within fixed limits.
 */
#include "workspace/ui/native_company_overlays/native_company_overlays.h"
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"

#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QtTest>

#include <cmath>
#include <random>
#include <string>

using namespace velk::ui;
using velk::Json;
using velk::workspace::Bar;
using velk::workspace::BarList;

namespace {

// Sixty one-minute bars over a plot 400 × 240: bar i at x = 6.5 i + 3.3,
// price p at y = 240 − 2.4 p, so nothing lands on whole pixels.
constexpr double hairlineStart = 1'700'000'000;
constexpr int hairlineBars = 60;
constexpr int hairlineWidth = 400;
constexpr int hairlineHeight = 240;

// Takes fractions of a bar and bars outside the series: 2.5 gives 150 seconds after the start,
// −200 a time long before it.
double hairlineTime(double bar)
{
    return hairlineStart + 60 * bar;
}

Json hairlinePoint(double bar, double price)
{
    return Json{{"time", hairlineTime(bar)}, {"price", price}};
}

// Solid and thin trend lines at every slant, framed zones, polylines that
// wander up and down (one thinner than a pixel, one through points off the
// plot), all in opaque and translucent colours.
Json hairlineOverlays()
{
    const char* colours[] = {"#14856c", "#c94f63", "rgba(120, 123, 134, 0.6)", "#0a84ff"};
    // The overlays are built once for each render, so the seed has to be fixed: a random one would
    // give the two images different paths.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> share(0, 1);
    Json overlays = Json::array();
    for (int i = 0; i < 16; ++i) {
        const double from = 2 + 3.1 * i;
        const double price = 10 + 5.3 * i;
        overlays.push_back(Json{{"key", "toolkit:line" + std::to_string(i)}, {"type", "trend_line"},
                                {"points", Json::array({hairlinePoint(from, price),
                                                        hairlinePoint(from + 1 + i % 5 * 2.3, price + (i % 7 - 3) * 9.7)})},
                                {"properties", Json{{"color", colours[i % 4]}, {"linewidth", i % 5 == 4 ? 0.6 : 1}}}});
    }
    for (int i = 0; i < 6; ++i) {
        overlays.push_back(Json{{"key", "toolkit:zone" + std::to_string(i)}, {"type", "rectangle"},
                                {"points", Json::array({hairlinePoint(4 + 9.2 * i, 80.3 - 3 * i),
                                                        hairlinePoint(9.6 + 9.2 * i, 70.1 - 4 * i)})},
                                {"properties", Json{{"color", i % 2 ? "#c94f63" : "#37bda0"}, {"transparency", 70}}}});
    }
    for (int i = 0; i < 5; ++i) {
        Json line = Json::array();
        double price = 20 + 15 * i;
        for (int k = 0; k < 40; ++k) {
            // The share lies between 0 and 1, so a step moves the price by at most 3 either way.
            price += (share(random) - 0.5) * 6;
            line.push_back(hairlinePoint(3 + k * 1.3, price));
        }
        // This point projects to x −1296.7, y −960, so the last leg leaves the plot and has to be
        // cut at its edge.
        if (i == 4)
            line.push_back(hairlinePoint(-200, 500));
        overlays.push_back(Json{{"key", "sessions:path" + std::to_string(i)}, {"type", "polyline"}, {"points", line},
                                {"properties", Json{{"color", colours[i % 4]}, {"linewidth", i == 2 ? 0.5 : 1}}}});
    }
    return overlays;
}

QImage hairlineRender(bool direct)
{
    BarList bars;
    for (int i = 0; i < hairlineBars; ++i)
        bars.append(Bar(hairlineTime(i), 50, 60, 40, 55, 1));
    const NativeCompanyChartData data = NativeCompanyChartData::read(Json{{"overlays", hairlineOverlays()}}, bars);
    const auto x = [](double time) { return (time - hairlineStart) / 60 * 6.5 + 3.3; };
    const auto y = [](double price) { return hairlineHeight - 2.4 * price; };
    const NativeCompanyGeometry geometry(bars, 0, x, y, hairlineBars, hairlineHeight, 100, 0, hairlineWidth);
    // The paths have keys in the sessions group, which the default visibility hides; without this
    // switch no polyline would be compared.
    const velk::workspace::NativeCompanyVisibility visibility({.structure = true, .sessions = true});
    QImage image(hairlineWidth, hairlineHeight, QImage::Format_ARGB32_Premultiplied);
    // An opaque ground, so comparing red, green and blue is enough. The test counts pixels unlike
    // this very colour as painted, so the two must change together.
    image.fill(QColor(0x0f, 0x17, 0x20));
    QPainter canvas(&image);
    QList<QRectF> occupied;
    if (direct) {
        paintNativeCompanyData(canvas, data, geometry, true, std::nullopt, occupied, false, visibility);
    } else {
        // Recorded and played back, the lines reach the raster engine as the
        // painter's own strokes.
        QPicture picture;
        QPainter recorder(&picture);
        paintNativeCompanyData(recorder, data, geometry, true, std::nullopt, occupied, false, visibility);
        // The recording has to be finished before the picture is played back.
        recorder.end();
        canvas.drawPicture(0, 0, picture);
    }
    canvas.end();
    return image;
}

} // namespace

class TestNativeCompanyOverlayHairlines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hairlinesMatchTheStrokersLines()
    {
        const QImage covered = hairlineRender(true);
        const QImage stroked = hairlineRender(false);
        QCOMPARE(covered.size(), stroked.size());
        velk::testing::saveScreenshot(covered, QStringLiteral("company_overlay_hairlines_covered"));
        velk::testing::saveScreenshot(stroked, QStringLiteral("company_overlay_hairlines_stroked"));
        int painted = 0;
        int apart = 0;
        int largest = 0;
        for (int row = 0; row < covered.height(); ++row) {
            for (int column = 0; column < covered.width(); ++column) {
                const QRgb a = covered.pixel(column, row);
                const QRgb b = stroked.pixel(column, row);
                if (b != qRgb(0x0f, 0x17, 0x20))
                    ++painted;
                // The largest of the three channel differences counts: (10, 100, 50) against (20,
                // 40, 55) gives 60, which is not yet apart.
                const int difference = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                                 std::abs(qBlue(a) - qBlue(b))});
                largest = std::max(largest, difference);
                if (difference > 60)
                    ++apart;
            }
        }
        qInfo("painted %d, more than 60 apart %d, largest %d", painted, apart, largest);
        // Guards against two empty images, which would agree perfectly.
        QVERIFY(painted > 2000);
        // At most one painted pixel in fifty may be apart: 5000 painted pixels allow 100.
        QVERIFY2(apart * 50 <= painted, qPrintable(QString::number(apart)));
        QVERIFY2(largest <= 140, qPrintable(QString::number(largest)));
    }
};

VELK_TEST_MAIN(TestNativeCompanyOverlayHairlines)
#include "test_native_company_overlay_hairlines.moc"
