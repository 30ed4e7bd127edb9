// Bands and channels around price: Bollinger, Donchian, Keltner, envelopes,
// the moving-average channel and the regression error bands.

#include "workspace/core/native_chart/studies/study_catalogue.h"
#include "workspace/core/native_chart/studies/study_family.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

namespace velk::workspace {

namespace study_families {

// Three catalogue rows share this function, and the ending of the study's name picks the output.
// Basis and width are the same for all three, so a change to either moves %B and Width along with
// the bands.
NativeStudyPlots studyBollinger(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    const Series& source = frame.source();
    const Series basis = frame.movingAverage(source, n, frame.option("averageType", QStringLiteral("SMA")));
    // The deviation is scaled into a distance from the basis: a deviation of 1.5 with the default
    // multiplier 2 gives 3, so a basis of 100 gets bands at 103 and 97.
    const Series width = series::mapSeries(series::deviation(source, n),
                                           [&frame](double x) { return x * frame.scalar("multiplier", 2.0); });
    Series upper = studyAdd(basis, width);
    Series lower = NativeStudyFrame::sub(basis, width);
    const QString& name = frame.name();
    // %B places the source between the bands, as its height above the lower band against the
    // distance between the bands.
    if (name.endsWith(u"%B")) {
        return studyPlots(
            {{"%B", NativeStudyFrame::ratio(NativeStudyFrame::sub(source, lower), NativeStudyFrame::sub(upper, lower))}},
            false);
    }
    // Width is the distance between the bands relative to the basis, with 100 as the scale.
    if (name.endsWith(u"Width")) {
        return studyPlots({{"Width", NativeStudyFrame::ratio(NativeStudyFrame::sub(upper, lower), basis, 100)}},
                                   false);
    }
    return studyPlots({{"Basis", basis}, {"Upper", std::move(upper)}, {"Lower", std::move(lower)}}, true);
}

// The middle line is the midpoint of the two edges, not an average of prices: a highest high of
// 110 and a lowest low of 100 give 105.
NativeStudyPlots studyDonchian(const NativeStudyFrame& frame)
{
    const int n = frame.length();
    Series upper = series::extreme(frame.high(), n);
    Series lower = series::extreme(frame.low(), n, {.maximum = false});
    // This has to be computed while upper and lower still hold their values, because both are
    // moved into the plots below.
    Series basis = series::zipSeries(upper, lower, [](double u, double l) { return (u + l) / 2; });
    return studyPlots({{"Upper", std::move(upper)}, {"Basis", std::move(basis)}, {"Lower", std::move(lower)}},
                               true);
}

NativeStudyPlots studyKeltner(const NativeStudyFrame& frame)
{
    const Series basis = series::exponential(frame.source(), frame.length());
    Series ranges = series::trueRange(frame.high(), frame.low(), frame.source());
    // The first bar has no earlier bar to measure a true range against, so its value is blanked
    // before smoothing. The check keeps index 0 from being touched when there are no bars.
    if (!ranges.empty()) {
        ranges[0] = studyNaN;
    }
    // The width has its own period, atrLength, and uses Wilder smoothing, while the basis uses the
    // study length and the ordinary exponential average. Changing one period leaves the other
    // alone.
    const Series width = series::mapSeries(series::exponential(ranges, frame.period("atrLength", 10), {.wilder = true}),
                                           [&frame](double x) { return x * frame.scalar("multiplier", 2.0); });
    return studyPlots(
        {{"Basis", basis}, {"Upper", studyAdd(basis, width)}, {"Lower", NativeStudyFrame::sub(basis, width)}},
        true);
}

NativeStudyPlots studyEnvelopes(const NativeStudyFrame& frame)
{
    const Series basis = series::sma(frame.source(), frame.length());
    // A percent of 10 gives k = 0.1, so a basis of 200 has its edges at 220 and 180.
    const double k = frame.scalar("percent", 10.0) / 100;
    return studyPlots({{"Basis", basis},
                                {"Upper", studyScale(basis, 1 + k)},
                                {"Lower", studyScale(basis, 1 - k)}},
                               true);
}

NativeStudyPlots studyChannel(const NativeStudyFrame& frame)
{
    NativeStudyPlots result;
    result.plots.insert(QStringLiteral("High"), series::sma(frame.high(), frame.length()));
    result.plots.insert(QStringLiteral("Low"), series::sma(frame.low(), frame.length()));
    result.overlay = true;
    return result;
}

NativeStudyPlots studyErrorBands(const NativeStudyFrame& frame)
{
    StudyRegressionError regression = studyRegressionError(frame);
    const Series width =
        series::mapSeries(regression.error, [&](double error) { return error * frame.scalar("multiplier", 2.0); });
    // Both edges read the fitted line, so they are built before it is moved into the result.
    Series upper = studyAdd(regression.fitted, width);
    Series lower = NativeStudyFrame::sub(regression.fitted, width);
    NativeStudyPlots result;
    result.plots.insert(QStringLiteral("Regression"), std::move(regression.fitted));
    result.plots.insert(QStringLiteral("Upper"), std::move(upper));
    result.plots.insert(QStringLiteral("Lower"), std::move(lower));
    result.overlay = true;
    return result;
}

// studyBollinger tells its rows apart by name, so a row that loses its "%B" or "Width" ending
// would return the three bands instead.
constexpr study_engine::Row bandRows[] = {
    {"Bollinger Bands", studyBollinger},
    {"Bollinger Bands %B", studyBollinger},
    {"Bollinger Bands Width", studyBollinger},
    {"Donchian Channels", studyDonchian},
    {"Price Channel", studyDonchian},
    {"Keltner Channels", studyKeltner},
    {"Envelopes", studyEnvelopes},
    {"Moving Average Channel", studyChannel},
    {"Standard Error Bands", studyErrorBands},
};

} // namespace study_families

std::span<const study_engine::Row> study_engine::bandStudies()
{
    return study_families::bandRows;
}

} // namespace velk::workspace
