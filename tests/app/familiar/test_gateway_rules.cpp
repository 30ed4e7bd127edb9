/*
 * Tables of requests and the rule that must admit each of them, with none for a refusal. A row
 * gives method, path, body and flags; evaluate() fills in the body's placeholders, decodes it,
 * builds the input for gatewayBodyRule and returns its answer, which the test function compares
 * with the row. The rules are called directly, without a store or a service. Rows often come in
 * groups that differ in one detail, so a changed result points at the condition that moved. The
 * account, member and picture host in use are fixed, and bodies refer to them.
 */
#include "app/accounts/account_api.h"
#include "app/familiar/gateway_rules.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"

#include <QtTest>

using velk::Json;
using velk::app::GatewayBodyInput;
using velk::app::GatewayBodyRule;
using velk::app::VelkAccount;

// Lets the enum travel through the QVariant in which Qt Test keeps a column's value, for addColumn
// and QFETCH.
Q_DECLARE_METATYPE(GatewayBodyRule)

namespace {

// Serves both as the member passed to the rules and as the text for $ME, so a body with $ME names
// the member who is asking.
const QString memberId = QStringLiteral("member_0001");
// The one host that the picture rows may load from. The refused row uses a name that differs in
// its ending.
const QStringList gifHosts{QStringLiteral("gifs.example.net")};

// Placeholders of the body texts below.
QByteArray filled(QByteArray body)
{
    // The order counts: $UUID2 has to be replaced before $UUID, or "$UUID2" would become the first
    // id followed by a 2. The first id is in capitals and the second in small letters, so rows
    // that use both cover either case.
    const QList<std::pair<QByteArray, QByteArray>> values{
        {"$UUID2", "0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"$UUID", "7D444840-9DC0-11D1-B245-5FFDCE74FAD2"},
        {"$ACC", "acc-1"},
        {"$LOGIN", "51234567"},
        {"$SERVER", "Velk-Live"},
        {"$BROKER", "Velk Markets"},
        {"$ME", memberId.toUtf8()},
        {"$PIC60", QByteArray(60, 'A')},
        {"$PIC59", QByteArray(59, 'A')},
        {"$PW128", QByteArray(128, 'p')},
        {"$PW129", QByteArray(129, 'p')},
        {"$S101", QByteArray(101, 's')},
        {"$R6000", QByteArray(6000, 'r')},
        {"$R6001", QByteArray(6001, 'r')},
        {"$T4096", QByteArray(4096, 't')},
        {"$T4097", QByteArray(4097, 't')},
        {"$SYM21", QByteArray(21, 'X')},
    };
    // One pass per name over the whole body. The values contain no dollar sign, so an inserted
    // text is not changed by a later pass.
    for (const auto& [name, value] : values) {
        body.replace(name, value);
    }
    return body;
}

} // namespace

// The three table functions share row(), columns() and evaluate(), so a new request needs just a
// row. A new condition that is not part of the body needs a flag and its place in evaluate().
class GatewayRulesTest : public QObject {
    Q_OBJECT

    static void row(const char* name, const char* method, const char* path, const char* body, GatewayBodyRule rule,
                    const char* flags = "")
    {
        // The values go in by position and must follow the order set in columns(): method, path,
        // body, rule, flags.
        QTest::newRow(name) << QByteArray(method) << QString::fromLatin1(path) << QByteArray(body) << rule
                            << QByteArray(flags);
    }

    // Every row names the request, its body and the rule that must admit it
    // (none: refused). Flags: "query" (the URL has a query), "foreign" (the
    // Origin header is not the service's), "enrol" (enrolment-only gateway),
    // "noAccount", "unapproved".
    static void columns()
    {
        // Called first in each table function, since Qt Test needs the columns before the first
        // row.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<GatewayBodyRule>("rule");
        QTest::addColumn<QByteArray>("flags");
    }

    // QFETCH reads from the row being run, so this works from a static helper as long as a
    // data-driven test calls it.
    static GatewayBodyRule evaluate()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, flags);
        // The account matches $ACC, $LOGIN, $SERVER and $BROKER. It is approved unless the row
        // says otherwise.
        const VelkAccount account(QStringLiteral("acc-1"), QStringLiteral("51234567"), QStringLiteral("Velk-Live"),
                                  QStringLiteral("Velk Markets"), !flags.contains("unapproved"));
        const Json map = velk::models::decodeJson(filled(body));
        // Flags are looked for as words within one text, so a row could name several. "foreign" is
        // turned round, because the input says whether the origin is the service's own, and
        // "noAccount" passes a null pointer.
        const GatewayBodyInput input{method,
                                     path,
                                     flags.contains("query"),
                                     !flags.contains("foreign"),
                                     map,
                                     flags.contains("noAccount") ? nullptr : &account,
                                     memberId,
                                     flags.contains("enrol"),
                                     gifHosts};
        return velk::app::gatewayBodyRule(input);
    }

private Q_SLOTS:
    void accountAndBotRules_data()
    {
        using R = GatewayBodyRule;
        columns();
        // A complete, valid connect body with a password of the greatest admitted length. The rows
        // that reuse it change the circumstances and leave the body alone.
        const char* connect = R"({"action":"connect","broker":"$BROKER","login":"$LOGIN","server":"$SERVER","password":"$PW128","requestId":"$UUID","instrument":"XAUUSD","consent":true})";
        // The accepted case comes first. Without it the refusals below could all be due to a fault
        // in the body.
        row("connect, 128-character password", "POST", "/api/mt5", connect, R::mt5Connect);
        row("connect with a query", "POST", "/api/mt5", connect, R::none, "query");
        row("connect from another origin", "POST", "/api/mt5", connect, R::none, "foreign");
        // An enrolment-only gateway refuses the very body that the ordinary one admits.
        row("connect, enrolment only", "POST", "/api/mt5", connect, R::none, "enrol");
        row("connect, account not approved", "POST", "/api/mt5", connect, R::none, "unapproved");
        row("connect without account", "POST", "/api/mt5", connect, R::none, "noAccount");
        // The digits are those of the account, but the JSON type is a number. Connect wants the
        // login as text.
        row("connect, login as a number", "POST", "/api/mt5",
            R"({"action":"connect","broker":"$BROKER","login":51234567,"server":"$SERVER","password":"x","requestId":"$UUID","instrument":"XAUUSD","consent":true})",
            R::none);
        // One character more than the accepted row, which fixes the limit at 128.
        row("connect, 129-character password", "POST", "/api/mt5",
            R"({"action":"connect","broker":"$BROKER","login":"$LOGIN","server":"$SERVER","password":"$PW129","requestId":"$UUID","instrument":"XAUUSD","consent":true})",
            R::none);
        // The raw string keeps the backslash and the n, and JSON decoding turns them into a real
        // line feed inside the password.
        row("connect, password with a line feed", "POST", "/api/mt5",
            R"({"action":"connect","broker":"$BROKER","login":"$LOGIN","server":"$SERVER","password":"ab\ncd","requestId":"$UUID","instrument":"XAUUSD","consent":true})",
            R::none);
        // The body must hold exactly the known keys: a harmless extra one is enough for a refusal.
        row("connect with an extra key", "POST", "/api/mt5",
            R"({"action":"connect","broker":"$BROKER","login":"$LOGIN","server":"$SERVER","password":"x","requestId":"$UUID","instrument":"XAUUSD","consent":true,"note":1})",
            R::none);
        row("connect without consent", "POST", "/api/mt5",
            R"({"action":"connect","broker":"$BROKER","login":"$LOGIN","server":"$SERVER","password":"x","requestId":"$UUID","instrument":"XAUUSD"})",
            R::none);
        // Aims at pattern checks whose end anchor also matches before a final line feed: the id is
        // right up to that last character.
        row("connect, request id with a trailing line feed", "POST", "/api/mt5",
            R"({"action":"connect","broker":"$BROKER","login":"$LOGIN","server":"$SERVER","password":"x","requestId":"$UUID\n","instrument":"XAUUSD","consent":true})",
            R::none);
        // previousServer has to be the server the account is on, here Velk-Live, and the new name
        // has to differ from it.
        row("server change", "POST", "/api/mt5",
            R"({"action":"change_server","login":"$LOGIN","previousServer":"$SERVER","server":"Velk-Live2","confirm":true})",
            R::mt5ServerChange);
        row("server change to the same server", "POST", "/api/mt5",
            R"({"action":"change_server","login":"$LOGIN","previousServer":"$SERVER","server":"$SERVER","confirm":true})",
            R::none);
        // The new server differs as it should, so the length of 101 is what remains to be refused.
        row("server change to 101 characters", "POST", "/api/mt5",
            R"({"action":"change_server","login":"$LOGIN","previousServer":"$SERVER","server":"$S101","confirm":true})",
            R::none);

        // Same body as the next row but for the action: the engine may be selected, not started.
        row("suite start of the engine", "POST", "/api/bots/suite",
            R"({"id":"$UUID","profileId":"$UUID","product":"velk-trade-engine","revision":3,"action":"start","requestId":"$UUID2","confirm":true,"flatConfirmed":true})",
            R::none);
        row("suite select of the engine", "POST", "/api/bots/suite",
            R"({"id":"$UUID","profileId":"$UUID","product":"velk-trade-engine","revision":3,"action":"select","requestId":"$UUID2","confirm":true,"flatConfirmed":true})",
            R::botSuiteAction);
        // A suite action needs a revision above 0. Bot configuration further down accepts 0.
        row("suite select, revision 0", "POST", "/api/bots/suite",
            R"({"id":"$UUID","profileId":"$UUID","product":"velk-trade-engine","revision":0,"action":"select","requestId":"$UUID2","confirm":true,"flatConfirmed":true})",
            R::none);
        row("suite select without account", "POST", "/api/bots/suite",
            R"({"id":"$UUID","profileId":"$UUID","product":"tessary","revision":3,"action":"select","requestId":"$UUID2","confirm":true,"flatConfirmed":true})",
            R::none, "noAccount");
        // Asking for the review of a stop needs no confirm, while carrying out the confirmed stop
        // in the next row does.
        row("suite stop-review without confirm", "POST", "/api/bots/suite",
            R"({"id":"$UUID","profileId":"$UUID","product":"orvane-quick-scalp","revision":3,"action":"stop-review","requestId":"$UUID2"})",
            R::botSuiteAction);
        row("suite stop-confirm without confirm", "POST", "/api/bots/suite",
            R"({"id":"$UUID","profileId":"$UUID","product":"orvane-quick-scalp","revision":3,"action":"stop-confirm","requestId":"$UUID2"})",
            R::none);
        // For semi auto the same request must also name its scope. The quick-scalp body above
        // passes without one.
        row("suite stop-review of semi auto without scope", "POST", "/api/bots/suite",
            R"({"id":"$UUID","profileId":"$UUID","product":"orvane-semi-auto","revision":3,"action":"stop-review","requestId":"$UUID2"})",
            R::none);
        row("suite stop-review of semi auto with its scope", "POST", "/api/bots/suite",
            R"({"id":"$UUID","profileId":"$UUID","product":"orvane-semi-auto","revision":3,"action":"stop-review","requestId":"$UUID2","scope":"account-positions-after-pause"})",
            R::botSuiteAction);
        // Confirmed and otherwise well formed, so the plain stop is itself what semi auto does not
        // admit.
        row("suite stop of semi auto", "POST", "/api/bots/suite",
            R"({"id":"$UUID","profileId":"$UUID","product":"orvane-semi-auto","revision":3,"action":"stop","requestId":"$UUID2","confirm":true})",
            R::none);
        // A configuration belongs to the settings action. The next row sends the same object with
        // select and is refused.
        row("suite settings with a configuration", "POST", "/api/bots/suite",
            R"({"id":"$UUID","profileId":"$UUID","product":"tessary","revision":3,"action":"settings","requestId":"$UUID2","confirm":true,"flatConfirmed":true,"configuration":{}})",
            R::botSuiteAction);
        row("suite select carrying a configuration", "POST", "/api/bots/suite",
            R"({"id":"$UUID","profileId":"$UUID","product":"tessary","revision":3,"action":"select","requestId":"$UUID2","confirm":true,"flatConfirmed":true,"configuration":{}})",
            R::none);

        // Carries a number as product, which does not stop the rule from admitting it, and
        // revision 0, which is allowed here.
        const char* configure = R"({"accountId":"$ACC","botId":"orvane-semi-auto","product":7,"revision":0,"symbol":"XAUUSD","timeframe":"M5","settings":{},"action":"configure"})";
        row("bot configure, revision 0", "POST", "/api/bots", configure, R::botConfiguration);
        // Names acc-2 while the gateway is on acc-1: the account in the body has to be the shown
        // one.
        row("bot configure of another account", "POST", "/api/bots",
            R"({"accountId":"acc-2","botId":"orvane-semi-auto","revision":0,"symbol":"XAUUSD","timeframe":"M5","settings":{},"action":"configure"})",
            R::none);
        // exitsReviewed is refused with configure and accepted with configure-suite in the next
        // row, so the admitted keys depend on the action.
        row("bot configure with exitsReviewed", "POST", "/api/bots",
            R"({"accountId":"$ACC","botId":"orvane-semi-auto","revision":0,"symbol":"XAUUSD","timeframe":"M5","settings":{},"action":"configure","exitsReviewed":true})",
            R::none);
        row("bot configure-suite with exitsReviewed", "POST", "/api/bots",
            R"({"accountId":"$ACC","botId":"velk-trade-engine","revision":2,"symbol":"XAUUSD","timeframe":"M5","settings":{},"action":"configure-suite","requestId":"$UUID","exitsReviewed":true})",
            R::botConfiguration);
        // The counterpart of the row above it: configure-suite must bring a request id, which
        // plain configure does without.
        row("bot configure-suite without request id", "POST", "/api/bots",
            R"({"accountId":"$ACC","botId":"velk-trade-engine","revision":2,"symbol":"XAUUSD","timeframe":"M5","settings":{},"action":"configure-suite"})",
            R::none);
        // An empty preset object is enough. What counts is the product, and the engine in the next
        // row has no presets to save.
        row("preset save", "POST", "/api/bots/presets",
            R"({"product":"orvane-quick-scalp","preset":{},"revision":1,"confirm":true})", R::botPresetSave);
        row("preset save of the engine", "POST", "/api/bots/presets",
            R"({"product":"velk-trade-engine","preset":{},"revision":1,"confirm":true})", R::none);

        // Configure is the loose one of these actions: the login may be a number and confirm may
        // be any text. Pause refuses the same numeric login two rows on.
        row("tessary configure, login as a number", "POST", "/api/tessary",
            R"({"action":"configure","login":51234567,"server":"$SERVER","revision":4,"config":{},"confirm":"any"})",
            R::tessaryConfigure);
        // Pausing works from revision 0, whereas a retry with revision 0 is refused below.
        row("tessary pause, revision 0", "POST", "/api/tessary",
            R"({"action":"pause","login":"$LOGIN","server":"$SERVER","revision":0})", R::tessaryPause);
        row("tessary pause, login as a number", "POST", "/api/tessary",
            R"({"action":"pause","login":51234567,"server":"$SERVER","revision":0})", R::none);
        row("tessary retry, revision 0", "POST", "/api/tessary",
            R"({"action":"retry-confirmation","login":"$LOGIN","server":"$SERVER","revision":0})", R::none);
        // confirm may be false and strategyRevision may be 0 in a retry, so neither may be tested
        // simply for being truthy.
        row("tessary retry, confirm false", "POST", "/api/tessary",
            R"({"action":"retry-confirmation","login":"$LOGIN","server":"$SERVER","revision":1,"confirm":false,"strategyRevision":0})",
            R::tessaryConfirmationRetry);
        // The body looks like the others and is confirmed, yet starting is not among the admitted
        // actions.
        row("tessary start", "POST", "/api/tessary",
            R"({"action":"start","login":"$LOGIN","server":"$SERVER","revision":1,"confirm":true})", R::none);

        // Mixes the two shapes an account id may take, a UUID and a "primary-" name, and brings a
        // review and a password.
        row("replacement", "POST", "/api/accounts/replacement",
            R"({"ownerId":"$ME","oldAccountId":"$UUID","accountId":"primary-abc","serverId":"$UUID2","requestId":"$UUID","instrument":"XAUUSD","confirm":true,"review":"r","password":"pw"})",
            R::accountReplacement);
        // Both ids are well formed, so it is their being equal that leads to the refusal.
        row("replacement onto the same account", "POST", "/api/accounts/replacement",
            R"({"ownerId":"$ME","oldAccountId":"primary-abc","accountId":"primary-abc","serverId":"$UUID2","requestId":"$UUID","instrument":"XAUUSD","confirm":true,"review":"r","password":"pw"})",
            R::none);
        // The account need not be the shown one: acc-1 is current and another is removed. The
        // review has 6,000 characters, the most that is accepted.
        row("removal of another account", "POST", "/api/accounts/removal",
            R"({"ownerId":"$ME","accountId":"primary-other_1","requestId":"$UUID","confirm":true,"review":"$R6000"})",
            R::accountRemoval);
        row("removal, 6,001-character review", "POST", "/api/accounts/removal",
            R"({"ownerId":"$ME","accountId":"$UUID2","requestId":"$UUID","confirm":true,"review":"$R6001"})", R::none);
        // The owner must be the member asking. Another member's id is refused even with the rest
        // in order.
        row("removal for another member", "POST", "/api/accounts/removal",
            R"({"ownerId":"member_0002","accountId":"$UUID2","requestId":"$UUID","confirm":true,"review":"r"})",
            R::none);
        row("member deletion", "POST", "/api/account/deletion",
            R"({"action":"request","ownerId":"$ME","confirm":true,"acknowledgement":"DELETE","requestId":"$UUID"})",
            R::memberDeletionRequest);
        // The typed word is compared with its capitals: "delete" does not count as "DELETE".
        row("member deletion, lower-case acknowledgement", "POST", "/api/account/deletion",
            R"({"action":"request","ownerId":"$ME","confirm":true,"acknowledgement":"delete","requestId":"$UUID"})",
            R::none);
    }
    void accountAndBotRules()
    {
        // Fetched here because evaluate() reads the request's columns and leaves the expected rule
        // to the test.
        QFETCH(GatewayBodyRule, rule);
        QCOMPARE(evaluate(), rule);
    }

    void fundPushProfileAcademyRules_data()
    {
        using R = GatewayBodyRule;
        columns();
        // Amounts are in cents, and one cent is the least that an application may name: the row
        // with 0 is refused.
        row("apply", "POST", "/api/fund", R"({"action":"apply","phone":"1","telegram":"t","amountCents":1})", R::fund);
        row("apply with a query", "POST", "/api/fund",
            R"({"action":"apply","phone":"1","telegram":"t","amountCents":1})", R::none, "query");
        // The fund rules also insist on the exact set of keys.
        row("apply with an extra key", "POST", "/api/fund",
            R"({"action":"apply","phone":"1","telegram":"t","amountCents":1,"x":1})", R::none);
        row("apply without telegram", "POST", "/api/fund", R"({"action":"apply","phone":"1","amountCents":1})",
            R::none);
        row("apply of 0 cents", "POST", "/api/fund", R"({"action":"apply","phone":"1","telegram":"t","amountCents":0})",
            R::none);
        // Ten thousand million does not fit into 32 bits, so the amount has to be read as a 64-bit
        // number. One more, two rows on, is refused.
        row("apply of the largest amount", "POST", "/api/fund",
            R"({"action":"apply","phone":"1","telegram":"t","amountCents":10000000000})", R::fund);
        row("apply beyond the largest amount", "POST", "/api/fund",
            R"({"action":"apply","phone":"1","telegram":"t","amountCents":10000000001})", R::none);
        // Equal to 100 in value, but the decimal point makes it a floating-point number in JSON,
        // and the rule wants an integer.
        row("apply of a fractional amount", "POST", "/api/fund",
            R"({"action":"apply","phone":"1","telegram":"t","amountCents":100.0})", R::none);
        row("withdraw application", "POST", "/api/fund", R"({"action":"withdraw-application","id":"$UUID"})",
            R::fund);
        row("agree", "POST", "/api/fund", R"({"action":"agree","version":3,"agree":true})", R::fund);
        // The picture has exactly 60 characters, the shortest that passes. The deposit row with 59
        // shows the other side of the limit.
        row("bank", "POST", "/api/fund", R"({"action":"bank","name":"n","picture":"$PIC60"})", R::fund);
        // A first deposit may be as small as 5 cents, while an added one has to reach 100.
        row("first deposit", "POST", "/api/fund",
            R"({"action":"deposit","kind":"first","amountCents":5,"picture":"$PIC60"})", R::fund);
        row("first deposit, 59-character picture", "POST", "/api/fund",
            R"({"action":"deposit","kind":"first","amountCents":5,"picture":"$PIC59"})", R::none);
        // restart is present here, so the refusal is down to the 99 cents. The next row has the
        // 100 cents and lacks restart.
        row("added deposit of 99 cents", "POST", "/api/fund",
            R"({"action":"deposit","kind":"add","amountCents":99,"picture":"$PIC60","restart":true})", R::none);
        row("added deposit without restart", "POST", "/api/fund",
            R"({"action":"deposit","kind":"add","amountCents":100,"picture":"$PIC60"})", R::none);
        row("added deposit", "POST", "/api/fund",
            R"({"action":"deposit","kind":"add","amountCents":100,"picture":"$PIC60","restart":true})", R::fund);
        // Everything and an amount exclude each other: true stands without an amount, and false
        // comes with one.
        row("take out everything", "POST", "/api/fund", R"({"action":"take-out","everything":true})", R::fund);
        row("take out everything with an amount", "POST", "/api/fund",
            R"({"action":"take-out","everything":true,"amountCents":5})", R::none);
        row("take out an amount", "POST", "/api/fund", R"({"action":"take-out","everything":false,"amountCents":5})",
            R::fund);
        row("unknown fund action", "POST", "/api/fund", R"({"action":"close"})", R::none);

        // A token of 4,096 characters is the longest accepted, and the next row adds one more.
        row("push registration", "POST", "/api/activity/push",
            R"({"id":"$UUID","platform":"android","token":"$T4096"})", R::pushRegistration);
        row("push registration, 4,097-character token", "POST", "/api/activity/push",
            R"({"id":"$UUID","platform":"android","token":"$T4097"})", R::none);
        // The token is short and the id valid, which leaves the platform as the reason for the
        // refusal.
        row("push registration for the web", "POST", "/api/activity/push",
            R"({"id":"$UUID","platform":"web","token":"t"})", R::none);
        row("push deregistration", "DELETE", "/api/activity/push", R"({"id":"$UUID"})", R::pushDeregistration);
        // Works without an account, so a device can still be taken off when none is shown.
        row("push deregistration without account", "DELETE", "/api/activity/push", R"({"id":"$UUID"})",
            R::pushDeregistration, "noAccount");
        // Deregistration takes the id and nothing else, not even the token that registration
        // needs.
        row("push deregistration with a second key", "DELETE", "/api/activity/push",
            R"({"id":"$UUID","token":"t"})", R::none);

        // Name, bio and avatar may be empty texts, but their keys are sent all the same.
        row("profile", "POST", "/api/custom-velk",
            R"({"action":"profile","name":"","handle":"h","bio":"","avatar":"","links":["a","b"]})", R::publicProfile);
        // Each link is checked by itself: a list of the right shape with a number in it is
        // refused.
        row("profile with a link that is not text", "POST", "/api/custom-velk",
            R"({"action":"profile","name":"","handle":"h","bio":"","avatar":"","links":[1]})", R::none);
        row("profile image", "POST", "/api/custom-velk",
            R"({"action":"profile-image","kind":"cover","data":"d","publicConsent":true})", R::publicProfile);
        // Consent to publishing has to be stated. Leaving the key out counts as a no.
        row("profile image without consent", "POST", "/api/custom-velk",
            R"({"action":"profile-image","kind":"cover","data":"d"})", R::none);

        // The last page that is accepted. Page 0 and page 14,401 are the nearest refused values on
        // either side.
        row("academy page 14,400", "POST", "/api/academy", R"({"action":"progress","book":"$UUID","page":14400})",
            R::academyProgress);
        row("academy page 0", "POST", "/api/academy", R"({"action":"progress","book":"$UUID","page":0})", R::none);
        row("academy page 14,401", "POST", "/api/academy", R"({"action":"progress","book":"$UUID","page":14401})",
            R::none);
        row("academy with a query", "POST", "/api/academy", R"({"action":"progress","book":"$UUID","page":1})",
            R::none, "query");
    }
    void fundPushProfileAcademyRules()
    {
        QFETCH(GatewayBodyRule, rule);
        QCOMPARE(evaluate(), rule);
    }

    void chatAndFeedRules_data()
    {
        using R = GatewayBodyRule;
        columns();
        // Chat is judged by its action, and unknown keys such as "anything" may pass, unlike in
        // the fund and connect bodies.
        row("chat send", "POST", "/api/chat", R"({"action":"send","text":"hi","anything":1})", R::chat);
        // Naming an account is refused even though it is the shown one: no account id goes out
        // with a chat message.
        row("chat send naming an account", "POST", "/api/chat", R"({"action":"send","accountId":"$ACC"})", R::none);
        row("chat unknown action", "POST", "/api/chat", R"({"action":"wipe"})", R::none);
        row("chat media begin", "POST", "/api/chat/media", R"({"action":"begin","kind":"image"})", R::chatMedia);
        // Here "size" may come along in the begin step, and no mime type is needed for a post
        // image.
        row("feed media begin of a post image", "POST", "/api/quenzar-feed/media",
            R"({"action":"begin","use":"post","kind":"image","size":3})", R::feedMedia);
        row("feed media begin of a reply voice", "POST", "/api/quenzar-feed/media",
            R"({"action":"begin","use":"reply","kind":"voice"})", R::feedMedia);
        // A reply may bring a GIF but no photo: the same request with image/jpeg is refused two
        // rows on.
        row("feed media begin of a reply GIF", "POST", "/api/quenzar-feed/media",
            R"({"action":"begin","use":"reply","kind":"image","mime":"image/gif"})", R::feedMedia);
        // The GIF alone was accepted, so the thumbnail is what turns this into a refusal.
        row("feed media begin of a reply GIF with a thumbnail", "POST", "/api/quenzar-feed/media",
            R"({"action":"begin","use":"reply","kind":"image","mime":"image/gif","thumb":true})", R::none);
        row("feed media begin of a reply photo", "POST", "/api/quenzar-feed/media",
            R"({"action":"begin","use":"reply","kind":"image","mime":"image/jpeg"})", R::none);
        row("feed media complete", "POST", "/api/quenzar-feed/media",
            R"({"action":"complete","upload":"u","parts":[]})", R::feedMedia);
        // parts is missing as well, but the unknown key is the point: the complete step admits a
        // fixed set.
        row("feed media complete with an extra key", "POST", "/api/quenzar-feed/media",
            R"({"action":"complete","upload":"u","x":1})", R::none);
        row("feed media naming an account", "POST", "/api/quenzar-feed/media",
            R"({"action":"complete","upload":"u","accountId":"$ACC"})", R::none);

        // Four different media are the most a post may carry. Five are refused, and so is a
        // repeated one.
        row("post", "POST", "/api/quenzar-feed", R"({"action":"post","text":"t","media":["a","b","c","d"]})", R::feed);
        row("post with a query", "POST", "/api/quenzar-feed", R"({"action":"post","text":"t"})", R::none, "query");
        row("post naming an account", "POST", "/api/quenzar-feed", R"({"action":"post","accountId":"$ACC"})",
            R::none);
        row("post with five media", "POST", "/api/quenzar-feed",
            R"({"action":"post","media":["a","b","c","d","e"]})", R::none);
        row("post with the same media twice", "POST", "/api/quenzar-feed", R"({"action":"post","media":["a","a"]})",
            R::none);
        // Media belongs to writing something: a like has a post to point at and nothing to attach.
        row("like carrying media", "POST", "/api/quenzar-feed", R"({"action":"like","postId":"p","media":["a"]})",
            R::none);
        // A comment takes its media as a single text, as the next row shows, and not as a list,
        // even one with a single item.
        row("comment with a one-item media list", "POST", "/api/quenzar-feed", R"({"action":"comment","media":["a"]})",
            R::none);
        row("comment with a media key", "POST", "/api/quenzar-feed", R"({"action":"comment","media":"a"})", R::feed);
        // The trade names the shown account, its ticket is text and showAmount is false, which is
        // a valid value and not a missing one.
        row("post with a trade", "POST", "/api/quenzar-feed",
            R"({"action":"post","trade":{"accountId":"$ACC","ticket":"42","showAmount":false},"quoteOf":"$UUID"})",
            R::feed);
        row("post with a trade of another account", "POST", "/api/quenzar-feed",
            R"({"action":"post","trade":{"accountId":"acc-2","ticket":"42"}})", R::none);
        // Either card is accepted alone, here they come together. A post can show one of them.
        row("post with a trade and a profit card", "POST", "/api/quenzar-feed",
            R"({"action":"post","trade":{"accountId":"$ACC","ticket":"42"},"pnl":{"accountId":"$ACC","period":"day"}})",
            R::none);
        row("post with a profit card", "POST", "/api/quenzar-feed",
            R"({"action":"post","pnl":{"accountId":"$ACC","period":"month","showAmount":true}})", R::feed);
        // The trade itself is good, as the post above shows, but a comment may not carry one.
        row("comment with a trade", "POST", "/api/quenzar-feed",
            R"({"action":"comment","trade":{"accountId":"$ACC","ticket":"42"}})", R::none);
        row("post mentioning members", "POST", "/api/quenzar-feed",
            R"({"action":"post","mentions":["trader_1","trader_2"]})", R::feed);
        // $ME becomes the asking member's id, and members cannot mention themselves.
        row("post mentioning the member", "POST", "/api/quenzar-feed", R"({"action":"post","mentions":["$ME"]})",
            R::none);
        row("post mentioning a member twice", "POST", "/api/quenzar-feed",
            R"({"action":"post","mentions":["trader_1","trader_1"]})", R::none);
        // Six different names, so no repetition is involved and the number alone is too high.
        row("post mentioning six members", "POST", "/api/quenzar-feed",
            R"({"action":"post","mentions":["trader_1","trader_2","trader_3","trader_4","trader_5","trader_6"]})",
            R::none);
        // traderId is a key for actions aimed at a trader, such as follow and block in the next
        // rows, and is refused with a like.
        row("like naming a trader", "POST", "/api/quenzar-feed", R"({"action":"like","traderId":"trader_1"})",
            R::none);
        row("follow", "POST", "/api/quenzar-feed", R"({"action":"follow","traderId":"trader_1"})", R::feed);
        row("block a trader", "POST", "/api/quenzar-feed", R"({"action":"block","traderId":"trader_1"})", R::feed);
        // The same request is accepted for trader_1, so the member's own id is the reason.
        row("follow oneself", "POST", "/api/quenzar-feed", R"({"action":"follow","traderId":"$ME"})", R::none);
        row("repost", "POST", "/api/quenzar-feed", R"({"action":"repost","postId":"$UUID","reposted":true})",
            R::feed);
        // Blanks around the text are fine as long as something else is in it. Two blanks alone are
        // refused further down.
        row("text story", "POST", "/api/quenzar-feed",
            R"({"action":"story","id":"$UUID","kind":"text","text":" hi ","style":"ink","mood":"bull"})", R::feed);
        // A text story needs a style and a photo story must not have one, so the kind decides
        // which keys are allowed.
        row("text story without style", "POST", "/api/quenzar-feed",
            R"({"action":"story","id":"$UUID","kind":"text","text":"hi"})", R::none);
        row("blank text story", "POST", "/api/quenzar-feed",
            R"({"action":"story","id":"$UUID","kind":"text","text":"  ","style":"ink"})", R::none);
        row("photo story", "POST", "/api/quenzar-feed",
            R"({"action":"story","id":"$UUID","kind":"image","media":"k","symbol":"XAUUSD"})", R::feed);
        row("photo story with a style", "POST", "/api/quenzar-feed",
            R"({"action":"story","id":"$UUID","kind":"image","media":"k","style":"ink"})", R::none);
        // The photo story above passes with XAUUSD, which leaves the length of 21 characters as
        // the cause.
        row("story with a 21-character symbol", "POST", "/api/quenzar-feed",
            R"({"action":"story","id":"$UUID","kind":"image","media":"k","symbol":"$SYM21"})", R::none);
        // Ids of stories are sent as a list without repetition: the next row names the same story
        // twice.
        row("stories seen", "POST", "/api/quenzar-feed", R"({"action":"story-seen","stories":["$UUID","$UUID2"]})",
            R::feed);
        row("a story seen twice", "POST", "/api/quenzar-feed", R"({"action":"story-seen","stories":["$UUID","$UUID"]})",
            R::none);
        row("21 stories seen", "POST", "/api/quenzar-feed",
            R"({"action":"story-seen","stories":["$UUID","$UUID","$UUID","$UUID","$UUID","$UUID","$UUID","$UUID","$UUID","$UUID","$UUID","$UUID","$UUID","$UUID","$UUID","$UUID","$UUID","$UUID","$UUID","$UUID","$UUID2"]})",
            R::none);
        // on is false here, which takes the like back, so false must not be treated as absent.
        row("story like", "POST", "/api/quenzar-feed", R"({"action":"story-like","story":"$UUID","on":false})", R::feed);
        // The reason has to be one from a fixed list, and "boring" is not on it.
        row("story report for no listed reason", "POST", "/api/quenzar-feed",
            R"({"action":"story-report","story":"$UUID","reason":"boring"})", R::none);
        // Publishing names the account whose figures are shown. Hiding the card, below, works
        // without one and with an empty list of parts.
        row("card published for the account", "POST", "/api/quenzar-feed",
            R"({"action":"card-settings","published":true,"account":"$ACC","show":["pnl","curve"]})", R::feed);
        row("card published without account", "POST", "/api/quenzar-feed",
            R"({"action":"card-settings","published":true,"show":["pnl"]})", R::none);
        row("card hidden", "POST", "/api/quenzar-feed", R"({"action":"card-settings","published":false,"show":[]})",
            R::feed);
        // The card is hidden, so no account is needed and the repeated part is what is refused.
        row("card showing a part twice", "POST", "/api/quenzar-feed",
            R"({"action":"card-settings","published":false,"show":["pnl","pnl"]})", R::none);
        // The preview ends in .JPG, so endings are compared without regard to case. Both addresses
        // are on the host in gifHosts, and a height of 1 is enough.
        row("comment with a picture", "POST", "/api/quenzar-feed",
            R"({"action":"comment","gif":{"url":"https://gifs.example.net/a/b.gif","preview":"https://gifs.example.net/a/b.JPG","width":200,"height":1}})",
            R::feed);
        // Pictures of this kind belong to comments: a post with equally valid addresses and sizes
        // is refused.
        row("post with a picture", "POST", "/api/quenzar-feed",
            R"({"action":"post","gif":{"url":"https://gifs.example.net/a/b.gif","preview":"https://gifs.example.net/a/b.jpg","width":200,"height":1}})",
            R::none);
        // The preview is on the allowed host and the animation is not, so one good address does
        // not make up for the other.
        row("comment with a picture from another host", "POST", "/api/quenzar-feed",
            R"({"action":"comment","gif":{"url":"https://gifs.example.org/a/b.gif","preview":"https://gifs.example.net/a/b.jpg","width":200,"height":1}})",
            R::none);
        // The host is right, but the animation's address must end like a GIF. A .jpg is accepted
        // for the preview alone.
        row("comment with a still picture as animation", "POST", "/api/quenzar-feed",
            R"({"action":"comment","gif":{"url":"https://gifs.example.net/a/b.jpg","preview":"https://gifs.example.net/a/b.jpg","width":200,"height":1}})",
            R::none);
        // Sizes start at 1, as the height in the accepted row shows, and 0 is refused.
        row("comment with a picture of width 0", "POST", "/api/quenzar-feed",
            R"({"action":"comment","gif":{"url":"https://gifs.example.net/a/b.gif","preview":"https://gifs.example.net/a/b.jpg","width":0,"height":1}})",
            R::none);
    }
    void chatAndFeedRules()
    {
        // A mismatch is reported under the row's name, which is why the names say what is special
        // about the request.
        QFETCH(GatewayBodyRule, rule);
        QCOMPARE(evaluate(), rule);
    }
};

VELK_TEST_GUILESS_MAIN(GatewayRulesTest)
#include "test_gateway_rules.moc"
