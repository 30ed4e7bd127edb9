#pragma once

// The style of the three volume drawings ("anchored_vwap",
// "fixed_range_volume_profile", "anchored_volume_profile"). Their computed
// data and its cache come with their projection (volume_geometry.h).

#include "workspace/core/models/json.h"
// Kept for the many files that reach candles and containers through the drawing headers.
#include "workspace/core/native_chart/series/chart.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velk::workspace {

// Options of NativeVolumeDrawingSettings, each with its default. The seven
// optional fields may be given as none (std::nullopt): an empty width, style
// or box opacity follows the drawing's own lineWidth, dashed flag or
// fillOpacity. The five fallback colours given as none take the colour named
// beside them.
struct NativeVolumeDrawingOptions {
    int rows = 24;
    int ticksPerRow = 1;
    double priceIncrement = 0.01;
    double valueAreaPercent = 70;
    double widthPercent = 30;
    double opacity = 0.5;
    double valueAreaOpacity = 0.75;
    double bandOpacity = 0.05;
    QString rowLayout = QStringLiteral("rows");
    QString volumeDisplay = QStringLiteral("upDown");
    QString placement = QStringLiteral("right");
    QString upColor = QStringLiteral("#26c6da");
    QString downColor = QStringLiteral("#ec407a");
    QString pocColor = QStringLiteral("#000000");
    QString valueAreaColor = QStringLiteral("#2962ff");
    QString source = QStringLiteral("hlc3");
    QString bandsMode = QStringLiteral("stdev");
    bool showPoc = true;
    bool showVah = false;
    bool showVal = false;
    bool showProfile = true;
    bool showValues = false;
    double valuesFontSize = 10;
    std::optional<double> boxOpacity = 0.05;
    std::optional<double> pocLineWidth = 2;
    std::optional<double> vahLineWidth = 1;
    std::optional<double> valLineWidth = 1;
    QString valuesColor = QStringLiteral("#787b86");
    std::optional<QString> valueUpColor = QStringLiteral("#26c6da");   // none: upColor
    std::optional<QString> valueDownColor = QStringLiteral("#ec407a"); // none: downColor
    std::optional<QString> boxColor = QStringLiteral("#26c6da");       // none: upColor
    std::optional<QString> vahColor = QStringLiteral("#2962ff");       // none: valueAreaColor
    std::optional<QString> valColor = QStringLiteral("#2962ff");       // none: valueAreaColor
    std::optional<QString> pocLineStyle = QStringLiteral("solid");
    std::optional<QString> vahLineStyle = QStringLiteral("dashed");
    std::optional<QString> valLineStyle = QStringLiteral("dashed");
    QList<bool> bandEnabled = {true, false, false};
    QList<double> bandMultipliers = {1, 2, 3};
    QList<QString> bandColors = {QStringLiteral("#4caf50"), QStringLiteral("#808000"), QStringLiteral("#00897b")};

    friend bool operator==(const NativeVolumeDrawingOptions&, const NativeVolumeDrawingOptions&) = default;
};

// Immutable. There is no copy operation: an edited style is produced as a
// JSON map and read back.
class NativeVolumeDrawingSettings {
public:
    // Throws ChartArgumentError "Invalid bounded volume drawing settings".
    explicit NativeVolumeDrawingSettings(NativeVolumeDrawingOptions options = {});

    // Null gives the defaults. Throws ChartFormatError "Volume settings schema
    // differs" (not an object, or "schema" not 1) or "Invalid volume drawing
    // settings" (a wrong type or a broken bound).
    static NativeVolumeDrawingSettings read(const Json& value);
    // The 40 keys in their fixed order, empty fields as null.
    Json toJson() const;

    const NativeVolumeDrawingOptions& fields() const { return _fields; }
    int rows() const { return _fields.rows; }
    int ticksPerRow() const { return _fields.ticksPerRow; }
    double priceIncrement() const { return _fields.priceIncrement; }
    double valueAreaPercent() const { return _fields.valueAreaPercent; }
    double widthPercent() const { return _fields.widthPercent; }
    double opacity() const { return _fields.opacity; }
    double valueAreaOpacity() const { return _fields.valueAreaOpacity; }
    double bandOpacity() const { return _fields.bandOpacity; }
    const QString& rowLayout() const { return _fields.rowLayout; }
    const QString& volumeDisplay() const { return _fields.volumeDisplay; }
    const QString& placement() const { return _fields.placement; }
    const QString& upColor() const { return _fields.upColor; }
    const QString& downColor() const { return _fields.downColor; }
    const QString& pocColor() const { return _fields.pocColor; }
    const QString& valueAreaColor() const { return _fields.valueAreaColor; }
    const QString& source() const { return _fields.source; }
    const QString& bandsMode() const { return _fields.bandsMode; }
    bool showPoc() const { return _fields.showPoc; }
    bool showVah() const { return _fields.showVah; }
    bool showVal() const { return _fields.showVal; }
    bool showProfile() const { return _fields.showProfile; }
    bool showValues() const { return _fields.showValues; }
    double valuesFontSize() const { return _fields.valuesFontSize; }
    std::optional<double> boxOpacity() const { return _fields.boxOpacity; }
    std::optional<double> pocLineWidth() const { return _fields.pocLineWidth; }
    std::optional<double> vahLineWidth() const { return _fields.vahLineWidth; }
    std::optional<double> valLineWidth() const { return _fields.valLineWidth; }
    const QString& valuesColor() const { return _fields.valuesColor; }
    // Never empty: a colour given as none holds its fallback.
    const QString& valueUpColor() const { return *_fields.valueUpColor; }
    const QString& valueDownColor() const { return *_fields.valueDownColor; }
    const QString& boxColor() const { return *_fields.boxColor; }
    const QString& vahColor() const { return *_fields.vahColor; }
    const QString& valColor() const { return *_fields.valColor; }
    const std::optional<QString>& pocLineStyle() const { return _fields.pocLineStyle; }
    const std::optional<QString>& vahLineStyle() const { return _fields.vahLineStyle; }
    const std::optional<QString>& valLineStyle() const { return _fields.valLineStyle; }
    const QList<bool>& bandEnabled() const { return _fields.bandEnabled; }
    const QList<double>& bandMultipliers() const { return _fields.bandMultipliers; }
    const QList<QString>& bandColors() const { return _fields.bandColors; }

    friend bool operator==(const NativeVolumeDrawingSettings&, const NativeVolumeDrawingSettings&) = default;

private:
    NativeVolumeDrawingOptions _fields;
};

} // namespace velk::workspace
