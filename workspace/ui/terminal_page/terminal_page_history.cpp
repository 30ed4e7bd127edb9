#include "workspace/ui/terminal_page/terminal_page_state.h"

// Least form until the candle archive and bar replay land: nothing older is
// fetched, no date jump moves the chart and no replay can start.

namespace velk::ui::chart_terminal {

QCoro::Task<void> TerminalPageState::_older() { co_return; }

QCoro::Task<void> TerminalPageState::_browseHistory() { co_return; }

QCoro::Task<bool> TerminalPageState::_goToNativeChartTime(double) { co_return false; }

bool TerminalPageState::_canStartReplay() { return false; }

QCoro::Task<void> TerminalPageState::_startReplay() { co_return; }

void TerminalPageState::_exitReplay() {}

QCoro::Task<std::shared_ptr<const NativeCompanyChartData>> TerminalPageState::_replayIndicators(qint64,
                                                                                                workspace::BarList)
{
    co_return std::shared_ptr<const NativeCompanyChartData>{};
}

} // namespace velk::ui::chart_terminal
