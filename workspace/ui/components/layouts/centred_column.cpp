/*
 * Centres a column by recomputing its side margins at every resize, so with a maximum of 800 and
 * side margins of 16 a width of 1000 gives margins of 100, while at 700 the negative share loses
 * to the 16.
 */
#include "workspace/ui/components/layouts/centred_column.h"

#include <QVBoxLayout>

#include <algorithm>

namespace velk::ui {

CentredColumn::CentredColumn(int maxWidth, QMargins margins, int spacing, QWidget* parent)
    : QWidget(parent), _column(new QVBoxLayout(this)), _maxWidth(maxWidth), _margins(margins)
{
    _column->setSpacing(spacing);
    _column->setContentsMargins(margins);
    setAutoFillBackground(false);
}

void CentredColumn::resizeEvent(QResizeEvent* event)
{
    const int free = (width() - _maxWidth) / 2;
    _column->setContentsMargins(std::max(free, _margins.left()), _margins.top(), std::max(free, _margins.right()),
                                _margins.bottom());
    QWidget::resizeEvent(event);
}

void clearLayout(QLayout* layout)
{
    if (!layout)
        return;
    // Deleting a layout item does not delete its widget, so the widget is detached and scheduled
    // separately. takeAt(0) shifts the rest down until it returns null.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

void showLayout(QLayout* layout)
{
    if (!layout)
        return;
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* widget = layout->itemAt(i)->widget())
            widget->show();
}

} // namespace velk::ui
