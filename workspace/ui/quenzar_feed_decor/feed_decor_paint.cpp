/*
 * Draws the animated and still frames around an avatar, in a 100 × 100 design square that
 * decorFrameStages scales to the real size. One time value drives the motion: the helpers turn it
 * into a phase from 0 to 1, ease it and spread it per element, and the effect painters turn the
 * result into angles, scales and opacities. Without a time each effect takes a fixed rest pose.
 * Each effect splits its drawing into stages, so that paintKept can paint the still parts once
 * into images and redraw only the moving ones per tick. The kept images stay valid only for the
 * same effect, colours, size and scale.
 */
#include "workspace/ui/quenzar_feed_decor/feed_decor_paint.h"

#include <QLinearGradient>
#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

namespace velk::ui {

namespace {

constexpr double decorTurn = 2 * std::numbers::pi;
const QPointF decorCentre(50, 50);

// y of the cubic Bézier through (0,0), (x1,y1), (x2,y2), (1,1) at the
// point whose x is `x`.
double decorBezier(double x1, double y1, double x2, double y2, double x)
{
    // Written as a negated test so that NaN also ends here with 0 and never enters the solver.
    if (!(x > 0))
        return 0;
    if (x >= 1)
        return 1;
    // One coordinate of the curve at parameter s; the end points 0 and 1 are built in, so only the
    // two control values are passed.
    const auto at = [](double a, double b, double s) {
        const double r = 1 - s;
        return 3 * r * r * s * a + 3 * r * s * s * b + s * s * s;
    };
    const auto slope = [](double a, double b, double s) {
        const double r = 1 - s;
        return 3 * r * r * a + 6 * r * s * (b - a) + 3 * s * s * (1 - b);
    };
    // Newton's method solves for the parameter s whose x matches; y is then read at that s. The
    // clamp keeps a wild step inside the curve.
    double s = x;
    for (int i = 0; i < 8; ++i) {
        const double error = at(x1, x2, s) - x;
        if (std::abs(error) < 1e-12)
            return at(y1, y2, s);
        // With x1 = 0, as in decorEaseOut, the slope shrinks to nothing near s = 0, and dividing
        // by it would throw the step far off.
        const double d = slope(x1, x2, s);
        if (std::abs(d) < 1e-9)
            break;
        s = std::clamp(s - error / d, 0.0, 1.0);
    }
    // Bisection where Newton's steps do not settle.
    double low = 0;
    double high = 1;
    s = x;
    // x grows with s for the control points used here, so halving the interval closes in on the
    // answer; 60 rounds exhaust the precision of a double.
    for (int i = 0; i < 60; ++i) {
        const double value = at(x1, x2, s);
        if (std::abs(value - x) < 1e-12)
            break;
        (value < x ? low : high) = s;
        s = (low + high) / 2;
    }
    return at(y1, y2, s);
}

// Folds a phase into a rise and fall: 0.25 gives 0.5, 0.5 gives 1, 0.75 gives 0.5. It ends where
// it starts, so a wrapping phase causes no jump.
double decorTriangle(double p)
{
    return p < 0.5 ? 2 * p : 2 * (1 - p);
}

void decorCircle(QPainter& painter, const QPen& pen, qreal radius)
{
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(decorCentre, radius, radius);
}

void decorFillCircle(QPainter& painter, const QColor& colour, QPointF centre, qreal radius)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(centre, radius, radius);
}

// Rotation by `degrees` (clockwise on screen) about the design centre.
void decorTurnAbout(QPainter& painter, double degrees)
{
    // Changes the painter's transform for good, so callers wrap it in save() and restore(), or the
    // next element would inherit the turn.
    painter.translate(decorCentre);
    painter.rotate(degrees);
    painter.translate(-decorCentre);
}

// An arc on a circle around the centre from `start` sweeping `sweep`
// (radians, clockwise on screen), as a path piece; Qt counts degrees
// counter-clockwise, so both are negated.
void decorArc(QPainterPath& path, qreal radius, qreal start, qreal sweep)
{
    const QRectF box(50 - radius, 50 - radius, 2 * radius, 2 * radius);
    // arcMoveTo starts a new subpath, so several arcs can share one path without lines joining
    // them.
    path.arcMoveTo(box, -qRadiansToDegrees(start));
    path.arcTo(box, -qRadiansToDegrees(start), -qRadiansToDegrees(sweep));
}

// A frame's parts by when they are drawn: the still parts under the moving
// ones, the moving ones, still parts over those and moving parts on top.
// A moving frame is drawn from its still parts painted once.
enum : unsigned {
    // Bits, so that a call can ask for several stages at once; decorFrameAll is 1 + 2 + 4 + 8.
    // Within each effect painter the drawing order must follow this order.
    decorFrameUnder = 1,
    decorFrameMiddle = 2,
    decorFrameOver = 4,
    decorFrameTop = 8,
    decorFrameAll = 15,
};

// A flame with its base from -a to a at y = 3 and its tip at (-0.4a, -h). The base stays at y = 3
// whatever the height, so smaller tongues nest inside larger ones on one line.
QPainterPath decorTongue(double a, double h)
{
    QPainterPath path;
    path.moveTo(-a, 3);
    path.cubicTo(-1.2 * a, -0.34 * h, -0.2 * a, -0.5 * h, -0.4 * a, -h);
    path.cubicTo(0.5 * a, -0.72 * h, 1.25 * a, -0.3 * h, a, 3);
    path.closeSubpath();
    return path;
}

void paintScope(QPainter& painter, const FeedDecorColours& c, std::optional<double> t, unsigned stages)
{
    if (stages & decorFrameUnder) {
        decorCircle(painter, decorStroke(c[0], 1.9), 37);
        // The length is the circumference at radius 44.5, so the pattern is in design units. The
        // 5.5 unit repeat fits 50 times (275); the remaining 4.6 take a dash of 1.5 and a gap cut
        // to 3.1.
        decorDashes(painter, {1.5, 4.0}, decorStroke(c[1], 0.9, 0.6), 44.5, 279.6017461694916, 0);
        QPen ticks = decorStroke(c[0], 2.4);
        ticks.setCapStyle(Qt::RoundCap);
        painter.setPen(ticks);
        painter.drawLine(QPointF(50, 2.5), QPointF(50, 12.5));
        painter.drawLine(QPointF(50, 87.5), QPointF(50, 97.5));
        painter.drawLine(QPointF(2.5, 50), QPointF(12.5, 50));
        painter.drawLine(QPointF(87.5, 50), QPointF(97.5, 50));
    }
    if (!(stages & decorFrameMiddle))
        return;
    painter.save();
    // One clockwise turn per 5 units of clock time: at t = 1.25 the phase is 0.25 and the sweep
    // stands at 90 degrees. Without a time it starts at the top.
    if (t)
        decorTurnAbout(painter, 360 * decorPhase(5.0, *t));
    painter.setPen(Qt::NoPen);
    painter.setBrush(decorAlpha(c[0], 0.5));
    painter.drawPath(decorSweep());
    // Drawn inside the same rotation, so the dot stays on the sweep's trailing edge, midway across
    // the band between radius 37 and 44.5.
    decorFillCircle(painter, c[2], QPointF(50, 9.2), 1.7);
    painter.restore();
}

void paintTicker(QPainter& painter, const FeedDecorColours& c, std::optional<double> t, unsigned stages)
{
    if (stages & decorFrameUnder)
        decorCircle(painter, decorStroke(c[1], 6.4, 0.22), 38);
    if (!(stages & decorFrameMiddle))
        return;
    // The pattern adds up to 60 and so fits the 240 unit turn exactly 4 times, leaving no seam as
    // it rotates. The thin outer dashes repeat every 12, 20 times a turn, and run the other way.
    decorDashes(painter, {14, 6, 4, 6, 22, 8}, decorStroke(c[0], 4.2), 38, 240, t ? decorTurn * decorPhase(9.0, *t) : 0);
    decorDashes(painter, {2, 10}, decorStroke(c[2], 1.1), 43.6, 240, t ? -decorTurn * decorPhase(16.0, *t) : 0);
}

void paintBolt(QPainter& painter, const FeedDecorColours& c, std::optional<double> t, unsigned stages)
{
    if (stages & decorFrameUnder)
        decorCircle(painter, decorStroke(c[0], 3, 0.8), 36.5);
    if (!(stages & decorFrameMiddle))
        return;
    // The bolts are open zigzags; a brush left set would fill the area between their ends.
    painter.setBrush(Qt::NoBrush);
    for (int k = 0; k < 3; ++k) {
        const double b = decorBoltBrightness(k, t);
        if (b == 0)
            continue;
        // The wide stroke goes first and the narrow one over it, leaving the second colour as a
        // bright core.
        painter.setPen(decorStroke(c[0], 3.4, b));
        painter.drawPath(decorBolts()[std::size_t(k)]);
        painter.setPen(decorStroke(c[2], 1.3, b));
        painter.drawPath(decorBolts()[std::size_t(k)]);
    }
}

void paintPulse(QPainter& painter, const FeedDecorColours& c, std::optional<double> t, unsigned stages)
{
    if (stages & decorFrameMiddle) {
        // Two rings half a period apart: at t = 1.2 one is halfway through its life while the
        // other starts anew. Each grows from radius 36.5 to 48.91 as its opacity falls from 0.9 to
        // 0, so its restart is not seen as a jump.
        for (const double offset : {0.0, 1.2}) {
            const double e = t ? decorEaseOut(std::fmod((*t + offset) / 2.4, 1.0)) : 0.0;
            const double alpha = t ? 0.9 * (1 - e) : 1.0;
            const double k = 1 + 0.34 * e;
            decorCircle(painter, decorStroke(c[1], 2 * k, alpha), 36.5 * k);
        }
    }
    if (stages & decorFrameOver)
        decorRing(painter, c, 3.4);
    if (!(stages & decorFrameTop))
        return;
    painter.save();
    if (t) {
        const double p = decorPhase(2.4, *t);
        // The arrow rests until 0.55 of the period, lifts until 0.70 and settles back by the end,
        // so the phase wraps with the lift at 0.
        const double lift = p < 0.55 ? 0 : p < 0.70 ? decorEase((p - 0.55) / 0.15) : 1 - decorEase((p - 0.70) / 0.30);
        // Scales about the arrow's tail at (76, 24), which itself moves up to 1.5 right and up;
        // without the translation back, the scaling would be about the design origin.
        painter.translate(76 + 1.5 * lift, 24 - 1.5 * lift);
        painter.scale(1 + 0.25 * lift, 1 + 0.25 * lift);
        painter.translate(-76, -24);
    }
    QPainterPath arrow;
    arrow.moveTo(76, 24);
    arrow.lineTo(85, 15);
    arrow.moveTo(78, 15);
    arrow.lineTo(85, 15);
    arrow.lineTo(85, 22);
    QPen pen = decorStroke(c[2], 2.4);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(arrow);
    painter.restore();
}

void paintCandles(QPainter& painter, const FeedDecorColours& c, std::optional<double> t, unsigned stages)
{
    if (stages & decorFrameUnder)
        decorCircle(painter, decorStroke(c[2], 1.2, 0.45), 36);
    if (!(stages & decorFrameMiddle))
        return;
    painter.save();
    if (t)
        decorTurnAbout(painter, 360 * decorPhase(38.0, *t));
    for (int i = 0; i < 18; ++i) {
        // As 5 and 3 share no factor, this holds for i = 0, 3, 6 and so on: every third candle
        // takes the second colour.
        const QColor& colour = (5 * i) % 3 == 0 ? c[1] : c[0];
        // Heights run from 4 to 9 in a fixed scatter: i = 1 gives 5, i = 5 gives 9.
        const double e = 4 + (7 * i) % 6;
        const double k = t ? 1 - 0.5 * decorTwinkle(i, *t, 0.9, 1.3) : 1.0;
        painter.save();
        decorTurnAbout(painter, 20.0 * i);
        painter.setPen(decorStroke(colour, 0.8));
        painter.drawLine(QPointF(50, 12.5 - e), QPointF(50, 15.5));
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        // Only the top edge moves, since the bottom is fixed at 14: a body of 9 reaches up to 5 at
        // full height and to 9.5 at half. The thin line keeps its full length.
        painter.drawRoundedRect(QRectF(QPointF(48.3, 14 - e * k), QPointF(51.7, 14)), 0.7, 0.7);
        painter.restore();
    }
    painter.restore();
}

void paintFrost(QPainter& painter, const FeedDecorColours& c, std::optional<double> t, unsigned stages)
{
    if (stages & decorFrameUnder)
        decorCircle(painter, decorStroke(c[1], 7, 0.2), 39.5);
    if (stages & decorFrameMiddle) {
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 16; ++i) {
            const double d = t ? 0.5 + 0.5 * decorTwinkle(i, *t, 2.2, 1.6) : 1.0;
            painter.save();
            decorTurnAbout(painter, 22.5 * i);
            QPainterPath crystal;
            // Long and short crystals alternate: even ones reach to 2.5 from the top edge, odd
            // ones to 8.
            crystal.moveTo(50, i % 2 == 0 ? 2.5 : 8);
            crystal.lineTo(52.6, 15);
            crystal.lineTo(50, 18);
            crystal.lineTo(47.4, 15);
            crystal.closeSubpath();
            painter.fillPath(crystal, decorAlpha(i % 2 == 0 ? c[0] : c[1], d));
            painter.restore();
        }
    }
    if (stages & decorFrameOver)
        decorRing(painter, c, 3.4);
    if (!(stages & decorFrameTop))
        return;
    constexpr qreal flakeX[4] = {20, 39, 62, 80};
    for (int j = 0; j < 4; ++j) {
        double g = 0;
        double f = 1;
        if (t) {
            const double m = decorCycle(j, *t, 2.6, 1.8);
            g = -3 + 12 * m;
            // A flake falls 12 units per cycle, fading in over the first quarter and out over the
            // rest. It is invisible at both ends, which hides its return to the top.
            f = m < 0.25 ? 0.9 * m / 0.25 : 0.9 * (1 - (m - 0.25) / 0.75);
        }
        decorFillCircle(painter, decorAlpha(c[1], f), QPointF(flakeX[j], (j % 2 == 0 ? 6 : 12) + g), 1);
    }
}

void paintShimmer(QPainter& painter, const FeedDecorColours& c, std::optional<double> t, unsigned stages)
{
    if (stages & decorFrameUnder) {
        decorRing(painter, c, 5.4, 37);
        decorCircle(painter, decorStroke(c[0], 0.9), 40.2);
    }
    if (!(stages & decorFrameMiddle))
        return;
    const double g = t ? decorTurn * decorPhase(3.2, *t) : 0.0;
    QPainterPath glints;
    // Two glints opposite each other, each 32.4 degrees long before its round caps; the angle g
    // starts at the right-hand side and grows clockwise.
    decorArc(glints, 37, g, 0.5654866776461628);
    decorArc(glints, 37, g + std::numbers::pi, 0.5654866776461628);
    QPen glint = decorStroke(c[2], 5.4);
    glint.setCapStyle(Qt::RoundCap);
    painter.setPen(glint);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(glints);
    constexpr qreal sparkleAngles[4] = {35, 125, 215, 305};
    for (int k = 0; k < 4; ++k) {
        double alpha = 1;
        double scale = 1;
        if (t) {
            const double w = decorTwinkle(k, *t, 1.4, 1.2);
            alpha = 0.25 + 0.75 * w;
            scale = 0.3 + 0.7 * w;
        }
        painter.save();
        decorTurnAbout(painter, sparkleAngles[k]);
        // The sparkle is drawn around the origin, so moving there before scaling makes it shrink
        // about its own centre rather than drift.
        painter.translate(50, 5.5);
        painter.scale(scale, scale);
        painter.fillPath(decorSparkle(), decorAlpha(c[2], alpha));
        painter.restore();
    }
}

void paintFlame(QPainter& painter, const FeedDecorColours& c, std::optional<double> t, unsigned stages)
{
    if (stages & decorFrameUnder)
        decorCircle(painter, decorStroke(c[0], 9, 0.2), 38.5);
    if (!(stages & decorFrameMiddle))
        return;
    painter.setPen(Qt::NoPen);
    const QBrush fills[3] = {QBrush(c[0]), QBrush(c[1]), QBrush(c[2])};
    for (int j = 0; j < 18; ++j) {
        const FeedFlameTongue tongue = decorFlameTongue(j);
        painter.save();
        decorTurnAbout(painter, 20.0 * j);
        painter.translate(50, 18.5);
        painter.rotate(tongue.lean);
        // Mirrors odd tongues so that neighbours do not curl the same way.
        if (j % 2 == 1)
            painter.scale(-1, 1);
        if (t) {
            const double m = decorCycle(j, *t, 0.55, 0.7);
            // Shifting by 3 puts the tongue's base line at the origin, so the scaling stretches
            // the flame from a fixed base.
            painter.translate(0, 3);
            // Width and height move against each other: at m = 0.35 the tongue is 0.88 wide and
            // 1.2 tall. Both start and end at 1, so the cycle closes smoothly.
            painter.scale(decorKeys(1.0, 0.88, 1.1, 1.0, m), decorKeys(1.0, 1.2, 0.84, 1.0, m));
            painter.translate(0, -3);
        }
        const double v = tongue.halfWidth;
        const double h = tongue.height;
        painter.fillPath(decorTongue(v, h), fills[0]);
        painter.fillPath(decorTongue(0.62 * v, 0.68 * h), fills[1]);
        painter.fillPath(decorTongue(0.3 * v, 0.4 * h), fills[2]);
        painter.restore();
    }
    constexpr qreal emberX[4] = {34, 45, 56, 66};
    for (int k = 0; k < 4; ++k) {
        double rise = 0;
        double alpha = 1;
        if (t) {
            const double m = decorCycle(k, *t, 1.3, 1.1);
            rise = 4 - 13 * decorEaseOut(m);
            // The ember climbs from 4 below its rest place to 9 above it. Its opacity is 0 at both
            // ends of the cycle, so the drop back to the start does not show.
            alpha = m < 0.2 ? decorEaseOut(m / 0.2) : 1 - decorEaseOut((m - 0.2) / 0.8);
        }
        decorFillCircle(painter, decorAlpha(c[1], alpha),
                        QPointF(emberX[k], (k % 2 == 0 ? 7 : 11) + rise), k % 2 == 0 ? 0.9 : 1.3);
    }
}

// The stages of a frame effect in the order they are drawn, each to draw
// the `stages` named of it.
void decorFrameStages(QPainter& painter, const QSizeF& size, const QString& effect, const FeedDecorColours& colours,
                      std::optional<double> t, unsigned stages)
{
    painter.save();
    try {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size.width() / 100, size.height() / 100);
        // Names must match exactly. Others get a plain ring, drawn in the under stage alone so
        // that it is painted once when the stages are drawn separately.
        if (effect == QLatin1String("scope"))
            paintScope(painter, colours, t, stages);
        else if (effect == QLatin1String("ticker"))
            paintTicker(painter, colours, t, stages);
        else if (effect == QLatin1String("bolt"))
            paintBolt(painter, colours, t, stages);
        else if (effect == QLatin1String("pulse"))
            paintPulse(painter, colours, t, stages);
        else if (effect == QLatin1String("candles"))
            paintCandles(painter, colours, t, stages);
        else if (effect == QLatin1String("frost"))
            paintFrost(painter, colours, t, stages);
        else if (effect == QLatin1String("shimmer"))
            paintShimmer(painter, colours, t, stages);
        else if (effect == QLatin1String("flame"))
            paintFlame(painter, colours, t, stages);
        else if (stages & decorFrameUnder)
            decorRing(painter, colours, 3.6);
    } catch (const std::exception&) {
        // A frame that failed to draw is left out for this paint.
    }
    painter.restore();
}

// Whether the effect has still parts drawn over its moving ones.
bool decorFrameHasOver(const QString& effect)
{
    // Must name each effect that draws in decorFrameOver: paintKept skips that stage for the
    // others, so a missing name would lose the part while the frame moves yet show it at rest.
    return effect == QLatin1String("pulse") || effect == QLatin1String("frost");
}

} // namespace

FeedDecorColours decorColours(const workspace::FeedLook& look)
{
    // fromRgba keeps the alpha of the packed colour, which the QColor constructor for packed
    // values would drop.
    return {QColor::fromRgba(look.colours[0]), QColor::fromRgba(look.colours[1]), QColor::fromRgba(look.colours[2])};
}

// Replaces the colour's own alpha rather than multiplying it.
QColor decorAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return colour;
}

// The position within the period, at least 0 and below 1. Negative times wrap too: t = -1 with
// period 5 gives -0.2, then 0.8. A period that is not positive or a time that is not finite gives
// 0.
double decorPhase(double period, double t)
{
    if (!(period > 0) || !std::isfinite(t))
        return 0;
    const double p = std::fmod(t / period, 1.0);
    const double wrapped = p < 0 ? p + 1 : p;
    // Adding 1 to a tiny negative remainder can round to exactly 1, which would break the upper
    // bound.
    return wrapped >= 1 ? 0 : wrapped;
}

double decorEase(double x)
{
    // NaN is replaced first because clamp would let it through.
    return decorBezier(0.42, 0.0, 0.58, 1.0, std::clamp(std::isnan(x) ? 0.0 : x, 0.0, 1.0));
}

double decorEaseOut(double x)
{
    return decorBezier(0.0, 0.0, 0.58, 1.0, std::clamp(std::isnan(x) ? 0.0 : x, 0.0, 1.0));
}

// One eased rise and fall per period: with period 4, t = 1 gives phase 0.25, triangle 0.5 and, by
// the curve's symmetry, 0.5.
double decorBreath(std::optional<double> t, double period)
{
    if (!t)
        return 0;
    return decorEase(decorTriangle(decorPhase(period, *t)));
}

// Eases through four values at 0, 0.35, 0.7 and 1. For 1.0, 0.88, 1.1, 1.0 at x = 0.525, the
// second span is half done, giving 0.88 + 0.22 × 0.5 = 0.99. NaN ends on the last value.
double decorKeys(double v0, double v1, double v2, double v3, double x)
{
    const double values[4] = {v0, v1, v2, v3};
    constexpr double stops[4] = {0.0, 0.35, 0.7, 1.0};
    if (std::isnan(x) || x > 1)
        return v3;
    if (x < 0)
        return v0;
    for (int k = 1; k < 4; ++k) {
        if (x <= stops[k]) {
            const double span = stops[k] - stops[k - 1];
            const double blend = span > 0 ? decorEase((x - stops[k - 1]) / span) : 1;
            return values[k - 1] + (values[k] - values[k - 1]) * blend;
        }
    }
    return v3;
}

QPen decorStroke(QColor colour, qreal width, qreal opacity)
{
    // An opacity of 1 leaves the colour's own alpha alone; another value replaces it.
    if (opacity != 1)
        colour.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    QPen pen(colour, width);
    // Flat caps keep dashes at their exact length; callers that want round ends change their own
    // pen.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

double decorSpreadOffset(int i)
{
    // A fixed scatter from 0 to 1.6 by index: 0, 0.2, 0.4 for the first three. Being computed and
    // not random, it is the same on each paint, so elements do not jump between ticks.
    return ((53 * i) % 17) / 10.0;
}

double decorSpreadPeriod(int i, double base, double span)
{
    // Periods range from base to base + 0.9 × span; index 1 with 0.9 and 1.3 gives 0.9 + 1.3 × 0.7
    // = 1.81.
    return base + span * ((37 * i) % 10) / 10.0;
}

double decorCycle(int i, double t, double base, double span)
{
    // Index 1 at t = 0 with 0.55 and 0.7 has period 1.04 and offset 0.2, so it starts about 0.19
    // into its cycle.
    return decorPhase(decorSpreadPeriod(i, base, span), t + decorSpreadOffset(i));
}

double decorTwinkle(int i, double t, double base, double span)
{
    return decorEase(decorTriangle(decorCycle(i, t, base, span)));
}

void decorRing(QPainter& painter, const FeedDecorColours& colours, qreal width, qreal radius)
{
    // The gradient runs from the top left to the bottom right of the square around the ring's
    // centre line, in design coordinates.
    QLinearGradient shader(QPointF(50 - radius, 50 - radius), QPointF(50 + radius, 50 + radius));
    shader.setColorAt(0, colours[0]);
    shader.setColorAt(1, colours[1]);
    QPen pen(QBrush(shader), width);
    pen.setCapStyle(Qt::FlatCap);
    decorCircle(painter, pen, radius);
}

// Even entries of the pattern are dashes and odd ones gaps. `length` is how many pattern units
// make a full turn, whatever the radius: a dash of 14 in 240 covers 21 degrees. `start` is in
// radians.
void decorDashes(QPainter& painter, const std::vector<qreal>& pattern, const QPen& pen, qreal radius, qreal length,
                 qreal start)
{
    if (pattern.empty() || !(length > 0) || !(radius > 0))
        return;
    QPainterPath path;
    qreal s = 0;
    // The small tolerance stops rounding in the running sum from adding a sliver of a dash at the
    // end.
    for (std::size_t i = 0; s < length - 0.001; ++i) {
        const qreal step = std::min(pattern[i % pattern.size()], length - s);
        // A zero or negative entry would never bring s to the end, so it stops the loop.
        if (!(step > 0))
            break;
        // The index counts on across repeats, so a pattern needs an even number of entries or
        // dashes and gaps would swap each time round.
        if (i % 2 == 0)
            decorArc(path, radius, start + decorTurn * s / length, decorTurn * step / length);
        s += step;
    }
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

const QPainterPath& decorSweep()
{
    // Built on first use and shared afterwards, so callers get a reference they must not outlive
    // or change.
    static const QPainterPath sweep = [] {
        QPainterPath path;
        path.moveTo(50, 5.5);
        // Clockwise along radius 44.5 from the top, in to radius 37 at 45 degrees, then back
        // anticlockwise to the top.
        path.arcTo(QRectF(5.5, 5.5, 89, 89), 90, -45);
        path.lineTo(76.2, 23.8);
        path.arcTo(QRectF(13, 13, 74, 74), 45, 45);
        path.closeSubpath();
        return path;
    }();
    return sweep;
}

const std::array<QPainterPath, 3>& decorBolts()
{
    static const std::array<QPainterPath, 3> bolts = [] {
        std::array<QPainterPath, 3> paths;
        constexpr double starts[3] = {-34, 86, 206};
        for (std::size_t b = 0; b < 3; ++b) {
            for (int i = 0; i <= 10; ++i) {
                // Ten steps of 9 degrees make each bolt span 90, and the starts lie 120 apart,
                // leaving gaps of 30. Subtracting 90 measures the angles from the top.
                const double angle = qDegreesToRadians(9.0 * i + starts[b] - 90);
                // Odd points lie on the outer radius; even ones vary between 38.5, 40.5 and 39.5,
                // which makes the zigzag uneven.
                const double radius = i % 2 == 1 ? 44.5 : 38.5 + (7 * i) % 3;
                const QPointF point(50 + radius * std::cos(angle), 50 + radius * std::sin(angle));
                if (i == 0)
                    paths[b].moveTo(point);
                else
                    paths[b].lineTo(point);
            }
        }
        return paths;
    }();
    return bolts;
}

const QPainterPath& decorSparkle()
{
    static const QPainterPath sparkle = [] {
        QPainterPath path;
        path.moveTo(0, -3.4);
        path.lineTo(0.9, -0.9);
        path.lineTo(3.4, 0);
        path.lineTo(0.9, 0.9);
        path.lineTo(0, 3.4);
        path.lineTo(-0.9, 0.9);
        path.lineTo(-3.4, 0);
        path.lineTo(-0.9, -0.9);
        path.closeSubpath();
        return path;
    }();
    return sparkle;
}

double decorBoltBrightness(int k, std::optional<double> t)
{
    if (!t)
        return 1;
    // Each bolt runs a third of a period apart from the next: at t = 0 the phases are 0, 0.33 and
    // 0.67, so the first two are lit and the third is dark.
    const double m = decorPhase(1.5, *t + 0.5 * k);
    if (m < 0.10)
        return 1;
    if (m < 0.16)
        return 0.25;
    if (m < 0.46)
        return 1;
    if (m < 0.52)
        return 0.9;
    // Exactly 0, which paintBolt tests for to skip the drawing.
    return 0;
}

FeedFlameTongue decorFlameTongue(int j)
{
    const double a = 20.0 * j;
    // The signed angle from the top, positive on the right, so both sides can lean back towards
    // upright.
    const double sigma = a <= 180 ? a : a - 360;
    const double d = std::max(0.0, std::cos(qDegreesToRadians(sigma)));
    // Turns a tongue towards vertical by 0.7 of its angle, at most 76 degrees. For j = 4 the angle
    // is 80 and the lean -56, leaving it 24 degrees off upright.
    const double lean = sigma == 0 ? 0 : -(sigma > 0 ? 1 : -1) * std::min(0.7 * std::abs(sigma), 76.0);
    // Tongues are widest and tallest at the top: j = 0 gives half width 6.2 and height 20, while j
    // = 9 at the bottom gives 4.4 and 12.
    return {4.4 + 1.8 * d, 9 + 11 * d * d + (7 * j) % 4, lean};
}

FeedFramePainter::FeedFramePainter(QString effect, FeedDecorColours colours, workspace::FeedClock* clock)
    : _effect(std::move(effect)), _colours(colours), _clock(clock)
{
}

void FeedFramePainter::paint(QPainter& painter, const QSizeF& size, FeedFrameKept& kept) const
{
    if (!(size.width() > 0) || !(size.height() > 0))
        return;
    std::optional<double> t;
    if (_clock) {
        // Reported on each paint with a clock, because the area's clock rests once no decoration
        // has painted for a while. A layer without size returns before this.
        _clock->seen();
        t = _clock->value();
    }
    paintKept(painter, size, _effect, _colours, t, kept);
}

bool FeedFramePainter::shouldRepaint(const FeedFramePainter& previous) const
{
    // Compares the clock object, not its time; ticks reach the widget through FeedFrameLayer's own
    // connection.
    return _effect != previous._effect || _clock != previous._clock || _colours != previous._colours;
}

void FeedFramePainter::paintAt(QPainter& painter, const QSizeF& size, const QString& effect,
                               const FeedDecorColours& colours, std::optional<double> t)
{
    if (!(size.width() > 0) || !(size.height() > 0))
        return;
    if (t && !std::isfinite(*t))
        t.reset();
    // Draws directly with no kept images, so the still parts are painted anew on each call.
    decorFrameStages(painter, size, effect, colours, t, decorFrameAll);
}

void FeedFramePainter::paintKept(QPainter& painter, const QSizeF& size, const QString& effect,
                                 const FeedDecorColours& colours, std::optional<double> t, FeedFrameKept& kept)
{
    if (!(size.width() > 0) || !(size.height() > 0))
        return;
    // Besides choosing the rest pose, this keeps NaN out of kept.t, where it would never equal
    // itself and the kept frame would never be reused.
    if (t && !std::isfinite(*t))
        t.reset();
    const qreal scale = InlineFrame::scaleOf(painter);
    const bool sameLook = kept.effect == effect && kept.colours == colours && kept.size == size && kept.scale == scale;
    // A repaint without a new tick, such as after being uncovered, reuses the finished frame.
    if (sameLook && kept.t == t && !kept.frame.image().isNull()) {
        kept.frame.draw(painter);
        return;
    }
    if (!sameLook) {
        kept.effect = effect;
        kept.colours = colours;
        kept.size = size;
        kept.scale = scale;
        kept.still = false;
        kept.under.clear();
        kept.over.clear();
    }
    kept.t = t;
    bool painted = false;
    if (!t) {
        // A frame that no longer moves needs its still parts no more.
        kept.still = false;
        kept.under.clear();
        kept.over.clear();
        painted = kept.frame.render(size, scale, [&](QPainter& on) {
            decorFrameStages(on, size, effect, colours, t, decorFrameAll);
        });
    } else {
        if (!kept.still) {
            // The under and over stages are painted once and reused for later times, so their
            // drawing must not depend on t.
            const bool under = kept.under.render(size, scale, [&](QPainter& on) {
                decorFrameStages(on, size, effect, colours, t, decorFrameUnder);
            });
            const bool over = !decorFrameHasOver(effect) || kept.over.render(size, scale, [&](QPainter& on) {
                decorFrameStages(on, size, effect, colours, t, decorFrameOver);
            });
            // If either image fails, this stays false: the frame is drawn directly below and the
            // next tick tries again.
            kept.still = under && over;
        }
        if (kept.still) {
            painted = kept.frame.render(
                size, scale,
                [&](QPainter& on) {
                    // The same order as a full paint: the moving parts, the kept still parts over
                    // them, then the top ones.
                    decorFrameStages(on, size, effect, colours, t, decorFrameMiddle);
                    kept.over.draw(on);
                    decorFrameStages(on, size, effect, colours, t, decorFrameTop);
                },
                &kept.under);
        }
    }
    if (painted) {
        kept.frame.draw(painter);
    } else {
        // Drops the stale frame, since kept.t already holds the new time and the next paint could
        // otherwise take the old picture for it.
        kept.frame.clear();
        decorFrameStages(painter, size, effect, colours, t, decorFrameAll);
    }
}

} // namespace velk::ui
