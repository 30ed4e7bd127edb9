/*
 * Drives the order-flow code through four entry points: stream frames through the controller,
 * payloads straight into a series, stored layouts through the settings, and strong levels through
 * their reader. The last three decode the input as one JSON value and stop quietly if it is none;
 * the frames target splits it into lines and keeps one controller for all of them, so later lines
 * meet the state earlier ones left. Refusals by the expected exception types are normal outcomes.
 * What is accepted must keep the limits and orderings checked here.
 */
#include "fuzz/targets/targets.h"

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/order_flow/coercions.h"
#include "workspace/core/order_flow/controller.h"
#include "workspace/core/order_flow/preferences.h"
#include "workspace/core/order_flow/series.h"
#include "workspace/core/order_flow/settings.h"
#include "workspace/core/order_flow/strong_levels.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"

#include <QList>
#include <QString>

#include <memory>

#include <optional>

namespace velk::fuzz {

namespace {

std::optional<Json> decodedInput(const std::uint8_t* data, std::size_t size)
{
    try {
        return models::decodeJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const models::JsonDecodeError&) {
        return std::nullopt;
    }
}

// The series' own limits and orderings after any payload.
void checkSeries(const order_flow::FlowSeries& series, qint64 barRevision, qint64 heatRevision)
{
    // The two revisions have different rules: an accepted payload must raise the bar revision even
    // if it brings no bars, while the heat revision may stand still.
    require(series.barRevision > barRevision, "an application does not count a bar revision");
    require(series.heatRevision >= heatRevision, "the heat revision went back");
    require(series.bars.size() <= order_flow::FlowSeries::maxBars, "more bars are kept than the limit");
    require(series.heat.size() <= order_flow::FlowSeries::maxColumnsV2, "more heat columns are kept than the limit");
    require(series.heatSpan > 0, "the heat span is not positive");
    qint64 previous = 0;
    // The first bar has nothing before it, so the flag spares it the comparison with the starting
    // 0. After that times must rise strictly: 10, 20 passes, 10, 10 does not.
    bool first = true;
    const auto window = series.window();
    for (const auto& bar : window) {
        require(first || bar->at > previous, "the window is not in time order");
        previous = bar->at;
        first = false;
    }
    for (const auto& [at, column] : series.heat) {
        // Asking at a column's own time may give that column, an earlier one or none, but not one
        // that starts later.
        if (const auto found = series.columnAt(at)) {
            require(found->at <= at, "a column is in force before its time");
        }
    }
}

QCoro::Task<workspace::OpenSocket> noStream()
{
    throw workspace::VelkApiError(QStringLiteral("No stream while fuzzing."), 0);
    // Never reached, yet needed: the co_return makes this function a coroutine, so the error is
    // held in the task and raised to whoever awaits it, not thrown out of the call.
    co_return workspace::OpenSocket{};
}

} // namespace

// Stream frames, one per line, through the controller: only a frame that
// cannot be read may fail, and the protocol-2 message always carries the
// received objects of the series' window as its bars.
int orderFlowFrames(const std::uint8_t* data, std::size_t size)
{
    platform::ManualClock clock;
    order_flow::OrderFlowController controller([] { return noStream(); },
                                               std::make_shared<order_flow::MemoryFlowPreferences>(),
                                               [] { return true; }, clock, clock);
    // Splitting keeps empty parts, so input ending in a newline also hands the controller an empty
    // last line.
    const QList<QByteArray> lines = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\n');
    for (const QByteArray& line : lines) {
        try {
            controller.acceptText(QString::fromUtf8(line));
        } catch (const workspace::FormatError&) {
            continue;
        } catch (const models::JsonDecodeError&) {
            continue;
        }
        const std::optional<Json>& message = controller.message();
        // The message may still be the one from an earlier line, so it is checked against the
        // window after each accepted frame, not only after one that changed it.
        if (!message || controller.series.protocol != 2) {
            continue;
        }
        require(!message->contains("heat"), "the protocol-2 message keeps heat");
        const Json& bars = message->at("bars");
        const auto window = controller.series.window();
        require(bars.size() == window.size(), "the message's bars are not the window");
        for (std::size_t i = 0; i < window.size(); ++i) {
            // Compared with the bar's raw JSON, so a bar rebuilt from parsed fields with anything
            // dropped or altered would fail.
            require(bars[i] == window[i]->raw, "a bar of the message is not the window's");
        }
    }
    return 0;
}

// Stream payloads: a data object applied under both protocols, and its tape.
int orderFlowPayloads(const std::uint8_t* data, std::size_t size)
{
    const std::optional<Json> value = decodedInput(data, size);
    if (!value) {
        return 0;
    }
    const Json object = order_flow::flowObject(*value);
    order_flow::FlowSeries series;
    // One series takes the same object three times: protocol 2 first meets what protocol 1 left
    // behind, then its own result. A refused pass skips the checks but not the passes after it.
    for (const int protocol : {1, 2, 2}) {
        const qint64 bars = series.barRevision;
        const qint64 heat = series.heatRevision;
        try {
            if (protocol == 1) {
                series.applyV1(object, 2);
                for (const auto& [at, column] : series.heat) {
                    require(column.bytes.size() <= order_flow::FlowSeries::maxHeatRowSpan,
                            "a protocol-1 heat row made a column beyond the span limit");
                }
            } else {
                // The flag is true only while the bar revision is 0. If protocol 1 was refused at
                // revision 0, the first protocol-2 pass gets true; once that is accepted the
                // revision has risen and the next pass gets false.
                series.applyV2(object, bars == 0);
            }
        } catch (const workspace::FormatError&) {
            continue;
        }
        checkSeries(series, bars, heat);
    }
    // Read apart from the series, so the tape is tried even when all three passes refused the
    // object.
    try {
        const Json tape = order_flow::flowTapeRows(models::field(object, "tape"));
        for (const Json& row : tape) {
            require(row.is_object(), "a tape row is not an object");
        }
    } catch (const workspace::FormatError&) {
    }
    return 0;
}

// Stored layouts: any object restores to bounded settings, and what those
// settings write restores to the same settings.
int orderFlowLayout(const std::uint8_t* data, std::size_t size)
{
    const std::optional<Json> value = decodedInput(data, size);
    if (!value) {
        return 0;
    }
    order_flow::FlowSettings settings;
    settings.restore(order_flow::flowObject(*value));
    require(order_flow::FlowSettings::timeframes().contains(settings.timeframe), "a timeframe outside the list");
    require(settings.group >= 1 && settings.group <= 10000, "the group is out of bounds");
    // The top byte is the alpha and must be FF: 0xFF102030 passes, 0x80102030 is below the lower
    // bound.
    require(settings.buyColor >= 0xFF000000LL && settings.buyColor <= 0xFFFFFFFFLL, "a colour is not opaque");
    require(settings.levelTimeframes.size() <= 3, "more than three strong-level timeframes");
    require(settings.rightWidth >= 180 && settings.rightWidth <= 400, "the side width is out of bounds");
    const Json stored = settings.toStored();
    // The count is exact, so a setting added to or taken from the stored form needs this number
    // changed with it.
    require(stored.size() == 56, "the stored layout does not have its 56 keys");
    order_flow::FlowSettings again;
    // Goes through text, as a saved layout would, so number kinds that change in encoding are
    // covered. The comparison is with the first stored form, not the input, because restoring may
    // have bounded or replaced input values.
    again.restore(models::decodeJson(models::encodeJson(stored)));
    require(again.toStored() == stored, "a written layout does not restore to itself");
    return 0;
}

// A stream message's strong levels: all or nothing, and what is read keeps
// the object's rules.
int orderFlowStrongLevels(const std::uint8_t* data, std::size_t size)
{
    const std::optional<Json> value = decodedInput(data, size);
    if (!value) {
        return 0;
    }
    const order_flow::FlowStrongContext context = order_flow::FlowStrongContext::read(*value);
    if (context.state == order_flow::FlowStrongContext::unavailable) {
        // A context that could not be read must be wholly empty; returning here also keeps the
        // mode check below from refusing its empty mode.
        require(context.mode.isEmpty() && context.levels.empty() && context.coverage.empty(),
                "an unavailable context carries values");
        return 0;
    }
    require(context.mode == QLatin1String("scalping") || context.mode == QLatin1String("intraday"),
            "a context of another mode");
    require(context.levels.size() <= 4 && context.coverage.size() <= 3, "a context beyond its list limits");
    for (const order_flow::FlowStrongLevel& level : context.levels) {
        // Top and bottom must differ, so a level from 5 to 5 fails, whereas the times below may be
        // equal: a level may be confirmed the moment it forms.
        require(0 < level.bottom && level.bottom < level.top && level.top <= 1e12, "a level's bounds break the rule");
        require(0 < level.from && level.from <= level.confirmedAt, "a level confirmed before it formed");
        require(!level.id.isEmpty(), "a level without an id");
        require(!level.confluenceTimeframes.empty() && level.confluenceTimeframes.size() <= 3,
                "a level's confluence breaks the rule");
    }
    return 0;
}

} // namespace velk::fuzz
