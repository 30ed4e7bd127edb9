#pragma once

// The bodies of POST /api/trading, and the one way every order panel sends
// them. Each builder writes exactly its action's keys in the order the
// service's panels use; a new review or one-step order gets a fresh request
// identity, a confirmation sends the reviewed `id` back with `confirm` true
// and nothing else of the order.

#include "workspace/core/models/json.h"
#include "workspace/core/trading_quotes/execution_clock.h"
#include "workspace/core/trading_quotes/trading_merge.h"
#include "workspace/core/trading_quotes/workspace_trading.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velk::order_entry {

using trading::TradingSnapshot;

// --- Envelopes -------------------------------------------------------------

// The ticket's and the pending-orders page's review ("preview"), or the
// ticket's one-step order ("quick", `confirm` true). On the service's own
// engine: action, id (new), login, server, [confirm], input; elsewhere the
// account keys and the identity are left out: action, [confirm], input.
Json ticketOrderCommand(const TradingSnapshot& snapshot, bool quick, Json input);
// The chart dock's review or one-step order: action, id (new), instrument,
// login, server, confirm (true only for "quick"), input.
Json dockOrderCommand(const TradingSnapshot& snapshot, const QString& instrument, bool quick, Json input);
// Executes a reviewed pending order: action, id, confirm.
Json submitCommand(const QString& reviewedId);
// The ticket's confirmation of its review: action, login, server, id, confirm.
Json ticketSubmitCommand(const TradingSnapshot& snapshot, const QString& reviewedId);
// The dock's confirmation: action, id, instrument, login, server, confirm.
Json dockSubmitCommand(const TradingSnapshot& snapshot, const QString& instrument, const QString& reviewedId);
// A close or protection change confirmed on the chart: action, id (the
// draft's), instrument, login and server (the position record's, as stored),
// confirm, input.
Json positionConfirmCommand(const QString& draftId, const QString& instrument, const Json& position, Json input);
// One-tap switch: action, enabled, confirm (equal to enabled).
Json oneTapCommand(bool enabled);
// Manual-access switch: action, enabled, login, server.
Json manualAccessCommand(const TradingSnapshot& snapshot, bool enabled);
// Risk Manager rules: action, instrument, login, server, revision, policy,
// enabled, confirm (equal to enabled).
Json riskConfigureCommand(const TradingSnapshot& snapshot, const QString& instrument, qint64 revision,
                          Json policy, bool enabled);
// Basket review: login, server, action, id (new), request {kind, symbol, stop, target}.
Json basketPreviewCommand(const TradingSnapshot& snapshot, const QString& kind, const QString& symbol,
                          std::optional<double> stop, std::optional<double> target);
// Basket execution: login, server, action, id (of the basket review), confirm.
Json basketSubmitCommand(const TradingSnapshot& snapshot, const QString& basketId);
// Basket targets: login, server, action, mode, target, loss, basisBalance
// (the account balance, 0 when missing), basisCurrency ("" when missing),
// revision (the snapshot's riskManager revision), confirm.
Json basketTargetsCommand(const TradingSnapshot& snapshot, const QString& mode, std::optional<double> target,
                          std::optional<double> loss);

// "preview", "quick", "submit" and "position-confirm": commands timed on this device.
bool isOrderCommand(const Json& command);
// "quick", "submit" and "position-confirm": commands that may change money at the broker.
bool changesPositions(const Json& command);

// --- Outcomes --------------------------------------------------------------

// What a panel says when an order went out and its broker outcome is not known.
QString outcomeUnknownSentence();
// The service answered the command with a refusal (a 4xx status): the broker
// was never asked. Anything else after a send (a 5xx, a lost connection, a
// time-out) leaves the outcome open.
bool commandRefused(const std::exception_ptr& failure);

// --- Sending ---------------------------------------------------------------

// Tells whether a reply may still be applied: the panel object exists, its
// generation counter and the client's selected account are what they were
// when the guard was made.
class TradingReplyGuard {
public:
    // `generation` reads the panel's counter; it is called only while `panel` exists.
    TradingReplyGuard(QPointer<QObject> panel, std::function<quint64()> generation,
                      QPointer<workspace::VelkApi> api);

    bool current() const;

private:
    QPointer<QObject> _panel;
    std::function<quint64()> _generation;
    QPointer<workspace::VelkApi> _api;
    quint64 _startGeneration = 0;
    QString _account;
};

struct TradingSendResult {
    // The decoded reply.
    Json reply;
    // The order's clock, made right before posting; none for commands that are not orders.
    std::shared_ptr<trading::ExecutionClock> clock;
    // False: the reply belongs to a panel state that moved on; drop it.
    bool current = false;
};

// Posts `command` once through the client's guarded send (never retried) and
// says whether the reply is still current by `guard`. Order commands get a
// new ExecutionClock right before posting. A failure passes unchanged (a
// VelkApiError keeps its sentence and status); a client that is gone fails
// like a closed connection.
QCoro::Task<TradingSendResult> sendTradingCommand(trading::WorkspaceTrading client, TradingReplyGuard guard,
                                                  Json command);

// --- End signal --------------------------------------------------------------

// Completes when its panel goes: hand future() to followTradingOrder as its
// cancel (a default-made QFuture would count as completed at once).
class TradingEndSignal {
public:
    TradingEndSignal();
    ~TradingEndSignal();
    TradingEndSignal(const TradingEndSignal&) = delete;
    TradingEndSignal& operator=(const TradingEndSignal&) = delete;

    QFuture<void> future() const { return _future; }
    // Completes the future; later calls do nothing.
    void end();
    bool ended() const { return _ended; }

private:
    QPromise<void> _promise;
    QFuture<void> _future;
    bool _ended = false;
};

} // namespace velk::order_entry
