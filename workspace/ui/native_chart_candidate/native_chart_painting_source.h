#pragma once

// What the chart view's main pane asks of the column that holds it. The
// column builds the pane, so the pane reaches it through this interface
// rather than through the column's own header.

#include <memory>

namespace velk::workspace {
class NativeChartAppearance;
} // namespace velk::workspace

namespace velk::ui {

class NativeChartPaintingSource {
public:
    virtual ~NativeChartPaintingSource() = default;

    // The appearance the panes paint with: the preview while the settings
    // are open, else the chart's, prepared for the canvas. The same object
    // while it does not change.
    virtual std::shared_ptr<const workspace::NativeChartAppearance> paintingAppearance() = 0;
};

} // namespace velk::ui
