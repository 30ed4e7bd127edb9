/*
 * Checks how a broker request is read into a TradeIntent and what the intent then reports.
 * TradeIntent::parse() takes the request, the terminal state and the id expected, and throws a
 * format error when they disagree. The rig keeps an editable copy of the review fixture, so a test
 * changes the copy, parses it and looks at the result. Expiry is judged later against a clock, the
 * message is checked only when asked for, and the signature covers the terms but not the answer.
 */
#include "app/terminal/terminal_state.h"
#include "app/terminal/trade_intent.h"
#include "tests/app/terminal/terminal_fixtures.h"
#include "tests/support/test_main.h"

using namespace velk;
using namespace velk::app;
using namespace velk::testing;

namespace {

// Used where parse() throws nothing. An empty text would not do, because that is what a format
// error without a sentence gives.
const QString accepted = QStringLiteral("(accepted)");
const QString reviewId = QStringLiteral("5b7e1c2d-3e4f-4a5b-9c6d-7e8f9a0b1c2d");

// The fixture rig plus a review that tests may edit. Each rig loads its own copy, so several can
// be changed side by side in one test.
struct IntentRig : TerminalRig {
    Json review = terminalFixture(QStringLiteral("review"));

    // Parses afresh on each call, so edits made to the review beforehand are seen, while an intent
    // returned earlier is not affected.
    TradeIntent intent() const { return TradeIntent::parse(review, state(), reviewId); }

    // Only the name "review" is known here; changes to the trading state go through the base rig.
    void change(const QString& changes) { applyChanges({{"review", &review}}, changes); }
};

} // namespace

class TestTradeIntent : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void review()
    {
        IntentRig rig;
        const TradeIntent intent = rig.intent();
        QCOMPARE(intent.id(), reviewId);
        QCOMPARE(intent.status(), QStringLiteral("preview"));
        QCOMPARE(intent.generation(), QStringLiteral("3f2b8c1e-9a4d-4e6f-b2a1-7c5d9e0f1a2b"));
        QCOMPARE(intent.expiresAt(), qint64(1'767'225'620'000));
        QCOMPARE(intent.input().at("side"), Json("sell"));
        QCOMPARE(intent.plan().at("margin"), Json(53.01));
        QCOMPARE(intent.message(), followRequest);
        QVERIFY(!intent.terminal());
        // Whether a review still stands depends on the clock passed in, so the same intent is
        // asked again below without parsing it anew.
        QVERIFY(intent.reviewed(rig.clock));
        QVERIFY(!intent.expired(rig.clock));

        // Service time reaches expiresAt 20,000 ms later.
        rig.device.setNowMillis(rig.device.nowMillis() + 19'999);
        QVERIFY(intent.reviewed(rig.clock) && !intent.expired(rig.clock));
        // 19,999 + 1 = 20,000 ms: the moment equal to expiresAt already counts as expired. Both
        // answers turn on the same millisecond, leaving no gap or overlap between them.
        rig.device.setNowMillis(rig.device.nowMillis() + 1);
        QVERIFY(!intent.reviewed(rig.clock) && intent.expired(rig.clock));
    }

    void finalRequest()
    {
        IntentRig rig;
        const TerminalState state = rig.state();
        // Takes a finished request out of the state's own history, in place of the review.
        const Json& filled = state.trading().at("history").at(0);
        const TradeIntent intent = TradeIntent::parse(filled, state, QStringLiteral("9c1d2e3f-4a5b-4c6d-8e7f-0a1b2c3d4e5f"));
        QVERIFY(intent.terminal());
        // A final request is not open for confirmation, whatever its times say.
        QVERIFY(!intent.reviewed(rig.clock));
        QCOMPARE(intent.message(), QStringLiteral("Filled 0.05 lots at 2641.20."));
    }

    void parseChecks_data()
    {
        QTest::addColumn<QString>("changes");
        QTest::addColumn<QString>("expectedId");
        QTest::addColumn<QString>("error");
        // The sentences follow the kind of fault. Wrong status, phase, id, generation or shape is
        // a matter of identity; another symbol or instrument, of the market; an unusable plan, of
        // the review or its values. QString() expects a format error that has no sentence.
        const QString identity = QStringLiteral("The broker request identity changed.");
        const QString market = QStringLiteral("The request belongs to another market.");
        const QString review = QStringLiteral("Invalid broker review.");
        const QString incomplete = QStringLiteral("Incomplete broker values.");
        QTest::newRow("status cancelled") << R"([["review", "/status", "cancelled"]])" << reviewId << identity;
        QTest::newRow("phase done") << R"([["review", "/phase", "done"]])" << reviewId << identity;
        QTest::newRow("another id expected") << "[]" << "9c1d2e3f-4a5b-4c6d-8e7f-0a1b2c3d4e5f" << identity;
        // The expected id is the same upper-case text, so comparing the two would succeed. The row
        // is refused because the form of the id is checked as well.
        QTest::newRow("id upper case") << R"([["review", "/id", "5B7E1C2D-3E4F-4A5B-9C6D-7E8F9A0B1C2D"]])"
                                       << "5B7E1C2D-3E4F-4A5B-9C6D-7E8F9A0B1C2D" << identity;
        // A well-formed generation, but not the one the state has.
        QTest::newRow("previous generation")
            << R"([["review", "/generation", "0b8e4c2a-1d3f-4e5a-9b6c-7d8e9f0a1b2c"]])" << reviewId << identity;
        // An empty path replaces the whole request.
        QTest::newRow("request a list") << R"([["review", "", []]])" << reviewId << identity;
        QTest::newRow("createdAt negative") << R"([["review", "/createdAt", -1]])" << reviewId << QString();
        QTest::newRow("expiresAt with a fraction") << R"([["review", "/expiresAt", 1767225620000.5]])" << reviewId
                                                   << QString();
        QTest::newRow("updatedAt absent") << R"([["review", "/updatedAt"]])" << reviewId << QString();
        QTest::newRow("input a text") << R"([["review", "/input", "XAUUSDm"]])" << reviewId << QString();
        QTest::newRow("input of another symbol") << R"([["review", "/input/symbol", "EURUSDm"]])" << reviewId
                                                 << market;
        QTest::newRow("input of another market") << R"([["review", "/input/instrument", "EUR_USD"]])" << reviewId
                                                 << market;
        // The instrument may be null, as the symbol still ties the request to the market; a
        // different instrument, as in the row before, is refused.
        QTest::newRow("input without a market") << R"([["review", "/input/instrument", null]])" << reviewId
                                                << accepted;
        QTest::newRow("plan a list") << R"([["review", "/plan", [1]]])" << reviewId << review;
        QTest::newRow("plan absent") << R"([["review", "/plan"]])" << reviewId << review;
        QTest::newRow("preview margin -1") << R"([["review", "/plan/margin", -1]])" << reviewId << incomplete;
        QTest::newRow("preview without margin") << R"([["review", "/plan/margin"]])" << reviewId << incomplete;
        QTest::newRow("preview risk as text") << R"([["review", "/plan/risk", "30"]])" << reviewId << incomplete;
        QTest::newRow("preview volume 0") << R"([["review", "/plan/volume", 0]])" << reviewId << QString();
        // The same missing margin that refuses a preview two groups up. Once the request is
        // filled, the plan's figures are no longer demanded.
        QTest::newRow("filled without margin")
            << R"([["review", "/status", "filled"], ["review", "/phase", "send"], ["review", "/plan/margin"]])"
            << reviewId << accepted;
        QTest::newRow("result absent") << R"([["review", "/result"]])" << reviewId << QString();
        QTest::newRow("result a text") << R"([["review", "/result", "ok"]])" << reviewId << QString();
    }

    void parseChecks()
    {
        QFETCH(QString, changes);
        QFETCH(QString, expectedId);
        QFETCH(QString, error);
        IntentRig rig;
        rig.change(changes);
        const TerminalState state = rig.state();
        // No exception gives nullopt and so becomes the accepted marker. An error without a
        // sentence keeps its empty text, so the two cannot be confused.
        QCOMPARE(formatErrorOf([&] { TradeIntent::parse(rig.review, state, expectedId); }).value_or(accepted),
                 error);
    }

    void message_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("message");
        const QString longest(600, u'r');
        QTest::newRow("no message") << R"({"code": "ok"})" << followRequest;
        QTest::newRow("message a number") << R"({"message": 7})" << followRequest;
        // 600 characters is the longest message allowed; the next row adds one more "r". An empty
        // expected message stands for a format error.
        QTest::newRow("600 characters") << u"{\"message\": \"" + longest + u"\"}" << longest;
        QTest::newRow("601 characters") << u"{\"message\": \"" + longest + u"r\"}" << QString();
        QTest::newRow("NUL") << R"({"message": "Filled\u0000"})" << QString();
    }

    void message()
    {
        QFETCH(QString, result);
        QFETCH(QString, message);
        IntentRig rig;
        rig.review["result"] = models::decodeJson(result.toUtf8());
        // Parsing happens outside formatErrorOf, so a bad message must not make parse() fail. The
        // error belongs to message() alone.
        const TradeIntent intent = rig.intent();
        if (message.isEmpty()) {
            QCOMPARE(formatErrorOf([&] { intent.message(); }), QString());
        } else {
            QCOMPARE(intent.message(), message);
        }
    }

    void signature()
    {
        IntentRig rig;
        const QByteArray reviewed = rig.intent().signature();
        // Two separate parses of an unchanged review must give the same bytes, otherwise comparing
        // signatures would be useless.
        QCOMPARE(reviewed, rig.intent().signature());
        // The signature is a JSON list that begins with the id, the generation, the expiry and the
        // input with its keys in order.
        QVERIFY(reviewed.startsWith(R"(["5b7e1c2d-3e4f-4a5b-9c6d-7e8f9a0b1c2d","3f2b8c1e-9a4d-4e6f-b2a1-7c5d9e0f1a2b",)"
                                    R"(1767225620000,{"instrument":"XAU_USD","symbol":"XAUUSDm",)"));

        // The service's copy differs by one expiry, one key order or one value.
        IntentRig later;
        later.review["expiresAt"] = 1'767'225'620'001;
        QVERIFY(later.intent().signature() != reviewed);

        IntentRig reordered;
        Json input = Json::object();
        // Putting symbol in first makes it the leading key. The loop assigns it again, but an
        // existing key keeps its place, so the values stay the same and only the order changes.
        input["symbol"] = reordered.review["input"]["symbol"];
        for (const auto& [key, value] : reordered.review["input"].items()) {
            input[key] = value;
        }
        reordered.review["input"] = input;
        // Shows that the two inputs are equal by content, so the different signature below can
        // come only from the key order.
        QVERIFY(models::sameJson(reordered.review["input"], rig.review["input"]));
        QVERIFY(reordered.intent().signature() != reviewed);

        IntentRig repriced;
        // The plan counts too: a new entry price is a new set of terms, even with the input
        // untouched.
        repriced.review["plan"]["entry"] = 2650.36;
        QVERIFY(repriced.intent().signature() != reviewed);
        // Outside the terms: the result and the update time do not count.
        IntentRig answered;
        answered.review["result"]["message"] = "Checked.";
        answered.review["updatedAt"] = 1'767'225'599'000;
        QCOMPARE(answered.intent().signature(), reviewed);
    }
};

VELK_TEST_GUILESS_MAIN(TestTradeIntent)
#include "test_trade_intent.moc"
