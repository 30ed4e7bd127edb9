/*
 * Checks how setupJourney and registrationJourney turn the service's JSON into the data of a
 * five-station onboarding page: station states, title, detail, buttons, progress and the small
 * flow of steps. The helpers at the top build step lists and reduce the result to plain string
 * lists, so a failed comparison is easy to read. Buttons are tested by calling their callbacks,
 * which JourneyCalls records in order. Row names and variables count stations from one, while
 * currentIndex and the stations list count from zero, so station 4 is index 3.
 */
#include "tests/support/test_main.h"
#include "workspace/core/onboarding/onboarding_steps.h"

#include <QtTest>

using velk::Json;
using velk::onboarding::JourneyState;
using velk::onboarding::OnboardingJourneyData;
using velk::onboarding::onboardingName;
using velk::onboarding::registrationJourney;
using velk::onboarding::setupJourney;
using velk::onboarding::signInRefused;

namespace {

Json stepsOf(std::initializer_list<std::pair<const char*, const char*>> steps)
{
    // Starting from an explicit array keeps an empty list an array instead of a null value.
    Json list = Json::array();
    for (const auto& [id, state] : steps)
        list.push_back(Json{{"id", id}, {"state", state}});
    return list;
}

QStringList texts(std::initializer_list<const char*> items)
{
    QStringList result;
    for (const char* item : items)
        result << QString::fromUtf8(item);
    return result;
}

QStringList stateNames(const OnboardingJourneyData& data)
{
    // Indexed by the enumerator's integer value, so the order must match JourneyState. A state
    // added there needs a name here, or the lookup reads the wrong entry or runs past the end.
    static const char* names[] = {"done", "current", "working", "attention", "upcoming"};
    QStringList result;
    for (const auto& station : data.stations)
        result << QString::fromLatin1(names[int(station.state)]);
    return result;
}

// A plus sign marks a finished node, which lets one string list check both the labels and the
// progress through them.
QStringList flowLabels(const OnboardingJourneyData& data)
{
    QStringList result;
    for (const auto& node : data.flow)
        result << node.label + (node.done ? QStringLiteral("+") : QString());
    return result;
}

// Records the callbacks a journey's buttons make.
struct JourneyCalls {
    QStringList calls;
    // The returned function keeps this and the name pointer. The JourneyCalls object must
    // therefore outlive the journey data and stay where it is, and the name must be a literal or
    // live as long. The tests declare calls before data for that reason.
    std::function<void()> call(const char* name)
    {
        return [this, name] { calls << QString::fromLatin1(name); };
    }
    // The prefix keeps a route apart from a named callback, so a button wired to the wrong one
    // shows up in the list.
    std::function<void(const QString&)> route()
    {
        return [this](const QString& path) { calls << QStringLiteral("route ") + path; };
    }
};

class TestOnboardingSteps : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The first unfinished station is the open one, and the ones after it are upcoming. The
    // journey's state decides how the open one looks: needs_attention gives attention, working and
    // waiting_for_velk give working, and a missing or empty state gives current.
    void stations_data()
    {
        QTest::addColumn<Json>("journey");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<int>("currentIndex");

        // The first station is done even without any step, so the journey opens at index 1.
        QTest::newRow("no steps") << Json{{"state", "action_required"}}
                                  << texts({"done", "current", "upcoming", "upcoming", "upcoming"}) << 1;
        QTest::newRow("no steps, needs a fix")
            << Json{{"state", "needs_attention"}} << texts({"done", "attention", "upcoming", "upcoming", "upcoming"})
            << 1;
        // Having no steps does not make a station complete. Index 3 stays open here, although
        // nothing in the list is unfinished.
        QTest::newRow("no station-4 step")
            << Json{{"steps", stepsOf({{"account", "complete"}, {"referral", "complete"}, {"signin", "complete"}})},
                    {"state", "working"}}
            << texts({"done", "done", "done", "working", "upcoming"}) << 3;
        // The pending unknown step neither holds a station open nor shifts the index. Station 3 is
        // open because its own sign-in step is missing.
        QTest::newRow("unknown step id belongs nowhere")
            << Json{{"steps", stepsOf({{"referral", "complete"}, {"elsewhere", "pending"}})}}
            << texts({"done", "done", "current", "upcoming", "upcoming"}) << 2;
        // Installation and history belong to the same station, and a station is done when all the
        // steps listed for it are complete.
        QTest::newRow("one incomplete step keeps the station open")
            << Json{{"steps", stepsOf({{"referral", "complete"}, {"signin", "complete"}, {"installation", "complete"},
                                       {"history", "pending"}})},
                    {"state", "waiting_for_velk"}}
            << texts({"done", "done", "done", "working", "upcoming"}) << 3;
        // The number and the bare text "referral" are skipped, but the valid object after them
        // still counts, so one bad entry does not spoil the list.
        QTest::newRow("steps that are not objects are dropped")
            << Json{{"steps", Json::array({1, "referral", Json{{"id", "referral"}, {"state", "complete"}}})},
                    {"state", ""}}
            << texts({"done", "done", "current", "upcoming", "upcoming"}) << 2;
        // The last station has no step of its own here and becomes done with the ones before it.
        // The index stays at 4, so it still points to a real station when nothing is left open.
        QTest::newRow("all done")
            << Json{{"steps", stepsOf({{"referral", "complete"}, {"signin", "complete"}, {"ea", "complete"}})}}
            << texts({"done", "done", "done", "done", "done"}) << 4;
    }

    void stations()
    {
        QFETCH(Json, journey);
        QFETCH(QStringList, states);
        QFETCH(int, currentIndex);
        // The empty arguments are login, server and member name, then the callbacks for changing
        // the server, opening the app and following a route.
        const OnboardingJourneyData data = setupJourney(journey, {}, {}, {}, {}, {}, {});
        QCOMPARE(stateNames(data), states);
        QCOMPARE(data.currentIndex(), currentIndex);
        QCOMPARE(data.complete(), states.count(QStringLiteral("done")) == 5);
    }

    void allDoneOpensTheApp()
    {
        JourneyCalls calls;
        const Json journey{{"steps", stepsOf({{"referral", "complete"}, {"signin", "complete"}, {"ea", "complete"}})}};
        const OnboardingJourneyData data = setupJourney(journey, QStringLiteral("8812"), {}, QStringLiteral("Ada"),
                                                        calls.call("server"), calls.call("app"), calls.route());
        QCOMPARE(data.title, QStringLiteral("Choose how you trade"));
        QCOMPARE(data.actionLabel.value_or(QString()), QStringLiteral("Open Quenzar Velk"));
        QVERIFY(!data.secondaryLabel);
        QVERIFY(!data.progress);
        data.onAction();
        // The finished journey's button uses the app callback, not the route one, and it fires
        // once.
        QCOMPARE(calls.calls, texts({"app"}));
        // The login given to setupJourney appears as the fact of station 2, once its referral step
        // is complete.
        QCOMPARE(data.stations[1].fact.value_or(QString()), QStringLiteral("#8812 \u00b7 approved"));
        QCOMPARE(data.stations[4].state, JourneyState::done);
    }

    // Both states show station 4 as working, but with different content. waiting_for_velk has no
    // flow and no progress and still offers a change of server; working shows the flow, a progress
    // of -1 and a note, and withdraws the server change.
    void stationFour_data()
    {
        QTest::addColumn<Json>("journey");
        QTest::addColumn<QStringList>("flow");
        QTest::addColumn<double>("progress"); // NaN: no bar
        QTest::addColumn<bool>("serverChange");
        QTest::addColumn<QString>("note");

        // Two steps are enough for three finished stations, since the first one needs none.
        const Json firstThree = stepsOf({{"referral", "complete"}, {"signin", "complete"}});
        // This is a copy, so the steps added below don't leak into the second list built from
        // firstThree.
        Json steps = firstThree;
        steps.push_back(Json{{"id", "terminal"}, {"state", "complete"}});
        steps.push_back(Json{{"id", "history"}, {"state", "running"}});
        QTest::newRow("waiting for Velk") << Json{{"steps", steps}, {"state", "waiting_for_velk"}} << QStringList()
                                          << qQNaN() << true << QString();
        // The presence of a terminal step picks this set of labels. The first node is done because
        // terminal is complete; history is still running, so the second is not.
        QTest::newRow("working with a terminal step")
            << Json{{"steps", steps}, {"state", "working"}}
            << texts({"Terminal signed in+", "Data verified", "Engine paused"}) << -1.0 << false
            << QStringLiteral("This takes a few minutes. You can close the app; it goes on.");
        Json installing = firstThree;
        installing.push_back(Json{{"id", "installation"}, {"state", "complete"}});
        installing.push_back(Json{{"id", "broker"}, {"state", "running"}});
        // Without a terminal step the flow uses other labels. Sign-in and installation are
        // complete and get their plus sign, while the running broker step leaves the last node
        // open.
        QTest::newRow("working without a terminal step")
            << Json{{"steps", installing}, {"state", "working"}}
            << texts({"Sign-in accepted+", "Installing+", "Broker data verified"}) << -1.0 << false
            << QStringLiteral("This takes a few minutes. You can close the app; it goes on.");
    }

    void stationFour()
    {
        QFETCH(Json, journey);
        QFETCH(QStringList, flow);
        QFETCH(double, progress);
        QFETCH(bool, serverChange);
        QFETCH(QString, note);
        JourneyCalls calls;
        const OnboardingJourneyData data =
            setupJourney(journey, {}, {}, {}, calls.call("server"), calls.call("app"), calls.route());
        QCOMPARE(data.currentIndex(), 3);
        QCOMPARE(data.current().state, JourneyState::working);
        QCOMPARE(flowLabels(data), flow);
        // NaN is not equal to itself, so it can't be compared as an expected value. It serves as
        // the table's mark for no progress, and a real value is compared separately below.
        QCOMPARE(data.progress.has_value(), !qIsNaN(progress));
        if (data.progress)
            QCOMPARE(*data.progress, progress);
        QCOMPARE(data.secondaryLabel.has_value(), serverChange);
        // The second button must call the server callback and nothing else, which the recorded
        // list proves.
        if (serverChange) {
            QCOMPARE(*data.secondaryLabel, QStringLiteral("Wrong server? Change it"));
            data.onSecondary();
            QCOMPARE(calls.calls, texts({"server"}));
        }
        QCOMPARE(data.note.value_or(QString()), note);
    }

    // Three sources can provide the button: the connect case, the password case and the service's
    // own action. The first two have fixed labels and a route to fall back on; a service action
    // without a usable link keeps its label but gets no callback.
    void actions_data()
    {
        QTest::addColumn<Json>("journey");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("label"); // empty: no button
        QTest::addColumn<QString>("opens"); // empty: disabled (or no button)

        const Json atStation3 = stepsOf({{"referral", "complete"}});
        const Json atStation4 = stepsOf({{"referral", "complete"}, {"signin", "complete"}});
        // The service's title selects this case but is not shown; the page puts its own title and
        // label in its place. A usable link from the service is kept.
        QTest::newRow("connect case")
            << Json{{"steps", atStation3}, {"title", "Connect your trading account"}, {"action", {{"href", "/app/x"}}}}
            << QString() << QStringLiteral("Connect your MT5 account") << QStringLiteral("Connect MT5")
            << QStringLiteral("/app/x");
        // A second service title leads to the same case. With no link given, the button opens the
        // automation page.
        QTest::newRow("connect case without a link")
            << Json{{"steps", atStation3}, {"title", "Connect your approved MT5 account"}} << QStringLiteral("51")
            << QStringLiteral("Connect your MT5 account") << QStringLiteral("Connect MT5")
            << QStringLiteral("/app/automation");
        // A refused link is treated like a missing one, so the connect button still works.
        QTest::newRow("connect case with a script link")
            << Json{{"steps", atStation3}, {"title", "Connect your trading account"},
                    {"action", {{"href", "javascript:x"}}}}
            << QString() << QStringLiteral("Connect your MT5 account") << QStringLiteral("Connect MT5")
            << QStringLiteral("/app/automation");
        // This title is shown as it came, unlike the connect titles, and the route carries a
        // fragment that points to the password field's section.
        QTest::newRow("password again on station 3")
            << Json{{"steps", atStation3}, {"title", "Check your MT5 password"}} << QString()
            << QStringLiteral("Check your MT5 password") << QStringLiteral("Enter MT5 password again")
            << QStringLiteral("/app/automation#mt5-password");
        // No title and no state are given, so the station's own title is used and the station is
        // open as current. At station 4 that means asking for the password again.
        QTest::newRow("password again on station 4")
            << Json{{"steps", atStation4}} << QString() << QStringLiteral("Velk sets up your terminal")
            << QStringLiteral("Enter MT5 password again") << QStringLiteral("/app/automation#mt5-password");
        // The title from the service appears even when there is nothing to press.
        QTest::newRow("no action on station 2") << Json{{"title", "Waiting"}} << QString() << QStringLiteral("Waiting")
                                                << QString() << QString();
        QTest::newRow("service action") << Json{{"action", {{"label", "Pick server"}, {"href", "/app/servers"}}}}
                                        << QString() << QStringLiteral("Add your trading account")
                                        << QStringLiteral("Pick server") << QStringLiteral("/app/servers");
        // An action without a label gets the word Open, and without a link its button has nothing
        // to call.
        QTest::newRow("service action without label or link")
            << Json{{"action", {{"kind", "x"}}}} << QString() << QStringLiteral("Add your trading account")
            << QStringLiteral("Open") << QString();
        QTest::newRow("script link is no link")
            << Json{{"action", {{"label", "Go"}, {"href", "javascript:x"}}}} << QString()
            << QStringLiteral("Add your trading account") << QStringLiteral("Go") << QString();
        // The path begins with /app/, but the link names a host, so looking for /app/ somewhere in
        // the text would not be enough.
        QTest::newRow("other host is no link")
            << Json{{"action", {{"label", "Go"}, {"href", "https://x.test/app/y"}}}} << QString()
            << QStringLiteral("Add your trading account") << QStringLiteral("Go") << QString();
        QTest::newRow("protocol-relative link is no link")
            << Json{{"action", {{"label", "Go"}, {"href", "//x.test/app/y"}}}} << QString()
            << QStringLiteral("Add your trading account") << QStringLiteral("Go") << QString();
    }

    void actions()
    {
        QFETCH(Json, journey);
        QFETCH(QString, login);
        QFETCH(QString, title);
        QFETCH(QString, label);
        QFETCH(QString, opens);
        JourneyCalls calls;
        const OnboardingJourneyData data =
            setupJourney(journey, login, {}, {}, calls.call("server"), calls.call("app"), calls.route());
        QCOMPARE(data.title, title);
        QCOMPARE(data.actionLabel.value_or(QString()), label);
        // An empty std::function is how the data says that a button is disabled, so the callback's
        // presence must agree with the table before it is called.
        QCOMPARE(bool(data.onAction), !opens.isEmpty());
        if (data.onAction) {
            data.onAction();
            // Comparing the whole list checks the path and also that no other callback ran.
            QCOMPARE(calls.calls, QStringList{QStringLiteral("route ") + opens});
        }
    }

    // The sentence names as much as is known: login and server, the login alone, or just "your
    // account". A server without a login is left out, as the first check shows.
    void connectCaseNamesTheAccount()
    {
        const Json journey{{"steps", stepsOf({{"referral", "complete"}})}, {"title", "Connect your trading account"}};
        const auto detail = [&](const QString& login, const QString& server) {
            return setupJourney(journey, login, server, {}, {}, {}, {}).detail;
        };
        // Only the start is compared, so the rest of the text can change without touching this
        // test.
        QVERIFY(detail({}, QStringLiteral("Demo")).startsWith(QStringLiteral("Enter the MT5 password of your account once.")));
        QVERIFY(detail(QStringLiteral("8812"), {}).startsWith(QStringLiteral("Enter the MT5 password of #8812 once.")));
        QVERIFY(detail(QStringLiteral("8812"), QStringLiteral("Demo-1"))
                    .startsWith(QStringLiteral("Enter the MT5 password of #8812 \u00b7 Demo-1 once.")));
        const OnboardingJourneyData data = setupJourney(journey, {}, {}, {}, {}, {}, {});
        QCOMPARE(data.haveReady, QStringList{QStringLiteral("The trading password of this MT5 account")});
        QCOMPARE(data.secondaryLabel.value_or(QString()), QStringLiteral("Wrong server? Change it"));
        QVERIFY(!data.progress);
    }

    // Progress is shown as soon as a station is working, but the flow belongs to station 4 and
    // stays empty here. The server change that the connect case offers on this same station is
    // gone while work is under way.
    void workingOnStationThree()
    {
        const Json journey{{"steps", stepsOf({{"referral", "complete"}})}, {"state", "working"}};
        const OnboardingJourneyData data = setupJourney(journey, {}, {}, {}, {}, {}, {});
        QCOMPARE(data.current().state, JourneyState::working);
        QCOMPARE(data.progress.value_or(0), -1.0);
        QVERIFY(!data.secondaryLabel);
        QVERIFY(data.flow.empty());
    }

    // A null review stands for none. Rejected and approved records both end in attention, and the
    // button depends on the status together with canResubmit.
    void registration_data()
    {
        QTest::addColumn<Json>("record");
        QTest::addColumn<Json>("review");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("action"); // empty: no button
        QTest::addColumn<QString>("state");

        QTest::newRow("no registration")
            << Json::object() << Json() << QStringLiteral("Add your trading account")
            << QStringLiteral("Tell us which broker account you trade with. We check with the broker that it was "
                              "opened through Quenzar\u2019s partner link.")
            << QStringLiteral("Add trading account") << QStringLiteral("current");
        // The account number arrives as a JSON number and is still written as #8812. With no
        // broker name in the record, the sentence says "the broker".
        QTest::newRow("pending without broker")
            << Json{{"status", "pending"}, {"trading_account", 8812}} << Json()
            << QStringLiteral("We\u2019re checking your account")
            << QStringLiteral("We are confirming with the broker that #8812 was opened through Quenzar\u2019s partner "
                              "link. This page moves on by itself.")
            << QString() << QStringLiteral("working");
        // A reason given by the reviewer replaces the standard detail text.
        QTest::newRow("rejected, may resubmit, with a reason")
            << Json{{"status", "rejected"}} << Json{{"reason", "Server mismatch"}, {"canResubmit", true}}
            << QStringLiteral("This account was not approved") << QStringLiteral("Server mismatch")
            << QStringLiteral("Send another account") << QStringLiteral("attention");
        // Permission has to be a JSON boolean. The text "true" does not count, so the button is
        // left out and the detail sends the member to the administrator.
        QTest::newRow("rejected, resubmit given as text")
            << Json{{"status", "rejected"}} << Json{{"canResubmit", "true"}}
            << QStringLiteral("This account was not approved")
            << QStringLiteral("Contact your administrator for a referral access review.") << QString()
            << QStringLiteral("attention");
        QTest::newRow("rejected, may resubmit, no reason")
            << Json{{"status", "rejected"}} << Json{{"canResubmit", true}}
            << QStringLiteral("This account was not approved")
            << QStringLiteral(
                   "Open an MT5 account through Quenzar\u2019s partner link, then send its number and exact server.")
            << QStringLiteral("Send another account") << QStringLiteral("attention");
        // An approved record has no further step in this journey and is shown as on hold.
        // canResubmit is true in this row and still brings no button, because it matters for
        // rejected records.
        QTest::newRow("approved is on hold here")
            << Json{{"status", "approved"}} << Json{{"canResubmit", true}} << QStringLiteral("Your access is on hold")
            << QStringLiteral("Contact your administrator for a referral access review.") << QString()
            << QStringLiteral("attention");
    }

    void registration()
    {
        QFETCH(Json, record);
        QFETCH(Json, review);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        QFETCH(QString, action);
        QFETCH(QString, state);
        JourneyCalls calls;
        // The name has blanks around and inside it on purpose: the journey must reduce it to the
        // first word, as onboardingName does.
        const OnboardingJourneyData data =
            registrationJourney(record, QStringLiteral("  Ada  Lovelace "), calls.call("check"), calls.call("form"), review);
        QCOMPARE(data.name, QStringLiteral("Ada"));
        QCOMPARE(data.title, title);
        QCOMPARE(data.detail, detail);
        // Registration is decided at the second station, index 1, so that is the one whose state
        // varies with the record.
        QCOMPARE(stateNames(data)[1], state);
        QCOMPARE(data.actionLabel.value_or(QString()), action);
        if (!action.isEmpty()) {
            data.onAction();
            // The main button opens the form; the check callback belongs to the second button and
            // must not fire here.
            QCOMPARE(calls.calls, texts({"form"}));
        }
        // No station carries a fact at this stage, not even in the pending row, where the account
        // number is known.
        for (const auto& station : data.stations)
            QVERIFY(!station.fact);
    }

    // The label stays when the check callback is missing, but onSecondary is then empty. Code that
    // shows the button must test it before calling, since calling an empty std::function throws
    // std::bad_function_call.
    void registrationCheckNeedsItsCallback()
    {
        JourneyCalls calls;
        const Json pending{{"status", "pending"}};
        const OnboardingJourneyData without = registrationJourney(pending, {}, {}, calls.call("form"), {});
        QCOMPARE(without.secondaryLabel.value_or(QString()), QStringLiteral("Check referral status"));
        QVERIFY(!without.onSecondary);
        const OnboardingJourneyData with = registrationJourney(pending, {}, calls.call("check"), calls.call("form"), {});
        with.onSecondary();
        QCOMPARE(calls.calls, texts({"check"}));
        // While the record is pending only the first node is done: the account was sent, and the
        // broker's answer is still open.
        QCOMPARE(flowLabels(with), texts({"You sent the account+", "Broker confirms", "Approved"}));
        QCOMPARE(with.progress.value_or(0), -1.0);
    }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("first");
        QTest::newRow("plain") << QStringLiteral("Ada") << QStringLiteral("Ada");
        // Tabs count as blanks too, both before the first word and as the end of it.
        QTest::newRow("blanks around and between") << QStringLiteral("  Ada \t  Lovelace ") << QStringLiteral("Ada");
        // Nothing but blanks gives an empty name, so a caller can test for a missing name with
        // isEmpty.
        QTest::newRow("blank") << QStringLiteral(" \t ") << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void names()
    {
        QFETCH(QString, name);
        QFETCH(QString, first);
        QCOMPARE(onboardingName(name), first);
    }

    // A refusal is recognised by the service's title, and two titles count. Another title that
    // mentions MT5 does not, and a journey that is not an object gives false instead of an error.
    void refusals()
    {
        QVERIFY(signInRefused(Json{{"title", "Check your MT5 password"}}));
        QVERIFY(signInRefused(Json{{"title", "Check your MT5 login and server"}}));
        QVERIFY(!signInRefused(Json{{"title", "Connect MT5"}}));
        QVERIFY(!signInRefused(Json::array()));
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestOnboardingSteps)
#include "test_onboarding_steps.moc"
