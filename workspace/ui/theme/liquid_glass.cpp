/*
 * Turns a glass level into a painted card and previews it. glassStateAt resolves level, solidity
 * and darkness from the nearest scope, platform settings and theme, and picks a GlassProfile from
 * them. On each paint, LiquidSurface takes that state afresh, captures the parent's own painting,
 * hands it to the renderer to blur, then lays fill, text and rim on top. Change signals from the
 * scope and settings only schedule a repaint, so no resolved state is kept between paints.
 * GlassModePreview supplies a painted scene as the parent for one such surface.
 */
#include "workspace/ui/theme/liquid_glass.h"

#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace velk::ui {

// ---- scope and profile -----------------------------------------------------

LiquidGlassScope::LiquidGlassScope(QWidget* host, int level, bool highContrast)
    : QObject(host), _level(level), _highContrast(highContrast)
{
}

void LiquidGlassScope::set(int level, bool highContrast)
{
    if (level == _level && highContrast == _highContrast)
        return;
    _level = level;
    _highContrast = highContrast;
    // Emitted after both fields are stored, so a slot that reads the scope sees the new pair.
    Q_EMIT changed();
}

// Starts at the widget itself and climbs, so the closest scope wins over outer ones. Looking at
// direct children only keeps a scope attached deeper down, to some other branch, from being picked
// up.
LiquidGlassScope* LiquidGlassScope::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* scope = w->findChild<LiquidGlassScope*>(QString(), Qt::FindDirectChildrenOnly))
            return scope;
    }
    return nullptr;
}

// Solid wins over the level: forLevel(0, dark, true) gives opacity 1 and no blur. Dark glass gets
// a higher opacity than light glass at the same level. The initialisers are positional, in the
// order opacity, blur, thickness, refractive index.
GlassProfile GlassProfile::forLevel(int level, bool dark, bool solid)
{
    if (solid || level == 2)
        return solidProfile();
    if (level == 0)
        return GlassProfile{dark ? 0.27 : 0.16, 1.5, 22, 1.33};
    return GlassProfile{dark ? 0.77 : 0.70, 12, 14, 1.18};
}

// A scope can force solid glass but cannot veto the system: with its high-contrast flag off and a
// level other than 2, the platform setting still decides. The level is reported unchanged even
// when solid, so a level 0 scope with high contrast yields level 0 with the solid profile.
GlassState glassStateAt(const QWidget* widget)
{
    GlassState state;
    const LiquidGlassScope* scope = LiquidGlassScope::of(widget);
    if (scope && (scope->highContrast() || scope->level() == 2)) {
        state.solid = true;
    } else {
        const PlatformSettings* settings = PlatformSettings::of(widget);
        state.solid = settings && settings->increasedContrast();
    }
    state.level = scope ? scope->level() : 1;
    state.dark = themeOf(widget).scheme.dark;
    state.profile = GlassProfile::forLevel(state.level, state.dark, state.solid);
    return state;
}

// ---- blur ------------------------------------------------------------------

namespace {

// Box widths whose three passes together approximate a Gaussian of sigma.
std::array<int, 3> boxesForGauss(qreal sigma)
{
    const int n = 3;
    // The single odd width whose three passes would have the wanted variance is rarely whole, so
    // passes are split between the odd widths on either side. For sigma 12, ideal is about 24.02,
    // which gives lower 23 and upper 25.
    const qreal ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = int(std::floor(ideal));
    // Widths must be odd so that a box has a centre pixel and the image does not shift.
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    // Number of passes that take the lower width so the total variance comes closest to sigma
    // squared. For sigma 12 it is -144 / -96 = 1.5, rounded to 2, giving widths 23, 23 and 25.
    const qreal idealCount = (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4);
    const int count = int(std::lround(idealCount));
    std::array<int, 3> sizes{};
    for (int i = 0; i < n; ++i)
        sizes[i] = i < count ? lower : upper;
    return sizes;
}

// One box pass along a line of `count` pixels `stride` apart, edges repeated.
void boxLine(const quint32* src, quint32* dst, int count, int stride, int radius)
{
    // The source and destination must not overlap: the running sum still reads pixels behind x
    // after their outputs are written.
    const int width = 2 * radius + 1;
    // Clamping the index repeats the end pixels, so the window stays full at the borders and edges
    // do not fade towards transparent.
    const auto at = [&](int i) { return src[qBound(0, i, count - 1) * stride]; };
    quint32 sums[4] = {0, 0, 0, 0};
    for (int i = -radius; i <= radius; ++i) {
        const quint32 p = at(i);
        for (int c = 0; c < 4; ++c)
            sums[c] += (p >> (8 * c)) & 0xFF;
    }
    for (int x = 0; x < count; ++x) {
        // Adding half the width before dividing rounds to nearest; plain truncation would darken
        // the image a little with each pass. The four bytes are averaged alike, which suits
        // premultiplied colour.
        quint32 out = 0;
        for (int c = 0; c < 4; ++c)
            out |= ((sums[c] + width / 2) / width) << (8 * c);
        dst[x * stride] = out;
        const quint32 add = at(x + radius + 1);
        const quint32 remove = at(x - radius);
        // Slides the window by one pixel, so the cost per pixel does not depend on the radius. The
        // difference may wrap below zero in unsigned arithmetic, but the sum comes out right
        // modulo 2^32.
        for (int c = 0; c < 4; ++c)
            sums[c] += ((add >> (8 * c)) & 0xFF) - ((remove >> (8 * c)) & 0xFF);
    }
}

} // namespace

QImage gaussianBlur(const QImage& image, qreal sigma)
{
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Written as !(sigma > 0) so that NaN is caught too. The caller still gets the converted
    // format when there is nothing to blur.
    if (result.isNull() || !(sigma > 0) || !std::isfinite(sigma))
        return result;
    const int w = result.width();
    const int h = result.height();
    // Tightly packed working copies, w pixels per row, so a column can be walked with a stride of
    // w.
    std::vector<quint32> a(size_t(w) * h);
    std::vector<quint32> b(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        std::memcpy(&a[size_t(y) * w], result.constScanLine(y), size_t(w) * 4);
    for (int box : boxesForGauss(sigma)) {
        const int radius = (box - 1) / 2;
        // A width of 1 changes nothing. A sigma of 0.3 yields three such widths, and the image
        // comes back unblurred.
        if (radius <= 0)
            continue;
        for (int y = 0; y < h; ++y)
            boxLine(&a[size_t(y) * w], &b[size_t(y) * w], w, 1, radius);
        // The vertical pass writes back into a, so a holds the finished result after each box,
        // including when a box is skipped.
        for (int x = 0; x < w; ++x)
            boxLine(&b[x], &a[x], h, w, radius);
    }
    for (int y = 0; y < h; ++y)
        std::memcpy(result.scanLine(y), &a[size_t(y) * w], size_t(w) * 4);
    return result;
}

void BlurGlassRenderer::paintGlass(QPainter& painter, const QImage& backdrop, const QPointF& backdropOrigin,
                                   const GlassLayer& layer) const
{
    if (backdrop.isNull())
        return;
    // The profile's blur is in logical pixels while gaussianBlur works in image pixels: 12 at a
    // ratio of 2 becomes 24.
    const qreal sigma = layer.profile.blur * backdrop.devicePixelRatio();
    QImage blurred = gaussianBlur(backdrop, sigma);
    blurred.setDevicePixelRatio(backdrop.devicePixelRatio());
    painter.drawImage(backdropOrigin, blurred);
}

// ---- surface ---------------------------------------------------------------

namespace {

// Linear blend, with t = 0 giving the first colour. The alpha of both inputs is dropped and the
// result is opaque, so callers apply alpha() afterwards.
QColor mix(const QColor& from, const QColor& to, qreal t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

QColor alpha(QColor colour, qreal a)
{
    colour.setAlphaF(float(a));
    return colour;
}

QPainterPath roundedPath(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

LiquidSurface::LiquidSurface(QWidget* parent)
    : QWidget(parent), _renderer(std::make_shared<BlurGlassRenderer>())
{
    // Leaves the area outside the rounded clip see-through, so the parent shows at the corners.
    setAttribute(Qt::WA_TranslucentBackground);
    bind();
}

LiquidSurface::~LiquidSurface() = default;

void LiquidSurface::setGlassRenderer(std::shared_ptr<const GlassRenderer> renderer)
{
    // Null restores the blur renderer, so _renderer is never null when paintEvent uses it.
    _renderer = renderer ? std::move(renderer) : std::make_shared<BlurGlassRenderer>();
    update();
}

QSize LiquidSurface::sizeHint() const { return {240, 56}; }

bool LiquidSurface::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        // A new parent can bring a different scope or settings object, so the connections are
        // renewed before the base class handles the event.
        bind();
        break;
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        update();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// Follows the scope and the system settings above; they are looked up again
// whenever the surface moves in the tree and on every paint.
void LiquidSurface::bind()
{
    LiquidGlassScope* scope = LiquidGlassScope::of(this);
    // Reconnecting only on a real change keeps the calls made on each paint from stacking up
    // connections. The QPointer turns null if the scope is destroyed, so a stale address is never
    // compared.
    if (scope != _scope) {
        disconnect(_scopeConnection);
        _scope = scope;
        if (scope)
            _scopeConnection = connect(scope, &LiquidGlassScope::changed, this, qOverload<>(&QWidget::update));
    }
    PlatformSettings* settings = PlatformSettings::of(this);
    if (settings != _settings) {
        disconnect(_settingsConnection);
        _settings = settings;
        if (settings)
            _settingsConnection = connect(settings, &PlatformSettings::changed, this, qOverload<>(&QWidget::update));
    }
}

QImage LiquidSurface::captureBackdrop(int margin, QPoint* origin) const
{
    QWidget* parent = parentWidget();
    if (!parent)
        return {};
    // In the parent's coordinates, and cut to the parent, since nothing is painted outside it. The
    // margin gives the blur real pixels from beyond the surface's edge.
    const QRect area = geometry().adjusted(-margin, -margin, margin, margin) & parent->rect();
    if (area.isEmpty())
        return {};
    const qreal dpr = devicePixelRatioF();
    QImage image((QSizeF(area.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    // Only the parent's own painting: rendering its children would paint this
    // surface into its own backdrop.
    parent->render(&image, QPoint(), QRegion(area), QWidget::DrawWindowBackground);
    *origin = area.topLeft() - pos();
    return image;
}

// Returns a reference to the cached image, which the next call may replace.
const QImage& LiquidSurface::rim(const QSize& size, qreal dpr, bool dark)
{
    const QSize pixels = (QSizeF(size) * dpr).toSize();
    if (!_rim.isNull() && _rim.size() == pixels && _rimDark == dark)
        return _rim;
    _rimDark = dark;
    _rim = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    _rim.setDevicePixelRatio(dpr);
    _rim.fill(Qt::transparent);
    QPainter p(&_rim);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is 1.25 wide, so half of it, 0.625, lies outside the path; the inset of 0.7 keeps
    // the stroke inside the image.
    const QRectF rect = QRectF(QPointF(), QSizeF(size)).adjusted(0.7, 0.7, -0.7, -0.7);
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    const QColor white = Qt::white;
    gradient.setColorAt(0.0, alpha(white, dark ? 0.36 : 0.95));
    gradient.setColorAt(0.28, alpha(QColor::fromRgba(0xFF96C6FF), 0.24));
    gradient.setColorAt(0.52, alpha(white, dark ? 0.045 : 0.18));
    gradient.setColorAt(0.76, alpha(QColor::fromRgba(0xFFAA97ED), dark ? 0.25 : 0.32));
    gradient.setColorAt(1.0, alpha(white, dark ? 0.18 : 0.85));
    p.setPen(QPen(QBrush(gradient), 1.25));
    p.setBrush(Qt::NoBrush);
    p.drawPath(roundedPath(rect, cornerRadius));
    return _rim;
}

void LiquidSurface::paintEvent(QPaintEvent*)
{
    const QRectF bounds = rect();
    if (bounds.isEmpty())
        return;
    // Finds a scope or settings object attached to an ancestor since the last event, which sends
    // this widget no notice.
    bind();
    const GlassState state = glassState();
    const GlassProfile& profile = state.profile;

    QImage backdrop;
    QPoint origin;
    // Three sigmas cover nearly all of a Gaussian's weight: a blur of 12 asks for 36 pixels around
    // the surface, 1.5 for 5. Solid glass skips the capture, as nothing would show through.
    if (!state.solid && profile.blur > 0)
        backdrop = captureBackdrop(int(std::ceil(profile.blur * 3)), &origin);

    // Opened after the capture, which runs the parent's own paint code.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Stays in force for the rest of the paint, so glass, fill, text and rim are all cut to the
    // rounded shape.
    p.setClipPath(roundedPath(bounds, cornerRadius));

    if (!state.solid) {
        GlassLayer layer;
        layer.rect = bounds;
        layer.radius = cornerRadius;
        layer.profile = profile;
        _renderer->paintGlass(p, backdrop, origin, layer);
    }

    const QColor base = state.dark ? QColor::fromRgba(0xFF122039) : QColor(Qt::white);
    QLinearGradient fill(bounds.topLeft(), bounds.bottomRight());
    fill.setColorAt(0.0, alpha(mix(base, QColor::fromRgba(0xFF2864ED), state.dark ? 0.06 : 0.015), profile.opacity));
    // The middle is more transparent than the ends: light Balanced glass has 0.70 there and 0.70 *
    // 0.86 = 0.602 here. Solid glass needs the explicit 1.0, or its centre would let 14 % through.
    fill.setColorAt(0.5, alpha(base, state.solid ? 1.0 : profile.opacity * 0.86));
    fill.setColorAt(1.0, alpha(mix(base, QColor::fromRgba(0xFF087D74), state.dark ? 0.08 : 0.035), profile.opacity));
    p.fillRect(bounds, fill);

    const VelkTheme& theme = themeOf(this);
    QFont font = theme.text.bodyMedium.font;
    font.setWeight(QFont::Bold);
    p.setFont(font);
    p.setPen(theme.text.bodyMedium.color);
    p.drawText(bounds, Qt::AlignCenter, text());

    p.drawImage(QPointF(0, 0), rim(size(), devicePixelRatioF(), state.dark));
}

// ---- preview ---------------------------------------------------------------

void paintPreviewScene(QPainter& painter, const QSizeF& size)
{
    if (size.isEmpty())
        return;
    // Saved and restored so the caller's pen, brush and render hints survive.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size.width(), 0);
    gradient.setColorAt(0.0, QColor::fromRgba(0xFF98CAFF));
    gradient.setColorAt(0.5, QColor::fromRgba(0xFFC3B5FF));
    gradient.setColorAt(1.0, QColor::fromRgba(0xFF8EE4CA));
    painter.fillRect(QRectF(QPointF(), size), gradient);

    painter.setPen(QPen(alpha(Qt::white, 0.65), 2));
    for (qreal x = 0; x < size.width(); x += 16)
        painter.drawLine(QPointF(x, 0), QPointF(x, size.height()));
    painter.setPen(QPen(alpha(Qt::white, 0.5), 2));
    for (qreal y = 0; y < size.height(); y += 16)
        painter.drawLine(QPointF(0, y), QPointF(size.width(), y));

    painter.setPen(Qt::NoPen);
    painter.setBrush(alpha(QColor::fromRgba(0xFF2768E9), 0.65));
    // Circles move with the width but keep a fixed height and radius: at a width of 320 this
    // centre is at x = 89.6.
    painter.drawEllipse(QPointF(0.28 * size.width(), 52), 32, 32);
    painter.setBrush(alpha(QColor::fromRgba(0xFF087D74), 0.60));
    painter.drawEllipse(QPointF(0.73 * size.width(), 50), 27, 27);
    painter.restore();
}

GlassModePreview::GlassModePreview(QWidget* parent) : QWidget(parent), _surface(new LiquidSurface(this))
{
    setFixedHeight(previewHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize GlassModePreview::sizeHint() const { return {320, previewHeight}; }

void GlassModePreview::resizeEvent(QResizeEvent*)
{
    const QRect inset = rect().adjusted(14, 25, -14, -25);
    // A preview narrower than 28 would give a negative width after the inset; it is raised to 0
    // instead.
    _surface->setGeometry(QRect(inset.topLeft(), inset.size().expandedTo(QSize(0, 0))));
}

void GlassModePreview::paintEvent(QPaintEvent*)
{
    if (rect().isEmpty())
        return;
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    // Checks the ratio as well as the pixel size, so moving to a screen with another scale
    // repaints the scene. The initially null image never matches, which makes the first paint
    // build it.
    if (_scene.size() != pixels || !qFuzzyCompare(_scene.devicePixelRatio(), dpr)) {
        _scene = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        _scene.setDevicePixelRatio(dpr);
        _scene.fill(Qt::transparent);
        QPainter scene(&_scene);
        paintPreviewScene(scene, size());
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(roundedPath(rect(), cornerRadius));
    // Also runs when the surface above renders its parent to get a backdrop, so the cached scene
    // serves both paints.
    p.drawImage(QPointF(0, 0), _scene);
}

} // namespace velk::ui

#include "moc_liquid_glass.cpp"
