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

// One platform service. A kind this platform lacks is registered as an
// UnavailablePlugin so callers can tell.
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

// A plug-in that hands out its kind's service: the object the library calls
// (a store, an opener) or, where the service needs the library's own timers or
// sites, the function that makes it. Available while it holds one.
template <class Service>
class ServicePlugin final : public PlatformPlugin {
public:
    ServicePlugin(PluginKind kind, std::shared_ptr<Service> service) : _kind(kind), _service(std::move(service)) {}
    PluginKind kind() const override { return _kind; }
    bool available() const override { return _service != nullptr; }
    const std::shared_ptr<Service>& service() const { return _service; }

private:
    PluginKind _kind;
    std::shared_ptr<Service> _service;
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
    // The service a kind's plug-in hands out; null when the kind is missing,
    // unavailable or serves another type.
    template <class Service>
    std::shared_ptr<Service> service(PluginKind kind) const
    {
        auto* held = dynamic_cast<ServicePlugin<Service>*>(plugin(kind));
        return held ? held->service() : nullptr;
    }

private:
    std::vector<std::unique_ptr<PlatformPlugin>> _plugins;
};

} // namespace velk::platform
