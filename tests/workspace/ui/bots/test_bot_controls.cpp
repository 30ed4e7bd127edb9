#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/bots/selected_trading_account.h"

#include <QtTest>

using namespace velk;

namespace {

class TestSelectedTradingAccount : public QObject {
    Q_OBJECT

    testing::StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void picksTheAccount_data()
    {
        QTest::addColumn<QString>("accountId");
        QTest::addColumn<QByteArray>("billing");
        QTest::addColumn<QString>("expectedId");
        const QByteArray three = R"("accounts":[{"id":"a","login":"1","server":"S","status":"pending"},)"
                                 R"({"id":"b","login":"2","server":"S","status":"approved"},)"
                                 R"({"id":"c","login":"3","server":"S","status":"approved"}])";
        QTest::newRow("the store's account") << "c" << QByteArray("{" + three + "}") << "c";
        QTest::newRow("unknown store account, selected ignored")
            << "zzz" << QByteArray("{" + three + R"(,"selected":{"login":"1","server":"S"}})") << "";
        QTest::newRow("billing's selected") << "" << QByteArray("{" + three + R"(,"selected":{"login":1,"server":"S"}})") << "a";
        QTest::newRow("first approved") << "" << QByteArray("{" + three + "}") << "b";
        QTest::newRow("nothing approved") << "" << QByteArray(R"({"accounts":[{"id":"a","status":"pending"}]})") << "";
        QTest::newRow("no billing read") << "" << QByteArray() << "";
    }

    void picksTheAccount()
    {
        QFETCH(QString, accountId);
        QFETCH(QByteArray, billing);
        QFETCH(QString, expectedId);
        f.signIn(accountId);
        if (!billing.isEmpty()) {
            f.fake.on("GET", "/api/billing", testing::ScriptedReply::json(200, billing));
            testing::awaitTask(f.store->load(QStringLiteral("billing"), QStringLiteral("/api/billing")));
        }
        const Json account = ui::selectedTradingAccount(*f.store);
        QCOMPARE(models::textValue(account, "id", QString()), expectedId);
        QCOMPARE(account.empty(), expectedId.isEmpty());
    }

    void slotDetailsJoinTheSameAccount()
    {
        f.signIn(QStringLiteral("b"));
        f.fake.on("GET", "/api/billing",
                  testing::ScriptedReply::json(200, R"({"accounts":[{"id":"b","login":"2","server":"S","broker":"X"}]})"));
        f.fake.on("GET", "/api/accounts/summary",
                  testing::ScriptedReply::json(200, R"({"accounts":[{"id":"b","login":"2","server":"Other","connected":false},)"
                                                    R"({"id":"b","login":"2","server":"S","broker":"Y","connected":true}]})"));
        testing::awaitTask(f.store->load(QStringLiteral("billing"), QStringLiteral("/api/billing")));
        testing::awaitTask(f.store->load(QStringLiteral("account-slots"), QStringLiteral("/api/accounts/summary")));
        const Json account = ui::selectedTradingAccount(*f.store);
        QCOMPARE(models::textValue(account, "broker"), QStringLiteral("Y"));
        QVERIFY(models::isTrue(account, "connected"));
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestSelectedTradingAccount)
#include "test_selected_trading_account.moc"
