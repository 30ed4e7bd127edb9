/*
 * Runs the affiliate page's readers over arbitrary bytes, first as the text of a payout QR and
 * then, if they decode as JSON, as an affiliate reply. The totals, payout line, broker links,
 * earnings and status are all taken from that one reply and checked against each other or against
 * the raw value.
 */
#include "fuzz/targets/targets.h"

#include "workspace/core/affiliates/affiliate_reply.h"
#include "workspace/core/models/models.h"

#include <QUrl>

#include <cmath>

namespace velk::fuzz {

int affiliates(const std::uint8_t* data, std::size_t size)
{
    using namespace workspace;
    // A view without a copy, shared by both readings. The QR check comes before decoding, so it
    // also runs for bytes that are no JSON.
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The same bytes as a payout QR: decoded only from a base64 data URL.
    const QString text = QString::fromUtf8(bytes);
    if (const std::optional<QByteArray> qr = qrDataUrlBytes(text)) {
        require(!qr->isEmpty(), "a QR of no bytes");
        require(text.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)
                    && text.contains(QLatin1String(";base64,"), Qt::CaseInsensitive),
                "QR bytes from a text that is no base64 data URL");
    }

    Json reply;
    try {
        reply = models::decodeJson(bytes);
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    const AffiliateTotals totals = affiliateTotals(reply);
    require(std::isfinite(totals.scheduled) && std::isfinite(totals.due) && std::isfinite(totals.paid),
            "a total that is not finite");
    const QString line = affiliatePayoutLine(reply);
    // The sentence must agree with the total: any amount due replaces the date. "Next payout " has
    // 12 characters, so a longer line has something after it.
    if (totals.due > 0)
        require(line == QLatin1String("A bank payout is due."), "a due payout without its sentence");
    else
        require(line.startsWith(QLatin1String("Next payout ")) && line.size() > 12, "a payout line without a date");
    const QList<AffiliateBrokerLink> links = affiliateBrokerLinks(reply);
    require(qsizetype(links.size()) <= qsizetype(models::objects(reply, "brokerLinks").size()),
            "more links than were sent");
    for (const AffiliateBrokerLink& link : links) {
        // Strict mode rejects a malformed address where the tolerant mode would repair it and hide
        // the problem.
        const QUrl url(link.url, QUrl::StrictMode);
        require(url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty(),
                "a kept link that is not https with a host");
    }
    // Goes through the raw earnings, so even one with missing or odd fields needs a label and a
    // date text.
    for (const Json& earning : models::objects(reply, "earnings")) {
        require(!affiliateEarningLabel(earning, reply).isEmpty(), "an earning without a label");
        require(!affiliatePayoutDate(models::field(earning, "createdAt")).isEmpty(), "an empty date");
    }
    require(!affiliateStatusSentence(models::field(reply, "affiliate")).isEmpty(), "no status sentence");
    return 0;
}

} // namespace velk::fuzz
