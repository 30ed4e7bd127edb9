#pragma once

// What the member reads for a bot or study setting: the label of a setting
// key, the coded choices of settings whose numbers stand for options, the
// text of a value, a plain number, the whole-number rule, and the part of a
// study's settings that belongs to its calculation. Pure; never fails.

#include "workspace/core/models/json.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace velk::workspace {

// The fixed label of a known key, else the key made readable: "_" becomes a
// blank, a leading "period " becomes "Period · ", a lower-case letter and a
// following capital are set apart, and the first character is upper-cased.
QString settingLabel(const QString& key);

// One option of a coded setting: its integer code and label.
using BotSettingChoice = std::pair<int, QString>;
// The options of a coded setting in their order; none for any other key.
std::optional<std::vector<BotSettingChoice>> botSettingChoices(const QString& key);

// The text of a setting's value: "On"/"Off" for flags, the option's label for
// a coded number, a plain number, "Not set" for null.
QString botSettingValueText(const QString& key, const Json& value);

// `value` with `decimals` digits after the point, without trailing zeros or a
// trailing point ("2", "1.5", "0.1235").
QString plainBotNumber(double value, int decimals = 4);

// A schema field ({"name": …, "type": …}) holds a whole number: its "type" is
// "int" when it has one, else its name is one of the known whole settings.
bool wholeBotSetting(const Json& field);

// `settings` without the trading and risk keys a strategy preference map
// carries beside a study's inputs, in the same order. The input is unchanged.
Json chartCalculationSettings(const Json& settings);

// The fixed labels of the Semi Auto bot's settings, in their order.
const std::vector<std::pair<QString, QString>>& semiAutoLabels();
// The Semi Auto label of a key, or none.
std::optional<QString> semiAutoLabel(const QString& key);

} // namespace velk::workspace
