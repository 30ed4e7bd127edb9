/*
 * Checks the cache that stands between profile loads and the bar reader. A load is answered from a
 * held window, joins a read in flight for the same key, starts a read, waits for a free place or
 * is refused. The tests steer this by holding and releasing the reader's answers, and compare the
 * reader's count with the cache's keys, bars and reads in flight. Reads are addressed by the order
 * in which they reached the reader, so a load that is refused or shared does not move the index.
 */
#include "tests/support/await_task.h"
#include "tests/support/profile_reader.h"
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/profiles/profile_repository.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QtTest>

#include <memory>
#include <vector>

using namespace velk::workspace;
using namespace Qt::StringLiterals;
using velk::testing::awaitTask;
using velk::testing::failureOf;
using velk::testing::ProfileTestReader;

namespace {

// The request of the `index`-th hour of bars.
NativeProfileDataRequest profileRepositoryTestRequest(int index, const QString& revision = u"r1"_s)
{
    // Hours do not overlap, and 3,600 seconds of one-minute bars make 60 bars a window, the number
    // the bar counts below are built on.
    const qint64 start = 3'600 * qint64(index);
    return NativeProfileDataRequest(u"member"_s, u"acc-1"_s, u"51234"_s, u"Broker-Live"_s, u"XAUUSD"_s, revision,
                                    start, start + 3'599);
}

// Runs the load to its end and returns the message of its state error, or an empty string if there
// was none.
QString profileRepositoryTestFailure(QCoro::Task<NativeProfileBarWindow> task)
{
    const std::optional<ChartStateError> failure = failureOf<ChartStateError>(std::move(task));
    return failure ? failure->message() : QString();
}

// A load started now whose outcome the test inspects later.
struct ProfileRepositoryTestLoad {
    // Shared with the running task, which writes its result here later. The loads can thus be
    // moved when a vector grows without the task losing its target.
    std::shared_ptr<velk::testing::detail::TaskOutcome<NativeProfileBarWindow>> outcome =
        std::make_shared<velk::testing::detail::TaskOutcome<NativeProfileBarWindow>>();

    explicit ProfileRepositoryTestLoad(QCoro::Task<NativeProfileBarWindow> task)
    {
        velk::testing::detail::capture(std::move(task), outcome);
    }

    // Runs the event loop for up to five seconds and returns false if the load has not ended by
    // then, so a stuck load fails the test instead of hanging it.
    bool settle() const { return outcome->done || QTest::qWaitFor([this] { return outcome->done; }, 5'000); }

    // Also empty while the load is still running, so call settle first. An exception that is no
    // chart error is passed on.
    QString failure() const
    {
        try {
            if (outcome->failure) {
                std::rethrow_exception(outcome->failure);
            }
        } catch (const ChartError& error) {
            return error.message();
        }
        return QString();
    }
};

} // namespace

class TestProfileRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Equal requests share one read; a held window answers later loads
    // without reading, after the caller's current step.
    void sharedReadsAndHeldWindows()
    {
        ProfileTestReader reader;
        NativeProfileDataCache cache(reader.reader());
        // The hold keeps the first read open, so the second load finds it in flight and joins it.
        const ProfileRepositoryTestLoad first(cache.load(profileRepositoryTestRequest(0)));
        const ProfileRepositoryTestLoad second(cache.load(profileRepositoryTestRequest(0)));
        QCOMPARE(reader.reads(), 1);
        QCOMPARE(cache.readsInFlight(), 1);
        reader.release(0);
        QVERIFY(first.settle() && second.settle());
        QCOMPARE(first.outcome->value->bars().size(), 60);
        QVERIFY(sameBarList(first.outcome->value->bars(), second.outcome->value->bars()));
        QCOMPARE(cache.readsInFlight(), 0);
        QCOMPARE(cache.keys(), QStringList{profileRepositoryTestRequest(0).key()});
        QCOMPARE(cache.barsHeld(), 60);

        const ProfileRepositoryTestLoad held(cache.load(profileRepositoryTestRequest(0)));
        // Even a held window is not delivered within the call, so a caller sees the same order of
        // events whether or not a read was needed.
        QVERIFY(!held.outcome->done);
        QVERIFY(held.settle());
        QVERIFY(sameBarList(held.outcome->value->bars(), first.outcome->value->bars()));
        QCOMPARE(reader.reads(), 1);

        // A clear before the held window arrives expires it.
        const ProfileRepositoryTestLoad expired(cache.load(profileRepositoryTestRequest(0)));
        // Clears in the gap between the call and the delivery. The load then fails rather than
        // hand out a window the cache has already dropped, and its message differs from that of a
        // cancelled read.
        cache.clear();
        QVERIFY(expired.settle());
        QCOMPARE(expired.failure(), u"Cached lower-bar read identity expired"_s);
        QCOMPARE(cache.barsHeld(), 0);
    }

    // Answers for another request, incomplete windows and failures of the
    // reader reach the caller and are never held.
    void answersNotHeld()
    {
        ProfileTestReader reader;
        reader.setHold(false);
        NativeProfileDataCache cache(reader.reader());
        // The answer is a full window, but for another revision. Holding it under the requested
        // key would serve wrong bars to later loads.
        reader.setRespond([](const NativeProfileDataRequest& request) {
            return velk::testing::profileTestWindow(velk::testing::profileTestOtherRevision(request));
        });
        QCOMPARE(profileRepositoryTestFailure(cache.load(profileRepositoryTestRequest(0))),
                 u"Lower-bar response identity or revision differs"_s);

        reader.setRespond([](const NativeProfileDataRequest& request) {
            return velk::testing::profileTestWindow(request, false);
        });
        // An incomplete window is returned, not thrown: the caller gets it together with its
        // reason and decides what to show.
        const NativeProfileBarWindow incomplete = awaitTask(cache.load(profileRepositoryTestRequest(1)));
        QCOMPARE(incomplete.incompleteReason(), std::optional(u"Lower-bar coverage is incomplete"_s));

        reader.setRespond([](const NativeProfileDataRequest&) -> NativeProfileBarWindow {
            throw ChartStateError(u"source offline"_s);
        });
        // The reader's own message passes through the cache unchanged; the controller is what
        // replaces it with its fixed sentence.
        QCOMPARE(profileRepositoryTestFailure(cache.load(profileRepositoryTestRequest(2))), u"source offline"_s);
        QVERIFY(cache.keys().isEmpty());
        QCOMPARE(cache.readsInFlight(), 0);
        // One read for each of the three loads: a failed read is not repeated by the cache itself.
        QCOMPARE(reader.reads(), 3);
    }

    // Ten reads may be in flight, running or waiting; the eleventh is refused
    // at once, and a shared one is not a new read.
    void readBacklog()
    {
        ProfileTestReader reader;
        NativeProfileDataCache cache(reader.reader());
        std::vector<ProfileRepositoryTestLoad> loads;
        for (int i = 0; i < 10; ++i) {
            loads.emplace_back(cache.load(profileRepositoryTestRequest(i)));
        }
        // Two reads run at a time and the other eight wait, but all ten count as in flight.
        QCOMPARE(reader.reads(), 2);
        QCOMPARE(cache.readsInFlight(), 10);
        // Joins the tenth read, which is still waiting for its turn. Sharing works with a full
        // backlog because it adds no read.
        const ProfileRepositoryTestLoad shared(cache.load(profileRepositoryTestRequest(9)));
        QCOMPARE(profileRepositoryTestFailure(cache.load(profileRepositoryTestRequest(10))),
                 u"Lower-bar read backlog is full"_s);
        // Two reads at a time make five turns for ten. Each turn waits until the freed places have
        // let a new read start or until nothing is left in flight, since the next reads start from
        // the event loop.
        for (int turn = 0; turn < 5; ++turn) {
            const int running = reader.reads();
            reader.releaseAll();
            QVERIFY(QTest::qWaitFor([&] { return reader.reads() > running || cache.readsInFlight() == 0; }));
        }
        QVERIFY(shared.settle());
        for (const ProfileRepositoryTestLoad& load : loads) {
            QVERIFY(load.settle());
            QCOMPARE(load.failure(), QString());
        }
        QCOMPARE(reader.reads(), 10);
        // Eight windows are held: the two read first are gone.
        QCOMPARE(cache.keys().size(), 8);
        QVERIFY(!cache.keys().contains(profileRepositoryTestRequest(0).key()));
        QVERIFY(!cache.keys().contains(profileRepositoryTestRequest(1).key()));
    }

    // The least recently used window goes first; a window of 120,000 bars
    // leaves no room for any other.
    void eviction()
    {
        ProfileTestReader reader;
        reader.setHold(false);
        NativeProfileDataCache cache(reader.reader());
        for (int i = 0; i < 8; ++i) {
            awaitTask(cache.load(profileRepositoryTestRequest(i)));
        }
        // Answered from the cache, but it makes hour 0 the most recently used, so hour 1 is now
        // the oldest.
        awaitTask(cache.load(profileRepositoryTestRequest(0)));
        // The ninth window is one more than the eight allowed, so hour 1 goes. Without the load
        // before it, hour 0 would have gone.
        awaitTask(cache.load(profileRepositoryTestRequest(8)));
        QCOMPARE(cache.keys().size(), 8);
        QVERIFY(!cache.keys().contains(profileRepositoryTestRequest(1).key()));
        // Keys are listed from the least to the most recently used.
        QCOMPARE(cache.keys().last(), profileRepositoryTestRequest(8).key());
        QCOMPARE(cache.barsHeld(), 8 * 60);
        // Eight reads to fill the cache and one for hour 8; the second load of hour 0 needed none.
        QCOMPARE(reader.reads(), 9);

        // The end is inclusive, so 0 to 60 * 120,000 - 1 = 7,199,999 holds exactly 120,000
        // one-minute bars, the most a window may have.
        const NativeProfileDataRequest large(u"member"_s, u"acc-1"_s, u"51234"_s, u"Broker-Live"_s, u"XAUUSD"_s,
                                             u"r1"_s, 0, 60 * 120'000 - 1);
        awaitTask(cache.load(large));
        QCOMPARE(cache.keys(), QStringList{large.key()});
        QCOMPARE(cache.barsHeld(), 120'000);
    }

    // A clear or dispose cancels the reads in flight: their answers fail and
    // are never held, and the token the reader holds says so.
    void cancellation()
    {
        ProfileTestReader reader;
        // Held by pointer like the second cache below, which is destroyed while its read is still
        // open.
        auto cache = std::make_unique<NativeProfileDataCache>(reader.reader());
        const ProfileRepositoryTestLoad cleared(cache->load(profileRepositoryTestRequest(0)));
        QVERIFY(!reader.read(0).token.cancelled());
        cache->clear();
        QVERIFY(reader.read(0).token.cancelled());
        // The reader answers in spite of the cancelled token. The cache has to turn the answer
        // away by itself and cannot rely on the reader to stop.
        reader.release(0);
        QVERIFY(cleared.settle());
        QCOMPARE(cleared.failure(), u"Lower-bar read identity expired"_s);
        QVERIFY(cache->keys().isEmpty());

        // A clear leaves the cache usable: this load starts a new read, which has index 1.
        const ProfileRepositoryTestLoad disposed(cache->load(profileRepositoryTestRequest(1)));
        cache->dispose();
        // A dispose is final: the load is refused before it reaches the reader, so no read index
        // is used up.
        QCOMPARE(profileRepositoryTestFailure(cache->load(profileRepositoryTestRequest(2))),
                 u"Lower-bar cache disposed"_s);
        // The answer for the read that was open at the dispose. It fails with the same message as
        // after a clear.
        reader.release(1);
        QVERIFY(disposed.settle());
        QCOMPARE(disposed.failure(), u"Lower-bar read identity expired"_s);
        QVERIFY(cache->keys().isEmpty());

        // A cache destroyed with a read in flight: the late answer finds
        // nothing to touch.
        const ProfileRepositoryTestLoad orphan(cache->load(profileRepositoryTestRequest(3)));
        QVERIFY(orphan.settle());
        QCOMPARE(orphan.failure(), u"Lower-bar cache disposed"_s);
        // A second cache on the same reader, so its read is counted on: indexes 0 and 1 are taken,
        // the two refused loads made no read, and this one gets 2.
        auto other = std::make_unique<NativeProfileDataCache>(reader.reader());
        const ProfileRepositoryTestLoad late(other->load(profileRepositoryTestRequest(4)));
        // The load outlives its cache. Its late answer must end it with an error without touching
        // the destroyed object.
        other.reset();
        reader.release(2);
        QVERIFY(late.settle());
        QCOMPARE(late.failure(), u"Lower-bar read identity expired"_s);
    }
};

VELK_TEST_GUILESS_MAIN(TestProfileRepository)
#include "test_profile_repository.moc"
