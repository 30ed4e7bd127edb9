#pragma once

// A chart's drawing toolbar preferences: favourite tools, whether the tools
// are shown, the chart-wide drawing switches and the floating toolbar's
// place. Saved inside the chart layout document under "drawingPalette".

#include "workspace/core/models/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace velk::workspace {

struct NativeDrawingPaletteOptions {
    QList<QString> favorites = {QStringLiteral("trend_line"),      QStringLiteral("horizontal_line"),
                                QStringLiteral("vertical_line"),   QStringLiteral("rectangle"),
                                QStringLiteral("fib_retracement"), QStringLiteral("long_position")};
    bool showDrawings = true;
    bool showFavorites = true;
    bool magnet = false;
    bool stayInDrawingMode = false;
    bool lockDrawings = false;
    bool hideDrawings = false;
    double floatingX = 0.48;
    double floatingY = 0.035;

    friend bool operator==(const NativeDrawingPaletteOptions&, const NativeDrawingPaletteOptions&) = default;
};

// What copyWith may replace; showFavorites and the floating place always
// stay as they are.
struct NativeDrawingPaletteChanges {
    std::optional<QList<QString>> favorites;
    std::optional<bool> showDrawings;
    std::optional<bool> magnet;
    std::optional<bool> stayInDrawingMode;
    std::optional<bool> lockDrawings;
    std::optional<bool> hideDrawings;
};

// Immutable. Every refusal, from the constructor, copyWith or read, is the
// ChartFormatError "Invalid drawing toolbar preferences".
class NativeDrawingPalette {
public:
    explicit NativeDrawingPalette(NativeDrawingPaletteOptions options = {});

    // Null gives the defaults; otherwise all nine keys are required.
    static NativeDrawingPalette read(const Json& value);
    Json toJson() const;
    NativeDrawingPalette copyWith(const NativeDrawingPaletteChanges& changes) const;

    const QList<QString>& favorites() const { return _fields.favorites; }
    bool showDrawings() const { return _fields.showDrawings; }
    bool showFavorites() const { return _fields.showFavorites; }
    bool magnet() const { return _fields.magnet; }
    bool stayInDrawingMode() const { return _fields.stayInDrawingMode; }
    bool lockDrawings() const { return _fields.lockDrawings; }
    bool hideDrawings() const { return _fields.hideDrawings; }
    double floatingX() const { return _fields.floatingX; }
    double floatingY() const { return _fields.floatingY; }

    friend bool operator==(const NativeDrawingPalette&, const NativeDrawingPalette&) = default;

private:
    NativeDrawingPaletteOptions _fields;
};

} // namespace velk::workspace
