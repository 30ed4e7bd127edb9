/*
 * Tests how the order-flow controller handles frames, view, settings and layout storage. Frames go
 * straight to `accept`, without a network. Snapshots may start a sequence anywhere, updates have
 * to build on the message held, and a frame that cannot be read must leave the held state as it
 * was. Time comes from a manual clock and storage from a double that can be told to fail, so
 * limits such as 5,000 ms of book age or the 300 ms save delay are tested to the millisecond.
 */
#include "tests/support/await_task.h"
#include "tests/support/order_flow_offline.h"
#include "tests/support/order_flow_payloads.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/core/order_flow/controller.h"
#include "workspace/core/order_flow/preferences.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"

#include <QSignalSpy>
#include <QtTest>

using velk::Json;
using velk::order_flow::FlowBigTrade;
using velk::order_flow::FlowPreferences;
using velk::order_flow::FlowViewport;
using velk::order_flow::MemoryFlowPreferences;
using velk::order_flow::OrderFlowController;
using velk::platform::ManualClock;
using velk::workspace::OpenSocket;
using namespace velk::testing::order_flow;

namespace {

constexpr qint64 serviceAt = 1'767'225'600'000;

// A store whose read or write fails, as a file error does.
class FailingPreferences final : public FlowPreferences {
public:
    // The flags are looked up on each call, so a test can change them while the controller is
    // running.
    bool failRead = false;
    bool failWrite = false;
    int writes = 0;
    QCoro::Task<Json> read() override
    {
        if (failRead) {
            // `co_return` makes this a coroutine, so the error is held in the task and reaches the
            // controller when it awaits the result, not at the call itself.
            throw velk::workspace::VelkApiError(QStringLiteral("The order-flow layout could not be read."), 0);
        }
        co_return Json::object();
    }
    QCoro::Task<void> write(Json) override
    {
        // Counted before the failure, so `writes` is the number of attempts and not of successes.
        ++writes;
        if (failWrite) {
            throw velk::workspace::VelkApiError(QStringLiteral("The order-flow layout could not be stored."), 0);
        }
        co_return;
    }
};

Json liveData(qint64 at, Json extra = Json::object())
{
    Json data = v2Data(at, 60000, at - 120000, Json::array({v2Bar(at - 120000), v2Bar(at - 60000)}),
                       Json{{"tradeState", "live"}, {"bookReady", true}, {"lastBookReceivedAt", at}});
    // The merge is shallow: a key in `extra` replaces the whole value, so passing "bars" discards
    // both default bars.
    data.update(extra);
    return data;
}

class TestFlowController : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualClock> _clock;
    // Shared with the controller, so a test can set failures and count writes from outside.
    std::shared_ptr<FailingPreferences> _store;
    std::unique_ptr<OrderFlowController> _controller;

    void accept(const Json& envelope) { _controller->accept(decoded(envelope)); }

private Q_SLOTS:
    void init()
    {
        _clock = std::make_unique<ManualClock>(serviceAt);
        _store = std::make_shared<FailingPreferences>();
        // Both clock arguments are the same object, yet they can be told apart: `setNowMillis`
        // moves the wall time, and `advance` lets time pass.
        _controller = std::make_unique<OrderFlowController>([] { return noStream(); }, _store, [] { return true; },
                                                            *_clock, *_clock);
    }
    void cleanup()
    {
        _controller.reset();
        _clock.reset();
    }

    void tellsTheDataState()
    {
        // No message has arrived yet.
        QCOMPARE(_controller->dataState(), QStringLiteral("loading"));
        // A book exactly 5,000 ms old is still live; the update with 5,001 ms further down is
        // stale.
        accept(snapshot(2, 1, liveData(serviceAt, Json{{"lastBookReceivedAt", serviceAt - 5000}})));
        QCOMPARE(_controller->dataState(), QStringLiteral("live"));
        // A viewed time in the past outranks the state of the feed.
        _controller->viewedAt = serviceAt - 60000;
        QCOMPARE(_controller->dataState(), QStringLiteral("recorded"));
        _controller->viewedAt.reset();
        accept(update(2, 2, 1, liveData(serviceAt, Json{{"lastBookReceivedAt", serviceAt - 5001}})));
        QCOMPARE(_controller->dataState(), QStringLiteral("stale"));
        // The service time runs on from the message: 5,000 ms is still live, 5,001 ms stale.
        accept(update(2, 3, 2, liveData(serviceAt)));
        _clock->advance(5000);
        QCOMPARE(_controller->dataState(), QStringLiteral("live"));
        _clock->advance(1);
        QCOMPARE(_controller->dataState(), QStringLiteral("stale"));
        // A fresh message restarts the running service time, so the 5,001 ms that passed before it
        // no longer count.
        accept(update(2, 4, 3, liveData(serviceAt)));
        accept(update(2, 5, 4, liveData(serviceAt, Json{{"tradeState", "paused"}})));
        QCOMPARE(_controller->dataState(), QStringLiteral("reconnecting"));
        accept(update(2, 6, 5, liveData(serviceAt, Json{{"tradeState", "region_unavailable"}})));
        QCOMPARE(_controller->dataState(), QStringLiteral("region"));
        accept(update(2, 7, 6, liveData(serviceAt, Json{{"tradeState", "live"}, {"bookReady", false}})));
        QCOMPARE(_controller->dataState(), QStringLiteral("synchronizing"));
        // A snapshot may go back to sequence 1 although 7 was reached; it starts anew and does not
        // have to continue.
        accept(snapshot(2, 1, liveData(serviceAt), "simulated"));
        QCOMPARE(_controller->dataState(), QStringLiteral("simulated"));
        // The clock has not moved since the last message, so the service time is `serviceAt` and
        // the limit is exactly 8,000 ms.
        QVERIFY(_controller->isRecent(serviceAt - 8000));
        QVERIFY(!_controller->isRecent(serviceAt - 8001));
    }

    void followsTheSequence()
    {
        // An update before any message, or after a protocol-1 message, is not applied.
        accept(update(2, 2, 0, liveData(serviceAt)));
        QVERIFY(!_controller->message());
        QCOMPARE(_controller->series.barRevision, qint64(0));
        // The first snapshot sets the sequence to whatever number it carries, here 4.
        accept(snapshot(1, 4, v1Message(serviceAt, 60000, Json::array({v1Bar(serviceAt)}))));
        QCOMPARE(_controller->sequence(), qint64(4));
        // The numbers would fit, 5 on top of 4, but the protocol differs from that of the held
        // message, so the update is dropped.
        accept(update(2, 5, 4, liveData(serviceAt)));
        QCOMPARE(_controller->sequence(), qint64(4));
        QCOMPARE(_controller->series.protocol, 1);
        // A protocol-1 update without "barTimes" leaves no bars in the message.
        accept(update(1, 5, 4, Json{{"at", serviceAt}, {"timeframe", 60000}, {"group", 10}}));
        QCOMPARE(_controller->sequence(), qint64(5));
        QCOMPARE((*_controller->message())["bars"], Json::array());
        QVERIFY(_controller->series.window().empty());
        // The window is empty, yet the bar stays stored in the series: leaving the window does not
        // delete it.
        QCOMPARE(_controller->series.bars.size(), std::size_t(1));
        // A frame of another type is ignored.
        accept(Json{{"type", "hello"}, {"sequence", 9}});
        QCOMPARE(_controller->sequence(), qint64(5));
    }

    void keepsTheMessageOfProtocolTwo()
    {
        Json tape = Json::array();
        // Rows keep the order in which they are sent, first row first; nothing sorts them by id.
        for (int i = 0; i < 95; ++i) {
            tape.push_back(v2TapeRow(i, serviceAt, 100, 1, 1));
        }
        accept(snapshot(2, 1, liveData(serviceAt, Json{{"tape", tape},
                                                        {"heat", heatObject(1000, 2, Json::array({column(serviceAt, 0, QByteArray(1, '\1'))}))}})));
        const Json* message = &*_controller->message();
        // Heat is taken out of the message and kept in the series, which spares the message the
        // large columns.
        QVERIFY(!message->contains("heat"));
        QCOMPARE((*message)["bars"].size(), std::size_t(2));
        QCOMPARE(_controller->series.heat.size(), std::size_t(1));

        // The updated bar replaces its raw object; the tape keeps the 100 newest.
        Json newer = Json::array();
        for (int i = 100; i < 110; ++i) {
            newer.push_back(v2TapeRow(i, serviceAt, 100, 1, -1));
        }
        // One bar is sent, but "barCount" says the window still has two, so the older bar stays in
        // place.
        accept(update(2, 2, 1, liveData(serviceAt, Json{{"bars", Json::array({v2Bar(serviceAt - 60000, Json{{"close", 99}})})},
                                                       {"barCount", 2}, {"tape", newer}})));
        // Taken again after the update, because the pointer from before may no longer refer to the
        // current message.
        message = &*_controller->message();
        QCOMPARE((*message)["bars"][1]["close"], Json(99));
        QCOMPARE((*message)["tape"].size(), std::size_t(100));
        QCOMPARE((*message)["tape"][0]["id"], Json(100));
        // The 10 new rows go in front and the first 90 old ones, ids 0 to 89, follow; ids 90 to 94
        // fall off the end.
        QCOMPARE((*message)["tape"][99]["id"], Json(89));
        QCOMPARE((*message)["tradeState"], Json("live"));
        QCOMPARE(_controller->tape().size(), std::size_t(100));

        // A window that moves is rebuilt from the series.
        accept(update(2, 3, 2, v2Data(serviceAt + 60000, 60000, serviceAt - 60000, Json::array({v2Bar(serviceAt)}),
                                      Json{{"barCount", 2}})));
        message = &*_controller->message();
        QCOMPARE((*message)["bars"].size(), std::size_t(2));
        QCOMPARE((*message)["bars"][1]["at"], Json(serviceAt));

        // The paused tape is a frozen copy.
        _controller->toggleTape();
        accept(update(2, 4, 3, liveData(serviceAt, Json{{"tape", Json::array({v2TapeRow(500, serviceAt, 1, 1, 1)})}})));
        // Row 500 has arrived but stays hidden while the tape is paused; the next toggle shows it.
        QCOMPARE(_controller->tape()[0]["id"], Json(100));
        _controller->toggleTape();
        QCOMPARE(_controller->tape()[0]["id"], Json(500));
    }

    void refusesAnotherInstrumentInProtocolOne()
    {
        Json data = v1Message(serviceAt, 60000, Json::array({v1Bar(serviceAt)}));
        // The frame is well formed and differs just in the instrument id, so it leads to an error
        // state with a notice and not to an exception.
        data["instrument"] = goldInstrument("of_3c9e51a7");
        accept(snapshot(1, 1, data));
        QVERIFY(!_controller->message());
        QCOMPARE(_controller->state(), QStringLiteral("error"));
        QCOMPARE(_controller->notice(), std::optional<QString>(OrderFlowController::instrumentNotice));
        QVERIFY(_controller->series.bars.empty());
    }

    void leavesTheMessageOnARefusedFrame_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QByteArray>("frame");
        // Frames are stored as encoded bytes, and the test body decodes them itself before passing
        // them on.
        const auto text = [](const Json& frame) { return velk::models::encodeJson(frame); };
        // "levels" is an object where a list belongs. The column around it is sound, so the fault
        // shows only when the levels are read.
        const Json badLevels = Json::array({Json{{"at", serviceAt}, {"levels", Json{{"a", 1}}}}});
        // The state and the bar are valid and differ from the held ones, so applying them before
        // the heat is checked would show in the comparisons.
        Json v1Update{{"at", serviceAt}, {"timeframe", 60000}, {"group", 10}, {"tradeState", "paused"},
                      {"barTimes", Json::array({serviceAt})}, {"bars", Json::array({v1Bar(serviceAt, 1, 2, 0, 1)})},
                      {"heat", badLevels}};
        QTest::newRow("v1 snapshot, heat levels") << 1 << text(snapshot(1, 2, v1Message(serviceAt, 60000, Json::array(), Json::array(), badLevels)));
        QTest::newRow("v1 update, heat levels") << 1 << text(update(1, 2, 1, v1Update));
        QTest::newRow("v2 snapshot, bar rows")
            << 2 << text(snapshot(2, 2, liveData(serviceAt, Json{{"bars", Json::array({v2Bar(serviceAt, Json{{"rows", 1}})})}})));
        // A valid changed bar comes before the broken one: keeping the first while refusing the
        // second would leave a half-applied update.
        QTest::newRow("v2 update, bar bubbles")
            << 2
            << text(update(2, 2, 1, liveData(serviceAt, Json{{"tradeState", "paused"},
                                                             {"bars", Json::array({v2Bar(serviceAt - 60000, Json{{"close", 1}}),
                                                                                   v2Bar(serviceAt, Json{{"bubbles", 1}})})}})));
        QTest::newRow("v2 update, heat columns")
            << 2
            << text(update(2, 2, 1, liveData(serviceAt, Json{{"tradeState", "paused"},
                                                             {"bars", Json::array({v2Bar(serviceAt - 60000, Json{{"close", 1}})})},
                                                             {"heat", Json{{"span", 1000}, {"columns", "x"}}}})));
        QTest::newRow("v2 update, tape")
            << 2 << text(update(2, 2, 1, liveData(serviceAt, Json{{"tradeState", "paused"}, {"tape", Json::object()}})));
    }
    void leavesTheMessageOnARefusedFrame()
    {
        QFETCH(int, protocol);
        QFETCH(QByteArray, frame);
        if (protocol == 1) {
            accept(snapshot(1, 1, v1Message(serviceAt, 60000, Json::array({v1Bar(serviceAt - 60000), v1Bar(serviceAt)}))));
        } else {
            accept(snapshot(2, 1, liveData(serviceAt)));
        }
        // A copy and not a reference, otherwise the comparison after the refused frame would
        // compare the message with itself.
        const Json held = *_controller->message();
        const qint64 revision = _controller->messageRevision();
        const qint64 barRevision = _controller->series.barRevision;
        const auto window = _controller->series.window();

        QVERIFY_THROWS_EXCEPTION(velk::workspace::FormatError, _controller->accept(velk::models::decodeJson(frame)));
        QCOMPARE(*_controller->message(), held);
        QCOMPARE(_controller->messageRevision(), revision);
        // The refused frame carried sequence 2 but must not use it up, as the good update below is
        // again number 2 on top of 1.
        QCOMPARE(_controller->sequence(), qint64(1));
        QCOMPARE(_controller->series.barRevision, barRevision);
        QVERIFY(_controller->series.window() == window);

        // The next frame that is read changes the message and raises its revision.
        if (protocol == 1) {
            accept(update(1, 2, 1, Json{{"at", serviceAt}, {"timeframe", 60000}, {"group", 10},
                                        {"barTimes", Json::array({serviceAt})}, {"bars", Json::array({v1Bar(serviceAt, 1, 2, 0, 7)})}}));
        } else {
            // Both protocols end with a close of 7 in the last bar, so the checks below can be
            // shared.
            accept(update(2, 2, 1, liveData(serviceAt, Json{{"bars", Json::array({v2Bar(serviceAt - 60000, Json{{"close", 7}})})}})));
        }
        QVERIFY(_controller->messageRevision() > revision);
        const Json& bars = (*_controller->message())["bars"];
        QCOMPARE(bars.back()["close"], Json(7));
        const auto now = _controller->series.window();
        QCOMPARE(bars.size(), now.size());
        // Only protocol 2 is compared bar by bar with the raw objects in the series; for protocol
        // 1 the condition ends the loop at once.
        for (std::size_t i = 0; protocol == 2 && i < now.size(); ++i) {
            QCOMPARE(bars[i], now[i]->raw);
        }
    }

    void movesTheViewToATrade()
    {
        accept(snapshot(2, 1, liveData(serviceAt)));
        _controller->setTimeframe(60000);
        const qint64 revision = _controller->viewportRevision();
        _controller->showTrade(FlowBigTrade{serviceAt - 3'600'000, 100, 5, true});
        // The view is put 800,000 ms after the trade, so the trade does not sit at the right edge.
        QCOMPARE(_controller->viewedAt, std::optional<qint64>(serviceAt - 3'600'000 + 800'000));
        QCOMPARE(_controller->viewportRevision(), revision + 1);
        QVERIFY(_controller->selectedTrade());
        // Within the last timeframe the view stays live.
        _controller->showTrade(FlowBigTrade{serviceAt - 800'000 - 59'999, 100, 5, true});
        QVERIFY(!_controller->viewedAt);
        // A published viewport gives the visible span: 30 bars.
        _controller->viewport()->setValue(FlowViewport{0, 300, 10, serviceAt, 60000});
        _controller->showTrade(FlowBigTrade{serviceAt - 3'600'000, 100, 5, true});
        QCOMPARE(_controller->viewedAt, std::optional<qint64>(serviceAt - 3'600'000 + 600'000));
        _controller->live();
        // Going live drops the selected trade along with the viewed time.
        QVERIFY(!_controller->viewedAt && !_controller->selectedTrade());
    }

    void resetsAndAppliesPresets()
    {
        // Both fields are changed directly, so `reset` has to restore them without having been
        // told of a change.
        _controller->settings.rightWidth = 180;
        _controller->settings.group = 99;
        _controller->reset();
        QCOMPARE(_controller->settings.rightWidth, 300.0);
        QCOMPARE(_controller->settings.group, qint64(10));
        _controller->preset(QStringLiteral("Intraday"));
        QCOMPARE(_controller->settings.timeframe, qint64(60000));
        QCOMPARE(_controller->settings.secondaryB, qint64(900000));
        QCOMPARE(_controller->settings.levelTimeframes, (QList<qint64>{900000, 3600000}));
        _controller->preset(QStringLiteral("Other"));
        // The name is kept as given, while the timeframe goes from the 60,000 of Intraday to
        // 5,000.
        QCOMPARE(_controller->settings.preset, QStringLiteral("Other"));
        QCOMPARE(_controller->settings.timeframe, qint64(5000));
        _controller->setBubbleLarge(5000);
        QCOMPARE(_controller->settings.bubbleLarge, 1000.0);
    }

    void limitsTheAlertSoundOnTheMonotonicClock()
    {
        QVERIFY(_controller->takeAlertSound());
        QVERIFY(!_controller->takeAlertSound());
        // The wall time jumps back an hour. A limit measured on it would block the sound for more
        // than an hour.
        _clock->setNowMillis(serviceAt - 3'600'000);
        _clock->advance(29'999);
        QVERIFY(!_controller->takeAlertSound());
        _clock->advance(1);
        // 30,000 ms after the first sound the next one is allowed. The refused call one
        // millisecond earlier did not restart the wait.
        QVERIFY(_controller->takeAlertSound());
    }

    void reportsLayoutFailures()
    {
        _store->failRead = true;
        // The handle is kept so the test can wait for `start` to finish; the failed read must not
        // stop it from finishing.
        auto started = velk::testing::started(_controller->start());
        QTRY_VERIFY(started->done);
        QCOMPARE(_controller->notice(), std::optional<QString>(OrderFlowController::reconnectingNotice));
        // The read failed, but streaming started: the notice is the stream's now.
        QCOMPARE(_controller->state(), QStringLiteral("reconnecting"));

        // A failed save shows its notice; a change saves once, 300 ms later.
        _store->failWrite = true;
        _controller->markChanged(false);
        _clock->advance(299);
        // At 299 ms the delayed save must not have run yet.
        QCOMPARE(_store->writes, 0);
        _clock->advance(1);
        QTRY_COMPARE(_store->writes, 1);
        QTRY_COMPARE(_controller->notice(), std::optional<QString>(OrderFlowController::saveNotice));
        // Dispose saves once more after a real change.
        _controller->dispose();
        QTRY_COMPARE(_store->writes, 2);
    }

    void skipsTheDisposeSaveAfterAFailedRestore()
    {
        // The stored layout could not be read and nothing was changed, so a save here would
        // overwrite that layout with defaults.
        _store->failRead = true;
        auto started = velk::testing::started(_controller->start());
        QTRY_VERIFY(started->done);
        _controller->dispose();
        // Runs the event loop for a moment, so that a write started by `dispose` would have time
        // to be counted.
        QTest::qWait(20);
        QCOMPARE(_store->writes, 0);
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestFlowController)
#include "test_flow_controller.moc"
