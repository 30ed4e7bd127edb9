/*
 * Checks that SecureDevicePreferences keeps one JSON object in a secure store and passes problems
 * on to the caller. Each test makes its own MemorySecureStore and shares it with the preferences,
 * then either goes through write() and read() or puts raw text under entryKey() first. Valid JSON
 * that is not an object reads as empty, while broken JSON and store errors come out of the awaited
 * task as exceptions.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/secure_store.h"
#include "workspace/core/store/device_preferences.h"

#include <QtTest>

using velk::Json;
using velk::platform::MemorySecureStore;
using velk::platform::SecureStoreError;
using velk::testing::awaitTask;
using velk::testing::failureOf;
using velk::workspace::SecureDevicePreferences;

namespace {

class TestDevicePreferences : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsWhatWasWritten()
    {
        auto store = std::make_shared<MemorySecureStore>();
        SecureDevicePreferences preferences(store);
        QCOMPARE(awaitTask(preferences.read()), Json::object());

        const Json written = velk::models::decodeJson(R"({"dark":true,"members":{"m":{"accountId":"a"}},"x":1.5})");
        awaitTask(preferences.write(written));
        // The entry name is spelled out instead of taken from entryKey(), so a changed key fails
        // here. The text must match exactly, key order included.
        QCOMPARE(store->value(QStringLiteral("quenzar.velk.appearance.v1")),
                 QStringLiteral(R"({"dark":true,"members":{"m":{"accountId":"a"}},"x":1.5})"));
        // Every instance addresses the same entry.
        QCOMPARE(awaitTask(SecureDevicePreferences(store).read()), written);

        awaitTask(preferences.write(Json::object()));
        QCOMPARE(awaitTask(preferences.read()), Json::object());
    }

    void storedValuesThatAreNotObjectsReadAsEmpty_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("list") << QStringLiteral("[1,2]");
        QTest::newRow("text") << QStringLiteral("\"dark\"");
        QTest::newRow("null") << QStringLiteral("null");
    }

    void storedValuesThatAreNotObjectsReadAsEmpty()
    {
        QFETCH(QString, stored);
        auto store = std::make_shared<MemorySecureStore>();
        store->setValue(SecureDevicePreferences::entryKey(), stored);
        QCOMPARE(awaitTask(SecureDevicePreferences(store).read()), Json::object());
    }

    void failuresReachTheCaller()
    {
        auto store = std::make_shared<MemorySecureStore>();
        SecureDevicePreferences preferences(store);
        store->setValue(SecureDevicePreferences::entryKey(), QStringLiteral("{not json"));
        QVERIFY(failureOf<velk::models::JsonDecodeError>(preferences.read()));

        // failNext is armed just before the call it is meant for. The broken text is still stored,
        // so the error type alone tells a refused read from a failed decode.
        store->failNext(MemorySecureStore::Operation::read, QStringLiteral("locked"));
        QVERIFY(failureOf<SecureStoreError>(preferences.read()));
        store->failNext(MemorySecureStore::Operation::write, QStringLiteral("locked"));
        QVERIFY(failureOf<SecureStoreError>(preferences.write(Json::object())));
    }
};

} // namespace

// Q_OBJECT is used inside a .cpp file, so the generated .moc has to be included after the class.
VELK_TEST_GUILESS_MAIN(TestDevicePreferences)
#include "test_device_preferences.moc"
