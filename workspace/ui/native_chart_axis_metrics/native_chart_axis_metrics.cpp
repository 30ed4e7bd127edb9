#include "workspace/ui/native_chart_axis_metrics/native_chart_axis_metrics.h"

#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/ui/native_drawing_style/native_drawing_style.h"

#include <QHash>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace velk::ui {

namespace axis_metrics_detail {

constexpr qsizetype measuredTexts = 32;

// One single-line layout measures every sample text.
class TextMeasure {
public:
    explicit TextMeasure(double size)
    {
        _layout.setFont(nativeChartFont(size));
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        option.setWrapMode(QTextOption::NoWrap);
        _layout.setTextOption(option);
    }

    QSizeF measure(const QString& text)
    {
        _layout.clearLayout();
        _layout.setText(text);
        _layout.beginLayout();
        QTextLine line = _layout.createLine();
        QSizeF size;
        if (line.isValid()) {
            line.setLineWidth(1e7);
            size = QSizeF(line.naturalTextWidth(), line.height());
        }
        _layout.endLayout();
        return size;
    }

private:
    QTextLayout _layout;
};

// The sizes the axes' sample texts measured at, kept by each thread: every
// frame of a pan measures the same few dozen prices and times again, and
// shaping them is most of the frame's text work. Only sizes are kept, which
// hold nothing of the thread's font engines (a layout kept in thread storage
// would outlive them); each thread has its own for want of a lock.
using KeptTextSizes = QHash<std::pair<QString, double>, QSizeF>;

KeptTextSizes& keptTextSizes()
{
    thread_local KeptTextSizes texts;
    return texts;
}

} // namespace axis_metrics_detail

NativeChartAxisMetrics nativeChartAxisMetrics(const workspace::NativeChartAppearance& appearance,
                                              const QStringList& priceTexts, QSizeF size,
                                              const QStringList& timeTexts)
{
    const double w = size.width();
    const double h = size.height();
    if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0)) {
        throw workspace::ChartArgumentError(QStringLiteral("Finite chart dimensions and axis fraction required."));
    }
    const double textSize = appearance.real(workspace::NativeChartSetting::textSize);
    axis_metrics_detail::KeptTextSizes& measured = axis_metrics_detail::keptTextSizes();
    std::optional<axis_metrics_detail::TextMeasure> measure;
    double widestPrice = 0;
    double widestTime = 0;
    double lineHeight = 1.2 * textSize;
    const auto take = [&](const QString& text, double& widest) {
        const std::pair<QString, double> key{text, textSize};
        QSizeF measuredSize;
        if (const auto known = measured.constFind(key); known != measured.constEnd()) {
            measuredSize = *known;
        } else {
            if (!measure) {
                measure.emplace(textSize);
            }
            measuredSize = measure->measure(text);
            // A chart's labels change with its prices: all are measured
            // again soon after.
            if (measured.size() >= 1'024) {
                measured.clear();
            }
            measured.insert(key, measuredSize);
        }
        widest = std::max(widest, measuredSize.width());
        lineHeight = std::max(lineHeight, measuredSize.height());
    };
    for (qsizetype i = 0; i < std::min(priceTexts.size(), axis_metrics_detail::measuredTexts); ++i) {
        take(priceTexts[i], widestPrice);
    }
    for (qsizetype i = 0; i < std::min(timeTexts.size(), axis_metrics_detail::measuredTexts); ++i) {
        take(timeTexts[i], widestTime);
    }
    if (widestPrice == 0) {
        take(QStringLiteral("0.00"), widestPrice);
    }
    if (widestTime == 0) {
        take(QStringLiteral("00:00"), widestTime);
    }

    NativeChartAxisMetrics metrics;
    metrics.priceAxisWidth = std::min(std::max(0.0, std::min(0.45 * w, w - std::min(0.4 * w, 80.0))),
                                      std::max(78.0, widestPrice + 12));
    metrics.timeAxisHeight = std::min(std::max(0.0, h - std::min(0.4 * h, 48.0)), std::max(36.0, lineHeight + 12));
    const double plotWidth = std::max(w - metrics.priceAxisWidth, 1.0);
    const double plotHeight = std::max(h - metrics.timeAxisHeight, 1.0);
    metrics.labelHeight = lineHeight + 6;
    metrics.priceLabelWidth = std::max(metrics.priceAxisWidth - 12, 1.0);
    metrics.timeLabelWidth = widestTime;
    metrics.priceTicks = int(std::clamp(std::max(std::floor(plotHeight / (lineHeight + 8)), 1.0), 1.0, 13.0));
    metrics.timeTicks = int(std::clamp(std::max(std::floor(plotWidth / (widestTime + 16)), 1.0), 1.0, 11.0));
    return metrics;
}

} // namespace velk::ui
