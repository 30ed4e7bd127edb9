#include "app/sample/sample_workspace.h"
#include "tests/support/await_task.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/sample_network_blocked.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/desktop/desktop_header.h"
#include "workspace/ui/desktop/original_velk_shell.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using velk::Json;
using velk::app::SampleChartPage;
using velk::app::SampleCoveragePage;
using velk::app::SampleWorkspace;

namespace {

// A host window with one sample in it, over a manual clock and a temporary
// application-support folder.
struct SampleHost {
    QTemporaryDir dir;
    velk::platform::ManualClock clock;
    QWidget window;
    int exits = 0;
    QPointer<SampleWorkspace> sample;

    SampleHost()
    {
        window.setWindowTitle(QStringLiteral("Quenzar Velk"));
        new QVBoxLayout(&window);
        window.resize(1280, 820);
    }
    ~SampleHost() { delete sample; }

    SampleWorkspace* open(Json config = Json{{"tessaryDefaultPreset", {{"risk", 1}}}})
    {
        velk::app::SampleWorkspaceServices services;
        services.clock = &clock;
        services.timers = &clock;
        const QString folder = dir.path();
        services.applicationSupport = [folder] { return folder; };
        sample = new SampleWorkspace(std::move(config), [this] { ++exits; }, services, &window);
        sample->navigator()->setAnimationsEnabled(false);
        window.layout()->addWidget(sample);
        window.show();
        return sample;
    }
    void close()
    {
        delete sample;
    }
};

} // namespace

class SampleWorkspaceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void opensTheTerminalOfThePreviewStoreUnderTheBanner()
    {
        SampleHost host;
        SampleWorkspace* sample = host.open();
        velk::workspace::VelkStore& store = sample->store();
        QVERIFY(store.preview());
        QVERIFY(!store.signedIn());
        QCOMPARE(store.owner(), QStringLiteral("preview"));
        QVERIFY(store.accountId().isEmpty());
        QCOMPARE(store.config(), (Json{{"tessaryDefaultPreset", {{"risk", 1}}}}));
        QCOMPARE(sample->shell()->model().currentSection(), 5);
        QCOMPARE(sample->navigator()->depth(), 1);

        QCOMPARE(sample->findChild<QLabel*>(QStringLiteral("sample-banner-title"))->text(),
                 QStringLiteral("Sample · fictional data"));
        QCOMPARE(sample->findChild<QLabel*>(QStringLiteral("sample-banner-subtitle"))->text(),
                 QStringLiteral("No broker connection"));
        QCOMPARE(sample->coverageButton()->accessibleName(), QStringLiteral("Sample coverage"));
        QCOMPARE(sample->chartButton()->text(), QStringLiteral("Chart"));
        QCOMPARE(sample->exitButton()->accessibleName(), QStringLiteral("Exit sample"));
        // The banner stays above the pages: it is not inside the navigator.
        QVERIFY(!sample->navigator()->isAncestorOf(sample->banner()));
        QCOMPARE(host.window.windowTitle(), QStringLiteral("Quenzar · sample workspace"));

        // Scroll bar thumbs of the standard variant show only while
        // scrolling; once the sample is gone they are always visible again.
        const auto transient = [](const QScrollBar* bar) {
            return bar->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar);
        };
        // (A list's scroll cue is a thin bar of its own, shown while hovered.)
        QScrollBar* bar = nullptr;
        for (QScrollBar* found : sample->findChildren<QScrollBar*>()) {
            if (!bar && found->objectName() != QLatin1String("scroll-cue-bar")) {
                bar = found;
            }
        }
        QVERIFY(bar);
        QCOMPARE(transient(bar), 1);
        QScrollBar outside(&host.window);
        QCOMPARE(transient(&outside), 1);

        // Leaving: the store is disposed and its client closed; the window
        // gets its own title back.
        const std::shared_ptr<velk::workspace::SampleNetworkBlocked> client = sample->client();
        QPointer<velk::workspace::VelkStore> storePointer(&store);
        QVERIFY(!client->isClosed());
        host.close();
        QVERIFY(client->isClosed());
        QVERIFY(!storePointer);
        QCOMPARE(host.window.windowTitle(), QStringLiteral("Quenzar Velk"));
        QCOMPARE(transient(&outside), 0);
    }

    void bannerActions()
    {
        SampleHost host;
        SampleWorkspace* sample = host.open();
        velk::ui::Navigator* navigator = sample->navigator();

        // "Chart" covers whatever the shell shows; its back returns to it.
        sample->shell()->model()._openDesktop(QStringLiteral("Journal"), QStringLiteral("/app/journal"));
        QTest::mouseClick(sample->chartButton(), Qt::LeftButton);
        QCOMPARE(navigator->depth(), 2);
        auto* chart = qobject_cast<SampleChartPage*>(navigator->top()->page());
        QVERIFY(chart);
        // The page is the planning review over the sample's fictional candles.
        QVERIFY(chart->review());
        QCOMPARE(chart->review()->chart().bars().size(), 90);
        QCOMPARE(chart->review()->findChild<QLineEdit*>(QStringLiteral("planning-entry"))->text(),
                 QStringLiteral("4190.01"));
        // A pushed page fills with the theme's page colour, not the toolkit's
        // grey; the review's panel lets it through its margin.
        const QPoint margin = chart->review()->panel()->mapTo(chart, QPoint(4, 4));
        QTRY_COMPARE(chart->grab().toImage().pixelColor(margin), velk::ui::themeOf(sample).scaffoldBackground);
        velk::testing::saveScreenshot(host.window.grab().toImage(), QStringLiteral("sample_chart_page"));
        QTest::mouseClick(chart->backButton(), Qt::LeftButton);
        QCOMPARE(navigator->depth(), 1);
        QCOMPARE(sample->shell()->model().extraPath(), std::optional<QString>(QStringLiteral("/app/journal")));

        QTest::mouseClick(sample->coverageButton(), Qt::LeftButton);
        auto* coverage = qobject_cast<SampleCoveragePage*>(navigator->top()->page());
        QVERIFY(coverage);
        const QStringList texts = coverage->texts();
        QCOMPARE(texts.size(), 6);
        QCOMPARE(texts[0], QStringLiteral("Explore with fictional data"));
        QCOMPARE(texts[2], QStringLiteral("What the sample cannot verify"));
        QVERIFY(texts[3].startsWith(QStringLiteral("This is not a connected MT5 DEMO account.")));
        QVERIFY(texts[3].endsWith(QStringLiteral("They are not represented as successfully tested here.")));
        // The chart can open over the coverage page as well.
        QTest::mouseClick(sample->chartButton(), Qt::LeftButton);
        QCOMPARE(navigator->depth(), 3);

        QTest::mouseClick(sample->exitButton(), Qt::LeftButton);
        QCOMPARE(host.exits, 1);
    }

    void appearanceLastsOneVisit()
    {
        SampleHost host;
        SampleWorkspace* first = host.open();
        QVERIFY(!first->store().dark());
        // The terminal starts with the rail collapsed; open it to show labels.
        first->shell()->toggleSidebar();
        first->store().toggleTheme();
        QVERIFY(first->store().dark());
        QVERIFY(velk::ui::themeOf(first->banner()).dark);
        // The shell rebuilds its sidebar under the new theme: no entry keeps
        // the light theme's ink on the dark rail.
        const QColor lightInk = velk::ui::velkTheme(false).ink();
        int entries = 0;
        for (auto* row : first->shell()->findChildren<QWidget*>()) {
            if (!row->objectName().startsWith(QStringLiteral("sidebar-entry-")) || !row->isVisibleTo(first))
                continue;
            for (auto* label : row->findChildren<velk::ui::ElidedText*>()) {
                ++entries;
                QVERIFY2(label->colour() != lightInk, qPrintable(row->objectName()));
            }
        }
        QVERIFY(entries > 3);
        host.close();

        SampleWorkspace* second = host.open();
        QVERIFY(!second->store().dark());
        QVERIFY(!velk::ui::themeOf(second->banner()).dark);
    }

    void clearingTheSessionLeavesTheDevicesResearchCache()
    {
        SampleHost host;
        const QString folder = host.dir.filePath(velk::workspace::ResearchCache::folderName());
        QVERIFY(QDir().mkpath(folder));
        QFile report(folder + QStringLiteral("/kept.json"));
        QVERIFY(report.open(QIODevice::WriteOnly));
        report.write(R"({"owner":"preview"})");
        report.close();

        SampleWorkspace* sample = host.open();
        velk::testing::awaitTask(sample->store().clearSession());
        QVERIFY(QFile::exists(folder + QStringLiteral("/kept.json")));
        const auto read = velk::testing::awaitTask(
            sample->store().researchCache()->read(QStringLiteral("preview"), QStringLiteral("XAUUSD"), QStringLiteral("M5")));
        QVERIFY(!read);
    }
};

VELK_TEST_MAIN(SampleWorkspaceTest)
#include "test_sample_workspace.moc"
