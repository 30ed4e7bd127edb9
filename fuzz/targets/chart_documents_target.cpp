#include "fuzz/targets/targets.h"

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/drawings/drawing_palette.h"
#include "workspace/core/native_chart/drawings/drawings.h"
#include "workspace/core/native_chart/profiles/volume_drawing.h"
#include "workspace/core/native_chart/series/chart_errors.h"

// Drawings, toolbar preferences and volume drawing styles come from stored
// chart layouts, device files and the member's server copy. Their readers
// refuse only with the chart's own errors, and whatever they accept writes
// back to a text that reads to the same value: the stores compare those texts.
namespace velk::fuzz {

int chartDocuments(const std::uint8_t* data, std::size_t size)
{
    using namespace workspace;
    Json value;
    try {
        value = models::decodeJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    try {
        const NativeDrawingRef drawing = NativeDrawing::read(value);
        const QByteArray text = models::encodeJson(drawing->toJson());
        const NativeDrawingRef again = NativeDrawing::read(models::decodeJson(text));
        require(models::encodeJson(again->toJson()) == text, "a written drawing reads back to another text");
    } catch (const ChartError&) {
    }
    try {
        const NativeVolumeDrawingSettings settings = NativeVolumeDrawingSettings::read(value);
        require(NativeVolumeDrawingSettings::read(models::decodeJson(models::encodeJson(settings.toJson()))) == settings,
                "written volume settings read back to other settings");
    } catch (const ChartError&) {
    }
    try {
        const NativeDrawingPalette palette = NativeDrawingPalette::read(value);
        require(NativeDrawingPalette::read(models::decodeJson(models::encodeJson(palette.toJson()))) == palette,
                "written toolbar preferences read back to others");
    } catch (const ChartError&) {
    }
    return 0;
}

} // namespace velk::fuzz
