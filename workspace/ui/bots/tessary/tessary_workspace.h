#pragma once

// The Tessary page: what the selected account's Bot has confirmed for the
// Tessary signal strategy, its saved rules and limits, and the actions
// configure (save settings or apply the latest strategy rules), start, pause
// and retry-confirmation. It reads the account's Tessary payload itself, every
// 30 s (every second for 20 reads after a pause, until the pause is
// confirmed), follows the Bot's pushes and hands every fresh payload to the
// store under "tessary:<account id>", so that headers show the same state.
// Nothing is sent without the member's action, Start only after its review,
// and nothing is ever sent again on its own.

#include "workspace/core/models/json.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/ui/components/support/component_support.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velk::platform {
class Timer;
}
namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class ExecutionTimingPanel;
class GlassCard;
class TessaryEvents;
class TessarySuiteSelector;
class VelkExpansionTile;

// The page of one account. TessaryWorkspace makes a new one whenever the
// store selects another account, so no state of one account reaches another.
class TessaryAccountWorkspace final : public ThemedWidget {
    Q_OBJECT
public:
    // The settings form's fields, in the form's order.
    enum class Field { risk, symbol, dailyLoss, maxSpread, deviation, maxDrift, commission };
    // The Advanced fields, in their order.
    static const QList<Field>& advancedFields();
    QString fieldLabel(Field field) const;

    // The store must outlive the page. Reads at once and arms the poll.
    TessaryAccountWorkspace(workspace::VelkStore& store, bool embedded, bool active, QWidget* parent = nullptr);
    ~TessaryAccountWorkspace() override;

    // The embedding page's new flags: inactive cancels the poll and the
    // pushes; active again reads and re-arms.
    void setActive(bool active);
    void setEmbedded(bool embedded);

    // --- State -----------------------------------------------------------------
    const QString& accountId() const { return _accountId; }
    bool embedded() const { return _embedded; }
    bool active() const { return _active; }
    bool foreground() const { return _foreground; }
    const std::optional<Json>& payload() const { return _payload; }
    const std::optional<QString>& errorText() const { return _error; }
    const std::optional<QString>& pauseMessage() const { return _pauseMessage; }
    const std::optional<QString>& retryMessage() const { return _retryMessage; }
    const std::optional<QString>& savedMessage() const { return _savedMessage; }
    const std::optional<qint64>& awaitedPause() const { return _awaitedPause; }
    int fastPolls() const { return _fastPolls; }
    bool busy() const { return _busy; }
    bool loading() const { return _loading; }
    bool formFilled() const { return _formFilled; }
    bool reloadRequested() const { return _reload; }
    // The delay of the armed poll, none when no timer runs.
    std::optional<qint64> scheduledDelay() const;
    TessaryEvents* events() const { return _events; }

    // --- Form --------------------------------------------------------------------
    const QString& riskMode() const { return _riskMode; }
    const QString& dailyLossMode() const { return _dailyLossMode; }
    void setRiskMode(const QString& mode);
    void setDailyLossMode(const QString& mode);
    QLineEdit* field(Field field) const;
    bool advancedOpen() const;
    // The payload's currency, else the configuration's, else "USD".
    QString currency() const;

    // --- Operations ----------------------------------------------------------------
    QCoro::Task<void> load();
    void _schedule();
    // "configure", "start", "pause" or "retry-confirmation"; `config` for "configure".
    QCoro::Task<void> act(QString action, std::optional<Json> config = std::nullopt);
    QCoro::Task<void> saveSettings(Json payload);
    // "Apply latest rules to this account", after checking the live risk it would send.
    QCoro::Task<void> applyLatestRules();
    Json settingsPayload(const Json& payload) const;
    Json latestConfiguration(const Json& configuration, const Json& savedStrategy) const;
    void fillConfiguration(const Json& payload);
    void _acknowledgePause();
    void editedSettings();
    std::optional<QString> riskError(const QString& text) const;
    std::optional<QString> dailyError(const QString& text) const;
    std::optional<QString> advancedError(Field field, const QString& text) const;
    static QString _connectionHelp(const Json& payload);

    // --- Screen ----------------------------------------------------------------------
    QString headline() const;
    QString botConnection() const;
    QString mainButtonLabel() const;
    bool mainButtonEnabled() const;
    QPushButton* mainButton() const { return _mainButton; }
    QScrollArea* scrollArea() const { return _scroll; }
    GlassCard* settingsCard() const { return _settingsCard; }
    ExecutionTimingPanel* timingPanel() const { return _timingPanel; }
    // Scrolls the settings card into view (at once under reduced motion).
    void editSettings();

protected:
    void applyTheme() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void updateBack();
    void rebuildStatus();
    void rebuildSettings();
    void buildForm();
    QWidget* essentialSetting(Field field, const QString& key);
    void cancelTimer();
    void stopFollowing();
    void lifecycleChanged(platform::AppLifecycle::State state);
    bool sameAsker(const QString& accountId, const QString& owner, const std::optional<QString>& session) const;
    std::optional<QString> sessionValue() const;
    void showValidation();
    void openRoute(const QString& title, const QString& path);
    QPushButton* button(const QString& text, int kind, const QString& key, QWidget* parent);

    workspace::VelkStore* _store;
    QString _accountId;
    bool _embedded;
    bool _active;
    QPointer<platform::AppLifecycle> _lifecycle;
    bool _foreground = true;
    std::optional<Json> _payload;
    std::optional<QString> _error;
    std::optional<QString> _pauseMessage;
    std::optional<QString> _retryMessage;
    std::optional<QString> _savedMessage;
    std::optional<qint64> _awaitedPause;
    int _fastPolls = 0;
    bool _busy = false;
    bool _loading = false;
    bool _formFilled = false;
    bool _reload = false;
    std::unique_ptr<platform::Timer> _timer;
    qint64 _timerDelay = 0;
    TessaryEvents* _events = nullptr;

    QString _riskMode = QStringLiteral("percent");
    QString _dailyLossMode = QStringLiteral("amount");
    // Shown after a Save that did not validate, until the next Save.
    bool _showErrors = false;
    bool _built = false;

    QLabel* _title = nullptr;
    QPushButton* _back = nullptr;
    QWidget* _titleBar = nullptr;
    QScrollArea* _scroll = nullptr;
    TessarySuiteSelector* _selector = nullptr;
    GlassCard* _statusCard = nullptr;
    QWidget* _statusTop = nullptr;
    QWidget* _statusBottom = nullptr;
    VelkExpansionTile* _technical = nullptr;
    QWidget* _technicalLines = nullptr;
    QVBoxLayout* _technicalLayout = nullptr;
    ExecutionTimingPanel* _timingPanel = nullptr;
    QString _timingKey;
    QPushButton* _mainButton = nullptr;
    GlassCard* _settingsCard = nullptr;
    QWidget* _locked = nullptr;
    QWidget* _form = nullptr;
    QLabel* _formIntro = nullptr;
    QLabel* _savedLabel = nullptr;
    QPushButton* _saveButton = nullptr;
    VelkExpansionTile* _advanced = nullptr;
    QList<QLineEdit*> _fields;
    QList<QLabel*> _fieldErrors;
    QList<QLabel*> _units;
    QList<QLabel*> _hints;
    QList<QAbstractButton*> _modeButtons;
    QList<QWidget*> _advancedRows;
};

// The Tessary page of the store's selected account, embedded in a host page
// (which then shows the title) or standalone with a title bar.
class TessaryWorkspace final : public QWidget {
    Q_OBJECT
public:
    TessaryWorkspace(workspace::VelkStore& store, bool embedded = false, bool active = true,
                     QWidget* parent = nullptr);

    void setActive(bool active);
    bool active() const { return _active; }
    bool embedded() const { return _embedded; }
    workspace::VelkStore* store() const;
    TessaryAccountWorkspace* page() const { return _page; }

private:
    void rebuild();

    QPointer<workspace::VelkStore> _store;
    bool _embedded;
    bool _active;
    TessaryAccountWorkspace* _page = nullptr;
};

} // namespace velk::ui
