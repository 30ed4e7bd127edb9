#include "workspace/core/sounds/velk_sound_player.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

// The clips are linked as a resource object of their own; naming its
// initialiser keeps the linker from leaving it out of the library.
static void initSoundClips() { Q_INIT_RESOURCE(velk_sound_clips); }

namespace velk::workspace {

QFuture<void> SilentVelkSoundPlayer::play(VelkSound)
{
    return QtFuture::makeReadyFuture();
}

AssetVelkSoundPlayer::AssetVelkSoundPlayer(platform::TimerFactory& timers, std::function<QString()> voice,
                                           std::function<void()> systemAlert, QObject* parent)
    : QObject(parent),
      _voice(std::move(voice)),
      _systemAlert(std::move(systemAlert)),
      _lengthTimer(timers.createTimer(this))
{
    initSoundClips();
    _lengthTimer->setSingleShot(true);
    connect(_lengthTimer.get(), &platform::Timer::timeout, this, &AssetVelkSoundPlayer::_finishCurrent);
}

AssetVelkSoundPlayer::~AssetVelkSoundPlayer()
{
    // Whoever still holds a future of this player sees it end, not hang.
    if (_current) {
        _current->finish();
    }
    for (auto& queued : _queue) {
        queued.done->finish();
    }
}

QString AssetVelkSoundPlayer::playerId(VelkSound sound)
{
    return QStringLiteral("velk-sound-") + velkSoundName(sound);
}

QFuture<void> AssetVelkSoundPlayer::play(VelkSound sound)
{
    if (_count >= maxQueued) {
        return QtFuture::makeReadyFuture();
    }
    ++_count;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    _queue.push_back({sound, std::move(done)});
    if (!_current) {
        _playNext();
    }
    return future;
}

void AssetVelkSoundPlayer::_playNext()
{
    if (_queue.empty()) {
        return;
    }
    Queued next = std::move(_queue.front());
    _queue.pop_front();
    _current = std::move(next.done);
    // The voice of the moment of playing, not of queuing: a voice change while
    // sounds wait is heard at once.
    QString voice;
    try {
        voice = _voice ? _voice() : velkVoiceKhmer;
    } catch (...) {
        voice = velkVoiceKhmer;
    }
    _say(next.sound, voice);
    _lengthTimer->start(velkSoundLength(next.sound, voice));
}

void AssetVelkSoundPlayer::_finishCurrent()
{
    --_count;
    if (auto done = std::exchange(_current, nullptr)) {
        done->finish();
    }
    _playNext();
}

QSoundEffect* AssetVelkSoundPlayer::_audio(VelkSound sound)
{
    auto found = _players.find(sound);
    if (found != _players.end()) {
        return found->second;
    }
    auto* effect = new QSoundEffect(this);
    effect->setObjectName(playerId(sound));
    // A clip that fails to load after play was asked for is still heard as
    // the system alert.
    connect(effect, &QSoundEffect::statusChanged, this, [this, effect] {
        if (effect->status() == QSoundEffect::Error) {
            _alert();
        }
    });
    _players.emplace(sound, effect);
    return effect;
}

void AssetVelkSoundPlayer::_say(VelkSound sound, const QString& voice)
{
    try {
        _prepare();
        QSoundEffect* effect = _audio(sound);
        effect->stop();
        const QString asset = velkSoundAsset(sound, voice);
        const QAudioDevice output = QMediaDevices::defaultAudioOutput();
        if (output.isNull() || !QFile::exists(QStringLiteral(":/") + asset)) {
            _alert();
            return;
        }
        effect->setAudioDevice(output);
        const QUrl source(QStringLiteral("qrc:/") + asset);
        if (effect->source() != source) {
            effect->setSource(source);
        } else if (effect->status() == QSoundEffect::Error) {
            _alert();
            return;
        }
        effect->setVolume(volume);
        effect->play();
    } catch (...) {
        _alert();
    }
}

void AssetVelkSoundPlayer::_alert()
{
    try {
        if (_systemAlert) {
            _systemAlert();
        }
    } catch (...) {
        // Sound is best effort; nothing of it reaches a page.
    }
}

bool velkAudioOutputAvailable()
{
    return !QMediaDevices::defaultAudioOutput().isNull();
}

bool velkSoundsSilencedByEnvironment()
{
    const QByteArray value = qgetenv("VELK_TEST_RUN");
    return !value.isEmpty() && value != "0";
}

std::unique_ptr<VelkSoundPlayer> makeVelkSoundPlayer(platform::TimerFactory& timers,
                                                     std::function<QString()> voice,
                                                     std::function<void()> systemAlert)
{
    if (velkSoundsSilencedByEnvironment()) {
        return std::make_unique<SilentVelkSoundPlayer>();
    }
    return std::make_unique<AssetVelkSoundPlayer>(timers, std::move(voice), std::move(systemAlert));
}

} // namespace velk::workspace

#include "moc_velk_sound_player.cpp"
