#pragma once

// The pending-orders page of one trading account and one instrument: it lists
// the broker's limit and stop orders from the trading snapshot, and places,
// changes or cancels orders placed through Velk. Every change is first
// reviewed by the service ("preview"), shown with a countdown, and sent once
// ("submit") after the member ticked the confirmation. Nothing is resent.

#include "workspace/core/models/json.h"
#include "workspace/core/order_entry/trade_command.h"
#include "workspace/core/trading_quotes/trading_merge.h"
#include "workspace/core/trading_quotes/workspace_trading.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace velk::platform {
class Timer;
}

namespace velk::trading {
class QuoteSubscription;
}

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class DesktopSections;
class GlassCard;

// "Buy" for side "buy", else "Sell"; then "Limit" for type "limit", else "Stop".
QString pendingOrderLabel(const QString& side, const QString& type);

class NativePendingOrders final : public QWidget {
    Q_OBJECT
public:
    // `trading` must be the store's service client as the trading streams
    // reach it; `snapshot` the opener's /api/trading map.
    NativePendingOrders(workspace::VelkStore& store, trading::WorkspaceTrading trading, QString instrument,
                        Json snapshot, QWidget* parent = nullptr);
    ~NativePendingOrders() override;

    // --- What the page derives from its snapshot ------------------------------
    QString symbol() const;
    bool quoteFresh() const;
    bool sameAccount() const;
    bool ready() const;
    bool unresolved() const;
    const trading::TradingSnapshotPtr& snapshot() const { return _snapshot; }
    const Json& review() const { return _review; }
    QString message() const { return _message; }
    bool busy() const { return _busy; }
    bool confirmed() const { return _confirmed; }
    std::optional<Json> editingOrder() const { return _editing; }
    bool watchingQuotes() const { return _subscription != nullptr; }

    // --- Actions -----------------------------------------------------------------
    // Prepares a broker review: `operation` "place", "modify" or "cancel"
    // (a cancellation names its order).
    QCoro::Task<void> prepare(QString operation, std::optional<Json> order = std::nullopt);
    // Sends the confirmed review once.
    QCoro::Task<void> submit();
    void startEditing(const Json& order);
    void cancelEditing();
    void setOrderType(const QString& type);
    void setRiskMode(const QString& mode);
    // Ends the page's work: any running follow ends, the quote watch and the
    // display timer stop. The page shows nothing new afterwards.
    void dispose();

    // Texts of the review card's countdown ("Review expires in Ns").
    QString expiryText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Every field change, cursor and selection moves included, voids the review.
    void changed();
    bool mounted() const;
    double numberIn(const QLineEdit* field, bool optional = false) const;
    QCoro::Task<Json> follow(Json order, std::shared_ptr<trading::ExecutionClock> clock);
    QCoro::Task<void> reread();
    void replaceSnapshot(trading::TradingSnapshotPtr snapshot);
    void reveal(QWidget* anchor);
    void setMessage(const QString& message);
    void rebuild();
    void rebuildOrders();
    QWidget* buildAccountCard();
    QWidget* buildForm();
    QWidget* buildReviewCard();
    QWidget* labelledField(QLineEdit* field, QLabel** label);
    QLabel* pageText(const QString& key, int role);

    QPointer<workspace::VelkStore> _store;
    trading::WorkspaceTrading _trading;
    QString _instrument;
    trading::TradingSnapshotPtr _snapshot;
    QString _accountId;
    QString _owner;

    QLineEdit* _entry = nullptr;
    QLineEdit* _size = nullptr;
    QLineEdit* _distance = nullptr;
    QLineEdit* _target = nullptr;
    QLineEdit* _reward = nullptr;
    QLineEdit* _editStop = nullptr;
    QLineEdit* _editTarget = nullptr;
    QString _orderType = QStringLiteral("buy-limit");
    QString _riskMode = QStringLiteral("lots");
    QString _message;
    std::optional<Json> _editing;
    Json _review = Json::object();
    bool _busy = false;
    bool _confirmed = false;
    bool _disposed = false;
    std::unique_ptr<platform::Timer> _displayTimer;
    std::unique_ptr<trading::QuoteSubscription> _subscription;
    order_entry::TradingEndSignal _closing;

    // The page's widgets.
    QScrollArea* _scroll = nullptr;
    DesktopSections* _sections = nullptr;
    QLabel* _accountTitle = nullptr;
    QLabel* _accountQuote = nullptr;
    QLabel* _accountChanged = nullptr;
    QLabel* _notReady = nullptr;
    QWidget* _unresolvedCard = nullptr;
    QWidget* _form = nullptr;
    QLabel* _formTitle = nullptr;
    QWidget* _typeBox = nullptr;
    QComboBox* _typeChoice = nullptr;
    QLabel* _sideHint = nullptr;
    QWidget* _newOrderBox = nullptr;
    QComboBox* _modeChoice = nullptr;
    QLabel* _sizeLabel = nullptr;
    QLabel* _distanceLabel = nullptr;
    QWidget* _targetBox = nullptr;
    QWidget* _rewardBox = nullptr;
    QWidget* _editBox = nullptr;
    QPushButton* _reviewButton = nullptr;
    QPushButton* _cancelEditing = nullptr;
    QWidget* _messageCard = nullptr;
    QLabel* _messageLabel = nullptr;
    QWidget* _reviewCard = nullptr;
    QLabel* _reviewTitle = nullptr;
    QLabel* _reviewText = nullptr;
    QCheckBox* _tick = nullptr;
    QPushButton* _confirm = nullptr;
    QLabel* _ordersHeading = nullptr;
    QLabel* _ordersEmpty = nullptr;
    QWidget* _ordersBox = nullptr;
    QWidget* _orderCards = nullptr;
    std::optional<Json> _shownOrders;
    QList<QPointer<QPushButton>> _orderButtons;
};

// Pushes the page over `context` as a workspace page and completes when it
// closes (at once when there is no navigator to push on).
QCoro::Task<void> openPendingOrders(QWidget* context, workspace::VelkStore& store, trading::WorkspaceTrading trading,
                                    QString instrument, Json snapshot);

} // namespace velk::ui
