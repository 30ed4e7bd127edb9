/*
 * Checks the risk rules as plain functions of JSON: pips to a price distance, settings to enabled
 * groups and visible fields, and settings plus symbol terms to a summary sentence. A test with a
 * _data partner runs once per row, and its QFETCH names and types must match the columns added
 * there. Rows carry whole settings objects, so nothing passes from one row to the next.
 */
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/core/risk_manager_ui/risk_rules.h"

#include <QtTest>

#include <limits>
#include <optional>

using velk::Json;
using velk::risk_manager::riskFieldVisible;
using velk::risk_manager::riskGatedSettings;
using velk::risk_manager::riskGroupEnabled;
using velk::risk_manager::riskInitialProtectionSummary;
using velk::risk_manager::riskStopPriceDistance;

// QtTest stores column values in QVariant, so these two types must be known to the meta-type
// system before addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(velk::Json)
Q_DECLARE_METATYPE(std::optional<double>)

static QStringList riskKeyList(std::initializer_list<const char*> keys)
{
    QStringList list;
    for (const char* key : keys) {
        list << QString::fromUtf8(key);
    }
    return list;
}

class RiskRulesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stopDistance_data()
    {
        QTest::addColumn<Json>("settings");
        QTest::addColumn<Json>("terms");
        QTest::addColumn<double>("pips");
        QTest::addColumn<std::optional<double>>("expected");
        // An empty object rather than JSON null. It stands for settings with no overrides in some
        // rows and for a symbol without terms in others.
        const Json none = Json::object();
        const Json fx5 = Json::parse(R"({"point": 0.00001, "digits": 5})");
        const Json gold = Json::parse(R"({"point": 0.01, "digits": 2})");
        const double inf = std::numeric_limits<double>::infinity();
        // With five digits a pip is ten points: 15 * 10 * 0.00001 = 0.0015.
        QTest::newRow("five digits") << none << fx5 << 15.0 << std::optional(0.0015);
        // Three digits also make a pip ten points, and fractions of a pip are kept: 12.5 * 0.01 =
        // 0.125.
        QTest::newRow("three digits") << none << Json::parse(R"({"point": 0.001, "digits": 3})") << 12.5
                                      << std::optional(0.125);
        // A pip size of 0 means "not set", so the terms decide. The expected 2.0 for 20 pips makes
        // the pip 0.1, again ten points.
        QTest::newRow("two digits") << Json::parse(R"({"pipSize": 0})") << gold << 20.0 << std::optional(2.0);
        // Here the factor of ten must not apply: 20 * 0.0001 = 0.002.
        QTest::newRow("four digits: pip is the point") << none << Json::parse(R"({"point": 0.0001, "digits": 4})")
                                                       << 20.0 << std::optional(0.002);
        // A positive pipSize overrides the terms: 8 * 0.25 = 2.0, where the five-digit terms would
        // have given 0.0008.
        QTest::newRow("pip size wins") << Json::parse(R"({"pipSize": 0.25})") << fx5 << 8.0 << std::optional(2.0);
        QTest::newRow("pip size without terms") << Json::parse(R"({"pipSize": 0.1})") << none << 20.0
                                                 << std::optional(2.0);
        // A negative pip size is an error, unlike 0. It yields no distance instead of falling back
        // to the terms, which would have given 2.0.
        QTest::newRow("negative pip size") << Json::parse(R"({"pipSize": -0.1})") << gold << 20.0
                                           << std::optional<double>();
        // A digit count outside the accepted range gives no distance even though the point itself
        // is usable.
        QTest::newRow("nine digits") << none << Json::parse(R"({"point": 0.01, "digits": 9})") << 20.0
                                     << std::optional<double>();
        // Digits must be a whole number; 2.5 is not rounded to a neighbour.
        QTest::newRow("fractional digits") << none << Json::parse(R"({"point": 0.01, "digits": 2.5})") << 20.0
                                           << std::optional<double>();
        QTest::newRow("missing point") << none << Json::parse(R"({"digits": 2})") << 20.0 << std::optional<double>();
        // Zero, negative and infinite pips give an empty optional, so a caller can't mistake them
        // for a real distance of 0.
        QTest::newRow("zero pips") << none << gold << 0.0 << std::optional<double>();
        QTest::newRow("negative pips") << none << gold << -5.0 << std::optional<double>();
        QTest::newRow("infinite pips") << none << gold << inf << std::optional<double>();
    }
    void stopDistance()
    {
        QFETCH(Json, settings);
        QFETCH(Json, terms);
        QFETCH(double, pips);
        QFETCH(std::optional<double>, expected);
        QCOMPARE(riskStopPriceDistance(settings, terms, pips), expected);
    }

    void groups()
    {
        // A switch counts as on for any number above zero, so 2 and 0.5 pass as well as 1. Zero,
        // negative numbers and the string "4" count as off, and an unknown group name is off
        // whatever the settings hold.
        QVERIFY(riskGroupEnabled(Json::parse(R"({"autoSL": 2})"), QStringLiteral("Initial protection")));
        QVERIFY(riskGroupEnabled(Json::parse(R"({"dailyPctOn": 0.5})"), QStringLiteral("Daily loss")));
        QVERIFY(riskGroupEnabled(Json::parse(R"({"progressive": 1})"), QStringLiteral("Loss streak")));
        QVERIFY(!riskGroupEnabled(Json::parse(R"({"autoSL": 0, "autoTP": -1})"), QStringLiteral("Initial protection")));
        QVERIFY(!riskGroupEnabled(Json::parse(R"({"trailMode": "4"})"), QStringLiteral("Trailing stop")));
        QVERIFY(!riskGroupEnabled(Json::parse(R"({"autoSL": 1})"), QStringLiteral("Unknown group")));

        // Pins the total number of settings listed under the gates. Adding or dropping one in
        // riskGatedSettings must change this number too, and a key listed under two gates counts
        // twice.
        int gated = 0;
        for (const auto& gate : riskGatedSettings()) {
            gated += int(gate.settings.size());
        }
        QCOMPARE(gated, 35);
    }

    void visibility_data()
    {
        QTest::addColumn<Json>("settings");
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        // Mode 4 uses the distance and step fields, so the ATR, timeframe and percent fields stay
        // hidden.
        QTest::newRow("trail mode 4") << Json::parse(R"({"trailMode": 4})") << false
                                      << riskKeyList({"trailMode", "trailStart", "trailDistance", "trailStep"})
                                      << riskKeyList({"trailATR", "trailTF", "trailPercent"});
        // JSON may deliver the mode as a floating number; 5.0 must select the same fields as 5.
        QTest::newRow("trail mode 5.0") << Json::parse(R"({"trailMode": 5.0})") << false
                                        << riskKeyList({"trailDistance", "trailStep", "trailATR", "trailTF"})
                                        << riskKeyList({"trailPercent"});
        // The switch itself stays visible when off, or nobody could turn trailing on. The advanced
        // view doesn't bring back the fields that depend on it.
        QTest::newRow("trail mode 0") << Json::parse(R"({"trailMode": 0})") << true << riskKeyList({"trailMode"})
                                      << riskKeyList({"trailStart", "trailDistance", "trailStep", "trailATR",
                                                     "trailTF", "trailPercent"});
        // This row and the next two show that pipSize needs both autoSL and the advanced view: it
        // is shown with both and hidden when either is absent.
        QTest::newRow("pip size in the advanced view")
            << Json::parse(R"({"autoSL": 1, "slMode": 0})") << true << riskKeyList({"pipSize", "emergencySL", "slPips"})
            << riskKeyList({"atrPeriod", "atrSL"});
        // slMode 1 swaps slPips for the two ATR fields. The progressive field is hidden here and
        // shown in the next row, where the advanced view is on.
        QTest::newRow("pip size needs the advanced view")
            << Json::parse(R"({"autoSL": 1, "slMode": 1})") << false << riskKeyList({"atrPeriod", "atrSL", "slMode"})
            << riskKeyList({"pipSize", "emergencySL", "slPips", "progressive"});
        QTest::newRow("pip size needs auto SL") << Json::parse(R"({"autoSL": 0})") << true
                                                << riskKeyList({"progressive", "autoSL"})
                                                << riskKeyList({"pipSize", "slMode", "slPips"});
        // A missing slMode is not read as mode 0, so neither the pip field nor the ATR fields
        // appear. The maxSLPips field needs no mode and still shows.
        QTest::newRow("missing SL mode") << Json::parse(R"({"autoSL": 1})") << false << riskKeyList({"maxSLPips"})
                                         << riskKeyList({"slPips", "atrPeriod", "atrSL"});
        // Either daily switch reveals the shared close and resume fields, while the amount field
        // follows its own switch: cash here, percent in the next row.
        QTest::newRow("daily follow-up by cash") << Json::parse(R"({"dailyCashOn": 1})") << false
                                                 << riskKeyList({"dailyClose", "dailyResume", "dailyCash"})
                                                 << riskKeyList({"dailyPct", "ddClose"});
        QTest::newRow("daily follow-up by percent") << Json::parse(R"({"dailyPctOn": 1, "ddCashOn": 1})") << false
                                                    << riskKeyList({"dailyResume", "ddClose", "ddCash"})
                                                    << riskKeyList({"dailyCash", "ddPct"});
        // A key no gate knows is shown, so a newly added setting isn't silently hidden.
        QTest::newRow("no daily switch") << Json::object() << false << riskKeyList({"someNewKey", "dailyCashOn"})
                                         << riskKeyList({"dailyResume", "dailyClose", "rr", "basketLock"});
    }
    void visibility()
    {
        QFETCH(Json, settings);
        QFETCH(bool, advanced);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        for (const QString& key : shown) {
            // The key is the failure message, since one row checks several keys and the row name
            // alone wouldn't tell which one failed.
            QVERIFY2(riskFieldVisible(settings, key, advanced), qPrintable(key));
        }
        for (const QString& key : hidden) {
            QVERIFY2(!riskFieldVisible(settings, key, advanced), qPrintable(key));
        }
    }

    void summary_data()
    {
        QTest::addColumn<Json>("settings");
        QTest::addColumn<Json>("terms");
        QTest::addColumn<QString>("expected");
        const Json fx5 = Json::parse(R"({"point": 0.00001, "digits": 5})");
        // 35 pips * 0.0001 = 0.0035, printed with the five digits of the terms as 0.00350. Pips
        // and the R multiple get one decimal.
        QTest::newRow("stop and target")
            << Json::parse(R"({"autoSL": 1, "slMode": 0, "slPips": 35, "autoTP": 1, "rr": 1.5})") << fx5
            << QStringLiteral("Missing SL: 35.0 pips = 0.00350 EUR_USD price units. Missing TP: 1.5R. Existing SL and TP are kept.");
        QTest::newRow("target alone") << Json::parse(R"({"autoTP": 1, "rr": 3})") << fx5
                                      << QStringLiteral("Missing TP: 3.0R. Existing SL and TP are kept.");
        // slPips is present but belongs to mode 0, so in ATR mode it must not be quoted as the
        // stop.
        QTest::newRow("ATR stop adds no SL sentence")
            << Json::parse(R"({"autoSL": 1, "slMode": 1, "slPips": 20, "autoTP": 1, "rr": 2})") << fx5
            << QStringLiteral("Missing TP: 2.0R. Existing SL and TP are kept.");
        // The summary wants the switch to equal 1, which is stricter than riskGroupEnabled, where
        // autoSL 2 counts as on.
        QTest::newRow("switch 2 is not 1") << Json::parse(R"({"autoSL": 2, "slMode": 0, "slPips": 20})") << fx5 << QStringLiteral("");
        // 20 * 0.1 = 2, shown with three decimals because the terms hold no digits. A switch of
        // 1.0 equals 1.
        QTest::newRow("three decimals when digits are missing")
            << Json::parse(R"({"autoSL": 1.0, "slMode": 0, "slPips": 20, "pipSize": 0.1})") << Json::object()
            << QStringLiteral("Missing SL: 20.0 pips = 2.000 EUR_USD price units. Existing SL and TP are kept.");
        // 2 * 0.5 = 1, printed with eight decimals although the terms ask for twelve.
        QTest::newRow("digits held to eight")
            << Json::parse(R"({"autoSL": 1, "slMode": 0, "slPips": 2, "pipSize": 0.5})")
            << Json::parse(R"({"digits": 12})")
            << QStringLiteral("Missing SL: 2.0 pips = 1.00000000 EUR_USD price units. Existing SL and TP are kept.");
        // Without a point or a pip size there is no distance, so the stop sentence is dropped.
        // With no target either, the closing sentence goes too and the result is empty.
        QTest::newRow("no distance") << Json::parse(R"({"autoSL": 1, "slMode": 0, "slPips": 20})")
                                     << Json::parse(R"({"digits": 5})") << QStringLiteral("");
        QTest::newRow("nothing on") << Json::parse(R"({"autoSL": 0, "autoTP": 0, "rr": 2})") << fx5 << QStringLiteral("");
    }
    void summary()
    {
        QFETCH(Json, settings);
        QFETCH(Json, terms);
        QFETCH(QString, expected);
        QCOMPARE(riskInitialProtectionSummary(settings, terms, QStringLiteral("EUR_USD")), expected);
    }
};

VELK_TEST_GUILESS_MAIN(RiskRulesTest)
#include "test_risk_rules.moc"
