#pragma once

// Voice clips: the one shared player that every chat thread and the feed's
// reply voice notes play through, and the recorder that a composer makes for
// itself. Both sit on small audio interfaces so that tests drive them without
// an audio device.

#include "workspace/core/chat/chat_records.h"
#include "workspace/core/platform/clock.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velk::chat {

// What the shared player plays. Times in milliseconds.
struct ChatVoiceState {
    std::optional<QString> key; // the loaded clip's identity; none when idle
    bool playing = false;
    qint64 position = 0;
    qint64 duration = 0; // 0 until the audio reports a length

    bool idle() const { return !key && !playing && position == 0 && duration == 0; }
};

// The audio playback the shared player drives. Reports arrive on the UI thread.
class ChatVoiceAudio : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Loads and starts `source` (a local file or a network address); throws
    // ChatMediaError (audio) when it cannot be played.
    virtual QCoro::Task<void> play(QUrl source) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual QCoro::Task<void> stop() = 0;
    virtual QCoro::Task<void> seek(qint64 positionMs) = 0;

Q_SIGNALS:
    void playingChanged(bool playing);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    void completed();
};

// Qt Multimedia playback (QMediaPlayer with the default audio output).
std::unique_ptr<ChatVoiceAudio> makeChatVoiceAudio();

class ChatVoicePlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual ChatVoiceState state() const = 0;
    // Plays, pauses or resumes the clip `key`; `address` is a file URL or a
    // network address. A clip that cannot start leaves the state idle and
    // throws the audio's failure.
    virtual QCoro::Task<void> toggle(QString key, QUrl address) = 0;
    virtual QCoro::Task<void> stop() = 0;
    // Moves the loaded clip; nothing without one.
    virtual QCoro::Task<void> seek(qint64 positionMs) = 0;

Q_SIGNALS:
    void changed();
};

class NativeChatVoicePlayer final : public ChatVoicePlayer {
    Q_OBJECT
public:
    using AudioMaker = std::function<std::unique_ptr<ChatVoiceAudio>()>;
    // The audio is made on first use.
    explicit NativeChatVoicePlayer(AudioMaker makeAudio = &makeChatVoiceAudio, QObject* parent = nullptr);
    ~NativeChatVoicePlayer() override;

    ChatVoiceState state() const override { return _state; }
    QCoro::Task<void> toggle(QString key, QUrl address) override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> seek(qint64 positionMs) override;

private:
    void _open();
    // Publishes the state with the same key and the given values in place of
    // the current ones.
    void _set(std::optional<qint64> duration, std::optional<bool> playing, std::optional<qint64> position);
    void _publish(ChatVoiceState state);

    AudioMaker _makeAudio;
    std::unique_ptr<ChatVoiceAudio> _audio;
    ChatVoiceState _state;
};

// The audio recording a voice recorder drives: 44.1 kHz mono, AAC-LC at
// 48 kbit/s in an MPEG-4 audio file, with no gain control, echo cancellation
// or noise suppression.
class ChatAudioRecorder {
public:
    virtual ~ChatAudioRecorder() = default;
    // Whether there is a microphone to record from.
    virtual QCoro::Task<bool> allowed() = 0;
    // Starts recording into the file at `path`; throws ChatMediaError (audio).
    virtual QCoro::Task<void> start(QString path) = 0;
    // Ends the recording: the path of the file written, or none when nothing
    // was recorded. Throws ChatMediaError (audio).
    virtual QCoro::Task<std::optional<QString>> stop() = 0;
    // Ends the recording and discards it.
    virtual QCoro::Task<void> cancel() = 0;
    virtual void release() = 0;
};

// Records through Qt's audio input as PCM and encodes the clip with ffmpeg
// when it ends (Debian's GStreamer has no AAC encoder that Qt's recorder can
// use). The PCM stays in a file next to the clip until then.
std::unique_ptr<ChatAudioRecorder> makeChatAudioRecorder();

class ChatVoiceRecorder {
public:
    virtual ~ChatVoiceRecorder() = default;
    virtual QCoro::Task<bool> allowed() = 0;
    virtual QCoro::Task<void> start() = 0;
    // The clip, or none when it is shorter than 700 ms, empty or missing.
    virtual QCoro::Task<std::optional<ChatOutgoing>> stop() = 0;
    virtual QCoro::Task<void> cancel() = 0;
    virtual void dispose() = 0;
};

class NativeChatVoiceRecorder final : public ChatVoiceRecorder {
public:
    static constexpr qint64 shortestMs = 700;

    // `folder` holds the recordings: the per-user cache folder when empty.
    NativeChatVoiceRecorder(std::unique_ptr<ChatAudioRecorder> recorder, const platform::Clock& clock,
                            QString folder = {});
    ~NativeChatVoiceRecorder() override;

    QCoro::Task<bool> allowed() override;
    QCoro::Task<void> start() override;
    QCoro::Task<std::optional<ChatOutgoing>> stop() override;
    QCoro::Task<void> cancel() override;
    void dispose() override;

    std::optional<QString> path() const { return _path; }

private:
    std::unique_ptr<ChatAudioRecorder> _recorder;
    const platform::Clock& _clock;
    QString _folder;
    std::optional<QString> _path;
    std::optional<qint64> _startedAt;
    qint64 _elapsed = 0;
};

// The program's shared player, made on first read.
ChatVoicePlayer& chatVoicePlayer();
void setChatVoicePlayer(std::shared_ptr<ChatVoicePlayer> player);
void resetChatVoicePlayer();

// A new recorder from the program's factory (a NativeChatVoiceRecorder on the
// system clock by default).
using ChatVoiceRecorderFactory = std::function<std::unique_ptr<ChatVoiceRecorder>()>;
std::unique_ptr<ChatVoiceRecorder> chatVoiceRecorder();
void setChatVoiceRecorder(ChatVoiceRecorderFactory factory);
void resetChatVoiceRecorder();

} // namespace velk::chat
