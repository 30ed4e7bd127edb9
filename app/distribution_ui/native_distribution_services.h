#pragma once

#include "app/distribution/app_updater.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/platform/url_opener.h"

#include <QWidget>

#include <memory>

namespace velk::app {

class AppUpdateScope;

// Opens links with the desktop's handler (the browser for https).
class DesktopUrlOpener final : public platform::UrlOpener {
public:
    bool openUrl(const QUrl& url) override;
};

// The outermost view of the program: owns and starts the one updater, checks
// again whenever the program returns to the foreground, and offers the updater
// to every view below through AppUpdateScope.
class NativeDistributionServices : public QWidget {
    Q_OBJECT
public:
    NativeDistributionServices(QWidget* child, platform::AppLifecycle& lifecycle, AppUpdaterEnvironment environment,
                               AppUpdaterSettings settings = {}, std::unique_ptr<platform::HttpClient> client = nullptr,
                               QWidget* parent = nullptr);
    ~NativeDistributionServices() override;

    AppUpdater* updater() const { return _updater.get(); }

private:
    std::unique_ptr<AppUpdater> _updater;
    AppUpdateScope* _scope = nullptr;
};

} // namespace velk::app
