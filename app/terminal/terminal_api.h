#pragma once

#include "app/accounts/account_api.h"
#include "app/auth/session_records.h"
#include "app/auth/velk_transport.h"
#include "app/terminal/chart_frame.h"
#include "app/terminal/chart_models.h"
#include "app/terminal/terminal_links.h"
#include "app/terminal/terminal_state.h"
#include "app/terminal/trade_intent.h"
#include "app/terminal/trade_journal.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/trading_commands/trading_command_hub.h"
#include "workspace/core/trading_quotes/trading_quote_hub.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace velk::app {

// A market the compact terminal trades: its instrument code and the name the
// screens show.
struct TerminalMarket {
    QString code;
    QString name;
};

// XAU_USD, EUR_USD, GBP_USD and USD_JPY, in that order.
const QList<TerminalMarket>& terminalMarkets();

// What the terminal page starts from: the chart presets (the whole chart
// settings reply) and the member's workspace preferences, both frozen.
class TerminalSeed {
public:
    TerminalSeed(chart_models::FrozenJson chart, chart_models::FrozenJson preferences)
        : _chart(std::move(chart)), _preferences(std::move(preferences))
    {
    }

    const Json& chart() const { return *_chart; }
    const Json& preferences() const { return *_preferences; }

private:
    chart_models::FrozenJson _chart;
    chart_models::FrozenJson _preferences;
};

// The account app's typed trading interface. The compact terminal's screens
// reach the service for trading only through it: the terminal state of one
// approved account and market, its chart and chart presets, and the live view
// (trading stream and, where the account offers it, the command channel).
//
// Nothing is read or opened for an account that is not, at that moment, an
// approved account of the signed-in member: `check` runs before the first
// request of an operation and again after its replies, and a failed check
// sends nothing further. Failures are AuthFailure (empty code, status 0 unless
// the transport's own), and the FormatError of the readers where noted.
class VelkTerminalApi {
public:
    // `transport`, `lifecycle`, `clock` and `timers` must outlive the object;
    // the hubs of the live view run on them.
    VelkTerminalApi(VelkTransport& transport, FileTradeJournal journal, SessionTest sessionCurrent,
                    platform::AppLifecycle& lifecycle, platform::Clock& clock, platform::TimerFactory& timers);
    ~VelkTerminalApi();
    VelkTerminalApi(const VelkTerminalApi&) = delete;
    VelkTerminalApi& operator=(const VelkTerminalApi&) = delete;

    // Throws AuthFailure "Sign in again." for a session that is not current or
    // whose cookie is not valid, and "Select an approved trading account."
    // unless the member's active catalog holds the account, approved.
    void check(const AuthSession& session, const AccountCatalog& catalog, const VelkAccount& account) const;

    // The checked terminal state. Without a symbol the account's broker symbol
    // for the market is looked up first (its format errors pass unchanged).
    QCoro::Task<TerminalState> state(AuthSession session, AccountCatalog catalog, VelkAccount account,
                                     QString instrument, std::optional<QString> symbol);
    // The chart of the request body, checked against the body's timeframe;
    // the chart reader's FormatError passes unchanged.
    QCoro::Task<ChartFrame> chart(AuthSession session, AccountCatalog catalog, VelkAccount account, Json body);
    // The chart presets and workspace preferences; FormatError with an empty
    // message when either does not have its form.
    QCoro::Task<TerminalSeed> seed(AuthSession session, AccountCatalog catalog, VelkAccount account);

    // Opens the live view of `state` (closing any open one first) and gives
    // its trading stream. A command channel is opened too when the state's
    // manual map says `commandChannel` true.
    trading::QuoteStream watch(const AuthSession& session, const TerminalState& state);
    // Closes the live view: the view account becomes empty and both hubs are
    // disposed and forgotten.
    void closeView();

    // The manual order. One review or confirmation runs at a time in the
    // whole program (`busy`), and the journal keeps the open request of each
    // member and account from before it is sent until the service shows it
    // final, an unconfirmed review is dismissed or a reviewed preview expired.
    // Nothing is ever sent twice: an outcome that is not known (the account
    // app's CommandUncertain) passes unchanged and stays journalled, and the
    // screens follow it with `recover`. A refused command becomes an
    // AuthFailure with the service's sentence and status.

    // Whether the journal holds a request of this member and account.
    QCoro::Task<bool> hasPending(AuthSession session, VelkAccount account) const;
    // Carries a review or confirmation body over the live view's command
    // channel when it is ready, of the state's engine generation and takes
    // the command; otherwise POSTs it to /api/trading. The reply holds `order`.
    QCoro::Task<Json> send(AuthSession session, TerminalState state, Json body);
    // Throws AuthFailure with the state's blocking sentence, when it has one.
    void allowed(const TerminalState& state) const;
    // Asks the service for the broker's terms of `input` (a draft's input, or a
    // close input) on a freshly loaded state, journalled as "preview" before
    // it is sent. Format errors become AuthFailure with their message, or
    // "Invalid broker review. Follow the existing request.".
    QCoro::Task<TradeIntent> prepare(AuthSession session, AccountCatalog catalog, TerminalState state, Json input);
    // Submits exactly the reviewed terms once the member accepted them and the
    // service still holds the very same review; journalled as "submit" before
    // it is sent.
    QCoro::Task<TradeIntent> confirm(AuthSession session, AccountCatalog catalog, TerminalState state,
                                     TradeIntent intent, bool accepted);
    // Forgets a review that was never confirmed; tells the service nothing.
    QCoro::Task<void> dismiss(AuthSession session, AccountCatalog catalog, TerminalState state, TradeIntent intent);
    // The service's copy of the journalled request in `state`, or none when
    // there is no record or the service does not list it yet; clears the
    // record once the request is final or its reviewed preview expired.
    QCoro::Task<std::optional<TradeIntent>> recover(AuthSession session, TerminalState state);

    // Whether a review or confirmation runs anywhere in the program.
    static bool busy();
    // Clears the program's busy flag; for tests that abandon an operation.
    static void resetBusy();

    const FileTradeJournal& journal() const { return _journal; }
    // The service clock of the transport: the screens judge reviews and
    // quotes by it.
    const VelkClock& clock() const { return _transport->clock(); }
    // The account of the open live view; empty when none.
    QString viewAccount() const { return *_viewAccount; }
    trading::TradingCommandHub* commandHub() const { return _commandHub.get(); }
    trading::TradingQuoteHub* quoteHub() const { return _quoteHub.get(); }

private:
    // Sends the requests at once, waits for all of them and fails with the
    // first failure in the order given; else the reply objects in that order.
    QCoro::Task<std::vector<Json>> together(std::vector<TransportRequest> requests) const;
    QCoro::Task<QString> brokerSymbol(AuthSession session, VelkAccount account, QString instrument) const;
    TransportRequest read(const AuthSession& session, const QString& path, QMap<QString, QString> query = {}) const;
    // The guarded parts of `prepare` and `confirm`, run under the busy flag.
    QCoro::Task<TradeIntent> review(AuthSession session, AccountCatalog catalog, TerminalState given, Json input);
    QCoro::Task<TradeIntent> submit(AuthSession session, AccountCatalog catalog, TerminalState given,
                                    TradeIntent intent);
    // Journals `record`, sends `body` with `fresh` and reads the service's copy
    // of the request from the reply's `order`; the record goes once that copy
    // is final.
    QCoro::Task<TradeIntent> journalled(AuthSession session, AccountCatalog catalog, TerminalState fresh, Json record,
                                        Json body);

    // Throws AuthFailure signInAgain when the object behind `life` is gone: a
    // call that outlives its API touches none of its members.
    static void stillHere(const std::weak_ptr<const bool>& life);

    // Held by the object alone; its waits keep a weak copy.
    std::shared_ptr<const bool> _lifetime = std::make_shared<const bool>(true);
    VelkTransport* _transport;
    FileTradeJournal _journal;
    SessionTest _sessionCurrent;
    platform::AppLifecycle* _lifecycle;
    platform::Clock* _clock;
    platform::TimerFactory* _timers;
    std::shared_ptr<QString> _viewAccount = std::make_shared<QString>();
    std::unique_ptr<trading::TradingCommandHub> _commandHub;
    std::unique_ptr<trading::TradingQuoteHub> _quoteHub;
};

inline const QString selectApprovedAccount = QStringLiteral("Select an approved trading account.");
inline const QString unsupportedMarket = QStringLiteral("Select a supported market.");
inline const QString ambiguousSymbol =
    QStringLiteral("Choose an unambiguous broker symbol in the existing account setup.");
inline const QString symbolMismatch = QStringLiteral("The broker symbol does not match this market.");
inline const QString unverifiedAccount =
    QStringLiteral("Velk could not verify the current broker account. Refresh Terminal; no trading action was sent.");

// The manual order's own refusals.
namespace order_sentence {
inline const QString followCurrentRequest = QStringLiteral("Follow the current request.");
inline const QString refreshBeforeReview = QStringLiteral("Refresh the existing broker result before another review.");
inline const QString engineChanged = QStringLiteral("Trading engine changed. Refresh before reviewing.");
inline const QString reviewExactMarket = QStringLiteral("Review this exact market.");
inline const QString invalidReviewFollow = QStringLiteral("Invalid broker review. Follow the existing request.");
inline const QString confirmFreshTerms = QStringLiteral("Review and confirm the fresh broker terms.");
inline const QString alreadyConfirmed =
    QStringLiteral("This request was already confirmed or needs reconciliation.");
inline const QString reviewChanged =
    QStringLiteral("The broker review changed or expired. Refresh it before confirming.");
inline const QString sentCannotDismiss =
    QStringLiteral("Refresh the existing broker result. A sent order cannot be dismissed.");
inline const QString followBrokerRequest = QStringLiteral("Follow the broker request before another review.");
inline const QString previousEngine = QStringLiteral(
    "A request belongs to the previous engine. Reconcile its broker result before another order.");
} // namespace order_sentence

} // namespace velk::app
