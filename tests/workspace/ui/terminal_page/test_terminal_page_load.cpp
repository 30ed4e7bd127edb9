/*
 * Tests how a terminal page loads and refreshes its chart: what the request carries, when the next
 * one is due, which replies are applied or dropped, and what survives a refusal, a pause, a replay
 * or removal. The rig plays the service, with replies, status codes and delays set by each test,
 * and records the chart posts and the probes. Most tests run `_prepare()` first, then advance the
 * fixture's clock to fire the refresh timer and count the requests. Replies arrive through the
 * real event loop, so their effects are awaited with QTRY checks.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/terminal_page/terminal_page_rig.h"
#include "workspace/core/models/models.h"
#include "workspace/core/terminal/terminal_chart_keys.h"
#include "workspace/ui/terminal_page/terminal_page.h"
#include "workspace/ui/terminal_page/terminal_page_state.h"

#include <QSignalSpy>
#include <QtTest>

using velk::Json;
using velk::testing::RunningTask;
using velk::testing::TerminalRig;
using velk::ui::chart_terminal::TerminalLoadOptions;
using velk::ui::chart_terminal::TerminalPageState;

namespace {

Json loadJson(const char* text)
{
    return velk::models::decodeJson(QByteArray(text));
}

// Counts the entries of `candles` as they stand, without checking that they are usable bars.
int candleCount(const Json& chart)
{
    return int(velk::models::field(chart, "candles").size());
}

// A replay of two completed candles on the state's chart identity.
velk::ui::chart_terminal::TerminalReplaySession loadReplaySession(TerminalPageState& state)
{
    // The two candles are 300 s apart, one bar of the M5 timeframe given below, and end at the
    // rig's last candle.
    Json candles = Json::array();
    for (const qint64 time : {TerminalRig::lastCandle - 300, TerminalRig::lastCandle}) {
        candles.push_back(Json{{"time", time}, {"open", 1.0}, {"high", 2.0}, {"low", 0.5}, {"close", 1.5}, {"volume", 10}, {"complete", true}});
    }
    velk::workspace::NativeReplayCandles replay =
        velk::workspace::nativeReplayCandles(Json{{"timeframe", "M5"}, {"candles", std::move(candles)}});
    // The session takes the identity the state has now, so that it belongs to the chart on show.
    // The fixed XAU_USD identity is used only if the state has none.
    return velk::ui::chart_terminal::TerminalReplaySession{
        std::nullopt,
        state.nativeIdentity().value_or(velk::workspace::NativeChartIdentity::analysis(
            QStringLiteral("member-1"), QStringLiteral("XAU_USD"), QStringLiteral("M5"), QStringLiteral("acc-1"),
            QStringLiteral("1"))),
        std::make_shared<velk::workspace::NativeChartReplay>(std::move(replay.candles), std::move(replay.knownBefore)),
        {}};
}

// Switches the state's instrument as the header does.
void switchInstrument(TerminalPageState& state, const QString& instrument)
{
    // The instrument is set before the load, which reads it for its request. `reuseFreshDisplay`
    // lets a recently remembered view stand in for a request, so a switch does not always send a
    // post.
    state._instrument = instrument;
    velk::testing::awaitTask(state._load(TerminalLoadOptions{.changed = true, .reuseFreshDisplay = true}));
}

class TestTerminalPageLoad : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;

    // The fixture's clock moves only when a test advances it, which is why due times can be
    // compared to the exact millisecond.
    qint64 now() const { return f.clock->nowMillis(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        f.reset();
        f.signIn(QStringLiteral("acc-1"));
    }

    void emptyPreferencesOpenGoldOnFiveMinutesWithOnePost()
    {
        TerminalRig rig(f);
        // The preferences are set before `_prepare()`, which loads them. They mix usable and
        // unusable values: a drawing that is a number, and a group that is a list where a map is
        // expected.
        rig.preferences = loadJson(R"({"chart":{"nativeDrawings":[{"id":"d1"},3]},"tessaryOnChart":true,)"
                                   R"("manual":{"lots":2,"symbols":{"XAU_USD":{"lots":5}}},"quenzar":[1],)"
                                   R"("tolvern":{"len":9}})");
        auto state = rig.make();
        QSignalSpy changed(state.get(), &TerminalPageState::changed);
        velk::testing::awaitTask(state->_prepare());

        QCOMPARE(state->_instrument, QStringLiteral("XAU_USD"));
        QCOMPARE(state->_timeframe, QStringLiteral("M5"));
        QCOMPARE(state->_visibleBars, 100.0);
        // Of the two stored entries the map is kept and the bare number 3 is dropped.
        QCOMPARE(state->_nativeDrawings.size(), std::size_t(1));
        // Without an entry of the account the shared manual settings go, with no symbols.
        QCOMPARE(state->_prefs["manual"], loadJson(R"({"lots":2,"symbols":{}})"));
        // A group that is not a map gives way to the configuration's (none here).
        QCOMPARE(state->_prefs["quenzar"], Json::object());
        QCOMPARE(state->_prefs["tolvern"], loadJson(R"({"len":9})"));

        const auto posts = rig.posts();
        QCOMPARE(posts.size(), 1);
        const Json body = velk::models::decodeJson(posts.first().body);
        // Drawings and this display flag are stored in the preferences but stay out of the
        // calculation request.
        QVERIFY(!body.contains("chart") && !body.contains("tessaryOnChart"));
        QCOMPARE(body["instrument"], "XAU_USD");
        QCOMPARE(body["timeframe"], "M5");
        // With no workspace rules the request still carries an empty list, and likewise an empty
        // map of cursors, rather than leaving the keys out.
        QCOMPARE(body["rules"], Json::array());
        QCOMPARE(body["cursors"], Json::object());
        QCOMPARE(body["theme"], "light");
        QCOMPARE(body["manual"], state->_prefs["manual"]);
        QCOMPARE(body["tolvern"], state->_prefs["tolvern"]);

        QCOMPARE(candleCount(state->_chart), 100);
        QVERIFY(!state->_loading && !state->_showingSaved && !state->_error);
        QVERIFY(changed.size() >= 2);
        QCOMPARE(state->_history.size(), std::size_t(1));
        // The history is keyed by `cacheKey()`, so a view is found again only under the same
        // instrument, timeframe and calculation inputs.
        QCOMPARE(state->_history.front().first, state->cacheKey());
        // A successful load sets the next refresh 10 s ahead, counted from its reply.
        QCOMPARE(*state->_nextRefreshAt, now() + 10'000);
        QVERIFY(state->useNativeChart());
        QVERIFY(!state->_indicatorLabels);

        // The next refresh comes from the timer.
        f.clock->advance(10'000);
        QTRY_COMPARE(rig.posts().size(), 2);
    }

    void theAccountsManualSettingsAndRulesGoAlong()
    {
        TerminalRig rig(f);
        rig.preferences = loadJson(R"({"instrument":"EUR_USD","timeframe":"H1","manual":{"lots":2},)"
                                   R"("manualAccounts":{"acc-1":{"lots":7,"symbols":{"EUR_USD":1}}}})");
        rig.workspace = loadJson(R"({"rules":[{"id":"r1","price":1.1}]})");
        auto state = rig.make();
        velk::testing::awaitTask(state->_prepare());
        QCOMPARE(state->_instrument, QStringLiteral("EUR_USD"));
        QCOMPARE(state->_timeframe, QStringLiteral("H1"));
        const Json body = velk::models::decodeJson(rig.posts().first().body);
        // The account's own entry replaces the shared one as a whole: lots is 7, not 2, and the
        // symbols are kept, unlike with the shared settings.
        QCOMPARE(body["manual"], loadJson(R"({"lots":7,"symbols":{"EUR_USD":1}})"));
        QCOMPARE(body["rules"], rig.workspace["rules"]);
    }

    void calculationInputsReadFlagsExactly()
    {
        TerminalRig rig(f);
        auto state = rig.make();
        state->_prefs = loadJson(R"({"toolkitOnChart":"true","tolvernEnabled":0,"quenzar":{"a":1,"b":2}})");
        const Json inputs = state->chartCalculationInputs();
        // The text "true" does not switch this flag on, and the number 0 does not switch the next
        // one off: neither is converted to a boolean.
        QCOMPARE(inputs["toolkitOnChart"], false);
        QCOMPARE(inputs["tolvernEnabled"], true);
        const QString before = state->displayCacheInputs();
        QCOMPARE(state->cacheKey(), QStringLiteral("XAU_USD:M5:") + before);
        state->_prefs["quenzar"] = loadJson(R"({"b":2,"a":1})");
        // The values are the same and only the order of the keys differs, yet the inputs change.
        // Key order is therefore part of the cache key, and rewriting a group in another order
        // misses the remembered view.
        QVERIFY(state->displayCacheInputs() != before);
    }

    void aTimerRefreshDuringALoadSendsAndArmsNothing()
    {
        TerminalRig rig(f);
        auto state = rig.make();
        velk::testing::awaitTask(state->_prepare());
        // The delay keeps the second load running long enough to look at the state in the middle
        // of it.
        rig.delays.insert(QStringLiteral("XAU_USD"), 300);
        f.clock->advance(10'000);
        QTRY_COMPARE(rig.posts().size(), 2);
        QVERIFY(state->_loading);
        QVERIFY(!state->_refreshTimer);

        // A second load during the first returns without a post and without arming a timer.
        // Otherwise two refresh chains would run side by side.
        velk::testing::awaitTask(state->_load());
        QVERIFY(!state->_refreshTimer);
        QTRY_VERIFY(!state->_loading);
        QCOMPARE(rig.posts().size(), 2);
        // The running load armed the next refresh when it finished.
        QVERIFY(state->_refreshTimer);
        QCOMPARE(*state->_nextRefreshAt, now() + 10'000);
    }

    void aReplyForTheFormerInstrumentChangesNothing()
    {
        TerminalRig rig(f);
        rig.delays.insert(QStringLiteral("XAU_USD"), 400);
        auto state = rig.make();
        // Started but not awaited, so that the switch happens while the XAU_USD reply is still 400
        // ms away.
        RunningTask preparing(state->_prepare());
        QTRY_COMPARE(rig.posts().size(), 1);
        switchInstrument(*state, QStringLiteral("EUR_USD"));
        QCOMPARE(state->_chart["instrument"], "EUR_USD");
        // Waits until the late XAU_USD reply has come in. The chart is checked again afterwards,
        // because only now could it have been overwritten.
        QVERIFY(preparing.wait());
        QCOMPARE(state->_chart["instrument"], "EUR_USD");
        // Only the EUR_USD view is remembered; the dropped reply leaves no entry of its own.
        QCOMPARE(state->_history.size(), std::size_t(1));
        QVERIFY(!state->_loading);
    }

    void newerBarsKeepTheScrolledViewInPlace()
    {
        TerminalRig rig(f);
        auto state = rig.make();
        velk::testing::awaitTask(state->_prepare());
        state->_barOffset = 30;
        // The reply again has 100 candles but ends 600 s later, which is two M5 bars. The offset
        // counts from the newest bar, so it must grow from 30 to 32 to keep the same bars in view.
        rig.chart = [](const QString& instrument) {
            return velk::testing::terminalChartReply(instrument, 100, TerminalRig::lastCandle + 600);
        };
        f.clock->advance(10'000);
        QTRY_COMPARE(rig.posts().size(), 2);
        QTRY_COMPARE(state->_barOffset, 32.0);
        // The merged history holds the older bars too.
        QCOMPARE(candleCount(state->_chart), 102);
    }

    void switchingBackWithinTenSecondsReusesTheView()
    {
        TerminalRig rig(f);
        auto state = rig.make();
        velk::testing::awaitTask(state->_prepare());
        // The remembered view is as old as this moment, and its refresh stays due 10 s from here,
        // whatever is switched in between.
        const qint64 savedAt = now();
        f.clock->advance(2'000);
        switchInstrument(*state, QStringLiteral("EUR_USD"));
        QCOMPARE(rig.posts().size(), 2);
        f.clock->advance(3'000);
        // The XAU_USD view is now 5 s old, so it is shown without a post.
        switchInstrument(*state, QStringLiteral("XAU_USD"));
        QCOMPARE(rig.posts().size(), 2);
        // The remembered view: its candles, none of the reply's other keys.
        QCOMPARE(candleCount(state->_chart), 100);
        QVERIFY(!state->_chart.contains("instrument"));
        QVERIFY(state->_showingSaved);
        QVERIFY(!state->_loading);
        QCOMPARE(*state->_nextRefreshAt, savedAt + 10'000);
        // The clock stands at `savedAt` + 5'000, so this advances 4'999 ms and stops one
        // millisecond before the refresh is due.
        f.clock->advance(savedAt + 10'000 - now() - 1);
        QCOMPARE(rig.posts().size(), 2);
        f.clock->advance(1);
        QTRY_COMPARE(rig.posts().size(), 3);
        QTRY_VERIFY(!state->_showingSaved);
    }

    void aRememberedViewShowsAtOnceWhileTheRequestRuns()
    {
        TerminalRig rig(f);
        auto first = rig.make();
        velk::testing::awaitTask(first->_prepare());
        // The first state is gone before the second is made, so the view shown below can only come
        // from what the store remembers.
        first.reset();
        // After 60 s the view is too old to replace a request, but it is still shown until the
        // reply arrives.
        f.clock->advance(60'000);

        rig.delays.insert(QStringLiteral("XAU_USD"), 300);
        auto state = rig.make();
        RunningTask preparing(state->_prepare());
        QTRY_VERIFY(state->_showingSaved);
        QCOMPARE(candleCount(state->_chart), 100);
        QVERIFY(!state->_chart.contains("quote"));
        QVERIFY(preparing.wait());
        QVERIFY(!state->_showingSaved);
        QVERIFY(state->_chart.contains("quote"));
    }

    void aRunningHistoryRequestDefersTheLoadBySecond()
    {
        TerminalRig rig(f);
        auto state = rig.make();
        velk::testing::awaitTask(state->_prepare());
        // Set by hand to stand for a running request for older bars. `_load()` then returns
        // without a post and tries again after 1 s.
        state->_historyRequest = true;
        velk::testing::awaitTask(state->_load());
        QCOMPARE(rig.posts().size(), 1);
        f.clock->advance(1'000);
        // Still running: deferred again.
        QCOMPARE(rig.posts().size(), 1);
        state->_historyRequest = false;
        f.clock->advance(1'000);
        QTRY_COMPARE(rig.posts().size(), 2);
        // The load was put off twice. This wait shows that the two deferrals end in one post, not
        // one each.
        QTest::qWait(50);
        QCOMPARE(rig.posts().size(), 2);
    }

    void aReplyWithoutBarsKeepsTheChartAndBacksOff()
    {
        TerminalRig rig(f);
        auto state = rig.make();
        velk::testing::awaitTask(state->_prepare());
        rig.chart = [](const QString& instrument) {
            // The reply succeeds but its single candle has a negative time and no prices, so no
            // bar can be made of it.
            return Json{{"instrument", instrument.toStdString()}, {"candles", Json::array({Json{{"time", -1}}})}};
        };
        // The wait doubles after each reply without bars, from 10 s to 20, 40 and 80, and then
        // stops at 120 instead of reaching 160.
        const int expected[] = {20, 40, 80, 120, 120};
        for (const int seconds : expected) {
            const int sent = rig.posts().size();
            // Uses the wait left by the round before: the first round advances 10 s and ends with
            // 20, the second advances 20 s and ends with 40.
            f.clock->advance(qint64(state->_refreshSeconds) * 1000);
            QTRY_COMPARE(rig.posts().size(), sent + 1);
            QTRY_VERIFY(!state->_loading);
            QCOMPARE(state->_refreshSeconds, seconds);
            QCOMPARE(*state->_error, TerminalPageState::noBarsMessage());
            QCOMPARE(candleCount(state->_chart), 100);
            QCOMPARE(*state->_nextRefreshAt, now() + seconds * 1000);
        }
        rig.chart = [](const QString& instrument) {
            return velk::testing::terminalChartReply(instrument, 100, TerminalRig::lastCandle);
        };
        // The last wait was 120 s. One reply with bars brings the interval straight back to 10 s
        // and clears the error.
        f.clock->advance(120'000);
        QTRY_COMPARE(state->_refreshSeconds, 10);
        QVERIFY(!state->_error);
    }

    void aRefusalEmptiesTheChartAndClearsTheViewCache_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("403") << 403;
        QTest::newRow("401") << 401;
    }
    void aRefusalEmptiesTheChartAndClearsTheViewCache()
    {
        QFETCH(int, status);
        TerminalRig rig(f);
        auto state = rig.make();
        velk::testing::awaitTask(state->_prepare());
        // A view of another account is added so that the empty cache below proves that all entries
        // go, not just those of the account that was refused.
        f.store->terminalViews().remember(QStringLiteral("member-1"), QStringLiteral("acc-2"), QStringLiteral("x"),
                                         velk::testing::terminalChartReply(QStringLiteral("EUR_USD"), 2, 600));
        rig.status = status;
        f.clock->advance(10'000);
        QTRY_VERIFY(state->_accessDenied);
        QTRY_VERIFY(!state->_loading);
        QCOMPARE(state->_chart, Json::object());
        QVERIFY(state->_history.empty());
        QVERIFY(f.store->terminalViews().entries().empty());
        QVERIFY(state->_error);
        // A 401 ends the session, so the retries checked further down apply only to a 403.
        if (status == 401) {
            // The session ends: nothing of this member refreshes any more.
            QTRY_VERIFY(!f.store->signedIn());
            QCOMPARE(*state->_error, TerminalPageState::refusalNotice());
            return;
        }
        QVERIFY(*state->_error != TerminalPageState::refusalNotice());
        // A 403 backs off like a reply without bars, 20 s and then 40 s, but keeps asking, so
        // access that comes back is noticed without any action by the user.
        QCOMPARE(state->_refreshSeconds, 20);
        QCOMPARE(*state->_nextRefreshAt, now() + 20'000);
        f.clock->advance(20'000);
        // The three posts are the one from `_prepare()`, the first refused refresh and its retry.
        QTRY_COMPARE(rig.posts().size(), 3);
        QTRY_COMPARE(state->_refreshSeconds, 40);
        QVERIFY(state->_accessDenied);
        rig.status = 200;
        f.clock->advance(40'000);
        QTRY_VERIFY(!state->_accessDenied);
        QCOMPARE(candleCount(state->_chart), 100);
        QCOMPARE(state->_refreshSeconds, 10);
    }

    void deactivatingEndsTheReplayAndTheRefreshes()
    {
        TerminalRig rig(f);
        auto state = rig.make();
        velk::testing::awaitTask(state->_prepare());
        state->_replay = loadReplaySession(*state);
        // The generation goes up by one when the page is deactivated.
        const quint64 generation = state->_viewGeneration;
        state->setInputs({f.store.get(), std::nullopt, false});
        QVERIFY(!state->_replay);
        QCOMPARE(state->_viewGeneration, generation + 1);
        QVERIFY(!state->_refreshTimer);
        // Longer than the largest wait of 120 s, so a timer left armed would have fired by now.
        f.clock->advance(200'000);
        QTest::qWait(20);
        QCOMPARE(rig.posts().size(), 1);
        QVERIFY(rig.probes().isEmpty());

        rig.preferences = loadJson(R"({"instrument":"GBP_USD"})");
        // The store gets the changed preferences while the page is inactive. Activating it applies
        // them before the load, so the one new post is for GBP_USD.
        velk::testing::awaitTask(f.store->loadDocument(QStringLiteral("preferences"), true));
        state->setInputs({f.store.get(), std::nullopt, true});
        QTRY_COMPARE(rig.posts().size(), 2);
        QCOMPARE(state->_instrument, QStringLiteral("GBP_USD"));
    }

    void aPauseAndResumeRunExactlyOneLoad()
    {
        TerminalRig rig(f);
        auto state = rig.make();
        velk::testing::awaitTask(state->_prepare());
        f.lifecycle->setState(velk::platform::AppLifecycle::State::detached);
        QVERIFY(!state->_readsAllowed);
        QVERIFY(!state->_refreshTimer);
        // Several refreshes would have come due in this minute. They are not made up for on
        // resuming, which sends a single post.
        f.clock->advance(60'000);
        QTest::qWait(20);
        QCOMPARE(rig.posts().size(), 1);
        f.lifecycle->setState(velk::platform::AppLifecycle::State::resumed);
        // A repeated state changes nothing.
        f.lifecycle->setState(velk::platform::AppLifecycle::State::resumed);
        QTRY_COMPARE(rig.posts().size(), 2);
        QTRY_VERIFY(!state->_loading);
        QTest::qWait(50);
        QCOMPARE(rig.posts().size(), 2);
    }

    void replayOnlyProbesAndARefusalEndsIt()
    {
        TerminalRig rig(f);
        auto state = rig.make();
        velk::testing::awaitTask(state->_prepare());
        state->_replay = loadReplaySession(*state);
        // The timer armed by `_prepare()` fires while a replay is open. It sends a probe instead
        // of a post, so the replayed candles are not replaced.
        f.clock->advance(10'000);
        QTRY_COMPARE(rig.probes().size(), 1);
        QCOMPARE(rig.posts().size(), 1);
        QTRY_VERIFY(state->_refreshTimer);
        // A failed probe with status 500 says nothing about access: the replay stays and the next
        // probe is armed. Only the 403 below ends it.
        rig.probeStatus = 500;
        f.clock->advance(60'000);
        QTRY_COMPARE(rig.probes().size(), 2);
        QTRY_VERIFY(state->_refreshTimer);
        QVERIFY(state->_replay);
        rig.probeStatus = 403;
        f.clock->advance(60'000);
        QTRY_VERIFY(state->_accessDenied);
        QVERIFY(!state->_replay);
        // Gives a timer armed late the chance to show up: after a refused probe no refresh is
        // scheduled.
        QTest::qWait(20);
        QVERIFY(!state->_refreshTimer);
    }

    void removalWhileTheDocumentsLoadSendsNothing()
    {
        TerminalRig rig(f);
        rig.documentDelayMs = 200;
        auto state = rig.make();
        RunningTask preparing(state->_prepare());
        // Removed while the documents are still 200 ms away. The task runs on after that, so the
        // state must outlive it and the task must stop before sending the post.
        state->remove();
        QVERIFY(preparing.wait());
        QVERIFY(rig.posts().isEmpty());
        QCOMPARE(state->_chart, Json::object());
    }

    void theSampleWorkspaceLoadsOnceWithoutRefresh()
    {
        f.reset();
        f.store->startPreview();
        TerminalRig rig(f);
        auto state = rig.make();
        velk::testing::awaitTask(state->_prepare());
        // The sample workspace has no chart identity. Its candles appear without a post, and
        // neither a refresh nor a live price is set up.
        QVERIFY(!state->nativeIdentity());
        QVERIFY(candleCount(state->_chart) > 0);
        QVERIFY(!state->_refreshTimer && !state->_liveReady);
        QVERIFY(rig.posts().isEmpty());
    }

    void liveBindingsKeepTheTwelveFirstBound()
    {
        TerminalRig rig(f);
        auto state = rig.make();
        Json accounts = Json::array();
        // Fourteen accounts are two more than the bindings kept, enough to push one out and still
        // have one left for the replay case.
        for (int i = 0; i < 14; ++i) {
            accounts.push_back(Json{{"id", "acc-" + std::to_string(i)}, {"login", 5000 + i}, {"server", "Broker-Live"}});
        }
        f.store->updateResource(QStringLiteral("billing"), Json{{"accounts", accounts}});
        const auto bindingIds = [&] {
            QStringList ids;
            for (const auto& binding : state->_brokerBindings) {
                ids.append(binding.accountId);
            }
            return ids;
        };
        for (int i = 0; i < 12; ++i) {
            f.store->setAccount(QStringLiteral("acc-%1").arg(i));
            // `nativeIdentity()` is more than a getter here: calling it binds the current account,
            // so it has to run after each switch.
            QVERIFY(state->nativeIdentity());
        }
        QCOMPARE(bindingIds().first(), QStringLiteral("acc-0"));
        // Bound again: keeps its place.
        f.store->setAccount(QStringLiteral("acc-0"));
        const auto broker = state->nativeBrokerIdentity();
        QVERIFY(broker && broker->login() == QStringLiteral("5000"));
        QCOMPARE(bindingIds().first(), QStringLiteral("acc-0"));
        f.store->setAccount(QStringLiteral("acc-12"));
        state->nativeIdentity();
        QCOMPARE(state->_brokerBindings.size(), std::size_t(12));
        // The thirteenth account pushes out acc-0, although that one was bound again just before.
        // The order is that of first binding, not of last use.
        QCOMPARE(bindingIds().first(), QStringLiteral("acc-1"));
        QCOMPARE(bindingIds().last(), QStringLiteral("acc-12"));
        // Replay leaves the bindings alone.
        state->_replay = loadReplaySession(*state);
        f.store->setAccount(QStringLiteral("acc-13"));
        QVERIFY(state->nativeIdentity());
        // An identity is still returned during a replay, but the account switched to meanwhile is
        // not bound.
        QVERIFY(!bindingIds().contains(QStringLiteral("acc-13")));
        // An account without a live login binds nothing.
        state->_replay.reset();
        // This id is not in the billing accounts, so there is no login to bind.
        f.store->setAccount(QStringLiteral("acc-none"));
        QVERIFY(!state->nativeBrokerIdentity());
    }

    void thePageWidgetPreparesAfterItsFirstFrame()
    {
        TerminalRig rig(f);
        velk::ui::chart_terminal::TerminalPage page({f.store.get(), std::nullopt, true}, f.lifecycle.get());
        // Runs the event loop before the page is shown. Creating the widget alone sends nothing;
        // the load starts only after `show()`.
        QTest::qWait(20);
        QVERIFY(rig.posts().isEmpty());
        page.show();
        QTRY_COMPARE(rig.posts().size(), 1);
        QTRY_COMPARE(candleCount(page.state()._chart), 100);
    }
};

} // namespace

// The class is defined in this source file, so its moc output has to be included below for the
// slots to be found and run.
VELK_TEST_MAIN(TestTerminalPageLoad)
#include "test_terminal_page_load.moc"
