/*
 * Sends edited bot settings to the service and works out which settings travel and which exits
 * differ. submitBotSettings chooses an action from its flags, posts a body made by
 * botSettingsBody, and may post once more after the member accepts the service's review sentence.
 * Each body passes its settings through velkBotSettings, so both sends follow the same rule. The
 * reply is checked before a result map is built from it. changedExitSettings stands apart and only
 * compares two settings maps.
 */
#include "workspace/core/bots/bot_settings.h"

#include "workspace/core/bots/bot_state.h"
#include "workspace/core/models/models.h"
#include "workspace/core/service/velk_api.h"

#include <array>
#include <exception>
#include <optional>
#include <string_view>

namespace velk::workspace {

namespace {

// The order here is the order in which changedExitSettings returns the keys; the same holds for
// the list below.
constexpr std::array<std::string_view, 12> botSettingsSemiExitKeys = {
    "EnableBasketTakeProfit", "BasketTP_FixedPips",     "BasketTP_ATRMultiplierK", "EnableEquityProtection",
    "StopLossDrawdownPercent", "UseDailyProfitLimit",   "DailyProfitMode",         "DailyGrossProfitLimit",
    "DailyProfitMoneyTarget", "TargetEquityAmount",     "CloseAllWhenLimitReached", "CloseAllOutsideSession",
};

constexpr std::array<std::string_view, 11> botSettingsScalpExitKeys = {
    "EnableBasketTP", "TP_Mode",  "TP_Value",         "AutoCloseAtTP", "EnableBasketSL", "SL_Mode",
    "SL_Value",       "AutoCloseAtSL", "ATRPeriod", "CommissionPerLot", "DisasterStop",
};

// The body of one send, built afresh from the caller's map: its keys in their
// order with "settings" as the bot receives them, then the added keys.
Json botSettingsBody(const Json& fields, const QString& action, const std::optional<QString>& requestId,
                     std::optional<bool> exitsReviewed)
{
    Json body = models::object(fields);
    const QString botId = models::textValue(fields, "botId", QString());
    // Settings that are absent or not an object are left as they came; only an object goes through
    // the broker stop rule.
    if (body.contains("settings") && body["settings"].is_object()) {
        body["settings"] = velkBotSettings(botId, body["settings"]);
    }
    body["action"] = models::jsonText(action);
    // submitBotSettings has already refused applyNow without the member's confirmation, so true is
    // a fact by the time this action is chosen.
    if (action == QLatin1String("configure-and-apply")) {
        body["flatConfirmed"] = true;
    }
    if (requestId) {
        body["requestId"] = models::jsonText(*requestId);
    }
    // Three states matter: no key when nobody can review, false on a first send that may be
    // reviewed, true after the member accepted.
    if (exitsReviewed) {
        body["exitsReviewed"] = *exitsReviewed;
    }
    return body;
}

// A JSON integer (not 1.0, not 1e0) of at least 1.
bool botSettingsRevisionValid(const Json& value)
{
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>() >= 1;
    }
    return value.is_number_integer() && value.get<std::int64_t>() >= 1;
}

} // namespace

BotSettingsNotSent::BotSettingsNotSent()
    : VelkApiError(QStringLiteral("Not sent. Your edits are kept, and the Bot keeps its current settings."))
{
}

// The coroutine keeps its own copies of fields and reviewExits, but api is a reference and must
// live until the task completes.
QCoro::Task<Json> submitBotSettings(VelkApi& api, Json fields, bool applyNow, bool liveSuite, bool flatConfirmed,
                                    BotExitReview reviewExits)
{
    // Fails before anything is posted. The test also applies when liveSuite is set along with
    // applyNow.
    if (applyNow && !flatConfirmed) {
        throw VelkApiError(
            QStringLiteral("Confirm the account has no open positions or pending orders before applying changes."));
    }
    const bool applying = applyNow || liveSuite;
    std::optional<QString> requestId;
    // One id is made per call and used for both sends, so the repeat after a review carries the
    // same requestId. A plain save has none.
    if (applying) {
        requestId = commandId();
    }
    // When both flags are set, liveSuite wins: the action is "configure-suite" and the reviewer
    // stays in use. Without liveSuite the reviewer is emptied, so a 428 is an ordinary failure.
    const BotExitReview review = liveSuite ? reviewExits : BotExitReview();
    const QString action = liveSuite  ? QStringLiteral("configure-suite")
                           : applyNow ? QStringLiteral("configure-and-apply")
                                      : QStringLiteral("configure");
    const std::optional<bool> firstReviewed = review ? std::optional<bool>(false) : std::nullopt;

    Json reply;
    // Carries the service's sentence out of the catch block, because C++ does not allow co_await
    // inside a handler.
    std::optional<QString> reviewSentence;
    try {
        const Json body = botSettingsBody(fields, action, requestId, firstReviewed);
        QCoro::Task<Json> sent = api.post(QStringLiteral("/api/bots"), body);
        reply = co_await std::move(sent);
    } catch (const VelkApiError& error) {
        // Only a 428 with a reviewer at hand leads to a question; every other VelkApiError goes on
        // to the caller.
        if (error.status() != 428 || !review) {
            throw;
        }
        reviewSentence = error.message();
    }
    if (reviewSentence) {
        QCoro::Task<bool> asked = review(*reviewSentence);
        const bool accepted = co_await std::move(asked);
        if (!accepted) {
            throw BotSettingsNotSent();
        }
        // This send stands outside the try block, so a second 428 fails the task instead of asking
        // again.
        const Json body = botSettingsBody(fields, action, requestId, true);
        QCoro::Task<Json> resent = api.post(QStringLiteral("/api/bots"), body);
        reply = co_await std::move(resent);
    }

    const Json& id = models::field(reply, "id");
    const Json& revision = models::field(reply, "revision");
    // A reply without a text id and an integer revision of at least 1 is not taken as success,
    // even though the post itself did not fail.
    if (!id.is_string() || !botSettingsRevisionValid(revision)) {
        throw VelkApiError(QStringLiteral("Settings confirmation was incomplete. Refresh before retrying."));
    }
    Json result = Json::object();
    result["id"] = id;
    result["revision"] = revision;
    if (applying) {
        const Json& application = models::field(reply, "application");
        // When applying, only "requested" and "unconfirmed" count as an answer. Any other value
        // fails the task, so the page never shows a state the service did not report.
        if (!models::isText(application, "requested") && !models::isText(application, "unconfirmed")) {
            throw VelkApiError(
                QStringLiteral("MT5 did not confirm the settings request. Refresh its status before retrying."));
        }
        result["application"] = application;
        result["message"] = models::jsonText(
            models::textValue(reply, "message", QStringLiteral("Settings sent. Waiting for Bot confirmation.")));
        result["remote"] = models::field(reply, "remote");
        co_return result;
    }
    // A plain save writes its own state and sentence and does not read those of the reply.
    result["application"] = "saved";
    result["message"] = "Settings saved. Next, install the Bot with trading paused.";
    co_return result;
}

Json velkBotSettings(const QString& botId, const Json& settings)
{
    if (botId != QLatin1String("orvane-quick-scalp") || !settings.is_object() || !settings.contains("DisasterStop")) {
        return settings;
    }
    // The broker stop is sent only when it is on and layers are off; in the other cases the key is
    // removed, not set to false.
    if (models::isTrue(settings, "DisasterStop") && !models::isTrue(settings, "EnableMartingale")) {
        return settings;
    }
    Json sent = settings;
    sent.erase("DisasterStop");
    return sent;
}

// Returns keys, not values. Any bot id other than Semi Auto is compared by the Quick Scalp list.
QStringList changedExitSettings(const QString& botId, const Json& live, const Json& next)
{
    const auto changed = [&](std::string_view key) {
        // Compared by truth because velkBotSettings drops the key when it is off: a live map
        // without it and an edit holding false count as equal.
        if (key == "DisasterStop") {
            return models::isTrue(live, key) != models::isTrue(next, key);
        }
        const std::string name(key);
        const bool inLive = live.is_object() && live.contains(name);
        const bool inNext = next.is_object() && next.contains(name);
        // A key present on one side only is a change; a key absent on both sides is not.
        if (!inLive || !inNext) {
            return inLive != inNext;
        }
        return !models::sameJson(live[name], next[name]);
    };
    QStringList keys;
    const auto collect = [&](const auto& list) {
        for (std::string_view key : list) {
            if (changed(key)) {
                keys.append(QString::fromLatin1(key.data(), qsizetype(key.size())));
            }
        }
    };
    if (botId == QLatin1String("orvane-semi-auto")) {
        collect(botSettingsSemiExitKeys);
    } else {
        collect(botSettingsScalpExitKeys);
    }
    return keys;
}

} // namespace velk::workspace
