/*
 * Drives the MT5 connection page against a scripted fake server and checks when it offers the
 * password form, what it posts and how it reports the outcome. The page combines the connection
 * reply with the slot summary, which arrive as separate reads, so values that depend on the
 * summary are polled. Tests script replies first, open the page, wait for the section, then act
 * through its widgets and inspect the recorded posts. Clearing the replies drops reads and posts
 * together, so a test that does this scripts both again before going on. The last tests cover the
 * account fields the page hands out for use in another layout.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/account/mt5_server_picker.h"
#include "workspace/ui/broker_referral_card/broker_referral_card.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/member/native_tools_sections.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <initializer_list>

#include <memory>

using namespace velk;
using namespace velk::ui;
using velk::testing::ScriptedReply;
using velk::testing::awaitTask;

namespace {

// Builds expected texts from UTF-8 literals. The lists are compared in order, so the arguments
// have to follow the order of the keys in the request body.
QStringList connectionTexts(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

// The common starting point: approved, service ready, not connected, and with no setupCanSubmit
// field. The text must end in the object's closing brace, because connectOutcomes() cuts that last
// byte to append a field. The server list feeds serverCorrection(), and checkedAt feeds the
// evidence date test.
const char* const connectionReady = R"({"broker":"Exness","login":"5001","server":"Exness-MT5Real7",)"
                                    R"("approved":true,"serviceReady":true,"canChangeServer":true,)"
                                    R"("tradingServers":["Exness-MT5Real7","Exness-MT5Real8"],)"
                                    R"("connection":{"state":"not_connected","checkedAt":1735700400000}})";

// Returns the visible confirmation or null. Hidden dialogs are passed over, so after a cancel the
// tests can wait for null even if the object has not been deleted yet.
ActionDialog* connectionConfirmation()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<ActionDialog*>(widget);
        if (dialog && dialog->objectName() == QStringLiteral("confirm-action-dialog") && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Lists the top-level keys in the order the parsed object yields them. The tests expect the order
// of the request, for example action, broker, login, server, password, which is not alphabetical,
// so this relies on Json keeping insertion order.
QStringList connectionBodyKeys(const QByteArray& body)
{
    QStringList keys;
    const Json parsed = models::decodeJson(body);
    for (auto it = parsed.begin(); it != parsed.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    return keys;
}

} // namespace

class TestNativeToolsConnection : public QObject {
    Q_OBJECT

    testing::StoreFixture f;

    // Scripts the five reads used here, with an empty slot summary unless a test gives one.
    // Calling it does not cover posts: a test that submits something adds its own reply for POST
    // on /api/mt5.
    void scriptConnection(const QByteArray& mt5, const QByteArray& slots = "{}")
    {
        f.fake.on("GET", "/api/mt5", ScriptedReply::json(200, mt5));
        f.fake.on("GET", "/api/accounts/summary", ScriptedReply::json(200, slots));
        f.fake.on("GET", "/api/accounts/setup", ScriptedReply::json(200, "{}"));
        f.fake.on("GET", "/api/billing", ScriptedReply::json(200, "{}"));
        f.fake.on("GET", "/api/account", ScriptedReply::json(200, R"({"member":{"id":"member-1"}})"));
    }

    // Shows the page without a parent, so the caller's pointer is its sole owner. It has to be
    // shown because many checks use isVisible(), which is false for children of a hidden window.
    std::unique_ptr<NativeTools> openConnection()
    {
        auto tools = std::make_unique<NativeTools>(f.store.get(), QStringLiteral("MT5 Connection"),
                                                   QStringLiteral("/app/automation"));
        tools->resize(1100, 1400);
        tools->show();
        return tools;
    }

    // Waits up to ten seconds for the section to be created. It does not wait for the slot
    // summary, so tests that depend on slot data poll for the resulting text or flag themselves.
    static Mt5ConnectionSection* section(NativeTools* tools)
    {
        QTest::qWaitFor([tools] { return tools->connectionSection() != nullptr; }, 10000);
        return tools->connectionSection();
    }

    // Ticks consent, types the password and presses Connect securely.
    static void connectWith(Mt5ConnectionSection* shown, const QString& password)
    {
        // Consent and password both come before the button is checked. The password form must be
        // on offer at this point, because the button is expected to be enabled straight after the
        // text is set.
        shown->consentBox()->setChecked(true);
        QLineEdit* field = shown->findChild<QLineEdit*>(QStringLiteral("mt5-trading-password"));
        field->setText(password);
        // A failed check leaves this helper, not the calling test. The test is still marked as
        // failed, but its next line runs.
        QVERIFY(shown->connectButton()->isEnabled());
        shown->connectButton()->click();
    }

    // The page reads and writes the same path, so counting requests by path alone would include
    // its GET reads. The newest post is last.
    QList<testing::RecordedRequest> posts() const
    {
        QList<testing::RecordedRequest> sent;
        for (const auto& request : f.fake.requestsTo("/api/mt5")) {
            if (request.method == "POST")
                sent.append(request);
        }
        return sent;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    // Title and server line fall back separately. A numeric login of 5001 without a broker still
    // gives "MT5 account · #5001", while the missing server shows a dash. With neither account nor
    // login the title becomes a prompt to choose one.
    void titleAndServerLineFallBack_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QByteArray>("mt5");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("server");
        QTest::newRow("no account, no login") << QString() << QByteArray("{}") << "Choose an approved trading account"
                                              << "—";
        QTest::newRow("login without broker") << "acc-1" << QByteArray(R"({"login":5001})") << "MT5 account · #5001"
                                              << "—";
        QTest::newRow("read's own") << "acc-1" << QByteArray(connectionReady) << "Exness · #5001" << "Exness-MT5Real7";
    }

    void titleAndServerLineFallBack()
    {
        QFETCH(QString, account);
        QFETCH(QByteArray, mt5);
        QFETCH(QString, title);
        QFETCH(QString, server);
        // The first row passes a null account id, which stands for a member who has not chosen an
        // account.
        f.signIn(account);
        scriptConnection(mt5);
        auto tools = openConnection();
        Mt5ConnectionSection* shown = section(tools.get());
        QCOMPARE(shown->titleLabel()->text(), title);
        QCOMPARE(shown->serverLabel()->text(), server);
    }

    // The rows vary one condition at a time around an approved account with the service ready.
    // They fix both whether the form shows and which of several texts explains the state.
    void thePasswordFormFollowsItsRule_data()
    {
        QTest::addColumn<QByteArray>("mt5");
        QTest::addColumn<QByteArray>("slots");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("detail");
        // The closing brace is left off on purpose, so a row can add further fields before closing
        // the object itself.
        const QByteArray base = R"({"approved":true,"serviceReady":true)";
        // A missing setupCanSubmit counts as permission. Only the explicit false in the next row
        // takes the form away.
        QTest::newRow("setupCanSubmit absent") << base + "}" << QByteArray("{}") << true
                                               << "Your account details must match your referral approval.";
        QTest::newRow("setupCanSubmit false") << base + R"(,"setupCanSubmit":false})" << QByteArray("{}") << false
                                              << "Your account details must match your referral approval.";
        // A running installation hides the form, and the connection's own message replaces the
        // standard detail text. The stopped state in the next row brings the form back.
        QTest::newRow("installing") << base + R"(,"connection":{"state":"terminal_installing","message":"Busy"}})"
                                    << QByteArray("{}") << false << "Busy";
        QTest::newRow("stopped") << base + R"(,"connection":{"state":"terminal_stopped"}})" << QByteArray("{}") << true
                                 << "Your account details must match your referral approval.";
        // The held slot comes from the summary and not from the connection reply. Its text wins
        // over the accessReason that is also present.
        QTest::newRow("slot held") << base + R"(,"accessReason":"Limited"})"
                                   << QByteArray(R"({"accounts":[{"id":"acc-1","nextAction":"slot_held"}]})") << false
                                   << "Slot activation is paused.";
        // The reason is shown here because accessAllowed is explicitly false.
        QTest::newRow("access refused") << base + R"(,"accessAllowed":false,"accessReason":"Limited"})"
                                        << QByteArray("{}") << false << "Limited";
        // Leaving out the approved field is enough to hide the form; it does not have to be false.
        QTest::newRow("not approved") << QByteArray(R"({"serviceReady":true})") << QByteArray("{}") << false
                                      << "Your account details must match your referral approval.";
        // Saved credentials hide the form because the page then offers a reconnect instead, as the
        // reconnect test shows.
        QTest::newRow("saved login") << base + R"(,"connection":{"savedLogin":true}})" << QByteArray("{}") << false
                                     << "Your account details must match your referral approval.";
    }

    void thePasswordFormFollowsItsRule()
    {
        QFETCH(QByteArray, mt5);
        QFETCH(QByteArray, slots);
        QFETCH(bool, shown);
        QFETCH(QString, detail);
        f.signIn(QStringLiteral("acc-1"));
        scriptConnection(mt5, slots);
        auto tools = openConnection();
        Mt5ConnectionSection* connection = section(tools.get());
        // Polled, because the slot summary may arrive after the section exists. Once the detail
        // text is right, the form's visibility can be checked directly.
        QTRY_COMPARE(connection->detailLabel()->text(), detail);
        QCOMPARE(connection->passwordForm()->isVisible(), shown);
    }

    // When the reply has no connection object, the state is taken from pilotConnection. Nothing is
    // saved or checked yet, so the evidence reads Not submitted and Awaiting verification, and
    // neither reconnect nor disconnect is shown.
    void aReplyWithoutConnectionShowsThePilotState()
    {
        f.signIn(QStringLiteral("acc-1"));
        scriptConnection(R"({"pilotConnection":{"state":"terminal_queued"},"approved":true,"serviceReady":true})");
        auto tools = openConnection();
        Mt5ConnectionSection* shown = section(tools.get());
        QCOMPARE(shown->statePill()->label()->text(), QStringLiteral("Waiting for installation"));
        QCOMPARE(shown->evidenceValue(0)->text(), QStringLiteral("Not submitted"));
        QCOMPARE(shown->evidenceValue(2)->text(), QStringLiteral("Awaiting verification"));
        QVERIFY(!shown->reconnectButton()->isVisible());
        QVERIFY(!shown->disconnectButton()->isVisible());
    }

    // A definite refusal ends the connect at once; an open outcome keeps the
    // form away until a new read offers it, and nothing is sent again.
    void connectOutcomes()
    {
        f.signIn(QStringLiteral("acc-1"));
        scriptConnection(connectionReady);
        // The 403 is an answer, so the outcome is known: its message is shown, connecting ends and
        // the form stays for another try.
        f.fake.on("POST", "/api/mt5", ScriptedReply::json(403, R"({"message":"Not allowed here."})"));
        auto tools = openConnection();
        Mt5ConnectionSection* shown = section(tools.get());
        connectWith(shown, QStringLiteral("hunter2"));
        QTRY_COMPARE(shown->messageLabel()->text(), QStringLiteral("Not allowed here."));
        QVERIFY(!tools->connecting());
        QVERIFY(shown->passwordForm()->isVisible());
        // The password must be gone from the field even though the sign-in was refused, so a new
        // try needs it typed again.
        QVERIFY(tools->passwordField()->text().isEmpty());
        const Json sent = models::decodeJson(posts().last().body);
        QCOMPARE(connectionBodyKeys(posts().last().body),
                 (connectionTexts({"action", "broker", "login", "server", "password", "requestId", "instrument", "consent"})));
        QCOMPARE(models::textValue(sent, "password"), QStringLiteral("hunter2"));
        // The test never chooses an instrument; the page supplies this value itself.
        QCOMPARE(models::textValue(sent, "instrument"), QStringLiteral("XAUUSD"));

        // A request that gets no answer leaves open whether the server acted on it. That is the
        // case where sending again on its own could submit the sign-in twice.
        testing::ScriptedReply silent;
        silent.neverAnswer = true;
        // Removes the 403 before the silent reply is added. It removes the reads as well, so they
        // are scripted again first.
        f.fake.clearReplies();
        scriptConnection(connectionReady);
        f.fake.on("POST", "/api/mt5", silent);
        connectWith(shown, QStringLiteral("hunter3"));
        QTRY_COMPARE(shown->waitingLabel()->text(), QStringLiteral("Submitting secure sign-in…"));
        QVERIFY(!shown->passwordForm()->isVisible());
        // Moves the fixture's clock 26 seconds ahead instead of waiting, which ends the unanswered
        // request.
        f.clock->advance(26'000);
        QTRY_VERIFY(!tools->busy());
        // Busy and connecting part ways here: no request is running any more, yet the connect has
        // no known result. The form therefore stays hidden and the page points to a refresh.
        QVERIFY(tools->connecting());
        QVERIFY(!shown->passwordForm()->isVisible());
        QCOMPARE(shown->waitingLabel()->text(), QStringLiteral("Check saved setup progress before trying again."));
        QVERIFY(shown->refreshButton()->isVisible());

        // A new read that offers the sign-in again brings the form back.
        QByteArray offered = connectionReady;
        // Cuts the closing brace of the shared reply so the field can be appended before a new
        // one. The explicit true is what ends the open state.
        offered.chop(1);
        offered += R"(,"setupCanSubmit":true})";
        f.fake.clearReplies();
        scriptConnection(offered);
        shown->refreshButton()->click();
        QTRY_VERIFY(shown->passwordForm()->isVisible());
        // Leaves time for a repeated post to be recorded before the posts are counted.
        QTest::qWait(100);
        // Two connects were made; neither was sent again.
        QVERIFY(int(posts().size()) <= 2);

    }

    // The request id ties repeated submissions together. It is replaced when the slot asks for
    // credentials again, and kept when a later connect follows without such a request, even though
    // the earlier one was refused.
    void theRequestIdRenewsOnlyWhenCredentialsAreAskedAgain()
    {
        f.signIn(QStringLiteral("acc-1"));
        scriptConnection(connectionReady,
                         R"({"accounts":[{"id":"acc-1","nextAction":"credentials","observer_state":"suspended"}]})");
        f.fake.on("POST", "/api/mt5", ScriptedReply::json(422, R"({"message":"Check the password."})"));
        auto tools = openConnection();
        Mt5ConnectionSection* shown = section(tools.get());
        QTRY_VERIFY(shown->view().credentialsAgain);
        // Read before the connect, so it can be compared with the id in the posted body. The two
        // must differ, and the page must then hold the posted one.
        const QString first = tools->requestId();
        connectWith(shown, QStringLiteral("a"));
        QTRY_COMPARE(posts().size(), 1);
        QTRY_VERIFY(!tools->busy());
        const QString renewed = models::textValue(models::decodeJson(posts().last().body), "requestId");
        QVERIFY(renewed != first);
        QCOMPARE(renewed, tools->requestId());

        // The slot no longer asks; the next connect keeps that id.
        f.fake.clearReplies();
        scriptConnection(connectionReady, R"({"accounts":[{"id":"acc-1"}]})");
        f.fake.on("POST", "/api/mt5", ScriptedReply::json(422, R"({"message":"Check the password."})"));
        // Loads the summary through the store and not through the page's refresh button. The page
        // has to pick up the change from the store, which switches credentialsAgain off without
        // any click.
        awaitTask(f.store->load(QStringLiteral("account-slots"), QStringLiteral("/api/accounts/summary"),
                                workspace::LoadOptions{.force = true}));
        QVERIFY(!shown->view().credentialsAgain);
        QTRY_VERIFY(shown->passwordForm()->isVisible());
        connectWith(shown, QStringLiteral("b"));
        // The count is awaited before the body is read; otherwise last() could still be the first
        // post, and the id would match for the wrong reason.
        QTRY_COMPARE(posts().size(), 2);
        QCOMPARE(models::textValue(models::decodeJson(posts().last().body), "requestId"), renewed);
    }

    // Saved credentials make the reconnect button visible, but it stays disabled until consent is
    // given on this page. The body then carries no password, request id or instrument, unlike a
    // first connect.
    void reconnectNeedsConsentTickedOnThisPage()
    {
        f.signIn(QStringLiteral("acc-1"));
        scriptConnection(R"({"broker":"Exness","login":"5001","server":"S1","provider":"Broker cloud",)"
                         R"("approved":true,"serviceReady":true,"connection":{"savedLogin":true,"canDisconnect":true}})");
        f.fake.on("POST", "/api/mt5", ScriptedReply::json(200, "{}"));
        auto tools = openConnection();
        Mt5ConnectionSection* shown = section(tools.get());
        QVERIFY(shown->reconnectButton()->isVisible());
        QVERIFY(!shown->reconnectButton()->isEnabled());
        QVERIFY(!shown->passwordForm()->isVisible());
        QCOMPARE(shown->evidenceValue(0)->text(), QStringLiteral("Saved securely"));
        tools->setConsent(true);
        // Consent was set on the page and not by ticking the section's box, so the section is told
        // to update before its button is checked.
        shown->sync();
        QVERIFY(shown->reconnectButton()->isEnabled());
        shown->reconnectButton()->click();
        QTRY_COMPARE(posts().size(), 1);
        QCOMPARE(connectionBodyKeys(posts().last().body), (connectionTexts({"action", "broker", "login", "server", "consent"})));
    }

    // The action depends on whether the chosen server differs from the saved one. Choosing the
    // saved server or nothing gives retry_login with the saved name; choosing the other listed
    // server gives change_server with the new name.
    void serverCorrection_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("server");
        QTest::newRow("own server") << "Exness-MT5Real7" << "Retry sign-in setup" << "retry_login" << "Exness-MT5Real7";
        QTest::newRow("empty field") << QString() << "Retry sign-in setup" << "retry_login" << "Exness-MT5Real7";
        QTest::newRow("other server") << "Exness-MT5Real8" << "Use selected trading server" << "change_server"
                                      << "Exness-MT5Real8";
    }

    void serverCorrection()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, label);
        QFETCH(QString, action);
        QFETCH(QString, server);
        f.signIn(QStringLiteral("acc-1"));
        scriptConnection(connectionReady);
        f.fake.on("POST", "/api/mt5", ScriptedReply::json(200, R"({"message":"Setup reset."})"));
        auto tools = openConnection();
        Mt5ConnectionSection* shown = section(tools.get());
        // An empty choice leaves the list untouched, which tests the state the page opens in.
        if (!chosen.isEmpty()) {
            const int index = shown->correctionList()->findData(chosen);
            QVERIFY(index >= 0);
            shown->correctionList()->setCurrentIndex(index);
            // QComboBox emits activated only for a user's choice and not for setCurrentIndex(), so
            // the signal is sent by hand to let the page notice the selection.
            Q_EMIT shown->correctionList()->activated(index);
        }
        QCOMPARE(shown->correctionButton()->text(), label);
        shown->correctionButton()->click();
        QTRY_VERIFY(connectionConfirmation());
        ActionDialog* dialog = connectionConfirmation();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Correct MT5 sign-in?"));
        dialog->findChild<QPushButton*>(QStringLiteral("confirm-action-confirm"))->click();
        QTRY_COMPARE(posts().size(), 1);
        const Json body = models::decodeJson(posts().last().body);
        // Both actions send the same keys. previousServer is always the saved name here, so for a
        // retry it equals server.
        QCOMPARE(connectionBodyKeys(posts().last().body),
                 (connectionTexts({"action", "login", "previousServer", "server", "confirm"})));
        QCOMPARE(models::textValue(body, "action"), action);
        QCOMPARE(models::textValue(body, "server"), server);
        QCOMPARE(models::textValue(body, "previousServer"), QStringLiteral("Exness-MT5Real7"));
        QTRY_VERIFY(!tools->busy());
        // A successful correction clears the chosen server, so the old choice does not linger as
        // the next one.
        QVERIFY(tools->serverField()->text().isEmpty());
        QCOMPARE(shown->messageLabel()->text(), QStringLiteral("Setup reset."));
    }

    // Runs the question twice: cancelling sends nothing, confirming sends one post with the action
    // alone. The reply lacks approval, which hides reconnect, but disconnect must remain
    // available.
    void disconnectAsksFirst()
    {
        f.signIn(QStringLiteral("acc-1"));
        scriptConnection(R"({"provider":"Quenzar Cloud","connection":{"savedLogin":true,"canDisconnect":true}})");
        f.fake.on("POST", "/api/mt5", ScriptedReply::json(200, "{}"));
        auto tools = openConnection();
        Mt5ConnectionSection* shown = section(tools.get());
        QVERIFY(!shown->reconnectButton()->isVisible());
        shown->disconnectButton()->click();
        QTRY_VERIFY(connectionConfirmation());
        connectionConfirmation()->findChild<QPushButton*>(QStringLiteral("confirm-action-cancel"))->click();
        QTRY_VERIFY(!connectionConfirmation());
        // Runs the event loop briefly so a post wrongly sent after the cancel would be counted.
        QTest::qWait(20);
        QCOMPARE(posts().size(), 0);
        shown->disconnectButton()->click();
        QTRY_VERIFY(connectionConfirmation());
        QCOMPARE(connectionConfirmation()->findChild<QPushButton*>(QStringLiteral("confirm-action-confirm"))->text(),
                 QStringLiteral("Disconnect"));
        connectionConfirmation()->findChild<QPushButton*>(QStringLiteral("confirm-action-confirm"))->click();
        QTRY_COMPARE(posts().size(), 1);
        QCOMPARE(posts().last().body, QByteArray(R"({"action":"disconnect"})"));
    }

    void theEvidenceDateIsBrokerTimeInAnyZone_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("UTC") << QByteArray("UTC");
        QTest::newRow("New York") << QByteArray("America/New_York");
    }

    // The date is shown in UTC+7 whatever the machine's zone. 1735700400000 ms is 03:00 UTC on 1
    // January 2025, so the label reads 10:00 on that day. In New York the same moment is 22:00 on
    // 31 December, so use of local time would change even the date.
    void theEvidenceDateIsBrokerTimeInAnyZone()
    {
        QFETCH(QByteArray, zone);
        const QByteArray before = qgetenv("TZ");
        // Set before the page opens, so the dates it formats are produced under the zone being
        // tested.
        qputenv("TZ", zone);
        f.signIn(QStringLiteral("acc-1"));
        scriptConnection(connectionReady, R"({"accounts":[{"id":"acc-1","engines":1}]})");
        auto tools = openConnection();
        Mt5ConnectionSection* shown = section(tools.get());
        // This value comes from the engines count in the slot summary, so it is polled. The other
        // two depend on the connection reply, which the section already has.
        QTRY_COMPARE(shown->evidenceValue(3)->text(), QStringLiteral("Installation confirmed"));
        QCOMPARE(shown->evidenceValue(2)->text(), QStringLiteral("1 Jan 2025 · 10:00 UTC+7"));
        QCOMPARE(shown->evidenceValue(1)->text(), QStringLiteral("Not connected"));
        // qgetenv() gives an empty array for an unset variable, so the variable is removed in that
        // case instead of being left behind as an empty string.
        if (before.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", before);
    }

    // A link to the password field has to work even when the form is hidden: the page reads the
    // connection once, shows the form if the new reply allows it, and then moves the focus there.
    void focusingThePasswordReadsAgainWhenHidden()
    {
        f.signIn(QStringLiteral("acc-1"));
        scriptConnection(R"({"approved":true,"serviceReady":true,"setupCanSubmit":false})");
        auto tools = openConnection();
        Mt5ConnectionSection* shown = section(tools.get());
        QVERIFY(!shown->passwordForm()->isVisible());
        // The page's own first reads are over.
        QTRY_VERIFY(tools->statusArmed());
        f.fake.clearRequests();
        f.fake.clearReplies();
        scriptConnection(R"({"approved":true,"serviceReady":true})");
        tools->setupAction(QStringLiteral("/app/automation#mt5-password"));
        QTRY_COMPARE(f.fake.requestsTo("/api/mt5").size(), 1);
        QTRY_VERIFY(tools->connectionSection()->view().showForm);
        QTRY_VERIFY(tools->passwordField()->isVisible());
        // Asks the window which child has its focus. hasFocus() would also need the window to be
        // active, which a test run cannot count on.
        QTRY_COMPARE(tools->window()->focusWidget(), tools->passwordField());
        // Counted again at the end: showing the form and focusing the field must not have caused a
        // second read.
        QCOMPARE(f.fake.requestsTo("/api/mt5").size(), 1);
    }

    // The field widgets are placed in a foreign layout but stay tied to the page's state. Changing
    // the broker clears the chosen server, because a server name counts only for the broker it
    // belongs to.
    void theAccountFieldsFollowTheBroker()
    {
        f.signIn(QStringLiteral("acc-1"));
        scriptConnection(connectionReady);
        auto tools = openConnection();
        section(tools.get());
        QWidget holder;
        auto* column = new QVBoxLayout(&holder);
        for (QWidget* field : tools->accountFields())
            column->addWidget(field);
        holder.show();
        tools->serverField()->setText(QStringLiteral("Exness-MT5Real7"));
        QVERIFY(tools->hasSelectedServer());
        auto* picker = holder.findChild<Mt5ServerPicker*>();
        QCOMPARE(picker->field()->text(), QStringLiteral("Exness-MT5Real7"));
        auto* broker = holder.findChild<QComboBox*>(QStringLiteral("account-field-broker-list"));
        broker->setCurrentIndex(1);
        // Emitted by hand because setting the index in code does not raise activated. Index 1 is
        // the second broker in the list.
        Q_EMIT broker->activated(1);
        QCOMPARE(tools->broker(), QStringLiteral("Lirunex Limited"));
        QVERIFY(tools->serverField()->text().isEmpty());
        QVERIFY(!tools->hasSelectedServer());
        // A name of another broker does not count as chosen.
        tools->serverField()->setText(QStringLiteral("Exness-MT5Real7"));
        QVERIFY(!tools->hasSelectedServer());
        tools->serverField()->setText(QStringLiteral("LirunexLimited-Demo"));
        QVERIFY(tools->hasSelectedServer());
        auto* login = holder.findChild<QLineEdit*>(QStringLiteral("account-field-login-input"));
        // Typed key by key so the input passes through the field's own handling: from 12ab34 the
        // letters are dropped and 1234 reaches the page.
        QTest::keyClicks(login, QStringLiteral("12ab34"));
        QCOMPARE(tools->loginField()->text(), QStringLiteral("1234"));
    }

    // Passing false gives the fields without the referral card; passing true puts the card second,
    // right after the broker. The card starts with the page's broker and follows a later change in
    // the list.
    void theReferralCardSitsAfterTheBrokerOnlyWhenAsked()
    {
        f.signIn(QStringLiteral("acc-1"));
        scriptConnection(connectionReady);
        auto tools = openConnection();
        section(tools.get());
        for (QWidget* field : tools->accountFields(false))
            QVERIFY(!qobject_cast<ui::BrokerReferralCard*>(field));
        QWidget holder;
        auto* column = new QVBoxLayout(&holder);
        const QList<QWidget*> fields = tools->accountFields(true);
        for (QWidget* field : fields)
            column->addWidget(field);
        holder.show();
        // value() returns null for a list that is too short, so the check below fails cleanly
        // instead of reading past the end.
        auto* card = qobject_cast<ui::BrokerReferralCard*>(fields.value(1));
        QVERIFY(card);
        QCOMPARE(card->broker(), tools->broker());
        auto* broker = holder.findChild<QComboBox*>(QStringLiteral("account-field-broker-list"));
        broker->setCurrentIndex(1);
        Q_EMIT broker->activated(1);
        QCOMPARE(card->broker(), QStringLiteral("Lirunex Limited"));
        QVERIFY(card->controlsEnabled());
    }

    // Saves a picture of the refused sign-in with its problem text and the password form, and
    // compares no image. The form is awaited first, so the picture does not show an earlier state.
    void screenshotOfTheSection()
    {
        f.signIn(QStringLiteral("acc-1"));
        scriptConnection(R"({"broker":"Exness","login":"5001","server":"Exness-MT5Real7","approved":true,)"
                         R"("serviceReady":true,"loginProblem":"The broker refused the password.",)"
                         R"("connection":{"state":"broker_login_failed","checkedAt":1735700400000}})",
                         R"({"accounts":[{"id":"acc-1","engines":1}]})");
        auto tools = openConnection();
        Mt5ConnectionSection* shown = section(tools.get());
        QTRY_VERIFY(shown->passwordForm()->isVisible());
        QTest::qWait(100);
        testing::saveScreenshot(tools->grab().toImage(), QStringLiteral("mt5_connection_section"));
    }
};

VELK_TEST_MAIN(TestNativeToolsConnection)

#include "test_native_tools_connection.moc"
