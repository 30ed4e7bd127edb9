#pragma once

// The page "Tessary · historical replay" of one approved account: on the
// member's press it asks the service to replay the saved Tessary rules on
// past candle prefixes and shows the checked report. It never trades, never
// reads by itself and never retries.

#include "app/setup/setup_api.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace velk::app {

class SetupScaffold;

namespace replay_page_keys {
inline constexpr const char* replay = "replay-run";
inline constexpr const char* error = "replay-error";
inline constexpr const char* report = "replay-report";
inline constexpr const char* title = "replay-report-title";
inline constexpr const char* counts = "replay-report-counts";
inline constexpr const char* window = "replay-report-window";
inline constexpr const char* coverage = "replay-report-coverage";
inline constexpr const char* rows = "replay-signal-rows";
} // namespace replay_page_keys

// The last 12 signals of a report, the last one first.
std::vector<Json> replayShownSignals(const TessaryReplayReport& report);

class TessaryReplayPage final : public QWidget {
    Q_OBJECT
public:
    // The API must outlive the page.
    TessaryReplayPage(const VelkNativeSetupApi& api, AuthSession session, AccountCatalog catalog, VelkAccount account,
                      std::function<void()> onBack, QWidget* parent = nullptr);
    ~TessaryReplayPage() override;

    // The host's rebuild: another session drops a replay under way and empties
    // the page without reading; otherwise only the inputs are taken over.
    void setConfiguration(AuthSession session, AccountCatalog catalog, VelkAccount account);

    // One replay; nothing while one runs. Throws what is not an AuthFailure,
    // after clearing busy.
    QCoro::Task<void> replay();

    const std::optional<TessaryReplayReport>& report() const { return _report; }
    const std::optional<QString>& error() const { return _error; }
    bool busy() const { return _busy; }
    SetupScaffold* scaffold() const { return _scaffold; }

private:
    void build();
    void render();
    void renderReport();

    const VelkNativeSetupApi* _api;
    AuthSession _session;
    AccountCatalog _catalog;
    VelkAccount _account;
    std::function<void()> _onBack;

    std::optional<TessaryReplayReport> _report;
    std::optional<QString> _error;
    bool _busy = false;
    quint64 _generation = 0;
    quint64 _shownGeneration = 0;

    SetupScaffold* _scaffold = nullptr;
    QProgressBar* _progress = nullptr;
    QPushButton* _replay = nullptr;
    QLabel* _errorLabel = nullptr;
    QWidget* _reportBox = nullptr;
    QLabel* _title = nullptr;
    QLabel* _counts = nullptr;
    QLabel* _window = nullptr;
    QLabel* _coverage = nullptr;
    QWidget* _rows = nullptr;
    QVBoxLayout* _rowsLayout = nullptr;
};

} // namespace velk::app
