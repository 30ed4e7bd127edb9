#pragma once

// Makes a whole widget act as one button: a left click released inside it,
// or Space, Return or Enter while it has focus, runs the action. Other keys
// and clicks pass on to the widget as usual.

#include <functional>

class QWidget;

namespace velk::ui {

// The filter lives as a child of `target`, so it goes with it.
void activateOnPress(QWidget* target, std::function<void()> action);

} // namespace velk::ui
