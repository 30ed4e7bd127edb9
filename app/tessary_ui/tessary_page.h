#pragma once

// The account app's page "Tessary For Life" for one approved account: the
// paused settings form with its review before the first save, then the control
// panel, the one-signal test and the way back into the form. Saving never
// starts trading; every change is verified by a new read.

#include "app/tessary/signal_test_api.h"
#include "app/tessary/tessary_control_api.h"
#include "workspace/core/platform/lifecycle.h"

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace velk::platform {
class Timer;
class TimerFactory;
} // namespace velk::platform

namespace velk::app {

class SignalTestPage;
class TessaryControlPanel;
class VelkWorkspaceScaffold;

inline const QString tessaryPageLoadFailure =
    QStringLiteral("The saved settings could not be verified. Refresh before continuing.");
inline const QString tessaryPageDraftInvalid = QStringLiteral("Check the broker symbol, risk and execution limits.");
inline const QString tessaryPageChanged =
    QStringLiteral("The account or saved rules changed. Refresh and review the latest settings.");
inline const QString tessaryPageReviewFailed =
    QStringLiteral("The account could not be refreshed. Your draft was not sent.");
inline const QString tessaryPageSaveUnknown =
    QStringLiteral("Saving has not been confirmed. Refresh to check before saving again.");

namespace tessary_page {
// The field's message for `text`, or nothing when it is valid. `field` is one
// of "symbol", "risk", "daily", "spread", "deviation", "drift", "commission";
// `mode` the risk or loss mode for the two fields that have one.
std::optional<QString> fieldError(const QString& field, const QString& text, const QString& mode = QString());
} // namespace tessary_page

class TessaryPage final : public QWidget {
    Q_OBJECT
public:
    // The API, timers and lifecycle must outlive the page.
    TessaryPage(const VelkTessaryControlApi& api, AuthSession session, AccountCatalog catalog, VelkAccount account,
                std::function<void()> onBack, platform::TimerFactory& timers, platform::AppLifecycle& lifecycle,
                QWidget* parent = nullptr);
    ~TessaryPage() override;

    // The host's rebuild with another sign-in: the test and the review close
    // and the page reloads, keeping the typed values and modes.
    void setSession(AuthSession session);

    const TessarySettingsSnapshot& settings() const { return _settings; }
    const std::optional<TessaryDraft>& draft() const { return _draft; }
    bool loading() const { return _loading; }
    bool saved() const { return _saved; }
    bool stale() const { return _stale; }
    bool editing() const { return _editing; }
    bool testing() const { return _signalTest != nullptr; }
    std::optional<QString> message() const { return _message; }
    TessaryControlPanel* panel() const { return _panel; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Field {
        QLabel* label = nullptr;
        QLineEdit* edit = nullptr;
        QLabel* error = nullptr;
    };

    void build();
    QWidget* buildEditor();
    QWidget* buildReviewCard();
    void render();
    void renderReview();
    void renderSummary();
    void fillFields(const Json& rules);
    void load(bool preserveDraft = false);
    QCoro::Task<void> runLoad(bool preserveDraft);
    void prepareReview();
    void refreshReview(TessaryDraft draft);
    QCoro::Task<void> runReview(TessaryDraft draft);
    void armExpiry();
    void save();
    QCoro::Task<void> runSave();
    bool current(quint64 generation, const AuthSession& session) const;
    void openSignalTest();
    void closeSignalTest();
    void systemBack();
    QString currency() const;
    const Json& pageRules() const;

    const VelkTessaryControlApi* _api;
    AuthSession _session;
    AccountCatalog _catalog;
    VelkAccount _account;
    std::function<void()> _onBack;
    platform::TimerFactory* _timers;
    QPointer<platform::AppLifecycle> _lifecycle;

    TessarySettingsSnapshot _settings;
    std::optional<TessaryDraft> _draft;
    QString _riskMode = QStringLiteral("percent");
    QString _lossMode = QStringLiteral("amount");
    std::optional<QString> _message;
    bool _loading = true;
    bool _confirmed = false;
    bool _saved = false;
    bool _stale = false;
    bool _editing = false;
    bool _started = false;
    std::optional<Json> _brokerSymbols;
    std::shared_ptr<const VelkSignalTestApi> _signalTest;
    std::unique_ptr<platform::Timer> _expiryTimer;
    quint64 _generation = 0;

    QStackedLayout* _stack = nullptr;
    VelkWorkspaceScaffold* _scaffold = nullptr;
    QPointer<SignalTestPage> _testPage;
    QToolButton* _refreshAction = nullptr;
    QProgressBar* _progress = nullptr;
    QBoxLayout* _arrangement = nullptr;
    QWidget* _summary = nullptr;
    QLabel* _summaryLead = nullptr;
    QLabel* _summaryLines = nullptr;
    QWidget* _messageCard = nullptr;
    QLabel* _messageLabel = nullptr;
    QPushButton* _messageRefresh = nullptr;
    QWidget* _configured = nullptr;
    QVBoxLayout* _configuredColumn = nullptr;
    TessaryControlPanel* _panel = nullptr;
    QPushButton* _testButton = nullptr;
    QPushButton* _editButton = nullptr;
    QWidget* _savedCard = nullptr;
    QLabel* _savedStatus = nullptr;
    QPushButton* _backToControls = nullptr;
    QWidget* _editor = nullptr;
    QLabel* _contractsLabel = nullptr;
    QComboBox* _contracts = nullptr;
    QComboBox* _riskChoice = nullptr;
    QComboBox* _lossChoice = nullptr;
    QLabel* _notEditable = nullptr;
    QPushButton* _reviewButton = nullptr;
    QMap<QString, Field> _fields;
    QWidget* _reviewCard = nullptr;
    QWidget* _reviewLines = nullptr;
    QCheckBox* _reviewConfirm = nullptr;
    QPushButton* _refreshReview = nullptr;
    QPushButton* _saveButton = nullptr;
    QPushButton* _backToEdit = nullptr;
    QLabel* _staleNote = nullptr;
    QLabel* _emptyNote = nullptr;
};

} // namespace velk::app
