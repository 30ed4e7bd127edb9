#pragma once

#include "app/accounts/account_api.h"
#include "app/auth/session_records.h"
#include "app/auth/velk_transport.h"
#include "app/terminal/chart_frame.h"
#include "app/terminal/chart_models.h"
#include "app/terminal/terminal_links.h"
#include "app/terminal/terminal_state.h"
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

    const FileTradeJournal& journal() const { return _journal; }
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

} // namespace velk::app
