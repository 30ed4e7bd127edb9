#pragma once

#include <QString>

#include <array>
#include <memory>
#include <vector>

namespace velk::platform {

// The kinds of platform service the desktop program hands the application
// library, in the order the program registers them.
enum class PluginKind {
    deepLinks,
    audioPlayback,
    fileSelector,
    pushCore,
    pushMessaging,
    secureStorage,
    packageInfo,
    audioRecording,
    shareSheet,
    urlOpener,
    videoCompression,
    videoPlayback,
    webView,
};

inline constexpr std::array<PluginKind, 13> pluginRegistrationOrder{
    PluginKind::deepLinks,      PluginKind::audioPlayback,    PluginKind::fileSelector,  PluginKind::pushCore,
    PluginKind::pushMessaging,  PluginKind::secureStorage,    PluginKind::packageInfo,   PluginKind::audioRecording,
    PluginKind::shareSheet,     PluginKind::urlOpener,        PluginKind::videoCompression,
    PluginKind::videoPlayback,  PluginKind::webView,
};

// The name a plug-in is registered under, e.g. "secure_storage".
QString pluginName(PluginKind kind);

// One platform service. Each kind's own interface derives from this; until a kind
// has one, a stand-in reports itself unavailable so callers can tell.
class PlatformPlugin {
public:
    virtual ~PlatformPlugin() = default;
    virtual PluginKind kind() const = 0;
    virtual bool available() const = 0;
    QString name() const { return pluginName(kind()); }
};

class UnavailablePlugin final : public PlatformPlugin {
public:
    explicit UnavailablePlugin(PluginKind kind) : _kind(kind) {}
    PluginKind kind() const override { return _kind; }
    bool available() const override { return false; }

private:
    PluginKind _kind;
};

// The plug-ins registered by the desktop program, one per kind, kept in the order
// of registration. Owned by the program and handed to the library.
class PluginRegistry {
public:
    // Registering a kind again replaces the earlier plug-in in its place.
    void add(std::unique_ptr<PlatformPlugin> plugin);
    // The plug-in of a kind, or null when none was registered.
    PlatformPlugin* plugin(PluginKind kind) const;
    std::vector<PlatformPlugin*> inOrder() const;

private:
    std::vector<std::unique_ptr<PlatformPlugin>> _plugins;
};

} // namespace velk::platform
