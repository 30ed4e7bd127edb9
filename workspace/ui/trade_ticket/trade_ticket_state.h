#pragma once

// The trade ticket's state: the broker order screen of one chart instrument
// of the selected MT5 account, without any widget of its own. It reads the
// trading snapshot, keeps it fresh from the trading stream, reviews, confirms
// and sends market orders and position changes once each, and follows every
// sent order to its broker result. The ticket screens rebuild from changed().
//
// Its values keep the names the screens read them by, which is why they are
// public; only the state itself writes them. Every operation that a screen
// starts from a slot catches its failures at its entry and turns them into
// state: nothing reaches Qt.
//
// The class is split by theme over several files:
//   trade_ticket_state.cpp    values, start, lifecycle, reads and the quote watch
//   trade_ticket_orders.cpp   market order review, submission, following and switches
//   trade_ticket_manage.cpp   position changes

#include "workspace/core/models/json.h"
#include "workspace/core/order_entry/trade_command.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/trading_quotes/execution_clock.h"
#include "workspace/core/trading_quotes/trading_merge.h"
#include "workspace/core/trading_quotes/workspace_trading.h"
#include "workspace/ui/trade_ticket/ticket_presenter.h"
#include "workspace/ui/trade_ticket/ticket_text.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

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

// The sizing of the panel that opened the ticket, taken over as it stands so
// that moving on from it never changes the size of the order.
struct TicketSizing {
    // "lots" or "percent" (of the balance).
    QString riskMode;
    QString size;
    // In broker points; may be empty.
    QString stopDistance;
};

// What the host gives the ticket view.
struct NativeTradeTicketInputs {
    // The member's workspace store; its client must be the one `trading` wraps.
    QPointer<workspace::VelkStore> store;
    // The chart instrument, "XAU_USD".
    QString instrument;
    // Opens in quick trade (true) or advanced sizing (false).
    bool quick = true;
    // Only an active ticket reads, ticks and listens to the stream.
    bool active = true;
    // The ticket shows only its position book.
    bool positionBook = false;
    // The host page scrolls.
    bool embedded = false;
    // The broker symbol to start with; may be empty.
    QString symbol;
    // The account the ticket is bound to; when set, a snapshot of another is refused.
    QString login;
    QString server;
    // A position whose action the ticket starts once it is fresh.
    std::optional<Json> position;
    // "close", "partial", "modify" or "breakeven".
    QString action;
    // A stop and a target (`stop`, `target`) proposed by a chart edit.
    std::optional<Json> protection;
    // The opener's sizing; the ticket's own defaults when none.
    std::optional<TicketSizing> sizing;
};

class NativeTradeTicketState : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 displayTickMs = 1'000;
    static constexpr int connectedReadTicks = 15;
    static constexpr int unconnectedReadTicks = 2;
    static constexpr int otherProviderReadTicks = 10;
    static constexpr qint64 reviewFallbackSeconds = 30;
    static constexpr int scrollToTopMs = 180;

    static QString accountChangedSentence()
    {
        return QStringLiteral("The selected account changed. Close this trade sheet and reopen it from the correct account.");
    }
    static QString accountChangedProblem() { return QStringLiteral("Account changed. Reopen this view."); }
    static QString booklessProblem() { return QStringLiteral("Broker positions unavailable"); }
    static QString noStopSentence()
    {
        return QStringLiteral("Enter a positive stop distance and refresh the broker quote.");
    }
    static QString reviewExpiredSentence() { return QStringLiteral("The review expired. No order was submitted."); }
    static QString outcomeUnknownSentence() { return order_entry::outcomeUnknownSentence(); }

    // `trading` wraps the store's client and carries the program's lifecycle,
    // clock and timer factory, which must outlive the state; `presenter`
    // asks the ticket's questions and must outlive it too. The start runs at
    // once: targets, text listeners, a foreground read and the display tick.
    NativeTradeTicketState(NativeTradeTicketInputs inputs, trading::WorkspaceTrading trading,
                           TicketPresenter& presenter, QObject* parent = nullptr);
    ~NativeTradeTicketState() override;

    const NativeTradeTicketInputs& inputs() const { return _inputs; }
    // The screens' form check; `_review` does nothing while it says false.
    void setFormValidator(std::function<bool()> validator) { _formValid = std::move(validator); }

    // --- Derived values -----------------------------------------------------------
    bool own() const;
    Json manual() const;
    QString currency() const;
    // "12.50 USD", or "—" for anything but a number.
    QString amount(const Json& value) const;
    bool fresh() const;
    // Whole seconds the open review can still be confirmed (0 or less: expired).
    qint64 reviewSecondsLeft() const;
    // Not disposed.
    bool exists() const { return !_gone; }

    // --- Life ------------------------------------------------------------------------
    // The host turned the ticket on or off.
    void setActive(bool active);
    void lifecycleChanged(platform::AppLifecycle::State state);
    // Ends every follow, timer and subscription; the ticket shows nothing new afterwards.
    void dispose();

    // --- Reading and the live parts ---------------------------------------------------
    QCoro::Task<void> _load(bool background = false);
    QCoro::Task<Json> _snapshot();
    void _watchQuotes();
    void _scheduleDisplay();
    void _suspendDisplay();
    void _changed();

    // --- Market orders and switches ----------------------------------------------------
    // The stop price for `side`: 0 for no stop, none when there is no usable one.
    std::optional<double> _stopFor(const QString& side) const;
    QCoro::Task<void> _review(std::optional<QString> side = std::nullopt);
    QCoro::Task<void> _submit(Json plan);
    QCoro::Task<void> _followExecution(Json order, quint64 generation);
    QCoro::Task<Json> _observeOrder(Json order, quint64 generation);
    QCoro::Task<Json> _prepared(Json reply, quint64 generation);
    QCoro::Task<void> _oneTap();
    QCoro::Task<void> _access();
    void _selectSizing(const QString& mode);
    QString targetError(const QString& side) const;
    Json directionTargets() const;

    // --- Position changes ------------------------------------------------------------
    QCoro::Task<void> _manage(Json position, QString action, bool prepared = false,
                              std::optional<Json> protection = std::nullopt);

    // --- Values ---------------------------------------------------------------------------
    trading::TradingSnapshotPtr _trading;
    // The clock's monotonic reading when the last snapshot or quote frame
    // arrived: the quote's age is measured on it, never on the wall clock.
    std::optional<qint64> _snapshotReceived;
    Json _openReview = Json::object();
    std::optional<qint64> _reviewAt;
    std::optional<qint64> _bookAt;
    std::optional<QString> _bookProblem;
    bool _busy = false;
    bool _loading = false;
    bool _unresolved = false;
    std::optional<QString> _message;
    QString _symbol;
    QString _side = QStringLiteral("buy");
    QString _riskMode = QStringLiteral("lots");
    bool _quick = true;
    bool _protectionOpen = false;
    QMap<QString, QString> _sizeByMode;
    quint64 _generation = 0;
    int _ticks = 0;
    bool _resumed = true;
    bool _accountChanged = false;
    bool _positionActionStarted = false;
    bool _streamConnected = false;
    QString _quoteKey;
    std::unique_ptr<trading::QuoteSubscription> _quotes;
    std::unique_ptr<platform::Timer> _displayTimer;
    std::shared_ptr<trading::ExecutionClock> _clock;
    order_entry::TradingEndSignal _disposed;

    TicketText _size{QStringLiteral("1")};
    TicketText _stop;
    TicketText _rr{QStringLiteral("2")};
    TicketText _buyTarget;
    TicketText _sellTarget;
    TicketText _commission{QStringLiteral("0")};
    TicketText _slippage{QStringLiteral("20")};

Q_SIGNALS:
    // Something the screens show changed.
    void changed();
    // The screen scrolls its list to the top over `durationMs` with an ease-out curve.
    void scrollToTopRequested(int durationMs);

private:
    void rebuild();
    void applySnapshot(Json data);
    void startPositionAction();
    void onFrame(const QString& key, const Json& frame);
    qint64 deviceNow() const;
    // The clock's monotonic reading; none without a clock.
    std::optional<qint64> receiptReading() const;
    workspace::VelkApi* api() const;
    bool samplePreview() const;
    order_entry::TradingReplyGuard replyGuard();
    QList<TicketText*> texts();

    NativeTradeTicketInputs _inputs;
    trading::WorkspaceTrading _client;
    TicketPresenter& _presenter;
    std::function<bool()> _formValid;
    bool _gone = false;
};

} // namespace velk::ui
