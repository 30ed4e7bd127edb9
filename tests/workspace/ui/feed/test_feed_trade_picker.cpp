/*
 * Checks the label that names the open trading account and the short form of a closing time. Each
 * account row scripts a reply, signs in as a1, waits for the summary to load and only then reads
 * the label, because the label is worked out from what the store holds at that moment. The time
 * rows call a plain function with text in and text out.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/feed/quenzar_feed_trade_picker.h"

#include <QtTest>

using velk::testing::ScriptedReply;
using velk::testing::StoreFixture;

class TestFeedTradePicker : public QObject {
    Q_OBJECT

    StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    // Qt calls init before each data row as well as before each test, so one row's scripted reply
    // is followed by a reset.
    void init() { f.reset(); }

    void openAccountLabel_data()
    {
        QTest::addColumn<QByteArray>("accounts");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("several");
        // A login longer than four characters keeps its last four behind two dots: 98765 becomes
        // 8765.
        QTest::newRow("long login") << QByteArray(R"([{"id":"a1","broker":"Pepper","login":"98765"}])")
                                    << QStringLiteral("Pepper ··8765") << false;
        // The account is found by id, not by position, and a login sent as a number reads like one
        // sent as text.
        QTest::newRow("short login, two accounts")
            << QByteArray(R"([{"id":"a2"},{"id":"a1","broker":"Pepper","login":9876}])")
            << QStringLiteral("Pepper 9876") << true;
        QTest::newRow("broker only") << QByteArray(R"([{"id":"a1","broker":"Pepper"}])") << QStringLiteral("Pepper")
                                     << false;
        QTest::newRow("neither") << QByteArray(R"([{"id":"a1"}])")
                                 << QStringLiteral("the trading account you have open") << false;
        // The flag counts accounts even when a1 is not among them, so the fallback label comes
        // with true.
        QTest::newRow("not the selected one") << QByteArray(R"([{"id":"a2","broker":"Pepper"},{"id":"a3"}])")
                                              << QStringLiteral("the trading account you have open") << true;
    }

    void openAccountLabel()
    {
        QFETCH(QByteArray, accounts);
        QFETCH(QString, label);
        QFETCH(bool, several);
        f.fake.on("GET", "/api/accounts/summary", ScriptedReply::json(200, R"({"accounts":)" + accounts + "}"));
        f.signIn(QStringLiteral("a1"));
        velk::testing::awaitTask(
            f.store->load(QStringLiteral("account-slots"), QStringLiteral("/api/accounts/summary")));
        const velk::ui::FeedOpenAccount account = velk::ui::_openAccount(*f.store);
        QCOMPARE(account.label, label);
        QCOMPARE(account.several, several);
    }

    void noSummaryGivesTheFallback()
    {
        f.signIn();
        QCOMPARE(velk::ui::_openAccount(*f.store).label, QStringLiteral("the trading account you have open"));
    }

    void closingTime_data()
    {
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("shown");
        // The offset is taken off: 14:30 less seven hours is 07:30.
        QTest::newRow("offset") << QStringLiteral("2024-03-05T14:30:00+07:00") << QStringLiteral("5 Mar 07:30");
        QTest::newRow("utc, milliseconds") << QStringLiteral("2024-11-25T09:05:00.250Z")
                                           << QStringLiteral("25 Nov 09:05");
        QTest::newRow("no zone, as written") << QStringLiteral("2024-03-05T14:30:00")
                                             << QStringLiteral("5 Mar 14:30");
        // Text that does not parse gives an empty string, not the raw text.
        QTest::newRow("not a time") << QStringLiteral("yesterday") << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void closingTime()
    {
        QFETCH(QString, iso);
        QFETCH(QString, shown);
        QCOMPARE(velk::ui::_when(iso), shown);
    }
};

VELK_TEST_MAIN(TestFeedTradePicker)
#include "test_feed_trade_picker.moc"
