#pragma once

// The account app's "Trading Bots" page of one approved account: which product
// the shared connector runs and whether MT5 confirmed it, the paused MT5
// settings of the two Orvane bots, and the paused selection of a product. Every
// change passes a review in which the member states that the account is flat,
// is sent once, and never starts trading.

#include "app/bots/bot_suite_api.h"
#include "workspace/core/platform/lifecycle.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace velk::platform {
class Timer;
class TimerFactory;
} // namespace velk::platform

namespace velk::ui {
class ToggleSwitch;
class VelkExpansionTile;
} // namespace velk::ui

namespace velk::app {

class SetupScaffold;
class TessaryPage;
class VelkTessaryControlApi;

inline const QString botSuiteConflict =
    QStringLiteral("Saved settings changed in another session. Your edits are kept; discard them to load the latest "
                   "settings before saving.");
inline const QString botSuiteStaleNote =
    QStringLiteral("Velk will refresh account and connector evidence before confirming a change.");
inline const QString botSuiteFollowing =
    QStringLiteral("Request sent once. Following the native confirmation; trading stays paused.");
inline const QString botSuiteFlatBox = QStringLiteral("The account is flat. Keep automatic trading paused.");

// Object names of the page's controls.
namespace bot_suite_page_keys {
inline constexpr const char* selectedLine = "bot-suite-selected";
inline constexpr const char* progress = "bot-suite-progress";
inline constexpr const char* error = "bot-suite-error";
inline constexpr const char* notice = "bot-suite-notice";
inline constexpr const char* blocker = "bot-suite-blocker";
inline constexpr const char* confirmation = "bot-suite-confirmation";
inline constexpr const char* refresh = "bot-suite-refresh";
inline constexpr const char* details = "bot-suite-details";
inline constexpr const char* detailsText = "bot-suite-details-text";
inline constexpr const char* productTitle = "bot-suite-product-title";
inline constexpr const char* chart = "bot-suite-chart";
inline constexpr const char* productText = "bot-suite-product-text";
inline constexpr const char* openTessary = "bot-suite-open-tessary";
inline constexpr const char* profileMissing = "bot-profile-missing";
inline constexpr const char* review = "bot-suite-review";
inline constexpr const char* discard = "bot-suite-discard";
inline constexpr const char* select = "bot-suite-select";
inline constexpr const char* closing = "bot-suite-closing";
inline constexpr const char* flatBox = "bot-suite-flat";
inline constexpr const char* reviewCancel = "bot-suite-review-cancel";
inline constexpr const char* reviewConfirm = "bot-suite-review-confirm";
// A product card is "bot-card-<product id>".
QString card(const QString& product);
} // namespace bot_suite_page_keys

class BotSuitePage final : public QWidget {
    Q_OBJECT
public:
    // Builds the caller's selected-bot control; the flag asks it to hold its
    // actions.
    using SelectedBotControl = std::function<QWidget*(bool locked)>;

    // The APIs, timers and lifecycle must outlive the page. `schemaLoader`
    // reads the settings asset (the bundled one when empty).
    BotSuitePage(const VelkBotSuiteApi& api, const VelkTessaryControlApi& controlApi, AuthSession session,
                 AccountCatalog catalog, VelkAccount account, std::function<void()> onBack,
                 std::optional<QString> initialBot, SelectedBotControl selectedBotControl,
                 platform::TimerFactory& timers, platform::AppLifecycle& lifecycle,
                 BotSettingsSchema::Loader schemaLoader = {}, QWidget* parent = nullptr);
    ~BotSuitePage() override;

    // The host's rebuild: another session drops what is in flight and reloads.
    void setConfiguration(AuthSession session, AccountCatalog catalog, VelkAccount account);

    // Reads a new snapshot; with `follow`, keeps following a pending suite.
    QCoro::Task<void> load(bool follow = false);
    // Resets the edited values from the shown product's saved settings.
    void seed();
    // Reviews and sends a save (true) or a select (false) of the shown product.
    QCoro::Task<void> mutate(bool save);

    const BotSuiteSnapshot& status() const { return _status; }
    const Json& values() const { return _values; }
    QString product() const { return _product; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QString>& notice() const { return _notice; }
    bool busy() const { return _busy; }
    bool dirty() const { return _dirty; }
    bool conflict() const { return _conflict; }
    bool uncertain() const { return _uncertain; }
    bool showingTessary() const { return _showTessary; }
    int follows() const { return _follows; }
    int seedCount() const { return _seedCount; }
    bool canChange() const;
    SetupScaffold* scaffold() const { return _scaffold; }
    TessaryPage* tessaryPage() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct FieldRow {
        Json field;
        QLineEdit* edit = nullptr;
        ui::ToggleSwitch* toggle = nullptr;
        QLabel* message = nullptr;
    };

    void build();
    QWidget* buildProductSection();
    void rebuildPicker();
    void rebuildForm();
    void render();
    void renderControl();
    void showProduct(const QString& product);
    void edited(const QString& name, Json value);
    bool validateForm();
    void openTessary();
    void closeTessary();
    void armFollow();
    void cancelFollow();
    void lifecycleChanged(platform::AppLifecycle::State state);
    bool current(quint64 generation) const { return generation == _generation; }
    QString productName(const QString& product) const;
    QCoro::Task<bool> review(QString title, QWidget* content);

    const VelkBotSuiteApi* _api;
    const VelkTessaryControlApi* _controlApi;
    AuthSession _session;
    AccountCatalog _catalog;
    VelkAccount _account;
    std::function<void()> _onBack;
    std::optional<QString> _initialBot;
    SelectedBotControl _selectedBotControl;
    platform::TimerFactory* _timers;
    QPointer<platform::AppLifecycle> _lifecycle;
    BotSettingsSchema::Loader _schemaLoader;

    BotSuiteSnapshot _status;
    std::optional<BotSettingsSchema> _schema;
    Json _values = Json::object();
    QString _product = QStringLiteral("velk-trade-engine");
    std::optional<QString> _error;
    std::optional<QString> _notice;
    bool _busy = false;
    bool _dirty = false;
    bool _showTessary = false;
    bool _uncertain = false;
    bool _conflict = false;
    std::unique_ptr<platform::Timer> _followTimer;
    quint64 _generation = 0;
    int _follows = 0;
    int _seedCount = 0;
    bool _active = true;
    bool _shown = false;

    QVBoxLayout* _outer = nullptr;
    SetupScaffold* _scaffold = nullptr;
    QPointer<TessaryPage> _tessaryPage;
    QWidget* _controlHolder = nullptr;
    QVBoxLayout* _controlLayout = nullptr;
    QPointer<QWidget> _control;
    std::optional<bool> _controlLocked;
    QLabel* _selectedLine = nullptr;
    QProgressBar* _progress = nullptr;
    QWidget* _pickerHolder = nullptr;
    QVBoxLayout* _pickerLayout = nullptr;
    QPointer<ui::VelkExpansionTile> _picker;
    QString _pickerProduct;
    QList<QAbstractButton*> _cards;
    QLabel* _errorLabel = nullptr;
    QLabel* _noticeLabel = nullptr;
    QLabel* _blockerLabel = nullptr;
    QLabel* _confirmationLabel = nullptr;
    QPushButton* _refresh = nullptr;
    QWidget* _section = nullptr;
    QLabel* _productTitle = nullptr;
    QLabel* _chart = nullptr;
    QLabel* _productText = nullptr;
    QPushButton* _openTessary = nullptr;
    QLabel* _missing = nullptr;
    QWidget* _formHolder = nullptr;
    QVBoxLayout* _formLayout = nullptr;
    QPointer<QWidget> _form;
    QString _formKey;
    QList<FieldRow> _rows;
    QPushButton* _review = nullptr;
    QPushButton* _discard = nullptr;
    QPushButton* _select = nullptr;
    ui::VelkExpansionTile* _details = nullptr;
    QLabel* _detailsText = nullptr;
};

} // namespace velk::app
