/*
 * Checks the journal that keeps one saved request per member and account, all in a single JSON
 * file. An operation works on the whole file, and a store goes through a second file ending in
 * .next, so a failure leaves the old contents in place. Tests either use read, write and clear, or
 * put bytes straight into the file and see how those three react. Operations on one file wait
 * their turn in a queue, even across journal objects; the last test holds the file back to show
 * it.
 */
#include "app/auth/auth_errors.h"
#include "app/terminal/trade_journal.h"
#include "tests/app/terminal/terminal_service.h"
#include "tests/support/await_task.h"
#include "tests/support/held_file.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using velk::Json;
using velk::app::FileTradeJournal;
using velk::testing::awaitTask;
using velk::testing::endOf;
using velk::testing::started;

namespace {

// Three kinds of refusal: a file that is or would become larger than 32,768 bytes, a single record
// that cannot be used, and a file that is no journal at all or has more than 100 records.
const QString tooLarge = QStringLiteral("Review the saved request journal.");
const QString needsReview = QStringLiteral("The saved request needs review.");
const QString formatError = QStringLiteral("format:");

// A valid record has exactly these four keys. The stages used as valid here are preview and
// submit.
Json record(const char* stage = "preview", const char* id = "0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d")
{
    return Json{{"id", id},
                {"generation", "3f2b8c1e-9a4d-4e6f-b2a1-7c5d9e0f1a2b"},
                {"createdAt", 1767225600000},
                {"stage", stage}};
}

// The marker keeps a file that cannot be opened apart from one that is empty.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Writes past the journal, without its checks. QFile does not create folders, so tests that have
// stored nothing yet call mkpath first.
void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A journal of `count` well-formed pairs.
QByteArray journalOf(int count)
{
    // The accounts run from acc-0 to acc-(count - 1), so a journal of 100 holds acc-3 and acc-4
    // but not acc-new.
    Json all = Json::object();
    for (int i = 0; i < count; ++i) {
        all[FileTradeJournal::key(QStringLiteral("m1"), QStringLiteral("acc-%1").arg(i))] = record();
    }
    return velk::models::encodeJson(all);
}

// A valid journal object padded with one text to exactly `size` bytes.
QByteArray paddedJournal(int size)
{
    QByteArray bytes = R"({"pad":"")" + QByteArray("}");
    // The frame is 10 bytes long and position 8 lies between the two quotes. For 32,768 bytes that
    // means 32,758 times "x", inside the text, so the JSON stays valid.
    bytes.insert(8, QByteArray(size - bytes.size(), 'x'));
    return bytes;
}

// The pair's record, or null when there is none.
Json readOf(const FileTradeJournal& journal, const char* member, const char* account)
{
    return awaitTask(journal.read(QString::fromLatin1(member), QString::fromLatin1(account))).value_or(Json());
}

} // namespace

// Lets QFETCH and addColumn carry a Json; it has to be at global scope.
Q_DECLARE_METATYPE(Json)

class TradeJournalTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<FileTradeJournal> _journal;

    QString path() const { return _journal->path(); }
    QString endOfRead(const QString& member, const QString& account)
    {
        return endOf(_journal->read(member, account));
    }

private Q_SLOTS:
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        // The folder does not exist yet, so the journal has to create it with its first store.
        _journal = std::make_unique<FileTradeJournal>(_dir->filePath(QStringLiteral("support/velk")));
    }

    void cleanup()
    {
        // The journal goes first, as its file lies in the folder that the next line deletes.
        _journal.reset();
        _dir.reset();
    }

    void pairsAreKeptApart()
    {
        // A missing file reads as no record, not as an error.
        QCOMPARE(readOf(*_journal, "u7", "k9"), Json());
        // Clearing without a file stores the empty journal, in a folder only the owner may enter.
        awaitTask(_journal->clear(QStringLiteral("u7"), QStringLiteral("k9")));
        QCOMPARE(contentsOf(path()), QByteArray("{}"));
        // 0x0077 covers the group's and others' bits, and none of them may be set.
        QCOMPARE(QFileInfo(QFileInfo(path()).path()).permissions() & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(path()).path(), QDir::cleanPath(_dir->filePath(QStringLiteral("support/velk"))));

        awaitTask(_journal->write(QStringLiteral("u7"), QStringLiteral("k9"), record("preview")));
        // Each of these pairs shares one half with the first, so a key made from the member or the
        // account alone would overwrite a record.
        awaitTask(_journal->write(QStringLiteral("u7"), QStringLiteral("k10"), record("submit")));
        awaitTask(_journal->write(QStringLiteral("u8"), QStringLiteral("k9"), record("submit")));
        const Json stored = velk::models::decodeJson(contentsOf(path()));
        // The key is the pair written as a JSON list, which keeps the border between the two parts
        // clear.
        QVERIFY(stored.contains(R"(["u7","k9"])"));
        QCOMPARE(stored.size(), std::size_t(3));
        // The mask takes in owner, group and others, but leaves out 0x0700, where Qt reports the
        // rights of the current user.
        QCOMPARE(QFileInfo(path()).permissions() & QFileDevice::Permissions(0x7077),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(!QFile::exists(path() + QStringLiteral(".next")));

        awaitTask(_journal->clear(QStringLiteral("u7"), QStringLiteral("k9")));
        QCOMPARE(readOf(*_journal, "u7", "k9"), Json());
        QCOMPARE(readOf(*_journal, "u7", "k10"), record("submit"));
        QCOMPARE(readOf(*_journal, "u8", "k9"), record("submit"));
        // A record left by an earlier run is found by a new journal on the same folder.
        FileTradeJournal later(QFileInfo(path()).path());
        QCOMPARE(readOf(later, "u8", "k9"), record("submit"));
    }

    void aDamagedJournalFailsEveryOperationAndStays_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("error");
        QTest::newRow("40,000 bytes") << paddedJournal(40000) << tooLarge;
        // One byte over the limit; the test after this one reads 32,768 bytes successfully.
        QTest::newRow("32,769 bytes") << paddedJournal(32769) << tooLarge;
        QTest::newRow("a list") << QByteArray("[]") << formatError;
        QTest::newRow("cut short") << QByteArray(R"({"a":)") << formatError;
        // The error is that of the format, not of the size: the count is limited separately.
        QTest::newRow("101 records") << journalOf(101) << formatError;
    }

    void aDamagedJournalFailsEveryOperationAndStays()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, error);
        QVERIFY(QDir().mkpath(QFileInfo(path()).path()));
        put(path(), contents);
        QCOMPARE(endOfRead(QStringLiteral("m1"), QStringLiteral("acc-1")), error);
        QCOMPARE(endOf(_journal->write(QStringLiteral("m1"), QStringLiteral("acc-1"), record())), error);
        QCOMPARE(endOf(_journal->clear(QStringLiteral("m1"), QStringLiteral("acc-1"))), error);
        // Not a byte may change. Writing or clearing must not replace a damaged file with a fresh
        // one, as that would lose the saved requests.
        QCOMPARE(contentsOf(path()), contents);
    }

    void aJournalAtTheSizeLimitIsRead()
    {
        QVERIFY(QDir().mkpath(QFileInfo(path()).path()));
        put(path(), paddedJournal(32768));
        QCOMPARE(QFileInfo(path()).size(), 32768);
        // An empty end means success: the padded object simply has no record for this pair.
        QCOMPARE(endOfRead(QStringLiteral("m1"), QStringLiteral("acc-1")), QString());
        // A write that would make the file too large to read again fails and keeps it.
        const QByteArray before = contentsOf(path());
        QCOMPARE(endOf(_journal->write(QStringLiteral("m1"), QStringLiteral("acc-1"), record())), tooLarge);
        QCOMPARE(contentsOf(path()), before);
        // Clearing adds nothing, so it still works on a file that is already at the limit.
        awaitTask(_journal->clear(QStringLiteral("m1"), QStringLiteral("acc-1")));
    }

    void aBrokenRecordFailsOnlyItsOwnRead_data()
    {
        QTest::addColumn<Json>("broken");
        QTest::newRow("stage confirmed") << record("confirmed");
        QTest::newRow("upper-case id") << record("preview", "0B1C2D3E-4F50-4A6B-8C7D-9E0F1A2B3C4D");
        // The rows break one rule each; here every required key is present and the extra one alone
        // spoils the record.
        Json extra = record();
        extra["note"] = "x";
        QTest::newRow("a fifth key") << extra;
        Json textTime = record();
        textTime["createdAt"] = "1767225600000";
        QTest::newRow("createdAt as text") << textTime;
        Json fraction = record();
        fraction["createdAt"] = 1.5;
        QTest::newRow("createdAt with a fraction") << fraction;
        Json noStage = record();
        noStage.erase("stage");
        QTest::newRow("no stage") << noStage;
        QTest::newRow("not a map") << Json("preview");
    }

    void aBrokenRecordFailsOnlyItsOwnRead()
    {
        QFETCH(Json, broken);
        // write() takes the record as it is; only reading judges it. The next write shows that a
        // broken neighbour does not block the file.
        awaitTask(_journal->write(QStringLiteral("m1"), QStringLiteral("acc-1"), broken));
        awaitTask(_journal->write(QStringLiteral("m1"), QStringLiteral("acc-2"), record()));
        QCOMPARE(endOfRead(QStringLiteral("m1"), QStringLiteral("acc-1")), needsReview);
        QCOMPARE(readOf(*_journal, "m1", "acc-2"), record());
    }

    // A 101st record would make the file refuse every later operation.
    void aWriteOfTheHundredAndFirstPairFailsAndKeepsTheFile()
    {
        QVERIFY(QDir().mkpath(QFileInfo(path()).path()));
        const QByteArray full = journalOf(100);
        put(path(), full);
        // The pair is new, so storing it would make 101 records. The refusal has to come before
        // the file is touched.
        QCOMPARE(endOf(_journal->write(QStringLiteral("m1"), QStringLiteral("acc-new"), record())), formatError);
        QCOMPARE(contentsOf(path()), full);
        QVERIFY(!QFile::exists(path() + QStringLiteral(".next")));
        // Replacing one of the hundred, or clearing one, still works.
        awaitTask(_journal->write(QStringLiteral("m1"), QStringLiteral("acc-3"), record("submit")));
        QCOMPARE(readOf(*_journal, "m1", "acc-3"), record("submit"));
        // Clearing brings the count down to 99, which is what lets the next write add acc-new.
        awaitTask(_journal->clear(QStringLiteral("m1"), QStringLiteral("acc-4")));
        awaitTask(_journal->write(QStringLiteral("m1"), QStringLiteral("acc-new"), record()));
    }

    void aFailedStoreKeepsTheFileAndTheQueueGoesOn()
    {
        awaitTask(_journal->write(QStringLiteral("m1"), QStringLiteral("acc-1"), record()));
        const QByteArray before = contentsOf(path());
        // A folder with the name of the .next file cannot be opened for writing, which makes the
        // store fail without touching the journal.
        QVERIFY(QDir().mkdir(path() + QStringLiteral(".next")));
        // Both operations start before either is awaited, so the read waits behind a write that
        // will fail.
        auto writing = started(_journal->write(QStringLiteral("m1"), QStringLiteral("acc-1"), record("submit")));
        auto reading = started(_journal->read(QStringLiteral("m1"), QStringLiteral("acc-1")));
        QVERIFY(QTest::qWaitFor([&] { return writing->done && reading->done; }, 5000));
        QVERIFY(endOf(*writing).startsWith(u"other:The saved request journal could not be stored"));
        QCOMPARE(endOf(*reading), QString());
        // The read finds the old record: the failure neither stopped the queue nor let the
        // "submit" stage through.
        QCOMPARE(*reading->value, record());
        QCOMPARE(contentsOf(path()), before);
    }

    void aLeftoverNextFileIsReplaced()
    {
        awaitTask(_journal->write(QStringLiteral("m1"), QStringLiteral("acc-1"), record()));
        // An interrupted store left its half-written file behind.
        put(path() + QStringLiteral(".next"), QByteArray("{\"half"));
        // The half-written file is not read; the journal itself still counts. The next store
        // overwrites the leftover and clears it away.
        QCOMPARE(readOf(*_journal, "m1", "acc-1"), record());
        awaitTask(_journal->write(QStringLiteral("m1"), QStringLiteral("acc-1"), record("submit")));
        QCOMPARE(readOf(*_journal, "m1", "acc-1"), record("submit"));
        QVERIFY(!QFile::exists(path() + QStringLiteral(".next")));
    }

    // Two journal objects on one file share one queue: the second write starts
    // only after the first has stored, so neither update is lost.
    void journalsOnOneFileNeverInterleave()
    {
        Json first = Json::object();
        first[FileTradeJournal::key(QStringLiteral("m1"), QStringLiteral("acc-0"))] = record();
        // The file's contents are held back until release(), so the first write gets stuck while
        // reading them.
        velk::testing::HeldFile held(velk::models::encodeJson(first), FileTradeJournal::fileName);
        QVERIFY(held.ready());
        const QString folder = QFileInfo(held.path()).path();
        FileTradeJournal one(folder);
        FileTradeJournal other(folder);
        QStringList ended;
        auto writing = started(one.write(QStringLiteral("m1"), QStringLiteral("acc-1"), record()));
        auto otherWriting = started(other.write(QStringLiteral("m1"), QStringLiteral("acc-2"), record("submit")));
        // Gives both writes 100 ms in which they could finish too early.
        QTest::qWait(100);
        QVERIFY(!writing->done);
        QVERIFY(!otherWriting->done);
        held.release();
        QVERIFY(QTest::qWaitFor([&] {
            // Notes each write once, when it is first seen done, so the list shows the order of
            // finishing.
            if (writing->done && !ended.contains(u"one")) {
                ended << QStringLiteral("one");
            }
            if (otherWriting->done && !ended.contains(u"other")) {
                ended << QStringLiteral("other");
            }
            return ended.size() == 2;
        }, 5000));
        QCOMPARE(endOf(*writing), QString());
        QCOMPARE(endOf(*otherWriting), QString());
        QCOMPARE(ended, (QStringList{QStringLiteral("one"), QStringLiteral("other")}));
        const Json stored = velk::models::decodeJson(contentsOf(one.path()));
        // acc-0 from the start plus the two new pairs. Had both writes begun from the same old
        // contents, the later store would have dropped the earlier record and left 2.
        QCOMPARE(stored.size(), std::size_t(3));
        QCOMPARE(readOf(other, "m1", "acc-2"), record("submit"));
    }
};

VELK_TEST_GUILESS_MAIN(TradeJournalTest)
#include "test_trade_journal.moc"
