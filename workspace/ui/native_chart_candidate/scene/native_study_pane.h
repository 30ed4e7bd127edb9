#pragma once

// The panes below the main chart: one per study that does not draw over the
// prices, and one per pane of the maker's indicator data. Each pane shares
// the main chart's time axis (its geometry is built over the same bars and
// camera at the pane's own size, so bars line up) and fits its own value
// scale to what is on screen.
//
// Same split as the scene: an immutable frame per build of the chart view,
// a paint function into any QPainter, and a layer widget that repaints when
// the camera moves or a replacing frame says so.

#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/series/chart.h"
#include "workspace/core/native_chart/studies/configuration.h"
#include "workspace/ui/native_chart_candidate/scene/native_notifier_link.h"
#include "workspace/ui/native_chart_candidate/scene/native_view.h"
#include "workspace/ui/native_company_pane/native_company_pane.h"

#include <QList>
#include <QMetaObject>
#include <QPair>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace velk::ui {

class NativeChartGeometry;

// The catalogue entry of a study name, or null. The pointer must stay valid
// while the frame lives.
using NativeStudyDefinitionLookup = std::function<const workspace::NativeStudyDefinition*(const QString& name)>;

// The study catalogue's own entries.
const workspace::NativeStudyDefinition* nativeCatalogueStudyDefinition(const QString& name);

// Paint speed: the geometry a pane last painted with, reused while the
// camera, the size, the bars, the appearance and the precision are unchanged
// (panes of one frame repaint on every hover and pointer change). A copy
// starts empty, so a frame copied and then changed never paints with the
// original's geometry. UI thread only.
class NativePaneGeometrySlot {
public:
    NativePaneGeometrySlot() = default;
    NativePaneGeometrySlot(const NativePaneGeometrySlot&) { }
    NativePaneGeometrySlot& operator=(const NativePaneGeometrySlot&)
    {
        _cache.reset();
        return *this;
    }

    // The cached geometry, or a new one (whose construction errors pass).
    std::shared_ptr<const NativeChartGeometry> resolve(const workspace::BarList& bars, const NativeView& view,
        QSizeF size, const std::shared_ptr<const workspace::NativeChartAppearance>& appearance, int precision) const;

private:
    struct Cache;
    mutable std::shared_ptr<Cache> _cache;
};

// Paint speed: where a pane is painted into a raster image, the image of
// its plots its last paint laid, moved by the next paint where only the
// camera's offset changed (the same study, bars, appearance, scale and size)
// and painted again only in the columns the pan brings in. A copy starts
// empty. UI thread only.
class NativePaneCameraSlot {
public:
    NativePaneCameraSlot() = default;
    NativePaneCameraSlot(const NativePaneCameraSlot&) { }
    NativePaneCameraSlot& operator=(const NativePaneCameraSlot&)
    {
        _memo.reset();
        return *this;
    }

    struct Memo;
    Memo& memo() const;
    // Whether the last paint moved the kept image rather than painting the
    // plots whole.
    bool moved() const;

private:
    mutable std::shared_ptr<Memo> _memo;
};

struct NativePaneFrame {
    workspace::NativeStudyInstance study { workspace::NativeStudyConfiguration(
        QStringLiteral("study-0"), QStringLiteral("Momentum")) };
    workspace::BarList bars;
    QPointer<NativeView> view;
    bool dark = false;
    // Prepared for painting; the legacy appearance when null.
    std::shared_ptr<const workspace::NativeChartAppearance> appearance;
    int precision = 3;
    NativeStudyDefinitionLookup definitions = nativeCatalogueStudyDefinition;
    // The depth from the pane's top that buttons laid over its corner may
    // cover: the scale's labels and the value badges stay below it.
    double axisClearTop = 0;

    // A replacing frame repaints when the study (its result arrays, settings,
    // error or loading), the bar list object, the dark flag, the appearance
    // object or the covered depth changed.
    bool shouldRepaint(const NativePaneFrame& old) const;

    NativePaneGeometrySlot geometry;
    NativePaneCameraSlot camera;
};

// The vertical scale of one paint: lower and upper value, the span (at least
// 0.01) and the drawing height (pane height − 32, at least 1). A value's y is
// (upper − v) / span × height + 20.
struct NativePaneScale {
    double lower = 0;
    double upper = 0;
    double span = 0.01;
    double height = 1;

    double y(double value) const { return (upper - value) / span * height + 20; }
};

// The scale of a pane of `paneHeight` over the geometry's visible bars: the
// definition's fixed range, else the extremes of the visible values of the
// shown plots (widened to 0 by a shown histogram). None when there is
// nothing to scale to.
std::optional<NativePaneScale> nativePaneScale(
    const NativePaneFrame& frame, const NativeChartGeometry& geometry, double paneHeight);
// The scale's labels, upper value first: min(priceTicks, 3) of them, the
// middle value alone for one tick, with 1 decimal.
QList<QPair<double, QString>> nativePaneScaleLabels(const NativePaneScale& scale, int priceTicks);

// Paints the study pane into a canvas of `size`. Never throws: when the
// geometry cannot be built, only the background and the top hairline show.
void paintNativePane(QPainter& painter, const NativePaneFrame& frame, QSizeF size);

// The pane layer, keyed "study-pane:" + the study id.
class NativePaneLayer : public QWidget {
    Q_OBJECT
public:
    explicit NativePaneLayer(QWidget* parent = nullptr);

    void setFrame(std::shared_ptr<const NativePaneFrame> frame);
    const NativePaneFrame* frame() const { return _frame.get(); }
    // Repaints requested by the camera or a new frame, and paints done.
    int repaintRequests() const { return _requests; }
    int paintCount() const { return _paints; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void requestRepaint();

    std::shared_ptr<const NativePaneFrame> _frame;
    NativeNotifierLink _viewLink;
    int _requests = 0;
    int _paints = 0;
};

struct NativeCompanyPaneLayerFrame {
    // Compared by identity; the chart view aliases it to the chart data
    // object that holds the pane, so it keeps its identity across rebuilds.
    std::shared_ptr<const NativeCompanyPane> pane;
    workspace::BarList bars;
    QPointer<NativeView> view;
    bool dark = false;
    std::shared_ptr<const workspace::NativeChartAppearance> appearance;
    int precision = 3;

    bool shouldRepaint(const NativeCompanyPaneLayerFrame& old) const;

    NativePaneGeometrySlot geometry;
};

// Hands the geometry's horizontal layout to the maker pane painter. Never
// throws: without a geometry only the background and the hairline show.
void paintNativeCompanyPaneLayer(QPainter& painter, const NativeCompanyPaneLayerFrame& frame, QSizeF size);

// The maker pane layer, keyed "company-pane:" + the pane id.
class NativeCompanyPaneLayer : public QWidget {
    Q_OBJECT
public:
    explicit NativeCompanyPaneLayer(QWidget* parent = nullptr);

    void setFrame(std::shared_ptr<const NativeCompanyPaneLayerFrame> frame);
    const NativeCompanyPaneLayerFrame* frame() const { return _frame.get(); }
    int repaintRequests() const { return _requests; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void requestRepaint();

    std::shared_ptr<const NativeCompanyPaneLayerFrame> _frame;
    NativeNotifierLink _viewLink;
    int _requests = 0;
};

} // namespace velk::ui
