#pragma once

// The account app's client of the shared connector set-up of one approved
// account: the saved progress, one set-up request (with the MT5 trading
// password when the service asks for it) and the historical signal replay of
// the saved Tessary rules. It keeps nothing between calls and never retries.

#include "app/accounts/account_api.h"
#include "app/auth/auth_errors.h"
#include "app/auth/session_records.h"
#include "app/auth/velk_clock.h"
#include "app/auth/velk_transport.h"
#include "workspace/core/models/json.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QRegularExpression;

namespace velk::app {

inline const QString setupSignInAgain = QStringLiteral("Sign in again before continuing.");
inline const QString setupChooseAccount =
    QStringLiteral("Choose an approved account from this workspace before continuing.");
inline const QString setupRequestRefused =
    QStringLiteral("Review the exact account and paused setup before continuing.");
inline const QString setupResultUnverified =
    QStringLiteral("Velk could not verify this setup result. Refresh its existing operation before continuing.");
inline const QString replayReportUnverified =
    QStringLiteral("Velk could not verify this replay report. No trading action was sent.");

// Set-up operation ids, generations and request ids: lower-case hexadecimal
// 8-4-4-4-12, any UUID version, the whole text.
const QRegularExpression& setupUuid();
bool isSetupUuid(const QString& text);

// The validated progress of one account's connector set-up, as one reply of
// the service reported it. Nothing in it changes after parsing.
class NativeSetupProgress {
public:
    // Throws FormatError (its reason never reaches the member). `clock` judges
    // the service times; its device clock stamps the progress.
    static NativeSetupProgress parse(const VelkAccount& account, const Json& reply, const VelkClock& clock);

    const VelkAccount& account() const { return _account; }
    const std::optional<QString>& operationId() const { return _operationId; }
    const std::optional<QString>& generation() const { return _generation; }
    const std::optional<QString>& completedGeneration() const { return _completedGeneration; }
    const QString& phase() const { return _phase; }
    const QString& code() const { return _code; }
    qint64 verifiedAt() const { return _verifiedAt; }
    qint64 validUntil() const { return _validUntil; }
    bool needsPassword() const { return _needsPassword; }
    bool ready() const { return _ready; }
    bool paused() const { return _paused; }
    bool active() const { return _active; }
    bool admitted() const { return _admitted; }
    const QString& message() const { return _message; }
    // Module id and its installed flag, in reply order.
    const QList<QPair<QString, bool>>& installed() const { return _installed; }
    // The device's wall time of the parse, for display only.
    const QDateTime& checkedAt() const { return _checkedAt; }

    // The service is working through the operation and the client only follows.
    bool following() const;
    // Parsed less than 25 s ago on the device's monotonic reading (a wall
    // clock set back must not keep a progress fresh); a ready progress also
    // needs a verification younger than 30 s and a validUntil still ahead on
    // the service-corrected clock.
    bool fresh(const VelkClock& clock) const;

private:
    NativeSetupProgress(VelkAccount account) : _account(std::move(account)) {}

    VelkAccount _account;
    std::optional<QString> _operationId;
    std::optional<QString> _generation;
    std::optional<QString> _completedGeneration;
    QString _phase = QStringLiteral("idle");
    QString _code;
    qint64 _verifiedAt = 0;
    qint64 _validUntil = 0;
    bool _needsPassword = false;
    bool _ready = false;
    bool _paused = false;
    bool _active = false;
    bool _admitted = true;
    QString _message;
    QList<QPair<QString, bool>> _installed;
    QDateTime _checkedAt;
    qint64 _checkedElapsed = 0;
};

// The checked report of one historical replay of the saved Tessary rules.
// The signals are the reply's objects, whole and read-only.
class TessaryReplayReport {
public:
    // Throws FormatError.
    static TessaryReplayReport parse(const VelkAccount& account, const Json& reply, const VelkClock& clock);

    const QString& instrument() const { return _instrument; }
    const QString& timeframe() const { return _timeframe; }
    qint64 revision() const { return _revision; }
    qint64 closes() const { return _closes; }
    qint64 bars() const { return _bars; }
    qint64 warmup() const { return _warmup; }
    qint64 from() const { return _from; }
    qint64 to() const { return _to; }
    const std::vector<Json>& signalList() const { return *_signals; }

private:
    TessaryReplayReport() = default;

    QString _instrument;
    QString _timeframe;
    qint64 _revision = 0;
    qint64 _closes = 0;
    qint64 _bars = 0;
    qint64 _warmup = 0;
    qint64 _from = 0;
    qint64 _to = 0;
    std::shared_ptr<const std::vector<Json>> _signals;
};

// The connector set-up and replay reads and the one set-up write. Every
// operation checks the session, catalog and account before it sends and again
// when the reply arrives. The transport must outlive every call.
class VelkNativeSetupApi {
public:
    using SessionCheck = std::function<bool(const AuthSession&)>;

    VelkNativeSetupApi(VelkTransport& transport, SessionCheck isSessionCurrent)
        : _transport(&transport), _isSessionCurrent(std::move(isSessionCurrent))
    {
    }

    VelkTransport& transport() const { return *_transport; }
    const VelkClock& clock() const { return _transport->clock(); }

    // Throws AuthFailure: setupSignInAgain (401) for a session that is invalid
    // or no longer current; setupChooseAccount for a catalog of another member,
    // an account that is not the catalog's own record, or one not approved.
    void check(const AuthSession& session, const AccountCatalog& catalog, const VelkAccount& account) const;

    // The saved progress. Throws AuthFailure only.
    QCoro::Task<NativeSetupProgress> status(AuthSession session, AccountCatalog catalog, VelkAccount account) const;
    // Sends one set-up with the member's consent. `password` is used for this
    // one body only. Throws AuthFailure only; a refused request id or password
    // sends nothing.
    QCoro::Task<NativeSetupProgress> setup(AuthSession session, AccountCatalog catalog, VelkAccount account,
                                           QString requestId, bool confirm, std::optional<QString> password) const;
    // The progress of a reply; throws AuthFailure setupResultUnverified.
    NativeSetupProgress parse(const VelkAccount& account, const Json& reply) const;

    // The historical replay of the saved rules. Throws AuthFailure only.
    QCoro::Task<TessaryReplayReport> replay(AuthSession session, AccountCatalog catalog, VelkAccount account) const;

private:
    VelkTransport* _transport;
    SessionCheck _isSessionCurrent;
};

} // namespace velk::app
