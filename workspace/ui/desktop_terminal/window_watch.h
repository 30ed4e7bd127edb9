#pragma once

// The terminal's parts size themselves by the window they sit in, so they
// listen to that window's resizes; a part moved to another window moves its
// listener with it.

#include <QPointer>
#include <QWidget>

namespace velk::ui {

inline void followWindow(QWidget* part, QPointer<QWidget>& watched)
{
    QWidget* screen = part->window();
    if (screen == watched) {
        return;
    }
    if (watched) {
        watched->removeEventFilter(part);
    }
    watched = screen;
    if (screen != part) {
        screen->installEventFilter(part);
    }
}

} // namespace velk::ui
