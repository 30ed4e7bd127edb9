/*
 * Checks the chart's readers of stored and received values with arbitrary JSON. One decoded value
 * goes in turn through the readers of a plot style, a study, alert results and replay candles, and
 * each checks its own result. Styles and studies may be refused with the chart's type or format
 * error; what is accepted must keep its bounds and read back as written. For alerts, the expected
 * outcome is worked out again from the raw results and compared with the reader's.
 */
#include "fuzz/targets/targets.h"

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/alerts/chart_alerts.h"
#include "workspace/core/native_chart/replay/replay.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/studies/configuration.h"
#include "workspace/core/native_chart/studies/plot_appearance.h"

#include <QMap>
#include <QSet>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace velk::fuzz {

namespace {

// Shared by single plot styles and by the styles inside a study. Read-back is compared as JSON, so
// a value that changes on its second reading is noticed.
void checkAppearance(const workspace::NativePlotAppearance& appearance)
{
    static const QRegularExpression colour(QRegularExpression::anchoredPattern(QStringLiteral("#[0-9a-fA-F]{6}")));
    require(colour.match(appearance.color()).hasMatch() && colour.match(appearance.negativeColor()).hasMatch(),
            "a plot colour of another form");
    require(appearance.width() >= 0.5 && appearance.width() <= 6, "a plot width outside 0.5..6");
    require(appearance.opacity() >= 0 && appearance.opacity() <= 1, "a plot opacity outside 0..1");
    const Json written = appearance.toJson();
    require(workspace::NativePlotAppearance::read(written).toJson() == written,
            "a plot style does not read back as it was written");
}

// The two chart errors are the reader's way to refuse a value; an exception of another type passes
// through.
void readAppearance(const Json& value)
{
    try {
        checkAppearance(workspace::NativePlotAppearance::read(value));
    } catch (const workspace::ChartTypeError&) {
    } catch (const workspace::ChartFormatError&) {
    }
}

void readStudy(const Json& value)
{
    // Held outside the try block so that the checks below run after it. A chart error while
    // reading back a written study is then not taken for a refusal.
    std::optional<workspace::NativeStudyConfiguration> study;
    try {
        study.emplace(workspace::NativeStudyConfiguration::read(value));
    } catch (const workspace::ChartTypeError&) {
        return;
    } catch (const workspace::ChartFormatError&) {
        return;
    }
    // An id has 1 to 100 letters, digits, underscores or hyphens, and nothing else around them.
    static const QRegularExpression id(QRegularExpression::anchoredPattern(QStringLiteral("[a-zA-Z0-9_-]{1,100}")));
    require(id.match(study->id()).hasMatch(), "a study of an id outside its form");
    for (const auto& [name, appearance] : study->appearance()) {
        checkAppearance(appearance);
    }
    const Json written = study->toJson();
    require(workspace::NativeStudyConfiguration::read(written).toJson() == written,
            "a study does not read back as it was written");
    // Flips the visibility in a copy, which tests both directions across inputs.
    require(study->copyWith(!study->visible()).visible() != study->visible(), "a copy keeps the visibility it changes");
}

// Derives the cursors, the watched and held rules and the number of fired alerts from the results,
// then demands the same from readChartAlerts. The cursors start empty, so each one found
// afterwards was put there by this call.
void readAlerts(const Json& value)
{
    const models::JsonList results = models::objects(value, "alerts");
    QMap<QString, Json> cursors;
    const workspace::ChartAlertsRead read
        = workspace::readChartAlerts(results, cursors, QStringLiteral("XAUUSD"), 1'767'225'600'000);
    // What each result asks for, the last result of an id deciding its cursor.
    QMap<QString, bool> cursorKept;
    QSet<QString> held;
    QSet<QString> watched;
    qsizetype fired = 0;
    for (const Json& result : results) {
        const Json& id = models::field(result, "id");
        // An id that is no string is keyed by its JSON text, so the number 7 and the string "7"
        // count as the same rule.
        const QString key = id.is_string() ? models::qText(id.get_ref<const std::string&>())
                                           : QString::fromUtf8(models::encodeJson(id));
        const Json& hold = models::field(result, "hold");
        // Only a hold with text counts as held. An empty hold string leaves the rule neither held
        // nor watched, because watching needs a hold that is no string.
        if (hold.is_string() && !hold.get_ref<const std::string&>().empty()) {
            held.insert(key);
        }
        // The type is tested first because get<bool> throws on other types; a reset that is no
        // boolean counts as none.
        const bool reset = models::field(result, "reset").is_boolean() && models::field(result, "reset").get<bool>();
        // Overwritten by each later result: an id with a reset followed by a plain result keeps
        // its cursor, and the other order drops it. The held and watched sets only grow.
        cursorKept[key] = !reset;
        if (!reset && !hold.is_string()) {
            watched.insert(key);
        }
        // Counted for each result and not for each id, so two results of one rule fire twice.
        if (!reset && models::field(result, "message").is_string()) {
            ++fired;
        }
    }
    require(read.fired.size() == std::size_t(fired), "an alert fired without its message, or one left out");
    for (auto reason = read.holdReasons.cbegin(); reason != read.holdReasons.cend(); ++reason) {
        require(!reason.value().isEmpty(), "an empty hold reason kept");
    }
    for (auto kept = cursorKept.cbegin(); kept != cursorKept.cend(); ++kept) {
        require(cursors.contains(kept.key()) == kept.value(), "a cursor kept after a reset, or dropped without one");
    }
    // The loop above covers only ids that had a result; the size finds cursors under any other
    // key. Three ids of which one ends in a reset must leave two cursors.
    require(cursors.size() == cursorKept.size() - std::count(cursorKept.cbegin(), cursorKept.cend(), false),
            "a cursor of no result");
    require(QSet<QString>(read.watched) == watched && QSet<QString>(read.holdReasons.keyBegin(), read.holdReasons.keyEnd()) == held,
            "a rule watched or held against its result");
    const QString mode = workspace::chartAlertWatchMode(value);
    require(mode.isEmpty() || mode == QLatin1String("server") || mode == QLatin1String("repeat"),
            "a watch mode of another word");
}

void readReplay(const Json& value)
{
    const workspace::NativeReplayCandles candles = workspace::nativeReplayCandles(value);
    require(candles.knownBefore.size() == candles.candles.size(), "a candle without its known-before time");
    // Strictly ascending, so two candles of the same time fail as well. Lists of none or one have
    // no pair to compare.
    for (qsizetype i = 1; i < candles.candles.size(); ++i) {
        require(candles.candles[i - 1].time() < candles.candles[i].time(), "replay candles out of time order");
    }
    for (const workspace::Bar& bar : candles.candles) {
        require(workspace::Bar::read(bar.json()).has_value(), "a replay candle that does not read as a candle");
    }
    // The replay is only built from two candles or more.
    if (candles.candles.size() < 2) {
        return;
    }
    workspace::NativeChartReplay replay(candles.candles, candles.knownBefore);
    // The first index must be accepted and the index one past the last refused. The walk below
    // starts from the position this leaves.
    require(replay.select(0) && !replay.select(candles.candles.size()), "a replay stands outside its candles");
    qsizetype shown = replay.visibleBars().size();
    // Demanding exactly one more candle per step also ends the loop if an advance reports success
    // without revealing anything.
    while (replay.advance()) {
        require(replay.visibleBars().size() == shown + 1, "an advance that does not reveal one candle");
        shown = replay.visibleBars().size();
    }
    require(shown == candles.candles.size(), "a replay that ends before its last candle");
}

} // namespace

// The chart's stored studies and plot styles, its payload's alert results
// and replay candles: a stored value reads back as it is written, and what is
// read keeps its bounds.
int chartStudies(const std::uint8_t* data, std::size_t size)
{
    Json value;
    try {
        value = models::decodeJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    // A refusal inside one reader does not stop the next, so every decoded input reaches all four.
    readAppearance(value);
    readStudy(value);
    for (const Json& study : models::objects(value, "studies")) {
        readStudy(study);
    }
    readAlerts(value);
    readReplay(value);
    return 0;
}

} // namespace velk::fuzz
