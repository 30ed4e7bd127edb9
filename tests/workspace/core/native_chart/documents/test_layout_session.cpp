/*
 * Checks how a chart's layout session restores a saved document, queues autosaves and reports
 * trouble, using real files in a temporary folder. The repository subclass counts reads and writes
 * and can stop a read at a gate, so a test can place an edit, a second open, a dispose or a
 * destruction between the start of a restore and its end. Most tests go through a rig: store a
 * document, open the chart, act, release the gate, await the work, then compare the callbacks'
 * records with the file on disk. A document is recognised by the id of its first drawing.
 */
#include "tests/support/await_task.h"
#include "tests/support/scripted_connection.h"
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/documents/layout_repository.h"
#include "workspace/core/native_chart/documents/layout_session.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using velk::testing::awaitTask;
using velk::testing::ScriptedGate;
using namespace velk::workspace;
using namespace Qt::Literals::StringLiterals;

namespace {

// The real repository, with reads that can be held at a gate and a tally of
// the writes that reach it.
class HeldLayoutRepository : public NativeLayoutRepository {
public:
    using NativeLayoutRepository::NativeLayoutRepository;

    // The count goes up before the gate, so a read that is still held is already included in
    // reads. The flag is looked at once, when the read starts.
    QCoro::Task<NativeChartDocumentRef> read(NativeChartIdentity identity) override
    {
        ++reads;
        if (hold) {
            QFuture<void> waiting = gate.wait();
            co_await waiting;
        }
        // The identity is a by-value parameter kept in the coroutine frame, so it is still valid
        // here after a wait at the gate, even if the caller's copy is gone.
        QCoro::Task<NativeChartDocumentRef> reading = NativeLayoutRepository::read(std::move(identity));
        NativeChartDocumentRef document = co_await std::move(reading);
        co_return document;
    }

    // Counts calls, not successes: a write that later fails is still included. A save the session
    // refuses or merges into a later one never gets here, which is how the tests tell the two
    // apart.
    std::shared_ptr<AsyncStep> write(const NativeChartIdentity& identity, const NativeChartDocumentRef& document,
        std::function<bool()> isCurrent) override
    {
        ++writes;
        return NativeLayoutRepository::write(identity, document, std::move(isCurrent));
    }

    // Clearing this affects reads that start later. A read already waiting goes on only after
    // gate.release().
    bool hold = false;
    ScriptedGate gate;
    int reads = 0;
    int writes = 0;
};

class TestLayoutSession : public QObject {
    Q_OBJECT

    // One session over a repository in a temporary folder, recording what it
    // restores and says.
    struct SessionRig {
        // Members are built in this order and destroyed in reverse. The folder must come first
        // because the repository takes its path, and it must outlive everything that uses the
        // files.
        QTemporaryDir root;
        std::shared_ptr<HeldLayoutRepository> repository = std::make_shared<HeldLayoutRepository>(root.path());
        QStringList restored;
        QStringList notices;
        // Both callbacks capture this, so a rig must stay at one address. Declared last, the
        // session is destroyed first, while the lists its callbacks append to still exist.
        std::unique_ptr<NativeLayoutSession> session = std::make_unique<NativeLayoutSession>(
            [this](const NativeChartDocumentRef& document) { restored.append(idOf(document)); },
            [this](const QString& sentence) { notices.append(sentence); }, repository);

        // Builds the path with the repository's own static helpers, so tests can break, remove or
        // inspect exactly the file the session will use.
        QString pathOf(const NativeChartIdentity& identity) const
        {
            return QDir(NativeLayoutRepository::folderPath(root.path()))
                .filePath(NativeLayoutRepository::fileName(identity));
        }

        // Decodes the file directly and not through read(), so looking at the disk neither waits
        // at the gate nor changes the read count. A missing file and a document without drawings
        // both give "none".
        QString storedId(const NativeChartIdentity& identity) const
        {
            QFile file(pathOf(identity));
            if (!file.open(QIODevice::ReadOnly)) {
                return u"none"_s;
            }
            return idOf(NativeChartDocument::decode(QByteArrayView(file.readAll()), identity.owner(),
                identity.accountId(), identity.instrument(), identity.timeframe()));
        }

        // Seeds a file before the test proper. The write goes through the counting repository, so
        // the tally is set back to 0 afterwards and later checks see only the session's own
        // writes. A failing QCOMPARE returns from this helper alone, not from the calling test.
        void store(const NativeChartIdentity& identity, const QString& id)
        {
            awaitTask(AsyncStep::settle(repository->write(identity, documentFor(identity, id), {})));
            QCOMPARE(storedId(identity), id);
            repository->writes = 0;
        }
    };

    // Everything but the timeframe is fixed, so chart() and chart(u"H1"_s) are two charts of the
    // same owner, account and instrument.
    static NativeChartIdentity chart(const QString& timeframe = u"M5"_s)
    {
        return NativeChartIdentity(u"member-1"_s, u"acc-7"_s, u"XAU_USD"_s, timeframe, u"3"_s);
    }

    // The header fields are copied from the identity because storedId() decodes against those same
    // four values. The id goes on the single drawing, where idOf() finds it again.
    static NativeChartDocumentRef documentFor(const NativeChartIdentity& identity, const QString& id)
    {
        NativeChartDocumentFields fields;
        fields.owner = identity.owner();
        fields.account = identity.accountId();
        fields.symbol = identity.instrument();
        fields.timeframe = identity.timeframe();
        fields.drawings
            = { NativeDrawing::create(id, u"trend_line"_s, { NativeAnchor(60, 100), NativeAnchor(120, 101) }) };
        return NativeChartDocument::create(std::move(fields));
    }

    static QString idOf(const NativeChartDocumentRef& document)
    {
        return document && !document->drawings().isEmpty() ? document->drawings().first()->id() : u"none"_s;
    }

    // Waits until a save or write step has ended. Whether it succeeded is checked separately,
    // through the notices, flush() or the file.
    static void settle(const std::shared_ptr<AsyncStep>& step) { awaitTask(AsyncStep::settle(step)); }

    // The three sentences are compared word for word with what the session reports, so a change of
    // wording there has to be made here too. Each is a function-local static, which keeps the
    // returned reference valid.
    static const QString& notRestored()
    {
        static const QString sentence = u"Saved chart could not be restored. Its original file is retained."_s;
        return sentence;
    }
    static const QString& held()
    {
        static const QString sentence = u"Autosave is held to preserve an unreadable original chart."_s;
        return sentence;
    }
    static const QString& unfinished()
    {
        static const QString sentence = u"Chart autosave did not finish. Keep this chart open and try again."_s;
        return sentence;
    }

private Q_SLOTS:
    void restoresAndSavesTheNewestState()
    {
        SessionRig rig;
        rig.store(chart(), u"stored"_s);
        awaitTask(rig.session->open(chart()));
        QCOMPARE(rig.restored, QStringList({ u"stored"_s }));
        QVERIFY(rig.session->restoreDone());
        QVERIFY(!rig.session->edited());

        // A burst while the restore of a reopened chart still reads: every
        // save waits for it, and only the last one writes.
        rig.repository->hold = true;
        // QCoro tasks start running when they are called, so the restore is under way here and
        // stays held until the gate is released.
        QCoro::Task<void> opening = rig.session->open(chart());
        std::shared_ptr<AsyncStep> last;
        for (int i = 1; i <= 5; ++i) {
            last = rig.session->save(documentFor(chart(), u"edit"_s + QString::number(i)));
        }
        // The newest document is still waiting behind the restore, so the session must not claim
        // to be saved.
        QVERIFY(!rig.session->saved());
        // Flushing starts before the release on purpose: it has to wait for the queued save, and
        // its true result means that edit5 has reached the disk.
        QCoro::Task<bool> flushing = rig.session->flush();
        rig.repository->gate.release();
        QVERIFY(awaitTask(std::move(flushing)));
        awaitTask(std::move(opening));
        QCOMPARE(rig.repository->writes, 1);
        QCOMPARE(rig.storedId(chart()), u"edit5"_s);
        // The saves marked the chart edited, so the late restore was dropped.
        QCOMPARE(rig.restored, QStringList({ u"stored"_s }));
        QVERIFY(rig.notices.isEmpty());
    }

    // An edit made while the restore is reading must not be overwritten by the older stored
    // document. No save is asked for, so the file keeps "stored" as well.
    void userEditWinsOverALateRestore()
    {
        SessionRig rig;
        rig.store(chart(), u"stored"_s);
        rig.repository->hold = true;
        QCoro::Task<void> opening = rig.session->open(chart());
        QVERIFY(!rig.session->restoreDone());
        rig.session->noteUserEdit();
        rig.repository->gate.release();
        awaitTask(std::move(opening));
        QVERIFY(rig.restored.isEmpty());
        QVERIFY(rig.session->edited());
        QCOMPARE(rig.storedId(chart()), u"stored"_s);
    }

    // Two independent choices give four rows: the held restore is outdated by a dispose or by
    // opening another chart, and its file is either good or unreadable.
    void lateRestoresAreDropped_data()
    {
        QTest::addColumn<bool>("reopen");
        QTest::addColumn<bool>("broken");
        QTest::newRow("after dispose") << false << false;
        QTest::newRow("broken, after dispose") << false << true;
        QTest::newRow("after another open") << true << false;
        QTest::newRow("broken, after another open") << true << true;
    }

    // A restore that finishes after its chart was left must be silent in every way: no document
    // applied, no notice, and no hold on autosave, even when its own file turns out to be broken.
    void lateRestoresAreDropped()
    {
        QFETCH(bool, reopen);
        QFETCH(bool, broken);
        SessionRig rig;
        if (broken) {
            QVERIFY(QDir().mkpath(NativeLayoutRepository::folderPath(rig.root.path())));
            QFile file(rig.pathOf(chart()));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{broken");
        } else {
            rig.store(chart(), u"first"_s);
        }
        rig.store(chart(u"H1"_s), u"second"_s);
        rig.repository->hold = true;
        QCoro::Task<void> first = rig.session->open(chart());
        if (reopen) {
            // With the flag cleared, the second open reads straight through while the first is
            // still waiting at the gate, so the older read ends last.
            rig.repository->hold = false;
            awaitTask(rig.session->open(chart(u"H1"_s)));
        } else {
            rig.session->dispose();
        }
        rig.repository->gate.release();
        awaitTask(std::move(first));
        QCOMPARE(rig.restored, reopen ? QStringList({ u"second"_s }) : QStringList());
        QVERIFY(rig.notices.isEmpty());
        QVERIFY(!rig.session->held());

        // A disposed session ignores everything.
        rig.session->dispose();
        settle(rig.session->save(documentFor(chart(), u"late"_s)));
        awaitTask(rig.session->open(chart()));
        QCOMPARE(rig.repository->writes, 0);
        // The read tally shows that the open after dispose never reached the repository: 2 reads
        // are the held M5 and the H1 open, 1 is the held M5 alone.
        QCOMPARE(rig.repository->reads, reopen ? 2 : 1);
    }

    // Nothing is stored for this chart, so open() restores nothing and gives no notice. The
    // failure comes later, from the first save.
    void failedWriteIsReportedAndRetried()
    {
        SessionRig rig;
        awaitTask(rig.session->open(chart()));
        QVERIFY(rig.restored.isEmpty());
        // A folder at the layout path makes the rename fail.
        QVERIFY(QDir().mkpath(rig.pathOf(chart()) + u"/inside"_s));
        settle(rig.session->save(documentFor(chart(), u"one"_s)));
        QCOMPARE(rig.notices, QStringList({ unfinished() }));
        // The failed document has not reached the disk, so flush() must say false. A failed write
        // does not hold autosave, though, and the next save may try again.
        QVERIFY(!awaitTask(rig.session->flush()));
        QVERIFY(!rig.session->held());

        // With the folder gone the path can be written again. The second save succeeds and the
        // notice count stays at 1.
        QVERIFY(QDir(rig.pathOf(chart())).removeRecursively());
        settle(rig.session->save(documentFor(chart(), u"two"_s)));
        QVERIFY(awaitTask(rig.session->flush()));
        QCOMPARE(rig.storedId(chart()), u"two"_s);
        QCOMPARE(rig.notices.size(), 1);
    }

    void unreadableLayoutHoldsAutosave()
    {
        SessionRig rig;
        QVERIFY(QDir().mkpath(NativeLayoutRepository::folderPath(rig.root.path())));
        // This is well-formed JSON whose owner, account, symbol and timeframe match the chart; the
        // drawing entry, with a number for its id and no other field, is what cannot be read.
        const QByteArray broken = R"({"schema":1,"owner":"member-1","account":"acc-7","symbol":"XAU_USD",)"
                                  R"("timeframe":"M5","drawings":[{"id":1}],"studies":[]})";
        {
            // The inner scope closes the file, and so flushes the bytes to disk, before the
            // session opens the chart.
            QFile file(rig.pathOf(chart()));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(broken);
        }
        awaitTask(rig.session->open(chart()));
        QCOMPARE(rig.notices, QStringList({ notRestored() }));
        QVERIFY(rig.session->held());

        settle(rig.session->save(documentFor(chart(), u"edit"_s)));
        settle(rig.session->save(documentFor(chart(), u"edit2"_s)));
        // Each refused save repeats the held sentence, so two saves add two notices. Neither
        // reaches the repository, and the original bytes stay as they were.
        QCOMPARE(rig.notices, QStringList({ notRestored(), held(), held() }));
        QCOMPARE(rig.repository->writes, 0);
        QVERIFY(!awaitTask(rig.session->flush()));
        QFile file(rig.pathOf(chart()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), broken);
        // Closed before the removal below, since some platforms refuse to delete a file that is
        // still open.
        file.close();

        // Opening again is a new generation that reads again.
        QVERIFY(QFile::remove(rig.pathOf(chart())));
        rig.store(chart(), u"repaired"_s);
        awaitTask(rig.session->open(chart()));
        QVERIFY(!rig.session->held());
        QCOMPARE(rig.restored, QStringList({ u"repaired"_s }));
        settle(rig.session->save(documentFor(chart(), u"after"_s)));
        QCOMPARE(rig.storedId(chart()), u"after"_s);
    }

    // Opening an analysis chart can fail because several older files fit it. The session must show
    // the repository's own sentence in place of the general one, and hold autosave.
    void fallbackSentenceIsShownAndHolds()
    {
        QTemporaryDir root;
        auto store = std::make_shared<NativeLayoutRepository>(root.path());
        auto view = std::make_shared<NativeAnalysisLayoutRepository>(store, [] { return std::nullopt; });
        QStringList notices;
        NativeLayoutSession session(
            [](const NativeChartDocumentRef&) {}, [&](const QString& sentence) { notices.append(sentence); }, view);
        // Two earlier bindings of the analysis chart's account.
        const NativeChartIdentity analysis
            = NativeChartIdentity::analysis(u"member-1"_s, u"XAU_USD"_s, u"M5"_s, u"acc-7"_s, u"3"_s);
        // The two identities differ only in the login, and each gets its own file. With two
        // candidates for one account there is no single right one to restore.
        for (const QString& login : { u"5001"_s, u"5002"_s }) {
            const NativeChartIdentity binding(
                u"member-1"_s, u"acc-7"_s, u"XAU_USD"_s, u"M5"_s, u"3"_s, login, u"Velk-Live"_s);
            settle(store->write(binding, documentFor(binding, login), {}));
        }
        awaitTask(session.open(analysis));
        const QString several = u"Several previous native charts match this account. Reconnect the original broker "
                                "account to choose the correct saved chart. Original files are retained."_s;
        QCOMPARE(notices, QStringList({ several }));
        settle(session.save(documentFor(analysis, u"edit"_s)));
        QCOMPARE(notices, QStringList({ several, held() }));
        // The refused save must not have created a file for the analysis chart, which would then
        // stand beside the two originals.
        QVERIFY(!QFile::exists(QDir(NativeLayoutRepository::folderPath(root.path()))
                                   .filePath(NativeLayoutRepository::fileName(analysis))));
    }

    void chartCallbacksThatThrowDoNotEscape()
    {
        // A document the chart cannot take holds autosave like an unreadable
        // file, and a failing notice does not stop the session.
        QTemporaryDir root;
        auto repository = std::make_shared<NativeLayoutRepository>(root.path());
        settle(repository->write(chart(), documentFor(chart(), u"stored"_s), {}));
        int notices = 0;
        // Both callbacks throw, so the awaits below also check that neither exception travels out
        // through the tasks.
        NativeLayoutSession session([](const NativeChartDocumentRef&) { throw std::runtime_error("cannot apply"); },
            [&](const QString&) {
                ++notices;
                throw std::runtime_error("cannot show");
            },
            repository);
        awaitTask(session.open(chart()));
        QVERIFY(session.held());
        QVERIFY(session.restoreDone());
        settle(session.save(documentFor(chart(), u"edit"_s)));
        // One notice for the restore that could not be applied and one for the held save. The
        // count goes up before the throw, so both attempts are seen.
        QCOMPARE(notices, 2);
        QVERIFY(!awaitTask(session.flush()));
    }

    void outlivedWorkTouchesNothing()
    {
        // Work still running when the session is destroyed ends without
        // calling back.
        auto rig = std::make_unique<SessionRig>();
        rig->store(chart(), u"stored"_s);
        rig->repository->hold = true;
        QCoro::Task<void> opening = rig->session->open(chart());
        std::shared_ptr<AsyncStep> saving = rig->session->save(documentFor(chart(), u"edit"_s));
        // Destroys the session while its restore waits at the gate and a save waits behind that
        // restore. The rig itself stays, so the repository and the two lists can still be checked
        // afterwards.
        rig->session.reset();
        rig->repository->gate.release();
        awaitTask(std::move(opening));
        settle(saving);
        QVERIFY(rig->restored.isEmpty());
        QVERIFY(rig->notices.isEmpty());
        QCOMPARE(rig->repository->writes, 0);
        QCOMPARE(rig->storedId(chart()), u"stored"_s);
    }
};

} // namespace

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file and
// not in a header.
VELK_TEST_GUILESS_MAIN(TestLayoutSession)
#include "test_layout_session.moc"
