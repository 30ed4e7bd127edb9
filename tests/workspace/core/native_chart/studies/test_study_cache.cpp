/*
 * Exercises the study cache from outside: which requests share a key, when a stored result
 * answers, what gets evicted and what happens to work that clear() overtakes. Most loading tests
 * put a counting fixture in place of the engine; it can hold calculations until they are released
 * and can set the size of a result. A load is refused if its ownership is incomplete, answered
 * from the store or joined to running work if its key matches, and calculated otherwise. In those
 * tests the fixture is declared before the cache, so it is destroyed after the cache that calls
 * it.
 */
#include "workspace/core/native_chart/studies/study_cache.h"
#include "study_calculator_fixture.h"
#include "tests/support/await_task.h"
#include "tests/support/study_bars.h"
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/studies/study_engine.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QtTest>

using namespace velk::workspace;
using velk::Json;
using namespace Qt::StringLiterals;
using velk::testing::awaitTask;
using velk::testing::failureOf;
using velk::testing::StudyCalculatorFixture;

namespace {

// Two calls with the same name and revision give requests with equal keys, so a test can rebuild a
// request later instead of keeping it. Ownership, scope and the 50 bars are fixed here, which
// leaves name and revision to tell entries apart.
NativeStudyCacheRequest studyCacheTestRequest(const QString& name, const QString& revision = u"r1"_s)
{
    NativeStudyCacheRequest request;
    request.owner = u"member"_s;
    request.accountId = u"acc-1"_s;
    request.instrument = u"XAU_USD"_s;
    request.timeframe = u"M5"_s;
    request.dataRevision = revision;
    request.cacheScope = u"[\"s1\",\"\",\"\"]"_s;
    request.calculation.name = name;
    request.calculation.bars = velk::testing::studyBars(50);
    return request;
}

// The two sentences tell apart a job that expired while still waiting in the queue and one whose
// calculation had already started.
const QString studyCacheTestQueuedExpired = u"Queued chart calculation expired"_s;
const QString studyCacheTestExpired = u"Chart calculation expired after sign-out or cache reset"_s;

} // namespace

class TestStudyCache : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init() before every test function and every data row, so a test that leaves the
    // calculation queue busy does not change the next one's start.
    void init() { resetNativeChartCalculationQueue(); }

    // The key digests the ten-element list with both input maps sorted; every
    // element takes part, the bars do not.
    void key()
    {
        NativeStudyCacheRequest request = studyCacheTestRequest(u"Moving Average"_s);
        // Both maps are filled out of alphabetical order, offset before length and source before
        // smoothingLine, while the expected text has them sorted. Without sorting in key() the
        // digests would differ.
        request.calculation.numericInputs = Json{{"offset", 0}, {"length", 9}};
        request.calculation.options = Json{{"source", "close"}, {"smoothingLine", "SMA"}};
        request.calculation.auxiliaryPlots = true;
        // The cache scope is a JSON text of its own, so its quotes are escaped.
        const QByteArray text = "[\"member\",\"acc-1\",\"XAU_USD\",\"M5\",\"r1\",\"[\\\"s1\\\",\\\"\\\",\\\"\\\"]\","
                                "\"Moving Average\",{\"length\":9,\"offset\":0},"
                                "{\"smoothingLine\":\"SMA\",\"source\":\"close\"},true]";
        const QString key = NativeStudyCache::key(request);
        // The expected digest is made from the literal text and not by the cache, so a change of
        // element order, spacing or escaping in the key shows up here.
        QCOMPARE(key, QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex()));
        QVERIFY(QRegularExpression(QRegularExpression::anchoredPattern(u"[0-9a-f]{64}"_s)).match(key).hasMatch());

        NativeStudyCacheRequest reordered = request;
        reordered.calculation.numericInputs = Json{{"length", 9}, {"offset", 0}};
        // Ten other bars instead of fifty still give the same key. The data revision stands for
        // the bars, so a caller that changes bars has to change the revision too, or it is
        // answered with the earlier result.
        reordered.calculation.bars = velk::testing::studyBars(10, 3);
        QCOMPARE(NativeStudyCache::key(reordered), key);

        // One change for each of the ten key elements. An element added to the key needs a line
        // here as well, or nothing shows that it takes part.
        const std::vector<std::function<void(NativeStudyCacheRequest&)>> changes = {
            [](auto& r) { r.owner = u"other"_s; },
            [](auto& r) { r.accountId = u"acc-2"_s; },
            [](auto& r) { r.instrument = u"EUR_USD"_s; },
            [](auto& r) { r.timeframe = u"M1"_s; },
            [](auto& r) { r.dataRevision = u"r2"_s; },
            [](auto& r) { r.cacheScope = u"[\"s2\",\"\",\"\"]"_s; },
            [](auto& r) { r.calculation.name = u"Moving Average Exponential"_s; },
            [](auto& r) { r.calculation.numericInputs["length"] = 10; },
            [](auto& r) { r.calculation.options["source"] = "open"; },
            [](auto& r) { r.calculation.auxiliaryPlots = false; },
        };
        for (const auto& change : changes) {
            // Each change starts from a fresh copy. If changes piled up, an element missing from
            // the key would go unnoticed, because an earlier change would already have made the
            // key differ.
            NativeStudyCacheRequest changed = request;
            change(changed);
            QVERIFY(NativeStudyCache::key(changed) != key);
        }
    }

    void refusesIncompleteOwnership_data()
    {
        // The number is an index into the pointer array of the test below, so the rows and that
        // array must stay in the same order.
        QTest::addColumn<int>("field");
        QTest::newRow("owner") << 0;
        QTest::newRow("account") << 1;
        QTest::newRow("instrument") << 2;
        QTest::newRow("timeframe") << 3;
        QTest::newRow("data revision") << 4;
    }
    void refusesIncompleteOwnership()
    {
        QFETCH(int, field);
        StudyCalculatorFixture calculator;
        NativeStudyCache cache(NativeCalculationQueue(), calculator.calculator());
        NativeStudyCacheRequest request = studyCacheTestRequest(u"A"_s);
        QString* fields[] = {&request.owner, &request.accountId, &request.instrument, &request.timeframe,
                             &request.dataRevision};
        // The request is complete except for this one field, so the refusal can be traced to it
        // alone.
        fields[field]->clear();
        const auto failure = failureOf<ChartArgumentError>(cache.load(request));
        QVERIFY(failure);
        QCOMPARE(failure->message(), u"Exact chart ownership and data revision required"_s);
        // No call was counted: the request is refused before the calculator is reached.
        QCOMPARE(calculator.calls(), 0);
    }

    // Hits answer at once and refresh their entry; the 25th result evicts the
    // least recently used one.
    void hitsAndEviction()
    {
        StudyCalculatorFixture calculator;
        NativeStudyCache cache(NativeCalculationQueue(), calculator.calculator());
        // Each load is awaited before the next, so the entries are stored in the order s0 to s23
        // and s0 is the oldest.
        for (int i = 0; i < 24; ++i) {
            awaitTask(cache.load(studyCacheTestRequest(u"s%1"_s.arg(i))));
        }
        QCOMPARE(calculator.calls(), 24);
        QCoro::Task<NativeStudyResult> hit = cache.load(studyCacheTestRequest(u"s0"_s));
        // Readiness is checked before anything is awaited, which shows that a hit finishes inside
        // load() itself. The hit also moves s0 to the newest place and leaves s1 as the oldest.
        QVERIFY(hit.isReady());
        QCOMPARE(awaitTask(std::move(hit)).name(), u"s0"_s);

        awaitTask(cache.load(studyCacheTestRequest(u"s24"_s)));
        QCOMPARE(calculator.calls(), 25);
        QCOMPARE(cache.keys().size(), 24);
        // keys() runs from the least to the most recently used entry, so the newest result is
        // last.
        QCOMPARE(cache.keys().last(), NativeStudyCache::key(studyCacheTestRequest(u"s24"_s)));
        QVERIFY(!cache.keys().contains(NativeStudyCache::key(studyCacheTestRequest(u"s1"_s))));
        // 24 results of 50 values at 8 bytes each make 9600 bytes; the evicted result no longer
        // counts.
        QCOMPARE(cache.totalBytes(), qint64(24 * 50 * 8));

        // Together the next two loads prove the choice of victim: s0 is still a hit and leaves the
        // count at 25, while s1 has to be calculated again and raises it to 26.
        awaitTask(cache.load(studyCacheTestRequest(u"s0"_s)));
        QCOMPARE(calculator.calls(), 25);
        awaitTask(cache.load(studyCacheTestRequest(u"s1"_s)));
        QCOMPARE(calculator.calls(), 26);
    }

    // A result above the byte budget is handed out but not kept; results
    // that together exceed it push the oldest out, never the newest.
    void byteBudget()
    {
        StudyCalculatorFixture calculator;
        // Sizes are counts of values at 8 bytes each. One value more than byteLimit / 8 gives a
        // result of byteLimit + 8 bytes, just over the budget.
        calculator.sizes.insert(u"huge"_s, NativeStudyCache::byteLimit / 8 + 1);
        calculator.sizes.insert(u"big one"_s, 2'500'000);
        calculator.sizes.insert(u"big two"_s, 2'500'000);
        NativeStudyCache cache(NativeCalculationQueue(), calculator.calculator());

        QCOMPARE(awaitTask(cache.load(studyCacheTestRequest(u"huge"_s))).byteSize(), NativeStudyCache::byteLimit + 8);
        QVERIFY(cache.keys().isEmpty());
        // Since the first result was not kept, the same request calculates a second time.
        awaitTask(cache.load(studyCacheTestRequest(u"huge"_s)));
        QCOMPARE(calculator.calls(), 2);

        awaitTask(cache.load(studyCacheTestRequest(u"small"_s)));
        awaitTask(cache.load(studyCacheTestRequest(u"big one"_s)));
        awaitTask(cache.load(studyCacheTestRequest(u"big two"_s)));
        // The two big results need 20,000,000 bytes each and do not fit together. The older
        // entries, small and then big one, give way, and the total falls back to the size of big
        // two.
        QCOMPARE(cache.keys(), QStringList{NativeStudyCache::key(studyCacheTestRequest(u"big two"_s))});
        QCOMPARE(cache.totalBytes(), qint64(20'000'000));
    }

    // Equal requests share one calculation and all see its result.
    void sharesCalculationsInFlight()
    {
        StudyCalculatorFixture calculator;
        calculator.hold = true;
        NativeStudyCache cache(NativeCalculationQueue(), calculator.calculator());
        QCoro::Task<NativeStudyResult> first = cache.load(studyCacheTestRequest(u"A"_s));
        QCoro::Task<NativeStudyResult> second = cache.load(studyCacheTestRequest(u"A"_s));
        QCoro::Task<NativeStudyResult> other = cache.load(studyCacheTestRequest(u"A"_s, u"r2"_s));
        // Three loads make two calls before any task is awaited: the second joins the first, while
        // the r2 request has a key of its own.
        QCOMPARE(calculator.calls(), 2);
        calculator.releaseAll();
        const NativeStudyResult a = awaitTask(std::move(first));
        const NativeStudyResult b = awaitTask(std::move(second));
        // This compares the pointers to the series and not their values, so two equal but separate
        // calculations would fail here.
        QCOMPARE(a.plots().at(0).second, b.plots().at(0).second);
        awaitTask(std::move(other));
        QVERIFY(cache.load(studyCacheTestRequest(u"A"_s)).isReady());
        QCOMPARE(calculator.calls(), 2);
    }

    // After clear(), a queued job fails before it runs and a running one's
    // result is not kept; the next request of the key calculates again.
    void clearExpiresWork()
    {
        StudyCalculatorFixture calculator;
        calculator.hold = true;
        NativeStudyCache cache(NativeCalculationQueue(5), calculator.calculator());
        QCoro::Task<NativeStudyResult> running = cache.load(studyCacheTestRequest(u"A"_s));
        QCoro::Task<NativeStudyResult> alsoRunning = cache.load(studyCacheTestRequest(u"B"_s));
        QCoro::Task<NativeStudyResult> queued = cache.load(studyCacheTestRequest(u"C"_s));
        // The third load is accepted but waits in the queue behind the two held calculations, so
        // clear() meets both running and queued work.
        QCOMPARE(calculator.calls(), 2);
        cache.clear();
        calculator.releaseAll();

        // The loop goes over pointers because a QCoro task can be moved but not copied.
        for (QCoro::Task<NativeStudyResult>* task : {&running, &alsoRunning}) {
            const auto failure = failureOf<ChartStateError>(std::move(*task));
            QVERIFY(failure);
            QCOMPARE(failure->message(), studyCacheTestExpired);
        }
        const auto expired = failureOf<ChartStateError>(std::move(queued));
        QVERIFY(expired);
        QCOMPARE(expired->message(), studyCacheTestQueuedExpired);
        // C is missing from the started list, so it expired without reaching the calculator.
        QCOMPARE(calculator.started, (QStringList{u"A"_s, u"B"_s}));
        QVERIFY(cache.keys().isEmpty());

        calculator.hold = false;
        // Expiry belongs to the old job and not to the key: with holding switched off, C is
        // calculated and stored as usual.
        awaitTask(cache.load(studyCacheTestRequest(u"C"_s)));
        QCOMPARE(calculator.started, (QStringList{u"A"_s, u"B"_s, u"C"_s}));
        QCOMPARE(cache.keys().size(), 1);
    }

    // A calculation that ends after clear() leaves the newer calculation of
    // its key in flight, so later requests still share that one.
    void inFlightEntryBelongsToItsCalculation()
    {
        StudyCalculatorFixture calculator;
        calculator.hold = true;
        NativeStudyCache cache(NativeCalculationQueue(), calculator.calculator());
        QCoro::Task<NativeStudyResult> old = cache.load(studyCacheTestRequest(u"A"_s));
        cache.clear();
        QCoro::Task<NativeStudyResult> fresh = cache.load(studyCacheTestRequest(u"A"_s));
        QCOMPARE(calculator.calls(), 2);
        // Calculation 0 belongs to the load made before clear(). It ends while calculation 1, for
        // the same key, is still held.
        calculator.release(0);
        QVERIFY(failureOf<ChartStateError>(std::move(old)));
        QCoro::Task<NativeStudyResult> joined = cache.load(studyCacheTestRequest(u"A"_s));
        // If the old calculation had removed the in-flight entry by key alone, the joined load
        // would have started a third call.
        QCOMPARE(calculator.calls(), 2);
        calculator.release(1);
        const NativeStudyResult joinedResult = awaitTask(std::move(joined));
        const NativeStudyResult freshResult = awaitTask(std::move(fresh));
        QCOMPARE(joinedResult.plots().at(0).second, freshResult.plots().at(0).second);
        QCOMPARE(cache.keys().size(), 1);
    }

    // The default calculator runs the engine on a worker task and brings its
    // failures back with their kind and sentence.
    void workerCalculation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bars");
        // At most one of the two sentences is filled in a row; both empty means that the
        // calculation must succeed.
        QTest::addColumn<QString>("unavailable");
        QTest::addColumn<QString>("argument");
        QTest::newRow("RSI") << u"Relative Strength Index"_s << 500 << QString() << QString();
        // The lower-case a is the only difference from a catalogue name, so names are matched
        // exactly.
        QTest::newRow("unknown name") << u"Moving average"_s << 500
                                      << u"Moving average has not passed native implementation and equivalence checks"_s
                                      << QString();
        QTest::newRow("too many bars") << u"Relative Strength Index"_s << 120'001 << QString()
                                       << u"Study history exceeds the bounded chart cache"_s;
    }
    void workerCalculation()
    {
        QFETCH(QString, name);
        QFETCH(int, bars);
        QFETCH(QString, unavailable);
        QFETCH(QString, argument);
        NativeStudyCache cache;
        NativeStudyCacheRequest request = studyCacheTestRequest(name);
        request.calculation.bars = velk::testing::studyBars(std::size_t(bars));
        try {
            const NativeStudyResult result = awaitTask(cache.load(request), 20'000);
            // Reaching this line in a row that expects a failure fails the test, so a missing
            // exception is not passed over.
            QVERIFY(unavailable.isEmpty() && argument.isEmpty());
            const NativeStudyResult direct =
                NativeStudyEngine().calculate(name, request.calculation.bars, false, Json::object(), Json::object());
            QCOMPARE(result.plots().names(), direct.plots().names());
            const Series& values = *result.plots().at(0).second;
            const Series& expected = *direct.plots().at(0).second;
            // The sizes must be compared first, since this form of std::equal takes no end for the
            // second range and would read past a shorter one.
            QCOMPARE(values.size(), expected.size());
            // NaN is unequal even to itself, so places where both series hold NaN have to be
            // accepted explicitly.
            QVERIFY(std::equal(values.begin(), values.end(), expected.begin(), [](double a, double b) {
                return (std::isnan(a) && std::isnan(b)) || a == b;
            }));
        } catch (const NativeStudyUnavailable& failure) {
            // A failure of the wrong kind is caught as well: its row leaves this column empty, and
            // the message then differs.
            QCOMPARE(failure.message(), unavailable);
        } catch (const ChartArgumentError& failure) {
            QCOMPARE(failure.message(), argument);
        }
    }

    // The worker owns a copy of the bars that shares nothing with the chart's.
    void ownedBars()
    {
        const BarList bars = velk::testing::studyBars(5);
        const BarList owned = nativeStudyOwnedBars(bars);
        // An ordinary copy of a Qt list shares its buffer until one side is written to, so equal
        // contents alone would not prove that the worker has its own bars.
        QVERIFY(!owned.isSharedWith(bars));
        QCOMPARE(owned.size(), bars.size());
        for (qsizetype i = 0; i < bars.size(); ++i) {
            QVERIFY(sameRecord(owned.at(i), bars.at(i)));
        }
    }
};

VELK_TEST_GUILESS_MAIN(TestStudyCache)
#include "test_study_cache.moc"
