/*
 * Checks the readers that take typed values out of JSON replies, and the account catalog parsed
 * from such a reply. Three of the four tests are table driven: a `_data` slot fills the rows and
 * the slot of the same name runs once per row. A refusal is a thrown FormatError, which
 * formatFailure turns into an optional message for the slots to compare. Replies and the parser's
 * clock take their time from one ManualClock, so limits can be tested to the millisecond.
 */
#include "app/accounts/account_api.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"

#include <QtTest>

using velk::Json;
using velk::app::AccountCatalog;
using velk::app::AuthIdentity;
using velk::app::AuthSession;
using velk::app::FormatError;
using velk::app::SessionCredential;
using velk::app::VelkAccount;
using velk::app::VelkClock;
using velk::platform::ManualClock;
namespace api = velk::app::account_api;

namespace {

Json entry(const std::string& id, const std::string& login, const std::string& server = "Broker-Live")
{
    return {{"id", id}, {"login", login}, {"server", server}, {"broker", "Broker"}, {"status", "approved"}};
}

// Whether `run` throws a format failure; its message when it does.
std::optional<QString> formatFailure(const std::function<void()>& run)
{
    // Catches FormatError and nothing else. An exception of another type escapes and fails the
    // test, so a row that expects a refusal cannot pass on an unrelated error.
    try {
        run();
    } catch (const FormatError& failure) {
        return QString::fromStdString(failure.what());
    }
    return std::nullopt;
}

} // namespace

Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(std::function<void()>)

class AccountCatalogTest : public QObject {
    Q_OBJECT

    ManualClock _device;
    // Built from _device, so it has to stay declared below it: members are initialised in
    // declaration order. Nothing resets the pair between slots. catalogRules counts on a zero
    // offset, while catalogKeepsReplyOrderAndApproval leaves one of 150,000 ms behind, so a
    // time-sensitive slot added after that one would start with a shifted clock.
    VelkClock _clock{_device};

    AuthSession session() const
    {
        return AuthSession(SessionCredential(QStringLiteral("better-auth.session_token"), QStringLiteral("tok")),
                           AuthIdentity{QStringLiteral("m1"), QStringLiteral("a@b.co"), QString()},
                           QDateTime::fromMSecsSinceEpoch(_device.nowMillis() + 3'600'000));
    }

    Json reply(Json accounts, Json serverTime) const
    {
        return {{"ownerId", "m1"}, {"accounts", std::move(accounts)}, {"serverTime", std::move(serverTime)}};
    }

private Q_SLOTS:
    // Rows hold the reader call as a closure that runs later, in the test slot. The lambdas that
    // use `two` capture it by value because this function has returned by then.
    void readersRefuseWhatDoesNotFit_data()
    {
        QTest::addColumn<bool>("fits");
        QTest::addColumn<std::function<void()>>("read");
        const Json two = Json::array({Json::object(), Json::object()});
        QTest::newRow("objects at the maximum") << true << std::function<void()>([=] { api::objects(two, 2); });
        QTest::newRow("objects over the maximum") << false << std::function<void()>([=] { api::objects(two, 1); });
        QTest::newRow("objects holding a number")
            << false << std::function<void()>([] { api::objects(Json::array({Json::object(), 1})); });
        QTest::newRow("objects of an object") << false << std::function<void()>([] { api::objects(Json::object()); });
        QTest::newRow("object of a list") << false << std::function<void()>([] { api::object(Json::array()); });
        QTest::newRow("text at the maximum")
            << true << std::function<void()>([] { api::textValue(Json(std::string(200, 'x'))); });
        QTest::newRow("text over the maximum")
            << false << std::function<void()>([] { api::textValue(Json(std::string(201, 'x'))); });
        // Code units, not bytes: 200 letters of two UTF-8 bytes each still fit.
        QTest::newRow("text of 200 accented letters")
            << true << std::function<void()>([] { api::textValue(velk::models::jsonText(QString(200, QChar(0xE9)))); });
        // An empty string is still text. A caller that needs content has to check for it
        // separately: the catalog refuses an empty id but accepts an empty login.
        QTest::newRow("empty text") << true << std::function<void()>([] { api::textValue(Json("")); });
        // The length 3 is spelled out because a std::string built from the bare literal would stop
        // at the NUL and hold just "a".
        QTest::newRow("text with NUL")
            << false << std::function<void()>([] { api::textValue(Json(std::string("a\0b", 3))); });
        QTest::newRow("text of a number") << false << std::function<void()>([] { api::textValue(Json(5)); });
        QTest::newRow("text of null") << false << std::function<void()>([] { api::textValue(Json()); });
    }

    void readersRefuseWhatDoesNotFit()
    {
        QFETCH(bool, fits);
        QFETCH(std::function<void()>, read);
        QCOMPARE(!formatFailure(read).has_value(), fits);
    }

    void exactAccountComparesJsonValues_data()
    {
        QTest::addColumn<Json>("reply");
        QTest::addColumn<bool>("matches");
        QTest::newRow("without accountId") << Json{{"login", "123"}, {"server", "S"}} << true;
        QTest::newRow("with the id") << Json{{"login", "123"}, {"server", "S"}, {"accountId", "a-1"}} << true;
        // A null accountId is not treated as a missing one: the key may be left out, but when
        // present it has to equal the account's id.
        QTest::newRow("accountId null") << Json{{"login", "123"}, {"server", "S"}, {"accountId", nullptr}} << false;
        QTest::newRow("login as a number") << Json{{"login", 123}, {"server", "S"}} << false;
        QTest::newRow("other server") << Json{{"login", "123"}, {"server", "T"}} << false;
        QTest::newRow("no server") << Json{{"login", "123"}} << false;
    }

    void exactAccountComparesJsonValues()
    {
        QFETCH(Json, reply);
        QFETCH(bool, matches);
        const VelkAccount account(QStringLiteral("a-1"), QStringLiteral("123"), QStringLiteral("S"), QString(), true);
        const auto failure = formatFailure([&] { api::exactAccount(reply, account); });
        QCOMPARE(!failure.has_value(), matches);
        if (failure) {
            QCOMPARE(*failure, QStringLiteral("Account identity mismatch"));
        }
    }

    void catalogRules_data()
    {
        QTest::addColumn<Json>("reply");
        QTest::addColumn<QString>("failure"); // null: the list is accepted
        const qint64 now = _device.nowMillis();
        const Json two = Json::array({entry("a-1", "100"), entry("a-2", "200")});
        QTest::newRow("empty list") << reply(Json::array(), now) << QString();
        QTest::newRow("two accounts") << reply(two, now) << QString();
        QTest::newRow("empty login") << reply(Json::array({entry("a-1", "")}), now) << QString();
        QTest::newRow("120,000 ms behind") << reply(two, now - 120'000) << QString();
        QTest::newRow("120,000 ms ahead") << reply(two, now + 120'000) << QString();
        // The window includes its ends: a difference of 120,000 ms either way passes, and one more
        // millisecond is refused. Staleness is the one refusal in this table with a message; the
        // others expect an empty one.
        QTest::newRow("120,001 ms behind") << reply(two, now - 120'001) << QStringLiteral("Account status is not current");
        QTest::newRow("120,001 ms ahead") << reply(two, now + 120'001) << QStringLiteral("Account status is not current");
        // -1 also lies far outside the time window, yet the row expects the empty message and not
        // the staleness sentence, so a malformed time has to be refused before its age is judged.
        QTest::newRow("negative time") << reply(two, -1) << QStringLiteral("");
        // Epoch milliseconds are small enough for a double to keep the extra half exactly. At half
        // a millisecond from now, age cannot be the reason for the refusal.
        QTest::newRow("fractional time") << reply(two, double(now) + 0.5) << QStringLiteral("");
        QTest::newRow("time as text") << reply(two, std::to_string(now)) << QStringLiteral("");
        QTest::newRow("duplicate id") << reply(Json::array({entry("a-1", "100"), entry("a-1", "200")}), now)
                                      << QStringLiteral("");
        // The ids differ here, so it is the repeated pair of login and server that gets refused.
        // The next row repeats the login alone and passes.
        QTest::newRow("duplicate login and server")
            << reply(Json::array({entry("a-1", "100"), entry("a-2", "100")}), now) << QStringLiteral("");
        QTest::newRow("same login on other servers")
            << reply(Json::array({entry("a-1", "100", "X"), entry("a-2", "100", "Y")}), now) << QString();
        QTest::newRow("id with underscore") << reply(Json::array({entry("a_1", "100")}), now) << QStringLiteral("");
        QTest::newRow("id with a space") << reply(Json::array({entry("a 1", "100")}), now) << QStringLiteral("");
        QTest::newRow("id of 200") << reply(Json::array({entry(std::string(200, 'a'), "100")}), now) << QString();
        QTest::newRow("id of 201") << reply(Json::array({entry(std::string(201, 'a'), "100")}), now)
                                   << QStringLiteral("");
        QTest::newRow("empty id") << reply(Json::array({entry("", "100")}), now) << QStringLiteral("");
        Json foreign = reply(two, now);
        foreign["ownerId"] = "m2";
        QTest::newRow("other owner") << foreign << QStringLiteral("");
        Json numericOwner = reply(two, now);
        numericOwner["ownerId"] = 1;
        QTest::newRow("owner as a number") << numericOwner << QStringLiteral("");
        Json many = Json::array();
        // Ids a-0 to a-100 and logins 1000 to 1100 are all distinct, so the duplicate rules stay
        // out of the way and the count alone is tested.
        for (int i = 0; i < 101; ++i) {
            many.push_back(entry("a-" + std::to_string(i), std::to_string(1000 + i)));
        }
        QTest::newRow("101 accounts") << reply(many, now) << QStringLiteral("");
        many.erase(many.size() - 1);
        QTest::newRow("100 accounts") << reply(many, now) << QString();
        QTest::newRow("accounts missing") << Json{{"ownerId", "m1"}, {"serverTime", now}} << QStringLiteral("");
    }

    void catalogRules()
    {
        QFETCH(Json, reply);
        QFETCH(QString, failure);
        const AuthSession member = session();
        std::optional<AccountCatalog> catalog;
        const auto thrown = formatFailure([&] { catalog = AccountCatalog::parse(reply, member, _clock); });
        // isNull, not isEmpty: a null string marks an accepted row, while an empty but non-null
        // one marks a refusal without a message. With isEmpty those refusal rows would expect
        // success.
        if (failure.isNull()) {
            QVERIFY2(!thrown, qPrintable(thrown.value_or(QString())));
            QCOMPARE(catalog->ownerId(), QStringLiteral("m1"));
            QCOMPARE(catalog->accounts().size(), qsizetype(reply["accounts"].size()));
        } else {
            QVERIFY(thrown);
            QCOMPARE(*thrown, failure);
        }
    }

    void catalogKeepsReplyOrderAndApproval()
    {
        // The ids are not in sorted order, so a catalog that sorted them would put a-1 first and
        // fail below. The statuses cover approved, pending and missing; a missing one does not
        // make parse fail, it leaves the account unapproved.
        Json accounts = Json::array({entry("b-2", "200"), entry("a-1", "100"), entry("c-3", "300")});
        accounts[1]["status"] = "pending";
        accounts[2].erase("status");
        // The service's clock offset counts: 150 s off the device is current when the service says so.
        _clock.observe(QStringLiteral("Thu, 01 Jan 2026 00:02:29 GMT"), _device.nowMillis());
        QCOMPARE(_clock.offsetMillis(), 150'000);
        // Against the bare device clock this reply would be 30,000 ms past the 120,000 ms limit.
        // With the observed offset the difference is 0.
        const AccountCatalog catalog =
            AccountCatalog::parse(reply(accounts, _device.nowMillis() + 150'000), session(), _clock);
        QCOMPARE(catalog.accounts().at(0).id(), QStringLiteral("b-2"));
        QCOMPARE(catalog.accounts().at(0).broker(), QStringLiteral("Broker"));
        QVERIFY(catalog.accounts().at(0).approved());
        QVERIFY(!catalog.accounts().at(1).approved());
        QVERIFY(!catalog.accounts().at(2).approved());
        // Equal records from two reads are the same account but not the same record.
        const AccountCatalog again =
            AccountCatalog::parse(reply(accounts, _device.nowMillis() + 150'000), session(), _clock);
        QVERIFY(again.accounts().at(0).sameAccount(catalog.accounts().at(0)));
        QVERIFY(!catalog.holdsRecord(again.accounts().at(0)));
        // A copy still counts as held, so the check does not rest on the address of the
        // VelkAccount object passed in.
        QVERIFY(catalog.holdsRecord(VelkAccount(catalog.accounts().at(0))));
    }
};

VELK_TEST_GUILESS_MAIN(AccountCatalogTest)
#include "test_account_catalog.moc"
