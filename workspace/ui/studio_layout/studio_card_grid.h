#pragma once

// A grid of cards that chooses its number of columns from the width it is
// given: as many columns of at least the minimum card width as fit (16 px
// apart), at most the maximum and at most the number of cards, and one fewer
// when three or more columns would leave a single card in the last row.
// Every card is as wide as a column; rows are 16 apart and as high as their
// tallest card. Without cards the grid takes no space.

#include <QList>
#include <QPointer>
#include <QWidget>

namespace velk::ui {

class StudioCardGrid final : public QWidget {
    Q_OBJECT
public:
    static constexpr int gap = 16;

    // The grid takes ownership of the cards.
    StudioCardGrid(QList<QWidget*> cards, qreal minCardWidth, int maxColumns, QWidget* parent = nullptr);

    // The column count for `width` and `count` cards (0 without cards).
    static int columnsFor(qreal width, qreal minCardWidth, int maxColumns, int count);
    // The width of each card in `columns` columns across `width`.
    static qreal cardWidthFor(qreal width, int columns);

    QList<QWidget*> cards() const;
    int columns() const { return columnsFor(width(), _minCardWidth, _maxColumns, int(cards().size())); }
    qreal minCardWidth() const { return _minCardWidth; }
    int maxColumns() const { return _maxColumns; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The cards' boxes for a width, in card order; the total height in `height`.
    QList<QRect> boxes(int width, int* height) const;
    void place();

    QList<QPointer<QWidget>> _cards;
    qreal _minCardWidth;
    int _maxColumns;
};

} // namespace velk::ui
