#pragma once

// Bound tests shared by the chart's stored values.

#include <QRegularExpression>
#include <QString>

#include <cmath>

namespace velk::workspace {

// "#" and six hexadecimal digits, either case.
inline bool isChartRgbColor(const QString& color)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("#[a-fA-F0-9]{6}")));
    return pattern.match(color).hasMatch();
}

// Finite and within [low, high]: NaN and the infinities fail every bound.
inline bool finiteWithin(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

} // namespace velk::workspace
