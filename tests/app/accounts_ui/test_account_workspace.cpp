/*
 * Drives the account screen from sign-in to page and store, with the real authentication stack
 * talking to a fake service on the loopback. Screen wires the parts together: signIn() comes
 * first, scriptList() sets the answers, and open() then builds the window. Pages and the hosted
 * workspace are replaced by RecordedView, so a test reads what the screen handed over and calls
 * the callbacks itself, as the real views would. Loading is asynchronous, so tests wait for
 * settled() before they look at the result. Short reply delays hold the screen in a loading state
 * long enough to examine it.
 */
#include "app/accounts/account_selection_store.h"
#include "app/accounts_ui/account_workspace.h"
#include "app/auth/auth_api.h"
#include "app/auth/auth_controller.h"
#include "app/auth/auth_errors.h"
#include "app/auth/secure_session_vault.h"
#include "app/auth/velk_transport.h"
#include "app/frame/velk_workspace_scaffold.h"
#include "tests/app/accounts/account_replies.h"
#include "tests/app/enrollment/enrollment_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/ui/chrome/startup_splash.h"
#include "workspace/ui/components/resource_view.h"
#include "workspace/ui/view/keyed_slot.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using velk::Json;
using velk::app::AccountPageKind;
using velk::app::AccountPageRequest;
using velk::app::AccountPicker;
using velk::app::AccountWorkspace;
using velk::app::AuthFailure;
using velk::app::AuthStage;
using velk::app::FamiliarStore;
using velk::app::FamiliarWorkspaceInputs;
using velk::app::VelkAccount;
using velk::app::VelkSection;
using velk::testing::awaitTask;
using velk::testing::EnrollmentService;
using velk::testing::FamiliarFixture;
using velk::testing::ScriptedReply;
namespace keys = velk::app::account_workspace_keys;

// These enums are column types in the tables below and are compared by QCOMPARE, so they are
// declared to Qt's meta-type system.
Q_DECLARE_METATYPE(velk::app::VelkSection)
Q_DECLARE_METATYPE(velk::app::AccountPicker::Look)
Q_DECLARE_METATYPE(velk::app::AccountPageKind)

namespace {

// One entry of the account list as the service sends it. The broker is the same for each account;
// the status decides whether the account counts as approved.
Json listed(const char* id, const char* login, const char* server, const char* status)
{
    return {{"id", id}, {"login", login}, {"server", server}, {"broker", "Lirunex"}, {"status", status}};
}

// Stands where a page or the hosted workspace would be: keeps what it was
// made with, so that a test can read it and call its callbacks.
class RecordedView final : public QLabel {
public:
    // The class has no Q_OBJECT, so Screen finds it with dynamic_cast; qobject_cast would not work
    // for it.
    explicit RecordedView(const QString& name, QWidget* parent) : QLabel(name, parent) { setObjectName(name); }
    std::optional<AccountPageRequest> page;
    std::optional<FamiliarWorkspaceInputs> hosted;
    // Counts the updates of an existing view. It stays 0 when the view is first made, so an
    // unchanged count proves that nothing was rebuilt.
    int updates = 0;
};

// The real sign-in stack and account list over the loopback fake, and the
// screen in a window with recording pages.
struct Screen {
    // Belongs to the test class and outlives the Screen; init() resets it between tests.
    FamiliarFixture& f;
    std::shared_ptr<EnrollmentService> service;
    // The order of these members matters: the transport takes the HTTP client, the API takes the
    // transport, and the controller takes the API and the vault. They are initialised from top to
    // bottom and destroyed in reverse.
    velk::platform::NetworkHttpClient http;
    velk::app::VelkTransport transport;
    velk::app::VelkAuthApi api;
    velk::app::SecureSessionVault vault;
    velk::app::AuthController auth;
    velk::app::SecureAccountSelectionStore selections;
    // Owns the screen through Qt's parent and child relation. The guarded pointer below turns null
    // when the screen is deleted, whether by the window or by a test.
    std::unique_ptr<QWidget> window;
    QPointer<AccountWorkspace> screen;

    explicit Screen(FamiliarFixture& fixture)
        : f(fixture), service(EnrollmentService::install(f.fake, *f.clock)), http(*f.clock),
          transport(http, *f.velkClock, *velk::platform::ServiceOrigin::parse(f.fake.origin())), api(transport),
          vault(*f.secureStore, velk::app::sessionVaultKey, f.folder->path()),
          auth(api, vault, *f.velkClock, *f.clock), selections(*f.secureStore)
    {
    }
    // The screen's configuration points at auth and selections, so the window goes before those
    // members do.
    ~Screen() { window.reset(); }

    bool signIn()
    {
        // The settings are missing until initialize() has run, so a second sign-in on the same
        // Screen does not initialise again.
        if (!auth.settings()) {
            awaitTask(auth.initialize());
        }
        awaitTask(auth.submit(QString(), QStringLiteral("ann@example.com"), std::nullopt, QStringLiteral("pw")));
        // Reports the stage reached instead of asserting it, so that the calling test can stop at
        // its own QVERIFY.
        return auth.stage() == AuthStage::verified;
    }

    // The list of acc-1 (approved, with healthy readiness), acc-2 (approved)
    // and acc-3 (pending) unless given; `status` other than 200 fails it.
    void scriptList(Json accounts = Json(), int delayMs = 0, int status = 200)
    {
        // A null value asks for the default list. An empty array is not null, so it would be sent
        // as an empty list.
        if (accounts.is_null()) {
            accounts = {listed("acc-1", "5001", "Broker-Live", "approved"),
                        listed("acc-2", "7002", "Broker-Demo", "approved"), listed("acc-3", "8003", "Y", "pending")};
        }
        // Replaces every scripted reply; the sign-in answers stay.
        f.fake.clearReplies();
        // Put back after the clearing, since sign-in and later session calls need it. The handler
        // holds its own share of the service and so can outlive this Screen; the clock belongs to
        // the fixture.
        f.fake.onRequest([service = service, clock = f.clock.get()](const velk::testing::RecordedRequest& request) {
            return service->answer(request, *clock);
        });
        ScriptedReply reply = ScriptedReply::json(
            status, velk::models::encodeJson(
                        {{"ownerId", "member-ann"}, {"accounts", accounts}, {"serverTime", f.clock->nowMillis()}}));
        // Delays just the list reply. A test uses this time to see the splash, the skeleton or the
        // rules that apply while loading.
        reply.headDelayMs = delayMs;
        f.fake.on("GET", "/api/accounts/summary", reply);
        // These replies describe acc-1 whichever account is asked about. Once acc-2 is selected
        // they no longer match, which the accounts view test uses.
        const auto replies = velk::testing::healthy(f.clock->nowMillis());
        f.fake.on("GET", "/api/accounts/setup", ScriptedReply::json(200, velk::models::encodeJson(replies.setup)));
        f.fake.on("GET", "/api/mt5", ScriptedReply::json(200, velk::models::encodeJson(replies.mt5)));
        f.fake.on("GET", "/api/bots", ScriptedReply::json(200, velk::models::encodeJson(replies.bots)));
        f.fake.on("GET", "/api/tessary", ScriptedReply::json(200, velk::models::encodeJson(replies.tessary)));
    }

    void open(int width = 1280)
    {
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        velk::app::AccountWorkspaceConfig config;
        config.auth = &auth;
        // The API is shared with the screen, but auth and the selection store are handed over as
        // plain pointers and have to outlive it.
        config.accountApi = std::make_shared<velk::app::VelkAccountApi>(transport);
        config.selectionStore = &selections;
        velk::app::AccountWorkspaceServices services{.store = f.services()};
        // A new view for each request, with the request kept so that a test can call its
        // callbacks, such as onBack.
        services.page = [](const AccountPageRequest& request, QWidget* parent) -> QWidget* {
            auto* view = new RecordedView(QStringLiteral("page"), parent);
            view->page = request;
            return view;
        };
        services.hosted = [](QWidget* existing, FamiliarWorkspaceInputs inputs, QWidget* parent) -> QWidget* {
            // An existing view was made by this same factory, so the static cast holds, and a null
            // pointer stays null. Reusing the view keeps its identity, which
            // routesOfTheHostedWorkspace compares.
            auto* view = static_cast<RecordedView*>(existing);
            if (!view) {
                view = new RecordedView(QStringLiteral("hosted"), parent);
            } else {
                ++view->updates;
            }
            // The new inputs replace the old ones, so callbacks read from the view earlier must
            // have been copied to stay usable.
            view->hosted = std::move(inputs);
            return view;
        };
        screen = new AccountWorkspace(std::move(config), std::move(services));
        // The screen is created without a parent; adding it to the layout of the window gives it
        // one, and with that an owner.
        column->addWidget(screen);
        window->resize(width, 820);
        window->show();
    }

    // The hosted workspace sits one level down, inside a KeyedSlot. The result is null while
    // another view is shown.
    RecordedView* recorded() const
    {
        auto* slot = qobject_cast<velk::ui::KeyedSlot*>(screen->view());
        return slot ? dynamic_cast<RecordedView*>(slot->child()) : nullptr;
    }
    // A page is the view itself, without a slot around it, so page() and recorded() do not find
    // each other's views.
    RecordedView* page() const { return dynamic_cast<RecordedView*>(screen->view()); }
    // Valid only while the hosted workspace is showing. The reference is to the current inputs,
    // which the next update overwrites.
    const FamiliarWorkspaceInputs& hosted() const { return *recorded()->hosted; }
    // Counts the requests that reached the fake service, so a test can tell one refresh from two.
    int listReads() const { return int(f.fake.requestsTo("/api/accounts/summary").size()); }
    bool settled() const { return !screen->accounts().loading(); }
    velk::app::VelkWorkspaceScaffold* overview() const
    {
        return qobject_cast<velk::app::VelkWorkspaceScaffold*>(screen->view());
    }
    // Gives null for a missing widget, which the tests also use to show that something is not on
    // the screen.
    template <class Widget> Widget* find(const char* key) const
    {
        return screen->findChild<Widget*>(QString::fromLatin1(key));
    }
    // The accounts view of the overview, with the list loaded.
    void showAccountsView()
    {
        // The list has to fail first. A loaded list would lead straight to the hosted workspace,
        // while a failed one leaves the overview, from which onAccounts() switches to the accounts
        // view.
        scriptList(Json(), 0, 500);
        open();
        QTRY_VERIFY(settled() && overview());
        overview()->options().onAccounts();
        scriptList();
        // Loads the list again, now with good replies. The readiness arrives after the list, so
        // the wait covers both.
        QTest::mouseClick(find<QPushButton>(keys::checkAgain), Qt::LeftButton);
        QTRY_VERIFY(settled() && screen->accounts().readiness());
    }
};

} // namespace

class AccountWorkspaceTest : public QObject {
    Q_OBJECT

    FamiliarFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    // Runs before each data row as well, so replies and stored selections of one row do not reach
    // the next.
    void init() { f.reset(); }

    // Sections that need an approved account fall back to the accounts section. Fund, profile and
    // notifications open without one.
    void destinations_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<VelkSection>("requested");
        QTest::addColumn<VelkSection>("shown");
        QTest::newRow("approved, history") << "approved" << VelkSection::history << VelkSection::history;
        QTest::newRow("none, notifications") << "none" << VelkSection::notifications << VelkSection::notifications;
        QTest::newRow("pending, terminal") << "pending" << VelkSection::terminal << VelkSection::accounts;
        QTest::newRow("none, home") << "none" << VelkSection::home << VelkSection::accounts;
        QTest::newRow("pending, fund") << "pending" << VelkSection::fund << VelkSection::fund;
        QTest::newRow("pending, profile") << "pending" << VelkSection::profile << VelkSection::profile;
    }
    void destinations()
    {
        QFETCH(QString, account);
        QFETCH(VelkSection, requested);
        QFETCH(VelkSection, shown);
        std::optional<VelkAccount> selected;
        // For "none" the selection stays empty, which is a different case from an account that
        // waits for approval.
        if (account != u"none") {
            selected = VelkAccount(QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("S"), QStringLiteral("B"),
                                   account == u"approved");
        }
        QCOMPARE(velk::app::accountWorkspaceDestination(selected, requested), shown);
    }

    void aFreshSignInShowsTheSplashUntilTheListArrives_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<VelkSection>("section");
        QTest::newRow("approved") << "approved" << VelkSection::home;
        QTest::newRow("pending") << "pending" << VelkSection::accounts;
    }
    void aFreshSignInShowsTheSplashUntilTheListArrives()
    {
        QFETCH(QString, status);
        QFETCH(VelkSection, section);
        Screen s(f);
        QVERIFY(s.signIn());
        // The delay of 150 ms leaves time to see the splash. The temporary byte array behind
        // constData() lives until the end of this statement, long enough for listed() to use it.
        s.scriptList(Json::array({listed("acc-1", "5001", "Broker-Live", status.toLatin1().constData())}), 150);
        s.open();
        // Checked before the event loop runs again, so the delayed list cannot have arrived yet.
        QCOMPARE(s.screen->showing(), AccountWorkspace::Showing::splash);
        auto* splash = qobject_cast<velk::ui::VelkStartupSplash*>(s.screen->view());
        QVERIFY(splash);
        QCOMPARE(splash->message(), QStringLiteral("Opening Quenzar Velk…"));
        QTRY_COMPARE(s.screen->showing(), AccountWorkspace::Showing::hosted);
        QTRY_VERIFY(s.settled());
        QCOMPARE(s.hosted().section, section);
        // No route has been opened so far; the first section is the screen's own choice and does
        // not count as one.
        QCOMPARE(s.hosted().routeGeneration, 0);
        QCOMPARE(s.hosted().session, s.auth.session());
    }

    void aFailedListOffersCheckAgainWithTheSkeleton()
    {
        Screen s(f);
        QVERIFY(s.signIn());
        s.scriptList(Json(), 0, 500);
        s.open();
        QTRY_VERIFY(s.settled() && s.overview());
        QCOMPARE(s.overview()->options().title, QStringLiteral("Quenzar Velk"));
        QVERIFY(s.screen->accounts().error());
        QCOMPARE(s.find<QLabel>(keys::verifyText)->text(), *s.screen->accounts().error());
        QVERIFY(s.find<QWidget>(keys::verifyCard));

        // The slower reply keeps the list loading while the skeleton is looked for.
        s.scriptList(Json(), 200);
        QTest::mouseClick(s.find<QPushButton>(keys::checkAgain), Qt::LeftButton);
        QTRY_VERIFY(s.find<velk::ui::ReadViewSkeleton>(keys::skeleton));
        // While there is no catalogue the picker has nothing to offer and must be disabled. If the
        // list has already arrived, the second half of the condition holds instead.
        QVERIFY(!s.screen->picker()->isEnabled() || s.screen->accounts().catalog());
        QTRY_COMPARE(s.screen->showing(), AccountWorkspace::Showing::hosted);
        // One read from opening the screen and one from the button; the failed read is not
        // repeated by itself.
        QCOMPARE(s.listReads(), 2);
    }

    void botRoutesPreselectASuiteBot_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("bot");
        QTest::newRow("tessary") << "/app/bots?bot=tessary" << "tessary";
        QTest::newRow("semi auto") << "/app/bots?bot=orvane-semi-auto" << "orvane-semi-auto";
        // A bot that is not known falls back to the engine's entry, so the suite page still opens.
        QTest::newRow("unknown bot") << "/app/bots?bot=other" << "velk-trade-engine";
    }
    void botRoutesPreselectASuiteBot()
    {
        QFETCH(QString, route);
        QFETCH(QString, bot);
        Screen s(f);
        QVERIFY(s.signIn());
        s.scriptList();
        s.open();
        QTRY_VERIFY(s.settled() && s.screen->showing() == AccountWorkspace::Showing::hosted);
        s.hosted().openRoute(route);
        QCOMPARE(s.screen->showing(), AccountWorkspace::Showing::page);
        QCOMPARE(s.page()->page->kind, AccountPageKind::botSuite);
        QCOMPARE(s.page()->page->initialBot, bot);
        QCOMPARE(s.page()->page->account.id(), QStringLiteral("acc-1"));
        // The route counts as one opening, although it sets both the page and the bot.
        QCOMPARE(s.screen->openCount(), 1);
        // Back clears the page and refreshes the list.
        s.page()->page->onBack();
        QCOMPARE(s.screen->showing(), AccountWorkspace::Showing::hosted);
        // The refresh starts with onBack but its request arrives later, hence the wait. The first
        // read came from opening the screen.
        QTRY_COMPARE(s.listReads(), 2);
    }

    void routesOfTheHostedWorkspace()
    {
        Screen s(f);
        QVERIFY(s.signIn());
        s.scriptList();
        s.open();
        QTRY_VERIFY(s.settled() && s.screen->showing() == AccountWorkspace::Showing::hosted);
        // Kept to prove further down that the same view is updated and not replaced.
        RecordedView* hosted = s.recorded();
        // A copy, because each update of the hosted view overwrites the inputs that hold the
        // callback.
        const auto open = s.hosted().openRoute;

        // An unknown path changes nothing.
        open(QStringLiteral("/app/elsewhere"));
        QCOMPARE(s.screen->openCount(), 0);
        // The same section twice raises the start index twice, in the same host.
        open(QStringLiteral("/app/notifications"));
        QCOMPARE(s.hosted().section, VelkSection::notifications);
        // The number rises with each opened route, even when the section stays the same. The
        // hosted workspace can thus tell a repeated request from a plain update.
        QCOMPARE(s.hosted().routeGeneration, 1);
        open(QStringLiteral("/app/notifications"));
        QCOMPARE(s.hosted().routeGeneration, 2);
        QCOMPARE(s.recorded(), hosted);
        // The shell's own path changes are remembered without a rebuild.
        const int updates = hosted->updates;
        // The query after the path plays no part in finding the section.
        s.hosted().onPathChanged(QStringLiteral("/app/history?tab=1"));
        QCOMPARE(hosted->updates, updates);
        QCOMPARE(s.screen->section(), VelkSection::history);
        // A section chosen in a page frame ends in the route opener.
        s.screen->_openSection(VelkSection::trade);
        // Trade has no section of its own in the hosted workspace here: it opens the suite page.
        // Analytics, opened next from that page, leads back to the hosted workspace.
        QCOMPARE(s.page()->page->kind, AccountPageKind::botSuite);
        s.screen->_openSection(VelkSection::analytics);
        QCOMPARE(s.hosted().section, VelkSection::analytics);

        // While the list loads only the MT5 connection of an approved
        // selection goes through.
        s.scriptList(Json(), 300);
        // The delay of 300 ms covers the calls that follow; they run one after another without
        // returning to the event loop.
        s.screen->accounts().refresh();
        QVERIFY(s.screen->accounts().loading());
        const int count = s.screen->openCount();
        open(QStringLiteral("/app/notifications"));
        open(QStringLiteral("/app/setup"));
        // Both routes were dropped, not queued: the count does not move for either of them.
        QCOMPARE(s.screen->openCount(), count);
        open(QStringLiteral("/app/automation"));
        QCOMPARE(s.screen->openCount(), count + 1);
        // The path says automation, but the section it leads to is the connection.
        QCOMPARE(s.screen->section(), VelkSection::connection);
        // Lets the pending reply arrive before the Screen and its controller are destroyed.
        QTRY_VERIFY(s.settled());
    }

    void anAccountRouteWithoutAnApprovedSelectionRefreshesOnce()
    {
        Screen s(f);
        QVERIFY(s.signIn());
        s.scriptList(Json::array({listed("acc-3", "8003", "Y", "pending")}));
        s.open();
        QTRY_VERIFY(s.settled() && s.screen->showing() == AccountWorkspace::Showing::hosted);
        QCOMPARE(s.listReads(), 1);
        // Set-up needs an approved account. The list may be out of date, so the route first reads
        // it again and is resolved when the answer is in.
        s.hosted().openRoute(QStringLiteral("/app/setup"));
        QTRY_COMPARE(s.screen->openCount(), 1);
        QCOMPARE(s.listReads(), 2);
        QVERIFY(!s.screen->setupAccount());
        // The account is still pending after the refresh, so the route ends in the accounts
        // section and no account is set up.
        QCOMPARE(s.hosted().section, VelkSection::accounts);
        // Leaves time for a further read to show up. Without this pause a loop of refreshes could
        // go unnoticed.
        QTest::qWait(50);
        QCOMPARE(s.listReads(), 2);
    }

    // Each pair of rows lies on either side of a limit: from 80 the login fits, from 160 the
    // broker as well.
    void thePickerShowsWhatItsWidthHolds_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<AccountPicker::Look>("look");
        QTest::addColumn<QString>("line");
        QTest::newRow("79") << 79 << AccountPicker::Look::icon << QString();
        QTest::newRow("80") << 80 << AccountPicker::Look::login << QStringLiteral("5001");
        QTest::newRow("159") << 159 << AccountPicker::Look::login << QStringLiteral("5001");
        QTest::newRow("160") << 160 << AccountPicker::Look::full << QStringLiteral("Lirunex · 5001");
    }
    void thePickerShowsWhatItsWidthHolds()
    {
        QFETCH(int, width);
        QFETCH(AccountPicker::Look, look);
        QFETCH(QString, line);
        const VelkAccount account(QStringLiteral("acc-1"), QStringLiteral("5001"), QStringLiteral("S"),
                                  QStringLiteral("Lirunex"), true);
        // -1 is not a valid index, so the later comparison with 0 proves that the callback ran.
        int chosen = -1;
        AccountPicker picker(account.broker(), account.login(), {account}, [&](int index) { chosen = index; });
        picker.resize(width, 40);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QCOMPARE(picker.look(), look);
        QCOMPARE(picker.line(), line);
        QCOMPARE(picker.toolTip(), QStringLiteral("Choose trading account"));
        picker.menu()->actions().first()->trigger();
        QCOMPARE(chosen, 0);
        // The menu entry shows broker and login at every tested width, even when the button is
        // down to its icon.
        QCOMPARE(picker.menu()->actions().first()->text(), QStringLiteral("Lirunex · 5001"));
    }

    void theAccountsViewShowsTheChecksAndContinuesToTheSecondAccount()
    {
        Screen s(f);
        QVERIFY(s.signIn());
        s.showAccountsView();
        QCOMPARE(s.screen->showing(), AccountWorkspace::Showing::overview);
        QCOMPARE(s.overview()->options().title, QStringLiteral("Your accounts"));
        QCOMPARE(s.overview()->options().section, VelkSection::accounts);
        QCOMPARE(s.find<QLabel>(keys::pill)->text(), QStringLiteral("Existing setup verified · paused"));
        QVERIFY(s.find<QWidget>(keys::statusCard));
        QVERIFY(!s.find<QWidget>(keys::balanceArea));
        // Both sections open at first in the accounts view.
        QVERIFY(s.find<QPushButton>(keys::suiteToggle)->isChecked());
        QVERIFY(s.find<QPushButton>(keys::checksToggle)->isChecked());
        // Closes a section by hand and then refreshes: the rebuilt view must keep the user's
        // choice and not return to its opening state.
        QTest::mouseClick(s.find<QPushButton>(keys::suiteToggle), Qt::LeftButton);
        s.screen->accounts().refresh();
        QTRY_VERIFY(s.settled());
        QVERIFY(!s.find<QPushButton>(keys::suiteToggle)->isChecked());

        QTest::mouseClick(s.find<QPushButton>(keys::continueCheck), Qt::LeftButton);
        QTRY_VERIFY(s.settled() && s.screen->accounts().selected() == 1);
        // The step to acc-2 has been taken, so the button is gone, although acc-3 still follows in
        // the list.
        QVERIFY(!s.find<QPushButton>(keys::continueCheck));
        // The second account's readiness does not match the scripted one.
        QVERIFY(s.find<QWidget>(keys::verifyCard));
    }

    // The tessary entry has a page of its own and leaves the preselected bot at the engine. The
    // route with bot=tessary in the test above behaves differently: it opens the suite page with
    // that bot chosen.
    void aSuiteEntryOpensItsPage_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<AccountPageKind>("kind");
        QTest::addColumn<QString>("bot");
        QTest::newRow("tessary") << "tessary" << AccountPageKind::tessary << "velk-trade-engine";
        QTest::newRow("quick scalp") << "orvane-quick-scalp" << AccountPageKind::botSuite << "orvane-quick-scalp";
    }
    void aSuiteEntryOpensItsPage()
    {
        QFETCH(QString, entry);
        QFETCH(AccountPageKind, kind);
        QFETCH(QString, bot);
        Screen s(f);
        QVERIFY(s.signIn());
        s.showAccountsView();
        // The object name of an entry is the shared prefix followed by the bot's id.
        auto* button = s.screen->findChild<QToolButton*>(QString::fromLatin1(keys::suiteEntryPrefix) + entry);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(s.page()->page->kind, kind);
        QCOMPARE(s.screen->initialBot(), bot);
    }

    void selectingAnotherAccountKeepsItsStoreWithoutItsChannel()
    {
        Screen s(f);
        QVERIFY(s.signIn());
        s.scriptList();
        // Comes after scriptList(), which clears the replies scripted before it.
        f.scriptBilling({QStringLiteral("acc-1"), QStringLiteral("acc-2")});
        s.open();
        QTRY_VERIFY(s.settled() && s.screen->showing() == AccountWorkspace::Showing::hosted);
        const std::shared_ptr<FamiliarStore> first = awaitTask(s.hosted().openStore());
        // Login and server are those of acc-1. With the command channel reported as enabled, the
        // store sets up its command hub, which the next check needs.
        first->api().observeTradingExecution(Json{{"serverTime", f.clock->nowMillis()},
                                                  {"manual", {{"commandChannel", true}, {"enabled", true}}},
                                                  {"login", "5001"},
                                                  {"server", "Broker-Live"}});
        QVERIFY(first->api().commandHub());

        // The hosted workspace's account switch goes through the store.
        first->setAccount(QStringLiteral("acc-2"));
        // The hub is gone at once, before the screen has finished the switch, so no command
        // channel stays open for an account that is no longer selected.
        QVERIFY(!first->api().commandHub());
        QTRY_VERIFY(s.settled() && s.screen->accounts().selected() == 1);
        QCOMPARE(s.hosted().account->id(), QStringLiteral("acc-2"));
        const std::shared_ptr<FamiliarStore> second = awaitTask(s.hosted().openStore());
        QVERIFY(second != first);
        QCOMPARE(s.screen->stores().futureKeys().size(), 2);
        // Leaving an account keeps its store; only its channel closes. The store goes when the
        // account leaves the list, as the next step shows.
        QVERIFY(!first->disposed());

        // Gone from the list: its store goes.
        s.scriptList(Json::array({listed("acc-2", "7002", "Broker-Demo", "approved")}));
        s.screen->accounts().refresh();
        QTRY_VERIFY(s.settled());
        // The list is settled before the store is disposed of, so this needs a wait of its own.
        QTRY_VERIFY(first->disposed());
        QVERIFY(!second->disposed());
        QCOMPARE(s.screen->stores().futureKeys().size(), 1);
    }

    void storesAskTheScreenAndTheCurrentSession()
    {
        Screen s(f);
        QVERIFY(s.signIn());
        s.scriptList();
        f.scriptBilling({QStringLiteral("acc-1")});
        s.open();
        QTRY_VERIFY(s.settled() && s.screen->showing() == AccountWorkspace::Showing::hosted);
        // Copied so that it can still be called after the screen is deleted further down.
        const auto openStore = s.hosted().openStore;
        const std::shared_ptr<FamiliarStore> earlier = awaitTask(openStore());

        // A renewed sign-in: the earlier store's end of session is not this one's.
        const auto before = s.auth.session();
        awaitTask(s.auth.revalidate());
        // The renewed sign-in must yield another session object; otherwise the two stores below
        // would share one and the test would prove nothing.
        QVERIFY(s.auth.session() && s.auth.session() != before);
        QTRY_VERIFY(s.settled());
        QCOMPARE(s.hosted().session, s.auth.session());
        // The earlier store belongs to a session that has been replaced, so clearing it must leave
        // the user signed in.
        awaitTask(earlier->clearSession());
        QCOMPARE(s.auth.stage(), AuthStage::verified);

        const std::shared_ptr<FamiliarStore> current = awaitTask(s.hosted().openStore());
        QVERIFY(current != earlier);

        // Deletes the screen while the copied callback lives on. The callback has to notice this
        // and fail with a message instead of using the deleted widget.
        delete s.screen.data();
        const auto failure = velk::testing::failureOf<AuthFailure>(openStore());
        QVERIFY(failure);
        QCOMPARE(failure->error(), QStringLiteral("Reopen your signed-in workspace."));
        // The failure comes from the callback itself and not from a service reply, so it carries
        // no HTTP status.
        QCOMPARE(failure->status(), 0);

        // The current session's store still ends it.
        awaitTask(current->clearSession());
        QCOMPARE(s.auth.stage(), AuthStage::signedOut);
    }
};

VELK_TEST_MAIN(AccountWorkspaceTest)

#include "test_account_workspace.moc"
