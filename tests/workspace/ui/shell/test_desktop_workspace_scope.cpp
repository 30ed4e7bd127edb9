#include "tests/support/test_main.h"
#include "workspace/ui/shell/desktop_workspace_scope.h"
#include "workspace/ui/shell/workspace_pages.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

using namespace velk::ui;

namespace {

class TestDesktopWorkspaceScope : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void announcesOnlyWhatPagesShow()
    {
        QWidget host;
        // The page sits two levels below the host, so the lookup has to pass a parent that has no
        // scope.
        auto* page = new QWidget(new QWidget(&host));
        QVERIFY(!DesktopWorkspaceScope::maybeOf(page));
        auto* scope = new DesktopWorkspaceScope(&host);
        QCOMPARE(DesktopWorkspaceScope::maybeOf(page), scope);
        QSignalSpy changes(scope, &DesktopWorkspaceScope::changed);
        int focusToggles = 0;
        int studioToggles = 0;
        // Builds fresh callbacks on every call. Two std::function objects cannot be compared for
        // equality, so the scope can only go by whether an action is present and by the two flags.
        auto state = [&](bool focus, bool studioAction, bool studioVisible) {
            DesktopWorkspaceScope::State s;
            s.focusMode = focus;
            s.toggleFocus = [&focusToggles] { ++focusToggles; };
            if (studioAction)
                s.toggleStudio = [&studioToggles] { ++studioToggles; };
            s.studioVisible = studioVisible;
            return s;
        };

        // A fresh focus action alone is no change.
        scope->setState(state(false, false, false));
        QCOMPARE(changes.count(), 0);
        // With no studio action set, the call does nothing.
        scope->toggleStudio();
        QCOMPARE(studioToggles, 0);
        scope->setState(state(false, true, false));
        QCOMPARE(changes.count(), 1);
        // New callbacks, same flags: the count stays at 1.
        scope->setState(state(false, true, false));
        QCOMPARE(changes.count(), 1);
        scope->setState(state(true, true, false));
        QCOMPARE(changes.count(), 2);
        scope->setState(state(true, true, true));
        QCOMPARE(changes.count(), 3);
        QVERIFY(scope->focusMode() && scope->studioVisible() && scope->studioOffered());
        scope->toggleFocus();
        scope->toggleStudio();
        QCOMPARE(focusToggles, 1);
        QCOMPARE(studioToggles, 1);
    }

    void tableFallsBackToStandIns()
    {
        QWidget host;
        WorkspacePages table(&host);
        WorkspacePageRequest request;
        request.parent = &host;
        request.active = false;
        QWidget* first = table.build(WorkspacePageId::feed, request, nullptr);
        auto* standIn = qobject_cast<WorkspacePageStandIn*>(first);
        QVERIFY(standIn);
        QCOMPARE(standIn->title(), QStringLiteral("Quenzar Feed"));
        QVERIFY(!standIn->active());
        // Built again, the same stand-in is kept and told the new request.
        request.active = true;
        QCOMPARE(table.build(WorkspacePageId::feed, request, first), first);
        QCOMPARE(standIn->builds(), 2);
        QVERIFY(standIn->active());

        table.setBuilder(WorkspacePageId::feed, [](const WorkspacePageRequest& r, QWidget*) {
            return new QLabel(QStringLiteral("feed"), r.parent);
        });
        QVERIFY(qobject_cast<QLabel*>(table.build(WorkspacePageId::feed, request, first)));
        // Setting an empty function removes the builder.
        table.setBuilder(WorkspacePageId::feed, {});
        QVERIFY(!table.hasBuilder(WorkspacePageId::feed));
        QCOMPARE(WorkspacePages::of(standIn), &table);
    }
};

} // namespace

VELK_TEST_MAIN(TestDesktopWorkspaceScope)
#include "test_desktop_workspace_scope.moc"
