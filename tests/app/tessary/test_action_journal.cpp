/*
 * Exercises FileTessaryJournal against real files in a temporary folder and compares both the
 * outcome of its operations and the exact bytes left on disk. Tests reach the journal through
 * awaitTask, while journalPut and journalBytes go around it, so that damaged content can be staged
 * and an unchanged file proved. journalOutcome turns an operation's exception into a string that
 * fits a data table. init gives every run a new temporary directory, and cleanup first restores
 * the folder permissions that one test takes away. The checks cover entry format, order, the
 * limits of 40 entries and 32,768 bytes, and failed writes.
 */
#include "app/auth/auth_errors.h"
#include "app/tessary/action_journal.h"
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>

using velk::Json;
using velk::app::FileError;
using velk::app::FileTessaryJournal;
using velk::app::FormatError;
using velk::app::StateError;
using velk::testing::awaitTask;

namespace {

const char* const journalUuid = "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";

// Reads the file without going through the journal. A file that cannot be opened yields a marker
// that is not valid JSON, so a missing file is never mistaken for an empty one.
QByteArray journalBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// QVERIFY and QCOMPARE return from the function they stand in, so a failure here is recorded but
// does not stop the calling test. The folder must exist already, as QFile does not create it.
void journalPut(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// What an operation ended with: "ok", the kind and message of its failure.
template <typename Action>
QString journalOutcome(Action action)
{
    // Exceptions of other types pass through and fail the test. A failure whose message is empty
    // comes out as the bare prefix, which is what the "format: " rows below expect.
    try {
        action();
    } catch (const StateError& failure) {
        return QStringLiteral("state: ") + QString::fromStdString(failure.what());
    } catch (const FormatError& failure) {
        return QStringLiteral("format: ") + QString::fromStdString(failure.what());
    } catch (const FileError&) {
        return QStringLiteral("file");
    }
    return QStringLiteral("ok");
}

// The member name of a pair as it stands in the file.
QByteArray journalKeyText(const char* memberId, const char* accountId)
{
    // Encoding the key as a JSON string adds the quotes and escapes, so the result can be spliced
    // straight after an opening brace to build the expected file text.
    return velk::models::encodeJson(
        Json(FileTessaryJournal::key(QString::fromLatin1(memberId), QString::fromLatin1(accountId))));
}

// Lowers the process's file size limit while it lives; a write past it fails
// (SIGXFSZ is ignored meanwhile, so the write reports EFBIG instead).
struct JournalSizeLimit {
    rlimit saved {};
    void (*savedHandler)(int) = nullptr;
    explicit JournalSizeLimit(qint64 bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // The signal is ignored before the limit drops, because the default action of SIGXFSZ ends
        // the process. The destructor goes the other way round and lifts the limit before it gives
        // the old handler back.
        savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        // Lowers the soft limit and leaves the hard one alone. An unprivileged process cannot
        // raise a hard limit again, so the destructor could not undo that. The limit holds for the
        // whole process, so keep this object's life short.
        lowered.rlim_cur = rlim_t(bytes);
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~JournalSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);
    }
    // A copy would restore the limit and the handler a second time, possibly while the other
    // object still relies on them.
    JournalSizeLimit(const JournalSizeLimit&) = delete;
    JournalSizeLimit& operator=(const JournalSizeLimit&) = delete;
};

// A journal of `count` entries m1/a0 … m1/a<count-1>.
QByteArray journalOf(int count)
{
    Json all = Json::object();
    for (int i = 0; i < count; ++i) {
        // The index serves as both account suffix and revision, so a5 carries revision 5. Entries
        // stand in insertion order, with revision before generation, and the tests that pad the
        // text near its end depend on that.
        all[FileTessaryJournal::key(QStringLiteral("m1"), QStringLiteral("a%1").arg(i))] = {{"revision", i},
                                                                                           {"generation", "g"}};
    }
    return velk::models::encodeJson(all);
}

} // namespace

class ActionJournalTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;

    // Two levels below the temporary directory, and not created by init. Tests that place a file
    // themselves call mkpath first, while the others leave it to the journal to create the folder.
    QString folder() const { return _dir->filePath(QStringLiteral("support/app")); }

private Q_SLOTS:
    void init() { _dir = std::make_unique<QTemporaryDir>(); }

    void cleanup()
    {
        // A test may have left the folder read-only.
        QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        _dir.reset();
    }

    void recordsLiveInTheirOwnFiles()
    {
        const FileTessaryJournal activation(folder());
        const FileTessaryJournal signalTests = FileTessaryJournal::signalTests(folder());
        QCOMPARE(QFileInfo(activation.path()).fileName(), QStringLiteral("tessary-activation-v1.json"));
        QCOMPARE(QFileInfo(signalTests.path()).fileName(), QStringLiteral("tessary-signal-test-v1.json"));

        // With no file yet, a lookup finds nothing instead of failing, and clearing an absent pair
        // still writes an empty object. That write also creates the folder and file whose modes
        // are checked next.
        QVERIFY(!awaitTask(activation.pending(QStringLiteral("m1"), QStringLiteral("acc-1"))).has_value());
        awaitTask(activation.clear(QStringLiteral("m1"), QStringLiteral("acc-1")));
        QCOMPARE(journalBytes(activation.path()), QByteArray("{}"));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(folder()).constData(), &info), 0);
        // The mask drops the file type bits and keeps the permissions: the folder is open to its
        // owner alone, and the file can be read and written by its owner alone.
        QCOMPARE(info.st_mode & 0777, 0700u);
        QCOMPARE(::stat(QFile::encodeName(activation.path()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);

        awaitTask(activation.record(QStringLiteral("m1"), QStringLiteral("acc-1"), Json(7), Json("g-7")));
        awaitTask(signalTests.record(QStringLiteral("m1"), QStringLiteral("acc-1"), Json(3), Json("g-7"),
                                     QString::fromLatin1(journalUuid)));
        // The request id appears as a member only when one was passed to record. The same pair is
        // stored in both journals, with revisions 7 and 3, which shows that neither overwrites the
        // other.
        QCOMPARE(journalBytes(activation.path()),
                 QByteArray("{" + journalKeyText("m1", "acc-1") + R"(:{"revision":7,"generation":"g-7"}})"));
        QCOMPARE(journalBytes(signalTests.path()),
                 QByteArray("{" + journalKeyText("m1", "acc-1") + R"(:{"revision":3,"generation":"g-7","requestId":")"
                            + journalUuid + R"("}})"));
        const std::optional<Json> entry = awaitTask(signalTests.pending(QStringLiteral("m1"), QStringLiteral("acc-1")));
        QVERIFY(entry && (*entry)["revision"] == Json(3));
        QVERIFY(!awaitTask(activation.pending(QStringLiteral("m2"), QStringLiteral("acc-1"))).has_value());
    }

    void operationsRunInTheOrderAsked()
    {
        const FileTessaryJournal journal(folder());
        // Issued back to back: the second reads what the first wrote.
        auto first = journal.record(QStringLiteral("m1"), QStringLiteral("acc-1"), Json(1), Json("g"));
        // Neither task is awaited before both exist. If they overlapped, both could start from the
        // same old content and the later write would lose the other account's entry.
        auto second = journal.record(QStringLiteral("m1"), QStringLiteral("acc-2"), Json(2), Json("g"));
        awaitTask(std::move(first));
        awaitTask(std::move(second));
        // Replacing keeps the entry's place.
        awaitTask(journal.record(QStringLiteral("m1"), QStringLiteral("acc-1"), Json(-4), Json("h")));
        QCOMPARE(journalBytes(journal.path()),
                 QByteArray("{" + journalKeyText("m1", "acc-1") + R"(:{"revision":-4,"generation":"h"},)"
                            + journalKeyText("m1", "acc-2") + R"(:{"revision":2,"generation":"g"}})"));
    }

    void aFullJournalRefusesOnlyNewPairs()
    {
        const FileTessaryJournal journal(folder());
        QVERIFY(QDir().mkpath(folder()));
        // 40 entries is the most a journal holds, so this one is valid but has no room for another
        // pair.
        journalPut(journal.path(), journalOf(40));
        const QByteArray before = journalBytes(journal.path());

        // The refused record does not block the clear queued after it.
        auto refused = journal.record(QStringLiteral("m1"), QStringLiteral("new"), Json(1), Json("g"));
        auto cleared = journal.clear(QStringLiteral("m1"), QStringLiteral("a5"));
        QCOMPARE(journalOutcome([&] { awaitTask(std::move(refused)); }),
                 QStringLiteral("state: Activation journal is full"));
        QCOMPARE(journalOutcome([&] { awaitTask(std::move(cleared)); }), QStringLiteral("ok"));
        QVERIFY(journalBytes(journal.path()) != before);
        // The clear of a5 left 39 entries, so the pair refused before now fits and brings the
        // count back to 40.
        awaitTask(journal.record(QStringLiteral("m1"), QStringLiteral("new"), Json(1), Json("g")));
        QVERIFY(awaitTask(journal.pending(QStringLiteral("m1"), QStringLiteral("new"))).has_value());

        // Recording again for a pair already there replaces it in place.
        awaitTask(journal.record(QStringLiteral("m1"), QStringLiteral("a0"), Json(99), Json("g")));
        // The journal is full again at this point, so this also shows that the limit counts pairs
        // and does not stop a replacement. The prefix check proves that a0 is still the first
        // entry.
        QVERIFY(journalBytes(journal.path()).startsWith(QByteArray("{" + journalKeyText("m1", "a0") + R"(:{"revision":99,)")));
    }

    void unreadableJournalsStayAsTheyAre_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("failure");
        const QString empty = QStringLiteral("format: ");
        // The damaged entry belongs to acc-9 while the test asks for a0, so these rows show that
        // one bad entry makes the whole file unreadable, not just its own pair.
        const QByteArray pair = journalKeyText("m1", "acc-9");
        QTest::newRow("generation a number") << QByteArray("{" + pair + R"(:{"revision":1,"generation":5}})") << empty;
        // A revision written with a decimal point is refused even though its value is whole.
        QTest::newRow("revision 3.0") << QByteArray("{" + pair + R"(:{"revision":3.0,"generation":"g"}})") << empty;
        QTest::newRow("upper-case request id")
            << QByteArray("{" + pair + R"(:{"revision":1,"generation":"g","requestId":"0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0"}})")
            << empty;
        QTest::newRow("an array") << QByteArray("[]") << empty;
        QTest::newRow("not JSON") << QByteArray("{x") << empty;
        QTest::newRow("41 entries") << journalOf(41) << empty;
        QByteArray large = journalOf(1);
        // The text ends in a quote and two braces, so three bytes from the end lies inside the
        // generation string. Padding there keeps the JSON well formed, which leaves the size as
        // the sole reason for refusal.
        large.insert(large.size() - 3, QByteArray(32'769 - large.size(), 'x'));
        QTest::newRow("32,769 bytes") << large << QStringLiteral("format: Activation journal needs review");
    }

    void unreadableJournalsStayAsTheyAre()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, failure);
        const FileTessaryJournal journal(folder());
        QVERIFY(QDir().mkpath(folder()));
        journalPut(journal.path(), content);
        QCOMPARE(journalOutcome([&] { awaitTask(journal.pending(QStringLiteral("m1"), QStringLiteral("a0"))); }), failure);
        QCOMPARE(journalOutcome([&] { awaitTask(journal.record(QStringLiteral("m1"), QStringLiteral("a0"), Json(1), Json("g"))); }),
                 failure);
        // Clearing fails like the other two operations, so no call quietly replaces content the
        // journal could not read.
        QCOMPARE(journalOutcome([&] { awaitTask(journal.clear(QStringLiteral("m1"), QStringLiteral("a0"))); }), failure);
        QCOMPARE(journalBytes(journal.path()), content);
    }

    void theLargestReadableJournal()
    {
        const FileTessaryJournal journal(folder());
        QVERIFY(QDir().mkpath(folder()));
        QByteArray exact = journalOf(1);
        // One byte less than the refused row above, padded at the same spot: 32,768 bytes is still
        // accepted.
        exact.insert(exact.size() - 3, QByteArray(32'768 - exact.size(), 'x'));
        QCOMPARE(exact.size(), 32'768);
        journalPut(journal.path(), exact);
        const std::optional<Json> entry = awaitTask(journal.pending(QStringLiteral("m1"), QStringLiteral("a0")));
        QVERIFY(entry.has_value());
        // An entry without requestId or with a null one is valid.
        journalPut(journal.path(),
                   QByteArray("{" + journalKeyText("m1", "a0") + R"(:{"revision":1,"generation":"g","requestId":null}})"));
        QVERIFY(awaitTask(journal.pending(QStringLiteral("m1"), QStringLiteral("a0"))).has_value());
    }

    // An entry the next read would refuse, or a file that would pass the size
    // limit, would lock the journal for good: such a record is refused and the
    // file stays as it was.
    void recordsThatWouldPoisonTheJournal_data()
    {
        QTest::addColumn<Json>("revision");
        QTest::addColumn<Json>("generation");
        QTest::addColumn<QString>("requestId");
        QTest::addColumn<QString>("failure");
        QTest::newRow("upper-case request id") << Json(1) << Json("g") << QString::fromLatin1(journalUuid).toUpper()
                                               << QStringLiteral("state: Activation journal refused a malformed request id");
        QTest::newRow("short request id") << Json(1) << Json("g") << QStringLiteral("abc")
                                          << QStringLiteral("state: Activation journal refused a malformed request id");
        QTest::newRow("revision 3.0") << Json(3.0) << Json("g") << QString()
                                      << QStringLiteral("state: Activation journal refused a revision that is not a whole number");
        QTest::newRow("generation a number") << Json(1) << Json(5) << QString()
                                             << QStringLiteral("state: Activation journal refused a generation that is not a text");
        // The generation alone is 68 bytes short of the limit. The keys and punctuation around it,
        // together with the acc-1 entry already in the file, take more than that, so the whole
        // text is what gets measured.
        QTest::newRow("text past 32,768 bytes")
            << Json(1) << Json(std::string(32'700, 'g')) << QString()
            << QStringLiteral("state: Activation journal refused an entry that would exceed its size limit");
    }

    void recordsThatWouldPoisonTheJournal()
    {
        QFETCH(Json, revision);
        QFETCH(Json, generation);
        QFETCH(QString, requestId);
        QFETCH(QString, failure);
        const FileTessaryJournal journal(folder());
        awaitTask(journal.record(QStringLiteral("m1"), QStringLiteral("acc-1"), Json(1), Json("g")));
        const QByteArray before = journalBytes(journal.path());
        // The table uses an empty string for "no request id", since the journal takes an optional
        // and an empty text would be a different input.
        const std::optional<QString> id = requestId.isEmpty() ? std::nullopt : std::optional<QString>(requestId);
        QCOMPARE(journalOutcome([&] {
                     awaitTask(journal.record(QStringLiteral("m1"), QStringLiteral("acc-2"), revision, generation, id));
                 }),
                 failure);
        QCOMPARE(journalBytes(journal.path()), before);
        QVERIFY(awaitTask(journal.pending(QStringLiteral("m1"), QStringLiteral("acc-1"))).has_value());
    }

    void aFailedWriteKeepsTheOldFile()
    {
        const FileTessaryJournal journal(folder());
        awaitTask(journal.record(QStringLiteral("m1"), QStringLiteral("acc-1"), Json(1), Json("g")));
        const QByteArray before = journalBytes(journal.path());
        // The folder loses its write permission, not the file, which blocks creating or renaming
        // anything in it. The test expects that to be enough to make a record fail.
        QVERIFY(QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // An administrator writes into a read-only folder all the same: then a
        // file size limit below the new text makes the write fail instead.
        std::optional<JournalSizeLimit> limit;
        if (QFileInfo(folder()).isWritable()) {
            // Permissions are given back so that the size limit is the one obstacle left. Any text
            // longer than a single byte then fails to be written.
            QVERIFY(QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
            limit.emplace(1);
        }
        QCOMPARE(journalOutcome([&] {
                     awaitTask(journal.record(QStringLiteral("m1"), QStringLiteral("acc-2"), Json(2), Json("g")));
                 }),
                 QStringLiteral("file"));
        // Lifts the limit before the checks go on. Had the comparison above failed and returned
        // early, the optional's destructor would have done the same.
        limit.reset();
        QCOMPARE(journalBytes(journal.path()), before);
        QVERIFY(awaitTask(journal.pending(QStringLiteral("m1"), QStringLiteral("acc-1"))).has_value());
    }
};

VELK_TEST_GUILESS_MAIN(ActionJournalTest)
#include "test_action_journal.moc"
