/*
 * Checks the two sides of a three-target exit plan: building it from indicator inputs and two
 * percentages, and deciding whether saved exits still match such inputs. In a plan the first two
 * targets become partial levels and the third becomes the final rr. Refused plans throw
 * PremiumPlanError, which premiumPlanFailure turns into an optional sentence, so that table rows
 * can state the outcome as text. Inputs and expected plans are written as JSON text and decoded
 * with the models' decoder.
 */
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/core/premium_exits/premium_exits.h"

#include <QtTest>

#include <optional>

using velk::Json;
using velk::premium::PremiumPlanError;

// Needed for Json to be stored in a test table column and fetched with QFETCH.
Q_DECLARE_METATYPE(velk::Json)

static Json premiumJson(const char* text)
{
    return velk::models::decodeJson(QByteArray(text));
}

// The sentence a plan fails with, or none when it passes.
static std::optional<QString> premiumPlanFailure(const Json& inputs, int first, int second)
{
    // The plan itself is discarded, as only the outcome matters here. Exceptions of other types
    // pass through and are not mistaken for a refusal.
    try {
        velk::premium::premiumThreeTargetPlan(inputs, first, second);
    } catch (const PremiumPlanError& error) {
        return error.message();
    }
    return std::nullopt;
}

class TestPremiumExits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void planCarriesTheIndicatorLevels()
    {
        // With 20 and 45 percent taken at the first two levels, the remaining 35 percent is not
        // written in the plan; it is left for the final rr of 4.
        const Json plan
            = velk::premium::premiumThreeTargetPlan(premiumJson(R"({"tp1":0.5,"tp2":1.5,"tp3":4})"), 20, 45);
        QVERIFY(velk::models::sameJson(
            plan, premiumJson(R"({"rr":4,"partialEnabled":true,"partialLevels":[{"rr":0.5,"percent":20},)"
                              R"({"rr":1.5,"percent":45}]})")));
        // Percentages stay whole numbers on the wire.
        QVERIFY(plan["partialLevels"][0]["percent"].is_number_integer());

        // Missing or non-numeric levels read as 1, 2 and 3.
        const Json defaults
            = velk::premium::premiumThreeTargetPlan(premiumJson(R"({"tp1":"1.5","tp3":null})"), 30, 30);
        // The text "1.5" is not converted to a number: tp1 falls back to 1, just as the missing
        // tp2 becomes 2 and the null tp3 becomes 3.
        QVERIFY(velk::models::sameJson(
            defaults, premiumJson(R"({"rr":3,"partialEnabled":true,"partialLevels":[{"rr":1,"percent":30},)"
                                  R"({"rr":2,"percent":30}]})")));
    }

    void planChecks_data()
    {
        QTest::addColumn<Json>("inputs");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<QString>("failure");
        // Taking the sentences from the code under test keeps the rows free of their wording,
        // while still telling which of the two checks refused the plan.
        const QString levels = velk::premium::premiumLevelsSentence();
        const QString percentages = velk::premium::premiumPercentagesSentence();
        const Json usual = premiumJson(R"({"tp1":0.5,"tp2":1.5,"tp3":4})");
        // The smallest remainder allowed: 60 + 39 = 99 leaves 1 percent, while 50 + 50 in the next
        // row leaves 0 and is refused.
        QTest::newRow("60 and 39 leave 1") << usual << 60 << 39 << QString();
        QTest::newRow("50 and 50 leave nothing") << usual << 50 << 50 << percentages;
        QTest::newRow("TP1 below 1%") << usual << 0 << 50 << percentages;
        QTest::newRow("TP2 negative") << usual << 50 << -5 << percentages;
        // In 32-bit arithmetic this sum would overflow, and a wrapped result of -2 would look as
        // if it left plenty over.
        QTest::newRow("huge percentages do not wrap") << usual << 2147483647 << 2147483647 << percentages;
        // Both checks would fail here; the expected sentence shows that levels are judged before
        // percentages.
        QTest::newRow("tp1 below 0.1, bad percentages too")
            << premiumJson(R"({"tp1":0.09,"tp2":1.5,"tp3":4})") << 0 << 0 << levels;
        // The limits themselves are allowed: 0.1 for tp1, and 2 and 20 for tp3.
        QTest::newRow("tp1 exactly 0.1") << premiumJson(R"({"tp1":0.1,"tp2":1.5,"tp3":4})") << 33 << 33 << QString();
        QTest::newRow("tp3 exactly 20") << premiumJson(R"({"tp1":1,"tp2":2,"tp3":20})") << 33 << 33 << QString();
        QTest::newRow("tp3 exactly 2") << premiumJson(R"({"tp1":1,"tp2":1.5,"tp3":2})") << 33 << 33 << QString();
        QTest::newRow("tp3 above 20") << premiumJson(R"({"tp1":1,"tp2":2,"tp3":25})") << 33 << 33 << levels;
        // These levels do rise, 0.5 to 1 to 1.5, so the lower limit of tp3 is what refuses them.
        QTest::newRow("tp3 below 2") << premiumJson(R"({"tp1":0.5,"tp2":1,"tp3":1.5})") << 33 << 33 << levels;
        // Levels must rise strictly; two equal neighbours are refused.
        QTest::newRow("tp2 equal to tp1") << premiumJson(R"({"tp1":1,"tp2":1,"tp3":3})") << 33 << 33 << levels;
        QTest::newRow("tp3 equal to tp2") << premiumJson(R"({"tp1":1,"tp2":3,"tp3":3})") << 33 << 33 << levels;
    }

    void planChecks()
    {
        QFETCH(Json, inputs);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(QString, failure);
        const std::optional<QString> got = premiumPlanFailure(inputs, first, second);
        // Passing rows hold an empty QString, so a plan without a failure is mapped to one before
        // comparing.
        QCOMPARE(got.value_or(QString()), failure);
    }

    void targetsMatch_data()
    {
        QTest::addColumn<Json>("exits");
        QTest::addColumn<Json>("inputs");
        QTest::addColumn<bool>("match");
        const Json usual = premiumJson(R"({"tp1":0.5,"tp2":1.5,"tp3":4})");
        // The entry 7 is not an object and is left out of the count, so two levels remain. A third
        // object, as in the "three levels" row, does break the match.
        QTest::newRow("saved plan, a non-map third entry ignored")
            << premiumJson(R"({"rr":4,"partialEnabled":true,"partialLevels":[{"rr":0.5,"percent":20},)"
                           R"({"rr":1.5,"percent":45},7]})")
            << usual << true;
        QTest::newRow("partials off")
            << premiumJson(R"({"rr":4,"partialEnabled":false,"partialLevels":[{"rr":0.5},{"rr":1.5}]})") << usual
            << false;
        // Only a boolean true switches partials on; the text "true" does not.
        QTest::newRow("partials as text")
            << premiumJson(R"({"rr":4,"partialEnabled":"true","partialLevels":[{"rr":0.5},{"rr":1.5}]})") << usual
            << false;
        QTest::newRow("three levels")
            << premiumJson(R"({"rr":4,"partialEnabled":true,"partialLevels":[{"rr":0.5},{"rr":1.5},{"rr":2}]})")
            << usual << false;
        // The levels carry no percent and still match, so percentages play no part in the
        // comparison. 2.0 and 2 count as the same number.
        QTest::newRow("empty inputs use 1, 2, 3")
            << premiumJson(R"({"rr":3,"partialEnabled":true,"partialLevels":[{"rr":1},{"rr":2.0}]})")
            << Json::object() << true;
        QTest::newRow("final 3.5 against default 3")
            << premiumJson(R"({"rr":3.5,"partialEnabled":true,"partialLevels":[{"rr":1},{"rr":2}]})")
            << Json::object() << false;
        // The inputs fall back to defaults but the saved side does not: the text "1" is not read
        // as 1, and in the next row a missing final rr is not taken as 3.
        QTest::newRow("level as text never matches")
            << premiumJson(R"({"rr":3,"partialEnabled":true,"partialLevels":[{"rr":"1"},{"rr":2}]})")
            << Json::object() << false;
        QTest::newRow("missing final rr")
            << premiumJson(R"({"partialEnabled":true,"partialLevels":[{"rr":1},{"rr":2}]})") << Json::object()
            << false;
        // A difference of 0.0000001 is enough to fail, so values must not be rounded on their way
        // into the saved exits.
        QTest::newRow("close is not equal")
            << premiumJson(R"({"rr":4,"partialEnabled":true,"partialLevels":[{"rr":0.5000001},{"rr":1.5}]})")
            << usual << false;
    }

    void targetsMatch()
    {
        QFETCH(Json, exits);
        QFETCH(Json, inputs);
        QFETCH(bool, match);
        QCOMPARE(velk::premium::premiumTargetsMatch(exits, inputs), match);
    }
};

VELK_TEST_GUILESS_MAIN(TestPremiumExits)
#include "test_premium_exits.moc"
