/*
 * Feeds four service replies to the account checks and tests what Readiness, TessaryReadiness and
 * AccountBalanceSnapshot make of them. Data flows one way: healthy() gives fresh replies, a row's
 * change function edits them, and parse() combines them with an account, a catalogue and a clock.
 * The tables keep two kinds of trouble apart: replies that make parsing throw FormatError, and
 * well-formed replies that merely give a weaker verdict. Times are offsets from start, the instant
 * to which init() sets the manual clock, so a limit can be tested to the millisecond.
 */
#include "app/accounts/readiness.h"
#include "tests/app/accounts/account_replies.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"

#include <QtTest>

#include <limits>

using velk::Json;
using velk::app::AccountBalanceSnapshot;
using velk::app::AccountCatalog;
using velk::app::FormatError;
using velk::app::Readiness;
using velk::app::TessaryReadiness;
using velk::app::VelkAccount;
using velk::app::VelkClock;
using velk::platform::ManualClock;
using velk::testing::eligible;
using velk::testing::Replies;

namespace {

// The instant, in milliseconds, that the clock and the replies share. A time written as start -
// 30'001 is therefore exactly 30,001 ms old, whenever the test runs.
const qint64 start = 1'767'225'600'000;
const QString notCurrent = QStringLiteral("Account response is not current");

using Change = std::function<void(Replies&)>;

// Passes the shared instant on, so that the times in the reply agree with the manual clock until a
// row moves them.
Json healthyTessary() { return velk::testing::healthyTessary(start); }
Replies healthy() { return velk::testing::healthy(start); }

// Returns a reference into the given replies, so that a row can edit the suite in place. The
// reference is good only as long as that Replies object and the licence entry it points into stay
// where they are.
Json& suiteOf(Replies& replies)
{
    return replies.bots["licenses"][0]["remote"]["suite"];
}

} // namespace

// addColumn and QFETCH find a column's type through Qt's meta-type system, so both kinds of change
// function are declared to it. One edits the whole set of replies, the other a single JSON value.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(std::function<void(Json&)>)

class ReadinessTest : public QObject {
    Q_OBJECT

    ManualClock _device{start};
    // Built from _device and so declared after it: members are initialised in the order of their
    // declaration.
    VelkClock _clock{_device};
    // The account that the healthy replies describe. The login is text, and the last argument
    // marks the account as approved; pendingAccountIsNeverAccessAllowed passes false there.
    VelkAccount _account{QStringLiteral("acc-1"), QStringLiteral("5001"), QStringLiteral("Broker-Live"),
                         QStringLiteral("Broker"), true};

    // Parses for _account with a catalogue that holds just this account. A FormatError passes
    // through to the caller, which the table of malformed replies relies on.
    Readiness parse(const Replies& replies) const
    {
        const AccountCatalog catalog(QStringLiteral("m1"), {_account});
        return Readiness::parse(_account, replies.setup, replies.mt5, replies.bots, replies.tessary, catalog, _clock);
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row. It undoes the clock changes
    // of healthyRepliesPass, which would otherwise make later replies look old.
    void init() { _device.setNowMillis(start); }

    void healthyRepliesPass()
    {
        const Readiness readiness = parse(healthy());
        QVERIFY(readiness.connectorVerified());
        QVERIFY(readiness.engineOnline());
        QVERIFY(readiness.mt5Connected());
        QVERIFY(readiness.accessAllowed());
        QVERIFY(readiness.verifiedPaused());
        QCOMPARE(readiness.automationStatus(), QStringLiteral("Automation paused"));
        QCOMPARE(readiness.detail(), QStringLiteral("All checks passed."));
        QCOMPARE(readiness.installationCount(), 1);
        QCOMPARE(readiness.modules().size(), 4);
        QCOMPARE(readiness.modules().at(0).first, QStringLiteral("velk-trade-engine"));
        // The module's name is the failure message, so a failing run tells which of the four
        // entries was not available.
        for (const auto& module : readiness.modules()) {
            QVERIFY2(module.second, qPrintable(module.first));
        }
        // The connector rows in verdicts_data expect 30,000 ms minus the connector's age. A
        // healthy suite last seen 1,000 ms before start thus leaves 29,000 ms, which is sooner
        // than the 44,000 ms that the strategy reply would allow.
        QCOMPARE(readiness.recheckAfterMs(), 29'000);
        QVERIFY(readiness.passed(_device));
        QVERIFY(readiness.pilotVerified(_device));
        QVERIFY(readiness.balance().has_value());
        QCOMPARE(readiness.balance()->equity, 10800.5);
        // Fresh until recheckAfter has passed on the device clock.
        _device.setNowMillis(start + 28'999);
        QVERIFY(readiness.fresh(_device));
        _device.setNowMillis(start + 29'000);
        // The limit itself is already too late: 28,999 ms is fresh and 29,000 ms is not. passed()
        // and pilotVerified() take the clock as well, so the same object stops passing without
        // being parsed again.
        QVERIFY(!readiness.fresh(_device));
        QVERIFY(!readiness.passed(_device));
        QVERIFY(!readiness.pilotVerified(_device));
    }

    // Rows whose replies must be refused as a whole. A null message means that the kind of
    // exception is enough; where a text is given, it must match exactly.
    void malformedForeignOrStaleRepliesFail_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("message");
        const QString mismatch = QStringLiteral("Account identity mismatch");
        // One millisecond past the tolerance. The row "times 30,000 ms off pass" in verdicts_data
        // holds the other side of this limit.
        QTest::newRow("MT5 time 30,001 ms behind") << Change([](Replies& r) { r.mt5["serverTime"] = start - 30'001; })
                                                  << notCurrent;
        // A reply from the future is refused just like an old one, so the tolerance is tested in
        // both directions.
        QTest::newRow("bots time 30,001 ms ahead") << Change([](Replies& r) { r.bots["serverTime"] = start + 30'001; })
                                                  << notCurrent;
        QTest::newRow("Tessary time 30,001 ms behind")
            << Change([](Replies& r) { r.tessary["serverTime"] = start - 30'001; }) << notCurrent;
        // Half a millisecond is well inside the tolerance, so what must fail here is that the time
        // is not a whole number.
        QTest::newRow("fractional time") << Change([](Replies& r) { r.mt5["serverTime"] = double(start) + 0.5; })
                                         << QString();
        QTest::newRow("set-up of another account") << Change([](Replies& r) { r.setup["accountId"] = "acc-2"; })
                                                   << mismatch;
        // The number has the same digits as the account's login, yet it is a mismatch here.
        // AccountBalanceSnapshot::read is more lenient and takes a numeric login.
        QTest::newRow("MT5 login as a number") << Change([](Replies& r) { r.mt5["login"] = 5001; }) << mismatch;
        // Entry 1 of the accounts list is the one for the tested account; the next two rows edit
        // the same index. The other entries stay, so the list is not empty when the account is
        // missing.
        QTest::newRow("account missing from bots")
            << Change([](Replies& r) { r.bots["accounts"].erase(1); }) << QString();
        // The copy is identical, so there is no conflict between the two entries: the duplicate
        // alone is the reason to refuse.
        QTest::newRow("account twice in bots")
            << Change([](Replies& r) { r.bots["accounts"].push_back(r.bots["accounts"][1]); }) << QString();
        QTest::newRow("bots account on another server")
            << Change([](Replies& r) { r.bots["accounts"][1]["server"] = "Other"; }) << mismatch;
        // Renames the second licence to the bot of the first, so that two records claim one bot
        // and neither can be preferred.
        QTest::newRow("two records of one bot")
            << Change([](Replies& r) { r.bots["licenses"][1]["botId"] = "velk-trade-engine"; }) << QString();
        QTest::newRow("two eligibility entries")
            << Change([](Replies& r) { r.bots["eligibility"].push_back(eligible("orvane-semi-auto")); }) << QString();
        // Both copies are added here, so the row holds a duplicate whether or not the healthy
        // replies already list this bot.
        QTest::newRow("two Tessary eligibility entries") << Change([](Replies& r) {
            r.bots["eligibility"].push_back(eligible("tessary"));
            r.bots["eligibility"].push_back(eligible("tessary"));
        }) << QString();
        // A refusal must say why. The same refusal with a reason is accepted in verdicts_data, in
        // the row "refused bot with a reason".
        QTest::newRow("refusal without reason")
            << Change([](Replies& r) { r.bots["eligibility"][1]["allowed"] = false; }) << QString();
        // The refusal has a reason this time, so it is the length of 1,001 characters that must be
        // rejected.
        QTest::newRow("refusal reason of 1,001") << Change([](Replies& r) {
            r.bots["eligibility"][1]["allowed"] = false;
            r.bots["eligibility"][1]["reason"] = std::string(1'001, 'r');
        }) << QString();
        QTest::newRow("remote not an object")
            << Change([](Replies& r) { r.bots["licenses"][0]["remote"] = "on"; }) << QString();
        // A list is the wrong type and is refused, whereas a null connection is a valid way to say
        // that the terminal is disconnected; verdicts_data has that row.
        QTest::newRow("connection a list") << Change([](Replies& r) { r.mt5["connection"] = Json::array(); })
                                           << QString();
        // A negative time is malformed, while a missing lastSeen parses and merely leaves the
        // connector unverified.
        QTest::newRow("negative lastSeen") << Change([](Replies& r) { suiteOf(r)["lastSeen"] = -1; }) << QString();
        QTest::newRow("licenses missing") << Change([](Replies& r) { r.bots.erase("licenses"); }) << QString();
        QTest::newRow("detail of 2,001") << Change([](Replies& r) { r.setup["detail"] = std::string(2'001, 'd'); })
                                         << QString();
        QTest::newRow("title missing") << Change([](Replies& r) { r.setup.erase("title"); }) << QString();
        QTest::newRow("Tessary flag missing") << Change([](Replies& r) { r.tessary.erase("pending"); }) << QString();
    }

    void malformedForeignOrStaleRepliesFail()
    {
        QFETCH(Change, change);
        QFETCH(QString, message);
        Replies replies = healthy();
        change(replies);
        // FormatError is the one accepted way to refuse. An exception of another type is not
        // caught here and fails the test.
        try {
            parse(replies);
            QFAIL("the replies were accepted");
        } catch (const FormatError& failure) {
            // isNull() rather than isEmpty(): the rows without an expected text pass QString(),
            // which is null.
            if (!message.isNull()) {
                QCOMPARE(QString::fromStdString(failure.what()), message);
            }
        }
    }

    // Rows whose replies are well formed, so parsing must succeed and the verdict carries the
    // difference. The four expected values are listed separately because they can move apart: a
    // verified connector, for example, does not imply a verified pause.
    void verdicts_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("connectorVerified");
        QTest::addColumn<qint64>("recheckAfter");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("verifiedPaused");
        const QString paused = QStringLiteral("Automation paused");
        const QString unverified = QStringLiteral("Automation status needs verification");
        // The tolerance includes its limit on both sides. The wait stays at 29,000 ms, so a clock
        // difference in these two replies does not shorten it.
        QTest::newRow("times 30,000 ms off pass") << Change([](Replies& r) {
            r.mt5["serverTime"] = start - 30'000;
            r.tessary["serverTime"] = start + 30'000;
        }) << true << qint64(29'000) << paused << true;
        // The last millisecond in which the connector counts as verified: 30,000 - 29,999 leaves a
        // wait of 1 ms.
        QTest::newRow("connector age 29,999") << Change([](Replies& r) { suiteOf(r)["lastSeen"] = start - 29'999; })
                                             << true << qint64(1) << paused << true;
        // At exactly 30,000 ms the connector is no longer verified. The wait then becomes the full
        // 30,000 ms instead of the 0 that the subtraction would give, so a caller does not recheck
        // without pause.
        QTest::newRow("connector age 30,000") << Change([](Replies& r) { suiteOf(r)["lastSeen"] = start - 30'000; })
                                             << false << qint64(30'000) << unverified << false;
        // The service's own lag up to 30 s counts towards the age.
        QTest::newRow("bots 10 s behind, seen 19,999 before") << Change([](Replies& r) {
            // The suite was seen 19,999 ms before the service's own time, and the service is
            // 10,000 ms behind the clock: 19,999 + 10,000 = 29,999, which again leaves 1 ms.
            r.bots["serverTime"] = start - 10'000;
            suiteOf(r)["lastSeen"] = start - 29'999;
        }) << true << qint64(1) << paused << true;
        QTest::newRow("no lastSeen") << Change([](Replies& r) { suiteOf(r).erase("lastSeen"); }) << false
                                     << qint64(30'000) << unverified << false;
        // Both generations are emptied so that they still equal each other. Equality alone must
        // not verify the connector; the value has to be present too.
        QTest::newRow("empty generation") << Change([](Replies& r) {
            suiteOf(r)["generation"] = "";
            r.bots["licenses"][0]["remote"]["generation"] = "";
        }) << false << qint64(30'000) << unverified << false;
        // The suite's generation changes while the one beside it in the remote record stays, so
        // the two disagree.
        QTest::newRow("mismatching generation") << Change([](Replies& r) { suiteOf(r)["generation"] = "g-8"; })
                                               << false << qint64(30'000) << unverified << false;
        // Null is not taken as "nothing pending": an unknown state leaves the connector
        // unverified.
        QTest::newRow("pending null") << Change([](Replies& r) { suiteOf(r)["pending"] = nullptr; }) << false
                                      << qint64(30'000) << unverified << false;
        // Adds an exact copy of the existing installation. With two installations the connector is
        // not verified, even though the entries do not contradict each other.
        QTest::newRow("second installation") << Change([](Replies& r) {
            r.bots["accountInstallations"].push_back(r.bots["accountInstallations"][0]);
        }) << false << qint64(30'000) << unverified << false;
        // An active suite is still a verified connector. It changes the status text to the name of
        // the selected bot and rules out a verified pause.
        QTest::newRow("suite active with Semi Auto") << Change([](Replies& r) {
            suiteOf(r)["mode"] = "active";
            suiteOf(r)["selected"] = "orvane-semi-auto";
        }) << true << qint64(29'000) << QStringLiteral("ORVANE Semi Auto is active") << false;
        // A bot id that is not known gets a neutral name in the status text, and the replies are
        // still accepted.
        QTest::newRow("suite active with an unknown bot") << Change([](Replies& r) {
            suiteOf(r)["mode"] = "active";
            suiteOf(r)["selected"] = "other";
        }) << true << qint64(29'000) << QStringLiteral("Selected Bot is active") << false;
        QTest::newRow("protect") << Change([](Replies& r) { suiteOf(r)["mode"] = "protect"; }) << true
                                 << qint64(29'000) << QStringLiteral("Protection mode") << false;
        // Both the saved setting and the engine's reported one are switched on, so the two agree.
        // The suite itself is still paused, but the status must name the strategy that can trade.
        QTest::newRow("Tessary enabled") << Change([](Replies& r) {
            r.tessary["enabled"] = true;
            r.tessary["status"]["entriesEnabled"] = true;
        }) << true << qint64(29'000) << QStringLiteral("Tessary automation is enabled") << false;
        // The strategy reply has a limit of 45,000 ms, so an age of 44,000 leaves 1,000 ms. That
        // is sooner than the connector's 29,000 ms, and the shorter wait wins.
        QTest::newRow("Tessary recheck sooner") << Change([](Replies& r) { r.tessary["lastSeen"] = start - 44'000; })
                                               << true << qint64(1'000) << paused << true;
        // The account may use this module but the suite does not report it. The status text still
        // says paused, while verifiedPaused() turns false.
        QTest::newRow("allowed module missing") << Change([](Replies& r) { suiteOf(r)["modules"].erase(1); }) << true
                                               << qint64(29'000) << paused << false;
        // Replaces the whole entry with a refusal that gives its reason. A bot refused in this way
        // does not stand in the way of a verified pause.
        QTest::newRow("refused bot with a reason") << Change([](Replies& r) {
            r.bots["eligibility"][1] = {{"accountId", "acc-1"}, {"botId", "orvane-quick-scalp"}, {"allowed", false},
                                        {"reason", "Not on this plan"}};
        }) << true << qint64(29'000) << paused << true;
        QTest::newRow("terminal disconnected") << Change([](Replies& r) { r.mt5["connection"] = nullptr; }) << true
                                              << qint64(29'000) << paused << false;
    }

    // A FormatError is not caught here, so a row that stops parsing fails. QTEST compares with the
    // named column of the current row.
    void verdicts()
    {
        QFETCH(Change, change);
        Replies replies = healthy();
        change(replies);
        const Readiness readiness = parse(replies);
        QTEST(readiness.connectorVerified(), "connectorVerified");
        QTEST(readiness.recheckAfterMs(), "recheckAfter");
        QTEST(readiness.automationStatus(), "status");
        QTEST(readiness.verifiedPaused(), "verifiedPaused");
    }

    // The replies match this account in id, login and server and are otherwise healthy, so the
    // missing approval is what must close access.
    void pendingAccountIsNeverAccessAllowed()
    {
        const VelkAccount pending(_account.id(), _account.login(), _account.server(), QString(), false);
        // parse() is tied to the approved _account, so this test builds its own catalogue and
        // calls Readiness::parse directly.
        const AccountCatalog catalog(QStringLiteral("m1"), {pending});
        const Replies replies = healthy();
        const Readiness readiness =
            Readiness::parse(pending, replies.setup, replies.mt5, replies.bots, replies.tessary, catalog, _clock);
        QVERIFY(!readiness.accessAllowed());
        // The reply still describes a connected terminal; for a pending account it is not reported
        // as such.
        QVERIFY(!readiness.mt5Connected());
        QVERIFY(!readiness.moduleAvailable(QStringLiteral("tessary")));
        QVERIFY(!readiness.verifiedPaused());
    }

    // Rows for the strategy reply alone, from states that block it to the two that the engine has
    // confirmed. The texts are compared in full because they are shown to the user.
    void tessaryStates_data()
    {
        QTest::addColumn<std::function<void(Json&)>>("change");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<qint64>("recheckAfter");
        using C = std::function<void(Json&)>;
        // The typographic apostrophe as a code point, so that the expected texts do not depend on
        // how an editor saves the character.
        const QString q = QString(QChar(0x2019));
        QTest::newRow("blocked") << C([](Json& t) { t["blocked"] = true; }) << QStringLiteral("Needs review")
                                 << QStringLiteral("A previous broker result needs review. New entries stay blocked "
                                                   "until it is reconciled.")
                                 << false << false << qint64(30'000);
        QTest::newRow("no engine") << C([](Json& t) { t["engineInstalled"] = false; }) << QStringLiteral("Needs setup")
                                   << (u"Set up this account" % q
                                       % u"s shared trading engine before configuring Tessary For Life.")
                                   << false << false << qint64(30'000);
        QTest::newRow("old protocol") << C([](Json& t) { t["nativeProtocol"] = 1; }) << QStringLiteral("Update needed")
                                      << QStringLiteral("The installed engine needs the Tessary runtime update before "
                                                        "this strategy can be used.")
                                      << false << false << qint64(30'000);
        // With nothing saved the state counts as paused but not confirmed, and the wait is the
        // default of 30,000 ms.
        QTest::newRow("no configuration") << C([](Json& t) { t.erase("configuration"); })
                                          << QStringLiteral("Needs settings")
                                          << (u"The engine is installed. Save this account" % q
                                              % u"s Tessary rules, risk and daily limit to continue.")
                                          << false << true << qint64(30'000);
        // The engine's last contact counts here although nothing is confirmed: seen 1,000 ms ago,
        // it leaves 45,000 - 1,000 = 44,000 ms.
        QTest::newRow("awaiting approval") << C([](Json& t) { t["releaseApproved"] = false; })
                                           << QStringLiteral("Awaiting approval")
                                           << QStringLiteral("The saved strategy is waiting for its account-specific "
                                                             "release checks. It has not been enabled.")
                                           << false << true << qint64(44'000);
        QTest::newRow("unsupported currency") << C([](Json& t) { t["supportedCurrency"] = false; })
                                              << QStringLiteral("Needs review")
                                              << (u"This account" % q
                                                  % u"s currency needs verification before Tessary can be used.")
                                              << false << false << qint64(30'000);
        // The limit itself is too old. The row for 44,999 ms below is still confirmed, with 1 ms
        // left.
        QTest::newRow("seen 45,000 ago") << C([](Json& t) { t["lastSeen"] = start - 45'000; })
                                         << QStringLiteral("Confirming")
                                         << (u"Waiting for fresh engine confirmation of this account" % q
                                             % u"s exact saved strategy revision and entry setting.")
                                         << false << false << qint64(30'000);
        QTest::newRow("never seen") << C([](Json& t) { t.erase("lastSeen"); }) << QStringLiteral("Confirming")
                                    << (u"Waiting for fresh engine confirmation of this account" % q
                                        % u"s exact saved strategy revision and entry setting.")
                                    << false << false << qint64(30'000);
        // The engine reports another revision than the saved one, so its report says nothing about
        // the saved strategy and cannot confirm it.
        QTest::newRow("status revision differs") << C([](Json& t) { t["status"]["revision"] = 2; })
                                                 << QStringLiteral("Confirming")
                                                 << (u"Waiting for fresh engine confirmation of this account" % q
                                                     % u"s exact saved strategy revision and entry setting.")
                                                 << false << false << qint64(30'000);
        QTest::newRow("paused, seen 44,999 ago") << C([](Json& t) { t["lastSeen"] = start - 44'999; })
                                                 << QStringLiteral("Paused")
                                                 << QStringLiteral("The engine confirmed the saved strategy and paused "
                                                                   "entries. Starting it requires a separate risk "
                                                                   "review.")
                                                 << true << true << qint64(1);
        // Both flags are set, because the engine's report has to agree with the saved setting
        // before entries count as active.
        QTest::newRow("active") << C([](Json& t) {
            t["enabled"] = true;
            t["status"]["entriesEnabled"] = true;
        }) << QStringLiteral("Active")
                                << (u"The engine confirmed automatic entries for this account" % q
                                    % u"s saved Tessary strategy.")
                                << true << false << qint64(44'000);
    }

    void tessaryStates()
    {
        QFETCH(std::function<void(Json&)>, change);
        Json reply = healthyTessary();
        change(reply);
        const TessaryReadiness state = TessaryReadiness::parse(reply, _clock);
        QTEST(state.title, "title");
        QTEST(state.message, "message");
        QTEST(state.confirmed, "confirmed");
        QTEST(state.paused, "paused");
        QTEST(state.recheckAfterMs, "recheckAfter");
    }

    // Separates faults that drop the whole snapshot from those that cost only the leverage. Where
    // no snapshot is expected, the leverage column is not read.
    void balanceSnapshotBounds_data()
    {
        QTest::addColumn<std::function<void(Json&)>>("change");
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("leverage"); // 0: none
        using C = std::function<void(Json&)>;
        QTest::newRow("as sent") << C([](Json&) {}) << true << qint64(100);
        // A check may be up to 60,000 ms old and, two rows further down, up to 5,000 ms ahead.
        // Both limits are included.
        QTest::newRow("checked 60,000 ago") << C([](Json& c) { c["checkedAt"] = start - 60'000; }) << true
                                            << qint64(100);
        QTest::newRow("checked 60,001 ago") << C([](Json& c) { c["checkedAt"] = start - 60'001; }) << false
                                            << qint64(0);
        QTest::newRow("checked 5,000 ahead") << C([](Json& c) { c["checkedAt"] = start + 5'000; }) << true
                                             << qint64(100);
        QTest::newRow("checked 5,001 ahead") << C([](Json& c) { c["checkedAt"] = start + 5'001; }) << false
                                             << qint64(0);
        // The distance from start to the lowest 64-bit value does not fit in 64 bits, so a plain
        // subtraction would overflow. The row wants such a time to end as "no snapshot".
        QTest::newRow("checked at the lowest 64-bit time")
            << C([](Json& c) { c["checkedAt"] = std::numeric_limits<qint64>::min(); }) << false << qint64(0);
        QTest::newRow("checked at the highest 64-bit time")
            << C([](Json& c) { c["checkedAt"] = std::numeric_limits<qint64>::max(); }) << false << qint64(0);
        QTest::newRow("not connected") << C([](Json& c) { c["state"] = "connecting"; }) << false << qint64(0);
        QTest::newRow("login as a number") << C([](Json& c) { c["info"]["login"] = 5001; }) << true << qint64(100);
        QTest::newRow("other login") << C([](Json& c) { c["info"]["login"] = "5002"; }) << false << qint64(0);
        // Missing identity fields are tolerated, whereas the rows around this one show that a
        // login or server that differs is not.
        QTest::newRow("no login or server") << C([](Json& c) {
            c["info"].erase("login");
            c["info"].erase("server");
        }) << true << qint64(100);
        QTest::newRow("other server") << C([](Json& c) { c["info"]["server"] = "Demo"; }) << false << qint64(0);
        QTest::newRow("balance of 1e12") << C([](Json& c) { c["info"]["balance"] = 1e12; }) << true << qint64(100);
        // The bound applies to the size of the value, so a large negative equity is dropped as
        // well. The row above shows that 1e12 itself is accepted.
        QTest::newRow("equity above 1e12") << C([](Json& c) { c["info"]["equity"] = -1.000001e12; }) << false
                                           << qint64(0);
        QTest::newRow("margin as text") << C([](Json& c) { c["info"]["freeMargin"] = "9000"; }) << false << qint64(0);
        QTest::newRow("currency usd") << C([](Json& c) { c["info"]["currency"] = "usd"; }) << false << qint64(0);
        // A leverage of 0, like the fractional one below, is treated as unknown; the money values
        // stay usable without it.
        QTest::newRow("leverage 0") << C([](Json& c) { c["info"]["leverage"] = 0; }) << true << qint64(0);
        QTest::newRow("leverage 1.5") << C([](Json& c) { c["info"]["leverage"] = 1.5; }) << true << qint64(0);
    }

    void balanceSnapshotBounds()
    {
        QFETCH(std::function<void(Json&)>, change);
        QFETCH(bool, present);
        QFETCH(qint64, leverage);
        // Copies the connection out of the temporary replies, which are gone once this statement
        // ends.
        Json connection = healthy().mt5["connection"];
        change(connection);
        const auto snapshot = AccountBalanceSnapshot::read(_account, connection, _clock);
        QCOMPARE(snapshot.has_value(), present);
        // Guards the dereference for the rows that expect no snapshot.
        if (snapshot) {
            QCOMPARE(snapshot->currency, QStringLiteral("USD"));
            QCOMPARE(snapshot->leverage.value_or(0), leverage);
        }
        // Does not depend on the row: without a connection there is nothing to read.
        QVERIFY(!AccountBalanceSnapshot::read(_account, std::nullopt, _clock));
    }
};

// The .moc include that follows brings in the meta-object code, which is needed here because the
// Q_OBJECT class is defined in a source file instead of a header.
VELK_TEST_GUILESS_MAIN(ReadinessTest)
#include "test_readiness.moc"
