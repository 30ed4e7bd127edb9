/*
 * Pins down which chart preferences count as calculation inputs and how they end up in a chart
 * cache key. Preferences pass through chartCalculationInputs, the result is listed with the
 * instrument, the timeframe, the rules and the dark flag, and the SHA-256 of that list's JSON text
 * becomes the digest. The tests rebuild the same list by hand and hash it separately, so a change
 * in the choice or order of the five values shows up as a mismatch.
 */
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/core/terminal/terminal_chart_keys.h"

#include <QCryptographicHash>
#include <QtTest>

using velk::Json;
namespace keys = velk::workspace::terminal_chart;

namespace {

Json keysJson(const char* text)
{
    return velk::models::decodeJson(QByteArray(text));
}

// Hashes the encoded text rather than the parsed value, so two lists that are equal in meaning but
// written differently get different digests. The result is lowercase hex.
QString expectedDigest(const Json& list)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(velk::models::encodeJson(list), QCryptographicHash::Sha256).toHex());
}

class TestTerminalChartKeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void calculationInputsListGroupsThenFlags()
    {
        const Json prefs = keysJson(
            R"({"instrument":"EUR_USD","sideway":{"b":1},"quenzar":{"len":14,"src":"close"},"tolvern":null,)"
            R"("toolkitOnChart":"true","tolvernEnabled":0,"quenzarOnChart":false,"premiumEnabled":true,)"
            R"("oscillatorOnChart":1,"strategy":[1]})");
        // Groups come out in a fixed order, not the order of the preferences, and a null group
        // such as tolvern is kept. A flag counts only when it is a real boolean; otherwise its
        // default applies. So tolvernEnabled 0 still gives true, while toolkitOnChart "true" and
        // oscillatorOnChart 1 give false. The instrument is dropped.
        const Json inputs = keys::chartCalculationInputs(prefs);
        QCOMPARE(QString::fromUtf8(velk::models::encodeJson(inputs)),
                 QStringLiteral(R"({"quenzar":{"len":14,"src":"close"},"tolvern":null,"strategy":[1],)"
                                R"("sideway":{"b":1},"quenzarEnabled":true,"quenzarOnChart":false,)"
                                R"("tolvernEnabled":true,"tolvernOnChart":true,"premiumEnabled":true,)"
                                R"("premiumOnChart":false,"toolkitEnabled":false,"toolkitOnChart":false,)"
                                R"("oscillatorEnabled":false,"oscillatorOnChart":false,"sidewayEnabled":false,)"
                                R"("sidewayOnChart":false})"));
    }

    void calculationPrefsDropChartAndTessary()
    {
        const Json prefs = keysJson(R"({"chart":{"x":1},"manual":{},"tessaryOnChart":true,"quenzar":{}})");
        QCOMPARE(QString::fromUtf8(velk::models::encodeJson(keys::calculationPrefs(prefs))),
                 QStringLiteral(R"({"manual":{},"quenzar":{}})"));
    }

    void digestIsTheShaOfTheFiveValues_data()
    {
        QTest::addColumn<QByteArray>("prefs");
        QTest::addColumn<QByteArray>("rules");
        QTest::addColumn<bool>("dark");
        QTest::newRow("empty") << QByteArray("{}") << QByteArray("null") << false;
        QTest::newRow("groups and rules") << QByteArray(R"({"quenzar":{"a":1.0,"b":"é"},"premiumOnChart":true})")
                                          << QByteArray(R"([{"id":"r1","price":2400.5}])") << true;
        QTest::newRow("not a map") << QByteArray("[]") << QByteArray("[]") << false;
    }
    void digestIsTheShaOfTheFiveValues()
    {
        QFETCH(QByteArray, prefs);
        QFETCH(QByteArray, rules);
        QFETCH(bool, dark);
        const Json preferences = velk::models::decodeJson(prefs);
        const Json ruleList = velk::models::decodeJson(rules);
        const Json inputs = keys::chartCalculationInputs(preferences);
        // The position of each value is part of the digest, and the rules go in as decoded, so a
        // null rule list stays null instead of becoming an empty list.
        const Json list = Json::array({"XAU_USD", "M5", inputs, ruleList, dark});
        const QString digest = keys::displayCacheInputs(QStringLiteral("XAU_USD"), QStringLiteral("M5"), preferences,
                                                        ruleList, dark);
        QCOMPARE(digest, expectedDigest(list));
        QCOMPARE(keys::displayCacheInputsOf(QStringLiteral("XAU_USD"), QStringLiteral("M5"), inputs, ruleList, dark),
                 digest);
        QCOMPARE(keys::chartCacheKey(QStringLiteral("XAU_USD"), QStringLiteral("M5"), digest),
                 QStringLiteral("XAU_USD:M5:") + digest);
        // A memo gives the same digests, also after the inputs changed.
        keys::DisplayInputsDigest memo;
        // The second round meets a memo that has already seen these inputs, so both the filling
        // and the repeated use are checked.
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(keys::displayCacheInputs(QStringLiteral("XAU_USD"), QStringLiteral("M5"), preferences, ruleList,
                                              dark, &memo),
                     digest);
        }
        // Only the dark flag differs from the calls before, with the same memo. A memo that
        // compared just the preferences and rules would hand back the old digest here.
        QCOMPARE(keys::displayCacheInputs(QStringLiteral("XAU_USD"), QStringLiteral("M5"), preferences, ruleList,
                                          !dark, &memo),
                 expectedDigest(Json::array({"XAU_USD", "M5", inputs, ruleList, !dark})));
    }

    void keyOrderAndNumberKindsChangeTheDigest()
    {
        const auto digestOf = [](const char* prefs) {
            return keys::displayCacheInputs(QStringLiteral("XAU_USD"), QStringLiteral("M5"), keysJson(prefs),
                                            Json(nullptr), false);
        };
        // The baseline for the comparisons below. Swapping a and b, or writing 1 as 1.0, changes
        // the encoded text and so must change the digest, although the values compare as equal
        // numbers.
        const QString base = digestOf(R"({"quenzar":{"a":1,"b":2}})");
        QVERIFY(base != digestOf(R"({"quenzar":{"b":2,"a":1}})"));
        QVERIFY(base != digestOf(R"({"quenzar":{"a":1.0,"b":2}})"));
        // Keys outside the calculation inputs do not count.
        QCOMPARE(digestOf(R"({"quenzar":{"a":1,"b":2},"manual":{"lots":1}})"), base);
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestTerminalChartKeys)
#include "test_terminal_chart_keys.moc"
