#pragma once

// The page model of the classic workspace shell: which of the eight sections
// is current, which extra page is open over them, where the member has been
// (a bounded back stack), which section pages are held alive, and the
// background refresh that keeps the data in view fresh.
//
// The model draws nothing. The desktop frame shows its state and calls its
// operations; every move made by a member action is remembered for back and
// reported through the path-changed callback, while moves asked by the host
// (new inputs) are neither.

#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/shell/velk_page.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velk::workspace {

class VelkStore;

// What the host gives the shell; the shell never changes it.
struct ShellInputs {
    // The workspace path to show first ("/app/overview", "/app/terminal", …).
    QString initialPath = QStringLiteral("/app/overview");
    // Raised by the host each time it asks for a path, so that asking again
    // for the same path takes effect after the member moved elsewhere.
    int routeRevision = 0;
    // The account app's own pages ("/app/setup", "/app/automation"); none in
    // the sample workspace.
    std::function<void(const QString& path)> openAccountRoute;
    // Told the path of every move made by a member action.
    std::function<void(const QString& path)> onPathChanged;
    // The view the header shows beside its controls; passed on untouched.
    QPointer<QObject> sidePanel;
    // The host's own pages for some paths, asked before the shell's choice:
    // (a context object of the view tree, a path) → a page, or none.
    std::function<QObject*(QObject* context, const QString& path)> extraPageBuilder;
};

// What the shell needs from its surroundings besides the store.
struct ShellServices {
    // Delays of the background refresh.
    platform::TimerFactory* timers = nullptr;
    // The application's lifecycle; reads are allowed throughout without one.
    platform::AppLifecycle* lifecycle = nullptr;
    // Selects a bot for the bots page (the store's bot selection).
    std::function<void(const QString& id)> selectBot;
    // The platform's selection click; none where the platform offers none.
    std::function<void()> selectionFeedback;
    // Closes every page pushed over the shell (the navigator back to its
    // first route).
    std::function<void()> popPushedPages;
};

// One remembered place.
struct ShellPlace {
    int section = 0;
    std::optional<QString> extraPath;
    QString extraTitle;

    bool operator==(const ShellPlace&) const = default;
};

class OriginalVelkShellModel final : public QObject {
    Q_OBJECT
public:
    static constexpr int maxBackStack = 30;
    static constexpr int minRefreshDelaySeconds = 30;
    static constexpr int maxRefreshDelaySeconds = 300;

    // The store must outlive the model.
    OriginalVelkShellModel(VelkStore* store, ShellInputs inputs, ShellServices services, QObject* parent = nullptr);
    ~OriginalVelkShellModel() override;

    // --- Lifetime ---------------------------------------------------------------

    // The shell is shown: listens to the lifecycle, asks for the bots read once
    // the first frame is out, and arms the refresh timer.
    void mount();
    // The shell is removed: stops listening and cancels the timer. A pass
    // waiting for its reads finishes them but arms nothing afterwards.
    void unmount();
    bool mounted() const { return _mounted; }

    // The host rebuilt the shell with other inputs.
    void updateInputs(ShellInputs inputs);
    const ShellInputs& inputs() const { return _inputs; }

    // --- State ------------------------------------------------------------------

    VelkStore* store() const { return _store; }
    int currentSection() const { return _section; }
    const std::optional<QString>& extraPath() const { return _extraPath; }
    const QString& extraTitle() const { return _extraTitle; }
    const QList<ShellPlace>& backStack() const { return _backStack; }
    // Sections whose pages are built and kept alive; only grows.
    const QSet<int>& heldSections() const { return _held; }
    // The path shown now: the extra page's, else the current section's.
    QString shownPath() const;
    // The page kind in view: the current section's, none while an extra page is open.
    std::optional<VelkPage> pageInView() const;
    // Whether the section's page is the one in view.
    bool sectionActive(int index) const { return index == _section && !_extraPath; }
    int refreshDelaySeconds() const { return _refreshDelay; }
    bool readsAllowed() const { return _readsAllowed; }
    bool refreshArmed() const;
    // Passes run so far (each run of the timer that got past the first check).
    int passesRun() const { return _passes; }

    // --- Operations -------------------------------------------------------------

    void _select(int index);
    void _openDesktop(const QString& title, const QString& path);
    void _navigate(VelkPage page);
    void _backPage();
    void _openFeed();
    bool _fundOffered() const;
    // Arms the refresh timer with the current delay (cancelling any armed one),
    // while reads are allowed.
    void _scheduleRefresh();

Q_SIGNALS:
    // The page model changed: redraw.
    void changed();
    // A background pass ended (with its new delay already set).
    void passFinished();

private:
    void rememberPage();
    void report(const QString& path);
    void showExtra(const QString& path, const QString& title);
    void applyStartPath();
    void lifecycleChanged(platform::AppLifecycle::State state);
    void storeChanged();
    void timerFired();
    static QCoro::Task<void> runPass(QPointer<OriginalVelkShellModel> self);
    bool readsPossible() const;

    VelkStore* _store;
    ShellInputs _inputs;
    ShellServices _services;
    int _section = 0;
    std::optional<QString> _extraPath;
    QString _extraTitle;
    QList<ShellPlace> _backStack;
    QSet<int> _held;
    std::unique_ptr<platform::Timer> _timer;
    int _refreshDelay = minRefreshDelaySeconds;
    bool _readsAllowed = true;
    bool _mounted = false;
    bool _wasMounted = false;
    bool _readsWerePossible = false;
    int _passes = 0;
    QMetaObject::Connection _lifecycleConnection;
    QMetaObject::Connection _storeConnection;
};

} // namespace velk::workspace
