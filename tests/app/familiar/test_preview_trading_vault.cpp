/*
 * Checks that a trading vault bound to one account reads and changes just that account's entry in
 * a JSON object that several accounts share under one keychain key. A test seeds the in-memory
 * store behind the slow one, runs vault operations as coroutine tasks, waits for them and then
 * inspects the stored text directly. Vaults share a static queue besides the store, so queue,
 * folder and store are all renewed before each test.
 */
#include "app/auth/auth_errors.h"
#include "app/familiar/preview_trading_vault.h"
#include "tests/support/await_task.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/secure_store.h"

#include <QCoroTimer>
#include <QTemporaryDir>
#include <QtTest>

using velk::Json;
using velk::app::PreviewTradingVault;
using velk::platform::MemorySecureStore;
using velk::testing::awaitTask;

namespace {

const QString key = velk::app::pendingTradingVaultKey;

// A keychain whose every operation finishes on a later turn of the event
// loop, as the real one does, so that operations can overlap.
class SlowSecureStore final : public velk::platform::SecureStore {
public:
    MemorySecureStore memory;

    QCoro::Task<std::optional<QString>> read(QString name) override
    {
        // The suspension comes before the memory store is touched, so nothing has happened yet
        // when control returns to the event loop. Taking the name by value keeps it alive in the
        // coroutine frame meanwhile; a reference could dangle.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        QCoro::Task<std::optional<QString>> reading = memory.read(std::move(name));
        std::optional<QString> text = co_await std::move(reading);
        co_return text;
    }
    QCoro::Task<void> write(QString name, QString text) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        QCoro::Task<void> writing = memory.write(std::move(name), std::move(text));
        co_await std::move(writing);
    }
    QCoro::Task<void> remove(QString name) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        QCoro::Task<void> removing = memory.remove(std::move(name));
        co_await std::move(removing);
    }
};

Json decoded(const std::optional<QString>& text)
{
    return text ? velk::models::decodeJson(text->toUtf8()) : Json();
}

} // namespace

class PreviewTradingVaultTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _folder;
    std::shared_ptr<SlowSecureStore> _store;

    // Every vault made within a test gets the same store and folder, so vaults for different
    // accounts contend for one stored text. An empty optional makes a vault without an account.
    std::unique_ptr<PreviewTradingVault> vault(std::optional<QString> account)
    {
        return std::make_unique<PreviewTradingVault>(std::move(account), _store, _folder->path());
    }
    std::optional<QString> stored() const { return _store->memory.value(key); }

private Q_SLOTS:
    void init()
    {
        // The queue is reached through a static call and belongs to no single vault. Qt Test runs
        // init before each data row too, so without this reset one row's operations could affect
        // the next.
        PreviewTradingVault::resetQueue();
        _folder = std::make_unique<QTemporaryDir>();
        _store = std::make_shared<SlowSecureStore>();
    }

    void twoAccountsWritingAtOnceBothLand()
    {
        _store->memory.setValue(key, QStringLiteral("{\"acc-0\":{\"id\":\"t0\"}}"));
        const auto first = vault(QStringLiteral("acc-1"));
        const auto second = vault(QStringLiteral("acc-2"));
        velk::testing::RunningTask one(first->write(QStringLiteral("{\"acc-1\":{\"id\":\"t1\"}}")));
        // Started before the first is waited for, so both are pending together. If they were not
        // serialised, both could read a text holding just acc-0, and the later write would drop
        // the entry the earlier one added.
        velk::testing::RunningTask two(second->write(QStringLiteral("{\"acc-2\":{\"id\":\"t2\"},\"acc-0\":null}")));
        QVERIFY(one.wait());
        QVERIFY(two.wait());
        QVERIFY(!one.failure());
        QVERIFY(!two.failure());
        // Each wrote only its own entry: the other account's "acc-0" in the
        // second text changes nothing.
        QCOMPARE(decoded(stored()), Json::parse(R"({"acc-0":{"id":"t0"},"acc-1":{"id":"t1"},"acc-2":{"id":"t2"}})"));
    }

    void readShowsOnlyTheOwnEntry_data()
    {
        QTest::addColumn<QString>("account"); // empty: a vault without account
        QTest::addColumn<QString>("text");    // empty: nothing stored
        QTest::addColumn<QString>("read");    // empty: nothing
        const QString both = QStringLiteral("{\"acc-1\":{\"id\":\"t1\"},\"acc-2\":{\"id\":\"t2\"}}");
        QTest::newRow("own entry") << "acc-1" << both << "{\"acc-1\":{\"id\":\"t1\"}}";
        // A stored text without the own entry reads as an empty object, whereas an empty store, as
        // in the next row, reads as no value at all.
        QTest::newRow("no entry") << "acc-3" << both << "{}";
        QTest::newRow("nothing stored") << "acc-1" << QString() << QString();
        QTest::newRow("without account") << QString() << both << both;
    }
    void readShowsOnlyTheOwnEntry()
    {
        QFETCH(QString, account);
        QFETCH(QString, text);
        QFETCH(QString, read);
        if (!text.isEmpty()) {
            _store->memory.setValue(key, text);
        }
        const auto reader = vault(account.isEmpty() ? std::nullopt : std::optional<QString>(account));
        const std::optional<QString> got = awaitTask(reader->read());
        QCOMPARE(got.has_value(), !read.isEmpty());
        if (got) {
            QCOMPARE(decoded(got), velk::models::decodeJson(read.toUtf8()));
        }
    }

    void writeChangesOnlyTheOwnEntry_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("result");
        QTest::newRow("replace") << "{\"acc-1\":{\"id\":\"new\"}}"
                                 << "{\"acc-1\":{\"id\":\"new\"},\"acc-2\":{\"id\":\"t2\"}}";
        // Writing a text that lacks acc-1 deletes the stored acc-1, and the x offered for acc-2 is
        // ignored, so acc-2 keeps t2.
        QTest::newRow("write without the own key") << "{\"acc-2\":{\"id\":\"x\"}}" << "{\"acc-2\":{\"id\":\"t2\"}}";
        QTest::newRow("clear") << QString() << "{\"acc-2\":{\"id\":\"t2\"}}";
    }
    void writeChangesOnlyTheOwnEntry()
    {
        QFETCH(QString, operation);
        QFETCH(QString, result);
        _store->memory.setValue(key, QStringLiteral("{\"acc-1\":{\"id\":\"t1\"},\"acc-2\":{\"id\":\"t2\"}}"));
        const auto writer = vault(QStringLiteral("acc-1"));
        awaitTask(operation.isEmpty() ? writer->clear() : writer->write(operation));
        QCOMPARE(decoded(stored()), velk::models::decodeJson(result.toUtf8()));
    }

    void aVaultWithoutAccountNeverChangesTheEntry()
    {
        const QString text = QStringLiteral("{\"acc-1\":{\"id\":\"t1\"}}");
        _store->memory.setValue(key, text);
        const auto accountless = vault(std::nullopt);
        // The text is valid JSON, so the StateError comes from the missing account and not from
        // parsing.
        QVERIFY(velk::testing::failureOf<velk::app::StateError>(accountless->write(QStringLiteral("{}"))));
        QVERIFY(velk::testing::failureOf<velk::app::StateError>(accountless->clear()));
        QCOMPARE(stored(), std::optional<QString>(text));
        // An equal text could also result from writing the same value again; the call counts rule
        // that out. Seeding through setValue does not count as a write.
        QCOMPARE(_store->memory.calls(MemorySecureStore::Operation::write), 0);
        QCOMPARE(_store->memory.calls(MemorySecureStore::Operation::remove), 0);
    }

    void aFailedOperationFailsOnlyItsCaller_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("stored text not JSON") << "stored";
        QTest::newRow("new text not JSON") << "new";
        QTest::newRow("keychain read fails") << "keychain";
    }
    void aFailedOperationFailsOnlyItsCaller()
    {
        QFETCH(QString, fault);
        const QString text = fault == u"stored" ? QStringLiteral("{oops") : QStringLiteral("{\"acc-2\":{\"id\":\"t2\"}}");
        _store->memory.setValue(key, text);
        if (fault == u"keychain") {
            // The fault hits one read, the one made for the writer's operation; the clear queued
            // behind it reads normally.
            _store->memory.failNext(MemorySecureStore::Operation::read, QStringLiteral("locked"));
        }
        const auto writer = vault(QStringLiteral("acc-1"));
        velk::testing::RunningTask failing(
            writer->write(fault == u"new" ? QStringLiteral("{oops") : QStringLiteral("{\"acc-1\":{\"id\":\"t1\"}}")));
        // Queued behind the failing one; it runs and gets its own result.
        velk::testing::RunningTask next(vault(QStringLiteral("acc-3"))->clear());
        // The vault behind the second task was a temporary and is already destroyed here, so a
        // queued operation has to carry what it needs itself.
        QVERIFY(failing.wait());
        QVERIFY(next.wait());
        QVERIFY(failing.failure());
        // A broken stored text fails the clear as well, since it works on the same text, and
        // neither operation may overwrite it. With the other two faults the clear succeeds: acc-3
        // has no entry to lose, and acc-2 stays.
        if (fault == u"stored") {
            QVERIFY(next.failure());
            QCOMPARE(stored(), std::optional<QString>(text));
        } else {
            QVERIFY(!next.failure());
            QCOMPARE(decoded(stored()), velk::models::decodeJson(text.toUtf8()));
        }
    }
};

VELK_TEST_GUILESS_MAIN(PreviewTradingVaultTest)
#include "test_preview_trading_vault.moc"
