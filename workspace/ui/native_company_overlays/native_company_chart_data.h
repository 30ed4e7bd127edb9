#pragma once

// The maker's indicator data of one chart. The service computes its own
// indicators for a chart and sends them inside the chart payload: overlays
// that look like drawings, order zones, an EMA 200 series, small tables,
// indicator panes and bar colours. `NativeCompanyChartData::read` turns that
// untrusted part of the payload into one immutable value, checked against the
// candles the chart shows; the chart view and its painters draw the maker's
// indicators from nothing else. Reading never throws on payload content: what
// breaks a rule is dropped within fixed limits, and `incomplete` records that
// something the member would have seen was dropped.

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/series/chart.h"
#include "workspace/ui/chart_painter/chart_overlays.h"
#include "workspace/ui/native_company_pane/native_company_pane.h"
#include "workspace/ui/native_orderblock/native_orderblock.h"
#include "workspace/ui/native_plot_painter/plain_glyph_canvas.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::ui {

// Bar colours by bar index.
using NativeCompanyBarColors = QHash<qsizetype, QColor>;

// The colours of a `companyBarColors` value over the chart's bars: each object
// entry with a finite `time` and a colour `nativeCompanyColor` accepts colours
// the bar stamped at that time (on `timeframe` "D" after moving the time to
// its nearest UTC midnight); a later entry for the same bar wins. Empty unless
// the value is a non-empty list and there are bars.
NativeCompanyBarColors readNativeCompanyBarColors(const Json& value, const workspace::BarList& bars,
                                                  const QString& timeframe);

// A kept overlay as the painters read it, read once with the data: a paint
// over thousands of overlays then reads packed values instead of walking
// each map's members and each point's map.
struct NativeCompanyOverlayForm {
    std::string_view key;
    // Kind, points and properties as the overlay routine reads them; the
    // path is every point.
    chart_terminal::OverlayDrawing drawing;
    std::optional<double> countdownAt;
    bool background = false;
    // The "text" by the `textValue` rule (spelled out where it is) and the
    // properties' "fontsize" number, as labels read them.
    std::string_view text;
    std::optional<double> fontSize;
    // The overlay with its prior-day words spelled out, when it has them.
    const Json* spelled = nullptr;
};

// A "levels:" text whose first word is "PDH" or "PDL" (as written) with that
// word spelled out as "Previous Day High" or "Previous Day Low"; none for any
// other key or text.
std::optional<QString> nativeCompanyPriorDayText(std::string_view key, const Json& text);

class NativeCompanyChartData {
public:
    // The empty value: no content, not incomplete.
    NativeCompanyChartData();

    // Kept overlay maps in input order, less those that became order blocks:
    // `key` (1 to 300 characters, unique), `type`, `points` (1 to 2048 maps of
    // finite `time` and `price`), `text` and `icon` when given, and the
    // cleaned `properties`.
    const models::JsonList& overlays() const { return _data->overlays; }
    // One form per overlay, in the same order.
    const std::vector<NativeCompanyOverlayForm>& overlayForms() const { return _data->overlayForms; }
    // Order zones made from the "orders:" rectangles and their shapes.
    const QList<NativeOrderBlock>& orderBlocks() const { return _data->orderBlocks; }
    // Something of the payload was dropped.
    bool incomplete() const { return _data->incomplete; }
    // The EMA 200 per bar (none where the bar has no value); empty when the
    // EMA is not shown or its series did not fit the bars.
    const std::vector<std::optional<double>>& e200() const { return _data->e200; }
    // The cleaned "sideway-range" tables, at most 8: `id`, `position`,
    // `fontSize`, `plain`, `color` (when valid), `title` and `rows`.
    const models::JsonList& tables() const { return _data->tables; }
    const QList<NativeCompanyPane>& panes() const { return _data->panes; }
    const NativeCompanyBarColors& barColors() const { return _data->barColors; }

    // The glyph masks of the overlays' labels, kept from one paint to the
    // next: a view paints the same labels far more often than it reads new
    // data. They are the paints', not the data's, and every copy shares
    // them. One paint holds them at a time: `masks` is null while another
    // does.
    struct LabelGlyphs {
        std::unique_lock<std::mutex> held;
        PlainGlyphMasks* masks = nullptr;
    };
    LabelGlyphs labelGlyphs() const;

    // Reads the maker-indicator keys of a chart payload (`overlays`, `shapes`,
    // `nativeShowEma`, `e200`, `companyTables`, `companyPanes`,
    // `companyBarColors`, `timeframe`) against the chart's bars in ascending
    // time. Never throws on payload content.
    static NativeCompanyChartData read(const Json& payload, const workspace::BarList& bars);

private:
    struct Data {
        Data() = default;
        // The forms point into the overlays, the keys and the points.
        Data(const Data&) = delete;
        Data& operator=(const Data&) = delete;

        models::JsonList overlays;
        std::vector<NativeCompanyOverlayForm> overlayForms;
        std::string overlayKeys;
        // Each colour text once, for the forms' views: a paint meets the
        // same few colours thousands of times. Entries stay put.
        std::deque<std::string> overlayColours;
        // The texts of "text" values written as numbers.
        std::deque<std::string> overlayNumberTexts;
        // Copies of the overlays whose prior-day words are spelled out.
        std::deque<Json> overlaySpelled;
        std::vector<chart_terminal::OverlayPlace> overlayPoints;
        QList<NativeOrderBlock> orderBlocks;
        bool incomplete = false;
        std::vector<std::optional<double>> e200;
        models::JsonList tables;
        QList<NativeCompanyPane> panes;
        NativeCompanyBarColors barColors;
        mutable std::mutex labelGlyphsHeld;
        mutable PlainGlyphMasks labelGlyphs;
    };
    explicit NativeCompanyChartData(std::shared_ptr<const Data> data);
    static void readForms(Data& data);

    // Shared by every copy: the value never changes once read.
    std::shared_ptr<const Data> _data;
};

} // namespace velk::ui
