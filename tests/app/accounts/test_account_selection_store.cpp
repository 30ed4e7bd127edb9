/*
 * Checks how the chosen account is saved per member in secure storage and read back, using an
 * in-memory store. A stored value counts if its length, version, owner and fields pass; otherwise
 * the read yields no selection. A bad owner is an error instead, for reads and writes alike.
 * Writes take effect in call order, and a failed one does not hold up the next.
 */
#include "app/accounts/account_selection_store.h"
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"

#include <QtTest>

using velk::app::FormatError;
using velk::app::SavedAccountSelection;
using velk::app::SecureAccountSelectionStore;
using velk::app::StateError;
using velk::platform::MemorySecureStore;
using velk::testing::awaitTask;
using velk::testing::failureOf;

namespace {

const SavedAccountSelection choice{QStringLiteral("acc-1"), QStringLiteral("5001"), QStringLiteral("Broker-Live")};
// A fixed prefix followed by the owner id m_1-A, whose mix of upper and lower case, digit,
// underscore and hyphen shows that all of these are allowed.
const QString key = QStringLiteral("quenzar.account-selection.v1.m_1-A");

} // namespace

class AccountSelectionStoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MemorySecureStore> _keychain;
    std::unique_ptr<SecureAccountSelectionStore> _store;

private Q_SLOTS:
    void init()
    {
        // QTest calls init() before each data row too, so a row starts with an empty store.
        _keychain = std::make_unique<MemorySecureStore>();
        _store = std::make_unique<SecureAccountSelectionStore>(*_keychain);
    }

    void writesCompactJsonUnderTheMemberKey()
    {
        awaitTask(_store->write(QStringLiteral("m_1-A"), choice));
        QCOMPARE(_keychain->entries().keys(), QStringList{key});
        // Compared as text, so both the key order and the absence of spaces are part of the stored
        // format.
        QCOMPARE(*_keychain->value(key),
                 QStringLiteral(R"({"version":1,"owner":"m_1-A","id":"acc-1","login":"5001","server":"Broker-Live"})"));
        QCOMPARE(awaitTask(_store->read(QStringLiteral("m_1-A"))), std::optional(choice));
    }

    void unusableValuesReadAsNone_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("read");
        const QString good =
            QStringLiteral(R"({"version":1,"owner":"m_1-A","id":"acc-1","login":"5001","server":"Broker-Live"})");
        QTest::newRow("good") << good << true;
        // Padding with spaces keeps valid JSON at an exact length.
        QTest::newRow("1,600 characters") << good + QString(1'600 - good.size(), u' ') << true;
        // The length limit covers the raw text, padding included, so this value is refused
        // although its JSON is still valid.
        QTest::newRow("1,601 characters") << good + QString(1'601 - good.size(), u' ') << false;
        QTest::newRow("version 2") << QString(good).replace(QStringLiteral("\"version\":1"), QStringLiteral("\"version\":2"))
                                   << false;
        // The owner inside the value has to match as well, although the key already names the
        // member.
        QTest::newRow("another owner") << QString(good).replace(QStringLiteral("m_1-A"), QStringLiteral("m2")) << false;
        // Stricter than the catalog, which accepts an account with an empty login.
        QTest::newRow("empty login") << QString(good).replace(QStringLiteral("\"5001\""), QStringLiteral("\"\""))
                                     << false;
        QTest::newRow("login as a number") << QString(good).replace(QStringLiteral("\"5001\""), QStringLiteral("5001"))
                                           << false;
        QTest::newRow("a list") << QStringLiteral("[]") << false;
    }

    void unusableValuesReadAsNone()
    {
        QFETCH(QString, value);
        QFETCH(bool, read);
        // Puts the text straight into the keychain, past the checks that write() makes.
        _keychain->setValue(key, value);
        QCOMPARE(awaitTask(_store->read(QStringLiteral("m_1-A"))).has_value(), read);
    }

    void badOwnersAreRefused_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::newRow("dot") << QStringLiteral("m.1");
        QTest::newRow("65 characters") << QString(65, u'm');
        QTest::newRow("empty") << QString();
    }

    void badOwnersAreRefused()
    {
        QFETCH(QString, owner);
        const auto write = failureOf<FormatError>(_store->write(owner, choice));
        QVERIFY(write);
        QCOMPARE(QString::fromStdString(write->what()), QStringLiteral("Invalid account preference owner"));
        QVERIFY(failureOf<FormatError>(_store->read(owner)));
        // The owner is checked before anything is stored, so the refused write leaves no entry.
        QVERIFY(_keychain->entries().isEmpty());
    }

    void failedWriteDoesNotBlockTheNext()
    {
        // While the override is set, the keychain does not end up with the text that was written,
        // and write() has to report that instead of success.
        _keychain->setWriteOverride(QStringLiteral("other"));
        const auto lost = failureOf<StateError>(_store->write(QStringLiteral("m1"), choice));
        QVERIFY(lost);
        QCOMPARE(QString::fromStdString(lost->what()),
                 QStringLiteral("Secure storage did not retain the account preference"));
        _keychain->setWriteOverride(std::nullopt);
        // An id of 301 characters is refused with a message different from the one for a bad
        // owner.
        const auto bad = failureOf<FormatError>(_store->write(QStringLiteral("m1"), {QString(301, u'a'), QStringLiteral("1"), QStringLiteral("S")}));
        QVERIFY(bad);
        QCOMPARE(QString::fromStdString(bad->what()), QStringLiteral("Invalid account preference identity"));
        awaitTask(_store->write(QStringLiteral("m1"), choice));
        QCOMPARE(awaitTask(_store->read(QStringLiteral("m1"))), std::optional(choice));
    }

    void writesKeepCallOrderAndReadsWaitForThem()
    {
        // Started together: the later write lands last and the read sees it.
        const SavedAccountSelection second{QStringLiteral("acc-2"), QStringLiteral("7"), QStringLiteral("X")};
        auto first = _store->write(QStringLiteral("m1"), choice);
        auto next = _store->write(QStringLiteral("m1"), second);
        auto read = _store->read(QStringLiteral("m1"));
        awaitTask(std::move(first));
        awaitTask(std::move(next));
        // Getting `choice` here would mean the read ran between the two writes; no value at all
        // would mean it overtook both.
        QCOMPARE(awaitTask(std::move(read)), std::optional(second));
    }
};

VELK_TEST_GUILESS_MAIN(AccountSelectionStoreTest)
#include "test_account_selection_store.moc"
