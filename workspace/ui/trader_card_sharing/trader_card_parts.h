#pragma once

// The optional parts a published trader card may show, in their one order,
// and the small text rules the card's publishing screens share.

#include "workspace/core/models/json.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace velk::ui {

struct TraderCardPart {
    QString key;
    char32_t icon;
    QString title;
    QString text;
    // The part's word in the published sentence ("with your curve and P&L").
    QString word;
    // P&L, balance and broker: the money and broker group.
    bool money;
};

// curve, activity, markets, pnl, balance, broker.
const QList<TraderCardPart>& traderCardParts();
const TraderCardPart* traderCardPart(const QString& key);

// The catalogue keys among the texts of a list, each once, in their first
// order; nothing for anything but a list.
QStringList traderCardShown(const Json& value);

// "", "a", "a and b", "a, b and c".
QString traderCardListed(const QStringList& words);

} // namespace velk::ui
