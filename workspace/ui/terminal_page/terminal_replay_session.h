#pragma once

// One bar replay of the terminal, fixed when it starts: what the replay pane
// is handed, and the replay object by which the page tells its own replies
// from those of an earlier replay.

#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/replay/replay.h"
#include "workspace/core/native_chart/series/chart_identity.h"
#include "workspace/core/native_chart/studies/configuration.h"

#include <QList>

#include <memory>
#include <optional>

namespace velk::ui::chart_terminal {

struct TerminalReplaySession {
    // The native chart's appearance at the start.
    std::optional<workspace::NativeChartAppearance> appearance;
    // The page's chart identity at the start.
    workspace::NativeChartIdentity identity;
    std::shared_ptr<workspace::NativeChartReplay> replay;
    // The native chart's study configurations at the start.
    QList<workspace::NativeStudyConfiguration> studies;
};

} // namespace velk::ui::chart_terminal
