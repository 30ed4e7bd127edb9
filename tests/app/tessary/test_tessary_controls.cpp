/*
 * Checks how Tessary account evidence is parsed and which rules block a Start or a Bot selection,
 * using hand-made evidence and a manually moved clock. Table rows take a valid TessaryEvidence,
 * apply a change and state the text that must come back. evidenceRules runs a row by parsing
 * settings from status and preferences, then the control snapshot from bots and trading, then
 * asking a blocker if the row wants one. Two more tests read the figures of unchanged evidence and
 * show that an aged snapshot refuses before other rules answer. init must run first, because it
 * builds the clocks and account they share.
 */
#include "app/accounts/readiness.h"
#include "app/tessary/tessary_controls.h"
#include "tests/support/tessary_evidence.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"

#include <QtTest>

#include <functional>
#include <vector>

using velk::Json;
using velk::app::ControlEvidenceFailure;
using velk::app::FormatError;
using velk::app::TessaryControlSnapshot;
using velk::app::TessaryControlState;
using velk::app::TessaryReadiness;
using velk::app::TessarySettings;
using velk::app::VelkAccount;
using velk::app::VelkClock;
using velk::platform::ManualClock;
using velk::testing::TessaryEvidence;

namespace {

using EvidenceMutator = std::function<void(TessaryEvidence&, qint64 now)>;

// Says how far a row goes. A parse row ends once the snapshot is built, start goes on to
// startBlocker and select to selectionBlocker. A start or select row whose evidence already fails
// to parse still ends up with the parse message, so its comparison fails unless that text was
// expected.
enum class EvidenceVerdict { parse, start, select };

// One case of the table, filled by position, so the member order must match the initialisers in
// evidenceRows. The markers in expected keep a pass, an exception without text and a message
// computed at run time apart within a single string.
struct EvidenceRow {
    const char* name;
    EvidenceVerdict verdict;
    const char* expected; // "" passes; "!" is the empty format error; "?" the readiness message
    // Gets the same now the evidence was built with, so a row can state an exact age: now - 30'000
    // is 30 s old to the millisecond.
    EvidenceMutator mutate;
    // Handed to the parser beside the evidence, not inside it, which is why a mutator cannot set
    // it. Rows that leave it out run without a pending Start.
    bool pendingStart = false;
};

// Shared by four rows that break different conditions: draft revision 0, a disconnected remote, a
// suite last seen 30 s ago and a custom strategy configuration. They must be indistinguishable to
// the user, so a change of wording belongs here once.
const char* const waitingConnector =
    "Waiting for the installed connector and its applied settings to be confirmed.";

// Rows start from valid evidence, so the change they make is what the expected text answers to.
// Limits are pinned from both sides where it matters: a quote 14 s old passes and one 15 s old
// fails, 400 history rows pass and 401 fail, a serverTime 5 s ahead passes and one 6 s ahead
// fails. Keep such pairs together when a limit moves.
std::vector<EvidenceRow> evidenceRows()
{
    using V = EvidenceVerdict;
    // For rows that test the untouched evidence, or where the pendingStart flag is the whole
    // difference.
    const auto none = [](TessaryEvidence&, qint64) {};
    // The expected texts also fix which rule speaks first. With entries on and a Start pending,
    // two start rules are broken and the pending one must answer. Types count as well as values:
    // serverTime as a double and balance as a string are refused although the numbers are right.
    // The 64-bit minimum is there because subtracting it from a positive now would overflow; it
    // must simply read as stale.
    return {
        {"valid evidence parses", V::parse, "", none},
        {"no accounts row", V::parse, "Refresh the selected account in your Bot workspace before continuing.",
         [](TessaryEvidence& e, qint64) { e.bots["accounts"].erase(1); }},
        {"two accounts rows", V::parse, "Refresh the selected account in your Bot workspace before continuing.",
         [](TessaryEvidence& e, qint64) { e.bots["accounts"].push_back(e.bots["accounts"][1]); }},
        {"trading of another login", V::parse,
         "The account book does not match this selected broker account. No selection or Start was sent.",
         [](TessaryEvidence& e, qint64) { e.trading["login"] = "9999"; }},
        {"bots 31 s old", V::parse, "The account response is no longer fresh. Refresh before continuing.",
         [](TessaryEvidence& e, qint64 now) { e.bots["serverTime"] = now - 31'000; }},
        {"trading exactly 30 s old", V::parse,
         "The account response is no longer fresh. Refresh before continuing.",
         [](TessaryEvidence& e, qint64 now) { e.trading["serverTime"] = now - 30'000; }},
        {"trading exactly 5 s ahead", V::parse, "",
         [](TessaryEvidence& e, qint64 now) { e.trading["serverTime"] = now + 5'000; }},
        {"bots 6 s ahead", V::parse, "The account response is no longer fresh. Refresh before continuing.",
         [](TessaryEvidence& e, qint64 now) { e.bots["serverTime"] = now + 6'000; }},
        {"bots stamped at the 64-bit minimum", V::parse,
         "The account response is no longer fresh. Refresh before continuing.",
         [](TessaryEvidence& e, qint64) { e.bots["serverTime"] = std::numeric_limits<std::int64_t>::min(); }},
        {"serverTime as a real", V::parse, "The account response is no longer fresh. Refresh before continuing.",
         [](TessaryEvidence& e, qint64 now) { e.bots["serverTime"] = double(now); }},
        {"installation still installing", V::parse,
         "This account needs one verified shared-engine installation before selecting a Bot.",
         [](TessaryEvidence& e, qint64) { e.bots["accountInstallations"][0]["phase"] = "installing"; }},
        {"two engine profiles", V::parse,
         "This account needs one verified shared-engine installation before selecting a Bot.",
         [](TessaryEvidence& e, qint64) {
             // A full copy of the valid profile, so nothing but the number of candidates can make
             // the parser refuse.
             Json second = e.engine();
             // Its own id makes the copy a second profile instead of a repeat of the first.
             second["id"] = "1f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
             e.bots["licenses"].push_back(second);
         }},
        {"engine without saved connector settings", V::parse,
         "The installed engine needs its saved connector settings confirmed before selecting a Bot.",
         [](TessaryEvidence& e, qint64) { e.engine().erase("draft"); }},
        {"suite not an object", V::parse, "!", [](TessaryEvidence& e, qint64) { e.remote()["suite"] = "x"; }},
        {"draft revision 0", V::parse, waitingConnector,
         [](TessaryEvidence& e, qint64) { e.engine()["draft"]["revision"] = 0; }},
        {"remote disconnected", V::parse, waitingConnector,
         [](TessaryEvidence& e, qint64) { e.remote()["connected"] = false; }},
        {"suite last seen 30 s ago", V::parse, waitingConnector,
         [](TessaryEvidence& e, qint64 now) { e.suite()["lastSeen"] = now - 30'000; }},
        {"configuration of a custom strategy", V::parse, waitingConnector,
         [](TessaryEvidence& e, qint64) { e.configuration()["customVelk"] = {{"id", "c-1"}}; }},
        {"book of an older generation", V::parse,
         "The account book belongs to a different connector generation. Refresh the account before continuing.",
         [](TessaryEvidence& e, qint64) { e.trading["generation"] = "g-6"; }},
        {"no quote with manual trading off", V::parse,
         "This account’s quote service is paused with manual trading. No selection or Start was sent.",
         [](TessaryEvidence& e, qint64) {
             // Both edits are needed: with the quote gone and manual trading switched off, the
             // user is told that the service is paused, not that data has yet to arrive.
             e.trading.erase("quote");
             e.trading["manual"]["enabled"] = false;
         }},
        {"no quote without manual", V::parse,
         "The broker quote and specification are not available yet. Refresh before continuing.",
         [](TessaryEvidence& e, qint64) {
             // Removes the specification and leaves the quote in place. The expected message
             // covers the two together, so lacking one of them is enough.
             e.trading.erase("spec");
             // Without a manual section nothing says that trading is paused, so the general "not
             // available yet" text has to appear instead of the paused one.
             e.trading.erase("manual");
         }},
        {"balance 0", V::parse,
         "Verify this account’s balance, currency and MT5 trading permission before continuing.",
         [](TessaryEvidence& e, qint64) { e.trading["account"]["balance"] = 0; }},
        {"balance as text", V::parse,
         "Verify this account’s balance, currency and MT5 trading permission before continuing.",
         [](TessaryEvidence& e, qint64) { e.trading["account"]["balance"] = "10000"; }},
        {"investor mode", V::parse,
         "Verify this account’s balance, currency and MT5 trading permission before continuing.",
         [](TessaryEvidence& e, qint64) { e.trading["account"]["investorMode"] = true; }},
        {"quote of another symbol", V::parse,
         "Waiting for the broker quote and specification for this account’s saved symbol.",
         [](TessaryEvidence& e, qint64) { e.trading["quote"]["symbol"] = "EURUSD"; }},
        {"quote 14 s old", V::parse, "",
         [](TessaryEvidence& e, qint64 now) { e.trading["quote"]["time"] = TessaryEvidence::isoTime(now - 14'000); }},
        {"quote 15 s old", V::parse, "Waiting for a fresh broker quote. No selection or Start was sent.",
         [](TessaryEvidence& e, qint64 now) { e.trading["quote"]["time"] = TessaryEvidence::isoTime(now - 15'000); }},
        {"quote time not a date", V::parse, "Waiting for a fresh broker quote. No selection or Start was sent.",
         [](TessaryEvidence& e, qint64) { e.trading["quote"]["time"] = "soon"; }},
        {"suite command a text", V::parse, "!", [](TessaryEvidence& e, qint64) { e.suite()["command"] = "x"; }},
        {"no risk manager", V::parse, "Waiting for this account’s Risk Manager status before selecting a Bot.",
         [](TessaryEvidence& e, qint64) { e.trading.erase("riskManager"); }},
        {"history of 401 rows", V::parse, "The account book is incomplete. Refresh before selecting or starting a Bot.",
         [](TessaryEvidence& e, qint64) { e.trading["history"] = Json::array(); for (int i = 0; i < 401; ++i) e.trading["history"].push_back({{"status", "done"}}); }},
        {"history of 400 rows", V::parse, "",
         [](TessaryEvidence& e, qint64) { e.trading["history"] = Json::array(); for (int i = 0; i < 400; ++i) e.trading["history"].push_back({{"status", "done"}}); }},
        {"daily loss 0", V::parse, "!", [](TessaryEvidence& e, qint64) { e.configuration()["dailyLoss"] = 0; }},

        {"start open", V::start, "", none},
        {"start with a pending Start", V::start,
         "A previous Start has no confirmed result. Pause new entries and verify before starting again.", none, true},
        {"start with entries on", V::start,
         "Automatic entries are already enabled. Follow the current engine confirmation.",
         [](TessaryEvidence& e, qint64) { e.withEntriesEnabled(); }},
        {"start with entries on and a pending Start", V::start,
         "A previous Start has no confirmed result. Pause new entries and verify before starting again.",
         [](TessaryEvidence& e, qint64) { e.withEntriesEnabled(); }, true},
        {"start with an open position", V::start,
         "The account must be flat with no pending orders or unresolved broker requests.",
         [](TessaryEvidence& e, qint64) { e.withOpenPosition(); }},
        {"start with a running basket", V::start,
         "The account must be flat with no pending orders or unresolved broker requests.",
         [](TessaryEvidence& e, qint64) { e.withRunningBasket(); }},
        {"start with the Risk Manager on", V::start, "Turn off the separate Risk Manager before starting Tessary.",
         [](TessaryEvidence& e, qint64) { e.withRiskManagerOn(); }},
        {"start during a signal-test preview", V::start,
         "Resolve the existing signal-test review or broker result before starting automatic entries.",
         [](TessaryEvidence& e, qint64) { e.status["test"] = {{"state", "preview"}}; }},
        {"start before Tessary is selected", V::start,
         "Select Tessary with entries paused and wait for its engine confirmation.",
         [](TessaryEvidence& e, qint64) { e.withEngineSelected(); }},
        {"start with a command of an older profile revision", V::start,
         "Select Tessary with entries paused and wait for its engine confirmation.",
         [](TessaryEvidence& e, qint64) { e.suite()["command"]["revision"] = 1; }},
        {"start with changed research rules", V::start,
         "Save the latest research rules to this account before starting.",
         [](TessaryEvidence& e, qint64) { e.status["strategyChanged"] = true; }},
        {"start before the engine confirmed", V::start, "?",
         [](TessaryEvidence& e, qint64) { e.status["status"]["revision"] = 6; }},
        {"start risk above 10% of the balance", V::start,
         "Live risk must be within 10% of this account’s current balance.",
         [](TessaryEvidence& e, qint64) {
             // The balance is 10,000, so the 10% limit is 1,000 and this amount is 0.1 over it.
             e.configuration()["preferences"]["strategy"] = {{"riskMode", "amount"}, {"riskAmount", 1'000.1}};
             // Raised so that the daily allowance is not what refuses the Start. The next row uses
             // the same value with nearly the same risk and passes.
             e.configuration()["dailyLoss"] = 50;
         }},
        {"start risk 10% plus a rounding step", V::start, "",
         [](TessaryEvidence& e, qint64) {
             // Over the limit of 1,000 by 0.00000005, which must still pass. The limit check
             // therefore needs a small tolerance, while the 0.1 excess of the row above has to
             // stay outside it.
             e.configuration()["preferences"]["strategy"] = {{"riskMode", "amount"}, {"riskAmount", 1'000.00000005}};
             e.configuration()["dailyLoss"] = 50;
         }},
        {"start allowance below the planned risk", V::start,
         "The daily loss allowance is smaller than the planned risk of a single trade setup.",
         [](TessaryEvidence& e, qint64) { e.configuration()["dailyLoss"] = 0.5; }},

        {"select open", V::select, "", [](TessaryEvidence& e, qint64) { e.withEngineSelected(); }},
        {"select with a pending Start", V::select,
         "A previous Start needs its confirmed engine result before switching.", none, true},
        {"select with entries on", V::select, "Pause Tessary entries before changing the selection.",
         [](TessaryEvidence& e, qint64) { e.withEntriesEnabled(); }},
        {"select with a blocked result", V::select,
         "Resolve this account’s outstanding broker result before switching.",
         [](TessaryEvidence& e, qint64) { e.status["blocked"] = true; }},
        {"select without pending-order control", V::select,
         "Wait for the native engine to confirm a complete position and pending-order book.",
         [](TessaryEvidence& e, qint64) { e.trading["pendingControls"] = 0; }},
        {"select with an open position", V::select,
         "This account has open positions or pending orders. Finish managing them before switching Bots.",
         [](TessaryEvidence& e, qint64) { e.withOpenPosition(); }},
        {"select with an unknown history row", V::select,
         "Resolve the outstanding broker request before switching Bots.",
         [](TessaryEvidence& e, qint64) { e.trading["history"] = Json::array({{{"status", "unknown"}}}); }},
        {"select with a preview history row", V::select, "",
         [](TessaryEvidence& e, qint64) { e.trading["history"] = Json::array({{{"status", "preview"}}}); }},
        {"select with a running basket", V::select, "Resolve the outstanding broker request before switching Bots.",
         [](TessaryEvidence& e, qint64) { e.withRunningBasket(); }},
        {"select with the Risk Manager on", V::select, "Turn off the separate Risk Manager before selecting Tessary.",
         [](TessaryEvidence& e, qint64) { e.withRiskManagerOn(); }},
        {"select with the Risk Manager status unknown", V::select,
         "Turn off the separate Risk Manager before selecting Tessary.",
         [](TessaryEvidence& e, qint64) { e.trading["riskManager"] = {{"enabled", false}, {"status", {{"unknown", true}}}}; }},
        {"select while another Bot runs", V::select, "Pause the current automated Bot before selecting Tessary.",
         [](TessaryEvidence& e, qint64) { e.suite()["mode"] = "running"; }},
        {"select while a selection is pending", V::select,
         "Wait for the current Bot selection to be confirmed by the engine.",
         [](TessaryEvidence& e, qint64) { e.suite()["pending"] = true; }},
        {"select while a command is unapplied", V::select,
         "Wait for the current Bot selection to be confirmed by the engine.",
         [](TessaryEvidence& e, qint64) { e.suite()["command"]["status"] = "sent"; }},
        {"select with an unhealthy engine", V::select,
         "Wait for the shared engine’s fresh ready confirmation before switching.",
         [](TessaryEvidence& e, qint64) { e.suite()["healthy"] = false; }},
    };
}

} // namespace

// Holds the fixture that init rebuilds before each test function and each data row, so time moved
// by one test cannot leak into the next.
class TessaryControlsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualClock> _device;
    // Built from _device and declared after it, so it is destroyed before the clock it was made
    // from.
    std::unique_ptr<VelkClock> _clock;
    std::unique_ptr<VelkAccount> _account;

    // Runs the two parsing stages in their required order, since the control state takes the
    // parsed settings as input. Exceptions from either stage pass straight to the caller, which
    // evidenceRules relies on to read the refusal text. Needs the members that init creates.
    TessaryControlSnapshot evidenceState(const TessaryEvidence& evidence, bool pendingStart = false) const
    {
        const auto settings = TessarySettings::parse(*_account, evidence.status, evidence.preferences, *_clock);
        // Takes the same clock as the settings, so both stages judge freshness against one time.
        return TessaryControlState::parse(settings, evidence.bots, evidence.trading, pendingStart, *_clock);
    }

private Q_SLOTS:
    // Qt Test calls a slot of this name before every test function, and again for every row of a
    // data-driven one.
    void init()
    {
        _device = std::make_unique<ManualClock>();
        _clock = std::make_unique<VelkClock>(*_device);
        // These values have to agree with what TessaryEvidence writes, or the valid rows would be
        // refused as another account. The row that changes the trading login to 9999 depends on
        // that match.
        _account = std::make_unique<VelkAccount>(QStringLiteral("acc-1"), QStringLiteral("5001"),
                                                 QStringLiteral("Broker-Live"), QStringLiteral("B"), true);
    }

    // Qt Test pairs this with evidenceRules through the _data suffix, so the two must be renamed
    // together.
    void evidenceRules_data()
    {
        // Passes an index instead of the row itself, because a struct holding a std::function
        // would first have to be registered as a Qt metatype. The index stays valid because
        // evidenceRows returns the same order on each call.
        QTest::addColumn<int>("row");
        const std::vector<EvidenceRow> rows = evidenceRows();
        for (int i = 0; i < int(rows.size()); ++i) {
            QTest::newRow(rows[i].name) << i;
        }
    }

    // Folds a pass, a refusal by exception and a refusal by blocker into one string, then compares
    // it with the row's expectation once at the end.
    void evidenceRules()
    {
        QFETCH(int, row);
        // Copied, because the vector is a temporary that is gone after this statement.
        const EvidenceRow entry = evidenceRows().at(row);
        TessaryEvidence evidence(_device->nowMillis());
        // The manual clock does not move between building, mutating and parsing, so ages at a
        // limit are exact and do not depend on how fast the test runs.
        entry.mutate(evidence, _device->nowMillis());
        // Stays empty for a parse row that raises nothing, which is what "" in the table stands
        // for.
        QString outcome;
        try {
            const TessaryControlSnapshot state = evidenceState(evidence, entry.pendingStart);
            if (entry.verdict == EvidenceVerdict::start) {
                outcome = state->startBlocker(*_clock).value_or(QString());
            } else if (entry.verdict == EvidenceVerdict::select) {
                outcome = state->selectionBlocker(*_clock).value_or(QString());
                // canSelect and the blocker text must agree: selecting is possible exactly when
                // there is no reason against it.
                QCOMPARE(state->canSelect(*_clock), outcome.isEmpty());
            }
        } catch (const ControlEvidenceFailure& failure) {
            outcome = QString::fromStdString(failure.what());
            // An evidence failure without text would otherwise look like a pass.
            QVERIFY(!outcome.isEmpty());
        } catch (const FormatError& failure) {
            // A format error must carry no text of its own. It is then turned into "!" so that it
            // cannot be confused with the empty string of a pass.
            QCOMPARE(QString::fromStdString(failure.what()), QString());
            outcome = QStringLiteral("!");
        }
        // The messages contain typographic apostrophes, so they have to be decoded as UTF-8 to
        // compare equal.
        QString expected = QString::fromUtf8(entry.expected);
        if (expected == QLatin1String("?")) {
            // Worked out from the mutated status, so the row checks that startBlocker repeats the
            // readiness message without fixing its wording here.
            expected = TessaryReadiness::parse(evidence.status, *_clock).message;
            QVERIFY(!expected.isEmpty());
        }
        QCOMPARE(outcome, expected);
    }

    // Pins the numbers the limit rows build on: with a balance of 10,000, a planned risk of 100 is
    // 1% and an allowance of 300 is 3%, so unchanged evidence is well inside the 10% rule.
    void figuresOfTheValidEvidence()
    {
        const TessaryControlSnapshot state = evidenceState(TessaryEvidence(_device->nowMillis()));
        QCOMPARE(state->balance(), 10'000.0);
        QCOMPARE(state->riskAmount(), 100.0);
        QCOMPARE(state->allowance(), 300.0);
        QVERIFY(state->riskManagerOff());
        QVERIFY(state->bookClear());
        QCOMPARE(state->engineId(), QString::fromLatin1(TessaryEvidence::engineId));
        // The row that sets the command revision to 1 counts as an older profile revision because
        // the valid one is 2.
        QCOMPARE(state->profileRevision(), qint64(2));
        QVERIFY(state->selectionMatches());
        QVERIFY(state->selected(*_clock));
        QVERIFY(state->fresh(*_device));
        // Evidence stamped at time 0 must hold the same strategy, since the rules do not depend on
        // when the evidence was made.
        QVERIFY(state->liveRules() == TessaryEvidence(0).configuration()["preferences"]["strategy"]);
    }

    // Staleness has to be reported before other blockers, because their answers would rest on data
    // that may no longer be true.
    void staleSnapshotsBlockFirst()
    {
        TessaryEvidence evidence(_device->nowMillis());
        // Parsed with a pending Start, which would block both Start and selection by itself. The
        // refresh messages below therefore prove the order of the checks.
        const TessaryControlSnapshot state = evidenceState(evidence, true);
        // Exactly 30 s is already too old, the same limit as in the row for trading data.
        _device->advance(30'000);
        QCOMPARE(state->startBlocker(*_clock).value_or(QString()), QStringLiteral("Refresh this account before reviewing Start."));
        QCOMPARE(state->selectionBlocker(*_clock).value_or(QString()), QStringLiteral("Refresh this account before selecting Tessary."));

        // A wall clock set back 60 s does not revive a 35 s-old snapshot.
        const TessaryControlSnapshot older = evidenceState(TessaryEvidence(_device->nowMillis()));
        _device->advance(35'000);
        // The wall time now lies before the moment the snapshot was taken, so an age based on it
        // alone would be negative and look fresh. fresh has to count elapsed time that setting the
        // wall clock does not rewind.
        _device->setNowMillis(_device->nowMillis() - 60'000);
        QVERIFY(!older->fresh(*_device));
        QCOMPARE(older->selectionBlocker(*_clock).value_or(QString()), QStringLiteral("Refresh this account before selecting Tessary."));
    }
};

// The moc include must stay below the class, since the generated code needs the full definition of
// a Q_OBJECT class that lives in a .cpp file.
VELK_TEST_GUILESS_MAIN(TessaryControlsTest)
#include "test_tessary_controls.moc"
