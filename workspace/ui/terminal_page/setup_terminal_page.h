#pragma once

// The page that shows one historical trade of a strategy test, opened from a
// test result with the service's review of that trade. Its body is the chart
// terminal given that trade, which then fetches nothing and places no
// orders; "Return to live" leaves it for the live terminal.

#include "workspace/core/models/json.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class HistoricalSetupCanvas;

namespace chart_terminal {
class TerminalPage;
}

class SetupTerminalPage final : public QWidget {
    Q_OBJECT
public:
    // The store must outlive the page.
    SetupTerminalPage(workspace::VelkStore& store, Json setup, std::function<void()> returnToLive,
                      QWidget* parent = nullptr);
    ~SetupTerminalPage() override;

    const Json& setup() const { return _setup; }
    chart_terminal::TerminalPage* terminal() const { return _terminal; }
    // The terminal's drawing of the setup.
    HistoricalSetupCanvas* canvas() const;

private:
    Json _setup;
    std::function<void()> _returnToLive;
    chart_terminal::TerminalPage* _terminal = nullptr;
};

// Pushes the page on the navigator of `context` and completes when it
// closes. Its "Return to live" closes it and then opens "/app/terminal".
QCoro::Task<void> openSetupTerminal(QWidget* context, workspace::VelkStore& store, Json setup);

} // namespace velk::ui
