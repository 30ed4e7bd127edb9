#pragma once

// The compact terminal's candle chart painter: light background, price and
// time axes with their grid, the maker's indicator overlays (or, without
// any, the simpler shape records), candles, the optional 200-period average,
// the account's positions with their protection levels, labels, crosshair
// and the last-price tag. A pure function of its inputs; a new painter is
// built for every layout of the chart canvas and asked `shouldRepaint`.

#include "app/terminal_ui/compact_chart_geometry.h"
#include "workspace/core/models/models.h"

#include <QColor>
#include <QHash>
#include <QPen>
#include <QPointF>
#include <QSize>
#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QPainter;

namespace velk::app {

class CompactGlyphStamps;
class CompactInk;

using SharedJson = std::shared_ptr<const Json>;
using SharedJsonList = std::shared_ptr<const models::JsonList>;

// One protection card beside a position's level.
struct PositionCard {
    int position = 0;  // index in the position list
    QString field;     // "openPrice", "stopLoss" or "takeProfit"
    double price = 0;  // the level
    double y = 0;      // the card's centre
    QString text;      // before it is cut to the card
    QColor colour;
};

class NativeChartPainter {
public:
    // The payload is the chart frame's reply with the shown layers' overlays
    // and shapes; the preferences hold `quenzar`, `tolvern`, `quenzarEnabled`
    // and `tolvernEnabled`; the positions are those of the chart's symbol.
    NativeChartPainter(ChartGeometry geometry, SharedJson payload, SharedJson preferences,
                       std::optional<QPointF> crosshair, int precision, SharedJsonList positions);

    // Paints the whole chart; never throws.
    void paint(QPainter& canvas, QSize size) const;
    bool shouldRepaint(const NativeChartPainter& old) const;

    // One area, line or glyph overlay.
    void overlay(QPainter& canvas, const Json& record) const;
    // A text with its top-left at `point`: at most 3 lines of at most 110 px.
    static void label(QPainter& canvas, const QString& text, QPointF point, const QColor& colour, double font = 9);

    const ChartGeometry& geometry() const { return _geometry; }
    // The overlays the passes draw: the payload's, then the position lines.
    models::JsonList workingList() const;
    // The cards of the first three positions, in the order they are drawn.
    std::vector<PositionCard> cards() const;

    // The time texts of the workspace's chart are read by the same rule.
    static std::optional<double> utc(const Json& value);

    static inline const QColor background = QColor(0xFF, 0xED, 0xBB);
    static inline const QColor axisInk = QColor(0x71, 0x80, 0x99);
    static inline const QColor candleInk = QColor(0x38, 0x36, 0x33);
    static inline const QColor risingBody = QColor(0x9A, 0xD7, 0xCA);
    static inline const QColor fallingBody = QColor(0x9A, 0x50, 0xC8);
    static inline const QColor openLevel = QColor(0x39, 0x87, 0xEF);
    static inline const QColor stopLevel = QColor(0xDA, 0x54, 0x74);
    static inline const QColor targetLevel = QColor(0x12, 0xA5, 0x8B);
    static inline const QColor priceBlue = QColor(0x28, 0x64, 0xED);

private:
    void paintBody(QPainter& canvas, QSize size) const;
    void paintShapes(QPainter& canvas) const;
    void paintCandles(QPainter& canvas, CompactInk& ink) const;
    void paintAverage(CompactInk& ink) const;
    void paintCards(QPainter& canvas, CompactInk& ink) const;
    void paintLabels(QPainter& canvas, std::span<const Json* const> working) const;
    // The working list as records of the payload and the position lines.
    std::vector<const Json*> working(models::JsonList& lines) const;
    models::JsonList positionLines() const;
    void paintLastPrice(QPainter& canvas) const;
    double barInterval() const;
    // overlayInk (or overlayColor when not `mapped`) of a colour text, kept
    // for the painter's life: a paint reads the same few texts thousands of
    // times.
    QColor colourOf(const QString& text, bool mapped) const;
    // One overlay of a whole painting, whose glyphs may be stamped.
    void overlay(QPainter& canvas, const Json& record, CompactGlyphStamps* glyphs, CompactInk& ink) const;
    // colourOf a record's colour value, found by its own text.
    QColor colourOf(const Json& value, bool mapped) const;
    // The flat-capped line pen of an ink and width, made once per painter, so
    // that the painter sees the same pen again rather than a new one.
    const QPen& linePen(const QColor& ink, double width) const;

    ChartGeometry _geometry;
    SharedJson _payload;
    SharedJson _preferences;
    std::optional<QPointF> _crosshair;
    int _precision;
    SharedJsonList _positions;
    mutable QHash<QString, QColor> _inks;
    mutable QHash<QString, QColor> _colours;
    // Colours by the records' own texts, so a paint makes no text per record.
    mutable std::unordered_map<std::string, QColor> _inkTexts;
    mutable std::unordered_map<std::string, QColor> _colourTexts;
    mutable std::deque<QPen> _linePens;
};

// The price a position's level ("openPrice", "stopLoss", "takeProfit")
// stands at: its own positive value, or for the first position's unset
// protection a suggestion near the open price; none otherwise.
std::optional<double> positionChartPrice(const Json& position, std::string_view level, bool first, double min,
                                         double max);
// The estimated result of closing the position at `price`, in its currency.
std::optional<double> positionProtectionPnl(const Json& position, double price);

} // namespace velk::app
