/*
 * Decodes the input as one JSON value and passes it to the chart readers, holding what each
 * returns to fixed limits. The value is read as chart data first, then tried as a caption label
 * and as a position record, so a small input reaches those readers without a list around it. The
 * objects under "positions" and "overlays" follow by the same two checks. Undecodable input ends
 * the run unchecked, and a label or record that its reader turns down passes. Series lengths are
 * measured against one shared set of bars.
 */
#include "fuzz/targets/targets.h"

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/series/chart.h"
#include "workspace/core/native_chart/series/chart_identity.h"
#include "workspace/ui/native_accelerator/native_accelerator.h"
#include "workspace/ui/native_company_overlays/native_company_chart_data.h"
#include "workspace/ui/native_company_pane/native_company_pane.h"
#include "workspace/ui/native_live_positions/broker_position.h"

#include <QSet>

#include <cmath>

namespace velk::fuzz {

namespace {

// Built on the first call and kept for the whole process, so each run and each length check sees
// the same 40 bars.
const workspace::BarList& chartBars()
{
    static const workspace::BarList bars = [] {
        workspace::BarList list;
        for (int i = 0; i < 40; ++i) {
            // Bar 3, for example, gets time 1767225780 and the values 2003, 2006, 2001, 2004 and
            // 13. The second price is the largest and the third the smallest in each bar.
            const double open = 2000 + i;
            list.append(workspace::Bar(1'767'225'600.0 + 60.0 * i, open, open + 3, open - 2, open + 1, 10 + i));
        }
        return list;
    }();
    return bars;
}

// Serves both the panes inside the chart data and those read straight from the payload. An empty
// list passes. Pane ids must differ within the list, but plot ids only within their pane, since
// that set starts afresh for each one.
void checkPanes(const QList<ui::NativeCompanyPane>& panes)
{
    require(panes.size() <= 4, "more than four company panes");
    QSet<QString> paneIds;
    for (const ui::NativeCompanyPane& pane : panes) {
        require(!pane.id().isEmpty() && pane.id().size() <= 100 && !paneIds.contains(pane.id()),
                "a pane id empty, too long or twice");
        paneIds.insert(pane.id());
        require(pane.name().size() <= 100, "a pane title too long");
        require(!pane.plots().isEmpty() && pane.plots().size() <= 24, "a pane of no plot or more than 24");
        require(pane.bands().size() <= 16 && pane.fills().size() <= 8, "a pane beyond its bands or fills");
        QSet<QString> plotIds;
        for (const ui::NativeCompanyPlot& plot : pane.plots()) {
            require(!plot.id().isEmpty() && plot.id().size() <= 100 && !plotIds.contains(plot.id()),
                    "a plot id empty, too long or twice");
            plotIds.insert(plot.id());
            require(plot.width() >= 0.5 && plot.width() <= 6 && plot.colors().size() <= 512,
                    "a plot beyond its width or palette");
            require(qsizetype(plot.values().size()) == chartBars().size(), "a plot not one value per bar");
            // Palette indexes are optional. Once present they need one entry per bar, just as the
            // values do: 39 or 41 entries for the 40 bars fail.
            require(!plot.colorIndexes() || qsizetype(plot.colorIndexes()->size()) == chartBars().size(),
                    "a plot's palette indexes not one per bar");
            for (qsizetype bar = 0; bar < chartBars().size(); ++bar) {
                // -1 is the one key allowed that is no palette position. With three colours -1 to
                // 2 pass; with an empty palette only -1 does.
                const int key = plot.colorKeyAt(bar);
                require(key >= -1 && key < plot.colors().size(), "a plot colour outside its palette");
            }
        }
        // Both ends are positions in the pane's plot list, so a pane of two plots allows only 0 to
        // 1 or 1 to 0, and a pane of one plot can have no fill.
        for (const ui::NativeCompanyFill& fill : pane.fills()) {
            require(fill.from != fill.to && fill.from >= 0 && fill.to >= 0 && fill.from < pane.plots().size()
                        && fill.to < pane.plots().size(),
                    "a fill between plots that are not two of the pane's");
        }
    }
}

// The payload may be any JSON value, an array or a bare number included, so the reader has to cope
// with input that has no fields at all.
void checkChartData(const Json& payload)
{
    const ui::NativeCompanyChartData data = ui::NativeCompanyChartData::read(payload, chartBars());
    require(data.overlayForms().size() == data.overlays().size(), "an overlay without its form");
    QSet<QString> keys;
    for (const Json& overlay : data.overlays()) {
        const Json& key = models::field(overlay, "key");
        require(key.is_string(), "an overlay without a text key");
        const QString text = models::qText(key.get_ref<const std::string&>());
        require(!text.isEmpty() && text.size() <= 300 && !keys.contains(text), "an overlay key empty, too long or twice");
        keys.insert(text);
        const Json& points = models::field(overlay, "points");
        require(points.is_array() && !points.empty() && points.size() <= 2048, "an overlay of no points or too many");
        for (const Json& point : points) {
            const std::optional<double> time = models::number(point, "time");
            const std::optional<double> price = models::number(point, "price");
            // The two optionals are tested before they are dereferenced; a missing or non-numeric
            // field stops the condition there.
            require(time && price && std::isfinite(*time) && std::isfinite(*price), "an overlay point not finite");
        }
    }
    require(data.tables().size() <= 8, "more than eight tables");
    // No values at all is a valid result; a partly filled series is not.
    require(data.e200().empty() || qsizetype(data.e200().size()) == chartBars().size(), "an EMA not one value per bar");
    checkPanes(data.panes());
    const QString timeframe = models::textValue(payload, "timeframe", QString());
    // Panes read directly from their field must keep the same limits as the ones the chart data
    // carries.
    checkPanes(ui::NativeCompanyPane::read(models::field(payload, "companyPanes"), chartBars(), timeframe));
    for (const Json& label : data.overlays()) {
        const std::optional<ui::NativeAcceleratorCaption> caption = ui::NativeAcceleratorCaption::read(label);
        // get_ref needs a string here, which the first loop over the overlays has already
        // required. Two empty results count as equal, so both ways of reading must also agree on
        // refusing a label.
        require(caption == ui::NativeAcceleratorCaption::read(label, models::field(label, "key").get_ref<const std::string&>()),
                "a caption read otherwise with its key read first");
    }
}

// Checks one direction only: a caption that was read must fit its label. A label that yields none
// passes, whatever it holds.
void checkCaption(const Json& label)
{
    const std::optional<ui::NativeAcceleratorCaption> caption = ui::NativeAcceleratorCaption::read(label);
    if (!caption) {
        return;
    }
    const QString key = models::textValue(label, "key", QString());
    const QString type = models::textValue(label, "type", QString());
    require(key.startsWith(QLatin1String("tolvernBullZel:")) || key.startsWith(QLatin1String("tolvernBearZel:")),
            "a caption of another key");
    // The comparison alone would let a type such as "circle" through with bullish false, as false
    // equals false; the second half confines the type to the two arrows.
    require(caption->bullish == (type == QLatin1String("arrow_up")) && (type == QLatin1String("arrow_up") || type == QLatin1String("arrow_down")),
            "a caption of another arrow");
    require(caption->sign == QLatin1String("+") || caption->sign == QLatin1String("-"), "a caption of another sign");
    require(caption->text.startsWith(QStringLiteral("Δ ")), "a caption without its delta");
}

void checkPosition(const Json& record)
{
    // Both reads below use this one identity, so a difference between them cannot come from the
    // chart they are read for.
    static const workspace::NativeChartIdentity identity(QStringLiteral("m1"), QStringLiteral("acc-1"),
                                                         QStringLiteral("XAUUSD"), QStringLiteral("1m"),
                                                         QStringLiteral("s1"), QStringLiteral("5001"),
                                                         QStringLiteral("Broker-Live"));
    const std::optional<ui::NativeBrokerPosition> position = ui::NativeBrokerPosition::read(record, identity);
    if (!position) {
        return;
    }
    require(position->side() == QLatin1String("buy") || position->side() == QLatin1String("sell"),
            "a position of another side");
    const double limit = ui::NativeBrokerPosition::priceLimit;
    // Volume has no upper limit to stop infinity, hence the separate finite test. NaN fails the
    // comparisons with zero.
    require(position->entry() > 0 && position->entry() <= limit && position->volume() > 0 && std::isfinite(position->volume()),
            "a position of an entry or volume out of bounds");
    // Zero is allowed for stop and target, unlike for the entry.
    require(position->stop() >= 0 && position->stop() <= limit && position->target() >= 0 && position->target() <= limit,
            "a position's protection out of bounds");
    require(!position->ticket().isEmpty(), "a position without a ticket");
    // Round trip: the record the position gives out must be accepted by the same reader and yield
    // equal terms.
    const std::optional<ui::NativeBrokerPosition> again = ui::NativeBrokerPosition::read(position->record(), identity);
    require(again && again->terms() == position->terms(), "a position's own record reads as another");
}

} // namespace

// The chart payload as the chart screens read it: maker overlays, company
// panes, broker positions and acceleration captions keep their bounds, and
// what is read once reads alike again.
int chartPayloads(const std::uint8_t* data, std::size_t size)
{
    Json payload;
    try {
        payload = models::decodeJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    checkChartData(payload);
    checkCaption(payload);
    checkPosition(payload);
    for (const Json& record : models::objects(payload, "positions")) {
        checkPosition(record);
    }
    for (const Json& label : models::objects(payload, "overlays")) {
        checkCaption(label);
    }
    return 0;
}

} // namespace velk::fuzz
