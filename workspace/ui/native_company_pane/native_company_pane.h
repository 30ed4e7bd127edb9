#pragma once

// The maker's oscillator panes below the price chart. The service sends them
// in the chart payload's `companyPanes` list as column tables: each pane names
// its plots, and its rows carry one value column per plot (and a colour-index
// column after each plot with a palette) at candle times. `read` checks that
// table against the chart's bars and turns it into flat per-bar series, which
// the pane painter draws without further checks. Nothing in the payload makes
// it fail: what breaks a rule is dropped without a word.

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/series/chart.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace velk::ui {

// The colour of a text "#RRGGBB" or "#RRGGBBAA" (the alpha last, in CSS
// order; opaque without it), in full: nothing before or after it, not even a
// line feed. Anything else, of any JSON type, gives none.
std::optional<QColor> nativeCompanyColor(const Json& value);

enum class NativeCompanyPlotStyle { line, histogram, circles, area };

// "NativeCompanyPlotStyle.line" and so on.
QString nativeCompanyPlotStyleText(NativeCompanyPlotStyle style);

class NativeCompanyPlot {
public:
    NativeCompanyPlot(QString id, NativeCompanyPlotStyle style, QColor color, double width, QList<QColor> colors,
                      std::vector<double> values, std::optional<std::vector<qint16>> colorIndexes);

    // 1 to 100 characters, unique within its pane.
    const QString& id() const { return _id; }
    NativeCompanyPlotStyle style() const { return _style; }
    // The series' own colour.
    const QColor& color() const { return _color; }
    // Line width in logical pixels, 0.5 to 6.
    double width() const { return _width; }
    // The palette, 0 to 512 colours.
    const QList<QColor>& colors() const { return _colors; }
    // One value per bar of the read; NaN where the bar has none.
    const std::vector<double>& values() const { return _values; }
    // Present only with a palette: one palette index per bar, −1 where the
    // bar takes the plot's own colour.
    const std::optional<std::vector<qint16>>& colorIndexes() const { return _colorIndexes; }

    // The palette colour named at the bar when there is one, else `color`.
    QColor colorAt(qsizetype bar) const;
    // Which colour colorAt() gives at the bar: the palette index, or −1 for
    // `color`. A painter walking the bars compares these rather than colours.
    int colorKeyAt(qsizetype bar) const
    {
        if (_colorIndexes && bar >= 0 && bar < qsizetype(_colorIndexes->size())) {
            const qint16 index = (*_colorIndexes)[std::size_t(bar)];
            if (index >= 0 && index < _colors.size())
                return index;
        }
        return -1;
    }

private:
    QString _id;
    NativeCompanyPlotStyle _style;
    QColor _color;
    double _width;
    QList<QColor> _colors;
    std::vector<double> _values;
    std::optional<std::vector<qint16>> _colorIndexes;
};

// A horizontal reference level of a pane.
struct NativeCompanyBand {
    QColor color;
    double value = 0;
};

// The area between two plots of a pane, by their indexes (never equal).
struct NativeCompanyFill {
    QColor color;
    int from = 0;
    int to = 0;
};

class NativeCompanyPane {
public:
    NativeCompanyPane(QString id, QString name, QList<NativeCompanyPlot> plots, QList<NativeCompanyBand> bands,
                      QList<NativeCompanyFill> fills);

    // 1 to 100 characters, unique among the panes of a chart.
    const QString& id() const { return _id; }
    // The title, 0 to 100 characters.
    const QString& name() const { return _name; }
    // 1 to 24 plots in input order.
    const QList<NativeCompanyPlot>& plots() const { return _plots; }
    // At most 16.
    const QList<NativeCompanyBand>& bands() const { return _bands; }
    // At most 8.
    const QList<NativeCompanyFill>& fills() const { return _fills; }

    // The panes of a `companyPanes` value over the chart's bars (ascending
    // time); `timeframe` "D" moves row times to their nearest UTC midnight.
    // Only the first 4 object entries are read; a pane with a bad field or a
    // bad plot is left out whole, as are rows, bands and fills that break a
    // rule. Empty when the value is not a list or there are no bars.
    static QList<NativeCompanyPane> read(const Json& value, const workspace::BarList& bars, const QString& timeframe);

private:
    QString _id;
    QString _name;
    QList<NativeCompanyPlot> _plots;
    QList<NativeCompanyBand> _bands;
    QList<NativeCompanyFill> _fills;
};

} // namespace velk::ui
