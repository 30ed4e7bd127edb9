#pragma once

// How far the service has got with setting up the selected trading account,
// kept current while the card is on screen: it reads "/api/accounts/setup"
// through the workspace store, reads again after the delay the service asks
// for, pauses while the program is in the background or another page covers
// the card, and offers the service's next action as a button that opens a
// workspace path.
//
// Compact (dashboard, My account, MT5 connection): only the current step, and
// no space at all once set-up is complete (it still polls). Full ("/app/setup"):
// the summary card with the evidence of every step.

#include "workspace/core/models/json.h"
#include "workspace/ui/components/support/component_support.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace velk::platform {
class Timer;
}

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class DesktopSplitPane;
class VelkExpansionTile;

struct AccountSetupCardOptions {
    bool compact = false;
    // Reads and polls only while on; the dashboard passes whether its section shows.
    bool active = true;
    // Shown under a compact card once data is present; the card takes it.
    QWidget* trailing = nullptr;
    // Called after every applied read whose journey is complete.
    std::function<void()> onComplete;
    // The card's key (its objectName).
    QString key;
};

class AccountSetupCard final : public ThemedWidget {
    Q_OBJECT
public:
    // Opens a workspace path (the host's route opener).
    using OpenRoute = std::function<void(const QString& path)>;

    static inline const QString path = QStringLiteral("/api/accounts/setup");
    static inline const QString evidenceStorageKey = QStringLiteral("completed-desktop-setup-evidence");
    static inline const QString barName = QStringLiteral("Trading workspace setup");
    // What the card says in the sample workspace, which reads no set-up status.
    static inline const QString signInSentence =
        QStringLiteral("Sign in to see the set-up steps of your trading account.");

    AccountSetupCard(workspace::VelkStore& store, OpenRoute openRoute, AccountSetupCardOptions options = {},
                     QWidget* parent = nullptr);
    ~AccountSetupCard() override;

    // A new configuration from the host: off cancels the timer, off → on
    // reads with force after the next frame.
    void setActive(bool active);
    bool isActive() const { return _active; }
    bool isCompact() const { return _options.compact; }
    workspace::VelkStore* store() const;

    // One read-and-re-arm pass; every button and timer goes through it.
    QCoro::Task<void> refresh(bool force = false);

    // "<owner>:<account id>" of the store now.
    QString currentScope() const;
    QString storeKey() const;

    const std::optional<Json>& data() const { return _data; }
    const std::optional<QString>& error() const { return _error; }
    bool busy() const { return _busy; }
    bool timerArmed() const;

    // The journey of a reply: its "journey" when that is a non-empty object,
    // else the reply itself.
    static Json journey(const Json& reply);
    static bool isComplete(const Json& journey);
    // Seconds to the next read for the data held (none: 30), 5..60.
    static int pollSeconds(const std::optional<Json>& reply);

    // What the card shows now (none when not part of the current view).
    QWidget* content() const { return _content; }
    QProgressBar* progressBar() const { return _bar; }
    QPushButton* actionButton() const { return _actionButton; }
    QPushButton* refreshButton() const { return _refreshButton; }
    QPushButton* retryButton() const { return _retryButton; }
    QLabel* errorLine() const { return _errorLine; }
    VelkExpansionTile* evidenceTile() const { return _evidenceTile; }
    DesktopSplitPane* splitPane() const { return _splitPane; }

protected:
    void applyTheme() override;

private:
    void scopeChanged();
    void lifecycleChanged(bool resumed);
    void cancelTimer();
    void arm(int seconds);
    void start(bool force);
    bool covered() const;
    void rebuild();

    QWidget* buildProgress();
    QWidget* buildCompact(const Json& journey);
    QWidget* buildFull(const Json& journey);
    QWidget* buildEvidence(const Json& journey);
    QProgressBar* makeBar(const Json& journey);
    QPushButton* makeAction(const Json& journey, QWidget* parent);
    QLabel* makeErrorLine(QWidget* parent);

    QPointer<workspace::VelkStore> _store;
    OpenRoute _openRoute;
    AccountSetupCardOptions _options;
    QPointer<QWidget> _trailing;
    bool _active;

    std::optional<Json> _data;
    std::optional<QString> _error;
    std::unique_ptr<platform::Timer> _timer;
    bool _busy = false;
    bool _resumed = true;
    QString _scope;

    QVBoxLayout* _layout = nullptr;
    QWidget* _content = nullptr;
    QProgressBar* _bar = nullptr;
    QPushButton* _actionButton = nullptr;
    QPushButton* _refreshButton = nullptr;
    QPushButton* _retryButton = nullptr;
    QLabel* _errorLine = nullptr;
    VelkExpansionTile* _evidenceTile = nullptr;
    DesktopSplitPane* _splitPane = nullptr;
};

} // namespace velk::ui
