/*
 * Drives the trading accounts page against a scripted fake server and checks the cards it draws,
 * the buttons it offers and the requests it sends. A test signs in, scripts the replies, opens the
 * page, waits for its section, then clicks real widgets and compares labels or recorded requests.
 * Replies have to be scripted before the page opens, because opening it starts the reads. One
 * fixture holds the server and the store for the whole class and is reset before a test runs, so
 * nothing scripted earlier leaks in. Dialogs are separate windows, so they are looked up among the
 * application's top-level widgets and not under the page.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/account/account_removal.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/member/native_tools_sections.h"
#include "workspace/ui/shell/original_flow_actions.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <initializer_list>

#include <memory>

using namespace velk;
using namespace velk::ui;
using velk::testing::ScriptedReply;
using velk::testing::awaitTask;

namespace {

QStringList accountsTexts(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

// Returns the open confirmation, or null when none is showing. The object name tells it from other
// ActionDialog uses, and the visibility check matters because a closed dialog can stay in the
// top-level list until it is deleted. Tests poll this instead of keeping a pointer from before the
// click.
ActionDialog* accountsConfirmation()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<ActionDialog*>(widget);
        if (dialog && dialog->objectName() == QStringLiteral("confirm-action-dialog") && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Works like accountsConfirmation(), but the class alone identifies the dialog, so no object name
// is compared. A hidden dialog counts as gone, which lets a test wait for closing with the negated
// call.
AccountRemovalDialog* accountsRemovalDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<AccountRemovalDialog*>(widget);
        if (dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Gives the labels of the card's action buttons in child order, so a comparison also fixes their
// order. The name prefix leaves out unrelated buttons nested in the card. isVisibleTo(card) asks
// whether a button would show inside the card, so a hidden or covered ancestor above the card does
// not change the answer.
QStringList accountsButtons(QWidget* card)
{
    QStringList shown;
    for (QPushButton* button : card->findChildren<QPushButton*>()) {
        if (button->objectName().startsWith(QLatin1String("account-card-")) && button->isVisibleTo(card))
            shown.append(button->text());
    }
    return shown;
}

// Reads one of the two labels of a summary tile found by object name. A missing tile gives a null
// string, so the caller's comparison fails with a readable difference instead of a crash.
QString accountsSummaryValue(QWidget* root, const QString& key, bool caption)
{
    auto* summary = root->findChild<DesktopSummary*>(key);
    if (!summary)
        return {};
    return caption ? summary->captionLabel()->text() : summary->valueLabel()->text();
}

} // namespace

class TestNativeToolsAccounts : public QObject {
    Q_OBJECT

    testing::StoreFixture f;

    // Scripts the three reads that the tests here rely on. Billing carries accounts and their
    // slots, the summary carries capacity and the per-account progress rows. The member id is
    // fixed to member-1, the same value the removal reply later names as its owner.
    void scriptAccounts(const QByteArray& billing, const QByteArray& slots)
    {
        f.fake.on("GET", "/api/billing", ScriptedReply::json(200, billing));
        f.fake.on("GET", "/api/accounts/summary", ScriptedReply::json(200, slots));
        f.fake.on("GET", "/api/account", ScriptedReply::json(200, R"({"member":{"id":"member-1"}})"));
    }

    // Opens the page at a fixed size and shows it, since isVisible() checks fail on a page that
    // was never shown. A host must already have a layout. The returned pointer owns the page even
    // when it has a host, so the host has to be declared before it and outlive it; otherwise the
    // host would delete its child first and the page would be deleted twice.
    std::unique_ptr<NativeTools> openAccounts(QWidget* host = nullptr)
    {
        NativeToolsOptions options;
        options.secureStore = f.secureStore;
        auto tools = std::make_unique<NativeTools>(f.store.get(), QStringLiteral("Trading Accounts"),
                                                   QStringLiteral("/app/accounts"), options, host);
        if (host)
            host->layout()->addWidget(tools.get());
        tools->resize(1100, 1300);
        tools->show();
        return tools;
    }

    // Runs the event loop until the section and its card grid both exist, for at most ten seconds.
    // The section pointer alone is not enough, because the tests look up cards right after this
    // returns.
    static TradingAccountsSection* section(NativeTools* tools)
    {
        QTest::qWaitFor([tools] { return tools->accountsSection() && tools->accountsSection()->cardGrid(); }, 10000);
        return tools->accountsSection();
    }

    // Filters by method because requestsTo() selects by path. The order of recording is kept, so
    // last() is the newest submission and size() counts how many were sent.
    QList<testing::RecordedRequest> accountPosts() const
    {
        QList<testing::RecordedRequest> sent;
        for (const auto& request : f.fake.requestsTo("/api/accounts")) {
            if (request.method == "POST")
                sent.append(request);
        }
        return sent;
    }

private Q_SLOTS:
    // A fixture that does not start fails here, and Qt Test then skips the test functions instead
    // of running them without a server.
    void initTestCase() { QVERIFY(f.start()); }
    // Qt Test calls this before each data row too, so rows of one table do not see one another's
    // replies or requests.
    void init() { f.reset(); }

    // The rows fix the arithmetic of the slot tile. Fractions are cut: 2.9 and 1.2 become 2 and 1,
    // leaving 1. Free slots stay within 0 to 100: 250 - 100 is 150 but reads 100, and 3 - 5 is -2
    // but reads 0. The value text is not limited that way and still says 100 / 250 or 5 / 3.
    // Missing numbers count as 0.
    void summariesCountSlotsAndApprovals_data()
    {
        QTest::addColumn<QByteArray>("slots");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("caption");
        QTest::newRow("fractions truncated") << QByteArray(R"({"capacity":2.9,"occupied":1.2})") << "1 / 2"
                                             << "1 available";
        QTest::newRow("at most 100") << QByteArray(R"({"capacity":250,"occupied":100})") << "100 / 250"
                                     << "100 available";
        QTest::newRow("never below 0") << QByteArray(R"({"capacity":3,"occupied":5})") << "5 / 3" << "0 available";
        QTest::newRow("missing") << QByteArray("{}") << "0 / 0" << "0 available";
    }

    // The two tiles draw on different replies. Slots come from the summary, which changes per row,
    // while approvals are counted from billing, where a and c are approved and b is pending, so
    // the second tile reads 2 in all rows.
    void summariesCountSlotsAndApprovals()
    {
        QFETCH(QByteArray, slots);
        QFETCH(QString, value);
        QFETCH(QString, caption);
        f.signIn();
        scriptAccounts(R"({"accounts":[{"id":"a","status":"approved"},{"id":"b","status":"pending"},)"
                       R"({"id":"c","status":"approved"}]})",
                       slots);
        auto tools = openAccounts();
        TradingAccountsSection* shown = section(tools.get());
        QCOMPARE(accountsSummaryValue(shown, QStringLiteral("trading-accounts-slots"), false), value);
        QCOMPARE(accountsSummaryValue(shown, QStringLiteral("trading-accounts-slots"), true), caption);
        QCOMPARE(accountsSummaryValue(shown, QStringLiteral("trading-accounts-approved"), false), QStringLiteral("2"));
    }

    // A case joins three sources: the account and its slot from billing, and the progress row from
    // the summary. The expected list is what accountsButtons() returns, so both the choice and the
    // order of the buttons are checked.
    void eachAccountOffersItsActions_data()
    {
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QStringList>("buttons");
        const QByteArray approved = R"({"id":"x","login":"7","status":"approved"})";
        const QByteArray included = R"({"account_id":"x","kind":"included"})";
        QTest::newRow("included, suspended, idle")
            << approved << included << QByteArray(R"({"id":"x","working":false,"observer_state":"suspended"})")
            << accountsTexts({"Use account", "Connect account", "Release slot"});
        // With no observer_state the slot is treated as in the suspended row above: it can be
        // released. The next action changes only the middle button, from Connect account to Review
        // sign-in.
        QTest::newRow("included, no observer")
            << approved << included << QByteArray(R"({"id":"x","nextAction":"credentials"})")
            << accountsTexts({"Use account", "Review sign-in", "Release slot"});
        // An active observer turns Release slot into Remove account, so the card offers one of the
        // two and not both.
        QTest::newRow("included, active")
            << approved << included << QByteArray(R"({"id":"x","nextAction":"terminal","observer_state":"active"})")
            << accountsTexts({"Use account", "Connection details", "Remove account"});
        // While work is running, neither release nor removal is offered, although the slot is
        // included and the row has no observer_state, which would otherwise allow a release.
        QTest::newRow("working") << approved << included
                                 << QByteArray(R"({"id":"x","nextAction":"progress","working":true})")
                                 << accountsTexts({"Use account", "View setup progress"});
        // Differs from the active row only in the slot's kind. An extra slot gets no Remove
        // account button.
        QTest::newRow("extra slot") << approved << QByteArray(R"({"account_id":"x","kind":"extra"})")
                                    << QByteArray(R"({"id":"x","nextAction":"terminal","observer_state":"active"})")
                                    << accountsTexts({"Use account", "Connection details"});
        // The empty slot text becomes an empty slots array in the billing reply, which is how an
        // approved account without a slot is expressed.
        QTest::newRow("no slot, activate") << approved << QByteArray()
                                           << QByteArray(R"({"id":"x","nextAction":"activate"})")
                                           << accountsTexts({"Use account", "Activate slot"});
        // Approval comes first: a pending account shows no action at all, even with an included
        // slot and an active observer.
        QTest::newRow("not approved") << QByteArray(R"({"id":"x","login":"7","status":"pending"})") << included
                                      << QByteArray(R"({"id":"x","observer_state":"active"})") << QStringList{};
    }

    void eachAccountOffersItsActions()
    {
        QFETCH(QByteArray, account);
        QFETCH(QByteArray, slot);
        QFETCH(QByteArray, row);
        QFETCH(QStringList, buttons);
        // Signing in with another account id keeps account x unselected, so its first button reads
        // Use account. If x were the current account, that button would read Selected and be
        // disabled.
        f.signIn(QStringLiteral("other"));
        const QByteArray billing = "{\"accounts\":[" + account + "],\"slots\":[" + slot + "]}";
        scriptAccounts(billing, "{\"accounts\":[" + row + "]}");
        auto tools = openAccounts();
        TradingAccountsSection* shown = section(tools.get());
        QWidget* card = shown->findChild<QWidget*>(QStringLiteral("desktop-account-x"));
        // The lookup result is checked before it is passed on, because accountsButtons() uses the
        // card without a null check.
        QVERIFY(card);
        QCOMPARE(accountsButtons(card), buttons);
    }

    // With an empty summary the card falls back to billing: the status becomes the title and the
    // note becomes the detail. The progress and evidence labels must not exist at all, so the
    // checks look for a missing child and not for a hidden one.
    void anAccountWithoutARowReadsAsInReview()
    {
        f.signIn(QStringLiteral("other"));
        scriptAccounts(R"({"accounts":[{"id":"x","login":"7","status":"pending","note":"Waiting on broker"}]})", "{}");
        auto tools = openAccounts();
        TradingAccountsSection* shown = section(tools.get());
        QWidget* card = shown->findChild<QWidget*>(QStringLiteral("desktop-account-x"));
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("account-card-title"))->text(), QStringLiteral("pending"));
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("account-card-detail"))->text(),
                 QStringLiteral("Waiting on broker"));
        QVERIFY(!card->findChild<QLabel*>(QStringLiteral("account-card-progress")));
        QVERIFY(!card->findChild<QLabel*>(QStringLiteral("evidence-title")));
        QVERIFY(card->findChild<QLabel*>(QStringLiteral("account-card-review-note")));
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("account-card-slot"))->text(),
                 QStringLiteral("Slot not activated"));
    }

    // Choosing an account updates the store within the click, while the cards follow later and are
    // polled. The progress text is checked on the way: 9 completed of 4 is limited to the total
    // and reads 4 of 4.
    void selectingMovesTheBorder()
    {
        f.signIn(QStringLiteral("a"));
        scriptAccounts(R"({"accounts":[{"id":"a","login":"1","status":"approved"},)"
                       R"({"id":"b","login":"2","status":"approved"}]})",
                       R"({"accounts":[{"id":"a","progress":{"total":4,"completed":9}}]})");
        auto tools = openAccounts();
        TradingAccountsSection* shown = section(tools.get());
        QWidget* first = shown->findChild<QWidget*>(QStringLiteral("desktop-account-a"));
        QVERIFY(first->property("selected").toBool());
        QCOMPARE(first->findChild<QLabel*>(QStringLiteral("account-card-progress"))->text(),
                 QStringLiteral("4 of 4 setup steps confirmed"));
        auto* selectedButton = first->findChild<QPushButton*>(QStringLiteral("account-card-use"));
        QCOMPARE(selectedButton->text(), QStringLiteral("Selected"));
        QVERIFY(!selectedButton->isEnabled());
        shown->findChild<QWidget*>(QStringLiteral("desktop-account-b"))
            ->findChild<QPushButton*>(QStringLiteral("account-card-use"))
            ->click();
        QCOMPARE(f.store->accountId(), QStringLiteral("b"));
        // Both cards are looked up again by name instead of through the earlier pointer, so the
        // check does not depend on the old card widgets surviving the update.
        QTRY_VERIFY(shown->findChild<QWidget*>(QStringLiteral("desktop-account-b"))->property("selected").toBool());
        QVERIFY(!shown->findChild<QWidget*>(QStringLiteral("desktop-account-a"))->property("selected").toBool());
    }

    // Follows the form from the empty state to a reply. The submit button opens up only for an
    // exact server name, and the page keeps the form and its text after a successful answer.
    void submittingAnAccountNeedsAListedServer()
    {
        f.signIn();
        scriptAccounts(R"({"accounts":[]})", "{}");
        f.fake.on("POST", "/api/accounts", ScriptedReply::json(200, R"({"message":"Submitted."})"));
        auto tools = openAccounts();
        TradingAccountsSection* shown = section(tools.get());
        QVERIFY(shown->findChild<QWidget*>(QStringLiteral("trading-accounts-empty"))->isVisible());
        shown->formToggle()->click();
        QVERIFY(shown->formCard()->isVisible());
        QCOMPARE(shown->formToggle()->text(), QStringLiteral("Close account form"));
        // The blanks around login and note are deliberate. The request must carry them trimmed, as
        // 5001 and "from a friend", while the field itself keeps the text as typed.
        tools->loginField()->setText(QStringLiteral("  5001 "));
        tools->referralField()->setText(QStringLiteral(" from a friend "));
        tools->serverField()->setText(QStringLiteral("Exness-MT5Real13"));
        QVERIFY(!shown->submitButton()->isEnabled());
        // This is the accepted name with one leading blank. It must stay refused, since the server
        // name is matched as it stands and is not trimmed like the login.
        tools->serverField()->setText(QStringLiteral(" Exness-MT5Real2"));
        QVERIFY(!shown->submitButton()->isEnabled());
        tools->serverField()->setText(QStringLiteral("Exness-MT5Real2"));
        QVERIFY(shown->submitButton()->isEnabled());
        shown->submitButton()->click();
        QTRY_COMPARE(accountPosts().size(), 1);
        QCOMPARE(accountPosts().last().body,
                 QByteArray(R"({"action":"request","broker":"Exness","login":"5001","server":"Exness-MT5Real2",)"
                            R"("note":"from a friend"})"));
        // The request is recorded before its answer has been handled, so the form and the message
        // can be checked only once the page is no longer busy.
        QTRY_VERIFY(!tools->busy());
        QVERIFY(shown->formOpen());
        QCOMPARE(tools->loginField()->text(), QStringLiteral("  5001 "));
        QCOMPARE(tools->message(), std::optional<QString>(QStringLiteral("Submitted.")));
    }

    // A release is sent only after the confirmation, and its body holds just the action and the
    // account id. The reply is empty, so the success text is the page's own; it names the account
    // by its login, 7, and not by its id, x.
    void releasingASlotConfirmsAndReports()
    {
        f.signIn(QStringLiteral("x"));
        scriptAccounts(R"({"accounts":[{"id":"x","login":"7","status":"approved"}],)"
                       R"("slots":[{"account_id":"x","kind":"included"}]})",
                       R"({"accounts":[{"id":"x"}]})");
        f.fake.on("POST", "/api/accounts", ScriptedReply::json(200, "{}"));
        auto tools = openAccounts();
        TradingAccountsSection* shown = section(tools.get());
        shown->findChild<QPushButton*>(QStringLiteral("account-card-release"))->click();
        QTRY_VERIFY(accountsConfirmation());
        QCOMPARE(accountsConfirmation()->windowTitle(), QStringLiteral("Release this slot?"));
        accountsConfirmation()->findChild<QPushButton*>(QStringLiteral("confirm-action-confirm"))->click();
        QTRY_COMPARE(accountPosts().size(), 1);
        QCOMPARE(accountPosts().last().body, QByteArray(R"({"action":"release","id":"x"})"));
        QTRY_COMPARE(tools->message(), std::optional<QString>(QStringLiteral("Slot released. Account #7 stays approved.")));
        QVERIFY(VelkSnackBar::showing(tools.get()));

        // The page goes while the question is open: nothing is sent.
        f.fake.clearRequests();
        shown = section(tools.get());
        shown->findChild<QPushButton*>(QStringLiteral("account-card-release"))->click();
        QTRY_VERIFY(accountsConfirmation());
        ActionDialog* dialog = accountsConfirmation();
        // The page is destroyed while its question is still waiting for an answer, so whatever
        // runs after the answer must cope with a page that no longer exists.
        tools->hide();
        tools.reset();
        // The dialog may have closed together with the page. Looking it up again first means the
        // kept pointer is used only while a confirmation is still showing.
        if (accountsConfirmation())
            dialog->findChild<QPushButton*>(QStringLiteral("confirm-action-confirm"))->click();
        // A count of zero would hold trivially straight after the click. The short wait runs the
        // event loop, so an unwanted request would have time to arrive and fail the comparison.
        QTest::qWait(50);
        QCOMPARE(accountPosts().size(), 0);
    }

    // Closing the removal dialog makes the page read billing and summary once more, but not when
    // the session changed while it was open. The slot is included and the observer active, which
    // is the combination that shows the remove button. The not-ready reply with bot_review makes
    // the dialog offer its review button.
    void removalReadsTheAccountsAgainOnlyForTheSameSession()
    {
        f.signIn(QStringLiteral("x"));
        scriptAccounts(R"({"accounts":[{"id":"x","login":"7","server":"S","status":"approved"}],)"
                       R"("slots":[{"account_id":"x","kind":"included"}]})",
                       R"({"accounts":[{"id":"x","observer_state":"active"}]})");
        f.fake.on("GET", "/api/accounts/removal",
                  ScriptedReply::json(200, R"({"ownerId":"member-1","ready":false,"reasonCode":"bot_review"})"));
        QWidget host;
        // Passing the host to the constructor installs the layout on it, and openAccounts() needs
        // that layout to place the page.
        new QVBoxLayout(&host);
        QStringList reviewed;
        OriginalFlowActions::Actions actions;
        // The co_return is what makes this lambda a coroutine that yields a Task. It finishes
        // without suspending, and the list it captures by reference is a local of the test.
        actions.reviewBotReplacement = [&reviewed](const QString& id) -> QCoro::Task<void> {
            reviewed.append(id);
            co_return;
        };
        new OriginalFlowActions(&host, actions);
        host.resize(1100, 1300);
        host.show();
        auto tools = openAccounts(&host);
        TradingAccountsSection* shown = section(tools.get());
        shown->findChild<QPushButton*>(QStringLiteral("account-card-remove"))->click();
        QTRY_VERIFY(accountsRemovalDialog());
        AccountRemovalDialog* dialog = accountsRemovalDialog();
        QTRY_VERIFY(dialog->findChild<QPushButton*>(QStringLiteral("removal-review-bot")));
        dialog->findChild<QPushButton*>(QStringLiteral("removal-review-bot"))->click();
        QTRY_COMPARE(reviewed, QStringList{QStringLiteral("x")});
        // The dialog's own reading has to be over before the request log is cleared. The single
        // reads counted next then come from closing the dialog.
        QTRY_VERIFY(!dialog->removal()->loading());
        f.fake.clearRequests();
        dialog->reject();
        QTRY_COMPARE(f.fake.requestsTo("/api/billing").size(), 1);
        QTRY_COMPARE(f.fake.requestsTo("/api/accounts/summary").size(), 1);

        // Signed in again while the dialog was open: nothing is read after it.
        shown = section(tools.get());
        shown->findChild<QPushButton*>(QStringLiteral("account-card-remove"))->click();
        QTRY_VERIFY(accountsRemovalDialog());
        dialog = accountsRemovalDialog();
        f.scriptAccount();
        // Accepts another session for the same member address, so it is the session that differs
        // and not the person. The log is cleared only after this has completed, which leaves
        // requests made by the sign-in out of the count.
        awaitTask(f.store->acceptSession(f.session(QStringLiteral("token-2")), testing::StoreFixture::memberEmail));
        f.fake.clearRequests();
        QTRY_VERIFY(dialog->findChild<QPushButton*>(QStringLiteral("removal-stale-close")));
        dialog->findChild<QPushButton*>(QStringLiteral("removal-stale-close"))->click();
        QTRY_VERIFY(!accountsRemovalDialog());
        // Gives a stray read time to reach the server before the two zero counts are taken.
        QTest::qWait(50);
        QCOMPARE(f.fake.requestsTo("/api/billing").size(), 0);
        QCOMPARE(f.fake.requestsTo("/api/accounts/summary").size(), 0);
    }

    // Saves a picture and compares nothing. The data shows two contrasting cards: one with a slot,
    // an active observer and 5 of 6 steps done, and one without a slot that can be activated.
    void screenshotOfTwoCards()
    {
        f.signIn(QStringLiteral("a"));
        scriptAccounts(R"({"accounts":[{"id":"a","broker":"Exness","login":"5001","server":"Exness-MT5Real7",)"
                       R"("status":"approved"},{"id":"b","broker":"Lirunex Limited","login":"7002",)"
                       R"("server":"LirunexLimited-Live-MT5","status":"approved"}],)"
                       R"("slots":[{"account_id":"a","kind":"included","expires_at":1767225600000}]})",
                       R"({"capacity":2,"occupied":1,"accounts":[{"id":"a","title":"Connected","detail":"Terminal running",)"
                       R"("nextAction":"terminal","observer_state":"active","progress":{"total":6,"completed":5},)"
                       R"("last_seen":1767225600000},{"id":"b","title":"Ready for a slot","nextAction":"activate"}]})");
        auto tools = openAccounts();
        section(tools.get());
        // Lets layout and pending paint events settle, so the grab does not catch a half-arranged
        // page.
        QTest::qWait(100);
        testing::saveScreenshot(tools->grab().toImage(), QStringLiteral("trading_accounts_section"));
    }
};

VELK_TEST_MAIN(TestNativeToolsAccounts)

#include "test_native_tools_accounts.moc"
