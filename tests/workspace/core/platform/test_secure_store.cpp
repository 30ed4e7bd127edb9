/*
 * Exercises a store of texts by key through its asynchronous read, write and remove, first in
 * memory with injected failures and then against the system keychain. Operations return tasks, and
 * a test runs one to its end with awaitTask or failureOf before starting the next, so the order of
 * steps is fixed. The in-memory store also offers value() and setValue(), which need no task and
 * let a test set up or inspect the contents apart from the operation being tried.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/secure_store.h"

#include <QUuid>
#include <QtTest>

using velk::platform::KeychainSecureStore;
using velk::platform::MemorySecureStore;
using velk::platform::SecureStoreError;
using velk::testing::awaitTask;

using Operation = MemorySecureStore::Operation;

class SecureStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void memoryStoreKeepsTextsByKey()
    {
        MemorySecureStore store;
        QCOMPARE(awaitTask(store.read(QStringLiteral("k"))), std::nullopt);
        awaitTask(store.write(QStringLiteral("k"), QStringLiteral("one")));
        awaitTask(store.write(QStringLiteral("k"), QStringLiteral("two")));
        QCOMPARE(awaitTask(store.read(QStringLiteral("k"))), QStringLiteral("two"));
        awaitTask(store.remove(QStringLiteral("k")));
        // Removing a key that is already gone is no error, and the call is still counted.
        awaitTask(store.remove(QStringLiteral("k")));
        QCOMPARE(awaitTask(store.read(QStringLiteral("k"))), std::nullopt);
        QCOMPARE(store.calls(Operation::remove), 2);
    }

    void injectedFailuresCarryTheirMessageAndChangeNothing()
    {
        MemorySecureStore store;
        store.setValue(QStringLiteral("k"), QStringLiteral("kept"));
        // The count of 2 covers the two writes in the loop; the third write goes through.
        store.failNext(Operation::write, QStringLiteral("The keychain is locked."), 2);
        for (int i = 0; i < 2; ++i) {
            const auto failure
                = velk::testing::failureOf<SecureStoreError>(store.write(QStringLiteral("k"), QStringLiteral("new")));
            // Must come before the dereference below: QVERIFY leaves the test when there was no
            // failure.
            QVERIFY(failure);
            QCOMPARE(QString::fromUtf8(failure->what()), QStringLiteral("The keychain is locked."));
        }
        QCOMPARE(store.value(QStringLiteral("k")), QStringLiteral("kept"));
        awaitTask(store.write(QStringLiteral("k"), QStringLiteral("new")));
        QCOMPARE(store.value(QStringLiteral("k")), QStringLiteral("new"));

        // With -1 the failure does not wear off: three reads in a row fail, until clearFailures()
        // lifts it.
        store.failNext(Operation::read, QStringLiteral("No keychain."), -1);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(velk::testing::failureOf<SecureStoreError>(store.read(QStringLiteral("k"))));
        }
        store.clearFailures();
        QCOMPARE(awaitTask(store.read(QStringLiteral("k"))), QStringLiteral("new"));
    }

    void writeOverrideKeepsSomethingElse()
    {
        MemorySecureStore store;
        // The write below reports success although a different text ends up stored, which lets
        // callers be tested against a store that did not keep what they wrote.
        store.setWriteOverride(QStringLiteral("stale"));
        awaitTask(store.write(QStringLiteral("k"), QStringLiteral("fresh")));
        QCOMPARE(store.value(QStringLiteral("k")), QStringLiteral("stale"));
    }

    // Needs a session bus with an unlocked Secret Service (for example
    // dbus-run-session with gnome-keyring-daemon); skipped elsewhere.
    void keychainRoundTrip()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            QSKIP("no session bus: the system keychain is not reachable here");
        }
        KeychainSecureStore store(QStringLiteral("com.quenzarholm.velk.tests"));
        // A random key per run keeps parallel or interrupted runs from touching the same entry.
        const QString key = QStringLiteral("quenzar.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        try {
            // Only this first write may turn into a skip. Once it has worked the keychain counts
            // as usable, and a later SecureStoreError is not caught here.
            awaitTask(store.write(key, QStringLiteral("secret text")), 20'000);
        } catch (const SecureStoreError& error) {
            QSKIP(qPrintable(QStringLiteral("no usable keychain: ") + QString::fromUtf8(error.what())));
        }
        QCOMPARE(awaitTask(store.read(key), 20'000), QStringLiteral("secret text"));
        awaitTask(store.remove(key), 20'000);
        QCOMPARE(awaitTask(store.read(key), 20'000), std::nullopt);
        // As with the memory store, a second removal of the same key must not fail.
        awaitTask(store.remove(key), 20'000);
    }
};

VELK_TEST_GUILESS_MAIN(SecureStoreTest)
#include "test_secure_store.moc"
