#pragma once

// Every price text of the chart: axis labels, status line, crosshair, badges
// and the last-value label. Prices are rounded exactly in decimal, from the
// shortest text that reads back as the same 64-bit real, so 1.005 at two
// places shows 1.01 as a member expects, not the 1.00 of its binary value.
// Also the display-precision setting (`pricePrecision`) and its minimum-tick
// form in chart-settings templates.

#include "workspace/core/models/json.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace velk::workspace {

// The 25 precision keys in the order the settings panel lists them:
// "default", "integer", "1" … "15", "1/2" … "1/128", "1/320".
const QStringList& nativeChartPrecisionKeys();
// The panel's label of a key ("Default", "Integer", "1 decimal",
// "2 decimals" …, fraction keys as they are); none for an unknown key.
std::optional<QString> nativeChartPrecisionLabel(QStringView key);

// The text of `price` in the setting `precision`, where `default` shows the
// instrument's `decimals` (0 to 16). Decimal keys round half away from zero
// to their places; a fraction key 1/k shows the whole part, "'" and the count
// of 1/k steps padded to the width of k − 1 ("101'16" for 1/32). A "-" only
// when the rounded value is not zero; "—" for a price that is not finite.
// Throws ChartFormatError "Choose a supported display precision." for an
// unknown key or decimals outside 0 to 16, whatever the price.
QString nativeChartFormatPrice(int decimals, QStringView precision, double price);

// The minimum-tick text of a setting: "default", "32,1,true" for 1/32,
// "1,1,false" for integer, "100,1,false" for 2. Throws ChartFormatError
// "Unknown chart precision." for an unknown key.
QString nativeChartPrecisionMinTick(QStringView precision);

// The setting of a template's minimum-tick value (any decoded JSON), or none
// when it names none. Never fails.
std::optional<QString> nativeChartPrecisionFromMinTick(const Json& value);

} // namespace velk::workspace
