/*
 * Checks how order flow layouts are stored per owner, in files and in memory. File tests build
 * stores over a temporary directory and then look at the disk directly, so a store's own reads are
 * not the sole evidence for its writes. Calls go through awaitTask when just the result matters,
 * or through started and waitFor when a test must look at a task before it ends or at its failure.
 * Several tests occupy the ".pending" path, which a write passes through before the layout itself
 * changes, to make that write fail or hang at a chosen point.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/core/order_flow/preferences.h"
#include "workspace/core/order_flow/settings.h"
#include "workspace/core/service/velk_api_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using velk::Json;
using velk::order_flow::FileFlowPreferences;
using velk::order_flow::FlowSettings;
using velk::order_flow::MemoryFlowPreferences;
using velk::testing::awaitTask;
using velk::testing::started;
using velk::workspace::FormatError;
using velk::workspace::VelkApiError;

namespace {

// Rethrowing is the way to reach the exception behind the pointer. The pointer must not be null,
// since std::rethrow_exception has undefined behaviour on null. The handlers for the two specific
// types stand first because a std::exception handler ahead of them would also take any type
// derived from it.
QString messageOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const VelkApiError& error) {
        return error.message();
    } catch (const FormatError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
}

// A file that cannot be opened gives the same empty result as an empty file, so comparing with
// non-empty expected bytes also proves that the file exists.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The macro keeps processing events while it polls, so a completion that arrives through the event
// loop can still set done. It is a template because read and write outcomes carry different value
// types.
template <typename Outcome> void waitFor(const Outcome& outcome)
{
    QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 10000);
}

class TestPreferences : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _root;

    // The directory lookup captures the path by value, so a returned store does not depend on
    // _root or on this object. Calling it twice with one owner gives two separate stores over the
    // same file, which the ordering test relies on.
    FileFlowPreferences store(const QString& owner) const
    {
        return FileFlowPreferences(owner, [path = _root->path()] { return path; });
    }
    // The name comes from the function that namesLayoutFiles pins with literal values, so the
    // other tests can place or inspect files without repeating the encoding.
    QString layoutPath(const QString& owner) const
    {
        return _root->filePath(QStringLiteral("order-flow-layouts/") + FileFlowPreferences::fileName(owner));
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row. Assigning a new directory
    // destroys the previous QTemporaryDir, which removes its files, so no layout carries over.
    // resetTails is static and so clears state that outlives single stores.
    void init()
    {
        FileFlowPreferences::resetTails();
        _root = std::make_unique<QTemporaryDir>();
    }

    void namesLayoutFiles()
    {
        // File names are URL-safe base64 with the padding kept. The eight bytes of "member-7" fill
        // twelve characters, the last one a "=".
        QCOMPARE(FileFlowPreferences::fileName(QStringLiteral("member-7")), QStringLiteral("bWVtYmVyLTc=.json"));
        // Three 0x7E bytes split into the six-bit values 31, 39, 57 and 62. Value 62 is "-" in the
        // URL-safe alphabet and "+" in the standard one, so this case tells the two apart.
        QCOMPARE(FileFlowPreferences::fileName(QStringLiteral("~~~")), QStringLiteral("fn5-.json"));
        QCOMPARE(FileFlowPreferences::fileName(QStringLiteral("preview")), QStringLiteral("cHJldmlldw==.json"));
    }

    void writesAPrivateLayoutAndReadsItBack()
    {
        FlowSettings settings;
        settings.preset = QStringLiteral("Intraday");
        FileFlowPreferences preferences = store(QStringLiteral("member-7"));
        // An owner with no file yet reads as an empty object, not as a failure.
        QCOMPARE(awaitTask(preferences.read()), Json::object());
        awaitTask(preferences.write(settings.toStored()));

        const QString path = _root->filePath(QStringLiteral("order-flow-layouts/bWVtYmVyLTc=.json"));
        QCOMPARE(contents(path), velk::models::encodeJson(settings.toStored()));
        QVERIFY(contents(path).contains(R"("levelMode":"intraday")"));
        // The mode is read with stat and masked with 0777 to drop the file type bits. The layout
        // must be readable and writable by its owner alone (0600), and the folder open to its
        // owner alone (0700).
        struct stat file {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &file), 0);
        QCOMPARE(file.st_mode & 0777, 0600u);
        struct stat folder {};
        QCOMPARE(::stat(QFile::encodeName(_root->filePath(QStringLiteral("order-flow-layouts"))).constData(), &folder), 0);
        QCOMPARE(folder.st_mode & 0777, 0700u);
        // A finished write leaves no ".pending" file beside the layout.
        QVERIFY(!QFile::exists(path + QStringLiteral(".pending")));
        QCOMPARE(awaitTask(preferences.read()), settings.toStored());
    }

    // An empty failure text means the read succeeds with an empty object, "JSON" means it fails
    // with a message that is not pinned, and other text is the exact message expected.
    void readsWhatIsStored_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("failure");
        QTest::newRow("not an object") << QByteArray("[1,2]") << QString();
        QTest::newRow("not JSON") << QByteArray("{\"a\":") << QStringLiteral("JSON");
        // 16385 blanks are not valid JSON either, so getting "Layout limit" shows that the size is
        // checked before the text is parsed.
        QTest::newRow("over the limit") << QByteArray(16385, ' ') << QStringLiteral("Layout limit");
        // 2 + 16382 = 16384 bytes, the largest size accepted; the trailing blanks do not spoil the
        // JSON.
        QTest::newRow("at the limit") << (QByteArray("{}") + QByteArray(16382, ' ')) << QString();
    }
    void readsWhatIsStored()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, failure);
        const QString path = layoutPath(QStringLiteral("m"));
        // The folder has to be made here because no store has written to this fresh directory.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        FileFlowPreferences preferences = store(QStringLiteral("m"));
        auto outcome = started(preferences.read());
        waitFor(outcome);
        if (failure.isEmpty()) {
            QVERIFY(!outcome->failure);
            QCOMPARE(*outcome->value, Json::object());
        } else {
            QVERIFY(outcome->failure);
            if (failure != QLatin1String("JSON")) {
                QCOMPARE(messageOf(outcome->failure), failure);
            }
        }
    }

    void refusesAnEmptyOwnerAndOversizedLayouts()
    {
        FileFlowPreferences nobody = store(QString());
        auto read = started(nobody.read());
        auto write = started(nobody.write(Json::object()));
        waitFor(read);
        waitFor(write);
        QCOMPARE(messageOf(read->failure), QStringLiteral("A workspace identity is required."));
        QCOMPARE(messageOf(write->failure), QStringLiteral("A workspace identity is required."));
        // The identity check comes before any disk work: the refused write has not even created
        // the folder.
        QVERIFY(!QFile::exists(_root->filePath(QStringLiteral("order-flow-layouts"))));

        // Too long fails at once: nothing written, and no later read waits for it.
        FileFlowPreferences preferences = store(QStringLiteral("m"));
        // The key, quotes and braces add 11 bytes, so the encoded layout has 16395, over the limit
        // of 16384. It is the encoded size that counts, and done is set without running the event
        // loop.
        auto tooLong = started(preferences.write(Json{{"text", std::string(16384, 'x')}}));
        QVERIFY(tooLong->done);
        QCOMPARE(messageOf(tooLong->failure), QStringLiteral("Layout limit"));
        auto after = started(preferences.read());
        QVERIFY(after->done);
        QCOMPARE(*after->value, Json::object());
    }

    // Order is kept per owner, not per store object: the writes go through two stores, and a read
    // from the first must still see the second store's later value.
    void ordersWritesOfOneOwner()
    {
        FileFlowPreferences first = store(QStringLiteral("m"));
        FileFlowPreferences second = store(QStringLiteral("m"));
        auto one = started(first.write(Json{{"n", 1}}));
        auto two = started(second.write(Json{{"n", 2}}));
        auto read = started(first.read());
        // The read is queued behind both writes, so it cannot be finished yet. Once it is, both
        // writes must be done too.
        QVERIFY(!read->done);
        waitFor(read);
        QVERIFY(one->done && two->done);
        QVERIFY(!read->failure);
        QCOMPARE(*read->value, Json({{"n", 2}}));
        QCOMPARE(contents(layoutPath(QStringLiteral("m"))), QByteArray(R"({"n":2})"));
    }

    void keepsThePreviousLayoutWhenAWriteFails()
    {
        FileFlowPreferences preferences = store(QStringLiteral("m"));
        awaitTask(preferences.write(Json{{"n", 1}}));
        const QString path = layoutPath(QStringLiteral("m"));
        const QByteArray before = contents(path);
        // A directory at the ".pending" path cannot be opened for writing, so the next write fails
        // before it touches the layout.
        QVERIFY(QDir().mkdir(path + QStringLiteral(".pending")));
        auto failing = started(preferences.write(Json{{"n", 2}}));
        // A read issued meanwhile fails with the write it waits for. On a busy
        // machine the worker can fail the write before the read is issued;
        // that read waits for nothing and finds the previous layout.
        const bool settledFirst = failing->done;
        auto read = started(preferences.read());
        waitFor(failing);
        waitFor(read);
        QVERIFY(failing->failure);
        if (settledFirst) {
            QVERIFY(!read->failure);
            QCOMPARE(*read->value, Json({{"n", 1}}));
        } else {
            QVERIFY(read->failure);
        }
        QCOMPARE(contents(path), before);

        // A stale ".pending" file is replaced by the next write.
        QVERIFY(QDir().rmdir(path + QStringLiteral(".pending")));
        QFile stale(path + QStringLiteral(".pending"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        // 100 bytes are longer than the 7 of {"n":3}, so leftovers would show in the comparison
        // below if the stale content survived.
        stale.write(QByteArray(100, 'z'));
        stale.close();
        awaitTask(preferences.write(Json{{"n", 3}}));
        QCOMPARE(contents(path), QByteArray(R"({"n":3})"));
        QVERIFY(!QFile::exists(path + QStringLiteral(".pending")));
    }

    void letsOtherOwnersWriteMeanwhile()
    {
        // A pipe in place of the ".pending" file holds the first owner's write
        // in its open until something reads the pipe.
        const QString held = layoutPath(QStringLiteral("a")) + QStringLiteral(".pending");
        // The pipe must exist before the first write starts, so its folder is made by hand.
        QVERIFY(QDir().mkpath(QFileInfo(held).path()));
        QCOMPARE(::mkfifo(QFile::encodeName(held).constData(), 0600), 0);
        FileFlowPreferences a = store(QStringLiteral("a"));
        FileFlowPreferences b = store(QStringLiteral("b"));
        auto waiting = started(a.write(Json{{"n", 1}}));
        // The second owner's write finishes while the first still hangs, so one blocked owner must
        // not hold up the queue or the workers for others.
        auto other = started(b.write(Json{{"n", 2}}));
        waitFor(other);
        QVERIFY(!other->failure);
        QVERIFY(!waiting->done);
        QCOMPARE(contents(layoutPath(QStringLiteral("b"))), QByteArray(R"({"n":2})"));
        // Release the held write: a pipe cannot be flushed, so it fails.
        const int reader = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_NONBLOCK);
        // With O_NONBLOCK the read end opens at once, which lets the writer's blocked open return.
        // The descriptor stays open until the write has ended, because writing to a pipe without a
        // reader raises SIGPIPE or fails with EPIPE.
        QVERIFY(reader >= 0);
        waitFor(waiting);
        ::close(reader);
        QVERIFY(waiting->failure);
    }

    // The memory store follows the same contract as the file store: an empty object before the
    // first write, then the last value written.
    void keepsMemoryLayouts()
    {
        MemoryFlowPreferences memory;
        QCOMPARE(awaitTask(memory.read()), Json::object());
        awaitTask(memory.write(Json{{"a", 1}}));
        QCOMPARE(awaitTask(memory.read()), Json({{"a", 1}}));
    }
};

} // namespace

// The moc output is included after this because the Q_OBJECT class is declared in a source file,
// not in a header.
VELK_TEST_GUILESS_MAIN(TestPreferences)
#include "test_flow_preferences.moc"
