/*
 * Puts a chart terminal that is given one setup trade under a title bar and shows it as a route of
 * the navigator. openSetupTerminal() makes the return callback, the route's builder hands it to
 * the page, and the page's button calls it. The callback needs the route, which exists only after
 * the push, so both share a holder that is filled when push() returns.
 */
#include "workspace/ui/terminal_page/setup_terminal_page.h"

#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/terminal_page/terminal_page.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace velk::ui {

SetupTerminalPage::SetupTerminalPage(workspace::VelkStore& store, Json setup, std::function<void()> returnToLive,
                                     QWidget* parent)
    : QWidget(parent), _setup(std::move(setup)), _returnToLive(std::move(returnToLive))
{
    setObjectName(QStringLiteral("setupTerminalPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 10, 16, 10);
    auto* title = new QLabel(QStringLiteral("Terminal \u00b7 historical setup"), bar);
    title->setObjectName(QStringLiteral("pageTitle"));
    setTextRole(title, TextRole::titleLarge);
    row->addWidget(title, 1);
    auto* back = new QPushButton(QStringLiteral("Return to live"), bar);
    back->setObjectName(QStringLiteral("returnToLive"));
    setButtonKind(back, ButtonKind::text);
    connect(back, &QPushButton::clicked, this, [this] {
        if (_returnToLive) {
            _returnToLive();
        }
    });
    row->addWidget(back);
    layout->addWidget(bar);

    // Reads the member, since the constructor's parameter has already been moved from. The
    // terminal is a child of the page and is deleted with it.
    _terminal = new chart_terminal::TerminalPage(
        chart_terminal::TerminalPageInputs{.store = &store, .setupTrade = _setup, .active = true}, nullptr, this);
    layout->addWidget(_terminal, 1);
}

SetupTerminalPage::~SetupTerminalPage() = default;

HistoricalSetupCanvas* SetupTerminalPage::canvas() const
{
    return _terminal->setupCanvas();
}

QCoro::Task<void> openSetupTerminal(QWidget* context, workspace::VelkStore& store, Json setup)
{
    Navigator* navigator = Navigator::of(context);
    // Without a navigator there is nowhere to push, so the coroutine ends at once and shows
    // nothing.
    if (!navigator) {
        co_return;
    }
    // The opener may be deleted while the page is open; the guarded pointer then turns null and
    // the live terminal is not opened.
    QPointer<QWidget> opener(context);
    auto route = std::make_shared<QPointer<Route>>();
    const auto returnToLive = [opener, route, &store] {
        Route* self = route->data();
        Navigator* owner = self ? self->navigator() : nullptr;
        // The pop comes before the opening, so the live terminal does not land on top of this
        // page. A route that is already gone is skipped.
        if (owner) {
            owner->popRoute(self);
        }
        // The opener stays where it was: the live terminal opens from there.
        if (opener) {
            auto opening = openWorkspace(opener, store, QStringLiteral("Terminal"), QStringLiteral("/app/terminal"));
            Q_UNUSED(opening);
        }
    };
    *route = navigator->push(workspacePageRoute(context, [&store, setup, returnToLive](QWidget* parent) -> QWidget* {
        return new SetupTerminalPage(store, setup, returnToLive, parent);
    }));
    co_await routeResult(route->data());
}

} // namespace velk::ui

#include "moc_setup_terminal_page.cpp"
