#pragma once

// The thin scroll bar of the terminal's overlays and small panels: a rounded
// handle in the theme's hairline colour over a clear groove, without arrows,
// so that whatever lies under the bar shows through it.

class QScrollBar;

namespace velk::ui {

struct VelkTheme;

// Gives `bar` the thin look in `theme`'s colours (6 px across, for either
// orientation). Calling it again with another theme recolours the bar.
void styleThinScrollBar(QScrollBar* bar, const VelkTheme& theme);

} // namespace velk::ui
