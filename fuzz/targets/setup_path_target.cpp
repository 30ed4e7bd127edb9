#include "fuzz/targets/targets.h"

#include "app/familiar/workspace_onboarding.h"
#include "workspace/core/models/json.h"

#include <algorithm>
#include <cmath>

namespace velk::fuzz {

// The set-up path reads two service replies: the billing reply, whose
// "accounts" rows say whether an account is connected, and the set-up read,
// whose journey sets the pace of the next read.
int setupPath(const std::uint8_t* data, std::size_t size)
{
    Json reply;
    try {
        reply = models::decodeJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const models::JsonDecodeError&) {
        return 0;
    }

    // Connected only through a row whose "connected" is true or the number 1.
    bool connected = false;
    if (reply.is_object() && reply.contains("accounts") && reply.at("accounts").is_array()) {
        for (const Json& row : reply.at("accounts")) {
            if (!row.is_object() || !row.contains("connected"))
                continue;
            const Json& value = row.at("connected");
            connected = connected || (value.is_boolean() && value.get<bool>())
                        || (value.is_number() && !value.is_boolean() && value.get<double>() == 1.0);
        }
    }
    require(app::anyAccountConnected(reply) == connected, "a connection the billing rows do not report");
    require(app::setupPathStands(reply, false, false, false, false) == !connected,
            "the set-up path stands against the billing rows");
    require(app::setupPathStands(std::nullopt, false, false, true, false), "a shown path gives way without billing");
    require(!app::setupPathStands(reply, true, false, true, false), "a path the member left stands");

    // The journey: a non-empty "journey" object, else the whole reply.
    const Json journey = app::setupJourneyOf(reply);
    const bool own = reply.is_object() && reply.contains("journey") && reply.at("journey").is_object()
                     && !reply.at("journey").empty();
    require(journey == (own ? reply.at("journey") : reply), "the journey is not the reply's own");

    // The pace: 5 to 60 s, at least 30 while the member has to act, 30 while a
    // page is open.
    const int seconds = app::setupPollSeconds(journey, false);
    require(seconds >= 5 && seconds <= 60, "a poll delay outside 5..60 s");
    require(app::setupPollSeconds(journey, true) == 30, "a page in front does not slow the polls to 30 s");
    if (journey.is_object() && journey.contains("state") && journey.at("state").is_string()) {
        const std::string& state = journey.at("state").get_ref<const std::string&>();
        if (state == "action_required" || state == "needs_attention")
            require(seconds >= 30, "an attention state polls faster than every 30 s");
    }
    return 0;
}

} // namespace velk::fuzz
