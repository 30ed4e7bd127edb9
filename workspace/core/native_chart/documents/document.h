#pragma once

// The saved state of one chart of one owner: which chart it belongs to, the
// member's drawings, the studies placed on it, its appearance and the drawing
// toolbar preferences. Deeply immutable: the undo history, the autosave and
// the replay pane all hold the same object (a NativeChartDocumentRef), and a
// snapshot never changes after it was taken.

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/drawings/drawing_palette.h"
#include "workspace/core/native_chart/drawings/drawings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <memory>

namespace velk::workspace {

class NativeChartDocument;
using NativeChartDocumentRef = std::shared_ptr<const NativeChartDocument>;

// The named values of a new document.
struct NativeChartDocumentFields {
    QString owner;
    // The trading account id, or the owner-analysis marker.
    QString account;
    QString symbol;
    QString timeframe;
    QList<NativeDrawingRef> drawings;
    // Study configurations as their JSON objects, in chart order.
    QList<Json> studies;
    NativeChartAppearance appearance = NativeChartAppearance();
    NativeDrawingPalette drawingPalette = NativeDrawingPalette();
    // The chart's drawings live in the per-market drawing store, not here.
    bool marketDrawings = false;
};

class NativeChartDocument {
public:
    static constexpr qsizetype maxIdentityUnits = 300;
    static constexpr qsizetype maxDrawings = 1000;
    static constexpr qsizetype maxStudies = 20;
    static constexpr qsizetype maxSettingEntries = 1000;
    static constexpr int maxSettingDepth = 24;
    static constexpr qsizetype maxStoredBytes = 2'000'000;

    // Freezes the studies first (the three ChartArgumentErrors of
    // freezeLayoutValue), then throws ChartArgumentError "Invalid
    // owner-scoped bounded chart layout" for an identity text that is empty,
    // longer than 300 code units or holds U+0000 to U+001F, more than 1,000
    // drawings, two drawings of one id, more than 20 studies or a study that
    // is not an object.
    explicit NativeChartDocument(NativeChartDocumentFields fields);

    static NativeChartDocumentRef create(NativeChartDocumentFields fields);

    // The compact JSON text (UTF-8), keys in the stored order.
    QByteArray encode() const;
    Json toJson() const;

    // The document stored in `text` when it belongs to exactly this owner,
    // account, symbol and timeframe. Throws ChartFormatError "Native layout
    // exceeds storage bound" (more than 2,000,000 UTF-8 bytes, checked before
    // parsing), the JSON reader's error for bad JSON, ChartFormatError
    // "Native chart owner or schema differs", the failures of the drawing,
    // company visibility, appearance and palette readers, and the
    // constructor's. Callers treat every failure alike: not restorable.
    static NativeChartDocumentRef decode(QByteArrayView text, const QString& owner, const QString& account,
        const QString& symbol, const QString& timeframe);
    // The steps of decode after parsing, for a value already parsed.
    static NativeChartDocumentRef fromJson(const Json& value, const QString& owner, const QString& account,
        const QString& symbol, const QString& timeframe);

    // A new document with these drawings and everything else of this one;
    // fails as the constructor, leaving this one as it is.
    NativeChartDocumentRef withDrawings(QList<NativeDrawingRef> drawings) const;

    // A deep checked copy of one setting value: depth above 24 throws
    // "Chart settings nesting exceeds bound", an object or list of more than
    // 1,000 entries "Chart settings exceed bound", a non-finite number (or a
    // binary value) "Chart settings must be finite JSON values"; all are
    // ChartArgumentErrors.
    static Json freezeLayoutValue(const Json& value, int depth = 0);

    const QString& owner() const { return _owner; }
    const QString& account() const { return _account; }
    const QString& symbol() const { return _symbol; }
    const QString& timeframe() const { return _timeframe; }
    const QList<NativeDrawingRef>& drawings() const { return _drawings; }
    const QList<Json>& studies() const { return _studies; }
    const NativeChartAppearance& appearance() const { return _appearance; }
    const NativeDrawingPalette& drawingPalette() const { return _drawingPalette; }
    bool marketDrawings() const { return _marketDrawings; }

private:
    // Every member is const: nothing, not even this class, changes a document
    // once it is built.
    const QString _owner;
    const QString _account;
    const QString _symbol;
    const QString _timeframe;
    const QList<NativeDrawingRef> _drawings;
    const QList<Json> _studies;
    const NativeChartAppearance _appearance;
    const NativeDrawingPalette _drawingPalette;
    const bool _marketDrawings;
};

} // namespace velk::workspace
