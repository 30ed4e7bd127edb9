#pragma once

// The canvas chart's painter: background, price and time axes with their
// grid, the member's closed trades and open positions, the service's
// overlays, shapes and labels, candles, the maker's 200-period average,
// protection cards, crosshair, watermark and last price, in that order.
//
// A painter holds no state between paintings: hosts build a new one, with a
// new geometry, for every rebuild, and it always asks to be repainted. Bad
// payload values are skipped one by one; nothing is reported and nothing
// leaves `paint`.

#include "workspace/core/models/models.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QRectF>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

class QPainter;
class QTextLayout;

namespace velk::ui::chart_terminal {

class ChartGeometry;

// One time label of the time axis.
struct ChartTimeLabel {
    double x = 0;    // left edge of the text
    double time = 0; // the bar's (or future slot's) time, epoch seconds
    QString text;    // HH:mm in the broker day's UTC+7 zone
};

// One protection card beside a position's level.
struct PositionCard {
    int position = 0;  // index in the position list
    QString field;     // "openPrice", "stopLoss" or "takeProfit"
    double price = 0;  // the level
    double y = 0;      // card centre
    QString text;      // full text, before it is cut to the card
    QColor colour;     // the field's colour
};

class NativeChartPainter {
public:
    // `geometry` is held by reference: it must outlive the painter (both are
    // built for one painting). `fontFamily` empty means the application font.
    NativeChartPainter(const ChartGeometry& geometry, Json chartData, Json preferences, models::JsonList drawings,
                       std::optional<QPointF> crosshair, bool dark, QString fontFamily,
                       QList<QRectF> labelExclusions = {}, int precision = 3, models::JsonList tradeHistory = {},
                       models::JsonList tradePositions = {});

    // Paints the whole chart; `size` bounds only the background.
    void paint(QPainter& canvas, QSize size) const;
    bool shouldRepaint() const { return true; }
    // A text in `fontFamily` at `font` px, at most 3 lines of at most 110 px,
    // with its top-left corner at `position`.
    void label(QPainter& canvas, const QString& text, QPointF position, const QColor& colour, double font = 9) const;

    // The time labels of the time axis (none when no bar is in view).
    std::vector<ChartTimeLabel> timeLabels() const;
    // The price labels of the price grid, top to bottom.
    QStringList priceLabels() const;
    // The cards of the first three positions, in the order they are placed.
    std::vector<PositionCard> positionCards() const;
    // The overlay list that the overlay passes draw: the reply's overlays,
    // then the lines of the first 25 positions.
    models::JsonList overlayList() const;
    // The shape records that pass the limit and the view test, in order
    // (valid while the painter lives).
    std::vector<const Json*> visibleShapes(const models::JsonList& overlays) const;

    // A time text read as seconds since the epoch: a text without a zone is
    // read as UTC; whole milliseconds. None for anything but a non-empty,
    // valid ISO 8601 text.
    static std::optional<double> utc(const Json& value);

private:
    void paintBody(QPainter& canvas, QSize size) const;
    void paintBackground(QPainter& canvas, QSize size) const;
    void paintClosedTrades(QPainter& canvas) const;
    void paintShapes(QPainter& canvas, const std::vector<const Json*>& shapes) const;
    void paintCandles(QPainter& canvas) const;
    void paintAverage(QPainter& canvas) const;
    void paintCards(QPainter& canvas) const;
    void paintLastPrice(QPainter& canvas) const;
    double barInterval() const;
    // The overlay list as records of the payload and the position lines
    // (`lines`, which must outlive the result).
    std::vector<const Json*> overlayRecords(models::JsonList& lines) const;
    models::JsonList positionLines() const;
    std::vector<const Json*> visibleShapes(bool anyOverlay) const;
    // The label font of `pixels` px: every label of a size shares one font,
    // whose engine is then looked up once rather than for every text.
    const QFont& labelFont(int pixels) const;

    const ChartGeometry& _geometry;
    Json _chartData;
    Json _preferences;
    models::JsonList _drawings;
    std::optional<QPointF> _crosshair;
    bool _dark;
    QString _fontFamily;
    QList<QRectF> _labelExclusions;
    int _precision;
    models::JsonList _tradeHistory;
    models::JsonList _tradePositions;
    // The fonts of this painting's labels by size, with the raw font their
    // simple texts are laid out from. Emptied when the painting ends.
    struct LabelFont {
        int pixels;
        QFont font;
        QRawFont raw;
        double ascent;
    };
    const LabelFont& labelFace(int pixels) const;
    // Draws a one-line text of plain printable characters that fits the
    // label's width straight from the font's glyphs and advances, without
    // shaping it; false for any other text.
    bool plainLabel(QPainter& canvas, const QString& text, QPointF position, const QColor& colour, int pixels) const;
    mutable std::vector<LabelFont> _labelFonts;
    // Label layouts of this painting by size and text: a text that repeats
    // (zone names, the same level on many shapes) is shaped once. Emptied
    // when the painting ends.
    mutable QHash<int, QHash<QString, std::shared_ptr<QTextLayout>>> _labelLayouts;
    mutable int _labelLayoutCount = 0;
};

// The price at which a position's level ("openPrice", "stopLoss" or
// "takeProfit") is drawn: its own value above 0, or, for the first position's
// unset protection, a default distance from the open price.
std::optional<double> positionChartPrice(const Json& position, std::string_view field, bool first, double min,
                                         double max);

// The estimated result in the account currency of closing the position at
// `price`; none without complete tick data in the account currency.
std::optional<double> positionProtectionPnl(const Json& position, double price);

} // namespace velk::ui::chart_terminal
