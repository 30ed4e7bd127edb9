// The fund view read from replies decoded as the service's bytes arrive, and
// the action bodies checked against the session gateway's own fund rule.

#include "app/familiar/gateway_rules.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/core/private_fund/fund_records.h"

#include <QByteArray>

using velk::Json;
using velk::models::decodeJson;
using velk::models::encodeJson;
using namespace velk::workspace;

// Lets the table in bodies_data hold Json values, which QFETCH then takes back out by type.
Q_DECLARE_METATYPE(velk::Json)

static Json decoded(const char* text)
{
    return decodeJson(QByteArray(text));
}

// A picture the gateway accepts (base64 text of at least 60 characters).
static const QByteArray gatewayPicture = QByteArray(64, 'A') + "==";

// Runs a body through the gateway's rule as a POST to the fund path and accepts it when the fund
// rule is the one chosen. This ties the body builders to the gateway: a change on one side that
// the other does not follow fails the bodies test.
static bool gatewayAdmits(const Json& body)
{
    const QStringList noHosts;
    const velk::app::GatewayBodyInput input{"POST", u"/api/fund", false, true, body, nullptr, QString(), false,
                                            noHosts};
    return velk::app::gatewayBodyRule(input) == velk::app::GatewayBodyRule::fund;
}

// Covers both directions of the fund exchange. Reading goes through FundView::from, which is
// strict about the state and the contract it needs but lenient about single fields: a bad one
// becomes a default or is absent, and the view survives. Writing goes through the body builders,
// whose output is compared as exact text and then shown to the gateway rule.
class TestFundRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statesAndContracts_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("state"); // empty: no view
        QTest::newRow("disabled without state") << QByteArray(R"({"enabled": false})") << "off";
        // An enabled flag of false settles the state as "off", whatever state the reply also
        // names.
        QTest::newRow("disabled wins over active") << QByteArray(R"({"enabled": false, "state": "active"})") << "off";
        // Just the JSON value false disables the fund; the number 0 is ignored and the state
        // decides.
        QTest::newRow("enabled 0 is not false") << QByteArray(R"({"enabled": 0, "state": "locked"})") << "locked";
        QTest::newRow("locked needs no contract") << QByteArray(R"({"state": "locked"})") << "locked";
        // Without a contract there is no view for "terms", while "locked" above does without one.
        QTest::newRow("terms without contract") << QByteArray(R"({"state": "terms"})") << "";
        // A list does not count as a contract. An empty object does, as the last row shows,
        // because its fields have defaults.
        QTest::newRow("active with a list as contract") << QByteArray(R"({"state": "active", "contract": []})") << "";
        QTest::newRow("state of 5") << QByteArray(R"({"state": 5})") << "";
        QTest::newRow("unknown state") << QByteArray(R"({"state": "paused"})") << "";
        QTest::newRow("not an object") << QByteArray(R"([1, 2])") << "";
        QTest::newRow("ended with contract") << QByteArray(R"({"state": "ended", "contract": {}})") << "ended";
    }
    void statesAndContracts()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, state);
        const std::optional<FundView> view = FundView::from(decodeJson(reply));
        // An empty expected state means that no view may come back, so presence is checked before
        // the state is read.
        QCOMPARE(view.has_value(), !state.isEmpty());
        if (view)
            QCOMPARE(view->state, state);
    }

    void defaultsOfContractAndRules()
    {
        // The contract is empty and the rules are a list instead of an object, so the values below
        // are the built-in defaults for both.
        const std::optional<FundView> view = FundView::from(decoded(R"({"state":"ended","contract":{},"rules":[1]})"));
        // Guards the dereference on the next line: QVERIFY returns from the test if either is
        // absent.
        QVERIFY(view && view->contract);
        const FundContract& contract = *view->contract;
        QCOMPARE(contract.plannedCents, 0);
        QCOMPARE(contract.feeBps, 2000);
        QCOMPARE(contract.lossLimitBps, 1000);
        QCOMPARE(contract.lockMonths, 3);
        QCOMPARE(contract.noticeDays, 3);
        QCOMPARE(contract.minimumCents, 500000);
        QVERIFY(!contract.canTakeOut);
        // These fields have no default. They stay absent, so a value that was not sent can't be
        // mistaken for 0 or an empty text.
        QVERIFY(!contract.endsUnderCents && !contract.startedOn && !contract.lockUntil && !contract.bank);
        QVERIFY(!contract.termsAgreedAt && !contract.endedOn && !contract.endReason);
        QVERIFY(!contract.endedInvestedCents && !contract.endedBalanceCents);
        QCOMPARE(view->rules.minimumCents, 500000);
        // Ten billion does not fit in 32 bits, so amounts have to be carried as 64-bit integers
        // throughout.
        QCOMPARE(view->rules.maximumCents, 10'000'000'000);
        QCOMPARE(view->rules.lossLimitBps, 1000);
        QCOMPARE(view->rules.lockMonths, 3);
        QVERIFY(view->today.isEmpty() && !view->founder && view->refusalNote.isEmpty());
    }

    void integers_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("read");
        // The test passes -1 as the fallback, so rows expecting -1 are values that fundInt
        // refuses. The next row shows that negative numbers as such are accepted.
        QTest::newRow("integer") << QByteArray("7") << qint64(7);
        QTest::newRow("negative") << QByteArray("-12") << qint64(-12);
        // A number written with a decimal point is accepted when its fraction is zero. 7.5 is
        // refused further down, not rounded to 7 or 8.
        QTest::newRow("real without fraction") << QByteArray("7.0") << qint64(7);
        QTest::newRow("1250.0") << QByteArray("1250.0") << qint64(1250);
        QTest::newRow("fraction") << QByteArray("7.5") << qint64(-1);
        QTest::newRow("text") << QByteArray("\"7\"") << qint64(-1);
        // A boolean is not taken as 1.
        QTest::newRow("true") << QByteArray("true") << qint64(-1);
        QTest::newRow("null") << QByteArray("null") << qint64(-1);
        QTest::newRow("1e19 beyond the range") << QByteArray("1e19") << qint64(-1);
        QTest::newRow("1e300") << QByteArray("1e300") << qint64(-1);
        // 2^63 is one more than the largest qint64, and converting such a double to an integer is
        // undefined in C++, so the range must be checked before the cast. The next row, -2^63, is
        // exactly the smallest qint64 and must pass.
        QTest::newRow("2^63 as a real") << QByteArray("9223372036854775808.0") << qint64(-1);
        QTest::newRow("-2^63 as a real") << QByteArray("-9223372036854775808.0")
                                         << std::numeric_limits<qint64>::min();
        QTest::newRow("largest unsigned") << QByteArray("18446744073709551615") << qint64(-1);
        // Must not travel through a double on the way: it would round to 2^63 and fall out of
        // range.
        QTest::newRow("largest signed") << QByteArray("9223372036854775807") << std::numeric_limits<qint64>::max();
    }
    void integers()
    {
        QFETCH(QByteArray, value);
        QFETCH(qint64, read);
        QCOMPARE(fundInt(decodeJson(value), -1), read);
    }

    void optionalValues()
    {
        // One reply mixes null, empty, wrongly typed and incomplete values, to show which of them
        // count as absent and which turn into a default.
        const std::optional<FundView> view = FundView::from(decoded(R"({
            "state": "active",
            "contract": {"endsUnderCents": null, "lockUntil": "", "startedOn": "2024-03-01",
                         "endedBalanceCents": "9", "bank": {"name": "ABA"}},
            "withdrawal": {"id": "w", "amountCents": null},
            "pay": {"picture": "", "bankName": "ABA"},
            "founder": "", "lastRefusal": {"note": "Too early"}
        })"));
        QVERIFY(view && view->contract);
        // An explicit null counts as absent, the same as a field that was not sent.
        QVERIFY(!view->contract->endsUnderCents);
        QCOMPARE(view->contract->endedBalanceCents, std::optional<qint64>(0)); // a text is 0, not absent
        // An empty text counts as absent here, so code using the view need not test for it
        // separately.
        QVERIFY(!view->contract->lockUntil);
        QCOMPARE(view->contract->startedOn, std::optional<QString>(QStringLiteral("2024-03-01")));
        QVERIFY(!view->contract->bank); // no picture
        QVERIFY(!view->pay);            // empty picture
        QVERIFY(!view->founder);
        // A null amount leaves just the amount absent; the withdrawal around it is kept.
        QVERIFY(view->withdrawal && !view->withdrawal->amountCents);
        QCOMPARE(view->refusalNote, QStringLiteral("Too early"));

        // The rule for amounts also holds when a withdrawal is read on its own: text gives 0, not
        // 12 and not absent.
        const auto text = FundWithdrawal::from(decoded(R"({"amountCents": "12"})"));
        QCOMPARE(text->amountCents, std::optional<qint64>(0));
        // A value that is not an object gives no withdrawal at all, instead of one filled with
        // defaults.
        QVERIFY(!FundWithdrawal::from(decoded(R"("w")")));
    }

    void listsKeepOrderAndRejected()
    {
        // The deposits hold a stray number between two objects, and the nights are an object where
        // a list is expected.
        const char* reply = R"({"state": "deposit", "contract": {},
            "deposits": [{"id": "b", "status": "rejected", "amountCents": 12.5}, 3, {"id": "a"}],
            "payouts": [{"id": "p", "status": "paid"}, {"id": "q", "status": "due"}],
            "nights": {"date": "x"}})";
        std::optional<FundView> view = FundView::from(decoded(reply));
        QVERIFY(view);
        // The stray 3 is skipped and the two objects keep their order; sorting by id would put "a"
        // first.
        QCOMPARE(view->deposits.size(), std::size_t(2));
        QCOMPARE(view->deposits[0].id, QStringLiteral("b"));
        // 12.5 has a fraction, so it is refused as an integer and the amount falls back to 0.
        QCOMPARE(view->deposits[0].amountCents, 0);
        QCOMPARE(view->deposits[1].id, QStringLiteral("a"));
        QVERIFY(view->payouts[0].paid() && !view->payouts[1].paid());
        // An object in place of the list gives no nights and does not spoil the view.
        QVERIFY(view->nights.empty());
        QVERIFY(view->rejected() && view->rejected()->id == u"b");

        Json waiting = decoded(reply);
        // Adds a current deposit to the same reply. The rejected "b" is still in the list, but
        // rejected() now returns nothing, because the current deposit takes its place.
        waiting["deposit"] = decoded(R"({"id": "c"})");
        view = FundView::from(waiting);
        QVERIFY(view->deposit && !view->rejected());
    }

    void paragraphs_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("paragraphs");
        // A single line break stays inside its paragraph; a blank line is needed to start a new
        // one.
        QTest::newRow("one line break") << "A\nB" << QStringList{QStringLiteral("A\nB")};
        // A line holding just a tab still counts as blank, with Windows line ends too.
        QTest::newRow("blank line with tab") << "A\r\n\t\r\nB" << QStringList{QStringLiteral("A"), QStringLiteral("B")};
        // A run of three breaks makes one gap, not an empty paragraph between two texts.
        QTest::newRow("mixed breaks") << "One\r\n \r\nTwo\n\n\nThree" << QStringList{QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")};
        QTest::newRow("blanks only") << "  \n\n \t " << QStringList{};
        QTest::newRow("pieces trimmed") << "  A  \n\n  B " << QStringList{QStringLiteral("A"), QStringLiteral("B")};
    }
    void paragraphs()
    {
        QFETCH(QString, body);
        QFETCH(QStringList, paragraphs);
        // The extra parentheses keep the comma inside the braces from being read as a separator of
        // macro arguments.
        QCOMPARE((FundTerms{1, body}.paragraphs()), paragraphs);
    }

    void refillOnlyNights_data()
    {
        QTest::addColumn<QByteArray>("night");
        QTest::addColumn<bool>("refill");
        // A night counts as refill-only in two ways: zero amounts with a note containing
        // "Refills", matched by case, or a profit on which no fee was taken.
        QTest::newRow("zero with Refills note")
            << QByteArray(R"({"resultCents": 0, "feeCents": 0, "payoutCents": 0, "note": "Refills earlier loss"})")
            << true;
        QTest::newRow("zero with lower-case note")
            << QByteArray(R"({"resultCents": 0, "feeCents": 0, "payoutCents": 0, "note": "refills earlier loss"})")
            << false;
        // The fee is missing from this reply and reads as none, so a profit of 500 counts. With a
        // fee of 100 in the next row it does not.
        QTest::newRow("profit without fee") << QByteArray(R"({"resultCents": 500})") << true;
        QTest::newRow("profit with fee") << QByteArray(R"({"resultCents": 500, "feeCents": 100})") << false;
        // A loss has no fee either, but the result must be above zero for that way to apply.
        QTest::newRow("loss") << QByteArray(R"({"resultCents": -500})") << false;
    }
    void refillOnlyNights()
    {
        QFETCH(QByteArray, night);
        QFETCH(bool, refill);
        QCOMPARE(FundNight::from(decodeJson(night)).refillOnly(), refill);
    }

    void bodies_data()
    {
        QTest::addColumn<Json>("body");
        QTest::addColumn<QByteArray>("encoded");
        // The picture can be put between quotes unchanged, because base64 text holds no character
        // that JSON has to escape.
        const QByteArray picture = QByteArray("\"") + gatewayPicture + '"';
        // Blanks around the phone number and the telegram name are trimmed, while those inside the
        // number are kept.
        QTest::newRow("apply") << fundApplyBody(QStringLiteral(" +855 12 345 678 "), QStringLiteral("  @quenzar_01 "),
                                                500000)
                               << QByteArray(R"({"action":"apply","phone":"+855 12 345 678","telegram":"@quenzar_01",)"
                                             R"("amountCents":500000})");
        QTest::newRow("withdraw application")
            << fundWithdrawApplicationBody(QStringLiteral("123e4567-e89b-12d3-a456-426614174000"))
            << QByteArray(R"({"action":"withdraw-application","id":"123e4567-e89b-12d3-a456-426614174000"})");
        QTest::newRow("agree") << fundAgreeBody(4) << QByteArray(R"({"action":"agree","version":4,"agree":true})");
        QTest::newRow("first deposit") << fundFirstDepositBody(500000, gatewayPicture)
                                       << QByteArray(R"({"action":"deposit","kind":"first","amountCents":500000,"picture":)")
                + picture + '}';
        // Unlike a first deposit, an added one also carries "restart": true. 250050 shows that the
        // amount is not rounded to whole hundreds.
        QTest::newRow("add deposit") << fundAddDepositBody(250050, gatewayPicture)
                                     << QByteArray(R"({"action":"deposit","kind":"add","amountCents":250050,"picture":)") + picture
                + R"(,"restart":true})";
        QTest::newRow("bank") << fundBankBody(QStringLiteral("SOK DARA"), gatewayPicture)
                              << QByteArray(R"({"action":"bank","name":"SOK DARA","picture":)") + picture + '}';
        // When everything is taken the amount passed in, 1234, is left out of the body. The next
        // row, a part, sends it.
        QTest::newRow("take everything") << fundTakeOutBody(true, 1234)
                                         << QByteArray(R"({"action":"take-out","everything":true})");
        QTest::newRow("take a part") << fundTakeOutBody(false, 1234)
                                     << QByteArray(R"({"action":"take-out","everything":false,"amountCents":1234})");
        QTest::newRow("cancel take-out")
            << fundTakeOutCancelBody(QStringLiteral("123e4567-e89b-12d3-a456-426614174000"))
            << QByteArray(R"({"action":"take-out-cancel","id":"123e4567-e89b-12d3-a456-426614174000"})");
    }
    void bodies()
    {
        QFETCH(Json, body);
        QFETCH(QByteArray, encoded);
        // Compares encoded text and not Json values, so the order of the keys and the spelling of
        // numbers are fixed as well.
        QCOMPARE(encodeJson(body), encoded);
        // The expected text alone could be wrong in the same way as the builder, so the body must
        // also pass the gateway's rule.
        QVERIFY(gatewayAdmits(body));
    }
};

VELK_TEST_GUILESS_MAIN(TestFundRecords)
#include "test_fund_records.moc"
