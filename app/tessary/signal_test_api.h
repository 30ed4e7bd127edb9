#pragma once

// The one-time signal test of one trading account: a broker check of a
// 0.01-lot entry, the member's review of what the engine returned, and the
// one reviewed order. Every write is re-verified on fresh reads just before it
// leaves, the order is recorded in the signal-test journal first, and an
// outcome the service has not confirmed blocks further tests until a status
// read resolves it. Nothing is ever resent.

#include "app/tessary/tessary_control_api.h"
#include "app/tessary/tessary_controls.h"

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace velk::app {

inline const QString signalTestInvalid = QStringLiteral("Invalid signal test");
inline const QString signalReceiptInvalid = QStringLiteral("Invalid native signal receipt");
inline const QString signalTestChooseSide = QStringLiteral("Choose Buy or Sell for the test.");
inline const QString signalTestFollowExisting =
    QStringLiteral("Follow the existing test result before preparing another. No duplicate test was sent.");
inline const QString signalTestNotReady =
    QStringLiteral("Wait for exact paused Tessary confirmation and a flat account with no pending orders or "
                   "unresolved broker requests. No test order was sent.");
inline const QString signalTestPointUnverified =
    QStringLiteral("The broker point size is not verified. No test was prepared.");
inline const QString signalTestStopUnrepresentable =
    QStringLiteral("This contract cannot represent the reviewed 5.00 test stop. No test was prepared.");
inline const QString signalTestChanged = QStringLiteral("The test result changed. Refresh its status before continuing.");
inline const QString signalTestReviewFailed = QStringLiteral(
    "The native test risk, prices or account changed. No order was sent. Prepare a fresh review.");
inline const QString signalTestReviewSpent =
    QStringLiteral("Review the exact native prices and risk before confirming one real test.");
inline const QString signalTestStateChanged =
    QStringLiteral("The reviewed account or broker state changed. No test was sent. Review fresh prices first.");
inline const QString signalTestNotRecorded =
    QStringLiteral("The test recovery record could not be saved on this device. No order was sent.");
inline const QString signalTestUnknown =
    QStringLiteral("The test result is not confirmed. Check the existing test and broker result before another "
                   "action. No automatic retry was sent.");
inline const QString signalTestUnknownCode = QStringLiteral("TEST_RESULT_UNKNOWN");
inline const QString signalTestExpired = QStringLiteral("The test review expired or sign-in changed. No order was sent.");
inline const QString signalFillUnverified =
    QStringLiteral("Native fill is recorded. The fresh broker position and SL/TP could not yet be verified; refresh "
                   "this result before continuing.");
inline const QString signalFillNoPosition =
    QStringLiteral("No matching open broker position was found. The native fill remains recorded; it may already "
                   "have closed. Check MT5 history before another action.");
inline const QString signalFillMismatch =
    QStringLiteral("The filled ticket was found, but its current volume, side or SL/TP does not match the reviewed "
                   "test. Review the position in MT5; no further action was sent.");

// The account's current test as the service reports it, validated whole when
// built. A value: copies share the one settings snapshot.
class SignalTestState {
public:
    // Throws FormatError: signalTestInvalid, signalReceiptInvalid, or an empty
    // message for a shape fault.
    SignalTestState(TessarySettingsSnapshot settings, bool hasRecoveryRecord, const VelkClock& clock,
                    std::optional<Json> brokerPosition = std::nullopt,
                    std::optional<QString> brokerIssue = std::nullopt);

    const TessarySettingsSnapshot& settings() const { return _settings; }
    bool hasRecoveryRecord() const { return _hasRecoveryRecord; }
    const std::optional<Json>& brokerPosition() const { return _brokerPosition; }
    const std::optional<QString>& brokerIssue() const { return _brokerIssue; }

    // The test object of the status, or null without one.
    const Json& test() const;
    // "none" without a test.
    QString phase() const;
    bool terminal() const;
    bool pending() const;
    std::optional<QString> id() const;
    // The receipt object, or null without a test.
    const Json& receipt() const;
    QString side() const;
    qint64 revision() const;
    qint64 expiresAt() const;
    // In "preview" and more than 5 s before the service's expiry.
    bool inTime(const VelkClock& clock) const;

    // The same test with the recovery flag and broker findings replaced.
    SignalTestState with(bool hasRecoveryRecord, std::optional<Json> brokerPosition = std::nullopt,
                         std::optional<QString> brokerIssue = std::nullopt) const;

private:
    TessarySettingsSnapshot _settings;
    bool _hasRecoveryRecord = false;
    std::optional<Json> _brokerPosition;
    std::optional<QString> _brokerIssue;
};

// One reviewed test: the preview and the evidence it was checked against.
// Authorises at most one send while in time.
class SignalTestReview {
public:
    // Throws AuthFailure signalTestReviewFailed unless the review holds.
    SignalTestReview(SignalTestState test, TessaryControlSnapshot controls, const VelkClock& clock);

    const SignalTestState& test() const { return _test; }
    const TessaryControlSnapshot& controls() const { return _controls; }
    bool consumed() const { return _consumed; }
    bool inTime(const VelkClock& clock) const { return _test.inTime(clock); }
    // False when spent or out of time; otherwise marks the review used.
    bool consume(const VelkClock& clock);

private:
    SignalTestState _test;
    TessaryControlSnapshot _controls;
    bool _consumed = false;
};

using SignalTestReviewHandle = std::shared_ptr<SignalTestReview>;

// What the signal test page needs of the test's service.
class SignalTestGateway {
public:
    virtual ~SignalTestGateway() = default;

    virtual const VelkAccount& account() const = 0;
    virtual const VelkClock& clock() const = 0;

    virtual QCoro::Task<SignalTestState> prepare(QString side) const = 0;
    virtual QCoro::Task<SignalTestState> status() const = 0;
    virtual QCoro::Task<SignalTestReviewHandle> review(SignalTestState test) const = 0;
    virtual QCoro::Task<SignalTestState> send(SignalTestReviewHandle review) const = 0;
    virtual QCoro::Task<SignalTestState> pause() const = 0;
};

// The signal test of one account over the Tessary control API. Made anew each
// time the test is opened; the control API and its journals must outlive it,
// and it must outlive its running calls.
class VelkSignalTestApi final : public SignalTestGateway {
public:
    VelkSignalTestApi(const VelkTessaryControlApi& controlApi, AuthSession session, AccountCatalog catalog,
                      VelkAccount account)
        : _controlApi(&controlApi), _session(std::move(session)), _catalog(std::move(catalog)),
          _account(std::move(account))
    {
    }

    const VelkAccount& account() const override { return _account; }
    const VelkClock& clock() const override { return _controlApi->clock(); }

    QCoro::Task<SignalTestState> prepare(QString side) const override;
    QCoro::Task<SignalTestState> status() const override;
    QCoro::Task<SignalTestReviewHandle> review(SignalTestState test) const override;
    QCoro::Task<SignalTestState> send(SignalTestReviewHandle review) const override;
    QCoro::Task<SignalTestState> pause() const override;

private:
    void owner() const;
    void ready(const TessaryControlState& evidence) const;
    TessaryJournal& journal() const { return _controlApi->signalTestJournal(); }
    QCoro::Task<SignalTestState> verifyFill(SignalTestState state) const;
    QCoro::Task<SignalTestState> sendReviewed(SignalTestReviewHandle confirmed) const;
    QCoro::Task<void> post(Json body) const;

    const VelkTessaryControlApi* _controlApi;
    AuthSession _session;
    AccountCatalog _catalog;
    VelkAccount _account;
};

namespace signal_test {
// The stop distance in broker points for a 5.00 price distance, or nothing
// when the contract cannot represent it within 1e-7.
std::optional<qint64> stopDistancePoints(double point);
} // namespace signal_test

} // namespace velk::app
