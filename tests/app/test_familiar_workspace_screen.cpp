#include "app/familiar/familiar_store_lease.h"
#include "app/familiar_ui/familiar_workspace.h"
#include "app/familiar_ui/selected_bot_panel.h"
#include "app/familiar_ui/workspace_onboarding.h"
#include "app/workspace_page_table.h"
#include "tests/app/familiar/familiar_fixture.h"
#include "tests/app/familiar_ui/tessary_controls_fixture.h"
#include "tests/support/screenshots.h"
#include "tests/support/tessary_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/ui/desktop/desktop_header.h"
#include "workspace/ui/desktop/original_velk_shell.h"
#include "workspace/ui/notifications/member_notifications_page.h"
#include "workspace/ui/shell/workspace_pages.h"
#include "workspace/ui/smart_calendar_page/smart_calendar_page.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QThreadPool>
#include <QtTest>

#include <memory>

using velk::Json;
using velk::app::FamiliarStore;
using velk::app::FamiliarStoreFuture;
using velk::app::FamiliarWorkspace;
using velk::testing::awaitTask;
using velk::testing::FamiliarFixture;
using velk::testing::ScriptedReply;

// The hosted classic workspace where the program puts it: a window of the
// desktop's size under the program's table of pages. Checks that the bot
// panel lands in the shell's header and the set-up path fills the window,
// and leaves a picture of each in VELK_SCREENSHOT_DIR when that is set. With
// VELK_SCREEN_HOLD_MS the window stays up that long, to be driven and
// captured from outside on a real display.
class TestFamiliarWorkspaceScreen : public QObject {
    Q_OBJECT

    FamiliarFixture f;
    std::unique_ptr<velk::app::FamiliarStoreLease> lease;
    std::unique_ptr<velk::platform::AppLifecycle> lifecycle;
    std::unique_ptr<QWidget> window;
    FamiliarWorkspace* host = nullptr;
    // The account's bots and Tessary status, as the service keeps them.
    std::unique_ptr<velk::testing::TessaryService> tessary;
    // The account app's Tessary controls over its own transport.
    std::unique_ptr<velk::testing::TessaryControls> controls;

    // The Tessary service's account: connected (the shell) or still being
    // set up (the set-up path, connecting MT5).
    void scriptAccount(bool connected)
    {
        f.fake.clearReplies();
        Json row{{"id", velk::testing::TessaryEvidence::accountId},
                 {"login", velk::testing::TessaryEvidence::login},
                 {"server", velk::testing::TessaryEvidence::server},
                 {"broker", "Velk Markets"}};
        if (connected) {
            row["connected"] = true;
        }
        f.fake.on("GET", "/api/billing",
                  ScriptedReply::json(200, velk::models::encodeJson(Json{{"accounts", Json::array({row})}})));
        f.fake.on("GET", "/api/accounts/setup",
                  ScriptedReply::json(200, R"({"journey":{"state":"working","pollAfter":30,)"
                                           R"("title":"Connecting MT5","detail":"Your MT5 account is being connected."}})"));
        tessary = std::make_unique<velk::testing::TessaryService>(f.fake, *f.clock);
        // The workspace's bot read lists the account's suite with Tessary selected.
        tessary->shape = [](velk::testing::TessaryEvidence& evidence) {
            evidence.bots["suites"] = Json::array({Json{{"accountId", velk::testing::TessaryEvidence::accountId},
                                                        {"selected", "tessary"},
                                                        {"connected", true},
                                                        {"mode", "paused"}}});
        };
        tessary->install();
    }

    void open()
    {
        const std::shared_ptr<const velk::app::AuthSession> session = f.session(QStringLiteral("Dana Trader"));
        const velk::app::VelkAccount account = velk::testing::TessaryControls::account();
        auto factory = [this, account, session] {
            return velk::app::createFamiliarStore(account, [] { return true; }, {}, session, {}, f.services());
        };
        velk::app::FamiliarWorkspaceInputs inputs;
        inputs.session = session;
        inputs.account = account;
        inputs.catalog = velk::app::AccountCatalog(FamiliarFixture::memberId, {account});
        inputs.isCurrent = [] { return true; };
        controls = std::make_unique<velk::testing::TessaryControls>(f);
        inputs.tessaryApi = controls->api.get();
        inputs.store = awaitTask(FamiliarStoreFuture::wait(
            lease->acquire(account.id(), account.login() + QLatin1Char('|') + account.server(), factory, session)));
        // The program's one route stack, on which pages opened from the set-up
        // path come in front.
        auto* routes = new velk::ui::Navigator(window.get());
        window->layout()->addWidget(routes);
        host = new FamiliarWorkspace(std::move(inputs), {.store = f.services(), .lifecycle = lifecycle.get()});
        routes->setHome(host);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(200);
    }

    void hold()
    {
        if (const int ms = qEnvironmentVariableIntValue("VELK_SCREEN_HOLD_MS"); ms > 0) {
            QTest::qWait(ms);
        }
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    void init()
    {
        f.reset();
        lease = std::make_unique<velk::app::FamiliarStoreLease>(*f.velkClock);
        lifecycle = std::make_unique<velk::platform::AppLifecycle>();
        window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Quenzar Velk"));
        window->resize(1440, 900);
        auto* pages = new velk::ui::WorkspacePages(window.get());
        velk::app::installWorkspacePageBuilders(*pages, lifecycle.get());
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
    }

    void cleanup()
    {
        window.reset();
        host = nullptr;
        lease->dispose();
        QTest::qWait(10);
        lease.reset();
        // Reads of the control API that the closed views started end before it goes.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(100);
        QThreadPool::globalInstance()->waitForDone();
        tessary.reset();
        controls.reset();
    }

    void shellWithBotPanel()
    {
        scriptAccount(true);
        open();
        QVERIFY(host->shell());
        velk::app::SelectedBotPanel* panel = host->sidePanel();
        QVERIFY(panel);
        QTRY_VERIFY(panel->isVisible());
        // In the header across the top of the shell, inside the window.
        const QRect placed(panel->mapTo(window.get(), QPoint(0, 0)), panel->size());
        QVERIFY(window->rect().contains(placed));
        QVERIFY(placed.top() < 80);
        QVERIFY(qobject_cast<velk::ui::DesktopTopStrip*>(host->shell()->header()));
        QVERIFY(host->shell()->header()->isAncestorOf(panel));
        velk::testing::saveScreenshot(window->grab().toImage(), QStringLiteral("familiar-shell"));
        hold();
    }

    void setupPath()
    {
        scriptAccount(false);
        open();
        QVERIFY(host->setupPath());
        QVERIFY(!host->shell());
        QTRY_VERIFY(host->setupPath()->isVisible());
        QCOMPARE(host->setupPath()->size(), window->size());
        velk::testing::saveScreenshot(window->grab().toImage(), QStringLiteral("familiar-setup-path"));
        hold();
    }

    // The hosted shell's inbox is the program's: a feed notice opens its post
    // over the workspace rather than an account page.
    void aFeedNoticeOpensItsPost()
    {
        scriptAccount(true);
        open();
        QVERIFY(host->shell());
        host->shell()->model()._openDesktop(QStringLiteral("Notifications"), QStringLiteral("/app/notifications"));
        velk::ui::MemberNotificationsPage* inbox = nullptr;
        QTRY_VERIFY((inbox = qobject_cast<velk::ui::MemberNotificationsPage*>(host->shell()->extraPage())));
        const QString before = host->shell()->model().shownPath();
        inbox->openItem(Json{{"id", "n-1"}, {"kind", "social"}, {"data", Json{{"social", "like"}, {"post", "post-7"}}}});
        QTRY_VERIFY(window->findChild<QWidget*>(QStringLiteral("feed-post-page")));
        QCOMPARE(host->shell()->model().shownPath(), before);
    }

    // Opened while dark is on, the inbox is dark behind its cards, as it is
    // after a switch with the page open.
    void theInboxOpenedInDarkIsDark()
    {
        scriptAccount(true);
        open();
        QVERIFY(host->shell());
        host->store()->toggleTheme();
        QTRY_VERIFY(velk::ui::themeOf(host->shell()).dark);
        host->shell()->model()._openDesktop(QStringLiteral("Notifications"), QStringLiteral("/app/notifications"));
        velk::ui::MemberNotificationsPage* inbox = nullptr;
        QTRY_VERIFY((inbox = qobject_cast<velk::ui::MemberNotificationsPage*>(host->shell()->extraPage())));
        QTRY_VERIFY(inbox->isVisible());
        QTest::qWait(100);
        const QImage shot = window->grab().toImage();
        QWidget* list = inbox->list()->viewport();
        // Below the last card, where only the page's ground shows.
        const QPoint ground = list->mapTo(window.get(), QPoint(list->width() / 2, list->height() - 4));
        const QColor seen = shot.pixelColor(ground);
        QVERIFY2(qGray(seen.rgb()) < 90, qPrintable(seen.name()));
    }

    // A news alert's link opens the program's calendar with its release on
    // top; the shell's own calendar page has none.
    void calendarLinkFocusesItsRelease()
    {
        scriptAccount(true);
        open();
        QVERIFY(host->shell());
        std::unique_ptr<QObject> linked(host->extraPage(host->shell(), QStringLiteral("/app/smart-calendar?event=ev%2D7&day=2")));
        auto* calendar = qobject_cast<velk::ui::SmartCalendarPage*>(linked.get());
        QVERIFY(calendar);
        QCOMPARE(calendar->eventId(), std::optional<QString>(QStringLiteral("ev-7")));
        QVERIFY(calendar->embedded());
        std::unique_ptr<QObject> plain(host->extraPage(host->shell(), QStringLiteral("/app/smart-calendar")));
        QCOMPARE(qobject_cast<velk::ui::SmartCalendarPage*>(plain.get())->eventId(), std::nullopt);
    }
};

VELK_TEST_MAIN(TestFamiliarWorkspaceScreen)

#include "test_familiar_workspace_screen.moc"
