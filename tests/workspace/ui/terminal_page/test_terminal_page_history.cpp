/*
 * Checks how the terminal page obtains, keeps and replays candles older than its current view,
 * using a scripted chart service and a clock moved by hand. HistoryMarket computes the replies,
 * historyServe installs them in a rig, and the tests call the page's steps directly, then read its
 * state and the requests the rig recorded. Timers run on the fixture's clock while replies arrive
 * through the real event loop, so tests alternate clock advances with QTRY polling. A page must
 * have its archive root before the load that is to open an archive, and init() gives each test a
 * reset fixture and a new directory.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/terminal_page/terminal_native_rig.h"
#include "tests/workspace/ui/terminal_page/terminal_page_rig.h"
#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/profiles/profile_settings.h"
#include "workspace/core/native_chart/replay/replay.h"
#include "workspace/core/native_chart/series/chart_archive.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chart_painter/chart_geometry.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/native_company_overlays/native_company_chart_data.h"
#include "workspace/ui/terminal_page/terminal_page_state.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <time.h>
#include <utime.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using velk::Json;
using velk::testing::awaitTask;
using velk::testing::RunningTask;
using velk::testing::TerminalRig;
using velk::ui::NativeCompanyChartData;
using velk::ui::VelkSnackBar;
using velk::ui::chart_terminal::TerminalLoadOptions;
using velk::ui::chart_terminal::TerminalPageState;
using velk::workspace::ChartArchive;

// QTest columns carry their values as QVariant, so the types passed to addColumn and QFETCH need
// to be known to the meta-type system. The macro has to stand outside any namespace, hence its
// place above the anonymous one.
Q_DECLARE_METATYPE(std::function<void(TerminalPageState&)>)
Q_DECLARE_METATYPE(std::optional<QDate>)

namespace {

constexpr qint64 historyLast = TerminalRig::lastCandle;
// Candle times in these tests are Unix seconds, so a day is 86,400 and a five-minute step is 300.
// The clock and the page's timer constants count milliseconds; mixing the two scales would put
// expectations off by a factor of 1000.
constexpr qint64 historyDay = 86'400;

// `payload` with every candle marked complete.
Json historyComplete(Json payload)
{
    // Works on its own copy of the reply, so the caller's payload keeps its flags. The replay test
    // that needs an unfinished candle calls this first and then sets that one candle back to
    // false.
    for (Json& candle : payload["candles"]) {
        candle["complete"] = true;
    }
    return payload;
}

// A market of five-minute candles from `first` to `last`: the view gets the
// newest 100, a history request the newest `page` before its "before".
struct HistoryMarket {
    // The default range holds exactly 100 candles, both ends included. The view then already shows
    // the whole market, and the first history request gets an empty reply. Tests that need older
    // pages move `first` back, for example to historyLast - 249 * 300 for 250 candles.
    qint64 first = historyLast - 99 * 300;
    qint64 last = historyLast;
    qint64 page = 100;
    // Statuses of the next history requests, in order.
    QList<int> failures;
    // Passed on as the delay of the reply's head, for failures as well as for successful pages.
    int delayMs = 0;

    Json view(const QString& instrument) const
    {
        // Both ends count, hence the + 1: a market from historyLast - 99 * 300 to historyLast
        // gives 99 + 1 = 100. A shorter market gives a shorter view, a longer one is cut to its
        // newest 100.
        return historyComplete(velk::testing::terminalChartReply(
            instrument, int(std::min<qint64>(100, (last - first) / 300 + 1)), last));
    }
    Json older(const QString& instrument, qint64 before) const
    {
        // The newest candle strictly before `before`, on the 300-second grid that ends at `last`.
        // With before = last - 99 * 300 the division gives 99, so the page ends at last - 100 *
        // 300 and does not repeat the candle asked about. A `before` equal to `last` gives last -
        // 300; one beyond `last` gives `last` itself.
        const qint64 newest = before > last ? last : last - 300 * ((last - before) / 300 + 1);
        // Once the newest candidate lies before `first`, the page has zero candles, which is how
        // the service says that nothing older exists. Otherwise the rest of the market is cut to
        // `page`: with 50 candles left the reply holds 50.
        const qint64 count = newest < first ? 0 : std::min(page, (newest - first) / 300 + 1);
        return historyComplete(velk::testing::terminalChartReply(instrument, int(count), newest));
    }
};

void historyServe(TerminalRig& rig, HistoryMarket& market)
{
    // Both handlers keep a reference to `market`, so a test can change its range or queue failures
    // after this call and the following replies show the change. The market must therefore live as
    // long as requests may arrive.
    rig.chart = [&market](const QString& instrument) { return market.view(instrument); };
    rig.before = [&market](const velk::testing::RecordedRequest& request) -> std::optional<velk::testing::ScriptedReply> {
        if (request.path != QStringLiteral("/api/mobile/chart") || request.method != "POST") {
            return std::nullopt;
        }
        const Json body = velk::models::decodeJson(request.body);
        // View loads and history requests go to the same path with the same method; the
        // `historical` flag in the body tells them apart. Returning nullopt declines the request,
        // which leaves view loads to rig.chart.
        if (body.value("historical", false) != true) {
            return std::nullopt;
        }
        // Each queued status is used up by one history request, so a list of six fails exactly six
        // times and the seventh request gets a real page. The body's `error` text is what the page
        // is expected to show after a failed request for older candles.
        velk::testing::ScriptedReply reply =
            market.failures.isEmpty()
                ? velk::testing::ScriptedReply::json(
                      200, velk::models::encodeJson(market.older(QString::fromStdString(body["instrument"].get<std::string>()),
                                                                  body["before"].get<qint64>())))
                : velk::testing::ScriptedReply::json(market.failures.takeFirst(),
                                                     R"({"error":"History is unavailable."})");
        reply.headDelayMs = market.delayMs;
        return reply;
    };
}

// Keeps the order in which the requests were recorded, so tests can index a request by its number
// or take the last one as the newest.
QList<Json> historyPosts(const TerminalRig& rig)
{
    QList<Json> bodies;
    for (const velk::testing::RecordedRequest& request : rig.posts()) {
        const Json body = velk::models::decodeJson(request.body);
        if (body.value("historical", false) == true) {
            bodies.append(body);
        }
    }
    return bodies;
}

int historyViewPosts(const TerminalRig& rig)
{
    // Counts whatever was posted without the historical flag. Comparing this number before and
    // after a clock advance shows whether the ordinary refresh ran, independent of history
    // downloads.
    return int(rig.posts().size() - historyPosts(rig).size());
}

// Tests wait for this before they advance the clock: a timer that is armed only after the advance
// would not see the time that has passed, and the wait for the next request would then run out.
// The interval must match exactly.
bool historyTimerRuns(velk::testing::StoreFixture& f, qint64 ms)
{
    const std::vector<qint64> running = f.clock->activeIntervals();
    return std::find(running.begin(), running.end(), ms) != running.end();
}

void historyAge(const QString& path, qint64 secondsAgo)
{
    // Uses the real system time rather than the fixture's clock, because folder ages are read from
    // the file system. Access and modification time are both set, and a larger `secondsAgo` makes
    // the entry older.
    const time_t at = time(nullptr) - time_t(secondsAgo);
    utimbuf times{at, at};
    QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// Daily candles at UTC midnights from `first`.
Json historyDailyChart(int count, qint64 first)
{
    // Candle i lies i days after `first`, so the times are midnights only if `first` is one. Ten
    // candles end at first + 9 days. Everything is marked complete, which makes the whole series
    // usable for replay.
    Json candles = Json::array();
    for (int i = 0; i < count; ++i) {
        candles.push_back(Json{{"time", first + historyDay * i}, {"open", 10.0}, {"high", 12.0}, {"low", 9.0},
                               {"close", 11.0}, {"volume", 10}, {"complete", true}});
    }
    return Json{{"instrument", "XAU_USD"}, {"timeframe", "D"}, {"candles", std::move(candles)}};
}

// The visible date dialog, answered with `date` (or dismissed without one).
bool historyAnswerDate(std::optional<QDate> date, QDate* minimum = nullptr, QDate* maximum = nullptr)
{
    velk::ui::ActionDialog* dialog = nullptr;
    // The dialog opens from a task running on the event loop, so it is looked up by polling rather
    // than expected at once. Hidden widgets are skipped, since a dialog with the same name may
    // still exist after it was closed.
    const bool found = QTest::qWaitFor([&dialog] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->objectName() == QStringLiteral("chart-date-dialog")) {
                dialog = qobject_cast<velk::ui::ActionDialog*>(widget);
            }
        }
        return dialog != nullptr;
    });
    if (!found) {
        return false;
    }
    // The limits are read before a button is clicked, because the click ends the dialog and its
    // children may go with it.
    auto* calendar = dialog->findChild<QCalendarWidget*>(QStringLiteral("chart-date-calendar"));
    if (minimum) {
        *minimum = calendar->minimumDate();
    }
    if (maximum) {
        *maximum = calendar->maximumDate();
    }
    // No date means the user cancels. This still returns true, since the dialog was found and
    // answered; false is kept for a dialog that did not appear in time.
    if (!date) {
        dialog->findChild<QPushButton*>(QStringLiteral("chart-date-cancel"))->click();
        return true;
    }
    calendar->setSelectedDate(*date);
    dialog->findChild<QPushButton*>(QStringLiteral("chart-date-go"))->click();
    return true;
}

// Turns a task with a result into one without, so that RunningTask can drive it while the test
// ends the replay or waits. `bars` is taken by value and lives in the coroutine, but `state` and
// `out` are plain pointers and must outlive the task.
QCoro::Task<void> historyIndicatorsInto(TerminalPageState* state, qint64 before, velk::workspace::BarList bars,
                                        std::shared_ptr<const NativeCompanyChartData>* out)
{
    *out = co_await state->_replayIndicators(before, std::move(bars));
}

} // namespace

// Each slot builds its own rig and page on the shared store fixture. Qt Test runs the slots in
// order of declaration and calls a slot named with the suffix _data first to fill the rows of the
// test it belongs to.
class TestTerminalPageHistory : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;
    // Replaced in init(), so archive folders written by one test are gone before the next one
    // looks at its root.
    std::unique_ptr<QTemporaryDir> temp;

    // Names a path that does not exist yet. Opening an archive creates it, unless a test has put
    // something else there first, as the foreign root test does with a link.
    QString root() const { return temp->filePath(QStringLiteral("velk-chart-history")); }

    // The root has to be set before _prepare(), whose load opens and seeds the archive. Tests that
    // call rig.make() alone leave it unset, so no background download mixes its requests with the
    // ones they count.
    std::unique_ptr<TerminalPageState> archived(TerminalRig& rig)
    {
        auto state = rig.make();
        state->_archiveRoot = root();
        return state;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Local dates of the date picker: nine hours ahead of UTC.
        qputenv("TZ", "Asia/Tokyo");
        // Changing the environment variable is not enough: tzset() makes the C library read it
        // again. It happens here, before the _data slots run, because they already compute local
        // midnights for their rows.
        tzset();
        QVERIFY(f.start());
    }
    void init()
    {
        // The reset comes before the sign-in, which would otherwise be wiped with the rest of the
        // previous test's state.
        f.reset();
        f.signIn(QStringLiteral("acc-1"));
        temp = std::make_unique<QTemporaryDir>();
    }

    // --- The archive and its background download ---

    void aFirstVisitSeedsTheArchiveAndFetchesOlderPagesUntilAnEmptyReply()
    {
        TerminalRig rig(f);
        HistoryMarket market;
        // 250 candles: the view holds the newest 100, the first page brings 100 more, the second
        // the last 50, and the third is empty.
        market.first = historyLast - 249 * 300;
        historyServe(rig, market);
        auto state = archived(rig);
        awaitTask(state->_prepare());

        QVERIFY(state->_archive);
        QCOMPARE(state->_archiveKey, state->archiveKey());
        QCOMPARE(state->_archive->folder(), QDir(root()).filePath(state->_archiveKey));
        QCOMPARE(*state->_archive->oldest(), double(historyLast - 99 * 300));
        QVERIFY(state->_historySyncing);
        // The loop waited for the load that seeded it.
        QTest::qWait(50);
        // An absence cannot be polled for, so the event loop runs for a short while first and the
        // count is taken afterwards.
        QCOMPARE(historyPosts(rig).size(), 0);

        // Each request asks for what lies before the oldest archived candle. The view starts at
        // last - 99 * 300; a page of 100 moves that to last - 199 * 300; the remaining 50 move it
        // to last - 249 * 300, the start of the market. That third request gets the empty reply
        // that marks the archive as complete.
        const QList<qint64> befores{historyLast - 99 * 300, historyLast - 199 * 300, historyLast - 249 * 300};
        for (int page = 0; page < befores.size(); ++page) {
            // The first page waits one second after the load, the following ones historyPageMs
            // after the page before them.
            f.clock->advance(page == 0 ? 1000 : TerminalPageState::historyPageMs);
            QTRY_COMPARE(historyPosts(rig).size(), page + 1);
            const Json body = historyPosts(rig).last();
            QCOMPARE(body["before"].get<qint64>(), befores[page]);
            QCOMPARE(body["instrument"], "XAU_USD");
            QCOMPARE(body["timeframe"], "M5");
            QCOMPARE(body["theme"], "light");
            // Waiting for the pause timer makes the next advance count in full. After the last,
            // empty page no timer is expected, so the check is left out there.
            if (page + 1 < befores.size()) {
                // Pages are 3 s apart, one at a time.
                QTRY_VERIFY(historyTimerRuns(f, TerminalPageState::historyPageMs));
                QCOMPARE(historyPosts(rig).size(), page + 1);
            }
        }
        QTRY_VERIFY(!state->_historySyncing);
        QVERIFY(state->_archive->complete());
        QCOMPARE(*state->_archive->oldest(), double(market.first));
        QCOMPARE(state->_historyFailures, 0);

        // Complete: later refreshes of the view ask for nothing older.
        for (int refresh = 0; refresh < 3; ++refresh) {
            // The view goes on refreshing every ten seconds. Waiting for _loading to clear before
            // the next advance keeps the refreshes from overlapping, so each round adds exactly
            // one view request.
            const int views = historyViewPosts(rig);
            f.clock->advance(10'000);
            QTRY_COMPARE(historyViewPosts(rig), views + 1);
            QTRY_VERIFY(!state->_loading);
        }
        QCOMPARE(historyPosts(rig).size(), befores.size());
    }

    // The second page finds an archive that ends at historyLast while its view starts 51 candles
    // later. The 50 candles between them form a gap, which has to be requested before anything
    // else.
    void aReturnAfterTheMarketMovedOnFillsTheGapFirst()
    {
        TerminalRig rig(f);
        HistoryMarket market;
        historyServe(rig, market);
        {
            // The first page lives only in this block, so it is destroyed before the second one
            // opens the same archive. Its market holds just the 100 candles of the view, so one
            // empty reply completes the archive.
            auto first = archived(rig);
            awaitTask(first->_prepare());
            f.clock->advance(1000);
            QTRY_VERIFY(first->_archive->complete());
        }
        // A number of requests, not a time: it is the index of the first history request made by
        // the second page.
        const int before = int(historyPosts(rig).size());
        // The new view covers the last 100 of 150 added candles, from historyLast + 51 * 300 to
        // historyLast + 150 * 300. The archive ends at historyLast, so the gap runs from there up
        // to + 51 * 300.
        market.last = historyLast + 150 * 300;

        auto state = archived(rig);
        awaitTask(state->_prepare());
        QCOMPARE(state->_archive->gaps().size(), 1);
        QCOMPARE(state->_archive->gaps().first().before, double(historyLast + 51 * 300));
        QCOMPARE(state->_archive->gaps().first().until, double(historyLast));

        f.clock->advance(1000);
        QTRY_VERIFY(historyPosts(rig).size() > before);
        QCOMPARE(historyPosts(rig)[before]["before"].get<qint64>(), historyLast + 51 * 300);
        // One page should do: asked for candles before + 51 * 300, the market returns + 50 down to
        // - 49, which reaches past the old end of the archive. Further rounds are allowed for a
        // closing request, but limited, so a loop that does not finish fails the test instead of
        // hanging it.
        for (int i = 0; i < 3 && !state->_archive->complete(); ++i) {
            QTRY_VERIFY(state->_archive->complete() || historyTimerRuns(f, TerminalPageState::historyPageMs));
            f.clock->advance(TerminalPageState::historyPageMs);
        }
        QTRY_VERIFY(state->_archive->complete());
        QVERIFY(state->_archive->gaps().isEmpty());
        QCOMPARE(*state->_archive->oldest(), double(market.first));
        QCOMPARE(*state->_archive->newest(), double(market.last));
    }

    void failuresPauseTheLoopWithGrowingWaitsAndASuccessResetsThem()
    {
        TerminalRig rig(f);
        HistoryMarket market;
        market.first = historyLast - 149 * 300;
        // Six failures cover the whole ladder of waits: 30, 60, 120, 240 and 300 seconds, and 300
        // once more to show that the wait stays at its limit instead of doubling to 480.
        market.failures = {500, 500, 500, 500, 500, 500};
        historyServe(rig, market);
        auto state = archived(rig);
        awaitTask(state->_prepare());
        f.clock->advance(1000);
        // Both conditions are awaited together, because the retry time read next is meaningful
        // only once the loop has recorded the failure and stopped. The background download stays
        // silent: a failure here sets no error on the page.
        QTRY_VERIFY(state->_historyFailures == 1 && !state->_historySyncing);
        QCOMPARE(*state->_historyRetryAt - f.clock->nowMillis(), 30'000);
        QVERIFY(!state->_error);

        // A reply applied before the pause is over does not resume it.
        awaitTask(state->_load());
        QVERIFY(!state->_historySyncing);

        for (const qint64 seconds : {60, 120, 240, 300, 300}) {
            // One millisecond past the retry time ends the pause, but the loop is started again by
            // the next applied load, not by the clock alone. After that load it waits its usual
            // second before it sends the request.
            f.clock->setNowMillis(*state->_historyRetryAt + 1);
            const int failures = state->_historyFailures;
            awaitTask(state->_load());
            QVERIFY(state->_historySyncing);
            f.clock->advance(1000);
            QTRY_VERIFY(state->_historyFailures == failures + 1 && !state->_historySyncing);
            QCOMPARE(*state->_historyRetryAt - f.clock->nowMillis(), seconds * 1000);
        }
        QCOMPARE(historyPosts(rig).size(), 6);

        // The failures are used up, so the seventh request gets the 50 older candles. That one
        // success clears both the counter and the retry time, and a later failure would start
        // again at 30 seconds.
        f.clock->setNowMillis(*state->_historyRetryAt + 1);
        awaitTask(state->_load());
        f.clock->advance(1000);
        QTRY_COMPARE(historyPosts(rig).size(), 7);
        QTRY_COMPARE(state->_historyFailures, 0);
        QVERIFY(!state->_historyRetryAt);
        QVERIFY(!state->_accessDenied);
    }

    void aRefusedPageEmptiesTheChart()
    {
        TerminalRig rig(f);
        HistoryMarket market;
        // Unlike a 500, a 403 is not a reason to retry: the page gives up its archive, empties the
        // chart and stops the download, and the failure counter stays at zero.
        market.failures = {403};
        historyServe(rig, market);
        auto state = archived(rig);
        awaitTask(state->_prepare());
        f.clock->advance(1000);
        QTRY_VERIFY(state->_accessDenied);
        QVERIFY(!state->_archive && state->_historyStopped && !state->_historySyncing);
        QCOMPARE(state->_chart, Json::object());
        QCOMPARE(state->_historyFailures, 0);
    }

    void aFullArchiveStopsDownloadsAndItsPagesStayReadable()
    {
        TerminalRig rig(f);
        HistoryMarket market;
        market.first = historyLast - 399 * 300;
        historyServe(rig, market);
        // Made without an archive root, so the first load opens no archive. The test can then ask
        // for the key and create the folder's archive with a small limit before the page gets to
        // it.
        auto state = rig.make();
        awaitTask(state->_prepare());
        const QString folder = QDir(root()).filePath(state->archiveKey());

        // Room for the seed and one page of the same size.
        qint64 pageBytes = 0;
        {
            // Seeding a scratch archive with the same view measures what 100 candles take up, so
            // the test depends on no fixed byte count. The scratch folder is forgotten before its
            // directory is deleted.
            QTemporaryDir scratch;
            std::shared_ptr<ChartArchive> measure = awaitTask(ChartArchive::acquire(scratch.path()));
            awaitTask(measure->seed(market.view(QStringLiteral("XAU_USD"))));
            pageBytes = measure->bytes();
            ChartArchive::forget(scratch.path());
        }
        QVERIFY(ChartArchive::prepareRoot(root()));
        // The limit is two and a half pages. If a page took 1,000 bytes, the limit would be 2,500:
        // the seed and one page fit with 2,000, a second page would need 3,000. The returned
        // pointer is dropped on purpose; the test relies on the archive and its limit staying
        // registered for this folder until the page acquires it.
        awaitTask(ChartArchive::acquire(folder, pageBytes * 5 / 2));

        state->_archiveRoot = root();
        awaitTask(state->_load());
        QCOMPARE(state->_archive->folder(), folder);
        f.clock->advance(1000);
        QTRY_VERIFY(historyTimerRuns(f, TerminalPageState::historyPageMs));
        f.clock->advance(TerminalPageState::historyPageMs);
        // Two requests were made: the first page was stored, the second was fetched but found no
        // room. That stops the download for good, without a retry time and without an error.
        QTRY_VERIFY(state->_historyStopped && !state->_historySyncing);
        QCOMPARE(historyPosts(rig).size(), 2);
        QVERIFY(!state->_historyRetryAt && !state->_error);

        // Half a minute of refreshes must not start the download again.
        f.clock->advance(30'000);
        QTRY_VERIFY(!state->_loading);
        QCOMPARE(historyPosts(rig).size(), 2);

        // Older candles come from the archived page, without a request.
        awaitTask(state->_older());
        QCOMPARE(historyPosts(rig).size(), 2);
        // The seed's 100 candles plus the archived page of 100 give 200, starting at historyLast -
        // 199 * 300. The unchanged request count shows that they came from disk.
        const velk::workspace::BarList bars = velk::workspace::chartBars(state->_chart);
        QCOMPARE(bars.size(), 200);
        QCOMPARE(bars.first().time(), double(historyLast - 199 * 300));
        QVERIFY(!state->_historyStart && !state->_error);
    }

    void aThirdViewPrunesTheOldestUnheldFolderOnly()
    {
        TerminalRig rig(f);
        // Charts that start at the beginning of time: complete at once.
        rig.chart = [](const QString& instrument) {
            return velk::testing::terminalChartReply(instrument, 100, 1 + 99 * 300);
        };
        rig.preferences = Json{{"instrument", "EUR_USD"}};
        auto other = archived(rig);
        awaitTask(other->_prepare());
        // The store keeps the loaded preferences: the next page reads them afresh.
        rig.preferences = Json::object();
        // The forced reload puts the default preferences into the store, so the second page does
        // not open the EUR_USD chart again and share the first page's folder.
        awaitTask(f.store->loadDocument(QStringLiteral("preferences"), true));
        auto state = archived(rig);
        awaitTask(state->_prepare());
        const QString held = other->_archive->folder();
        const QString first = state->_archive->folder();
        QVERIFY(held != first);

        state->_instrument = QStringLiteral("GBP_USD");
        awaitTask(state->_load(TerminalLoadOptions{.changed = true}));
        const QString second = state->_archive->folder();
        // Both download loops must be idle before the folder ages are set, since a later write
        // into a folder could renew its modification time and change which one counts as the
        // oldest.
        f.clock->advance(1000);
        QTRY_VERIFY(!state->_historySyncing && !other->_historySyncing);
        QVERIFY(QFileInfo(first).isDir() && QFileInfo(held).isDir());

        // A link and a stranger in the root, the live page's folder the oldest.
        const QString outside = temp->filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QFile::link(outside, QDir(root()).filePath(QString(64, QLatin1Char('f')))));
        QVERIFY(QDir().mkpath(QDir(root()).filePath(QStringLiteral("notes"))));
        // From oldest to newest: notes, held, first, second. Age alone would pick notes or held,
        // but notes is not an archive folder and held is in use by the other page. That leaves
        // `first` as the folder to remove when the USD_JPY view needs a new one.
        historyAge(QDir(root()).filePath(QStringLiteral("notes")), 5000);
        historyAge(held, 1000);
        historyAge(first, 500);
        historyAge(second, 100);

        state->_instrument = QStringLiteral("USD_JPY");
        awaitTask(state->_load(TerminalLoadOptions{.changed = true}));
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(QFileInfo(second).isDir());
        QVERIFY(QFileInfo(state->_archive->folder()).isDir());
        QVERIFY(QFileInfo(QDir(root()).filePath(QString(64, QLatin1Char('f')))).isSymLink());
        QVERIFY(QFileInfo(QDir(root()).filePath(QStringLiteral("notes"))).isDir());
        // The other page goes on reading and writing its own folder.
        QVERIFY(QFileInfo(held).isDir());
        // Reading a page and finishing the pending writes show that the other page's archive still
        // works on disk, not merely that its folder exists.
        QVERIFY(awaitTask(other->_archive->at(1)).has_value());
        awaitTask(other->_archive->finish());
        QVERIFY(QFileInfo(QDir(held).filePath(QStringLiteral("index.json"))).isFile());
    }

    void aForeignRootKeepsNoArchiveAndTheChartWorksOn()
    {
        TerminalRig rig(f);
        const QString elsewhere = temp->filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        // The root is a link to another directory. The page must not write through it, so it goes
        // without an archive, yet loads its 100 candles as usual and reports no error.
        QVERIFY(QFile::link(elsewhere, root()));
        auto state = archived(rig);
        awaitTask(state->_prepare());
        QVERIFY(!state->_archive);
        QCOMPARE(velk::workspace::chartBars(state->_chart).size(), 100);
        QVERIFY(!state->_error);
        QVERIFY(QDir(elsewhere).isEmpty());
    }

    // --- Older candles ---

    void olderAtTheStartOfTimeSetsTheFlagWithoutARequest()
    {
        TerminalRig rig(f);
        // With the first candle at time 1 there is no room for another one before it. The page can
        // tell this from the chart itself, so it sets the flag without asking the service.
        rig.chart = [](const QString& instrument) {
            return velk::testing::terminalChartReply(instrument, 100, 1 + 99 * 300);
        };
        auto state = rig.make();
        awaitTask(state->_prepare());
        const quint64 generation = state->_viewGeneration;
        awaitTask(state->_older());
        QVERIFY(state->_historyStart && !state->_loadingOlder);
        QCOMPARE(historyPosts(rig).size(), 0);
        // Even without new candles the view generation goes up by one, so work begun for the
        // earlier view can be told apart.
        QCOMPARE(state->_viewGeneration, generation + 1);
        // The refresh runs again.
        const int views = historyViewPosts(rig);
        f.clock->advance(10'000);
        QTRY_COMPARE(historyViewPosts(rig), views + 1);
    }

    void olderOnAFullChartCutsTheNewest_data()
    {
        QTest::addColumn<bool>("native");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("shrunk");
        // The offset counts bars back from the newest one. Cutting 100 candles at the new end
        // lowers it by 100, which keeps the same bars on screen: 250 becomes 150, while 50 would
        // become negative and stops at 0.
        QTest::newRow("canvas, offset cut to 0") << false << 50.0 << 0.0;
        QTest::newRow("canvas, offset shrunk") << false << 250.0 << 150.0;
        QTest::newRow("native chart stays live") << true << 250.0 << 150.0;
    }
    void olderOnAFullChartCutsTheNewest()
    {
        QFETCH(bool, native);
        QFETCH(double, offset);
        QFETCH(double, shrunk);
        if (!native) {
            // A signed-in account without a member record has no chart
            // identity: the canvas chart shows it.
            f.reset();
            const Json account{{"profile", {{"email", velk::testing::StoreFixture::memberEmail.toStdString()}}}};
            f.fake.on("GET", "/api/account",
                      velk::testing::ScriptedReply::json(200, velk::models::encodeJson(account)));
            f.signIn(QStringLiteral("acc-1"), true);
        }
        TerminalRig rig(f);
        HistoryMarket market;
        market.first = 1;
        historyServe(rig, market);
        auto state = rig.make();
        // Guards the set-up: without it, a change in how accounts get a chart identity could make
        // the canvas rows test the native chart unnoticed.
        QCOMPARE(state->useNativeChart(), native);
        // The chart is put in place directly, already at its limit of 30,000 candles, since
        // loading that many through pages of 100 would take hundreds of requests.
        state->_chart = velk::testing::terminalChartReply(QStringLiteral("XAU_USD"), 30'000, historyLast);
        state->_barOffset = offset;
        awaitTask(state->_older());

        QCOMPARE(historyPosts(rig).size(), 1);
        const velk::workspace::BarList bars = velk::workspace::chartBars(state->_chart);
        QCOMPARE(bars.size(), 30'000);
        // The old chart began at last - 29,999 * 300. A page of 100 moves the start to last -
        // 30,099 * 300, and to stay at 30,000 the newest 100 are dropped, so the end moves to last
        // - 100 * 300.
        QCOMPARE(bars.first().time(), double(historyLast - 30'099 * 300));
        QCOMPARE(bars.last().time(), double(historyLast - 100 * 300));
        // Without its newest candles the canvas chart is no longer the current view, so it
        // switches to browsing. The native chart does not.
        QCOMPARE(state->_browsing, !native);
        QCOMPARE(state->_barOffset, shrunk);
        QVERIFY(!state->_historyStart && !state->_loadingOlder);
        // The extended chart is also remembered as the latest entry under the current cache key,
        // so the cached copy and the chart on screen agree.
        QCOMPARE(state->_history.back().first, state->cacheKey());
        QCOMPARE(state->_history.back().second, state->_chart);
    }

    // A pan on the canvas chart released within one screen of the oldest bar
    // asks the service for the candles before it; one released further in
    // asks for nothing.
    void canvasReleaseNearTheOldestBarRequestsOlderCandles_data()
    {
        QTest::addColumn<double>("screensFromOldest");
        QTest::addColumn<bool>("requested");
        QTest::newRow("at the maximum offset") << 0.0 << true;
        QTest::newRow("half a screen short of it") << 0.5 << true;
        QTest::newRow("two screens short of it") << 2.0 << false;
    }
    void canvasReleaseNearTheOldestBarRequestsOlderCandles()
    {
        QFETCH(double, screensFromOldest);
        QFETCH(bool, requested);
        // A signed-in account without a member record: the canvas chart.
        f.reset();
        const Json account{{"profile", {{"email", velk::testing::StoreFixture::memberEmail.toStdString()}}}};
        f.fake.on("GET", "/api/account", velk::testing::ScriptedReply::json(200, velk::models::encodeJson(account)));
        f.signIn(QStringLiteral("acc-1"), true);
        TerminalRig rig(f);
        HistoryMarket market;
        market.first = 1;
        market.last = historyLast;
        historyServe(rig, market);
        auto state = rig.make();
        QVERIFY(!state->useNativeChart());
        awaitTask(state->_prepare());
        QCOMPARE(velk::workspace::chartBars(state->_chart).size(), 100);
        const double oldest = velk::workspace::chartBars(state->_chart).first().time();
        state->_chartSize = QSize(464, 428);
        state->_visibleBars = 30;
        const double maximum = velk::ui::chart_terminal::ChartGeometry::maximumOffset(100, QSizeF(464, 428), 30);
        // One screen is 30 bars here, so half a screen means 15 bars short of the maximum and two
        // screens mean 60. The lower bound keeps the target from becoming negative.
        const double target = std::max(0.0, maximum - screensFromOldest * 30);
        // A pan of whole bar slots to the target offset.
        state->_canvasScaleStart(QPointF(100, 200), 1);
        // The bar width is read after the gesture has started, because _canvasScaleStart is what
        // records it for the pan.
        const double step = state->_scaleBarWidth;
        // Dragging right by N bar widths raises the offset by N. The row at the maximum drags 50
        // bars too far, so it also checks that the offset stops at the limit.
        state->_canvasScaleUpdate(QPointF(100 + (target + (screensFromOldest == 0 ? 50 : 0)) * step, 200), 1.0);
        QVERIFY(std::abs(state->_barOffset - (screensFromOldest == 0 ? maximum : target)) < 1e-6);
        // The request depends on the release, not on the movement: this call checks how far the
        // offset is from the oldest bar.
        state->_canvasScaleEnd();
        if (!requested) {
            QTest::qWait(100);
            QCOMPARE(historyPosts(rig).size(), 0);
            QVERIFY(!state->_loadingOlder);
            return;
        }
        QTRY_COMPARE(historyPosts(rig).size(), 1);
        const Json body = historyPosts(rig).first();
        QCOMPARE(QString::fromStdString(body["instrument"].get<std::string>()), QStringLiteral("XAU_USD"));
        QCOMPARE(double(body["before"].get<qint64>()), oldest);
        // The answer joins the chart in front of what was there.
        QTRY_COMPARE(velk::workspace::chartBars(state->_chart).size(), 200);
        QCOMPARE(velk::workspace::chartBars(state->_chart).first().time(), oldest - 100 * 300);
        QVERIFY(!state->_loadingOlder);
    }

    void aNativeRangeAtTheFirstBarAsksForOlderCandlesOnce()
    {
        TerminalRig plain(f);
        HistoryMarket market;
        market.first = historyLast - 199 * 300;
        historyServe(plain, market);
        // Two rigs share the fixture: `plain` holds the scripted market and records the requests,
        // while the native rig creates the page. Requests are therefore counted on `plain`.
        velk::testing::NativeTerminalRig rig(f);
        auto state = rig.make();
        awaitTask(state->_prepare());
        const velk::workspace::BarList bars = velk::workspace::chartBars(state->_chart);
        const velk::ui::NativeChartCandidate chart = state->_nativeTerminalChart(bars);
        const qint64 first = qint64(bars.first().time());
        const auto report = chart.options().onVisibleRangeChanged;
        QVERIFY(report);

        // A range that starts one bar after the first has not reached the edge, so it asks for
        // nothing.
        report(velk::workspace::NativeChartTimeRange(first + 300, historyLast));
        QTest::qWait(20);
        QCOMPARE(historyPosts(plain).size(), 0);
        // The same range is reported twice before the event loop runs. The first report starts the
        // request, and the second finds it under way and must not start another.
        report(velk::workspace::NativeChartTimeRange(first, historyLast));
        report(velk::workspace::NativeChartTimeRange(first, historyLast));
        QTRY_VERIFY(!state->_loadingOlder);
        QCOMPARE(historyPosts(plain).size(), 1);
        QCOMPARE(historyPosts(plain).first()["before"].get<qint64>(), first);
        QCOMPARE(velk::workspace::chartBars(state->_chart).size(), 200);
    }

    void aFailedOlderRequestShowsItsSentenceAndTheRefreshResumes()
    {
        TerminalRig rig(f);
        HistoryMarket market;
        // One failure is queued, and it goes to the request for older candles because view loads
        // do not use up the list.
        market.failures = {500};
        historyServe(rig, market);
        auto state = rig.make();
        awaitTask(state->_prepare());
        const Json shown = state->_chart;
        // The user asked for these candles, so the failure is shown, unlike one in the background
        // download. The chart stays as it was, and _historyStart stays false because a failure
        // does not prove that nothing older exists.
        awaitTask(state->_older());
        QCOMPARE(*state->_error, QStringLiteral("History is unavailable."));
        QCOMPARE(state->_chart, shown);
        QVERIFY(!state->_loadingOlder && !state->_historyStart);
        const int views = historyViewPosts(rig);
        f.clock->advance(10'000);
        QTRY_COMPARE(historyViewPosts(rig), views + 1);
        QTRY_VERIFY(!state->_error);
    }

    // --- Jumps ---

    void nativeTimeJumps_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<double>("focus");
        const double first = double(historyLast - 99 * 300);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("first bar") << first << true << first;
        // The nearest bar wins and a tie goes to the earlier one. At first + 150 both bars are 150
        // seconds away, so the first is taken; at first + 151 the second is only 149 away.
        QTest::newRow("halfway takes the earlier") << first + 150 << true << first;
        QTest::newRow("past halfway") << first + 151 << true << first + 300;
        QTest::newRow("last bar") << double(historyLast) << true << double(historyLast);
        // A time outside the loaded bars is refused rather than moved to the nearest one. That
        // holds one second before the first bar and one interval after the last.
        QTest::newRow("last bar plus one interval") << double(historyLast + 300) << false << 0.0;
        QTest::newRow("before the first bar") << first - 1 << false << 0.0;
        QTest::newRow("not a number") << nan << false << 0.0;
        QTest::newRow("negative") << -1.0 << false << 0.0;
    }
    void nativeTimeJumps()
    {
        QFETCH(double, time);
        QFETCH(bool, moved);
        QFETCH(double, focus);
        TerminalRig rig(f);
        HistoryMarket market;
        historyServe(rig, market);
        auto state = archived(rig);
        awaitTask(state->_prepare());
        // A placeholder cursor makes the clearing visible: a jump has to empty the map, and a
        // refused one has to leave it alone.
        state->_alertCursors.insert(QStringLiteral("r1"), Json(1));
        const quint64 generation = state->_viewGeneration;

        QCOMPARE(awaitTask(state->_goToNativeChartTime(time)), moved);
        QCOMPARE(state->_browsing, moved);
        // A refused time must change nothing, so the generation and the browsing flag are checked
        // for both outcomes.
        QCOMPARE(state->_viewGeneration, moved ? generation + 1 : generation);
        QCOMPARE(state->_alertCursors.isEmpty(), moved);
        if (moved) {
            QCOMPARE(state->_focusBar->time(), focus);
        }
    }

    void aPickedDateJumpsToItsCandles_data()
    {
        QTest::addColumn<std::optional<QDate>>("picked");
        QTest::addColumn<double>("focus");
        // Local (UTC+9) days: candles on 30 December and 1 January, none between.
        const double dec30 = double(QDateTime(QDate(2025, 12, 30), QTime(0, 0)).toSecsSinceEpoch());
        const double jan1 = double(QDateTime(QDate(2026, 1, 1), QTime(0, 0)).toSecsSinceEpoch());
        // The jump aims at noon of the chosen local day. On 30 December the 12:00 candle exists.
        // On 1 January the candles end at 08:00, so the newest one is taken. A focus of -1 marks
        // the rows in which no jump may happen.
        QTest::newRow("noon has a candle") << std::optional<QDate>(QDate(2025, 12, 30)) << dec30 + 12 * 3600;
        QTest::newRow("noon after the newest candle") << std::optional<QDate>(QDate(2026, 1, 1)) << jan1 + 8 * 3600;
        QTest::newRow("a day without candles") << std::optional<QDate>(QDate(2025, 12, 31)) << -1.0;
        QTest::newRow("dismissed") << std::optional<QDate>() << -1.0;
    }
    void aPickedDateJumpsToItsCandles()
    {
        QFETCH(std::optional<QDate>, picked);
        QFETCH(double, focus);
        TerminalRig rig(f);
        rig.chart = [](const QString&) {
            Json candles = Json::array();
            const qint64 dec30 = QDateTime(QDate(2025, 12, 30), QTime(0, 0)).toSecsSinceEpoch();
            const qint64 jan1 = QDateTime(QDate(2026, 1, 1), QTime(0, 0)).toSecsSinceEpoch();
            for (int hour = 10; hour <= 20; ++hour) {
                candles.push_back(Json{{"time", dec30 + hour * 3600}, {"open", 1.0}, {"high", 2.0}, {"low", 0.5}, {"close", 1.5}, {"volume", 10}});
            }
            // These hours test the time zone. 01:00 to 08:00 on 1 January at UTC+9 is 16:00 to
            // 23:00 on 31 December in UTC, so code that worked with UTC days would offer 31
            // December as the latest date.
            for (int hour = 1; hour <= 8; ++hour) {
                candles.push_back(Json{{"time", jan1 + hour * 3600}, {"open", 1.0}, {"high", 2.0}, {"low", 0.5}, {"close", 1.5}, {"volume", 10}});
            }
            return Json{{"instrument", "XAU_USD"}, {"timeframe", "M5"}, {"candles", std::move(candles)}};
        };
        // The page needs a visible widget to show its dialog on. It is declared before the page,
        // so it is destroyed after it and the stored pointer stays valid.
        QWidget context;
        context.resize(400, 300);
        context.show();
        auto state = archived(rig);
        state->_viewContext = &context;
        awaitTask(state->_prepare());
        const Json before = state->_chart;
        const quint64 generation = state->_viewGeneration;

        // The task waits for the dialog's answer, and that answer comes from this same function.
        // Awaiting the task here directly would therefore never return.
        RunningTask browsing(state->_browseHistory());
        QDate minimum;
        QDate maximum;
        QVERIFY(historyAnswerDate(picked, &minimum, &maximum));
        QVERIFY(browsing.wait());
        // The picker is limited to the local days of the first and last candle, whichever date is
        // chosen and also when it is dismissed.
        QCOMPARE(minimum, QDate(2025, 12, 30));
        QCOMPARE(maximum, QDate(2026, 1, 1));
        if (focus < 0) {
            QVERIFY(!state->_browsing && !state->_focusBar);
            QCOMPARE(state->_viewGeneration, generation);
            QCOMPARE(state->_chart, before);
            return;
        }
        QVERIFY(state->_browsing);
        QCOMPARE(state->_focusBar->time(), focus);
        QCOMPARE(state->_viewGeneration, generation + 1);
        // The offset has to follow from the focused bar and the current size and zoom, so the
        // expected value is computed with the same geometry the chart uses.
        QCOMPARE(state->_barOffset,
                 velk::ui::chart_terminal::ChartGeometry::offsetForTime(velk::workspace::chartBars(state->_chart),
                                                        QSizeF(state->_chartSize), focus, state->_visibleBars));
    }

    // --- Bar replay ---

    void replayStartsOnlyOnTheCurrentView_data()
    {
        using Change = std::function<void(TerminalPageState&)>;
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("allowed");
        // The first row changes nothing and proves that the page can start a replay. Each of the
        // others spoils a single condition, so a failing row points to the check that was lost.
        QTest::newRow("ready") << Change([](TerminalPageState&) {}) << true;
        QTest::newRow("saved view on screen") << Change([](TerminalPageState& s) { s._showingSaved = true; }) << false;
        QTest::newRow("older candles loading") << Change([](TerminalPageState& s) { s._loadingOlder = true; }) << false;
        QTest::newRow("confirming a position") << Change([](TerminalPageState& s) { s._confirmBusy = true; }) << false;
        QTest::newRow("loading") << Change([](TerminalPageState& s) { s._loading = true; }) << false;
        QTest::newRow("refused") << Change([](TerminalPageState& s) { s._accessDenied = true; }) << false;
        // The two last rows make the chosen view and the loaded chart disagree, as happens between
        // a switch and its reply. A replay started then would run on the candles of the previous
        // view.
        QTest::newRow("previous timeframe on screen")
            << Change([](TerminalPageState& s) { s._timeframe = QStringLiteral("H1"); }) << false;
        QTest::newRow("previous instrument on screen")
            << Change([](TerminalPageState& s) { s._chart["instrument"] = "EUR_USD"; }) << false;
    }
    void replayStartsOnlyOnTheCurrentView()
    {
        QFETCH(std::function<void(TerminalPageState&)>, change);
        QFETCH(bool, allowed);
        TerminalRig rig(f);
        auto state = rig.make();
        awaitTask(state->_prepare());
        change(*state);
        QCOMPARE(state->_canStartReplay(), allowed);
    }

    void tooFewCompletedCandlesOnlyShowTheNotice()
    {
        TerminalRig rig(f);
        rig.chart = [](const QString& instrument) {
            // Two candles are loaded but the newer one is unfinished, which leaves one completed
            // candle where two are needed.
            Json reply = historyComplete(velk::testing::terminalChartReply(instrument, 2, historyLast));
            reply["candles"][1]["complete"] = false;
            return reply;
        };
        QWidget context;
        context.resize(400, 300);
        context.show();
        auto state = rig.make();
        state->_viewContext = &context;
        awaitTask(state->_prepare());
        const quint64 generation = state->_viewGeneration;
        const std::optional<qint64> refresh = state->_nextRefreshAt;

        awaitTask(state->_startReplay());
        VelkSnackBar* notice = VelkSnackBar::showing(&context);
        QVERIFY(notice);
        QCOMPARE(notice->text(), QStringLiteral("Bar Replay needs two loaded, completed candles."));
        QVERIFY(!state->_replay);
        // The refused start must leave the running view alone: same generation, same next refresh,
        // timer still in place.
        QCOMPARE(state->_viewGeneration, generation);
        QCOMPARE(state->_nextRefreshAt, refresh);
        QVERIFY(state->_refreshTimer);
        // One millisecond before its time is up the notice still shows, and the next one removes
        // it. The removal is polled for, since it may need the event loop.
        f.clock->advance(TerminalPageState::replayNoticeMs - 1);
        QVERIFY(VelkSnackBar::showing(&context));
        f.clock->advance(1);
        QTRY_VERIFY(!VelkSnackBar::showing(&context));
    }

    void duringReplayOnlyTheProbeRunsAndARefusalEndsIt()
    {
        TerminalRig rig(f);
        rig.chart = [](const QString& instrument) {
            return historyComplete(velk::testing::terminalChartReply(instrument, 100, historyLast));
        };
        auto state = rig.make();
        awaitTask(state->_prepare());
        const int posts = int(rig.posts().size());
        // Starting a replay raises this number by one, which separates archive work begun before
        // the replay from what comes after it.
        const quint64 archive = state->_archiveGeneration;

        awaitTask(state->_startReplay());
        QVERIFY(state->_replay);
        QCOMPARE(state->_replay->identity, *state->nativeIdentity());
        QCOMPARE(state->_replay->replay->bars().size(), 100);
        QCOMPARE(state->_archiveGeneration, archive + 1);
        // The first probe is sent at the start, not after the first interval, so a member whose
        // access has ended is noticed early.
        QCOMPARE(rig.probes().size(), 1);
        QVERIFY(!state->_canStartReplay());

        // The probe's round trip is real; a loaded machine needs more than the default wait.
        f.clock->advance(TerminalPageState::probeMs);
        QTRY_COMPARE_WITH_TIMEOUT(rig.probes().size(), 2, 20000);
        QCOMPARE(rig.posts().size(), posts);

        // The next probe is timed only once the last reply is read, which a
        // loaded machine may do after any single step of the clock.
        rig.probeStatus = 403;
        // The comma expression advances the clock on every poll, so the refused probe is reached
        // however late the previous reply was read.
        QTRY_VERIFY_WITH_TIMEOUT((f.clock->advance(TerminalPageState::probeMs), !state->_replay), 20000);
        QVERIFY(state->_accessDenied);
        QCOMPARE(state->_chart, Json::object());
        QCOMPARE(rig.posts().size(), posts);
    }

    void exitShowsARecentViewWithoutARequest_data()
    {
        QTest::addColumn<qint64>("after");
        QTest::addColumn<int>("requests");
        QTest::newRow("within 10 s") << qint64(9'000) << 0;
        // The limit itself already counts as old: at 9,000 ms the view loaded before the replay is
        // shown again, at exactly 10,000 ms it is requested anew.
        QTest::newRow("after 10 s") << qint64(10'000) << 1;
    }
    void exitShowsARecentViewWithoutARequest()
    {
        QFETCH(qint64, after);
        QFETCH(int, requests);
        TerminalRig rig(f);
        rig.chart = [](const QString& instrument) {
            return historyComplete(velk::testing::terminalChartReply(instrument, 100, historyLast));
        };
        auto state = rig.make();
        awaitTask(state->_prepare());
        awaitTask(state->_startReplay());
        QVERIFY(state->_replay);
        const int posts = int(rig.posts().size());
        f.clock->setNowMillis(f.clock->nowMillis() + after);

        state->_exitReplay();
        QVERIFY(!state->_replay);
        QTRY_VERIFY(!state->_loading);
        // Waiting for _loading first gives a needless request the time to show up, so the row that
        // expects none does not pass too early.
        QTRY_COMPARE(int(rig.posts().size()), posts + requests);
        QCOMPARE(velk::workspace::chartBars(state->_chart).size(), 100);
    }

    void replayIndicatorsOfTheRevealedBars_data()
    {
        QTest::addColumn<bool>("laterCandle");
        QTest::addColumn<bool>("onChart");
        QTest::addColumn<bool>("given");
        QTest::addColumn<int>("values");
        QTest::newRow("late evening values at the next midnight") << false << true << true << 5;
        QTest::newRow("a reply that knows a later candle") << true << true << false << 0;
        QTest::newRow("average off the chart") << false << false << true << 0;
    }
    void replayIndicatorsOfTheRevealedBars()
    {
        QFETCH(bool, laterCandle);
        QFETCH(bool, onChart);
        QFETCH(bool, given);
        QFETCH(int, values);
        // Ten daily candles from here end one day before historyLast.
        const qint64 firstDay = historyLast - 10 * historyDay;
        TerminalRig rig(f);
        rig.preferences = Json{{"timeframe", "D"}, {"quenzar", {{"ema", true}}}, {"quenzarOnChart", onChart}};
        rig.chart = [firstDay](const QString&) { return historyDailyChart(10, firstDay); };
        rig.before = [&](const velk::testing::RecordedRequest& request) -> std::optional<velk::testing::ScriptedReply> {
            if (request.method != "POST" || request.path != QStringLiteral("/api/mobile/chart")) {
                return std::nullopt;
            }
            const Json body = velk::models::decodeJson(request.body);
            if (body.value("historical", false) != true) {
                return std::nullopt;
            }
            // Each candle at 23:00 UTC, the evening before its daily candle.
            Json candles = Json::array();
            Json e200 = Json::array();
            // Day 0 to day 4 match the five revealed candles. A sixth entry belongs to a day the
            // replay has not shown yet, so the whole reply must be rejected, not just its last
            // value.
            for (int day = 0; day < (laterCandle ? 6 : 5); ++day) {
                candles.push_back(Json{{"time", firstDay + historyDay * day - 3600}, {"open", 10.0}, {"high", 12.0},
                                       {"low", 9.0}, {"close", 11.0}});
                e200.push_back(100.0 + day);
            }
            return velk::testing::ScriptedReply::json(
                200, velk::models::encodeJson(Json{{"timeframe", "D"}, {"candles", candles}, {"e200", e200}}));
        };
        auto state = rig.make();
        awaitTask(state->_prepare());
        QCOMPARE(state->_timeframe, QStringLiteral("D"));
        awaitTask(state->_startReplay());
        QVERIFY(state->_replay);
        const velk::workspace::NativeReplayCandles replay = velk::workspace::nativeReplayCandles(state->_chart);
        // The fifth candle has index 4 in both lists: knownBefore[4] is the request limit that
        // goes with revealing candles 0 to 4.
        const velk::workspace::BarList revealed = replay.candles.mid(0, 5);

        std::shared_ptr<const NativeCompanyChartData> data =
            awaitTask(state->_replayIndicators(replay.knownBefore[4], revealed));
        const QList<Json> asked = historyPosts(rig);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first()["before"].get<qint64>(), replay.knownBefore[4]);
        QCOMPARE(asked.first()["timeframe"], "D");
        QCOMPARE(asked.first()["instrument"], "XAU_USD");
        // Two outcomes have no values but differ: a rejected reply gives no data at all, while an
        // average switched off on the chart gives data with an empty list.
        QCOMPARE(bool(data), given);
        if (!data) {
            return;
        }
        QCOMPARE(int(data->e200().size()), values);
        for (int i = 0; i < values; ++i) {
            // The values 100 to 104 were sent at 23:00 and must land on the candles of the
            // following midnight, in order. A match by equal times would find none of them.
            QCOMPARE(data->e200()[std::size_t(i)], std::optional<double>(100.0 + i));
        }
    }

    void anIndicatorReplyAfterTheReplayEndedIsDropped_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("exit before the reply") << 200;
        QTest::newRow("session refused") << 401;
    }
    void anIndicatorReplyAfterTheReplayEndedIsDropped()
    {
        QFETCH(int, status);
        TerminalRig rig(f);
        rig.chart = [](const QString& instrument) {
            return historyComplete(velk::testing::terminalChartReply(instrument, 100, historyLast));
        };
        rig.before = [&](const velk::testing::RecordedRequest& request) -> std::optional<velk::testing::ScriptedReply> {
            if (request.method != "POST" || request.path != QStringLiteral("/api/mobile/chart")) {
                return std::nullopt;
            }
            const Json body = velk::models::decodeJson(request.body);
            if (body.value("historical", false) != true) {
                return std::nullopt;
            }
            velk::testing::ScriptedReply reply =
                status == 200 ? velk::testing::ScriptedReply::json(200, velk::models::encodeJson(rig.chart(QStringLiteral("XAU_USD"))))
                              : velk::testing::ScriptedReply::json(status, R"({"error":"Signed out."})");
            // The 300 ms delay leaves time to end the replay while the request is still open. The
            // 401 needs no delay, since the refusal itself ends the replay.
            reply.headDelayMs = status == 200 ? 300 : 0;
            return reply;
        };
        auto state = rig.make();
        awaitTask(state->_prepare());
        awaitTask(state->_startReplay());
        const velk::workspace::NativeReplayCandles replay = velk::workspace::nativeReplayCandles(state->_chart);

        // Starts as a real object, so that the null found at the end proves that the task ran and
        // stored an empty result.
        std::shared_ptr<const NativeCompanyChartData> data = std::make_shared<const NativeCompanyChartData>();
        RunningTask reading(historyIndicatorsInto(state.get(), replay.knownBefore.last(), replay.candles, &data));
        if (status == 200) {
            // The exit has to come after the request was sent; before that the test would show
            // only that no request is made, not that a late reply is dropped.
            QTRY_COMPARE(historyPosts(rig).size(), 1);
            state->_exitReplay();
        }
        QVERIFY(reading.wait());
        QVERIFY(!data);
        QVERIFY(!state->_replay);
        // A refused session signs the store out and denies access on the page, while an ordinary
        // exit leaves both as they were.
        QCOMPARE(state->_accessDenied, status == 401);
        QCOMPARE(f.store->signedIn(), status != 401);
    }
};

// The Q_OBJECT class is defined in a source file rather than a header, so its moc output is
// included after it; otherwise the meta-object and with it the list of test slots would not be
// compiled in.
VELK_TEST_MAIN(TestTerminalPageHistory)
#include "test_terminal_page_history.moc"
