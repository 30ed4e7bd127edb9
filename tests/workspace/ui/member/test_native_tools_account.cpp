/*
 * Drives the My Account section of the native tools page against a fake server, for members
 * without a record and for pending, rejected and approved ones, and in the preview. A test scripts
 * the server's replies first, then builds the page, waits for the section and for the view that
 * the account reply leads to, and finally acts on its widgets. Results are read back from the
 * widgets, from the store and from the requests the fake server recorded. The store fixture is
 * shared by all tests and reset before each run, so replies have to be scripted anew each time.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/account/account_overview.h"
#include "workspace/ui/account/account_settings_card.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/creator_profile/creator_profile.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/member/native_tools_sections.h"
#include "workspace/ui/shell/workspace_exit.h"
#include "workspace/ui/theme/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace velk;
using namespace velk::ui;
using velk::testing::ScriptedReply;
using velk::testing::awaitTask;

namespace {

class TestNativeToolsAccount : public QObject {
    Q_OBJECT

    testing::StoreFixture f;

    // Signs in and scripts the page read and the reads that follow an action.
    void serve(const char* account, const char* summary = R"({"occupied":1,"capacity":2,"accounts":[]})")
    {
        // Signing in comes before clearing, so that the replies scripted below are the ones that
        // answer the page's reads.
        f.signIn();
        f.fake.clearReplies();
        f.fake.on("GET", "/api/account", ScriptedReply::json(200, account));
        f.fake.on("GET", "/api/accounts/summary", ScriptedReply::json(200, summary));
        f.fake.on("GET", "/api/billing", ScriptedReply::json(200, "{}"));
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(200, R"({"items":[]})"));
        f.fake.on("GET", "/api/custom-velk", ScriptedReply::json(200, R"({"profile":{"name":"Dara"}})"));
        f.fake.on("GET", "/api/mobile/review", ScriptedReply::json(200, R"({"trades":[],"complete":true})"));
        f.fake.on("GET", "/api/accounts/setup", ScriptedReply::json(200, "{}"));
    }

    // The page is a top-level widget owned by the caller. It is shown at a fixed size because the
    // tests click on it, move focus in it and take pictures of it.
    std::unique_ptr<NativeTools> page(bool registration = false)
    {
        NativeToolsOptions options;
        options.registration = registration;
        auto tools = std::make_unique<NativeTools>(f.store.get(), QStringLiteral("My Account"),
                                                   QStringLiteral("/app/account"), std::move(options));
        tools->resize(1280, 900);
        tools->show();
        return tools;
    }

    // The section appears some time after the page is built, so this runs the event loop until it
    // exists. It returns null on a timeout, which is why callers verify the pointer before using
    // it.
    static MyAccountSection* section(NativeTools& tools)
    {
        if (!QTest::qWaitFor([&] { return tools.myAccountSection() != nullptr; }))
            return nullptr;
        return tools.myAccountSection();
    }

    // A widget that does not exist counts as not shown, so a negated check passes for a missing
    // widget as well as for a hidden one. Visibility is judged relative to root, whether or not
    // root itself is on screen.
    static bool shows(QWidget* root, const char* key)
    {
        auto* widget = root->findChild<QWidget*>(QString::fromLatin1(key));
        return widget && widget->isVisibleTo(root);
    }

    // Fills the access request so that only the server decides.
    static void fill(NativeTools& tools, const QString& server)
    {
        // The blanks around the name are deliberate: the submitted body is later expected to hold
        // "Dara".
        tools.nameField()->setText(QStringLiteral(" Dara "));
        tools.loginField()->setText(QStringLiteral("123456"));
        tools.serverField()->setText(server);
    }

    // Searches from the newest request backwards, since page reads and submissions share the same
    // address and are told apart by method. Without a match it gives a JSON null, which lets tests
    // poll until a request has been sent.
    Json lastBody(const char* method)
    {
        const QList<testing::RecordedRequest> requests = f.fake.requestsTo("/api/account");
        for (auto it = requests.crbegin(); it != requests.crend(); ++it) {
            if (it->method == method)
                return Json::parse(it->body.toStdString());
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void aPendingMemberSeesOnlyTheSetUpCard()
    {
        serve(R"({"member":{"id":"member-1","name":"Dara","status":"pending"}})");
        auto tools = page();
        MyAccountSection* my = section(*tools);
        QVERIFY(my);
        // The section exists before the account reply has been handled, so the view is polled; the
        // checks after it rely on the reply being in place.
        QTRY_VERIFY(my->privateView());
        QVERIFY(shows(my, "my-account-setup"));
        QVERIFY(!shows(my, "my-account-card"));
        QVERIFY(!shows(my, "my-account-name-field"));
        // A pending request is already with the reviewers, so there is neither a form nor a button
        // to send another.
        QVERIFY(!my->requestButton());
        QVERIFY(shows(my, "my-account-manage"));
    }

    void aMemberWithoutARecordAsksForAccess()
    {
        // An empty member object stands for a signed-in person without a record, which leads to
        // the request form instead of the set-up card.
        serve(R"({"profile":{},"member":{}})");
        auto tools = page();
        MyAccountSection* my = section(*tools);
        QVERIFY(my);
        QTRY_VERIFY(my->requestButton());
        // Name and email are missing from the reply, and each is shown as a dash rather than as an
        // empty label.
        QCOMPARE(my->findChild<QLabel*>(QStringLiteral("my-account-name"))->text(), QStringLiteral("\u2014"));
        QCOMPARE(my->findChild<QLabel*>(QStringLiteral("my-account-email"))->text(), QStringLiteral("\u2014"));
        auto* pill = my->findChild<Pill*>(QStringLiteral("my-account-status"));
        QCOMPARE(pill->label()->text(), QStringLiteral("Complete setup"));
        QVERIFY(shows(my, "my-account-name-field"));
        QVERIFY(!shows(my, "my-account-setup"));

        // Every field filled, but the server is not one of the broker's.
        fill(*tools, QStringLiteral("Somewhere-Live"));
        QVERIFY(!my->requestButton()->isEnabled());
        fill(*tools, QStringLiteral("Exness-MT5Real"));
        QVERIFY(my->requestButton()->isEnabled());
        // Scripted just before the click, because serve() sets up replies for reads and none for a
        // POST.
        f.fake.on("POST", "/api/account", ScriptedReply::json(200, R"({"message":"Submitted."})"));
        QTest::mouseClick(my->requestButton(), Qt::LeftButton);
        QTRY_COMPARE(tools->message(), std::optional<QString>(QStringLiteral("Submitted.")));
        const Json body = lastBody("POST");
        // Comparing the whole text checks the order of the keys as well as their values. The name
        // arrives trimmed, the broker is filled in although fill() does not set it, and an empty
        // note is still sent.
        QCOMPARE(QString::fromStdString(body.dump()),
                 QStringLiteral(R"({"name":"Dara","broker":"Exness","tradingAccount":"123456","server":"Exness-MT5Real","note":""})"));
    }

    void aRejectedMemberResubmits_data()
    {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QString>("updatedAt");
        QTest::newRow("stamped") << QByteArray(R"("updated_at":"2026-12-01T10:00:00Z")") << R"("2026-12-01T10:00:00Z")";
        // The filler key keeps the assembled JSON valid, because the text before it ends in a
        // comma. The expected stamp is written as JSON text, so null stands without quotes while a
        // string carries its own.
        QTest::newRow("no stamp") << QByteArray(R"("x":1)") << "null";
    }

    void aRejectedMemberResubmits()
    {
        QFETCH(QByteArray, member);
        QFETCH(QString, updatedAt);
        const QByteArray account = R"({"member":{"id":"member-1","name":"Dara","status":"rejected",)" + member + "}}";
        serve(account.constData());
        auto tools = page();
        MyAccountSection* my = section(*tools);
        QVERIFY(my);
        QTRY_VERIFY(my->requestButton());
        // Outside registration a rejected member gets the set-up card and the form together,
        // whereas a pending one gets the card alone.
        QVERIFY(shows(my, "my-account-setup"));
        QVERIFY(shows(my, "my-account-name-field"));
        fill(*tools, QStringLiteral("Exness-MT5Real"));
        f.fake.on("POST", "/api/account", ScriptedReply::json(200, "{}"));
        QVERIFY(my->requestButton()->isEnabled());
        QTest::mouseClick(my->requestButton(), Qt::LeftButton);
        // Waits for the recorded request itself, as the empty reply gives no message to wait for.
        QTRY_VERIFY(!lastBody("POST").is_null());
        const Json body = lastBody("POST");
        QCOMPARE(QString::fromStdString(body["action"].dump()), QStringLiteral(R"("resubmit")"));
        // The stamp goes back exactly as the server gave it, and a member without one sends null.
        QCOMPARE(QString::fromStdString(body["updatedAt"].dump()), updatedAt);
        // In alphabetical order "action" would come before "name", so this fails if the body's
        // keys lose the order in which they were added.
        QCOMPARE(QString::fromStdString(body.begin().key()), QStringLiteral("name"));
    }

    void registrationOffersResubmissionOnlyWhenTheReviewAllowsIt_data()
    {
        QTest::addColumn<QByteArray>("review");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("reason");
        // The reason contains markup so that the checks can show it reaches the label as literal
        // characters.
        QTest::newRow("refused with a reason") << QByteArray(R"({"canResubmit":false,"reason":"Wrong <b>broker</b>"})") << false
                                               << "Wrong <b>broker</b>";
        QTest::newRow("refused") << QByteArray(R"({"canResubmit":false})") << false << MyAccountSection::noReviewReason;
        // The standard reason appears whenever the review gives none, even if resubmitting is
        // allowed.
        QTest::newRow("may resubmit") << QByteArray(R"({"canResubmit":true})") << true << MyAccountSection::noReviewReason;
    }

    void registrationOffersResubmissionOnlyWhenTheReviewAllowsIt()
    {
        QFETCH(QByteArray, review);
        QFETCH(bool, offered);
        QFETCH(QString, reason);
        const QByteArray account =
            R"({"member":{"id":"member-1","name":"Dara","status":"rejected","updated_at":5},"review":)" + review + "}";
        serve(account.constData());
        auto tools = page(true);
        MyAccountSection* my = section(*tools);
        QVERIFY(my);
        QTRY_VERIFY(my->privateView());
        // The button and the name field go together: both are there when the review allows another
        // attempt, and both are absent otherwise.
        QCOMPARE(my->requestButton() != nullptr, offered);
        QCOMPARE(shows(my, "my-account-name-field"), offered);
        auto* shown = my->findChild<QLabel*>(QStringLiteral("my-account-reason"));
        QVERIFY(shown);
        QCOMPARE(shown->text(), reason);
        // Plain text keeps the label from interpreting the server's text, so "<b>" is displayed
        // rather than turned into bold type.
        QCOMPARE(shown->textFormat(), Qt::PlainText);
        // Registration leaves out the set-up card and the manage entry, though a rejected or
        // pending member sees them on the normal page.
        QVERIFY(!shows(my, "my-account-setup"));
        QVERIFY(!shows(my, "my-account-manage"));
        // The body is built directly from a member record here, so the action can be checked
        // without sending a request.
        if (offered)
            QCOMPARE(QString::fromStdString(my->requestBody(Json{{"updated_at", 5}})["action"].get<std::string>()),
                     QStringLiteral("resubmit"));
    }

    void anUnconfirmedSubmissionBlocksUntilAStatusCheckSucceeds()
    {
        serve(R"({"member":{}})");
        // A gateway error does not tell whether the request was stored. The page therefore has to
        // treat the submission as unconfirmed instead of simply failed.
        f.fake.on("POST", "/api/account", ScriptedReply::json(502, R"({"error":"Gateway."})"));
        auto tools = page(true);
        MyAccountSection* my = section(*tools);
        QVERIFY(my);
        QTRY_VERIFY(my->requestButton());
        fill(*tools, QStringLiteral("Exness-MT5Real"));
        QTest::mouseClick(my->requestButton(), Qt::LeftButton);
        QTRY_VERIFY(tools->submissionUnconfirmed());
        QCOMPARE(tools->message(), std::optional<QString>(NativeTools::unconfirmedMessage));
        QTRY_VERIFY(my->checkButton());
        // The form stays visible but cannot be sent again, which prevents a second request while
        // the first may already exist.
        QVERIFY(!my->requestButton()->isEnabled());

        // A failed check keeps the block.
        f.fake.clearReplies();
        f.fake.on("GET", "/api/account", ScriptedReply::json(400, R"({"error":"Down."})"));
        // Counted before the check so that the larger number afterwards proves a new request went
        // out, and that the block was not kept merely because nothing was asked.
        const int reads = f.fake.requestsTo("/api/account").size();
        awaitTask(my->checkSubmission());
        QVERIFY(f.fake.requestsTo("/api/account").size() > reads);
        QVERIFY(tools->submissionUnconfirmed());
        QVERIFY(my->checkButton());

        // The failing reply is removed first, so the next check gets a successful read, and that
        // is what lifts the block.
        f.fake.clearReplies();
        f.fake.on("GET", "/api/account", ScriptedReply::json(200, R"({"member":{}})"));
        QTest::mouseClick(my->checkButton(), Qt::LeftButton);
        QTRY_VERIFY(!tools->submissionUnconfirmed());
        QVERIFY(!tools->message());
        QTRY_VERIFY(!my->checkButton());
        // The button is fetched anew on each poll, with a null test, because the section may
        // rebuild its widgets after the check. The fields are not filled again, so an enabled
        // button also shows that the typed values were kept.
        QTRY_VERIFY(my->requestButton() && my->requestButton()->isEnabled());
    }

    void thePreviewOffersNoDeletion()
    {
        f.store->startPreview();
        auto tools = page();
        MyAccountSection* my = section(*tools);
        QVERIFY(my);
        // The preview may present the sign-out either as a plain button or inside the settings
        // card, so the test waits for whichever appears and then checks that form.
        QTRY_VERIFY(my->findChild<QPushButton*>(QStringLiteral("my-account-sign-out")) || my->settingsCard());
        if (AccountSettingsCard* card = my->settingsCard()) {
            QVERIFY(!card->deletionLink());
            QCOMPARE(card->signOutLink()->text(), QStringLiteral("Leave preview"));
        } else {
            // In both forms the way out is labelled "Leave preview", and there is no entry for
            // deleting an account.
            QVERIFY(!my->findChild<QPushButton*>(QStringLiteral("my-account-delete")));
            QCOMPARE(my->findChild<QPushButton*>(QStringLiteral("my-account-sign-out"))->text(),
                     QStringLiteral("Leave preview"));
        }
    }

    void leavingThePreviewTakesTheShellsWayOut()
    {
        f.store->startPreview();
        // The shell lives on the stack and is the parent of the exit and the page, so both are
        // destroyed with it and need no delete.
        QWidget shell;
        auto left = std::make_shared<int>(0);
        // The first callback counts departures. The second fails the test, because leaving the
        // preview must not run the store's sign-out.
        new WorkspaceExit(&shell, [left] { ++*left; }, [] { QFAIL("the store signed out"); });
        NativeToolsOptions options;
        options.embedded = true;
        auto* tools = new NativeTools(f.store.get(), QStringLiteral("My account"), QStringLiteral("/app/account"),
                                      std::move(options), &shell);
        shell.resize(1280, 900);
        shell.show();
        MyAccountSection* my = section(*tools);
        QVERIFY(my);
        QTRY_VERIFY(my->settingsCard());
        QCOMPARE(my->settingsCard()->signOutLink()->text(), QStringLiteral("Leave preview"));
        my->settingsCard()->signOutLink()->setFocus();
        // Uses the keyboard, so the link has to react to Return when focused and not just to the
        // mouse.
        QTest::keyClick(my->settingsCard()->signOutLink(), Qt::Key_Return);
        QCOMPARE(*left, 1);
        // The store is still in preview: the link hands control to the shell's callback and does
        // not end the preview on its own.
        QVERIFY(f.store->preview());
    }

    void anApprovedMemberSeesTheOverviewWithTheSettingsCard()
    {
        serve(R"({"member":{"id":"member-1","name":"Dara","status":"approved"},"profile":{"email":"dara@example.com"}})");
        auto tools = page();
        MyAccountSection* my = section(*tools);
        QVERIFY(my);
        QTRY_VERIFY(my->settingsCard());
        AccountSettingsCard* card = my->settingsCard();
        // The profile is created before its overview is ready, so both are polled, and the profile
        // is tested first to avoid calling through null.
        QTRY_VERIFY(my->profile() && my->profile()->overview());
        QCOMPARE(card->emailLabel()->text(), QStringLiteral("dara@example.com"));
        QVERIFY(card->deletionLink());
        QCOMPARE(card->signOutLink()->text(), QStringLiteral("Sign out"));
        QVERIFY(!my->privateView());
        // The feed reads of the own overview: the posts, then no trader (no author id).
        QTRY_VERIFY(!f.fake.requestsTo("/api/quenzar-feed").isEmpty());
        // The first feed request must ask for the member's own posts, marked by mine=1.
        QCOMPARE(f.fake.requestsTo("/api/quenzar-feed").first().query.queryItemValue(QStringLiteral("mine")),
                 QStringLiteral("1"));

        // A blank name keeps "Save name" off; a name sends the PATCH.
        // The store's own record names the member before the page read does.
        QTRY_COMPARE(card->nameField()->text(), QStringLiteral("Trader"));
        // Three blanks are not empty text, so this shows that the name is trimmed before it is
        // judged.
        tools->nameField()->setText(QStringLiteral("   "));
        QVERIFY(!card->saveButton()->isEnabled());
        tools->nameField()->setText(QStringLiteral("  Dara K  "));
        QVERIFY(card->saveButton()->isEnabled());
        f.fake.on("PATCH", "/api/account", ScriptedReply::json(200, "{}"));
        QTest::mouseClick(card->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!lastBody("PATCH").is_null());
        // The PATCH carries the trimmed name and nothing else, so saving a name cannot touch other
        // account data.
        QCOMPARE(QString::fromStdString(lastBody("PATCH").dump()), QStringLiteral(R"({"name":"Dara K"})"));
        QTRY_VERIFY(!tools->busy());
        // The same card object must still be in place once the save has finished. Replacing it
        // would drop the focus and the cursor of someone typing in it.
        QCOMPARE(my->settingsCard(), card);
    }

    // Both views in both themes, their hairlines in the theme's hairline
    // colour (and pictures of them when VELK_SCREENSHOT_DIR is set).
    void bothViewsInBothThemes_data()
    {
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("name");
        // This member has no record, so the private view appears; the approved account below leads
        // to the overview instead.
        const QByteArray pending = R"({"member":{},"profile":{"name":"Dara","email":"dara@example.com"}})";
        const QByteArray approved = R"({"member":{"id":"member-1","name":"Dara","status":"approved","created_at":1700000000000}})";
        QTest::newRow("not approved, light") << pending << false << "my_account_not_approved_light";
        QTest::newRow("not approved, dark") << pending << true << "my_account_not_approved_dark";
        QTest::newRow("overview, light") << approved << false << "my_account_overview_light";
        QTest::newRow("overview, dark") << approved << true << "my_account_overview_dark";
    }

    void bothViewsInBothThemes()
    {
        QFETCH(QByteArray, account);
        QFETCH(bool, dark);
        QFETCH(QString, name);
        // One login is a string and the other a number, and the second account has a title but no
        // connected flag, so the rows are drawn from both shapes of data.
        serve(account.constData(), R"({"occupied":2,"capacity":2,"accounts":[{"broker":"Exness","login":"5550101",
                      "server":"Exness-MT5Real","connected":true},{"broker":"XM","login":77,"server":"XMGlobal-MT5 2",
                      "title":"Waiting for sign-in"}]})");
        auto tools = page();
        // The theme is applied after the page is shown, so widgets that already exist have to take
        // on the new colours.
        applyVelkTheme(tools.get(), velkTheme(dark, true));
        MyAccountSection* my = section(*tools);
        QVERIFY(my);
        // Either view ends the wait, since the same test body serves both kinds of account.
        QTRY_VERIFY(my->privateView() || (my->profile() && my->profile()->overview()));
        if (AccountOverview* overview = my->profile() ? my->profile()->overview() : nullptr) {
            // The trading account rows are on the tab with index 2. Waiting for one makes sure the
            // picture shows loaded data.
            overview->setTab(2);
            QTRY_VERIFY(overview->findChild<QWidget*>(QStringLiteral("trading-account-row")));
        }
        // Gives layout and painting a moment to settle before the picture is taken.
        QTest::qWait(50);
        const QImage picture = tools->grab().toImage();
        // Hidden hairlines are skipped because they leave no pixels in the picture, and the first
        // visible one is enough as a sample.
        for (QWidget* line : tools->findChildren<QWidget*>(QStringLiteral("account-hairline"))) {
            if (!line->isVisible())
                continue;
            const QPoint at = line->mapTo(tools.get(), QPoint(line->width() / 2, 0));
            QCOMPARE(picture.pixelColor(at).rgba(), dark ? 0xFF2A2E39u : 0xFFE0E3EBu);
            break;
        }
        testing::saveScreenshot(picture, name);
    }

    void typingInTheSettingsCardKeepsItsFocus()
    {
        serve(R"({"member":{"id":"member-1","name":"Dara","status":"approved"}})");
        auto tools = page();
        MyAccountSection* my = section(*tools);
        QVERIFY(my);
        QTRY_VERIFY(my->profile() && my->profile()->overview());
        // The settings card sits on this tab, and a field has to be visible before it can take the
        // focus.
        my->profile()->overview()->setTab(2);
        AccountSettingsCard* card = my->settingsCard();
        QTRY_VERIFY(card->isVisible());
        // hasFocus() is true only in the active window, so without this the focus checks below
        // could fail.
        tools->activateWindow();
        card->nameField()->setFocus();
        // Moves the cursor to the end without selecting anything, so " Kim" is added to "Trader"
        // instead of replacing it.
        card->nameField()->end(false);
        QTest::keyClicks(card->nameField(), QStringLiteral(" Kim"));
        // Text typed into the card must also be what the page's own name field reports, as other
        // parts of the page read it from there.
        QCOMPARE(tools->nameField()->text(), QStringLiteral("Trader Kim"));
        QCOMPARE(card->nameField()->text(), QStringLiteral("Trader Kim"));
        QVERIFY(card->nameField()->hasFocus());
        // A store change while typing keeps the field where it is, too.
        f.store->setSounds(!f.store->sounds());
        QVERIFY(card->nameField()->hasFocus());
        // Tab must still move on, which shows that the focus is kept through updates but not
        // locked to the field.
        QTest::keyClick(card->nameField(), Qt::Key_Tab);
        QVERIFY(!card->nameField()->hasFocus());
    }

    void theVoiceRowFollowsTheSoundsSwitch()
    {
        serve(R"({"member":{"id":"member-1","status":"approved"}})");
        auto tools = page();
        MyAccountSection* my = section(*tools);
        QVERIFY(my);
        QTRY_VERIFY(my->settingsCard());
        AccountSettingsCard* card = my->settingsCard();
        // Brings the store to a known state, so that the click below switches sounds on whatever
        // the starting value was.
        if (f.store->sounds())
            f.store->setSounds(false);
        // With sounds off the voice row is absent altogether, so voiceRow() has to be tested
        // before it is used.
        QVERIFY(!card->voiceRow());
        QTest::mouseClick(card->soundsRow()->toggle(), Qt::LeftButton);
        QVERIFY(f.store->sounds());
        QVERIFY(card->voiceRow());
        QCOMPARE(card->voiceRow()->choice()->selected().toString(), QStringLiteral("km"));
        // Choosing the chosen voice changes nothing.
        QSignalSpy changed(f.store.get(), &workspace::VelkStore::changed);
        QTest::mouseClick(card->voiceRow()->choice()->button(QStringLiteral("km")), Qt::LeftButton);
        QCOMPARE(changed.count(), 0);
        QTest::mouseClick(card->voiceRow()->choice()->button(QStringLiteral("en")), Qt::LeftButton);
        QCOMPARE(f.store->soundVoice(), QStringLiteral("en"));
        // The starting value is remembered instead of assumed, so the test holds in either theme:
        // from dark it expects light, and from light dark. The switch must agree with the store
        // afterwards.
        const bool dark = f.store->dark();
        QTest::mouseClick(card->darkRow()->toggle(), Qt::LeftButton);
        QCOMPARE(f.store->dark(), !dark);
        QCOMPARE(card->darkRow()->toggle()->isChecked(), !dark);
    }
};

} // namespace

VELK_TEST_MAIN(TestNativeToolsAccount)

#include "test_native_tools_account.moc"
