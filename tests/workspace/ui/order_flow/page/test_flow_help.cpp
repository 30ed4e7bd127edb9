/*
 * Checks the help's wording, its painted samples and the status and history texts, mostly without
 * a page: settings go into a FlowHelp, whose entries pair a kind with a text label and a sample
 * widget. The samples draw through FlowSamplePainter, which can be made and compared without a
 * widget, so its repaint rule and pictures are tested apart. A single test opens the whole page,
 * to see the help in its bottom sheet, and so resets and closes the fixture itself.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/ui/order_flow/page/studio_fixture.h"
#include "workspace/core/order_flow/series.h"
#include "workspace/ui/components/overlays/bottom_sheet.h"
#include "workspace/ui/order_flow/page/flow_help.h"
#include "workspace/ui/order_flow/page/flow_help_sheet.h"
#include "workspace/ui/order_flow/page/flow_page_texts.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QAbstractButton>
#include <QScrollBar>

using velk::Json;
using velk::order_flow::FlowHelp;
using velk::order_flow::FlowSamplePainter;
using velk::order_flow::FlowSeries;
using velk::order_flow::FlowSettings;
using namespace velk::testing::order_flow;

namespace {

QStringList helpKinds(const FlowHelp& help)
{
    QStringList kinds;
    for (const FlowHelp::Entry& entry : help.entries())
        kinds << entry.kind;
    return kinds;
}

// Paints the sample onto a cleared image. A new QImage holds undefined pixels, so without the fill
// two equal samples could compare as different.
QImage samplePicture(const FlowSamplePainter& painter)
{
    QImage image(FlowSamplePainter::width, FlowSamplePainter::height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter on(&image);
    painter.paint(on);
    return image;
}

class TestFlowHelp : public QObject {
    Q_OBJECT

    StudioFixture _s;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_s.start()); }

    void entriesFollowTheHuntView_data()
    {
        QTest::addColumn<bool>("hunt");
        QTest::addColumn<bool>("setups");
        QTest::addColumn<QStringList>("kinds");
        const QStringList always{QStringLiteral("heat"), QStringLiteral("wall"), QStringLiteral("bubble"),
                                 QStringLiteral("profile"), QStringLiteral("lines"), QStringLiteral("move")};
        // Setups count only while the hunt view is on: this row has them ticked and still gets the
        // plain list.
        QTest::newRow("no hunt") << false << true << always;
        QTest::newRow("hunt") << true << false
                              << QStringList{QStringLiteral("stops"), QStringLiteral("hunt"), QStringLiteral("lasting")} + always;
        QTest::newRow("hunt and setups")
            << true << true
            << QStringList{QStringLiteral("stops"), QStringLiteral("hunt"), QStringLiteral("lasting"), QStringLiteral("setup")}
                   + always;
    }
    void entriesFollowTheHuntView()
    {
        QFETCH(bool, hunt);
        QFETCH(bool, setups);
        QFETCH(QStringList, kinds);
        FlowSettings settings;
        settings.hunt = hunt;
        settings.setups = setups;
        FlowHelp help(settings, false);
        QCOMPARE(helpKinds(help), kinds);
        QCOMPARE(help.entries().last().text->text(),
                 QStringLiteral("Drag to move through time and price. Scroll to zoom, Shift and scroll to move in time. "
                                "Drag the price scale to stretch it, and double-click it to fit."));
    }

    void themeSwitchRewordsAndRepaints()
    {
        FlowSettings settings;
        settings.hunt = true;
        QWidget window;
        // The theme goes on the window before the help is made inside it, so the first wording is
        // the dark one; the first argument is true for dark.
        velk::ui::applyVelkTheme(&window, velk::ui::velkTheme(true, true));
        auto* help = new FlowHelp(settings, false, &window);
        // Searches afresh at each call, so checks after the theme switch see the entries as they
        // are then.
        const auto entry = [help](const QString& kind) {
            for (const FlowHelp::Entry& each : help->entries()) {
                if (each.kind == kind)
                    return each;
            }
            return FlowHelp::Entry{};
        };
        QVERIFY(entry(QStringLiteral("lasting")).text->text().startsWith(QStringLiteral("A light blue line")));
        QVERIFY(entry(QStringLiteral("heat")).text->text().contains(QStringLiteral("bright amber and white means")));
        const int repaints = entry(QStringLiteral("heat")).sample->repaints();
        velk::ui::applyVelkTheme(&window, velk::ui::velkTheme(false, true));
        QCoreApplication::processEvents();
        QVERIFY(entry(QStringLiteral("lasting")).text->text().startsWith(QStringLiteral("A dark blue line")));
        QVERIFY(entry(QStringLiteral("heat")).text->text().contains(QStringLiteral("bright dark blue means")));
        // One theme change means one repaint: neither a skipped nor a doubled one passes.
        QCOMPARE(entry(QStringLiteral("heat")).sample->repaints(), repaints + 1);
        QVERIFY(!entry(QStringLiteral("heat")).sample->painter().dark());
    }

    void samplesRepaintOnlyWhenTheyLookDifferent()
    {
        const QColor buy = QColor::fromRgba(0xFF26B9A4);
        const QColor sell = QColor::fromRgba(0xFFEE7286);
        const FlowSamplePainter base(QStringLiteral("bubble"), true, buy, sell, Qt::white);
        // From here on a single argument differs from base at a time. The last colour does not
        // count for a bubble, so it asks for no repaint; the kind, the ground and both trade
        // colours do.
        QVERIFY(!FlowSamplePainter(QStringLiteral("bubble"), true, buy, sell, Qt::black).shouldRepaint(base));
        QVERIFY(FlowSamplePainter(QStringLiteral("wall"), true, buy, sell, Qt::white).shouldRepaint(base));
        QVERIFY(FlowSamplePainter(QStringLiteral("bubble"), false, buy, sell, Qt::white).shouldRepaint(base));
        QVERIFY(FlowSamplePainter(QStringLiteral("bubble"), true, sell, sell, Qt::white).shouldRepaint(base));
        QVERIFY(FlowSamplePainter(QStringLiteral("bubble"), true, buy, buy, Qt::white).shouldRepaint(base));
        // Every kind draws on its ground; the heat sample is the palette's.
        const QImage dark = samplePicture(FlowSamplePainter(QStringLiteral("heat"), true, buy, sell, Qt::white));
        const QImage light = samplePicture(FlowSamplePainter(QStringLiteral("heat"), false, buy, sell, Qt::black));
        QVERIFY(dark != light);
        // A kind the painter does not know gets the same picture as "move".
        QCOMPARE(samplePicture(FlowSamplePainter(QStringLiteral("unknown"), true, buy, sell, Qt::white)),
                 samplePicture(FlowSamplePainter(QStringLiteral("move"), true, buy, sell, Qt::white)));
    }

    void historyLineTellsTheCoverage()
    {
        const qint64 t2 = 1709251199000;
        FlowSeries series;
        series.protocol = 2;
        series.coverage = Json{{"tradesFrom", t2}, {"candlesFrom", t2}, {"heatFrom", "soon"}};
        // The time is 29 Feb 2024 23:59:59 UTC. Trades show it to the minute, with the seconds cut
        // rather than rounded, candles show the day, and the text in heatFrom is no time, so it is
        // left out.
        QCOMPARE(velk::order_flow::flowHistoryLine(series, QStringLiteral("UTC")),
                 std::optional<QString>(QStringLiteral("History: Footprint from 29 Feb 23:59 · candles from 29 Feb")));
        series.coverage = Json{{"heatFrom", "soon"}};
        // With nothing usable left there is no line at all, not one with an empty list.
        QCOMPARE(velk::order_flow::flowHistoryLine(series, QStringLiteral("UTC")), std::nullopt);
        series.protocol = 1;
        series.coverage = Json{{"tradesFrom", t2}};
        // Protocol 1 gets no line, though its tradesFrom would do for protocol 2.
        QCOMPARE(velk::order_flow::flowHistoryLine(series, QStringLiteral("UTC")), std::nullopt);
    }

    void statusTexts_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("colour");
        QTest::newRow("simulated") << "simulated" << "SIMULATED" << 0xFF8157C8u;
        QTest::newRow("recorded") << "recorded" << "Recorded" << 0xFFFF9800u;
        QTest::newRow("region") << "region" << "Unavailable in this region" << 0xFFFF9800u;
        QTest::newRow("stale") << "stale" << "Waiting for fresh market data" << 0xFFFF9800u;
        QTest::newRow("reconnecting") << "reconnecting" << "Gold market data is reconnecting" << 0xFFFF9800u;
        QTest::newRow("synchronizing") << "synchronizing" << "Synchronizing depth" << 0xFFFF9800u;
        // loading and error have no wording of their own: the state's name comes back as the text.
        QTest::newRow("loading") << "loading" << "loading" << 0xFFFF9800u;
        QTest::newRow("error") << "error" << "error" << 0xFFFF9800u;
    }
    void statusTexts()
    {
        QFETCH(QString, state);
        QFETCH(QString, text);
        QFETCH(quint32, colour);
        QCOMPARE(velk::order_flow::flowStatusText(state), std::optional<QString>(text));
        QCOMPARE(velk::order_flow::flowStatusColour(state), QColor::fromRgba(colour));
        // A live state yields no text, which the caller can tell from an empty one.
        QCOMPARE(velk::order_flow::flowStatusText(QStringLiteral("live")), std::nullopt);
    }

    void helpSheetShowsTheHistoryAndScrollsInASmallWindow()
    {
        _s.reset();
        auto* page = _s.open(1000, 600);
        QVERIFY(_s.socket());
        // The series is filled in by hand, with no data fed, and before the click that opens the
        // sheet and reads it.
        page->controller()->series.protocol = 2;
        page->controller()->series.coverage = Json{{"tradesFrom", 1709251199000}};
        page->controller()->settings.timezone = QStringLiteral("UTC");
        page->findChild<QAbstractButton*>(QStringLiteral("flow-help"))->click();
        velk::ui::VelkBottomSheet* sheet = nullptr;
        // The search runs again at each retry. The inner brackets matter: without them && would
        // bind before the assignment.
        QTRY_VERIFY((sheet = _s.window->findChild<velk::ui::VelkBottomSheet*>()) && sheet->isVisible());
        QCOMPARE(sheet->options().key, QStringLiteral("flow-help-sheet"));
        QTRY_VERIFY(sheet->panel()->height() > 0);
        // Of a window 600 px high the panel takes at most 528, so the help has to scroll, which
        // the next check confirms.
        QVERIFY(sheet->panel()->height() <= 528);
        QTRY_VERIFY(sheet->scrollArea()->verticalScrollBar()->maximum() > 0);
        auto* history = sheet->findChild<QLabel*>(QStringLiteral("flow-history-line"));
        QVERIFY(history);
        QCOMPARE(history->text(), QStringLiteral("History: Footprint from 29 Feb 23:59"));
        // The column keeps to 640 px in a wide window.
        QVERIFY(sheet->findChild<velk::order_flow::FlowHelp*>()->width() <= 640);
        // Weak, since a closed sheet may delete itself; gone and finished both count as closed.
        QPointer<velk::ui::VelkBottomSheet> held(sheet);
        sheet->findChild<QAbstractButton*>(QStringLiteral("flow-help-back"))->click();
        QTRY_VERIFY(!held || held->hasFinished());
        _s.close();
    }

    // Without a history line the button follows the entries.
    void noHistoryLineWithoutCoverage()
    {
        FlowSettings settings;
        std::unique_ptr<QWidget> content(velk::order_flow::flowHelpContent(settings, std::nullopt, {}));
        QVERIFY(!content->findChild<QLabel*>(QStringLiteral("flow-history-line")));
        QVERIFY(content->findChild<QAbstractButton*>(QStringLiteral("flow-help-back")));
    }
};

} // namespace

// The .moc included below belongs to the Q_OBJECT class defined in this .cpp; without it the
// class's meta-object code would be missing and the test would not link.
VELK_TEST_MAIN(TestFlowHelp)

#include "test_flow_help.moc"
