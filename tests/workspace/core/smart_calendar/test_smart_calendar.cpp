/*
 * Checks how calendar replies turn into events, figures, dates and breakdowns, and how the time
 * left to a release is written. Where a slot has a _data partner, Qt Test runs it once per row of
 * that partner's table and QFETCH picks the columns by name, so the names must match in both.
 * Input is either decoded from JSON text or built as Json, because many cases turn on whether a
 * value is a number, a text or a boolean. The helpers supply input that is accepted as it stands,
 * and a test then spoils one part. Tests share no state, so they can run in any order.
 */
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/core/smart_calendar/smart_calendar.h"

#include <QTimeZone>
#include <QtTest>

using namespace velk;
using namespace velk::workspace;

namespace {

Json parse(const char* text) { return models::decodeJson(QByteArray(text)); }

// A breakdown that passes every check; tests break one part of it.
Json validBreakdown()
{
    // Eight is the accepted number of sections; the rows for seven and nine in
    // breakdownChecks_data are refused.
    Json sections = Json::array();
    for (int i = 0; i < 8; ++i)
        sections.push_back(Json{{"title", "Section"}, {"text", "Text"}});
    return Json{{"schemaVersion", 1},
                {"sections", sections},
                {"shortTerm", {{"bias", "bearish"}, {"horizon", "Next few hours"}, {"conditional", true}, {"reason", "s"}}},
                {"longTerm", {{"bias", "bullish"}, {"horizon", "Days to weeks"}, {"conditional", true}, {"reason", "l"}}}};
}

// The time is a double, so Json holds it as a real number. The default currency is the one the
// event filter lets through.
Json release(const char* id, double at, const char* currency = "USD")
{
    return Json{{"id", id}, {"title", "Release"}, {"currency", currency}, {"at", at}};
}

} // namespace

class TestSmartCalendar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void countdown_data()
    {
        QTest::addColumn<qint64>("millis");
        QTest::addColumn<QString>("text");
        // Zero and everything below it read as released, but 400 ms is still a countdown although
        // it shows no whole second. The choice therefore rests on the milliseconds, before they
        // are cut down to seconds.
        QTest::newRow("past") << qint64(-5000) << "Released";
        QTest::newRow("zero") << qint64(0) << "Released";
        QTest::newRow("under a second") << qint64(400) << "00:00:00";
        QTest::newRow("one second") << qint64(1000) << "00:00:01";
        QTest::newRow("an hour") << qint64(3'600'000) << "01:00:00";
        QTest::newRow("last second of a day") << qint64(86'399'000) << "23:59:59";
        QTest::newRow("a day") << qint64(86'400'000) << "1d 00:00:00";
        QTest::newRow("two days") << qint64(172'800'000) << "2d 00:00:00";
        // 90,061 s is one day (86,400 s) plus 3,661 s, which is one hour, one minute and one
        // second. Each field gets a different carry, so a wrong divisor shows up here.
        QTest::newRow("day hour minute second") << qint64(90'061'000) << "1d 01:01:01";
        // This count is above the range of a 32-bit integer, so the column and the literals have
        // to be qint64. Days are not padded or capped.
        QTest::newRow("a hundred days") << qint64(8'640'000'000) << "100d 00:00:00";
    }
    void countdown()
    {
        QFETCH(qint64, millis);
        QFETCH(QString, text);
        QCOMPARE(smartCalendarCountdown(std::chrono::milliseconds(millis)), text);
    }

    void figures_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text"); // "<none>" for none
        QTest::newRow("negative real") << "-0.25" << "-0.25";
        // The text comes from the decoded number and not from the characters of the reply, so the
        // trailing zero is lost.
        QTest::newRow("real written 7.10") << "7.10" << "7.1";
        QTest::newRow("integer") << "100" << "100";
        // A real stays a real after decoding, which is why 3.0 keeps its point while the integer
        // 100 has none.
        QTest::newRow("whole real keeps its point") << "3.0" << "3.0";
        QTest::newRow("zero") << "0" << "0";
        QTest::newRow("text trimmed") << R"("  150K ")" << "150K";
        QTest::newRow("blank") << R"("  ")" << "<none>";
        // The inner quotes belong to the raw string, so the decoder sees a JSON text here and not
        // a bare word.
        QTest::newRow("N/A") << R"("N/A")" << "<none>";
        QTest::newRow("pending") << R"("pending")" << "<none>";
        // Placeholder words are matched with their case: "pending" means no figure, while
        // "Pending" passes as an ordinary text.
        QTest::newRow("Pending is kept") << R"("Pending")" << "Pending";
        QTest::newRow("null text") << R"("null")" << "<none>";
        QTest::newRow("dash") << R"("—")" << "<none>";
        QTest::newRow("boolean") << "true" << "<none>";
        QTest::newRow("null") << "null" << "<none>";
    }
    void figures()
    {
        QFETCH(QString, json);
        QFETCH(QString, text);
        const std::optional<QString> read = SmartCalendarEvent::value(models::decodeJson(json.toUtf8()));
        // The marker lets a missing value be compared in the same column as a real one.
        QCOMPARE(read.value_or(QStringLiteral("<none>")), text);
    }

    void timestamps_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<qint64>("millis"); // -1 for none
        // The limit itself is accepted and one millisecond more is refused. It equals 100,000,000
        // days of 86,400,000 ms. The exponent form also shows that a real number is read as a
        // time.
        QTest::newRow("last instant") << "8.64e15" << qint64(8'640'000'000'000'000);
        QTest::newRow("beyond the last instant") << "8640000000000001" << qint64(-1);
        // The fraction is dropped and not rounded: .9 does not carry into the next millisecond.
        QTest::newRow("fraction truncated") << "1767225600000.9" << qint64(1'767'225'600'000);
        QTest::newRow("zero") << "0" << qint64(-1);
        QTest::newRow("negative") << "-5" << qint64(-1);
        QTest::newRow("text") << R"("2026-01-01T00:00:00Z")" << qint64(-1);
        // A value this large does not fit in qint64, and converting it would be undefined, so the
        // range has to be checked while it is still a double.
        QTest::newRow("huge") << "1e300" << qint64(-1);
    }
    void timestamps()
    {
        QFETCH(QString, json);
        QFETCH(qint64, millis);
        const std::optional<QDateTime> read = calendarDate(models::decodeJson(json.toUtf8()));
        // -1 can stand for no date because negative input is itself refused, so no accepted time
        // can give it.
        QCOMPARE(read ? read->toMSecsSinceEpoch() : qint64(-1), millis);
        if (read)
            QCOMPARE(read->offsetFromUtc(), 0);
    }

    void replyFlagsDefaultToTheCautiousReading()
    {
        // With no fields at all, the data counts as stale and both switches count as off.
        const SmartCalendarData empty = SmartCalendarData::fromJson(Json::object());
        QVERIFY(empty.stale);
        QVERIFY(!empty.enabled);
        QVERIFY(!empty.alertsEnabled);
        QVERIFY(!empty.fetchedAt);
        // Flags need a real JSON boolean: the text "true" leaves alertsEnabled off, just as the
        // text "false" below leaves stale set. The warning is more lenient, and the number 7
        // becomes text.
        const SmartCalendarData fresh = SmartCalendarData::fromJson(
            parse(R"({"stale":false,"enabled":true,"alertsEnabled":"true","warning":7,"fetchedAt":1000})"));
        QVERIFY(!fresh.stale);
        QVERIFY(fresh.enabled);
        QVERIFY(!fresh.alertsEnabled);
        QCOMPARE(fresh.warning, QStringLiteral("7"));
        QCOMPARE(fresh.fetchedAt->toMSecsSinceEpoch(), qint64(1000));
        QVERIFY(SmartCalendarData::fromJson(parse(R"({"stale":"false"})")).stale);
    }

    void eventsAreFilteredCappedThenSorted()
    {
        // Five events are refused first, each for one reason: another currency, no id, an empty
        // title, time zero, and a time given as text. They must not use up places under the cap.
        Json events = Json::array();
        events.push_back(release("eur", 5000, "EUR"));
        events.push_back(Json{{"title", "No id"}, {"currency", "USD"}, {"at", 5000}});
        events.push_back(Json{{"id", "untitled"}, {"title", ""}, {"currency", "USD"}, {"at", 5000}});
        events.push_back(release("zero", 0));
        events.push_back(Json{{"id", "iso"}, {"title", "t"}, {"currency", "USD"}, {"at", "2026-01-01"}});
        // 150 valid events counting down; the 101st valid one is the earliest.
        for (int i = 0; i < 150; ++i)
            events.push_back(release(QByteArray::number(i).constData(), 1'000'000.0 - i * 1000));
        // The first 100 valid events are kept, ids 0 to 99, and then sorted by time. Id 99 is at
        // 1,000,000 - 99,000 = 901,000 and leads, while id 0 at 1,000,000 comes last. If sorting
        // came before the cap, id 149 at 851,000 would lead instead.
        const SmartCalendarData data = SmartCalendarData::fromJson(Json{{"events", events}});
        QCOMPARE(data.events.size(), 100);
        QCOMPARE(data.events.first().id, QStringLiteral("99"));
        QCOMPARE(data.events.last().id, QStringLiteral("0"));
        for (qsizetype i = 1; i < data.events.size(); ++i)
            QVERIFY(data.events[i - 1].at <= data.events[i].at);
    }

    void eventReading()
    {
        // Reading a single event refuses nothing: a missing id becomes a dash and a missing time
        // becomes the epoch. The filtering happens in SmartCalendarData. An impact other than the
        // exact text "High" falls back to "Medium", as "Low" and "high" show.
        const SmartCalendarEvent low = SmartCalendarEvent::fromJson(parse(R"({"impact":"Low"})"));
        QCOMPARE(low.impact, QStringLiteral("Medium"));
        QCOMPARE(low.id, QStringLiteral("—"));
        QCOMPARE(low.at.toMSecsSinceEpoch(), qint64(0));
        QCOMPARE(SmartCalendarEvent::fromJson(parse(R"({"impact":"high"})")).impact, QStringLiteral("Medium"));
        QCOMPARE(SmartCalendarEvent::fromJson(parse(R"({"impact":"High"})")).impact, QStringLiteral("High"));
    }

    void recentAnalysesMergeTheirNoteAndKeepSix()
    {
        Json items = Json::array();
        // Not ready, then eight ready notes without id or time.
        items.push_back(Json{{"event", {{"id", "pending"}}}, {"analysis", {{"state", "pending"}, {"summary", "x"}}}});
        // Being ready is not enough; a note with an empty summary is left out as well.
        items.push_back(Json{{"event", {{"id", "empty"}}}, {"analysis", {{"state", "ready"}, {"summary", ""}}}});
        for (int i = 0; i < 8; ++i)
            items.push_back(Json{{"event", {{"title", "GDP"}, {"currency", "EUR"}, {"analysis", {{"state", "stale"}}}}},
                                 {"analysis", {{"state", "ready"}, {"summary", "Up"}}}});
        // Eight notes qualify and six are kept. Their events are in EUR and have no id or time, so
        // the filter for upcoming events does not apply here. Each event also carries a stale
        // analysis of its own, and the ready note beside it is merged into the event.
        const SmartCalendarData data = SmartCalendarData::fromJson(Json{{"recentAnalyses", items}});
        QCOMPARE(data.recentAnalyses.size(), 6);
        QCOMPARE(data.recentAnalyses.first().id, QStringLiteral("—"));
        QCOMPARE(data.recentAnalyses.first().at.toMSecsSinceEpoch(), qint64(0));
        QVERIFY(data.recentAnalyses.first().hasAnalysis());
    }

    void breakdownChecks_data()
    {
        QTest::addColumn<QString>("change"); // what is broken, "" for nothing
        QTest::addColumn<bool>("valid");
        QTest::newRow("valid") << "" << true;
        QTest::newRow("seven sections") << "sections7" << false;
        QTest::newRow("nine sections") << "sections9" << false;
        QTest::newRow("other horizon") << "horizon" << false;
        QTest::newRow("conditional missing") << "conditional" << false;
        QTest::newRow("unknown bias") << "bias" << false;
        QTest::newRow("schema as text") << "schema" << false;
    }
    void breakdownChecks()
    {
        QFETCH(QString, change);
        QFETCH(bool, valid);
        Json breakdown = validBreakdown();
        if (change == QLatin1String("sections7"))
            breakdown["sections"].erase(breakdown["sections"].begin());
        if (change == QLatin1String("sections9"))
            breakdown["sections"].push_back(Json{{"title", "x"}});
        if (change == QLatin1String("horizon"))
            breakdown["shortTerm"]["horizon"] = "Next hours";
        if (change == QLatin1String("conditional"))
            breakdown["longTerm"].erase("conditional");
        if (change == QLatin1String("bias"))
            breakdown["shortTerm"]["bias"] = "up";
        if (change == QLatin1String("schema"))
            breakdown["schemaVersion"] = "1";
        // The actual figure matters: without one the longer-term part would be rewritten, and the
        // valid row could not match its input.
        Json e{{"actual", "0.4"}, {"analysis", {{"breakdown", breakdown}}}};
        const Json read = SmartCalendarEvent::fromJson(e).breakdown();
        // A breakdown that fails one check is dropped whole and reads as empty; it is not repaired
        // or returned in part.
        QCOMPARE(!read.empty(), valid);
        if (valid)
            QVERIFY(models::sameJson(read, breakdown));
    }

    void unconfirmedNotesLoseTheirLongerTermDirection_data()
    {
        QTest::addColumn<bool>("withActual");
        QTest::addColumn<QString>("basis");
        // Each row has one of the two causes alone: the basis is "reaction_only" although a figure
        // is there, or the figure is missing although the basis is "reported". Either one is
        // enough.
        QTest::newRow("reaction only with an actual") << true << "reaction_only";
        QTest::newRow("no actual") << false << "reported";
    }
    void unconfirmedNotesLoseTheirLongerTermDirection()
    {
        QFETCH(bool, withActual);
        QFETCH(QString, basis);
        Json e{{"analysis", {{"basis", basis.toStdString()}, {"breakdown", validBreakdown()}}}};
        if (withActual)
            e["actual"] = 1.5;
        // The input's longer-term bias is "bullish", so "neutral" shows a rewrite. Bias and reason
        // are replaced, while the horizon and the whole short-term part stay as they came.
        const Json read = SmartCalendarEvent::fromJson(e).breakdown();
        QCOMPARE(models::textValue(read["longTerm"], "bias"), QStringLiteral("neutral"));
        QCOMPARE(models::textValue(read["longTerm"], "reason"), SmartCalendarEvent::unconfirmedReason);
        QVERIFY(models::sameJson(read["shortTerm"], validBreakdown()["shortTerm"]));
        QCOMPARE(models::textValue(read["longTerm"], "horizon"), QStringLiteral("Days to weeks"));
    }

    void readability()
    {
        QVERIFY(smartCalendarReadable(parse(R"({"schemaVersion":1})")));
        // Numbers are compared by value, so 1.0 counts as version 1, but the text "1" does not.
        QVERIFY(smartCalendarReadable(parse(R"({"schemaVersion":1.0})")));
        QVERIFY(!smartCalendarReadable(parse(R"({"schemaVersion":"1"})")));
        QVERIFY(!smartCalendarReadable(parse(R"({"schemaVersion":2})")));
        QVERIFY(!smartCalendarReadable(parse(R"({})")));
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included after it, or the
// code behind Q_OBJECT would be missing.
VELK_TEST_MAIN(TestSmartCalendar)
#include "test_smart_calendar.moc"
