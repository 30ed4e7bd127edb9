#pragma once

// The trader card drawn as a column: a provenance or privacy line, the
// statistics panels in a grid of one to three columns, then the badges. One
// layout serves the member's own card (private, with the sharing controls and
// the calendar link) and another member's published card (worded in the third
// person, earned badges only). Stateless: it is rebuilt from its inputs, and
// again when the theme changes.

#include "workspace/core/trader_card/trader_card.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/support/component_support.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace velk::platform {
class Clock;
}

namespace velk::ui {

// "—" for none, else the value rounded half away from zero and "%".
QString _percent(std::optional<double> value);
// "—" for none, else "+" above 0 followed by the money text (which keeps the
// minus sign of a loss).
QString _signed(std::optional<double> amount, const QString& currency);
// The provenance line of a published card.
QString _readByVelk(const workspace::TraderCard* card);

// Grid columns for the width the view is given: 3 from 960, 2 from 620, else 1.
int cardColumns(int width);
// The opacity of a day cell with trades: 0.45 + 0.55 × trades ÷ most, full
// when the busiest day has a single trade.
qreal dayOpacity(qint64 trades, qint64 most);
// Badge wrap: max(2, ⌊(w + 12) ÷ 188⌋) columns, and the tile width at `width`.
int badgeColumns(int width);
qreal badgeTileWidth(int width);

// The colours of the card's panels for a theme: ink, muted and line from the
// theme, the accents toned.
struct CardColours {
    QColor ink, muted, line, green, red, blue, purple;
    static CardColours of(const VelkTheme& theme);
};

// Painters. Each repaints only when an input that it draws from changes;
// their setters say whether they scheduled a repaint.
class CardPainter : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Takes the colours and schedules a repaint, unless the painter's own
    // input is the same and so are both colours.
    bool takeInputs(bool sameInput, const QColor& colour, const QColor& track);
    QColor _colour, _track;
};

// A progress ring from the top, clockwise, over a full track.
class CardRing final : public CardPainter {
    Q_OBJECT
public:
    explicit CardRing(QWidget* parent = nullptr);
    bool set(double value, const QColor& colour, const QColor& track);
    double value() const { return _value; }
    // The sweep in degrees (clockwise) for a value.
    static qreal sweepDegrees(double value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _value = 0;
};

// The normalised result curve with its zero line and a dot at the end.
class CardSpark final : public CardPainter {
    Q_OBJECT
public:
    explicit CardSpark(QWidget* parent = nullptr);
    // Repaints for another list (not an equal copy of the same one) or colour.
    bool set(const QList<double>& points, const QColor& colour, const QColor& track);
    const QList<double>& points() const { return _points; }
    // Where a value lies in an area `height` high, for these points.
    static qreal yOf(const QList<double>& points, qreal height, double value);
    // The zero line's y, clamped into the area.
    static qreal zeroY(const QList<double>& points, qreal height);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<double> _points;
};

// Twenty-four bars standing on the bottom edge.
class CardHourBars final : public CardPainter {
    Q_OBJECT
public:
    explicit CardHourBars(QWidget* parent = nullptr);
    bool set(const std::array<qint64, 24>* counts, const QColor& colour, const QColor& track);
    // The bars' rectangles in an area of this size, and their fill opacities
    // (0 for a bar drawn in the track colour).
    static QList<QRectF> bars(const std::array<qint64, 24>& counts, QSizeF area);
    static QList<qreal> opacities(const std::array<qint64, 24>& counts);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const std::array<qint64, 24>* _counts = nullptr;
};

// A 6-px strip in line with a part of a colour over it from the left.
class CardBar final : public CardPainter {
    Q_OBJECT
public:
    explicit CardBar(QWidget* parent = nullptr);
    bool set(double value, const QColor& colour, const QColor& track);
    // The coloured part's width at a strip width.
    static qreal filledWidth(double value, qreal width);
    double value() const { return _value; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _value = 0;
};

// The common panel frame: title, optional trailing action, headline, body.
class CardPanel final : public GlassCard {
    Q_OBJECT
public:
    CardPanel(const QString& title, const QString& headline, QWidget* body, const CardColours& colours,
              QWidget* trailing = nullptr, QWidget* parent = nullptr);
    QString title() const { return _title; }
    QString headline() const { return _headline; }
    QWidget* body() const { return _body; }

private:
    QString _title, _headline;
    QWidget* _body;
};

// The panels in rows of 1 to 3 columns, 16 apart; each row as tall as its
// tallest panel, the last row filled with empty cells.
class CardRows final : public AdaptiveWidget {
    Q_OBJECT
public:
    explicit CardRows(QList<CardPanel*> panels, QWidget* parent = nullptr);
    int columns() const { return arrangement(); }
    const QList<CardPanel*>& panels() const { return _panels; }

protected:
    int arrangementFor(int width) const override { return cardColumns(width); }
    void arrange(int columns) override;

private:
    QList<CardPanel*> _panels;
};

// One badge: a 42-px circle and the title and hint, beside it or, compact,
// under it. Keyed "badge-<key>-earned" or "badge-<key>-locked".
class BadgeTile final : public QWidget {
    Q_OBJECT
public:
    BadgeTile(const workspace::TraderBadge& badge, const CardColours& colours, QWidget* parent = nullptr);
    const workspace::TraderBadge& badge() const { return _badge; }
    bool compact() const { return _compact; }
    void setCompact(bool compact);
    // The circle's fill (transparent when locked) and glyph.
    QColor circleColour() const;
    char32_t glyph() const;
    // The badge table's colour and glyph for a key.
    static QColor colourOf(const QString& key);
    static char32_t glyphOf(const QString& key);
    int heightFor(bool compact) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    workspace::TraderBadge _badge;
    CardColours _colours;
    bool _compact = false;
};

// The badge tiles flowing in columns for the width given.
class BadgeWrap final : public QWidget {
    Q_OBJECT
public:
    explicit BadgeWrap(QList<BadgeTile*> tiles, QWidget* parent = nullptr);
    const QList<BadgeTile*>& tiles() const { return _tiles; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override { return {376, heightForWidth(376)}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int place(int width, bool apply) const;
    QList<BadgeTile*> _tiles;
};

class TraderCardView final : public ThemedWidget {
    Q_OBJECT
public:
    using RouteOpener = std::function<void(const QString& path)>;

    // `card` is none while the month's trades are read or after a failed
    // read (`error`); `retry` is offered with a failed read; `sharing`, when
    // given, takes the top line (the view owns it). `clock` gives "today"
    // in the activity grid.
    TraderCardView(std::optional<workspace::TraderCard> card, QList<workspace::TraderBadge> badges,
                   RouteOpener routeOpener, QString error, std::function<void()> retry, QWidget* sharing,
                   bool isPublic, const platform::Clock& clock, QWidget* parent = nullptr);

    // The grid; none when the card is absent or has no trades.
    CardRows* rows() const { return _rows; }
    // Every panel shown, the badges and the zero-trade account panel included.
    QList<CardPanel*> panels() const;
    CardPanel* panel(const QString& title) const;
    BadgeWrap* badgeWrap() const { return _badgeWrap; }

protected:
    void applyTheme() override;

private:
    void build();

    std::optional<workspace::TraderCard> _card;
    QList<workspace::TraderBadge> _badges;
    RouteOpener _routeOpener;
    QString _error;
    std::function<void()> _retry;
    QPointer<QWidget> _sharing;
    bool _public;
    const platform::Clock& _clock;
    const VelkTheme* _builtFor = nullptr;
    QVBoxLayout* _layout;
    QWidget* _content = nullptr;
    CardRows* _rows = nullptr;
    BadgeWrap* _badgeWrap = nullptr;
};

} // namespace velk::ui
