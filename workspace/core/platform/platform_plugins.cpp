/*
 * Maps each plug-in kind to its registration name and keeps the registered plug-ins in one vector.
 * The registry owns them, while plugin() and inOrder() hand out plain pointers that callers must
 * not delete. add() keeps at most one plug-in of a kind, so a lookup can stop at the first match.
 */
#include "workspace/core/platform/platform_plugins.h"

namespace velk::platform {

QString pluginName(PluginKind kind)
{
    switch (kind) {
    case PluginKind::deepLinks:
        return QStringLiteral("deep_links");
    case PluginKind::audioPlayback:
        return QStringLiteral("audio_playback");
    case PluginKind::fileSelector:
        return QStringLiteral("file_selector");
    case PluginKind::pushCore:
        return QStringLiteral("push_core");
    case PluginKind::pushMessaging:
        return QStringLiteral("push_messaging");
    case PluginKind::secureStorage:
        return QStringLiteral("secure_storage");
    case PluginKind::packageInfo:
        return QStringLiteral("package_info");
    case PluginKind::audioRecording:
        return QStringLiteral("audio_recording");
    case PluginKind::shareSheet:
        return QStringLiteral("share_sheet");
    case PluginKind::urlOpener:
        return QStringLiteral("url_opener");
    case PluginKind::videoCompression:
        return QStringLiteral("video_compression");
    case PluginKind::videoPlayback:
        return QStringLiteral("video_playback");
    case PluginKind::webView:
        return QStringLiteral("web_view");
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // about a kind that has no name.
    return {};
}

void PluginRegistry::add(std::unique_ptr<PlatformPlugin> plugin)
{
    if (!plugin) {
        return;
    }
    for (auto& existing : _plugins) {
        if (existing->kind() == plugin->kind()) {
            // The assignment destroys the earlier plug-in, so pointers to it from plugin() or
            // inOrder() must no longer be used.
            existing = std::move(plugin);
            return;
        }
    }
    _plugins.push_back(std::move(plugin));
}

PlatformPlugin* PluginRegistry::plugin(PluginKind kind) const
{
    for (const auto& existing : _plugins) {
        if (existing->kind() == kind) {
            return existing.get();
        }
    }
    return nullptr;
}

std::vector<PlatformPlugin*> PluginRegistry::inOrder() const
{
    std::vector<PlatformPlugin*> plugins;
    plugins.reserve(_plugins.size());
    for (const auto& existing : _plugins) {
        plugins.push_back(existing.get());
    }
    return plugins;
}

} // namespace velk::platform
