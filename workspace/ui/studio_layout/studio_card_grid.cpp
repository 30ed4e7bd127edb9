/*
 * Measures and places cards in equal columns. The height reported to a parent layout and the real
 * placement both come from boxes(), so they agree for the same width. boxes() gets the column
 * count from columnsFor() and the card width from cardWidthFor(), then measures row by row.
 * place() runs on a resize and on a layout request.
 */
#include "workspace/ui/studio_layout/studio_card_grid.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace velk::ui {

StudioCardGrid::StudioCardGrid(QList<QWidget*> cards, qreal minCardWidth, int maxColumns, QWidget* parent)
    : QWidget(parent), _minCardWidth(minCardWidth), _maxColumns(maxColumns)
{
    setObjectName(QStringLiteral("studio-card-grid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (QWidget* card : cards) {
        if (!card) {
            continue;
        }
        card->setParent(this);
        // setParent() hides a widget, so the card has to be shown again.
        card->show();
        _cards.append(card);
    }
}

int StudioCardGrid::columnsFor(qreal width, qreal minCardWidth, int maxColumns, int count)
{
    if (count <= 0) {
        return 0;
    }
    // Columns have one gap fewer than cards, so one gap is added to the width before dividing:
    // 1000 px with 300 px cards gives 1016 / 316, so 3 columns.
    const qreal fit = std::floor((width + gap) / (minCardWidth + gap));
    // A width below one card still gives one column; the inner max keeps the bounds in the order
    // std::clamp requires.
    int columns = int(std::clamp(fit, 1.0, qreal(std::max(1, maxColumns))));
    columns = std::max(1, std::min(columns, count));
    // Four cards in three columns would leave one alone, so they go two by two; two columns are
    // left as they are.
    if (columns > 2 && count % columns == 1) {
        --columns;
    }
    return columns;
}

qreal StudioCardGrid::cardWidthFor(qreal width, int columns)
{
    return columns <= 0 ? 0 : (width - (columns - 1) * gap) / columns;
}

QList<QWidget*> StudioCardGrid::cards() const
{
    // A card deleted elsewhere turns null in its QPointer and is passed over, so the cards after
    // it move up.
    QList<QWidget*> alive;
    for (const QPointer<QWidget>& card : _cards) {
        if (card) {
            alive.append(card);
        }
    }
    return alive;
}

QList<QRect> StudioCardGrid::boxes(int width, int* height) const
{
    const QList<QWidget*> shown = cards();
    const int columns = columnsFor(width, _minCardWidth, _maxColumns, int(shown.size()));
    QList<QRect> result;
    int top = 0;
    int total = 0;
    if (columns > 0) {
        const qreal cardWidth = cardWidthFor(width, columns);
        for (int start = 0; start < shown.size(); start += columns) {
            int rowHeight = 0;
            const int end = std::min(int(shown.size()), start + columns);
            for (int index = start; index < end; ++index) {
                const QWidget* card = shown.at(index);
                const int w = int(std::floor(cardWidth));
                int h = card->hasHeightForWidth() ? card->heightForWidth(w) : card->sizeHint().height();
                h = std::max(h, card->minimumSizeHint().height());
                // A card's own fixed or bounded height wins.
                h = std::clamp(h, card->minimumHeight(), std::max(card->minimumHeight(), card->maximumHeight()));
                rowHeight = std::max(rowHeight, h);
            }
            for (int index = start; index < end; ++index) {
                const int column = index - start;
                // Rounding both edges spreads the odd pixels: 1000 px in three columns gives
                // widths of 323, 322 and 323, and the last card ends exactly at 1000.
                const int left = int(std::round(column * (cardWidth + gap)));
                const int right = int(std::round(column * (cardWidth + gap) + cardWidth));
                result.append(QRect(left, top, right - left, rowHeight));
            }
            // The total stops at the row's bottom, so no gap follows the last row.
            total = top + rowHeight;
            top = total + gap;
        }
    }
    if (height) {
        *height = total;
    }
    return result;
}

int StudioCardGrid::heightForWidth(int width) const
{
    int height = 0;
    boxes(width, &height);
    return height;
}

QSize StudioCardGrid::sizeHint() const
{
    if (cards().isEmpty()) {
        return {0, 0};
    }
    const int width = int(std::ceil(_minCardWidth));
    return {width, heightForWidth(width)};
}

QSize StudioCardGrid::minimumSizeHint() const
{
    return {0, 0};
}

bool StudioCardGrid::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest) {
        // A card's size changed: the rows' heights may have too.
        updateGeometry();
        // A card may change while the grid keeps its size, and then no resize event would place
        // the cards again.
        place();
    }
    return QWidget::event(event);
}

void StudioCardGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void StudioCardGrid::place()
{
    int height = 0;
    const QList<QRect> placed = boxes(width(), &height);
    const QList<QWidget*> shown = cards();
    for (int index = 0; index < shown.size() && index < placed.size(); ++index) {
        shown.at(index)->setGeometry(placed.at(index));
    }
    // The rows need another height than the grid has, so the parent layout is told to ask again.
    if (height != this->height()) {
        updateGeometry();
    }
}

} // namespace velk::ui

#include "moc_studio_card_grid.cpp"
