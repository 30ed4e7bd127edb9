#pragma once

// The state of the page of one hosted bot on one trading account: it keeps the
// store's "bots" payload fresh (full reads and light polls of the record's
// remote state), selects the account and the broker contract, derives what the
// page shows, and sends the member's reviewed commands, settings applies and
// change-overs. Every outcome shown comes from the service; nothing is sent
// twice on its own.

#include "workspace/core/models/json.h"
#include "workspace/core/platform/lifecycle.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace velk::platform {
class Timer;
}
namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class BotWorkspaceController final : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        QString botId;
        // The page sits inside the desktop bot studio.
        bool embedded = false;
        // The page is the one the member sees; polls run only while it is.
        bool active = true;
        std::function<void()> onOpenCatalog;
        // The program's lifecycle; none counts as always in the foreground.
        platform::AppLifecycle* lifecycle = nullptr;
    };

    // `page` is the widget that draws this state: dialogs open over its
    // window, the cover test looks at it, and the controller ends with it.
    // The store must outlive the page. Starts from the cached "bots" payload
    // and loads after the page is first shown.
    BotWorkspaceController(QWidget* page, workspace::VelkStore& store, Inputs inputs);
    ~BotWorkspaceController() override;

    // --- Inputs ----------------------------------------------------------------
    const QString& botId() const { return _botId; }
    bool embedded() const { return _embedded; }
    bool active() const { return _active; }
    const std::function<void()>& onOpenCatalog() const { return _onOpenCatalog; }
    // Turning active on polls at once; while off no timer runs.
    void setActive(bool active);
    // The page is removed: timer cancelled, store and lifecycle no longer followed.
    void dispose();

    // --- State -----------------------------------------------------------------
    const Json& bots() const { return _bots; }
    const std::vector<Json>& contracts() const { return _contracts; }
    const QString& accountId() const { return _accountId; }
    const QString& symbol() const { return _symbol; }
    const QString& timeframe() const { return _timeframe; }
    const std::optional<QString>& message() const { return _message; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QString>& contractsNotice() const { return _contractsNotice; }
    bool contractsLoading() const { return _contractsLoading; }
    bool contractsReady() const { return _contractsReady; }
    bool edited() const { return _edited; }
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    bool polling() const { return _polling; }
    bool foreground() const { return _foreground; }
    int generation() const { return _generation; }
    // The delay of the armed poll, none when no timer runs.
    std::optional<qint64> scheduledDelay() const;

    // The member picked a contract or a timeframe: later reloads keep it.
    void chooseSymbol(const QString& symbol);
    void chooseTimeframe(const QString& timeframe);

    // --- Derived values --------------------------------------------------------
    Json suite() const;
    std::optional<Json> botRecord() const;
    Json configuration() const;
    qint64 revision() const;
    Json companyDefaults() const;
    Json settingsValues() const;
    Json settingsSchema() const;
    std::optional<QString> displayedMessage() const;
    QString title() const;
    // The payload's account entry of the selected account (empty when none).
    Json account() const;

    // --- Operations ------------------------------------------------------------
    QCoro::Task<void> _load();
    QCoro::Task<void> _poll();
    void _schedule();
    QCoro::Task<void> _symbols();
    void _selectAccount(const QString& accountId, bool updateStore = true);
    QCoro::Task<void> _send(QString action);
    void _syncConfiguration();
    // True only when the service stored the change and the reload shows its revision.
    QCoro::Task<bool> _apply(Json settings, qint64 baseRevision);
    QCoro::Task<void> _replaceInstalledBot(Json installation);

Q_SIGNALS:
    void changed();

private:
    bool shown() const;
    // The page still shows the account and member an awaited step began for.
    bool stillAsking(const QString& accountId, const QString& owner) const;
    bool stillReading(const QString& accountId, int generation) const;
    void setForeground(platform::AppLifecycle::State state);
    void cancelTimer();
    void resourceChanged();
    QCoro::Task<bool> reviewExits(QString sentence, Json settings, Json before, Json suite, qint64 baseRevision,
                                  QString accountId, QString owner);
    QString accountLine() const;

    QPointer<QWidget> _page;
    workspace::VelkStore* _store;
    QString _botId;
    bool _embedded;
    bool _active;
    std::function<void()> _onOpenCatalog;
    QPointer<platform::AppLifecycle> _lifecycle;
    bool _disposed = false;

    Json _bots = Json::object();
    std::vector<Json> _contracts;
    QString _accountId;
    QString _symbol;
    QString _timeframe = QStringLiteral("M1");
    std::optional<QString> _message;
    std::optional<QString> _error;
    std::optional<QString> _contractsNotice;
    bool _contractsLoading = false;
    bool _contractsReady = false;
    bool _edited = false;
    bool _loading = true;
    bool _busy = false;
    bool _polling = false;
    bool _foreground = true;
    std::unique_ptr<platform::Timer> _timer;
    qint64 _timerDelay = 0;
    int _generation = 0;
    std::optional<qint64> _loadedAt;
};

} // namespace velk::ui
