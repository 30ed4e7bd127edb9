#include "app/workspace_page_table.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/research/page/research_page_state.h"
#include "workspace/ui/research/company_strategy_library.h"
#include "workspace/ui/research/research_page.h"
#include "workspace/ui/shell/workspace_pages.h"

#include <QtTest>

using velk::testing::StoreFixture;
using velk::ui::WorkspacePageId;
using velk::ui::WorkspacePageRequest;

// The program's table of pages, as the shell and the member tools' routes ask it.
class TestWorkspacePageTable : public QObject {
    Q_OBJECT

    StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void strategyIsTheLibraryInTheShellAndTessaryResearchWhenPushed()
    {
        QWidget host;
        velk::platform::AppLifecycle lifecycle;
        velk::ui::WorkspacePages pages(&host);
        velk::app::installWorkspacePageBuilders(pages, &lifecycle);
        WorkspacePageRequest request;
        request.store = f.store.get();
        request.parent = &host;
        request.path = QStringLiteral("/app/strategy");

        QWidget* section = pages.build(WorkspacePageId::strategy, request, nullptr);
        QVERIFY(qobject_cast<velk::ui::CompanyStrategyLibrary*>(section));
        // The shell's rebuild keeps its page.
        QCOMPARE(pages.build(WorkspacePageId::strategy, request, section), section);

        request.embedded = false;
        QWidget* pushed = pages.build(WorkspacePageId::strategy, request, section);
        auto* research = qobject_cast<velk::ui::ResearchPage*>(pushed);
        QVERIFY(research);
        QCOMPARE(research->companyStrategy(), QStringLiteral("tessary"));
        QCOMPARE(pages.build(WorkspacePageId::strategy, request, pushed), pushed);
    }
};

VELK_TEST_MAIN(TestWorkspacePageTable)
#include "test_workspace_page_table.moc"
