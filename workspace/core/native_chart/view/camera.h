#pragma once

// The chart's view state: how many candle slots the plot shows, how far its
// right edge lies before the newest candle, whether it follows new candles,
// and an optional manual price range in place of auto-scaling. The chart view
// owns one per chart, drives it from wheel, drag, pinch and button input,
// and rebuilds its geometry on changed(). Nothing of it is stored: the scale
// mode, inversion and margins that survive come from the appearance.
//
// changed() is emitted synchronously, once for each call that changes the
// camera; calls given unusable numbers change nothing and emit nothing. The
// chart view's own view object derives from this class to add its fields.

#include "workspace/core/native_chart/view/price_transform.h"

#include <QObject>
#include <QString>

#include <optional>

namespace velk::workspace {

class NativeChartCamera : public QObject {
    Q_OBJECT
public:
    explicit NativeChartCamera(QObject* parent = nullptr);

    // Candle slots across the plot, 10 to 5,000; initially 100.
    double visibleBars() const { return _visibleBars; }
    // Slots between the plot's right edge and the end of the data, negative
    // for empty slots right of the newest candle; initially -18.
    double offset() const { return _offset; }
    // While true the chart view keeps the newest candle at the right edge
    // plus the margin and ignores offset(); initially true.
    bool follow() const { return _follow; }
    // The mode of transforms the camera builds itself; initially "regular".
    const QString& scaleMode() const { return _scaleMode; }
    bool inverted() const { return _inverted; }
    // The right margin in slots, and as a fraction of the visible slots when
    // the appearance counts it so. Written by the chart view without a
    // notification: they only steer later moves.
    std::optional<double> rightMarginBars() const { return _rightMarginBars; }
    std::optional<double> rightMarginFraction() const { return _rightMarginFraction; }
    void setRightMarginBars(std::optional<double> bars);
    void setRightMarginFraction(std::optional<double> fraction);
    // The manual price range, or none while auto-scaled, and the transform it
    // was made with, its domain set to the range.
    const std::optional<NativePriceRange>& prices() const { return _prices; }
    const std::optional<NativePriceTransform>& transform() const { return _transform; }

    // Sets the horizontal view for `candles` candles: the visible slots
    // clamped to 10..5,000, the follow flag, and the offset held so that at
    // most 35 % of the slots (or the right margin, when larger) stay empty
    // right of the newest candle and at least half a slot of data stays in
    // view. Ignored for a visible count or offset that is not finite or a
    // negative candle count.
    void update(qint64 candles, double visibleBars, double offset, bool follow = false);
    // Back to auto-scale, 100 slots at the newest end plus the right margin,
    // following.
    void fit(qint64 candles);
    // Zooms the time axis by `factor` (above 1 zooms in) around a fraction of
    // the plot width, keeping the candle under it in place; stops following.
    void zoomTime(qint64 candles, double factor, double anchor);
    // Scrolls by a pointer movement over a plot `width` pixels wide; a
    // rightward movement goes back into history. Stops following.
    void panTime(qint64 candles, double dx, double width);
    // Zooms the shown price range by `factor` around a fraction of the plot
    // height from the top, keeping the price under it in place. `transform`
    // is the one the gesture started on, if any.
    void zoomPrice(const NativePriceRange& shown, const std::optional<NativePriceTransform>& transform, double factor,
                   double anchor);
    // Moves the shown price range by a pointer movement over a plot `height`
    // pixels high; dragging down shows higher prices.
    void panPrice(const NativePriceRange& shown, const std::optional<NativePriceTransform>& transform, double dy,
                  double height);
    // Stores a manual price range with the transform it was made in, which
    // takes the camera's inversion and the range as its domain. Throws
    // ChartFormatError "Invalid transformed chart range." when the range's
    // transformed ends do not form one.
    void setPrices(const NativePriceRange& prices, const NativePriceTransform& transform);
    // Back to auto-scale.
    void resetPrice();
    // Stores one of the four modes and returns to auto-scale. Throws
    // ChartArgumentError "Invalid scale mode" for another text.
    void setScaleMode(const QString& mode);
    // Stores the flag and re-inverts the stored transform.
    void setInverted(bool inverted);

Q_SIGNALS:
    void changed();

private:
    // The transform a price gesture works in.
    NativePriceTransform gestureTransform(const NativePriceRange& shown,
                                          const std::optional<NativePriceTransform>& transform) const;
    // Stores a gesture's result when it is a usable range; otherwise nothing.
    void storeGesturePrices(double min, double max, const NativePriceTransform& transform);

    double _visibleBars = 100;
    double _offset = -18;
    bool _follow = true;
    QString _scaleMode = QStringLiteral("regular");
    bool _inverted = false;
    std::optional<double> _rightMarginBars;
    std::optional<double> _rightMarginFraction;
    std::optional<NativePriceRange> _prices;
    std::optional<NativePriceTransform> _transform;
};

} // namespace velk::workspace
