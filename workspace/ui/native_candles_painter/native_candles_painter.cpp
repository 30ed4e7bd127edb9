#include "workspace/ui/native_candles_painter/native_candles_painter.h"

#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/ui/native_chart_appearance_painter/native_chart_appearance_painter.h"
#include "workspace/ui/native_plot_painter/direct_image_pixels.h"
#include "workspace/ui/native_plot_painter/premultiplied_pixel.h"

#include <QLineF>
#include <QPainter>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

namespace velk::ui {

using workspace::NativeChartAppearance;
using workspace::NativeChartSetting;

namespace candles_painter_detail {

// Shapes of one kind grouped by colour, so that a frame sets each colour
// once. Candles never overlap one another, so drawing them by colour instead
// of bar by bar keeps what shows, as long as every wick comes before every
// body and every body before every border.
template <typename Shape>
class ByColour {
public:
    QList<Shape>& operator[](const QColor& colour)
    {
        const QRgb key = colour.rgba();
        for (Entry& entry : _entries) {
            if (entry.key == key) {
                return entry.shapes;
            }
        }
        _entries.append(Entry{key, colour, {}});
        return _entries.last().shapes;
    }

    template <typename Draw>
    void each(Draw&& draw) const
    {
        for (const Entry& entry : _entries) {
            draw(entry.colour, entry.shapes);
        }
    }

private:
    struct Entry {
        QRgb key;
        QColor colour;
        QList<Shape> shapes;
    };
    QList<Entry> _entries;
};

struct CandleColours {
    QColor bull;
    QColor bear;
    QColor bullWick;
    QColor bearWick;
    QColor bullBorder;
    QColor bearBorder;

    explicit CandleColours(const NativeChartAppearance& a)
        : bull(nativeChartColor(a.text(NativeChartSetting::bullColor)))
        , bear(nativeChartColor(a.text(NativeChartSetting::bearColor)))
        , bullWick(nativeChartColor(a.text(NativeChartSetting::bullWickColor)))
        , bearWick(nativeChartColor(a.text(NativeChartSetting::bearWickColor)))
        , bullBorder(nativeChartColor(a.text(NativeChartSetting::bullBorderColor)))
        , bearBorder(nativeChartColor(a.text(NativeChartSetting::bearBorderColor)))
    {
    }
};

// The raster engine's aliased stroke of the sides of a rectangle with a pen
// up to a pixel wide (its cosmetic stroker), side by side in device pixels.
// It walks each side in 26.6 fixed point from the pixel its start rounds to
// up to the one its end rounds to; a side starting on the last pixel of the
// side before starts a pixel on, one that would leave a gap at the corner
// starts a pixel early, and one that turns straight back on the side before
// (round a rectangle narrower than a pixel) is half a pixel longer there.
// Each side draws at least one pixel once started. Valid for the sides of a
// rectangle at least a pixel high that the engine does not cut at the
// image's edge.
class CandleOutline {
public:
    // Walks the side from (x1, y1) to (x2, y2), handing its pixels to `lay`
    // as one run (none to walk the closing side before the first).
    template <typename Lay>
    void side(double x1, double y1, double x2, double y2, Lay&& lay)
    {
        int from = int(x1 * 64.);
        int fromY = int(y1 * 64.);
        int to = int(x2 * 64.);
        int toY = int(y2 * 64.);
        const bool vertical = std::abs(to - from) < std::abs(toY - fromY);
        if (vertical) {
            std::swap(from, fromY);
            std::swap(to, toY);
        } else if (from == to) {
            return;
        }
        // Along the side: from .. to; across it: the fixed row or column.
        const bool swapped = from > to;
        if (swapped) {
            std::swap(from, to);
            std::swap(fromY, toY);
        }
        const int across = fromY >> 6;
        const int forward = vertical ? topToBottom : leftToRight;
        const int backward = vertical ? bottomToTop : rightToLeft;
        const int direction = swapped ? backward : forward;
        const int reversed = vertical ? (_lastDirection ^ verticalMask) : (_lastDirection ^ horizontalMask);
        bool capBegin = false;
        if (reversed == direction) {
            if (swapped) {
                to += 32;
            } else {
                from -= 32;
                capBegin = true;
            }
        }
        int first = (from + 32) >> 6;
        int end = (to + 32) >> 6;
        const int lastAlong = vertical ? _lastY : _lastX;
        if (capBegin && lastAlong == first + 1) {
            ++first;
        }
        if (first == end) {
            return;
        }
        // The side's first and last pixels as (along, across).
        int startAlong = swapped ? end - 1 : first;
        const int finishAlong = swapped ? first : end - 1;
        if (_lastX != noPixel) {
            const int startX = vertical ? across : startAlong;
            const int startY = vertical ? startAlong : across;
            if (startX == _lastX && startY == _lastY) {
                if (swapped) {
                    --end;
                } else {
                    ++first;
                }
            } else if (_lastDirection != direction
                       && ((_lastX != startX && _lastY != startY) || std::abs(_lastX - startX) > 1
                           || std::abs(_lastY - startY) > 1)) {
                if (swapped) {
                    ++end;
                } else {
                    --first;
                }
            }
        }
        _lastDirection = direction;
        _lastX = vertical ? across : finishAlong;
        _lastY = vertical ? finishAlong : across;
        if constexpr (!std::is_same_v<std::decay_t<Lay>, std::nullptr_t>) {
            const int count = std::max(end - first, 1);
            lay(vertical ? QRect(across, first, 1, count) : QRect(first, across, count, 1));
        }
    }

private:
    static constexpr int noPixel = std::numeric_limits<int>::min();
    static constexpr int topToBottom = 0x1;
    static constexpr int bottomToTop = 0x2;
    static constexpr int leftToRight = 0x4;
    static constexpr int rightToLeft = 0x8;
    static constexpr int verticalMask = 0x3;
    static constexpr int horizontalMask = 0xc;
    int _lastX = noPixel;
    int _lastY = noPixel;
    int _lastDirection = 0;
};

// Aliased fills written straight into the painter's image: thousands of
// candles under a pixel wide cost the raster engine a call, a clip and a span
// set-up for each wick and body, here their pixels. Each rectangle takes the
// pixels the engine's aliased fill gives it (every edge rounded to the
// nearest pixel border) in the engine's solid colour, blended as it blends.
class CandleFills {
public:
    static std::optional<CandleFills> onto(QPainter& painter)
    {
        if (painter.testRenderHint(QPainter::Antialiasing)) {
            return std::nullopt;
        }
        std::optional<DirectImagePixels> pixels = directImagePixels(painter);
        if (!pixels) {
            return std::nullopt;
        }
        pixelBaselineLanes();
        return CandleFills(*pixels);
    }

    void fill(const QRectF& rect, const QColor& colour)
    {
        // Edges beyond the clip are pulled in to a whole pixel outside it, so
        // that far-off prices round in int as the part inside does.
        const QRect& clip = _pixels.clip;
        const auto edge = [](double at, int low, int high) {
            return qRound(std::clamp(at, double(low) - 1, double(high) + 2));
        };
        const int left = edge(rect.left() + _pixels.dx, clip.left(), clip.right());
        const int right = edge(rect.right() + _pixels.dx, clip.left(), clip.right());
        const int top = edge(rect.top() + _pixels.dy, clip.top(), clip.bottom());
        const int bottom = edge(rect.bottom() + _pixels.dy, clip.top(), clip.bottom());
        fillSolidPixels(_pixels,
                        QRect(QPoint(std::min(left, right), std::min(top, bottom)),
                              QPoint(std::max(left, right) - 1, std::max(top, bottom) - 1)),
                        solidImagePixel(colour));
    }

    // The outline of `rect` in an opaque `colour` as the engine strokes it
    // with an aliased pen `width` wide (up to a pixel), or false where it
    // cannot be laid so: a see-through colour, a rectangle under a pixel
    // high, or one near the edge of the image or its clip (where the engine
    // may cut the sides before walking them).
    bool outline(const QRectF& rect, const QColor& colour, double width)
    {
        const QRgb pixel = solidImagePixel(colour);
        const QRectF at = rect.translated(_pixels.dx, _pixels.dy);
        if (qAlpha(pixel) != 255 || !(width > 0 && width <= 1) || !(at.height() >= 1) || !(at.width() >= 0)
            || !QRectF(_pixels.clip).adjusted(2, 2, -3, -3).contains(at)) {
            return false;
        }
        // A pen under a pixel wide lays each pixel at its width's share, in
        // 256ths, taken from full cover.
        const int opacity = int(256 * width);
        const QRgb covered = pixelTimes(pixel, uint32_t(255 * opacity) >> 8);
        CandleOutline stroke;
        const auto lay = [this, covered](const QRect& run) { fillSolidPixels(_pixels, run, covered); };
        stroke.side(at.left(), at.bottom(), at.left(), at.top(), nullptr);
        stroke.side(at.left(), at.top(), at.right(), at.top(), lay);
        stroke.side(at.right(), at.top(), at.right(), at.bottom(), lay);
        stroke.side(at.right(), at.bottom(), at.left(), at.bottom(), lay);
        stroke.side(at.left(), at.bottom(), at.left(), at.top(), lay);
        return true;
    }

private:
    explicit CandleFills(const DirectImagePixels& pixels)
        : _pixels(pixels)
    {
    }
    DirectImagePixels _pixels;
};

bool allFinite(const workspace::Bar& bar)
{
    return std::isfinite(bar.open()) && std::isfinite(bar.high()) && std::isfinite(bar.low()) &&
           std::isfinite(bar.close());
}

} // namespace candles_painter_detail

void paintNativeCandles(QPainter& painter, const workspace::BarList& bars, const NativeChartAppearance& appearance,
                        const NativeBarColors& barColors, qsizetype start, qsizetype end, double barWidth,
                        const std::function<double(double)>& xIndex, const std::function<double(double)>& y)
{
    if (!std::isfinite(barWidth) || barWidth <= 0) {
        return;
    }
    const bool showBodies = appearance.flag(NativeChartSetting::showBodies);
    const bool showWicks = appearance.flag(NativeChartSetting::showWicks);
    const bool showBorders = appearance.flag(NativeChartSetting::showBorders);
    if (!showBodies && !showWicks && !showBorders) {
        return;
    }
    const bool matchWicks = appearance.flag(NativeChartSetting::matchWicks);
    const bool byPreviousClose = appearance.flag(NativeChartSetting::colorByPreviousClose);
    const bool oneWick = appearance.version() == 1;
    const candles_painter_detail::CandleColours colours(appearance);
    const double halfBody = 0.3 * barWidth;

    candles_painter_detail::ByColour<QLineF> wicks;
    candles_painter_detail::ByColour<QRectF> bodies;
    candles_painter_detail::ByColour<QRectF> borders;
    const qsizetype last = std::min(end, bars.size());
    for (qsizetype i = std::max<qsizetype>(start, 0); i < last; ++i) {
        const workspace::Bar& bar = bars[i];
        if (!candles_painter_detail::allFinite(bar)) {
            continue;
        }
        double reference = bar.open();
        if (byPreviousClose && i >= 1 && std::isfinite(bars[i - 1].close())) {
            reference = bars[i - 1].close();
        }
        const bool rising = bar.close() >= reference;
        const auto override = barColors.constFind(i);
        const bool overridden = override != barColors.constEnd();
        const QColor body = overridden ? *override : rising ? colours.bull : colours.bear;

        const double x = xIndex(double(i));
        const double yOpen = y(bar.open());
        const double yClose = y(bar.close());
        const double top = std::min(yOpen, yClose);
        const double bottom = std::max(yOpen, yClose);
        if (!std::isfinite(x) || !std::isfinite(top) || !std::isfinite(bottom)) {
            continue;
        }
        const double bodyBottom = std::max(bottom, top + 1);

        if (showWicks) {
            const double yHigh = y(bar.high());
            const double yLow = y(bar.low());
            if (std::isfinite(yHigh) && std::isfinite(yLow)) {
                const QColor wick = matchWicks || overridden ? body : rising ? colours.bullWick : colours.bearWick;
                QList<QLineF>& lines = wicks[wick];
                if (oneWick) {
                    lines.append(QLineF(x, yHigh, x, yLow));
                } else {
                    // The two pieces outside the body, whichever way up the
                    // scale is.
                    const bool upright = yHigh <= yLow;
                    const double aboveFrom = upright ? yHigh : yLow;
                    const double belowTo = upright ? yLow : yHigh;
                    if (aboveFrom < top) {
                        lines.append(QLineF(x, aboveFrom, x, top));
                    }
                    if (belowTo > bodyBottom) {
                        lines.append(QLineF(x, bodyBottom, x, belowTo));
                    }
                }
            }
        }
        const QRectF rect(QPointF(x - halfBody, top), QPointF(x + halfBody, bodyBottom));
        if (showBodies) {
            bodies[body].append(rect);
        }
        if (showBorders) {
            borders[overridden ? body : rising ? colours.bullBorder : colours.bearBorder].append(rect);
        }
    }

    painter.save();
    painter.setBrush(Qt::NoBrush);
    std::optional<candles_painter_detail::CandleFills> direct = candles_painter_detail::CandleFills::onto(painter);
    const auto fill = [&painter, &direct](const QRectF& rect, const QColor& colour) {
        if (direct) {
            direct->fill(rect, colour);
        } else {
            painter.fillRect(rect, colour);
        }
    };
    // Wicks are vertical and 1 px wide: filled as thin rectangles, which the
    // raster engine fills faster than it strokes lines.
    wicks.each([&](const QColor& colour, const QList<QLineF>& lines) {
        for (const QLineF& line : lines) {
            fill(QRectF(QPointF(line.x1() - 0.5, line.y1()), QPointF(line.x2() + 0.5, line.y2())).normalized(), colour);
        }
    });
    painter.setPen(Qt::NoPen);
    bodies.each([&](const QColor& colour, const QList<QRectF>& rects) {
        for (const QRectF& rect : rects) {
            fill(rect, colour);
        }
    });
    painter.setBrush(Qt::NoBrush);
    constexpr double borderWidth = 0.8;
    borders.each([&](const QColor& colour, const QList<QRectF>& rects) {
        painter.setPen(QPen(colour, borderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        if (!direct) {
            painter.drawRects(rects.constData(), int(rects.size()));
            return;
        }
        // Every pixel of one colour's outlines takes the same blend each time
        // a side crosses it, so the outlines the engine strokes itself may
        // follow the others.
        QList<QRectF> rest;
        for (const QRectF& rect : rects) {
            if (!direct->outline(rect, colour, borderWidth)) {
                rest.append(rect);
            }
        }
        painter.drawRects(rest.constData(), int(rest.size()));
    });
    painter.restore();
}

} // namespace velk::ui
