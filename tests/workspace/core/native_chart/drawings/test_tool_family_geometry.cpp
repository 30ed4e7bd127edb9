/*
 * Checks the figures drawn for channels, pitchforks, Gann boxes, patterns, waves and projections
 * against coordinates, captions and primitive counts worked out by hand. The slots pass a tool
 * name and a few points to `remaining`, which projects the drawing on a plot where a time is an x
 * and a price is a y. `count` and `texts` then reduce the primitives to what a comparison needs.
 * The slots share no state, so their order does not matter.
 */
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/drawings/tool_family_geometry.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QtTest>

using namespace velk::workspace;
using namespace Qt::Literals::StringLiterals;

namespace {

// QtTest runs the private slots as tests and feeds a slot from its `_data` namesake; the static
// helpers are not slots and stay out of the run. Since the class is declared in a .cpp, the
// generated .moc must be included after it.
class TestToolFamilyGeometry : public QObject {
    Q_OBJECT

    static NativePrimitives remaining(const QString& tool, std::initializer_list<QPointF> points,
                                      NativeDrawingOptions options = {})
    {
        QList<NativeAnchor> anchors;
        for (const QPointF& point : points) {
            anchors.append(NativeAnchor(point.x(), point.y()));
        }
        // Dereferenced unchecked, so `tool` has to be one this projection accepts; for others,
        // such as trend_line in routing(), the result is empty.
        return *projectNativeToolFamilyDrawing(NativeDrawing(u"r"_s, tool, anchors, std::move(options)),
                                              NativeDrawingViewport::identity(400, 400));
    }

    static int count(const NativePrimitives& primitives, const QString& kind)
    {
        return int(std::count_if(primitives.begin(), primitives.end(),
                                 [&](const NativePrimitive& primitive) { return primitive.kind() == kind; }));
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

private Q_SLOTS:
    void routing()
    {
        const NativeDrawingViewport viewport = NativeDrawingViewport::identity(100, 100);
        QVERIFY(!projectNativeToolFamilyDrawing(NativeDrawing(u"r"_s, u"trend_line"_s, {NativeAnchor(0, 0)}), viewport));
        QVERIFY(projectNativeToolFamilyDrawing(
            NativeDrawing(u"r"_s, u"fib_spiral"_s, {NativeAnchor(10, 10), NativeAnchor(20, 20)}), viewport));
        // An accepted tool with too few anchors throws, unlike a foreign tool, which merely gives
        // an empty result.
        QVERIFY_THROWS_EXCEPTION(ChartArgumentError, remaining(u"parallel_channel"_s, {{0, 0}, {1, 1}}));
        QVERIFY_THROWS_EXCEPTION(ChartArgumentError, remaining(u"xabcd_pattern"_s, {{0, 0}}));
    }

    void everyToolProjects_data()
    {
        QTest::addColumn<QString>("tool");
        for (const char* tool :
             {"parallel_channel", "disjoint_angle", "flat_bottom", "fib_channel", "pitchfork", "schiff_pitchfork",
              "schiff_pitchfork_modified", "inside_pitchfork", "pitchfan", "gannbox", "gannbox_square", "gannbox_fixed",
              "gannbox_fan", "projection", "xabcd_pattern", "cypher_pattern", "abcd_pattern", "triangle_pattern",
              "3divers_pattern", "head_and_shoulders", "elliott_impulse_wave", "elliott_triangle_wave",
              "elliott_triple_combo", "elliott_correction", "elliott_double_combo", "forecast"}) {
            QTest::newRow(tool) << QString::fromLatin1(tool);
        }
    }

    void everyToolProjects()
    {
        QFETCH(QString, tool);
        // Seven points are passed whatever the tool, so tools that need fewer must tolerate the
        // surplus.
        const NativePrimitives drawn = remaining(
            tool, {{10, 300}, {50, 100}, {90, 250}, {130, 60}, {170, 240}, {210, 90}, {250, 280}});
        QVERIFY(!drawn.isEmpty());
    }

    void channels()
    {
        // A vertical base line moves sideways by P2.x − P0.x.
        const NativePrimitives vertical = remaining(u"parallel_channel"_s, {{100, 100}, {100, 200}, {150, 120}});
        // P2.x − P0.x is 150 − 100 = 50, so both base points move from x = 100 to 150. The extra
        // parentheses keep the macro from splitting the list at its commas.
        QCOMPARE(vertical[2].points(), (QList<QPointF>{{150, 100}, {150, 200}}));
        QVERIFY(vertical.last().fields().dashed.value_or(false));

        const NativePrimitives fib = remaining(u"fib_channel"_s, {{100, 100}, {200, 100}, {100, 150}},
                                               {.levels = QList<double>{0, 0.618, 1}});
        QCOMPARE(texts(fib), (QStringList{u"0.0%"_s, u"61.8%"_s, u"100.0%"_s}));
        // Two lines more than the three levels.
        QCOMPARE(count(fib, u"line"_s), 5);
    }

    void pitchforks()
    {
        // The levels hold 1 twice and a far 5, yet four prongs come out.
        const NativePrimitives fork = remaining(u"pitchfork"_s, {{100, 200}, {200, 100}, {200, 300}},
                                                {.levels = QList<double>{0.5, 1, 1, 5}});
        // Two guides, the median and four prongs.
        QCOMPARE(count(fork, u"line"_s), 7);
        // For prices 200 and 100 the halfway price is 150, at a1's time 200.
        const NativePrimitives fan = remaining(u"pitchfan"_s, {{100, 200}, {200, 100}}, {.levels = QList<double>{0, 1}});
        // The derived third point lies at a1's time halfway between both prices.
        QCOMPARE(fan[1].points()[1], QPointF(200, 150));
    }

    void gannTools()
    {
        const NativePrimitives fixed = remaining(u"gannbox_fixed"_s, {{100, 100}, {120, 120}},
                                                 {.levels = QList<double>{0, 2.5, 6}, .showArcs = false, .showRatios = false});
        // Level 6 gets no caption, while 0 and 2.5 are captioned twice.
        QCOMPARE(texts(fixed), (QStringList{u"0.00"_s, u"2.50"_s, u"0.00"_s, u"2.50"_s}));
        QCOMPARE(count(fixed, u"line"_s), 4 + 9);

        // Levels of zero or below leave no filled area.
        QCOMPARE(count(remaining(u"gannbox_fan"_s, {{100, 100}, {200, 200}}, {.levels = QList<double>{0, -1}}),
                       u"polygon"_s),
                 0);
        // Reversed, the box starts at the second anchor's x, 200, instead of 100.
        const NativePrimitives mirrored = remaining(u"gannbox"_s, {{100, 100}, {200, 200}}, {.reverse = true});
        QCOMPARE(mirrored[0].points()[0], QPointF(200, 100));
        // Both anchors share the time 100, so the box has no width. The hint replaces the figure's
        // captions, and the drawing's own text does not show.
        const NativePrimitives hint = remaining(u"gannbox"_s, {{100, 100}, {100, 200}}, {.text = u"mine"_s});
        QCOMPARE(texts(hint), QStringList{u"Set distinct time and price points"_s});

        // 300 s at 60 s a bar are 5 bars, and a price change of 10 over them is 2 a bar.
        // Designated initializers must follow the declaration order of the options.
        const NativePrimitives scaled = remaining(u"gannbox_square"_s, {{0, 100}, {300, 110}},
                                                  {.gannPricePerBar = 2, .barIntervalSeconds = 60});
        QCOMPARE(texts(scaled).last(), u"Δ 10.000 · 5.0 bars\n2.000 / bar"_s);

        // Ten bars apart through the chart's bar mapping, whatever the seconds between them.
        const NativeDrawing square(u"r"_s, u"gannbox_square"_s, {NativeAnchor(1000, 100), NativeAnchor(9000, 105)});
        // The bar indices are 3 and 13, so 5 / 10 gives 0.5 a bar. The caption's x of 14 is 4 px
        // right of the first anchor at 1000 / 100 = 10.
        const NativePrimitives mapped = *projectNativeToolFamilyDrawing(
            square, NativeDrawingViewport({.width = 400,
                                           .height = 400,
                                           .timeToX = [](double t) { return t / 100; },
                                           .priceToY = [](double p) { return p; },
                                           .barIndexAtTime = [](double t) { return t < 5000 ? 3.0 : 13.0; }}));
        QCOMPARE(texts(mapped).last(), u"Δ 5.000 · 10.0 bars\n0.500000 / bar"_s);
        QCOMPARE(mapped.last().points()[0], QPointF(14, 58));
    }

    void sectors()
    {
        const NativePrimitives sector = remaining(u"projection"_s, {{100, 100}, {200, 150}});
        // The arc starts on the horizontal through a0 at a1's time.
        QCOMPARE(sector[1].points()[1], QPointF(200, 100));
        QCOMPARE(sector.last().points().size(), 49);
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestToolFamilyGeometry)
#include "test_tool_family_geometry.moc"
