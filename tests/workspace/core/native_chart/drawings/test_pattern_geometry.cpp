/*
 * Checks the shapes and labels of pattern drawings, and how a forecast is judged against price
 * bars. The pattern helper turns screen points into anchors and projects them through identity
 * mappings on a 400 by 400 viewport, so expected coordinates are the input numbers plus offsets.
 * Outcome tests call evaluateNativeForecast directly with bars and a current time, while the label
 * test goes through the projection again.
 */
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/drawings/pattern_geometry.h"
#include "workspace/core/native_chart/drawings/tool_family_geometry.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QtTest>

using namespace velk::workspace;
using namespace Qt::Literals::StringLiterals;

namespace {

class TestPatternGeometry : public QObject {
    Q_OBJECT

    static NativePrimitives pattern(const QString& tool, const QList<QPointF>& points, NativeDrawingOptions options = {},
                                    NativeDrawingViewportFields fields = {})
    {
        QList<NativeAnchor> anchors;
        for (const QPointF& point : points) {
            anchors.append(NativeAnchor(point.x(), point.y()));
        }
        // These four fields overwrite whatever the caller set; other fields, such as now, pass
        // through. That is why forecastLabels can hand in an empty timeToX.
        fields.width = 400;
        fields.height = 400;
        fields.timeToX = [](double t) { return t; };
        fields.priceToY = [](double p) { return p; };
        // The projection result is dereferenced unchecked, so tool must be one that this function
        // handles.
        return *projectNativeToolFamilyDrawing(NativeDrawing(u"p"_s, tool, anchors, std::move(options)),
                                              NativeDrawingViewport(std::move(fields)));
    }

    static QStringList texts(const NativePrimitives& primitives)
    {
        QStringList list;
        for (const NativePrimitive& primitive : primitives) {
            if (primitive.kind() == u"text") {
                list.append(primitive.text());
            }
        }
        return list;
    }

    static QString failure(const std::function<void()>& run)
    {
        // Just ChartArgumentError becomes text; another exception type escapes and fails the test.
        // "none" means that nothing was thrown.
        try {
            run();
            return u"none"_s;
        } catch (const ChartArgumentError& error) {
            return error.message();
        }
    }

private Q_SLOTS:
    void patterns()
    {
        QCOMPARE(failure([] { pattern(u"abcd_pattern"_s, {{0, 0}, {1, 1}, {2, 2}}); }), u"abcd_pattern needs 4 points"_s);
        QCOMPARE(failure([] { pattern(u"3divers_pattern"_s, {{0, 0}}); }), u"3divers_pattern needs 2 points"_s);

        // The points alternate between y 200 and the peaks 100, 50 and 100. The label for the peak
        // at (40, 100) lands at x 43 and y 100 − 19.6 = 80.4.
        const NativePrimitives shoulders =
            pattern(u"head_and_shoulders"_s, {{10, 200}, {40, 100}, {70, 200}, {100, 50}, {130, 200}, {160, 100}, {190, 200}});
        QCOMPARE(texts(shoulders), (QStringList{u"LS"_s, u"H"_s, u"RS"_s}));
        // The last primitive starts at the third point, x 70, and runs level at y 200 to the
        // viewport's right edge at 400.
        QCOMPARE(shoulders.last().points(), (QList<QPointF>{{70, 200}, {400, 200}}));
        // A point higher on the screen than its neighbour is labelled 1.4 text sizes above it.
        QCOMPARE(shoulders[1].points()[0], QPointF(43, 100 - 1.4 * 14));

        QList<QPointF> nine;
        for (int i = 0; i < 9; ++i) {
            nine.append({10.0 + 20 * i, i % 2 == 0 ? 200.0 : 100.0 + i});
        }
        const NativePrimitives drives = pattern(u"3divers_pattern"_s, nine);
        // Nine points go in but the first line has seven, so surplus points are ignored there.
        QCOMPARE(drives[0].points().size(), 7);
        QCOMPARE(drives.size(), 1 + 2 * 2);
        QCOMPARE(pattern(u"3divers_pattern"_s, nine.mid(0, 3)).size(), 1);

        // Parallel sides give no apex; a fifth point is the apex itself.
        QCOMPARE(pattern(u"triangle_pattern"_s, {{10, 10}, {10, 50}, {100, 10}, {100, 50}}).size(), 1 + 4 + 1 + 2);
        // The sides run from (10, 10) to (100, 30) and from (10, 90) to (100, 70). Their gap
        // shrinks from 80 to 40 over 90 px, so they meet at (190, 50), which adds two primitives
        // to the parallel case.
        QCOMPARE(pattern(u"triangle_pattern"_s, {{10, 10}, {10, 90}, {100, 30}, {100, 70}}).size(), 1 + 4 + 1 + 2 + 2);
        QCOMPARE(pattern(u"triangle_pattern"_s, {{10, 10}, {10, 90}, {100, 30}, {100, 70}, {150, 50}}).size(),
                 1 + 4 + 1 + 2 + 2);
    }

    void forecastOutcomes_data()
    {
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("now");
        QTest::addColumn<int>("outcome");
        // The target bar opens at 1,000 and closes at 1,060; a newer bar follows.
        QTest::newRow("reached") << 110.0 << 5000.0 << int(NativeForecastOutcome::success);
        // A high of 109.9 misses the target of 110, and a current time equal to the bar's close
        // already counts as closed.
        QTest::newRow("missed, bar closed") << 109.9 << 1060.0 << int(NativeForecastOutcome::failure);
        QTest::newRow("missed, bar still open") << 109.9 << 1059.0 << int(NativeForecastOutcome::pending);
    }

    void forecastOutcomes()
    {
        QFETCH(double, high);
        QFETCH(double, now);
        QFETCH(int, outcome);
        // The target time 1,030 falls inside the first bar, so that bar's high decides. The second
        // bar reaches 101 and cannot rescue a miss.
        const NativeDrawing forecast(u"f"_s, u"forecast"_s, {NativeAnchor(900, 100), NativeAnchor(1030, 110)});
        const QList<NativeForecastBar> bars{{1000, 1060, high, 99, 100}, {1060, 1120, 101, 99, 100}};
        // The enum is compared as int because the data column holds an int.
        QCOMPARE(int(evaluateNativeForecast(forecast, bars, now)), outcome);
    }

    void forecastSkipsInvalidBarsAndSorts()
    {
        const NativeDrawing forecast(u"f"_s, u"forecast"_s, {NativeAnchor(900, 100), NativeAnchor(1030, 110)});
        // Out of order, with a bar whose high is below its low and one that closes as it opens.
        const QList<NativeForecastBar> bars{
            {1060, 1120, 101, 99, 100}, {1000, 1060, 111, 99, 100}, {1000, 1060, 90, 99, 95}, {1030, 1030, 120, 99, 100}};
        // The valid bar from 1,000 to 1,060 reaches 111, above the target of 110. Taking the bar
        // with high 90 instead would give a miss, so the bad bars have to be dropped.
        QCOMPARE(evaluateNativeForecast(forecast, bars, 2000.0), NativeForecastOutcome::success);
    }

    void forecastAfterTheBars()
    {
        const NativeDrawing forecast(u"f"_s, u"forecast"_s, {NativeAnchor(900, 100), NativeAnchor(5000, 110)});
        const QList<NativeForecastBar> bars{{1000, 1060, 105, 99, 100}};
        // The target time 5,000 lies beyond the last bar. Before that moment the forecast is
        // pending; after it, with no bar covering the target, the outcome is unavailable.
        QCOMPARE(evaluateNativeForecast(forecast, bars, 4000.0), NativeForecastOutcome::pending);
        QCOMPARE(evaluateNativeForecast(forecast, bars, 6000.0), NativeForecastOutcome::unavailable);
        QCOMPARE(evaluateNativeForecast(forecast, {}, 6000.0), NativeForecastOutcome::unavailable);
    }

    void forecastLabels_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("duration");
        // Durations are cut, not rounded: 90 s is 1m. With days present the minutes are dropped,
        // so 189,000 s, or 2 d 4 h 30 min, shows as 2d 4h.
        QTest::newRow("90 s") << 90.0 << u"1m"_s;
        QTest::newRow("3 h 5 min") << 11100.0 << u"3h 5m"_s;
        QTest::newRow("2 d 4 h 30 min") << 189000.0 << u"2d 4h"_s;
    }

    void forecastLabels()
    {
        QFETCH(double, seconds);
        QFETCH(QString, duration);
        const double start = 1709622540; // 2024-03-05 07:09 UTC
        // The price falls from 100 to 0, which gives −100.000 and −100.00%. No bars are supplied,
        // so the status reads as unavailable although now is one second before the target time.
        const NativePrimitives drawn =
            pattern(u"forecast"_s, {{start, 100}, {start + seconds, 0}}, {},
                    {.timeToX = {}, .now = start + seconds - 1});
        QCOMPARE(texts(drawn)[0], u"100.000\n2024-03-05 07:09 UTC"_s);
        QCOMPARE(texts(drawn).last(), u"HISTORY UNAVAILABLE\n-100.000 (-100.00%) in "_s + duration);
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestPatternGeometry)
#include "test_pattern_geometry.moc"
