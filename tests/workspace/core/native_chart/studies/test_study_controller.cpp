#include "workspace/core/native_chart/studies/study_controller.h"
#include "study_calculator_fixture.h"
#include "tests/support/await_task.h"
#include "tests/support/study_bars.h"
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/studies/study_engine.h"

#include <QtTest>

#include <memory>

using namespace velk::workspace;
using velk::Json;
using namespace Qt::StringLiterals;
using velk::testing::awaitTask;
using velk::testing::failureOf;
using velk::testing::settlePosted;
using velk::testing::studyBars;
using velk::testing::StudyCalculatorFixture;

namespace {

// Only the instrument can vary, so two calls with the same argument give equal identities.
// lateOutcomesAreDropped relies on that to show that setting an equal identity changes nothing.
NativeChartIdentity studyControllerTestIdentity(const QString& instrument = u"XAU_USD"_s)
{
    return NativeChartIdentity(u"member"_s, u"acc-1"_s, instrument, u"M5"_s, u"s1"_s);
}

// The id picks the entry in the controller, while the name is also the key under which the fixture
// looks up failures and sizes. Changing the inputs under the same id is how the tests force a new
// calculation.
NativeStudyConfiguration studyControllerTestStudy(const QString& id, const QString& name = u"Moving Average"_s,
                                                  Json inputs = Json::object())
{
    NativeStudyConfigurationValues values;
    values.inputs = std::move(inputs);
    return NativeStudyConfiguration(id, name, std::move(values));
}

// These texts are written out here and compared in full, so a change of wording in the controller
// must be repeated here.
const QString studyControllerTestGeneric = u"Indicator calculation unavailable. Review inputs and retry."_s;
const QString studyControllerTestBudget =
    u"This study exceeds the chart display budget. Remove a study or reduce history."_s;

// A controller over an injected calculator and a queue of its own, with a
// count of its change callbacks.
struct StudyControllerTestChart {
    // The controller is declared last because its constructor uses the queue, the calculator and
    // the counter. Members are destroyed in reverse order, so it also goes first, while those
    // three still exist.
    StudyCalculatorFixture calculator;
    NativeCalculationQueue queue;
    int changes = 0;
    std::unique_ptr<NativeChartStudyController> controller;

    // The change callback captures this, so a chart must stay where it was constructed. A passed
    // queue is taken by value; fullQueue relies on such a copy sharing its running and waiting
    // work with the original.
    explicit StudyControllerTestChart(NativeCalculationQueue ownQueue = NativeCalculationQueue())
        : queue(std::move(ownQueue))
        , controller(std::make_unique<NativeChartStudyController>(
              studyControllerTestIdentity(), [this] { ++changes; }, queue, calculator.calculator()))
    {
    }

    // Returns a copy of the entry as it is now. A test can keep it and compare it with a later
    // state; a missing id throws, which fails the test instead of returning an empty entry.
    NativeStudyInstance entry(const QString& id) const
    {
        for (const NativeStudyInstance& instance : controller->entries()) {
            if (instance.configuration().id() == id) {
                return instance;
            }
        }
        throw std::runtime_error("no study " + id.toStdString());
    }
};

} // namespace

class TestStudyController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so work left in the
    // process-wide queue by one case can't affect the next.
    void init() { resetNativeChartCalculationQueue(); }

    // At most ten studies with distinct identities; nothing after dispose.
    void addLimits()
    {
        StudyControllerTestChart chart;
        chart.controller->setData(studyBars(20), u"r1"_s);
        for (int i = 0; i < 10; ++i) {
            awaitTask(chart.controller->add(studyControllerTestStudy(u"study-%1"_s.arg(i))));
        }
        const QString refusal = u"Study identity must be unique; at most ten studies"_s;
        // The list is full here: study-10 would be an eleventh entry, and study-3 is also a
        // duplicate. Both get the same message.
        for (const QString& id : {u"study-10"_s, u"study-3"_s}) {
            try {
                // The exception must come out of the call itself. A refusal stored in the returned
                // task would not reach this catch, because the task is not awaited.
                chart.controller->add(studyControllerTestStudy(id));
                QFAIL("added");
            } catch (const ChartStateError& refused) {
                QCOMPARE(refused.message(), refusal);
            }
        }
        // Removing frees both the slot and the id. The study added again goes to the end of the
        // list, not back to its old position.
        chart.controller->remove(u"study-3"_s);
        awaitTask(chart.controller->add(studyControllerTestStudy(u"study-3"_s)));
        QCOMPARE(chart.controller->entries().last().configuration().id(), u"study-3"_s);
        QCOMPARE(chart.controller->entries().size(), 10);

        chart.controller->dispose();
        QVERIFY(chart.controller->entries().isEmpty());
        QVERIFY_THROWS_EXCEPTION(ChartStateError, chart.controller->add(studyControllerTestStudy(u"late"_s)));
    }

    // Before the first data a load fails in its completion and adds nothing.
    void addBeforeData()
    {
        StudyControllerTestChart chart;
        // Unlike the limit check, this refusal is delivered through the task. No callback is
        // expected, so the study must not appear in the list even briefly.
        const auto failure = failureOf<ChartStateError>(chart.controller->add(studyControllerTestStudy(u"a"_s)));
        QVERIFY(failure);
        QCOMPARE(failure->message(), u"Chart data is not ready"_s);
        QVERIFY(chart.controller->entries().isEmpty());
        QCOMPARE(chart.changes, 0);
        QCOMPARE(chart.calculator.calls(), 0);
    }

    // A load shows the loading state, then the result; hiding keeps the
    // result without calculating; a new input calculates again without the
    // old plots.
    void updateReusesEqualCalculations()
    {
        StudyControllerTestChart chart;
        chart.calculator.hold = true;
        chart.controller->setData(studyBars(20), u"r1"_s);
        QCoro::Task<void> adding = chart.controller->add(studyControllerTestStudy(u"a"_s));
        // The loading entry is already in the list when add returns, with one callback; the result
        // brings the second.
        QCOMPARE(chart.changes, 1);
        QVERIFY(chart.entry(u"a"_s).loading());
        QVERIFY(!chart.entry(u"a"_s).result());
        // The controller can say that a moving average is an overlay before any result exists.
        QVERIFY(chart.entry(u"a"_s).overlay());
        // The held calculation must be released before the wait, since the task can't finish
        // without it.
        chart.calculator.releaseAll();
        awaitTask(std::move(adding));
        QCOMPARE(chart.changes, 2);
        const NativeStudyInstance ready = chart.entry(u"a"_s);
        QVERIFY(!ready.loading());
        QVERIFY(ready.result());

        // Visibility is not part of what is calculated, so the update finishes at once, with a
        // single callback and no loading state. The count goes from 2 to 3 and the calculator
        // stays at one call.
        QCoro::Task<void> hiding = chart.controller->update(ready.configuration().copyWith(false));
        QVERIFY(hiding.isReady());
        awaitTask(std::move(hiding));
        QCOMPARE(chart.changes, 3);
        QCOMPARE(chart.calculator.calls(), 1);
        QVERIFY(!chart.entry(u"a"_s).configuration().visible());
        // Compares the plot handles themselves, not their points.
        QCOMPARE(chart.entry(u"a"_s).result()->plots().at(0).second, ready.result()->plots().at(0).second);

        QCoro::Task<void> changing =
            chart.controller->update(studyControllerTestStudy(u"a"_s, u"Moving Average"_s, Json{{"length", 5}}));
        // New inputs cost two callbacks again: 4 for the loading state, 5 for the result.
        QCOMPARE(chart.changes, 4);
        QVERIFY(chart.entry(u"a"_s).loading());
        QVERIFY(!chart.entry(u"a"_s).result());
        chart.calculator.releaseAll();
        awaitTask(std::move(changing));
        QCOMPARE(chart.calculator.calls(), 2);
        QCOMPARE(chart.changes, 5);

        chart.controller->remove(u"a"_s);
        QCOMPARE(chart.changes, 6);
        // Removing an id that is no longer present is a quiet no-op, so the count stays at 6.
        chart.controller->remove(u"a"_s);
        QCOMPARE(chart.changes, 6);
        // The kept copy still holds a usable configuration, but update must not bring a removed
        // study back. The call is made twice: once for the exception type, once for its message.
        const auto removed = [&] { chart.controller->update(ready.configuration()); };
        QVERIFY_THROWS_EXCEPTION(ChartStateError, removed());
        try {
            removed();
        } catch (const ChartStateError& refused) {
            QCOMPARE(refused.message(), u"Study was removed before apply"_s);
        }
    }

    // A failed calculation becomes the study's sentence: the engine's own for
    // an unavailable study, the generic one for any other failure. An update
    // with the same key calculates again, since there is no result to reuse.
    void failuresBecomeSentences_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("sentence");
        // The text after the prefix is what the study must show. The other two rows name failures
        // whose details must not reach the user.
        QTest::newRow("unavailable") << u"unavailable: Unknown moving-average type"_s
                                     << u"Unknown moving-average type"_s;
        QTest::newRow("argument") << u"argument"_s << studyControllerTestGeneric;
        QTest::newRow("worker") << u"other"_s << studyControllerTestGeneric;
    }
    void failuresBecomeSentences()
    {
        QFETCH(QString, failure);
        QFETCH(QString, sentence);
        StudyControllerTestChart chart;
        chart.calculator.failures.insert(u"Moving Average"_s, failure);
        chart.controller->setData(studyBars(20), u"r1"_s);
        // The failure is read from the entry, not from the task: add is awaited just as for a
        // successful study.
        awaitTask(chart.controller->add(studyControllerTestStudy(u"a"_s)));
        const NativeStudyInstance failed = chart.entry(u"a"_s);
        QCOMPARE(failed.error().value_or(QString()), sentence);
        QVERIFY(!failed.result());
        QVERIFY(!failed.loading());
        // No result has ever arrived for this study, so there is no overlay choice to remember.
        QVERIFY(!failed.rememberedOverlay());
        QCOMPARE(chart.calculator.calls(), 1);

        // The configuration is unchanged, yet the calls go from 1 to 2: a failure is not kept as a
        // reusable outcome.
        awaitTask(chart.controller->update(failed.configuration()));
        QCOMPARE(chart.calculator.calls(), 2);
    }

    // With two calculations running and 32 waiting, the next study fails
    // with the generic sentence and is not retried.
    void fullQueue()
    {
        StudyCalculatorFixture holder;
        holder.hold = true;
        NativeCalculationQueue queue;
        NativeStudyCache filler(queue, holder.calculator());
        std::vector<QCoro::Task<NativeStudyResult>> held;
        NativeStudyCacheRequest request;
        request.owner = u"member"_s;
        request.accountId = u"acc-1"_s;
        request.instrument = u"XAU_USD"_s;
        request.timeframe = u"M5"_s;
        // 34 is the 2 running plus the 32 waiting. The revision must differ for each request,
        // because equal requests would share one calculation and leave the queue short of full.
        for (int i = 0; i < 34; ++i) {
            request.dataRevision = u"r%1"_s.arg(i);
            held.push_back(filler.load(request));
        }
        QCOMPARE(queue.running(), 2);
        QCOMPARE(queue.waiting(), 32);

        StudyControllerTestChart chart(queue);
        chart.controller->setData(studyBars(20), u"r1"_s);
        // The wait ends although nothing in the queue has been released, so the study is refused
        // rather than lined up behind the others.
        awaitTask(chart.controller->add(studyControllerTestStudy(u"a"_s)));
        QCOMPARE(chart.entry(u"a"_s).error().value_or(QString()), studyControllerTestGeneric);
        QCOMPARE(chart.calculator.calls(), 0);
        // Gives posted work a chance to run, so that a hidden retry would show up as a calculator
        // call or a third callback.
        settlePosted();
        QCOMPARE(chart.calculator.calls(), 0);
        QCOMPARE(chart.changes, 2);

        filler.clear();
        holder.releaseAll();
        // Waits for the running calculations to end while the calculator they use still exists.
        QVERIFY(QTest::qWaitFor([&] { return queue.running() == 0; }));
    }

    // Equal studies of one chart share one calculation.
    void equalStudiesShareACalculation()
    {
        StudyControllerTestChart chart;
        chart.calculator.hold = true;
        chart.controller->setData(studyBars(20), u"r1"_s);
        QCoro::Task<void> first = chart.controller->add(studyControllerTestStudy(u"a"_s));
        // The second study arrives while the first is still being calculated and joins it. The ids
        // differ, so the id can't be part of what decides that two calculations are equal.
        QCoro::Task<void> second = chart.controller->add(studyControllerTestStudy(u"b"_s));
        chart.calculator.releaseAll();
        awaitTask(std::move(first));
        awaitTask(std::move(second));
        QCOMPARE(chart.calculator.calls(), 1);
        QCOMPARE(chart.entry(u"a"_s).result()->plots().at(0).second, chart.entry(u"b"_s).result()->plots().at(0).second);
    }

    // A result that would take the chart's plot data over its budget becomes
    // the budget sentence; the other studies keep their plots.
    void displayBudget()
    {
        StudyControllerTestChart chart;
        // One result of this size fits and two, 5,000,000 together, do not. The study whose result
        // arrives second is the one refused.
        chart.calculator.sizes.insert(u"Big One"_s, 2'500'000);
        chart.calculator.sizes.insert(u"Big Two"_s, 2'500'000);
        chart.controller->setData(studyBars(20), u"r1"_s);
        awaitTask(chart.controller->add(studyControllerTestStudy(u"one"_s, u"Big One"_s)));
        awaitTask(chart.controller->add(studyControllerTestStudy(u"two"_s, u"Big Two"_s)));
        QVERIFY(chart.entry(u"one"_s).result());
        QCOMPARE(chart.entry(u"two"_s).error().value_or(QString()), studyControllerTestBudget);
        QVERIFY(!chart.entry(u"two"_s).result());
    }

    // New data: an unchanged revision does nothing, an empty one is refused;
    // bars that only grew keep the plots on screen while loading, others not.
    void setData()
    {
        StudyControllerTestChart chart;
        const BarList bars = studyBars(30);
        chart.controller->setData(bars, u"r1"_s);
        awaitTask(chart.controller->add(studyControllerTestStudy(u"a"_s)));
        const int changes = chart.changes;

        // The bars differ, 5 instead of 30, but the revision is the same, so they are ignored. A
        // caller must pass a new revision for new bars to take effect.
        chart.controller->setData(studyBars(5), u"r1"_s);
        QVERIFY_THROWS_EXCEPTION(ChartArgumentError, chart.controller->setData(studyBars(5), QString()));
        QCOMPARE(chart.changes, changes);
        QCOMPARE(chart.calculator.calls(), 1);

        chart.calculator.hold = true;
        BarList grown = bars;
        grown.append(Bar(bars.last().time() + 60, 1, 2, 0.5, 1.5, 10));
        // One bar was added after the 30 known ones, so the old plots remain valid for those and
        // stay visible while the new calculation runs.
        chart.controller->setData(grown, u"r2"_s);
        QCOMPARE(chart.changes, changes + 1);
        QVERIFY(chart.entry(u"a"_s).loading());
        QVERIFY(chart.entry(u"a"_s).result());

        BarList replaced = grown;
        const Bar& last = grown.constLast();
        // The list keeps its length and the last bar its values, but that bar is a new object.
        // This does not count as growth, so the plots are dropped at once.
        replaced.last() = Bar(last.time(), last.open(), last.high(), last.low(), last.close(), last.volume());
        chart.controller->setData(replaced, u"r3"_s);
        QVERIFY(chart.entry(u"a"_s).loading());
        QVERIFY(!chart.entry(u"a"_s).result());

        chart.calculator.releaseAll();
        QVERIFY(QTest::qWaitFor([&] { return !chart.entry(u"a"_s).loading(); }));
        // One call each for r1, r2 and r3. The r2 calculation was started although r3 overtook it,
        // and the final plot has 31 points, one per bar of the newest list.
        QCOMPARE(chart.calculator.calls(), 3);
        QCOMPARE(chart.entry(u"a"_s).result()->plots().at(0).second->size(), std::size_t(31));
    }

    // Outcomes that arrive after the chart moved on are dropped without a
    // callback.
    void lateOutcomesAreDropped_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("identity") << u"identity"_s;
        QTest::newRow("dispose") << u"dispose"_s;
        QTest::newRow("destroyed") << u"destroyed"_s;
        QTest::newRow("removed") << u"removed"_s;
        QTest::newRow("replaced") << u"replaced"_s;
        QTest::newRow("new data") << u"new data"_s;
    }
    void lateOutcomesAreDropped()
    {
        QFETCH(QString, change);
        StudyControllerTestChart chart;
        chart.calculator.hold = true;
        chart.controller->setData(studyBars(20), u"r1"_s);
        QCoro::Task<void> adding = chart.controller->add(studyControllerTestStudy(u"a"_s));
        QCOMPARE(chart.calculator.calls(), 1);

        if (change == u"identity") {
            // An equal identity leaves the study in place, and the count stays at 1 from the
            // loading state. The different instrument below empties the list.
            chart.controller->changeIdentity(studyControllerTestIdentity());
            QCOMPARE(chart.changes, 1);
            chart.controller->changeIdentity(studyControllerTestIdentity(u"EUR_USD"_s));
            QVERIFY(chart.controller->entries().isEmpty());
        } else if (change == u"dispose") {
            chart.controller->dispose();
        } else if (change == u"destroyed") {
            chart.controller.reset();
        } else if (change == u"removed") {
            chart.controller->remove(u"a"_s);
        } else if (change == u"replaced") {
            // The replacement starts a second calculation, also held, so the entry is loading
            // again when the first outcome arrives.
            chart.controller->update(studyControllerTestStudy(u"a"_s, u"Moving Average"_s, Json{{"length", 3}}));
        } else {
            chart.controller->setData(studyBars(21), u"r2"_s);
        }
        // Taken after the change, so its own callbacks are not mistaken for one caused by the late
        // outcome.
        const int changes = chart.changes;
        // Releases only the first calculation, the outdated one. The add task must still complete,
        // even when the controller is already gone.
        chart.calculator.release(0);
        awaitTask(std::move(adding));
        // Without this wait the count could be checked before the late outcome had arrived, and
        // the test would prove nothing.
        QVERIFY(QTest::qWaitFor([&] { return chart.calculator.finished == 1; }));
        settlePosted();
        QCOMPARE(chart.changes, changes);
        // Only the replaced and new data rows still have a study here. It must be loading still,
        // untouched by the old outcome, and its own result then brings exactly one callback.
        if (chart.controller && !chart.controller->entries().isEmpty()) {
            QVERIFY(chart.entry(u"a"_s).loading());
            chart.calculator.releaseAll();
            QVERIFY(QTest::qWaitFor([&] { return !chart.entry(u"a"_s).loading(); }));
            QCOMPARE(chart.changes, changes + 1);
        }
    }

    // The whole road with the real engine on worker tasks and the
    // process-wide queue.
    void realCalculation()
    {
        int changes = 0;
        // No queue or calculator is passed, so the controller uses its defaults.
        NativeChartStudyController controller(studyControllerTestIdentity(), [&] { ++changes; });
        const BarList bars = studyBars(2'000);
        controller.setData(bars, u"r1"_s);
        awaitTask(controller.add(studyControllerTestStudy(u"rsi"_s, u"Relative Strength Index"_s)), 20'000);
        // The lower-case a makes this an unknown study: names are matched by exact case. Its error
        // is the engine's own sentence, not the generic one.
        awaitTask(controller.add(studyControllerTestStudy(u"typo"_s, u"Moving average"_s)), 20'000);
        const QList<NativeStudyInstance> entries = controller.entries();
        QCOMPARE(entries.size(), 2);
        const NativeStudyResult direct = NativeStudyEngine().calculate(
            u"Relative Strength Index"_s, bars, true, entries[0].configuration().numericInputs(),
            entries[0].configuration().options());
        QCOMPARE(entries[0].result()->plots().names(), direct.plots().names());
        // Index 1,999 is the last of the 2,000 bars.
        QCOMPARE(entries[0].result()->plots().at(0).second->at(1'999), direct.plots().at(0).second->at(1'999));
        QVERIFY(!entries[0].overlay());
        QCOMPARE(entries[1].error().value_or(QString()), u"Moving average has not passed native implementation and equivalence checks"_s);
        // Two callbacks per study, loading and outcome, and the failed one counts the same as the
        // successful one.
        QCOMPARE(changes, 4);
    }
};

// The test class is declared in a source file, so the output of Qt's moc for it has to be included
// below.
VELK_TEST_GUILESS_MAIN(TestStudyController)
#include "test_study_controller.moc"
