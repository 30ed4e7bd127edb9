/*
 * Drives a profile controller over a scripted bar reader and checks what a chart would see of it:
 * phase, error text, profile and the number of change callbacks. A test sets a visible range or
 * settings, gets a load handle back, lets the reader answer, waits for the handle and then reads
 * the controller's state. The reader holds its answers until they are released, unless the hold is
 * switched off, so a test can look at the loading phase before the answer comes. Calculated
 * profiles are kept in the controller and bar windows in the cache it owns, which is why read
 * counts and profile counts are checked separately.
 */
#include "tests/support/await_task.h"
#include "tests/support/profile_reader.h"
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/profiles/profile_controller.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/service/service_io.h"

#include <QtTest>

#include <functional>
#include <memory>

using namespace velk::workspace;
using namespace Qt::StringLiterals;
using velk::testing::awaitTask;
using velk::testing::ProfileTestReader;
using velk::testing::profileTestBars;
using velk::testing::profileTestWindow;

namespace {

// The one text shown for failures other than incomplete coverage. The tests compare it whole, so a
// reader's own message, such as "source offline", must not show through.
const QString profileControllerTestFailed = u"Profile data could not be verified. Retry when the source is available."_s;

// Builds settings that differ in row count, opacity and mode. The fixed range is filled in for
// either mode, so the mode alone decides whether it is used. It is the hour with index 2: 3,600 *
// 2 = 7,200 up to 7,200 + 3,599 = 10,799.
NativeProfileSettings profileControllerTestSettings(int rowCount = 24, double opacity = 0.3,
                                                    NativeProfileRangeMode mode = NativeProfileRangeMode::visible)
{
    NativeProfileAppearanceFields appearance;
    appearance.opacity = opacity;
    NativeProfileSettingsFields fields;
    fields.mode = mode;
    fields.rowCount = rowCount;
    fields.fixedStart = 7'200;
    fields.fixedEnd = 10'799;
    fields.appearance = NativeProfileAppearance(appearance);
    return NativeProfileSettings(fields);
}

// The `index`-th hour.
NativeChartTimeRange profileControllerTestHour(int index)
{
    // Both ends are inclusive seconds, so neighbouring hours do not overlap: index 0 gives 0 to
    // 3,599 and index 1 gives 3,600 to 7,199. Each hour therefore asks for a window of its own.
    return NativeChartTimeRange(3'600 * qint64(index), 3'600 * qint64(index) + 3'599);
}

// A controller over the test reader, with a count of its change callbacks.
struct ProfileControllerTestChart {
    // Declared before the controller and so destroyed after it: the cache inside the controller
    // was built on this reader.
    ProfileTestReader reader;
    // Not owned: the controller owns the cache. The pointer is good as long as the controller
    // exists, also after its dispose, but not once the controller is reset.
    NativeProfileDataCache* cache = nullptr;
    int changes = 0;
    std::unique_ptr<NativeProfileController> controller;

    explicit ProfileControllerTestChart(NativeProfileSettings settings = profileControllerTestSettings())
    {
        // The plain pointer has to be taken before the cache is moved into the controller, because
        // `owned` is null afterwards.
        auto owned = std::make_unique<NativeProfileDataCache>(reader.reader());
        cache = owned.get();
        // The callback captures `this`, so a chart must stay at the address where it was built.
        // The request passed here gives identity and revision; its 0 to 0 range is a placeholder,
        // as the reads carry the visible or the fixed range.
        controller = std::make_unique<NativeProfileController>(
            std::move(owned), [this] { ++changes; }, std::move(settings),
            NativeProfileDataRequest(u"member"_s, u"acc-1"_s, u"51234"_s, u"Broker-Live"_s, u"XAUUSD"_s,
                                     u"fixture-1"_s, 0, 0));
    }
};

void profileControllerTestSettle(const NativeProfileLoad& load)
{
    // Returns for a load that failed as well. The handle tells that the load has ended; how it
    // ended is read from the controller's phase and error.
    awaitTask(awaitCompletion(load));
}

} // namespace

// The slots share no chart: a test that needs one builds it, so read indexes and change counts
// start from zero there.
class TestProfileController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Without a visible range nothing loads, even in mode fixed.
    void idleWithoutVisibleRange()
    {
        ProfileControllerTestChart chart;
        const NativeProfileSettings fixed = profileControllerTestSettings(24, 0.3, NativeProfileRangeMode::fixed);
        // The braced list makes all three calls, from left to right, before the loop body runs.
        // The handles are already done, so there is nothing to settle.
        for (const NativeProfileLoad& load : {chart.controller->apply(fixed), chart.controller->retry(),
                                              chart.controller->apply(profileControllerTestSettings(12))}) {
            QVERIFY(load->isDone());
        }
        QCOMPARE(chart.controller->phase(), NativeProfilePhase::idle);
        QCOMPARE(chart.changes, 0);
        QCOMPARE(chart.reader.reads(), 0);
        // The settings are taken over although nothing was loaded, so the last apply, with 12
        // rows, is what a later visible range would start from.
        QCOMPARE(chart.controller->settings().rowCount(), 12);
    }

    // A load reads the range's bars, calculates on a worker and publishes;
    // in mode fixed the settings' range replaces the visible one.
    void loadAndPublish()
    {
        ProfileControllerTestChart chart;
        const NativeProfileLoad load = chart.controller->setVisibleRange(profileControllerTestHour(0));
        // The reader still holds its answer, so the loading phase can be read here without a race
        // against the worker.
        QCOMPARE(chart.controller->phase(), NativeProfilePhase::loading);
        QCOMPARE(chart.changes, 1);
        QCOMPARE(chart.reader.reads(), 1);
        // The revision comes from the request given at construction, the start and end from the
        // visible range.
        QCOMPARE(chart.reader.read(0).request.revision(), u"fixture-1"_s);
        QCOMPARE(chart.reader.read(0).request.start(), qint64(0));
        QCOMPARE(chart.reader.read(0).request.end(), qint64(3'599));
        chart.reader.release(0);
        profileControllerTestSettle(load);
        QCOMPARE(chart.controller->phase(), NativeProfilePhase::ready);
        // Two callbacks for a full load: one on entering the loading phase, one on publishing the
        // result.
        QCOMPARE(chart.changes, 2);
        QCOMPARE(chart.controller->error(), std::nullopt);
        const std::shared_ptr<const NativeVolumeProfile> profile = chart.controller->profile();
        QVERIFY(profile);
        QCOMPARE(profile->rows().size(), 24);
        QCOMPARE(profile->total(), 600.0);
        QCOMPARE(profile->kind(), NativeVolumeKind::tick);
        QCOMPARE(chart.controller->rowsHeld(), 24);

        // The visible range is still hour 0, yet the second read asks for 7,200 to 10,799. That is
        // another range and so another window, which the cache does not hold yet.
        const NativeProfileLoad fixed =
            chart.controller->apply(profileControllerTestSettings(24, 0.3, NativeProfileRangeMode::fixed));
        QCOMPARE(chart.reader.reads(), 2);
        QCOMPARE(chart.reader.read(1).request.start(), qint64(7'200));
        QCOMPARE(chart.reader.read(1).request.end(), qint64(10'799));
        chart.reader.release(1);
        profileControllerTestSettle(fixed);
        QCOMPARE(chart.controller->profile()->start(), qint64(7'200));
    }

    // Equal loads join while one runs; a retry starts a load of its own, and
    // the superseded one ends without a word.
    void joinedLoadsAndRetry()
    {
        ProfileControllerTestChart chart;
        const NativeProfileLoad first = chart.controller->setVisibleRange(profileControllerTestHour(0));
        const NativeProfileLoad joined = chart.controller->setVisibleRange(profileControllerTestHour(0));
        // The second call returns the same handle, starts no read and announces nothing, since the
        // controller is already loading exactly this.
        QCOMPARE(joined, first);
        QCOMPARE(chart.reader.reads(), 1);
        QCOMPARE(chart.changes, 1);

        // The retry gets its own handle and announces loading once more, but both loads wait for
        // the one read in flight in the cache. That is why releasing answer 0 below lets both of
        // them end.
        const NativeProfileLoad retried = chart.controller->retry();
        QVERIFY(retried != first);
        QCOMPARE(chart.changes, 2);
        chart.reader.release(0);
        profileControllerTestSettle(first);
        profileControllerTestSettle(retried);
        QCOMPARE(chart.controller->phase(), NativeProfilePhase::ready);
        // One callback for the first loading phase, one for the retry and one for the published
        // result. The superseded load would make it four if it announced its end.
        QCOMPARE(chart.changes, 3);
        QCOMPARE(chart.controller->profilesHeld(), 1);

        // A retry after the load calculates again from the held window.
        const std::shared_ptr<const NativeVolumeProfile> before = chart.controller->profile();
        // The retry drops the shown profile at once instead of leaving the old one up while it
        // calculates.
        const NativeProfileLoad again = chart.controller->retry();
        QCOMPARE(chart.controller->phase(), NativeProfilePhase::loading);
        QVERIFY(!chart.controller->profile());
        profileControllerTestSettle(again);
        // `before` still owns the old profile, so the new one cannot get the same address and the
        // pointer comparison really proves a new object.
        QVERIFY(chart.controller->profile() && chart.controller->profile() != before);
        QCOMPARE(chart.reader.reads(), 1);
        // The new profile takes the place of the old one for the same range and settings. Were it
        // added instead, 2 profiles and 48 rows would be held.
        QCOMPARE(chart.controller->profilesHeld(), 1);
        QCOMPARE(chart.controller->rowsHeld(), 24);
    }

    // Settings that keep rows and value area show the calculated profile at
    // once, the very object, without reading; other ones calculate anew.
    void appearanceOnlyReuse()
    {
        ProfileControllerTestChart chart;
        // Without the hold the reader answers without a release call, so settling the load is
        // enough.
        chart.reader.setHold(false);
        profileControllerTestSettle(chart.controller->setVisibleRange(profileControllerTestHour(0)));
        const std::shared_ptr<const NativeVolumeProfile> profile = chart.controller->profile();
        const int changes = chart.changes;

        // Only the opacity changes, from 0.3 to 0.8. The handle is done on return, so the state
        // can be checked without waiting.
        const NativeProfileLoad reused = chart.controller->apply(profileControllerTestSettings(24, 0.8));
        QVERIFY(reused->isDone());
        QCOMPARE(chart.controller->phase(), NativeProfilePhase::ready);
        QCOMPARE(chart.controller->profile(), profile);
        // One callback, not two: the reuse goes from ready to ready without a loading phase
        // between.
        QCOMPARE(chart.changes, changes + 1);
        QCOMPARE(chart.controller->settings().appearance().opacity(), 0.8);

        // Another row count needs a new calculation, but the bars are the same, so it runs on the
        // window the cache holds. The 24-row profile stays kept beside the 12-row one.
        profileControllerTestSettle(chart.controller->apply(profileControllerTestSettings(12)));
        QCOMPARE(chart.controller->profile()->rows().size(), 12);
        QCOMPARE(chart.controller->profilesHeld(), 2);
        // Back to 24 rows: the kept profile is shown before the call returns, so the handle can be
        // ignored.
        chart.controller->apply(profileControllerTestSettings(24));
        QCOMPARE(chart.controller->profile(), profile);
        QCOMPARE(chart.reader.reads(), 1);
    }

    // Coverage that is not vouched for is shown with its reason; a vouched
    // empty range is an empty profile.
    void incompleteWindows_data()
    {
        // The number picks the answer the reader gives in the test below: 0 and 1 are its own
        // cases, 2 and 3 share the default branch.
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("error");
        QTest::newRow("not vouched") << 0 << int(NativeProfilePhase::incomplete)
                                     << u"Lower-bar coverage is incomplete"_s;
        QTest::newRow("starts a second late") << 1 << int(NativeProfilePhase::incomplete)
                                              << u"Lower-bar coverage is incomplete"_s;
        QTest::newRow("empty not confirmed") << 2 << int(NativeProfilePhase::incomplete)
                                             << u"An empty lower-bar range has not been confirmed"_s;
        QTest::newRow("empty confirmed") << 3 << int(NativeProfilePhase::empty) << QString();
    }
    void incompleteWindows()
    {
        QFETCH(int, answer);
        QFETCH(int, phase);
        QFETCH(QString, error);
        ProfileControllerTestChart chart;
        chart.reader.setHold(false);
        // Captures the number by value, because the reader keeps this function and calls it when
        // the load reads.
        chart.reader.setRespond([answer](const NativeProfileDataRequest& request) {
            switch (answer) {
            case 0:
                return profileTestWindow(request, false);
            case 1:
                // Coverage starts at second 1 of an hour that starts at 0, so the request is not
                // enclosed although the window is marked complete. The first bar starts at 60,
                // since a bar at 0 would lie before the coverage and the window itself would be
                // refused.
                return NativeProfileBarWindow(profileTestBars(request.start() + 60, 10), request.start() + 1,
                                              request.end(), true, false, request);
            default:
                // Both empty answers are complete. They differ in the confirmation flag alone,
                // which is true for 3, so that flag decides between an incomplete and an empty
                // phase.
                return NativeProfileBarWindow(BarList(), request.start(), request.end(), true, answer == 3, request);
            }
        });
        profileControllerTestSettle(chart.controller->setVisibleRange(profileControllerTestHour(0)));
        QCOMPARE(int(chart.controller->phase()), phase);
        QCOMPARE(chart.controller->error().value_or(QString()), error);
        // Loading and outcome, the same two callbacks as for a load that succeeds.
        QCOMPARE(chart.changes, 2);
        // An empty phase still has a profile object, one without rows, while an incomplete phase
        // has none. Code that shows a profile must therefore not take a non-null pointer to mean
        // that there are rows.
        if (phase == int(NativeProfilePhase::empty)) {
            QVERIFY(chart.controller->profile()->rows().isEmpty());
        } else {
            QVERIFY(!chart.controller->profile());
        }
    }

    // Every other failure shows only the fixed sentence; the profiles
    // calculated before stay kept.
    void failures()
    {
        ProfileControllerTestChart chart;
        chart.reader.setHold(false);
        profileControllerTestSettle(chart.controller->setVisibleRange(profileControllerTestHour(0)));
        const std::shared_ptr<const NativeVolumeProfile> kept = chart.controller->profile();

        // The answer carries another revision than the one asked for. The cache refuses it, so its
        // window is not held and the key count below stays at the one window of hour 0.
        chart.reader.setRespond([](const NativeProfileDataRequest& request) {
            return profileTestWindow(velk::testing::profileTestOtherRevision(request));
        });
        profileControllerTestSettle(chart.controller->setVisibleRange(profileControllerTestHour(1)));
        QCOMPARE(chart.controller->phase(), NativeProfilePhase::failed);
        QCOMPARE(chart.controller->error(), std::optional(profileControllerTestFailed));
        QVERIFY(!chart.controller->profile());
        QCOMPARE(chart.cache->keys().size(), 1);

        // The return type has to be written out: a lambda that only throws would otherwise be
        // deduced to return void.
        chart.reader.setRespond([](const NativeProfileDataRequest&) -> NativeProfileBarWindow {
            throw ChartStateError(u"source offline"_s);
        });
        profileControllerTestSettle(chart.controller->setVisibleRange(profileControllerTestHour(2)));
        QCOMPARE(chart.controller->error(), std::optional(profileControllerTestFailed));

        // Bars the calculation refuses: no rows fit the window's prices.
        chart.reader.setRespond([](const NativeProfileDataRequest& request) {
            // Each volume is a finite double, but their sum of 2e308 lies beyond the largest
            // double, about 1.8e308.
            const BarList bars{Bar(double(request.start()), 1, 1, 1, 1, 1e308),
                               Bar(double(request.start() + 60), 1, 1, 1, 1, 1e308)};
            return NativeProfileBarWindow(bars, request.start(), request.end(), true, false, request);
        });
        profileControllerTestSettle(chart.controller->setVisibleRange(profileControllerTestHour(3)));
        QCOMPARE(chart.controller->error(), std::optional(profileControllerTestFailed));

        const int reads = chart.reader.reads();
        // Hour 0 was calculated before the three failures. Its kept profile comes back without a
        // wait or a read, and showing it also clears the error.
        chart.controller->setVisibleRange(profileControllerTestHour(0));
        QCOMPARE(chart.controller->phase(), NativeProfilePhase::ready);
        QCOMPARE(chart.controller->profile(), kept);
        QCOMPARE(chart.controller->error(), std::nullopt);
        QCOMPARE(chart.reader.reads(), reads);
    }

    // After dispose, or with the controller gone, a late answer is neither
    // held nor announced, and later calls do nothing.
    void disposeDropsLateAnswers()
    {
        ProfileControllerTestChart chart;
        const NativeProfileLoad load = chart.controller->setVisibleRange(profileControllerTestHour(0));
        // Disposed while the read is still held, so the answer released next arrives too late.
        chart.controller->dispose();
        chart.reader.release(0);
        // The load must still end after a dispose, or whoever awaits it would wait for good.
        profileControllerTestSettle(load);
        QCOMPARE(chart.changes, 1);
        QVERIFY(chart.cache->keys().isEmpty());
        QVERIFY(!chart.controller->profile());
        QVERIFY(chart.controller->retry()->isDone());
        QVERIFY(chart.controller->setVisibleRange(profileControllerTestHour(1))->isDone());
        QCOMPARE(chart.reader.reads(), 1);
        QCOMPARE(chart.changes, 1);

        ProfileControllerTestChart destroyed;
        const NativeProfileLoad orphan = destroyed.controller->setVisibleRange(profileControllerTestHour(0));
        // Destroys the cache along with the controller, so `destroyed.cache` must not be used from
        // here on. The load handle and the reader live on, and the late answer goes through them.
        destroyed.controller.reset();
        destroyed.reader.release(0);
        profileControllerTestSettle(orphan);
        QCOMPARE(destroyed.changes, 1);
    }

    // At most 12 profiles and 2,000 rows stay kept, the oldest going first.
    void keptProfileBounds()
    {
        // With 500 rows a profile the row bound is reached first: five hours would make 2,500
        // rows, so the oldest goes and 4 * 500 = 2,000 stay.
        ProfileControllerTestChart chart(profileControllerTestSettings(500));
        chart.reader.setHold(false);
        for (int hour = 0; hour < 5; ++hour) {
            profileControllerTestSettle(chart.controller->setVisibleRange(profileControllerTestHour(hour)));
            QCOMPARE(chart.controller->profile()->rows().size(), 500);
        }
        QCOMPARE(chart.controller->profilesHeld(), 4);
        QCOMPARE(chart.controller->rowsHeld(), 2'000);

        // With 24 rows a profile the count bound is reached first: 13 profiles would be only 312
        // rows, so the thirteenth pushes out hour 0 by number.
        ProfileControllerTestChart small;
        small.reader.setHold(false);
        for (int hour = 0; hour < 13; ++hour) {
            profileControllerTestSettle(small.controller->setVisibleRange(profileControllerTestHour(hour)));
        }
        QCOMPARE(small.controller->profilesHeld(), 12);
        QCOMPARE(small.controller->rowsHeld(), 12 * 24);
        // The first hour was dropped: showing it again reads and calculates.
        const int reads = small.reader.reads();
        // Held, so that a fast worker cannot finish the load before the phase is read.
        small.reader.setHold(true);
        const NativeProfileLoad again = small.controller->setVisibleRange(profileControllerTestHour(0));
        QCOMPARE(small.controller->phase(), NativeProfilePhase::loading);
        QTRY_COMPARE(small.reader.reads(), reads + 1);
        // Read indexes start at zero, so the count taken before the call is the index of the new
        // read.
        small.reader.release(reads);
        profileControllerTestSettle(again);
        QCOMPARE(small.reader.reads(), reads + 1);
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the class. Without it the meta-object code would be missing at link time.
VELK_TEST_GUILESS_MAIN(TestProfileController)
#include "test_profile_controller.moc"
