#pragma once

// The member page: one frame for the member's own account views (home, trades,
// history, calendar, analytics, journal and the More directory), chosen by a
// VelkPage. The frame lays the view's sections out in a list that always
// scrolls and refreshes the workspace's reads when pulled; it starts the
// first read of a resource only while the page is the one on screen, after
// the current frame, and only when the resource has no data, no error and no
// read in flight.

#include "workspace/core/models/json.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/shell/velk_page.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;

namespace velk::models {
class Performance;
}

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class DesktopSections;
class RefreshList;

class NativePage final : public QWidget {
    Q_OBJECT
public:
    using Navigate = std::function<void(workspace::VelkPage page)>;

    // The More directory's paths that show a member page or section.
    static std::optional<workspace::VelkPage> directoryPage(const QString& path);

    NativePage(workspace::VelkStore* store, workspace::VelkPage page, bool embedded, bool active, Navigate navigate,
               QWidget* parent = nullptr);
    ~NativePage() override;

    workspace::VelkStore* store() const;
    workspace::VelkPage page() const { return _page; }
    bool embedded() const { return _embedded; }
    bool active() const { return _active; }
    bool readsAllowed() const { return _readsAllowed; }

    // The owner built the page again: another active flag or navigation.
    void setActive(bool active);
    void setNavigate(Navigate navigate) { _navigate = std::move(navigate); }

    // First reads; each true when a read was scheduled.
    bool ensure(const QString& key, const QString& path);
    bool ensureLive();
    bool ensureHome();
    // The set-up card's completion on the dashboard.
    void refreshCompletedDashboard();
    QCoro::Task<void> signOut();
    // Opens the journal editor for a journal entry (read again from the
    // service first, outside the sample workspace), or for a new reflection.
    QCoro::Task<void> editJournal(std::optional<Json> entry = std::nullopt);
    // The More directory's open callback.
    void openFromDirectory(const QString& title, const QString& path);

    // The history page decides again whether to read (its rule comes with the
    // history view); the frame keeps the key it last decided for.
    const std::optional<QString>& ensuredHistoryKey() const { return _ensuredHistoryKey; }
    void setEnsuredHistoryKey(std::optional<QString> key) { _ensuredHistoryKey = std::move(key); }
    int historyDecisions() const { return _historyDecisions; }

    // What the page shows now.
    RefreshList* list() const { return _list; }
    DesktopSections* sections() const { return _sections; }
    QComboBox* accountPicker() const { return _picker; }

    // Home dashboard and trades page.
public:
    // The dashboard's arrangement for a window width: 0 stacked with two
    // figures, 1 side by side with two figures, 2 side by side with four.
    static int dashboardBand(int windowWidth);
    // The height of the side-by-side balance and curve row at a text scale.
    static int dashboardOverviewHeight(qreal textScale);
    // Columns of the trades page's risk tiles at a width and text scale.
    static int riskColumns(int width, qreal textScale);
    // Whether the dashboard shows only its set-up card now.
    bool dashboardSetUpState() const;
    bool riskDetailsOpen() const { return _riskDetailsOpen; }

private:
    QList<QWidget*> dashboard();
    QList<QWidget*> positions();
    QWidget* dashboardSetupCard();
    QWidget* dashboardBalance();
    QWidget* dashboardFigures();
    QWidget* dashboardCurveCard();
    QWidget* shortcutGrid();
    QWidget* positionsBook(const Json& data);
    QWidget* positionsTicket(const Json& info);
    void followDashboardWindow();
    QPointer<QWidget> _homeSetupCard;
    QPointer<QWidget> _positionsTicket;
    QObject* _dashboardWatch = nullptr;
    int _dashboardBand = -1;
    qreal _dashboardTextScale = 1;

private:
    void scheduleRebuild();
    void rebuild();
    QList<QWidget*> buildView();
    QList<QWidget*> more();
    QList<QWidget*> journal();
    QWidget* buildAccountPicker();
    void lifecycleChanged(platform::AppLifecycle::State state);
    bool desktopHistoryPage() const;
    void ensureHistory();
    bool scheduleRead(const QString& key, std::function<void(workspace::VelkStore&)> read);

    QPointer<workspace::VelkStore> _store;
    workspace::VelkPage _page;
    bool _embedded;
    bool _active;
    Navigate _navigate;
    bool _readsAllowed = true;
    std::optional<QString> _ensuredHistoryKey;
    int _historyDecisions = 0;
    bool _historyCalendar = true;
    bool _riskDetailsOpen = false;
    bool _rebuildPending = false;

    RefreshList* _list = nullptr;
    QWidget* _holder = nullptr;
    DesktopSections* _sections = nullptr;
    QComboBox* _picker = nullptr;
    // The "More" page's directory lives across rebuilds: its query and the
    // list's scroll position stay while the store notifies.
    QPointer<QWidget> _moreView;

    // History, P&L calendar and analytics views.
public:
    // The history page's calendar card of the store's month.
    QWidget* calendarCard(const models::Performance& performance);
    // The history page shows the calendar (else the trade table).
    bool historyCalendar() const { return _historyCalendar; }
    void setHistoryCalendar(bool calendar);

private:
    QList<QWidget*> history(bool calendarOnly);
    QWidget* historyBody(const Json& reply);
    QWidget* historyViewMenu();
    QList<QWidget*> analytics();
    QWidget* analyticsReview(const Json& reply, bool allHistory);
    QWidget* analyticsCoach(const Json& reply, const models::Performance& performance, const QString& summary);
};

} // namespace velk::ui
