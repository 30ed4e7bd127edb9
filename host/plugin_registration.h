#pragma once

#include "workspace/core/platform/platform_plugins.h"

namespace velk::host {

// Registers one plug-in per platform service kind, in the fixed order: the
// service this program has for the kind, or, for a kind Linux or this build
// lacks (the README says which), a plug-in that reports itself unavailable.
void registerPlatformPlugins(platform::PluginRegistry& registry);

} // namespace velk::host
