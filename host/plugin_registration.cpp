#include "host/plugin_registration.h"

namespace velk::host {

void registerPlatformPlugins(platform::PluginRegistry& registry)
{
    for (platform::PluginKind kind : platform::pluginRegistrationOrder) {
        registry.add(std::make_unique<platform::UnavailablePlugin>(kind));
    }
}

} // namespace velk::host
