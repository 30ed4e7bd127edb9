#pragma once

#include "app/accounts/account_api.h"
#include "app/auth/velk_clock.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace velk::app {

// The four bot products, in the order in which their availability is judged.
struct SuiteBot {
    const char* id;
    const char* name;
};
inline constexpr SuiteBot suiteBotNames[] = {
    {"velk-trade-engine", "Manual Trading"},
    {"orvane-quick-scalp", "ORVANE Quick Scalp"},
    {"orvane-semi-auto", "ORVANE Semi Auto"},
    {"tessary", "Tessary For Life"},
};

// The signal-strategy bot's state on one account, with a title and sentence.
struct TessaryReadiness {
    QString title;
    QString message;
    bool confirmed = false; // the engine confirmed the saved revision and entry setting, release approved
    bool current = false;   // the engine's confirmation is recent and matches the saved state
    bool paused = false;
    bool enabled = false;
    qint64 recheckAfterMs = 30'000;

    // Throws FormatError for a reply that does not have its format or whose
    // serverTime is more than 30,000 ms from `clock`.
    static TessaryReadiness parse(const Json& reply, const VelkClock& clock);
};

// Live balance figures of the hosted MT5 terminal, only when recent and of
// this very account.
struct AccountBalanceSnapshot {
    double balance = 0;
    double equity = 0;
    double freeMargin = 0;
    QString currency;
    std::optional<qint64> leverage;

    // Nothing when the connection is missing, stale, of another account or its
    // figures do not fit. Never throws.
    static std::optional<AccountBalanceSnapshot> read(const VelkAccount& account, const std::optional<Json>& connection,
                                                      const VelkClock& clock);
};

// An account's readiness for bots and trading, built from the set-up, MT5,
// bots and Tessary replies. Never refreshed in place; trusted only while fresh.
class Readiness {
public:
    // Throws FormatError for any malformed, foreign or stale reply ("Account
    // response is not current" for a serverTime more than 30,000 ms off).
    // `readAt` is taken from the device clock behind `clock`.
    static Readiness parse(const VelkAccount& account, const Json& setup, const Json& mt5, const Json& bots,
                           const Json& tessary, const AccountCatalog& catalog, const VelkClock& clock);

    const VelkAccount& account() const { return _account; }
    bool accessAllowed() const { return _accessAllowed; }
    bool mt5Connected() const { return _mt5Connected; }
    bool engineOnline() const { return _engineOnline; }
    bool connectorVerified() const { return _connectorVerified; }
    bool verifiedPaused() const { return _verifiedPaused; }
    QString automationStatus() const { return _automationStatus; }
    QString detail() const { return _detail; }
    // Availability of each product, in suiteBotNames order.
    const QList<QPair<QString, bool>>& modules() const { return _modules; }
    bool moduleAvailable(const QString& productId) const;
    const TessaryReadiness& tessary() const { return _tessary; }
    int installationCount() const { return _installationCount; }
    // Device milliseconds since the epoch when the verdict was built.
    qint64 readAtMillis() const { return _readAt; }
    qint64 recheckAfterMs() const { return _recheckAfterMs; }
    const std::optional<AccountBalanceSnapshot>& balance() const { return _balance; }

    // Less than recheckAfter has passed since readAt on the device clock.
    bool fresh(const platform::Clock& device) const;
    bool passed(const platform::Clock& device) const { return fresh(device) && _verifiedPaused; }
    // The existing set-up is verified: paused (passed), or active with
    // Tessary's entries confirmed on.
    bool pilotVerified(const platform::Clock& device) const;

private:
    explicit Readiness(VelkAccount account) : _account(std::move(account)) {}

    VelkAccount _account;
    bool _accessAllowed = false;
    bool _mt5Connected = false;
    bool _engineOnline = false;
    bool _connectorVerified = false;
    bool _verifiedPaused = false;
    QString _automationStatus;
    QString _detail;
    QList<QPair<QString, bool>> _modules;
    TessaryReadiness _tessary;
    int _installationCount = 0;
    qint64 _readAt = 0;
    qint64 _recheckAfterMs = 30'000;
    std::optional<AccountBalanceSnapshot> _balance;
};

} // namespace velk::app
