/*
 * Checks how a bot settings preset is validated, put into its normal form, and turned into text
 * and back. scalpPreset() gives a preset that passes; the refusal tests change parts of a copy and
 * hand it to refusal(), which returns the error sentence, or an empty string when the preset is
 * accepted. The round-trip and size tests call the encode and decode functions directly.
 * scalpDefaults supplies the expected setting names and types, and scalpSchema the numeric ranges.
 */
#include "tests/support/test_main.h"
#include "workspace/core/bots/bot_presets.h"
#include "workspace/core/models/models.h"

#include <QtTest>

using velk::Json;
namespace ws = velk::workspace;
namespace models = velk::models;

namespace {

const Json scalpDefaults = Json::parse(
    R"({"StartingLots":0.01,"GridLevels":5,"EnableBasketSL":true,"AutoCloseAtSL":true,"SL_Mode":1,"SL_Value":20,"Comment":"Orvane"})");
// GridLevels is listed twice and the first entry decides: the preset's 4 passes under max 20 but
// would fail the second entry's max 2. StartingLots has only a lower bound and no type.
const Json scalpSchema = Json::parse(
    R"([{"name":"GridLevels","type":"int","min":1,"max":20},{"name":"StartingLots","min":0.01},{"name":"GridLevels","max":2}])");

Json scalpPreset()
{
    return Json::parse(R"({"format":"quenzar.bot-settings","version":1,"product":"orvane-quick-scalp","name":"Calm",)"
                       R"("timeframe":"M5","settings":{"StartingLots":0.02,"GridLevels":4,"EnableBasketSL":true,)"
                       R"("AutoCloseAtSL":true,"SL_Mode":1,"SL_Value":20,"Comment":"Orvane"}})");
}

QString refusal(const Json& raw, const QString& product = QStringLiteral("orvane-quick-scalp"))
{
    try {
        ws::checkedBotPreset(raw, scalpDefaults, product, scalpSchema);
    } catch (const ws::BotPresetError& error) {
        return error.message();
    }
    return {};
}

} // namespace

class TestBotPresets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusals_data()
    {
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("sentence");
        const QString compatible = QStringLiteral("Choose a compatible Quenzar settings preset for this Bot.");
        const QString naming = QStringLiteral("Give the preset a name of 1\u201360 characters.");
        const QString missing
            = QStringLiteral("This preset has missing or unknown settings. Export it again from the current app.");
        QTest::newRow("version 2") << "/version" << QByteArray("2") << compatible;
        QTest::newRow("other bot") << "/product" << QByteArray(R"("orvane-semi-auto")") << compatible;
        // Writing through a JSON pointer creates a missing key, which is how this row and "setting
        // extra" add one.
        QTest::newRow("extra key") << "/extra" << QByteArray("1") << compatible;
        QTest::newRow("name with tab") << "/name" << QByteArray(R"("Calm\tday")") << naming;
        QTest::newRow("name of blanks") << "/name" << QByteArray(R"("   ")") << naming;
        QTest::newRow("61 characters") << "/name" << ('"' + QByteArray(61, 'a') + '"') << naming;
        // The length is taken before blanks are trimmed: 60 letters and a blank make 61 characters
        // and are refused, although trimming would leave 60.
        QTest::newRow("60 and a blank") << "/name" << ('"' + QByteArray(60, 'a') + " \"") << naming;
        QTest::newRow("timeframe") << "/timeframe" << QByteArray(R"("W1")") << "Choose a supported Bot timeframe.";
        QTest::newRow("setting missing") << "/settings" << QByteArray(R"({"StartingLots":1})") << missing;
        QTest::newRow("setting extra") << "/settings/Extra" << QByteArray("1") << missing;
        // The schema has no entry for this setting; its type comes from the boolean in
        // scalpDefaults.
        QTest::newRow("bool as text") << "/settings/EnableBasketSL" << QByteArray(R"("true")")
                                      << "Invalid value for EnableBasketSL.";
        QTest::newRow("text of 101") << "/settings/Comment" << ('"' + QByteArray(101, 'c') + '"')
                                     << "Invalid value for Comment.";
        // 2.5 lies between 1 and 20 but is not whole, and gets the same sentence as a range error.
        // The 3.0 in the last row is whole and passes, though written as a real.
        QTest::newRow("fraction for int") << "/settings/GridLevels" << QByteArray("2.5")
                                          << "GridLevels is outside its allowed range.";
        QTest::newRow("above max") << "/settings/GridLevels" << QByteArray("21")
                                   << "GridLevels is outside its allowed range.";
        QTest::newRow("below min") << "/settings/StartingLots" << QByteArray("0.001")
                                   << "StartingLots is outside its allowed range.";
        // A valid boolean, refused by a rule of the quick scalp bot; balanceStop() shows the
        // semi-auto bot accepting it.
        QTest::newRow("basket stop off") << "/settings/EnableBasketSL" << QByteArray("false")
                                         << "Automatic basket stop loss must stay enabled.";
        // The empty sentence stands for acceptance: 100 characters is the longest text allowed.
        QTest::newRow("text of 100") << "/settings/Comment" << ('"' + QByteArray(100, 'c') + '"') << QString();
        QTest::newRow("int field whole real") << "/settings/GridLevels" << QByteArray("3.0") << QString();
    }

    void refusals()
    {
        QFETCH(QString, pointer);
        QFETCH(QByteArray, value);
        Json raw = scalpPreset();
        raw[Json::json_pointer(pointer.toStdString())] = models::decodeJson(value);
        QTEST(refusal(raw), "sentence");
    }

    void balanceStop()
    {
        Json raw = scalpPreset();
        raw["settings"]["SL_Mode"] = 3;
        raw["settings"]["SL_Value"] = 100;
        // With SL_Mode 3 the limit is inclusive: 100 passes and 100.5 does not. SL_Value has no
        // schema range, so the refusal comes from this rule alone.
        QCOMPARE(refusal(raw), QString());
        raw["settings"]["SL_Value"] = 100.5;
        QCOMPARE(refusal(raw), QStringLiteral("Basket stop loss is limited to 100% of balance."));
        // The semi-auto bot has neither quick scalp rule.
        raw["product"] = "orvane-semi-auto";
        // SL_Mode 3 and the value 100.5 are still set, so this one call covers both rules.
        raw["settings"]["EnableBasketSL"] = false;
        QCOMPARE(refusal(raw, QStringLiteral("orvane-semi-auto")), QString());
    }

    void normalFormAndRoundTrip()
    {
        Json shuffled = Json::object();
        const Json source = scalpPreset();
        // The keys go in out of order. The comparison is on encoded text, so it fails unless
        // checking restores the order and trims the name back to "Calm".
        for (const char* key : {"settings", "name", "timeframe", "product", "version", "format"}) {
            shuffled[key] = source[key];
        }
        shuffled["name"] = "  Calm  ";
        const Json preset = ws::checkedBotPreset(shuffled, scalpDefaults, QStringLiteral("orvane-quick-scalp"), scalpSchema);
        QCOMPARE(models::encodeJson(preset), models::encodeJson(source));

        const QString code = ws::encodeBotPreset(preset);
        QVERIFY(code.startsWith(QStringLiteral("{\n  \"format\": \"quenzar.bot-settings\",\n  \"version\": 1,")));
        QVERIFY(code.contains(QStringLiteral("\n    \"StartingLots\": 0.02,")));
        const Json decoded = ws::decodeBotPreset(code, scalpDefaults, QStringLiteral("orvane-quick-scalp"), scalpSchema);
        QCOMPARE(ws::encodeBotPreset(decoded), code);
        // Checking a checked preset changes nothing.
        QCOMPARE(models::encodeJson(ws::checkedBotPreset(decoded, scalpDefaults, QStringLiteral("orvane-quick-scalp"), scalpSchema)),
                 models::encodeJson(decoded));
    }

    void codeSizeAndText()
    {
        // A code padded with a multi-byte text to exactly 32768 UTF-8 bytes.
        Json raw = scalpPreset();
        raw["settings"]["Comment"] = "";
        const QByteArray base = ws::encodeBotPreset(raw).toUtf8();
        const qsizetype room = ws::maxBotPresetBytes - base.size();
        QByteArray padded = base;
        // The blanks go in just before the last character, where JSON ignores them, so only the
        // size changes.
        padded.insert(padded.size() - 1, QByteArray(room, ' '));
        QCOMPARE(padded.size(), ws::maxBotPresetBytes);
        // Three-byte characters fill most of it.
        QString wide = QString::fromUtf8(base);
        // Twenty euro signs are 20 characters, within the name limit, but 60 bytes in UTF-8. The
        // spare room is therefore measured on the UTF-8 form; each added blank is one byte, so the
        // total lands exactly on the limit.
        const QString name = QString(20, QChar(0x20AC));
        wide.replace(QStringLiteral("\"Calm\""), QLatin1Char('"') + name + QLatin1Char('"'));
        const qsizetype spare = ws::maxBotPresetBytes - wide.toUtf8().size();
        wide.insert(wide.size() - 1, QString(spare, QLatin1Char(' ')));
        QCOMPARE(wide.toUtf8().size(), ws::maxBotPresetBytes);
        QCOMPARE(ws::decodeBotPreset(wide, scalpDefaults, QStringLiteral("orvane-quick-scalp"), scalpSchema)["name"],
                 models::jsonText(name));

        const auto refusalOf = [](const QByteArray& bytes) {
            try {
                // Passing a byte view lets a case below hand in bytes that are not valid UTF-8,
                // which a QString could not carry unchanged.
                ws::decodeBotPreset(QByteArrayView(bytes), scalpDefaults, QStringLiteral("orvane-quick-scalp"), scalpSchema);
            } catch (const ws::BotPresetError& error) {
                return error.message();
            }
            return QString();
        };
        QCOMPARE(refusalOf(padded), QString());
        // One byte more is refused before parsing, even when it is not JSON.
        QCOMPARE(refusalOf(padded + "x"), QStringLiteral("Choose a preset smaller than 32 KB."));
        const QString notJson = QStringLiteral("This settings code is not valid JSON. Copy it again in full.");
        QCOMPARE(refusalOf("{\"format\":"), notJson);
        // The byte 0xFF never occurs in UTF-8, so a bad encoding gets the same sentence as broken
        // JSON.
        QCOMPARE(refusalOf("\"\xff\""), notJson);
    }
};

VELK_TEST_GUILESS_MAIN(TestBotPresets)
#include "test_bot_presets.moc"
