/*
 * Shows one line of text about a bar, with an optional logo disc, on a strip along the top of the
 * scene's plot. content() reads the renderer's frame, geometry and crosshair into one value,
 * refresh() compares it with `_shown` and asks for a paint only on a difference, and paintEvent()
 * draws from `_shown` alone. sync() links the camera and crosshair to refresh(), places the strip,
 * then refreshes; between frames those two links drive the updates.
 */
#include "workspace/ui/native_chart_candidate/scene/native_status_line.h"

#include "workspace/core/native_chart/view/chart_display.h"
#include "workspace/ui/native_chart_appearance_painter/native_chart_appearance_painter.h"
#include "workspace/ui/native_chart_candidate/scene/native_scene.h"

#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

// The first user-perceived character of a text.
QString statusLineFirstGrapheme(const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype next = finder.toNextBoundary();
    // The finder gives -1 when there is no further boundary; taking one code unit then keeps the
    // result from being empty.
    return text.left(next > 0 ? next : 1);
}

} // namespace

NativeStatusLineLayer::NativeStatusLineLayer(NativeSceneLayer* scene, QWidget* parent)
    : QWidget(parent)
    , _scene(scene)
{
    setObjectName(QStringLiteral("native-chart-status-line"));
    // Pointer events pass through to the widget below, which the strip would otherwise cover.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

// Gathers all a paint needs, so that comparing two results tells whether the picture changed.
// Building the geometry may throw, which refresh() turns into no line.
std::optional<NativeStatusLineLayer::Content> NativeStatusLineLayer::content() const
{
    NativeSceneRenderer* renderer = _scene ? _scene->renderer() : nullptr;
    if (!renderer) {
        return std::nullopt;
    }
    const NativeSceneFrame& f = renderer->frame();
    if (!f.appearance || f.bars.isEmpty()) {
        return std::nullopt;
    }
    // A frame whose geometry cannot be built paints its background alone.
    const std::shared_ptr<const NativeChartGeometry> g = renderer->geometry();
    const workspace::NativeChartAppearance& a = *f.appearance;
    const std::optional<QPointF> point = f.crosshair ? f.crosshair->point() : std::nullopt;
    Content line;
    line.status = renderer->statusText(NativeSceneRenderer::statusBarIndex(*g, f.bars.size(), point));
    line.ink = nativeChartColor(a.ink(f.dark));
    line.inset = f.leftInset;
    line.width = g->plotWidth();
    // The logo goes with the title: an empty title drops it even with the setting on.
    if (a.flag(workspace::NativeChartSetting::showInstrumentLogo)
        && !workspace::nativeChartTitle(a, f.symbolName, f.instrument).isEmpty()) {
        line.logo = statusLineFirstGrapheme(f.instrument);
    }
    return line;
}

void NativeStatusLineLayer::sync()
{
    try {
        NativeSceneRenderer* renderer = _scene ? _scene->renderer() : nullptr;
        const NativeSceneFrame* f = renderer ? &renderer->frame() : nullptr;
        // Linked before the geometry is asked for, so a frame whose geometry throws still
        // refreshes when its camera or crosshair changes.
        _viewLink.follow(f ? f->view.data() : nullptr, &workspace::NativeChartCamera::changed, this,
                         [this] { refresh(); });
        _crosshairLink.follow(f ? f->crosshair.data() : nullptr, &NativeCrosshairPoint::changed, this,
                              [this] { refresh(); });
        QRect strip;
        if (renderer) {
            const std::shared_ptr<const NativeChartGeometry> g = renderer->geometry();
            // A plot 20 px high gets a strip of 20, not 30, so the strip ends with the plot.
            strip = QRectF(g->plotLeft(), 0, g->plotWidth(), std::min<double>(g->plotHeight(), stripHeight)).toRect();
        }
        if (strip != geometry()) {
            setGeometry(strip);
            // A moved strip shows its line anew.
            _shown.reset();
        }
    } catch (...) {
        // Without a geometry no line shows.
    }
    refresh();
}

void NativeStatusLineLayer::refresh()
{
    std::optional<Content> next;
    try {
        next = content();
    } catch (...) {
        // A frame the geometry cannot be built for shows no line.
    }
    if (next == _shown) {
        return;
    }
    _shown = std::move(next);
    setVisible(_shown.has_value());
    update();
}

void NativeStatusLineLayer::paintEvent(QPaintEvent*)
{
    ++_paints;
    if (!_shown) {
        return;
    }
    try {
        const Content& line = *_shown;
        QPainter painter(this);
        painter.setClipRect(rect());
        if (line.logo) {
            QColor disc = line.ink;
            disc.setAlphaF(0.15f);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(Qt::NoPen);
            painter.setBrush(disc);
            painter.drawEllipse(QPointF(line.inset + 10, 15), 10.0, 10.0);
            NativeSceneRenderer::text(painter, *line.logo, {line.inset + 6, 8}, line.ink, 12);
        }
        // With an inset of 8 the disc spans x 8 to 28 and the text starts at 34; a plot 400 wide
        // leaves it 360. The floor of 1 keeps a narrow plot from giving a zero or negative width.
        NativeSceneRenderer::text(painter, line.status, {line.logo ? line.inset + 26 : line.inset, 7}, line.ink, 12,
                                  std::max(line.width - line.inset - 32, 1.0));
    } catch (...) {
        // A paint runs inside the event loop: a failure leaves the strip empty.
    }
}

} // namespace velk::ui

#include "moc_native_status_line.cpp"
