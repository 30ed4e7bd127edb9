#pragma once

#include "app/accounts/account_api.h"
#include "app/auth/session_records.h"
#include "app/auth/velk_clock.h"
#include "app/familiar/gateway_rules.h"
#include "workspace/core/feed_media/feed_reply_media.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/service_origin.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velk::app {

struct FamiliarGatewayState;

// The refusals of the session gateway. None of them says which rule failed.
inline const QString gatewayReopenAccount = QStringLiteral("Reopen the current signed-in account.");
inline const QString gatewayNotAdmitted = QStringLiteral("Use the new account setup and Bot controls for this action.");
inline const QString gatewayAccountChanged = QStringLiteral("The selected trading account changed.");
inline const QString gatewaySetupNotConfirmed
    = QStringLiteral("Velk could not confirm that setup is ready. Refresh saved progress before trying again.");
inline const QString gatewaySessionChanged
    = QStringLiteral("Your secure session changed. Check any submitted broker request.");

// Settings of a gateway beyond its account, client, check and session.
struct FamiliarSessionOptions {
    // True while the session is current and the account still in the member's
    // list; reads go on under it while another account is open. None: reads
    // need `actionAllowed` like writes.
    std::function<bool()> isSessionCurrent;
    // The gateway of the enrolment-only workspace: GET and POST of the
    // member's own account and its deletion, nothing else.
    bool enrollmentOnly = false;
    platform::ServiceOrigin origin = platform::ServiceOrigin::build();
    // The service-corrected clock that session expiry and the set-up read's
    // service time are judged by; none: the device clock without correction.
    const VelkClock* clock = nullptr;
    // Runs the time limits of the set-up read and of the replies handed out;
    // none: real timers. Must outlive the gateway and its replies.
    platform::TimerFactory* timers = nullptr;
    qint64 setupHeadLimitMs = 8'000;
    qint64 setupWaitLimitMs = 8'000;
    QStringList gifHosts = workspace::feedGifMediaHosts();
};

// The only HTTP client of the hosted workspace's service client. It admits a
// request only when it belongs to the sign-in session that is still current,
// targets the service origin with that session's cookie, names no trading
// account but the hosted one, and its method, path, query and body are on the
// gateway's lists. It stamps the account header on what it admits, confirms
// the account's MT5 set-up state before it forwards an MT5 connect, strips
// Set-Cookie from replies, and cuts off a reply that arrives after the session
// or account stopped being current. A refused request never reaches the
// network; nothing is retried.
//
// Only a PUT of bytes ("application/octet-stream") to one of the two media
// upload paths skips the body's checks; anywhere else the body is read
// whatever its declared type. Refusals are workspace::VelkApiError; a body
// that is not JSON fails with the decoder's models::JsonDecodeError, or, when
// declared as bytes, is refused as not admitted; failures of the inner client
// pass unchanged. All calls come from the UI thread.
class FamiliarSessionClient final : public platform::HttpClient {
public:
    // What admission found beyond "admitted".
    struct Admission {
        // The request is an MT5 connect: the set-up read must confirm it first.
        bool setupRead = false;
    };

    // `lent` is the client lent by the program's prefetching client; without
    // one the gateway makes its own network client. Either way the gateway
    // owns it and closes it in close(). `actionAllowed` tells whether the
    // account is still the one the member has open in the current session.
    FamiliarSessionClient(std::optional<VelkAccount> account, std::unique_ptr<platform::HttpClient> lent,
                          std::function<bool()> actionAllowed, std::shared_ptr<const AuthSession> session,
                          FamiliarSessionOptions options = {});
    ~FamiliarSessionClient() override;

    QCoro::Task<std::unique_ptr<platform::HttpReply>> send(platform::HttpRequest request,
                                                           qint64 headTimeoutMs) override;
    void close() override;

    // Open, the session valid and the account the open one.
    bool current() const;
    // Whether a request of this method still belongs to the current session:
    // reads while the account is still listed, everything else while `current`.
    bool allowedNow(QByteArrayView method) const;
    bool isClosed() const;

    // Reads the body and runs every check up to the sending: the session,
    // origin, address, cookie and account checks, the method and path lists
    // with the body rules, the enrolment narrowing and the body's account. On
    // success the request carries the account header. Throws as send() does;
    // touches no network.
    Admission admit(platform::HttpRequest& request) const;

private:
    // Shared with the replies handed out, which check it for every chunk.
    std::shared_ptr<FamiliarGatewayState> _state;
    std::shared_ptr<platform::HttpClient> _inner;
};

} // namespace velk::app
