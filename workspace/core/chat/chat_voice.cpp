/*
 * Plays voice clips through one shared player and records new ones into files that end up as an
 * upload. On the playing side, commands go down to an audio object and its signals come back up,
 * each one turned into a new published state. On the recording side, sound goes from the
 * microphone to a raw file, through ffmpeg into the clip, and from there into memory. Most steps
 * are coroutines, so state can change during an await; the code therefore copies what it needs
 * beforehand or checks afterwards that the player and the clip are still the same.
 */
#include "workspace/core/chat/chat_voice.h"

#include "workspace/core/chat/chat_cache_folder.h"
#include "workspace/core/chat/chat_ffmpeg.h"
#include "workspace/core/chat/chat_media_error.h"
#include "workspace/core/platform/private_folder.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QAudioSource>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>

#include <QCoroSignal>

#include <chrono>

namespace velk::chat {

namespace {

ChatMediaError voiceFailure(const QString& message)
{
    return ChatMediaError(ChatMediaError::Kind::audio, message);
}

class QtChatVoiceAudio final : public ChatVoiceAudio {
public:
    QtChatVoiceAudio()
    {
        _player.setAudioOutput(&_output);
        connect(&_player, &QMediaPlayer::playbackStateChanged, this,
                [this](QMediaPlayer::PlaybackState state) { Q_EMIT playingChanged(state == QMediaPlayer::PlayingState); });
        connect(&_player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) { Q_EMIT positionChanged(ms); });
        connect(&_player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) { Q_EMIT durationChanged(ms); });
        // The playback state alone cannot tell a clip that ran out from one that was stopped, so
        // the end is reported by a signal of its own.
        connect(&_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia) {
                Q_EMIT completed();
            }
        });
    }

    // Sets the source, then loops until the player leaves LoadingMedia, and only then starts it.
    // An error, an invalid source or no media at all ends the loop with a failure. Each pass waits
    // up to 15 seconds for the next status change, so the limit applies to one change and not to
    // the whole load.
    QCoro::Task<void> play(QUrl source) override
    {
        QPointer<QtChatVoiceAudio> self(this);
        _player.setSource(source);
        for (;;) {
            const QMediaPlayer::MediaStatus status = _player.mediaStatus();
            if (_player.error() != QMediaPlayer::NoError || status == QMediaPlayer::InvalidMedia
                || status == QMediaPlayer::NoMedia) {
                throw voiceFailure(QStringLiteral("The voice clip could not be played."));
            }
            if (status != QMediaPlayer::LoadingMedia) {
                break;
            }
            const auto changed =
                co_await qCoro(&_player, &QMediaPlayer::mediaStatusChanged, std::chrono::seconds(15));
            // The object may have been destroyed during the wait; this check must come before the
            // loop touches _player again.
            if (!self) {
                throw voiceFailure(QStringLiteral("The voice clip could not be played."));
            }
            if (!changed) {
                throw voiceFailure(QStringLiteral("The voice clip did not load in time."));
            }
        }
        _player.play();
    }

    void pause() override { _player.pause(); }
    void resume() override { _player.play(); }
    QCoro::Task<void> stop() override
    {
        _player.stop();
        co_return;
    }
    QCoro::Task<void> seek(qint64 positionMs) override
    {
        _player.setPosition(positionMs);
        co_return;
    }

private:
    // The output outlives the player that writes to it.
    QAudioOutput _output;
    QMediaPlayer _player;
};

// Raw 16-bit PCM from the default microphone into "<clip>.pcm", encoded into
// the clip by ffmpeg when the recording ends.
class PcmChatAudioRecorder final : public ChatAudioRecorder {
public:
    // Also stops the microphone and deletes the raw file when a recording is dropped without stop
    // or cancel.
    ~PcmChatAudioRecorder() override { release(); }

    QCoro::Task<bool> allowed() override { co_return !QMediaDevices::audioInputs().isEmpty(); }

    QCoro::Task<void> start(QString path) override
    {
        // A recording still running is ended and its raw file deleted first, as there is room for
        // only one.
        discard();
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) {
            throw voiceFailure(QStringLiteral("No microphone was found."));
        }
        // Raw PCM has no header, so the rate, channel count and sample format here must match the
        // input options given to ffmpeg in stop().
        QAudioFormat format;
        format.setSampleRate(44'100);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        // The file and the source stay in locals until the microphone runs, so a failed start
        // leaves the members empty. A clip "a.m4a" records into "a.m4a.pcm".
        auto pcm = std::make_unique<QFile>(path + QStringLiteral(".pcm"));
        if (!pcm->open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            throw ChatMediaError(ChatMediaError::Kind::fileSystem, QStringLiteral("The recording could not be written."),
                                 pcm->fileName());
        }
        auto source = std::make_unique<QAudioSource>(device, format);
        source->start(pcm.get());
        if (source->error() != QAudio::NoError) {
            // The source writes into the file, so it has to go before the file is removed.
            source.reset();
            pcm->remove();
            throw voiceFailure(QStringLiteral("The microphone could not be started."));
        }
        _path = path;
        _pcm = std::move(pcm);
        _source = std::move(source);
        co_return;
    }

    // Stops the microphone, moves the recording out of the members and then encodes it. The
    // members are empty before the await, so a discard during the encoding finds nothing of this
    // clip to close or delete.
    QCoro::Task<std::optional<QString>> stop() override
    {
        if (!_source) {
            co_return std::nullopt;
        }
        // The source is stopped before the file closes, because it is still writing to it.
        _source->stop();
        _source.reset();
        _pcm->close();
        const QString pcm = _pcm->fileName();
        const QString clip = _path;
        _pcm.reset();
        _path.clear();
        const ChatFileRemoval removePcm(pcm);
        // Nothing was captured, so ffmpeg has no input to encode and the caller gets none instead
        // of an error.
        if (QFileInfo(pcm).size() <= 0) {
            co_return std::nullopt;
        }
        // Options before "-i" describe the raw input, those after it the output. The "file:"
        // prefix keeps ffmpeg from reading a colon in the path as a protocol, and "-nostdin" keeps
        // it from waiting on input. One second of sound is 44100 × 2 = 88200 bytes raw and about
        // 6000 bytes at 48 kbit/s.
        const QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-y"),
                                    QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-ar"),
                                    QStringLiteral("44100"), QStringLiteral("-ac"), QStringLiteral("1"),
                                    QStringLiteral("-i"), QStringLiteral("file:") + pcm, QStringLiteral("-c:a"),
                                    QStringLiteral("aac"), QStringLiteral("-profile:a"), QStringLiteral("aac_low"),
                                    QStringLiteral("-b:a"), QStringLiteral("48k"), QStringLiteral("-ar"),
                                    QStringLiteral("44100"), QStringLiteral("-ac"), QStringLiteral("1"),
                                    QStringLiteral("-f"), QStringLiteral("ipod"), QStringLiteral("file:") + clip};
        const QString tool = QStringLiteral("ffmpeg");
        const ChatToolRun run = co_await runChatTool(tool, arguments);
        if (!run.succeeded()) {
            // A failed run can leave a partial clip behind, which must not pass for a finished
            // one.
            QFile::remove(clip);
            throw voiceFailure(QStringLiteral("The voice clip could not be saved."));
        }
        keepChatFilePrivate(clip);
        co_return clip;
    }

    QCoro::Task<void> cancel() override
    {
        // The path is copied first because discard() clears it.
        const QString clip = _path;
        discard();
        if (!clip.isEmpty()) {
            QFile::remove(clip);
        }
        co_return;
    }

    void release() override { discard(); }

private:
    // May be called at any time and repeatedly: each part is skipped when it is already gone. The
    // source stops first so that nothing writes to a closed file.
    void discard()
    {
        if (_source) {
            _source->stop();
            _source.reset();
        }
        if (_pcm) {
            _pcm->close();
            _pcm->remove();
            _pcm.reset();
        }
        _path.clear();
    }

    QString _path;
    std::unique_ptr<QFile> _pcm;
    // Declared after the file, so it is destroyed before the file it writes to.
    std::unique_ptr<QAudioSource> _source;
};

// Lives until the program exits, as the recorders keep only a reference to their clock.
const platform::SystemClock& systemVoiceClock()
{
    static const platform::SystemClock clock;
    return clock;
}

std::shared_ptr<ChatVoicePlayer>& heldVoicePlayer()
{
    static std::shared_ptr<ChatVoicePlayer> player;
    return player;
}

ChatVoiceRecorderFactory& heldVoiceRecorderFactory()
{
    static ChatVoiceRecorderFactory factory;
    return factory;
}

} // namespace

std::unique_ptr<ChatVoiceAudio> makeChatVoiceAudio()
{
    return std::make_unique<QtChatVoiceAudio>();
}

std::unique_ptr<ChatAudioRecorder> makeChatAudioRecorder()
{
    return std::make_unique<PcmChatAudioRecorder>();
}

NativeChatVoicePlayer::NativeChatVoicePlayer(AudioMaker makeAudio, QObject* parent)
    : ChatVoicePlayer(parent), _makeAudio(std::move(makeAudio))
{
}

NativeChatVoicePlayer::~NativeChatVoicePlayer() = default;

// Makes the audio once and turns its reports into states. When a clip completes, the whole state
// goes back to idle, key included, so the next toggle of that clip loads it again from the start.
void NativeChatVoicePlayer::_open()
{
    if (_audio) {
        return;
    }
    _audio = _makeAudio();
    connect(_audio.get(), &ChatVoiceAudio::playingChanged, this, [this](bool playing) { _set({}, playing, {}); });
    connect(_audio.get(), &ChatVoiceAudio::positionChanged, this, [this](qint64 ms) { _set({}, {}, ms); });
    connect(_audio.get(), &ChatVoiceAudio::durationChanged, this, [this](qint64 ms) { _set(ms, {}, {}); });
    connect(_audio.get(), &ChatVoiceAudio::completed, this, [this] { _publish({}); });
}

// An empty argument keeps the current value, while 0 or false replaces it. With a duration of
// 5000, _set({}, {}, 1200) moves the position to 1200 and leaves the 5000.
void NativeChatVoicePlayer::_set(std::optional<qint64> duration, std::optional<bool> playing,
                                 std::optional<qint64> position)
{
    // The values follow the field order of ChatVoiceState, which differs from the parameter order.
    _publish({_state.key, playing.value_or(_state.playing), position.value_or(_state.position),
              duration.value_or(_state.duration)});
}

void NativeChatVoicePlayer::_publish(ChatVoiceState state)
{
    // Stored before the signal, so a listener that calls state() sees the new values.
    _state = std::move(state);
    Q_EMIT changed();
}

// The loaded clip is paused or resumed in place; another key stops the current clip and loads the
// new one.
QCoro::Task<void> NativeChatVoicePlayer::toggle(QString key, QUrl address)
{
    _open();
    if (_state.key == key) {
        if (_state.playing) {
            _audio->pause();
        } else {
            _audio->resume();
        }
        co_return;
    }
    QPointer<NativeChatVoicePlayer> self(this);
    co_await _audio->stop();
    if (!self) {
        co_return;
    }
    // Must come before play(): reports that arrive while loading keep the key of the current
    // state, and the failure path below compares against it.
    _publish({key, false, 0, 0});
    const QUrl source = address.isLocalFile() ? QUrl::fromLocalFile(address.toLocalFile()) : address;
    try {
        co_await _audio->play(source);
    } catch (...) {
        // A later toggle may have loaded another clip meanwhile; its state stays.
        if (self && _state.key == key) {
            _publish({});
        }
        throw;
    }
}

QCoro::Task<void> NativeChatVoicePlayer::stop()
{
    QPointer<NativeChatVoicePlayer> self(this);
    if (_audio) {
        co_await _audio->stop();
    }
    if (self) {
        _publish({});
    }
}

// Clamps the target to the clip: with a duration of 8000, 9500 becomes 8000 and -200 becomes 0.
// While the duration is still 0, only the lower limit applies.
QCoro::Task<void> NativeChatVoicePlayer::seek(qint64 positionMs)
{
    if (!_audio || !_state.key) {
        co_return;
    }
    qint64 position = std::max<qint64>(positionMs, 0);
    if (_state.duration > 0 && position > _state.duration) {
        position = _state.duration;
    }
    const QString key = *_state.key;
    QPointer<NativeChatVoicePlayer> self(this);
    co_await _audio->seek(position);
    // Another clip may have been loaded during the await, and this position must not be written
    // into its state.
    if (self && _state.key == key) {
        _set({}, {}, position);
    }
}

// The clock is held by reference and must outlive the recorder.
NativeChatVoiceRecorder::NativeChatVoiceRecorder(std::unique_ptr<ChatAudioRecorder> recorder,
                                                 const platform::Clock& clock, QString folder)
    : _recorder(std::move(recorder)), _clock(clock), _folder(std::move(folder))
{
}

NativeChatVoiceRecorder::~NativeChatVoiceRecorder() = default;

QCoro::Task<bool> NativeChatVoiceRecorder::allowed()
{
    co_return co_await _recorder->allowed();
}

QCoro::Task<void> NativeChatVoiceRecorder::start()
{
    const QString folder = _folder.isEmpty() ? chatCacheFolder() : _folder;
    if (platform::makePrivateFolder(folder) != 0) {
        throw ChatMediaError(ChatMediaError::Kind::fileSystem, QStringLiteral("The recording could not be written."),
                             folder);
    }
    const QString path =
        folder + QStringLiteral("/quenzar-voice-") + QString::number(_clock.nowMillis() * 1000) + QStringLiteral(".m4a");
    // Remembered before the recorder starts, so stop() has a path to check even if the recorder
    // names none. The cleared time and length make a failed start count as 0 ms.
    _path = path;
    _startedAt.reset();
    _elapsed = 0;
    co_await _recorder->start(path);
    // The composer owns this recorder and awaits its calls one at a time, so
    // nothing has replaced the recording meanwhile.
    _startedAt = _clock.elapsedMillis();
}

QCoro::Task<std::optional<ChatOutgoing>> NativeChatVoiceRecorder::stop()
{
    // The clip ends when the member ends it: the encoding that the audio
    // recorder does on stop is no part of its length.
    if (_startedAt) {
        _elapsed = _clock.elapsedMillis() - *_startedAt;
        _startedAt.reset();
    }
    // Copied before the await, so the length and path belong to this recording whatever the
    // members hold later.
    const qint64 elapsed = _elapsed;
    const std::optional<QString> remembered = _path;
    std::optional<QString> path = co_await _recorder->stop();
    if (!path) {
        path = remembered;
    }
    if (!path) {
        co_return std::nullopt;
    }
    // Created before the file is opened, so the file closes first when both leave scope.
    const ChatFileRemoval removeClip(*path);
    if (!QFileInfo(*path).isFile()) {
        co_return std::nullopt;
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ChatMediaError(ChatMediaError::Kind::fileSystem, QStringLiteral("The voice clip could not be read."),
                             *path);
    }
    QByteArray bytes = file.readAll();
    // readAll() returns what it got even after a failure, so only error() reveals a truncated
    // clip.
    if (file.error() != QFileDevice::NoError) {
        throw ChatMediaError(ChatMediaError::Kind::fileSystem, QStringLiteral("The voice clip could not be read."),
                             *path);
    }
    // Started at 10000 and stopped at 10650, a clip lasts 650 ms and is dropped; exactly 700 ms is
    // kept.
    if (bytes.isEmpty() || elapsed < shortestMs) {
        co_return std::nullopt;
    }
    ChatOutgoing voice;
    voice.kind = QStringLiteral("voice");
    voice.name = QStringLiteral("voice-message.m4a");
    voice.mime = QStringLiteral("audio/mp4");
    voice.bytes = std::move(bytes);
    voice.durationMs = elapsed;
    co_return voice;
}

QCoro::Task<void> NativeChatVoiceRecorder::cancel()
{
    _startedAt.reset();
    co_await _recorder->cancel();
}

void NativeChatVoiceRecorder::dispose()
{
    _recorder->release();
}

// The reference is good only while the player is held, so callers should fetch it again after a
// set or reset.
ChatVoicePlayer& chatVoicePlayer()
{
    std::shared_ptr<ChatVoicePlayer>& held = heldVoicePlayer();
    if (!held) {
        held = std::make_shared<NativeChatVoicePlayer>();
        // Its audio objects must go before the application does.
        qAddPostRoutine(&resetChatVoicePlayer);
    }
    return *held;
}

void setChatVoicePlayer(std::shared_ptr<ChatVoicePlayer> player)
{
    heldVoicePlayer() = std::move(player);
}

void resetChatVoicePlayer()
{
    heldVoicePlayer().reset();
}

// The caller owns the recorder. An empty factory, as after a reset, is replaced by the default on
// the next call.
std::unique_ptr<ChatVoiceRecorder> chatVoiceRecorder()
{
    ChatVoiceRecorderFactory& factory = heldVoiceRecorderFactory();
    if (!factory) {
        factory = [] { return std::make_unique<NativeChatVoiceRecorder>(makeChatAudioRecorder(), systemVoiceClock()); };
    }
    return factory();
}

void setChatVoiceRecorder(ChatVoiceRecorderFactory factory)
{
    heldVoiceRecorderFactory() = std::move(factory);
}

void resetChatVoiceRecorder()
{
    heldVoiceRecorderFactory() = nullptr;
}

} // namespace velk::chat

#include "moc_chat_voice.cpp"
