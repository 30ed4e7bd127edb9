/*
 * Checks how chart payloads in JSON become sorted candle records, how an older and a current
 * payload merge, and when a broker quote still counts as fresh, along with date-time parsing, the
 * research chart target and the generated sample chart. Payloads come from the candle helpers or
 * are decoded from literal text, then go through the functions under test and are compared as
 * values or as encoded JSON. A slot ending in _data fills a table, and Qt Test runs the slot of
 * the same name once per row. The time zone is pinned before the first test because some rows hold
 * local times.
 */
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/documents/velk_chart_target.h"
#include "workspace/core/native_chart/series/chart.h"
#include "workspace/core/native_chart/series/iso_date_time.h"
#include "workspace/core/platform/clock.h"

#include <QtTest>

#include <ctime>

using velk::Json;
using namespace velk::workspace;

namespace {

// A whole multiple of 86,400 seconds (20,735 days after the epoch), so daily rounding leaves it
// unchanged and whatever is added to it is the number of seconds into that day.
constexpr double midnight = 1'791'504'000; // 2026-10-09T00:00:00Z

// The helpers stay outside the private slots section because Qt Test runs private slots as tests.
class TestChart : public QObject {
    Q_OBJECT

    static Json candle(double time, double price = 10, double volume = 1)
    {
        // Open and close are equal, with high and low one above and below, so the default price
        // gives a valid candle. At price 1 the low is 0, which the sorting test still expects to
        // be read.
        return Json{{"time", time}, {"open", price}, {"high", price + 1}, {"low", price - 1},
                    {"close", price}, {"volume", volume}};
    }

    // `count` one-minute candles from minute `first`, tagged with their payload.
    static Json candlesFrom(int first, int count, const char* source)
    {
        Json list = Json::array();
        for (int i = 0; i < count; ++i) {
            // Minute 5,001 becomes time 300,060, so dividing a time by 60 gives back the minute
            // numbers that the merge test reasons in.
            Json map = candle(60.0 * (first + i));
            map["source"] = source;
            list.push_back(std::move(map));
        }
        return list;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Times without a zone designator read as local time.
        qputenv("TZ", "UTC");
        // Setting TZ changes the environment alone; tzset makes the C library read it again.
        // Without this, a zone cached earlier could shift the rows that hold local times.
        tzset();
    }

    void readsOnlyValidCandles_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::newRow("valid, extra keys ignored")
            << QByteArray(R"({"time":5,"open":2,"high":3,"low":1,"close":2.5,"volume":7,"x":1})") << true;
        // Equality is within the rules: low and high may both touch open and close, and a volume
        // of 0 is accepted while -1 is not.
        QTest::newRow("four equal prices, no volume")
            << QByteArray(R"({"time":1,"open":2,"high":2,"low":2,"close":2,"volume":0})") << true;
        QTest::newRow("time 0") << QByteArray(R"({"time":0,"open":2,"high":3,"low":1,"close":2,"volume":1})")
                                << false;
        QTest::newRow("negative volume")
            << QByteArray(R"({"time":5,"open":2,"high":3,"low":1,"close":2,"volume":-1})") << false;
        // A low of 2.1 is under the close of 2.5 but over the open of 2, so comparing the low with
        // the close alone would let this row through.
        QTest::newRow("low above open")
            << QByteArray(R"({"time":5,"open":2,"high":3,"low":2.1,"close":2.5,"volume":1})") << false;
        // The mirror case: a high of 3 clears the open of 2 but not the close of 3.5.
        QTest::newRow("high below close")
            << QByteArray(R"({"time":5,"open":2,"high":3,"low":1,"close":3.5,"volume":1})") << false;
        // Text is not converted to a number, even when it holds nothing but digits.
        QTest::newRow("prices as digit strings")
            << QByteArray(R"({"time":5,"open":"2","high":"3","low":"1","close":"2","volume":1})") << false;
        QTest::newRow("volume missing") << QByteArray(R"({"time":5,"open":2,"high":3,"low":1,"close":2})")
                                        << false;
    }

    void readsOnlyValidCandles()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        const Json map = velk::models::decodeJson(json);
        QCOMPARE(Bar::read(map).has_value(), valid);
        // The number and the string next to the candle must be skipped without spoiling the list,
        // so the size depends on the candle alone. Timeframe M5 keeps daily rounding out of the
        // result.
        const Json payload{{"timeframe", "M5"}, {"candles", Json::array({map, 7, "x"})}};
        QCOMPARE(chartBars(payload).size(), valid ? 1 : 0);
    }

    void barJsonWritesRealsThenComplete()
    {
        const Bar bar(60, 2, 3, 1, 2.5, 7);
        // The exact text pins the key order and the real notation: whole values such as 60 are
        // written as 60.0.
        QCOMPARE(velk::models::encodeJson(bar.json()),
                 QByteArray(R"({"time":60.0,"open":2.0,"high":3.0,"low":1.0,"close":2.5,"volume":7.0,"complete":true})"));
        // The reader has to accept the writer's own output, including the added "complete" key,
        // which is not among the values given to the constructor.
        const std::optional<Bar> back = Bar::read(bar.json());
        QVERIFY(back);
        QCOMPARE(back->close(), 2.5);
    }

    // sameRecord tests identity, not value: a copy shares the record of its source, while a second
    // bar built from the same six numbers is a different record.
    void barsAreTheSameOnlyAsCopiesOfOneRecord()
    {
        const Bar bar(60, 2, 3, 1, 2.5, 7);
        const Bar copy = bar;
        QVERIFY(sameRecord(bar, copy));
        QVERIFY(!sameRecord(bar, Bar(60, 2, 3, 1, 2.5, 7)));

        const Json payload{{"candles", Json::array({candle(60), candle(120)})}};
        const BarList first = chartBars(payload);
        const BarList again = chartBars(payload);
        // Reading the same payload twice creates new records each time, so equal contents do not
        // make two lists the same to sameRecord or sameBarList.
        QVERIFY(!sameRecord(first[0], again[0]));
        BarList held = first;
        QVERIFY(sameBarList(held, first));
        QVERIFY(!sameBarList(first, again));
        // Appending to the copied list leaves the first list as it was. The lists now differ, yet
        // the bars they had in common still share their records, as the check on element 0 shows.
        held.append(Bar(180, 2, 3, 1, 2, 1));
        QVERIFY(!sameBarList(held, first));
        QVERIFY(sameRecord(held[0], first[0]));
    }

    void dailyCandlesMoveToTheirNearestMidnight()
    {
        // The offsets straddle noon, 43,200 s into the day: 43,199 and 43,199.5 go back to
        // midnight, while 43,200 and 82,800 (23 hours) go on to the next one. The list is
        // unsorted, so the expected times also show the sorting.
        const Json candles = Json::array({candle(midnight + 23 * 3600.0), candle(midnight + 43'199.5),
                                          candle(midnight + 43'200), candle(midnight + 43'199)});
        const BarList daily = chartBars(Json{{"timeframe", "D"}, {"candles", candles}});
        // Two pairs of candles end up on the same midnight and all four stay: rounding does not
        // merge duplicates.
        QCOMPARE(daily.size(), 4);
        QList<double> times;
        for (const Bar& bar : daily) {
            times.append(bar.time());
        }
        QCOMPARE(times, (QList<double>{midnight, midnight, midnight + 86'400, midnight + 86'400}));
        QCOMPARE(chartCandleTime(u"D", midnight + 43'199.5), midnight);
        QCOMPARE(chartCandleTime(u"D", midnight + 43'200), midnight + 86'400);

        // Only "D" itself rounds; the source payload keeps its raw times.
        const BarList hourly = chartBars(Json{{"timeframe", "D1"}, {"candles", candles}});
        // After sorting, the earliest raw time (43,199) comes first and the latest (82,800) last,
        // both unrounded.
        QCOMPARE(hourly.first().time(), midnight + 43'199);
        QCOMPARE(hourly.last().time(), midnight + 23 * 3600.0);
        QCOMPARE(chartCandleTime(u"D1", midnight + 5), midnight + 5);
        QCOMPARE(candles[0]["time"].get<double>(), midnight + 23 * 3600.0);

        // A tiny time that rounds down to 0 is no longer a valid candle.
        QVERIFY(chartBars(Json{{"timeframe", "D"}, {"candles", Json::array({candle(100)})}}).isEmpty());
    }

    void chartBarsSortsAndKeepsEqualTimes()
    {
        const Json payload{{"candles", Json::array({candle(180, 1), candle(60, 2), candle(180, 3)})}};
        const BarList bars = chartBars(payload);
        QCOMPARE(bars.size(), 3);
        QCOMPARE(bars[0].time(), 60.0);
        // Both remaining bars are at 180, and 180 + 180 = 360. Their order relative to each other
        // is left open, so the test does not depend on a stable sort.
        QCOMPARE(bars[1].time() + bars[2].time(), 360.0);
        // A "candles" value that is no list, and a payload that is no map, both give an empty list
        // instead of an error.
        QVERIFY(chartBars(Json{{"candles", "none"}}).isEmpty());
        QVERIFY(chartBars(Json::array()).isEmpty());
    }

    void mergeKeepsTheNewestOrOldestThirtyThousand()
    {
        // Minutes 1-20,000 older, 15,001-35,000 current: 5,000 shared, 35,000 in all.
        Json older{{"timeframe", "M1"}, {"candles", candlesFrom(1, 20'000, "older")},
                   {"e200", Json::array()}, {"quote", "old"}};
        // Two entries go in per step, so index i holds i when even and null when odd. A series
        // value thus tells which older candle it belonged to.
        for (int i = 0; i < 20'000; i += 2) {
            older["e200"].push_back(i); // every other candle, then padding stops
            older["e200"].push_back(nullptr);
        }
        Json current{{"timeframe", "M1"}, {"quote", "new"}, {"candles", candlesFrom(15'001, 20'000, "current")}};
        current["e69"] = Json::array();
        for (int i = 0; i < 20'000; ++i) {
            // Values from 100,000 up cannot be mistaken for those of e200, which stay below
            // 20,000.
            current["e69"].push_back(100'000 + i);
        }

        // By default the oldest candles are cut: 35,000 - 30,000 = 5,000 go, so the result starts
        // at minute 5,001 and index i holds minute 5,001 + i.
        const Json newest = mergeChartHistory(older, current);
        const Json& candles = newest["candles"];
        QCOMPARE(candles.size(), size_t(30'000));
        QCOMPARE(candles.front()["time"].get<double>(), 60.0 * 5'001);
        QCOMPARE(candles.back()["time"].get<double>(), 60.0 * 35'000);
        QCOMPARE(candles[9'999]["source"], Json("older"));   // minute 15,000
        QCOMPARE(candles[10'000]["source"], Json("current")); // minute 15,001, shared
        QCOMPARE(newest["quote"], Json("new"));
        for (const char* key : {"e200", "e69", "rsi"}) {
            // Series are brought to the length of the candles. Even "rsi", which neither payload
            // has, appears as 30,000 nulls.
            QCOMPARE(newest[key].size(), size_t(30'000));
        }
        QCOMPARE(newest["e200"][0], Json(5'000));     // minute 5,001 is older's index 5,000
        QVERIFY(newest["e200"][1].is_null());
        QCOMPARE(newest["e200"][10'000], Json(15'000)); // shared minute: current has no e200 to win
        // Minute 15,000 exists in the older payload alone, which has no e69, so the slot is null;
        // the next one is current's first value.
        QVERIFY(newest["e69"][9'999].is_null());
        QCOMPARE(newest["e69"][10'000], Json(100'000));
        QVERIFY(newest["rsi"][0].is_null() && newest["rsi"][29'999].is_null());

        // With the last argument true the newest candles are cut instead, leaving minutes 1 to
        // 30,000. Index 15,000 is minute 15,001, the first shared one, and current still wins
        // there.
        const Json oldest = mergeChartHistory(older, current, true);
        QCOMPARE(oldest["candles"].size(), size_t(30'000));
        QCOMPARE(oldest["candles"].front()["time"].get<double>(), 60.0);
        QCOMPARE(oldest["candles"].back()["time"].get<double>(), 60.0 * 30'000);
        QCOMPARE(oldest["candles"][15'000]["source"], Json("current"));
    }

    void mergeKeepsOnlyHistoryWhollyBeforeTheBoundary()
    {
        // B is the first current candle in list order (240), not the smallest.
        const Json older{
            {"timeframe", "M1"},
            {"candles", Json::array({candle(60, 1), candle(120, 1), candle(120, 2), candle(240, 9)})},
            {"overlays", Json::array({
                Json{{"key", "structure:a"}, {"points", Json::array({Json{{"time", 60}}, Json{{"time", 120}}})}},
                Json{{"key", "structure:atB"}, {"points", Json::array({Json{{"time", 60}}, Json{{"time", 240}}})}},
                Json{{"key", "tolvernLabels:s"}, {"studyId", "x"}, {"points", Json::array()}},
                Json{{"key", "tolvernBearZel:none"}},
                Json{{"key", "other:b"}, {"points", Json::array()}},
                Json{{"key", "structure:textTime"}, {"points", Json::array({Json{{"time", "60"}}})}},
            })},
            {"companyPanes", Json::array({
                Json{{"id", "p"}, {"rows", Json::array({Json{{"time", 60}, {"v", "old"}}, Json{{"time", 90}},
                                                         Json{{"time", 240}}})}},
                Json{{"id", "gone"}, {"rows", Json::array({Json{{"time", 60}}})}},
            })},
            {"companyBarColors", Json::array({Json{{"studyId", "s1"}, {"time", 60}}, Json{{"studyId", "s2"}, {"time", 60}},
                                              Json{{"studyId", "s1"}, {"time", 240}}})},
        };
        // The candle at 180 lies before the boundary of 240 but belongs to current, so it stays.
        // The boundary limits what is taken from the older payload, not what current holds.
        const Json current{
            {"timeframe", "M1"},
            {"companyStudies", Json::array({"s1"})},
            {"candles", Json::array({candle(240, 5), candle(180, 5)})},
            {"overlays", Json::array({Json{{"key", "structure:now"}}})},
            {"companyPanes", Json::array({Json{{"id", "p"}, {"name", "P"}, {"rows", Json::array({Json{{"time", 240}}})}}})},
            {"companyBarColors", Json::array({Json{{"studyId", "s9"}, {"time", 240}}})},
            {"signals", Json::array({1})},
        };
        const Json merged = mergeChartHistory(older, current);

        QList<double> times;
        for (const Json& map : merged["candles"]) {
            times.append(map["time"].get<double>());
        }
        QCOMPARE(times, (QList<double>{60, 120, 180, 240}));
        // Older has two candles at 120, opening at 1 and at 2, and the second one in list order
        // survives.
        QCOMPARE(merged["candles"][1]["open"], Json(2.0)); // later of two equal older times
        QCOMPARE(merged["candles"][3]["open"], Json(5.0)); // current wins at 240

        QList<QString> keys;
        for (const Json& overlay : merged["overlays"]) {
            keys.append(QString::fromStdString(overlay["key"].get<std::string>()));
        }
        // Kept overlays come before current's own. "structure:a" has its points at 60 and 120,
        // both before 240; "structure:atB" touches 240 and "structure:textTime" has a time that is
        // no number, so both go. An overlay without any points list can still be kept.
        QCOMPARE(keys, (QList<QString>{QStringLiteral("structure:a"), QStringLiteral("tolvernBearZel:none"), QStringLiteral("structure:now")}));

        QCOMPARE(merged["companyPanes"].size(), size_t(1));
        // The pane's other keys come from current, and older rows go in front. The row at 90 is
        // dropped although it is before 240: no merged candle has that time. Pane "gone" has no
        // counterpart in current and disappears.
        QCOMPARE(velk::models::encodeJson(merged["companyPanes"][0]),
                 QByteArray(R"({"id":"p","name":"P","rows":[{"time":60,"v":"old"},{"time":240}]})"));
        // Of the older colors, s1 at 60 stays; s2 is not in companyStudies, and s1 at 240 is not
        // before the boundary.
        QCOMPARE(velk::models::encodeJson(merged["companyBarColors"]),
                 QByteArray(R"([{"studyId":"s1","time":60},{"studyId":"s9","time":240}])"));

        // Current's key order stays; merged keys it lacked follow in order.
        QList<std::string> order;
        for (auto it = merged.begin(); it != merged.end(); ++it) {
            order.append(it.key());
        }
        QCOMPARE(order, (QList<std::string>{"timeframe", "companyStudies", "candles", "overlays", "companyPanes",
                                            "companyBarColors", "signals", "e200", "e69", "rsi"}));

        Json withoutStudies = current;
        withoutStudies.erase("companyStudies");
        // Without a study list no older color qualifies, which leaves current's single entry.
        QCOMPARE(mergeChartHistory(older, withoutStudies)["companyBarColors"].size(), size_t(1));
    }

    void mergeLeavesCurrentAloneAcrossTimeframesOrWithoutCandles()
    {
        const Json older{{"timeframe", "M5"}, {"candles", Json::array({candle(60)})}};
        const Json current{{"timeframe", "M15"}, {"candles", Json::array({candle(900)})}, {"x", 1}};
        // The whole payload is compared, so not even the null-filled series keys may be added when
        // the timeframes differ.
        QCOMPARE(mergeChartHistory(older, current), current);
        const Json empty{{"timeframe", "M5"}, {"candles", Json::array({1, "no map"})}};
        // The timeframes match here, but neither 1 nor "no map" is a candle, so there is no
        // boundary to merge at.
        QCOMPARE(mergeChartHistory(older, empty), empty);
    }

    void freshBrokerQuote_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<qint64>("receivedAgoMs");
        QTest::addColumn<bool>("fresh");
        // The quote is stamped at 2026-01-01T00:00:00.250Z; serverTime is relative to that.
        const auto reply = [](qint64 serverOffset, const char* extra = "") -> QByteArray {
            // The quote's 250,999 microseconds must count as 250 ms. Rounded up to 251, the row at
            // -5,000 would be 5,001 ms early and fail, and the row at 15,001 would pass.
            return QByteArray(R"({"quote":{"time":"2026-01-01T00:00:00.250999Z"},"serverTime":)")
                + QByteArray::number(1'767'225'600'250 + serverOffset) + R"(,"bookReady":true)" + extra + "}";
        };
        QTest::newRow("server 5,000 ms before") << reply(-5'000) << qint64(0) << true;
        QTest::newRow("server 5,001 ms before") << reply(-5'001) << qint64(0) << false;
        // The two limits are separate and both inclusive: 15,000 ms of server lead and 10,000 ms
        // of age are accepted together, not added up to 25,000.
        QTest::newRow("server 15,000 ms after, received 10,000 ms ago") << reply(15'000) << qint64(10'000) << true;
        QTest::newRow("server 15,001 ms after") << reply(15'001) << qint64(0) << false;
        QTest::newRow("received 10,001 ms ago") << reply(0) << qint64(10'001) << false;
        QTest::newRow("received 1 ms in the clock's future") << reply(0) << qint64(-1) << false;
        // The other accepted rows leave tradingAllowed out, so a missing key does not refuse; an
        // explicit false does.
        QTest::newRow("trading not refused") << reply(0, R"(,"tradingAllowed":true)") << qint64(0) << true;
        QTest::newRow("trading refused") << reply(0, R"(,"tradingAllowed":false)") << qint64(0) << false;
        QTest::newRow("book not ready")
            << QByteArray(R"({"quote":{"time":"2026-01-01T00:00:00Z"},"serverTime":1767225600000})") << qint64(0)
            << false;
        QTest::newRow("server time as text")
            << QByteArray(R"({"quote":{"time":"2026-01-01T00:00:00Z"},"serverTime":"1767225600000","bookReady":true})")
            << qint64(0) << false;
        QTest::newRow("quote time unreadable")
            << QByteArray(R"({"quote":{"time":"yesterday"},"serverTime":1767225600000,"bookReady":true})")
            << qint64(0) << false;
        QTest::newRow("quote not a map")
            << QByteArray(R"({"quote":[1],"serverTime":1767225600000,"bookReady":true})") << qint64(0) << false;
        // The text has no zone, so it reads as UTC through initTestCase, one second after the
        // server time and within the 5,000 ms allowed.
        QTest::newRow("local quote time (zone pinned to UTC)")
            << QByteArray(R"({"quote":{"time":"2026-01-01 00:00:01"},"serverTime":1767225600000,"bookReady":true})")
            << qint64(0) << true;
    }

    void freshBrokerQuote()
    {
        QFETCH(QByteArray, reply);
        QFETCH(qint64, receivedAgoMs);
        QFETCH(bool, fresh);
        velk::platform::ManualClock clock;
        // Moves the clock on by more than the largest age in the table, 10,001 ms, before the
        // receipt time is counted back from it.
        clock.advance(60'000);
        const qint64 receivedAt = clock.elapsedMillis() - receivedAgoMs;
        // The full qualification is needed: inside this class the plain name finds the test slot,
        // not the function under test.
        QCOMPARE(velk::workspace::freshBrokerQuote(velk::models::decodeJson(reply), receivedAt, clock), fresh);
    }

    // The age is the monotonic time since receipt, whatever the device clock
    // was set to meanwhile.
    void quoteAgeIgnoresTheWallClock_data()
    {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<qint64>("wallShiftMs");
        QTest::addColumn<bool>("fresh");
        // By the wall clock the quote would look 12 - 3 = 9 s old and pass the 10 s limit. The
        // next row is the reverse: 2 + 30 = 32 s by the wall clock, but truly 2 s.
        QTest::newRow("12 s, clock set back 3 s") << qint64(12'000) << qint64(-3'000) << false;
        QTest::newRow("2 s, clock set forward 30 s") << qint64(2'000) << qint64(30'000) << true;
        QTest::newRow("2 s, clock set back a minute") << qint64(2'000) << qint64(-60'000) << true;
    }
    void quoteAgeIgnoresTheWallClock()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(qint64, wallShiftMs);
        QFETCH(bool, fresh);
        velk::platform::ManualClock clock;
        const Json reply = velk::models::decodeJson(
            R"({"quote":{"time":"2026-01-01T00:00:00Z"},"serverTime":1767225600000,"bookReady":true})");
        const qint64 receivedAt = clock.elapsedMillis();
        clock.advance(elapsedMs);
        // The shift is applied after the time has passed and changes the wall clock alone; the
        // elapsed time used for the age stays as advance left it.
        clock.setNowMillis(clock.nowMillis() + wallShiftMs);
        QCOMPARE(velk::workspace::freshBrokerQuote(reply, receivedAt, clock), fresh);
    }

    void readsIsoDateTimesToTheMicrosecond_data()
    {
        QTest::addColumn<QString>("text");
        // -1 is also one microsecond before 1970, so no row may use that instant as a real result.
        QTest::addColumn<qint64>("micros"); // -1: no result
        const qint64 base = 1'767'225'600'000'000; // 2026-01-01T00:00:00Z
        QTest::newRow("Z") << QStringLiteral("2026-01-01T00:00:00Z") << base;
        QTest::newRow("microseconds") << QStringLiteral("2026-01-01T00:00:00.123456Z") << base + 123'456;
        QTest::newRow("digits past the sixth dropped") << QStringLiteral("2026-01-01T00:00:00.1234569Z") << base + 123'456;
        // The offset is subtracted: 07:00:00.5 at +07:00 is 00:00:00.5 UTC. In the next row 22:30
        // at -01:30 becomes midnight of the following day.
        QTest::newRow("offset") << QStringLiteral("2026-01-01T07:00:00.5+07:00") << base + 500'000;
        QTest::newRow("negative offset") << QStringLiteral("2025-12-31T22:30:00-01:30") << base;
        QTest::newRow("blank, no seconds, local") << QStringLiteral("2026-01-01 00:00") << base;
        QTest::newRow("before 1970") << QStringLiteral("1969-12-31T23:59:59.5Z") << qint64(-500'000);
        // Impossible dates are refused, not carried over into March; 2024 is a leap year, but its
        // February ends on the 29th.
        QTest::newRow("30 February") << QStringLiteral("2024-02-30T00:00:00Z") << qint64(-1);
        QTest::newRow("hour 24") << QStringLiteral("2024-02-01T24:00:00Z") << qint64(-1);
        QTest::newRow("offset without colon") << QStringLiteral("2026-01-01T00:00:00+0700") << qint64(-1);
        QTest::newRow("date only") << QStringLiteral("2026-01-01") << qint64(-1);
        // The match has to cover the whole text, so even one trailing line feed is too much.
        QTest::newRow("trailing line feed") << QStringLiteral("2026-01-01T00:00:00Z\n") << qint64(-1);
        // Just the first digit is a non-ASCII one. It is a decimal digit in Unicode, so a check
        // that accepts digits of any script would let it pass.
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("\u0662026-01-01T00:00:00Z") << qint64(-1);
    }

    void readsIsoDateTimesToTheMicrosecond()
    {
        QFETCH(QString, text);
        QFETCH(qint64, micros);
        const std::optional<qint64> read = parseIsoDateTimeMicros(text);
        QCOMPARE(read.value_or(-1), micros);
    }

    void researchChartTarget_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("target"); // empty: none
        // The target is reduced to instrument and timeframe, so "x" is gone. The next row gives
        // the keys the other way round and still expects instrument first.
        QTest::newRow("H12") << QByteArray(R"({"instrument":"GBP_USD","timeframe":"H12","x":1})")
                             << QByteArray(R"({"instrument":"GBP_USD","timeframe":"H12"})");
        QTest::newRow("D") << QByteArray(R"({"timeframe":"D","instrument":"USD_JPY"})")
                           << QByteArray(R"({"instrument":"USD_JPY","timeframe":"D"})");
        QTest::newRow("M1439") << QByteArray(R"({"instrument":"XAU_USD","timeframe":"M1439"})")
                               << QByteArray(R"({"instrument":"XAU_USD","timeframe":"M1439"})");
        // 1,439 is the largest minute count accepted; 1,440 minutes would be a full day. The
        // following rows refuse a leading zero, zero itself and a plus sign.
        QTest::newRow("M1440") << QByteArray(R"({"instrument":"XAU_USD","timeframe":"M1440"})") << QByteArray();
        QTest::newRow("M05") << QByteArray(R"({"instrument":"XAU_USD","timeframe":"M05"})") << QByteArray();
        QTest::newRow("M0") << QByteArray(R"({"instrument":"XAU_USD","timeframe":"M0"})") << QByteArray();
        QTest::newRow("M+5") << QByteArray(R"({"instrument":"XAU_USD","timeframe":"M+5"})") << QByteArray();
        // Neither 10 nor 5 divides the 24 hours of a day evenly, unlike the accepted 12.
        QTest::newRow("H10") << QByteArray(R"({"instrument":"XAU_USD","timeframe":"H10"})") << QByteArray();
        QTest::newRow("H5") << QByteArray(R"({"instrument":"XAU_USD","timeframe":"H5"})") << QByteArray();
        QTest::newRow("AUD_USD") << QByteArray(R"({"instrument":"AUD_USD","timeframe":"D"})") << QByteArray();
        QTest::newRow("lower case") << QByteArray(R"({"instrument":"xau_usd","timeframe":"D"})") << QByteArray();
        QTest::newRow("no map") << QByteArray(R"([1])") << QByteArray();
    }

    void researchChartTarget()
    {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, target);
        const std::optional<Json> result = velkResearchChartTarget(velk::models::decodeJson(source));
        // An encoded map is never empty text, so an empty array can stand for "no target" without
        // ambiguity.
        QCOMPARE(result ? velk::models::encodeJson(*result) : QByteArray(), target);
    }

    void sampleChartSpacesNinetyCandles_data()
    {
        QTest::addColumn<QString>("timeframe");
        QTest::addColumn<double>("spacing");
        QTest::newRow("H4") << QStringLiteral("H4") << 14'400.0;
        // An unreadable count falls back to one hour after H and to five minutes after M. A count
        // too large for 64 bits takes the same fallback and does not wrap to some other number.
        QTest::newRow("H not a number") << QStringLiteral("Hx") << 3'600.0;
        QTest::newRow("D") << QStringLiteral("D") << 86'400.0;
        QTest::newRow("M15") << QStringLiteral("M15") << 900.0;
        QTest::newRow("minute rest not a number") << QStringLiteral("Mx") << 300.0;
        QTest::newRow("count past 64 bits") << QStringLiteral("M99999999999999999999") << 300.0;
    }

    void sampleChartSpacesNinetyCandles()
    {
        QFETCH(QString, timeframe);
        QFETCH(double, spacing);
        const Json sample = sampleChart(timeframe);
        QCOMPARE(sample["timeframe"], velk::models::jsonText(timeframe));
        const BarList bars = chartBars(sample);
        QCOMPARE(bars.size(), 90);
        // Midnight is a multiple of a day, so even for D, where chartBars rounds, the first time
        // and the spacing come out unchanged.
        QCOMPARE(bars[0].time(), midnight);
        QCOMPARE(bars[1].time() - bars[0].time(), spacing);
        QCOMPARE(sample["candles"][0]["complete"], Json(true));
        // The candles end at index 89, so this shape starts 21 spacings after the last one. For H4
        // that is 110 * 14,400 = 1,584,000 s after midnight.
        QCOMPARE(sample["shapes"][0]["from"].get<double>(), midnight + 110 * spacing);
        QCOMPARE(sample["shapes"][1]["label"], Json("CDL \u00b7 Sample"));
        QVERIFY(sample["signals"].is_array() && sample["signals"].empty());
    }
};

} // namespace

// The class is declared in a .cpp file, so the moc output has to be included below for its slots
// to be known.
VELK_TEST_GUILESS_MAIN(TestChart)
#include "test_chart.moc"
