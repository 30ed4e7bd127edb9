/*
 * Checks the key levels list, the big trades list and the side panel that puts them behind tabs.
 * The helper functions for distances, scroll offsets, colours and labels are tested with plain
 * numbers; the panel tests open a stream, build the widget on its controller, send a snapshot and
 * read back rows, visibility, painted pixels and the values passed to callbacks. The bars close at
 * one fixed price, so the last price is known in advance. The window is a member of the class so
 * that cleanup() can drop it before the stream is closed.
 */
#include "tests/support/order_flow_stream.h"
#include "tests/support/test_main.h"
#include "workspace/ui/order_flow/flow_text.h"
#include "workspace/ui/order_flow/formats/flow_formats.h"
#include "workspace/ui/order_flow/hunt_panel/hunt_panel.h"
#include "workspace/ui/order_flow/panels/flow_book_panels.h"
#include "workspace/ui/order_flow/panels/flow_level_panels.h"
#include "workspace/ui/order_flow/panels/flow_panel_parts.h"
#include "workspace/ui/order_flow/panels/flow_side_panel.h"
#include "workspace/ui/theme/theme.h"

#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

using velk::Json;
using velk::order_flow::FlowBigTrade;
using velk::order_flow::FlowBigTradesPanel;
using velk::order_flow::FlowKeyLevel;
using velk::order_flow::FlowKeyLevelsPanel;
using velk::order_flow::FlowSidePanel;
using velk::order_flow::FlowText;
using namespace velk::testing::order_flow;

namespace {

// One minute past midnight UTC in milliseconds, so going back a whole day keeps the clock time but
// changes the date.
constexpr qint64 levelPanelAt = 1'767'225'660'000;

Json levelPanelMessage()
{
    return Json{{"instrument", Json{{"tickSize", "0.01"}, {"quantityStep", "0.001"}}}};
}

// Ten 5-second bars closing at 2345.00; the newest carries `bubbles`.
Json levelPanelData(Json bubbles = Json::array(), Json extra = Json::object())
{
    Json bars = Json::array();
    for (int i = 9; i >= 0; --i) {
        Json bar{{"open", 234'500}, {"high", 234'600}, {"low", 234'400}, {"close", 234'500}};
        // The loop ends with the newest bar, i = 0, so the bubbles sit in the last bar of the
        // list.
        if (i == 0) {
            bar["bubbles"] = bubbles;
        }
        bars.push_back(v2Bar(levelPanelAt - i * 5000, bar));
    }
    return v2Data(levelPanelAt, 5000, levelPanelAt - 45000, bars, extra);
}

} // namespace

class TestFlowLevelPanels : public QObject {
    Q_OBJECT

    FlowStream _stream;
    std::unique_ptr<QWidget> _window;

    QWidget* window(bool dark = false)
    {
        // A second call within a test would destroy the earlier window together with its panels,
        // so each test takes just one.
        _window = themedWindow(dark, QSize(360, 700));
        return _window.get();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_stream.startService()); }
    void cleanup()
    {
        // The panels were given a plain pointer to the stream's controller, so they go before the
        // stream is closed.
        _window.reset();
        _stream.close();
    }
    void cleanupTestCase() { _stream.f.api.reset(); }

    void keyLevelRows()
    {
        const Json message = levelPanelMessage();
        // A zone from 240000 to 240250 ticks, that is 2400.00 to 2402.50. The wall and the last
        // price below have a single price and no upper edge.
        FlowKeyLevel supply{QStringLiteral("supply"), QStringLiteral("Supply"), 240'000, 240'250, std::nullopt,
                            QStringLiteral("M15/H1")};
        auto view = velk::order_flow::flowKeyLevelView(supply, 240'100, &message);
        // Inside the zone the row shows the current price itself, and the tap price is the middle,
        // (240000 + 240250) / 2 = 240125.
        QCOMPARE(view.shown, 240'100.0);
        QCOMPARE(view.away, QStringLiteral("inside"));
        QCOMPARE(view.tap, 240'125.0);
        view = velk::order_flow::flowKeyLevelView(supply, 239'900, &message);
        // From below, the nearest edge counts: 240000 less 239900 is 100 ticks, or +1.00.
        QCOMPARE(view.shown, 240'000.0);
        QCOMPARE(view.away, QStringLiteral("+1.00"));
        QVERIFY(!view.inside);
        const FlowKeyLevel wall{QStringLiteral("bid-wall"), QStringLiteral("Bid wall"), 239'800, std::nullopt, 12.0,
                                std::nullopt};
        // The sign is a true minus, U+2212, not a hyphen: the wall at 239800 lies 200 ticks below
        // 240000.
        QCOMPARE(velk::order_flow::flowKeyLevelView(wall, 240'000, &message).away, QStringLiteral("\u22122.00"));
        // A gap of 0.4 tick rounds to zero and must not read as a negative zero.
        QCOMPARE(velk::order_flow::flowKeyLevelView(wall, 239'800.4, &message).away, QStringLiteral("0.00"));
        const FlowKeyLevel price{QStringLiteral("price"), QStringLiteral("Last price"), 240'000, std::nullopt,
                                 std::nullopt, std::nullopt};
        // The last price is the point the distances are measured from, so its own row has none.
        QCOMPARE(velk::order_flow::flowKeyLevelView(price, 240'000, &message).away, QString());

        // Rows are 25 high and the chosen one is centred: row 10 has its middle at 10 * 25 + 12.5
        // = 262.5, and half the view of 250 is 125, which leaves 137.5.
        QCOMPARE(velk::order_flow::flowKeyLevelsOffset(10, 30, 250), 137.5);
        QCOMPARE(velk::order_flow::flowKeyLevelsOffset(20, 40, 300), 362.5);
        // The first row would need a negative offset, and -1 is no valid row; both give the top.
        QCOMPARE(velk::order_flow::flowKeyLevelsOffset(0, 40, 300), 0.0);
        QCOMPARE(velk::order_flow::flowKeyLevelsOffset(-1, 40, 300), 0.0);
        // Centring would give 837.5, but the content is 40 * 25 = 1000 high and the view 300, so
        // scrolling ends at 700.
        QCOMPARE(velk::order_flow::flowKeyLevelsOffset(39, 40, 300), 700.0);

        velk::order_flow::FlowSettings settings;
        const QColor ink(Qt::black);
        const QColor muted(Qt::gray);
        // The three cases take their colour from different places: a fixed value for the vwap, the
        // muted colour passed in for the session, and the sell colour in the settings for supply.
        QCOMPARE(velk::order_flow::flowKeyLevelColour(QStringLiteral("vwap"), settings, true, ink, muted),
                 QColor::fromRgba(0xFFA98BF0));
        QCOMPARE(velk::order_flow::flowKeyLevelColour(QStringLiteral("session"), settings, true, ink, muted), muted);
        QCOMPARE(velk::order_flow::flowKeyLevelColour(QStringLiteral("supply"), settings, true, ink, muted),
                 QColor::fromRgba(QRgb(quint32(settings.sellColor))));
    }

    void bigTradeTexts()
    {
        // 2026-01-01 00:01:00 UTC is the newest day; the day before reads with its date.
        const QString first = velk::order_flow::flowDay(double(levelPanelAt), QStringLiteral("UTC"));
        QCOMPARE(velk::order_flow::flowBigTradeTime(levelPanelAt, first, QStringLiteral("UTC")),
                 QStringLiteral("00:01:00"));
        QCOMPARE(velk::order_flow::flowBigTradeTime(levelPanelAt - 86'400'000, first, QStringLiteral("UTC")),
                 QStringLiteral("31 Dec 00:01"));
        // Zero is the stored form of the automatic size. Whole numbers go without decimals, so 100
        // does not read as 100.0.
        QCOMPARE(velk::order_flow::flowBubbleLargeLabel(0), QStringLiteral("Auto"));
        QCOMPARE(velk::order_flow::flowBubbleLargeLabel(2.5), QStringLiteral("2.5 XAU"));
        QCOMPARE(velk::order_flow::flowBubbleLargeLabel(100), QStringLiteral("100 XAU"));
    }

    void bigTradesPanel()
    {
        QVERIFY(_stream.open(Json{{"bubbleLarge", 1}}));
        QWidget* root = window();
        QList<FlowBigTrade> picked;
        auto* panel = new FlowBigTradesPanel(_stream.controller.get(),
                                             [&](const FlowBigTrade& trade) { picked.append(trade); }, root);
        panel->resize(360, 400);
        panel->show();
        // A trade of 100 XAU and one of 1 XAU, 1 % of it.
        const Json bubbles = Json::array({v2Bubble(0, 234'500, 100'000, 1), v2Bubble(1000, 234'510, 1'000, -1)});
        QVERIFY(_stream.send(snapshot(2, 1, levelPanelData(bubbles))));
        // 1000 steps of 0.001 are exactly 1 XAU, so a trade equal to the threshold is still
        // listed.
        QCOMPARE(int(panel->trades()->size()), 2);
        // The size is set to a fixed number, so the text for the automatic size stays hidden.
        QVERIFY(!panel->findChild<FlowText*>(QStringLiteral("flow-big-trade-auto"))->isVisibleTo(root));
        QCOMPARE(comboEntries(panel, QStringLiteral("flow-big-trade-size")).first(), QStringLiteral("Auto"));

        // The small trade's bar is 2 % of the row.
        const int small = panel->trades()->at(0).quantity < panel->trades()->at(1).quantity ? 0 : 1;
        QImage image(300, 25, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        panel->list()->painter()(painter, QRect(0, 0, 300, 25), small);
        painter.end();
        // The bar grows from the right edge. 2 % of 300 is 6 pixels, 294 to 299, so 293 is still
        // white. In true scale 1 % would be only 3 pixels, so a least width applies.
        QVERIFY(image.pixelColor(299, 1) != QColor(Qt::white));
        QVERIFY(image.pixelColor(294, 1) != QColor(Qt::white));
        QCOMPARE(image.pixelColor(293, 1), QColor(Qt::white));

        // A notification that changes no bar (the tick, a display setting)
        // leaves the list as it was.
        const auto list = panel->trades();
        // The tape switch is a display setting, and the second that follows gives the tick time to
        // run.
        _stream.controller->toggleTape();
        _stream.advance(1000);
        QCOMPARE(panel->trades(), list);

        // Tapping a row passes its trade.
        const QRect row = panel->list()->rowRect(QStringLiteral("flow-big-trade-1"));
        QVERIFY(row.isValid());
        // The row's rectangle is used as viewport coordinates, so the click goes to the viewport
        // and not to the list widget.
        QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {}, row.center());
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked[0].time, panel->trades()->at(1).time);
    }

    void bigTradesWithoutThreshold()
    {
        QVERIFY(_stream.open(Json{{"bubbleLarge", 0}}));
        QWidget* root = window(true);
        // No callback is passed, as there will be no row to tap.
        auto* panel = new FlowBigTradesPanel(_stream.controller.get(), {}, root);
        panel->show();
        QVERIFY(_stream.send(snapshot(2, 1, levelPanelData())));
        // No bubbles: no finite threshold, only "Auto" and the empty text.
        QVERIFY(!std::isfinite(_stream.controller->largeBubble()));
        // The size is automatic here, yet its text stays hidden because there is no finite number
        // to show.
        QVERIFY(!panel->findChild<FlowText*>(QStringLiteral("flow-big-trade-auto"))->isVisibleTo(root));
        QVERIFY(panel->findChild<QWidget*>(QStringLiteral("flow-big-trades-empty"))->isVisibleTo(root));
        QCOMPARE(panel->findChild<QComboBox*>(QStringLiteral("flow-big-trade-size"))->currentText(), QStringLiteral("Auto"));
    }

    void keyLevelsPanel()
    {
        QVERIFY(_stream.open());
        QWidget* root = window();
        QList<double> prices;
        auto* panel = new FlowKeyLevelsPanel(_stream.controller.get(), [&](double p) { prices.append(p); }, root);
        panel->resize(360, 300);
        panel->show();
        QVERIFY(_stream.send(snapshot(2, 1, levelPanelData())));
        // The last price alone is one level: the panel waits for more.
        QCOMPARE(int(panel->levels().size()), 1);
        QVERIFY(panel->findChild<QWidget*>(QStringLiteral("flow-key-levels-empty"))->isVisibleTo(root));
        QVERIFY(!panel->list()->isVisibleTo(root));
        // The profile brings prices of its own at 234400, 234500 and 234600, so the list has more
        // to show than the last price.
        const Json profile{{"rows", Json::array({Json::array({234'500, 5, 3})})}, {"poc", 234'500}, {"val", 234'400},
                           {"vah", 234'600}};
        QVERIFY(_stream.send(snapshot(2, 2, levelPanelData(Json::array(), Json{{"profile", profile}}))));
        QVERIFY(panel->levels().size() >= 2);
        QVERIFY(panel->list()->isVisibleTo(root));
        int price = -1;
        // The place of the last price among the levels is not assumed. Its index is looked up by
        // kind, since the row key ends in it and the painter takes it too.
        for (std::size_t i = 0; i < panel->levels().size(); ++i) {
            if (panel->levels()[i].kind == QLatin1String("price")) {
                price = int(i);
            }
        }
        QVERIFY(price >= 0);
        const QString key = QStringLiteral("flow-level-price-%1").arg(price);
        QVERIFY(panel->list()->rowOf(key) == price);
        QVERIFY(panel->firstOffset().has_value());
        // The last-price row is tinted.
        QImage image(300, 25, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        panel->list()->painter()(painter, QRect(0, 0, 300, 25), price);
        painter.end();
        QVERIFY(image.pixelColor(150, 2) != QColor(Qt::white));
        QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {}, panel->list()->rowRect(key).center());
        // The callback gets the level's price as stored, in ticks.
        QCOMPARE(prices, QList<double>{panel->levels()[std::size_t(price)].price});
    }

    void sidePanel()
    {
        QVERIFY(_stream.open(Json{{"hunt", true}}));
        QWidget* root = window();
        QList<int> tabs;
        FlowSidePanel::Actions actions;
        actions.onTab = [&](int index) { tabs.append(index); };
        auto* side = new FlowSidePanel(_stream.controller.get(), 0, actions, root);
        side->show();
        QVERIFY(_stream.send(snapshot(2, 1, levelPanelData())));
        side->resize(300, 420);
        QCOMPARE(side->tabs()->tabs(), (QStringList{QStringLiteral("Hunt"), QStringLiteral("Key levels"),
                                                     QStringLiteral("Big trades"), QStringLiteral("Profile")}));
        QVERIFY(qobject_cast<velk::order_flow::FlowHuntPanel*>(side->body()));
        // The hunt tab goes without the tape even at a height of 420, where the key levels tab
        // below shows it.
        QVERIFY(!side->tape());
        QTest::mouseClick(side->tabs()->tab(1), Qt::LeftButton);
        QCOMPARE(tabs, QList<int>{1});
        QVERIFY(qobject_cast<FlowKeyLevelsPanel*>(side->body()));
        QVERIFY(side->tape());
        // 420 is the least height at which the tape is shown; one pixel less takes it away.
        side->resize(300, 419);
        QVERIFY(!side->tape());

        // "Big trades" is stored as 2; without the hunt tab 2 is "Profile", and 3 is clamped to it.
        side->resize(300, 500);
        QTest::mouseClick(side->tabs()->tab(2), Qt::LeftButton);
        QCOMPARE(side->caption(), QStringLiteral("Big trades"));
        _stream.controller->settings.hunt = false;
        // The setting is written directly, so the panel has to be told of the change before it
        // drops the hunt tab.
        _stream.controller->markChanged(false);
        QCOMPARE(side->storedTab(), 2);
        QCOMPARE(side->caption(), QStringLiteral("Profile"));
        side->setStoredTab(3);
        // The stored number keeps its 3, while the selection is clamped to index 2, the last of
        // the three remaining tabs.
        QCOMPARE(side->storedTab(), 3);
        QCOMPARE(side->caption(), QStringLiteral("Profile"));
        QCOMPARE(side->tabs()->selected(), 2);
        QVERIFY(side->tape());
        // This list also has the chart, the depth and the tape as tabs of their own, and it
        // shortens "Key levels" and "Big trades" to one word each.
        QCOMPARE(velk::order_flow::flowMobileTabs(true),
                 (QStringList{QStringLiteral("Chart"), QStringLiteral("Hunt"), QStringLiteral("Levels"),
                              QStringLiteral("Trades"), QStringLiteral("Depth"), QStringLiteral("Profile"),
                              QStringLiteral("Tape")}));
    }
};

VELK_TEST_MAIN(TestFlowLevelPanels)
#include "test_flow_level_panels.moc"
