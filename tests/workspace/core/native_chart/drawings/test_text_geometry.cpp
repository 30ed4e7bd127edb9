/*
 * Checks the primitives drawn for text notes, position zones and measuring tools: their kinds,
 * order, points and labels. The project helper builds a drawing from screen points and projects it
 * through an identity viewport, so x serves as both seconds and pixels and y as both price and
 * pixels. Because of that, larger prices lie lower on the screen. The kinds and texts helpers
 * reduce a result to short strings, and the expected order in them is the order of the primitives.
 */
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/drawings/text_geometry.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QtTest>

#include <functional>

using namespace velk::workspace;
using namespace Qt::Literals::StringLiterals;

namespace {

class TestTextGeometry : public QObject {
    Q_OBJECT

    // Identity mappings: anchors are screen points.
    static NativePrimitives project(const QString& tool, std::initializer_list<QPointF> points,
                                    NativeDrawingOptions options = {}, double width = 1000, double height = 1000)
    {
        QList<NativeAnchor> anchors;
        for (const QPointF& point : points) {
            anchors.append(NativeAnchor(point.x(), point.y()));
        }
        // Width and height matter when x stands for long times: the measuring tests widen the
        // viewport so that their end points stay inside it.
        return projectNativeDrawing(NativeDrawing(u"d"_s, tool, anchors, std::move(options)),
                                    NativeDrawingViewport::identity(width, height));
    }

    static QString kinds(const NativePrimitives& primitives)
    {
        QStringList list;
        for (const NativePrimitive& primitive : primitives) {
            // Joined with commas, a single comparison covers number, order and kind of the
            // primitives.
            list.append(primitive.kind());
        }
        return list.join(u',');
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
        // Returns "none" when nothing is thrown, so a missing refusal shows as a plain text
        // difference.
        try {
            run();
            return u"none"_s;
        } catch (const ChartArgumentError& error) {
            return error.message();
        }
    }

private Q_SLOTS:
    void textAndNotes_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<QString>("shown");
        // An empty text falls back to a word or glyph that belongs to the tool; note and comment
        // share the word "Note".
        QTest::newRow("text") << u"text"_s << QString() << u"text"_s << u"Text"_s;
        QTest::newRow("note") << u"note"_s << QString() << u"polygon,line,polygon,line,line,text"_s << u"Note"_s;
        QTest::newRow("comment") << u"comment"_s << QString() << u"polygon,line,polygon,text"_s << u"Note"_s;
        QTest::newRow("signpost") << u"signpost"_s << QString() << u"line,polygon,text"_s << u"Signpost"_s;
        // The label shows the anchor's price with three decimals and drops the drawing's own text,
        // whereas the price note puts that text on a second line.
        QTest::newRow("price label ignores text") << u"price_label"_s << u"mine"_s << u"polygon,line,polygon,text"_s
                                                  << u"200.000"_s;
        QTest::newRow("price note") << u"price_note"_s << u"why"_s << u"polygon,line,polygon,text"_s
                                    << u"200.000\nwhy"_s;
        // The glyph stands in for missing text; the next row shows that given text replaces it.
        QTest::newRow("flag glyph") << u"flag"_s << QString() << u"text"_s << u"⚑"_s;
        QTest::newRow("flag text") << u"flag"_s << u"here"_s << u"text"_s << u"here"_s;
        QTest::newRow("sticker") << u"sticker"_s << QString() << u"text"_s << u"★"_s;
    }

    void textAndNotes()
    {
        QFETCH(QString, tool);
        QFETCH(QString, text);
        QFETCH(QString, kinds);
        QFETCH(QString, shown);
        const NativePrimitives primitives = project(tool, {{100, 200}}, {.text = text});
        // The fetched variable kinds hides the helper of the same name, so the call needs this.
        QCOMPARE(this->kinds(primitives), kinds);
        QCOMPARE(texts(primitives), QStringList{shown});
    }

    void placements()
    {
        // A signpost's box stands 1.3 × 14 + 28 px above its foot, joined by a line.
        const NativePrimitives signpost = project(u"signpost"_s, {{100, 200}});
        // 1.3 × 14 + 28 = 46.2, and 200 − 46.2 = 153.8.
        QCOMPARE(signpost[0].points(), (QList<QPointF>{{100, 200}, {100, 153.8}}));
        QCOMPARE(signpost[1].points()[0], QPointF(100, 153.8));
        // A one-anchor price note: the box 20 px right of and 36 px above the price.
        QCOMPARE(project(u"price_note"_s, {{100, 200}})[0].points()[0], QPointF(120, 164));
        // A note's box, and its pointer line ending on the box's nearest point.
        const NativePrimitives note = project(u"note"_s, {{100, 200}}, {.textSize = 10});
        // The box starts 12 px right of and 33 px above the anchor at (100, 200).
        QCOMPARE(note[0].points()[0], QPointF(112, 167));
        // The anchor lies left of and below the box, so the nearest point is the lower left
        // corner, at y 188.
        QCOMPARE(note[1].points(), (QList<QPointF>{{100, 200}, {112, 188}}));
        // A callout's box starts at its second anchor.
        const NativePrimitives callout = project(u"callout"_s, {{10, 20}, {50, 60}}, {.text = u"see"_s});
        QCOMPARE(callout[0].points()[0], QPointF(50, 60));
        QCOMPARE(texts(callout), QStringList{u"see"_s});
        // Too few anchors are refused with an error that names the tool and the number it needs.
        QCOMPARE(failure([] { project(u"callout"_s, {{10, 20}}); }), u"callout needs 2 anchors"_s);
        QCOMPARE(failure([] { project(u"measure"_s, {{10, 20}}); }), u"measure needs 2 anchors"_s);
        QCOMPARE(failure([] { project(u"long_position"_s, {{10, 20}, {10, 30}}); }), u"long_position needs 3 anchors"_s);
    }

    void positions()
    {
        // Identity prices: the stop at 95 lies above the entry on screen.
        const NativePrimitives zones = project(u"long_position"_s, {{10, 100}, {50, 95}, {60, 110}});
        // The two zones come first, then the entry line and the ratio label; the indexes below
        // rely on that order.
        QCOMPARE(kinds(zones), u"polygon,polygon,line,text"_s);
        // The stop anchor is at x 50, but both zones reach to the farthest anchor at 60, so they
        // have equal width.
        QCOMPARE(zones[0].points(), (QList<QPointF>{{10, 100}, {60, 100}, {60, 95}, {10, 95}}));
        QCOMPARE(zones[1].points(), (QList<QPointF>{{10, 100}, {60, 100}, {60, 110}, {10, 110}}));
        QVERIFY(zones[0].fill() && zones[1].fill());
        QCOMPARE(zones[2].points(), (QList<QPointF>{{10, 100}, {60, 100}}));
        // The target is 10 away and the stop 5, which gives 2.00.
        QCOMPARE(zones[3].text(), u"R:R 2.00"_s);

        const NativePrimitives narrow = project(u"short_position"_s, {{30, 100}, {10, 103}, {20, 94}});
        // Stop and target lie left of the entry at x 30. The zone is still given a width of 1 px
        // to the right, ending at 31.
        QCOMPARE(narrow[0].points()[1], QPointF(31, 100));
        QCOMPARE(narrow[3].text(), u"R:R 2.00"_s);

        const NativePrimitives invalid = project(u"long_position"_s, {{10, 100}, {50, 105}, {60, 110}}, {.text = u"x"_s});
        // A long with its stop at 105 above the entry at 100 does not throw when projected. One
        // message at the entry replaces the zones, and the drawing's own text is left out.
        QCOMPARE(kinds(invalid), u"text"_s);
        QCOMPARE(invalid[0].text(), u"Invalid setup: review entry, stop and target"_s);
        QCOMPARE(invalid[0].points()[0], QPointF(10, 100));
    }

    void measuring_data()
    {
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<QString>("label");
        // x counts seconds: 5,400 s is 1 h 30 min, and 1.5 on 100 is 1.50%.
        QTest::newRow("rise") << QPointF(0, 100) << QPointF(5400, 101.5) << u"Δ 1.500 (+1.50%)\n1 h 30 min"_s;
        // A change smaller than 1 gets six decimals instead of three; −0.25 / 62.5 is −0.40%.
        QTest::newRow("small fall") << QPointF(0, 62.5) << QPointF(60, 62.25) << u"Δ -0.250000 (-0.40%)\n1 min"_s;
        // A start at zero has no percentage, since the change would be divided by 0.
        QTest::newRow("from zero") << QPointF(0, 0) << QPointF(7200, 2) << u"Δ 2.000\n2 h"_s;
        // 0 / −5 is negative zero in floating point, yet the label must read +0.00%.
        QTest::newRow("flat below zero") << QPointF(0, -5) << QPointF(1, -5) << u"Δ 0.000000 (+0.00%)\n1 s"_s;
    }

    void measuring()
    {
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(QString, label);
        const NativePrimitives measure = project(u"measure"_s, {from, to}, {}, 10'000, 1000);
        QCOMPARE(kinds(measure), u"polygon,text"_s);
        QCOMPARE(measure[1].text(), label);
    }

    void ranges()
    {
        // The band is 24 px wide around the start's x, whatever the end's time.
        const NativePrimitives priceRange = project(u"price_range"_s, {{100, 200}, {300, 260}});
        // 100 − 12 = 88 and 100 + 12 = 112 give the sides. The end's x of 300 does not appear.
        QCOMPARE(priceRange[0].points(), (QList<QPointF>{{88, 200}, {112, 200}, {112, 260}, {88, 260}}));
        QCOMPARE(kinds(priceRange), u"polygon,line,line,line,line,line,line,text"_s);
        QCOMPARE(priceRange[1].points(), (QList<QPointF>{{100, 200}, {100, 260}}));
        // The second group of lines starts with the same segment as the first, drawn in the
        // opposite direction.
        QCOMPARE(priceRange[4].points(), (QList<QPointF>{{100, 260}, {100, 200}}));
        // The label stands 4 px right of the band's edge at 112, halfway between y 200 and 260.
        QCOMPARE(priceRange[7].points()[0], QPointF(116, 230));
        QCOMPARE(priceRange[7].text(), u"Δ 60.000 (+30.00%)"_s);

        const NativePrimitives dateRange = project(u"date_range"_s, {{0, 200}, {259'201, 300}}, {}, 300'000);
        QCOMPARE(dateRange[0].points(), (QList<QPointF>{{0, 188}, {259'201, 188}, {259'201, 212}, {0, 212}}));
        // 259,201 s is three days and one second; the odd second is dropped from the label.
        QCOMPARE(dateRange.last().text(), u"3 d"_s);
        // Centred in time, the label sits 4 px below the band, whose lower edge is 200 + 12 = 212.
        QCOMPARE(dateRange.last().points()[0], QPointF(259'201 / 2.0, 216));

        // Measuring tools are not text-bearing: their own text trails below the middle.
        const NativePrimitives labelled = project(u"date_and_price_range"_s, {{0, 100}, {60, 110}}, {.text = u"mine"_s});
        QCOMPARE(texts(labelled).last(), u"mine"_s);
    }
};

} // namespace

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included here,
// after the class.
VELK_TEST_GUILESS_MAIN(TestTextGeometry)
#include "test_text_geometry.moc"
