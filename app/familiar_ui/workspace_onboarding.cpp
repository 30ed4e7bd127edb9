#include "app/familiar_ui/workspace_onboarding.h"

#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/view/navigator.h"

#include <QVBoxLayout>

namespace velk::app {

WorkspaceOnboarding::WorkspaceOnboarding(workspace::VelkStore& store, QString memberName, std::optional<QString> login,
                                         std::optional<QString> server, std::function<void()> onEnterWorkspace,
                                         std::vector<SetupPathPage> pages, std::function<void()> onChat,
                                         std::function<void()> onSignOut, WorkspaceOnboardingServices services,
                                         QWidget* parent)
    : QWidget(parent), _store(&store), _memberName(std::move(memberName)), _login(std::move(login)),
      _serverName(std::move(server)), _onEnterWorkspace(std::move(onEnterWorkspace)), _pages(std::move(pages)),
      _onChat(std::move(onChat)), _onSignOut(std::move(onSignOut)), _services(services)
{
    setObjectName(setupPathKey(store.accountId()));
    new QVBoxLayout(this);
}

WorkspaceOnboarding::~WorkspaceOnboarding() = default;

std::optional<qint64> WorkspaceOnboarding::pollDelayMs() const
{
    return _pollDelayMs;
}

QString WorkspaceOnboarding::key() const
{
    return accountSetupKey(_store ? _store->accountId() : QString());
}

Json WorkspaceOnboarding::journey() const
{
    return _setup ? setupJourneyOf(*_setup) : Json::object();
}

QCoro::Task<void> WorkspaceOnboarding::refresh()
{
    co_return;
}

QCoro::Task<void> WorkspaceOnboarding::open(QString)
{
    co_return;
}

QCoro::Task<void> WorkspaceOnboarding::openPage(SetupPathPage)
{
    co_return;
}

QCoro::Task<void> WorkspaceOnboarding::changeServer(bool)
{
    co_return;
}

void WorkspaceOnboarding::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
}

} // namespace velk::app

#include "moc_workspace_onboarding.cpp"
