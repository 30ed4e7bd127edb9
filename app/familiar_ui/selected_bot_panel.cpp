#include "app/familiar_ui/selected_bot_panel.h"

#include "app/tessary/tessary_control_api.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"

#include <QVBoxLayout>

namespace velk::app {

SelectedBotPanel::SelectedBotPanel(std::shared_ptr<const AuthSession> session, VelkAccount account,
                                   AccountCatalog catalog, std::function<bool()> isCurrent,
                                   std::function<void(const QString&)> openRoute,
                                   const VelkTessaryControlApi* controlApi, std::shared_ptr<FamiliarStore> store,
                                   SelectedBotStoreFactory storeFactory, bool locked, bool compact,
                                   bool stopPauseOnly, SelectedBotPanelServices services, QWidget* parent)
    : ui::AdaptiveWidget(parent), _session(std::move(session)), _account(std::move(account)), _catalog(std::move(catalog)),
      _isCurrent(std::move(isCurrent)), _openRoute(std::move(openRoute)), _controlApi(controlApi),
      _givenStore(std::move(store)), _storeFactory(std::move(storeFactory)), _locked(locked), _compact(compact),
      _stopPauseOnly(stopPauseOnly), _services(std::move(services))
{
    rearrange(true);
}

SelectedBotPanel::~SelectedBotPanel() = default;

QCoro::Task<void> SelectedBotPanel::open()
{
    co_return;
}

QCoro::Task<void> SelectedBotPanel::refresh(bool)
{
    co_return;
}

QCoro::Task<void> SelectedBotPanel::tessaryReview()
{
    co_return;
}

std::optional<Json> SelectedBotPanel::suite() const
{
    return std::nullopt;
}

QString SelectedBotPanel::selected() const
{
    return {};
}

std::optional<Json> SelectedBotPanel::profile() const
{
    return std::nullopt;
}

Json SelectedBotPanel::tessaryStatus() const
{
    return Json::object();
}

std::optional<qint64> SelectedBotPanel::pollDelayMs() const
{
    return _pollDelayMs;
}

QString SelectedBotPanel::title() const
{
    return QStringLiteral("Checking selection…");
}

QString SelectedBotPanel::statusLine() const
{
    return QStringLiteral("Checking selected Bot…");
}

void SelectedBotPanel::showEvent(QShowEvent* event)
{
    ui::AdaptiveWidget::showEvent(event);
}

int SelectedBotPanel::arrangementFor(int) const
{
    return 0;
}

void SelectedBotPanel::arrange(int)
{
    new QVBoxLayout(this);
}

} // namespace velk::app

#include "moc_selected_bot_panel.cpp"
