#pragma once

// Taking a widget out of a frame that is being built anew.

#include <QWidget>

namespace velk::ui {

// Takes the widget out of view and out of key look-ups now and deletes it once
// control is back in the event loop: a rebuild may run inside one of the
// widget's own handlers. Null is ignored.
inline void retireWidget(QWidget* widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->setObjectName(QString());
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace velk::ui
