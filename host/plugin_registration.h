#pragma once

#include "workspace/core/platform/platform_plugins.h"

namespace velk::host {

// Registers one plug-in per platform service kind, in the fixed order. Kinds
// whose service this program does not provide yet get a stand-in that reports
// itself unavailable.
void registerPlatformPlugins(platform::PluginRegistry& registry);

} // namespace velk::host
