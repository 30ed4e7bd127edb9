#pragma once

// The chart terminal page. The widget stays thin: it owns the page's state,
// attaches it on first show, prepares it after the first frame and hands new
// inputs to it; the screen's composition builds on the state's changed().

#include "workspace/ui/terminal_page/terminal_page_state.h"

#include <QWidget>

namespace velk::ui::chart_terminal {

class TerminalPage : public QWidget {
    Q_OBJECT
public:
    explicit TerminalPage(TerminalPageInputs inputs, platform::AppLifecycle* lifecycle = nullptr,
                          QWidget* parent = nullptr);
    ~TerminalPage() override;

    TerminalPageState& state() { return *_state; }
    // The host rebuilt the page with new inputs.
    void setInputs(TerminalPageInputs inputs);

private:
    std::unique_ptr<TerminalPageState> _state;
};

} // namespace velk::ui::chart_terminal
