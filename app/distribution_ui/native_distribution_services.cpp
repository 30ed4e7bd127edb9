/*
 * Owns the program's updater and places the child widget in a scope through which views find it.
 * The updater starts once the scope and the lifecycle connection are in place, and is asked to
 * check again whenever the program resumes.
 */
#include "app/distribution_ui/native_distribution_services.h"

#include "app/distribution_ui/app_update_scope.h"

#include <QDesktopServices>
#include <QVBoxLayout>

namespace velk::app {

bool DesktopUrlOpener::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

NativeDistributionServices::NativeDistributionServices(QWidget* child, platform::AppLifecycle& lifecycle,
                                                       AppUpdaterEnvironment environment, AppUpdaterSettings settings,
                                                       std::unique_ptr<platform::HttpClient> client, QWidget* parent)
    : QWidget(parent)
    , _updater(std::make_unique<AppUpdater>(environment, std::move(settings), std::move(client)))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _scope = new AppUpdateScope(_updater.get(), child, this);
    layout->addWidget(_scope);

    connect(&lifecycle, &platform::AppLifecycle::stateChanged, this, [this](platform::AppLifecycle::State state) {
        if (state == platform::AppLifecycle::State::resumed) {
            _updater->check(true);
        }
    });
    _updater->start();
}

NativeDistributionServices::~NativeDistributionServices()
{
    // The updater goes before the base class deletes the child widgets. Its destroyed signal thus
    // reaches bound views while they still exist, and they rebuild without an updater.
    _updater->dispose();
    // The views below outlive the updater by a moment; they hold it weakly.
    _updater.reset();
}

} // namespace velk::app

#include "moc_native_distribution_services.cpp"
