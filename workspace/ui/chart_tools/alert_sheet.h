#pragma once

// Chart alerts: the rules of the member's "workspace" document (a price
// crossing a level, a confirmed indicator signal, price entering an order
// block) and the history of alerts that fired. The sheet creates rules for
// the open chart, lists every rule with its watch state, switches rules on
// and off, deletes them and shows the history. It writes one document per
// action, one at a time, and answers a conflict with one fresh read and one
// more try.

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/alerts/chart_alerts.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {
class GlassCard;
class TicketLiveText;
class ToggleSwitch;
} // namespace velk::ui

namespace velk::ui::chart_tools {

// The watch state of the open chart as the chart terminal holds it: the
// current value, and the object whose changed() signal says it moved.
struct ChartAlertStatusFeed {
    std::function<workspace::ChartAlertStatus()> current;
    QPointer<QObject> notifier;
};

// What the chart terminal gives the sheet; fixed while it is open.
struct AlertSheetInputs {
    QPointer<workspace::VelkStore> store;
    QString instrument;
    QString timeframe;
    // A price picked on the chart, prefilled as the level.
    std::optional<double> price;
    // The indicator whose controls opened the sheet.
    std::optional<QString> study;
    // The chart shows live prices (not history).
    bool live = true;
    // Called after every successful write.
    std::function<void()> onSaved;
    ChartAlertStatusFeed status;
};

// The sheet's own form, set when it opens.
struct AlertSheetForm {
    QString kind;
    QString direction = QStringLiteral("above");
    QString indicator;
    QString signal;
    QString priceText;
    bool showingHistory = false;
    bool saving = false;
    // Unset until the member touches the switch.
    std::optional<bool> keepAlertingChoice;
    std::optional<QString> error;
    std::optional<QString> notice;
};

// The display name of an alertable indicator in this sheet, or empty.
QString alertIndicatorName(const QString& key);
// The title of a rule card: "EUR/USD · Price crosses below 1.1".
QString alertRuleTitle(const Json& rule);
// The time of a history entry in the broker day's clock: "05/03 · 14:07 UTC+7".
QString alertTime(double millis);

class AlertSheet final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxRules = 30;
    static constexpr double maxPrice = 100'000'000.0;

    // An edit of the workspace document; it may refuse by throwing.
    using Edit = std::function<Json(const Json& document)>;

    explicit AlertSheet(AlertSheetInputs inputs, QWidget* parent = nullptr);
    ~AlertSheet() override;

    const AlertSheetInputs& inputs() const { return _inputs; }
    const AlertSheetForm& form() const { return _form; }
    // The member's choice when made, else on for the sideway indicator only.
    bool keepAlerting() const;
    // The document as the last rebuild read it.
    const Json& document() const { return _document; }
    workspace::ChartAlertStatus status() const;

    // --- Form ----------------------------------------------------------------------------
    void setKind(const QString& kind);
    void setIndicator(const QString& key);
    void setSignal(const QString& signal);
    void setDirection(const QString& direction);
    void setKeepAlerting(bool on);
    void setShowingHistory(bool history);

    // --- Actions -----------------------------------------------------------------------
    QCoro::Task<void> create();
    QCoro::Task<void> switchRule(Json rule, bool enabled);
    QCoro::Task<void> deleteRule(Json rule);
    QCoro::Task<void> retry();
    // The write step: `edit` on the document as last read; on a conflict one
    // forced read and `edit` once more on the fresh document. `created` is the
    // rule a create adds.
    QCoro::Task<void> save(Edit edit, std::optional<Json> created = std::nullopt);

private Q_SLOTS:
    void statusChanged();

private:
    void rebuild();
    void refresh();
    void fillSignals();
    QWidget* createCard();
    QWidget* ruleCard(const Json& rule, int index);
    QWidget* historyCard(const Json& entry, int index);
    QString noticeFor(const std::optional<Json>& created) const;
    bool loadFailed() const;

    AlertSheetInputs _inputs;
    AlertSheetForm _form;
    Json _document = Json::object();

    QLabel* _watchText = nullptr;
    QLabel* _pausedText = nullptr;
    QPushButton* _alertsTab = nullptr;
    QPushButton* _historyTab = nullptr;
    QLabel* _errorText = nullptr;
    TicketLiveText* _noticeText = nullptr;
    QWidget* _loadError = nullptr;
    QWidget* _createCard = nullptr;
    QComboBox* _kindChoice = nullptr;
    QWidget* _priceRow = nullptr;
    QComboBox* _directionChoice = nullptr;
    QLineEdit* _priceField = nullptr;
    QWidget* _signalRow = nullptr;
    QWidget* _indicatorRow = nullptr;
    QComboBox* _indicatorChoice = nullptr;
    QComboBox* _signalChoice = nullptr;
    QLabel* _helpText = nullptr;
    ToggleSwitch* _keepSwitch = nullptr;
    QLabel* _keepLine = nullptr;
    QPushButton* _createButton = nullptr;
    QVBoxLayout* _listLayout = nullptr;
    QWidget* _list = nullptr;
};

// Loads the "workspace" document, then shows the alerts sheet over the
// window of `context` until it closes. Nothing opens when `context` went
// away during the load.
QCoro::Task<void> alertSheet(QWidget* context, AlertSheetInputs inputs);

} // namespace velk::ui::chart_tools
