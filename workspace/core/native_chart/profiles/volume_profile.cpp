/*
 * Spreads the volume of the bars in a time range over equal price rows, then finds the row with
 * the most volume and the value area around it. The calculation checks its arguments and every
 * bar, fixes the price grid from the selected bars, shares out each bar's volume, and only then
 * looks for the peak. An empty selection gives no rows, and a selection without volume gives rows
 * but no peak or area. Bad input and results too large for a double throw ChartArgumentError.
 */
#include "workspace/core/native_chart/profiles/volume_profile.h"

#include "workspace/core/native_chart/series/chart_errors.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velk::workspace {

namespace volume_profile_detail {

const QString volumeProfileArgumentsSentence = QStringLiteral("Bounded ordered profile range and rows required");
const QString volumeProfileBarsSentence = QStringLiteral("Finite unique ordered OHLCV bars required");
const QString volumeProfileIncrementSentence =
    QStringLiteral("Use a larger row price increment; maximum 500 rows.");
const QString volumeProfileRangeSentence = QStringLiteral("Volume exceeds numeric range");

// Has to be tested before bars are compared with each other, because comparisons with NaN are
// false and a NaN time would pass the ordering test.
bool volumeProfileFiniteBar(const Bar& bar)
{
    return std::isfinite(bar.time()) && std::isfinite(bar.open()) && std::isfinite(bar.high())
        && std::isfinite(bar.low()) && std::isfinite(bar.close()) && std::isfinite(bar.volume());
}

// Zero volume is allowed, and so is a flat bar with all four prices equal.
bool volumeProfileConsistentBar(const Bar& bar)
{
    return bar.volume() >= 0 && bar.high() >= std::max(bar.open(), bar.close())
        && bar.low() <= std::min(bar.open(), bar.close()) && bar.low() <= bar.high();
}

// Grows the value area around `poc` one row at a time: the larger neighbour
// first, on a tie the side grown less (the upper one when both grew alike),
// and it stops at the first row that would overshoot the target, without
// trying the other side.
std::pair<int, int> volumeProfileValueArea(const QList<NativeProfileRow>& rows, int poc, double valueArea,
                                           double total)
{
    const int last = int(rows.size()) - 1;
    const double target = valueArea * total;
    // Absorbs rounding in the summed volumes, so an area that reaches the target exactly is
    // neither extended by one row nor cut one row short.
    const double tolerance = std::abs(total) * 1e-12;
    int low = poc;
    int high = poc;
    double sum = rows[poc].volume();
    // With row volumes 10, 20, 50, 30, 5 and a value area of 0.7, the target is 80.5 of 115.
    // Starting from the 50, the upper 30 is taken and makes 80. The next larger neighbour is the
    // lower 20, which would make 100, so the loop stops with rows 2 to 3.
    while (sum + tolerance < target && (low > 0 || high < last)) {
        // A side that has run out counts as -1, so it loses even to a neighbouring row with zero
        // volume.
        const double above = high < last ? rows[high + 1].volume() : -1;
        const double below = low > 0 ? rows[low - 1].volume() : -1;
        const bool takeAbove = above > below || (above == below && (high - poc) <= (poc - low));
        const double taken = takeAbove ? above : below;
        if (sum + taken > target + tolerance) {
            break;
        }
        sum += taken;
        if (takeAbove) {
            ++high;
        } else {
            --low;
        }
    }
    return {low, high};
}

// Adds both sides whatever the profile's kind is.
double volumeProfileTotal(const QList<NativeProfileRow>& rows)
{
    double total = 0;
    for (const NativeProfileRow& row : rows) {
        total += row.upVolume + row.downVolume;
    }
    return total;
}

} // namespace volume_profile_detail

// The total is summed from the _rows member because the parameter has already been moved from.
// This needs _rows to be declared before _total in the class, since members are initialised in
// declaration order.
NativeVolumeProfile::NativeVolumeProfile(QList<NativeProfileRow> rows, std::optional<int> poc,
                                         std::optional<int> valueAreaLow, std::optional<int> valueAreaHigh,
                                         NativeVolumeKind kind, qint64 start, qint64 end)
    : _rows(std::move(rows))
    , _poc(poc)
    , _valueAreaLow(valueAreaLow)
    , _valueAreaHigh(valueAreaHigh)
    , _kind(kind)
    , _start(start)
    , _end(end)
    , _total(volume_profile_detail::volumeProfileTotal(_rows))
{
}

NativeVolumeProfile NativeVolumeProfile::calculate(const BarList& bars, qint64 start, qint64 end, int rowCount,
                                                   double valueArea, NativeVolumeKind kind,
                                                   std::optional<double> rowSize)
{
    using namespace volume_profile_detail;

    // rowCount has to be in range even when a rowSize is given and decides the number of rows
    // instead.
    const bool boundedArguments = (!rowSize || (std::isfinite(*rowSize) && *rowSize > 0)) && start <= end
        && rowCount >= 1 && rowCount <= maximumRows && std::isfinite(valueArea) && valueArea >= 0 && valueArea <= 1
        && bars.size() <= maximumBars;
    if (!boundedArguments) {
        throw ChartArgumentError(volumeProfileArgumentsSentence);
    }

    // Every bar is checked, selected or not; the selection keeps list order.
    const double first = double(start);
    const double last = double(end);
    bool selected = false;
    double lowest = 0;
    double highest = 0;
    for (qsizetype i = 0; i < bars.size(); ++i) {
        const Bar& bar = bars[i];
        if (!volumeProfileFiniteBar(bar) || (i > 0 && bar.time() <= bars[i - 1].time())
            || !volumeProfileConsistentBar(bar)) {
            throw ChartArgumentError(volumeProfileBarsSentence);
        }
        if (bar.time() >= first && bar.time() <= last) {
            // The first selected bar sets both limits; the zeros they start from must not take
            // part in the minimum or maximum.
            lowest = selected ? std::min(lowest, bar.low()) : bar.low();
            highest = selected ? std::max(highest, bar.high()) : bar.high();
            selected = true;
        }
    }
    if (!selected) {
        return NativeVolumeProfile({}, std::nullopt, std::nullopt, std::nullopt, kind, start, end);
    }

    int count = rowCount;
    // With a single price there is nothing to divide, so one row of zero height is used and any
    // rowSize is ignored.
    if (lowest == highest) {
        count = 1;
    } else if (rowSize) {
        // The limits are moved outwards to multiples of the row size. Prices from 10.3 to 11.9
        // with a size of 0.5 become 10 to 12, which is 4 rows. Rounding the quotient keeps a
        // result such as 3.9999999 from losing a row.
        lowest = std::floor(lowest / *rowSize) * *rowSize;
        highest = std::ceil(highest / *rowSize) * *rowSize;
        const double increments = std::round((highest - lowest) / *rowSize);
        // A grid too fine for the prices' magnitude overflows to a
        // non-finite count, which must be refused like a too large one.
        if (!(increments >= 1 && increments <= maximumRows)) {
            throw ChartArgumentError(volumeProfileIncrementSentence);
        }
        count = int(increments);
    }
    const double height = lowest == highest ? 0 : (highest - lowest) / count;

    std::vector<double> up(size_t(count), 0.0);
    std::vector<double> down(size_t(count), 0.0);
    for (const Bar& bar : bars) {
        if (bar.time() < first || bar.time() > last) {
            continue;
        }
        // A bar that closes where it opened counts as up volume.
        std::vector<double>& side = bar.close() >= bar.open() ? up : down;
        const double volume = bar.volume();
        // A flat bar has no range to spread over, and dividing by it below would fail, so its
        // whole volume goes to the row holding its close.
        if (bar.high() == bar.low() || height == 0) {
            int row = 0;
            if (height != 0) {
                const double position = std::floor((bar.close() - lowest) / height);
                // A close at the very top falls one past the end: with rows of 0.5 from 10 to 12,
                // a price of 12 gives 4, which is clamped to row 3.
                row = int(std::clamp(position, 0.0, double(count - 1)));
            }
            side[size_t(row)] += volume;
            continue;
        }
        const double range = bar.high() - bar.low();
        for (int j = 0; j < count; ++j) {
            const double rowLow = lowest + j * height;
            const double rowHigh = lowest + (j + 1) * height;
            // Volume is shared in proportion to the overlap. A bar from 10.25 to 11.25 with volume
            // 100, on rows of 0.5 starting at 10, gives 25, 50 and 25 to the first three rows.
            // Rows it does not reach come out negative and are raised to 0.
            const double overlap = std::max(0.0, std::min(bar.high(), rowHigh) - std::max(bar.low(), rowLow));
            if (overlap > 0) {
                side[size_t(j)] += overlap * volume / range;
            }
        }
    }

    QList<NativeProfileRow> rows;
    rows.reserve(count);
    for (int j = 0; j < count; ++j) {
        // Edges use the same formula as the sharing loop, and are multiplied out, not accumulated,
        // so one row's top equals the next row's bottom exactly.
        rows.append(NativeProfileRow{lowest + j * height, lowest + (j + 1) * height, up[size_t(j)], down[size_t(j)]});
    }
    const double total = volumeProfileTotal(rows);
    // Finite bar volumes can still overflow when multiplied or added, and this catches it before
    // the peak is searched.
    if (!std::isfinite(total)) {
        throw ChartArgumentError(volumeProfileRangeSentence);
    }
    if (total == 0) {
        return NativeVolumeProfile(std::move(rows), std::nullopt, std::nullopt, std::nullopt, kind, start, end);
    }

    int poc = 0;
    for (int j = 1; j < count; ++j) {
        // The strict comparison makes the lowest row win when several share the largest volume.
        if (rows[j].volume() > rows[poc].volume()) {
            poc = j;
        }
    }
    const auto [valueAreaLow, valueAreaHigh] = volumeProfileValueArea(rows, poc, valueArea, total);
    return NativeVolumeProfile(std::move(rows), poc, valueAreaLow, valueAreaHigh, kind, start, end);
}

} // namespace velk::workspace
