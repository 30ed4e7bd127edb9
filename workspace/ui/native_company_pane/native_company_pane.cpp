/*
 * Turns the JSON of company panes into per-bar plot series and colours. Control runs from
 * NativeCompanyPane::read through readNativeCompanyPanes to companyPane, which drafts the plots
 * first, then fills their series from the rows, and last resolves bands and fills. A bar index is
 * built once and passed by reference through every pane, so all series line up with the same bars.
 * The drafts own the series while rows are read, and are moved into the finished plots only after
 * the fills have looked up their ids.
 */
#include "workspace/ui/native_company_pane/native_company_pane.h"

#include "workspace/core/models/models.h"
#include "workspace/ui/native_company_pane/native_company_json.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace velk::ui {

namespace {

// The pane limit bounds how many object entries are looked at, accepted or not. Too many plots or
// palette colours reject the pane, while surplus bands and fills are merely not read. The palette
// limit also keeps each palette index within qint16, the type of the stored indexes.
constexpr int companyPaneLimit = 4;
constexpr int companyPlotLimit = 24;
constexpr qsizetype companyPaletteLimit = 512;
constexpr int companyBandLimit = 16;
constexpr int companyFillLimit = 8;

// The value 0 to 15 of a hexadecimal digit in either case, or −1 for any other character, which
// callers must test before combining digits.
int companyHexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A finite JSON number, read without the copies of the general reader: rows
// hold most of a payload's numbers.
inline __attribute__((always_inline)) bool companyFiniteNumber(const Json& value, double& out)
{
    // Reading by stored type means a numeric string or a boolean is no number here. `out` is
    // untouched for those, but a non-finite float is written before false is returned, so callers
    // use `out` only on true. Integers beyond 2^53 may be rounded by the conversion.
    switch (value.type()) {
    case Json::value_t::number_float:
        out = value.get_ref<const Json::number_float_t&>();
        return std::isfinite(out);
    case Json::value_t::number_integer:
        out = double(value.get_ref<const Json::number_integer_t&>());
        return true;
    case Json::value_t::number_unsigned:
        out = double(value.get_ref<const Json::number_unsigned_t&>());
        return true;
    default:
        return false;
    }
}

// A null style counts as a line, but an unknown name or a value of another type gives none, which
// rejects the plot and with it the whole pane. The match is case-sensitive.
std::optional<NativeCompanyPlotStyle> companyPlotStyle(const Json& value)
{
    if (value.is_null())
        return NativeCompanyPlotStyle::line;
    if (!value.is_string())
        return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    if (text == "line")
        return NativeCompanyPlotStyle::line;
    if (text == "histogram")
        return NativeCompanyPlotStyle::histogram;
    if (text == "circles")
        return NativeCompanyPlotStyle::circles;
    if (text == "area")
        return NativeCompanyPlotStyle::area;
    return std::nullopt;
}

// A plot as declared, before its series are filled.
struct CompanyPlotDraft {
    QString id;
    NativeCompanyPlotStyle style;
    QColor color;
    double width;
    QList<QColor> colors;
    // Position of the plot's value within a row's `values`; with a palette, the colour index sits
    // one place further on.
    qsizetype valueColumn;
    std::vector<double> values;
    std::optional<std::vector<qint16>> colorIndexes;
};

// The plot of one `plots` entry, or none when it breaks a rule.
std::optional<CompanyPlotDraft> companyPlotDraft(const Json& entry)
{
    const Json& id = models::field(entry, "id");
    if (!nativeCompanyTextWithin(id, 1, 100))
        return std::nullopt;
    const std::optional<QColor> color = nativeCompanyColor(models::field(entry, "color"));
    if (!color)
        return std::nullopt;
    const std::optional<NativeCompanyPlotStyle> style = companyPlotStyle(models::field(entry, "style"));
    if (!style)
        return std::nullopt;
    QList<QColor> colors;
    const Json& palette = models::field(entry, "colors");
    // A palette that is not a list counts as no palette, whereas one unreadable colour inside a
    // list rejects the plot: skipping it would shift the indexes that rows use for the later
    // colours.
    if (palette.is_array()) {
        if (qsizetype(palette.size()) > companyPaletteLimit)
            return std::nullopt;
        colors.reserve(qsizetype(palette.size()));
        for (const Json& text : palette) {
            const std::optional<QColor> entryColor = nativeCompanyColor(text);
            if (!entryColor)
                return std::nullopt;
            colors.append(*entryColor);
        }
    }
    const std::optional<double> width = models::number(entry, "width");
    // The width is brought into range rather than rejected: 0.2 becomes 0.5, 9 becomes 6, and a
    // missing one becomes 1. The column 0 and the empty series are placeholders that companyPane()
    // fills in, since they depend on the plots before this one and on the bar count.
    return CompanyPlotDraft{models::qText(id.get_ref<const std::string&>()),
                            *style,
                            *color,
                            width ? std::clamp(*width, 0.5, 6.0) : 1.0,
                            std::move(colors),
                            0,
                            {},
                            std::nullopt};
}

// The pane of one `companyPanes` entry, or none when it breaks a rule.
std::optional<NativeCompanyPane> companyPane(const Json& entry, NativeCompanyBarIndex& barIndex,
                                             qsizetype barCount, bool daily, const QSet<QString>& takenIds)
{
    const Json& id = models::field(entry, "id");
    const Json& name = models::field(entry, "name");
    // This must stay ahead of the get_ref calls on `id` and `name`, because get_ref throws when
    // the value is not a string.
    if (!nativeCompanyTextWithin(id, 1, 100) || !nativeCompanyTextWithin(name, 0, 100))
        return std::nullopt;
    const QString paneId = models::qText(id.get_ref<const std::string&>());
    if (takenIds.contains(paneId))
        return std::nullopt;
    const Json& plotList = models::field(entry, "plots");
    if (!plotList.is_array())
        return std::nullopt;
    // Only object entries count towards the limits, matching the loop below that skips the rest.
    // Counting first turns away an oversized list before any series of barCount values is
    // allocated.
    const auto plotCount = std::count_if(plotList.begin(), plotList.end(), [](const Json& p) { return p.is_object(); });
    if (plotCount < 1 || plotCount > companyPlotLimit)
        return std::nullopt;

    std::vector<CompanyPlotDraft> drafts;
    drafts.reserve(std::size_t(plotCount));
    QSet<QString> plotIds;
    qsizetype columns = 0;
    for (const Json& plotEntry : plotList) {
        if (!plotEntry.is_object())
            continue;
        std::optional<CompanyPlotDraft> draft = companyPlotDraft(plotEntry);
        // Fills name plots by id, so a repeated id would be ambiguous; it drops the whole pane,
        // not just the second plot.
        if (!draft || plotIds.contains(draft->id))
            return std::nullopt;
        plotIds.insert(draft->id);
        // Columns are handed out in input order, two to a plot with a palette. For three plots of
        // which only the second has one, the value columns are 0, 1 and 3, the colour indexes are
        // in column 2, and `columns` ends at 4.
        draft->valueColumn = columns++;
        // Bars that no row reaches keep this NaN, and likewise the −1 in the colour indexes, so a
        // gap needs no separate marker.
        draft->values.assign(std::size_t(barCount), std::numeric_limits<double>::quiet_NaN());
        if (!draft->colors.isEmpty()) {
            ++columns;
            draft->colorIndexes.emplace(std::size_t(barCount), qint16(-1));
        }
        drafts.push_back(std::move(*draft));
    }

    // The hot loop of a pane: one compact record per plot, pointing into its
    // series.
    struct CompanyColumn {
        std::size_t value;
        double* values;
        qint16* indexes;
        double paletteSize;
    };
    // These records hold raw pointers into the vectors owned by `drafts`. Until the rows are read,
    // `drafts` must not grow and its series must not be resized or moved.
    std::vector<CompanyColumn> plotColumns;
    plotColumns.reserve(drafts.size());
    for (CompanyPlotDraft& draft : drafts) {
        plotColumns.push_back(CompanyColumn{std::size_t(draft.valueColumn), draft.values.data(),
                                            draft.colorIndexes ? draft.colorIndexes->data() : nullptr,
                                            double(draft.colors.size())});
    }

    const Json& rows = models::field(entry, "rows");
    if (rows.is_array()) {
        for (const Json& row : rows) {
            if (!row.is_object())
                continue;
            double time = 0;
            if (!companyFiniteNumber(models::field(row, "time"), time))
                continue;
            const Json& valueList = models::field(row, "values");
            // A row needs at least `columns` entries; extra ones are ignored. This check is what
            // keeps both values[column.value] and the colour index after it in range in the loop
            // below.
            if (!valueList.is_array() || qsizetype(valueList.size()) < columns)
                continue;
            const Json::array_t& values = valueList.get_ref<const Json::array_t&>();
            // The result is used unchecked as an offset into series of barCount entries, so the
            // index has to be built over exactly those bars. A row whose time matches no bar is
            // skipped.
            const qsizetype bar = barIndex.find(time, daily);
            if (bar < 0)
                continue;
            for (const CompanyColumn& column : plotColumns) {
                double value = 0;
                // A null or other non-number leaves just this plot untouched at the bar; the row's
                // other plots are still read. When two rows land on one bar, the later finite
                // value replaces the earlier.
                if (!companyFiniteNumber(values[column.value], value))
                    continue;
                column.values[bar] = value;
                if (!column.indexes)
                    continue;
                double colour = 0;
                // The index must be a whole number within the palette: with 3 colours, 2 and 2.0
                // are taken, while 2.5, 3 and −1 are not. A refused index does not undo the value
                // stored above. Comparing before the cast matters, as converting an out-of-range
                // double to an integer is undefined.
                if (companyFiniteNumber(values[column.value + 1], colour) && std::trunc(colour) == colour
                    && colour >= 0 && colour < column.paletteSize)
                    column.indexes[bar] = qint16(colour);
            }
        }
    }

    QList<NativeCompanyBand> bands;
    nativeCompanyFirstObjects(models::field(entry, "bands"), companyBandLimit, [&](const Json& band) {
        const std::optional<double> value = models::number(band, "value");
        const std::optional<QColor> color = nativeCompanyColor(models::field(band, "color"));
        if (value && color)
            bands.append(NativeCompanyBand{*color, *value});
    });

    // The position of the plot with the given id, or −1. It equals the position in the finished
    // list because the drafts are moved there in the same order. It must run before that move,
    // which takes the ids out of the drafts.
    const auto plotIndex = [&](const Json& value) -> int {
        if (!value.is_string())
            return -1;
        const QString wanted = models::qText(value.get_ref<const std::string&>());
        for (std::size_t i = 0; i < drafts.size(); ++i) {
            if (drafts[i].id == wanted)
                return int(i);
        }
        return -1;
    };
    QList<NativeCompanyFill> fills;
    nativeCompanyFirstObjects(models::field(entry, "fills"), companyFillLimit, [&](const Json& fill) {
        const int from = plotIndex(models::field(fill, "from"));
        const int to = plotIndex(models::field(fill, "to"));
        const std::optional<QColor> color = nativeCompanyColor(models::field(fill, "color"));
        // Unlike a bad plot, a fill with an unknown plot, equal ends or a bad colour is left out
        // alone and the pane stays.
        if (from >= 0 && to >= 0 && from != to && color)
            fills.append(NativeCompanyFill{*color, from, to});
    });

    QList<NativeCompanyPlot> plots;
    plots.reserve(qsizetype(drafts.size()));
    // Moving avoids copying a series per plot; from here on the drafts are spent and `plotColumns`
    // must not be used.
    for (CompanyPlotDraft& draft : drafts) {
        plots.append(NativeCompanyPlot(std::move(draft.id), draft.style, draft.color, draft.width,
                                       std::move(draft.colors), std::move(draft.values),
                                       std::move(draft.colorIndexes)));
    }
    return NativeCompanyPane(paneId, models::qText(name.get_ref<const std::string&>()), std::move(plots),
                             std::move(bands), std::move(fills));
}

} // namespace

std::optional<QColor> nativeCompanyColor(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    // The whole text is "#" and three or four hexadecimal pairs: the same as
    // the anchored pattern #([0-9a-fA-F]{6})([0-9a-fA-F]{2})?, without a
    // regular expression per colour (a pane may carry 50,000 of them).
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#')
        return std::nullopt;
    // Alpha starts at 255 so that the short form, which has no fourth pair, comes out opaque.
    int channels[4] = {0, 0, 0, 255};
    // Seven characters give pairs 0 to 2 and nine give pairs 0 to 3. "#FF8000" reads as 255, 8 ×
    // 16 + 0 = 128 and 0, with alpha left at 255.
    for (std::size_t pair = 0; pair * 2 + 1 < text.size(); ++pair) {
        const int high = companyHexDigit(text[1 + pair * 2]);
        const int low = companyHexDigit(text[2 + pair * 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        channels[pair] = high * 16 + low;
    }
    return QColor(channels[0], channels[1], channels[2], channels[3]);
}

QString nativeCompanyPlotStyleText(NativeCompanyPlotStyle style)
{
    // There is no default case, so a compiler that checks enum switches can point out a style
    // added without a text. A value outside the enum gives an empty string.
    switch (style) {
    case NativeCompanyPlotStyle::line:
        return QStringLiteral("NativeCompanyPlotStyle.line");
    case NativeCompanyPlotStyle::histogram:
        return QStringLiteral("NativeCompanyPlotStyle.histogram");
    case NativeCompanyPlotStyle::circles:
        return QStringLiteral("NativeCompanyPlotStyle.circles");
    case NativeCompanyPlotStyle::area:
        return QStringLiteral("NativeCompanyPlotStyle.area");
    }
    return {};
}

// Stores what it is given without checks; the ranges promised by the accessors are kept by
// companyPlotDraft() and companyPane(), and other callers have to keep them too.
NativeCompanyPlot::NativeCompanyPlot(QString id, NativeCompanyPlotStyle style, QColor color, double width,
                                     QList<QColor> colors, std::vector<double> values,
                                     std::optional<std::vector<qint16>> colorIndexes)
    : _id(std::move(id))
    , _style(style)
    , _color(color)
    , _width(width)
    , _colors(std::move(colors))
    , _values(std::move(values))
    , _colorIndexes(std::move(colorIndexes))
{
}

// Goes through colorKeyAt(), so equal keys within a plot mean equal colours. That function has
// already checked the key against the palette size, which makes the at() valid.
QColor NativeCompanyPlot::colorAt(qsizetype bar) const
{
    const int key = colorKeyAt(bar);
    return key >= 0 ? _colors.at(key) : _color;
}

NativeCompanyPane::NativeCompanyPane(QString id, QString name, QList<NativeCompanyPlot> plots,
                                     QList<NativeCompanyBand> bands, QList<NativeCompanyFill> fills)
    : _id(std::move(id))
    , _name(std::move(name))
    , _plots(std::move(plots))
    , _bands(std::move(bands))
    , _fills(std::move(fills))
{
}

// Takes the index from outside so that a caller can share one. `barCount` must be the number of
// bars `index` was built over, since it sizes the series that the index's results address.
QList<NativeCompanyPane> readNativeCompanyPanes(const Json& value, qsizetype barCount, NativeCompanyBarIndex& index,
                                                bool daily)
{
    QList<NativeCompanyPane> panes;
    if (!value.is_array() || barCount == 0)
        return panes;
    QSet<QString> takenIds;
    nativeCompanyFirstObjects(value, companyPaneLimit, [&](const Json& entry) {
        std::optional<NativeCompanyPane> pane = companyPane(entry, index, barCount, daily, takenIds);
        // Only accepted panes claim their id, so a rejected entry does not block a later one with
        // the same id. The first valid pane wins.
        if (pane) {
            takenIds.insert(pane->id());
            panes.append(std::move(*pane));
        }
    });
    return panes;
}

QList<NativeCompanyPane> NativeCompanyPane::read(const Json& value, const workspace::BarList& bars,
                                                 const QString& timeframe)
{
    // Tested before the index is built, so a payload without panes costs no pass over the bars.
    if (!value.is_array() || bars.isEmpty())
        return {};
    NativeCompanyBarIndex index(bars);
    return readNativeCompanyPanes(value, bars.size(), index, timeframe == QLatin1String("D"));
}

} // namespace velk::ui
