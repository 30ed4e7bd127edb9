#pragma once

// Order zones of the maker's indicator: a price zone over a span of time with
// the estimated share of buyers. The chart paints each zone as a tinted box
// with a small label of buyers, sellers and the estimated delta, placing the
// label where it meets no label painted earlier in the frame; a tap on a zone
// opens the same figures in a bottom sheet.

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class QPainter;
class QWidget;

namespace velk::ui {

// One zone. Every zone counts as active: there is no inactive state.
class NativeOrderBlock {
public:
    // Throws workspace::ChartArgumentError "Finite ordered company zone and
    // proportions required" unless all five are finite, end > start,
    // top > bottom and 0 ≤ buyers ≤ 1.
    NativeOrderBlock(double start, double end, double bottom, double top, double buyers);

    double start() const { return _start; }
    double end() const { return _end; }
    double bottom() const { return _bottom; }
    double top() const { return _top; }
    // The estimated share of buyers; sellers are 1 − buyers.
    double buyers() const { return _buyers; }

    friend bool operator==(const NativeOrderBlock&, const NativeOrderBlock&) = default;

private:
    double _start;
    double _end;
    double _bottom;
    double _top;
    double _buyers;
};

// The figures a zone shows: buyers and sellers in whole percent (buyers × 100
// rounded half away from zero) and the delta 2 × buyers − 100.
struct NativeOrderBlockFigures {
    explicit NativeOrderBlockFigures(const NativeOrderBlock& zone);

    int buyers;
    int sellers;
    int delta;

    // "+66%" or "−38%" (U+2212 below zero).
    QString deltaText() const;
};

// The zone's colours on a dark or light chart (or sheet).
QColor nativeOrderBlockBuyersColor(bool dark);
QColor nativeOrderBlockSellersColor(bool dark);
// The buyers colour when buyers ≥ 0.5, else the sellers colour.
QColor nativeOrderBlockMainColor(const NativeOrderBlock& zone, bool dark);

// Where one zone goes in one frame.
struct NativeOrderBlockLayout {
    // The box widened vertically to at least 46 pixels about its centre,
    // clipped to the plot.
    QRectF band;
    // Where the label goes; none when the zone gets no label.
    std::optional<QRectF> label;

    // A label narrower than 220 pixels.
    bool compact() const { return label && label->width() < 220; }
    // A label narrower than 164 pixels.
    bool abbreviated() const { return label && label->width() < 164; }
    int fontSize() const { return compact() ? 10 : 11; }

    // Places the zone's box (pixels, either corner order) in the plot. The
    // label is 40 high and at most 250 wide, 6 pixels inside the visible part
    // of the box; it tries the visible part's centre, then its left and its
    // right, and takes the first place that keeps clear of every occupied
    // rectangle by more than 6 pixels. No label for a box outside the plot,
    // a visible part narrower than 104 or a plot lower than 42.
    static NativeOrderBlockLayout project(const QRectF& box, const QRectF& plot, const QList<QRectF>& occupied);
};

// The three label lines of a layout: "Buyers 83%" / "B 83%", "Sellers 17%" /
// "S 17%" and "EST. Δ +66%" / "≈Δ +66%".
struct NativeOrderBlockTexts {
    NativeOrderBlockTexts(const NativeOrderBlock& zone, const NativeOrderBlockLayout& layout);

    QString buyers;
    QString sellers;
    QString delta;
};

// Paints one zone in plot coordinates: the band, the box and its border (broken
// around the label), and, when labels are shown and the layout gives one, the
// label with its two share bars. `occupied` is the frame's list of label
// rectangles, shared by every zone painted in the frame; the zone's label is
// appended to it. Nothing is painted for a box outside the plot.
void paintNativeOrderBlock(QPainter& painter, const NativeOrderBlock& zone, const QRectF& plot, bool dark,
                           QList<QRectF>& occupied, bool showLabels, const std::function<double(double)>& timeToX,
                           const std::function<double(double)>& priceToY);

// The details sheet of a zone over the window of `context`: opened at once and
// returned (the caller may close it); it deletes itself when it closes.
QWidget* openNativeOrderBlockDetails(QWidget* context, const NativeOrderBlock& zone);

// Opens the details sheet and completes when it has closed.
QCoro::Task<> showNativeOrderBlockDetails(QWidget* context, NativeOrderBlock zone);

} // namespace velk::ui
