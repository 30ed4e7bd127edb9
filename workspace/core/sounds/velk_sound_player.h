#pragma once

#include "workspace/core/platform/clock.h"
#include "workspace/core/sounds/velk_sound.h"

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <deque>
#include <functional>
#include <map>
#include <memory>

class QSoundEffect;

namespace velk::workspace {

// Plays one sound; the future completes when the player is done with it.
class VelkSoundPlayer {
public:
    virtual ~VelkSoundPlayer() = default;
    virtual QFuture<void> play(VelkSound sound) = 0;
};

// Plays nothing: automated test runs must not reach for an audio device.
class SilentVelkSoundPlayer final : public VelkSoundPlayer {
public:
    QFuture<void> play(VelkSound sound) override;
};

// Plays the packaged clips one after another. Each sound holds the queue for
// its full length in the voice read when its turn comes, so clips never
// overlap; at most `maxQueued` sounds wait or play, later ones are dropped so
// that a burst of events cannot build a backlog.
// What the platform's audio playback plug-in hands out: the maker of a player
// on the caller's timers, reading the voice when a sound's turn comes.
using VelkSoundPlayerMaker =
    std::function<std::unique_ptr<VelkSoundPlayer>(platform::TimerFactory& timers, std::function<QString()> voice)>;

class AssetVelkSoundPlayer : public QObject, public VelkSoundPlayer {
    Q_OBJECT
public:
    static constexpr int maxQueued = 3;
    static constexpr float volume = 0.9f;

    // `voice` is read when a sound's turn comes; `systemAlert` plays the
    // system's alert sound when a clip cannot be played.
    AssetVelkSoundPlayer(platform::TimerFactory& timers, std::function<QString()> voice,
                         std::function<void()> systemAlert = {}, QObject* parent = nullptr);
    ~AssetVelkSoundPlayer() override;

    QFuture<void> play(VelkSound sound) override;

    // Sounds queued or playing.
    int pending() const { return _count; }
    bool prepared() const { return _prepared; }
    // Player id of a sound's own audio player.
    static QString playerId(VelkSound sound);

protected:
    // Starts a sound in a voice. Never fails: anything that goes wrong plays the
    // system alert instead, and a failure of that is ignored. Virtual so that a
    // test can stand in for the audio device and watch the queue.
    virtual void _say(VelkSound sound, const QString& voice);
    // Audio player of a sound, made on first use.
    QSoundEffect* _audio(VelkSound sound);
    void _alert();

private:
    struct Queued {
        VelkSound sound;
        std::shared_ptr<QPromise<void>> done;
    };

    void _prepare() { _prepared = true; }
    void _playNext();
    void _finishCurrent();

    std::function<QString()> _voice;
    std::function<void()> _systemAlert;
    std::unique_ptr<platform::Timer> _lengthTimer;
    std::map<VelkSound, QSoundEffect*> _players;
    std::deque<Queued> _queue;
    std::shared_ptr<QPromise<void>> _current;
    bool _prepared = false;
    int _count = 0;
};

// True when the device has an audio output to play clips on.
bool velkAudioOutputAvailable();

// True when the environment marks an automated test run ("VELK_TEST_RUN" set
// to anything but empty or "0").
bool velkSoundsSilencedByEnvironment();

// The silent player in an automated test run, otherwise the asset player.
std::unique_ptr<VelkSoundPlayer> makeVelkSoundPlayer(platform::TimerFactory& timers,
                                                     std::function<QString()> voice,
                                                     std::function<void()> systemAlert = {});

} // namespace velk::workspace
