#pragma once

// What the member reads for a bot or study setting: the label of a setting
// key, the coded choices of settings whose numbers stand for options, the
// text of a value, a plain number, the whole-number rule, and the part of a
// study's settings that belongs to its calculation. Pure; never fails.

#include "workspace/core/models/json.h"

#include <QString>
#include <QStringView>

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

// The title of a settings group card: the fixed title of a known group, else a
// name written wholly in capitals in sentence case ("RISK LIMITS" gives "Risk
// limits"), else the name unchanged.
QString botGroupTitle(const QString& group);

// A number a member typed into a bot setting: an integer literal (optional
// sign, decimal digits or hexadecimal digits after "0x") is whole; a decimal
// literal with optional fraction and exponent, "NaN", "Infinity" and
// "-Infinity" are real. Blanks around it are ignored.
struct TypedBotNumber {
    double value = 0;
    std::optional<qint64> whole;
    // As a settings map keeps it: an integer for a whole number, else a real.
    Json json() const;
};
std::optional<TypedBotNumber> readBotSettingNumber(QStringView text);

// Why a typed number cannot be saved for the number setting of a schema
// field, first rule first: a stop loss above 100 while its unit
// (`stopLossMode`, the draft "SL_Mode") is the percentage of balance, no
// finite number, a fraction in a whole-only setting, then "min" and "max".
// None when the number passes.
std::optional<QString> botNumberError(const Json& field, std::optional<double> number, const Json& stopLossMode);

// One pip of the gold price is 0.01 dollars. Gold layer spacing is edited in
// dollars when the contract's symbol holds "XAU" (any case) and the pip size
// override is exactly 0.
bool goldLayerSpacing(const QString& symbol, std::optional<double> pipSizeOverride);
// Dollars as whole pips, halves away from zero; none when not finite or when
// the pips reach 1e15 in magnitude.
std::optional<qint64> goldDollarsToPips(double dollars);
// Pips as dollars: "2.50" for 250, up to six decimals for a fraction of a pip.
QString goldDollarsText(double pips);

// What the member's layer settings mean for lot sizes: the first layers of a
// 0.05-lot trade, and the two warnings of a lot cap (0 stands for the
// broker's maximum and warns of nothing).
struct LayerPreview {
    QString sizes;
    std::optional<QString> cap;
    std::optional<QString> none;
};
// None unless the multiplier is finite and above 0, the number of layers is a
// finite whole number of at least 0 (0 means no limit) and the cap is finite.
std::optional<LayerPreview> layerPreview(double cap, double levels, double multiplier);

// The fixed labels of the Semi Auto bot's settings, in their order.
const std::vector<std::pair<QString, QString>>& semiAutoLabels();
// The Semi Auto label of a key, or none.
std::optional<QString> semiAutoLabel(const QString& key);

} // namespace velk::workspace
