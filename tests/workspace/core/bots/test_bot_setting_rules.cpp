/*
 * Checks the plain functions that turn bot settings into text and numbers: group titles, number
 * parsing, number validation, gold pip conversion and the layer size preview. Most slots are
 * data-driven: Qt Test runs the slot ending in _data first, then calls its partner once per row,
 * and QFETCH reads that row's columns by name. The functions take plain values, so there is no
 * fixture and no state shared between rows. Refused input comes back as an empty optional or as an
 * error sentence, and the expected columns spell out which.
 */
#include "tests/support/test_main.h"
#include "workspace/core/bots/setting_labels.h"
#include "workspace/core/models/models.h"

#include <QtTest>

#include <limits>

using velk::Json;
namespace ws = velk::workspace;

class TestBotSettingRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void groupTitles_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("title");
        // The fixed rows expect titles that recasing alone could not give; "SIGNAL GATE A" even
        // loses its last letter. A group without a fixed title falls back on its case: all
        // capitals become sentence case, as in "RISK LIMITS" to "Risk limits", while mixed case
        // comes back unchanged.
        QTest::newRow("fixed") << "ADAPTIVE PIP STEP" << "Automatic layer spacing";
        QTest::newRow("fixed signal gate") << "SIGNAL GATE A" << "Signal gate";
        QTest::newRow("fixed take profit") << "TAKE PROFIT MODE" << "Take profit";
        QTest::newRow("fixed mixed case") << "SESSION FILTER (Cambodia Timezone)" << "Trading hours (Cambodia time)";
        QTest::newRow("unknown capitals") << "RISK LIMITS" << "Risk limits";
        QTest::newRow("unknown mixed") << "layer based x" << "layer based x";
        QTest::newRow("sentence case stays") << "Signal gate" << "Signal gate";
        QTest::newRow("empty") << "" << "";
    }

    void groupTitles()
    {
        QFETCH(QString, group);
        // QTEST fetches the expected value from the named column itself, so "title" needs no
        // QFETCH.
        QTEST(ws::botGroupTitle(group), "title");
    }

    void numberReading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QByteArray>("json"); // as the draft stores it
        QTest::newRow("digits") << " 42 " << true << true << QByteArray("42");
        // The sign goes before the prefix: 0x1F is 1 * 16 + 15 = 31, negated to -31.
        QTest::newRow("signed hex") << "-0x1F" << true << true << QByteArray("-31");
        QTest::newRow("hex") << "0xff" << true << true << QByteArray("255");
        // The spelling decides the kind, not the value: an exponent or a point makes a real, so
        // "1e3" and "5.0" are stored as 1000.0 and 5.0 although both are whole.
        QTest::newRow("exponent is real") << "1e3" << true << false << QByteArray("1000.0");
        QTest::newRow("fraction") << "2.5" << true << false << QByteArray("2.5");
        QTest::newRow("whole real stays real") << "5.0" << true << false << QByteArray("5.0");
        // Twenty nines exceed the 64-bit integer range, so the text falls back to a double, whose
        // nearest value is 1e+20, and whole stays empty.
        QTest::newRow("too big for whole") << "99999999999999999999" << true << false << QByteArray("1e+20");
        QTest::newRow("hex without digits") << "0x" << false << false << QByteArray();
        QTest::newRow("hex with junk") << "0x1G" << false << false << QByteArray();
        QTest::newRow("letters") << "abc" << false << false << QByteArray();
        QTest::newRow("blank") << "  " << false << false << QByteArray();
        // A comma fails the entire text; it is not read as 1 with the rest ignored.
        QTest::newRow("comma decimal") << "1,5" << false << false << QByteArray();
    }

    void numberReading()
    {
        QFETCH(QString, text);
        QFETCH(bool, read);
        QFETCH(bool, whole);
        QFETCH(QByteArray, json);
        const std::optional<ws::TypedBotNumber> number = ws::readBotSettingNumber(text);
        QCOMPARE(number.has_value(), read);
        // Refused text leaves the optional empty, so the checks below have nothing to look at.
        if (!read) {
            return;
        }
        QCOMPARE(number->whole.has_value(), whole);
        QVERIFY(velk::models::sameJson(number->json(), Json::parse(json.toStdString())));
        // Pins the stored type as well as the value: the JSON is an integer exactly when whole is
        // set, so a typed "5.0" must not turn into 5.
        QCOMPARE(number->json().is_number_integer(), whole);
    }

    void nonFiniteTextsReadAsReals()
    {
        // NaN does not equal itself, so it needs std::isnan, while the infinities can be compared
        // directly. Parsing accepts these words; a caller that needs a finite number has to check
        // for that separately.
        QVERIFY(std::isnan(ws::readBotSettingNumber(u"NaN")->value));
        QCOMPARE(ws::readBotSettingNumber(u"Infinity")->value, std::numeric_limits<double>::infinity());
        QCOMPARE(ws::readBotSettingNumber(u"-Infinity")->value, -std::numeric_limits<double>::infinity());
    }

    void numberErrors_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<double>("number"); // NaN stands for "no number" in the row "none"
        QTest::addColumn<int>("stopMode");
        QTest::addColumn<QString>("error");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        const QByteArray stop = R"({"name":"SL_Value","min":0})";
        // The 100 limit depends on the stop mode: 100.5 fails in mode 3, yet 150 passes in mode 1.
        // The limit is inclusive, so exactly 100 passes.
        QTest::newRow("balance stop above 100") << stop << 100.5 << 3 << "Use 100% of balance or less";
        QTest::newRow("balance stop of 100") << stop << 100.0 << 3 << "";
        QTest::newRow("pips stop above 100") << stop << 150.0 << 1 << "";
        // Infinity gets the balance sentence, not the finite-number one, so the balance limit
        // takes precedence in mode 3.
        QTest::newRow("infinite balance stop") << stop << inf << 3 << "Use 100% of balance or less";
        QTest::newRow("not a number") << stop << nan << 3 << "Enter a finite number";
        QTest::newRow("fraction in int type") << QByteArray(R"({"name":"X","type":"int"})") << 2.5 << 0
                                              << "Use a whole number";
        QTest::newRow("fraction in known whole key") << QByteArray(R"({"name":"GridTotalLevelLimit"})") << 2.5 << 0
                                                     << "Use a whole number";
        // A declared type overrides what the key implies: the same key refuses 2.5 without a type
        // and accepts it as "double".
        QTest::newRow("type decides over key") << QByteArray(R"({"name":"GridTotalLevelLimit","type":"double"})")
                                               << 2.5 << 0 << "";
        QTest::newRow("below min") << QByteArray(R"({"name":"X","min":1})") << 0.5 << 0 << "Outside allowed range";
        QTest::newRow("above max") << QByteArray(R"({"name":"X","max":5})") << 5.5 << 0 << "Outside allowed range";
        // A bound counts only when it is a JSON number. The text "3" and null are ignored, so -9
        // passes.
        QTest::newRow("bounds that are not numbers") << QByteArray(R"({"name":"X","min":"3","max":null})") << -9.0
                                                     << 0 << "";
    }

    void numberErrors()
    {
        QFETCH(QByteArray, field);
        QFETCH(double, number);
        QFETCH(int, stopMode);
        QFETCH(QString, error);
        // Turns the NaN of the "none" case into an empty optional, so botNumberError is not handed
        // a NaN by these rows.
        const std::optional<double> typed = std::isnan(number) ? std::nullopt : std::optional<double>(number);
        const std::optional<QString> found = ws::botNumberError(Json::parse(field.toStdString()), typed, Json(stopMode));
        QCOMPARE(found.value_or(QString()), error);
    }

    void goldSpacing()
    {
        // The symbol matches in either case and with a suffix such as ".m", but "GOLD" does not
        // match. The second argument must be present too: a missing value is not treated as 0.
        QVERIFY(ws::goldLayerSpacing(QStringLiteral("XAUUSD"), 0.0));
        QVERIFY(ws::goldLayerSpacing(QStringLiteral("xauusd.m"), 0.0));
        QVERIFY(!ws::goldLayerSpacing(QStringLiteral("GOLD"), 0.0));
        QVERIFY(!ws::goldLayerSpacing(QStringLiteral("XAUUSD"), 0.1));
        QVERIFY(!ws::goldLayerSpacing(QStringLiteral("XAUUSD"), std::nullopt));

        // One dollar is 100 pips, so 2.5 gives 250.
        QCOMPARE(ws::goldDollarsToPips(2.5), std::optional<qint64>(250));
        QCOMPARE(ws::goldDollarsToPips(0.005), std::optional<qint64>(1)); // a half pip rounds away from zero
        QCOMPARE(ws::goldDollarsToPips(-0.005), std::optional<qint64>(-1));
        // 1e14 dollars would be 1e16 pips. That fits a qint64 and is still refused, so the
        // accepted range ends before the integer type's own.
        QCOMPARE(ws::goldDollarsToPips(1e14), std::nullopt);
        QCOMPARE(ws::goldDollarsToPips(std::numeric_limits<double>::quiet_NaN()), std::nullopt);

        // The reverse direction divides by 100 and shows at least two decimals, with a third where
        // the value needs it: 7.5 / 100 is 0.075.
        QCOMPARE(ws::goldDollarsText(300), QStringLiteral("3.00"));
        QCOMPARE(ws::goldDollarsText(250), QStringLiteral("2.50"));
        QCOMPARE(ws::goldDollarsText(7.5), QStringLiteral("0.075"));
        QCOMPARE(ws::goldDollarsText(12.5), QStringLiteral("0.125"));
    }

    void layerPreviews_data()
    {
        QTest::addColumn<double>("cap");
        QTest::addColumn<double>("levels");
        QTest::addColumn<double>("multiplier");
        QTest::addColumn<QString>("sizes"); // empty: no preview
        QTest::addColumn<QString>("capLine");
        QTest::addColumn<QString>("noneLine");
        // Each layer multiplies the one before, starting from the trade itself: 0.05 * 3 = 0.15,
        // then 0.15 * 3 = 0.45.
        QTest::newRow("two layers") << 0.0 << 2.0 << 3.0 << "For a 0.05-lot trade: 0.15 · 0.45 lots." << ""
                                    << "";
        QTest::newRow("cap over the second")
            << 0.4 << 2.0 << 3.0 << "For a 0.05-lot trade: 0.15 · 0.45 lots."
            << "Layers stop at the first one over 0.4 lots." << "";
        // The last line looks at a second trade size: 0.10 * 3 = 0.30 is over the 0.25 cap, while
        // the 0.05 trade's first layer of 0.15 still fits. With the cap of 0.4 above, 0.30 fits
        // and the line is absent.
        QTest::newRow("cap under a 0.10 trade's first")
            << 0.25 << 2.0 << 3.0 << "For a 0.05-lot trade: 0.15 · 0.45 lots."
            << "Layers stop at the first one over 0.25 lots."
            << "A 0.10-lot trade gets no layers: its first layer is over the 0.25-lot cap.";
        // Zero levels means no limit and shows three sizes and an ellipsis. Sizes are cut to two
        // decimals, not rounded, and growth continues from the uncut value: 0.075 shows as 0.07,
        // 0.1125 as 0.11 and 0.16875 as 0.16.
        QTest::newRow("no limit") << 0.0 << 0.0 << 1.5 << "For a 0.05-lot trade: 0.07 · 0.11 · 0.16 · … lots." << ""
                                  << "";
        QTest::newRow("three doubling layers")
            << 0.3 << 3.0 << 2.0 << "For a 0.05-lot trade: 0.10 · 0.20 · 0.40 lots."
            << "Layers stop at the first one over 0.3 lots." << "";
        QTest::newRow("seven flat layers")
            << 0.0 << 7.0 << 1.0 << "For a 0.05-lot trade: 0.05 · 0.05 · 0.05 · 0.05 · 0.05 · … lots." << "" << "";
        // The uncut sizes run on past the five shown: the sixth is about 0.84 and the seventh
        // about 1.34, the first over the cap of 1. The cap search therefore has to cover all eight
        // layers.
        QTest::newRow("cap beyond shown layers is still found")
            << 1.0 << 8.0 << 1.6 << "For a 0.05-lot trade: 0.08 · 0.12 · 0.20 · 0.32 · 0.52 · … lots."
            << "Layers stop at the first one over 1 lots." << "";
        QTest::newRow("fractional layers") << 0.0 << 2.5 << 2.0 << "" << "" << "";
        QTest::newRow("negative layers") << 0.0 << -1.0 << 2.0 << "" << "" << "";
        QTest::newRow("zero multiplier") << 0.0 << 2.0 << 0.0 << "" << "" << "";
        QTest::newRow("infinite cap") << std::numeric_limits<double>::infinity() << 2.0 << 2.0 << "" << "" << "";
    }

    void layerPreviews()
    {
        QFETCH(double, cap);
        QFETCH(double, levels);
        QFETCH(double, multiplier);
        QFETCH(QString, sizes);
        QFETCH(QString, capLine);
        QFETCH(QString, noneLine);
        const std::optional<ws::LayerPreview> preview = ws::layerPreview(cap, levels, multiplier);
        // An empty sizes column doubles as the sign that no preview is expected, as for a
        // fractional or negative level count.
        QCOMPARE(preview.has_value(), !sizes.isEmpty());
        if (!preview) {
            return;
        }
        QCOMPARE(preview->sizes, sizes);
        QCOMPARE(preview->cap.value_or(QString()), capLine);
        QCOMPARE(preview->none.value_or(QString()), noneLine);
    }
};

// The class is declared in a .cpp, so its moc output has to be included after it for the Q_OBJECT
// parts to be built.
VELK_TEST_GUILESS_MAIN(TestBotSettingRules)
#include "test_bot_setting_rules.moc"
