/*
 * Opens a chart terminal that has been handed a historical setup, over the real store and a
 * loopback service, and checks what it draws and how it is left. The first test goes through a
 * navigator: opening adds a second level, the return button takes it off again and hands the live
 * terminal's title and path to the home page's navigation. The other test puts the page straight
 * into a themed window and saves a light and a dark picture. One fixture serves the whole run and
 * is reset and signed in again before each test.
 */
#include "workspace/ui/terminal_page/setup_terminal_page.h"
#include "tests/support/await_task.h"
#include "tests/support/historical_setup.h"
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/bots/strategy/historical_setup_canvas.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/terminal_page/terminal_page.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using velk::Json;
namespace ui = velk::ui;

// The historical setup page over the real store and the loopback service.
class TestSetupTerminalPage : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        f.reset();
        f.signIn(QStringLiteral("acc-1"));
    }

    // The body is the chart terminal given the setup: it draws the trade,
    // asks the service for nothing, and "Return to live" leaves for the live
    // terminal.
    void theTerminalShowsTheSetupAndReturnsToLive()
    {
        QWidget window;
        auto* navigator = new ui::Navigator(&window);
        // Without animations the depth and the top page can be compared straight after a push or a
        // click.
        navigator->setAnimationsEnabled(false);
        auto* home = new QWidget;
        QStringList handed;
        // It hangs on `home`, the widget the terminal is opened from, so the request to go live
        // ends up in `handed` as title, space and path.
        new ui::WorkspaceNavigation(home, [&handed](const QString& title, const QString& path) {
            handed << title + QStringLiteral(" ") + path;
        });
        navigator->setHome(home);
        window.resize(900, 640);
        navigator->resize(900, 640);
        window.show();
        const Json setup = velk::testing::historicalSetup(60, 20, 30);
        // Counted after the sign-in, so that its requests do not look like the terminal's.
        const int requestsBefore = f.fake.requestCount();
        // The task stays open while the page is shown. It is awaited at the end, once the page has
        // been left.
        auto opening = ui::openSetupTerminal(home, *f.store, setup);
        QCOMPARE(navigator->depth(), 2);
        auto* page = qobject_cast<ui::SetupTerminalPage*>(navigator->top()->page());
        QVERIFY(page);
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("pageTitle"))->text(),
                 QStringLiteral("Terminal \u00b7 historical setup"));
        ui::chart_terminal::TerminalPage* terminal = page->terminal();
        QVERIFY(terminal && terminal->isVisibleTo(page));
        QCOMPARE(terminal->state().inputs().setupTrade, std::optional<Json>(setup));
        QVERIFY(terminal->state().inputs().active);
        QTRY_VERIFY(page->canvas() && page->canvas()->isVisible());
        QCOMPARE(page->canvas()->dark(), f.store->dark());
        QVERIFY(terminal->isAncestorOf(page->canvas()));
        // A request sent late would slip past an immediate comparison, so the loopback service
        // gets 200 ms to see one.
        QTest::qWait(200);
        QCOMPARE(f.fake.requestCount(), requestsBefore);

        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("returnToLive")), Qt::LeftButton);
        QCOMPARE(navigator->depth(), 1);
        QCOMPARE(handed, QStringList{QStringLiteral("Terminal /app/terminal")});
        velk::testing::awaitTask(std::move(opening));
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screenshots()
    {
        QFETCH(bool, dark);
        QWidget window;
        ui::applyVelkTheme(&window, ui::velkTheme(dark, true));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        Json setup = velk::testing::historicalSetup(160, 90, 104);
        // The stop at 2368.0 and the target at 2392.5 both lie inside the focus of 2355 to 2400
        // set below, so all three trade lines fit in the picture.
        setup["trade"] = Json{{"entry", 2376.4}, {"stop", 2368.0}, {"target", 2392.5}};
        setup["focus"]["low"] = 2355;
        setup["focus"]["high"] = 2400;
        // The canvas takes its colours from the store and the window from its own theme, so both
        // have to be set to the row's value.
        if (f.store->dark() != dark) {
            f.store->toggleTheme();
        }
        auto* page = new ui::SetupTerminalPage(*f.store, setup, [] {});
        layout->addWidget(page);
        window.resize(1100, 680);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The click below aims at a fixed pixel, so the chart must have finished moving to its
        // focus first.
        QTRY_VERIFY(page->canvas() && !page->canvas()->focusPending());
        QCOMPARE(page->canvas()->dark(), dark);
        QTest::mouseClick(page->canvas()->chart(), Qt::LeftButton, {}, QPoint(520, 220));
        velk::testing::saveScreenshot(window.grab().toImage(),
                                      dark ? QStringLiteral("setup_terminal_dark") : QStringLiteral("setup_terminal_light"));
    }
};

VELK_TEST_MAIN(TestSetupTerminalPage)
#include "test_setup_terminal_page.moc"
