/*
 * Keeps a column of widgets centred by recomputing its side margins at each resize, and offers
 * helpers that empty and show such a column.
 */
#include "workspace/ui/affiliates_page/page_column.h"

#include <QVBoxLayout>

#include <algorithm>

namespace velk::ui::affiliates {

PageColumn::PageColumn(int maxWidth, int margin, int spacing, QWidget* parent)
    : QWidget(parent), _column(new QVBoxLayout(this)), _maxWidth(maxWidth), _margin(margin)
{
    _column->setSpacing(spacing);
    _column->setContentsMargins(margin, margin, margin, margin);
    setAutoFillBackground(false);
}

void PageColumn::resizeEvent(QResizeEvent* event)
{
    // With a maximum of 820 and a margin of 20, a width of 1000 gives 90 a side, while 840 would
    // give 10 and is held at 20.
    const int side = std::max((width() - _maxWidth) / 2, _margin);
    _column->setContentsMargins(side, _margin, side, _margin);
    QWidget::resizeEvent(event);
}

void clearColumn(QVBoxLayout* column)
{
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt() hands over the item, and deleting it does not delete its widget.
        delete item;
    }
}

void showColumn(QVBoxLayout* column)
{
    for (int i = 0; i < column->count(); ++i)
        if (QWidget* widget = column->itemAt(i)->widget())
            widget->show();
}

} // namespace velk::ui::affiliates
