#pragma once

// Reading the affiliate programme's reply (GET and POST /api/affiliates) into
// what the page shows. Every part goes through the JSON readers, so a missing
// or ill-typed part reads as empty; nothing here throws.

#include "workspace/core/models/json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace velk::workspace {

// Commission totals in dollars (the reply's cents divided by 100).
struct AffiliateTotals {
    double scheduled = 0;
    double due = 0;
    double paid = 0;
};

struct AffiliateBrokerLink {
    QString brokerId;
    QString url;
};

AffiliateTotals affiliateTotals(const Json& reply);
// "A bank payout is due." or "Next payout " and the first payout's (else the
// schedule's next) date.
QString affiliatePayoutLine(const Json& reply);
// The broker-day (UTC+7) medium date of a time in milliseconds since the
// epoch; "—" for anything that is not a finite number within range.
QString affiliatePayoutDate(const Json& value);
// The label at the end of an earning's row.
QString affiliateEarningLabel(const Json& earning, const Json& reply);
// The links that parse with the scheme https and a host, in the order sent.
QList<AffiliateBrokerLink> affiliateBrokerLinks(const Json& reply);
// The status sentence of "Your coupon" for the reply's affiliate record.
QString affiliateStatusSentence(const Json& affiliate);
// The bytes of a payout QR's "data:…;base64,…" URL, decoded strictly; none
// for a text that is not such a URL or holds no bytes.
std::optional<QByteArray> qrDataUrlBytes(const QString& url);

} // namespace velk::workspace
