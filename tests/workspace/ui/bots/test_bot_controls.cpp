/*
 * Checks which trading account ui::selectedTradingAccount picks from what the store has cached,
 * and which title ui::botTitle gives a bot id. The account tests script JSON replies on the
 * fixture's fake server, load them into the store under a resource key, and compare fields of the
 * object that comes back. One fixture serves the whole class: it is started once and reset before
 * each test. The title test uses no store data.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/bots/bot_controls.h"

#include <QtTest>

using namespace velk;

namespace {

// Scripts and reads one cached resource of the store.
void botControlsLoad(testing::StoreFixture& f, const char* key, const char* path, const QByteArray& body)
{
    // The reply has to be scripted before the load, because the load requests that path. Waiting
    // for the task lets the caller read the cache straight afterwards.
    f.fake.on("GET", path, testing::ScriptedReply::json(200, body));
    testing::awaitTask(f.store->load(QString::fromLatin1(key), QString::fromLatin1(path)));
}

} // namespace

class TestBotControls : public QObject {
    Q_OBJECT

    testing::StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void picksTheAccount_data()
    {
        QTest::addColumn<QString>("accountId");
        QTest::addColumn<QByteArray>("billing");
        QTest::addColumn<QString>("memberLogin");
        QTest::addColumn<QString>("expectedId");
        // All three accounts share server S. Only a is pending, and only b has a numeric login, so
        // the rows below can tell a match by id, by login and by status apart.
        const QByteArray three = R"("accounts":[{"id":"a","login":"1","server":"S","status":"pending"},)"
                                 R"({"id":"b","login":2,"server":"S","status":"approved"},)"
                                 R"({"id":"c","login":"3","server":"S","status":"approved"}])";
        QTest::newRow("the store's account") << "c" << QByteArray("{" + three + "}") << "" << "c";
        // An id set in the store but not listed by billing ends the search: neither the selected
        // account a nor the first approved account b steps in.
        QTest::newRow("unknown store account, selected ignored")
            << "zzz" << QByteArray("{" + three + R"(,"selected":{"login":"1","server":"S"}})") << "" << "";
        // The number 1 has to match the text "1". Billing's selection also beats the member's
        // login 3, which would give c, and a is taken although it is pending.
        QTest::newRow("billing's selected by a numeric login")
            << "" << QByteArray("{" + three + R"(,"selected":{"login":1,"server":"S"}})") << "3" << "a";
        // Login 1 fits a, but server T does not fit S, so the selection is dropped. With no member
        // login either, the first approved account b is left.
        QTest::newRow("selected on another server falls through")
            << "" << QByteArray("{" + three + R"(,"selected":{"login":"1","server":"T"}})") << "" << "b";
        QTest::newRow("the member's trading login") << "" << QByteArray("{" + three + "}") << "3" << "c";
        QTest::newRow("the member's login as text against a number") << "" << QByteArray("{" + three + "}") << "2" << "b";
        QTest::newRow("first approved") << "" << QByteArray("{" + three + "}") << "" << "b";
        QTest::newRow("nothing approved") << "" << QByteArray(R"({"accounts":[{"id":"a","status":"pending"}]})") << ""
                                          << "";
        // The empty body makes the test skip the billing load, so the store has nothing cached
        // under that key.
        QTest::newRow("no billing read") << "" << QByteArray() << "" << "";
    }

    void picksTheAccount()
    {
        QFETCH(QString, accountId);
        QFETCH(QByteArray, billing);
        QFETCH(QString, memberLogin);
        QFETCH(QString, expectedId);
        Json account = Json::object();
        account["profile"] = Json{{"email", testing::StoreFixture::memberEmail.toStdString()}};
        account["member"] = Json{{"id", testing::StoreFixture::memberId.toStdString()},
                                 {"email", testing::StoreFixture::memberEmail.toStdString()}};
        // A row without a login leaves the key out instead of sending an empty text.
        if (!memberLogin.isEmpty()) {
            account["member"]["trading_account"] = memberLogin.toStdString();
        }
        // Scripted before signing in, because nothing later in this test asks for the account by
        // itself.
        f.fake.on("GET", "/api/account", testing::ScriptedReply::json(200, models::encodeJson(account)));
        f.signIn(accountId, true);
        if (!billing.isEmpty()) {
            botControlsLoad(f, "billing", "/api/billing", billing);
        }
        const Json selected = ui::selectedTradingAccount(*f.store);
        QCOMPARE(models::textValue(selected, "id", QString()), expectedId);
        // An expected empty id must come from an empty result, not from an account that merely
        // lacks an id.
        QCOMPARE(selected.empty(), expectedId.isEmpty());
    }

    void slotDetailsJoinTheSameAccount()
    {
        f.signIn();
        botControlsLoad(f, "billing", "/api/billing",
                        R"({"accounts":[{"id":"b","login":"2","server":"S","broker":"X"},{"id":"c","login":"3","server":"S"}],)"
                        R"("selected":{"login":2,"server":"S"}})");
        // The first row has the id and login of b but sits on another server, so it must be passed
        // over. The second matches on server S; its broker Y replaces billing's X and it adds the
        // connected flag.
        botControlsLoad(f, "account-slots", "/api/accounts/summary",
                        R"({"accounts":[{"id":"b","login":"2","server":"Other","broker":"Z","connected":false},)"
                        R"({"id":"b","login":2,"server":"S","broker":"Y","connected":true},)"
                        R"({"id":"c","login":"3","server":"T","broker":"W"}]})");
        const Json selected = ui::selectedTradingAccount(*f.store);
        QCOMPARE(models::textValue(selected, "id"), QStringLiteral("b"));
        QCOMPARE(models::textValue(selected, "broker"), QStringLiteral("Y"));
        QVERIFY(models::isTrue(selected, "connected"));

        // A slots row on another server leaves the account as billing has it.
        f.store->setAccount(QStringLiteral("c"));
        // Billing names no broker this time, so a broker W in the result could only have come from
        // the slots row on server T.
        botControlsLoad(f, "billing", "/api/billing", R"({"accounts":[{"id":"c","login":"3","server":"S"}]})");
        botControlsLoad(f, "account-slots", "/api/accounts/summary",
                        R"({"accounts":[{"id":"c","login":"3","server":"T","broker":"W"}]})");
        const Json other = ui::selectedTradingAccount(*f.store);
        QCOMPARE(models::textValue(other, "id"), QStringLiteral("c"));
        QVERIFY(!other.contains("broker"));
    }

    void readsOnlyWhatIsCached()
    {
        // An account id is set but billing was not loaded. The lookup must answer with an empty
        // object and start no request of its own.
        f.signIn(QStringLiteral("a"));
        QCOMPARE(ui::selectedTradingAccount(*f.store), Json::object());
        QVERIFY(!f.store->holdsResource(QStringLiteral("billing")));
        QCOMPARE(f.fake.requestCount(), 0);
    }

    void titles()
    {
        // Known ids map to titles with their own spelling, such as ORVANE in capitals. The last id
        // is unknown and comes back unchanged, not turned into "Custom Bot".
        QCOMPARE(ui::botTitle(QStringLiteral("tessary")), QStringLiteral("Tessary For Life"));
        QCOMPARE(ui::botTitle(QStringLiteral("velk-trade-engine")), QStringLiteral("Velk Trade Engine"));
        QCOMPARE(ui::botTitle(QStringLiteral("orvane-semi-auto")), QStringLiteral("ORVANE Semi Auto"));
        QCOMPARE(ui::botTitle(QStringLiteral("orvane-quick-scalp")), QStringLiteral("ORVANE Quick Scalp"));
        QCOMPARE(ui::botTitle(QStringLiteral("custom-bot")), QStringLiteral("custom-bot"));
    }
};

// No widget is created here, so a main without a GUI is enough.
VELK_TEST_GUILESS_MAIN(TestBotControls)
#include "test_bot_controls.moc"
