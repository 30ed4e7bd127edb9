#pragma once

#include "workspace/core/trading_quotes/trading_merge.h"

#include "app/accounts/account_api.h"
#include "app/auth/velk_clock.h"
#include "app/terminal/chart_models.h"
#include "workspace/core/models/json.h"

#include <QString>

#include <optional>

namespace velk::app {

using trading::symbolTermsKey;

// The compact terminal's checked snapshot of one MT5 account for one market,
// made from the trading, Tessary and bots reads taken together. Immutable:
// it keeps frozen copies of the trading and Tessary payloads and of the
// account's trade-engine licence, and the device time at which it was built.
// Whether a manual order may be sent now is `blocker`.
class TerminalState {
public:
    // Checks the three payloads in a fixed order and builds the state, or throws
    // FormatError (with the first failed check's sentence, or an empty message).
    // `clock` judges the payloads' service times and gives the loading time.
    static TerminalState parse(const VelkAccount& account, const QString& instrument, const QString& symbol,
                               const Json& trading, const Json& tessary, const Json& bots, const VelkClock& clock);

    const VelkAccount& account() const { return _account; }
    const QString& instrument() const { return _instrument; }
    const QString& symbol() const { return _symbol; }
    const Json& trading() const { return *_trading; }
    const Json& tessary() const { return *_tessary; }
    // The bots payload's `licenses` entry of this account's trade engine.
    const Json& engine() const { return *_engine; }
    // Device milliseconds since the epoch when the state was built.
    qint64 loadedAt() const { return _loadedAt; }

    // The trading payload's account totals, symbol terms (under
    // symbolTermsKey) and quote maps; an empty map when absent, FormatError
    // when not a map.
    const Json& totals() const;
    const Json& symbolTerms() const;
    const Json& quote() const;
    // The trading payload's `manual` map, the engine's `remote` and its `suite`;
    // FormatError when not a map.
    const Json& manual() const;
    const Json& remote() const;
    const Json& suite() const;
    // The trading engine's identity (strict text).
    QString generation() const;
    // Tessary's automation is on; `oneActive` is the terminal page's name for it.
    bool tessaryActive() const;
    bool oneActive() const { return tessaryActive(); }

    // Under 15,000 ms of device time since loading, and the trading payload's
    // serverTime under 20,000 ms old on the service clock.
    bool fresh(const VelkClock& clock) const;
    // Fresh, with a quote whose time is from 5,000 ms ahead to under 15,000 ms
    // behind the service clock.
    bool freshQuote(const VelkClock& clock) const;

    // The first reason why a manual order may not be sent now, or none.
    // Throws FormatError when the engine's command is missing or not a map, or
    // when the risk manager entry is there but not a map.
    std::optional<QString> blocker(const VelkClock& clock) const;

private:
    TerminalState(VelkAccount account, QString instrument, QString symbol, chart_models::FrozenJson trading,
                  chart_models::FrozenJson tessary, chart_models::FrozenJson engine, qint64 loadedAt);

    VelkAccount _account;
    QString _instrument;
    QString _symbol;
    chart_models::FrozenJson _trading;
    chart_models::FrozenJson _tessary;
    chart_models::FrozenJson _engine;
    qint64 _loadedAt;
};

namespace terminal_reason {
inline const QString tessaryRunning =
    QStringLiteral("Tessary is running. Manual orders stay unavailable while its automation is enabled.");
inline const QString refresh = QStringLiteral("Refresh the selected account and broker quote.");
inline const QString automationRequest =
    QStringLiteral("Resolve the account\u2019s outstanding automation request first.");
inline const QString automationPaused = QStringLiteral("Wait for MT5 to confirm that automation is paused.");
inline const QString manualNotReady = QStringLiteral("Manual trading is not ready on this account.");
inline const QString quote = QStringLiteral("Waiting for a fresh quote from this broker.");
inline const QString book = QStringLiteral("Waiting for a complete native position and pending-order book.");
inline const QString permission = QStringLiteral("Verify the account\u2019s trading permission.");
inline const QString openRequest = QStringLiteral("Follow the existing broker request before another order.");
inline const QString riskManager =
    QStringLiteral("Review the account in its active Risk Manager before manual trading.");
} // namespace terminal_reason

} // namespace velk::app
