#pragma once

#include "app/tessary/action_journal.h"
#include "app/tessary/control_request_id.h"
#include "app/tessary/tessary_api.h"
#include "app/tessary/tessary_controls.h"
#include "workspace/core/platform/clock.h"

#include <QDateTime>
#include <QString>

#include <QCoroTask>

#include <memory>

namespace velk::app {

inline const QString tessaryNeedsPausedSettings = QStringLiteral("Save this account’s paused settings first.");
inline const QString tessaryEvidenceWaiting =
    QStringLiteral("Waiting for fresh account, price and connector confirmation. Refresh before continuing.");
inline const QString tessaryBrokerSymbolsStale = QStringLiteral("The broker symbol list needs a fresh connection.");
inline const QString tessaryStartReviewSpent =
    QStringLiteral("Open a fresh Start review and confirm its exact account and risk.");
inline const QString tessaryStartReviewChanged =
    QStringLiteral("The reviewed account, balance or settings changed. No Start was sent. Review again.");
inline const QString tessaryStartNotRecorded =
    QStringLiteral("The activation record could not be saved on this device. No Start was sent.");
inline const QString tessaryStartExpired = QStringLiteral("This review expired or the session changed. No Start was sent.");
inline const QString tessaryStartUnknown = QStringLiteral(
    "Start has no confirmed result. Refresh its status before any further action. No automatic retry was sent.");
inline const QString tessaryStartUnknownCode = QStringLiteral("START_RESULT_UNKNOWN");
inline const QString tessarySelectionNotReviewed =
    QStringLiteral("Review a fresh flat account with trading paused before selecting Tessary.");
inline const QString tessarySelectionChanged =
    QStringLiteral("The account or connector settings changed. Review the selection again.");
inline const QString tessaryPauseStatusStale = QStringLiteral("Refresh this account’s Tessary status first.");
inline const QString tessaryPauseNotConfirmed =
    QStringLiteral("Pause is not confirmed. Refresh status; no automatic retry was sent.");

// One opened Start review: the evidence the member saw, usable for at most one
// confirmation within 120 s. The 120 s run on the device's monotonic reading,
// so a wall clock set back cannot keep a live-trading review open.
class TessaryStartReview {
public:
    TessaryStartReview(TessaryControlSnapshot state, const platform::Clock& device)
        : _state(std::move(state)), _createdAt(device.now()), _createdElapsed(device.elapsedMillis())
    {
    }

    const TessaryControlSnapshot& state() const { return _state; }
    // The device's wall time of the review, for display only.
    QDateTime createdAt() const { return _createdAt; }
    bool consumed() const { return _consumed; }

    bool inTime(const platform::Clock& device) const { return device.elapsedMillis() - _createdElapsed < 120'000; }
    bool fresh(const platform::Clock& device) const { return !_consumed && inTime(device); }
    // Marks the review used when it is fresh; false (and no change) otherwise.
    bool consume(const platform::Clock& device)
    {
        if (!fresh(device)) {
            return false;
        }
        _consumed = true;
        return true;
    }

private:
    TessaryControlSnapshot _state;
    QDateTime _createdAt;
    qint64 _createdElapsed;
    bool _consumed = false;
};

using TessaryStartReviewHandle = std::shared_ptr<TessaryStartReview>;

// The risky Tessary controls of one trading account: the evidence read, the
// paused selection, the reviewed Start and the two pauses. Keeps no state of
// its own; the journals, transport and timers must outlive it. Nothing here
// resends a write: the only repeated request is the trading read of the
// quote wait.
class VelkTessaryControlApi : public VelkTessaryApi {
public:
    VelkTessaryControlApi(VelkTransport& transport, SessionCheck isSessionCurrent, TessaryJournal& activationJournal,
                          TessaryJournal& signalTestJournal, platform::TimerFactory& timers,
                          SecureRandomSource random = &systemRandomBytes)
        : VelkTessaryApi(transport, std::move(isSessionCurrent)), _activationJournal(&activationJournal),
          _signalTestJournal(&signalTestJournal), _timers(&timers), _random(std::move(random))
    {
    }

    TessaryJournal& activationJournal() const { return *_activationJournal; }
    TessaryJournal& signalTestJournal() const { return *_signalTestJournal; }
    platform::TimerFactory& timers() const { return *_timers; }
    // A new request id from the API's secure random source.
    QString requestId() const { return controlRequestId(_random); }

    // Throws AuthFailure (an evidence sentence, the evidence-waiting sentence
    // for a malformed reply, or the owner and transport failures).
    QCoro::Task<TessaryControlSnapshot> controls(AuthSession session, AccountCatalog catalog,
                                                 VelkAccount account) const;
    QCoro::Task<Json> brokerSymbols(AuthSession session, AccountCatalog catalog, VelkAccount account,
                                    QString instrument) const;
    QCoro::Task<TessaryStartReviewHandle> prepareStart(AuthSession session, AccountCatalog catalog,
                                                       VelkAccount account) const;
    // Sends at most one Start. A send of unknown outcome fails with
    // tessaryStartUnknown (code START_RESULT_UNKNOWN) and leaves its journal
    // record, which blocks further Starts and selections until a status read
    // resolves it.
    QCoro::Task<TessarySettingsSnapshot> confirmStart(AuthSession session, AccountCatalog catalog,
                                                      TessaryStartReviewHandle review) const;
    QCoro::Task<TessarySettingsSnapshot> refreshStatus(AuthSession session, AccountCatalog catalog,
                                                       TessarySettingsSnapshot settings) const;
    QCoro::Task<TessaryControlSnapshot> selectPaused(AuthSession session, AccountCatalog catalog,
                                                     TessaryControlSnapshot reviewed) const;
    QCoro::Task<TessarySettingsSnapshot> pauseEntries(AuthSession session, AccountCatalog catalog,
                                                      TessarySettingsSnapshot settings) const;
    QCoro::Task<Json> pauseAccount(AuthSession session, AccountCatalog catalog, VelkAccount account) const;

private:
    QCoro::Task<VelkResponse> tradingRead(const AuthSession& session, const VelkAccount& account,
                                          const TessarySettings& settings) const;
    // Clears the member's Start record of the account when `settings` shows it
    // resolved; true while a record remains.
    QCoro::Task<bool> resolveStart(AuthSession session, TessarySettingsSnapshot settings) const;
    QCoro::Task<TessarySettingsSnapshot> sendStart(AuthSession session, AccountCatalog catalog,
                                                   TessaryStartReviewHandle review,
                                                   TessaryControlSnapshot current) const;

    TessaryJournal* _activationJournal;
    TessaryJournal* _signalTestJournal;
    platform::TimerFactory* _timers;
    SecureRandomSource _random;
};

} // namespace velk::app
