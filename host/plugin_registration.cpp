/*
 * Builds a plug-in for each kind in the fixed registration order and adds it to the registry. A
 * kind with a service here gets a ServicePlugin that shares ownership of it; the others get a
 * plug-in that reports itself unavailable, so no listed kind is left without an entry. Several
 * services are factories, which put off creating the player or recorder until one is asked for.
 */
#include "host/plugin_registration.h"

#include "app/auth/secure_session_vault.h"
#include "app/auth_web/account_challenge.h"
#include "app/distribution/app_updater.h"
#include "app/distribution_ui/native_distribution_services.h"
#include "workspace/core/chat/chat_video.h"
#include "workspace/core/chat/chat_voice.h"
#include "workspace/core/platform/secure_store.h"
#include "workspace/core/sounds/velk_sound_player.h"
#include "workspace/ui/bots/settings/bot_settings_presets.h"
#include "workspace/ui/components/media/qt_video_player.h"

namespace velk::host {

namespace {

// Service is the type the plug-in is registered under. It is deduced from the pointer unless the
// caller names it, and naming an interface converts the pointer to that base type.
template <class Service>
std::unique_ptr<platform::PlatformPlugin> servicePlugin(platform::PluginKind kind, std::shared_ptr<Service> service)
{
    return std::make_unique<platform::ServicePlugin<Service>>(kind, std::move(service));
}

std::unique_ptr<platform::PlatformPlugin> pluginFor(platform::PluginKind kind)
{
    using platform::PluginKind;
    // There is no default label, so a compiler that checks switches can point out a newly added
    // kind. A kind without a return of its own ends at the unavailable plug-in.
    switch (kind) {
    case PluginKind::audioPlayback:
        // What is registered is a maker, not a player: each call builds a separate player around
        // the caller's timers and voice function.
        return servicePlugin(kind, std::make_shared<workspace::VelkSoundPlayerMaker>(
                                       [](platform::TimerFactory& timers, std::function<QString()> voice) {
                                           return std::make_unique<workspace::AssetVelkSoundPlayer>(timers,
                                                                                                  std::move(voice));
                                       }));
    case PluginKind::fileSelector:
        // The interface is named on purpose. Deduction would type the plug-in by
        // SystemPresetFileDialogs, and code that knows only PresetFileDialogs would not match it.
        // The secure store and the URL opener do the same.
        return servicePlugin<ui::PresetFileDialogs>(kind, std::make_shared<ui::SystemPresetFileDialogs>());
    case PluginKind::secureStorage:
        // The keychain without its plain-text fallback: no keyring, no secrets.
        return servicePlugin<platform::SecureStore>(
            kind, std::make_shared<platform::KeychainSecureStore>(app::authKeychainService));
    case PluginKind::packageInfo:
        return servicePlugin(kind, std::make_shared<app::PackageVersion>(app::PackageVersion::build()));
    case PluginKind::urlOpener:
        return servicePlugin<platform::UrlOpener>(kind, std::make_shared<app::DesktopUrlOpener>());
    // Only the function's address is wrapped here; registering opens no audio input.
    case PluginKind::audioRecording:
        // Qt's audio input, encoded by ffmpeg.
        return servicePlugin(kind, std::make_shared<chat::ChatVoiceRecorderFactory>(&chat::chatVoiceRecorder));
    case PluginKind::videoCompression:
        // ffmpeg, one compression at a time.
        return servicePlugin(kind, std::make_shared<chat::ChatVideoCompressorSource>(&chat::chatVideoCompressor));
    case PluginKind::videoPlayback:
        // Qt Multimedia plays the feed's and the academy's videos in the program.
        return servicePlugin(kind, std::make_shared<ui::VideoPlayerFactory>(ui::QtVideoPlayer::factory()));
    case PluginKind::webView:
        return servicePlugin(kind, std::make_shared<app::ChallengeOpenerMaker>(&app::webEngineChallengeOpener));
    // What this build does not provide on Linux (the README's list).
    case PluginKind::deepLinks:
    case PluginKind::pushCore:
    case PluginKind::pushMessaging:
    case PluginKind::shareSheet:
        break;
    }
    return std::make_unique<platform::UnavailablePlugin>(kind);
}

} // namespace

void registerPlatformPlugins(platform::PluginRegistry& registry)
{
    // The order comes from the list and not from the switch, so rearranging the cases changes
    // nothing.
    for (platform::PluginKind kind : platform::pluginRegistrationOrder) {
        registry.add(pluginFor(kind));
    }
}

} // namespace velk::host
