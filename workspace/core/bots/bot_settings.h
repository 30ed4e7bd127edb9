#pragma once

// Sending a bot's edited settings to POST /api/bots, and the two pure rules
// that decide which settings reach the bot and which of them change its exits.

#include "workspace/core/models/json.h"
#include "workspace/core/service/velk_api_error.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

namespace velk::workspace {

class VelkApi;

// The member declined the live exit review: nothing was sent.
class BotSettingsNotSent : public VelkApiError {
public:
    BotSettingsNotSent();
};

// Shows the service's sentence about the changed exits and answers true to
// send the change once more.
using BotExitReview = std::function<QCoro::Task<bool>(QString sentence)>;

// Saves `fields` (accountId, botId, revision, symbol, timeframe, settings and
// optionally product) and, with `applyNow` (flat account) or `liveSuite`,
// applies them. `reviewExits` is used only with `liveSuite`: a 428 answer is
// reviewed once and sent at most once more. Completes with the map the page
// shows ("id", "revision", "application", "message" and, when applying,
// "remote"); fails with a VelkApiError (BotSettingsNotSent when declined).
QCoro::Task<Json> submitBotSettings(VelkApi& api, Json fields, bool applyNow, bool liveSuite, bool flatConfirmed,
                                    BotExitReview reviewExits = {});

// The settings as the bot receives them: Quick Scalp's broker stop
// ("DisasterStop") is dropped when it is off, and when it is on while layers
// ("EnableMartingale") are enabled. Every other map comes back unchanged.
Json velkBotSettings(const QString& botId, const Json& settings);

// The exit setting keys of the product, in review order, whose value differs
// between `live` and `next`.
QStringList changedExitSettings(const QString& botId, const Json& live, const Json& next);

} // namespace velk::workspace
