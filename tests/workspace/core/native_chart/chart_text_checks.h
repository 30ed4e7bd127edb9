#pragma once

// Checks shared by the tests of chart texts, transforms, camera and drawings.

#include "workspace/core/native_chart/series/chart_errors.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace velk::testing {

// The sentence of the chart error of kind `Error` that `call` throws, or
// nothing when it returns.
template <typename Error = workspace::ChartError, typename Call>
QString chartErrorSentence(Call call)
{
    try {
        call();
        return QString();
    } catch (const Error& error) {
        return error.message();
    }
}

// "built" when `call` returns, else the kind and sentence of the chart error
// it throws ("format: Drawing schema differs"), so a table can name both.
template <typename Call>
QString chartRefusal(Call call)
{
    try {
        static_cast<void>(call());
        return QStringLiteral("built");
    } catch (const workspace::ChartTypeError& error) {
        return QStringLiteral("type: ") + error.message();
    } catch (const workspace::ChartFormatError& error) {
        return QStringLiteral("format: ") + error.message();
    } catch (const workspace::ChartArgumentError& error) {
        return QStringLiteral("argument: ") + error.message();
    } catch (const workspace::ChartStateError& error) {
        return QStringLiteral("state: ") + error.message();
    }
}

// Equal to nine significant digits, for values that went through logarithms.
inline bool nearlyEqual(double a, double b)
{
    return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
}

} // namespace velk::testing
