#pragma once

// Recording a voice message from a thread's composer: the recorder (made at
// the first recording and kept until the composer goes), the clock and the
// 250 ms tick that sends by itself just before the voice limit, the hold that
// keeps the program's sounds silent meanwhile, and the bar that stands in for
// the composer row while it runs.

// QPointer needs the whole types.
#include "workspace/core/chat/chat_thread.h"
#include "workspace/core/sounds/velk_sounds.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace velk::chat {
class ChatVoiceRecorder;
}

namespace velk::platform {
class Clock;
class Timer;
}

namespace velk::ui {

class ChatVoiceRecording final : public QObject {
    Q_OBJECT
public:
    static constexpr int tickMs = 250;
    // A recording left running is sent this long before the voice limit.
    static constexpr qint64 sendBeforeLimitMs = 500;
    inline static const QString microphoneRefused
        = QStringLiteral("Allow the microphone for Quenzar Velk in your device settings to record a voice message.");
    inline static const QString startFailed = QStringLiteral("Recording could not start. Check your microphone.");
    inline static const QString tooShort = QStringLiteral("That was too short to send. Record a little longer.");
    inline static const QString saveFailed = QStringLiteral("The recording could not be saved. Try again.");

    // `host` shows the notices and its going away ends every step quietly;
    // the clock, the tick and the sounds' hold are the thread's store's.
    ChatVoiceRecording(QWidget* host, chat::ChatThread& thread, QObject* parent = nullptr);
    // A recording still running is thrown away and the sounds play again.
    ~ChatVoiceRecording() override;

    // The thread a finished recording goes to.
    void setThread(chat::ChatThread* thread) { _thread = thread; }
    // Takes the composer's reply target for the clip.
    std::function<std::optional<chat::ChatMessage>()> takeReply;

    bool recording() const { return _recording; }
    qint64 elapsedMs() const;
    // "m:ss" of whole seconds, halves rounded up: 59,500 ms reads "1:00".
    static QString length(std::optional<qint64> ms);

    QCoro::Task<void> start();
    // Throws the recording away; nothing is sent or shown.
    QCoro::Task<void> cancel();
    // Ends the recording and hands the clip to the thread; the typed text and
    // the picked mentions stay in the composer.
    QCoro::Task<void> send();

Q_SIGNALS:
    // Started or stopped.
    void changed();
    // The recording's clock moved on by a tick.
    void clockMoved();
    // A clip went to the thread: the list shows the newest.
    void handedOver();

private:
    void stopRecording();
    void tick();
    void say(const QString& sentence);

    QPointer<QWidget> _host;
    QPointer<chat::ChatThread> _thread;
    const platform::Clock& _clock;
    QPointer<workspace::VelkSounds> _sounds;
    std::unique_ptr<platform::Timer> _tick;
    // Shared with the steps in flight, so that the last holder disposes it.
    std::shared_ptr<chat::ChatVoiceRecorder> _recorder;
    bool _starting = false;
    bool _recording = false;
    qint64 _startedAt = 0;
};

// The composer row while recording: discard, a red dot, "Recording m:ss",
// send.
class ChatRecordingBar final : public QWidget {
    Q_OBJECT
public:
    explicit ChatRecordingBar(ChatVoiceRecording& recording, QWidget* parent = nullptr);
    void refresh();

private:
    QPointer<ChatVoiceRecording> _recording;
    QLabel* _timer = nullptr;
};

} // namespace velk::ui
