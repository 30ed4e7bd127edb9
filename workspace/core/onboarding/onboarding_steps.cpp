/*
 * Turns the service's JSON replies into the values a journey screen shows. For the account set-up,
 * the steps are grouped by station, each group is reduced to done or not done, and the first
 * unfinished station takes its state from the reply's overall state text; station and state then
 * choose the card's flow, buttons and note. A registration is judged by its status and review
 * instead, and its open station is the second one. Both builders use the same station table and
 * return as soon as a case is settled, so the order of the cases matters. Callbacks are stored in
 * the result, not run while it is built.
 */
#include "workspace/core/onboarding/onboarding_steps.h"

#include "workspace/core/models/icon_points.h"
#include "workspace/core/models/models.h"

#include <QRegularExpression>
#include <QUrl>

#include <array>
#include <utility>

namespace velk::onboarding {

namespace {

// The texts are plain char16_t pointers so that the table can be constexpr; journeyText makes the
// QStrings when the stations are built.
struct JourneyStationText {
    const char16_t* title;
    const char16_t* detail;
    const char16_t* page;
    char32_t icon;
};

// The five stations of the path, always in this order.
constexpr std::array<JourneyStationText, 5> kJourneyStations{{
    {u"Create your Velk account", u"Email verified", u"My account", icons::userCheck},
    {u"Add your trading account", u"Your broker account, checked against our partner link", u"Trading accounts",
     icons::wallet},
    {u"Connect MT5", u"Sign in once with your MT5 password", u"MT5 Connection", icons::keyRound},
    {u"Velk sets up your terminal", u"Automatic. No VPS for you to manage", u"Terminal", icons::server},
    {u"Start trading", u"Pick a Bot or trade by hand", u"Trade Manager", icons::candlestickChart},
}};

// No length is passed, so fromUtf16 reads up to the terminating zero: the text must be a
// zero-terminated literal.
QString journeyText(const char16_t* text)
{
    return QString::fromUtf16(text);
}

// Joins the table with the states by index. `facts` may be shorter than the table or left out;
// stations past its end keep no fact, as in registrationJourney, which passes none.
std::vector<JourneyStation> journeyStations(const std::array<JourneyState, 5>& states,
                                            const std::vector<QString>& facts = {})
{
    std::vector<JourneyStation> stations;
    stations.reserve(kJourneyStations.size());
    for (std::size_t i = 0; i < kJourneyStations.size(); ++i) {
        const JourneyStationText& text = kJourneyStations[i];
        JourneyStation station{journeyText(text.title), journeyText(text.detail), states[i], journeyText(text.page),
                               text.icon, std::nullopt};
        if (i < facts.size())
            station.fact = facts[i];
        stations.push_back(std::move(station));
    }
    return stations;
}

// The station (1–4) that a set-up step belongs to; 0 for none.
int journeyStationOfStep(const QString& id)
{
    if (id == u"account")
        return 1;
    if (id == u"referral")
        return 2;
    if (id == u"signin")
        return 3;
    if (id == u"installation" || id == u"broker" || id == u"terminal" || id == u"history" || id == u"ea")
        return 4;
    // No station that journeyStationsDone looks at has the number 0, so a step with an unlisted id
    // neither completes nor blocks anything.
    return 0;
}

bool journeyStepComplete(const Json& step)
{
    // A step without a state reads as empty text and so counts as not complete.
    return models::textValue(step, "state", QString()) == u"complete";
}

// Whether stations 1 to 4 are done: the first always; another one when it has
// at least one step and every one of its steps is complete.
std::array<bool, 4> journeyStationsDone(const models::JsonList& steps)
{
    std::array<bool, 4> done{true, false, false, false};
    // The loop starts at 2, so an "account" step has no effect even when it is incomplete.
    for (int station = 2; station <= 4; ++station) {
        // `all` starts true, so without `any` a station with no steps would count as done.
        // Example: "referral", "signin" and "installation" complete but "terminal" not gives true,
        // true, true, false, because one open step holds back station 4.
        bool any = false;
        bool all = true;
        for (const Json& step : steps) {
            if (journeyStationOfStep(models::textValue(step, "id", QString())) != station)
                continue;
            any = true;
            all = all && journeyStepComplete(step);
        }
        done[std::size_t(station - 1)] = any && all;
    }
    return done;
}

// Without a login the server is ignored, since it would name no account by itself. Login "123"
// with server "Demo" gives "#123 · Demo", and without a server "#123".
QString journeyAccountLine(const QString& login, const QString& server)
{
    if (login.isEmpty())
        return QStringLiteral("your account");
    // The two-argument arg() fills both places in one pass, so a "%2" inside the login text is not
    // replaced by the server.
    if (!server.isEmpty())
        return QStringLiteral("#%1 \u00b7 %2").arg(login, server);
    return QStringLiteral("#%1").arg(login);
}

// Applied to the first unfinished station. A state text not listed here, "action_required"
// included, makes the station current, so an unknown word still leaves the member a step to stand
// at.
JourneyState journeyStateOf(const QString& state)
{
    if (state == u"working" || state == u"waiting_for_velk")
        return JourneyState::working;
    if (state == u"needs_attention")
        return JourneyState::attention;
    return JourneyState::current;
}

// With repeated ids one complete step is enough here, whereas journeyStationsDone needs every step
// of the station to be complete.
bool journeyStepOfIdComplete(const models::JsonList& steps, QStringView id)
{
    for (const Json& step : steps) {
        if (models::textValue(step, "id", QString()) == id && journeyStepComplete(step))
            return true;
    }
    return false;
}

// Tells whether the step is listed at all, whatever its state; setupJourney picks the set-up flow
// by it.
bool journeyHasStep(const models::JsonList& steps, QStringView id)
{
    for (const Json& step : steps) {
        if (models::textValue(step, "id", QString()) == id)
            return true;
    }
    return false;
}

JourneyFlowNode journeyNode(const char16_t* label, char32_t icon, bool done = false)
{
    return JourneyFlowNode{journeyText(label), icon, done};
}

} // namespace

// Works in two parts: first the states of the five stations, then the card of the current one.
// Fixed cards return early; otherwise the service's own title, detail and action are used, with
// the station's table text standing in for a missing title or detail.
OnboardingJourneyData setupJourney(const Json& journey, const QString& login, const QString& server,
                                   const QString& memberName, JourneyAction onChangeServer, JourneyAction onOpenApp,
                                   std::function<void(const QString&)> openRoute)
{
    const models::JsonList steps = models::objects(journey, "steps");
    const QString accountLine = journeyAccountLine(login, server);
    // A reply without a state is treated as waiting for the member, which also lets the password
    // cases below apply.
    const QString stateText = models::textValue(journey, "state", QStringLiteral("action_required"));

    const std::array<bool, 4> done = journeyStationsDone(steps);
    int current = 0; // 1-based station; 0 when all four are done
    // Stops at the first gap, so a later finished station keeps its done state without moving the
    // member on. Done flags true, false, true, false give current = 2 and the states done, the
    // reply's state, done, upcoming, with the fifth upcoming.
    for (int i = 0; i < 4; ++i) {
        if (!done[std::size_t(i)]) {
            current = i + 1;
            break;
        }
    }
    const bool allDone = current == 0;

    std::array<JourneyState, 5> states{};
    for (int i = 0; i < 4; ++i) {
        if (done[std::size_t(i)])
            states[std::size_t(i)] = JourneyState::done;
        else if (i + 1 == current)
            states[std::size_t(i)] = journeyStateOf(stateText);
        else
            states[std::size_t(i)] = JourneyState::upcoming;
    }
    // The fifth station has no steps of its own: it turns done together with the fourth, which
    // makes complete() true for this journey.
    states[4] = allDone ? JourneyState::done : JourneyState::upcoming;

    // In station order. Facts are handed over for unfinished stations too, so a fact's presence
    // does not mean that the station is done; its state tells that.
    const std::vector<QString> facts{
        QStringLiteral("Email verified"),
        accountLine + QStringLiteral(" \u00b7 approved"),
        QStringLiteral("Password accepted and sealed"),
        QStringLiteral("Terminal installed \u00b7 broker data verified"),
        QStringLiteral("Ready"),
    };

    OnboardingJourneyData data;
    data.name = onboardingName(memberName);
    data.stations = journeyStations(states, facts);

    // Each action holds its own copy of openRoute and can run long after this call. With an empty
    // openRoute the action is still a real callback that does nothing, so its button is not
    // disabled.
    const auto opener = [openRoute](const QString& path) -> JourneyAction {
        return [openRoute, path] {
            if (openRoute)
                openRoute(path);
        };
    };

    // Must come before the table lookup below: `current` is 0 here, and current - 1 would index
    // outside the table.
    if (allDone) {
        data.title = QStringLiteral("Choose how you trade");
        data.detail = QStringLiteral("Everything is connected. Pick a Bot or trade by hand in the Terminal.");
        data.flow = {journeyNode(u"Pick a Bot", icons::bot), journeyNode(u"Check the risk", icons::shield),
                     journeyNode(u"Press Start", icons::play)};
        data.actionLabel = QStringLiteral("Open Quenzar Velk");
        data.onAction = std::move(onOpenApp);
        data.note = QStringLiteral("Every Bot starts paused. Nothing trades until you press Start.");
        return data;
    }

    // `current` is 2, 3 or 4 from here on, because station 1 is preset as done and the finished
    // journey has returned.
    const JourneyStationText& station = kJourneyStations[std::size_t(current - 1)];
    const Json action = models::object(journey, "action");
    const QString given = models::textValue(action, "href", QString());
    // A link elsewhere counts as none.
    const QString href = isWorkspacePath(given) ? given : QString();
    const QString title = models::textValue(journey, "title", journeyText(station.title));
    const QString detail = models::textValue(journey, "detail", journeyText(station.detail));
    // The server can be changed at the sign-in and terminal stations, but not while the service is
    // working on them.
    const bool serverChange = (current == 3 || current == 4) && stateText != u"working";
    // With no action from the service, the member still needs a way forward at these stations, so
    // a password button is supplied further down.
    const bool passwordAgain = action.empty() && stateText == u"action_required" && (current == 3 || current == 4);

    data.title = title;
    data.detail = detail;
    if (serverChange) {
        data.secondaryLabel = QStringLiteral("Wrong server? Change it");
        data.onSecondary = onChangeServer;
    }

    // Recognised by the service's exact titles, so a change of wording there sends the reply to
    // the general card below. This case must precede passwordAgain: a first sign-in without an
    // action would otherwise be labelled as entering the password again. The server-change button
    // set above stays on this card.
    if (current == 3 && stateText == u"action_required"
        && (title == u"Connect your trading account" || title == u"Connect your approved MT5 account")) {
        data.title = QStringLiteral("Connect your MT5 account");
        data.detail = QStringLiteral("Enter the MT5 password of %1 once. Velk signs in on its own secure server, so "
                                     "the Bots can work while your phone is off.")
                          .arg(accountLine);
        data.flow = {journeyNode(u"Your MT5 password", icons::keyRound),
                     journeyNode(u"Sealed, never shown", icons::lock),
                     journeyNode(u"Velk\u2019s terminal signs in", icons::server)};
        data.haveReady = {QStringLiteral("The trading password of this MT5 account")};
        data.actionLabel = QStringLiteral("Connect MT5");
        // A missing or refused link falls back to a fixed path, so this button has somewhere to go
        // in either case.
        data.onAction = opener(href.isEmpty() ? QStringLiteral("/app/automation") : href);
        data.note = QStringLiteral("Nothing trades until you press Start yourself.");
        return data;
    }

    // The service's words: its title, detail and action, with the flow,
    // progress and note of the case.
    if (passwordAgain) {
        // The path is a constant of this code, so it does not pass through isWorkspacePath.
        data.actionLabel = QStringLiteral("Enter MT5 password again");
        data.onAction = opener(QStringLiteral("/app/automation#mt5-password"));
    } else if (!action.empty()) {
        // When the link was refused or missing, the label is kept without a callback, which shows
        // as a disabled button.
        data.actionLabel = models::textValue(action, "label", QStringLiteral("Open"));
        if (!href.isEmpty())
            data.onAction = opener(href);
    }

    if (current == 4 && stateText == u"working") {
        // The presence of a "terminal" step, not its completion, switches from the installing flow
        // to the signed-in one.
        if (journeyHasStep(steps, u"terminal")) {
            data.flow = {journeyNode(u"Terminal signed in", icons::terminal,
                                     journeyStepOfIdComplete(steps, u"terminal")),
                         journeyNode(u"Data verified", icons::database, journeyStepOfIdComplete(steps, u"history")),
                         journeyNode(u"Engine paused", icons::pause)};
        } else {
            // Sign-in can be shown as done outright, because station 4 becomes current only after
            // every "signin" step is complete.
            data.flow = {journeyNode(u"Sign-in accepted", icons::keyRound, true),
                         journeyNode(u"Installing", icons::download, journeyStepOfIdComplete(steps, u"installation")),
                         journeyNode(u"Broker data verified", icons::database)};
        }
        data.progress = -1;
        data.note = QStringLiteral("This takes a few minutes. You can close the app; it goes on.");
        return data;
    }
    // Needs the exact text "working": "waiting_for_velk" also shows its station as working, but
    // gets no bar.
    if (stateText == u"working")
        data.progress = -1;
    return data;
}

// Settles an absent registration first, then a pending one; every other status, a missing one
// included, ends in the attention card. `check` and `form` are moved into the card, and each path
// moves either of them at most once.
OnboardingJourneyData registrationJourney(const Json& registration, const QString& name, JourneyAction check,
                                          JourneyAction form, const Json& review)
{
    const Json record = models::object(registration);
    const QString status = models::textValue(record, "status", QString());
    const QString accountLine = journeyAccountLine(models::textValue(record, "trading_account", QString()),
                                                   models::textValue(record, "trading_server", QString()));
    OnboardingJourneyData data;
    data.name = onboardingName(name);

    // Nothing has been sent yet, so there is no status to check and `form` is the one action
    // offered.
    if (record.empty()) {
        data.stations = journeyStations({JourneyState::done, JourneyState::current, JourneyState::upcoming,
                                         JourneyState::upcoming, JourneyState::upcoming});
        data.title = QStringLiteral("Add your trading account");
        data.detail = QStringLiteral("Tell us which broker account you trade with. We check with the broker that it "
                                     "was opened through Quenzar\u2019s partner link.");
        data.flow = {journeyNode(u"You send the account", icons::send),
                     journeyNode(u"Broker confirms", icons::landmark), journeyNode(u"Approved", icons::verified)};
        data.haveReady = {QStringLiteral("Your MT5 account number"),
                          QStringLiteral("The exact server name, for example Exness-MT5Real17")};
        data.actionLabel = QStringLiteral("Add trading account");
        data.onAction = std::move(form);
        data.note = QStringLiteral("No password is asked for at this step.");
        return data;
    }

    if (status == u"pending") {
        data.stations = journeyStations({JourneyState::done, JourneyState::working, JourneyState::upcoming,
                                         JourneyState::upcoming, JourneyState::upcoming});
        data.title = QStringLiteral("We\u2019re checking your account");
        data.detail = QStringLiteral("We are confirming with %1 that %2 was opened through Quenzar\u2019s partner "
                                     "link. This page moves on by itself.")
                          .arg(models::textValue(record, "broker", QStringLiteral("the broker")), accountLine);
        data.flow = {journeyNode(u"You sent the account", icons::send, true),
                     journeyNode(u"Broker confirms", icons::landmark), journeyNode(u"Approved", icons::verified)};
        data.secondaryLabel = QStringLiteral("Check referral status");
        data.onSecondary = std::move(check);
        data.note = QStringLiteral("You can close the app. We keep checking.");
        data.progress = -1;
        return data;
    }

    const QString reason = models::textValue(review, "reason", QString());
    // Both conditions are needed: canResubmit on a registration with another status offers no new
    // attempt.
    const bool resubmit = status == u"rejected" && models::isTrue(review, "canResubmit");
    data.stations = journeyStations({JourneyState::done, JourneyState::attention, JourneyState::upcoming,
                                     JourneyState::upcoming, JourneyState::upcoming});
    data.title = status == u"rejected" ? QStringLiteral("This account was not approved")
                                       : QStringLiteral("Your access is on hold");
    // The reviewer's reason wins over the standard texts. A rejected account with canResubmit and
    // no reason gets the partner-link advice here and the button below; with a reason it keeps the
    // button and shows the reason instead.
    if (!reason.isEmpty())
        data.detail = reason;
    else if (resubmit)
        data.detail = QStringLiteral(
            "Open an MT5 account through Quenzar\u2019s partner link, then send its number and exact server.");
    else
        data.detail = QStringLiteral("Contact your administrator for a referral access review.");
    if (resubmit) {
        data.flow = {journeyNode(u"Open through our link", icons::link),
                     journeyNode(u"Send the new account", icons::send), journeyNode(u"Approved", icons::verified)};
        data.actionLabel = QStringLiteral("Send another account");
        data.onAction = std::move(form);
    }
    data.secondaryLabel = QStringLiteral("Check referral status");
    data.onSecondary = std::move(check);
    return data;
}

// The cheap text checks run first and QUrl judges what is left. "/app/automation#mt5-password"
// passes, since a fragment is not restricted; "/app" fails for want of the second slash.
bool isWorkspacePath(const QString& href)
{
    if (!href.startsWith(u"/app/"))
        return false;
    // A backslash or a control character could be read as another path by
    // whatever opens it; a workspace path never holds one.
    for (const QChar c : href) {
        if (c == u'\\' || c.category() == QChar::Other_Control)
            return false;
    }
    // StrictMode matters: the tolerant mode would repair a malformed text such as "/app/%zz" and
    // accept it.
    const QUrl url(href, QUrl::StrictMode);
    return url.isValid() && url.scheme().isEmpty() && url.host().isEmpty() && url.userInfo().isEmpty();
}

// Recognises a refusal by two exact titles, not by a state or code, so the wording has to match
// the service's. A missing title gives false.
bool signInRefused(const Json& journey)
{
    const QString title = models::textValue(journey, "title", QString());
    return title == u"Check your MT5 password" || title == u"Check your MT5 login and server";
}

QString onboardingName(const QString& name)
{
    // Static, so that the pattern is compiled once and not on each rebuild.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return {};
    // Trimming has to come first: with a leading blank, section 0 would be the empty text before
    // it. "  First Last " gives "First".
    return trimmed.section(blanks, 0, 0);
}

} // namespace velk::onboarding
