#pragma once

// One user drawing on a chart: an immutable value with its tool id, anchor
// points in chart coordinates, style and tool options, and its JSON form.
// Drawings have no value equality: whoever tracks one uses its id, and
// whoever compares two compares their JSON.

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/profiles/volume_drawing.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>

namespace velk::workspace {

// One anchor point; no checks of its own.
class NativeAnchor {
public:
    NativeAnchor(double time, double price)
        : _time(time)
        , _price(price)
    {
    }

    // Throws ChartFormatError "Finite time and price required" unless "time"
    // and "price" are both finite numbers (integers accepted).
    static NativeAnchor read(const Json& value);
    Json toJson() const;

    // Epoch seconds; may lie between or beyond bars.
    double time() const { return _time; }
    double price() const { return _price; }

    friend bool operator==(const NativeAnchor&, const NativeAnchor&) = default;

private:
    double _time;
    double _price;
};

// The named options of a new drawing. The four left empty by default take
// tool-dependent values: levels and timeLevels the tool's default levels
// (timeLevels the given levels when only those are given), arrowEnd true for
// "path", showGrid true for "fib_speed_resist_fan"; volumeSettings the style's
// defaults.
struct NativeDrawingOptions {
    std::optional<NativeVolumeDrawingSettings> volumeSettings;
    QString text;
    QString color = QStringLiteral("#5679ef");
    std::optional<QList<double>> levels;
    std::optional<QList<double>> timeLevels;
    double lineWidth = 1.5;
    double fillOpacity = 0.12;
    double textSize = 14;
    bool visible = true;
    bool locked = false;
    bool showLabels = true;
    bool dashed = false;
    bool closed = false;
    bool arrowStart = false;
    std::optional<bool> arrowEnd;
    bool extendLeft = false;
    bool extendRight = false;
    bool reverse = false;
    bool showBackground = true;
    bool showFan = true;
    bool showArcs = true;
    bool showRatios = true;
    bool fullCircles = false;
    std::optional<bool> showGrid;
    std::optional<double> gannPricePerBar;
    std::optional<double> barIntervalSeconds;
    int geometryVersion = 2;
};

// What copyWith replaces; everything left empty comes from the drawing. The
// tool cannot change. clearGannScale removes gannPricePerBar (even one given
// in the same call); otherwise neither Gann number can be removed.
struct NativeDrawingChanges {
    std::optional<QList<NativeAnchor>> anchors;
    std::optional<bool> arrowEnd;
    std::optional<bool> arrowStart;
    std::optional<double> barIntervalSeconds;
    bool clearGannScale = false;
    std::optional<bool> closed;
    std::optional<QString> color;
    std::optional<bool> dashed;
    std::optional<bool> extendLeft;
    std::optional<bool> extendRight;
    std::optional<double> fillOpacity;
    std::optional<bool> fullCircles;
    std::optional<double> gannPricePerBar;
    std::optional<int> geometryVersion;
    std::optional<QString> id;
    std::optional<QList<double>> levels;
    std::optional<double> lineWidth;
    std::optional<bool> locked;
    std::optional<bool> reverse;
    std::optional<bool> showArcs;
    std::optional<bool> showBackground;
    std::optional<bool> showFan;
    std::optional<bool> showGrid;
    std::optional<bool> showLabels;
    std::optional<bool> showRatios;
    std::optional<QString> text;
    std::optional<double> textSize;
    std::optional<QList<double>> timeLevels;
    std::optional<bool> visible;
    std::optional<NativeVolumeDrawingSettings> volumeSettings;
};

class NativeDrawing;
struct NativeStrokeLayout;
// Drawings are shared, never changed: the chart, its undo history and the
// market store may hold one drawing at once.
using NativeDrawingRef = std::shared_ptr<const NativeDrawing>;

class NativeDrawing {
public:
    // Throws ChartArgumentError "Invalid bounded drawing" when a bound breaks.
    NativeDrawing(QString id, QString tool, QList<NativeAnchor> anchors, NativeDrawingOptions options = {});

    static NativeDrawingRef create(QString id, QString tool, QList<NativeAnchor> anchors,
                                   NativeDrawingOptions options = {});

    // Reads a decoded drawing object. Throws ChartFormatError ("Drawing
    // schema differs", "Finite time and price required", or the volume
    // style's two errors, for every tool), ChartTypeError (a "text" or
    // "color" that is not a string, a "lineWidth", "textSize" or
    // "fillOpacity" that is not a number) or ChartArgumentError "Invalid
    // bounded drawing".
    static NativeDrawingRef read(const Json& value);
    // The keys in their fixed order; "volumeSettings" only for the volume tools.
    Json toJson() const;
    // Throws ChartArgumentError "Invalid bounded drawing"; this drawing stays.
    NativeDrawingRef copyWith(const NativeDrawingChanges& changes) const;

    const NativeVolumeDrawingSettings& volumeSettings() const { return _volumeSettings; }
    const QString& id() const { return _id; }
    const QString& tool() const { return _tool; }
    const QString& text() const { return _text; }
    const QString& color() const { return _color; }
    const QList<NativeAnchor>& anchors() const { return _anchors; }
    const QList<double>& levels() const { return _levels; }
    const QList<double>& timeLevels() const { return _timeLevels; }
    double lineWidth() const { return _lineWidth; }
    double fillOpacity() const { return _fillOpacity; }
    double textSize() const { return _textSize; }
    bool visible() const { return _visible; }
    bool locked() const { return _locked; }
    bool showLabels() const { return _showLabels; }
    bool dashed() const { return _dashed; }
    bool closed() const { return _closed; }
    bool arrowStart() const { return _arrowStart; }
    bool arrowEnd() const { return _arrowEnd; }
    bool extendLeft() const { return _extendLeft; }
    bool extendRight() const { return _extendRight; }
    bool reverse() const { return _reverse; }
    bool showBackground() const { return _showBackground; }
    bool showFan() const { return _showFan; }
    bool showArcs() const { return _showArcs; }
    bool showRatios() const { return _showRatios; }
    bool fullCircles() const { return _fullCircles; }
    bool showGrid() const { return _showGrid; }
    std::optional<double> gannPricePerBar() const { return _gannPricePerBar; }
    std::optional<double> barIntervalSeconds() const { return _barIntervalSeconds; }
    int geometryVersion() const { return _geometryVersion; }

    // The projection's cached screen stroke of a freehand drawing; it lives
    // and ends with this drawing. UI thread only.
    std::shared_ptr<const NativeStrokeLayout>& strokeLayoutCache() const { return _strokeLayout; }

private:
    NativeVolumeDrawingSettings _volumeSettings;
    QString _id;
    QString _tool;
    QString _text;
    QString _color;
    QList<NativeAnchor> _anchors;
    QList<double> _levels;
    QList<double> _timeLevels;
    double _lineWidth;
    double _fillOpacity;
    double _textSize;
    bool _visible;
    bool _locked;
    bool _showLabels;
    bool _dashed;
    bool _closed;
    bool _arrowStart;
    bool _arrowEnd;
    bool _extendLeft;
    bool _extendRight;
    bool _reverse;
    bool _showBackground;
    bool _showFan;
    bool _showArcs;
    bool _showRatios;
    bool _fullCircles;
    bool _showGrid;
    std::optional<double> _gannPricePerBar;
    std::optional<double> _barIntervalSeconds;
    int _geometryVersion;
    mutable std::shared_ptr<const NativeStrokeLayout> _strokeLayout;
};

// The default level list of a tool.
QList<double> nativeDrawingDefaultLevels(QStringView tool);
// A version-1 drawing of a legacy-geometry tool ("pitchfan" and
// "projection" only with exactly 2 anchors): drawn by the legacy projection
// until given version 2 on purpose.
bool nativeDrawingNeedsGeometryUpgrade(const NativeDrawing& drawing);
// The drawing moved to geometry version 2 where that needs no choice of the
// member and keeps its look; otherwise `drawing` itself.
NativeDrawingRef upgradeNativeDrawingGeometry(const NativeDrawingRef& drawing);
// "long_position" or "short_position" with exactly 3 anchors.
bool isNativePositionDrawing(const NativeDrawing& drawing);
// "rectangle" or "ellipse" with exactly 2 anchors.
bool isNativeBoxDrawing(const NativeDrawing& drawing);

// Effective anchors: what a drawing is drawn, hit and moved through where it
// differs from what it stores. None of them fails.
// A pitchfan with 2 anchors gains a third at the second's time, halfway in price.
QList<NativeAnchor> nativePitchfanDrawingAnchors(const NativeDrawing& drawing);
// A sector with 2 anchors gains the corner (second time, first price) between them.
QList<NativeAnchor> nativeSectorDrawingAnchors(const NativeDrawing& drawing);
// A Gann tool with a fixed price scale: the second price follows from the
// bars between the anchors, counted by `barIndexAtTime` when given, else by
// the stored bar interval.
QList<NativeAnchor> nativeGannDrawingAnchors(const NativeDrawing& drawing,
                                             const std::function<double(double)>& barIndexAtTime = {});

} // namespace velk::workspace
