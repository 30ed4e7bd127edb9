/*
 * Checks how three JSON payloads (trading, Tessary and bots) become one TerminalState, and what
 * that state then reports about its age and about trading being blocked. Tests start from a rig
 * that holds valid payloads and settable clocks, change a few values, parse through the rig and
 * compare the result. Two stages are kept apart: some inputs make parsing fail, while others parse
 * and only later surface as a blocker reason. The table-driven tests take their rows from a
 * matching _data slot, and the last slots test the terminal_api helpers directly.
 */
#include "app/terminal/terminal_state.h"
#include "app/terminal/terminal_values.h"
#include "tests/app/terminal/terminal_fixtures.h"
#include "tests/support/test_main.h"

using namespace velk;
using namespace velk::app;
using namespace velk::testing;

namespace {

// Stands for "no error" in the parse tables. An empty string could not do this, because a
// rejection without a message also has empty text, and the two results would look alike.
const QString accepted = QStringLiteral("(accepted)");
const QString staleIdentity = QStringLiteral("Refresh this account\u2019s engine identity.");
const QString engineChanged = QStringLiteral("Trading engine identity changed.");
const QString incomplete = QStringLiteral("Incomplete broker values.");

// Parses the rig's current payloads and turns the result into one comparable string: the error
// text if parsing was refused, which may be empty, or the accepted marker if it was not. The
// parsed state itself is thrown away.
QString outcome(const TerminalRig& rig)
{
    const std::optional<QString> error = formatErrorOf([&] { rig.state(); });
    return error.value_or(accepted);
}

// Builds the text of a JSON array that repeats one entry, so tables can test list limits without
// long literals. For example, entries(3, "{}") gives [{},{},{}], and a count of 0 gives []. The
// entry must itself be valid JSON, since it is pasted in as it stands.
QString entries(int count, const char* entry)
{
    QStringList items;
    for (int i = 0; i < count; ++i) {
        items << QString::fromLatin1(entry);
    }
    return u'[' + items.join(u',') + u']';
}

} // namespace

// Qt Test runs each private slot as a test on its own. A slot whose name ends in _data runs first
// and fills the table for the slot it is named after, which then runs once per row. Both names
// must change together, or the rows are no longer found.
class TestTerminalState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Pins the unchanged fixture as valid, fresh and unblocked. The other tables rely on this: a
    // row that changes one value can only blame that value if the starting point has no blocker of
    // its own.
    void fixtureState()
    {
        TerminalRig rig;
        QCOMPARE(rig.clock.nowMillis(), fixtureServiceTime);
        const TerminalState state = rig.state();
        QCOMPARE(state.generation(), QStringLiteral("3f2b8c1e-9a4d-4e6f-b2a1-7c5d9e0f1a2b"));
        QCOMPARE(state.totals().at("currency"), Json("USD"));
        QCOMPARE(state.quote().at("bid"), Json(2650.35));
        QCOMPARE(state.symbolTerms().at("digits"), Json(2));
        QCOMPARE(state.manual().at("commandChannel"), Json(true));
        QCOMPARE(state.suite().at("mode"), Json("paused"));
        QCOMPARE(state.engine().at("botId"), Json("velk-trade-engine"));
        // The load time is taken from the device clock, not from the service clock checked above.
        // The freshness test depends on this when it moves device time forward.
        QCOMPARE(state.loadedAt(), rig.device.nowMillis());
        QVERIFY(!state.tessaryActive());
        QVERIFY(!state.oneActive());
        QVERIFY(state.fresh(rig.clock));
        QVERIFY(state.freshQuote(rig.clock));
        QCOMPARE(state.blocker(rig.clock), std::nullopt);

        // A change is a list of payload, JSON pointer and new value, and leaving out the value
        // removes the member. Account and quote are removed here while terms is set to null, so
        // both forms of "nothing there" are shown to parse and to read back as empty.
        rig.apply(QStringLiteral(R"([["trading", "/account"], ["trading", "/quote"], ["trading", "/terms", null]])"));
        const TerminalState bare = rig.state();
        QVERIFY(bare.totals().is_object() && bare.totals().empty());
        QVERIFY(bare.quote().empty() && bare.symbolTerms().empty());
    }

    // A parsed state must not follow later edits to the payloads it came from. Every value changed
    // here would show through if the state kept references into the rig.
    void keepsFrozenCopies()
    {
        TerminalRig rig;
        const TerminalState state = rig.state();
        rig.apply(QStringLiteral(R"([["trading", "/generation", "changed"], ["tessary", "/enabled", true],
                                     ["bots", "/licenses/2/remote/connected", false]])"));
        QCOMPARE(state.generation(), QStringLiteral("3f2b8c1e-9a4d-4e6f-b2a1-7c5d9e0f1a2b"));
        QVERIFY(!state.tessaryActive());
        QCOMPARE(state.remote().at("connected"), Json(true));
        const TerminalState copy = state;
        // Compares addresses, not contents: copying a state shares the same trading document
        // instead of duplicating the JSON.
        QCOMPARE(&copy.trading(), &state.trading());
    }

    // Age is service time minus serverTime, so a negative age lies in the future. The window takes
    // in 5,000 ms ahead but stops short of 30,000 ms old: 29,999 parses and 30,000 does not. The
    // Tessary and bots rows show that each payload's own time is checked, not just the trading
    // one.
    void serviceTimeWindow_data()
    {
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("parses");
        QTest::newRow("trading 5,000 ms ahead") << "/serverTime" << qint64(-5'000) << true;
        QTest::newRow("trading 5,001 ms ahead") << "/serverTime" << qint64(-5'001) << false;
        QTest::newRow("trading 29,999 ms old") << "/serverTime" << qint64(29'999) << true;
        QTest::newRow("trading 30,000 ms old") << "/serverTime" << qint64(30'000) << false;
        QTest::newRow("trading far in the past") << "/serverTime" << std::numeric_limits<qint64>::min() << false;
        QTest::newRow("Tessary 30,000 ms old") << "tessary" << qint64(30'000) << false;
        QTest::newRow("bots 30,000 ms old") << "bots" << qint64(30'000) << false;
    }

    void serviceTimeWindow()
    {
        QFETCH(QString, pointer);
        QFETCH(qint64, age);
        QFETCH(bool, parses);
        TerminalRig rig;
        // The pointer column works as a selector: "tessary" and "bots" pick those payloads, and
        // any other text, such as "/serverTime", falls through to trading.
        Json& payload = pointer == u"tessary" ? rig.tessary : pointer == u"bots" ? rig.bots : rig.trading;
        // The minimum value is stored directly as the time, because subtracting it from the
        // fixture time would overflow a signed 64-bit integer. Other rows are converted: age
        // -5,000 gives a serverTime 5,000 ms after the fixture time.
        payload["serverTime"] = age == std::numeric_limits<qint64>::min() ? age : fixtureServiceTime - age;
        QCOMPARE(outcome(rig), parses ? accepted : staleIdentity);
    }

    // Freshness is stricter than parsing. A payload 20,000 ms old is still inside the 30,000 ms
    // parse window, so it yields a state, but that state is not fresh and its blocker asks for a
    // refresh. At 19,999 ms it is fresh again.
    void freshness()
    {
        TerminalRig rig;
        rig.trading["serverTime"] = fixtureServiceTime - 20'000;
        QVERIFY(!rig.state().fresh(rig.clock));
        QCOMPARE(rig.state().blocker(rig.clock), terminal_reason::refresh);
        rig.trading["serverTime"] = fixtureServiceTime - 19'999;
        QVERIFY(rig.state().fresh(rig.clock));

        // Device time since loading counts on its own: the payload is still
        // under 20,000 ms old by the service clock when the device says 15 s.
        TerminalRig later;
        const TerminalState state = later.state();
        // The same state object is asked twice while only the clock moves, so freshness is worked
        // out at each call and not stored at parsing. 14,999 ms after loading still counts as
        // fresh, and 15,000 ms does not.
        later.device.setNowMillis(state.loadedAt() + 14'999);
        QVERIFY(state.fresh(later.clock));
        later.device.setNowMillis(state.loadedAt() + 15'000);
        QVERIFY(!state.fresh(later.clock));
        QCOMPARE(state.blocker(later.clock), terminal_reason::refresh);
    }

    // The service clock stands at 2026-01-01T00:00:00Z, so 23:59:45.001 is 14,999 ms old and
    // 23:59:45.000 is exactly 15,000, which is too old. Up to 5,000 ms ahead is tolerated. The
    // offset row names the same instant as the clock, 07:00 at +07:00, and fails if the offset is
    // ignored.
    void freshQuote_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<bool>("fresh");
        QTest::newRow("14,999 ms old") << "2025-12-31T23:59:45.001Z" << true;
        QTest::newRow("15,000 ms old") << "2025-12-31T23:59:45.000Z" << false;
        QTest::newRow("5,000 ms ahead") << "2026-01-01T00:00:05.000Z" << true;
        QTest::newRow("5,001 ms ahead") << "2026-01-01T00:00:05.001Z" << false;
        QTest::newRow("with an offset") << "2026-01-01T07:00:00.000+07:00" << true;
    }

    void freshQuote()
    {
        QFETCH(QString, time);
        QFETCH(bool, fresh);
        TerminalRig rig;
        rig.trading["quote"]["time"] = time.toStdString();
        const TerminalState state = rig.state();
        QCOMPARE(state.freshQuote(rig.clock), fresh);
        // An old quote does not stop parsing; it shows up as the quote blocker. The explicit
        // std::optional gives both branches of the conditional a common type with std::nullopt.
        QCOMPARE(state.blocker(rig.clock), fresh ? std::nullopt : std::optional(terminal_reason::quote));
    }

    // The error column has three kinds of value: the accepted marker, a specific message, or an
    // empty string for a rejection that carries no message. Swapping the marker for an empty
    // string would turn an acceptance test into a rejection test.
    void parseChecks_data()
    {
        QTest::addColumn<QString>("changes");
        QTest::addColumn<QString>("error");
        const QString mismatch = QStringLiteral("Account identity mismatch");
        const QString otherSymbol = QStringLiteral("Broker quote belongs to another symbol.");
        QTest::newRow("trading of another login") << R"([["trading", "/login", "51234568"]])" << mismatch;
        // Type matters as well as digits: a numeric login is refused as an identity mismatch and
        // is not converted to text.
        QTest::newRow("login as a number") << R"([["trading", "/login", 51234567]])" << mismatch;
        QTest::newRow("Tessary of another account id") << R"([["tessary", "/accountId", "acc-1"]])" << mismatch;
        // The account ids only have to agree, so both payloads lacking one is accepted, while the
        // row above fails because just one of them was changed.
        QTest::newRow("no account id") << R"([["trading", "/accountId"], ["tessary", "/accountId"]])" << accepted;
        QTest::newRow("generation upper case")
            << R"([["trading", "/generation", "3F2B8C1E-9A4D-4E6F-B2A1-7C5D9E0F1A2B"]])" << staleIdentity;
        // This time is only about two seconds before the fixture time, well inside the window, so
        // the fraction alone causes the refusal. Times must be whole numbers.
        QTest::newRow("serverTime with a fraction") << R"([["trading", "/serverTime", 1767225598000.5]])"
                                                    << staleIdentity;
        QTest::newRow("serverTime as text") << R"([["bots", "/serverTime", "1767225599000"]])" << staleIdentity;
        QTest::newRow("Tessary pending absent") << R"([["tessary", "/pending"]])" << QString();
        QTest::newRow("Tessary blocked null") << R"([["tessary", "/blocked", null]])" << QString();
        QTest::newRow("bookReady as text") << R"([["trading", "/bookReady", "true"]])" << QString();
        QTest::newRow("manual a list") << R"([["trading", "/manual", []]])" << QString();
        QTest::newRow("totals a list") << R"([["trading", "/account", [1]]])" << QString();
        QTest::newRow("balance as text") << R"([["trading", "/account/balance", "10250"]])" << incomplete;
        // Equity may drop below zero, unlike a price, where the bid 0 row is refused. The next row
        // shows that the negative range still has a limit.
        QTest::newRow("negative equity") << R"([["trading", "/account/equity", -125.5]])" << accepted;
        QTest::newRow("equity below -1e12") << R"([["trading", "/account/equity", -1.5e12]])" << incomplete;
        QTest::newRow("currency lower case") << R"([["trading", "/account/currency", "usd"]])" << QString();
        QTest::newRow("currency of 13 letters")
            << R"([["trading", "/account/currency", "ABCDEFGHIJKLM"]])" << QString();
        QTest::newRow("quote of another symbol") << R"([["trading", "/quote/symbol", "XAUUSD"]])" << otherSymbol;
        QTest::newRow("ask below bid") << R"([["trading", "/quote/ask", 2650.34]])" << QString();
        // A zero spread is valid. Only an ask below the bid is refused, as in the row above, where
        // 2650.34 falls one cent short of 2650.35.
        QTest::newRow("ask equal to bid") << R"([["trading", "/quote/ask", 2650.35]])" << accepted;
        QTest::newRow("bid 0") << R"([["trading", "/quote/bid", 0]])" << incomplete;
        QTest::newRow("quote time unreadable") << R"([["trading", "/quote/time", "yesterday"]])" << QString();
        QTest::newRow("quote time a number") << R"([["trading", "/quote/time", 1767225598500]])" << QString();
        QTest::newRow("symbol terms of another symbol") << R"([["trading", "/terms/symbol", "XAUUSD"]])" << QString();
        QTest::newRow("point 0") << R"([["trading", "/terms/point", 0]])" << incomplete;
        QTest::newRow("volumeStep absent") << R"([["trading", "/terms/volumeStep"]])" << incomplete;
        // 2.0 equals 2 but is stored as a floating-point number, and digits must be a JSON
        // integer. The blocker table applies the same rule to protocol and pendingControls.
        QTest::newRow("digits with a fraction") << R"([["trading", "/terms/digits", 2.0]])" << QString();
        QTest::newRow("digits negative") << R"([["trading", "/terms/digits", -1]])" << QString();
        QTest::newRow("stopsLevel negative") << R"([["trading", "/terms/stopsLevel", -1]])" << incomplete;
        QTest::newRow("baskets absent") << R"([["trading", "/baskets"]])" << QString();
        QTest::newRow("positions holding a number") << R"([["trading", "/positions/-", 7]])" << QString();
        // 400 entries is the largest history accepted and 401 is refused. Empty objects are
        // enough, so parsing does not require any member inside a history entry.
        QTest::newRow("400 history entries")
            << u"[[\"trading\", \"/history\", " + entries(400, "{}") + u"]]" << accepted;
        QTest::newRow("401 history entries")
            << u"[[\"trading\", \"/history\", " + entries(401, "{}") + u"]]" << QString();
        QTest::newRow("401 licenses") << u"[[\"bots\", \"/licenses\", " + entries(401, "{}") + u"]]" << QString();
        // Exactly one licence must match the account and the engine's bot id. In the fixture that
        // is index 2: renaming its bot leaves none, and moving index 1 to the same account makes
        // two. Both cases give the same error.
        QTest::newRow("no engine licence") << R"([["bots", "/licenses/2/botId", "velk-grid"]])" << engineChanged;
        QTest::newRow("two engine licences")
            << R"([["bots", "/licenses/1/accountId", "acc-7f3a2c"]])"
            << engineChanged;
        // The generation ties the payloads together: the engine's remote part and the suite inside
        // it must each carry the trading payload's generation. The new value is a well-formed id,
        // so the mismatch and not the format is what gets refused.
        QTest::newRow("engine of another generation")
            << R"([["bots", "/licenses/2/remote/generation", "0b8e4c2a-1d3f-4e5a-9b6c-7d8e9f0a1b2c"]])"
            << engineChanged;
        QTest::newRow("suite of another generation")
            << R"([["bots", "/licenses/2/remote/suite/generation", "0b8e4c2a-1d3f-4e5a-9b6c-7d8e9f0a1b2c"]])"
            << engineChanged;
        QTest::newRow("suite absent") << R"([["bots", "/licenses/2/remote/suite"]])" << engineChanged;
        // An empty pointer replaces the whole payload. A list has neither login nor serverTime,
        // yet the result is the identity mismatch, which shows that identity is checked before
        // time.
        QTest::newRow("trading payload a list") << R"([["trading", "", [1, 2]]])"
                                                << QStringLiteral("Account identity mismatch");
        QTest::newRow("bots payload a text") << R"([["bots", "", "bots"]])" << staleIdentity;
    }

    void parseChecks()
    {
        QFETCH(QString, changes);
        QFETCH(QString, error);
        TerminalRig rig;
        rig.apply(changes);
        QCOMPARE(outcome(rig), error);
    }

    // Many rows break two conditions at once to pin their order, with the earlier one expected to
    // win. The order is Tessary running, refresh, automation request, automation paused, manual
    // not ready, quote, book, permission, open request, risk manager. Moving a check inside
    // blocker() makes the row that pairs it with its neighbour fail.
    void blocker_data()
    {
        QTest::addColumn<QString>("changes");
        QTest::addColumn<QString>("reason");
        const QString none;
        QTest::newRow("nothing in the way") << "[]" << none;
        // The time 1767225575000 is 25,000 ms before the fixture time: too old to be fresh, but
        // young enough to parse. That lets a stale state reach blocker() at all.
        QTest::newRow("Tessary running before all else")
            << R"([["tessary", "/enabled", true], ["tessary", "/pending", true], ["trading", "/serverTime", 1767225575000],
                   ["trading", "/riskManager/enabled", true]])"
            << terminal_reason::tessaryRunning;
        QTest::newRow("stale before an automation request")
            << R"([["trading", "/serverTime", 1767225575000], ["tessary", "/pending", true]])"
            << terminal_reason::refresh;
        QTest::newRow("automation request pending")
            << R"([["tessary", "/pending", true], ["bots", "/licenses/2/remote/connected", false]])"
            << terminal_reason::automationRequest;
        QTest::newRow("automation request blocked") << R"([["tessary", "/blocked", true]])"
                                                    << terminal_reason::automationRequest;
        // The text "true" does not count as connected; only the JSON boolean does.
        QTest::newRow("engine not connected")
            << R"([["bots", "/licenses/2/remote/connected", "true"], ["trading", "/manual/ready", false]])"
            << terminal_reason::automationPaused;
        QTest::newRow("suite still running") << R"([["bots", "/licenses/2/remote/suite/actualMode", "running"]])"
                                             << terminal_reason::automationPaused;
        // A missing actualMode is tolerated and blocks nothing, whereas a missing pending flag in
        // the next row counts as paused. The two defaults point in opposite directions.
        QTest::newRow("suite without actualMode") << R"([["bots", "/licenses/2/remote/suite/actualMode"]])" << none;
        QTest::newRow("suite pending absent") << R"([["bots", "/licenses/2/remote/suite/pending"]])"
                                              << terminal_reason::automationPaused;
        QTest::newRow("suite mode running") << R"([["bots", "/licenses/2/remote/suite/mode", "running"]])"
                                            << terminal_reason::automationPaused;
        QTest::newRow("suite not healthy") << R"([["bots", "/licenses/2/remote/suite/healthy", false]])"
                                           << terminal_reason::automationPaused;
        QTest::newRow("command not applied") << R"([["bots", "/licenses/2/remote/command/status", "sent"]])"
                                             << terminal_reason::automationPaused;
        QTest::newRow("manual protocol 1")
            << R"([["trading", "/manual/protocol", 1], ["trading", "/terms"]])" << terminal_reason::manualNotReady;
        QTest::newRow("manual protocol 2.0") << R"([["trading", "/manual/protocol", 2.0]])"
                                             << terminal_reason::manualNotReady;
        QTest::newRow("manual not released") << R"([["trading", "/manual/released"]])"
                                             << terminal_reason::manualNotReady;
        QTest::newRow("no quote") << R"([["trading", "/quote"], ["trading", "/positionControls", 0]])"
                                  << terminal_reason::quote;
        QTest::newRow("no symbol terms") << R"([["trading", "/terms"]])" << terminal_reason::quote;
        QTest::newRow("positionControls 0")
            << R"([["trading", "/positionControls", 0], ["trading", "/account/tradeAllowed", false]])"
            << terminal_reason::book;
        QTest::newRow("pendingControls 1.0") << R"([["trading", "/pendingControls", 1.0]])" << terminal_reason::book;
        QTest::newRow("book not ready") << R"([["trading", "/bookReady", false]])" << terminal_reason::book;
        QTest::newRow("investorMode absent")
            << R"([["trading", "/account/investorMode"], ["trading", "/history/0/status", "checking"]])"
            << terminal_reason::permission;
        QTest::newRow("trading not allowed") << R"([["trading", "/account/tradeAllowed", false]])"
                                             << terminal_reason::permission;
        QTest::newRow("no totals") << R"([["trading", "/account"]])" << terminal_reason::permission;
        QTest::newRow("request being checked")
            << R"([["trading", "/history/0/status", "checking"], ["trading", "/riskManager/enabled", true]])"
            << terminal_reason::openRequest;
        QTest::newRow("request unknown") << R"([["trading", "/history/0/status", "unknown"]])"
                                         << terminal_reason::openRequest;
        // The pointer ending in "-" appends to the array, so the fixture's own baskets stay as
        // they are. A running basket gives the same reason as an unsettled history request.
        QTest::newRow("a running basket") << R"([["trading", "/baskets/-", {"id": "b1", "status": "running"}]])"
                                          << terminal_reason::openRequest;
        QTest::newRow("risk manager on") << R"([["trading", "/riskManager/enabled", true]])"
                                         << terminal_reason::riskManager;
        // Absent and null both mean that there is no risk manager, so nothing is blocked. Any
        // other non-object value is malformed, as the next table shows.
        QTest::newRow("no risk manager") << R"([["trading", "/riskManager"]])" << none;
        QTest::newRow("risk manager null") << R"([["trading", "/riskManager", null]])" << none;
    }

    void blocker()
    {
        QFETCH(QString, changes);
        QFETCH(QString, reason);
        TerminalRig rig;
        rig.apply(changes);
        const TerminalState state = rig.state();
        // A missing reason is mapped to an empty string so that it can be compared with the "none"
        // rows.
        QCOMPARE(state.blocker(rig.clock).value_or(QString()), reason);
    }

    // These payloads parse, and only blocker() refuses them. The last row also has Tessary
    // running, which would otherwise be the first reason returned, so the risk manager's shape
    // must be checked before any reason is chosen.
    void blockerRefusesMalformedEntries_data()
    {
        QTest::addColumn<QString>("changes");
        QTest::newRow("command absent") << R"([["bots", "/licenses/2/remote/command"]])";
        QTest::newRow("command a list") << R"([["bots", "/licenses/2/remote/command", ["applied"]]])";
        QTest::newRow("risk manager a text, Tessary running")
            << R"([["trading", "/riskManager", "on"], ["tessary", "/enabled", true]])";
    }

    void blockerRefusesMalformedEntries()
    {
        QFETCH(QString, changes);
        TerminalRig rig;
        rig.apply(changes);
        const TerminalState state = rig.state();
        // The comparison is with an optional: an empty string means an error without a message,
        // while no error at all is std::nullopt and fails the test.
        QCOMPARE(formatErrorOf([&] { state.blocker(rig.clock); }), QString());
    }

    // A broker symbol matches when it starts with the pair without its underscore, as EUR_USD does
    // with EURUSDm. Gold may also appear as the word GOLD in any letter case, but then a letter
    // may not follow directly: "Gold-ecn" and "gold#" match, GOLDX and GOLDEN do not. Ordinary
    // pairs are case-sensitive.
    void matchingSymbol_data()
    {
        QTest::addColumn<QString>("instrument");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("matches");
        QTest::newRow("suffix") << "GBP_USD" << "GBPUSD.pro" << true;
        QTest::newRow("broker letter") << "EUR_USD" << "EURUSDm" << true;
        QTest::newRow("gold any case") << "XAU_USD" << "Gold-ecn" << true;
        QTest::newRow("gold alone") << "XAU_USD" << "GOLD" << true;
        QTest::newRow("gold hash") << "XAU_USD" << "gold#" << true;
        QTest::newRow("gold of another market") << "EUR_USD" << "GOLD.i" << false;
        QTest::newRow("reversed pair") << "USD_JPY" << "JPYUSD" << false;
        QTest::newRow("gold word") << "XAU_USD" << "GOLDX" << false;
        QTest::newRow("golden") << "XAU_USD" << "GOLDEN" << false;
        // Guards against a pattern ending in $, which in many regex engines also matches just
        // before a final line feed.
        QTest::newRow("final line feed") << "EUR_USD" << "EURUSD\n" << false;
        QTest::newRow("inner space") << "EUR_USD" << "EURUSD m" << false;
        // The six letters of the pair plus 35 more make 41 characters, one over the limit; the
        // next row adds 34 and lands exactly on 40.
        QTest::newRow("41 characters") << "USD_JPY" << QStringLiteral("USDJPY") + QString(35, u'x') << false;
        QTest::newRow("40 characters") << "USD_JPY" << QStringLiteral("USDJPY") + QString(34, u'x') << true;
        QTest::newRow("lower-case pair") << "EUR_USD" << "eurusd" << false;
        // Without its underscore this instrument is empty, and every symbol starts with an empty
        // string, so it has to be refused explicitly.
        QTest::newRow("no market code") << "_" << "EURUSD" << false;
    }

    void matchingSymbol()
    {
        QFETCH(QString, instrument);
        QFETCH(QString, symbol);
        QFETCH(bool, matches);
        QCOMPARE(terminal_api::matchingSymbol(instrument, symbol), matches);
    }

    void valueChecks()
    {
        TerminalRig rig;
        // Signed and unsigned integers are both accepted because a JSON number may be held as
        // either. The largest unsigned value must be refused without wrapping to a negative time,
        // and a double is refused even when it holds the exact fixture time.
        QVERIFY(terminal_api::recent(Json(std::uint64_t(fixtureServiceTime)), rig.clock));
        QVERIFY(terminal_api::recent(Json(std::int64_t(fixtureServiceTime)), rig.clock));
        QVERIFY(!terminal_api::recent(Json(std::numeric_limits<std::uint64_t>::max()), rig.clock));
        QVERIFY(!terminal_api::recent(Json(double(fixtureServiceTime)), rig.clock));
        // The optional last argument sets the age limit, and the limit itself is already too old:
        // 10,000 ms against a limit of 10,000 fails.
        QVERIFY(!terminal_api::recent(Json(fixtureServiceTime - 10'000), rig.clock, 10'000));

        // Integers are accepted and returned as double. The optional bounds narrow the range, here
        // to -5 through 0; without them 1e12 + 1 is too large. Text and null are refused with the
        // same message, never read as a number or as zero.
        QCOMPARE(terminal_api::finite(Json(12)), 12.0);
        QCOMPARE(terminal_api::finite(Json(-3.5), -5, 0), -3.5);
        QCOMPARE(formatErrorOf([] { terminal_api::finite(Json(1e12 + 1)); }), incomplete);
        QCOMPARE(formatErrorOf([] { terminal_api::finite(Json("12")); }), incomplete);
        QCOMPARE(formatErrorOf([] { terminal_api::finite(Json()); }), incomplete);

        QVERIFY(terminal_api::uuid(Json("3f2b8c1e-9a4d-4e6f-b2a1-7c5d9e0f1a2b")));
        // A trailing line feed and a missing final digit must both fail, so the whole string has
        // to match, not just its beginning.
        QVERIFY(!terminal_api::uuid(Json("3f2b8c1e-9a4d-4e6f-b2a1-7c5d9e0f1a2b\n")));
        QVERIFY(!terminal_api::uuid(Json("3f2b8c1e-9a4d-4e6f-b2a1-7c5d9e0f1a2")));
        QVERIFY(!terminal_api::uuid(Json(36)));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included after its
// definition; without it the test's meta-object would be undefined at link time.
VELK_TEST_GUILESS_MAIN(TestTerminalState)
#include "test_terminal_state.moc"
