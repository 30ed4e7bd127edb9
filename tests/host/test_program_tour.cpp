#include "app/sample/sample_workspace.h"
#include "host/desktop_program.h"
#include "tests/host/offscreen_desk.h"
#include "tests/host/tour_checks.h"
#include "tests/support/fake_service.h"
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/secure_store.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_tool_row.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_toolbar.h"
#include "workspace/ui/chart_panels/parts/native_drawing_icon_button.h"
#include "workspace/ui/chart_review/native_chart_planning_review.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/desktop/desktop_header.h"
#include "workspace/ui/desktop/desktop_sidebar.h"
#include "workspace/ui/desktop/original_velk_shell.h"
#include "workspace/ui/native_chart_appearance_painter/native_chart_appearance_painter.h"
#include "workspace/ui/native_chart_candidate/dialogs/native_study_picker.h"
#include "workspace/ui/native_chart_candidate/native_chart_area.h"
#include "workspace/ui/native_chart_candidate/native_chart_candidate_view.h"
#include "workspace/ui/native_chart_candidate/scene/native_scene.h"
#include "workspace/ui/native_chart_candidate/scene/native_study_pane.h"
#include "workspace/ui/research/company_strategy_library.h"
#include "workspace/ui/research/research_page.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest>

#include <algorithm>

using velk::app::SampleChartPage;
using velk::app::SampleWorkspace;
using velk::testing::FakeService;
using velk::testing::ScriptedReply;
using velk::testing::clickThroughWindow;
using velk::testing::darkShare;
using velk::testing::oneColour;
using velk::testing::pixelsNear;
using velk::testing::scrollIntoView;
using velk::testing::showsStandIn;
using velk::testing::shownPanel;
using velk::testing::wheelThroughWindow;

namespace {

QString screenshotName(const QString& label)
{
    QString name = QStringLiteral("tour_") + label.toLower();
    name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
    return name;
}

} // namespace

// The desktop program as a trader meets it: the real window and library on
// the offscreen platform, over the loopback fake and an in-memory keychain,
// driven through the window with pointer, wheel and key events.
class ProgramTourTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        _log.install();
        QVERIFY(_fake.start());
        _fake.on("GET", "/api/mobile/auth-settings",
                 ScriptedReply::json(200, R"({"verificationRequired":false,"emailVerificationRequired":false,)"
                                          R"("recoveryAvailable":true,"verificationMailAvailable":true})"));
        _fake.on("GET", "/api/mobile/updates", ScriptedReply::json(404, R"({"error":"not found"})"));

        velk::app::AppHost host;
        host.origin = *velk::platform::ServiceOrigin::parse(_fake.origin());
        host.secureStore = std::make_shared<velk::platform::MemorySecureStore>();
        host.applicationSupport = _support.path();
        _program = std::make_unique<velk::host::DesktopProgram>(std::move(host));
        _program->show();
        QVERIFY(QTest::qWaitForWindowExposed(window()));

        // The sign-in page's way into the sample.
        QPushButton* explore = nullptr;
        QTRY_VERIFY((explore = window()->findChild<QPushButton*>(QStringLiteral("explore-sample")))
                    && explore->isVisible() && explore->isEnabled());
        clickThroughWindow(explore);
        QTRY_VERIFY(sample() && sample()->isVisible());
        sample()->navigator()->setAnimationsEnabled(false);
        QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join(QLatin1Char('\n'))));
    }

    // Each part of the tour starts from the shell, whatever the last one left open.
    void cleanup()
    {
        while (velk::ui::VelkPanel* panel = shownPanel()) {
            panel->close();
        }
        sample()->navigator()->popToFirst();
        QTRY_COMPARE(sample()->navigator()->depth(), 1);
    }

    void cleanupTestCase()
    {
        _program.reset();
        _log.uninstall();
    }

    void everySidebarEntryShowsItsPage()
    {
        velk::ui::OriginalVelkShell* shell = sample()->shell();
        QStringList labels;
        for (velk::ui::SidebarEntryRow* row : shell->sidebar()->entries()) {
            labels.append(row->entry().label);
        }
        QVERIFY(labels.contains(QStringLiteral("Dashboard")) && labels.contains(QStringLiteral("All features")));
        for (const QString& label : labels) {
            _warnings.clear();
            velk::ui::SidebarEntryRow* row = entry(label);
            QVERIFY2(row && row->isVisible(), qPrintable(label));
            scrollIntoView(row);
            clickThroughWindow(row);
            QTRY_VERIFY2(entry(label) && entry(label)->selected(), qPrintable(label));
            settle();
            const QImage page = shell->contentArea()->grab().toImage();
            velk::testing::saveScreenshot(window()->grab().toImage(), screenshotName(label));
            QVERIFY2(!oneColour(page), qPrintable(label));
            QVERIFY2(_warnings.isEmpty(), qPrintable(label + QStringLiteral(": ") + _warnings.join(QLatin1Char('\n'))));
            QVERIFY2(!showsStandIn(shell->contentArea()), qPrintable(label));
            if (label == QLatin1String("Order flow")) {
                QVERIFY(shell->contentArea()->findChild<QWidget*>(QStringLiteral("order-flow-studio")));
            }
        }
    }

    // The order-flow screen's help opens over the page by a click through the
    // window and closes with Escape, in the theme of the page it opened from.
    void orderFlowHelpOpensFromItsPage()
    {
        _warnings.clear();
        QTRY_VERIFY(entry(QStringLiteral("Order flow")));
        scrollIntoView(entry(QStringLiteral("Order flow")));
        clickThroughWindow(entry(QStringLiteral("Order flow")));
        QWidget* help = nullptr;
        QTRY_VERIFY((help = visibleChild(QStringLiteral("flow-help"))));
        settle();
        clickThroughWindow(help);
        // The sheet lies over the whole window.
        const auto shownSheet = [this]() -> QWidget* {
            for (QWidget* widget : window()->findChildren<QWidget*>(QStringLiteral("flow-help-sheet")))
                if (widget->isVisible())
                    return widget;
            return nullptr;
        };
        QWidget* sheet = nullptr;
        QTRY_VERIFY((sheet = shownSheet()));
        settle();
        velk::testing::saveScreenshot(window()->grab().toImage(), QStringLiteral("tour-order-flow-help"));
        QVERIFY(!oneColour(sheet->grab().toImage()));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Escape);
        QTRY_VERIFY(!shownSheet());
        QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join(QLatin1Char('\n'))));
    }

    // The strategy library opens a strategy's research page and goes back to its cards.
    void strategyResearchOpensThroughTheLibrary()
    {
        _warnings.clear();
        velk::ui::SidebarEntryRow* row = entry(QStringLiteral("Strategy research"));
        QVERIFY(row);
        scrollIntoView(row);
        clickThroughWindow(row);
        velk::ui::CompanyStrategyLibrary* library = nullptr;
        QTRY_VERIFY((library = sample()->shell()->contentArea()->findChild<velk::ui::CompanyStrategyLibrary*>())
                    && library->isVisible());
        QPushButton* open = library->findChild<QPushButton*>(QStringLiteral("company-strategy-open-quenzar-premium"));
        QTRY_VERIFY(open && open->isVisible());
        clickThroughWindow(open);
        QTRY_VERIFY(library->researchPage() && library->researchPage()->isVisible());
        settle();
        velk::testing::saveScreenshot(window()->grab().toImage(), QStringLiteral("tour_strategy_premium"));
        QCOMPARE(library->researchPage()->companyStrategy(), QStringLiteral("quenzar-premium"));
        QVERIFY(!oneColour(library->researchPage()->grab().toImage()));
        // The sample runs no research: the page says why.
        clickThroughWindow(library->researchPage()->runButton());
        QTRY_VERIFY(library->researchPage()->errorLine()->isVisible());
        QCOMPARE(library->researchPage()->errorLine()->text(),
                 QStringLiteral("Sign in to run research with provider history."));
        QPushButton* back = library->findChild<QPushButton*>(QStringLiteral("company-strategies-back"));
        QVERIFY(back);
        clickThroughWindow(back);
        QTRY_VERIFY(!library->researchPage() && open->isVisible());
        QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join(QLatin1Char('\n'))));
    }

    void chartFollowsInputThroughTheWindow()
    {
        _warnings.clear();
        clickThroughWindow(sample()->chartButton());
        SampleChartPage* page = nullptr;
        QTRY_VERIFY((page = qobject_cast<SampleChartPage*>(sample()->navigator()->top()->page())));
        velk::ui::NativeChartCandidateView* view = page->review()->chartView();
        QVERIFY(view);
        velk::ui::NativeChartArea* area = nullptr;
        QTRY_VERIFY((area = view->findChild<velk::ui::NativeChartArea*>()) && area->isVisible());
        velk::ui::NativeSceneLayer* scene = area->scene();
        QTRY_VERIFY(scene->renderCount() > 0);
        settle();
        QVERIFY(!oneColour(page->grab().toImage()));

        // A drag repaints the pane on every move, before the button is let go;
        // the scene's own picture (without the crosshair that follows the
        // pointer) shows the moved candles.
        QWindow* handle = window()->windowHandle();
        QWidget* plot = area->plot();
        const velk::workspace::NativeChartCamera* camera = scene->renderer()->frame().view.data();
        QVERIFY(camera);
        const QImage before = scene->grab().toImage();
        const int rendersBefore = scene->renderCount();
        const double offsetBefore = camera->offset();
        const QPoint start = plot->mapTo(window(), QPoint(plot->width() / 2, plot->height() / 2));
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        QTest::mouseMove(handle, start + QPoint(30, 0));
        QTest::mouseMove(handle, start + QPoint(90, 0));
        const bool moved = QTest::qWaitFor([&] { return camera->offset() != offsetBefore; }, 2000);
        const bool repainted = QTest::qWaitFor([&] { return scene->renderCount() > rendersBefore; }, 1000);
        const QImage during = scene->grab().toImage();
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(90, 0));
        settle();
        QVERIFY(moved);
        QVERIFY2(repainted, "no repaint while the pointer is held");
        QVERIFY(during != before);

        // One wheel step zooms and repaints at once: the events already posted
        // are handled, and the visible range's report, due a little later, is not.
        const double barsBefore = camera->visibleBars();
        const int rendersBeforeWheel = scene->renderCount();
        wheelThroughWindow(plot, QPoint(plot->width() / 2, plot->height() / 2), 120);
        QVERIFY(camera->visibleBars() != barsBefore);
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::processEvents();
        }
        QVERIFY2(scene->renderCount() > rendersBeforeWheel, "no repaint after a wheel step");
        settle();

        // Zoomed out and dragged again: candles laid straight into the
        // frame's pixels still show in the window, in the bull and bear
        // colours, at their new place.
        const QPoint centre(plot->width() / 2, plot->height() / 2);
        for (int step = 0; step < 4; ++step) {
            wheelThroughWindow(plot, centre, -120);
        }
        settle();
        QVERIFY(camera->visibleBars() > barsBefore);
        const QImage zoomedOut = scene->grab().toImage();
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        QTest::mouseMove(handle, start + QPoint(30, 0));
        QTest::mouseMove(handle, start + QPoint(60, 0));
        QTest::qWaitFor([&] { return scene->grab().toImage() != zoomedOut; }, 2000);
        const QImage draggedOut = scene->grab().toImage();
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(60, 0));
        settle();
        QVERIFY(draggedOut != zoomedOut);
        // The grid's dotted lines stay where they are while the bars move
        // under them: the window's frames lay them from their pictures.
        QVERIFY(scene->renderer()->linePictures() > 0);
        velk::testing::saveScreenshot(draggedOut, screenshotName(QStringLiteral("chart zoomed out")));
        const velk::workspace::NativeChartAppearance& look = *scene->renderer()->frame().appearance;
        for (const auto setting : {velk::workspace::NativeChartSetting::bullColor,
                                   velk::workspace::NativeChartSetting::bearColor}) {
            QVERIFY2(pixelsNear(draggedOut, velk::ui::nativeChartColor(look.text(setting)), draggedOut.width(), 8) > 20,
                     qPrintable(velk::workspace::nativeChartSettingKey(setting)));
        }

        // Two studies chosen in the picker, each in its own pane with its line.
        for (const QString& study : {QStringLiteral("Relative Strength Index"), QStringLiteral("Stochastic")}) {
            addStudy(view, study);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        QList<velk::ui::NativePaneLayer*> panes;
        QTRY_VERIFY((panes = visiblePanes(view)).size() == 2);
        settle();
        for (velk::ui::NativePaneLayer* pane : panes) {
            QTRY_VERIFY(pane->frame() && pane->frame()->study.result());
            const velk::workspace::NativeStudyConfiguration& configuration = pane->frame()->study.configuration();
            const QImage picture = shownPicture(pane);
            velk::testing::saveScreenshot(picture, screenshotName(QStringLiteral("pane ") + configuration.name()));
            // The left half of the pane holds the plot only, not the axis badges.
            bool drawn = false;
            for (const auto& [name, values] : pane->frame()->study.result()->plots()) {
                const velk::workspace::NativePlotAppearance* own = configuration.appearance().find(name);
                const QColor colour(own ? own->color() : velk::workspace::NativePlotAppearance().color());
                drawn = drawn || pixelsNear(picture, colour, picture.width() / 2, 40) > 20;
            }
            QVERIFY2(drawn, qPrintable(configuration.name()));
        }

        // The drawing rail's section button opens its flyout with its tools.
        velk::ui::NativeDrawingToolbar* toolbar = area->findChild<velk::ui::NativeDrawingToolbar*>();
        QVERIFY(toolbar);
        velk::ui::NativeDrawingIconButton* patterns = toolbar->railButton(QStringLiteral("Patterns & Cycles"));
        QVERIFY(patterns && patterns->isVisible());
        clickThroughWindow(patterns);
        QTRY_VERIFY(toolbar->flyout()->isVisible());
        QVERIFY(!toolbar->rows().isEmpty());
        velk::testing::saveScreenshot(window()->grab().toImage(), QStringLiteral("tour_chart"));

        // A trend line drawn with the pointer follows the chart while it is
        // dragged: the window's frames lay it from its kept picture.
        clickThroughWindow(toolbar->railButton(QStringLiteral("Lines & Channels")));
        QTRY_COMPARE(toolbar->sectionTitle()->text(), QStringLiteral("Lines & Channels"));
        const QList<velk::ui::NativeDrawingToolRow*> rows = toolbar->rows();
        const auto trend = std::find_if(rows.cbegin(), rows.cend(), [](const velk::ui::NativeDrawingToolRow* row) {
            return row->toolId() == u"trend_line";
        });
        QVERIFY(trend != rows.cend());
        clickThroughWindow(*trend);
        velk::ui::NativeChartCandidateState* state = view->state();
        QTRY_COMPARE(state->tool, QStringLiteral("trend_line"));
        const qsizetype drawings = state->drawings.size();
        const QPoint lineFrom = plot->mapTo(window(), QPoint(plot->width() * 3 / 10, plot->height() * 2 / 5));
        const QPoint lineTo = plot->mapTo(window(), QPoint(plot->width() * 6 / 10, plot->height() * 3 / 5));
        QTest::mousePress(handle, Qt::LeftButton, {}, lineFrom);
        QTest::mouseMove(handle, lineFrom + (lineTo - lineFrom) / 2);
        QTest::mouseMove(handle, lineTo);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, lineTo);
        QTRY_COMPARE(state->drawings.size(), drawings + 1);
        QTRY_COMPARE(state->tool, QStringLiteral("cursor"));
        // Pressed away from the line, which a press on it would move instead;
        // a click there first lets the new line go, as a selected drawing
        // shows its handles and is painted afresh.
        const QPoint panFrom = plot->mapTo(window(), QPoint(plot->width() * 8 / 10, plot->height() / 5));
        QTest::mouseClick(handle, Qt::LeftButton, {}, panFrom);
        QTRY_VERIFY(!state->selectedDrawingId);
        settle();
        const QImage drawn = scene->grab().toImage();
        QTest::mousePress(handle, Qt::LeftButton, {}, panFrom);
        QTest::mouseMove(handle, panFrom + QPoint(30, 0));
        QTest::qWaitFor([&] { return scene->grab().toImage() != drawn; }, 2000);
        QTest::mouseMove(handle, panFrom + QPoint(60, 0));
        QTest::qWaitFor([&] { return scene->renderer()->keptDrawingsLaid() > 0; }, 2000);
        const int laid = scene->renderer()->keptDrawingsLaid();
        const QImage draggedLine = scene->grab().toImage();
        QTest::mouseRelease(handle, Qt::LeftButton, {}, panFrom + QPoint(60, 0));
        settle();
        QVERIFY(draggedLine != drawn);
        QVERIFY(laid > 0);
        QVERIFY2(pixelsNear(draggedLine, QColor(state->drawings.last()->color()), draggedLine.width(), 40) > 20,
                 "the trend line does not show while the chart is dragged");
        velk::testing::saveScreenshot(draggedLine, screenshotName(QStringLiteral("chart dragged with a line")));
        QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join(QLatin1Char('\n'))));

        clickThroughWindow(page->backButton());
        QTRY_COMPARE(sample()->navigator()->depth(), 1);
    }

    void sheetsOfTheTerminalAreDarkInDarkMode()
    {
        _warnings.clear();
        velk::workspace::VelkStore& store = sample()->store();
        if (!store.dark()) {
            auto* appearance = sample()->shell()->findChild<QToolButton*>(QStringLiteral("sidebar-appearance"));
            QVERIFY(appearance);
            clickThroughWindow(appearance);
            QTRY_VERIFY(store.dark());
        }
        // A page shown while the appearance changed writes in the dark ink.
        QTRY_VERIFY(entry(QStringLiteral("Journal")));
        clickThroughWindow(entry(QStringLiteral("Journal")));
        QWidget* note = nullptr;
        QTRY_VERIFY((note = visibleChild(QStringLiteral("journal-entry-note"))));
        settle();
        const QImage written = shownPicture(note);
        QVERIFY2(pixelsNear(written, velk::ui::themeOf(note).ink(), written.width(), 40) > 20, "journal note");

        QTRY_VERIFY(entry(QStringLiteral("Terminal")));
        clickThroughWindow(entry(QStringLiteral("Terminal")));
        QTRY_VERIFY(entry(QStringLiteral("Terminal")) && entry(QStringLiteral("Terminal"))->selected());
        settle();
        for (const QString& key : {QStringLiteral("terminal-rail-indicators"), QStringLiteral("terminal-rail-layouts"),
                                   QStringLiteral("terminal-chart-alerts")}) {
            QToolButton* button = nullptr;
            QTRY_VERIFY2((button = visibleButton(key)), qPrintable(key));
            clickThroughWindow(button);
            velk::ui::VelkPanel* panel = nullptr;
            QTRY_VERIFY2((panel = shownPanel()), qPrintable(key));
            settle();
            const QImage picture = panel->grab().toImage();
            velk::testing::saveScreenshot(picture, screenshotName(QStringLiteral("dark ") + key));
            QVERIFY2(darkShare(picture) > 0.6, qPrintable(key));
            // Escape closes a sheet, whichever close button it shows.
            QTest::keyClick(panel->windowHandle(), Qt::Key_Escape);
            QTRY_VERIFY2(!shownPanel(), qPrintable(key));
        }
        QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join(QLatin1Char('\n'))));
    }

private:
    QWidget* window() const { return _program->window(); }
    SampleWorkspace* sample() const { return window()->findChild<SampleWorkspace*>(); }

    velk::ui::SidebarEntryRow* entry(const QString& label) const
    {
        return sample()->shell()->findChild<velk::ui::SidebarEntryRow*>(QStringLiteral("sidebar-entry-") + label);
    }

    QWidget* visibleChild(const QString& key) const
    {
        for (QWidget* widget : sample()->findChildren<QWidget*>(key)) {
            if (widget->isVisible()) {
                return widget;
            }
        }
        return nullptr;
    }

    QToolButton* visibleButton(const QString& key) const
    {
        for (QToolButton* button : sample()->findChildren<QToolButton*>(key)) {
            if (button->isVisible()) {
                return button;
            }
        }
        return nullptr;
    }

    // What the window shows of a widget: painted in its place in the window
    // (a widget grabbed on its own paints at offset 0, where a painter that
    // gets its place wrong still draws right).
    QImage shownPicture(const QWidget* widget) const
    {
        return window()->grab().toImage().copy(QRect(widget->mapTo(window(), QPoint()), widget->size()));
    }

    static QList<velk::ui::NativePaneLayer*> visiblePanes(const QWidget* view)
    {
        QList<velk::ui::NativePaneLayer*> panes;
        for (velk::ui::NativePaneLayer* pane : view->findChildren<velk::ui::NativePaneLayer*>()) {
            if (pane->isVisible()) {
                panes.append(pane);
            }
        }
        return panes;
    }

    // Opens the chart's study picker, types the name into its search field
    // and clicks the first row.
    static void addStudy(velk::ui::NativeChartCandidateView* view, const QString& name)
    {
        QAbstractButton* indicators = nullptr;
        for (QAbstractButton* button : view->findChildren<QAbstractButton*>(QStringLiteral("chart-indicators"))) {
            if (button->isVisible()) {
                indicators = button;
            }
        }
        QVERIFY(indicators);
        clickThroughWindow(indicators);
        velk::ui::VelkPanel* panel = nullptr;
        velk::ui::NativeStudyPicker* picker = nullptr;
        QTRY_VERIFY((panel = shownPanel()) && (picker = panel->findChild<velk::ui::NativeStudyPicker*>()));
        QTRY_VERIFY(picker->searchField()->hasFocus());
        for (const QChar letter : name) {
            QTest::keyClick(panel->windowHandle(), letter.toLatin1());
        }
        QTRY_VERIFY(!picker->shownNames().isEmpty() && picker->shownNames().first() == name);
        QListWidget* list = picker->list();
        const QPoint row = list->visualItemRect(list->item(0)).center();
        QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {}, list->viewport()->mapTo(panel, row));
        QTRY_VERIFY(!shownPanel());
    }

    // Lets the pages' short timers and rebuilds run, as a person's pause would.
    static void settle() { QTest::qWait(250); }

    FakeService _fake;
    QTemporaryDir _support;
    std::unique_ptr<velk::host::DesktopProgram> _program;
    velk::testing::TourWarnings _log;
    QStringList& _warnings = _log.list();
};

// The program opens at its design size on a desk as large as a laptop's.
int runProgramTourTest(int argc, char* argv[])
{
    return velk::testing::runOnOffscreenDesk<ProgramTourTest>(argc, argv, QSize(1440, 900));
}

VELK_TEST_CUSTOM_MAIN(runProgramTourTest)

#include "test_program_tour.moc"
