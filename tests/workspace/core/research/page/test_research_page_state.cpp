/*
 * Drives the research page's state object through opening, running, cancelling and closing,
 * against a scripted server and a manual clock. Opening combines the member's preferences document
 * with the saved view and a cached report; a run posts the inputs and follows a stream of JSON
 * lines up to a result, which is then cached. The tests check what the page shows, what was sent
 * and what is left on disk. One fixture serves the whole class and is reset before each test, and
 * signIn has to come before a page is created because it replaces the store.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/research/page/research_page_state.h"
#include "workspace/core/service/velk_api.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using velk::Json;
using velk::testing::awaitTask;
using velk::testing::ScriptedReply;
using velk::testing::StoreFixture;
using velk::workspace::ResearchCache;
using velk::workspace::ResearchInputs;
using velk::workspace::ResearchPageState;
using velk::workspace::VelkStore;

namespace {

const QString tessary = QStringLiteral("tessary");
const QString premium = QStringLiteral("quenzar-premium");

Json json(const char* text)
{
    // Single quotes stand for double quotes to keep the literals readable, so these texts cannot
    // contain an apostrophe.
    return velk::models::decodeJson(QByteArray(text).replace('\'', '"'));
}

// Each list entry is sent as a chunk of its own, with the delay in between, so a test can act
// while the answer is still arriving.
ScriptedReply ndjson(QList<QByteArray> lines, int delayMs = 20)
{
    ScriptedReply reply;
    reply.addHeader("Content-Type", "application/x-ndjson");
    reply.chunks = std::move(lines);
    reply.chunked = true;
    reply.chunkDelayMs = delayMs;
    return reply;
}

QByteArray progressLine(int percent)
{
    return QByteArray(R"({"type":"progress","percent":)") + QByteArray::number(percent) + "}\n";
}

QByteArray resultLine(int score)
{
    return QByteArray(R"({"type":"result","result":{"count":120,"report":{"net":)") + QByteArray::number(score)
           + R"(,"trades":[]}}})" "\n";
}

// The shipped configuration's rule groups the page overlays.
const Json shippedConfig = json("{'strategy': {'risk': 1, 'rr': 2}, "
                                "'premiumStrategy': {'rr': 3, 'partialEnabled': true, 'partialLevels': [1, 2]}}");

} // namespace

class TestResearchPageState : public QObject {
    Q_OBJECT

    StoreFixture f;

    // A fresh store with the shipped configuration, signed in, whose
    // "preferences" document is `preferences`.
    void signIn(const char* preferences = "{}")
    {
        // The old store is destroyed before the new one is built on the same preferences and
        // research cache, so two stores do not use them at once.
        f.store.reset();
        velk::workspace::VelkStoreOptions options = f.storeOptions();
        options.config = shippedConfig;
        f.store = std::make_unique<VelkStore>(f.makeApi(), f.preferences, f.research, options);
        f.signIn();
        scriptPreferences(preferences);
    }

    void scriptPreferences(const char* preferences)
    {
        Json reply = Json::object();
        reply["revision"] = 3;
        reply["value"] = json(preferences);
        f.fake.on("GET", "/api/workspace", ScriptedReply::json(200, velk::models::encodeJson(reply)));
    }

    QString cachePath(const QString& market, const QString& frame = QStringLiteral("M5")) const
    {
        // Follows the cache's own key of member, market and timeframe, which lets a test look for
        // a file or damage it without going through the page.
        return QDir(f.research->folder())
            .filePath(ResearchCache::reportKey(StoreFixture::memberId, market, frame) + QStringLiteral(".json"));
    }

    // A cached report of the default period (the last 12 months), run with `strategy`.
    void cacheReport(const ResearchPageState& state, const QString& market, const Json& strategy)
    {
        // Start and end are those a newly opened page uses by default. They are taken from the
        // page's own clock, so the entry matches its period.
        Json inputs = Json::object();
        inputs["start"] = ResearchPageState::day(state.monthsAgo(12)).toStdString();
        inputs["end"] = ResearchPageState::day(state.today()).toStdString();
        inputs["strategy"] = strategy;
        awaitTask(f.research->write(StoreFixture::memberId, market, QStringLiteral("M5"), inputs,
                                    json("{'count': 9, 'report': {'net': 5}}")));
    }

    static bool waitUntilIdle(const ResearchPageState& state)
    {
        return QTest::qWaitFor([&] { return !state.running(); }, 5000);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void runMovesThroughProgressAndRestoresOnTheNextOpen()
    {
        signIn("{'instrument': 'EUR_USD', 'strategy': {'rr': 4}, 'theme': 'dark'}");
        f.fake.on("POST", "/api/mobile/research",
                  ndjson({progressLine(10), progressLine(50), progressLine(90), resultLine(7)}));
        auto state = std::make_unique<ResearchPageState>(*f.store, tessary);
        awaitTask(state->open());
        QCOMPARE(state->instrument(), QStringLiteral("EUR_USD"));

        QList<Json> seen;
        connect(state.get(), &ResearchPageState::changed, this, [&] {
            // The changed signal also reports other things than progress, so repeated and empty
            // values are left out and just the three real steps remain.
            if (!state->progress().empty() && (seen.isEmpty() || seen.last() != state->progress())) {
                seen << state->progress();
            }
        });
        awaitTask(state->run());
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen.at(0)["percent"], 10);
        QCOMPARE(seen.at(2)["percent"], 90);
        QVERIFY(state->result());
        QCOMPARE(*state->result(), json("{'count': 120, 'report': {'net': 7, 'trades': []}}"));
        QVERIFY(!state->running());
        QVERIFY(!state->stale());
        QVERIFY(!state->error());
        QCOMPARE(state->tradePage(), 0);
        // A new result sets the calendar to the first day of the month in which the period starts.
        QCOMPARE(*state->calendarMonth(), QDate(state->start().year(), state->start().month(), 1));

        // The body: the whole document, the rules overlaid on the shipped ones, the inputs.
        const auto posts = f.fake.requestsTo("/api/mobile/research");
        QCOMPARE(posts.size(), 1);
        const Json body = velk::models::decodeJson(posts.at(0).body);
        // The theme has nothing to do with research; it shows that the preferences document is
        // sent whole.
        QCOMPARE(body["theme"], "dark");
        QCOMPARE(body["companyStrategy"], "tessary");
        // The risk of 1 comes from the shipped rules, while the member's rr of 4 replaces the
        // shipped 2.
        QCOMPARE(body["strategy"], json("{'risk': 1, 'rr': 4}"));
        QCOMPARE(body["instrument"], "EUR_USD");
        QCOMPARE(body["timeframe"], "M5");
        QCOMPARE(body["start"], ResearchPageState::day(state->monthsAgo(12)).toStdString());
        QCOMPARE(body["end"], ResearchPageState::day(state->today()).toStdString());
        QCOMPARE(f.store->researchView()["instrument"], "EUR_USD");

        // The report may still be on its way to disk when the run has finished. Without this wait
        // the second page could open before there is anything to restore.
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(cachePath(QStringLiteral("EUR_USD"))); }, 5000));
        state.reset();

        ResearchPageState again(*f.store, tessary);
        awaitTask(again.open());
        // The first page is gone, so this result can come from the cache alone, as the notice
        // says.
        QVERIFY(again.result());
        QCOMPARE(*again.result(), json("{'count': 120, 'report': {'net': 7, 'trades': []}}"));
        QCOMPARE(again.notice(), ResearchPageState::restoredNotice());
        QVERIFY(!again.stale());
    }

    void restoredReportsAreStaleWhenTheirRulesNoLongerHold_data()
    {
        QTest::addColumn<QString>("strategy");
        QTest::addColumn<QByteArray>("preferences");
        QTest::addColumn<bool>("stale");
        // The cached premium report was run with rr 3, partials on and levels 1 and 2. The
        // preferences are laid over the same shipped rules, so a single changed value makes the
        // report stale.
        QTest::newRow("premium, partials switched off")
            << premium << QByteArray("{'premiumStrategy': {'partialEnabled': false}}") << true;
        QTest::newRow("premium, other partial levels")
            << premium << QByteArray("{'premiumStrategy': {'partialLevels': [1, 2.5]}}") << true;
        // 3.0 and 3 are the same number and must not count as a change of rules.
        QTest::newRow("premium, same exits written as fractions")
            << premium << QByteArray("{'premiumStrategy': {'rr': 3.0}}") << false;
        // A tessary report stays valid here even though its cached rules differ from the current
        // ones; this comparison matters for premium.
        QTest::newRow("tessary, other rules") << tessary << QByteArray("{'strategy': {'rr': 9}}") << false;
    }

    void restoredReportsAreStaleWhenTheirRulesNoLongerHold()
    {
        QFETCH(QString, strategy);
        QFETCH(QByteArray, preferences);
        QFETCH(bool, stale);
        signIn(preferences.constData());
        ResearchPageState state(*f.store, strategy);
        // reportMarket gives the market name under which the page looks up its report. It differs
        // between strategies, which is why the other page finds nothing below.
        cacheReport(state, state.reportMarket(), shippedConfig["premiumStrategy"]);
        awaitTask(state.open());
        QVERIFY(state.result());
        QCOMPARE(state.stale(), stale);
        QCOMPARE(state.notice(), ResearchPageState::restoredNotice());

        // The other strategy's report of the same market is a separate entry.
        ResearchPageState other(*f.store, strategy == premium ? tessary : premium);
        awaitTask(other.open());
        QVERIFY(!other.result());
    }

    void failedRunsKeepTheEarlierResultAndCacheNothing_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("silence");
        QTest::addColumn<QString>("error");
        QTest::newRow("silence past 360 s")
            << QList<QByteArray>{progressLine(5), progressLine(6), resultLine(1)} << 200 << true
            << QStringLiteral("Research stopped receiving data. Please retry when the connection recovers.");
        QTest::newRow("refused") << QList<QByteArray>{R"({"error":"Research quota used."})"} << 429 << false
                                 << QStringLiteral("Research quota used.");
        // Valid JSON, but an array and not an object, so it cannot be an event.
        QTest::newRow("not an event") << QList<QByteArray>{"[1]\n"} << 200 << false
                                      << QStringLiteral("Invalid research event.");
        // With an empty message from the server the page shows its own general text.
        QTest::newRow("error event") << QList<QByteArray>{R"({"type":"error","message":""})" "\n"} << 200 << false
                                     << QStringLiteral("Research did not complete.");
    }

    void failedRunsKeepTheEarlierResultAndCacheNothing()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(int, status);
        QFETCH(bool, silence);
        QFETCH(QString, error);
        signIn();
        ResearchPageState state(*f.store, tessary);
        // XAU_USD is the instrument of a member without preferences, so opening the page restores
        // this report as the earlier result.
        cacheReport(state, QStringLiteral("XAU_USD"), Json::object());
        awaitTask(state.open());
        const std::shared_ptr<const Json> earlier = state.result();
        QVERIFY(earlier);
        // The result on show belongs to M5. Changing the timeframe keeps it visible but marks it
        // as stale.
        state.changeInputs([](ResearchInputs& inputs) { inputs.timeframe = QStringLiteral("H1"); });
        QVERIFY(state.stale());

        // The delay of 600,000 ms is real time, so the result line never arrives while the test
        // runs.
        ScriptedReply reply = ndjson(lines, silence ? 600'000 : 5);
        reply.status = status;
        if (silence) {
            // Two lines together, then nothing.
            reply.chunks = {lines.at(0) + lines.at(1), lines.at(2)};
        }
        f.fake.on("POST", "/api/mobile/research", reply);
        int progressed = 0;
        connect(&state, &ResearchPageState::changed, this, [&] { progressed += !state.progress().empty(); });
        velk::testing::RunningTask running(state.run());
        if (silence) {
            // The second line must have been handled before the clock moves. Otherwise it could
            // arrive after the jump and start the idle time again.
            QVERIFY(QTest::qWaitFor([&] { return velk::models::field(state.progress(), "percent") == 6; }, 5000));
            // Moving the manual clock lets the idle limit pass at once, without a wait of 360 s.
            f.clock->advance(velk::workspace::VelkApi::researchIdleLimitMs);
        }
        QVERIFY(running.wait());
        QCOMPARE(state.error(), error);
        QVERIFY(!state.running());
        // Compares pointers: the very same result object has to remain, not an equal copy.
        QCOMPARE(state.result(), earlier);
        QVERIFY(state.stale());
        // The run was made for H1, so a report stored by mistake would be in this file. The one
        // for M5 exists from the setup and would prove nothing.
        QVERIFY(!QFile::exists(cachePath(QStringLiteral("XAU_USD"), QStringLiteral("H1"))));
    }

    void cancelAndRunAgainShowsOnlyTheNewRun()
    {
        signIn();
        ResearchPageState state(*f.store, tessary);
        awaitTask(state.open());
        // The first run's answer comes late and slowly; the second one's at once.
        ScriptedReply late = ndjson({progressLine(11), resultLine(1)}, 200);
        late.headDelayMs = 300;
        f.fake.on("POST", "/api/mobile/research", late);
        f.fake.on("POST", "/api/mobile/research", ndjson({progressLine(22), resultLine(2)}, 5));

        QList<Json> seen;
        connect(&state, &ResearchPageState::changed, this, [&] {
            if (!state.progress().empty()) {
                seen << velk::models::field(state.progress(), "percent");
            }
        });
        velk::testing::RunningTask first(state.run());
        // Cancelling has to wait until the first request has reached the server. If it never got
        // there, the second run would be given the late answer meant for the first.
        QVERIFY(f.fake.waitForRequests(1));
        state.cancel();
        // The error and the idle state are there as soon as cancel returns, without waiting for
        // the first run's task to end.
        QCOMPARE(state.error(), ResearchPageState::cancelledError());
        QVERIFY(!state.running());
        // Started while the first run may still be winding down, so anything that one delivers
        // late must not touch the new run.
        velk::testing::RunningTask second(state.run());
        QVERIFY(second.wait());
        QVERIFY(first.wait());
        QTest::qWait(400); // past the first answer's delay
        QVERIFY(!seen.contains(Json(11)));
        QCOMPARE(state.result()->at("report")["net"], 2);
        // Starting again has removed the error left by the cancellation.
        QVERIFY(!state.error());
    }

    void lateResultsChangeNothing_data()
    {
        QTest::addColumn<bool>("signOut");
        QTest::newRow("page closed") << false;
        QTest::newRow("member signed out") << true;
    }

    void lateResultsChangeNothing()
    {
        QFETCH(bool, signOut);
        signIn();
        ResearchPageState state(*f.store, tessary);
        awaitTask(state.open());
        // The 200 ms between the two lines leave time to close the page or sign out after the
        // first progress and before the result.
        f.fake.on("POST", "/api/mobile/research", ndjson({progressLine(1), resultLine(3)}, 200));
        velk::testing::RunningTask running(state.run());
        QVERIFY(QTest::qWaitFor([&] { return !state.progress().empty(); }, 5000));
        if (signOut) {
            awaitTask(f.store->clearSession());
        } else {
            state.close();
        }
        QVERIFY(running.wait());
        QVERIFY(!state.result());
        // Closing the page is no failure and must leave no error. For a sign-out the test makes no
        // statement about the error.
        if (!signOut) {
            QVERIFY(!state.error());
        }
        // Waits longer than the delay of the result line, so a late write to the cache would be
        // visible by now.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(cachePath(QStringLiteral("XAU_USD"))));
    }

    void cacheFailuresBecomeNotices()
    {
        signIn();
        QVERIFY(QDir().mkpath(f.research->folder()));
        QFile damaged(cachePath(QStringLiteral("XAU_USD")));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // The JSON stops in the middle, so the entry exists but cannot be read. That gives a
        // notice of its own, unlike a missing entry.
        damaged.write("{\"owner\":");
        damaged.close();
        ResearchPageState state(*f.store, tessary);
        awaitTask(state.open());
        QCOMPARE(state.notice(), ResearchPageState::restoreFailedNotice());
        QVERIFY(!state.result());

        // A file where the cache folder should be: the result shows, unsaved.
        QVERIFY(QDir(f.research->folder()).removeRecursively());
        // A plain file at the folder's path makes it impossible to create the folder, so saving
        // the report has to fail.
        QFile blocker(f.research->folder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        f.fake.on("POST", "/api/mobile/research", ndjson({resultLine(4)}, 5));
        awaitTask(state.run());
        QVERIFY(state.result());
        // Saving ends after the run does, so the notice can appear later than the result and has
        // to be waited for.
        QVERIFY(QTest::qWaitFor([&] { return state.notice() == ResearchPageState::notSavedNotice(); }, 5000));
    }

    void sampleWorkspaceDoesNotRun()
    {
        f.store->startPreview();
        ResearchPageState state(*f.store, tessary);
        awaitTask(state.run());
        QCOMPARE(state.error(), ResearchPageState::sampleError());
        QVERIFY(!state.running());
        // The sample workspace is turned away before anything is sent, not by an answer from the
        // server.
        QCOMPARE(f.fake.requestsTo("/api/mobile/research").size(), 0);
    }

    void datesFollowTheBrokerDay_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("oneMonthAgo");
        QTest::addColumn<QDate>("thirteenMonthsAgo");
        // February has no day 31, so the date moves back to the month's last day: the 28th in
        // 2025, but the 29th thirteen months back in the leap year 2024.
        QTest::newRow("end of March") << QDateTime(QDate(2025, 3, 31), QTime(10, 0), QTimeZone::utc()) << QDate(2025, 3, 31)
                                      << QDate(2025, 2, 28) << QDate(2024, 2, 29);
        // The broker's day runs ahead of UTC, so at 17:30 UTC it is already the next day, here
        // even the next year, and the months are counted from there.
        QTest::newRow("17:30 UTC is tomorrow") << QDateTime(QDate(2025, 12, 31), QTime(17, 30), QTimeZone::utc())
                                               << QDate(2026, 1, 1) << QDate(2025, 12, 1) << QDate(2024, 12, 1);
        QTest::newRow("31 May") << QDateTime(QDate(2024, 5, 31), QTime(0, 0), QTimeZone::utc()) << QDate(2024, 5, 31)
                                << QDate(2024, 4, 30) << QDate(2023, 4, 30);
    }

    void datesFollowTheBrokerDay()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDate, today);
        QFETCH(QDate, oneMonthAgo);
        QFETCH(QDate, thirteenMonthsAgo);
        f.clock->setNowMillis(now.toMSecsSinceEpoch());
        ResearchPageState state(*f.store, tessary);
        QCOMPARE(state.today(), today);
        QCOMPARE(state.monthsAgo(1), oneMonthAgo);
        QCOMPARE(state.monthsAgo(13), thirteenMonthsAgo);
        QCOMPARE(state.end(), today);
        QCOMPARE(state.start(), state.monthsAgo(12));
        // A year below 1000 is padded to four digits.
        QCOMPARE(ResearchPageState::day(QDate(987, 6, 5)), QStringLiteral("0987-06-05"));
    }

    void openTakesTheSavedView_data()
    {
        QTest::addColumn<QByteArray>("view");
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("instrument");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QDate>("month");
        // These dates rely on the fixture's clock standing on the broker day 1 January 2026 after
        // a reset; the default period reaches back one year from it.
        const QDate today(2026, 1, 1);
        const QDate yearAgo(2025, 1, 1);
        // The fraction is cut off and not rounded, so 2.9 is section 2. The instrument comes from
        // the preferences because the view names none.
        QTest::newRow("fraction") << QByteArray("{'section': 2.9}") << 2 << "GBP_USD" << yearAgo << today << "All"
                                  << QDate();
        // A number written as text is not converted, so the section stays at 0.
        QTest::newRow("text section") << QByteArray("{'section': '3'}") << 0 << "GBP_USD" << yearAgo << today << "All"
                                      << QDate();
        // Sections run from 0 to 3 and numbers outside are moved to the nearest end: 7 becomes 3,
        // and -2 in the next row becomes 0.
        QTest::newRow("above") << QByteArray("{'section': 7, 'filter': 'Wins'}") << 3 << "GBP_USD" << yearAgo << today
                               << "Wins" << QDate();
        // Each date is judged separately: the unreadable end falls back to today while the valid
        // start is kept.
        QTest::newRow("below, bad end")
            << QByteArray("{'section': -2, 'start': '2025-06-01', 'end': 'soon', 'instrument': 'USD_JPY'}") << 0
            << "USD_JPY" << QDate(2025, 6, 1) << today << "All" << QDate();
        // A number as instrument is taken as its text, and an empty filter counts as no filter,
        // which gives "All".
        QTest::newRow("number instrument and month")
            << QByteArray("{'instrument': 7, 'calendarMonth': '2025-04-01T00:00:00.000', 'filter': ''}") << 0 << "7"
            << yearAgo << today << "All" << QDate(2025, 4, 1);
    }

    void openTakesTheSavedView()
    {
        QFETCH(QByteArray, view);
        QFETCH(int, section);
        QFETCH(QString, instrument);
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        QFETCH(QString, filter);
        QFETCH(QDate, month);
        signIn("{'instrument': 'GBP_USD'}");
        for (const QString& strategy : {tessary, premium}) {
            Json saved = json(view.constData());
            // The premium page keeps its view nested under "premiumView", the other one at the top
            // level. The same row has to give the same state in both places.
            f.store->saveResearchView(strategy == premium ? Json{{"premiumView", saved}} : saved);
            ResearchPageState state(*f.store, strategy);
            awaitTask(state.open());
            QCOMPARE(state.section(), section);
            QCOMPARE(state.instrument(), instrument);
            QCOMPARE(state.start(), start);
            QCOMPARE(state.end(), end);
            QCOMPARE(state.filter(), filter);
            // A missing month becomes a null QDate, so a row can write QDate() for a page that has
            // no month selected.
            QCOMPARE(state.calendarMonth().value_or(QDate()), month);
            QCOMPARE(state.timeframe(), QStringLiteral("M5"));
            state.close();
        }
    }

    void eachPageKeepsTheOthersView()
    {
        signIn();
        ResearchPageState tessaryPage(*f.store, tessary);
        ResearchPageState premiumPage(*f.store, premium);
        awaitTask(tessaryPage.open());
        awaitTask(premiumPage.open());
        // The change reaches the store without a call to saveView on this page; the check of
        // "premiumView" below depends on that.
        premiumPage.changeInputs([](ResearchInputs& inputs) { inputs.instrument = QStringLiteral("USD_JPY"); });
        tessaryPage.setSection(2);
        tessaryPage.setCalendarMonth(QDate(2025, 7, 1));
        // This page was opened before the premium page changed its instrument. Its save must
        // therefore be merged into the store's current view; writing back what it read on opening
        // would lose USD_JPY.
        tessaryPage.saveView();
        const Json view = f.store->researchView();
        QCOMPARE(view["section"], 2);
        QCOMPARE(view["calendarMonth"], "2025-07-01T00:00:00.000");
        QCOMPARE(view["instrument"], "XAU_USD");
        QCOMPARE(view["premiumView"]["instrument"], "USD_JPY");
        // The same in the other direction: saving the premium section must leave the top-level
        // section at 2.
        premiumPage.setSection(1);
        QCOMPARE(f.store->researchView()["section"], 2);
        QCOMPARE(f.store->researchView()["premiumView"]["section"], 1);
    }
};

VELK_TEST_GUILESS_MAIN(TestResearchPageState)
#include "test_research_page_state.moc"
