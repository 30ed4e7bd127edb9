/*
 * Checks how a session vault combines a keychain-like store with a marker file that means signed
 * out. A test prepares the store, calls the vault and then looks at both places, since the text in
 * the store does not tell by itself whether a session can be read. The vault() helper builds a new
 * object on each use, so what carries over from call to call lies in the store and the folder.
 * Both are replaced before each test.
 */
#include "app/auth/auth_errors.h"
#include "app/auth/secure_session_vault.h"
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using velk::app::FormatError;
using velk::app::SecureSessionVault;
using velk::app::StateError;
using velk::platform::MemorySecureStore;
using velk::platform::SecureStoreError;
using velk::testing::awaitTask;
using velk::testing::failureOf;
using Operation = MemorySecureStore::Operation;

class SecureSessionVaultTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    MemorySecureStore _store;
    const QString _key = QStringLiteral("quenzar.native.preview.session.v1");

    QString folder() const { return _dir->filePath(QStringLiteral("support")); }
    // The vault is a temporary that lives to the end of the full expression, so its task has to be
    // awaited in the statement that creates it.
    SecureSessionVault vault() { return SecureSessionVault(_store, _key, folder()); }
    // The file name repeats the text of _key followed by .signed-out, so the two must change
    // together.
    QString marker() const { return folder() + QStringLiteral("/quenzar.native.preview.session.v1.signed-out"); }

private Q_SLOTS:
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        // A new store also starts with fresh call counts, which the tests compare with 1 and 0.
        _store = MemorySecureStore();
    }

    void markerHidesTheStoredSessionUntilTheNextWrite()
    {
        _store.setValue(_key, QStringLiteral("saved session"));
        QCOMPARE(awaitTask(vault().read()), QStringLiteral("saved session"));
        QVERIFY(QFileInfo(folder()).isDir()); // made on first use

        QFile file(marker());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The store still holds the saved session, but the empty file is enough: its presence
        // counts, not its content.
        QCOMPARE(awaitTask(vault().read()), std::nullopt);
        QCOMPARE(_store.calls(Operation::read), 1); // the marker alone decides

        awaitTask(vault().write(QStringLiteral("new session")));
        QVERIFY(!QFile::exists(marker()));
        QCOMPARE(awaitTask(vault().read()), QStringLiteral("new session"));
    }

    void writeThatIsNotRetainedFailsAndKeepsTheMarker()
    {
        // Nothing is stored yet; this call is here to create the marker.
        awaitTask(vault().clear());
        // The store now keeps a text other than the one written, which the vault has to notice
        // before it removes the marker.
        _store.setWriteOverride(QStringLiteral("something else"));
        const auto failure = failureOf<StateError>(vault().write(QStringLiteral("new session")));
        QVERIFY(failure);
        QCOMPARE(QString::fromUtf8(failure->what()), QStringLiteral("Secure storage did not retain this session"));
        QVERIFY(QFile::exists(marker()));
        QCOMPARE(awaitTask(vault().read()), std::nullopt);
    }

    void clearWritesTheMarkerBeforeDeleting()
    {
        _store.setValue(_key, QStringLiteral("saved session"));
        _store.failNext(Operation::remove, QStringLiteral("The keychain refused the deletion."));
        const auto failure = failureOf<SecureStoreError>(vault().clear());
        QVERIFY(failure);
        QCOMPARE(QString::fromUtf8(failure->what()), QStringLiteral("The keychain refused the deletion."));
        QFile file(marker());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("signed-out"));
        // Masking with the two read bits must leave nothing: neither the group nor other users may
        // read the marker.
        QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        // The entry survived, yet the signed-out member stays signed out.
        QCOMPARE(_store.value(_key), QStringLiteral("saved session"));
        QCOMPARE(awaitTask(vault().read()), std::nullopt);

        // The planned failure covered one removal, so this second clear gets through and the entry
        // goes.
        awaitTask(vault().clear());
        QCOMPARE(_store.value(_key), std::nullopt);
    }

    void keychainFailuresPassUnchanged()
    {
        // The new folder holds no marker, so the read gets as far as the store.
        _store.failNext(Operation::read, QStringLiteral("No keychain is available."));
        const auto failure = failureOf<SecureStoreError>(vault().read());
        QVERIFY(failure);
        QCOMPARE(QString::fromUtf8(failure->what()), QStringLiteral("No keychain is available."));
        _store.failNext(Operation::write, QStringLiteral("Access denied."));
        QCOMPARE(QString::fromUtf8(failureOf<SecureStoreError>(vault().write(QStringLiteral("x")))->what()),
                 QStringLiteral("Access denied."));
    }

    void keysOutsideThePatternAreRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("other prefix") << QStringLiteral("velk.session");
        QTest::newRow("nothing after the prefix") << QStringLiteral("quenzar");
        // The key becomes part of the marker's file name, so a separator could lead out of the
        // folder.
        QTest::newRow("path separator") << QStringLiteral("quenzar/../x");
        QTest::newRow("101 characters after the prefix") << QStringLiteral("quenzar") + QString(101, u'a');
        // In many regular expression dialects a closing $ also matches before a final line feed,
        // so this row needs a strict end of text.
        QTest::newRow("trailing line feed") << QStringLiteral("quenzar.x\n");
    }

    void keysOutsideThePatternAreRefused()
    {
        QFETCH(QString, key);
        SecureSessionVault refused(_store, key, folder());
        QCOMPARE(QString::fromUtf8(failureOf<FormatError>(refused.read())->what()),
                 QStringLiteral("Invalid secure storage key"));
        QVERIFY(failureOf<FormatError>(refused.write(QStringLiteral("x"))));
        QVERIFY(failureOf<FormatError>(refused.clear()));
        QVERIFY(_store.entries().isEmpty());
        // The sum is 0 only if the key is judged before the store is touched by any of the three
        // calls.
        QCOMPARE(_store.calls(Operation::read) + _store.calls(Operation::write) + _store.calls(Operation::remove), 0);
    }
};

VELK_TEST_GUILESS_MAIN(SecureSessionVaultTest)
#include "test_secure_session_vault.moc"
