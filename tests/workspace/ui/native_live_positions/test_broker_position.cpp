/*
 * Checks which broker records are accepted as positions for a chart, and how an accepted position
 * behaves afterwards. The cases start from one acceptable record, change a key or a few in it, and
 * read it against a chart identity, so a different outcome can be traced to that change. The read
 * gives an optional, which is empty on refusal. Accepted positions are then asked for their
 * values, for a text of their trade terms, for their freshness at a given time, and for whether a
 * protection draft still belongs to them.
 */
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/native_live_positions/broker_position.h"

#include <QtTest>

using velk::Json;
using velk::ui::NativeBrokerPosition;
using velk::ui::NativeProtectionDraft;
using velk::ui::NativeProtectionLevel;
using velk::workspace::NativeChartIdentity;

// Test data columns travel through QVariant, which needs the JSON type declared as a metatype.
Q_DECLARE_METATYPE(velk::Json)

static NativeChartIdentity brokerIdentity(const QString& timeframe = QStringLiteral("H1"),
                                          const QString& login = QStringLiteral("98765"))
{
    // The default login is the text "98765" while brokerRecord() holds the number 98765, so the
    // whole-record row also covers a match across the two types.
    return NativeChartIdentity(QStringLiteral("member-1"), QStringLiteral("acc-1"), QStringLiteral("EUR_USD"),
                               timeframe, QStringLiteral("session-1"), login, QStringLiteral("Demo-MT5"));
}

// The baseline that the rows alter. Login, server and chart instrument have to agree with
// brokerIdentity(), or rows that expect a refusal would pass for the wrong reason.
static Json brokerRecord()
{
    return Json{{"login", 98765},         {"server", "Demo-MT5"},  {"chartInstrument", "EUR_USD"},
                {"identifier", "pos-77"}, {"ticket", "4401"},      {"side", "buy"},
                {"symbol", "EURUSD"},     {"openPrice", 1.2},      {"volume", 0.25},
                {"stopLoss", 1.19},       {"takeProfit", 1.25},    {"tickSize", 0.0001},
                {"currency", "GBP"},      {"profit", -7.25},       {"chartBookObservedAt", 1'767'225'600'000}};
}

// Returns a changed copy of the baseline. A discarded value is the mark for removing the key,
// because JSON null must stay usable as a value: nullptr for takeProfit keeps the key with null in
// it, while the discarded value for stopLoss drops the key.
static Json brokerWith(const char* key, Json value)
{
    Json record = brokerRecord();
    if (value.is_discarded()) {
        record.erase(key);
    } else {
        record[key] = std::move(value);
    }
    return record;
}

class TestBrokerPosition : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsByTheRules_data()
    {
        QTest::addColumn<Json>("record");
        QTest::addColumn<bool>("accepted");
        const Json absent = Json(Json::value_t::discarded);
        QTest::newRow("whole record") << brokerRecord() << true;
        QTest::newRow("login as text") << brokerWith("login", "98765") << true;
        // 98765.0 is stored as a floating-point JSON number, so it is refused although it equals
        // the identity's login in value.
        QTest::newRow("login with a fraction") << brokerWith("login", 98765.0) << false;
        QTest::newRow("another login") << brokerWith("login", "98766") << false;
        QTest::newRow("server in other case") << brokerWith("server", "demo-mt5") << false;
        QTest::newRow("another chart instrument") << brokerWith("chartInstrument", "GBP_USD") << false;
        QTest::newRow("no chart instrument") << brokerWith("chartInstrument", absent) << false;
        QTest::newRow("empty identifier") << brokerWith("identifier", "") << false;
        QTest::newRow("null identifier") << brokerWith("identifier", nullptr) << false;
        // Zero counts as an identifier, so the check cannot be a plain truth test that would lump
        // it together with null and the empty text.
        QTest::newRow("identifier 0") << brokerWith("identifier", 0) << true;
        QTest::newRow("ticket with leading zeros") << brokerWith("ticket", "0042") << true;
        QTest::newRow("numeric ticket") << brokerWith("ticket", 4401) << true;
        QTest::newRow("ticket with a letter") << brokerWith("ticket", "44a1") << false;
        QTest::newRow("empty ticket") << brokerWith("ticket", "") << false;
        // The limit is 30 digits. A 64-bit integer holds at most 20, so a ticket has to be handled
        // as text.
        QTest::newRow("31-digit ticket") << brokerWith("ticket", std::string(31, '7')) << false;
        QTest::newRow("30-digit ticket") << brokerWith("ticket", std::string(30, '7')) << true;
        // Letter case in the side is ignored, but blanks are not trimmed: "SELL" passes and "Buy "
        // does not. The server name, by contrast, must match in case.
        QTest::newRow("side in capitals") << brokerWith("side", "SELL") << true;
        QTest::newRow("side with a blank") << brokerWith("side", "Buy ") << false;
        QTest::newRow("other side") << brokerWith("side", "long") << false;
        QTest::newRow("empty symbol") << brokerWith("symbol", "") << false;
        QTest::newRow("numeric symbol") << brokerWith("symbol", 500) << true;
        QTest::newRow("open price 0") << brokerWith("openPrice", 0) << false;
        QTest::newRow("open price as text") << brokerWith("openPrice", "1.2") << false;
        QTest::newRow("no open price") << brokerWith("openPrice", absent) << false;
        QTest::newRow("volume 0") << brokerWith("volume", 0) << false;
        // Stop and target may be null or absent. A value that is present must be a JSON number,
        // not below 0 and not above 1e12, with 1e12 itself still accepted.
        QTest::newRow("take profit below 0") << brokerWith("takeProfit", -0.01) << false;
        QTest::newRow("take profit null") << brokerWith("takeProfit", nullptr) << true;
        QTest::newRow("stop loss absent") << brokerWith("stopLoss", absent) << true;
        QTest::newRow("stop loss 0 as text") << brokerWith("stopLoss", "0") << false;
        QTest::newRow("stop loss at the limit") << brokerWith("stopLoss", 1e12) << true;
        QTest::newRow("stop loss above the limit") << brokerWith("stopLoss", 1.0000001e12) << false;
        // An array is refused even when its one element is an acceptable record.
        QTest::newRow("not an object") << Json::array({brokerRecord()}) << false;
    }

    void readsByTheRules()
    {
        QFETCH(Json, record);
        QFETCH(bool, accepted);
        QCOMPARE(NativeBrokerPosition::read(record, brokerIdentity()).has_value(), accepted);
    }

    void analysisChartsShowNoPositions_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("session");
        QTest::newRow("no login") << QString() << QStringLiteral("Demo-MT5") << QStringLiteral("s");
        QTest::newRow("login not digits") << QStringLiteral("98a65") << QStringLiteral("Demo-MT5") << QStringLiteral("s");
        QTest::newRow("31-digit login") << QString(31, u'9') << QStringLiteral("Demo-MT5") << QStringLiteral("s");
        QTest::newRow("no server") << QStringLiteral("98765") << QString() << QStringLiteral("s");
        QTest::newRow("no session") << QStringLiteral("98765") << QStringLiteral("Demo-MT5") << QString();
    }

    void analysisChartsShowNoPositions()
    {
        QFETCH(QString, login);
        QFETCH(QString, server);
        QFETCH(QString, session);
        const NativeChartIdentity identity(QStringLiteral("member-1"), QStringLiteral("acc-1"),
                                           QStringLiteral("EUR_USD"), QStringLiteral("H1"), session, login, server);
        // The record takes over the identity's own login and server, so the refusal cannot come
        // from a mismatch between the two. In the last row, for instance, both are valid and
        // equal, and the empty session alone decides.
        Json record = brokerRecord();
        record["login"] = login.toStdString();
        record["server"] = server.toStdString();
        QVERIFY(!NativeBrokerPosition::read(record, identity));
    }

    void accessorsReadAFixedCopy()
    {
        Json record = brokerWith("takeProfit", nullptr);
        record["side"] = "SELL";
        const auto position = NativeBrokerPosition::read(record, brokerIdentity());
        QVERIFY(position);
        // These changes come after the read. The position must still answer 1.19, "4401" and
        // "GBP", so it may not look back into the caller's record.
        record["stopLoss"] = 1.3;
        record["ticket"] = "1";
        record["currency"] = "USD";
        QCOMPARE(position->ticket(), QStringLiteral("4401"));
        // The record said "SELL"; the side is kept in lower case, so callers can compare it with
        // one spelling.
        QCOMPARE(position->side(), QStringLiteral("sell"));
        QCOMPARE(position->entry(), 1.2);
        QCOMPARE(position->volume(), 0.25);
        QCOMPARE(position->stop(), 1.19);
        // A null take profit reads as 0.0, so zero stands for "no level" here.
        QCOMPARE(position->target(), 0.0);
        QCOMPARE(position->tick(), std::optional<double>(0.0001));
        QCOMPARE(position->currency(), QStringLiteral("GBP"));
        QCOMPARE(position->observedAt(), 1'767'225'600'000);
    }

    void termsFollowTheTradeOnly_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<Json>("value");
        QTest::addColumn<bool>("same");
        QTest::newRow("volume") << QStringLiteral("volume") << Json(0.1) << false;
        QTest::newRow("stop loss") << QStringLiteral("stopLoss") << Json(1.18) << false;
        QTest::newRow("entry") << QStringLiteral("openPrice") << Json(1.21) << false;
        QTest::newRow("tick") << QStringLiteral("tickSize") << Json(0.001) << false;
        // Currency, profit and observation time can change while the trade stays the same. They
        // are left out of the terms so that a new profit figure does not make the position look
        // like a different trade.
        QTest::newRow("currency") << QStringLiteral("currency") << Json("USD") << true;
        QTest::newRow("profit") << QStringLiteral("profit") << Json(3.5) << true;
        QTest::newRow("observed") << QStringLiteral("chartBookObservedAt") << Json(1) << true;
        // The baseline already holds 1.2, so setting it again must leave the terms equal.
        QTest::newRow("whole number entry") << QStringLiteral("openPrice") << Json(1.2) << true;
    }

    void termsFollowTheTradeOnly()
    {
        QFETCH(QString, key);
        QFETCH(Json, value);
        QFETCH(bool, same);
        const auto before = NativeBrokerPosition::read(brokerRecord(), brokerIdentity());
        // The temporary byte array from toUtf8() lives until the end of this full expression, so
        // the pointer stays valid while brokerWith() uses it.
        const auto after = NativeBrokerPosition::read(brokerWith(key.toUtf8().constData(), value), brokerIdentity());
        QVERIFY(before && after);
        QCOMPARE(before->terms() == after->terms(), same);
    }

    void termsWriteNumbersAsReals()
    {
        Json record = brokerRecord();
        record["openPrice"] = 1;
        record["volume"] = 2;
        record["tickSize"] = 1;
        record.erase("takeProfit");
        const auto position = NativeBrokerPosition::read(record, brokerIdentity());
        QVERIFY(position);
        // The terms are compared as text, so both the order and the number format matter. The
        // integers 1, 2 and 1 come out as 1.0, 2.0 and 1.0, and the removed take profit is written
        // as 0.0.
        QCOMPARE(position->terms(), QStringLiteral(R"(["pos-77","4401","EURUSD","buy",1.0,2.0,1.19,0.0,1.0])"));
        record.erase("tickSize");
        // A missing tick size is written as null rather than 0.0, unlike a missing take profit.
        QVERIFY(NativeBrokerPosition::read(record, brokerIdentity())->terms().endsWith(u",null]"));
    }

    void freshness_data()
    {
        QTest::addColumn<qint64>("observed");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<bool>("fresh");
        const qint64 at = 1'767'225'600'000;
        QTest::newRow("10 s ago") << at << at + 10'000 << true;
        QTest::newRow("19,999 ms ago") << at << at + 19'999 << true;
        // A position is fresh at an age from -5,000 to 19,999 ms. The upper limit is exclusive, so
        // exactly 20,000 is stale; the lower one is inclusive, so an observation stamped 5,000 ms
        // ahead passes and 5,001 ms does not.
        QTest::newRow("20 s ago") << at << at + 20'000 << false;
        QTest::newRow("25 s ago") << at << at + 25'000 << false;
        QTest::newRow("5 s ahead") << at << at - 5'000 << true;
        QTest::newRow("5,001 ms ahead") << at << at - 5'001 << false;
        QTest::newRow("6 s ahead") << at << at - 6'000 << false;
        // The age here is 1,000 ms, well inside the window, so the refusal has to come from the
        // zero receipt time itself.
        QTest::newRow("no receipt time") << qint64(0) << qint64(1'000) << false;
    }

    void freshness()
    {
        QFETCH(qint64, observed);
        QFETCH(qint64, now);
        QFETCH(bool, fresh);
        const auto position
            = NativeBrokerPosition::read(brokerWith("chartBookObservedAt", observed), brokerIdentity());
        // Stale records and a receipt time of 0 are still read successfully. Age is judged by
        // fresh(), not by read().
        QVERIFY(position);
        QCOMPARE(position->fresh(now), fresh);
        QCOMPARE(position->fresh(QDateTime::fromMSecsSinceEpoch(now)), fresh);
    }

    void draftsMatchOnlyTheSamePositionAndChart()
    {
        const auto position = NativeBrokerPosition::read(brokerRecord(), brokerIdentity());
        QVERIFY(position);
        // The stop of 0.0 is a drafted value, while the empty optional means the target is not
        // drafted. value() must keep the two apart, so a zero may not be treated as nothing.
        const NativeProtectionDraft draft{*position, 0.0, std::nullopt};
        QVERIFY(draft.matches(*position));
        QCOMPARE(draft.value(*position, NativeProtectionLevel::stopLoss), std::optional<double>(0.0));
        QCOMPARE(draft.value(*position, NativeProtectionLevel::takeProfit), std::nullopt);

        const auto otherChart = NativeBrokerPosition::read(brokerRecord(), brokerIdentity(QStringLiteral("M5")));
        const auto moved = NativeBrokerPosition::read(brokerWith("stopLoss", 1.18), brokerIdentity());
        QVERIFY(otherChart && moved);
        // The same trade on H1 and M5 has equal terms, so matches() has to take the chart identity
        // into account as well.
        QCOMPARE(otherChart->terms(), position->terms());
        const NativeProtectionDraft both{*position, 1.17, 1.3};
        for (const NativeBrokerPosition& other : {*otherChart, *moved}) {
            QVERIFY(!both.matches(other));
            // After a mismatch value() gives nothing, although the draft holds 1.17 and 1.3. A
            // draft therefore cannot show its prices on another chart or over a stop that has
            // since changed.
            QCOMPARE(both.value(other, NativeProtectionLevel::stopLoss), std::nullopt);
            QCOMPARE(both.value(other, NativeProtectionLevel::takeProfit), std::nullopt);
        }
    }
};

VELK_TEST_GUILESS_MAIN(TestBrokerPosition)
#include "test_broker_position.moc"
