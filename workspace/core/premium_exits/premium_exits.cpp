/*
 * Builds the JSON exit plan from the indicator's levels and two percentages, and checks whether a
 * stored plan still has the same levels. Both paths read levels through premiumLevel, so a missing
 * input counts as its default when building and when matching. Percentages are checked only while
 * building; a match ignores them.
 */
#include "workspace/core/premium_exits/premium_exits.h"

#include "workspace/core/models/models.h"

#include <string>

namespace velk::premium {

PremiumPlanError::PremiumPlanError(const QString& message)
    : std::runtime_error(message.toStdString()), _message(message)
{
}

QString premiumLevelsSentence()
{
    return QStringLiteral("Set increasing TP1, TP2 and TP3 levels in Premium inputs. TP3 must be between 2R and 20R.");
}

QString premiumPercentagesSentence()
{
    return QStringLiteral("TP1 and TP2 must each close at least 1%, leaving at least 1% for TP3.");
}

double premiumLevel(const Json& inputs, int step)
{
    // Steps other than 1 and 2 share the third default, so callers must pass 1 to 3.
    const double fallback = step == 1 ? defaultTp1 : step == 2 ? defaultTp2 : defaultTp3;
    return models::number(inputs, "tp" + std::to_string(step)).value_or(fallback);
}

Json premiumThreeTargetPlan(const Json& inputs, int tp1Percent, int tp2Percent)
{
    const double tp1 = premiumLevel(inputs, 1);
    const double tp2 = premiumLevel(inputs, 2);
    const double tp3 = premiumLevel(inputs, 3);
    // Defaults take part in the ordering: inputs holding only tp1 = 2.5 leave tp2 at 2 and are
    // refused.
    if (!(tp1 >= 0.1 && tp1 < tp2 && tp2 < tp3 && tp3 >= 2 && tp3 <= 20)) {
        throw PremiumPlanError(premiumLevelsSentence());
    }
    // Summed in 64 bits: two huge percentages must not wrap into a small sum.
    if (tp1Percent < 1 || tp2Percent < 1 || qint64(tp1Percent) + qint64(tp2Percent) > 99) {
        // 50 and 49 pass and leave 1 for TP3; 50 and 50 are refused.
        throw PremiumPlanError(premiumPercentagesSentence());
    }
    Json levels = Json::array();
    levels.push_back(Json{{"rr", tp1}, {"percent", tp1Percent}});
    levels.push_back(Json{{"rr", tp2}, {"percent", tp2Percent}});
    Json plan = Json::object();
    plan["rr"] = tp3;
    plan["partialEnabled"] = true;
    plan["partialLevels"] = std::move(levels);
    return plan;
}

bool premiumTargetsMatch(const Json& exits, const Json& inputs)
{
    if (!models::isTrue(exits, "partialEnabled")) {
        return false;
    }
    const models::JsonList levels = models::objects(exits, "partialLevels");
    if (levels.size() != 2) {
        return false;
    }
    // A level missing from the saved settings fails the match, even when the input itself falls
    // back to its default.
    const auto sameLevel = [](std::optional<double> saved, double level) { return saved && *saved == level; };
    return sameLevel(models::number(levels[0], "rr"), premiumLevel(inputs, 1))
        && sameLevel(models::number(levels[1], "rr"), premiumLevel(inputs, 2))
        && sameLevel(models::number(exits, "rr"), premiumLevel(inputs, 3));
}

} // namespace velk::premium
