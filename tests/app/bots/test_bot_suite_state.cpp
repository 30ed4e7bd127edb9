/*
 * Checks how the three service replies become one bot suite snapshot, what that snapshot then
 * reports, and how bot settings are validated. The state tests take valid replies from the
 * scripted service without starting its server, alter them by a JSON patch or through the
 * service's fields, parse them together and compare the error text, the blocker or the accessors.
 * The schema tests load the bundled field lists and check single values first, then whole sets. A
 * manual clock stamps the replies, so ages are exact to the millisecond.
 */
#include "app/bots/bot_suite_api.h"
#include "tests/support/await_task.h"
#include "tests/support/bot_suite_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"

#include <QtTest>

using velk::Json;
using velk::app::AccountCatalog;
using velk::app::AuthFailure;
using velk::app::BotSettingsSchema;
using velk::app::BotSuiteSnapshot;
using velk::app::BotSuiteState;
using velk::app::FormatError;
using velk::app::VelkAccount;
using velk::app::VelkClock;
using velk::platform::ManualClock;
using velk::testing::BotSuiteService;
using velk::testing::FakeService;

// Data columns and QFETCH need Json as a registered metatype. The macro must stand at global
// scope, which is why it comes before the unnamed namespace.
Q_DECLARE_METATYPE(Json)

namespace {

// ManualClock's default start, so that data rows can name service times.
constexpr qint64 botStateStart = 1'767'225'600'000;

// An empty string could not mark success, since several rows expect a failure whose text is empty.
const QString botStatePassed = QStringLiteral("<passed>");

// Runs the action and reduces its outcome to text, so that a data row can name a failure by its
// message alone. An exception of another type is not caught and fails the test instead.
template <typename Action>
QString botStateOutcome(Action action)
{
    try {
        action();
    } catch (const FormatError& failure) {
        return QString::fromStdString(failure.what());
    } catch (const AuthFailure& failure) {
        return failure.error();
    }
    return botStatePassed;
}

// Builds a patch with a single operation; the outer array is there because a JSON patch is a list.
// Replace works only on a path that already exists, so rows that bring in a new key or element
// spell out an add operation.
Json botStateReplace(const char* path, const Json& value)
{
    return Json::array({{{"op", "replace"}, {"path", path}, {"value", value}}});
}

// Builds a minimal schema field, with extra merged over it. For example, the type int with a min
// of 10 gives a whole-number field that is bounded below only.
Json botStateField(const char* type, Json extra = Json::object())
{
    Json field = {{"name", "Value"}, {"label", "Value"}, {"type", type}, {"group", "General"}};
    field.update(extra);
    return field;
}

} // namespace

class BotSuiteStateTest : public QObject {
    Q_OBJECT

    FakeService _fake;
    std::unique_ptr<ManualClock> _device;
    std::unique_ptr<VelkClock> _clock;
    std::unique_ptr<AccountCatalog> _catalog;
    std::unique_ptr<BotSuiteService> _service;

    qint64 now() const { return _device->nowMillis(); }
    const VelkAccount& account() const { return _catalog->accounts().at(0); }

    BotSuiteSnapshot parsed(const Json& bots, const Json& trading, const Json& tessary) const
    {
        return BotSuiteState::parse(account(), bots, trading, tessary, *_clock);
    }

    // Parses the replies as the service gives them at this moment. A change to its drafts,
    // selection or command shows in the next call, not in a snapshot already taken.
    BotSuiteSnapshot parsed() const
    {
        return parsed(_service->bots(now()), _service->trading(now()), BotSuiteService::tessary());
    }

private Q_SLOTS:
    void init()
    {
        // Data functions run before init() and cannot ask the clock, so they count from the same
        // constant. A row with botStateStart - 30'000 is then exactly 30 s old when it is parsed.
        _device = std::make_unique<ManualClock>(botStateStart);
        _clock = std::make_unique<VelkClock>(*_device);
        _catalog = std::make_unique<AccountCatalog>(
            QStringLiteral("m1"),
            QList<VelkAccount>{VelkAccount(QStringLiteral("acc-1"), QStringLiteral("5001"),
                                           QStringLiteral("Broker-Live"), QStringLiteral("Velk Markets"), true)});
        _service = std::make_unique<BotSuiteService>(_fake, *_device);
    }

    // JSON patch operations on one of the three reads, and the message.
    void parseRows_data()
    {
        // The first column names the reply to patch, and the other two stay valid. An empty
        // message still means a failure, only one without text; a successful parse gives the
        // marker.
        QTest::addColumn<QString>("read");
        QTest::addColumn<Json>("operations");
        QTest::addColumn<QString>("message");
        // The same account once more. Exactly one row has to match, so two rows and none lead to
        // the same message.
        const Json accountRow = {{"id", "acc-1"}, {"login", "5001"}, {"server", "Broker-Live"}};
        QTest::newRow("valid") << "bots" << Json::array() << botStatePassed;
        QTest::newRow("two account rows") << "bots" << Json::array({{{"op", "add"}, {"path", "/accounts/-"}, {"value", accountRow}}})
                                          << "Account changed.";
        QTest::newRow("no account row") << "bots" << Json::array({{{"op", "remove"}, {"path", "/accounts/0"}}})
                                        << "Account changed.";
        // The row is still found by its id. The server then fails to match, which gives another
        // message than a missing row.
        QTest::newRow("account row of another server") << "bots" << botStateReplace("/accounts/0/server", "Other")
                                                       << "Account identity mismatch";
        QTest::newRow("trading of another login") << "trading" << botStateReplace("/login", "5002")
                                                  << "Account identity mismatch";
        // The limit excludes its own value: 29,000 ms pass, while exactly 30,000 ms are stale. A
        // reply may not lie far ahead of the clock either, and 6,000 ms are already too much.
        QTest::newRow("bots 29 s old") << "bots" << botStateReplace("/serverTime", botStateStart - 29'000) << botStatePassed;
        QTest::newRow("bots exactly 30 s old") << "bots" << botStateReplace("/serverTime", botStateStart - 30'000)
                                               << "Status is stale.";
        QTest::newRow("bots 6 s ahead") << "bots" << botStateReplace("/serverTime", botStateStart + 6'000)
                                        << "Status is stale.";
        // Plainly subtracting this time from the present would overflow a 64-bit integer. The row
        // holds the parser to calling such a reply stale all the same.
        QTest::newRow("trading stamped at the 64-bit minimum")
            << "trading" << botStateReplace("/serverTime", std::numeric_limits<std::int64_t>::min()) << "Status is stale.";
        QTest::newRow("trading 31 s old") << "trading" << botStateReplace("/serverTime", botStateStart - 31'000)
                                          << "Status is stale.";
        // Another entry already has this id, so the profile occurs twice. A repeated id and an
        // unknown one share a message.
        QTest::newRow("duplicate profile") << "bots" << botStateReplace("/licenses/1/botId", "velk-trade-engine")
                                           << "Duplicate or unknown Bot profile.";
        QTest::newRow("unknown profile") << "bots" << botStateReplace("/licenses/1/botId", "orvane-grid")
                                         << "Duplicate or unknown Bot profile.";
        // A UUID in its usual text form has 36 characters. This one lacks its last digit and is
        // otherwise well formed.
        QTest::newRow("35-character profile id")
            << "bots" << botStateReplace("/licenses/1/id", "5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a8b") << "Invalid Bot profile.";
        // Revision 0 is what a product with nothing saved reports, as accessors() shows, so a
        // stored draft cannot carry it.
        QTest::newRow("draft at revision 0") << "bots" << botStateReplace("/licenses/1/draft/revision", 0) << QString();
        QTest::newRow("draft settings not an object") << "bots" << botStateReplace("/licenses/1/draft/settings", "x")
                                                      << QString();
        // Exactly one installation in the ready phase is required. One that is still under way is
        // refused just like a second one that is ready.
        QTest::newRow("installation still installing")
            << "bots" << botStateReplace("/accountInstallations/0/phase", "installing")
            << "Verify the shared installation first.";
        QTest::newRow("two installations")
            << "bots"
            << Json::array({{{"op", "add"},
                             {"path", "/accountInstallations/-"},
                             {"value", {{"accountId", "acc-1"}, {"phase", "ready"}, {"botId", BotSuiteService::engineId}}}}})
            << "Verify the shared installation first.";
        // The bots reply stays at gen-7, and replies of two generations are not combined. The
        // three rows after this one fail with the same message for other reasons.
        QTest::newRow("trading of another generation") << "trading" << botStateReplace("/generation", "gen-8")
                                                       << "Wait for the native connector proof.";
        QTest::newRow("connector not paired") << "bots" << botStateReplace("/licenses/0/remote/paired", false)
                                              << "Wait for the native connector proof.";
        QTest::newRow("suite selecting an unknown product")
            << "bots" << botStateReplace("/licenses/0/remote/suite/selected", "orvane-grid")
            << "Wait for the native connector proof.";
        QTest::newRow("selected product without a profile")
            << "bots" << botStateReplace("/licenses/0/remote/suite/selected", "orvane-semi-auto")
            << "Wait for the native connector proof.";
        QTest::newRow("positions not a list") << "trading" << botStateReplace("/positions", Json::object()) << QString();
    }

    void parseRows()
    {
        QFETCH(QString, read);
        QFETCH(Json, operations);
        QFETCH(QString, message);
        Json bots = _service->bots(now());
        Json trading = _service->trading(now());
        Json tessary = BotSuiteService::tessary();
        // A reference, so that the patch changes the reply that is parsed below. patch() returns
        // an altered copy, which is why its result is assigned back.
        Json& target = read == u"bots" ? bots : read == u"trading" ? trading : tessary;
        target = target.patch(operations);
        QCOMPARE(botStateOutcome([&] { parsed(bots, trading, tessary); }), message);
    }

    void accessors()
    {
        // Swaps the quick scalp draft for a semi-automatic one, so the snapshot holds one known
        // product without a draft and another that is saved but not selected.
        _service->drafts.remove("orvane-quick-scalp");
        _service->drafts["orvane-semi-auto"] = {{"revision", 4}, {"symbol", "XAUUSD"}, {"timeframe", "M5"}, {"settings", Json::object()}};
        _service->profileIds["orvane-semi-auto"] = BotSuiteService::createdId;
        const BotSuiteSnapshot state = parsed();
        QCOMPARE(state->engineId(), QString::fromLatin1(BotSuiteService::engineId));
        QCOMPARE(state->generation(), QStringLiteral("gen-7"));
        QCOMPARE(state->selected(), QStringLiteral("velk-trade-engine"));
        QVERIFY(!state->saved(QStringLiteral("orvane-quick-scalp")));
        // Asking for the revision of an unsaved product is no error and gives 0, the number that a
        // first save sends.
        QCOMPARE(state->revision(QStringLiteral("orvane-quick-scalp")), 0);
        QCOMPARE(state->revision(QStringLiteral("orvane-semi-auto")), 4);
        QVERIFY(state->matches(QStringLiteral("velk-trade-engine")));
        // Being saved at revision 4 is not enough for a match, because the engine is the selected
        // product.
        QVERIFY(!state->matches(QStringLiteral("orvane-semi-auto")));
        // Tessary reads the engine's profile.
        QCOMPARE(state->revision(QStringLiteral("tessary")), 3);
        QCOMPARE(state->profile(QStringLiteral("tessary")).at("id"), Json(BotSuiteService::engineId));
        QVERIFY(!state->blocker(*_clock));

        _service->selected = "tessary";
        QVERIFY(parsed()->matches(QStringLiteral("tessary")));
        // The applied command names revision 2, while Tessary is judged by the engine's draft at
        // revision 3. The match is lost although the right product is selected.
        _service->command = {{"product", "tessary"}, {"profileId", BotSuiteService::engineId}, {"revision", 2}, {"status", "applied"}};
        QVERIFY(!parsed()->matches(QStringLiteral("tessary")));
    }

    void blockers_data()
    {
        // Each patch leaves replies that still parse, so the state exists but may not be changed.
        // Unlike in parseRows(), an empty text here means that nothing stands in the way.
        QTest::addColumn<QString>("read");
        QTest::addColumn<Json>("operations");
        QTest::addColumn<QString>("blocker");
        const Json none = Json::array();
        const QString outstanding = QStringLiteral("Resolve the outstanding broker request before switching.");
        QTest::newRow("none; a stopped basket does not block") << "bots" << none << QString();
        // A missing flag is not taken as off: it blocks with the same text as a blocked Tessary.
        QTest::newRow("Tessary without enabled")
            << "tessary" << Json::array({{{"op", "remove"}, {"path", "/enabled"}}})
            << "Pause Tessary and resolve its outstanding result first.";
        QTest::newRow("Tessary blocked") << "tessary" << botStateReplace("/blocked", true)
                                         << "Pause Tessary and resolve its outstanding result first.";
        QTest::newRow("automation running") << "bots" << botStateReplace("/licenses/0/remote/suite/mode", "running")
                                            << "Keep automatic trading paused before changing this pilot.";
        QTest::newRow("acknowledgement pending") << "bots" << botStateReplace("/licenses/0/remote/suite/pending", true)
                                                 << "Follow the existing settings or selection acknowledgement.";
        // Status and reason both go into the sentence. In the next row there is no reason, so the
        // place after the colon stays empty, and the blocker stands all the same.
        QTest::newRow("command failed with a reason")
            << "bots"
            << Json::array({{{"op", "replace"}, {"path", "/licenses/0/remote/suite/command/status"}, {"value", "failed"}},
                            {{"op", "add"}, {"path", "/licenses/0/remote/suite/command/reason"}, {"value", "MT5 refused"}}})
            << "The previous command was failed: MT5 refused. Refresh its result before another change.";
        QTest::newRow("command rejected without a reason")
            << "bots" << botStateReplace("/licenses/0/remote/suite/command/status", "rejected")
            << "The previous command was rejected: . Refresh its result before another change.";
        QTest::newRow("suite unhealthy") << "bots" << botStateReplace("/licenses/0/remote/suite/healthy", false)
                                         << "Wait for a healthy, connected native Bot suite.";
        // The API tests meet this text too, when the book is still incomplete after the last
        // repeated read.
        QTest::newRow("book incomplete") << "trading" << botStateReplace("/positionControls", 0)
                                         << "Waiting for the complete native account book.";
        // One pending order is enough; the patch adds no open position.
        QTest::newRow("a pending order")
            << "trading" << botStateReplace("/pendingOrders", Json::array({{{"ticket", 1}}}))
            << "This account has positions or pending orders. No settings or switch will be sent.";
        // An unknown result counts as outstanding, not as settled, and leads to the same text as a
        // basket that is still running.
        QTest::newRow("history unknown") << "trading" << botStateReplace("/history/0/status", "unknown") << outstanding;
        QTest::newRow("basket running") << "trading" << botStateReplace("/baskets/0/status", "running") << outstanding;
        QTest::newRow("risk manager unknown") << "trading" << botStateReplace("/riskManager/status/unknown", true)
                                              << "Verify that the separate Risk Manager is off.";
        // Here a missing status lets the change through, while a status marked unknown blocks it.
        // That is the opposite of Tessary's missing flag, so the two cannot share one rule.
        QTest::newRow("risk manager without status passes")
            << "trading" << Json::array({{{"op", "remove"}, {"path", "/riskManager/status"}}}) << QString();
    }

    void blockers()
    {
        QFETCH(QString, read);
        QFETCH(Json, operations);
        QFETCH(QString, blocker);
        Json bots = _service->bots(now());
        Json trading = _service->trading(now());
        Json tessary = BotSuiteService::tessary();
        Json& target = read == u"bots" ? bots : read == u"trading" ? trading : tessary;
        target = target.patch(operations);
        // The parse has to succeed for the blocker to be compared at all; an exception from it
        // would fail the row.
        QCOMPARE(parsed(bots, trading, tessary)->blocker(*_clock).value_or(QString()), blocker);
    }

    void freshnessRunsOnTheMonotonicClock()
    {
        const BotSuiteSnapshot state = parsed();
        // A snapshot is fresh for less than 25,000 ms: it still is at 24,999, and one more
        // millisecond ends it.
        _device->advance(24'999);
        QVERIFY(state->fresh(*_clock));
        _device->advance(1);
        QCOMPARE(state->blocker(*_clock).value_or(QString()),
                 QStringLiteral("Refresh the connector status before continuing."));

        // The connector reported 40 s before the snapshot; with the wall clock
        // set back 60 s that report looks recent, yet the snapshot is 25 s old.
        Json bots = _service->bots(now());
        bots["licenses"][0]["remote"]["suite"]["lastSeen"] = now() - 40'000;
        // The old report does not stop the parse, whose 30 s limit applies to the time stamped on
        // the reply.
        const BotSuiteSnapshot older = parsed(bots, _service->trading(now()), BotSuiteService::tessary());
        // With T as the time of the snapshot, the wall clock goes back to T - 60 s and then on to
        // T - 35 s, only 5 s after the report at T - 40 s. Judged by wall time the state would
        // pass, but 25 s have really gone by since the snapshot.
        _device->setNowMillis(now() - 60'000);
        _device->advance(25'000);
        QVERIFY(!older->fresh(*_clock));
        QCOMPARE(older->blocker(*_clock).value_or(QString()),
                 QStringLiteral("Refresh the connector status before continuing."));
    }

    void stableText()
    {
        Json first = Json::object();
        // The keys go in as b, then a, and y before x inside the array. The stable text sorts them
        // on every level, yet keeps the order of array elements, because there the order is part
        // of the value.
        first["b"] = 1;
        first["a"] = Json::array({Json{{"y", 2}, {"x", nullptr}}, 3});
        Json second = Json::object();
        second["a"] = Json::array({Json{{"x", nullptr}, {"y", 2}}, 3});
        second["b"] = 1;
        QCOMPARE(velk::app::stableJson(first), QStringLiteral(R"({"a":[{"x":null,"y":2},3],"b":1})"));
        QCOMPARE(velk::app::stableJson(first), velk::app::stableJson(second));
        QVERIFY(velk::app::stableJson(Json::array({1, 2})) != velk::app::stableJson(Json::array({2, 1})));
        // The two are equal as numbers, but the text keeps whole and real apart, so a change of
        // type does not go unnoticed.
        QVERIFY(velk::app::stableJson(Json(5)) != velk::app::stableJson(Json(5.0)));
        QCOMPARE(velk::app::stableJson(Json()), QStringLiteral("null"));
        // UTF-16 order: a character above U+FFFF (a surrogate pair) sorts before U+FF61.
        Json wide = Json::object();
        // By UTF-8 bytes this key would come first, since EF is below F0. In UTF-16 the other key
        // starts with the surrogate D83D, which is below FF61, so the order turns round.
        wide["\xEF\xBD\xA1"] = 1;
        wide["\xF0\x9F\x98\x80"] = 2;
        QVERIFY(velk::app::stableJson(wide).startsWith(QStringLiteral("{\"") + QString::fromUtf8("\xF0\x9F\x98\x80")));
        // A key after a byte-order mark is another key: a service draft that
        // adds one differs from the reviewed settings.
        const Json reviewed = velk::models::decodeJson(R"({"SL_Value":50})");
        const Json drafted = velk::models::decodeJson(R"({"SL_Value":50,"\ufeffSL_Value":500})");
        // Two entries show that sorting has not merged the keys, although they look the same in
        // print.
        QCOMPARE(velk::app::sortedJson(drafted).size(), std::size_t(2));
        QVERIFY(velk::app::stableJson(drafted) != velk::app::stableJson(reviewed));
    }

    void bundledSchemaAndABadAsset()
    {
        const BotSettingsSchema schema = velk::testing::awaitTask(BotSettingsSchema::load());
        QStringList names;
        for (const Json& field : schema.fields(QStringLiteral("orvane-quick-scalp"))) {
            names << QString::fromStdString(field.at("name").get<std::string>());
        }
        // The tests of whole sets below rely on these names. QVERIFY2 puts the missing one into
        // the failure message.
        for (const char* name : {"EnableBasketSL", "AutoCloseAtSL", "GridMagicNumber", "MagicNumber", "SL_Mode", "SL_Value"}) {
            QVERIFY2(names.contains(QLatin1String(name)), name);
        }
        // The bundled defaults are valid settings of both bots, and the
        // engine is seeded from the quick scalp lists.
        for (const char* product : {"orvane-quick-scalp", "orvane-semi-auto", "velk-trade-engine"}) {
            const QString id = QString::fromLatin1(product);
            // A null draft makes values() return the defaults, which then go through the same
            // parse as settings that a user has changed.
            QVERIFY2(botStateOutcome([&] { schema.parse(id, schema.values(id, Json())); }) == botStatePassed, product);
        }
        QVERIFY(schema.fields(QStringLiteral("orvane-semi-auto")).size() != schema.fields(QStringLiteral("tessary")).size());

        // The first text is JSON of the wrong shape, the second is no JSON at all. Both have to
        // end in a failure with empty text, since an exception of another type would get past
        // botStateOutcome().
        for (const QByteArray& bad : {QByteArray("[1, 2]"), QByteArray("{not json")}) {
            QCOMPARE(botStateOutcome([&] { velk::testing::awaitTask(BotSettingsSchema::load([bad] { return bad; })); }),
                     QString());
        }
    }

    void validateRows_data()
    {
        // An empty message means that the value is accepted. Most numbers are given as text, and
        // validation has to read them.
        QTest::addColumn<Json>("field");
        QTest::addColumn<Json>("value");
        QTest::addColumn<QString>("message");
        const QString whole = QStringLiteral("Enter a whole number.");
        // The bound belongs to the range, so 5 passes and 6 does not. The side without a bound is
        // shown as any in the message.
        QTest::newRow("real above its only max") << botStateField("double", {{"max", 5}}) << Json("6") << "Range: any to 5.";
        QTest::newRow("real at its max") << botStateField("double", {{"max", 5}}) << Json("5") << QString();
        QTest::newRow("real not a number") << botStateField("double") << Json("abc") << "Enter a number.";
        QTest::newRow("bool given text") << botStateField("bool") << Json("yes") << "Choose on or off.";
        QTest::newRow("bool") << botStateField("bool") << Json(false) << QString();
        QTest::newRow("int 12") << botStateField("int") << Json("12") << QString();
        QTest::newRow("int 12.5") << botStateField("int") << Json("12.5") << whole;
        QTest::newRow("int empty") << botStateField("int") << Json("") << whole;
        // Whole is judged by value, not by spelling: 5.0 has no fraction and passes, while 12.5
        // fails.
        QTest::newRow("int 5.0") << botStateField("int") << Json("5.0") << QString();
        // Some number parsers accept this word, so it takes a check of its own to keep it out of a
        // whole-number field.
        QTest::newRow("int infinity") << botStateField("int") << Json("Infinity") << whole;
        QTest::newRow("int below its only min") << botStateField("int", {{"min", 10}}) << Json("7") << "Range: 10 to any.";
        // A typed number is accepted as well as text, since saved drafts hold typed values.
        QTest::newRow("int as a number") << botStateField("int", {{"min", 1}, {"max", 3}}) << Json(2) << QString();
        QTest::newRow("string of 81") << botStateField("string") << Json(std::string(81, '1')) << "Enter a valid session time.";
        QTest::newRow("string with a line feed") << botStateField("string") << Json("08:00\n") << "Enter a valid session time.";
        QTest::newRow("string") << botStateField("string") << Json("08:00") << QString();
        const QString session = QStringLiteral("Enter a valid session time.");
        // A string field takes text only. Nothing else is converted, not even a number such as
        // 800.
        QTest::newRow("string given an object") << botStateField("string") << Json{{"from", "08:00"}} << session;
        QTest::newRow("string given a list") << botStateField("string") << Json::array({"08:00"}) << session;
        QTest::newRow("string given a boolean") << botStateField("string") << Json(true) << session;
        QTest::newRow("string given a number") << botStateField("string") << Json(800) << session;
    }

    void validateRows()
    {
        QFETCH(Json, field);
        QFETCH(Json, value);
        QFETCH(QString, message);
        QCOMPARE(BotSettingsSchema::validate(field, value).value_or(QString()), message);
    }

    void quickScalpRules_data()
    {
        // The changes are laid over the bundled defaults, so a row names only the settings that
        // matter to its rule.
        QTest::addColumn<Json>("changes");
        QTest::addColumn<QString>("message");
        QTest::newRow("defaults") << Json::object() << botStatePassed;
        // Given as text, it still clashes with the default MagicNumber 240101, so the two are
        // compared after they have been read as numbers.
        QTest::newRow("equal magic numbers") << Json{{"GridMagicNumber", "240101"}}
                                             << "Grid and managed-position magic numbers must differ.";
        QTest::newRow("basket stop loss off") << Json{{"AutoCloseAtSL", false}}
                                              << "Automatic basket stop loss must remain on.";
        // The limit depends on the mode. In mode 3 the value is a percentage, where 100 passes and
        // 101 does not; in mode 2 it counts points, so 250 is allowed.
        QTest::newRow("percent stop 100") << Json{{"SL_Mode", "3"}, {"SL_Value", "100"}} << botStatePassed;
        QTest::newRow("percent stop 101") << Json{{"SL_Mode", "3"}, {"SL_Value", "101"}}
                                          << "Basket stop loss is limited to 100% of balance.";
        QTest::newRow("points stop 250") << Json{{"SL_Mode", "2"}, {"SL_Value", "250"}} << botStatePassed;
        // A fault of a single field is reported with the field's label in front. The rules across
        // several fields above have messages that stand alone.
        QTest::newRow("a field's own message") << Json{{"MaxGridOrders", "2.5"}}
                                               << "Maximum grid orders: Enter a whole number.";
    }

    void quickScalpRules()
    {
        QFETCH(Json, changes);
        QFETCH(QString, message);
        const BotSettingsSchema schema = velk::testing::awaitTask(BotSettingsSchema::load());
        const QString product = QStringLiteral("orvane-quick-scalp");
        Json values = schema.values(product, Json());
        // Overwrites by key and keeps the other defaults, so parse() receives a full set of
        // settings.
        values.update(changes);
        Json typed;
        QCOMPARE(botStateOutcome([&] { typed = schema.parse(product, values); }), message);
        // After a refusal typed is still null, and looking up a key in it would throw. After a
        // pass, SL_Mode entered as the text 3 has become an integer, and the equal sizes show that
        // no field was lost or added.
        if (message == botStatePassed) {
            QVERIFY(typed.at("SL_Mode").is_number_integer());
            QVERIFY(typed.at("EnableBasketSL").is_boolean());
            QCOMPARE(typed.size(), schema.fields(product).size());
        }
    }

    void aNewerFieldIsRefused()
    {
        const BotSettingsSchema schema = velk::testing::awaitTask(BotSettingsSchema::load());
        // FutureInput is not in the schema. The whole draft is refused, because opening it without
        // that setting would drop the setting unseen at the next save.
        const Json draft = {{"revision", 2}, {"settings", {{"MagicNumber", 7}, {"FutureInput", true}}}};
        QCOMPARE(botStateOutcome([&] { schema.values(QStringLiteral("orvane-quick-scalp"), draft); }),
                 velk::app::botSettingsNewerField);
        // The opposite case is fine: a draft may hold fewer settings than the schema has, and its
        // saved 7 takes the place of the default.
        const Json known = {{"revision", 2}, {"settings", {{"MagicNumber", 7}}}};
        QCOMPARE(schema.values(QStringLiteral("orvane-quick-scalp"), known).at("MagicNumber"), Json(7));
    }
};

VELK_TEST_MAIN(BotSuiteStateTest)
#include "test_bot_suite_state.moc"
