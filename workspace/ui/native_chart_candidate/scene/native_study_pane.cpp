/*
 * Paints the panes that share the chart's camera: a study's plots with their scale, levels and
 * axis badges, and a company pane whose drawing is handed to its own painter. A layer widget holds
 * an immutable frame; setFrame() decides whether the new one looks different, and the camera's
 * change signal asks for further paints. A paint first resolves the geometry through a slot in the
 * frame, then draws in layers from the background up. Study plots also pass through a kept image,
 * which a pan can shift instead of repainting whole. Failures while building or drawing are
 * caught, since paints run inside the event loop.
 */
#include "workspace/ui/native_chart_candidate/scene/native_study_pane.h"

#include "workspace/core/native_chart/studies/plot_appearance.h"
#include "workspace/core/native_chart/studies/study_catalogue.h"
#include "workspace/ui/chart_painter/chart_line_bands.h"
#include "workspace/ui/native_chart_appearance_painter/native_chart_appearance_painter.h"
#include "workspace/ui/native_chart_axis_badges/native_chart_axis_badges.h"
#include "workspace/ui/native_chart_candidate/scene/native_camera_image.h"
#include "workspace/ui/native_chart_candidate/scene/native_chart_geometry.h"
#include "workspace/ui/native_chart_candidate/scene/native_scene.h"
#include "workspace/ui/native_company_pane/native_company_pane_painter.h"
#include "workspace/ui/native_plot_painter/direct_image_pixels.h"
#include "workspace/ui/native_plot_painter/native_plot_painter.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace velk::ui {

using workspace::NativeChartAppearance;
using workspace::NativeChartSetting;

namespace study_pane_detail {

// Restores the painter however the scope ends.
struct StudyPaneSave {
    explicit StudyPaneSave(QPainter& painter)
        : painter(painter)
    {
        painter.save();
    }
    ~StudyPaneSave() { painter.restore(); }
    // A copy would restore the painter a second time and undo a save that belongs to someone else.
    StudyPaneSave(const StudyPaneSave&) = delete;
    StudyPaneSave& operator=(const StudyPaneSave&) = delete;
    QPainter& painter;
};

// Returns a reference into the caller's shared appearance, so that pointer must outlive its use.
// Without an appearance the one static legacy object serves, built on the first call.
const NativeChartAppearance& studyPaneAppearance(const std::shared_ptr<const NativeChartAppearance>& appearance)
{
    static const NativeChartAppearance legacy = NativeChartAppearance::legacy();
    return appearance ? *appearance : legacy;
}

// Background and the hairline along the top edge: what every pane shows,
// whatever else fails.
void studyPaneFrameOnly(QPainter& painter, QSizeF size, const NativeChartAppearance& appearance, bool dark)
{
    painter.fillRect(QRectF(QPointF(0, 0), size), nativeChartColor(appearance.canvas(dark)));
    QColor hairline(Qt::gray);
    hairline.setAlphaF(0.25);
    chart_terminal::drawChartLevelInPieces(painter, 0, 0, size.width(), hairline, 1);
}

// Two missing results count as equal, a missing and a present one do not. Plots are compared
// position by position, so the same plots in another order are a difference.
bool studyPaneSameResult(
    const std::optional<workspace::NativeStudyResult>& a, const std::optional<workspace::NativeStudyResult>& b)
{
    if (a.has_value() != b.has_value()) {
        return false;
    }
    if (!a) {
        return true;
    }
    if (a->plots().size() != b->plots().size()) {
        return false;
    }
    for (qsizetype i = 0; i < a->plots().size(); ++i) {
        if (a->plots().at(i).first != b->plots().at(i).first || a->plots().at(i).second != b->plots().at(i).second) {
            return false;
        }
    }
    return a->offsets().size() == b->offsets().size();
}

// Whether two studies paint the same: the same result arrays, settings,
// error and loading.
bool nativeSameStudy(const workspace::NativeStudyInstance& a, const workspace::NativeStudyInstance& b)
{
    // The operands run left to right and stop at the first difference, so the settings are turned
    // into JSON only when all else already matches.
    return a.loading() == b.loading() && a.error() == b.error() && studyPaneSameResult(a.result(), b.result())
        && a.configuration().id() == b.configuration().id() && a.configuration().toJson() == b.configuration().toJson();
}

// Whether a study's plots, moved by a pan, are what a paint at the new
// camera gives: not where a dashed line starts its dashes at the first bar
// painted.
bool nativeStudyMovesWhole(const workspace::NativeStudyInstance& study)
{
    // No result means no plots, so there are no dashes a shift could put out of place.
    if (!study.result()) {
        return true;
    }
    for (const auto& [name, values] : study.result()->plots()) {
        const workspace::NativePlotAppearance* own = study.configuration().appearance().find(name);
        // A plot without an entry of its own is not taken as dashed here.
        if (own && own->dashed()) {
            return false;
        }
    }
    return true;
}

} // namespace study_pane_detail

using namespace study_pane_detail;

// The kept image together with the key it was painted under. studyPaneCamera() compares that key
// with the current frame before it lets the image be shifted, so any new input that changes how
// the plots look has to be stored and compared there too.
struct NativePaneCameraSlot::Memo {
    NativeCameraImage image;
    // What the image holds: the plots of `study` over `bars` through
    // `geometry` and `scale`, in a canvas of `canvas` at `offset` in a device
    // of `pixels`, with `hints`.
    std::optional<workspace::NativeStudyInstance> study;
    workspace::BarList bars;
    std::shared_ptr<const NativeChartAppearance> appearance;
    const workspace::NativeStudyDefinition* definition = nullptr;
    bool dark = false;
    std::shared_ptr<const NativeChartGeometry> geometry;
    NativePaneScale scale;
    QSizeF canvas;
    QSize pixels;
    QPoint offset;
    int hints = 0;
    // True only after an update of the image has run to its end; the key means nothing while this
    // is false.
    bool valid = false;
    // Whether the last paint had a shift to offer the image, as opposed to painting without one.
    bool moved = false;
};

// False before the first paint, when there is no memo yet.
bool NativePaneCameraSlot::moved() const
{
    return _memo && _memo->moved;
}

// Made on first use and from a const method, because a paint gets its frame as const and still has
// to keep the image for the next paint.
NativePaneCameraSlot::Memo& NativePaneCameraSlot::memo() const
{
    if (!_memo) {
        _memo = std::make_shared<Memo>();
    }
    return *_memo;
}

namespace study_pane_detail {

// The pane's plots, through the frame's kept image where the painter paints
// a raster image at whole pixels (`target`), else straight. `plots` paints
// those reaching an area of plot coordinates; the painter is translated to
// the plot and clipped to `clip`.
void studyPaneCamera(QPainter& painter, const std::optional<DirectImagePixels>& target, const NativePaneFrame& frame,
                     const std::shared_ptr<const NativeChartGeometry>& geometry, const NativePaneScale& scale,
                     const workspace::NativeStudyDefinition* definition, QSizeF size, const QRectF& clip,
                     const std::function<void(QPainter&, const QRectF&)>& plots)
{
    const NativeChartGeometry& g = *geometry;
    // `clip` is in plot coordinates and the image in canvas coordinates, so the plot's left edge
    // is added first. nativeCameraClip() then gives the whole-pixel rectangle that every pass is
    // held to.
    const QRect cut = nativeCameraClip(clip.translated(g.plotLeft(), 0));
    // One pass over the columns `columns` of the canvas.
    const auto paintColumns = [&](QPainter& canvas, const QRect& columns) {
        const QRect part = columns & cut;
        canvas.save();
        canvas.setClipRect(part);
        canvas.translate(g.plotLeft(), 0);
        try {
            // The area goes back to plot coordinates for `plots`: with the plot starting at 60,
            // canvas columns 100 to 140 become 40 to 80.
            plots(canvas, QRectF(part).translated(-g.plotLeft(), 0));
        } catch (...) {
            // The canvas may be the pane's own painter, which goes on being used after a failure,
            // so the clip and translation are taken off before the exception travels on.
            canvas.restore();
            throw;
        }
        canvas.restore();
    };
    // An empty pane, or one over 16,384 in either direction, is painted straight, without an image
    // of that size being asked for.
    const bool fits = size.width() > 0 && size.height() > 0 && size.width() <= 16'384 && size.height() <= 16'384;
    NativePaneCameraSlot::Memo& memo = frame.camera.memo();
    memo.moved = false;
    if (!target || !fits) {
        // The image is not brought up to date on this path, so it loses its standing and the next
        // paint through it begins without a shift.
        memo.valid = false;
        paintColumns(painter, cut);
        return;
    }
    // Rounded up so that a fractional size is covered: 300.5 wide takes 301 pixels.
    const QSize pixels(int(std::ceil(size.width())), int(std::ceil(size.height())));
    const QPoint offset(int(target->dx), int(target->dy));
    const int hints = int(painter.renderHints());
    // A shift is considered only if everything but the camera is as it was: study, bars, look,
    // scale, size, place in the device and render hints. The scale matters because a pan can bring
    // a new high or low into view, which moves every point vertically. nativeCameraMove() then
    // judges the two geometries, and without a value from it the image is updated with no shift.
    std::optional<int> shift;
    if (memo.valid && memo.study && memo.geometry && memo.canvas == size && memo.pixels == pixels
        && memo.offset == offset && memo.hints == hints && nativeSameStudy(*memo.study, frame.study)
        && nativeStudyMovesWhole(frame.study)
        && workspace::sameBarList(memo.bars, frame.bars) && memo.bars.isEmpty() == frame.bars.isEmpty()
        && nativeSameAppearance(memo.appearance, frame.appearance) && memo.definition == definition
        && memo.dark == frame.dark && memo.scale.lower == scale.lower && memo.scale.upper == scale.upper
        && memo.scale.span == scale.span && memo.scale.height == scale.height) {
        shift = nativeCameraMove(*memo.geometry, g);
    }
    // Cleared before the update and set again at the end: if painting throws, the half-made image
    // is not taken for a finished one next time.
    memo.valid = false;
    memo.image.update(pixels, cut, g.pixelOffset(), shift, {}, painter, paintColumns, *target, offset);
    // The key is written after the update, from the same inputs that the test above reads.
    memo.study = frame.study;
    memo.bars = frame.bars;
    memo.appearance = frame.appearance;
    memo.definition = definition;
    memo.dark = frame.dark;
    memo.geometry = geometry;
    memo.scale = scale;
    memo.canvas = size;
    memo.pixels = pixels;
    memo.offset = offset;
    memo.hints = hints;
    memo.valid = true;
    memo.moved = shift.has_value();
}

} // namespace study_pane_detail

// One geometry cache with the inputs it treats as fixed. A change in any of these replaces the
// whole cache, while a pan or resize stays inside it.
struct NativePaneGeometrySlot::Cache {
    NativeGeometryCache geometry;
    workspace::BarList bars;
    std::shared_ptr<const NativeChartAppearance> appearance;
    int precision = 0;
};

std::shared_ptr<const NativeChartGeometry> NativePaneGeometrySlot::resolve(const workspace::BarList& bars,
    const NativeView& view, QSizeF size, const std::shared_ptr<const NativeChartAppearance>& appearance,
    int precision) const
{
    // The camera and the size are compared by the geometry cache; what it
    // takes as fixed for its life is compared here.
    if (!_cache || !workspace::sameBarList(_cache->bars, bars) || _cache->bars.isEmpty() != bars.isEmpty()
        || _cache->appearance != appearance || _cache->precision != precision) {
        // The old cache goes first and the new one is stored only when filled in, so a failure
        // between leaves no cache rather than a mismatched one. The appearance is compared by
        // pointer: an equal but separate object also starts a new cache.
        _cache.reset();
        auto fresh = std::make_shared<Cache>();
        fresh->bars = bars;
        fresh->appearance = appearance;
        fresh->precision = precision;
        _cache = std::move(fresh);
    }
    return _cache->geometry.resolve(bars, view, size, appearance, precision);
}

const workspace::NativeStudyDefinition* nativeCatalogueStudyDefinition(const QString& name)
{
    return workspace::nativeStudyCatalogue().find(name);
}

// Covers what the frame itself holds. The camera is left out, as setFrame() compares the view and
// the change signal reports its moves. Appearances are compared by pointer, so a new object
// repaints even if its settings are equal.
bool NativePaneFrame::shouldRepaint(const NativePaneFrame& old) const
{
    return !nativeSameStudy(study, old.study) || !workspace::sameBarList(bars, old.bars)
        || bars.isEmpty() != old.bars.isEmpty() || dark != old.dark || appearance != old.appearance
        || axisClearTop != old.axisClearTop;
}

// Fits the vertical scale to the finite values of the visible plots among the bars in view. A
// fixed range in the definition replaces that fit, and a histogram stretches it to include zero.
// Gives no scale if neither a fixed range nor a finite value is there.
std::optional<NativePaneScale> nativePaneScale(
    const NativePaneFrame& frame, const NativeChartGeometry& g, double paneHeight)
{
    const workspace::NativeStudyConfiguration& configuration = frame.study.configuration();
    const workspace::NativeStudyDefinition* definition
        = frame.definitions ? frame.definitions(configuration.name()) : nullptr;
    double lower = std::numeric_limits<double>::infinity();
    double upper = -std::numeric_limits<double>::infinity();
    bool histogram = false;
    if (frame.study.result()) {
        const workspace::NativeStudyResult& result = *frame.study.result();
        const workspace::NativePlotAppearance defaultPlot;
        for (const auto& [name, values] : result.plots()) {
            const workspace::NativePlotAppearance* own = configuration.appearance().find(name);
            const workspace::NativePlotAppearance& plot = own ? *own : defaultPlot;
            if (!plot.visible() || !values) {
                continue;
            }
            // Set by a visible histogram with an array, even if none of its values fall in view.
            histogram = histogram || plot.type() == workspace::NativePlotType::histogram;
            const int* offsetEntry = result.offsets().find(name);
            const qsizetype offset = offsetEntry ? *offsetEntry : 0;
            // Value i is drawn at bar i + offset, so the bars in view are moved back to find their
            // values. Bars 100 to 200 with an offset of 5 read values 95 to 195. The bounds at 0
            // and at the array's size matter because a shifted or short plot need not cover the
            // view.
            const qsizetype from = std::max<qsizetype>(g.start() - offset, 0);
            const qsizetype to = std::min<qsizetype>(g.end() - offset, qsizetype(values->size()));
            for (qsizetype i = from; i < to; ++i) {
                const double value = (*values)[std::size_t(i)];
                // Gaps in a plot are NaN or infinite; one of them let through could spoil the
                // limits for the whole pane.
                if (std::isfinite(value)) {
                    lower = std::min(lower, value);
                    upper = std::max(upper, value);
                }
            }
        }
    }
    // Applies even when no value was found, so a study with a fixed range has its scale and levels
    // before its result arrives.
    if (definition && definition->fixedRange) {
        lower = definition->fixedRange->first;
        upper = definition->fixedRange->second;
    } else if (histogram && std::isfinite(lower)) {
        lower = std::min(lower, 0.0);
        upper = std::max(upper, 0.0);
    }
    if (!std::isfinite(lower) || !std::isfinite(upper)) {
        return std::nullopt;
    }
    NativePaneScale scale;
    scale.lower = lower;
    scale.upper = upper;
    // A flat plot at 50 has equal limits; the floor of 0.01 keeps the span above zero.
    scale.span = std::max(upper - lower, 0.01);
    // A pane 120 high leaves 88 for the values, and one 20 high is held at 1 rather than going
    // negative.
    scale.height = std::max(paneHeight - 32, 1.0);
    return scale;
}

// Spreads at most three labels evenly from the top of the scale to the bottom. A scale of 0 to 100
// gives 100.0, 50.0 and 0.0 with three ticks or more, the two ends with two, and an empty list
// with none.
QList<QPair<double, QString>> nativePaneScaleLabels(const NativePaneScale& scale, int priceTicks)
{
    QList<QPair<double, QString>> labels;
    const int ticks = std::min(priceTicks, 3);
    for (int i = 0; i < ticks; ++i) {
        // A single label sits in the middle; the general formula would divide zero by zero.
        const double fraction = priceTicks == 1 ? 0.5 : double(i) / double(ticks - 1);
        const double value = scale.upper - (scale.upper - scale.lower) * fraction;
        labels.append({ value, std::isnan(value) ? QStringLiteral("NaN") : QString::number(value, 'f', 1) });
    }
    return labels;
}

// Draws from back to front: background, title, scale labels, levels, plots, badges. Each step that
// finds its input missing returns early and keeps what is already drawn, and the saved painter
// states unwind on every way out.
void paintNativePane(QPainter& painter, const NativePaneFrame& frame, QSizeF size)
{
    const NativeChartAppearance& a = studyPaneAppearance(frame.appearance);
    // Taken before the pane clips and moves the painter.
    const std::optional<DirectImagePixels> target = directImagePixels(painter);
    const StudyPaneSave whole(painter);
    std::shared_ptr<const NativeChartGeometry> built;
    try {
        // Without a view `built` stays null, and the pane ends after its background and hairline.
        if (frame.view) {
            built = frame.geometry.resolve(frame.bars, *frame.view, size, frame.appearance, frame.precision);
        }
    } catch (...) {
        // The pane paints inside the event loop: a geometry it cannot build
        // leaves the background and hairline rather than ending the program.
    }
    try {
        // Filled before anything can return, because the layer is an opaque widget and Qt does not
        // clear it beforehand.
        studyPaneFrameOnly(painter, size, a, frame.dark);
        if (!built) {
            return;
        }
        // Reference levels are 0.6 px strokes: aliased, they may fall
        // between pixel rows and vanish.
        painter.setRenderHint(QPainter::Antialiasing);
        const NativeChartGeometry& g = *built;
        const NativeChartAxisMetrics& metrics = g.metrics();
        const workspace::NativeStudyConfiguration& configuration = frame.study.configuration();
        const workspace::NativeStudyDefinition* definition
            = frame.definitions ? frame.definitions(configuration.name()) : nullptr;
        // Stands in for a missing result, so the title is still drawn and the loops over the plots
        // simply find none.
        const workspace::NativeStudyResult empty(configuration.name(), {}, frame.study.overlay());
        const workspace::NativeStudyResult& result = frame.study.result() ? *frame.study.result() : empty;
        const workspace::NativePlotAppearance defaultPlot;
        const auto plotOf = [&](const QString& name) -> const workspace::NativePlotAppearance& {
            const workspace::NativePlotAppearance* own = configuration.appearance().find(name);
            return own ? *own : defaultPlot;
        };
        const auto offsetOf = [&](const QString& name) {
            const int* offset = result.offsets().find(name);
            return offset ? qsizetype(*offset) : qsizetype(0);
        };
        const QColor ink = nativeChartColor(a.ink(frame.dark));
        const double paneHeight = size.height();
        const double plotWidth = g.plotWidth();
        const double textSize = a.real(NativeChartSetting::textSize);

        const StudyPaneSave translated(painter);
        // From here x counts from the plot's left edge, so the axis labels and badges below are
        // placed relative to it too.
        painter.translate(g.plotLeft(), 0);
        if (configuration.showLabel() && a.flag(NativeChartSetting::showIndicatorTitles)) {
            NativeSceneRenderer::text(painter, result.name(), QPointF(8, 4), ink, 12, std::max(plotWidth - 90, 1.0));
        }
        // Without a scale the title stays, but labels, levels, plots and badges are all skipped.
        const std::optional<NativePaneScale> fitted = nativePaneScale(frame, g, paneHeight);
        if (!fitted) {
            return;
        }
        const NativePaneScale scale = *fitted;
        const auto y = [&scale](double value) { return scale.y(value); };

        // With the axis on the left the labels lie at negative x: an axis 60 wide gives -54, which
        // the translation carries back onto the axis. On the right, a pane 500 wide gives 446.
        const double labelX
            = (g.axisLeft() ? -metrics.priceAxisWidth : std::max(size.width() - metrics.priceAxisWidth, 1.0)) + 6;
        for (const auto& [value, text] : nativePaneScaleLabels(scale, metrics.priceTicks)) {
            // Lifts the text by 0.6 of its size to centre it on its value, then keeps it inside
            // the pane. In a pane 60 high with labels 14 high, a value at y 58 and text size 10
            // give 52, held to 46. The inner maximum keeps the bounds in order in a very low pane,
            // as std::clamp requires.
            const double top = std::clamp(y(value) - 0.6 * textSize, frame.axisClearTop,
                                          std::max(paneHeight - metrics.labelHeight, frame.axisClearTop));
            NativeSceneRenderer::text(painter, text, QPointF(labelX, top), ink, textSize, metrics.priceLabelWidth);
        }

        {
            // The title row stays clear of levels and plots.
            const StudyPaneSave clipped(painter);
            painter.setClipRect(QRectF(0, 18, plotWidth, std::max(paneHeight - 18, 0.0)));
            if (definition) {
                QColor level = ink;
                level.setAlphaF(0.25);
                painter.setPen(QPen(level, 0.6));
                for (const double value : definition->referenceLevels) {
                    // A level outside the scale is left out rather than drawn at the edge, where
                    // it would seem to mark another value.
                    if (value < scale.lower || value > scale.upper) {
                        continue;
                    }
                    const double levelY = y(value);
                    // Dashes of 4 with gaps of 4, starting at the plot's edge, so they stay still
                    // during a pan. The last is cut to the plot: at a width of 98 it runs from 96
                    // to 98.
                    for (double u = 0; u < plotWidth; u += 8) {
                        painter.drawLine(QPointF(u, levelY), QPointF(std::min(u + 4, plotWidth), levelY));
                    }
                }
            }
            const std::function<double(double)> xIndex = [&g](double index) { return g.xIndex(index); };
            const std::function<double(double)> yStep = y;
            // May run more than once in a paint, on the image or on the pane itself, so it draws
            // on the canvas it is given and looks up only the bars that reach the area.
            const auto plots = [&](QPainter& canvas, const QRectF& area) {
                const auto [from, to] = nativeCameraBars(g, area);
                for (const auto& [name, values] : result.plots()) {
                    if (values) {
                        paintNativePlot(canvas, *values, to, offsetOf(name), from, plotOf(name), g.barWidth(), y(0),
                            xIndex, yStep);
                    }
                }
            };
            // Back to the canvas's own coordinates, where the plots are cut
            // to whole pixels.
            painter.translate(-g.plotLeft(), 0);
            // The translation is not put back by hand: `clipped` restores it along with the clip
            // when this block ends, and the badges below rely on that.
            studyPaneCamera(painter, target, frame, built, scale, definition, size,
                QRectF(0, 18, plotWidth, std::max(paneHeight - 18, 0.0)), plots);
        }

        const bool names = a.flag(NativeChartSetting::showIndicatorScaleNames);
        const bool numbers = a.flag(NativeChartSetting::showIndicatorScaleValues);
        if (!names && !numbers) {
            return;
        }
        std::vector<NativeChartAxisBadge> badges;
        for (const auto& [name, values] : result.plots()) {
            const workspace::NativePlotAppearance& plot = plotOf(name);
            // A badge marks the last value of the whole series, whatever part is in view. A plot
            // that ends in a gap gets no badge, since there is no position or number to show. The
            // empty test has to come before back().
            if (!plot.visible() || !values || values->empty() || !std::isfinite(values->back())) {
                continue;
            }
            QStringList lines;
            if (names) {
                lines.append(configuration.name() + QStringLiteral(" \u00b7 ") + name);
            }
            if (numbers) {
                lines.append(QString::number(values->back(), 'f', 2));
            }
            badges.push_back({ name, y(values->back()), lines, nativeChartColor(plot.color()), 0 });
        }
        paintNativeChartAxisBadges(painter, badges, a.flag(NativeChartSetting::noOverlappingLabels), textSize,
            paneHeight, metrics.priceAxisWidth, g.axisX(), frame.axisClearTop);
    } catch (...) {
        // A colour or plot that cannot be painted keeps what is on the canvas.
    }
}

NativePaneLayer::NativePaneLayer(QWidget* parent)
    : QWidget(parent)
{
    // Qt then leaves out its own clearing, which the pane's background fill makes needless.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

// Requests are counted apart from paints because Qt may merge several update() calls into one
// paint event.
void NativePaneLayer::requestRepaint()
{
    ++_requests;
    update();
}

void NativePaneLayer::setFrame(std::shared_ptr<const NativePaneFrame> frame)
{
    // Decided before the move below, as it needs the old frame and the new one together. Going to
    // or from no frame repaints too.
    const bool repaint = !_frame || !frame || frame->shouldRepaint(*_frame) || frame->view != _frame->view;
    _frame = std::move(frame);
    // Follows the camera of the new frame, so a pan repaints without another setFrame(); with no
    // frame there is nothing to follow.
    _viewLink.follow(_frame ? _frame->view.data() : nullptr, &workspace::NativeChartCamera::changed, this,
                     &NativePaneLayer::requestRepaint);
    if (repaint) {
        requestRepaint();
    }
}

void NativePaneLayer::paintEvent(QPaintEvent*)
{
    ++_paints;
    QPainter painter(this);
    if (_frame) {
        paintNativePane(painter, *_frame, QSizeF(size()));
    }
}

bool NativeCompanyPaneLayerFrame::shouldRepaint(const NativeCompanyPaneLayerFrame& old) const
{
    return pane != old.pane || !workspace::sameBarList(bars, old.bars) || bars.isEmpty() != old.bars.isEmpty()
        || dark != old.dark || appearance != old.appearance;
}

// Translates the shared geometry and appearance into the plain values the company painter takes.
// Unlike the study pane it keeps no image, so each paint draws the pane afresh.
void paintNativeCompanyPaneLayer(QPainter& painter, const NativeCompanyPaneLayerFrame& frame, QSizeF size)
{
    const NativeChartAppearance& a = studyPaneAppearance(frame.appearance);
    const StudyPaneSave whole(painter);
    std::shared_ptr<const NativeChartGeometry> built;
    try {
        // Without a pane to draw, no geometry is built, and only the background and hairline
        // appear.
        if (frame.view && frame.pane) {
            built = frame.geometry.resolve(frame.bars, *frame.view, size, frame.appearance, frame.precision);
        }
    } catch (...) {
        // Painted inside the event loop: background and hairline only.
    }
    try {
        if (!built) {
            studyPaneFrameOnly(painter, size, a, frame.dark);
            return;
        }
        const NativeChartGeometry& g = *built;
        NativeCompanyPaneFrame pane;
        pane.size = size;
        pane.noOverlappingLabels = a.flag(NativeChartSetting::noOverlappingLabels);
        pane.background = nativeChartColor(a.canvas(frame.dark));
        // The bars in view, the same range that nativePaneScale() reads for a study.
        pane.first = g.start();
        pane.end = g.end();
        pane.axisWidth = g.metrics().priceAxisWidth;
        pane.axisX = g.axisX();
        pane.barSpacing = g.barWidth();
        pane.plotLeft = g.plotLeft();
        pane.plotWidth = g.plotWidth();
        pane.textSize = a.real(NativeChartSetting::textSize);
        pane.ink = nativeChartColor(a.ink(frame.dark));
        pane.showScaleValues = a.flag(NativeChartSetting::showIndicatorScaleValues);
        pane.showTitles = a.flag(NativeChartSetting::showIndicatorTitles);
        // Holds its own copy of the geometry, so the function does not depend on how long `built`
        // lives.
        pane.xIndex = [geometry = g](double index) { return geometry.xIndex(index); };
        paintNativeCompanyPane(painter, *frame.pane, pane);
    } catch (...) {
        // What was painted stays; a paint never ends the program.
    }
}

NativeCompanyPaneLayer::NativeCompanyPaneLayer(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void NativeCompanyPaneLayer::requestRepaint()
{
    ++_requests;
    update();
}

void NativeCompanyPaneLayer::setFrame(std::shared_ptr<const NativeCompanyPaneLayerFrame> frame)
{
    // As in the study layer, the old frame must still be in place for this comparison, and the
    // view is compared here because shouldRepaint() leaves it out.
    const bool repaint = !_frame || !frame || frame->shouldRepaint(*_frame) || frame->view != _frame->view;
    _frame = std::move(frame);
    _viewLink.follow(_frame ? _frame->view.data() : nullptr, &workspace::NativeChartCamera::changed, this,
                     &NativeCompanyPaneLayer::requestRepaint);
    if (repaint) {
        requestRepaint();
    }
}

void NativeCompanyPaneLayer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (_frame) {
        paintNativeCompanyPaneLayer(painter, *_frame, QSizeF(size()));
    }
}

} // namespace velk::ui

#include "moc_native_study_pane.cpp"
