/*
 * Checks the pane that draws one study below the chart, and the painter behind it. The layout
 * tests feed a frame of study, bars and view settings to the painter and read back the points, the
 * range and the plot size; where the result is ink, they paint into a white image and probe its
 * pixels. The pane tests go through setInputs() instead, checking which study is shown, how a pick
 * is reported and when a repaint is counted. No window is shown, so everything is checked
 * synchronously.
 */
#include "workspace/ui/research/custom_velk_pane.h"
#include "tests/support/study_bars.h"
#include "tests/support/test_main.h"

#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using velk::Json;
using velk::ui::ProtectedStudyPane;
using velk::ui::StudyPaneFrame;
using velk::ui::StudyPanePainter;

namespace {

// Points at the bars' own times, so each sits on its candle's x.
Json studyOver(const velk::workspace::BarList& bars, const std::function<Json(qsizetype)>& value,
               const char* color = "#ff0000")
{
    // The callback returns Json rather than a number, so a test decides both the value and its
    // type for each bar index.
    Json values = Json::array();
    for (qsizetype index = 0; index < bars.size(); ++index) {
        values.push_back(Json{{"time", bars[index].time()}, {"value", value(index)}});
    }
    return Json{{"id", "rsi"}, {"name", "RSI"}, {"color", color}, {"values", values}};
}

// Painted on white, so any pixel that differs from white counts as ink in the tests below.
QImage painted(QSize size, const StudyPaneFrame& frame)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    StudyPanePainter::paint(painter, size, frame);
    return image;
}

} // namespace

class TestCustomVelkPane : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void picksTheSelectedStudyElseTheFirst()
    {
        // Held by shared pointer, as the pane takes it; the same list object serves the first two
        // calls.
        const auto studies = std::make_shared<const Json>(
            Json::array({Json{{"id", "a"}, {"name", "Alpha"}}, Json{{"id", "b"}, {"name", "Beta"}}}));
        ProtectedStudyPane pane;
        QString picked;
        pane.setInputs({studies, {}, 60, 0, false, u"b"_s, [&](const QString& id) { picked = id; }});
        QCOMPARE(pane.height(), ProtectedStudyPane::paneHeight);
        QCOMPARE(pane.shownStudy()["id"], "b");
        QCOMPARE(pane.picker()->currentText(), u"Beta"_s);

        // No study has this id, so the pane falls back to the first one and the picker follows.
        pane.setInputs({studies, {}, 60, 0, false, u"gone"_s, [&](const QString& id) { picked = id; }});
        QCOMPARE(pane.shownStudy()["id"], "a");
        QCOMPARE(pane.picker()->currentText(), u"Alpha"_s);
        // Emitted by hand because QComboBox sends activated() for a user's choice, not for a
        // change made in code. Index 1 is Beta, and the callback gets its id "b", not its name.
        Q_EMIT pane.picker()->activated(1);
        QCOMPARE(picked, u"b"_s);

        // With no study the pane hides and gives up its height, so it takes no room in a layout.
        pane.setInputs({std::make_shared<const Json>(Json::array()), {}, 60, 0, false, {}, {}});
        QVERIFY(pane.isHidden());
        QCOMPARE(pane.maximumHeight(), 0);
    }

    // The points beyond the plot (the future slots right of the newest bar)
    // take no part in the line nor in hi and lo.
    void keepsOnlyThePointsOnThePlot()
    {
        const velk::workspace::BarList bars = velk::testing::studyBars(40);
        Json study = studyOver(bars, [](qsizetype index) { return double(10 + index); });
        // Far right of the newest bar, beyond the plot.
        study["values"].push_back(Json{{"time", bars.last().time() + 60 * 400}, {"value", 1000}});
        // A time that is text gives the point no place on the x axis. Were it counted, its −1000
        // would pull lo far below the bars' values.
        study["values"].push_back(Json{{"time", "soon"}, {"value", -1000}});
        const StudyPaneFrame frame{study, bars, 30, 0, false};
        const QSize size(400, 112);
        const auto layout = StudyPanePainter::layout(size, frame);
        // 64 px on the right are kept for the price strip: 400 − 64 = 336.
        QCOMPARE(layout.plotWidth, 336.0);
        QVERIFY(!layout.points.isEmpty());
        for (const QPointF& point : layout.points) {
            QVERIFY(point.x() >= 0 && point.x() <= layout.plotWidth);
        }
        // The newest of the 40 bars has the value 10 + 39 = 49. The 1000 beyond the plot would
        // show up here if it were counted.
        QCOMPARE(layout.hi, 49.0);
        // Bar 0 has the value 10 and lies left of the plot at this setting, so the lowest value
        // shown must be higher.
        QVERIFY(layout.lo > 10);
        // The highest value sits on the top guide, the lowest kept on the bottom one.
        QCOMPARE(layout.points.last().y(), 8.0);
        // The plot gives up 20 px of the pane's height: 112 − 20 = 92.
        QCOMPARE(layout.plotHeight, 92.0);
    }

    // With hi equal to lo there is no range to scale by; the layout must still give a finite y,
    // and puts the points at 8.
    void flatValuesDrawOnTheTopGuide()
    {
        const velk::workspace::BarList bars = velk::testing::studyBars(40);
        const StudyPaneFrame frame{studyOver(bars, [](qsizetype) { return 5.0; }), bars, 30, 0, false};
        const QSize size(400, 112);
        const auto layout = StudyPanePainter::layout(size, frame);
        for (const QPointF& point : layout.points) {
            QCOMPARE(point.y(), 8.0);
        }
        const QImage image = painted(size, frame);
        // Halfway between the first and last points, so the probe stays clear of the line's ends.
        const int x = int(std::lround((layout.points.first().x() + layout.points.last().x()) / 2));
        // Tolerances instead of pure red, since smoothing may blend the line with what is behind
        // it.
        const QColor line = image.pixelColor(x, 8);
        QVERIFY2(line.red() > 200 && line.green() < 120 && line.blue() < 120, qPrintable(line.name()));
        // Nothing of the line below it.
        QCOMPARE(image.pixelColor(x, 40), QColor(Qt::white));
        // The price strip carries hi and lo: ink right of the plot, none of the line's red.
        bool ink = false;
        // Starts 4 px right of the plot, which ends at 400 − 64 = 336, so the line itself cannot
        // be taken for the label.
        for (int px = 340; px < 400 && !ink; ++px) {
            for (int py = 0; py < 16 && !ink; ++py) {
                ink = image.pixelColor(px, py) != QColor(Qt::white);
            }
        }
        QVERIFY(ink);
    }

    // 15 − 20 would make the plot height −5, so it is held at 1. The values 0 to 19 then span a
    // single pixel: the highest at y = 8, the lowest at 8 + 1 = 9.
    void aLowPaneKeepsAHeightOfOne()
    {
        const velk::workspace::BarList bars = velk::testing::studyBars(20);
        const StudyPaneFrame frame{studyOver(bars, [](qsizetype index) { return double(index); }), bars, 20, 0, true};
        const auto layout = StudyPanePainter::layout(QSize(300, 15), frame);
        QCOMPARE(layout.plotHeight, 1.0);
        QCOMPARE(layout.points.last().y(), 8.0);
        QCOMPARE(layout.points.first().y(), 9.0);
        // Nothing is compared here; painting at this size just has to get through.
        painted(QSize(300, 15), frame);
    }

    void withoutValuesSaysSo_data()
    {
        QTest::addColumn<QByteArray>("values");
        // An object in place of the list must not be read as a single point.
        QTest::newRow("not a list") << QByteArray(R"({"time": 1, "value": 2})");
        // The first entry has its time as text, the second has no value, so neither becomes a
        // point.
        QTest::newRow("no numbers") << QByteArray(R"([{"time": "1", "value": 2}, {"time": 1}])");
    }

    void withoutValuesSaysSo()
    {
        QFETCH(QByteArray, values);
        const velk::workspace::BarList bars = velk::testing::studyBars(20);
        // Neither name nor colour is given, so painting has to cope without them as well.
        Json study{{"id", "x"}, {"values", velk::models::decodeJson(values)}};
        const StudyPaneFrame frame{study, bars, 20, 0, false};
        QVERIFY(StudyPanePainter::layout(QSize(300, 112), frame).points.isEmpty());
        const QImage image = painted(QSize(300, 112), frame);
        // The sentence starts at x = 8, a little below the top.
        bool ink = false;
        for (int px = 8; px < 60 && !ink; ++px) {
            for (int py = 25; py < 38 && !ink; ++py) {
                ink = image.pixelColor(px, py) != QColor(Qt::white);
            }
        }
        QVERIFY(ink);
    }

    // The chart hands over its state on every repaint; the pane paints again
    // only when what it shows changed.
    void repaintsOnlyForANewIdentity()
    {
        const velk::workspace::BarList bars = velk::testing::studyBars(20);
        const auto studies = std::make_shared<const Json>(Json::array({studyOver(bars, [](qsizetype) { return 1.0; })}));
        ProtectedStudyPane pane;
        pane.setInputs({studies, bars, 20, 0, false, {}, {}});
        // The first inputs count as one repaint, which is the base for the counts below.
        QCOMPARE(pane.repaints(), 1);
        pane.setInputs({studies, bars, 20, 0, false, {}, {}});
        QCOMPARE(pane.repaints(), 1);
        // An equal copy is another list.
        pane.setInputs({std::make_shared<const Json>(*studies), bars, 20, 0, false, {}, {}});
        QCOMPARE(pane.repaints(), 2);
        const auto same = pane.repaints();
        // From here one input changes per call, so each step of one repaint belongs to that input:
        // the offset value, the flag, then the bars.
        pane.setInputs({studies, bars, 20, 2, false, {}, {}});
        QCOMPARE(pane.repaints(), same + 1);
        pane.setInputs({studies, bars, 20, 2, true, {}, {}});
        QCOMPARE(pane.repaints(), same + 2);
        // A freshly built bar list of the same length counts as new, while handing over the same
        // list again did not.
        pane.setInputs({studies, velk::testing::studyBars(20), 20, 2, true, {}, {}});
        QCOMPARE(pane.repaints(), same + 3);
    }
};

VELK_TEST_MAIN(TestCustomVelkPane)
#include "test_custom_velk_pane.moc"
