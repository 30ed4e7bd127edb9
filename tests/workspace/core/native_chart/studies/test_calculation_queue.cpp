/*
 * Tests the calculation queue, which runs two jobs at a time, keeps a bounded line of waiting ones
 * and refuses a job when both are full. The helper's jobs note their value as they start and then
 * wait at a gate, so a test decides when a slot frees and can read the running and waiting counts
 * in between. Callers' tasks are then awaited for their value or for the expected exception.
 */
#include "tests/support/await_task.h"
#include "tests/support/scripted_connection.h"
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/studies/calculation_queue.h"

#include <QCoroFuture>
#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace velk::workspace;
using velk::Json;
using namespace Qt::StringLiterals;
using velk::testing::awaitTask;
using velk::testing::failureOf;
using velk::testing::ScriptedGate;

namespace {

// Jobs that record when they start and then wait for their gate.
struct CalculationQueueTestJobs {
    QList<int> started;
    std::vector<std::shared_ptr<ScriptedGate>> gates;

    NativeCalculationQueue::Job<int> held(int value)
    {
        // The gate is stored when the job is made, before the queue has seen it, so gates[i]
        // belongs to the i-th call of held() and not to the i-th job to start. A refused or still
        // waiting job has a gate as well.
        auto gate = std::make_shared<ScriptedGate>();
        gates.push_back(gate);
        return [this, gate, value] { return run(this, gate, value); };
    }

    // Static, with its needs passed as parameters: a coroutine copies its parameters into its
    // frame, while the captures of the lambda that calls it live only as long as that lambda.
    static QCoro::Task<int> run(CalculationQueueTestJobs* jobs, std::shared_ptr<ScriptedGate> gate, int value)
    {
        // Recorded before the first suspension, so `started` shows the order in which the queue
        // called the jobs even while they are held.
        jobs->started.append(value);
        // The future, its awaiter and the waiting task are named locals so that they stay alive in
        // the coroutine's frame while the job is suspended.
        const QFuture<void> opened = gate->wait();
        auto waiting = qCoro(opened);
        QCoro::Task<void> held = waiting.waitForFinished();
        co_await std::move(held);
        // A negative value fails after the gate opens, so the exception comes out of the task and
        // not out of the call that created it.
        if (value < 0) {
            throw std::runtime_error("job failed");
        }
        co_return value;
    }
};

QCoro::Task<QString> calculationQueueTestText(QString text)
{
    co_return text;
}

const QString calculationQueueTestFull = u"Chart calculation queue is full; retry after current work finishes"_s;

} // namespace

class TestCalculationQueue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so work left on the
    // process-wide queue does not count in the next one.
    void init() { resetNativeChartCalculationQueue(); }

    void bounds_data()
    {
        QTest::addColumn<int>("maximumQueued");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("negative") << -1 << false;
        // The bound counts waiting jobs only: with 0 the queue still runs two jobs and refuses the
        // third.
        QTest::newRow("none may wait") << 0 << true;
        QTest::newRow("default") << 32 << true;
    }
    void bounds()
    {
        QFETCH(int, maximumQueued);
        QFETCH(bool, accepted);
        try {
            const NativeCalculationQueue queue(maximumQueued);
            QVERIFY(accepted);
            QCOMPARE(queue.maximumQueued(), maximumQueued);
        } catch (const ChartArgumentError& refused) {
            QVERIFY(!accepted);
            QCOMPARE(refused.message(), u"Positive work bounds required"_s);
        }
        QCOMPARE(NativeCalculationQueue().maximumQueued(), 32);
    }

    // With two running and the waiting line full, a job is refused at once
    // and never runs; once a slot frees, jobs are taken again.
    void refusesWhenFull_data()
    {
        QTest::addColumn<int>("maximumQueued");
        QTest::newRow("none may wait") << 0;
        QTest::newRow("three may wait") << 3;
        QTest::newRow("default") << 32;
    }
    void refusesWhenFull()
    {
        QFETCH(int, maximumQueued);
        NativeCalculationQueue queue(maximumQueued);
        CalculationQueueTestJobs jobs;
        std::vector<QCoro::Task<int>> tasks;
        for (int i = 0; i < 2 + maximumQueued; ++i) {
            tasks.push_back(queue.run(jobs.held(i)));
        }
        QCOMPARE(queue.running(), 2);
        QCOMPARE(queue.waiting(), maximumQueued);

        QCoro::Task<int> refused = queue.run(jobs.held(99));
        QVERIFY(refused.isReady());
        const auto failure = failureOf<ChartStateError>(std::move(refused));
        QVERIFY(failure);
        QCOMPARE(failure->message(), calculationQueueTestFull);
        QVERIFY(!jobs.started.contains(99));

        jobs.gates[0]->release();
        QCOMPARE(awaitTask(std::move(tasks[0])), 0);
        // With no waiting places, job 100 takes the freed slot itself. With three, job 2 moves
        // into the slot and job 100 takes the place it left, so the line is full again in both
        // cases.
        QCoro::Task<int> taken = queue.run(jobs.held(100));
        QVERIFY(!taken.isReady());
        QCOMPARE(queue.waiting(), maximumQueued);
        for (const auto& gate : jobs.gates) {
            gate->release();
        }
        // Gates of jobs that had not started yet are released as they start.
        QVERIFY(QTest::qWaitFor([&] {
            for (const auto& gate : jobs.gates) {
                gate->release();
            }
            return queue.running() == 0;
        }));
        QCOMPARE(awaitTask(std::move(taken)), 100);
    }

    // Waiting jobs start in the order they were submitted, one per freed slot,
    // and every caller gets its own job's value.
    void firstInFirstOut()
    {
        NativeCalculationQueue queue(5);
        CalculationQueueTestJobs jobs;
        std::vector<QCoro::Task<int>> tasks;
        for (int i = 0; i < 7; ++i) {
            tasks.push_back(queue.run(jobs.held(i)));
        }
        QCOMPARE(jobs.started, (QList<int>{0, 1}));
        // Finish the second running job first: the oldest waiting one takes its slot.
        jobs.gates[1]->release();
        QCOMPARE(awaitTask(std::move(tasks[1])), 1);
        QVERIFY(QTest::qWaitFor([&] { return jobs.started.size() == 3; }));
        QCOMPARE(jobs.started, (QList<int>{0, 1, 2}));
        QCOMPARE(queue.running(), 2);
        for (int i : {0, 2, 3, 4, 5, 6}) {
            // Job 3 and later ones have to start before their gate is opened; each awaited task
            // frees the slot that lets the next one in.
            QVERIFY(QTest::qWaitFor([&] { return jobs.started.contains(i); }));
            jobs.gates[std::size_t(i)]->release();
            QCOMPARE(awaitTask(std::move(tasks[std::size_t(i)])), i);
        }
        QCOMPARE(jobs.started, (QList<int>{0, 1, 2, 3, 4, 5, 6}));
        QCOMPARE(queue.running(), 0);
        QCOMPARE(queue.waiting(), 0);
    }

    // A job that throws instead of giving a task, or whose task fails, fails
    // its caller and frees its slot for the next job.
    void failingJobs_data()
    {
        QTest::addColumn<bool>("throwsAtOnce");
        QTest::newRow("throws at once") << true;
        QTest::newRow("task fails") << false;
    }
    void failingJobs()
    {
        QFETCH(bool, throwsAtOnce);
        NativeCalculationQueue queue(1);
        CalculationQueueTestJobs jobs;
        QCoro::Task<int> first = queue.run(jobs.held(1));
        QCoro::Task<int> failing = throwsAtOnce
            ? queue.run(NativeCalculationQueue::Job<int>([]() -> QCoro::Task<int> { throw std::runtime_error("no task"); }))
            : queue.run(jobs.held(-1));
        QCoro::Task<int> next = queue.run(jobs.held(3));
        if (!throwsAtOnce) {
            // gates[1] is the failing job's gate only in this case. A job that throws at once
            // makes no gate, so gates[1] would then be job 3's, which is why job 3 is reached
            // through back() below.
            jobs.gates[1]->release();
        }
        const auto failure = failureOf<std::runtime_error>(std::move(failing));
        QVERIFY(failure);
        QCOMPARE(QString::fromStdString(failure->what()), throwsAtOnce ? u"no task"_s : u"job failed"_s);
        QVERIFY(QTest::qWaitFor([&] { return jobs.started.contains(3); }));
        jobs.gates.back()->release();
        QCOMPARE(awaitTask(std::move(next)), 3);
        jobs.gates[0]->release();
        QCOMPARE(awaitTask(std::move(first)), 1);
        QCOMPARE(queue.running(), 0);
    }

    // Any kind of value passes through; the process-wide queue is one queue
    // until it is reset.
    void valuesAndTheSharedQueue()
    {
        // This copy and the process-wide queue share their state: a job run through the copy shows
        // in the global running count. After the reset the global queue counts from zero, while
        // the held job still finishes on the old one and frees its slot there.
        NativeCalculationQueue shared = nativeChartCalculationQueue();
        QCOMPARE(shared.maximumQueued(), 32);
        QCoro::Task<QString> text =
            shared.run(NativeCalculationQueue::Job<QString>([] { return calculationQueueTestText(u"plots"_s); }));
        QCOMPARE(awaitTask(std::move(text)), u"plots"_s);

        CalculationQueueTestJobs jobs;
        QCoro::Task<int> held = shared.run(jobs.held(7));
        QCOMPARE(nativeChartCalculationQueue().running(), 1);
        resetNativeChartCalculationQueue();
        QCOMPARE(nativeChartCalculationQueue().running(), 0);
        jobs.gates[0]->release();
        QCOMPARE(awaitTask(std::move(held)), 7);
        QCOMPARE(shared.running(), 0);
    }
};

VELK_TEST_GUILESS_MAIN(TestCalculationQueue)
#include "test_calculation_queue.moc"
