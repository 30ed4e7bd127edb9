/*
 * Decides whether a requested sound may start and hands it to a player built when first needed.
 * Trade sounds take the same path: the watcher turns a reading of positions into sounds, and each
 * passes the switch, hold and gap checks.
 */
#include "workspace/core/sounds/velk_sounds.h"

#include <QCoreApplication>
#include <QPointer>

namespace velk::workspace {

VelkSounds::VelkSounds(const platform::Clock& clock, platform::TimerFactory& timers,
                       std::unique_ptr<VelkSoundPlayer> player, QObject* parent)
    : QObject(parent), _clock(clock), _timers(timers), _player(std::move(player))
{
}

VelkSounds::~VelkSounds() = default;

VelkSoundPlayer& VelkSounds::velkSoundPlayer()
{
    if (!_player) {
        // Both callbacks read the members when called, so a voice or system alert set after the
        // player was made still counts.
        _player = makeVelkSoundPlayer(
            _timers, [this] { return _voice; },
            [this] {
                if (_systemAlert) {
                    _systemAlert();
                }
            });
    }
    return *_player;
}

void VelkSounds::playVelkSound(VelkSound sound, bool always)
{
    if (!(always || _on) || _held) {
        return;
    }
    const qint64 now = _clock.elapsedMillis();
    const auto last = _lastPlayed.find(sound);
    if (last != _lastPlayed.end() && now - last->second < velkSoundMinimumGap(sound)) {
        return;
    }
    // Noted before playing, so a failed attempt also starts the gap. With a gap of 6000 ms and a
    // play at 10000, a request at 15999 is dropped and one at 16000 plays.
    _lastPlayed[sound] = now;
    try {
        // The future is left alone: a late failure is as unimportant as an early one.
        (void)velkSoundPlayer().play(sound);
    } catch (...) {
    }
}

void VelkSounds::resetVelkSoundGaps()
{
    _lastPlayed.clear();
}

void VelkSounds::hearPositions(const QString& source, const QString& accountId,
                               const models::JsonList& positions)
{
    for (VelkSound sound : _watcher.reading(source, accountId, positions)) {
        playVelkSound(sound);
    }
}

VelkSounds& processVelkSounds()
{
    static platform::SystemClock systemClock;
    // Becomes null when the application object deletes the instance, so the next call makes a new
    // one instead of returning a dangling reference.
    static QPointer<VelkSounds> sounds;
    if (!sounds) {
        sounds = new VelkSounds(systemClock, systemClock, nullptr, QCoreApplication::instance());
    }
    return *sounds;
}

} // namespace velk::workspace

#include "moc_velk_sounds.cpp"
