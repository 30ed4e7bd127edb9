/*
 * Pins down how the order flow settings are read from stored JSON, bounded, matched to named views
 * and written back. The table-driven cases feed JSON text to restore() and read the result through
 * toStored(), so both directions are exercised together. Two stored numbers steer the reading:
 * alertSettings decides whether the large trade values are taken as they stand, and view decides
 * whether the Hunt view is laid over what was stored. The other cases work on members directly and
 * check the derived view name, the server options and the width bounds. Each case builds its own
 * FlowSettings, so no state passes between them.
 */
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/order_flow/settings.h"

#include <QtTest>

using velk::Json;
using velk::order_flow::FlowSettings;

namespace {

// The order matters as much as the names: the lists are compared position by position, and the
// first 37 names, up to levelTimeframes, are also the exact keys of toJson(). A new key written by
// both has to go before that boundary, and the 37 has to grow with it.
const char* const storedKeyNames[]{
    "timeframe",   "group",        "ratio",        "stack",          "minQuantity",     "barCount",
    "depthGroup",  "heatGroup",    "secondaryA",   "secondaryB",     "fontSize",        "rowHeight",
    "intensity",   "contrast",     "minDepth",     "bubbleMinimum",  "barWidth",        "tapeMinimum",
    "leftWidth",   "rightWidth",   "buyColor",     "sellColor",      "valueArea",       "mode",
    "numbers",     "profile",      "timezone",     "preset",         "ladder",          "tape",
    "split",       "linked",       "triptych",     "strongLevels",   "fitStrongLevels", "levelMode",
    "levelTimeframes", "alertSettings", "largeTrade", "largeTradeSound", "imbalance",   "bubbles",
    "vwap",        "sessionLevels", "zones",       "nakedPoc",       "profileLines",    "view",
    "walls",       "volumeProfile", "cvd",         "bubbleFilter",   "bubbleLarge",     "heatWidth",
    "hunt",        "setups"};

QStringList storedKeys()
{
    QStringList keys;
    for (const char* key : storedKeyNames) {
        keys.append(QString::fromLatin1(key));
    }
    return keys;
}

// Keeps the order in which the object iterates, so a comparison with storedKeys() also fails when
// the right keys are written in another sequence.
QStringList keysOf(const Json& object)
{
    QStringList keys;
    for (const auto& [key, value] : object.items()) {
        keys.append(QString::fromStdString(key));
    }
    return keys;
}

Json parsed(const QByteArray& text)
{
    return velk::models::decodeJson(text);
}

// Qt Test runs the private slots as test functions; a slot with the suffix _data fills a table,
// and its partner runs once for each row of it.
class TestSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Expected values are JSON text as well, so a string needs its own quotes inside the literal.
    // A row with view 4 keeps the Hunt view from being applied, which could otherwise cover the
    // value under test.
    void restoresBoundedValues_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("expected");
        // Without alertSettings the stored sound switch is ignored and true comes back as false,
        // while the size 7 survives in the next row.
        QTest::newRow("older layout: size kept, sound off") << QByteArray(R"({"largeTrade":7,"largeTradeSound":true,"view":4})")
                                                            << QByteArray("largeTradeSound") << QByteArray("false");
        QTest::newRow("older layout size") << QByteArray(R"({"largeTrade":7,"largeTradeSound":true})") << QByteArray("largeTrade") << QByteArray("7");
        // 5 gives way to 20 when alertSettings is absent; the next row keeps the same 5 because
        // the marker is there.
        QTest::newRow("older layout 5 becomes 20") << QByteArray(R"({"largeTrade":5})") << QByteArray("largeTrade") << QByteArray("20");
        QTest::newRow("current layout keeps 5") << QByteArray(R"({"largeTrade":5,"alertSettings":2})") << QByteArray("largeTrade") << QByteArray("5");
        QTest::newRow("current layout sound") << QByteArray(R"({"largeTradeSound":true,"alertSettings":2})") << QByteArray("largeTradeSound")
                                              << QByteArray("true");
        QTest::newRow("secondary not a timeframe") << QByteArray(R"({"secondaryA":45000})") << QByteArray("secondaryA") << QByteArray("15000");
        QTest::newRow("secondary timeframe kept") << QByteArray(R"({"secondaryB":60000})") << QByteArray("secondaryB") << QByteArray("60000");
        QTest::newRow("timeframe 2000") << QByteArray(R"({"timeframe":2000})") << QByteArray("timeframe") << QByteArray("5000");
        QTest::newRow("levels keep their order") << QByteArray(R"({"levelTimeframes":[3600000,300000]})") << QByteArray("levelTimeframes")
                                                 << QByteArray("[3600000,300000]");
        // 60000 is dropped and the second 900000 is a duplicate, which leaves one entry of three.
        // An array stored empty is a valid choice and stays so, unlike the missing and the
        // overlong one in the rows below.
        QTest::newRow("levels once each") << QByteArray(R"({"levelTimeframes":[900000,60000,900000]})") << QByteArray("levelTimeframes")
                                          << QByteArray("[900000]");
        QTest::newRow("empty levels stay empty") << QByteArray(R"({"levelTimeframes":[]})") << QByteArray("levelTimeframes") << QByteArray("[]");
        QTest::newRow("four levels take the preset's") << QByteArray(R"({"preset":"Intraday","levelTimeframes":[1,2,3,4]})")
                                                       << QByteArray("levelTimeframes") << QByteArray("[900000,3600000]");
        QTest::newRow("absent levels take the preset's") << QByteArray(R"({})") << QByteArray("levelTimeframes") << QByteArray("[300000,900000]");
        QTest::newRow("right width clamped") << QByteArray(R"({"rightWidth":500})") << QByteArray("rightWidth") << QByteArray("400");
        // With the marker a missing width falls back to 235; an empty object without it ends at
        // 300, as restoresANewMemberToTheConstructorValues() expects.
        QTest::newRow("right width absent") << QByteArray(R"({"view":4})") << QByteArray("rightWidth") << QByteArray("235");
        QTest::newRow("mode is case sensitive") << QByteArray(R"({"mode":"Heatmap"})") << QByteArray("mode") << QByteArray("\"heatmap\"");
        QTest::newRow("mode not a text") << QByteArray(R"({"mode":3,"view":4})") << QByteArray("mode") << QByteArray("\"heatmap\"");
        // 16777215 is 0x00ffffff and the expected 4278190080 is 0xff000000, the lowest value with
        // full alpha, so the stored colour bits are not carried over.
        QTest::newRow("colour made opaque") << QByteArray(R"({"buyColor":16777215})") << QByteArray("buyColor") << QByteArray("4278190080");
        QTest::newRow("bar width clamped") << QByteArray(R"({"barWidth":200})") << QByteArray("barWidth") << QByteArray("180");
        QTest::newRow("heat width kept") << QByteArray(R"({"heatWidth":200,"view":4})") << QByteArray("heatWidth") << QByteArray("200");
        // Converting a double beyond the range of an integer type is undefined in C++, so 1e30 has
        // to come down to 10000 before the cast.
        QTest::newRow("clamped before truncation") << QByteArray(R"({"group":1e30})") << QByteArray("group") << QByteArray("10000");
        QTest::newRow("minimum quantity from text") << QByteArray(R"({"minQuantity":" 250 "})") << QByteArray("minQuantity") << QByteArray("\"250\"");
        QTest::newRow("lenient real") << QByteArray(R"({"fontSize":"12.5"})") << QByteArray("fontSize") << QByteArray("12.5");
        // Switches are read strictly: the number 0 does not turn ladder off, and in the next row
        // the number 1 does not turn linked on.
        QTest::newRow("ladder false only when false") << QByteArray(R"({"ladder":0,"view":4})") << QByteArray("ladder") << QByteArray("true");
        QTest::newRow("linked true only when true") << QByteArray(R"({"linked":1})") << QByteArray("linked") << QByteArray("false");
        QTest::newRow("bubble filter") << QByteArray(R"({"bubbleFilter":"LARGE","view":4})") << QByteArray("bubbleFilter") << QByteArray("\"all\"");
    }
    void restoresBoundedValues()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, expected);
        FlowSettings settings;
        settings.restore(parsed(stored));
        const Json value = settings.toStored()[key.toStdString()];
        // A key misspelt in a row reads as null here, so the row fails and dump() shows null in
        // the message.
        QVERIFY2(velk::models::sameJson(value, parsed(expected)), value.dump().c_str());
    }

    // The same stored values are read twice and only the marker differs. With it hunt, vwap and
    // cvd keep what was stored; without it the Hunt view flips all three.
    void appliesTheHuntViewWithoutTheMarker()
    {
        const Json stored = parsed(R"({"hunt":false,"vwap":true,"cvd":false,"mode":"footprint","tape":false})");
        FlowSettings marked;
        Json withMarker = stored;
        withMarker["view"] = 4;
        marked.restore(withMarker);
        QVERIFY(!marked.hunt);
        QVERIFY(marked.vwap);
        QVERIFY(!marked.cvd);
        QCOMPARE(marked.mode, QStringLiteral("footprint"));

        FlowSettings unmarked;
        unmarked.restore(stored);
        QCOMPARE(unmarked.view(), QStringLiteral("Hunt"));
        QVERIFY(unmarked.hunt);
        QVERIFY(!unmarked.vwap);
        QVERIFY(unmarked.cvd);
    }

    void restoresANewMemberToTheConstructorValues()
    {
        FlowSettings restored;
        // Any width other than the default would do: it shows that restore() starts from the
        // constructor's values and does not leave a member alone because the JSON lacks it.
        restored.rightWidth = 180;
        restored.restore(Json::object());
        QCOMPARE(restored.toStored(), FlowSettings().toStored());
        QCOMPARE(restored.rightWidth, 300.0);
        QCOMPARE(FlowSettings().view(), QStringLiteral("Hunt"));
    }

    // The view name is worked out from the current values, not remembered. nakedPoc plays no part
    // in matching Scalper, while turning cvd off leaves no match and gives Custom.
    void namesViews()
    {
        FlowSettings settings;
        settings.applyView(QStringLiteral("Scalper"));
        QCOMPARE(settings.view(), QStringLiteral("Scalper"));
        settings.nakedPoc = true;
        QCOMPARE(settings.view(), QStringLiteral("Scalper"));
        settings.cvd = false;
        QCOMPARE(settings.view(), QStringLiteral("Custom"));

        settings.applyView(QStringLiteral("Full"));
        QCOMPARE(settings.view(), QStringLiteral("Full"));
        QCOMPARE(settings.barWidth, 96.0);
        settings.mode = QStringLiteral("footprint");
        QCOMPARE(settings.view(), QStringLiteral("Custom"));

        settings.applyView(QStringLiteral("Simple"));
        QCOMPARE(settings.view(), QStringLiteral("Simple"));
        // An unknown name does not leave the current view in place: Simple is replaced by Scalper.
        settings.applyView(QStringLiteral("Unknown"));
        QCOMPARE(settings.view(), QStringLiteral("Scalper"));
    }

    void writesTheStoredLayout()
    {
        FlowSettings settings;
        settings.preset = QStringLiteral("Intraday");
        settings.minQuantity = 250;
        const Json stored = settings.toStored();
        QCOMPARE(keysOf(stored), storedKeys());
        QCOMPARE(keysOf(settings.toJson()), storedKeys().mid(0, 37));
        // No line here sets levelMode, it follows from the preset. The quantity goes out as text
        // although the member is a number.
        QCOMPARE(stored["levelMode"], Json("intraday"));
        QCOMPARE(stored["minQuantity"], Json("250"));
        // Both markers have to be written. Without them the next restore() would take the layout
        // for an older one, switch the sound off and lay Hunt over the user's choices.
        QCOMPARE(stored["alertSettings"], Json(2));
        QCOMPARE(stored["view"], Json(4));

        // What is written restores to the same settings.
        FlowSettings again;
        again.restore(velk::models::decodeJson(velk::models::encodeJson(stored)));
        QCOMPARE(again.toStored(), stored);
    }

    void sendsTheServerOptions()
    {
        FlowSettings settings;
        settings.preset = QStringLiteral("Intraday");
        settings.levelTimeframes = {900000, 3600000};
        const Json options = settings.serverOptions();
        // The comparison is on text, so the order of the keys counts too. What is not set above
        // comes from the constructor, such as group 10 and ratio 300.
        QCOMPARE(QString::fromUtf8(velk::models::encodeJson(options)),
                 QStringLiteral(R"({"protocol":2,"timeframe":5000,"group":10,"ratio":300,"stack":3,"minQuantity":"1",)"
                                R"("valueArea":70,"profile":"session","heatGroup":2,"strongLevels":true,)"
                                R"("levelMode":"intraday","levelTimeframes":[900000,3600000]})"));
    }

    void boundsWidths()
    {
        FlowSettings settings;
        // The heatmap has a width of its own, raised here from 1 to its minimum of 3. Footprint
        // and combined share another: 500 set under one name is read as 240 under the other, and
        // heatWidth stays at 3.
        settings.setWidthFor(QStringLiteral("heatmap"), 1);
        QCOMPARE(settings.widthFor(QStringLiteral("heatmap")), 3.0);
        settings.setWidthFor(QStringLiteral("footprint"), 500);
        QCOMPARE(settings.widthFor(QStringLiteral("combined")), 240.0);
        QCOMPARE(settings.heatWidth, 3.0);
    }
};

} // namespace

// The .moc file is included below because the class with Q_OBJECT is defined in a source file;
// without it the meta-object code would be missing at link time.
VELK_TEST_GUILESS_MAIN(TestSettings)
#include "test_flow_settings.moc"
