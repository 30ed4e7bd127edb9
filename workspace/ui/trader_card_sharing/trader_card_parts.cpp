/*
 * Holds the fixed catalogue of optional card parts and the text rules built on it. The catalogue's
 * order decides the order of any list drawn from it, and its keys decide what counts as a known
 * part: lookup and filtering both go through the same static list, so a part added there is
 * accepted by both at once.
 */
#include "workspace/ui/trader_card_sharing/trader_card_parts.h"

#include "workspace/ui/theme/icons.h"

namespace velk::ui {

const QList<TraderCardPart>& traderCardParts()
{
    // Built on the first call and kept until the program ends, so references and pointers into it
    // stay valid.
    static const QList<TraderCardPart> parts{
        {QStringLiteral("curve"), icons::lineChart, QStringLiteral("Result curve"),
         QStringLiteral("The shape of your month, trade by trade. No amounts."), QStringLiteral("curve"), false},
        {QStringLiteral("activity"), icons::calendarDays, QStringLiteral("Activity and hours"),
         QStringLiteral("The calendar of your trading days and the hours your trades close."),
         QStringLiteral("activity"), false},
        {QStringLiteral("markets"), icons::candlestickChart, QStringLiteral("Markets"),
         QStringLiteral("What you trade most, and how often it won."), QStringLiteral("markets"), false},
        {QStringLiteral("pnl"), icons::trendingUp, QStringLiteral("P&L"),
         QStringLiteral("What this month and today came to, as an amount."), QStringLiteral("P&L"), true},
        {QStringLiteral("balance"), icons::wallet, QStringLiteral("Balance"),
         QStringLiteral("Your account's balance and equity."), QStringLiteral("balance"), true},
        {QStringLiteral("broker"), icons::landmark, QStringLiteral("Broker"), QStringLiteral("The name of your broker."),
         QStringLiteral("broker"), true},
    };
    return parts;
}

// Returns a pointer into the static catalogue, which the caller must not delete, or null for an
// unknown key.
const TraderCardPart* traderCardPart(const QString& key)
{
    for (const TraderCardPart& part : traderCardParts()) {
        if (part.key == key)
            return &part;
    }
    return nullptr;
}

QStringList traderCardShown(const Json& value)
{
    QStringList keys;
    if (!value.is_array())
        return keys;
    for (const Json& item : value) {
        if (!item.is_string())
            continue;
        const QString key = QString::fromStdString(item.get<std::string>());
        // ["pnl", 3, "x", "pnl", "curve"] gives pnl, curve.
        if (traderCardPart(key) && !keys.contains(key))
            keys << key;
    }
    return keys;
}

QString traderCardListed(const QStringList& words)
{
    // value(0) yields an empty text for an empty list, where first() would assert.
    if (words.size() < 2)
        return words.value(0);
    return words.mid(0, words.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + words.last();
}

} // namespace velk::ui
