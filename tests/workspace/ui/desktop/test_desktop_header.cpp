/*
 * Drives the desktop's top strip inside a real window, using the fixture's shell model and manual
 * clock. Each test builds a strip into the shell's place, resizes the window to choose a layout,
 * then finds controls by object name, where a missing control means the header chose not to show
 * it. State runs both ways: shell selections change the title and buttons, and clicks on the
 * buttons change the shell or raise the two counters. The strip has to be built before setWidth,
 * which waits for its header to take the new width. The clock and side panel get tests of their
 * own for timers and ownership.
 */
#include "tests/workspace/ui/desktop/desktop_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/bots/suite/bot_power_switch.h"
#include "workspace/ui/chrome/window_title_bar.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/desktop/desktop_header.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace velk;
using namespace velk::ui;

namespace {

// 2026-01-01 17:30:50 UTC.
constexpr qint64 evening = 1'767'225'600'000 + (17 * 3600 + 30 * 60 + 50) * 1000LL;

// QtTest runs init and cleanup around every data row, so each row starts with a new store, shell
// and window and with both counters at zero.
class TestDesktopHeader : public QObject {
    Q_OBJECT

    testing::DesktopFixture d;
    int menus = 0;
    int jumps = 0;
    // Guarded because the panel may die with the window: the pointer then turns null, which lets
    // tests check that the panel survived and lets cleanup delete it without a double free.
    QPointer<QLabel> sidePanel;

    // Puts the panel into the shell's inputs before the bar is built, so the header starts out
    // with it. The inputs are copied, changed and handed back whole, which keeps the other fields
    // as they were.
    DesktopTopStrip* strip(bool withPanel = false)
    {
        if (withPanel) {
            sidePanel = new QLabel(QStringLiteral("Bot panel"));
            workspace::ShellInputs inputs = d.shell->inputs();
            inputs.sidePanel = sidePanel.data();
            d.shell->updateInputs(inputs);
        }
        // Filled by position: the search reaches the first callback and the brand the second, so
        // swapping them would cross the two counters.
        DesktopHeaderActions actions{[this] { ++jumps; }, [this] { ++menus; }};
        DesktopHeaderServices services{nullptr, d.f.clock.get(), d.f.clock.get()};
        auto* bar = topBar(*d.shell, actions, services, d.shellPlace);
        d.shellPlace->layout()->addWidget(bar);
        // The stretch takes the height left under the bar. The cast relies on the fixture giving
        // the shell's place a QVBoxLayout.
        static_cast<QVBoxLayout*>(d.shellPlace->layout())->addStretch(1);
        return bar;
    }

    // The fixture's layouts have no margins, so the header ends up exactly as wide as the window.
    // Layout may settle only after events are processed, hence the retrying comparison.
    void setWidth(DesktopTopStrip* bar, int width)
    {
        d.window->resize(width, 700);
        QTRY_COMPARE(bar->header()->width(), width);
    }

    // Gives null both when no child has that name and when the child is of another type. Tests
    // that only ask whether a control is shown use the plain QWidget default.
    template <class T = QWidget>
    static T* control(DesktopTopStrip* bar, const char* key)
    {
        return bar->findChild<T*>(QLatin1String(key));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(d.start()); }
    void init()
    {
        d.reset();
        menus = jumps = 0;
        QVERIFY(d.show());
    }
    void cleanup()
    {
        d.cleanup();
        // Runs after the window is gone. A panel that was still inside the window is already
        // deleted and the pointer is null, which delete ignores; one that the header gave back has
        // to be freed here.
        delete sidePanel.data();
    }

    void showsWhatTheWidthAllows_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("withPanel");
        QTest::addColumn<bool>("name");
        QTest::addColumn<bool>("wideSearch");
        QTest::addColumn<bool>("clock");
        QTest::addColumn<bool>("labelledTerminal");
        // The rows sit on both sides of the limits. Alone, the search narrows between 860 and 859
        // while the name still shows. With a panel the order turns round: at 999 the name is gone
        // but the search is still wide. The panel also costs the clock and the terminal's label at
        // 1100, and both are back at 1440.
        QTest::newRow("1100 alone") << 1100 << false << true << true << true << true;
        QTest::newRow("1100 with panel") << 1100 << true << true << true << false << false;
        QTest::newRow("900 alone") << 900 << false << true << true << false << false;
        QTest::newRow("860") << 860 << false << true << true << false << false;
        QTest::newRow("859") << 859 << false << true << false << false << false;
        QTest::newRow("759") << 759 << false << false << false << false << false;
        QTest::newRow("999 with panel") << 999 << true << false << true << false << false;
        QTest::newRow("1440 with panel") << 1440 << true << true << true << true << true;
    }

    void showsWhatTheWidthAllows()
    {
        QFETCH(int, width);
        QFETCH(bool, withPanel);
        QFETCH(bool, name);
        QFETCH(bool, wideSearch);
        QFETCH(bool, clock);
        QFETCH(bool, labelledTerminal);
        DesktopTopStrip* bar = strip(withPanel);
        setWidth(bar, width);
        QCOMPARE(bar->objectName(), QStringLiteral("desktop-top-strip"));
        QCOMPARE(bar->height(), 40);

        auto* brand = bar->findChild<WindowBrand*>();
        QVERIFY(brand);
        QCOMPARE(brand->toolTip(), QStringLiteral("Quenzar menu \u00b7 notifications and features"));
        // The name is not looked up directly: a brand without it needs no more than the logo and
        // two gaps, so a wider size hint means the name is there.
        QCOMPARE(brand->sizeHint().width() > WindowBrand::logoSize + 2 * WindowBrand::gap, name);
        auto* search = control<HeaderSearch>(bar, "desktop-search");
        QVERIFY(search);
        QCOMPARE(search->wide(), wideSearch);
        QVERIFY(search->width() <= HeaderSearch::maxWidth);
        QCOMPARE(search->toolTip(), QStringLiteral("Search every screen \u00b7 Cmd K"));
        QCOMPARE(control(bar, "desktop-clock") != nullptr, clock);

        QWidget* terminal = control(bar, "desktop-open-terminal");
        QVERIFY(terminal);
        // The same object name stands for two widget types: a push button with its label when
        // there is room, otherwise a tool button that keeps the words in its tooltip.
        if (labelledTerminal) {
            QCOMPARE(qobject_cast<QPushButton*>(terminal)->text(), QStringLiteral("Open Terminal"));
            QCOMPARE(terminal->height(), 30);
        } else {
            QVERIFY(qobject_cast<QToolButton*>(terminal));
            QCOMPARE(terminal->toolTip(), QStringLiteral("Open Terminal"));
        }

        auto* title = control<ElidedText>(bar, "desktop-title");
        QCOMPARE(title->text(), QStringLiteral("Dashboard"));
        // The title may take 26% of the width, rounded down: at 859 that is 223.34, so 223.
        QCOMPARE(title->maximumWidth(), int(width * 0.26));
        // Clicks on the title pass through to whatever lies beneath it.
        QVERIFY(title->testAttribute(Qt::WA_TransparentForMouseEvents));

        auto* density = control<BotPowerSwitchDensity>(bar, "desktop-bot-power");
        QCOMPARE(density != nullptr, withPanel);
        if (withPanel) {
            QCOMPARE(density->child(), sidePanel.data());
            QVERIFY(BotPowerSwitchDensity::slim(sidePanel));
        }
    }

    // A visited section brings the back button, even when the path leads home again, while the
    // feed page opened from home does not. The terminal button hides on the terminal itself but
    // returns when a page covers it.
    void controlsFollowTheShell_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("back");
        QTest::addColumn<bool>("terminal");
        QTest::newRow("home") << "home" << "Dashboard" << false << true;
        QTest::newRow("history") << "history" << "History" << true << true;
        QTest::newRow("feed page") << "feed" << "Quenzar Feed" << false << true;
        QTest::newRow("terminal") << "terminal" << "Terminal" << true << false;
        QTest::newRow("page over terminal") << "over terminal" << "Notifications" << true << true;
        QTest::newRow("home again") << "home again" << "Dashboard" << true << true;
    }

    void controlsFollowTheShell()
    {
        QFETCH(QString, place);
        QFETCH(QString, title);
        QFETCH(bool, back);
        QFETCH(bool, terminal);
        d.f.signIn();
        DesktopTopStrip* bar = strip();
        setWidth(bar, 1200);
        if (place == QLatin1String("history"))
            d.shell->_select(2);
        if (place == QLatin1String("feed"))
            d.shell->_openFeed();
        // Matches both "terminal" and "over terminal", so the second row has the terminal selected
        // before its page opens on top.
        if (place.contains(QLatin1String("terminal")))
            d.shell->_select(5);
        if (place == QLatin1String("over terminal"))
            d.shell->_openDesktop(QStringLiteral("Notifications"), QStringLiteral("/app/notifications"));
        if (place == QLatin1String("home again")) {
            d.shell->_select(3);
            d.shell->_select(0);
        }
        QCOMPARE(control<ElidedText>(bar, "desktop-title")->text(), title);
        QCOMPARE(control(bar, "desktop-back") != nullptr, back);
        QCOMPARE(control(bar, "desktop-open-terminal") != nullptr, terminal);
    }

    // One continuous walk in which each step needs the one before: the notifications page opens,
    // the terminal replaces it, and back restores the page. Buttons are looked up again before
    // each click, since the header's set of controls changes with the shell.
    void controlsCallTheShell()
    {
        DesktopTopStrip* bar = strip();
        setWidth(bar, 1200);
        auto* brand = bar->findChild<WindowBrand*>();
        QTest::mouseClick(brand, Qt::LeftButton, {}, brand->rect().center());
        QCOMPARE(menus, 1);
        auto* search = control(bar, "desktop-search");
        // Clicks four pixels from the right edge, so the whole width of the field has to respond,
        // not just its text.
        QTest::mouseClick(search, Qt::LeftButton, {}, QPoint(search->width() - 4, search->height() / 2));
        QCOMPARE(jumps, 1);

        control<QAbstractButton>(bar, "desktop-notifications")->click();
        QCOMPARE(d.shell->extraPath(), std::optional<QString>(QStringLiteral("/app/notifications")));
        QCOMPARE(d.shell->extraTitle(), QStringLiteral("Notifications"));
        control<QAbstractButton>(bar, "desktop-open-terminal")->click();
        QCOMPARE(d.shell->currentSection(), 5);
        QCOMPARE(d.shell->extraPath(), std::nullopt);
        control<QAbstractButton>(bar, "desktop-back")->click();
        QCOMPARE(d.shell->extraPath(), std::optional<QString>(QStringLiteral("/app/notifications")));
        QTRY_COMPARE(control<ElidedText>(bar, "desktop-title")->text(), QStringLiteral("Notifications"));
    }

    void notificationsShowTheUnreadCount_data()
    {
        QTest::addColumn<bool>("withScope");
        QTest::addColumn<int>("unread");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("tooltip");
        // Five updates are unread in this row, yet without a scope above the header the bell stays
        // plain.
        QTest::newRow("no activity") << false << 5 << "" << "Notifications";
        QTest::newRow("none unread") << true << 0 << "" << "Notifications";
        QTest::newRow("three") << true << 3 << "3" << "3 unread notifications";
        QTest::newRow("99") << true << 99 << "99" << "99 unread notifications";
        // The badge stops at "99+" from 100 on, while the tooltip keeps the exact number.
        QTest::newRow("100") << true << 100 << "99+" << "100 unread notifications";
    }

    void notificationsShowTheUnreadCount()
    {
        QFETCH(bool, withScope);
        QFETCH(int, unread);
        QFETCH(QString, badge);
        QFETCH(QString, tooltip);
        if (!withScope) {
            // The window that init showed is replaced here, so the new one must be shown again
            // before a strip goes in.
            d.reset(false);
            QVERIFY(d.show());
        }
        DesktopTopStrip* bar = strip();
        setWidth(bar, 1000);
        // The header follows the activity that notifies after it was built.
        d.signInWithUnread(unread);
        auto* bell = control<HeaderIconButton>(bar, "desktop-notifications");
        QVERIFY(bell);
        QCOMPARE(bell->glyph(), char32_t(57433));
        QCOMPARE(bell->badge(), badge);
        QCOMPARE(bell->toolTip(), tooltip);
    }

    void theClockTicksOnlyWhileShown()
    {
        d.f.clock->setNowMillis(evening);
        DesktopTopStrip* bar = strip();
        setWidth(bar, 1200);
        auto* clock = control<HeaderClock>(bar, "desktop-clock");
        QVERIFY(clock);
        // 17:30 UTC plus seven hours is 24:30, which reads as 00:30 of the next day.
        QCOMPARE(clock->text(), QStringLiteral("00:30 UTC+7"));
        QCOMPARE(clock->toolTip(), QStringLiteral("Cambodia time (Phnom Penh) \u00b7 UTC 17:30"));
        QVERIFY(clock->testAttribute(Qt::WA_TransparentForMouseEvents));

        // The start time is 50 seconds into its minute, so this single tick carries the clock over
        // into 17:31.
        d.f.clock->advance(HeaderClock::tickMs);
        QCOMPARE(clock->text(), QStringLiteral("00:31 UTC+7"));
        QCOMPARE(clock->toolTip(), QStringLiteral("Cambodia time (Phnom Penh) \u00b7 UTC 17:31"));

        // Timers are compared with this count rather than with zero, because other parts of the
        // workspace share the manual clock. Going from 1100 to 1099 must stop exactly one timer,
        // and coming back must start one again.
        const int running = d.f.clock->activeTimers();
        setWidth(bar, 1099);
        QVERIFY(!control(bar, "desktop-clock"));
        QCOMPARE(d.f.clock->activeTimers(), running - 1);
        setWidth(bar, 1100);
        QVERIFY(control(bar, "desktop-clock"));
        QCOMPARE(d.f.clock->activeTimers(), running);
    }

    void theSidePanelStaysTheShells()
    {
        DesktopTopStrip* bar = strip(true);
        setWidth(bar, 1200);
        // Narrowing rebuilds the controls but keeps the panel in place.
        setWidth(bar, 900);
        QCOMPARE(control<BotPowerSwitchDensity>(bar, "desktop-bot-power")->child(), sidePanel.data());
        // The shell drops its panel: the header gives it back.
        workspace::ShellInputs inputs = d.shell->inputs();
        inputs.sidePanel = nullptr;
        d.shell->updateInputs(inputs);
        // Fields made from the shell's present inputs are set on the header directly, so the
        // checks below need no waiting.
        bar->header()->setFields(desktopHeaderFields(*d.shell, {}));
        QVERIFY(sidePanel);
        // Slimming is undone when the panel leaves the header, so it can be shown elsewhere at its
        // normal size.
        QVERIFY(!BotPowerSwitchDensity::slim(sidePanel));
        // And a header that goes never takes the shell's panel with it.
        inputs.sidePanel = sidePanel.data();
        d.shell->updateInputs(inputs);
        bar->header()->setFields(desktopHeaderFields(*d.shell, {}));
        QVERIFY(BotPowerSwitchDensity::slim(sidePanel));
        delete bar;
        QVERIFY(sidePanel);
    }
};

} // namespace

VELK_TEST_MAIN(TestDesktopHeader)

#include "test_desktop_header.moc"
