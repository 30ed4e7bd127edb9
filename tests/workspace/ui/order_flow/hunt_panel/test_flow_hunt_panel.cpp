/*
 * Checks the hunt panel at two levels: the functions that turn a study into words, and the live
 * widget fed by a stream. The first group builds studies, zones and setups by hand and compares
 * the resulting texts, so no stream has to be open. The second opens the stream, puts a panel on
 * its controller, sends snapshots and then inspects child widgets by object name. The stream
 * service starts once for the class and the stream is closed after each test. Prices are whole
 * ticks of 0.01 throughout, so 234,500 reads 2345.00.
 */
#include "tests/support/order_flow_stream.h"
#include "tests/support/test_main.h"
#include "workspace/ui/order_flow/flow_text.h"
#include "workspace/ui/order_flow/formats/flow_formats.h"
#include "workspace/ui/order_flow/hunt_panel/hunt_look.h"
#include "workspace/ui/order_flow/hunt_panel/hunt_panel.h"
#include "workspace/ui/theme/theme.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <cmath>

using velk::Json;
using velk::order_flow::FlowHuntLook;
using velk::order_flow::FlowHuntPanel;
using velk::order_flow::FlowHuntRules;
using velk::order_flow::FlowHuntStudy;
using velk::order_flow::FlowSetup;
using velk::order_flow::FlowStopZone;
using velk::order_flow::FlowText;
using velk::order_flow::FlowZoneArea;
using velk::testing::spinUntil;
using namespace velk::testing::order_flow;
using State = FlowStopZone::State;

namespace {

// The newest bar of a wave starts here, while the bars of a hand-made study start here and run
// forward.
constexpr qint64 huntPanelAt = 1'767'225'660'000;

// A study of `count` 5-second bars closing at 2345.00, for hand-set zones.
std::shared_ptr<FlowHuntStudy> huntPanelStudy(int count = 20)
{
    auto study = std::make_shared<FlowHuntStudy>();
    for (int i = 0; i < count; ++i) {
        velk::order_flow::FlowBar bar;
        bar.at = huntPanelAt + i * 5000;
        // Flat bars keep the arithmetic plain: distances are measured from a last close of
        // 234,500.
        bar.open = bar.high = bar.low = bar.close = 234'500;
        study->bars.push_back(std::make_shared<const velk::order_flow::FlowBar>(bar));
    }
    study->rules = FlowHuntRules::forTimeframe(5000);
    // How far the stops reach past their level, in ticks: 85 turns a level of 2345.60 into a band
    // up to 2346.45.
    study->fullDepth = 85;
    return study;
}

// The look shares the study with the caller, so a test that keeps its own pointer can go on
// changing the study the look reads.
FlowHuntLook huntPanelLook(std::shared_ptr<FlowHuntStudy> study)
{
    FlowHuntLook look;
    look.study = std::move(study);
    look.timeframe = 5000;
    // Quantities divide by this to give XAU: 4,000 becomes 4.
    look.units = 1000;
    return look;
}

// The zone is taken in bar 10 whatever its state. With backAt 12 the way back spans bars 10 to 12,
// three bars or 15 s. The 85 ticks beyond show as +0.85.
FlowStopZone huntPanelZone(bool high, double price, State state, std::optional<int> backAt = std::nullopt)
{
    FlowStopZone zone;
    zone.high = high;
    zone.price = price;
    zone.swings = {2};
    zone.state = state;
    zone.takenAt = 10;
    zone.backAt = backAt;
    zone.beyond = 85;
    zone.burst = 3.2;
    return zone;
}

// A sell at 2345.00 that risks 100 ticks. The targets lie 100 and 250 ticks below the entry, which
// makes them 1.0R and 2.5R.
FlowSetup huntPanelSetup(const char* state)
{
    FlowSetup setup;
    setup.sell = true;
    setup.entry = 234'500;
    setup.stop = 234'600;
    setup.targets = {234'400, 234'250};
    setup.state = QString::fromLatin1(state);
    return setup;
}

// 5-second bars waving ±3.00 around 2000.00 every 16 bars: swing highs and
// lows for the study.
Json huntPanelWave(int count, bool rising = false)
{
    Json bars = Json::array();
    for (int i = 0; i < count; ++i) {
        // The rising form climbs 0.40 a bar and never turns, so it leaves no swing low behind. In
        // the wave, bar 4 sits on the crest: the sine is 1 and the close is 200,300.
        const double close = rising ? 200'000 + i * 40 : std::round(200'000 + 300 * std::sin(i * M_PI / 8));
        // Each bar opens at the close of the bar before it, so the series has no gaps.
        const double open = rising ? close - 40 : std::round(200'000 + 300 * std::sin((i - 1) * M_PI / 8));
        bars.push_back(v2Bar(huntPanelAt - (count - 1 - i) * 5000,
                             Json{{"open", open},
                                  {"close", close},
                                  {"high", std::max(open, close) + 20},
                                  {"low", std::min(open, close) - 20},
                                  {"buy", 900 + i},
                                  {"sell", 700}}));
    }
    // The start passed here must match the first bar in the list, count - 1 bars before the
    // newest.
    return v2Data(huntPanelAt, 5000, huntPanelAt - (count - 1) * 5000, bars, Json{{"bookReady", true}});
}

// Looks below root, not at root itself. A missing widget, or one that is neither a FlowText nor a
// QLabel, gives an empty string, so a mistyped key shows up as a failed comparison and not as a
// crash.
QString huntPanelText(QWidget* root, const QString& key)
{
    QWidget* found = root->findChild<QWidget*>(key);
    if (auto* text = qobject_cast<FlowText*>(found)) {
        return text->text();
    }
    if (auto* label = qobject_cast<QLabel*>(found)) {
        return label->text();
    }
    return {};
}

// Hidden widgets are included, and so are replaced ones still waiting for deletion. Deliver the
// deferred deletes before checking that a text is gone.
QStringList huntPanelTexts(QWidget* root)
{
    QStringList texts;
    for (FlowText* text : root->findChildren<FlowText*>()) {
        texts.append(text->text());
    }
    for (QLabel* label : root->findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    return texts;
}

} // namespace

// QtTest calls initTestCase once, then cleanup after each test, including those that never opened
// the stream. A test that needs the controller has to call open itself.
class TestFlowHuntPanel : public QObject {
    Q_OBJECT

    FlowStream _stream;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_stream.startService()); }
    void cleanup() { _stream.close(); }
    void cleanupTestCase() { _stream.f.api.reset(); }

    void formats()
    {
        FlowHuntLook look = huntPanelLook(huntPanelStudy());
        // Rounds to the whole tick first: 234,559.6 becomes 234,560.
        QCOMPARE(look.price(234'559.6), QStringLiteral("2345.60"));
        // The minus is the typographic sign U+2212, not a hyphen, and zero counts as positive.
        QCOMPARE(look.move(-125), QStringLiteral("\u22121.25"));
        QCOMPARE(look.move(0), QStringLiteral("+0.00"));
        // Measured from the study's last close: 234,560 - 234,500 is 60 ticks.
        QCOMPARE(look.away(234'560), QStringLiteral("+0.60"));
        QCOMPARE(look.xau(2'499), QStringLiteral("2"));
        QCOMPARE(look.lasted(17), QStringLiteral("85 s"));
        // 20 bars are 100 s, which rounds to 2 min.
        QCOMPARE(look.lasted(20), QStringLiteral("2 min"));
        QCOMPARE(look.side(huntPanelZone(true, 234'560, State::hunting)), QStringLiteral("Buy stops above 2345.60"));
        // Drops the leading digits that a band's upper end would only repeat.
        QCOMPARE(velk::order_flow::flowTail(QStringLiteral("2346.45")), QStringLiteral("46.45"));
        QCOMPARE(FlowHuntLook::amberOf(false), QColor(0xA7, 0x7F, 0x35));
        QCOMPARE(FlowHuntLook::amberOf(true), QColor(0xE8, 0xB0, 0x4A));
    }

    void stepsOfAHunt_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<double>("burst");
        QTest::addColumn<int>("backAt");
        QTest::addColumn<int>("bars");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("done");
        // The column holds plain ints, so -1 stands for a zone that has not come back and is
        // turned into nullopt in the test.
        const auto none = -1;
        // The text rounds 1.49 to 1.5× but the step stays open, because the limit is tested on the
        // unrounded burst. The next row shows that exactly 1.5 is enough.
        QTest::newRow("taken, burst under 1.5")
            << int(State::hunting) << 1.49 << none << 20
            << QStringList{QStringLiteral("+0.85"), QStringLiteral("1.5\u00D7 usual"), QStringLiteral("waiting"), QStringLiteral("waiting"), QStringLiteral("no")} << QStringLiteral("10000");
        QTest::newRow("taken, burst 1.5") << int(State::hunting) << 1.5 << none << 20
                                         << QStringList{QStringLiteral("+0.85"), QStringLiteral("1.5\u00D7 usual"), QStringLiteral("waiting"), QStringLiteral("waiting"), QStringLiteral("no")}
                                         << QStringLiteral("11000");
        // Back inside in bar 12 of 15: two bars later at 5 s.
        QTest::newRow("back inside") << int(State::rejected) << 3.2 << 12 << 15
                                     << QStringList{QStringLiteral("+0.85"), QStringLiteral("3.2\u00D7 usual"), QStringLiteral("in 15 s"), QStringLiteral("10 s of 15 s"), QStringLiteral("no")}
                                     << QStringLiteral("11100");
        // Settled in bar 15 after coming back in bar 12: three bars of 5 s make the 15 s shown,
        // and the fourth step is done.
        QTest::newRow("complete") << int(State::complete) << 3.2 << 12 << 20
                                  << QStringList{QStringLiteral("+0.85"), QStringLiteral("3.2\u00D7 usual"), QStringLiteral("in 15 s"), QStringLiteral("15 s"), QStringLiteral("no")}
                                  << QStringLiteral("11110");
    }

    void stepsOfAHunt()
    {
        QFETCH(int, state);
        QFETCH(double, burst);
        QFETCH(int, backAt);
        QFETCH(int, bars);
        QFETCH(QStringList, values);
        QFETCH(QString, done);
        FlowHuntLook look = huntPanelLook(huntPanelStudy(bars));
        // The state travels through the table as an int and is cast back here.
        FlowStopZone zone = huntPanelZone(true, 234'560, State(state),
                                          backAt < 0 ? std::nullopt : std::optional<int>(backAt));
        zone.burst = burst;
        // Only a complete zone gets a settling bar. The row for a zone just back inside counts up
        // to the study's last bar instead.
        if (zone.state == State::complete) {
            zone.settledAt = 15;
        }
        const auto steps = velk::order_flow::flowHuntSteps(zone, std::nullopt, look);
        QStringList shown;
        QString flags;
        // The flags join into one string in step order, so 11100 means the first three steps are
        // done.
        for (const auto& step : steps) {
            shown.append(step.value);
            flags.append(step.done ? QLatin1Char('1') : QLatin1Char('0'));
        }
        QCOMPARE(shown, values);
        QCOMPARE(flags, done);

        // The same zone with an area around it: only the fifth step is looked at, since that is
        // where the area shows. 900 seconds reads as M15.
        FlowZoneArea area;
        area.demand = false;
        area.timeframeSeconds = 900;
        const auto inArea = velk::order_flow::flowHuntSteps(zone, area, look);
        QCOMPARE(inArea[4].value, QStringLiteral("supply M15"));
        QVERIFY(inArea[4].done);
        // Without a zone the steps are still listed, with a dash for a value and none done.
        const auto nothing = velk::order_flow::flowHuntSteps(std::nullopt, std::nullopt, look);
        for (const auto& step : nothing) {
            QCOMPARE(step.value, QStringLiteral("\u2014"));
            QVERIFY(!step.done);
        }
    }

    void setupWords()
    {
        auto study = huntPanelStudy();
        study->setups = {huntPanelSetup("target 1"), huntPanelSetup("stopped"), huntPanelSetup("open")};
        study->lastSetup = study->setups.back();
        // The open last setup is not counted.
        QCOMPARE(velk::order_flow::flowSetupTally(*study),
                 QStringLiteral("Setups on this chart: 2 \u00B7 reached a target 1 \u00B7 stopped 1"));
        study->setups.back().state = QStringLiteral("ran out");
        // lastSetup holds a copy, so the state changed in the list has to be copied over again.
        study->lastSetup = study->setups.back();
        // A setup that ran out of time raises the total but neither of the two counts, so 3 is
        // more than 1 + 1.
        QCOMPARE(velk::order_flow::flowSetupTally(*study),
                 QStringLiteral("Setups on this chart: 3 \u00B7 reached a target 1 \u00B7 stopped 1"));
        QCOMPARE(velk::order_flow::flowSetupStateText(*study->lastSetup), QStringLiteral("Ran out of time"));
        study->setups.clear();
        study->lastSetup.reset();
        QCOMPARE(velk::order_flow::flowSetupTally(*study), QStringLiteral("No earlier setup on this chart."));

        const FlowHuntLook look = huntPanelLook(study);
        // The lines run entry, stop, then the targets. The sign tells gain from loss, not the
        // price's direction: for this sell the stop lies 100 ticks above the entry and reads
        // −1.00, while the targets below it read as plus.
        const auto lines = velk::order_flow::flowSetupLines(huntPanelSetup("open"), look);
        QCOMPARE(lines[0].detail, QString());
        QCOMPARE(lines[1].detail, QStringLiteral("\u22121.00"));
        QCOMPARE(lines[2].detail, QStringLiteral("+1.00 \u00B7 1.0R"));
        QCOMPARE(lines[3].detail, QStringLiteral("+2.50 \u00B7 2.5R"));
        // A setup whose stop sits at its entry gives no multiple rather than an endless one.
        FlowSetup flat = huntPanelSetup("open");
        flat.stop = flat.entry;
        QCOMPARE(velk::order_flow::flowSetupLines(flat, look)[2].detail, QStringLiteral("+1.00"));

        FlowSetup why = huntPanelSetup("open");
        why.zone = huntPanelZone(true, 234'560, State::complete);
        why.area.top = 235'000;
        why.area.bottom = 234'400;
        why.area.timeframeSeconds = 900;
        velk::order_flow::FlowBubble trigger;
        trigger.quantity = 4'000;
        why.trigger = trigger;
        // The sentence draws on several sources: the level and burst from the zone, the price
        // range from the area, and the size from the trigger, 4,000 / 1,000 = 4 XAU. The last line
        // is the tally of the study, which was emptied above.
        QCOMPARE(velk::order_flow::flowSetupWhy(why, *study, look),
                 QStringLiteral("Why: buy stops at 2345.60 were taken inside the supply M15 zone (2344.00 to "
                                "2350.00), burst 3.2\u00D7 usual, and price closed back under the level. A sell of 4 "
                                "XAU followed. Target 1 is as far as the stop; the stop then moves to the entry.\n"
                                "No earlier setup on this chart."));
    }

    void stopZoneCellsAndLog()
    {
        auto study = huntPanelStudy();
        const FlowHuntLook look = huntPanelLook(study);
        const FlowStopZone high = huntPanelZone(true, 234'560, State::resting);
        // The band runs away from the market: 234,560 + 85 = 234,645 for a high, 234,560 - 85 =
        // 234,475 for a low. The last argument set to false leaves the level alone.
        QCOMPARE(velk::order_flow::flowStopsCell(high, look, true), QStringLiteral("2345.60\u201346.45"));
        QCOMPARE(velk::order_flow::flowStopsCell(high, look, false), QStringLiteral("2345.60"));
        QCOMPARE(velk::order_flow::flowStopsCell(huntPanelZone(false, 234'560, State::resting), look, true),
                 QStringLiteral("2345.60\u201344.75"));
        // Weights are thousands, rounded, and never below 1, so a side without stops keeps a
        // sliver of the bar: 5,400 gives 5, 2,600 gives 3 and 0 gives 1.
        QCOMPARE(velk::order_flow::flowStopBarWeights(0, 5'400), std::make_pair(1, 5));
        QCOMPARE(velk::order_flow::flowStopBarWeights(2'600, 0), std::make_pair(3, 1));

        for (int i = 0; i < 10; ++i) {
            // Multiples of three are broken and the rest complete, so the log has to merge two
            // lists whose bars interleave.
            FlowStopZone zone = huntPanelZone(i % 2 == 0, 234'000 + i, i % 3 ? State::complete : State::broken);
            zone.takenAt = i;
            (zone.state == State::complete ? study->complete : study->broken).push_back(zone);
        }
        study->hunting = huntPanelZone(true, 236'000, State::hunting);
        // Ties with the complete zone taken in bar 4.
        study->hunting->takenAt = 4;
        const auto log = velk::order_flow::flowHuntLog(*study);
        QCOMPARE(int(log.size()), 8);
        QList<int> taken;
        for (const FlowStopZone& zone : log) {
            taken.append(*zone.takenAt);
        }
        // Newest first and cut to eight of the eleven zones, so bars 2, 1 and 0 drop out. Both
        // zones of bar 4 stay: the log does not merge equal bars.
        QCOMPARE(taken, (QList<int>{9, 8, 7, 6, 5, 4, 4, 3}));
    }

    void followsTheController()
    {
        QVERIFY(_stream.open());
        QWidget window;
        velk::ui::applyVelkTheme(&window, velk::ui::velkTheme(false, true));
        QList<double> prices;
        // The window owns the panel and dies at the end of this test, before cleanup closes the
        // stream, so the panel does not outlive the controller it reads.
        auto* panel = new FlowHuntPanel(_stream.controller.get(), [&](double p) { prices.append(p); }, &window);
        // The window has no layout, so the panel needs its own resize here and at the later size
        // changes.
        window.resize(320, 420);
        panel->resize(320, 420);
        window.show();
        // Before the first message the panel is empty.
        QVERIFY(!panel->list()->isVisibleTo(&window));
        QVERIFY(!panel->findChild<QLabel*>(QStringLiteral("flow-hunt-empty"))->isVisibleTo(&window));

        // Eight bars are half a wave, too few for the list: the panel shows its empty notice
        // instead.
        QVERIFY(_stream.send(snapshot(2, 1, huntPanelWave(8))));
        QVERIFY(panel->findChild<QLabel*>(QStringLiteral("flow-hunt-empty"))->isVisibleTo(&window));
        QVERIFY(!panel->list()->isVisibleTo(&window));

        // Eighty bars hold five full waves, enough swings for zones above the price.
        QVERIFY(_stream.send(snapshot(2, 2, huntPanelWave(80))));
        QVERIFY(panel->list()->isVisibleTo(&window));
        QCOMPARE(panel->list()->objectName(), QStringLiteral("flow-hunt-panel"));
        // The panel reads the controller's cached study, never one of its own.
        QCOMPARE(panel->shownStudy(), _stream.controller->hunt().get());
        const FlowHuntStudy& study = *panel->shownStudy();
        QVERIFY(!study.above.empty());
        // Copied, because the study it comes from may be replaced by the update sent further down.
        const FlowStopZone top = study.above.front();
        // Rows are named by side and price rounded to the whole tick. The click below still hands
        // on the unrounded price.
        const QString key = QStringLiteral("flow-stop-zone-above-%1").arg(qint64(std::llround(top.price)));
        QWidget* row = panel->findChild<QWidget*>(key);
        QVERIFY2(row, qPrintable(key));
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(prices, QList<double>{top.price});
        QVERIFY(huntPanelTexts(panel).contains(QStringLiteral("STOPS SIT")));

        // The scroll position survives a tick, and the list is the same one.
        window.resize(320, 200);
        panel->resize(320, 200);
        // Lets the new size reach the scroll area before its range is read.
        QCoreApplication::processEvents();
        QScrollArea* list = panel->list();
        // A scroll bar clamps its value to its range, so a shorter list would make the check for
        // 60 below meaningless.
        QVERIFY(list->verticalScrollBar()->maximum() > 60);
        list->verticalScrollBar()->setValue(60);
        // One second on, with no bars in it. The start still lies 79 bars back, matching the 80
        // bars of the snapshot.
        QVERIFY(_stream.send(update(2, 3, 2, v2Data(huntPanelAt + 1000, 5000, huntPanelAt - 79 * 5000, Json::array()))));
        QVERIFY(panel->list()->isVisible());
        QCOMPARE(panel->list(), list);
        QCOMPARE(list->verticalScrollBar()->value(), 60);

        // Narrow, the table shows the level alone.
        panel->resize(260, 200);
        // Widgets given to deleteLater stay children until this event is delivered, and the old
        // heading would still be found.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(huntPanelTexts(panel).contains(QStringLiteral("LEVEL")));
        QVERIFY(!huntPanelTexts(panel).contains(QStringLiteral("STOPS SIT")));
        // The narrow table may have new rows, so the row is looked up by name again and the
        // earlier pointer is not used.
        const QString narrow = QStringLiteral("flow-stop-zone-above-%1").arg(qint64(std::llround(top.price)));
        QVERIFY(panel->findChild<QWidget*>(narrow));
        const QList<FlowText*> cells = panel->findChild<QWidget*>(narrow)->findChildren<FlowText*>();
        // The expected text is formatted from the controller's current message, so it follows the
        // tick size given there.
        QVERIFY(std::any_of(cells.begin(), cells.end(), [&](FlowText* text) {
            return text->text() == velk::order_flow::flowPrice(std::round(top.price), &*_stream.controller->message());
        }));
    }

    void aSideWithoutZones()
    {
        QVERIFY(_stream.open());
        QWidget window;
        velk::ui::applyVelkTheme(&window, velk::ui::velkTheme(true, true));
        QList<double> prices;
        auto* panel = new FlowHuntPanel(_stream.controller.get(), [&](double p) { prices.append(p); }, &window);
        panel->resize(300, 600);
        window.show();
        QVERIFY(_stream.send(snapshot(2, 1, huntPanelWave(40, true))));
        const FlowHuntStudy& study = *panel->shownStudy();
        // Bars are present, so the empty side below comes from the prices and not from a missing
        // study.
        QVERIFY(!study.bars.empty());
        QVERIFY(study.below.empty());
        QWidget* below = panel->findChild<QWidget*>(QStringLiteral("flow-hunt-nearest-below"));
        // The search starts at the cell, which keeps it to the price of this side.
        QCOMPARE(huntPanelText(below, QStringLiteral("price")), QStringLiteral("\u2014"));
        // Both captions whole in the two cells of a panel this wide: they wrap.
        for (const char* key : {"flow-hunt-nearest-above", "flow-hunt-nearest-below"}) {
            auto* caption = panel->findChild<QWidget*>(QLatin1String(key))->findChild<QLabel*>(QStringLiteral("caption"));
            QVERIFY(caption && caption->wordWrap());
            QVERIFY(caption->text().startsWith(QStringLiteral("Nearest stops ")));
            // The caption has no width until the layout has run, so this waits for it before
            // measuring.
            QTRY_VERIFY(caption->width() > 0);
            // The height of 1000 leaves room for as many lines as the wrapped text needs at the
            // real width, and the result is then held against the label's own size.
            const QRect needed = caption->fontMetrics().boundingRect(QRect(0, 0, caption->width(), 1000),
                                                                     Qt::TextWordWrap, caption->text());
            QVERIFY(needed.width() <= caption->width());
            QVERIFY(needed.height() <= caption->height());
        }
        // The cell has no price to offer, so a click must not reach the callback.
        QTest::mouseClick(below, Qt::LeftButton);
        QVERIFY(prices.isEmpty());
        // The total is rich text, so the zero is matched between its tags. This also rules out a
        // match inside a larger number such as 10.
        QVERIFY(huntPanelText(panel, QStringLiteral("flow-stop-total-below")).contains(QStringLiteral(">0<")));
        // The second weight belongs to the side below: it has no stops yet keeps the minimum of 1.
        QCOMPARE(panel->findChild<QWidget*>(QStringLiteral("flow-stop-bar"))->property("weights").toList().at(1),
                 QVariant(1));
        QCOMPARE(huntPanelText(panel, QStringLiteral("flow-hunt-state")), QStringLiteral("No hunt right now"));
        QVERIFY(huntPanelTexts(panel).contains(QStringLiteral("No zone has been taken on this chart yet.")));
        // Setups are on by default: the section says there is none.
        QCOMPARE(huntPanelText(panel, QStringLiteral("flow-hunt-setup")), QStringLiteral("No setup right now."));
        _stream.controller->settings.setups = false;
        // Changing the setting alone tells the panel nothing; this call makes it rebuild. The
        // deferred deletes must then run before the section can be missed.
        _stream.controller->markChanged(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!panel->findChild<QWidget*>(QStringLiteral("flow-hunt-setup")));
    }
};

// These tests create widgets, which need a full GUI application, unlike the plain text checks of
// the formats.
VELK_TEST_MAIN(TestFlowHuntPanel)
#include "test_flow_hunt_panel.moc"
