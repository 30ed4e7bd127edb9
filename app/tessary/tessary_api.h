#pragma once

#include "app/accounts/account_api.h"
#include "app/auth/auth_errors.h"
#include "app/auth/session_records.h"
#include "app/auth/velk_clock.h"
#include "app/auth/velk_transport.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"

#include <QDateTime>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace velk::app {

// The one sentence of every failed owner check of the bot console: the session
// ended or changed, the list belongs to someone else, or the account is not the
// list's own approved record.
inline const QString tessaryOwnerFailure = QStringLiteral("Refresh the selected account before continuing.");
inline const QString tessaryLoadFailure =
    QStringLiteral("The account or saved rules changed. Refresh before continuing.");
inline const QString tessarySaveNotEditable = QStringLiteral("Refresh and keep Tessary paused before saving.");
inline const QString tessaryReviewChanged = QStringLiteral("The reviewed settings changed. Refresh and review again.");
inline const QString tessaryDefaultsNotReviewed =
    QStringLiteral("Review creating your shared research defaults first.");
inline const QString tessarySaveNotConfirmed =
    QStringLiteral("Saving has not been confirmed. Refresh to check the saved account settings before reviewing "
                   "another save. No automatic retry was sent.");
inline const QString tessaryInvalidSetting = QStringLiteral("Invalid Tessary setting");

// One validated, read-only snapshot of an account's Tessary status joined with
// the member's research preferences. Held as shared_ptr<const>: holders compare
// snapshots by identity, and nothing in one ever changes.
class TessarySettings {
public:
    // Throws FormatError (an empty message for plain shape faults). `clock`
    // judges the reply's serverTime; its device clock stamps the snapshot.
    static std::shared_ptr<const TessarySettings> parse(const VelkAccount& account, const Json& status,
                                                        const Json& preferences, const VelkClock& clock);

    const VelkAccount& account() const { return _account; }
    const Json& status() const { return _status; }
    const Json& preferences() const { return _preferences; }
    // The device's wall time of the parse, for display only.
    QDateTime loadedAt() const { return _loadedAt; }

    // The saved configuration object, or null when none is saved.
    const Json& configuration() const;
    const Json& strategy() const;
    const Json& rules() const;
    qint64 strategyRevision() const;
    qint64 revision() const;
    bool editable() const;
    // Younger than 30 s on the device's monotonic reading: a wall clock set
    // back must not keep a snapshot fresh.
    bool fresh(const platform::Clock& device) const;
    bool canConfigure(const platform::Clock& device) const { return fresh(device) && editable(); }
    bool needsResearchDefaults() const;
    // The research preferences document that a first save creates.
    Json bootstrapRules() const;

private:
    TessarySettings(VelkAccount account, Json status, Json preferences, QDateTime loadedAt, qint64 loadedElapsed)
        : _account(std::move(account)), _status(std::move(status)), _preferences(std::move(preferences)),
          _loadedAt(std::move(loadedAt)), _loadedElapsed(loadedElapsed)
    {
    }

    VelkAccount _account;
    const Json _status;
    const Json _preferences;
    QDateTime _loadedAt;
    qint64 _loadedElapsed;
};

using TessarySettingsSnapshot = std::shared_ptr<const TessarySettings>;

// The risk and execution limits a member reviewed, and the body of the
// "configure" request made from them.
struct TessaryDraft {
    QString symbol;
    QString liveRiskMode;
    double liveRiskValue = 0;
    QString dailyLossMode;
    double dailyLoss = 0;
    double maxSpreadPoints = 0;
    qint64 deviationPoints = 0;
    double maxDriftR = 0;
    double commissionPerLot = 0;

    // Throws FormatError "Check the broker symbol and risk units." or "Invalid
    // Tessary setting". Reals go out as reals (500.0), deviationPoints as an
    // integer, keys in the service's order.
    Json payload(const VelkAccount& account, const QString& currency) const;
    // Whether a saved configuration holds exactly this draft: numbers by value,
    // texts exactly. Throws FormatError.
    bool matches(const Json& configuration, const VelkAccount& account, const QString& currency) const;
};

namespace tessary_api {
// The value when it is a finite number from `minimum` to `maximum`, else
// FormatError "Invalid Tessary setting".
double number(const Json& value, double minimum, double maximum);
// A JSON integer of at least 0, else an empty FormatError.
qint64 revisionValue(const Json& value);
} // namespace tessary_api

// The verified read and the paused write of an account's Tessary settings.
// Holds no state between calls; the transport must outlive every call.
class VelkTessaryApi {
public:
    using SessionCheck = std::function<bool(const AuthSession&)>;

    VelkTessaryApi(VelkTransport& transport, SessionCheck isSessionCurrent)
        : _transport(&transport), _isSessionCurrent(std::move(isSessionCurrent))
    {
    }
    virtual ~VelkTessaryApi() = default;

    VelkTransport& transport() const { return *_transport; }
    const VelkClock& clock() const { return _transport->clock(); }

    // Throws AuthFailure tessaryOwnerFailure unless the session is valid and
    // current, the catalog is its member's, and the account is the catalog's own
    // approved record (an equal copy does not pass).
    void checkOwner(const AuthSession& session, const AccountCatalog& catalog, const VelkAccount& account) const;

    // Throws AuthFailure (the transport's own, or tessaryLoadFailure for a
    // reply that does not parse).
    QCoro::Task<TessarySettingsSnapshot> load(AuthSession session, AccountCatalog catalog, VelkAccount account) const;

    // Saves `draft` with entries paused and returns the verified snapshot. Throws
    // AuthFailure, or FormatError for an invalid draft; never resends.
    QCoro::Task<TessarySettingsSnapshot> savePaused(AuthSession session, AccountCatalog catalog,
                                                    TessarySettingsSnapshot settings, TessaryDraft draft,
                                                    bool createResearchDefaults) const;

    // The isSessionCurrent callback the API was made with.
    bool sessionCurrent(const AuthSession& session) const { return _isSessionCurrent && _isSessionCurrent(session); }

private:
    QCoro::Task<TessarySettingsSnapshot> confirmSave(AuthSession session, AccountCatalog catalog,
                                                     TessarySettingsSnapshot reviewed, TessarySettingsSnapshot fresh,
                                                     TessaryDraft draft, Json payload) const;

    VelkTransport* _transport;
    SessionCheck _isSessionCurrent;
};

} // namespace velk::app
