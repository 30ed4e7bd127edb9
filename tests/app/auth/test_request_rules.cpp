/*
 * Checks the rules that decide which requests the app may send. actionShapeOf() maps a method,
 * path and JSON body to a shape number from 1 to 11, or to 0 when nothing fits, and two predicates
 * sort those numbers into kinds. requestAllowed() judges a whole request, with its query,
 * credential, captcha and body. The builders at the top return bodies that are accepted, and a row
 * usually changes one thing in them, so a refusal can be traced to that change.
 */
#include "app/auth/request_rules.h"
#include "tests/support/test_main.h"

#include <QtTest>

using velk::Json;
using velk::app::actionShapeOf;
using velk::app::isServiceTextAction;
using velk::app::isSettingsAction;
using velk::app::requestAllowed;
using velk::app::SessionCredential;
using velk::app::TransportRequest;

namespace {

// Two different ids, for rules that compare one id with another: the same constant used twice
// makes a match, the second one breaks it.
const char* const uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
const char* const otherUuid = "7c9e6679-7425-40de-944b-e07fc1f90ae7";


// The body is taken by value, so the caller's copy stays as it was. An existing key is overwritten
// and a missing one is added.
Json with(Json body, const char* key, Json value)
{
    body[key] = std::move(value);
    return body;
}

// Removes a single key, to show whether it is required or optional.
Json without(Json body, const char* key)
{
    body.erase(key);
    return body;
}

// The fullest form of shape 1. The rows below show that the password may also be null or absent.
Json nativeSetup()
{
    return {{"action", "setup"}, {"confirm", true}, {"login", "12345"}, {"server", "Broker-Live"},
            {"requestId", uuid}, {"password", "secret"}};
}
Json tessaryStart()
{
    return {{"action", "start"}, {"login", "12345"}, {"server", "Broker-Live"}, {"revision", 3}, {"confirm", true}};
}
// Differs from a start in more than the action: an empty server and revision 0 are fine here, and
// there is no confirm.
Json tessaryPause()
{
    return {{"action", "pause"}, {"login", "12345"}, {"server", ""}, {"revision", 0}};
}
// The profile id repeats the id on purpose, since the tessary product requires the two to be
// equal. The request id is a different one and has no such tie.
Json suiteSelection(const char* product = "tessary")
{
    return {{"id", uuid},     {"action", "select"}, {"product", product}, {"profileId", uuid},
            {"revision", 2},  {"requestId", otherUuid}, {"confirm", true}, {"flatConfirmed", true}};
}
// The settings hold a number, a boolean and a text, the kinds of value that pass. The request id
// here need not be a UUID.
Json botConfiguration()
{
    return {{"action", "configure"}, {"accountId", "acc-1"}, {"botId", "orvane-quick-scalp"}, {"symbol", "XAUUSD.m"},
            {"timeframe", "M15"},    {"revision", 0},        {"requestId", "anything"},
            {"settings", {{"riskPercent", 1.5}, {"useTrailing", true}, {"note", "calm"}}}};
}
// The login is a number and the strategy revision a text, the reverse of the types used in
// tessaryStart().
Json tessaryConfiguration()
{
    return {{"action", "configure"}, {"login", 5}, {"config", {{"x", 1}}}, {"strategyRevision", "r"}};
}
// The distance sits on its upper limit: 100000 passes and the row with 100001 is refused.
Json signalTestPreparation()
{
    return {{"action", "test-prepare"}, {"login", "12345"}, {"server", "S"},      {"revision", 1},
            {"testId", uuid},           {"volume", 0.01},   {"side", "sell"},     {"distancePoints", 100000}};
}
// The receipt repeats the test id, revision and volume. Its id must agree with the outer testId,
// and its status must be ready.
Json signalTestSend()
{
    return {{"action", "test-send"}, {"login", "12345"}, {"server", "S"}, {"revision", 4}, {"testId", uuid},
            {"confirm", true},
            {"receipt", {{"id", uuid}, {"revision", 4}, {"volume", 0.01}, {"phase", "check"}, {"status", "ready"}}}};
}
Json workspacePreferences()
{
    return {{"revision", 0}, {"value", {{"theme", "light"}}}};
}
// A null strategy is an accepted value, so the key can be present without naming one.
Json chart()
{
    return {{"instrument", "XAU_USD"}, {"timeframe", "H4"}, {"theme", "light"}, {"quenzarEnabled", true},
            {"tolvernEnabled", false}, {"strategy", nullptr}};
}
// A preview needs input and a submit needs confirm. Neither stands in for the other, which is why
// there are two builders.
Json tradePreview()
{
    return {{"action", "preview"}, {"id", uuid}, {"login", "12345"}, {"server", "S"}, {"input", Json::object()}};
}
Json tradeSubmit()
{
    return {{"action", "submit"}, {"id", uuid}, {"login", "12345"}, {"server", "S"}, {"confirm", true}};
}

// Makes the keys k0, k1 and so on up to count - 1. They start with a letter, so the key name rule
// never interferes with tests of the number or the value of settings.
Json settings(int count, const Json& value = 1)
{
    Json map = Json::object();
    for (int i = 0; i < count; ++i) {
        map["k" + std::to_string(i)] = value;
    }
    return map;
}

} // namespace

// Needed before Json can be a QTest column or be fetched with QFETCH. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Json)

class RequestRulesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The last column is the expected shape, with 0 for a refusal. The number opening most row
    // names tells which shape the body was built from, so "2 revision 0" expects 0.
    void actionShapes_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Json>("body");
        QTest::addColumn<int>("shape");
        const QString post = QStringLiteral("POST");
        const QString setup = QStringLiteral("/api/accounts/native-setup");
        const QString tessary = QStringLiteral("/api/tessary");
        const QString suite = QStringLiteral("/api/bots/suite");
        const QString bots = QStringLiteral("/api/bots");
        const QString trading = QStringLiteral("/api/trading");

        QTest::newRow("1 native set-up") << post << setup << nativeSetup() << 1;
        QTest::newRow("1 without password") << post << setup << without(nativeSetup(), "password") << 1;
        QTest::newRow("1 null password") << post << setup << with(nativeSetup(), "password", nullptr) << 1;
        QTest::newRow("1 password of 129") << post << setup << with(nativeSetup(), "password", std::string(129, 'p')) << 0;
        QTest::newRow("1 password with line feed") << post << setup << with(nativeSetup(), "password", "a\nb") << 0;
        QTest::newRow("1 empty server") << post << setup << with(nativeSetup(), "server", "") << 0;
        QTest::newRow("1 unknown key") << post << setup << with(nativeSetup(), "extra", 1) << 0;
        // Hex digits in capitals are accepted in a request id.
        QTest::newRow("1 upper-case id") << post << setup << with(nativeSetup(), "requestId", "0F8FAD5B-D9CB-469F-A165-70867728950E") << 1;
        // The body is good, so the method alone turns the result into 0.
        QTest::newRow("1 sent as PUT") << QStringLiteral("PUT") << setup << nativeSetup() << 0;

        QTest::newRow("2 Tessary start") << post << tessary << tessaryStart() << 2;
        QTest::newRow("2 revision 0") << post << tessary << with(tessaryStart(), "revision", 0) << 0;
        // 3.0 equals 3 in value but is stored as a floating-point number, so the check has to look
        // at the JSON type too.
        QTest::newRow("2 revision 3.0") << post << tessary << with(tessaryStart(), "revision", 3.0) << 0;
        QTest::newRow("2 without confirm") << post << tessary << without(tessaryStart(), "confirm") << 0;
        QTest::newRow("2 login of two digits") << post << tessary << with(tessaryStart(), "login", "12") << 0;
        QTest::newRow("2 server of 101") << post << tessary << with(tessaryStart(), "server", std::string(101, 's')) << 0;
        // An optional key: the start is shape 2 with or without it.
        QTest::newRow("2 with advanced rules") << post << tessary << with(tessaryStart(), "advancedRulesVersion", 1) << 2;
        QTest::newRow("3 Tessary pause") << post << tessary << tessaryPause() << 3;
        // Keys outside the shape are refused even when they belong to a neighbouring one, as
        // confirm does to a start.
        QTest::newRow("3 with confirm") << post << tessary << with(tessaryPause(), "confirm", true) << 0;

        QTest::newRow("4 suite selection") << post << suite << suiteSelection() << 4;
        // With the tessary product the profile id must equal the id. The next row makes the same
        // change for the scalper and still gets 4.
        QTest::newRow("4 Tessary profile differs") << post << suite << with(suiteSelection(), "profileId", otherUuid) << 0;
        QTest::newRow("4 scalper profile differs")
            << post << suite << with(suiteSelection("orvane-quick-scalp"), "profileId", otherUuid) << 4;
        QTest::newRow("4 unknown product") << post << suite << suiteSelection("other") << 0;
        QTest::newRow("4 flat not confirmed") << post << suite << with(suiteSelection(), "flatConfirmed", false) << 0;

        QTest::newRow("5 bot configuration") << post << bots << botConfiguration() << 5;
        // The product may be left out, but if it is given it must repeat the bot id; the next row
        // gives another bot and is refused.
        QTest::newRow("5 product equal to bot") << post << bots << with(botConfiguration(), "product", "orvane-quick-scalp") << 5;
        QTest::newRow("5 product differs") << post << bots << with(botConfiguration(), "product", "orvane-semi-auto") << 0;
        // The key name causes the refusal here, not the value: the word is found inside a longer
        // name.
        QTest::newRow("5 key holding Token")
            << post << bots << with(botConfiguration(), "settings", {{"apiToken", "x"}}) << 0;
        QTest::newRow("5 key holding URL")
            << post << bots << with(botConfiguration(), "settings", {{"webhookUrl", "x"}}) << 0;
        QTest::newRow("5 key starting with a digit") << post << bots << with(botConfiguration(), "settings", {{"1a", 1}}) << 0;
        // 70 settings is the most that passes; 71 in the next row is one too many, and an empty
        // map is refused as well.
        QTest::newRow("5 70 settings") << post << bots << with(botConfiguration(), "settings", settings(70)) << 5;
        QTest::newRow("5 71 settings") << post << bots << with(botConfiguration(), "settings", settings(71)) << 0;
        QTest::newRow("5 no settings") << post << bots << with(botConfiguration(), "settings", Json::object()) << 0;
        // The longest text value that passes; the next row is one character longer.
        QTest::newRow("5 80-character setting")
            << post << bots << with(botConfiguration(), "settings", settings(1, std::string(80, 'x'))) << 5;
        QTest::newRow("5 81-character setting")
            << post << bots << with(botConfiguration(), "settings", settings(1, std::string(81, 'x'))) << 0;
        // The length 3 is needed: built from the plain literal, the string would end at the NUL
        // and become "a", a value that passes.
        QTest::newRow("5 setting with NUL")
            << post << bots << with(botConfiguration(), "settings", settings(1, std::string("a\0b", 3))) << 0;
        QTest::newRow("5 list setting") << post << bots << with(botConfiguration(), "settings", settings(1, Json::array())) << 0;
        QTest::newRow("5 unknown timeframe") << post << bots << with(botConfiguration(), "timeframe", "W1") << 0;

        QTest::newRow("6 Tessary configuration") << post << tessary << tessaryConfiguration() << 6;
        // The same optional key that a start accepts.
        QTest::newRow("6 with advanced rules")
            << post << tessary << with(tessaryConfiguration(), "advancedRulesVersion", 1) << 6;
        QTest::newRow("6 unknown key") << post << tessary << with(tessaryConfiguration(), "confirm", true) << 0;

        QTest::newRow("7 signal-test preparation") << post << tessary << signalTestPreparation() << 7;
        // The volume is not free within a range up to this value: 0.01 passes and 0.02 is already
        // refused.
        QTest::newRow("7 volume 0.02") << post << tessary << with(signalTestPreparation(), "volume", 0.02) << 0;
        QTest::newRow("7 distance 100001") << post << tessary << with(signalTestPreparation(), "distancePoints", 100001) << 0;
        QTest::newRow("8 signal-test send") << post << tessary << signalTestSend() << 8;
        // The inner with() changes one field of the receipt and the outer one puts the changed
        // receipt back, so the rest of the body stays valid.
        QTest::newRow("8 receipt of another test")
            << post << tessary << with(signalTestSend(), "receipt", with(signalTestSend()["receipt"], "id", otherUuid)) << 0;
        QTest::newRow("8 receipt not ready")
            << post << tessary << with(signalTestSend(), "receipt", with(signalTestSend()["receipt"], "status", "sent")) << 0;

        QTest::newRow("9 workspace preferences") << QStringLiteral("PUT") << QStringLiteral("/api/workspace")
                                                 << workspacePreferences() << 9;
        // Revision 0 is accepted and 1 is not, unlike shapes 2 and 8, which carry higher
        // revisions.
        QTest::newRow("9 revision 1") << QStringLiteral("PUT") << QStringLiteral("/api/workspace")
                                      << with(workspacePreferences(), "revision", 1) << 0;
        QTest::newRow("10 chart") << post << QStringLiteral("/api/mobile/chart") << chart() << 10;
        QTest::newRow("10 dark theme") << post << QStringLiteral("/api/mobile/chart") << with(chart(), "theme", "dark") << 0;
        QTest::newRow("11 trade preview") << post << trading << tradePreview() << 11;
        QTest::newRow("11 preview without input") << post << trading << without(tradePreview(), "input") << 0;
        QTest::newRow("11 trade submit") << post << trading << tradeSubmit() << 11;
        QTest::newRow("11 submit without confirm") << post << trading << without(tradeSubmit(), "confirm") << 0;
        // Submit has an exact key set, so the input a preview requires makes it fail.
        QTest::newRow("11 submit with input") << post << trading << with(tradeSubmit(), "input", Json::object()) << 0;
        // This body is shape 11 on the trading path. Sent to the bots path it matches nothing, so
        // body and path are judged together.
        QTest::newRow("body of another path") << post << bots << tradeSubmit() << 0;
    }

    void actionShapes()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(Json, body);
        QFETCH(int, shape);
        QCOMPARE(actionShapeOf(method, path, body), shape);
    }

    void actionKinds()
    {
        QList<int> serviceText, settingsActions;
        // Starts at 0 so that "no shape" is checked too; it must belong to neither kind.
        for (int shape = 0; shape <= 11; ++shape) {
            if (isServiceTextAction(shape)) {
                serviceText << shape;
            }
            if (isSettingsAction(shape)) {
                settingsActions << shape;
            }
        }
        QCOMPARE(serviceText, (QList<int>{1, 4, 5, 10, 11}));
        // Shape 1 is missing here although it is in the list above, so the two kinds overlap
        // without one containing the other.
        QCOMPARE(settingsActions, (QList<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    }

    void queriesAndMethods_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("summary") << "GET" << "/api/accounts/summary" << "" << true;
        QTest::newRow("query on bots") << "GET" << "/api/bots" << "a=1" << false;
        QTest::newRow("unknown path") << "GET" << "/api/account" << "" << false;
        // The path is compared as a whole and no query is split off from it; parameters have to
        // come in the query map.
        QTest::newRow("path with a query in it") << "GET" << "/api/bots?a=1" << "" << false;
        // The path is good for a GET, but a POST there also needs a body that matches a shape.
        QTest::newRow("POST without action body") << "POST" << "/api/bots" << "" << false;
        QTest::newRow("DELETE") << "DELETE" << "/api/bots" << "" << false;
        QTest::newRow("MT5 for an account") << "GET" << "/api/mt5" << "accountId=acc-1" << true;
        // A hyphen is accepted in an account id and an underscore is not.
        QTest::newRow("MT5 for a bad account") << "GET" << "/api/mt5" << "accountId=acc_1" << false;
        QTest::newRow("MT5 with an extra key") << "GET" << "/api/mt5" << "accountId=acc-1&x=1" << false;
        QTest::newRow("workspace preferences") << "GET" << "/api/workspace" << "key=preferences" << true;
        // The value of the key matters as well as its name: preferences passes, layout does not.
        QTest::newRow("workspace layout") << "GET" << "/api/workspace" << "key=layout" << false;
        QTest::newRow("suite by id") << "GET" << "/api/bots/suite" << QStringLiteral("id=") + QLatin1String(uuid) << true;
        QTest::newRow("suite without id") << "GET" << "/api/bots/suite" << "" << false;
        QTest::newRow("trading read") << "GET" << "/api/trading" << "accountId=a&instrument=XAU_USD&symbol=XAUUSD" << true;
        // A symbol is required unless the mode is execution, as the next row shows. Another mode
        // is refused even with a symbol.
        QTest::newRow("trading without symbol") << "GET" << "/api/trading" << "accountId=a&instrument=XAU_USD" << false;
        QTest::newRow("trading execution mode") << "GET" << "/api/trading" << "accountId=a&instrument=XAU_USD&mode=execution" << true;
        QTest::newRow("trading other mode") << "GET" << "/api/trading" << "accountId=a&instrument=XAU_USD&mode=x&symbol=XAUUSD" << false;
        QTest::newRow("trading lower-case instrument") << "GET" << "/api/trading" << "accountId=a&instrument=xau&symbol=XAUUSD" << false;
        QTest::newRow("broker symbols") << "GET" << "/api/broker-symbols" << "accountId=a&instrument=XAU_USD" << true;
        QTest::newRow("broker symbols with symbol") << "GET" << "/api/broker-symbols" << "accountId=a&instrument=XAU_USD&symbol=X" << false;
        QTest::newRow("commands") << "GET" << "/api/trading/commands" << "renew=1&accountId=a" << true;
        QTest::newRow("commands without renew") << "GET" << "/api/trading/commands" << "accountId=a" << false;
        // The commands path refuses events, while the stream path below takes it.
        QTest::newRow("commands with events") << "GET" << "/api/trading/commands" << "renew=1&accountId=a&events=1" << false;
        // The stream accepts a question mark as instrument and an empty symbol, so these values
        // are not held to the form that the trading read demands.
        QTest::newRow("stream") << "GET" << "/api/trading/stream" << "renew=1&accountId=a&instrument=?&symbol=&events=x" << true;
        QTest::newRow("stream with channel") << "GET" << "/api/trading/stream" << "renew=1&accountId=a&channel=x" << false;
        // An authentication path passes without a JSON body, unlike the action paths.
        QTest::newRow("sign-in") << "POST" << "/api/auth/sign-in/email" << "" << true;
        QTest::newRow("sign-in with query") << "POST" << "/api/auth/sign-in/email" << "a=b" << false;
        QTest::newRow("PUT on an authentication path") << "PUT" << "/api/auth/sign-out" << "" << false;
    }

    void queriesAndMethods()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(bool, allowed);
        TransportRequest request;
        request.method = method;
        request.path = path;
        // The row's text is split and decoded into the map the rules read, so a row can be written
        // in the usual key=value form.
        for (const auto& [key, value] : QUrlQuery(query).queryItems(QUrl::FullyDecoded)) {
            request.query.insert(key, value);
        }
        // A valid credential goes with each row, so a refusal must come from the method, path or
        // query.
        request.credential = SessionCredential(QStringLiteral("better-auth.session_token"), QStringLiteral("tok"));
        QCOMPARE(requestAllowed(request, 0), allowed);
    }

    // One request is changed step by step, so the order of the lines matters: each check builds on
    // the fields set before it.
    void credentialAndCaptcha()
    {
        TransportRequest request;
        request.path = QStringLiteral("/api/billing");
        QVERIFY(!requestAllowed(request, 0)); // account paths need a credential
        // The space makes the value invalid, so having a credential is not enough; it must be well
        // formed.
        request.credential = SessionCredential(QStringLiteral("better-auth.session_token"), QStringLiteral("a b"));
        QVERIFY(!requestAllowed(request, 0));
        request.credential = SessionCredential(QStringLiteral("better-auth.session_token"), QStringLiteral("ab"));
        QVERIFY(requestAllowed(request, 0));
        request.body = Json::object();
        QVERIFY(!requestAllowed(request, 0)); // a GET with a body

        // No credential is set here: the sign-in path is allowed without one, unlike the billing
        // path above.
        TransportRequest signIn;
        signIn.method = QStringLiteral("POST");
        signIn.path = QStringLiteral("/api/auth/sign-in/email");
        // The content of the body is free on this path, but it must be an object; the array at the
        // end is refused.
        signIn.body = Json{{"anything", 1}};
        // 2048 characters pass and 2049 do not, the same limit that the challenge token test uses.
        signIn.captcha = QString(2048, u'c');
        QVERIFY(requestAllowed(signIn, 0));
        signIn.captcha = QString(2049, u'c');
        QVERIFY(!requestAllowed(signIn, 0));
        // The length is fine here, so the carriage return is what gets the captcha refused.
        signIn.captcha = QStringLiteral("abc\rdef");
        QVERIFY(!requestAllowed(signIn, 0));
        // The bad captcha must be cleared first, or the refusal below would not show that the
        // array body caused it.
        signIn.captcha.clear();
        signIn.body = Json::array();
        QVERIFY(!requestAllowed(signIn, 0));
    }
};

VELK_TEST_GUILESS_MAIN(RequestRulesTest)
#include "test_request_rules.moc"
