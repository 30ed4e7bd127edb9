/*
 * Builds the planner's canned service replies and reads back what was posted to it. A test takes
 * the plan, edits it if need be, derives a projection from it so that the row counts agree, and
 * wraps both into one reply for the fake service. Each call builds fresh values, so edits don't
 * leak between tests.
 */
#pragma once

// A saved scale-up plan and its projection as the service sends them: four
// phases; the first holds trades 1 to 7 with 6 and 7 still pending and may
// take further trades.

#include "tests/support/fake_service.h"
#include "tests/support/store_fixture.h"
#include "workspace/core/models/json.h"

#include <QList>

namespace velk::testing {

inline Json scaleUpPlan()
{
    Json phases = Json::array();
    for (int p = 0; p < 4; ++p) {
        Json trades = Json::array();
        const int count = p == 0 ? 7 : 5;
        // Phase one gets win, loss, win, loss, win, then two pending; the five trades of the later
        // phases are all settled.
        for (int t = 0; t < count; ++t)
            trades.push_back(Json{{"stopPips", 20 + t}, {"outcome", t < 5 ? (t % 2 ? "loss" : "win") : "pending"},
                                  {"note", ""}});
        phases.push_back(Json{{"openingBalance", 1000 * (p + 1)},
                              {"targetBalance", 1500 * (p + 1)},
                              {"initialRiskPct", 2.5},
                              {"rewardMultiple", 2},
                              {"withdrawal", 100},
                              {"trades", trades}});
    }
    return Json{{"symbol", "XAUUSD"}, {"originalCapital", 1000}, {"pipValue", 10}, {"lotStep", 0.01},
                {"rounding", "nearest"}, {"extra", "kept"}, {"phases", phases}};
}

// The figures are made up, not calculated: just the row count, the opening and the target balance
// follow the plan. An opening balance of null can't be read as a number here.
inline Json scaleUpProjection(const Json& plan = scaleUpPlan())
{
    Json phases = Json::array();
    for (const Json& phase : plan["phases"]) {
        Json rows = Json::array();
        double balance = phase["openingBalance"].get<double>();
        for (std::size_t t = 0; t < phase["trades"].size(); ++t) {
            // Phase one runs 1040, 1080 up to 1280; its last row has 1400 as win and 1100 as loss
            // balance.
            balance += 40;
            rows.push_back(Json{{"lots", 0.125}, {"risk", 25}, {"target", 50}, {"balance", balance},
                                {"winBalance", balance + 20 * double(t)}, {"lossBalance", balance - 30 * double(t)},
                                {"exceedsEquity", t == 6}});
        }
        phases.push_back(Json{{"targetReached", false}, {"canAddTrade", true}, {"closingBalance", balance},
                              {"targetBalance", phase["targetBalance"]}, {"progressPct", 40}, {"remaining", 300},
                              {"logged", 5}, {"recordedPnl", 200}, {"drawdown", 3.25}, {"modeledWithdrawal", 100},
                              {"retained", balance - 100}, {"fundingGap", 0}, {"rows", rows}});
    }
    return Json{{"completedPhases", 1}, {"phases", phases}};
}

inline ScriptedReply scaleUpReply(const Json& plan, const Json& projection, std::optional<Json> revision = 3)
{
    Json reply{{"plan", plan}, {"projection", projection}};
    // Without a revision the key is left out, not sent as null.
    if (revision)
        reply["revision"] = *revision;
    return ScriptedReply::json(200, models::encodeJson(reply));
}

// The bodies of the POSTs to the planner, in order.
inline QList<Json> scaleUpPosts(const FakeService& fake)
{
    QList<Json> bodies;
    for (const RecordedRequest& request : fake.requests())
        if (request.method == "POST" && request.path == QLatin1String("/api/scale-up"))
            bodies.append(models::decodeJson(request.body));
    return bodies;
}

} // namespace velk::testing
