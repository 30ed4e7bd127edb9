#pragma once

// The drawing of worn decorations: the timing routines every decoration
// painter shares, the shared paths, and the painter of avatar frames.
// Frames draw in a 100 × 100 design space centred on (50, 50), angles in
// radians from three o'clock growing clockwise on screen.

#include "workspace/core/feed/feed_clock.h"
#include "workspace/core/feed_decorations/feed_look.h"
#include "workspace/ui/native_plot_painter/inline_frame.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLineF>
#include <QPainterPath>
#include <QPen>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>
#include <vector>

class QPainter;

namespace velk::ui {

using FeedDecorColours = std::array<QColor, 3>;

// A look's three colours.
FeedDecorColours decorColours(const workspace::FeedLook& look);
// The colour with its alpha set to `alpha`, held to 0..1.
QColor decorAlpha(QColor colour, double alpha);

// The fractional part of t / period, in [0, 1).
double decorPhase(double period, double t);
// Ease-in-out cubic (0.42, 0, 0.58, 1) of x clamped to [0, 1].
double decorEase(double x);
// Ease-out cubic (0, 0, 0.58, 1) of x clamped to [0, 1].
double decorEaseOut(double x);
// Rises from 0 to 1 and back once per period, eased; 0 without a time.
double decorBreath(std::optional<double> t, double period);
// Eased key frames at the stops 0, 0.35, 0.7 and 1.
double decorKeys(double v0, double v1, double v2, double v3, double x);
// A stroke of the colour and width, its alpha set to `opacity` unless 1;
// flat caps and miter joins.
QPen decorStroke(QColor colour, qreal width, qreal opacity = 1);
// The spread of element i of a set: its phase offset in seconds, its
// period, its position in its cycle at t and its eased twinkle.
double decorSpreadOffset(int i);
double decorSpreadPeriod(int i, double base, double span);
double decorCycle(int i, double t, double base, double span);
double decorTwinkle(int i, double t, double base, double span);

// The gradient circle (first to second colour along the diagonal).
void decorRing(QPainter& painter, const FeedDecorColours& colours, qreal width, qreal radius = 36.5);
// Arcs on a circle around (50, 50) walking `pattern` (arc, gap, arc, …) over
// a design length of one full turn, from the angle `start`.
void decorDashes(QPainter& painter, const std::vector<qreal>& pattern, const QPen& pen, qreal radius, qreal length,
                 qreal start);

// The scope's wedge, the three bolt zigzags and the four-pointed sparkle.
const QPainterPath& decorSweep();
const std::array<QPainterPath, 3>& decorBolts();
const QPainterPath& decorSparkle();

// How bright bolt k is at t (1 without a time, 0 when it is left out).
double decorBoltBrightness(int k, std::optional<double> t);

// Half-width, height and lean (degrees) of flame tongue j.
struct FeedFlameTongue {
    double halfWidth = 0;
    double height = 0;
    double lean = 0;
};
FeedFlameTongue decorFlameTongue(int j);

// ---- Name tags and skins --------------------------------------------------------

// The glitch step (0 to 4) of a name tag at t: 0 unless the effect is
// "glitch" and there is a time.
int decorGlitchStep(const QString& effect, std::optional<double> t);
// Where a tag's "shine" band starts (x, from the pill's left edge) and its
// slant in degrees, for a band of `bandWidth`.
struct FeedTagShine {
    double x = 0;
    double slant = 0;
};
FeedTagShine decorTagShine(double bandWidth, std::optional<double> t);

// Q(x) = 1 − Φ(x), the standard normal upper tail (Abramowitz–Stegun 7.1.26).
double decorTail(double x);
// The depth and the seven stop alphas of an inset glow in a box of `size`.
struct FeedInsetGlow {
    double depth = 0;
    std::array<double, 7> alphas{};
};
FeedInsetGlow decorInsetGlow(const QSizeF& size, double offset, double softness);
// The blur size and growth of a skin's around layer.
struct FeedSkinAround {
    double blur = 0;
    double growth = 0;
};
FeedSkinAround decorSkinAround(const QString& effect, std::optional<double> t);
// The ember edge's turn in radians, clockwise from three o'clock.
double decorEmberTurn(std::optional<double> t);
// The foil edge's gradient line for a card of `size`.
QLineF decorFoilLine(const QSizeF& size, std::optional<double> t);

// A blurred fill kept while its shape, colour, sigma and scale stay, so a
// still glow is blurred once and only drawn again afterwards.
class FeedBlurCache {
public:
    void paint(QPainter& painter, const QPainterPath& path, const QColor& colour, qreal sigma);
    // How many times it blurred.
    int blurs() const { return _blurs; }

private:
    QPainterPath _path;
    QColor _colour;
    qreal _sigma = 0;
    qreal _scale = 0;
    QImage _image;
    // The kept glow at the device's resolution, made when it is drawn again.
    QImage _full;
    QPointF _origin;
    int _blurs = 0;
};

// Paints a name tag: the pill in `box` with its effect, the words in the
// third colour at the insets, one line with an ellipsis.
struct FeedTagStyle {
    QFont font;
    qreal padX = 8;
    qreal padY = 1;
    qreal lineHeight = 16;
};
void paintFeedTag(QPainter& painter, const QRectF& box, const QString& words, const FeedTagStyle& style,
                  const QString& effect, const FeedDecorColours& colours, std::optional<double> t,
                  FeedBlurCache* underlay);

enum class FeedSkinPart { around, inside, edge };

// Paints one layer of a card skin in the card's own pixels.
class FeedSkinPainter {
public:
    FeedSkinPainter() = default;
    FeedSkinPainter(QString effect, FeedDecorColours colours, workspace::FeedClock* clock, qreal radius,
                    FeedSkinPart part);

    const QString& effect() const { return _effect; }
    const FeedDecorColours& colours() const { return _colours; }
    workspace::FeedClock* clock() const { return _clock; }
    qreal radius() const { return _radius; }
    FeedSkinPart part() const { return _part; }

    // Marks the clock seen and paints the card of `size` at the origin.
    void paint(QPainter& painter, const QSizeF& size, FeedBlurCache* blur) const;
    bool shouldRepaint(const FeedSkinPainter& previous) const;

    static void paintAt(QPainter& painter, const QSizeF& size, const QString& effect, const FeedDecorColours& colours,
                        qreal radius, FeedSkinPart part, std::optional<double> t, FeedBlurCache* blur);

private:
    QString _effect = QStringLiteral("ice");
    FeedDecorColours _colours;
    QPointer<workspace::FeedClock> _clock;
    qreal _radius = 0;
    FeedSkinPart _part = FeedSkinPart::edge;
};

// A frame as last painted into its own image, with what it was painted
// from: a paint without a tick (an expose, a scroll) draws it again as is.
// A moving frame also keeps its still parts, painted once: those under the
// moving ones, which each new frame starts from, and those over them.
struct FeedFrameKept {
    InlineFrame frame;
    InlineFrame under;
    InlineFrame over;
    QString effect;
    FeedDecorColours colours;
    QSizeF size;
    qreal scale = 0;
    std::optional<double> t;
    // Whether `under` and `over` hold the still parts of the effect,
    // colours, size and scale above.
    bool still = false;
};

// Paints one avatar frame: `effect` is already the frame kind's effect of
// the look; without a clock the effect's static pose.
class FeedFramePainter {
public:
    FeedFramePainter() = default;
    FeedFramePainter(QString effect, FeedDecorColours colours, workspace::FeedClock* clock);

    const QString& effect() const { return _effect; }
    const FeedDecorColours& colours() const { return _colours; }
    workspace::FeedClock* clock() const { return _clock; }

    // Marks the clock seen and paints at its time, through `kept`.
    void paint(QPainter& painter, const QSizeF& size, FeedFrameKept& kept) const;
    // A new effect, clock object or colour.
    bool shouldRepaint(const FeedFramePainter& previous) const;

    // The frame at a time (none: the static pose).
    static void paintAt(QPainter& painter, const QSizeF& size, const QString& effect, const FeedDecorColours& colours,
                        std::optional<double> t);
    // The same frame painted into `kept` at the painter's resolution on a
    // pool thread, unless it holds that frame already, and drawn from there
    // 1:1: what a frame layer does on every paint.
    static void paintKept(QPainter& painter, const QSizeF& size, const QString& effect,
                          const FeedDecorColours& colours, std::optional<double> t, FeedFrameKept& kept);

private:
    QString _effect = QStringLiteral("ring");
    FeedDecorColours _colours;
    QPointer<workspace::FeedClock> _clock;
};

} // namespace velk::ui
