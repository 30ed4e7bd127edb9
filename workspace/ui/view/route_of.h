#pragma once

// The pushed route that a widget sits in: the route of the nearest navigator
// whose page (or the frame around it) holds the widget. A view uses it to
// learn whether another page covers it (the route is not the top one).

class QWidget;

namespace velk::ui {

class Route;

// None when the widget sits in no route of any navigator above it (also
// while its route is being popped).
Route* routeOf(const QWidget* widget);

} // namespace velk::ui
