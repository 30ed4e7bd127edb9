/*
 * Supplies the study names a picker can offer and the texts that describe a study already on the
 * chart. The name list joins a fixed list with the study catalogue, and the filter narrows such a
 * list by a typed query. The label is assembled from the study's configuration, its latest results
 * and its error state, with the appearance flags deciding which parts appear; the tooltip gives
 * the error text the label leaves out. The functions keep no state between calls.
 */
#include "workspace/ui/native_chart_candidate/dialogs/native_study_chips.h"

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/studies/study_catalogue.h"

#include <QSet>

#include <nlohmann/json.hpp>

#include <cmath>

namespace velk::ui {

using namespace Qt::Literals::StringLiterals;

// The fixed names come first in the order written here, which is not strictly alphabetical.
QStringList nativeBuiltInStudyNames()
{
    QStringList names = {u"52 Week High/Low"_s, u"Accelerator Oscillator"_s, u"Accumulation/Distribution"_s, u"Accumulative Swing Index"_s, u"Advance/Decline"_s, u"Arnaud Legoux Moving Average"_s, u"Aroon"_s, u"Average Directional Index"_s, u"Average Price"_s, u"Average True Range"_s, u"Awesome Oscillator"_s, u"Balance of Power"_s, u"Bollinger Bands"_s, u"Bollinger Bands %B"_s, u"Bollinger Bands Width"_s, u"Chaikin Money Flow"_s, u"Chaikin Oscillator"_s, u"Chaikin Volatility"_s, u"Chande Kroll Stop"_s, u"Chande Momentum Oscillator"_s, u"Chop Zone"_s, u"Choppiness Index"_s, u"Commodity Channel Index"_s, u"Connors RSI"_s, u"Coppock Curve"_s, u"Correlation Coefficient"_s, u"Correlation - Log"_s, u"Detrended Price Oscillator"_s, u"Directional Movement"_s, u"Donchian Channels"_s, u"Double EMA"_s, u"Ease of Movement"_s, u"Elder's Force Index"_s, u"EMA Cross"_s, u"Envelopes"_s, u"Fisher Transform"_s, u"Guppy Multiple Moving Average"_s, u"Historical Volatility"_s, u"Hull Moving Average"_s, u"Ichimoku Cloud"_s, u"Keltner Channels"_s, u"Klinger Oscillator"_s, u"Know Sure Thing"_s, u"Least Squares Moving Average"_s, u"Linear Regression Curve"_s, u"Linear Regression Slope"_s, u"MA Cross"_s, u"MA with EMA Cross"_s, u"Mass Index"_s, u"McGinley Dynamic"_s, u"Median Price"_s, u"Momentum"_s, u"Money Flow Index"_s, u"Moving Average"_s, u"Moving Average Channel"_s, u"MACD"_s, u"Moving Average Exponential"_s, u"Moving Average Weighted"_s, u"Moving Average Double"_s, u"Moving Average Triple"_s, u"Moving Average Adaptive"_s, u"Moving Average Hamming"_s, u"Moving Average Multiple"_s, u"Majority Rule"_s, u"Net Volume"_s, u"On Balance Volume"_s, u"Parabolic SAR"_s, u"Pivot Points Standard"_s, u"Price Channel"_s, u"Price Oscillator"_s, u"Price Volume Trend"_s, u"Rank Correlation Index"_s, u"Rate Of Change"_s, u"Ratio"_s, u"Relative Strength Index"_s, u"Relative Vigor Index"_s, u"Relative Volatility Index"_s, u"Standard Error"_s, u"Standard Error Bands"_s, u"SMI Ergodic Indicator/Oscillator"_s, u"Smoothed Moving Average"_s, u"Standard Deviation"_s, u"Stochastic"_s, u"Stochastic RSI"_s, u"SuperTrend"_s, u"Spread"_s, u"TRIX"_s, u"Triple EMA"_s, u"True Strength Indicator"_s, u"Trend Strength Index"_s, u"Typical Price"_s, u"Ultimate Oscillator"_s, u"Volatility Close-to-Close"_s, u"Volatility Zero Trend Close-to-Close"_s, u"Volatility O-H-L-C"_s, u"Volatility Index"_s};
    // The catalogue's further studies follow in its own order, so every one
    // of them can be picked.
    QSet<QString> listed(names.begin(), names.end());
    for (const QString& name : workspace::nativeStudyCatalogue().names()) {
        // Names are compared exactly, case included, so a catalogue name spelled with other
        // capitals would be listed a second time. Recording each added name also keeps repeats
        // within the catalogue out.
        if (!listed.contains(name)) {
            names.append(name);
            listed.insert(name);
        }
    }
    return names;
}

// Matches the query anywhere in a name regardless of case and keeps the given order: "rsi" finds
// both "Connors RSI" and "Stochastic RSI". An empty query keeps all names. Spaces are not trimmed,
// so "rsi " with a trailing space misses both.
QStringList nativeFilterStudyNames(const QStringList& names, const QString& query)
{
    const QString wanted = query.toLower();
    QStringList shown;
    for (const QString& name : names) {
        if (wanted.isEmpty() || name.toLower().contains(wanted)) {
            shown.append(name);
        }
    }
    return shown;
}

std::optional<QString> nativeStudyChipValue(double value)
{
    // NaN and the infinities have no text, so the caller leaves the value out.
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    // Fixed notation would write at least 22 digits before the point from here on. The size is
    // tested without its sign, so large negative values go the same way.
    if (std::abs(value) >= 1e21) {
        return models::numberText(value);
    }
    // Always two decimals, so 1234.5 becomes "1234.50".
    return QString::number(value, 'f', 2);
}

// Collects the parts in a fixed order and joins them with middle dots. With all three flags on, a
// study "MACD" with inputs 12 and 26 and a last value of 1.25 reads "MACD · (12, 26) · 1.25". With
// the flags off and no error the label is empty.
QString nativeStudyChipLabel(const workspace::NativeStudyInstance& study,
                             const workspace::NativeChartAppearance& appearance)
{
    using workspace::NativeChartSetting;
    const workspace::NativeStudyConfiguration& configuration = study.configuration();
    QStringList parts;
    if (appearance.flag(NativeChartSetting::showIndicatorTitles)) {
        parts.append(configuration.name());
    }
    if (appearance.flag(NativeChartSetting::showIndicatorInputs) && configuration.inputs().is_object()
        && !configuration.inputs().empty()) {
        QStringList values;
        for (const auto& [key, value] : configuration.inputs().items()) {
            static_cast<void>(key);
            // Strings are shown as they are and other values only if numberText has a text for
            // them; the rest are skipped. The keys are not shown.
            if (value.is_string()) {
                values.append(QString::fromStdString(value.get<std::string>()));
            } else if (const std::optional<QString> text = models::numberText(value)) {
                values.append(*text);
            }
        }
        parts.append(u"("_s + values.join(u", "_s) + u")"_s);
    }
    if (appearance.flag(NativeChartSetting::showIndicatorValues) && study.result()) {
        for (const auto& [name, series] : study.result()->plots()) {
            static_cast<void>(name);
            // Reading the last element of an empty series is undefined, so missing and empty
            // series are skipped first.
            if (!series || series->empty()) {
                continue;
            }
            if (const std::optional<QString> value = nativeStudyChipValue(series->back())) {
                parts.append(*value);
            }
        }
    }
    // Does not depend on the flags, so a failed study is marked even when its title, inputs and
    // values are switched off.
    if (study.error()) {
        parts.append(u"unavailable"_s);
    }
    return parts.join(u" \u00b7 "_s);
}

// An error replaces the edit hint, because the label says only "unavailable" and the reason would
// otherwise not be seen there.
QString nativeStudyChipTooltip(const workspace::NativeStudyInstance& study)
{
    if (study.error()) {
        return *study.error();
    }
    return u"Edit "_s + study.configuration().name();
}

} // namespace velk::ui
