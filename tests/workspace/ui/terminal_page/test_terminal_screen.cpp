#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/terminal_page/terminal_screen_rig.h"
#include "workspace/core/native_chart/alerts/chart_alerts.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/desktop_terminal/desktop_position_blotter.h"
#include "workspace/ui/desktop_terminal/desktop_terminal.h"
#include "workspace/ui/shell/desktop_workspace_scope.h"
#include "workspace/ui/terminal_page/terminal_canvas_chart.h"
#include "workspace/ui/terminal_page/terminal_page.h"
#include "workspace/ui/view/popup_menu.h"

#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

using velk::Json;
using velk::ui::DesktopWorkspaceScope;
using velk::ui::chart_terminal::TerminalPage;
using velk::ui::chart_terminal::TerminalPageState;

// The terminal page on the sample workspace (the canvas chart) in a window
// with a navigator, optionally inside the desktop shell's scope.
struct ScreenSampleWindow {
    std::unique_ptr<QWidget> window;
    velk::ui::Navigator* navigator = nullptr;
    DesktopWorkspaceScope* scope = nullptr;
    TerminalPage* page = nullptr;
    bool focus = false;
    int focusToggles = 0;

    bool open(velk::testing::StoreFixture& f, QSize size, bool inShell = false, bool dark = false)
    {
        f.store->startPreview();
        // The chart paints in the store's theme, the widgets in the window's.
        if (f.store->dark() != dark) {
            f.store->toggleTheme();
        }
        window = std::make_unique<QWidget>();
        velk::ui::applyVelkTheme(window.get(), velk::ui::velkTheme(dark, true));
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        navigator = new velk::ui::Navigator(window.get());
        navigator->setAnimationsEnabled(false);
        column->addWidget(navigator);
        auto* place = new QWidget;
        auto* placeColumn = new QVBoxLayout(place);
        placeColumn->setContentsMargins(0, 0, 0, 0);
        if (inShell) {
            scope = new DesktopWorkspaceScope(place, shellState());
        }
        page = new TerminalPage(velk::ui::chart_terminal::TerminalPageInputs{f.store.get(), std::nullopt, true},
                                f.lifecycle.get());
        placeColumn->addWidget(page);
        navigator->setHome(place);
        window->resize(size);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            return false;
        }
        return QTest::qWaitFor([this] {
            return !page->state()._loading && !velk::workspace::chartBars(page->state()._chart).isEmpty();
        });
    }

    DesktopWorkspaceScope::State shellState()
    {
        DesktopWorkspaceScope::State state;
        state.focusMode = focus;
        state.toggleFocus = [this] {
            ++focusToggles;
            focus = !focus;
            scope->setState(shellState());
        };
        return state;
    }

    void settle()
    {
        QCoreApplication::processEvents();
        page->composeNow();
        QCoreApplication::processEvents();
    }

    template <typename T>
    T* find(const QString& key) const
    {
        return page->findChild<T*>(key);
    }
};

// The visible pop-up menu of the window, if one is open.
static QMenu* screenMenuShown(QWidget* window)
{
    for (QMenu* menu : window->findChildren<QMenu*>(QString::fromLatin1(velk::ui::popupMenuObjectName))) {
        if (menu->isVisible()) {
            return menu;
        }
    }
    return nullptr;
}

// Icon buttons of the screen draw an icon, never a text glyph (which shows as
// an empty box where the font lacks it); the time-frame buttons are words.
static QStringList screenGlyphButtons(QWidget* page)
{
    QStringList faults;
    for (QToolButton* button : page->findChildren<QToolButton*>()) {
        const QString key = button->objectName();
        if (!key.startsWith(QStringLiteral("terminal-")) || !button->isVisibleTo(page)
            || key.startsWith(QStringLiteral("terminal-frame-")) || key.startsWith(QStringLiteral("terminal-strip-"))
            || key == QStringLiteral("terminal-timeframe-menu")) {
            continue;
        }
        const QImage icon = button->icon().pixmap(button->iconSize()).toImage();
        bool inked = false;
        for (int y = 0; y < icon.height() && !inked; ++y) {
            for (int x = 0; x < icon.width() && !inked; ++x) {
                inked = qAlpha(icon.pixel(x, y)) > 128;
            }
        }
        if (!button->text().isEmpty() || !inked) {
            faults.append(key);
        }
    }
    return faults;
}

// The darkest pixel row below the legend's chips, within the legend's width:
// the chart shows through there, never an unpainted band.
static int screenDarkestRowUnderLegend(QWidget* area)
{
    QWidget* legend = area->findChild<QWidget*>(QStringLiteral("maker-indicator-legend"));
    if (!legend) {
        return -1;
    }
    const QImage image = area->grab().toImage();
    const QRect box = legend->geometry();
    int darkest = 255;
    for (int y = box.top() + box.height() / 2; y <= box.bottom(); ++y) {
        int sum = 0;
        for (int x = box.left(); x <= box.right(); ++x) {
            sum += qGray(image.pixel(x, y));
        }
        darkest = std::min(darkest, sum / std::max(1, box.width()));
    }
    return darkest;
}

// How far the lightness of a label's text lies from the surface under it: the
// largest grey difference over the label's shown pixels in the window's
// picture.
static int screenTextContrast(const QImage& shown, QWidget* window, QWidget* label, const QColor& surface)
{
    const QRect box = label->visibleRegion().boundingRect().translated(label->mapTo(window, QPoint(0, 0)));
    int contrast = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            contrast = std::max(contrast, std::abs(qGray(shown.pixel(x, y)) - qGray(surface.rgb())));
        }
    }
    return contrast;
}

class TestTerminalScreen : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void sampleDesktopScreen()
    {
        ScreenSampleWindow screen;
        QVERIFY(screen.open(f, QSize(1440, 900)));
        screen.settle();
        TerminalPageState& state = screen.page->state();
        QVERIFY(!state.useNativeChart());
        QVERIFY(screen.page->canvasChart());
        QVERIFY(screen.page->canvasChart()->isVisible());
        QVERIFY(screen.find<velk::ui::chart_terminal::DesktopTerminal>(QStringLiteral("terminal-desktop")));
        QVERIFY(screen.find<QWidget>(QStringLiteral("terminal-drawing-rail")));
        auto* price = screen.find<QLabel>(QStringLiteral("terminal-price"));
        QVERIFY(price);
        QCOMPARE(price->toolTip(), QStringLiteral("Sample chart · No live prices"));
        QVERIFY(price->text().contains(u'.'));
        QCOMPARE(price->text().section(u'.', 1).size(), 3);
        auto* focus = screen.find<QToolButton>(QStringLiteral("terminal-focus"));
        QVERIFY(focus);
        QCOMPARE(focus->toolTip(), QStringLiteral("Focus chart"));
        // The rail's tools carry their " tool" tooltips; undo waits for a drawing.
        QCOMPARE(screen.find<QToolButton>(QStringLiteral("terminal-tool-box"))->toolTip(), QStringLiteral("Box tool"));
        QVERIFY(!screen.find<QToolButton>(QStringLiteral("terminal-rail-undo"))->isEnabled());
        velk::testing::saveScreenshot(screen.window->grab().toImage(), QStringLiteral("terminal_canvas_1440"));

        // A custom time frame joins the time-frame bar as its own tenth button.
        state._timeframe = QStringLiteral("M45");
        state.rebuild();
        screen.settle();
        auto* custom = screen.find<QToolButton>(QStringLiteral("terminal-frame-M45"));
        QVERIFY(custom);
        QCOMPARE(custom->text(), QStringLiteral("M45"));
        // Replaced bars wait for their deferred deletion; only the shown bar counts.
        int frames = 0;
        for (QToolButton* button : screen.page->findChildren<QToolButton*>()) {
            frames += button->objectName().startsWith(QStringLiteral("terminal-frame-")) && button->isVisibleTo(screen.page)
                          ? 1
                          : 0;
        }
        QCOMPARE(frames, 10);
    }

    // The member's native chart: the quick strip needs a header of 900, and in
    // the shell's focus mode the header and legend go with the blotter and column.
    void nativeDesktopScreen()
    {
        velk::testing::TerminalScreen screen(f);
        screen.documents.documents[QStringLiteral("workspace")].value =
            Json{{"rules", Json::array({Json{{"id", "r1"}, {"kind", "price"}, {"enabled", true}}})}};
        screen.prepare();
        QVERIFY(screen.open(false, QSize(1440, 900)));
        TerminalPage& page = *screen.page;
        // The held dot shows exactly while a rule is held back.
        screen.state()._alertStatus->setValue(velk::workspace::ChartAlertStatus(
            QStringLiteral("XAU_USD"), QStringLiteral("M5"), {}, {{QStringLiteral("r1"), QStringLiteral("Waiting")}}));
        QTRY_VERIFY(page.findChild<QWidget*>(QStringLiteral("chart-alerts-held")));
        screen.state()._alertStatus->setValue(
            velk::workspace::ChartAlertStatus(QStringLiteral("XAU_USD"), QStringLiteral("M5")));
        QTRY_VERIFY(!page.findChild<QWidget*>(QStringLiteral("chart-alerts-held")));
        QVERIFY(screen.state().useNativeChart());
        QTRY_VERIFY(page.findChild<QWidget*>(QStringLiteral("terminal-quick-strip")));
        QVERIFY(page.findChild<QWidget*>(QStringLiteral("terminal-header")));
        QVERIFY(page.findChild<QToolButton*>(QStringLiteral("terminal-options")));
        QVERIFY(!page.findChild<QToolButton*>(QStringLiteral("terminal-focus")));
        QTest::qWait(50);
        velk::testing::saveScreenshot(screen.window->grab().toImage(), QStringLiteral("terminal_native_1440"));

        screen.window->resize(1100, 900);
        QTRY_VERIFY(!page.findChild<QWidget*>(QStringLiteral("terminal-quick-strip")));
        QVERIFY(page.findChild<QToolButton*>(QStringLiteral("terminal-timeframe-menu")));

        DesktopWorkspaceScope::State focus;
        focus.focusMode = true;
        focus.toggleFocus = [] {};
        new DesktopWorkspaceScope(screen.place, focus);
        screen.state().rebuild();
        QTRY_VERIFY(!page.findChild<QWidget*>(QStringLiteral("terminal-header")));
        QVERIFY(!page.findChild<QWidget*>(QStringLiteral("maker-indicator-legend")));
        auto* desktop = page.findChild<velk::ui::chart_terminal::DesktopTerminal*>(QStringLiteral("terminal-desktop"));
        QVERIFY(!desktop->blotter()->isVisible());
        QVERIFY(!desktop->orderColumn()->isVisible());
    }

    // Mouse input on the canvas chart goes through the gesture recogniser:
    // a drag pans back in time, a click places the crosshair or a drawing.
    void canvasMouseInput()
    {
        ScreenSampleWindow screen;
        QVERIFY(screen.open(f, QSize(1440, 900)));
        screen.settle();
        TerminalPageState& state = screen.page->state();
        QWidget* canvas = screen.page->canvasChart();
        QVERIFY(canvas);
        QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(300, 200));
        QTRY_COMPARE(state._crosshair, std::optional<QPointF>(QPointF(300, 200)));
        QTRY_VERIFY(screen.find<QLabel>(QStringLiteral("terminal-detail-box")));

        state._chartTool(QStringLiteral("horizontal"));
        QTest::qWait(400); // not a double tap
        QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(320, 240));
        QTRY_COMPARE(state._nativeDrawings.size(), size_t(1));
        QTRY_VERIFY(screen.find<QToolButton>(QStringLiteral("terminal-rail-undo"))->isEnabled());

        const double offset = state._barOffset;
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(300, 200));
        for (int x = 310; x <= 420; x += 10) {
            QTest::mouseMove(canvas, QPoint(x, 200));
        }
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(420, 200));
        QTRY_VERIFY(state._barOffset > offset);
        QVERIFY(!state._priceRange);
    }

    // The screen as a person sees it, in both themes: icons everywhere a
    // symbol is meant, and the chart showing through under the legend.
    void lookOfTheScreen_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        QTest::newRow("1440 light") << QSize(1440, 900) << false;
        QTest::newRow("1440 dark") << QSize(1440, 900) << true;
        QTest::newRow("700 light") << QSize(700, 900) << false;
        QTest::newRow("700 dark") << QSize(700, 900) << true;
        QTest::newRow("700 short dark") << QSize(700, 380) << true;
    }
    void lookOfTheScreen()
    {
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        ScreenSampleWindow screen;
        QVERIFY(screen.open(f, size, false, dark));
        screen.settle();
        QTest::qWait(50);
        QCOMPARE(screenGlyphButtons(screen.page), QStringList());
        QWidget* area = screen.find<QWidget>(QStringLiteral("terminal-chart"));
        const int darkest = screenDarkestRowUnderLegend(area);
        QVERIFY(darkest >= 0);
        // The lightest dark chart background is far above black.
        QVERIFY2(darkest > 12, qPrintable(QString::number(darkest)));
        // The blotter's tab strip lies on the theme's surface, as the rest of it.
        if (auto* blotter = screen.find<velk::ui::chart_terminal::DesktopPositionBlotter>(
                QStringLiteral("desktop-position-blotter"))) {
            QWidget* history = blotter->findChild<QWidget*>(QStringLiteral("blotter-history-tab"));
            const QImage strip = screen.window->grab().toImage();
            const QPoint beside
                = history->mapTo(screen.window.get(), QPoint(history->width() + 12, history->height() / 2));
            const QRgb shown = strip.pixel(beside);
            const QColor surface = velk::ui::themeOf(blotter).scheme.surface;
            QVERIFY2(velk::testing::nearColour(shown, surface.rgb(), 2),
                     qPrintable(QColor(shown).name() + QStringLiteral(" on ") + surface.name()));
        }
        // The movable panel scrolls only when the chart is too short for it,
        // and then with the thin bar over the panel's own surface.
        auto* panel = screen.find<QWidget>(QStringLiteral("movable-trade-panel"));
        if (panel && panel->isVisible()) {
            auto* scroll = panel->findChild<QScrollArea*>(QStringLiteral("dock-scroll"));
            QVERIFY(scroll);
            QWidget* dock = scroll->parentWidget();
            QScrollBar* bar = scroll->verticalScrollBar();
            const bool cramped = dock->sizeHint().height() > dock->maximumHeight();
            QCOMPARE(bar->isVisible(), cramped);
            if (cramped) {
                QVERIFY2(bar->width() <= 6, qPrintable(QString::number(bar->width())));
                const QImage shown = screen.window->grab().toImage();
                const QRgb groove = shown.pixel(bar->mapTo(screen.window.get(), QPoint(bar->width() / 2, bar->height() - 2)));
                const QColor surface = velk::ui::themeOf(dock).scheme.surface;
                QVERIFY2(velk::testing::nearColour(groove, surface.rgb(), 2),
                         qPrintable(QColor(groove).name() + QStringLiteral(" on ") + surface.name()));
            }
        }
        // The quick-trade dock writes in the theme's ink on its surface, in
        // either theme: its title, the size caption and the status line.
        const QImage shown = screen.window->grab().toImage();
        int docks = 0;
        for (auto* title : screen.page->findChildren<QLabel*>(QStringLiteral("dock-title"))) {
            if (!title->isVisible()) {
                continue;
            }
            ++docks;
            QWidget* dock = title->parentWidget()->parentWidget();
            const QColor surface = velk::ui::themeOf(dock).scheme.surface;
            for (const QString key : {QStringLiteral("dock-title"), QStringLiteral("dock-size-label"),
                                      QStringLiteral("dock-status")}) {
                auto* label = dock->findChild<QLabel*>(key);
                QVERIFY2(label && label->isVisible() && !label->text().isEmpty(), qPrintable(key));
                if (label->visibleRegion().isEmpty()) {
                    continue; // scrolled out of a short panel
                }
                const int contrast = screenTextContrast(shown, screen.window.get(), label, surface);
                QVERIFY2(contrast > 90, qPrintable(key + QStringLiteral(" stands %1 from the surface").arg(contrast)));
            }
        }
        QVERIFY(docks > 0);
        velk::testing::saveScreenshot(
            shown, QStringLiteral("terminal_canvas_") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
    }

    // The time-frame menu opens at the current entry, laid over its button,
    // with a divider before the custom entry.
    void timeframeMenuOpensAtTheCurrentEntry()
    {
        velk::testing::TerminalScreen screen(f);
        screen.prepare();
        QVERIFY(screen.open(false, QSize(1100, 900)));
        TerminalPage& page = *screen.page;
        QToolButton* button = nullptr;
        QTRY_VERIFY((button = page.findChild<QToolButton*>(QStringLiteral("terminal-timeframe-menu"))));
        const QString current = screen.state()._timeframe;
        // Room above and below the button: a menu is kept on the screen.
        screen.window->move(0, 100);
        QTRY_COMPARE(button->mapToGlobal(QPoint(0, 0)).y() >= 100, true);
        button->click();
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = screenMenuShown(screen.window.get())));
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 11);
        QVERIFY(actions[9]->isSeparator());
        QCOMPARE(actions[10]->text(), QStringLiteral("Custom timeframe…"));
        QAction* at = velk::ui::popupMenuAction(menu, current);
        QVERIFY(at);
        QCOMPARE(menu->activeAction(), at);
        for (QAction* action : actions) {
            QCOMPARE(action->isChecked(), action == at);
        }
        const QRect entry(menu->mapToGlobal(menu->actionGeometry(at).topLeft()), menu->actionGeometry(at).size());
        const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
        QVERIFY2(entry.intersects(anchor), qPrintable(QStringLiteral("entry %1,%2 anchor %3,%4")
                                                          .arg(entry.x())
                                                          .arg(entry.y())
                                                          .arg(anchor.x())
                                                          .arg(anchor.y())));
        velk::testing::saveScreenshot(menu->grab().toImage(), QStringLiteral("terminal_timeframe_menu"));
        velk::ui::popupMenuAction(menu, QStringLiteral("H1"))->trigger();
        QTRY_COMPARE(screen.state()._timeframe, QStringLiteral("H1"));
        // A strip button pressed while a confirmation is sending changes
        // nothing, and the kept header does not show it as chosen.
        screen.window->resize(1440, 900);
        QToolButton* strip = nullptr;
        QTRY_VERIFY((strip = page.findChild<QToolButton*>(QStringLiteral("terminal-strip-M15"))));
        screen.state()._confirmBusy = true;
        strip->click();
        screen.state().rebuild();
        QTRY_VERIFY(!strip->isChecked());
        QVERIFY(page.findChild<QToolButton*>(QStringLiteral("terminal-strip-H1"))->isChecked());
        QCOMPARE(screen.state()._timeframe, QStringLiteral("H1"));
        screen.state()._confirmBusy = false;
    }

    // Parts of the screen are built again only when what they show changed:
    // a pan repaints the chart alone, a tool change rebuilds the toolbar and
    // the rail, a trade-control change the header; nothing shown goes stale.
    void partsFollowTheirInputs()
    {
        using Part = TerminalPage::ScreenPart;
        for (const QSize size : {QSize(700, 900), QSize(1440, 900)}) {
            const bool desktop = size.width() >= 800;
            ScreenSampleWindow screen;
            QVERIFY(screen.open(f, size));
            screen.settle();
            TerminalPage& page = *screen.page;
            TerminalPageState& state = page.state();
            const auto builds = [&page] {
                return QList<int>{page.partBuilds(Part::header), page.partBuilds(Part::timeframeBar),
                                  page.partBuilds(Part::toolbar), page.partBuilds(Part::rail),
                                  page.partBuilds(Part::legend)};
            };
            const QList<int> first = builds();
            const QList<int> toolChanged{first[0], first[1], first[2] + (desktop ? 0 : 1), first[3] + (desktop ? 1 : 0),
                                         first[4]};
            QWidget* header = screen.find<QWidget>(QStringLiteral("terminal-header"));

            state._canvasScaleStart(QPointF(300, 200), 1);
            const int compositions = page.compositions();
            state._canvasScaleUpdate(QPointF(360, 200), 1.0);
            QTRY_COMPARE(page.compositions(), compositions + 1);
            QCOMPARE(builds(), first);
            QCOMPARE(screen.find<QWidget>(QStringLiteral("terminal-header")), header);
            state._canvasScaleEnd();

            state._chartTool(QStringLiteral("box"));
            screen.settle();
            const QString undoKey = desktop ? QStringLiteral("terminal-rail-undo") : QStringLiteral("terminal-undo-drawing");
            QCOMPARE(builds(), toolChanged);
            if (desktop) {
                QVERIFY(screen.find<QToolButton>(QStringLiteral("terminal-tool-box"))->isChecked());
            }
            QVERIFY(!screen.find<QToolButton>(undoKey)->isEnabled());

            state._nativeDrawings.push_back(Json{{"kind", "line"}, {"time", 1}, {"price", 1}, {"to", 2}});
            state.rebuild();
            screen.settle();
            QVERIFY(screen.find<QToolButton>(undoKey)->isEnabled());
            QCOMPARE(page.partBuilds(Part::header), first[0]);

            state._tradeControls = !state._tradeControls;
            state.rebuild();
            screen.settle();
            QCOMPARE(page.partBuilds(Part::header), first[0] + 1);
            if (desktop) {
                QCOMPARE(screen.find<QToolButton>(QStringLiteral("terminal-trade-control"))->toolTip(),
                         state._tradeControls ? QStringLiteral("Hide order ticket") : QStringLiteral("Show order ticket"));
            }
            // Replaced parts leave the screen: one header is shown.
            int headers = 0;
            for (QWidget* widget : page.findChildren<QWidget*>(QStringLiteral("terminal-header"))) {
                headers += widget->isVisibleTo(&page) ? 1 : 0;
            }
            QCOMPARE(headers, 1);
        }
    }

    // A theme applied above the page after it was built reaches the parts that
    // took their ink when they were made: the time-frame buttons read in the
    // new tone instead of staying dark on the dark window.
    void aThemeAppliedLaterRebuildsTheInkedParts()
    {
        ScreenSampleWindow screen;
        QVERIFY(screen.open(f, QSize(1440, 900)));
        screen.settle();
        const auto ink
            = [&screen] { return screen.find<QToolButton>(QStringLiteral("terminal-frame-M1"))->styleSheet(); };
        const QString light = velk::ui::velkTheme(false, true).ink().name(QColor::HexArgb);
        const QString dark = velk::ui::velkTheme(true, true).ink().name(QColor::HexArgb);
        QVERIFY2(ink().contains(light), qPrintable(ink()));
        velk::ui::applyVelkTheme(screen.window.get(), velk::ui::velkTheme(true, true));
        QTRY_VERIFY2(ink().contains(dark), qPrintable(ink()));
    }

    // A gesture update composes the screen once.
    void gestureUpdateComposesOnce()
    {
        ScreenSampleWindow screen;
        QVERIFY(screen.open(f, QSize(1440, 900)));
        screen.settle();
        TerminalPageState& state = screen.page->state();
        state._canvasScaleStart(QPointF(300, 200), 1);
        const int before = screen.page->compositions();
        state._canvasScaleUpdate(QPointF(330, 200), 1.0);
        QTRY_COMPARE(screen.page->compositions(), before + 1);
        QCoreApplication::processEvents();
        QCOMPARE(screen.page->compositions(), before + 1);
    }

    void narrowWindowHasTheToolbar()
    {
        ScreenSampleWindow screen;
        QVERIFY(screen.open(f, QSize(700, 900)));
        screen.settle();
        QVERIFY(!screen.find<velk::ui::chart_terminal::DesktopTerminal>(QStringLiteral("terminal-desktop")));
        QVERIFY(screen.find<QWidget>(QStringLiteral("terminal-bottom-toolbar")));
        // Sample data has nothing older: the toolbar's button is off, the menu entry is not.
        QVERIFY(!screen.find<QToolButton>(QStringLiteral("terminal-older-candles"))->isEnabled());
        QVERIFY(!screen.find<QToolButton>(QStringLiteral("terminal-undo-drawing"))->isEnabled());
        QCOMPARE(screen.find<QLabel>(QStringLiteral("terminal-status"))->text(),
                 QStringLiteral("Sample chart · No live prices"));
        velk::testing::saveScreenshot(screen.window->grab().toImage(), QStringLiteral("terminal_canvas_700"));
    }

    void desktopHeaderScrollsBelow520()
    {
        ScreenSampleWindow screen;
        // 800 less the rail and the order column leaves a header under 520.
        QVERIFY(screen.open(f, QSize(800, 700)));
        screen.settle();
        auto* scroll = screen.find<QScrollArea>(QStringLiteral("terminal-header-scroll"));
        QVERIFY(scroll);
        QVERIFY(scroll->width() < 520);
        QCOMPARE(scroll->widget()->minimumWidth(), 520);
        QTRY_VERIFY(scroll->horizontalScrollBar()->maximum() > 0);
    }

    // In the shell's focus mode the canvas chart keeps its header and offers
    // the way out; the blotter and the order column step aside.
    void shellFocusWithTheCanvasChart()
    {
        ScreenSampleWindow screen;
        screen.focus = true;
        QVERIFY(screen.open(f, QSize(1440, 900), true));
        screen.settle();
        QVERIFY(screen.find<QWidget>(QStringLiteral("terminal-header")));
        QCOMPARE(screen.find<QToolButton>(QStringLiteral("terminal-focus"))->toolTip(),
                 QStringLiteral("Exit chart focus · Esc"));
        auto* desktop = screen.find<velk::ui::chart_terminal::DesktopTerminal>(QStringLiteral("terminal-desktop"));
        QVERIFY(!desktop->blotter()->isVisible());
        QVERIFY(!desktop->orderColumn()->isVisible());
        // The focus button runs the shell's toggle.
        screen.find<QToolButton>(QStringLiteral("terminal-focus"))->click();
        QTRY_COMPARE(screen.focusToggles, 1);
        screen.settle();
        QTRY_VERIFY(desktop->blotter()->isVisible());
    }

    // Outside the shell the canvas chart's full chart is a pushed page; the
    // first page sleeps until it closes and then prepares again.
    void fullChartPushesAPage()
    {
        ScreenSampleWindow screen;
        QVERIFY(screen.open(f, QSize(1440, 900)));
        screen.settle();
        TerminalPageState& state = screen.page->state();
        const quint64 generation = state._viewGeneration;
        screen.find<QToolButton>(QStringLiteral("terminal-focus"))->click();
        QTRY_VERIFY(state._suspended);
        QVERIFY(state._viewGeneration > generation);
        QLabel* title = nullptr;
        QTRY_VERIFY((title = screen.window->findChild<QLabel*>(QStringLiteral("terminal-full-chart-title"))));
        QCOMPARE(title->text(), QStringLiteral("XAU / USD"));
        auto* pushed = screen.window->findChild<QWidget*>(QStringLiteral("terminal-full-chart"));
        QVERIFY(pushed->findChild<TerminalPage*>());
        const quint64 suspendedAt = state._viewGeneration;
        screen.navigator->pop();
        QTRY_VERIFY(!state._suspended);
        // _prepare loads the chart again.
        QTRY_VERIFY(state._viewGeneration > suspendedAt);
    }

    // A full-chart page that closes after the first page went triggers nothing.
    void fullChartClosingAfterThePageWent()
    {
        ScreenSampleWindow screen;
        QVERIFY(screen.open(f, QSize(1440, 900)));
        screen.settle();
        screen.find<QToolButton>(QStringLiteral("terminal-focus"))->click();
        QTRY_VERIFY(screen.window->findChild<QWidget*>(QStringLiteral("terminal-full-chart")));
        delete screen.page;
        screen.page = nullptr;
        screen.navigator->pop();
        QTest::qWait(20);
    }
};

VELK_TEST_MAIN(TestTerminalScreen)
#include "test_terminal_screen.moc"
