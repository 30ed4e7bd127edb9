/*
 * Runs the workspace host in a shown window against a fake service and checks what it displays,
 * which requests it sends and what it hands back to its owner. A test takes inputs(), may add a
 * store from leased(), and passes them to make(); opened() does all three. Without a given store
 * the host calls openStore(), which counts the call and then either throws a queued failure or
 * goes through the same lease. The callbacks in the inputs write to members of the test class, so
 * a test can change or read them while the host lives. Replies have to be scripted before the
 * store is made, because making it already reads billing. init() builds a fresh lease, session and
 * window for a test, and cleanup() takes them down in an order that follows who borrows from whom.
 */
#include "app/familiar/familiar_store_lease.h"
#include "app/familiar_ui/familiar_pages.h"
#include "app/familiar_ui/familiar_workspace.h"
#include "app/familiar_ui/selected_bot_panel.h"
#include "app/familiar_ui/workspace_onboarding.h"
#include "app/distribution_ui/app_updates_page.h"
#include "app/tessary_ui/control_panel.h"
#include "tests/app/familiar/familiar_fixture.h"
#include "tests/app/familiar_ui/tessary_controls_fixture.h"
#include "tests/support/tessary_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/activity/member_activity.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/feed/feed_chat_hooks.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/desktop/member_menu.h"
#include "workspace/ui/desktop/original_velk_shell.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/notifications/member_notifications_page.h"
#include "workspace/ui/shell/original_flow_actions.h"
#include "workspace/ui/shell/workspace_pages.h"
#include "workspace/ui/theme/liquid_glass.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/scope.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QThreadPool>
#include <QtTest>

#include <memory>

using velk::Json;
using velk::app::AccountCatalog;
using velk::app::AuthFailure;
using velk::app::FamiliarStore;
using velk::app::FamiliarStoreFuture;
using velk::app::FamiliarStoreLease;
using velk::app::FamiliarWorkspace;
using velk::app::FamiliarWorkspaceInputs;
using velk::app::FamiliarWorkspaceServices;
using velk::app::VelkAccount;
using velk::app::VelkSection;
using velk::testing::awaitTask;
using velk::testing::FamiliarFixture;
using velk::testing::ScriptedReply;

namespace {

// The fixture's hosted account, connected when `connected`.
QByteArray billingReply(bool connected)
{
    Json row{{"id", "acc-1"}};
    // An unconnected account has no "connected" key at all, rather than a false one, so the set-up
    // tests run on the missing field.
    if (connected) {
        row["connected"] = true;
    }
    return velk::models::encodeJson(Json{{"accounts", Json::array({row})}});
}

// The visible dialog keyed `key`, or none.
velk::ui::ActionDialog* shownDialog(const char* key)
{
    // The dialogs are windows of their own, so they are looked up among the application's
    // top-level widgets and not below the host. The visibility test skips one that is closed but
    // not yet deleted.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<velk::ui::ActionDialog*>(widget);
        if (dialog && dialog->objectName() == QLatin1String(key) && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Builds the long runs of one letter that the title rows need, so that their lengths can be read
// straight from the calls.
QString repeated(char letter, int count)
{
    return QString(count, QLatin1Char(letter));
}

// The chat home read: chat on or off for the member.
QByteArray chatHomeReply(bool enabled)
{
    return velk::models::encodeJson(Json{{"enabled", enabled},
                                         {"me", Json{{"id", "member-1"}, {"name", "Trader"}}},
                                         {"items", Json::array()},
                                         {"rooms", Json::array()}});
}

// Whether the member menu, opened from the shell, offers the Chats row; the
// menu is closed again.
bool menuOffersChats(velk::ui::OriginalVelkShell* shell)
{
    // The menu lives in a panel below the shell's window, so the search starts at the window. A
    // missing panel or menu counts as "not offered" and does not fail by itself.
    shell->openMenu();
    auto* panel = shell->window()->findChild<velk::ui::VelkPanel*>(QStringLiteral("desktop-tool-dialog"));
    auto* menu = panel ? panel->findChild<velk::ui::MemberMenu*>() : nullptr;
    const bool offered = menu && menu->findChild<QWidget*>(QStringLiteral("chat-menu-entry"));
    // Deleted at once and not merely closed, so that the next call finds the newly opened panel
    // instead of this one. The answer was taken beforehand, since the menu goes with its panel.
    delete panel;
    return offered;
}

bool chatButtonShown(const QWidget* shell)
{
    // isVisible() also needs the window itself to be shown, which make() sees to; a button that
    // exists but is hidden counts as not shown.
    const auto* button = shell->findChild<QWidget*>(QStringLiteral("chat-open"));
    return button && button->isVisible();
}

} // namespace

// The classic workspace host over real hosted stores from a real lease,
// talking to the loopback fake service: what it shows while the store comes
// (splash, error page, set-up path, shell with the bot panel), the reads it
// starts, its own pages, and the two reviews it offers the shell.
class TestFamiliarWorkspace : public QObject {
    Q_OBJECT

    FamiliarFixture f;
    // Declared before the host so that it is also destroyed after it. Stores the lease hands out
    // are shared, and a host's end must leave them usable.
    std::unique_ptr<FamiliarStoreLease> lease;
    // The same object goes into the inputs and into the lease's calls. Looking up a cached store
    // takes the session too, so a test has to use this one to find its store again.
    std::shared_ptr<const velk::app::AuthSession> session;
    std::unique_ptr<velk::platform::AppLifecycle> lifecycle;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<FamiliarWorkspace> host;
    // Read through the captured `this` on each call, so changing it also affects a host that is
    // already built, even in the middle of a review.
    bool isCurrent = true;
    // Counts calls of the inputs' openStore alone. leased() goes to the lease directly and leaves
    // it untouched, so 0 means the host used the store it was given.
    int storeOpenings = 0;
    // Failures the next openings give, in order.
    QStringList openingFailures;
    // Paths sent through openRoute go here and those sent through refreshAndOpen go to the next
    // list, so a test can tell which of the two ways the host took.
    QStringList routes;
    QStringList refreshed;
    // The Tessary control API of the account app, made on first use.
    std::unique_ptr<velk::testing::TessaryControls> controls;
    // Works on the fixture's fake service and clock, and is dropped before `controls` in
    // cleanup().
    std::unique_ptr<velk::testing::TessaryService> tessaryService;

    // The Tessary service's account, with its control API.
    FamiliarWorkspaceInputs tessaryInputs()
    {
        // This account has the id acc-1 as well, so the billing reply that init() scripts fits it
        // and the host goes to the shell instead of the set-up path.
        const VelkAccount account = velk::testing::TessaryControls::account();
        controls = std::make_unique<velk::testing::TessaryControls>(f);
        tessaryService = std::make_unique<velk::testing::TessaryService>(f.fake, *f.clock);
        // Installed before the store is leased and the host is made, so that their first reads
        // already meet it. scriptBilling() clears the fake's replies, so tests using these inputs
        // do not call it afterwards.
        tessaryService->install();
        FamiliarWorkspaceInputs with = inputs(account);
        // A borrowed pointer: `controls` keeps the API and has to outlive the host, which is why
        // cleanup() resets the host first.
        with.tessaryApi = controls->api.get();
        with.store = leased(account);
        return with;
    }

    // Leaves `store` empty, so a host made from this alone has to call openStore. Passing nullopt
    // gives a member without a trading account, with an empty catalog to match.
    FamiliarWorkspaceInputs inputs(std::optional<VelkAccount> account = FamiliarFixture::account())
    {
        FamiliarWorkspaceInputs made;
        made.session = session;
        made.account = account;
        // The catalog holds just the given account. That makes acc-9 an unlisted account in the
        // refusal test while acc-1 passes.
        made.catalog = AccountCatalog(FamiliarFixture::memberId,
                                      account ? QList<VelkAccount>{*account} : QList<VelkAccount>{});
        made.isCurrent = [this] { return isCurrent; };
        made.openRoute = [this](const QString& path) { routes << path; };
        made.refreshAndOpen = [this](const QString& path) { refreshed << path; };
        // The account is copied into the callback, since the host may call it long after this
        // function has returned, and once more on a retry.
        made.openStore = [this, account]() { return openStore(account); };
        return made;
    }

    // As a coroutine it delivers a throw through the returned task, so the host meets the failure
    // where it awaits and not where it calls. The account is taken by value to survive the
    // suspension.
    QCoro::Task<std::shared_ptr<FamiliarStore>> openStore(std::optional<VelkAccount> account)
    {
        ++storeOpenings;
        // Each opening uses up one queued failure. With one queued, the first opening fails and
        // the second reaches the lease, which is what the retry test relies on.
        if (!openingFailures.isEmpty()) {
            throw AuthFailure(openingFailures.takeFirst());
        }
        co_return co_await FamiliarStoreFuture::wait(acquire(account));
    }

    // The one way to the lease for both leased() and openStore(), so the two use the same id and
    // key for an account. Without an account both stay empty.
    std::shared_ptr<FamiliarStoreFuture> acquire(std::optional<VelkAccount> account)
    {
        std::optional<QString> id;
        std::optional<QString> key;
        if (account) {
            id = account->id();
            // Login and server joined by a bar, for example "51234567|Velk-Live". Tests that look
            // into the lease's cache spell this text out, so a change here has to be made there
            // too.
            key = account->login() + QLatin1Char('|') + account->server();
        }
        // Captures the account by value so that the factory does not depend on this call's
        // parameter after acquire() has returned.
        auto factory = [this, account] {
            return velk::app::createFamiliarStore(account, [] { return true; }, {}, session, {}, f.services());
        };
        return lease->acquire(id, key, factory, session);
    }

    // Blocks until the store is ready, its first billing read included. A test can therefore set
    // the clock or change replies afterwards without touching that read.
    std::shared_ptr<FamiliarStore> leased(std::optional<VelkAccount> account = FamiliarFixture::account())
    {
        return awaitTask(FamiliarStoreFuture::wait(acquire(account)));
    }

    // The window is handed to the host as its parent while `host` owns it too. The host must
    // therefore be reset before the window, or it would be deleted twice. Showing the window comes
    // last, because the visibility and focus checks need it.
    FamiliarWorkspace* make(FamiliarWorkspaceInputs with)
    {
        FamiliarWorkspaceServices services{.store = f.services(), .lifecycle = lifecycle.get()};
        host = std::make_unique<FamiliarWorkspace>(std::move(with), std::move(services), window.get());
        window->show();
        return host.get();
    }

    // A host over a ready store of the account, showing its content.
    FamiliarWorkspace* opened(std::optional<VelkAccount> account = FamiliarFixture::account())
    {
        FamiliarWorkspaceInputs with = inputs(account);
        with.store = leased(account);
        FamiliarWorkspace* made = make(std::move(with));
        // QVERIFY contains a plain `return;`, which does not compile in a function that returns a
        // pointer, hence the lambda. A failure is recorded, but the calling test goes on with the
        // host.
        [&] { QVERIFY(made->content()); }();
        return made;
    }

    // Every following billing read answers this.
    void scriptBilling(int status, const QByteArray& body)
    {
        // This drops the replies for other paths as well. A test that scripts chat must do so
        // after this call, and again after each later one.
        f.fake.clearReplies();
        f.fake.on("GET", "/api/billing", ScriptedReply::json(status, body));
    }

    // The cast to int lets the result be compared with plain literals, since QCOMPARE wants both
    // sides to have the same type.
    int requestsTo(const char* path) const { return int(f.fake.requestsTo(path).size()); }

    // The client of the newest store made, which its disposal closes.
    bool newestStoreClosed() const { return !f.lent.empty() && f.lent.back()->closed; }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    // The fixture is reset first, because the lease, the session and the billing reply are all
    // made from it. Billing starts as connected, so a test that wants the set-up path has to
    // script another reply before it opens the host.
    void init()
    {
        f.reset();
        scriptBilling(200, billingReply(true));
        lease = std::make_unique<FamiliarStoreLease>(*f.velkClock);
        session = f.session();
        lifecycle = std::make_unique<velk::platform::AppLifecycle>();
        window = std::make_unique<QWidget>();
        window->resize(1280, 800);
        isCurrent = true;
        storeOpenings = 0;
        openingFailures.clear();
        routes.clear();
        refreshed.clear();
    }

    // Qt Test runs this after a failed test too, so it has to cope with a dialog still open, a
    // review still waiting or a host already gone.
    void cleanup()
    {
        // Looks the dialog up afresh after each deletion, so the loop ends once no visible one is
        // left.
        while (velk::ui::ActionDialog* dialog = shownDialog(velk::app::familiar_keys::stopDialog)) {
            delete dialog;
        }
        while (velk::ui::ActionDialog* dialog = shownDialog(velk::app::familiar_keys::tessaryDialog)) {
            delete dialog;
        }
        // Host, window, lease: the host is a child of the window, and its store comes from the
        // lease, so each goes before what it depends on.
        host.reset();
        window.reset();
        lease->dispose();
        // Gives the event loop a moment to finish what disposing the stores has queued, while the
        // lease object still exists.
        QTest::qWait(10);
        lease.reset();
        // Reads of the control API that the closed views started (journal
        // reads on the thread pool, then their requests) end before it goes.
        QThreadPool::globalInstance()->waitForDone();
        // The first wait ends the pool's work, this one lets the event loop run what follows from
        // it, and the last wait covers pool work started meanwhile. Only then may the control API
        // and its journals go.
        QTest::qWait(100);
        QThreadPool::globalInstance()->waitForDone();
        tessaryService.reset();
        controls.reset();
    }

    // --- Opening -------------------------------------------------------------

    void givenStoreIsUsedAndOutlivesTheHost()
    {
        const std::shared_ptr<FamiliarStore> store = leased();
        FamiliarWorkspaceInputs with = inputs();
        with.store = store;
        FamiliarWorkspace* shown = make(std::move(with));
        QVERIFY(shown->content());
        QCOMPARE(shown->store(), store.get());
        QCOMPARE(storeOpenings, 0);
        QVERIFY(!shown->splash());
        QVERIFY(shown->shell());
        QCOMPARE(shown->activity()->member(), FamiliarFixture::memberId);

        host.reset();
        QVERIFY(!store->disposed());
        // The lease still finds the very same store under the account's id, key and session, so
        // closing a host neither disposes the store nor drops it from the cache.
        QCOMPARE(lease->cached(store->accountId(), QStringLiteral("51234567|Velk-Live"), session), store);
    }

    void failedOpeningOffersRetry()
    {
        // The text differs from the sentence the page shows, so the exact comparison of the labels
        // below would notice if it leaked into the page.
        openingFailures << QStringLiteral("Reopen your signed-in workspace.");
        FamiliarWorkspace* shown = make(inputs());
        QTRY_VERIFY(shown->errorPage());
        QVERIFY(!shown->content() && !shown->splash());
        QCOMPARE(shown->error(), std::optional<QString>(velk::app::familiarOpenFailure));
        // Only the fixed sentence: nothing of the failure itself.
        QStringList texts;
        for (const QLabel* label : shown->errorPage()->findChildren<QLabel*>()) {
            texts << label->text();
        }
        QCOMPARE(texts, QStringList{velk::app::familiarOpenFailure});
        QPushButton* retry = shown->retryButton();
        QCOMPARE(retry->text(), velk::app::familiarRetryLabel);
        QVERIFY(!retry->icon().isNull());
        QTRY_COMPARE(QApplication::focusWidget(), retry);

        // Pressed by keyboard, as the button has just taken the focus. The queue of failures is
        // empty by now, so this opening succeeds and brings the count to 2.
        QTest::keyClick(retry, Qt::Key_Space);
        QTRY_VERIFY(shown->content());
        QCOMPARE(storeOpenings, 2);
        QVERIFY(!shown->errorPage() && !shown->error());
        QVERIFY(shown->shell());
    }

    void notCurrentKeepsTheSplash()
    {
        isCurrent = false;
        FamiliarWorkspace* shown = make(inputs());
        QTRY_COMPARE(storeOpenings, 1);
        // Waiting for the cached store proves that the opening succeeded. The pause after it gives
        // the host time to take the store up, which it must not do while it is not current.
        QTRY_VERIFY(lease->cached(QStringLiteral("acc-1"), QStringLiteral("51234567|Velk-Live"), session));
        QTest::qWait(50);
        QVERIFY(shown->splash());
        QVERIFY(!shown->content() && !shown->errorPage() && !shown->store() && !shown->activity());
    }

    void inputsOfTheSameHostReachTheShell()
    {
        FamiliarWorkspace* shown = opened();
        const int home = shown->shell()->model().currentSection();
        FamiliarWorkspaceInputs other = inputs();
        // Member and account are unchanged here; another session from the fixture is enough to
        // make it a different host.
        other.session = f.session();
        QVERIFY(!shown->sameHost(other));
        // Same id and login, but the server is Velk-Live2 instead of Velk-Live, so the comparison
        // has to look beyond the account's id.
        FamiliarWorkspaceInputs moved = inputs(VelkAccount(QStringLiteral("acc-1"), QStringLiteral("51234567"),
                                                           QStringLiteral("Velk-Live2"), QStringLiteral("Velk Markets"),
                                                           true));
        QVERIFY(!shown->sameHost(moved));
        QVERIFY(!shown->sameHost(inputs(std::nullopt)));
        // Another host's inputs change nothing here.
        moved.section = VelkSection::terminal;
        // The same section and generation that the accepted inputs carry further down. What
        // decides between the two is therefore the host's identity and not the route.
        moved.routeGeneration = 1;
        shown->setInputs(moved);
        QCOMPARE(shown->shell()->model().currentSection(), home);

        FamiliarWorkspaceInputs next = inputs();
        QVERIFY(shown->sameHost(next));
        // The section is translated to its path, /app/terminal, and reaches the living shell. The
        // count of 0 at the end shows that new inputs do not open a store again.
        next.section = VelkSection::terminal;
        next.routeGeneration = 1;
        shown->setInputs(next);
        QCOMPARE(shown->shell()->model().inputs().initialPath, QStringLiteral("/app/terminal"));
        QCOMPARE(shown->shell()->model().shownPath(), QStringLiteral("/app/terminal"));
        QCOMPARE(storeOpenings, 0);
    }

    void looksFollowTheStoreAndTheDesktop()
    {
        // Owned by the window and put there before the host is made, so that the host comes up
        // with these settings instead of the real desktop's.
        auto* desktop = new velk::ui::FakePlatformSettings(window.get());
        FamiliarWorkspace* shown = opened();
        velk::ui::LiquidGlassScope* glass = velk::ui::LiquidGlassScope::of(shown->shell());
        QVERIFY(glass);
        QCOMPARE(glass->level(), shown->store()->glassLevel());
        QVERIFY(!glass->highContrast());
        QVERIFY(!velk::ui::themeOf(shown->shell()).dark);
        QVERIFY(velk::ui::themeOf(shown->shell()).desktop);

        shown->store()->setGlassLevel(2);
        shown->store()->toggleTheme();
        desktop->setIncreasedContrast(true);
        // The same scope object as before the changes: level, contrast and theme are updated in
        // place and the shell is not rebuilt.
        QCOMPARE(velk::ui::LiquidGlassScope::of(shown->shell()), glass);
        QCOMPARE(glass->level(), 2);
        QVERIFY(glass->highContrast());
        QVERIFY(velk::ui::themeOf(shown->shell()).dark);
        QVERIFY(velk::ui::themeOf(shown->shell()).desktop);
    }

    // --- Chat ------------------------------------------------------------------

    // The host's chat over the fake service: turning enabled publishes the
    // feed's three chat hooks and shows the header's chat button and the
    // menu's Chats row; turning disabled withdraws all of them; the host's
    // going away takes its controller and its hooks with it.
    void chatOnAndOffReachesTheHooksTheHeaderAndTheMenu()
    {
        // The hooks are global to the process, so leftovers of an earlier test could otherwise
        // satisfy the checks below.
        velk::workspace::resetFeedChatHooks();
        f.fake.on("GET", "/api/chat", ScriptedReply::json(200, chatHomeReply(true)));
        FamiliarWorkspace* shown = opened();
        // A QPointer turns null when its object is destroyed, which is how the end of the test
        // sees that the controller went with the host.
        QPointer<velk::chat::ChatController> chat(shown->chat());
        QVERIFY(chat);
        QTRY_VERIFY(chat->enabled());
        QVERIFY(shown->chatHooksInstalled());
        QVERIFY(velk::workspace::shareToChatHook());
        QVERIFY(velk::workspace::messageMemberHook());
        QVERIFY(velk::workspace::openConversationHook());
        QTRY_VERIFY(chatButtonShown(shown->shell()));
        QVERIFY(menuOffersChats(shown->shell()));

        // Scripting billing clears the chat reply, so the order is billing first and then the new
        // chat answer.
        scriptBilling(200, billingReply(true));
        f.fake.on("GET", "/api/chat", ScriptedReply::json(200, chatHomeReply(false)));
        // A read already under way (the stream's connecting reads home too)
        // makes refresh() a no-op: wait for it, then read with the new reply.
        awaitTask(chat->homeRead());
        awaitTask(chat->refresh());
        QTRY_VERIFY(!chat->enabled());
        QVERIFY(!shown->chatHooksInstalled());
        QVERIFY(!velk::workspace::shareToChatHook());
        QVERIFY(!velk::workspace::messageMemberHook());
        QVERIFY(!velk::workspace::openConversationHook());
        QTRY_VERIFY(!chatButtonShown(shown->shell()));
        QVERIFY(!menuOffersChats(shown->shell()));

        scriptBilling(200, billingReply(true));
        f.fake.on("GET", "/api/chat", ScriptedReply::json(200, chatHomeReply(true)));
        awaitTask(chat->homeRead());
        awaitTask(chat->refresh());
        QTRY_VERIFY(shown->chatHooksInstalled());
        // Reset while chat is on and the hooks are installed, so the host's own end has to
        // withdraw them and not a read that turns chat off.
        host.reset();
        QVERIFY(!chat);
        QVERIFY(!velk::workspace::shareToChatHook());
    }

    // --- Background reads, side panel and the Tessary review without account ----

    void backgroundReads_data()
    {
        QTest::addColumn<bool>("withAccount");
        QTest::newRow("account") << true;
        QTest::newRow("no account") << false;
    }

    void backgroundReads()
    {
        QFETCH(bool, withAccount);
        const std::optional<VelkAccount> account
            = withAccount ? std::optional<VelkAccount>(FamiliarFixture::account()) : std::nullopt;
        FamiliarWorkspaceInputs with = inputs(account);
        with.store = leased(account);
        // This one is the store's own read while it was being made; the host does not exist yet.
        // With an account the host adds one more, giving 2, and without one the count stays at 1.
        QCOMPARE(requestsTo("/api/billing"), 1);
        // Older than the 15 s the host allows its billing read.
        f.clock->advance(16'000);
        FamiliarWorkspace* shown = make(std::move(with));
        QVERIFY(shown->shell());
        if (withAccount) {
            QTRY_COMPARE(requestsTo("/api/billing"), 2);
            QTRY_COMPARE(requestsTo("/api/tessary"), 1);
            QVERIFY(shown->sidePanel());
            QCOMPARE(shown->shell()->model().inputs().sidePanel.data(), shown->sidePanel());
        } else {
            QTest::qWait(50);
            QCOMPARE(requestsTo("/api/billing"), 1);
            QCOMPARE(requestsTo("/api/tessary"), 0);
            QVERIFY(!shown->sidePanel());
            QVERIFY(!shown->shell()->model().inputs().sidePanel);
            // Without an account the review simply ends: no failure reaches the caller, no message
            // appears and the host is not left busy.
            awaitTask(shown->flowActions()->reviewTessaryStart());
            QVERIFY(!shown->reviewBusy());
            QVERIFY(!velk::ui::VelkSnackBar::showing(shown));
        }
        // QTRY_COMPARE passes as soon as the number is reached. Counting again after a pause
        // catches a second read that arrives late.
        QTest::qWait(50);
        QCOMPARE(requestsTo("/api/billing"), withAccount ? 2 : 1);
        QCOMPARE(requestsTo("/api/tessary"), withAccount ? 1 : 0);
    }

    // --- Sections and pages ----------------------------------------------------

    void familiarPagesCoverEverySectionInOrder()
    {
        const QList<velk::app::FamiliarPage> pages = velk::app::familiarPages();
        QCOMPARE(pages.size(), 17);
        const std::span<const VelkSection> sections = velk::app::allVelkSections();
        // A set drops duplicates, so its final size of 17 proves that no two sections share a
        // path.
        QSet<QString> paths;
        for (int index = 0; index < pages.size(); ++index) {
            QCOMPARE(pages.at(index).section, sections[std::size_t(index)]);
            QCOMPARE(velk::app::familiarPath(pages.at(index).section), pages.at(index).path);
            paths.insert(pages.at(index).path);
        }
        QCOMPARE(paths.size(), 17);
        QCOMPARE(pages.at(1).path, QStringLiteral("/app/bots"));
        QCOMPARE(pages.at(12).path, QStringLiteral("/app/automation"));
        // A value outside the enumeration falls back to the overview's path instead of giving an
        // empty one.
        QCOMPARE(velk::app::familiarPath(static_cast<VelkSection>(99)), QStringLiteral("/app/overview"));
    }

    // An empty page name means that the host builds nothing and leaves the path to the shell. The
    // last two rows only begin like a page's path, so matching by a bare prefix would fail them.
    void extraPages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("page");
        QTest::newRow("notifications") << "/app/notifications?filter=unread" << "notifications";
        QTest::newRow("updates") << "/app/updates" << "updates";
        QTest::newRow("account") << "/app/account?section=profile" << "account";
        QTest::newRow("calendar with event") << "/app/smart-calendar?event=ev-7&day=2" << "calendar";
        QTest::newRow("home section") << "/app/overview" << "";
        QTest::newRow("terminal section") << "/app/terminal" << "";
        QTest::newRow("accounts") << "/app/accounts" << "";
        QTest::newRow("feed") << "/app/feed" << "";
        QTest::newRow("longer account path") << "/app/account-settings" << "";
        QTest::newRow("below updates") << "/app/updates/notes" << "";
    }

    void extraPages()
    {
        QFETCH(QString, path);
        QFETCH(QString, page);
        FamiliarWorkspace* shown = opened();
        QVERIFY(shown->shell());
        // Owned by the test, so the page is deleted when the function ends, before cleanup() takes
        // down the shell it was built for.
        std::unique_ptr<QObject> built(shown->extraPage(shown->shell(), path));
        if (page.isEmpty()) {
            QVERIFY(!built);
        } else if (page == QLatin1String("notifications")) {
            // The program's table builds the inbox, as for the account
            // workspace; here it holds only its stand-ins.
            auto* inbox = qobject_cast<velk::ui::WorkspacePageStandIn*>(built.get());
            QVERIFY(inbox);
            QCOMPARE(inbox->id(), velk::ui::WorkspacePageId::notifications);
        } else if (page == QLatin1String("updates")) {
            QVERIFY(qobject_cast<velk::app::AppUpdatesPage*>(built.get()));
        } else if (page == QLatin1String("account")) {
            auto* tools = qobject_cast<velk::ui::NativeTools*>(built.get());
            QVERIFY(tools);
            QCOMPARE(tools->store(), shown->store());
            QCOMPARE(tools->property("route").toString(), path);
        } else {
            // The program's table gives the calendar the whole path, query included.
            auto* calendar = qobject_cast<velk::ui::WorkspacePageStandIn*>(built.get());
            QVERIFY(calendar);
            QCOMPARE(calendar->id(), velk::ui::WorkspacePageId::smartCalendar);
            QCOMPARE(calendar->path(), path);
        }
    }

    void shellShowsTheHostsNotificationsPage()
    {
        FamiliarWorkspace* shown = opened();
        shown->shell()->model()._openDesktop(QStringLiteral("Notifications"), QStringLiteral("/app/notifications"));
        QTRY_VERIFY(qobject_cast<velk::ui::WorkspacePageStandIn*>(shown->shell()->extraPage()));
        QCOMPARE(qobject_cast<velk::ui::WorkspacePageStandIn*>(shown->shell()->extraPage())->id(),
                 velk::ui::WorkspacePageId::notifications);
        // The activity's way to its page goes through the account workspace.
        shown->activity()->onOpenNotifications()();
        QCOMPARE(routes, QStringList{QStringLiteral("/app/notifications")});
        shown->flowActions()->openSetup();
        QCOMPARE(routes.last(), QStringLiteral("/app/setup"));
    }

    // --- Set-up path -----------------------------------------------------------

    void setupPathUntilTheMemberLeaves()
    {
        // Has to come before opened(), because the choice between set-up path and shell rests on
        // the billing data the store reads while it is made.
        scriptBilling(200, billingReply(false));
        FamiliarWorkspace* shown = opened();
        QVERIFY(shown->setupPath());
        QVERIFY(!shown->shell() && !shown->sidePanel());
        QCOMPARE(shown->setupPath()->objectName(), QStringLiteral("setup-path:acc-1"));
        QVERIFY(shown->setupShown());

        // Once shown, the path stands until the member leaves it.
        shown->store()->updateResource(QStringLiteral("billing"), Json::parse(billingReply(true).toStdString()));
        QVERIFY(shown->setupPath());

        // The path's link to the workspace.
        awaitTask(shown->setupPath()->open(QStringLiteral("/app/overview")));
        QVERIFY(shown->setupLeft());
        QVERIFY(shown->shell() && shown->sidePanel());
        // Leaving goes through refreshAndOpen and not openRoute, so the owner is asked to refresh
        // as well as to navigate.
        QCOMPARE(refreshed, QStringList{QStringLiteral("/app/overview")});
        // The account is unconnected again, the state that first brought the path up. Since the
        // member has left it, the shell stays.
        shown->store()->updateResource(QStringLiteral("billing"), Json::parse(billingReply(false).toStdString()));
        QTest::qWait(10);
        QVERIFY(shown->shell());
        QVERIFY(!shown->setupPath());
    }

    void exemptHostNeverShowsTheSetupPath()
    {
        scriptBilling(200, billingReply(false));
        // The window owns it, and it has to be there before the host is built. The billing reply
        // is the one that leads to the set-up path in the test before, so the exemption alone
        // makes the difference.
        new velk::ui::OnboardingExempt(window.get(), true);
        FamiliarWorkspace* shown = opened();
        QVERIFY(shown->shell());
        QVERIFY(!shown->setupPath() && !shown->setupShown());
    }

    // --- Post titles -----------------------------------------------------------

    void postTitle_data()
    {
        QTest::addColumn<QString>("post");
        QTest::addColumn<QString>("title");
        const QString ellipsis = QStringLiteral("\u2026");
        const QString emoji = QStringLiteral("\U0001F600");
        // The title is left empty so that the text comes from the body, which is the part that
        // gets shortened.
        auto body = [](const QString& text) {
            return QString::fromStdString(Json{{"title", ""}, {"body", text.toStdString()}}.dump());
        };
        // The body has 30 + 1 + 89 = 120 units. The blank at 30 is too early to cut at, so the
        // first 80 units stay: 30 + 1 + 49, then the ellipsis.
        QTest::newRow("blank at 30: cut at 80")
            << body(repeated('a', 30) + QLatin1Char(' ') + repeated('b', 89))
            << repeated('a', 30) + QLatin1Char(' ') + repeated('b', 49) + ellipsis;
        // Again 120 units, but the last blank within the first 80 is at 60, late enough to end on
        // a whole word. The blank itself is dropped.
        QTest::newRow("blank at 60: cut at the blank")
            << body(repeated('a', 60) + QLatin1Char(' ') + repeated('b', 59)) << repeated('a', 60) + ellipsis;
        // Exactly 80 units is still within the limit, so nothing is cut and no ellipsis is added.
        QTest::newRow("80 units whole") << body(repeated('a', 80)) << repeated('a', 80);
        QTest::newRow("white space made single")
            << body(QStringLiteral("  Gold \n\t breaks   out  ")) << QStringLiteral("Gold breaks out");
        // The emoji takes two UTF-16 units, here 79 and 80. A cut after 80 units would keep just
        // its first half, so the cut moves back to 79.
        QTest::newRow("emoji across 80 steps back")
            << body(repeated('a', 79) + emoji + repeated('c', 40)) << repeated('a', 79) + ellipsis;
        // Here the emoji fills units 78 and 79 and ends exactly at the cut, so it is kept whole.
        QTest::newRow("emoji ending at 80 stays")
            << body(repeated('a', 78) + emoji + repeated('c', 40)) << repeated('a', 78) + emoji + ellipsis;
        // The limit applies to text taken from the body; a title of 200 letters is passed on
        // uncut.
        QTest::newRow("long title whole")
            << QString::fromStdString(Json{{"title", repeated('T', 200).toStdString()}, {"body", "x"}}.dump())
            << repeated('T', 200);
        // A title or body of blanks counts as empty, so the choice falls through title and body to
        // the author, and in the next row to the bare word.
        QTest::newRow("author") << QStringLiteral(R"({"title":" ","body":"  ","author":"Ann Lee"})")
                                << QStringLiteral("Post by Ann Lee");
        QTest::newRow("nothing") << QStringLiteral(R"({"title":"","body":"","author":""})") << QStringLiteral("Post");
    }

    void postTitle()
    {
        QFETCH(QString, post);
        QFETCH(QString, title);
        const QString made = FamiliarWorkspace::_postTitle(Json::parse(post.toStdString()));
        QCOMPARE(made, title);
        // Catches half an emoji left at the cut, whatever text the row expects.
        QVERIFY(made.isValidUtf16());
    }

    // --- Reviews -----------------------------------------------------------------

    void tessaryReviewShowsThePanel()
    {
        FamiliarWorkspace* shown = make(tessaryInputs());
        QVERIFY(shown->shell());
        velk::app::FamiliarStore* store = shown->store();
        const QString key = QStringLiteral("tessary:acc-1");
        // Waits for the read the host starts by itself. If it were still under way, it could
        // replace the marker below and look like a report from the panel.
        QTRY_VERIFY(store->resource(key)->data);
        // The panel's reports reach the store's Tessary read.
        store->updateResource(key, Json{{"marker", 1}});
        // Started without waiting, since the task does not end until the dialog closes; awaiting
        // it here would block the test.
        auto review = velk::testing::started(shown->flowActions()->reviewTessaryStart());
        QVERIFY(shown->reviewBusy());
        QTRY_VERIFY(shownDialog(velk::app::familiar_keys::tessaryDialog));
        velk::ui::ActionDialog* dialog = shownDialog(velk::app::familiar_keys::tessaryDialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Tessary For Life"));
        QCOMPARE(dialog->width(), 640);
        auto* panel = dialog->findChild<velk::app::TessaryControlPanel*>();
        QVERIFY(panel);
        // The marker vanishes once the panel's report replaces the store's data, and the next
        // comparison shows that both then hold the same status.
        QTRY_VERIFY(!store->resource(key)->data->contains("marker"));
        QCOMPARE(*store->resource(key)->data, panel->settings()->status());
        // One review at a time: a second ask does nothing.
        awaitTask(shown->flowActions()->reviewTessaryStart());
        QVERIFY(!review->done);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(review->done);
        QVERIFY(!review->failure);
        QVERIFY(!shown->reviewBusy());
        QVERIFY(!velk::ui::VelkSnackBar::showing(shown));
    }

    void tessaryReviewFailureAsksForARefresh()
    {
        FamiliarWorkspaceInputs with = tessaryInputs();
        // The service exists only after tessaryInputs(), and the status has to change before the
        // host is made, so this stands between the two.
        tessaryService->readStatus = 500;
        FamiliarWorkspace* shown = make(std::move(with));
        awaitTask(shown->reviewTessary());
        QVERIFY(!shown->reviewBusy());
        QVERIFY(!shownDialog(velk::app::familiar_keys::tessaryDialog));
        velk::ui::VelkSnackBar* message = velk::ui::VelkSnackBar::showing(shown);
        QVERIFY(message);
        QCOMPARE(message->text(), velk::app::familiarTessaryRefresh);
        // The fixture's clock drives the message's 4 seconds: at 3,999 ms it still stands, and the
        // one that follows ends it. Removal may need the event loop, hence the retrying check.
        f.clock->advance(3'999);
        QCOMPARE(velk::ui::VelkSnackBar::showing(shown), message);
        f.clock->advance(1);
        QTRY_VERIFY(!velk::ui::VelkSnackBar::showing(shown));
    }

    void stopReview_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("return button") << "return";
        QTest::newRow("escape") << "escape";
        QTest::newRow("no longer current") << "not current";
        QTest::newRow("host gone") << "host gone";
    }

    void stopReview()
    {
        QFETCH(QString, end);
        FamiliarWorkspace* shown = opened();
        // `lent` gains an entry for each store client. The review has to add exactly one, since it
        // works on a store of its own and leaves the host's alone.
        const int lentBefore = int(f.lent.size());
        auto review = velk::testing::started(shown->flowActions()->reviewBotReplacement(QStringLiteral("acc-1")));
        QVERIFY(shown->reviewBusy());
        QCOMPARE(int(f.lent.size()), lentBefore + 1);
        if (end == QLatin1String("not current")) {
            // Set without waiting for the dialog, as is the host's end below. The review has to
            // finish and close its store even when it is interrupted this early.
            isCurrent = false;
        } else if (end == QLatin1String("host gone")) {
            // `shown` dangles from here on, so the checks at the end go through `host`, which is
            // null in this case.
            host.reset();
        } else {
            QTRY_VERIFY(shownDialog(velk::app::familiar_keys::stopDialog));
            velk::ui::ActionDialog* dialog = shownDialog(velk::app::familiar_keys::stopDialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Stop review \u00b7 #51234567"));
            QCOMPARE(dialog->width(), 560);
            QCOMPARE(dialog->findChild<QLabel*>(QLatin1String(velk::app::familiar_keys::stopAccount))->text(),
                     QStringLiteral("51234567 \u00b7 Velk-Live"));
            QCOMPARE(dialog->findChild<QLabel*>(QLatin1String(velk::app::familiar_keys::stopNote))->text(),
                     velk::app::familiarStopReviewNote);
            QVERIFY(dialog->findChild<velk::app::SelectedBotPanel*>());
            // One review at a time.
            const auto second = velk::testing::failureOf<AuthFailure>(
                shown->flowActions()->reviewBotReplacement(QStringLiteral("acc-1")));
            QVERIFY(second);
            QCOMPARE(second->error(), velk::app::familiarReviewRefused);
            QVERIFY(!newestStoreClosed());
            if (end == QLatin1String("escape")) {
                QTest::keyClick(dialog, Qt::Key_Escape);
            } else {
                dialog->findChild<QPushButton*>(QLatin1String(velk::app::familiar_keys::stopReturn))->click();
            }
        }
        // The four endings meet here: the task is done, no dialog is left and the review's store
        // is closed. While the host lives, its own store must stay open.
        QTRY_VERIFY(review->done);
        QVERIFY(!shownDialog(velk::app::familiar_keys::stopDialog));
        QVERIFY(newestStoreClosed());
        if (host) {
            QVERIFY(!host->reviewBusy());
            QVERIFY(!host->store()->disposed());
        }
    }

    void stopReviewRefusals_data()
    {
        QTest::addColumn<QString>("accountId");
        QTest::addColumn<bool>("current");
        QTest::newRow("unlisted account") << "acc-9" << true;
        QTest::newRow("not current") << "acc-1" << false;
    }

    void stopReviewRefusals()
    {
        QFETCH(QString, accountId);
        QFETCH(bool, current);
        FamiliarWorkspace* shown = opened();
        // Changed after the host has opened, because a host that is not current would never have
        // shown its content.
        isCurrent = current;
        const int lentBefore = int(f.lent.size());
        const auto refused = velk::testing::failureOf<AuthFailure>(shown->reviewReplacementBot(accountId));
        QVERIFY(refused);
        QCOMPARE(refused->error(), velk::app::familiarReviewRefused);
        // No client was lent, so the refusal comes before a store is made and there is nothing to
        // close.
        QCOMPARE(int(f.lent.size()), lentBefore);
        QVERIFY(!shown->reviewBusy());
    }

    void stopReviewStoreFailureReachesTheCaller()
    {
        FamiliarWorkspace* shown = opened();
        // Scripted after the host has its store, so the 503 meets the review's store and not the
        // host's.
        scriptBilling(503, R"({"error":"maintenance"})");
        // The service's error arrives with its own type and status and is not turned into the
        // general refusal. The half-made store is still closed and the host is free for another
        // review.
        const auto failed = velk::testing::failureOf<velk::workspace::VelkApiError>(
            shown->reviewReplacementBot(QStringLiteral("acc-1")));
        QVERIFY(failed);
        QCOMPARE(failed->status(), 503);
        QVERIFY(newestStoreClosed());
        QVERIFY(!shown->reviewBusy());
        QVERIFY(!shownDialog(velk::app::familiar_keys::stopDialog));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included at the
// end, after the class is complete.
VELK_TEST_MAIN(TestFamiliarWorkspace)

#include "test_familiar_workspace.moc"
