#pragma once

// Pieces that the feed's trade, profit-and-loss and idea cards are built
// from: the painted chip, the row of label-and-value cells, the standing
// figure of a card head and the seal block under a card.

#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/theme.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QLabel>
#include <QLinearGradient>
#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;
class QVBoxLayout;

namespace velk::ui {

struct FeedColours;

inline constexpr qreal feedCardRadius = 14;

// Lucide code points the cards name.
inline constexpr char32_t feedBuyIcon = 0xE191;
inline constexpr char32_t feedSellIcon = 0xE190;
inline constexpr char32_t feedSealIcon = 0xE1FF;
inline constexpr char32_t feedReadingIcon = 0xE250;
inline constexpr char32_t feedFollowIcon = 0xE142;
inline constexpr char32_t feedCalledIcon = 0xE1B4;

// The rounded outline of every feed card.
QPainterPath feedCardShape(const QRectF& box);
// A horizontal two-colour gradient across a card of `width`.
QLinearGradient feedBandGradient(qreal width, QRgb from, QRgb to);

// What a card paints under its children: a faint fill and a border in the
// tone inside the rounded outline, the head band down to `headBottom` with an
// optional rule under it, and a line in `line` above the seal block.
struct FeedCardPaint {
    QColor tone;
    qreal headBottom = 0;
    QBrush headFill;
    QColor headRule;
    qreal sealTop = -1;
    QColor line;
};
void paintFeedCard(QPainter& painter, const QRectF& box, const FeedCardPaint& card);

// A card that builds what it shows as its own children, made anew when the
// theme turns dark or light, since its tones change with it. Subclasses call
// applyTheme() at the end of their constructor.
class FeedThemedCard : public ThemedWidget {
    Q_OBJECT
public:
    explicit FeedThemedCard(QWidget* parent = nullptr);

protected:
    void applyTheme() final;
    // Fills a fresh body, which fills the card.
    virtual void build(QWidget* body) = 0;

private:
    bool _built = false;
    bool _builtDark = false;
};

// A rounded chip with an optional glyph (0 for none) and one line of text.
class FeedChip final : public QWidget {
    Q_OBJECT
public:
    FeedChip(char32_t icon, const QString& text, const QColor& ink, const QColor& fill, const QColor& outline,
             const QFont& font, QWidget* parent = nullptr);

    QString text() const { return _text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t _icon;
    QString _text;
    QColor _ink, _fill, _outline;
    TextAdvance _advance;
};

struct FeedCell {
    QString label, value;
    QColor colour;
};

// One cell of a FeedCellRow ("feed-cell-" followed by its label): the label
// in small muted type above the value, each on one line cut with an
// ellipsis. Painted in one view: a card shows a dozen of them, and every view
// costs its making, polishing and laying out.
class FeedCellView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int gap = 2;

    FeedCellView(const FeedCell& cell, const QColor& labelColour, const VelkTheme& theme, QWidget* parent = nullptr);

    QString label() const { return _cell.label; }
    QString value() const { return _cell.value; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The two fonts as a child view with each would have them, resolved once
    // per font of this view: a new font looks its face up again when used.
    void resolveFonts() const;
    static int lineHeight(const QFont& font);

    FeedCell _cell;
    QColor _labelColour;
    QFont _labelFont;
    QFont _valueFont;
    mutable QFont _labelShown;
    mutable QFont _valueShown;
    mutable bool _resolved = false;
    TextAdvance _labelAdvance;
    TextAdvance _valueAdvance;
};

// Cells side by side, `perRow` to a row, each row's cells sharing its width
// by weight; a short last row is padded with empty cells.
class FeedCellRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int gap = 10;

    // No weights: all equal.
    FeedCellRow(const std::vector<FeedCell>& cells, std::vector<int> weights, const VelkTheme& theme,
                const FeedColours& colours, QWidget* parent = nullptr);

    int count() const { return int(_cells.size()); }
    int perRow() const { return _perRow; }
    void setPerRow(int perRow);
    int rows() const;
    // The cell views in order (FeedCellView, each a label above a value).
    const QList<QWidget*>& cells() const { return _cells; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int rowHeight() const;
    void place();

    QList<QWidget*> _cells;
    std::vector<int> _weights;
    int _perRow;
};

// The big figure at the right end of a card head, scaled down (never up) to
// fit, with an optional smaller line under it at alpha 0.85.
QVBoxLayout* feedStanding(QWidget* parent, const QString& text, const QString& key, const QString& under,
                          const QColor& colour, const VelkTheme& theme, qreal letterSpacing = 0);

// A small one-line text.
QWidget* feedSmallText(const QString& text, const QColor& colour, const VelkTheme& theme, QWidget* parent);

// A thin rounded bar of segments whose widths follow their weights, `gap`
// pixels apart.
class FeedBar final : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        int weight;
        QColor colour;
        bool operator==(const Segment&) const = default;
    };

    FeedBar(std::vector<Segment> segments, int gap, int height, QWidget* parent = nullptr);
    const std::vector<Segment>& segments() const { return _segments; }
    // The segments' boxes across `width`, in order.
    static std::vector<QRectF> boxes(const std::vector<Segment>& segments, int gap, qreal width, qreal height);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Segment> _segments;
    int _gap;
};

struct FeedSealItem {
    char32_t icon;
    QString text;
    QColor colour;
    bool strong = false;
};

// A plain-text label that keeps what it measured: layouts ask a wrapping
// label for its sizes and its height at a width again and again while a page
// is built, QLabel lays its text out anew (three times for its size hint)
// each time, and a timeline repeats the same seal lines on many cards. The
// measures are kept once for the UI thread, per text and everything else a
// label's measure depends on.
class FeedLabel final : public QLabel {
    Q_OBJECT
public:
    explicit FeedLabel(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

    // What a measure depends on besides the width.
    struct Measured {
        QString text;
        QFont font;
        Qt::Alignment alignment;
        bool wrap = false;
        int margin = 0;
        int indent = 0;
        int frame = 0;
        QMargins contents;
        QSize maximum;
        QSizePolicy policy;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        bool operator==(const Measured&) const = default;
    };
    struct Measures;

private:
    Measures& measures() const;
    template <typename Measure>
    QSize keptSize(std::optional<QSize> Measures::*kept, Measure measure) const;
};

// The seal block under a card: items of an icon and a text that may wrap,
// flowing left to right onto further lines.
class FeedSealBlock final : public QWidget {
    Q_OBJECT
public:
    FeedSealBlock(const std::vector<FeedSealItem>& items, const VelkTheme& theme, QWidget* parent = nullptr);

    // The texts of the items, in order.
    QStringList texts() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int place(int width, bool apply) const;
    QList<QWidget*> _items;
    QList<QLabel*> _labels;
    // One per item: its text on one line, and its height per width for the
    // label's text and font (a wrapped label measures its text anew at every
    // ask).
    struct Measure {
        TextAdvance advance;
        QFont heightFont;
        QString heightText;
        QHash<int, int> heights;
    };
    mutable std::vector<Measure> _measures;
};

} // namespace velk::ui
