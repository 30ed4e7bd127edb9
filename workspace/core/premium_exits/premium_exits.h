#pragma once

// The premium strategy's three-step exit: TP1 and TP2 close a share of the
// opening size at reward-to-risk levels taken from the premium indicator's
// inputs, TP3 closes the rest. These rules turn the indicator's levels and the
// member's two percentages into the exit settings the strategy research keeps
// in the "premiumStrategy" preferences, and tell whether saved settings still
// follow the indicator.

#include "workspace/core/models/json.h"

#include <QString>

#include <stdexcept>

namespace velk::premium {

inline constexpr double defaultTp1 = 1;
inline constexpr double defaultTp2 = 2;
inline constexpr double defaultTp3 = 3;

// The plan's inputs cannot make a valid exit; carries the sentence to show.
class PremiumPlanError : public std::runtime_error {
public:
    explicit PremiumPlanError(const QString& message);
    QString message() const { return _message; }

private:
    QString _message;
};

QString premiumLevelsSentence();
QString premiumPercentagesSentence();

// The indicator's level under "tp1", "tp2" or "tp3": a finite number, else
// the default of that step.
double premiumLevel(const Json& inputs, int step);

// {"rr": tp3, "partialEnabled": true, "partialLevels": [{"rr": tp1, "percent":
// tp1Percent}, {"rr": tp2, "percent": tp2Percent}]}. Throws PremiumPlanError
// with the levels sentence unless 0.1 <= tp1 < tp2 < tp3 and 2 <= tp3 <= 20,
// then with the percentages sentence unless both are at least 1 and leave at
// least 1 for TP3.
Json premiumThreeTargetPlan(const Json& inputs, int tp1Percent, int tp2Percent);

// The settings have partial closes on, exactly two partial levels (entries
// that are not maps do not count) at tp1 and tp2, and a final "rr" of tp3,
// every level compared exactly as a number.
bool premiumTargetsMatch(const Json& exits, const Json& inputs);

} // namespace velk::premium
