#pragma once

// The height of the chart's small dialogs: tall enough for their content, so
// that it scrolls only when the screen is too low for it.

#include "workspace/ui/components/overlays/action_dialog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace velk::ui {

inline void fitActionDialog(ActionDialog* dialog, QWidget* content)
{
    // Title, margins, spacing and the row of actions around the body.
    constexpr int chrome = 150;
    const QScreen* screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
    const int available = screen ? screen->availableGeometry().height() - 40 : 800;
    const int wanted = std::max(content->sizeHint().height(), content->minimumHeight()) + chrome;
    dialog->resize(dialog->width(), std::max(200, std::min(wanted, available)));
}

} // namespace velk::ui
