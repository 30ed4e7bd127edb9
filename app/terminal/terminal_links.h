#pragma once

#include "app/auth/session_records.h"
#include "app/auth/velk_transport.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/trading_commands/command_connection.h"
#include "workspace/core/trading_quotes/quote_connection.h"

#include <QString>
#include <QUrlQuery>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace velk::app {

// Whether a session is still the signed-in one and not being re-validated.
using SessionTest = std::function<bool(const AuthSession&)>;

// What the live view of one terminal state hands to its trading stream hub and
// its command hub: the socket openers, the grant fetchers and the account
// getter. Each opener checks the session before it opens and again after the
// handshake, together with the view account, and closes a socket that is no
// longer wanted. The coroutines take the links by shared pointer, so they
// stay valid when the hub that called them is gone before they end.
class TerminalLinks {
public:
    static constexpr qint64 handshakeLimitMs = 10'000;
    static constexpr int maxGrantChars = 2'400;

    // `viewAccount` is the owner's view account: its current value is read
    // after every handshake. `transport` and `timers` must outlive the links.
    TerminalLinks(VelkTransport& transport, platform::TimerFactory& timers, SessionTest sessionCurrent,
                  AuthSession session, QString accountId, QString instrument, QString symbol,
                  std::shared_ptr<const QString> viewAccount);

    // The trading stream of the view. AuthFailure "Sign in again." or
    // "Account changed."; the socket's own failures pass unchanged.
    static QCoro::Task<std::unique_ptr<trading::QuoteConnection>> openStream(std::shared_ptr<const TerminalLinks> links);
    // The stream's renewal grant. AuthFailure "Sign in again."; the transport's
    // failures and FormatError for a grant that is not short text.
    static QCoro::Task<QString> streamGrant(std::shared_ptr<const TerminalLinks> links);
    // The command channel of `accountId`, which must be the view's account.
    // AuthFailure "Account changed."; the socket's own failures pass unchanged.
    static QCoro::Task<std::unique_ptr<trading::CommandConnection>> openCommands(
        std::shared_ptr<const TerminalLinks> links, QString accountId);
    // The command channel's renewal grant, as the stream's.
    static QCoro::Task<QString> commandGrant(std::shared_ptr<const TerminalLinks> links, QString accountId);
    // The view account while the session is current, else empty text.
    QString currentAccount() const;

private:
    bool current() const { return _sessionCurrent(_session); }
    bool wanted(const QString& accountId) const { return current() && *_viewAccount == accountId; }
    QUrlQuery viewQuery() const;

    VelkTransport* _transport;
    platform::TimerFactory* _timers;
    SessionTest _sessionCurrent;
    AuthSession _session;
    QString _accountId;
    QString _instrument;
    QString _symbol;
    std::shared_ptr<const QString> _viewAccount;
};

inline const QString signInAgain = QStringLiteral("Sign in again.");
inline const QString accountChanged = QStringLiteral("Account changed.");

} // namespace velk::app
