#include "workspace/ui/terminal_page/terminal_page.h"

#include "workspace/ui/view/post_frame.h"

namespace velk::ui::chart_terminal {

TerminalPage::TerminalPage(TerminalPageInputs inputs, platform::AppLifecycle* lifecycle, QWidget* parent)
    : QWidget(parent), _state(std::make_unique<TerminalPageState>(std::move(inputs), lifecycle))
{
    _state->_tradeScopeView = this;
    afterFirstShow(this, [this] {
        _state->firstShow();
        _state->_prepare();
    });
}

TerminalPage::~TerminalPage()
{
    _state->remove();
}

void TerminalPage::setInputs(TerminalPageInputs inputs)
{
    _state->setInputs(std::move(inputs));
}

} // namespace velk::ui::chart_terminal

#include "moc_terminal_page.cpp"
