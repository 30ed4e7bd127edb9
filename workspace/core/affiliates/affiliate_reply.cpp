/*
 * Turns the affiliate service's JSON reply into amounts, payout and status sentences, earning
 * labels, broker links and image bytes. Amounts are summed per status first, and the payout line
 * builds on those totals. The functions share no state, and absent or unusable values lead to a
 * fallback such as zero, a placeholder text or an empty result.
 */
#include "workspace/core/affiliates/affiliate_reply.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"

#include <QLocale>
#include <QUrl>

#include <cmath>

namespace velk::workspace {

namespace {

// Several rows may carry the same status; a row without the number adds nothing.
double totalOf(const Json& reply, std::string_view status, std::string_view key)
{
    double sum = 0;
    for (const Json& row : models::objects(reply, "totals"))
        if (models::isText(models::field(row, "status"), status))
            sum += models::number(row, key).value_or(0);
    return std::isfinite(sum) ? sum : 0;
}

// Qt 6.4 has no date skeletons: the medium date of US English is written out,
// other locales take their short date.
QString mediumDate(const QDate& date)
{
    const QLocale locale;
    // The C locale is handled as US English too, so 5 January 2025 reads Jan 5, 2025.
    if (locale.language() == QLocale::C
        || (locale.language() == QLocale::English && locale.territory() == QLocale::UnitedStates))
        return QLocale(QLocale::English, QLocale::UnitedStates).toString(date, QStringLiteral("MMM d, yyyy"));
    return locale.toString(date, QLocale::ShortFormat);
}

} // namespace

AffiliateTotals affiliateTotals(const Json& reply)
{
    const double approved = totalOf(reply, "approved", "amountCents");
    const double due = totalOf(reply, "approved", "dueAmountCents");
    const double scheduled = approved - due;
    // The due amount is taken as part of the approved one: 12500 approved and 4500 due cents give
    // 80 scheduled and 45 due.
    return {std::isfinite(scheduled) ? scheduled / 100 : 0, due / 100, totalOf(reply, "paid", "amountCents") / 100};
}

QString affiliatePayoutLine(const Json& reply)
{
    // Money already due wins over any date.
    if (affiliateTotals(reply).due > 0)
        return QStringLiteral("A bank payout is due.");
    const models::JsonList payouts = models::objects(reply, "payouts");
    // Just the first payout counts; when its dueAt is null, the schedule's nextAt stands in.
    const Json& dueAt = payouts.empty() ? models::field(Json(), "dueAt") : models::field(payouts.front(), "dueAt");
    const Json& when = dueAt.is_null() ? models::field(models::field(reply, "payoutSchedule"), "nextAt") : dueAt;
    return QStringLiteral("Next payout ") + affiliatePayoutDate(when);
}

QString affiliatePayoutDate(const Json& value)
{
    const std::optional<double> millis = models::number(value);
    if (!millis)
        return models::noText;
    // The day is read off Cambodia time, not the viewer's zone: 20:00 UTC is already 03:00 the
    // next day there.
    const QDateTime time = models::cambodiaFromMillis(*millis);
    if (!time.isValid())
        return models::noText;
    return mediumDate(time.date());
}

QString affiliateEarningLabel(const Json& earning, const Json& reply)
{
    const Json& status = models::field(earning, "status");
    if (models::isText(status, "approved")) {
        const std::optional<double> dueAt = models::number(earning, "payoutDueAt");
        // The reply's serverTime decides, not the device clock. A dueAt equal to it is already
        // Due; an earning without dueAt stays Scheduled.
        const double now = models::number(models::field(reply, "payoutSchedule"), "serverTime").value_or(0);
        return dueAt && *dueAt <= now ? QStringLiteral("Due") : QStringLiteral("Scheduled");
    }
    if (models::isText(status, "paid"))
        return QStringLiteral("Paid");
    if (models::isText(status, "void"))
        return QStringLiteral("Voided");
    return models::textValue(status);
}

QList<AffiliateBrokerLink> affiliateBrokerLinks(const Json& reply)
{
    QList<AffiliateBrokerLink> links;
    for (const Json& row : models::objects(reply, "brokerLinks")) {
        const QString text = models::textValue(row, "url", QString());
        const QUrl url(text, QUrl::StrictMode);
        // A row with a relative, non-https or hostless link is skipped alone; the others are still
        // listed.
        if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
            continue;
        links.append({models::textValue(row, "brokerId", QString()), text});
    }
    return links;
}

QString affiliateStatusSentence(const Json& affiliate)
{
    if (!affiliate.is_object() || affiliate.empty())
        return QStringLiteral("Approved Quenzar Velk members can apply to join the affiliate program.");
    const Json& status = models::field(affiliate, "status");
    if (models::isText(status, "active"))
        return QStringLiteral("Your affiliate account is active. Share your coupon with new members.");
    if (models::isText(status, "requested"))
        return QStringLiteral("Your application is waiting for the program owner\u2019s approval.");
    if (models::isText(status, "paused"))
        return QStringLiteral("Your affiliate account is paused.");
    // An unknown status gets the same invitation as no account.
    return QStringLiteral("Approved Quenzar Velk members can apply to join the affiliate program.");
}

std::optional<QByteArray> qrDataUrlBytes(const QString& url)
{
    if (!url.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return std::nullopt;
    const qsizetype comma = url.indexOf(QLatin1Char(','));
    // The header must end in ;base64, so data:image/png;base64,AAAA yields three bytes while a
    // percent-encoded URL is refused.
    if (comma < 0 || !url.left(comma).endsWith(QLatin1String(";base64"), Qt::CaseInsensitive))
        return std::nullopt;
    // One invalid character rejects the whole payload instead of being skipped, which would give
    // damaged bytes. Characters outside Latin-1 become question marks first and are rejected the
    // same way.
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        url.mid(comma + 1).toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return decoded.decoded;
}

} // namespace velk::workspace
