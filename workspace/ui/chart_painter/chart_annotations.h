#pragma once

// The texts of the service's overlays on a chart: signal arrows, level and
// toolkit labels, order-zone labels, free texts and the cards of accelerated
// signals. Labels are placed one at a time by priority; each avoids the
// areas the host reserves and every label placed before it, free texts may
// slide up or down to find room, and a label without room is left out.

#include "workspace/core/models/models.h"
#include "workspace/ui/chart_painter/overlay_record.h"
#include "workspace/ui/native_accelerator/native_accelerator.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QRectF>
#include <QString>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

class QPainter;
class QTextLayout;

namespace velk::ui {
class PlainGlyphCanvas;
struct PlainGlyphRun;
}

namespace velk::ui::chart_terminal {

class ChartGeometry;
class OverlayInks;

// One placed label. Move-only: it owns its laid-out text.
struct ChartAnnotation {
    ChartAnnotation();
    // A plain text's label in `plainFont`, its glyphs in `glyphFont`: a
    // label made without them first copies the application's font.
    ChartAnnotation(const QFont& plainFont, const QRawFont& glyphFont);
    ChartAnnotation(ChartAnnotation&&) noexcept;
    ChartAnnotation& operator=(ChartAnnotation&&) noexcept;
    ~ChartAnnotation();

    // The overlay record it labels: a copy when the labels were made from a
    // list, while labels made from records held elsewhere point at their
    // record (`record`) instead; copying every label's record costs a paint
    // more than placing it.
    Json overlay;
    const Json* record = nullptr;
    // The record it labels, whichever way it came.
    const Json& labelled() const { return record ? *record : overlay; }
    // Where its record stood among those it was placed from.
    std::size_t source = 0;
    // The laid-out text, positioned from (0, 0). Painters draw it and then
    // release it (`release`), so a frame's layouts do not outlive the frame.
    std::unique_ptr<QTextLayout> painter;
    // For a text of one line of plain characters, which needs no layout:
    // its glyphs in `glyphFont`, their baseline `baseline` below the box's
    // top, and no `painter`: making a layout costs a label more than placing
    // it. Released with the layout.
    std::unique_ptr<PlainGlyphRun> glyphs;
    QRawFont glyphFont;
    QString plainText;
    // The same text as its record holds it, when it was laid out without
    // becoming a QString: it lives as long as the record.
    std::string_view plainUtf8;
    QFont plainFont;
    double baseline = 0;
    QPointF anchor; // the chart point the label belongs to
    QRectF rect;    // the box the label occupies
    QColor color;
    std::optional<NativeAcceleratorCaption> caption; // accelerated signals only
    int direction = 1; // side of an accelerator card: +1 below the anchor, -1 above
    bool dark = false;

    // The text at the box's top-left corner, or the accelerator card. The
    // painter's state is as it was before.
    void paint(QPainter& canvas) const;
    // The same, a plain text's glyphs written through `glyphs` where they
    // can be, which needs them noted first (`note`) for their masks to be
    // drawn together.
    void paint(QPainter& canvas, PlainGlyphCanvas& glyphs) const;
    void note(PlainGlyphCanvas& glyphs) const;
    // The thin line from the anchor to the nearest point of the box, for
    // labels that are neither signals nor order-zone labels and sit more than
    // 7 px from their anchor.
    void paintLeader(QPainter& canvas) const;
    void release();
    // The text drawn and its font, whichever way it is drawn.
    QString text() const;
    QFont font() const;

private:
    // Where a plain text's glyph run starts: its baseline at the box's left.
    QPointF glyphOrigin() const { return rect.topLeft() + QPointF(0, baseline); }
};

// One overlay record as the label placement reads it, read beforehand by a
// host that keeps its records read once: the placement then reads from the
// map only a label's text, font size and caption.
struct ChartAnnotationSource {
    const Json* record = nullptr;
    std::string_view key; // by the `textValue` rule
    OverlayKind kind = OverlayKind::other;
    OverlayPoint leading; // as `overlayLeadingPoint` reads it
    // The two points of a record of exactly two whose times and prices are
    // numbers; none otherwise. Order zones need them.
    std::optional<std::pair<OverlayPlace, OverlayPlace>> corners;
    std::string_view colour; // "color" by the `textValue` rule, empty for none
    // A label's "text" by the `textValue` rule and its properties'
    // "fontsize" number, when the host read them (`written`); otherwise the
    // placement reads them from the record.
    bool written = false;
    std::string_view text;
    std::optional<double> fontSize;
};

// The labels of `overlays` ("text", "arrow_up" and "arrow_down" records) in
// placement order. `fontFamily` empty means the application's font; the
// `exclusions` are plot areas no label may cover. Without bars there are
// none.
std::vector<ChartAnnotation> chartAnnotations(const ChartGeometry& geometry, const models::JsonList& overlays,
                                              bool dark, const QString& fontFamily = QString(),
                                              const QList<QRectF>& exclusions = {});
// The same over records held elsewhere, in list order; each label points at
// its record, which must outlive it.
std::vector<ChartAnnotation> chartAnnotations(const ChartGeometry& geometry, std::span<const Json* const> overlays,
                                              bool dark, const QString& fontFamily = QString(),
                                              const QList<QRectF>& exclusions = {});
// The same over records read beforehand, in list order, with the colours of
// the painting they belong to; each label points at its source's record,
// which must outlive it with the texts it was read with.
std::vector<ChartAnnotation> chartAnnotations(const ChartGeometry& geometry,
    std::span<const ChartAnnotationSource> overlays, OverlayInks& inks, const QString& fontFamily = QString(),
    const QList<QRectF>& exclusions = {});

} // namespace velk::ui::chart_terminal
