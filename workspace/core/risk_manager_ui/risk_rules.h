#pragma once

// What the client knows by itself about the settings of the service's
// automatic Risk Manager: which switches make a rule group active, which
// settings are worth showing for the current draft, how a stop in pips
// becomes a price distance, and the activation sentence about initial
// protection. Pure functions over the draft (setting key to number) and the
// symbol's contract; they may run at every rebuild.

#include "workspace/core/models/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace velk::risk_manager {

// A rule group and the switches that make it active.
struct RiskGroupSwitches {
    QString group;
    QStringList switches;
};
const std::vector<RiskGroupSwitches>& riskGroupSwitches();

// A switch and the settings that only matter while it is on (35 in all).
struct RiskGatedSettings {
    QString switchKey;
    QStringList settings;
};
const std::vector<RiskGatedSettings>& riskGatedSettings();

// A switch is on when its value is a number above 0.
bool riskSwitchOn(const Json& settings, const QString& key);

// The price distance of a stop of `pips` pips for the symbol (`point`,
// `digits`), or for the draft's explicit `pipSize`; none when it cannot be
// worked out.
std::optional<double> riskStopPriceDistance(const Json& settings, const Json& terms, double pips);

// Any switch of the group is on; an unknown group is never enabled.
bool riskGroupEnabled(const Json& settings, const QString& group);

// Whether the setting `key` is shown for the draft; `advanced` is the page's advanced view.
bool riskFieldVisible(const Json& settings, const QString& key, bool advanced);

// "Missing SL: … Missing TP: … Existing SL and TP are kept.", or empty text
// when initial protection adds neither.
QString riskInitialProtectionSummary(const Json& settings, const Json& terms, const QString& instrument);

} // namespace velk::risk_manager
