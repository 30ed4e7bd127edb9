/*
 * Checks the startup splash alone and inside a window frame: its colours, centred layout,
 * accessibility output and the title bar it lays over the frame's. Tests that need a live widget
 * build a Screen, which pairs a light member theme with fake system settings, add the splash and
 * wait until the window is exposed. Changing the fake settings afterwards drives the splash while
 * the root's theme stays as it was. The frame test first runs a VelkWindow against a
 * ChromeTestHost until its start has finished, because the answer to "frame" decides whether there
 * is a title bar at all.
 */
#include "tests/workspace/ui/chrome/chrome_test_host.h"
#include "tests/support/test_main.h"
#include "workspace/ui/chrome/startup_splash.h"
#include "workspace/ui/chrome/velk_window.h"
#include "workspace/ui/chrome/window_frame.h"
#include "workspace/ui/chrome/window_title_bar.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"

#include <QAccessible>
#include <QCoroTask>
#include <QVBoxLayout>
#include <QtTest>

using velk::ui::FakePlatformSettings;
using velk::ui::VelkStartupSplash;
using velk::ui::VelkWindow;
using velk::ui::WindowFrame;
using velk::ui::WindowTitleBar;

namespace {

// The member's screen around the splash: a light theme and the system settings.
struct Screen {
    // Must stay above settings, whose initialiser takes its address; members are built in the
    // order they are declared.
    QWidget root;
    FakePlatformSettings* settings = new FakePlatformSettings(&root);

    Screen()
    {
        // The first argument picks dark. The member's theme is fixed to light, so a dark splash
        // can only have got its look from the system settings.
        velk::ui::applyVelkTheme(&root, velk::ui::velkTheme(false, true));
        new QVBoxLayout(&root);
        // With no margins a widget added here reaches the window's edges, which the check for a
        // top of 0 needs.
        root.layout()->setContentsMargins(0, 0, 0, 0);
        root.resize(1000, 700);
    }
    void add(QWidget* widget) { root.layout()->addWidget(widget); }
};

// Walks the accessibility tree depth first. A node lands in named once if it has a name, but adds
// one entry to texts for each non-empty name, value and description, so a text offered twice is
// counted twice.
void collectNamed(QAccessibleInterface* node, QList<QAccessibleInterface*>& named, QStringList& texts)
{
    // Also ends the walk for a child the tree cannot supply, as the recursion passes child(i) on
    // unchecked.
    if (node == nullptr) {
        return;
    }
    for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Value, QAccessible::Description}) {
        const QString text = node->text(kind);
        if (!text.isEmpty()) {
            texts.append(text);
        }
    }
    if (!node->text(QAccessible::Name).isEmpty()) {
        named.append(node);
    }
    for (int i = 0; i < node->childCount(); ++i) {
        collectNamed(node->child(i), named, texts);
    }
}

} // namespace

class StartupSplashTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void followsTheSystemAppearanceNotTheMembers()
    {
        Screen screen;
        // Set before the splash exists, so the first half tests the appearance it starts with and
        // the second half a live change.
        screen.settings->setDarkAppearance(true);
        auto* splash = new VelkStartupSplash(VelkStartupSplash::openingMessage, nullptr);
        screen.add(splash);
        screen.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen.root));

        QVERIFY(splash->isDark());
        QVERIFY(velk::ui::themeOf(splash).dark);
        QVERIFY(velk::ui::themeOf(splash).desktop);
        QVERIFY(!velk::ui::themeOf(&screen.root).dark);
        // The pixel at (5, 5) lies near the corner, far from the centred column, so it shows bare
        // background.
        QImage image = splash->surface()->grab().toImage();
        QCOMPARE(image.pixelColor(5, 5), QColor::fromRgba(0xFF131519));

        // No turn of the event loop follows, so the splash has to take the change over at once.
        screen.settings->setDarkAppearance(false);
        QVERIFY(!splash->isDark());
        image = splash->surface()->grab().toImage();
        QCOMPARE(image.pixelColor(5, 5), QColor(Qt::white));
    }

    void coloursByAppearance()
    {
        const auto dark = VelkStartupSplash::colorsFor(true);
        QCOMPARE(dark.background, QColor::fromRgba(0xFF131519));
        QCOMPARE(dark.track, QColor::fromRgba(0xFF2A2E39));
        QCOMPARE(dark.bar, QColor::fromRgba(0xFF2864ED));
        QCOMPARE(dark.text, QColor::fromRgba(0xFF8A8F9C));
        const auto light = VelkStartupSplash::colorsFor(false);
        QCOMPARE(light.background, QColor(Qt::white));
        QCOMPARE(light.track, QColor::fromRgba(0xFFE0E3EB));
        QCOMPARE(light.bar, QColor::fromRgba(0xFF2864ED));
        QCOMPARE(light.text, QColor::fromRgba(0xFF6A6D78));
    }

    void layoutIsACentredColumn()
    {
        Screen screen;
        auto* splash = new VelkStartupSplash(VelkStartupSplash::checkingSetupMessage, nullptr);
        screen.add(splash);
        screen.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen.root));
        QCOMPARE(splash->surface()->objectName(), QStringLiteral("velk-startup-splash"));
        QCOMPARE(splash->message(), QStringLiteral("Checking your account setup…"));

        // Direct children come in child order: logo, bar, text. The size check also guards the
        // at() calls, since a failed QCOMPARE leaves the test.
        const QList<QWidget*> parts = splash->liveRegion()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(parts.size(), 3);
        const QRect logo = parts.at(0)->geometry();
        const QRect bar = parts.at(1)->geometry();
        const QRect text = parts.at(2)->geometry();
        QCOMPARE(logo.size(), QSize(44, 44));
        QCOMPARE(bar.size(), QSize(150, 2));
        // QRect::bottom() is top + height - 1, hence the extra 1. A logo at top 0 and 44 high has
        // bottom 43, so a bar at top 64 gives 64 - 43 - 1 = 20.
        QCOMPARE(bar.top() - logo.bottom() - 1, 20);
        QCOMPARE(text.top() - bar.bottom() - 1, 14);
        const QRect column = splash->liveRegion()->geometry();
        const QPoint centre = splash->surface()->rect().center();
        // One pixel of play, because the centre of an even and of an odd size round differently.
        QVERIFY(qAbs(column.center().x() - centre.x()) <= 1);
        QVERIFY(qAbs(column.center().y() - centre.y()) <= 1);
        QVERIFY(splash->isAnimating());

        // Under reduced motion the bar stands still.
        screen.settings->setReducedMotion(true);
        QVERIFY(!splash->isAnimating());
    }

    void oneLiveRegionLabelledWithTheMessage()
    {
        Screen screen;
        auto* splash = new VelkStartupSplash(VelkStartupSplash::openingMessage, nullptr);
        screen.add(splash);
        screen.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen.root));

        QList<QAccessibleInterface*> named;
        QStringList texts;
        collectNamed(QAccessible::queryAccessibleInterface(splash), named, texts);
        QCOMPARE(named.size(), 1);
        QCOMPARE(named.first()->text(QAccessible::Name), QStringLiteral("Opening Quenzar Velk…"));
        QCOMPARE(named.first()->role(), QAccessible::StatusBar);
        QCOMPARE(named.first()->object(), splash->liveRegion());
        QCOMPARE(named.first()->childCount(), 0);
        // The visible text is not read a second time.
        QCOMPARE(texts.count(QStringLiteral("Opening Quenzar Velk…")), 1);
    }

    void titleBarOnlyWithTheCustomFrame()
    {
        ChromeTestHost host;
        host.frame = false;
        VelkWindow plain(host.appEnd());
        auto start = plain.start();
        // The host's answers need turns of the event loop, which QTRY_VERIFY provides while it
        // waits.
        QTRY_VERIFY(plain.isStartFinished());
        {
            // The block ends the first screen, and with it the frame and splash that point to
            // plain, while plain still lives.
            Screen screen;
            auto* splash = new VelkStartupSplash(VelkStartupSplash::openingMessage, &plain);
            auto* frame = new WindowFrame(&plain, splash);
            screen.add(frame);
            screen.root.show();
            QVERIFY(QTest::qWaitForWindowExposed(&screen.root));
            QVERIFY(screen.root.findChildren<WindowTitleBar*>().isEmpty());
            // The override exists without a custom frame too; only its bar is missing.
            QVERIFY(splash->barOverride()->bar() == nullptr);
            QCOMPARE(splash->geometry().top(), 0);
        }

        ChromeTestHost customHost;
        VelkWindow custom(customHost.appEnd());
        auto customStart = custom.start();
        QTRY_VERIFY(custom.isStartFinished());
        Screen screen;
        // Dark system settings over a light root make the two bars differ, so the checks below can
        // tell whose theme each one uses.
        screen.settings->setDarkAppearance(true);
        auto* splash = new VelkStartupSplash(VelkStartupSplash::openingMessage, &custom);
        auto* frame = new WindowFrame(&custom, splash);
        screen.add(frame);
        screen.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen.root));
        // The splash's own bar lies over the frame's, in the splash's dark theme.
        auto* bar = qobject_cast<WindowTitleBar*>(splash->barOverride()->bar());
        QVERIFY(bar != nullptr);
        QCOMPARE(frame->topBars(), QList<QWidget*>{bar});
        QVERIFY(velk::ui::themeOf(bar).dark);
        QVERIFY(!velk::ui::themeOf(frame->titleBar()).dark);
        // The point is halfway along the bar's strip, so the dark colour shows that the splash's
        // bar is the one painted on top.
        QCOMPARE(frame->grab().toImage().pixelColor(500, 10), QColor::fromRgba(0xFF131519));
    }
};

VELK_TEST_MAIN(StartupSplashTest)
#include "test_startup_splash.moc"
