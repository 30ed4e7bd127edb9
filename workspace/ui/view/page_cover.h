#pragma once

// Whether something the member looks at lies over a page: pollers of a page
// skip their reads while it is covered and keep their timer armed.

class QWidget;

namespace velk::ui {

// True when the page's route is not the current one of its navigator, or a
// dialog, sheet or tool panel of its window is open over it. A page in no
// route counts as uncovered unless such a window is open.
bool pageCovered(const QWidget* page);

} // namespace velk::ui
