/*
 * Tests the page's multi-chart mode against a fake service: two smaller controllers, each with its
 * own stream and pane, beside the main chart. A test opens the page through the shared fixture,
 * feeds a snapshot and runs the page's _multi() task, which starts both panes and, run again,
 * takes them away. Controllers appear in small() before their panes do, so the tests wait on the
 * two lists separately.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/ui/order_flow/page/studio_fixture.h"
#include "workspace/ui/order_flow/chart/flow_chart.h"
#include "workspace/ui/order_flow/page/flow_extra_pane.h"

#include <QComboBox>
#include <algorithm>
#include <QLabel>

using velk::Json;
using velk::order_flow::FlowExtraPane;
using velk::order_flow::OrderFlowController;
using velk::order_flow::OrderFlowStudioPage;
using namespace velk::testing::order_flow;
using velk::testing::FakeSocket;
using velk::testing::SocketScript;

namespace {

class TestFlowExtraPanes : public QObject {
    Q_OBJECT

    StudioFixture _s;

    // The screen with data and both extra panes started.
    OrderFlowStudioPage* openWithPanes()
    {
        OrderFlowStudioPage* page = _s.open(1400, 800);
        if (!_s.feed(studioData(studioAt)))
            return nullptr;
        velk::testing::awaitTask(page->_multi());
        return page->small().size() == 2 ? page : nullptr;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_s.start()); }
    void init() { _s.reset(); }
    void cleanup() { _s.close(); }

    void showTheSinglePaneUntilBothHaveStarted()
    {
        OrderFlowStudioPage* page = _s.open(1400, 800);
        QVERIFY(_s.feed(studioData(studioAt)));
        OrderFlowController* c = page->controller();
        // The task is left running here, since the state halfway through is what this test looks
        // at; wait() below lets it finish.
        velk::testing::RunningTask multi(page->_multi());
        QVERIFY(c->settings.triptych);
        // Pane A is made and starting; B is not yet.
        QTRY_COMPARE(page->small().size(), 1);
        QCoreApplication::processEvents();
        QVERIFY(page->extraPanes().isEmpty());
        QVERIFY(page->mainChart());
        QVERIFY(multi.wait());
        QCOMPARE(page->small().size(), 2);
        QTRY_COMPARE(page->extraPanes().size(), 2);
        // Three streams at once, the extra panes on their stored timeframes.
        QVERIFY(_s.socket(2));
        QCOMPARE(page->small()[0]->settings.timeframe, c->settings.secondaryA);
        QCOMPARE(page->small()[1]->settings.timeframe, c->settings.secondaryB);
        FlowExtraPane* a = page->extraPanes()[0];
        QCOMPARE(a->timeframes()->currentText(), QStringLiteral("Gold · 15s"));
        QVERIFY(!a->chart());
        const QList<QLabel*> labels = a->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
            return label->text() == FlowExtraPane::buildingText && !label->isHidden();
        }));
        // Sockets count from 0, so 1 is pane A's stream and socket(2) above was the third. 15000
        // ms is the 15 s shown in the pane's timeframe box.
        QVERIFY(_s.feed(studioData(studioAt, Json::object(), 10, 15000), 1));
        QTRY_VERIFY(a->chart());
        // A timeframe chosen in the pane is stored in the main layout.
        a->timeframes()->setCurrentIndex(a->timeframes()->findData(qint64(60000)));
        // Setting the index from code does not emit activated(), which Qt keeps for a choice by
        // the user, so the test emits it itself.
        Q_EMIT a->timeframes()->activated(a->timeframes()->currentIndex());
        QCOMPARE(page->small()[0]->settings.timeframe, qint64(60000));
        QCOMPARE(c->settings.secondaryA, qint64(60000));
    }

    void switchingOffWhilePaneAStartsAbandonsIt()
    {
        OrderFlowStudioPage* page = _s.open(1400, 800);
        QVERIFY(_s.feed(studioData(studioAt)));
        // Pane A's stream waits in its handshake.
        _s.f.fake.onSocket("/api/order-flow/stream", SocketScript{.holdHandshake = true});
        velk::testing::RunningTask on(page->_multi());
        QTRY_COMPARE(page->small().size(), 1);
        // Weak, because switching off may delete the controller; the check below takes either a
        // gone or a disposed one.
        QPointer<OrderFlowController> a = page->small()[0];
        // A second call while the first still hangs in pane A's handshake means off. It must
        // finish on its own, without waiting for that handshake.
        velk::testing::awaitTask(page->_multi());
        QVERIFY(page->small().isEmpty() && page->smallHover().isEmpty());
        QVERIFY(!a || a->disposed());
        QTRY_COMPARE(_s.f.fake.heldHandshakeCount(), 1);
        // Counted before the release, so a stream asked for by pane B afterwards would raise the
        // number.
        const qsizetype handshakes = _s.f.fake.socketHandshakes().size();
        _s.f.fake.releaseHandshakes();
        // The stream opener resumes through the clock's queued calls.
        QVERIFY(QTest::qWaitFor([&] {
            _s.advance(0);
            return on.done();
        }, 5000));
        QVERIFY(!page->creating());
        QVERIFY(page->small().isEmpty());
        _s.advance(1000);
        QVERIFY(page->small().isEmpty());
        // Pane B never asked for a stream.
        QCOMPARE(_s.f.fake.socketHandshakes().size(), handshakes);
        QVERIFY(!page->controller()->settings.triptych);
    }

    void linkedRangeShowsTheBarLimitNote_data()
    {
        QTest::addColumn<int>("bars");
        QTest::addColumn<bool>("note");
        // The limit is inclusive. At a 15 s timeframe 300 bars span 300 * 15000 = 4,500,000 ms and
        // show no note; one bar more, 4,515,000 ms, does.
        QTest::newRow("300") << 300 << false;
        QTest::newRow("301") << 301 << true;
    }
    void linkedRangeShowsTheBarLimitNote()
    {
        QFETCH(int, bars);
        QFETCH(bool, note);
        OrderFlowStudioPage* page = openWithPanes();
        QVERIFY(page);
        OrderFlowController* a = page->small()[0];
        const double timeframe = double(a->settings.timeframe);
        FlowExtraPane pane(a, QStringLiteral("a"), {});
        pane.setLink(QStringLiteral("heatmap"), std::pair<double, double>(0, bars * timeframe), page->hover());
        QCOMPARE(!pane.note()->isHidden(), note);
        QCOMPARE(pane.note()->text(), QStringLiteral("Older linked bars unavailable · 300-bar limit"));
        pane.setLink(QStringLiteral("heatmap"), std::nullopt, page->hover());
        QVERIFY(pane.note()->isHidden());
    }

    void panesFollowTheSharedSettingsOnly()
    {
        OrderFlowStudioPage* page = openWithPanes();
        QVERIFY(page);
        OrderFlowController* c = page->controller();
        OrderFlowController* a = page->small()[0];
        OrderFlowController* b = page->small()[1];
        // Read before the change: colour and grouping belong to the pane and must still hold these
        // values afterwards.
        const qint64 buy = a->settings.buyColor;
        const qint64 group = a->settings.group;
        c->settings.buyColor = 0xFF75B6EE;
        c->settings.group = 50;
        c->settings.walls = !c->settings.walls;
        c->settings.bubbles = !c->settings.bubbles;
        c->settings.timezone = QStringLiteral("local");
        // The fields above are plain writes; this call is what hands the shared ones to the panes.
        // The comparisons follow without waiting, so the copy has to be done by the time it
        // returns.
        c->markChanged(false);
        for (OrderFlowController* pane : {a, b}) {
            QCOMPARE(pane->settings.walls, c->settings.walls);
            QCOMPARE(pane->settings.bubbles, c->settings.bubbles);
            QCOMPARE(pane->settings.timezone, QStringLiteral("local"));
            QCOMPARE(pane->settings.buyColor, buy);
            QCOMPARE(pane->settings.group, group);
        }
        // The intraday style moves both panes at the next notification.
        c->preset(QStringLiteral("Intraday"));
        // In milliseconds: the main chart goes to 1 minute, pane A to 5 and pane B to 15.
        QCOMPARE(c->settings.timeframe, qint64(60000));
        QCOMPARE(a->settings.timeframe, qint64(300000));
        QCOMPARE(b->settings.timeframe, qint64(900000));
    }
};

} // namespace

VELK_TEST_MAIN(TestFlowExtraPanes)

#include "test_flow_extra_panes.moc"
