#pragma once

// The small floating panel over the terminal's chart that confirms one change
// of an open broker position asked for on the chart: closing it at the
// market, or new stop-loss and take-profit prices. It sends the change once
// as "position-confirm", follows the broker's result, lets the member check
// an unresolved result again, and hands the refreshed position book back to
// the terminal. It never resends on its own.

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/order_entry/trade_command.h"
#include "workspace/core/trading_quotes/workspace_trading.h"

#include <QFrame>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace velk::platform {
class Timer;
}

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

// What the terminal page hands the panel besides its draft.
struct ChartPositionConfirmHooks {
    // Replaces the terminal's draft with an edited copy.
    std::function<void(const Json&)> onDraftChanged;
    // True when a send or status check starts, false when it ends.
    std::function<void(bool)> onBusy;
    // A refreshed position list of the draft's symbol.
    std::function<void(const models::JsonList&)> onPositions;
    // Closes the panel; the terminal drops its draft.
    std::function<void()> onDismiss;
    // The draft's position is unchanged and fresh at the broker (true when not given).
    std::function<bool()> canConfirm;
    // The draft still belongs to the chart on screen (true when not given).
    std::function<bool()> contextCurrent;
};

class ChartPositionConfirm final : public QFrame {
    Q_OBJECT
public:
    static constexpr int panelWidth = 284;
    static constexpr int defaultAllowance = 20;

    // `trading` must be the store's service client as the trading streams reach it.
    ChartPositionConfirm(workspace::VelkStore& store, trading::WorkspaceTrading trading, QString instrument,
                         Json draft, ChartPositionConfirmHooks hooks, QWidget* parent = nullptr);
    ~ChartPositionConfirm() override;

    // New inputs from the terminal: the same draft id and instrument (an
    // edited copy) change nothing; anything else starts over for the new change.
    void setInputs(QString instrument, Json draft);

    // --- Derived values ----------------------------------------------------------
    // The draft closes the position (QWidget::close is taken).
    bool closing() const;
    int precision() const;
    // A price typed by the member: trimmed, finite, 0 to 1e12.
    static std::optional<double> price(const QString& text);
    bool changed() const;
    bool valid() const;
    bool current() const;
    bool fresh() const;
    static bool unresolved(const Json& order);

    // --- State ---------------------------------------------------------------------
    const Json& draft() const { return _draft; }
    bool busy() const { return _busy; }
    bool sent() const { return _sent; }
    QString message() const { return _message; }
    quint64 generation() const { return _generation; }
    int allowance() const { return _allowance; }
    const std::optional<Json>& result() const { return _result; }

    // --- Operations ----------------------------------------------------------------
    // Fills both price fields from the draft, else the position.
    void seed();
    // After a change of either field: the terminal gets an edited copy of its draft.
    void edit();
    // Sends the change once, or with `checkOnly` reads the status of the change already sent.
    QCoro::Task<void> send(bool checkOnly = false);
    // Hands the terminal the broker's positions of the draft's symbol after a result.
    QCoro::Task<void> refreshBook(Json position, quint64 generation);
    // Ends the panel's work: a running follow ends, the refresh stops, results are dropped.
    void dispose();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The card itself: painted, so that it keeps its surface whatever the
    // host names the panel, and follows the theme when it changes.
    void paintEvent(QPaintEvent* event) override;

private:
    bool shown() const { return !_disposed; }
    const Json& position() const;
    void rebuild();
    void build();
    QCoro::Task<Json> checkStatus();

    QPointer<workspace::VelkStore> _store;
    trading::WorkspaceTrading _trading;
    QString _instrument;
    Json _draft;
    ChartPositionConfirmHooks _hooks;

    bool _busy = false;
    bool _sent = false;
    bool _disposed = false;
    QString _message;
    quint64 _generation = 0;
    int _allowance = defaultAllowance;
    std::optional<Json> _result;
    std::unique_ptr<order_entry::TradingEndSignal> _ending;
    std::unique_ptr<platform::Timer> _refresh;

    QLabel* _title = nullptr;
    QToolButton* _dismiss = nullptr;
    QLabel* _positionLine = nullptr;
    QLabel* _accountLine = nullptr;
    QWidget* _fields = nullptr;
    QLineEdit* _stop = nullptr;
    QLineEdit* _target = nullptr;
    QLabel* _stopError = nullptr;
    QLabel* _targetError = nullptr;
    QLabel* _hint = nullptr;
    QWidget* _closeBox = nullptr;
    QComboBox* _allowanceChoice = nullptr;
    QLabel* _closeLine = nullptr;
    QLabel* _waiting = nullptr;
    QLabel* _messageLine = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _submit = nullptr;
};

} // namespace velk::ui
