/*
 * Checks the trade tape, the depth ladder and the volume profile, first through the free functions
 * that turn stream JSON into rows and texts, then through the live panels. A panel test opens the
 * stream, builds the panel on its controller and sends a snapshot; it then reads child widgets by
 * object name or paints a single row into an image. Prices arrive in ticks and quantities in
 * steps, and the instrument in the message gives the size of both. The service is started once and
 * shared, while the stream is closed after each test.
 */
#include "tests/support/order_flow_stream.h"
#include "tests/support/test_main.h"
#include "workspace/ui/order_flow/flow_text.h"
#include "workspace/ui/order_flow/panels/flow_book_panels.h"
#include "workspace/ui/order_flow/panels/flow_panel_parts.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/popup_menu.h"

#include <QComboBox>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QtTest>

using velk::Json;
using velk::order_flow::FlowLadderPanel;
using velk::order_flow::FlowProfilePanel;
using velk::order_flow::FlowProfileRow;
using velk::order_flow::FlowTapePanel;
using velk::order_flow::FlowText;
using namespace velk::testing::order_flow;

namespace {

// Milliseconds since the epoch, a whole multiple of 5000, so the 5-second bars built from it fall
// on even boundaries.
constexpr qint64 bookPanelAt = 1'767'225'660'000;

Json bookPanelTapeRow(qint64 id, qint64 at, double quantity, const char* side)
{
    return Json{{"id", id}, {"at", at}, {"price", 234'500}, {"quantity", quantity}, {"side", side}};
}

// With a tick of 0.01 a price of 234500 reads 2345.00, and with the default step of 0.001 a
// quantity of 2250 reads 2.250.
Json bookPanelMessage(const char* step = "0.001")
{
    return Json{{"instrument", Json{{"tickSize", "0.01"}, {"quantityStep", step}}}};
}

// A stream message with ten bars and `extra` keys.
Json bookPanelData(Json extra)
{
    Json bars = Json::array();
    // Counts down so that the oldest bar comes first, 45 seconds before the newest; that same
    // start time is passed to v2Data below.
    for (int i = 9; i >= 0; --i) {
        bars.push_back(v2Bar(bookPanelAt - i * 5000));
    }
    Json data = v2Data(bookPanelAt, 5000, bookPanelAt - 45000, bars);
    // Keys in `extra` replace those of the same name that v2Data has already set.
    data.update(extra);
    return data;
}

QString bookPanelText(QWidget* root, const QString& key)
{
    auto* text = root->findChild<FlowText*>(key);
    // A missing widget gives a marker text, so the comparison fails readably instead of following
    // a null pointer.
    return text ? text->text() : QStringLiteral("<none>");
}

} // namespace

class TestFlowBookPanels : public QObject {
    Q_OBJECT

    FlowStream _stream;

    // The caller owns the window and the panel is its child, so both are gone when the test
    // function returns, before cleanup() closes the stream.
    std::unique_ptr<QWidget> window(bool dark = false) { return themedWindow(dark, QSize(360, 600)); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_stream.startService()); }
    void cleanup() { _stream.close(); }
    void cleanupTestCase() { _stream.f.api.reset(); }

    void tapeFilter_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("hidden");
        QTest::addColumn<double>("shown");
        // 0.5 XAU divided by a step of 0.001 is 500 units, so 499 falls one unit short and 500 is
        // just enough.
        QTest::newRow("default step") << QStringLiteral("0.001") << 0.5 << 499.0 << 500.0;
        QTest::newRow("0.1 XAU") << QStringLiteral("0.001") << 0.1 << 99.0 << 100.0;
        // A step of 0.01 XAU: 50 units are 0.5 XAU.
        QTest::newRow("step 0.01") << QStringLiteral("0.01") << 0.5 << 49.0 << 50.0;
    }

    void tapeFilter()
    {
        QFETCH(QString, step);
        QFETCH(double, minimum);
        QFETCH(double, hidden);
        QFETCH(double, shown);
        const Json message = bookPanelMessage(step.toLatin1().constData());
        const Json tape = Json::array({bookPanelTapeRow(1, 10, hidden, "buy"), bookPanelTapeRow(2, 20, shown, "sell")});
        // The alert size is 0 here, so only the minimum matters, and a trade equal to it is kept.
        const auto rows = velk::order_flow::flowTapeShown(tape, minimum, 0, &message);
        QCOMPARE(int(rows.size()), 1);
        QCOMPARE(rows[0].id, qint64(2));
    }

    void tapeMarks()
    {
        const Json message = bookPanelMessage();
        // Two sells of one moment reach 2 XAU together; the smaller one is filtered out.
        const Json tape = Json::array({bookPanelTapeRow(3, 500, 2'250, "sell"), bookPanelTapeRow(2, 500, 300, "sell"),
                                       bookPanelTapeRow(1, 400, 1'500, "buy")});
        auto rows = velk::order_flow::flowTapeShown(tape, 1, 2, &message);
        QCOMPARE(int(rows.size()), 2);
        QVERIFY(rows[0].large);
        QVERIFY(!rows[1].large);
        // The dot stands for the alert mark and the arrow for the side, down for a sell; 2250
        // steps of 0.001 give 2.250.
        QCOMPARE(velk::order_flow::flowTapeSize(rows[0], &message), QStringLiteral("\u25CF \u21932.250"));
        QCOMPARE(velk::order_flow::flowTapeSize(rows[1], &message), QStringLiteral("\u21911.500"));
        // With no minimum, the second row is the sell of 0.3 XAU. It is marked although it is far
        // below 2 XAU, because it shares its moment and side with the 2.25 XAU sell: together they
        // make 2.55.
        rows = velk::order_flow::flowTapeShown(tape, 0, 2, &message);
        QVERIFY(rows[0].large && rows[1].large);
        // Without an alert size nothing is marked.
        rows = velk::order_flow::flowTapeShown(tape, 0, 0, &message);
        // Zero means off, not a threshold that each row would reach.
        QVERIFY(std::none_of(rows.begin(), rows.end(), [](const auto& row) { return row.large; }));
    }

    void tapePanel()
    {
        QVERIFY(_stream.open(Json{{"tapeMinimum", 0.25}, {"largeTrade", 5}, {"alertSettings", 2}}));
        const auto root = window();
        auto* panel = new FlowTapePanel(_stream.controller.get(), root.get());
        panel->resize(360, 500);
        panel->show();
        // 6000 steps are 6 XAU, above both the minimum of 0.25 and the alert size of 5. The other
        // trade is 0.1 XAU and is filtered out, so one marked row remains.
        Json tape = Json::array({v2TapeRow(7, bookPanelAt - 1000, 234'510, 6'000, 1),
                                 v2TapeRow(6, bookPanelAt - 2000, 234'500, 100, -1)});
        QVERIFY(_stream.send(snapshot(2, 1, bookPanelData(Json{{"tape", tape}}))));
        // The stored minimum of 0.25 is not one of the fixed choices, so it is added after them
        // rather than sorted in. The alert size of 5 is a fixed choice and adds nothing to its
        // list.
        QCOMPARE(comboEntries(panel, QStringLiteral("flow-tape-minimum")),
                 (QStringList{QStringLiteral("0.0"), QStringLiteral("0.1"), QStringLiteral("1.0"), QStringLiteral("5.0"), QStringLiteral("0.25")}));
        QCOMPARE(comboEntries(panel, QStringLiteral("flow-large-trade-size")),
                 (QStringList{QStringLiteral("off"), QStringLiteral("\u2265 1.0"), QStringLiteral("\u2265 2.0"), QStringLiteral("\u2265 5.0"), QStringLiteral("\u2265 10.0"), QStringLiteral("\u2265 20.0"), QStringLiteral("\u2265 50.0")}));
        QCOMPARE(panel->findChild<QComboBox*>(QStringLiteral("flow-large-trade-size"))->currentText(),
                 QStringLiteral("\u2265 5.0"));
        QCOMPARE(int(panel->shown().size()), 1);
        QVERIFY(panel->shown()[0].large);
        auto* sound = panel->findChild<QPushButton*>(QStringLiteral("flow-large-trade-sound"));
        QVERIFY(sound->isEnabled());

        // The alert off: nothing marked, the sound control disabled, no view asked for.
        _stream.advance(200);
        // Counted after the wait, so that a view request still pending from before is not blamed
        // on the alert.
        const qsizetype views = _stream.views().size();
        auto* alert = panel->findChild<QComboBox*>(QStringLiteral("flow-large-trade-size"));
        alert->setCurrentIndex(0);
        // setCurrentIndex() does not emit activated(), the signal for a choice made by the user,
        // so the test emits it itself.
        Q_EMIT alert->activated(0);
        QCOMPARE(_stream.controller->settings.largeTrade, 0.0);
        QCOMPARE(alert->currentText(), QStringLiteral("off"));
        QVERIFY(!panel->shown()[0].large);
        QVERIFY(!sound->isEnabled());
        _stream.advance(200);
        QCOMPARE(_stream.views().size(), views);

        // Pausing freezes the rows and says so.
        auto* pause = panel->findChild<QPushButton*>(QStringLiteral("flow-tape-pause"));
        QCOMPARE(pause->toolTip(), QStringLiteral("Pause scrolling"));
        QTest::mouseClick(pause, Qt::LeftButton);
        QCOMPARE(pause->toolTip(), QStringLiteral("Resume tape"));
        QCOMPARE(bookPanelText(panel, QStringLiteral("flow-tape-paused")), QStringLiteral("PAUSED"));
    }

    void ladderSteps()
    {
        // Each entry is a price and a quantity. The text and the entry without a quantity are
        // skipped, while a price given as a string still counts.
        const Json book{{"bids", Json::array({Json::array({7'000, 2'000}), Json::array({6'990, 500}), "junk",
                                              Json::array({6'980})})},
                        {"asks", Json::array({Json::array({7'015, 1'000}), Json::array({"7019", 3'000})})}};
        auto steps = velk::order_flow::flowLadderSteps(book, 5);
        QCOMPARE(int(steps.size()), 3);
        QCOMPARE(steps[0].price, qint64(7'015));
        // Prices are rounded down to a multiple of the step: 7015 and 7019 both land on 7015, and
        // their 1000 and 3000 add up. The bids at 7000 and 6990 stay apart, which makes three
        // steps, highest price first.
        QCOMPARE(steps[0].ask, 4'000.0);
        QCOMPARE(steps[2].price, qint64(6'990));
        steps = velk::order_flow::flowLadderSteps(book, 1);
        QCOMPARE(int(steps.size()), 4);
        QCOMPARE(steps[0].price, qint64(7'019));
        const Json message = bookPanelMessage();
        // Best ask 7015 less best bid 7000 is 15 ticks of 0.01.
        QCOMPARE(velk::order_flow::flowSpreadText(book, &message), QStringLiteral("0.15"));
        // Without a usable ask side there is no spread, and a dash takes its place.
        QCOMPARE(velk::order_flow::flowSpreadText(Json{{"bids", book["bids"]}, {"asks", "none"}}, &message),
                 QStringLiteral("\u2014"));
        QVERIFY(velk::order_flow::flowLadderSteps(Json("no book"), 5).empty());
    }

    void ladderPanel()
    {
        QVERIFY(_stream.open());
        const auto root = window(true);
        auto* panel = new FlowLadderPanel(_stream.controller.get(), root.get());
        panel->resize(300, 400);
        panel->show();
        const Json book{{"bids", Json::array({Json::array({234'500, 2'000})})},
                        {"asks", Json::array({Json::array({234'520, 1'000})})}};
        QVERIFY(_stream.send(snapshot(2, 1, bookPanelData(Json{{"book", book}}))));
        // The book is not marked ready yet, so the syncing notice replaces the list. The spread is
        // worked out all the same: 234520 less 234500 is 20 ticks.
        QVERIFY(panel->findChild<QWidget*>(QStringLiteral("flow-ladder-syncing"))->isVisibleTo(root.get()));
        QVERIFY(!panel->list()->isVisibleTo(root.get()));
        QCOMPARE(bookPanelText(panel, QStringLiteral("flow-ladder-spread")), QStringLiteral("Spread 0.20"));
        // Only the flag is sent, so the two rows come from the book that the snapshot left behind.
        QVERIFY(_stream.send(update(2, 2, 1, Json{{"bookReady", true}})));
        QVERIFY(panel->list()->isVisibleTo(root.get()));
        QCOMPARE(panel->list()->rows()->rowCount(), 2);
        QCOMPARE(panel->list()->rowOf(QStringLiteral("flow-ladder-1")), 1);
    }

    void profileRows()
    {
        // The row with a price alone is dropped. The one with two zeros stays, and the rows come
        // out highest price first: 103, 101, 100.
        const Json profile{{"rows", Json::array({Json::array({100, 5, 0}), Json::array({101, 0, 0}), Json::array({102}),
                                                 Json::array({103, 2, 6})})},
                           {"poc", 100}};
        const auto rows = velk::order_flow::flowProfileRows(profile);
        QCOMPARE(int(rows.size()), 3);
        QCOMPARE(rows[0].price, 103.0);
        // B = 0: only the second segment.
        QCOMPARE(velk::order_flow::flowProfileSegments(rows[2], 80), std::make_pair(0.0, 80.0));
        // A row without volume has a total of zero, so it gets two empty segments instead of a
        // division by that total.
        QCOMPARE(velk::order_flow::flowProfileSegments(rows[1], 80), std::make_pair(0.0, 0.0));
        // The width is shared out by the row's own total, the third field first: 6 of 8 takes 60
        // of the 80, and 2 of 8 the remaining 20.
        QCOMPARE(velk::order_flow::flowProfileSegments(rows[0], 80), std::make_pair(60.0, 20.0));
        QVERIFY(velk::order_flow::flowProfileRows(Json{{"rows", "none"}}).empty());
    }

    void profilePanel()
    {
        QVERIFY(_stream.open());
        const auto root = window();
        auto* panel = new FlowProfilePanel(_stream.controller.get(), root.get());
        panel->resize(300, 400);
        panel->show();
        // There is no val key, so that label shows a dash while the point of control is still
        // filled in.
        const Json profile{{"rows", Json::array({Json::array({234'500, 5, 3}), Json::array({234'510, 1, 1})})},
                           {"poc", 234'500},
                           {"vah", 234'510}};
        QVERIFY(_stream.send(snapshot(2, 1, bookPanelData(Json{{"profile", profile}, {"bookReady", true}}))));
        QCOMPARE(bookPanelText(panel, QStringLiteral("flow-profile-val")), QStringLiteral("\u2014"));
        QCOMPARE(bookPanelText(panel, QStringLiteral("flow-profile-poc")), QStringLiteral("2345.00"));
        QCOMPARE(panel->scopeButton()->text(), QStringLiteral("Session"));

        // The point of control's price is drawn in gold.
        QImage image(300, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        // The painter is called directly for row 1. Rows run from the highest price down, so
        // 234510 is row 0 and the point of control at 234500 is row 1.
        panel->list()->painter()(painter, QRect(0, 0, 300, 16), 1);
        painter.end();
        bool gold = false;
        for (int x = 10; x < 68 && !gold; ++x) {
            for (int y = 0; y < 16 && !gold; ++y) {
                const QColor pixel = image.pixelColor(x, y);
                // White, grey and black have equal red and blue, so a clear excess of red finds
                // the gold without fixing its exact shade or where the glyphs fall.
                gold = pixel.red() - pixel.blue() > 60;
            }
        }
        QVERIFY(gold);

        const qsizetype views = _stream.views().size();
        QTest::mouseClick(panel->scopeButton(), Qt::LeftButton);
        QMenu* menu = nullptr;
        // The menu may appear only after the event loop has run, so the search, and the assignment
        // with it, is repeated until it finds one.
        QTRY_VERIFY((menu = root->findChild<QMenu*>(QString::fromLatin1(velk::ui::popupMenuObjectName))));
        velk::ui::popupMenuAction(menu, QStringLiteral("visible"))->trigger();
        QTRY_COMPARE(_stream.controller->settings.profile, QStringLiteral("visible"));
        QCOMPARE(panel->scopeButton()->text(), QStringLiteral("Chart"));
        _stream.advance(200);
        // Unlike the alert size, the profile scope changes the view that is asked for, so exactly
        // one more request goes out after the wait.
        QTRY_COMPARE(_stream.views().size(), views + 1);
        QCOMPARE(_stream.views().last()["profile"], Json("visible"));
    }
};

VELK_TEST_MAIN(TestFlowBookPanels)
#include "test_flow_book_panels.moc"
