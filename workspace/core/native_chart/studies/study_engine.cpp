/*
 * Turns a study name, bars and JSON inputs into a finished study result.
 * NativeStudyEngine::calculate() builds a NativeStudyFrame, which validates the bars and splits
 * them into one series per price field, then looks the name up in the catalogue and runs that
 * row's function on the frame. The plots go to studyEngineResult(), which may append a smoothing
 * line, applies the display offset and records the inputs used. Anything invalid throws, so
 * control either reaches the end or leaves no result. The order of the steps decides which error
 * is reported when several apply.
 */
#include "workspace/core/native_chart/studies/study_engine.h"

#include "workspace/core/native_chart/studies/study_catalogue.h"
#include "workspace/core/native_chart/studies/study_family.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velk::workspace {

namespace study_engine_detail {

// Inclusive limit on the magnitude of real inputs and of the display offset; for the offset it
// also keeps the later conversion to int in range.
constexpr double studyEngineMaximumScalar = 10'000;

// The studies that take a source other than close.
bool studyEngineTakesSource(const QString& name)
{
    return name == u"Moving Average" || name == u"Moving Average Exponential" || name == u"Moving Average Weighted"
           || name == u"MACD" || name == u"Momentum";
}

// The studies whose first plot gets the smoothing line, with its default
// length.
std::optional<int> studyEngineSmoothingDefault(const QString& name)
{
    if (name == u"Relative Strength Index") {
        return 14;
    }
    if (name == u"Commodity Channel Index") {
        return 20;
    }
    if (name == u"Moving Average" || name == u"Moving Average Exponential" || name == u"On Balance Volume") {
        return 9;
    }
    return std::nullopt;
}

// For other studies an `offset` input is not checked or applied, though it still appears in the
// snapshot.
bool studyEngineTakesOffset(const QString& name)
{
    return name == u"Moving Average" || name == u"Moving Average Exponential" || name == u"Moving Average Weighted"
           || name == u"Bollinger Bands";
}

// The numeric input `key` as a real: nothing when absent, NaN when it is not
// a number.
std::optional<double> studyEngineNumber(const Json& inputs, std::string_view key)
{
    if (!inputs.is_object()) {
        return std::nullopt;
    }
    const auto found = inputs.find(key);
    if (found == inputs.end()) {
        return std::nullopt;
    }
    // NaN lets the callers' finiteness checks reject a value of the wrong type together with a
    // non-finite number, instead of taking it for an absent input.
    return found->is_number() ? found->get<double>() : study_families::studyNaN;
}

QString studyEngineKeyText(std::string_view key)
{
    // The length is passed explicitly because a string_view need not end in a null character.
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

// The result step: smoothing line, display offset and input snapshot.
NativeStudyResult studyEngineResult(const NativeStudyFrame& frame, bool auxiliaryPlots, NativeStudyPlots plots)
{
    const QString& name = frame.name();
    // The smoothing inputs are read only inside this branch, so a bad smoothingLength does not
    // fail a calculation made without auxiliary plots.
    if (auxiliaryPlots && !plots.plots.isEmpty()) {
        if (const std::optional<int> smoothing = studyEngineSmoothingDefault(name)) {
            const int length = frame.period("smoothingLength", *smoothing);
            const QString type = frame.option("smoothingLine", QStringLiteral("SMA"));
            Series smoothed = frame.movingAverage(plots.plots.at(0).second, length, type);
            plots.plots.insert(QStringLiteral("Smoothed MA"), std::move(smoothed));
        }
    }

    NativeNamedValues<int> offsets = plots.offsets;
    if (studyEngineTakesOffset(name)) {
        const double offset = studyEngineNumber(frame.numericInputs(), "offset").value_or(0);
        // An offset of -3 passes, while 2.5, 10001 and a value that is not a number are refused.
        if (!std::isfinite(offset) || offset != std::trunc(offset) || std::abs(offset) > studyEngineMaximumScalar) {
            throw ChartArgumentError(QStringLiteral("Invalid display offset"));
        }
        if (offset != 0) {
            // Runs after the smoothing line was added, so that line shifts together with the plot
            // it follows. An offset of 0 leaves the offsets set by the study itself as they are.
            for (const auto& plot : plots.plots) {
                offsets.insert(plot.first, int(offset));
            }
        }
    }

    Json snapshot = Json::object();
    // Written first so that the default of 14 is recorded when no length was given. The inputs are
    // copied over it, numeric ones before options, and for a repeated key the later value stays.
    snapshot["length"] = frame.length();
    for (const Json* inputs : {&frame.numericInputs(), &frame.options()}) {
        if (inputs->is_object()) {
            for (const auto& [key, value] : inputs->items()) {
                snapshot[key] = value;
            }
        }
    }

    NativeStudyResultDetails details;
    details.inputSnapshot = std::move(snapshot);
    details.offsets = std::move(offsets);
    details.volumeDerived = plots.volumeDerived;
    return NativeStudyResult(name, std::move(plots.plots), plots.overlay, std::move(details));
}

} // namespace study_engine_detail

NativeStudyFrame::NativeStudyFrame(const QString& name, const BarList& bars, const Json& numericInputs,
                                   const Json& options)
    : _name(name)
    , _bars(bars)
    , _numericInputs(numericInputs)
    , _options(options)
{
    // Checked before the series are allocated, so an oversized history costs no memory here. An
    // empty list passes and gives empty series.
    if (bars.size() > maxStudyBars) {
        throw ChartArgumentError(QStringLiteral("Study history exceeds the bounded chart cache"));
    }
    const std::size_t count = std::size_t(bars.size());
    _open.resize(count);
    _high.resize(count);
    _low.resize(count);
    _close.resize(count);
    _volume.resize(count);
    double previousTime = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Bar& bar = bars[qsizetype(i)];
        const double time = bar.time();
        const double open = bar.open();
        const double high = bar.high();
        const double low = bar.low();
        const double close = bar.close();
        const double volume = bar.volume();
        // Has to be tested on its own, because comparisons with NaN are false and a NaN volume
        // would pass the `volume < 0` test.
        const bool finite = std::isfinite(time) && std::isfinite(open) && std::isfinite(high) && std::isfinite(low)
                            && std::isfinite(close) && std::isfinite(volume);
        // With open 10 and close 12, low may be at most 10 and high at least 12, which also
        // guarantees low <= high. Times must strictly rise, so two bars with the same time are
        // refused; the first bar has no predecessor to compare with.
        if (!finite || volume < 0 || low > std::min(open, close) || high < std::max(open, close)
            || (i > 0 && !(time > previousTime))) {
            throw ChartArgumentError(QStringLiteral("Ordered finite OHLCV bars required"));
        }
        previousTime = time;
        _open[i] = open;
        _high[i] = high;
        _low[i] = low;
        _close[i] = close;
        _volume[i] = volume;
    }

    const QString source = option("source", QStringLiteral("close"));
    if (source != u"close") {
        // Tested before the source name is looked at, so a study limited to close gives this
        // message even for a name that no study knows.
        if (!study_engine_detail::studyEngineTakesSource(name)) {
            throw NativeStudyUnavailable(QStringLiteral("Selected source is not supported by this study yet"));
        }
        // While the flag is true, source() returns the close series itself and _source stays
        // empty, which saves a copy.
        _sourceIsClose = false;
        if (source == u"open") {
            _source = _open;
        } else if (source == u"high") {
            _source = _high;
        } else if (source == u"low") {
            _source = _low;
        } else if (source == u"hl2") {
            // The lambdas read the member series, so the loop that fills them has to come before
            // this.
            _source = study_families::studyPerBar(*this, [this](std::size_t i) { return (_high[i] + _low[i]) / 2; });
        } else if (source == u"hlc3") {
            _source = study_families::studyPerBar(*this, [this](std::size_t i) { return (_high[i] + _low[i] + _close[i]) / 3; });
        } else if (source == u"ohlc4") {
            _source = study_families::studyPerBar(
                *this, [this](std::size_t i) { return (_open[i] + _high[i] + _low[i] + _close[i]) / 4; });
        } else {
            throw NativeStudyUnavailable(QStringLiteral("Unknown price source"));
        }
    }

    _length = period("length", 14);

    // Formed for every study, whether or not it reads them. A bar with high 12, low 9 and close 12
    // gives a median of 10.5 and a typical price of 11.
    _median = series::zipSeries(_high, _low, [](double high, double low) { return (high + low) / 2; });
    _typical = study_families::studyPerBar(*this, [this](std::size_t i) { return (_high[i] + _low[i] + _close[i]) / 3; });
}

int NativeStudyFrame::period(std::string_view key, int fallback) const
{
    const std::optional<double> given = study_engine_detail::studyEngineNumber(_numericInputs, key);
    if (!given) {
        // The fallback is checked as well, so a default outside the permitted range fails just as
        // a given value would.
        series::checkPeriod(fallback);
        return fallback;
    }
    const double value = *given;
    // Fractions are refused, not rounded: 14.5 throws under the input's own key, whereas a whole
    // number out of range throws under the name "period".
    if (!std::isfinite(value) || value != std::trunc(value)) {
        throw ChartArgumentValueError(study_engine_detail::studyEngineKeyText(key), value);
    }
    if (value < series::minimumPeriod || value > series::maximumPeriod) {
        // Checked here rather than converted: a value beyond the range of a
        // whole number would not survive the conversion.
        throw ChartArgumentValueError(QStringLiteral("period"), value);
    }
    return int(value);
}

double NativeStudyFrame::scalar(std::string_view key, double fallback) const
{
    // The fallback passes through the same check as a given value. Exactly 10000 or -10000 is
    // accepted.
    const double value = study_engine_detail::studyEngineNumber(_numericInputs, key).value_or(fallback);
    if (!std::isfinite(value) || std::abs(value) > study_engine_detail::studyEngineMaximumScalar) {
        throw ChartArgumentValueError(study_engine_detail::studyEngineKeyText(key), value);
    }
    return value;
}

QString NativeStudyFrame::option(std::string_view key, const QString& fallback) const
{
    if (!_options.is_object()) {
        return fallback;
    }
    const auto found = _options.find(key);
    if (found == _options.end()) {
        return fallback;
    }
    // A value of another type does not bring back the fallback, so a caller that compares the text
    // with known names reports an error rather than quietly using its default.
    return found->is_string() ? models::qText(found->get_ref<const std::string&>()) : QString();
}

Series NativeStudyFrame::movingAverage(const Series& values, int period, const QString& type) const
{
    if (type == u"SMA") {
        return series::sma(values, period);
    }
    if (type == u"EMA") {
        return series::exponential(values, period);
    }
    if (type == u"WMA") {
        Series result = series::wma(values, period);
        const auto first = std::find_if(values.begin(), values.end(), [](double value) { return std::isfinite(value); });
        if (first != values.end()) {
            // The index where the first full window ends. If the first finite value is at index 2
            // and the period is 3, index 4 is blanked and the average starts at index 5. With no
            // finite value, or a window longer than the series, nothing is blanked.
            const std::size_t blank = std::size_t(first - values.begin()) + std::size_t(period) - 1;
            if (blank < result.size()) {
                result[blank] = study_families::studyNaN;
            }
        }
        return result;
    }
    throw NativeStudyUnavailable(QStringLiteral("Unknown moving-average type"));
}

Series NativeStudyFrame::roc(int n) const
{
    const Series& values = source();
    Series result = series::emptySeries(values.size());
    // Starts at n, the first bar with a value n bars earlier. For n = 2 and values 100, 105, 110,
    // the third result is (110 / 100 - 1) * 100 = 10. When n reaches the length of the series, the
    // loop does not run.
    for (std::size_t i = std::size_t(n); i < values.size(); ++i) {
        const double earlier = values[i - std::size_t(n)];
        if (earlier != 0) {
            result[i] = (values[i] / earlier - 1) * 100;
        }
    }
    return result;
}

Series NativeStudyFrame::tema(int n) const
{
    // Each average is taken over the one before it, so the order is fixed. On a flat source of 10
    // all three are 10 and the result is 30 - 30 + 10 = 10.
    const Series e1 = series::exponential(source(), n);
    const Series e2 = series::exponential(e1, n);
    const Series e3 = series::exponential(e2, n);
    Series result(e1.size());
    for (std::size_t i = 0; i < e1.size(); ++i) {
        // NaN in any of the three averages carries into the result, so a value appears only where
        // all of them have one.
        result[i] = 3 * e1[i] - 3 * e2[i] + e3[i];
    }
    return result;
}

Series NativeStudyFrame::sub(const Series& a, const Series& b)
{
    return series::zipSeries(a, b, [](double x, double y) { return x - y; });
}

Series NativeStudyFrame::ratio(const Series& a, const Series& b, double scale)
{
    return series::zipSeries(a, b, [scale](double x, double y) {
        // Gives a gap instead of an infinity when the divisor is zero. With scale 100, a = 3 and b
        // = 4 the result is 75.
        return y == 0 ? study_families::studyNaN : scale * x / y;
    });
}

NativeStudyResult NativeStudyEngine::calculate(const QString& name, const BarList& bars, bool auxiliaryPlots,
                                               const Json& numericInputs, const Json& options) const
{
    // Built before the name is looked up, so invalid bars or inputs are reported even for a study
    // the catalogue lacks.
    const NativeStudyFrame frame(name, bars, numericInputs, options);
    const NativeStudyEntry* entry = nativeStudyEntry(name);
    if (!entry) {
        throw NativeStudyUnavailable(name + QStringLiteral(" has not passed native implementation and equivalence checks"));
    }
    // The study's function runs before studyEngineResult() begins, so its errors come ahead of
    // those for smoothing inputs and the display offset.
    return study_engine_detail::studyEngineResult(frame, auxiliaryPlots, entry->calculate(frame));
}

} // namespace velk::workspace
