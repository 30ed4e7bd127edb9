/*
 * Carries out the window operations on a plain widget, whose raw pointer stays valid because the
 * control is the widget's child.
 */
#include "host/window_control.h"

#include <QWindow>

namespace velk::host {

WidgetWindowControl::WidgetWindowControl(QWidget* window) : WindowControl(window), _window(window) {}

bool WidgetWindowControl::isZoomed() const
{
    return _window->isMaximized();
}

bool WidgetWindowControl::startMove()
{
    QWindow* handle = _window->windowHandle();
    // The handle is null until the widget has a native window; that counts as a refused move.
    return handle != nullptr && handle->startSystemMove();
}

void WidgetWindowControl::minimize()
{
    _window->showMinimized();
}

void WidgetWindowControl::toggleZoom()
{
    if (_window->isMaximized()) {
        _window->showNormal();
    } else {
        _window->showMaximized();
    }
}

void WidgetWindowControl::hideWindow()
{
    _window->hide();
}

} // namespace velk::host

#include "moc_window_control.cpp"
