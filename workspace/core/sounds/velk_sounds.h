#pragma once

#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/sounds/trade_sound_watcher.h"
#include "workspace/core/sounds/velk_sound_player.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace velk::workspace {

// The program's sound state: the switch, the hold while a voice message is
// recorded, the voice, the per-sound gaps, the player and the trade watcher.
// The state belongs to the program rather than to one store (whichever store
// last restored or changed the settings sets it), so the program uses one
// instance, `processVelkSounds()`; tests make their own.
class VelkSounds : public QObject {
    Q_OBJECT
public:
    // Without a player, one is made on first use: silent in an automated test
    // run, else the asset player on `timers`.
    VelkSounds(const platform::Clock& clock, platform::TimerFactory& timers,
               std::unique_ptr<VelkSoundPlayer> player = nullptr, QObject* parent = nullptr);
    ~VelkSounds() override;

    // Sounds are on until a store restores or changes the setting.
    bool velkSoundsOn() const { return _on; }
    void setVelkSoundsOn(bool on) { _on = on; }
    // On while a voice message is recorded: silences even the `always` sounds.
    bool velkSoundsHeld() const { return _held; }
    void setVelkSoundsHeld(bool held) { _held = held; }
    QString velkSoundVoice() const { return _voice; }
    void setVelkSoundVoice(const QString& voice) { _voice = voice; }

    // Plays a sound in the background unless sounds are off (and `always` is
    // not set), held, or the sound played less than its minimum gap ago.
    // Nothing of a failure reaches the caller.
    void playVelkSound(VelkSound sound, bool always = false);
    // Forgets when each sound last played, so that none is held back by its gap.
    void resetVelkSoundGaps();
    // Plays what the trade watcher hears in a new reading of positions.
    void hearPositions(const QString& source, const QString& accountId, const models::JsonList& positions);

    VelkSoundPlayer& velkSoundPlayer();
    TradeSoundWatcher& tradeSoundWatcher() { return _watcher; }
    // The system alert that an asset player made later falls back to.
    void setSystemAlert(std::function<void()> systemAlert) { _systemAlert = std::move(systemAlert); }

private:
    const platform::Clock& _clock;
    platform::TimerFactory& _timers;
    std::unique_ptr<VelkSoundPlayer> _player;
    std::function<void()> _systemAlert;
    TradeSoundWatcher _watcher;
    std::map<VelkSound, qint64> _lastPlayed; // monotonic milliseconds
    bool _on = true;
    bool _held = false;
    QString _voice = velkVoiceKhmer;
};

// The program's one sound state, made on first use on the system clock and
// owned by the application object. Requires a running QCoreApplication.
VelkSounds& processVelkSounds();

} // namespace velk::workspace
