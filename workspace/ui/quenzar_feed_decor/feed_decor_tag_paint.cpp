/*
 * Draws a feed tag and the decorated skin of a card as a function of an effect name, a few colours
 * and an optional time; without a time the picture stands still. Small functions turn the time
 * into plain numbers, such as a glitch step or the reach of a glow, and the paint functions feed
 * these into gradients, clips and transforms. Soft glows go through a blur cache that the caller
 * may keep between paints, so an unchanged glow is not worked out again. A skin is painted one
 * part per call: the rim, the glow inside it or the glow around it.
 */
#include "workspace/ui/quenzar_feed_decor/feed_decor_paint.h"

#include "workspace/ui/feature_icon/painted_shadow.h"

#include <QConicalGradient>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

namespace velk::ui {

namespace {

// The radius is capped at half the shorter side, so a box of 100 by 20 asked for a radius of 30
// gets 10 and becomes a pill.
QPainterPath skinShape(const QRectF& box, qreal radius)
{
    QPainterPath path;
    const qreal r = std::clamp<qreal>(radius, 0, std::min(box.width(), box.height()) / 2);
    path.addRoundedRect(box, r, r);
    return path;
}

// The words as the tag shows them: elided to the room between the insets.
QString tagShown(const QString& words, const FeedTagStyle& style, qreal width)
{
    // The room is floored at 0 because a tag narrower than its two insets would otherwise ask for
    // a negative width.
    return QFontMetricsF(style.font).elidedText(words, Qt::ElideRight, std::max<qreal>(0, width - 2 * style.padX));
}

// Shared by the real words and their ghosts, so both land on the same baseline; the caller passes
// text that is already elided.
void tagWords(QPainter& painter, const QRectF& box, const QString& shown, const FeedTagStyle& style, const QColor& ink)
{
    painter.setFont(style.font);
    painter.setPen(ink);
    painter.drawText(QRectF(box.left() + style.padX, box.top() + style.padY, box.width() - 2 * style.padX,
                            style.lineHeight),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// A one-colour copy of the words beside them, drawn through a layer grown
// by 4 whose painted pixels take the ghost colour.
void tagGhost(QPainter& painter, const QRectF& box, const QString& shown, const FeedTagStyle& style, QRgb colour,
              qreal offset)
{
    const qreal scale = painterScale(painter);
    const QRectF layer = box.adjusted(-4, -4, 4, 4);
    // The image is measured in device pixels, rounded up so that the layer's last partial pixel
    // still has room.
    QImage image(QSize(int(std::ceil(layer.width() * scale)), int(std::ceil(layer.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return;
    image.fill(Qt::transparent);
    {
        // This painter lives in its own block because it must have finished with the image before
        // the image is drawn below.
        QPainter ghost(&image);
        ghost.setRenderHint(QPainter::Antialiasing);
        ghost.setRenderHint(QPainter::TextAntialiasing);
        // The scale is applied by hand here and the image gets its pixel ratio after the painting;
        // setting the ratio earlier would scale the words twice.
        ghost.scale(scale, scale);
        ghost.translate(-layer.topLeft());
        // The black does not show: the next step keeps the coverage of the glyphs and replaces
        // their colour.
        tagWords(ghost, box, shown, style, Qt::black);
        // SourceIn keeps the fill only where the words left alpha, so the smooth edges of the
        // letters survive in the ghost colour.
        ghost.setCompositionMode(QPainter::CompositionMode_SourceIn);
        ghost.fillRect(QRectF(layer.topLeft(), layer.size()), QColor::fromRgb(colour));
    }
    image.setDevicePixelRatio(scale);
    painter.drawImage(layer.topLeft() + QPointF(offset, 0), image);
}

struct TagGhostOf {
    QRgb colour;
    qreal offset;
};

} // namespace

// Picks the pose of the glitch from the phase. Below 0.82 the tag is at rest (0), then come three
// poses of 0.04 each, and the remainder is pose 4; a phase of 0.87, for example, gives 2. Other
// effects and a missing time give 0, which the tag painter takes as no distortion.
int decorGlitchStep(const QString& effect, std::optional<double> t)
{
    if (!t || effect != QLatin1String("glitch"))
        return 0;
    const double p = decorPhase(2.6, *t);
    if (p < 0.82)
        return 0;
    if (p < 0.86)
        return 1;
    if (p < 0.90)
        return 2;
    if (p < 0.94)
        return 3;
    return 4;
}

FeedTagShine decorTagShine(double bandWidth, std::optional<double> t)
{
    if (!t)
        return {0, 0};
    const double p = decorPhase(2.6, *t);
    const double f = p < 0.6 ? decorEase(p / 0.6) : 1.0;
    return {bandWidth * (-1.4 + 4.3 * f), -20};
}

// The share of a normal distribution that lies above x, which is how a Gaussian blur of a straight
// edge fades. A polynomial approximates erf for the absolute value, and symmetry gives the
// negative side: 0 gives about 0.5, 1 about 0.159 and -1 about 0.841.
double decorTail(double x)
{
    // A NaN would pass through the whole formula into a colour's alpha, so it is answered with the
    // middle value.
    if (std::isnan(x))
        return 0.5;
    const double z = std::abs(x) / std::numbers::sqrt2;
    const double k = 1 / (1 + 0.3275911 * z);
    const double e
        = 1
          - k * (0.254829592 + k * (-0.284496736 + k * (1.421413741 + k * (-1.453152027 + k * 1.061405429))))
                * std::exp(-z * z);
    return x >= 0 ? (1 - e) / 2 : (1 + e) / 2;
}

// Samples the fade of an inner glow at seven evenly spaced depths, from the edge inwards. With
// offset 2 and softness 13 the depth is 2.4 * 13 - 2 = 29.2, and the first alpha is the tail at 2
// / 13, about 0.44.
FeedInsetGlow decorInsetGlow(const QSizeF& size, double offset, double softness)
{
    FeedInsetGlow glow;
    // The depth stops at half the shorter side, so glows from opposite edges do not run over each
    // other.
    glow.depth = std::min(2.4 * softness - offset, std::min(size.width(), size.height()) / 2);
    // Written as negated comparisons so that NaN is turned away too; the skin painter tests the
    // depth before it draws.
    if (!(glow.depth > 0) || !(softness > 0))
        return {};
    for (int i = 0; i < 6; ++i)
        glow.alphas[std::size_t(i)] = decorTail((i * glow.depth / 6 + offset) / softness);
    // At full depth the tail is taken at 2.4, where it is still about 0.008; an exact 0 lets the
    // band end without a visible line.
    glow.alphas[6] = 0;
    return glow;
}

// Blur and growth of the glow behind a card. The growth is negative, so the glowing shape is
// smaller than the card and what shows is mostly the blurred rim. For neon, a breath of 0 gives 14
// and -8, and a breath of 1 gives 22 and -4; the other effects do not depend on the time.
FeedSkinAround decorSkinAround(const QString& effect, std::optional<double> t)
{
    if (effect == QLatin1String("neon")) {
        if (!t)
            return {18, -7};
        const double c = decorBreath(t, 2.4);
        return {14 + 8 * c, 4 * c - 8};
    }
    return {18, -9};
}

// Angle in radians, one full turn per phase. The quarter turn taken off puts the still picture's
// start at the top: -90 degrees here becomes 90 in the conical gradient of the edge, which Qt
// counts counter-clockwise from three o'clock.
double decorEmberTurn(std::optional<double> t)
{
    return (t ? 2 * std::numbers::pi * decorPhase(4.0, *t) : 0.0) - std::numbers::pi / 2;
}

// The gradient line of the foil, sliding sideways with the phase.
QLineF decorFoilLine(const QSizeF& size, std::optional<double> t)
{
    const double w = 2.4 * size.width();
    const double h = t ? w * decorPhase(2.9, *t) : 0.0;
    // 1.1296 is 1 + 0.36 * 0.36. A sideways shift of 1.1296 * h, projected on a line of slope
    // 0.36, moves the pattern by h / w of its length, so at the end of the phase it has moved by
    // exactly one repeat and the loop has no jump. Changing the slope means changing this factor
    // with it.
    return QLineF(1.1296 * h, 0, 1.1296 * h + w, 0.36 * w);
}

// Draws a blurred shape and keeps its picture for the next call with the same path, colour, sigma
// and scale. The first call blurs, the second may prepare a copy at full resolution, and later
// ones just draw. One cache holds one glow, so two glows sharing it would push each other out.
void FeedBlurCache::paint(QPainter& painter, const QPainterPath& path, const QColor& colour, qreal sigma)
{
    const qreal scale = painterScale(painter);
    // A null picture never counts as a hit, so a blur that gave no image is tried again at the
    // next paint.
    const bool again = !_image.isNull() && path == _path && colour == _colour && sigma == _sigma && scale == _scale;
    if (!again) {
        // A wide blur loses nothing when worked out on fewer pixels and
        // drawn scaled up; it then costs a fraction.
        const qreal reduce = std::clamp<qreal>(std::floor(sigma * scale / 2.5), 1, 4);
        // With a sigma of 5 at scale 2 the reduction is 10 / 2.5 = 4, so the blur runs at scale
        // 0.5. A sigma below 5 device pixels is not reduced.
        const BlurredShape shape = blurredShape(path, colour, sigma, scale / reduce);
        _image = shape.image;
        // The enlarged copy belongs to the old glow and is preferred when drawing, so it has to go
        // as soon as the inputs change.
        _full = QImage();
        _origin = shape.origin;
        _path = path;
        _colour = colour;
        _sigma = sigma;
        _scale = scale;
        ++_blurs;
    } else if (_full.isNull() && _image.devicePixelRatio() != scale) {
        // A glow that stays is scaled up once, so every later draw is a plain
        // copy; one that changes every frame never pays for that.
        const QSizeF logical = QSizeF(_image.size()) / _image.devicePixelRatio();
        QImage reduced = _image;
        // Changing the ratio detaches this copy from the cached image, whose own ratio is still
        // needed for its logical size.
        reduced.setDevicePixelRatio(1);
        _full = QImage(qCeil(logical.width() * scale), qCeil(logical.height() * scale),
                       QImage::Format_ARGB32_Premultiplied);
        _full.fill(Qt::transparent);
        QPainter up(&_full);
        up.setRenderHint(QPainter::SmoothPixmapTransform);
        up.drawImage(QRectF(QPointF(0, 0), logical * scale), reduced);
        // The painter is ended before the ratio of its target changes and before the target is
        // drawn.
        up.end();
        _full.setDevicePixelRatio(scale);
    }
    if (!_full.isNull()) {
        // Unsmoothed, a glow at the device's resolution is copied as it is.
        painter.drawImage(QRectF(_origin, QSizeF(_full.size()) / scale), _full);
        return;
    }
    if (_image.isNull())
        return;
    painter.save();
    // The reduced picture is stretched to its logical size here, and without smoothing its coarse
    // pixels would show.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(_origin, QSizeF(_image.size()) / _image.devicePixelRatio()), _image);
    painter.restore();
}

// Paints from back to front: the glow beneath, the pill, the ghosts, the words and last the shine.
// A glitch sets its transform and clip first, so everything after it is distorted together.
void paintFeedTag(QPainter& painter, const QRectF& box, const QString& words, const FeedTagStyle& style,
                  const QString& effect, const FeedDecorColours& colours, std::optional<double> t,
                  FeedBlurCache* underlay)
{
    if (!(box.width() > 0) || !(box.height() > 0))
        return;
    // An infinite or NaN time would spoil every position derived from it, so it falls back to the
    // still picture.
    if (t && !std::isfinite(*t))
        t.reset();
    // The restore after the catch undoes the transform, clip and hints also when drawing throws.
    painter.save();
    try {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QPainterPath pill = skinShape(box, box.height() / 2);
        const int step = decorGlitchStep(effect, t);
        std::vector<TagGhostOf> ghosts;
        if (step != 0) {
            constexpr QRgb cyan = 0xFF00E5FF;
            constexpr QRgb yellow = 0xFFFFEA00;
            QPointF shift;
            qreal slant = 0;
            QRectF clip;
            switch (step) {
            case 1:
                shift = {-1.5, 0.5};
                slant = -8;
                ghosts = {{cyan, 2}, {yellow, -2}};
                break;
            case 2:
                shift = {1.5, -0.5};
                slant = 6;
                // Poses 2 and 3 show a slice of the tag. At a height of 20 this one keeps the
                // upper part down to 11.6 and the next keeps the lower part from 7.6. The 6 at
                // each side leaves room for the shifted ghosts.
                clip = QRectF(QPointF(box.left() - 6, box.top() - 2), QPointF(box.right() + 6, box.bottom() - 0.42 * box.height()));
                ghosts = {{cyan, -2}, {yellow, 2}};
                break;
            case 3:
                shift = {-1, 0};
                clip = QRectF(QPointF(box.left() - 6, box.top() + 0.38 * box.height()), QPointF(box.right() + 6, box.bottom() + 2));
                ghosts = {{cyan, 1}};
                break;
            default:
                ghosts = {{cyan, 1}, {yellow, -1}};
                break;
            }
            // Moving to the centre and back makes the shear turn about the middle of the tag. At a
            // slant of -8 and a height of 20 the top edge goes about 1.4 to the right and the
            // bottom as much to the left.
            painter.translate(box.center() + shift);
            painter.shear(std::tan(qDegreesToRadians(slant)), 0);
            painter.translate(-box.center());
            // Poses without a slice leave the rectangle empty, which is not valid, and so set no
            // clip. The clip is set after the transform and therefore leans with the tag.
            if (clip.isValid())
                painter.setClipRect(clip, Qt::IntersectClip);
        }

        // The underlay glows beyond the pill.
        if (effect == QLatin1String("glow") && t) {
            const double c = decorBreath(t, 1.5);
            if (c > 0.02) {
                const QPainterPath grown = skinShape(box.adjusted(-c, -c, c, c), box.height() / 2 + c);
                // This glow changes with each breath, so it uses a throwaway cache and leaves the
                // caller's alone. At a breath of 0.5 the pill grows by 0.5, the alpha is 0.375 and
                // the sigma 3.
                FeedBlurCache once;
                once.paint(painter, grown, decorAlpha(colours[0], 0.75 * c), 6 * c);
            }
        } else if (effect == QLatin1String("flame")) {
            const QColor glow = decorAlpha(colours[0], 0.55);
            // The flame's glow does not depend on the time, which is why the caller's cache pays
            // off here; without one the blur is worked out for this paint alone.
            FeedBlurCache once;
            (underlay ? *underlay : once).paint(painter, pill, glow, 5);
        }

        if (effect == QLatin1String("flame")) {
            const qreal s = box.width() * (t ? decorPhase(1.5, *t) : 0.0);
            // One repeat is twice the width, and over a phase the line moves left by twice the
            // width, so the wave ends where it began. The equal first and last colours hide the
            // seam.
            QLinearGradient wave(QPointF(box.left() - 2 * s, 0), QPointF(box.left() - 2 * s + 2 * box.width(), 0));
            wave.setSpread(QGradient::RepeatSpread);
            wave.setColorAt(0, colours[0]);
            wave.setColorAt(0.5, colours[1]);
            wave.setColorAt(1, colours[0]);
            painter.fillPath(pill, wave);
        } else {
            QLinearGradient body(box.topLeft(), box.bottomRight());
            body.setColorAt(0, colours[0]);
            body.setColorAt(1, colours[1]);
            painter.fillPath(pill, body);
        }

        const QString shown = tagShown(words, style, box.width());
        for (const TagGhostOf& ghost : ghosts)
            tagGhost(painter, box, shown, style, ghost.colour, ghost.offset);
        tagWords(painter, box, shown, style, colours[2]);

        if (effect == QLatin1String("shine")) {
            const qreal band = 0.4 * box.width();
            const FeedTagShine shine = decorTagShine(band, t);
            painter.save();
            painter.setClipPath(pill, Qt::IntersectClip);
            // The origin is put at the centre of the band so that the slant leans about it, then
            // moved back to the band's corner for the fill.
            painter.translate(box.left() + shine.x + band / 2, box.center().y());
            painter.shear(std::tan(qDegreesToRadians(shine.slant)), 0);
            painter.translate(-band / 2, -box.height() / 2);
            QLinearGradient sheen(QPointF(0, 0), QPointF(band, 0));
            sheen.setColorAt(0, QColor(255, 255, 255, 0));
            sheen.setColorAt(0.5, QColor(255, 255, 255, 217));
            sheen.setColorAt(1, QColor(255, 255, 255, 0));
            painter.fillRect(QRectF(0, 0, band, box.height()), sheen);
            painter.restore();
        }
    } catch (const std::exception&) {
        // A tag that failed to draw is left out for this paint.
    }
    painter.restore();
}

// ---- Skins -----------------------------------------------------------------------

FeedSkinPainter::FeedSkinPainter(QString effect, FeedDecorColours colours, workspace::FeedClock* clock, qreal radius,
                                 FeedSkinPart part)
    : _effect(std::move(effect)), _colours(colours), _clock(clock), _radius(radius), _part(part)
{
}

// Takes the time from the clock, if there is one, and hands over to the static painter, which can
// also be called with a chosen time.
void FeedSkinPainter::paint(QPainter& painter, const QSizeF& size, FeedBlurCache* blur) const
{
    if (!(size.width() > 0) || !(size.height() > 0))
        return;
    std::optional<double> t;
    if (_clock) {
        _clock->seen();
        t = _clock->value();
    }
    paintAt(painter, size, _effect, _colours, _radius, _part, t, blur);
}

// Compares the clock itself and not its time, so a passing moment does not count as a difference
// here.
bool FeedSkinPainter::shouldRepaint(const FeedSkinPainter& previous) const
{
    return _effect != previous._effect || _clock != previous._clock || _radius != previous._radius
           || _part != previous._part || _colours != previous._colours;
}

// Draws one part of a skin. An effect name that is not matched gets the ice edge and the breathing
// inner glow, but no glow around the card.
void FeedSkinPainter::paintAt(QPainter& painter, const QSizeF& size, const QString& effect,
                              const FeedDecorColours& colours, qreal radius, FeedSkinPart part,
                              std::optional<double> t, FeedBlurCache* blur)
{
    const qreal w = size.width();
    const qreal h = size.height();
    if (!(w > 0) || !(h > 0))
        return;
    if (t && !std::isfinite(*t))
        t.reset();
    painter.save();
    try {
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card(0, 0, w, h);
        const QPainterPath shape = skinShape(card, radius);
        if (part == FeedSkinPart::edge) {
            QBrush ink;
            if (effect == QLatin1String("ember")) {
                // The conical gradient runs counter-clockwise from its start
                // angle; the turn is clockwise, and the stops read the same
                // both ways round.
                QConicalGradient sweep(card.center(), -qRadiansToDegrees(decorEmberTurn(t)));
                sweep.setColorAt(0, colours[0]);
                sweep.setColorAt(0.25, colours[1]);
                sweep.setColorAt(0.5, colours[2]);
                sweep.setColorAt(0.75, colours[1]);
                sweep.setColorAt(1, colours[0]);
                ink = QBrush(sweep);
            } else if (effect == QLatin1String("foil")) {
                const QLineF line = decorFoilLine(size, t);
                QLinearGradient foil(line.p1(), line.p2());
                // The repeat carries the foil across the card while the line slides; it starts and
                // ends in the same colour, so the joins do not show.
                foil.setSpread(QGradient::RepeatSpread);
                foil.setColorAt(0, colours[0]);
                foil.setColorAt(0.3, colours[1]);
                foil.setColorAt(0.45, colours[2]);
                foil.setColorAt(0.6, colours[1]);
                foil.setColorAt(1, colours[0]);
                ink = QBrush(foil);
            } else if (effect == QLatin1String("neon")) {
                QLinearGradient neon(card.topLeft(), card.bottomRight());
                neon.setColorAt(0, colours[0]);
                neon.setColorAt(1, colours[1]);
                ink = QBrush(neon);
            } else {
                QLinearGradient ice(QPointF(0.33 * w, 0), QPointF(0.67 * w, h));
                ice.setColorAt(0, colours[2]);
                ice.setColorAt(0.45, colours[0]);
                ice.setColorAt(1, colours[1]);
                ink = QBrush(ice);
            }
            // The stroke is centred on the outline, so 1 of its 2 units falls outside the card.
            painter.setPen(QPen(ink, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(shape);
        } else if (part == FeedSkinPart::inside) {
            const bool ember = effect == QLatin1String("ember");
            // Ember has a steady glow that rises from the bottom edge. The others breathe on all
            // four sides: from a breath of 0 to 1 the offset goes from 15 to 10 and the softness
            // from 13 to 15, so the depth grows from 16.2 to 26.
            const double b = ember ? 0 : decorBreath(t, 5);
            const double offset = ember ? 2 : 15 - 5 * b;
            const double softness = ember ? 13 : 13 + 2 * b;
            const FeedInsetGlow glow = decorInsetGlow(size, offset, softness);
            if (glow.depth > 0) {
                // Fills one strip along an edge, fading from the edge inwards through the seven
                // sampled alphas.
                const auto band = [&](QPointF from, QPointF to, const QRectF& area) {
                    QLinearGradient fade(from, to);
                    for (int i = 0; i < 7; ++i)
                        fade.setColorAt(i / 6.0, decorAlpha(colours[0], glow.alphas[std::size_t(i)]));
                    painter.fillRect(area, fade);
                };
                const qreal d = glow.depth;
                // The strips are plain rectangles, so the clip is what keeps them inside the
                // rounded corners.
                painter.setClipPath(shape, Qt::IntersectClip);
                band({0, h}, {0, h - d}, QRectF(0, h - d, w, d));
                if (!ember) {
                    band({0, 0}, {0, d}, QRectF(0, 0, w, d));
                    band({0, 0}, {d, 0}, QRectF(0, 0, d, h));
                    band({w, 0}, {w - d, 0}, QRectF(w - d, 0, d, h));
                }
            }
        } else if (effect == QLatin1String("ember") || effect == QLatin1String("neon")) {
            const FeedSkinAround around = decorSkinAround(effect, t);
            const qreal g = around.growth;
            // The corner radius shrinks or grows with the shape, which keeps its corners
            // concentric with the card's.
            const QPainterPath grown = skinShape(card.adjusted(-g, -g, g, g), std::max<qreal>(0, radius + g));
            FeedBlurCache once;
            (blur ? *blur : once).paint(painter, grown, colours[0], around.blur / 2);
        }
    } catch (const std::exception&) {
        // A skin layer that failed to draw is left out for this paint.
    }
    painter.restore();
}

} // namespace velk::ui
