/*
 * Checks how a trading snapshot takes in quote and execution frames, how a stored order accepts or
 * refuses an update, and how quote times become microseconds. The helpers build a known snapshot,
 * a matching quote frame and orders; the tests bend one detail with a JSON merge patch and compare
 * the merged result with the old snapshot. A refused quote frame hands back the same snapshot
 * pointer, so pointer equality stands for "nothing changed". Service time and device time are kept
 * 3 seconds apart, which lets the assertions tell which clock was used.
 */
#include "workspace/core/trading_quotes/quote_time.h"
#include "tests/support/test_main.h"
#include "workspace/core/trading_quotes/trading_merge.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtTest>

#include <optional>

using velk::Json;
using velk::trading::advanceTradingOrder;
using velk::trading::mergeTradingExecution;
using velk::trading::mergeTradingQuote;
using velk::trading::parseQuoteTimeMicros;
using velk::trading::TradingNow;
using velk::trading::TradingSnapshot;
using velk::trading::TradingSnapshotPtr;

// Qt Test keeps data columns in QVariant, so the column types that Qt doesn't know must be
// declared here, ahead of the addColumn and QFETCH calls that use them.
Q_DECLARE_METATYPE(velk::Json)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

constexpr qint64 serviceNow = 1'767'225'600'000; // 2026-01-01T00:00:00Z
// The device runs 3 s behind the service: the stamps below show which clock a value came from.
constexpr qint64 deviceNow = serviceNow - 3'000;
// Service time comes first, device time second. Swapping them would shift the freshness limits in
// quoteFrameApplies by 3,000 ms and change the stamp expected in chartBookObservedAt.
const TradingNow now{serviceNow, deviceNow};

// Writes the time in UTC with three decimals, so iso(serviceNow - 15'000) gives
// "2025-12-31T23:59:45.000Z".
std::string iso(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODateWithMs).toStdString();
}

// The generation is always "g1", so orders from this helper belong together unless a test patches
// the generation. Only then does the generation rule of advanceTradingOrder come into play.
Json order(const char* id, const char* status, const char* phase, qint64 updatedAt)
{
    return Json{{"id", id}, {"generation", "g1"}, {"status", status}, {"phase", phase}, {"updatedAt", updatedAt}};
}

// Builds the same value afresh on each call, so tests can compare a merged-from snapshot with it
// to prove that the input wasn't altered. Its values differ from those in quoteFrame, such as
// balance 1000 against 1200 and digits 2 against 3. A field that was wrongly kept or wrongly
// replaced therefore shows up.
Json snapshotJson()
{
    return Json{
        {"login", "5001"},
        {"server", "Demo-MT5"},
        {"account", {{"balance", 1000}}},
        {"spec", {{"symbol", "XAUUSD"}, {"digits", 2}}},
        {"quote", {{"symbol", "XAUUSD"}, {"bid", 2600.0}}},
        {"pendingOrders", Json::array({{{"ticket", 9}}})},
        {"pendingControls", {{"cancel", true}}},
        {"positionControls", {{"close", true}}},
        {"positions", Json::array({{{"id", 1}, {"type", "POSITION_TYPE_BUY"}}})},
        {"bookReady", false},
        {"bookError", "Book unavailable."},
        {"chartBookObservedAt", 5},
        {"priceError", "No price."},
        {"serverTime", 1},
        {"manual", {{"enabled", true}, {"ready", false}, {"transport", "https"}}},
        {"history", Json::array({order("a", "checking", "check", 10), order("b", "filled", "send", 10)})},
        {"baskets", Json::array({"old"})},
        {"riskManager", {{"enabled", true}, {"limit", 2}}},
    };
}

// Each call allocates a new object. A test that compares pointers must hold on to one result and
// pass that same pointer to the merge.
TradingSnapshotPtr snapshot()
{
    return std::make_shared<const TradingSnapshot>(snapshotJson());
}

// The offset moves only the quote's own time; serverTime stays at serviceNow + 1. The defaults
// match snapshotJson in login, server and symbol, so the unpatched frame is accepted. Its position
// carries ticket and side, whereas the snapshot stores id and type, which the merge has to derive.
Json quoteFrame(qint64 offsetMs = 0)
{
    return Json{
        {"type", "quote"},
        {"login", "5001"},
        {"server", "Demo-MT5"},
        {"sequence", 4},
        {"serverTime", serviceNow + 1},
        {"ready", true},
        {"transport", "socket"},
        {"market",
         {{"quote", {{"symbol", "XAUUSD"}, {"time", iso(serviceNow + offsetMs)}, {"bid", 2601.5}}},
          {"spec", {{"symbol", "XAUUSD"}, {"digits", 3}}},
          {"account", {{"balance", 1200}}},
          {"orders", Json::array({{{"ticket", 10}}})},
          {"positions", Json::array({{{"ticket", 77}, {"side", "buy"}, {"volume", 0.1}}})}}},
    };
}

// Takes the base by value, so the caller's object stays as it was. A merge patch descends into
// maps, removes a key whose patch value is null, and replaces anything else whole. Patching
// market.quote.time with null thus drops only the time, while patching market with "x" replaces
// the entire market.
Json patched(Json value, const Json& patch)
{
    value.merge_patch(patch);
    return value;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data runs before the slot of the same
// name and supplies its rows, so the two names must stay paired and the column names must match
// those in QFETCH.
class TradingMergeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quoteTimes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("micros");
        // Milliseconds times 1,000 gives the microseconds that the parser returns.
        const qint64 base = serviceNow * 1'000;
        QTest::newRow("utc") << "2026-01-01T00:00:00Z" << std::optional<qint64>(base);
        QTest::newRow("milliseconds") << "2026-01-01T00:00:00.250Z" << std::optional<qint64>(base + 250'000);
        // Seven decimals are cut to six, not rounded: .1234569 gives 123,456 and not 123,457.
        QTest::newRow("digits past microseconds are cut") << "2026-01-01T00:00:00.1234569Z"
                                                          << std::optional<qint64>(base + 123'456);
        QTest::newRow("offset") << "2026-01-01T07:00:00+07:00" << std::optional<qint64>(base);
        // An offset of -00:30 means local time is half an hour behind UTC, so 23:30 on 31 December
        // is 00:00 UTC on 1 January. The text also has no separators within the date, time or
        // offset.
        QTest::newRow("negative offset, basic form") << "20251231T2330-0030" << std::optional<qint64>(base);
        QTest::newRow("space and lower-case z") << "2026-01-01 00:00:00z" << std::optional<qint64>(base);
        QTest::newRow("no seconds") << "2026-01-01T00:00Z" << std::optional<qint64>(base);
        // From here on the expected value is an empty optional: the text must be refused as a
        // whole, not adjusted to a nearby date or parsed up to the first bad character.
        QTest::newRow("impossible day") << "2026-02-30T00:00:00Z" << std::optional<qint64>();
        QTest::newRow("hour 24") << "2026-01-01T24:00:00Z" << std::optional<qint64>();
        QTest::newRow("trailing text") << "2026-01-01T00:00:00Zx" << std::optional<qint64>();
        QTest::newRow("offset without time") << "2026-01-01Z" << std::optional<qint64>();
        QTest::newRow("empty") << "" << std::optional<qint64>();
        QTest::newRow("words") << "yesterday" << std::optional<qint64>();
    }

    void quoteTimes()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, micros);
        QCOMPARE(parseQuoteTimeMicros(text.toStdString()), micros);
    }

    void localQuoteTimeUsesTheDeviceZone()
    {
        // Text without an offset is read in the device's zone. The expected value is built in
        // local time too, so the test holds whatever zone the machine uses.
        const QDateTime local(QDate(2026, 1, 1), QTime(9, 30), Qt::LocalTime);
        QCOMPARE(parseQuoteTimeMicros("2026-01-01T09:30:00"), std::optional<qint64>(local.toMSecsSinceEpoch() * 1'000));
    }

    void quoteFrameApplies_data()
    {
        QTest::addColumn<Json>("frame");
        QTest::addColumn<bool>("applies");
        QTest::newRow("matching") << quoteFrame() << true;
        // The limit is inclusive on both sides and measured against service time. Against the
        // device clock, 3,000 ms behind, a quote 15,000 ms ahead would seem 18,000 ms ahead and be
        // refused, while one 15,001 ms old would seem 12,001 ms old and pass.
        QTest::newRow("15,000 ms old") << quoteFrame(-15'000) << true;
        QTest::newRow("15,000 ms ahead") << quoteFrame(15'000) << true;
        // This time lies 15.000999 s before serviceNow. The fraction below a millisecond is
        // dropped before the comparison, leaving 15,000 ms, which is still within the limit.
        QTest::newRow("15,000.999 ms old counts whole milliseconds")
            << patched(quoteFrame(), {{"market", {{"quote", {{"time", "2025-12-31T23:59:44.999001Z"}}}}}}) << true;
        QTest::newRow("15,001 ms old") << quoteFrame(-15'001) << false;
        QTest::newRow("15,001 ms ahead") << quoteFrame(15'001) << false;
        QTest::newRow("another login") << patched(quoteFrame(), {{"login", "5002"}}) << false;
        // The number 5001 doesn't match the string "5001": the login is compared with its JSON
        // type and isn't converted.
        QTest::newRow("login as number") << patched(quoteFrame(), {{"login", 5001}}) << false;
        QTest::newRow("another server") << patched(quoteFrame(), {{"server", "Live-MT5"}}) << false;
        QTest::newRow("unparsable time") << patched(quoteFrame(), {{"market", {{"quote", {{"time", "soon"}}}}}})
                                         << false;
        QTest::newRow("no time") << patched(quoteFrame(), {{"market", {{"quote", {{"time", nullptr}}}}}}) << false;
        QTest::newRow("quote symbol differs from the instrument symbol")
            << patched(quoteFrame(), {{"market", {{"quote", {{"symbol", "XAUUSD.m"}}}}}}) << false;
        QTest::newRow("market not a map") << patched(quoteFrame(), {{"market", "x"}}) << false;
    }

    void quoteFrameApplies()
    {
        QFETCH(Json, frame);
        QFETCH(bool, applies);
        const TradingSnapshotPtr before = snapshot();
        const TradingSnapshotPtr after = mergeTradingQuote(before, frame, now);
        // A refused frame must return the very same pointer, and an accepted one a different
        // pointer. An equal copy would not do for a refusal.
        QCOMPARE(after == before, !applies);
        // Snapshots are shared and const, so the merge has to work on a copy whether or not the
        // frame applies.
        QCOMPARE(before->toJson(), snapshotJson());
        // Only accepted frames are indexed, because one refused row has a plain string as its
        // market and so has no quote to look up.
        if (applies) {
            QCOMPARE(after->value("quote"), frame["market"]["quote"]);
        }
    }

    void quoteFrameReplacesTheBookOnlyWithAPositionsList_data()
    {
        QTest::addColumn<Json>("positions");
        QTest::addColumn<bool>("bookSeen");
        // The second entry is not a map. It is expected to be left out of the result without
        // spoiling the rest of the list.
        QTest::newRow("list") << Json::array({{{"ticket", 77}, {"side", "buy"}}, "not a map"}) << true;
        // An empty list is still a report of the book: it clears the positions and marks the book
        // ready. A missing list says nothing about it.
        QTest::newRow("empty list") << Json::array() << true;
        // A null Json stands for a missing key here; the test then leaves positions out of the
        // frame instead of writing null into it.
        QTest::newRow("absent") << Json() << false;
        QTest::newRow("a map") << Json{{"ticket", 77}} << false;
    }

    void quoteFrameReplacesTheBookOnlyWithAPositionsList()
    {
        QFETCH(Json, positions);
        QFETCH(bool, bookSeen);
        Json frame = quoteFrame();
        frame["market"].erase("positions");
        frame["market"].erase("account");
        frame["market"].erase("orders");
        // With ready gone from the frame, the merged manual.ready is expected to become null and
        // not keep the snapshot's false. The enabled flag, which the frame doesn't carry,
        // survives.
        frame.erase("ready");
        if (!positions.is_null()) {
            frame["market"]["positions"] = positions;
        }
        const Json old = snapshotJson();
        const Json next = mergeTradingQuote(snapshot(), frame, now)->toJson();

        // Always replaced.
        QCOMPARE(next["spec"], frame["market"]["spec"]);
        QCOMPARE(next["quote"], frame["market"]["quote"]);
        QCOMPARE(next["priceError"], Json(""));
        QCOMPARE(next["serverTime"], Json(serviceNow + 1));
        QCOMPARE(next["manual"], (Json{{"enabled", true}, {"ready", nullptr}, {"transport", "socket"}}));
        // Absent in the frame: the snapshot's values stay.
        QCOMPARE(next["account"], old["account"]);
        QCOMPARE(next["pendingOrders"], old["pendingOrders"]);
        QCOMPARE(next["pendingControls"], old["pendingControls"]);
        QCOMPARE(next["history"], old["history"]);

        if (bookSeen) {
            // The merge adds id, copied from ticket, and type, derived from side, behind the
            // fields that the entry already has. Ticket 77 with side "buy" gains id 77 and
            // POSITION_TYPE_BUY.
            const Json expected = positions.empty() ? Json::array()
                                                    : Json::array({{{"ticket", 77},
                                                                    {"side", "buy"},
                                                                    {"id", 77},
                                                                    {"type", "POSITION_TYPE_BUY"}}});
            QCOMPARE(next["positions"], expected);
            QCOMPARE(next["bookReady"], Json(true));
            QCOMPARE(next["bookError"], Json(""));
            // The time at which the book was seen comes from the device clock, while serverTime
            // above comes from the frame.
            QCOMPARE(next["chartBookObservedAt"], Json(deviceNow));
        } else {
            // These four keys change together or not at all. Without a positions list, the old
            // "Book unavailable." must stay beside the old positions.
            for (const char* key : {"positions", "bookReady", "bookError", "chartBookObservedAt"}) {
                QCOMPARE(next[key], old[key]);
            }
        }
    }

    void frameValuesReplaceTheSnapshots()
    {
        Json frame = quoteFrame();
        frame["market"]["pendingControls"] = {{"cancel", false}};
        // A quote frame without serverTime must not leave the snapshot's old value of 1 in place,
        // and there is no fallback to the device clock as in mergeTradingExecution.
        frame.erase("serverTime");
        const Json next = mergeTradingQuote(snapshot(), frame, now)->toJson();
        QCOMPARE(next["account"], frame["market"]["account"]);
        QCOMPARE(next["pendingOrders"], frame["market"]["orders"]);
        QCOMPARE(next["pendingControls"], frame["market"]["pendingControls"]);
        QCOMPARE(next["positionControls"], snapshotJson()["positionControls"]);
        // Absent in the frame is absent in the snapshot too.
        QCOMPARE(next["serverTime"], Json());
    }

    void positionSide_data()
    {
        QTest::addColumn<Json>("side");
        QTest::addColumn<QString>("type");
        QTest::newRow("buy") << Json("buy") << "POSITION_TYPE_BUY";
        QTest::newRow("sell") << Json("sell") << "POSITION_TYPE_SELL";
        QTest::newRow("SELL") << Json("SELL") << "POSITION_TYPE_SELL";
        // Only the exact text "buy" counts as a buy. Other spellings, and a missing side, end up
        // as a sell.
        QTest::newRow("Buy") << Json("Buy") << "POSITION_TYPE_SELL";
        QTest::newRow("missing") << Json() << "POSITION_TYPE_SELL";
    }

    void positionSide()
    {
        QFETCH(Json, side);
        QFETCH(QString, type);
        // The ticket is a string here and a number in the other tests. The id must keep the type
        // it was given, so "881" doesn't become 881.
        Json position{{"ticket", "881"}};
        if (!side.is_null()) {
            position["side"] = side;
        }
        Json frame = quoteFrame();
        frame["market"]["positions"] = Json::array({position});
        const Json next = mergeTradingQuote(snapshot(), frame, now)->toJson();
        QCOMPARE(next["positions"][0]["type"], Json(type.toStdString()));
        QCOMPARE(next["positions"][0]["id"], Json("881"));
    }

    void executionFramesGoThroughTheExecutionMerge()
    {
        // This frame has no market, so it can only be accepted through the execution path. The
        // merge takes its payload from the execution key and passes the frame's serverTime along.
        const Json frame{{"type", "execution"},
                         {"login", "5001"},
                         {"server", "Demo-MT5"},
                         {"serverTime", serviceNow + 7},
                         {"execution", {{"history", Json::array()}}}};
        const TradingSnapshotPtr before = snapshot();
        const TradingSnapshotPtr after = mergeTradingQuote(before, frame, now);
        QVERIFY(after != before);
        QCOMPARE(after->value("history"), before->value("history"));
        QCOMPARE(after->value("serverTime"), Json(serviceNow + 7));

        // The server check covers execution frames as well: a frame from another server returns
        // the same pointer.
        Json other = frame;
        other["server"] = "Live-MT5";
        QCOMPARE(mergeTradingQuote(before, other, now), before);
    }

    void executionHistory()
    {
        // 300 incoming orders: the known "b" is among them and advances, "a" is not and goes last.
        Json incoming = Json::array();
        incoming.push_back(order("b", "filled", "send", 20));
        for (int i = 0; i < 299; ++i) {
            // The std::string built here lives until the end of the full expression, so the
            // pointer from c_str() stays valid while order() runs.
            incoming.push_back(order(("n" + std::to_string(i)).c_str(), "checking", "check", 20));
        }
        const Json payload{{"history", incoming}};
        Json next = mergeTradingExecution(snapshot(), payload, deviceNow)->toJson();
        // The merged history is capped at 256 entries, incoming orders first. Of the 301 distinct
        // orders, "b" takes index 0 and "n254" index 255; the remaining incoming ones and the old
        // "a" fall off the end.
        QCOMPARE(next["history"].size(), std::size_t(256));
        QCOMPARE(next["history"][0], incoming[0]);
        QCOMPARE(next["history"][255], incoming[255]);

        // The incoming list sets the places even where its content loses. The result runs x, b, a:
        // "b" stands second, where the incoming list has it, but with its stored content, and "a"
        // follows because it wasn't sent.
        Json few = Json::array({order("x", "checking", "check", 1), order("b", "rejected", "send", 30)});
        next = mergeTradingExecution(snapshot(), {{"history", few}}, deviceNow)->toJson();
        // "b" was filled: the later rejection does not undo it.
        QCOMPARE(next["history"], Json::array({few[0], snapshotJson()["history"][1], snapshotJson()["history"][0]}));
    }

    void executionOverlays_data()
    {
        QTest::addColumn<Json>("payload");
        QTest::addColumn<Json>("serverTime");
        QTest::addColumn<Json>("expected"); // the keys the merge writes
        const Json old = snapshotJson();
        // The null in the second column means that no service time came with the payload, so
        // serverTime falls back to the device time passed to the merge.
        QTest::newRow("empty payload keeps everything but history and time")
            << Json::object() << Json()
            << Json{{"baskets", old["baskets"]}, {"riskManager", old["riskManager"]}, {"manual", old["manual"]},
                    {"serverTime", deviceNow}};
        // The two maps are overlaid key by key: riskManager keeps enabled, changes limit from 2 to
        // 5 and gains paused. The baskets list is replaced whole.
        QTest::newRow("overlays")
            << Json{{"history", Json::array()},
                    {"baskets", Json::array({"new"})},
                    {"riskManager", {{"limit", 5}, {"paused", true}}},
                    {"manual", {{"ready", true}}}}
            << Json(serviceNow)
            << Json{{"baskets", Json::array({"new"})},
                    {"riskManager", {{"enabled", true}, {"limit", 5}, {"paused", true}}},
                    {"manual", {{"enabled", true}, {"ready", true}, {"transport", "https"}}},
                    {"serverTime", serviceNow}};
        // A value of the wrong kind is ignored and the stored map stays, so a malformed section
        // can't wipe out the settings.
        QTest::newRow("risk manager that is not a map")
            << Json{{"riskManager", Json::array({1})}, {"manual", "off"}} << Json()
            << Json{{"baskets", old["baskets"]}, {"riskManager", old["riskManager"]}, {"manual", old["manual"]},
                    {"serverTime", deviceNow}};
    }

    void executionOverlays()
    {
        QFETCH(Json, payload);
        QFETCH(Json, serverTime);
        QFETCH(Json, expected);
        const TradingSnapshotPtr before = snapshot();
        const TradingSnapshotPtr after = mergeTradingExecution(before, payload, deviceNow, serverTime);
        // Even an empty payload yields a new snapshot, since serverTime is written anyway. Pointer
        // equality therefore signals "nothing changed" only for a refused frame in
        // mergeTradingQuote.
        QVERIFY(after != before);
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            QCOMPARE(after->value(it.key()), it.value());
        }
        // No row brings any orders, so the history must come through with its entries and their
        // order intact.
        QCOMPARE(after->value("history"), before->value("history"));
        QCOMPARE(before->toJson(), snapshotJson());
    }

    void advanceTradingOrder_data()
    {
        QTest::addColumn<Json>("current");
        QTest::addColumn<Json>("update");
        QTest::addColumn<bool>("updateWins");
        // Each row starts from a base order and patches only the fields under test, so the
        // remaining fields can't be what decides the outcome.
        const auto with = [](Json base, const Json& patch) { return patched(std::move(base), patch); };
        const Json checking = order("a", "checking", "check", 100);
        const Json filled = order("a", "filled", "send", 100);
        QTest::newRow("empty update") << checking << Json::object() << false;
        // The update also says filled, a status that could otherwise replace checking, so the
        // differing id alone has to stop it.
        QTest::newRow("another id") << checking << with(checking, {{"id", "b"}, {"status", "filled"}}) << false;
        QTest::newRow("another generation") << checking << with(checking, {{"generation", "g2"}}) << false;
        // Null in the patch removes the generation. An order without one accepts an update from
        // any generation, here "g2".
        QTest::newRow("no generation on the current order")
            << with(checking, {{"generation", nullptr}}) << with(checking, {{"generation", "g2"}}) << true;
        QTest::newRow("1 ms older") << checking << with(checking, {{"status", "submitted"}, {"updatedAt", 99}})
                                    << false;
        // Only a strictly older update is refused. At equal times, 100 against 100, the status and
        // phase rules decide.
        QTest::newRow("same time") << checking << with(checking, {{"status", "submitted"}}) << true;
        // "soon" counts as 0 and so ties with the update's 0, which lets the update through.
        QTest::newRow("time not a number counts as 0")
            << with(checking, {{"updatedAt", "soon"}}) << with(checking, {{"updatedAt", 0}, {"status", "submitted"}})
            << true;
        // A filled order gives way only to another filled one, as the next row shows; being newer
        // by 100 ms doesn't help a rejection.
        QTest::newRow("filled stays against a newer rejected")
            << filled << with(filled, {{"status", "rejected"}, {"updatedAt", 200}}) << false;
        QTest::newRow("newer filled replaces filled") << filled << with(filled, {{"updatedAt", 200}}) << true;
        // The update is 100 ms newer, so its age can't be the reason for the refusal. Leaving
        // unknown takes a status that settles more than checking does, such as rejected in the
        // next row.
        QTest::newRow("unknown ignores checking")
            << with(checking, {{"status", "unknown"}}) << with(checking, {{"updatedAt", 200}}) << false;
        QTest::newRow("unknown accepts rejected")
            << with(checking, {{"status", "unknown"}}) << with(checking, {{"status", "rejected"}}) << true;
        // The update's phase is still "check". The step back from send is refused although
        // submitted may replace checking, as the "same time" row shows.
        QTest::newRow("never leaves the send phase")
            << with(checking, {{"phase", "send"}}) << with(checking, {{"status", "submitted"}}) << false;
        QTest::newRow("submitted never goes back to preview")
            << with(checking, {{"status", "submitted"}}) << with(checking, {{"status", "preview"}}) << false;
        // The move from preview to checking depends on the phase: within "check" it is refused,
        // but from "quote" to "check" it is accepted. The reverse move, in the last row, passes
        // within the same phase.
        QTest::newRow("preview to checking in the same phase")
            << with(checking, {{"status", "preview"}}) << checking << false;
        QTest::newRow("preview to checking in another phase")
            << with(checking, {{"status", "preview"}, {"phase", "quote"}}) << checking << true;
        QTest::newRow("checking takes preview") << checking << with(checking, {{"status", "preview"}}) << true;
    }

    void advanceTradingOrder()
    {
        QFETCH(Json, current);
        QFETCH(Json, update);
        QFETCH(bool, updateWins);
        // The leading :: is needed because this slot has the same name as the function under test
        // and hides it inside the class. The global lookup finds the using-declaration at the top.
        QCOMPARE(::advanceTradingOrder(current, update), updateWins ? update : current);

        // The client's request timing rides along with every accepted update.
        Json timed = current;
        timed["timing"] = {{"request", {{"sentAt", 5}}}};
        Json updateTimed = update;
        // An empty update has to stay empty. Adding timing would turn it into a different case
        // from the one its row describes.
        if (!update.empty()) {
            updateTimed["timing"] = {{"serviceMs", 40}};
        }
        const Json result = ::advanceTradingOrder(timed, updateTimed);
        if (updateWins) {
            // The winning update keeps its own serviceMs and gains the request from the current
            // order. A losing update leaves no trace, not even its timing, as the other branch
            // checks.
            QCOMPARE(result["timing"], (Json{{"serviceMs", 40}, {"request", {{"sentAt", 5}}}}));
            QCOMPARE(result["status"], update["status"]);
        } else {
            QCOMPARE(result, timed);
        }
    }

    // Where the carried request lands in the winning update, key order included.
    void requestTimingPlacement_data()
    {
        QTest::addColumn<Json>("update");
        QTest::addColumn<Json>("expected");
        const Json request{{"sentAt", 5}};
        // Without a timing map in the update, a new one is appended after the existing keys and
        // holds nothing but the request.
        QTest::newRow("no timing: added last")
            << Json{{"id", "o-1"}, {"status", "filled"}, {"result", {{"message", "ok"}}}}
            << Json{{"id", "o-1"}, {"status", "filled"}, {"result", {{"message", "ok"}}}, {"timing", {{"request", request}}}};
        QTest::newRow("timing not a map: replaced where it stood")
            << Json{{"id", "o-1"}, {"timing", "late"}, {"status", "filled"}}
            << Json{{"id", "o-1"}, {"timing", {{"request", request}}}, {"status", "filled"}};
        // The current order's request wins over the update's own: sentAt ends up as 5, not 9. It
        // keeps its place ahead of serviceMs, which is left alone.
        QTest::newRow("own request: replaced where it stood")
            << Json{{"id", "o-1"}, {"timing", {{"request", {{"sentAt", 9}}}, {"serviceMs", 40}}}, {"status", "filled"}}
            << Json{{"id", "o-1"}, {"timing", {{"request", request}, {"serviceMs", 40}}}, {"status", "filled"}};
    }
    void requestTimingPlacement()
    {
        QFETCH(Json, update);
        QFETCH(Json, expected);
        // With no generation, phase or updatedAt on either side, the move from submitted to filled
        // is what lets each update win.
        const Json current{{"id", "o-1"}, {"status", "submitted"}, {"timing", {{"request", {{"sentAt", 5}}}}}};
        const Json result = ::advanceTradingOrder(current, update);
        // Comparing the serialized text makes the order of the keys part of the check.
        QCOMPARE(result.dump(), expected.dump());
    }
};

// The Q_OBJECT class is defined in this .cpp, so the generated .moc file has to be included here,
// after the class, for its meta-object code to compile.
VELK_TEST_GUILESS_MAIN(TradingMergeTest)
#include "test_trading_merge.moc"
