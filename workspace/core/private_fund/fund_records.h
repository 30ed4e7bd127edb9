#pragma once

// The member's private-fund state as the service sends it (GET /api/fund),
// read into immutable records, and the bodies of the fund's eight actions
// (POST /api/fund).
//
// The readers never throw: a value of the wrong kind takes the field's
// default. Only FundView::from can give nothing, for a state it does not know
// or a missing contract where the state needs one; the page then treats the
// read as failed.
//
// Every body is built here and nowhere else: the session gateway admits a
// fund POST only with exactly its action's keys, so a screen that assembled
// its own body could be refused for one extra key.

#include "workspace/core/models/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velk::workspace {

// The reading rules shared by every fund reader (and by other fund code).

// A JSON integer in the 64-bit signed range as it is; a finite real without
// fraction that lies in that range as that integer; anything else (absent,
// text, boolean, fraction, NaN, an integer beyond the range) gives `fallback`.
qint64 fundInt(const Json& value, qint64 fallback = 0);
// Absent for a JSON null (a missing key reads as null), else fundInt of the
// value: a text gives 0, not absent.
std::optional<qint64> _intOrNull(const Json& value);
// The value when it is a non-empty text, else absent.
std::optional<QString> _textOrNull(const Json& value);

// Programme-wide limits shown before a contract exists.
struct FundRules {
    qint64 minimumCents = 500'000;
    qint64 maximumCents = 10'000'000'000;
    qint64 lossLimitBps = 1'000;
    qint64 lockMonths = 3;

    static FundRules from(const Json& map);
};

struct FundApplication {
    QString id;
    qint64 amountCents = 0;
    QString phone;
    QString telegram;
    QString status; // "pending", "approved", "declined", "withdrawn"
    qint64 createdAt = 0;
    QString name; // the applicant's display name (the chat's card shows it)

    static FundApplication from(const Json& map);
};

// The member's own bank QR, where payouts go.
struct FundBank {
    QString name;
    QString picture;

    // None unless `value` is an object with a non-empty "picture" text.
    static std::optional<FundBank> from(const Json& value);
};

struct FundContract {
    qint64 plannedCents = 0;
    qint64 investedCents = 0;
    qint64 balanceCents = 0;
    qint64 waitingCents = 0;
    qint64 owedCents = 0;
    qint64 paidCents = 0;
    qint64 profitCents = 0;
    qint64 feeCents = 0;
    qint64 feeBps = 2'000;
    qint64 lossLimitBps = 1'000;
    qint64 lockMonths = 3;
    qint64 noticeDays = 3;
    qint64 minimumCents = 500'000;
    bool canTakeOut = false;
    std::optional<qint64> endsUnderCents;
    std::optional<QString> startedOn;
    std::optional<QString> lockUntil;
    std::optional<FundBank> bank;
    std::optional<qint64> termsAgreedAt;
    std::optional<QString> endedOn;
    std::optional<QString> endReason; // "loss_limit", "exit", "owner" or another
    std::optional<qint64> endedInvestedCents;
    std::optional<qint64> endedBalanceCents;

    static FundContract from(const Json& map);
};

struct FundTerms {
    qint64 version = 0;
    QString body;

    // The body split at every blank line (a line break, optional blanks or
    // tabs, another line break; carriage returns optional), each piece
    // trimmed, empty pieces dropped.
    QStringList paragraphs() const;

    // None unless `value` is an object.
    static std::optional<FundTerms> from(const Json& value);
};

// Where the member transfers money to: the programme's payment QR.
struct FundPay {
    QString bankName;
    QString accountName;
    QString picture;

    // None unless `value` is an object with a non-empty "picture" text.
    static std::optional<FundPay> from(const Json& value);
};

struct FundDeposit {
    QString id;
    qint64 amountCents = 0;
    QString status; // "confirmed", "rejected"; anything else waits
    QString picture;
    QString note;
    qint64 createdAt = 0;
    std::optional<QString> countsFrom;

    static FundDeposit from(const Json& map);
    // None unless `value` is an object.
    static std::optional<FundDeposit> maybe(const Json& value);
};

// A take-out request waiting to be paid.
struct FundWithdrawal {
    QString id;
    QString dueOn;
    bool everything = false;
    std::optional<qint64> amountCents; // absent when everything goes
    qint64 createdAt = 0;

    // None unless `value` is an object.
    static std::optional<FundWithdrawal> from(const Json& value);
};

struct FundPayout {
    QString id;
    QString kind; // "profit", "return", "withdrawal", ...
    QString status;
    qint64 amountCents = 0;
    std::optional<QString> reportDate;
    std::optional<QString> picture;
    std::optional<qint64> paidAt;

    bool paid() const { return status == u"paid"; }

    static FundPayout from(const Json& map);
};

// A money movement of the contract.
struct FundEntry {
    QString kind; // "correction", "withdrawal", "return", ...
    QString note;
    qint64 amountCents = 0;
    qint64 balanceAfterCents = 0;
    qint64 at = 0;
    std::optional<QString> date;

    static FundEntry from(const Json& map);
};

// One nightly report.
struct FundNight {
    QString date;
    qint64 bps = 0;
    qint64 resultCents = 0;
    qint64 feeCents = 0;
    qint64 payoutCents = 0;
    qint64 balanceAfterCents = 0;
    QString note;

    // A night whose profit only made up earlier losses: no fee, no payout,
    // and a result above 0 or a note beginning with "Refills".
    bool refillOnly() const;

    static FundNight from(const Json& map);
};

struct FundView {
    // "off", "locked", "applied", "terms", "deposit", "active" or "ended".
    QString state;
    QString today;
    FundRules rules;
    std::optional<QString> founder;
    std::optional<FundApplication> application;
    std::optional<FundContract> contract;
    std::optional<FundTerms> terms;
    std::optional<FundPay> pay;
    std::optional<FundDeposit> deposit;
    std::optional<FundWithdrawal> withdrawal;
    QString refusalNote;
    std::vector<FundNight> nights;
    std::vector<FundEntry> entries;
    std::vector<FundPayout> payouts;
    std::vector<FundDeposit> deposits;

    // The newest reported transfer when it was refused and no other waits.
    std::optional<FundDeposit> rejected() const;

    // None for a state outside the seven, or without a contract object in
    // "terms", "deposit", "active" or "ended".
    static std::optional<FundView> from(const Json& reply);
};

// The bodies of POST /api/fund, keys in the order the service documents.
// Pictures are standard base64 text.
Json fundApplyBody(const QString& phone, const QString& telegram, qint64 amountCents);
Json fundWithdrawApplicationBody(const QString& id);
Json fundAgreeBody(qint64 version);
Json fundFirstDepositBody(qint64 plannedCents, const QByteArray& picture);
Json fundAddDepositBody(qint64 amountCents, const QByteArray& picture);
Json fundBankBody(const QString& name, const QByteArray& picture);
// "amountCents" travels only with a part (everything false).
Json fundTakeOutBody(bool everything, qint64 amountCents = 0);
Json fundTakeOutCancelBody(const QString& id);

} // namespace velk::workspace
