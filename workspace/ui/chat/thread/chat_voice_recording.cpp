/*
 * Runs a voice message from the permission question to the finished clip, and draws the bar shown
 * meanwhile. start() asks for the microphone, stops clip playback, opens the recorder and starts
 * the tick; tick() then moves the bar's clock or, near the limit, calls send(). Both send() and
 * cancel() go through stopRecording() before they await the recorder, so a repeated call finds
 * nothing running. start() and send() keep their own hold on the recorder and check a QPointer to
 * this object after waiting, because the object may be gone by then.
 */
#include "workspace/ui/chat/thread/chat_voice_recording.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_voice.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chat/thread/chat_composer.h"
#include "workspace/ui/chat/thread/chat_message_row.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>


namespace velk::ui {

namespace {

// The recorder goes the way the view's state says: disposed once nothing
// holds it, also when that is a step still in flight after the view went.
std::shared_ptr<chat::ChatVoiceRecorder> madeRecorder()
{
    std::unique_ptr<chat::ChatVoiceRecorder> made = chat::chatVoiceRecorder();
    if (!made) {
        return nullptr;
    }
    // Converting the unique_ptr directly would keep its plain delete; this deleter puts dispose()
    // first, whoever lets go last.
    return std::shared_ptr<chat::ChatVoiceRecorder>(made.release(), [](chat::ChatVoiceRecorder* recorder) {
        recorder->dispose();
        delete recorder;
    });
}

// Cancels without anyone waiting: the task holds the recorder until the
// cancel is done. A failure of the cancel changes nothing for the member.
QCoro::Task<void> cancelRecorder(std::shared_ptr<chat::ChatVoiceRecorder> recorder)
{
    try {
        // The recorder comes in by value, so the coroutine frame owns a share of it across the
        // await. The call sits inside the try as well, since cancel() may throw before it returns
        // a task.
        QCoro::Task<void> cancelling = recorder->cancel();
        co_await std::move(cancelling);
    } catch (...) {
    }
}

class RecordingDot final : public QWidget {
public:
    RecordingDot(QColor colour, QWidget* parent) : QWidget(parent), _colour(colour) { setFixedSize(10, 10); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_colour);
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    QColor _colour;
};

} // namespace

// The clock is kept as a plain reference, so the store behind the thread's controller must outlive
// this object; host, thread and sounds are QPointers and may go earlier.
ChatVoiceRecording::ChatVoiceRecording(QWidget* host, chat::ChatThread& thread, QObject* parent)
    : QObject(parent), _host(host), _thread(&thread), _clock(thread.controller().store().clock()),
      _sounds(&thread.controller().store().velkSounds())
{
    _tick = thread.controller().store().timers().createTimer(this);
    connect(_tick.get(), &platform::Timer::timeout, this, [this] { tick(); });
}

ChatVoiceRecording::~ChatVoiceRecording()
{
    // Ends the recording without stopRecording(), so no changed() goes out during destruction. A
    // start() still waiting has not set the flag yet; it cancels its own recorder when it finds
    // this object gone.
    if (_recording) {
        if (_sounds) {
            _sounds->setVelkSoundsHeld(false);
        }
        (void)cancelRecorder(_recorder);
    }
}

qint64 ChatVoiceRecording::elapsedMs() const
{
    // Measured from the clock rather than by counting ticks, so late ticks add no error.
    return _recording ? _clock.elapsedMillis() - _startedAt : 0;
}

QString ChatVoiceRecording::length(std::optional<qint64> ms)
{
    return chatLength(ms);
}

void ChatVoiceRecording::say(const QString& sentence)
{
    if (_host) {
        VelkSnackBar::show(_host, sentence);
    }
}

QCoro::Task<void> ChatVoiceRecording::start()
{
    // The _starting flag covers the awaits below, while _recording is still false; without it a
    // second press would start the recorder twice.
    if (_recording || _starting || !_thread || _thread->disposed() || !_thread->canWrite()) {
        co_return;
    }
    const QPointer<ChatVoiceRecording> self(this);
    if (!_recorder) {
        _recorder = madeRecorder();
    }
    const std::shared_ptr<chat::ChatVoiceRecorder> recorder = _recorder;
    if (!recorder) {
        say(startFailed);
        co_return;
    }
    _starting = true;
    bool allowed = false;
    bool started = false;
    bool failed = false;
    try {
        QCoro::Task<bool> asking = recorder->allowed();
        allowed = co_await std::move(asking);
        if (allowed && self) {
            // A clip playing in any thread stops before the microphone opens.
            QCoro::Task<void> stopping = chat::chatVoicePlayer().stop();
            co_await std::move(stopping);
            if (self) {
                QCoro::Task<void> starting = recorder->start();
                co_await std::move(starting);
                // Set once the recorder's start has completed, so the cleanup below knows whether
                // there is a recording to cancel.
                started = true;
            }
        }
    } catch (...) {
        failed = true;
    }
    // From here members may be touched only if the object still exists. The destructor saw no
    // recording, so one that has started since must be cancelled here.
    if (!self) {
        if (started) {
            (void)cancelRecorder(recorder);
        }
        co_return;
    }
    // Cleared before the failure exits, so that the member can try again after a refusal or an
    // error.
    _starting = false;
    if (failed) {
        say(startFailed);
        co_return;
    }
    if (!allowed) {
        say(microphoneRefused);
        co_return;
    }
    // Taken after the awaits: time spent on the permission question does not count towards the
    // length.
    _startedAt = _clock.elapsedMillis();
    if (_sounds) {
        _sounds->setVelkSoundsHeld(true);
    }
    // Set before changed() goes out, so that listeners reading recording() and elapsedMs() see the
    // new state.
    _recording = true;
    Q_EMIT changed();
    _tick->start(tickMs);
}

void ChatVoiceRecording::stopRecording()
{
    if (_sounds) {
        _sounds->setVelkSoundsHeld(false);
    }
    _tick->stop();
    _recording = false;
    Q_EMIT changed();
}

void ChatVoiceRecording::tick()
{
    if (!_recording || !_thread) {
        return;
    }
    // With a limit of 60,000 ms the threshold is 59,500: a tick at 59,400 just moves the clock,
    // and the next, at about 59,650, sends.
    if (elapsedMs() < _thread->controller().voiceMs() - sendBeforeLimitMs) {
        Q_EMIT clockMoved();
        return;
    }
    (void)send();
}

QCoro::Task<void> ChatVoiceRecording::cancel()
{
    if (!_recording) {
        co_return;
    }
    // The state falls back at once, and the bar need not wait for the recorder to finish
    // cancelling.
    stopRecording();
    QCoro::Task<void> cancelling = cancelRecorder(_recorder);
    co_await std::move(cancelling);
}

QCoro::Task<void> ChatVoiceRecording::send()
{
    // The tick and the button both end here: the second call finds the
    // recording stopped.
    if (!_recording) {
        co_return;
    }
    stopRecording();
    const QPointer<ChatVoiceRecording> self(this);
    const std::shared_ptr<chat::ChatVoiceRecorder> recorder = _recorder;
    std::optional<chat::ChatOutgoing> clip;
    try {
        QCoro::Task<std::optional<chat::ChatOutgoing>> stopping = recorder->stop();
        clip = co_await std::move(stopping);
    } catch (...) {
        if (self) {
            say(saveFailed);
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    // No clip without an exception means the recording was too short; an exception was reported
    // above as a failed save.
    if (!clip) {
        say(tooShort);
        co_return;
    }
    // The thread drops what it may no longer send (a block or a leave, the
    // account paused, media switched off while the member spoke) without a
    // word: say so, and leave the reply target where it is.
    if (!_thread || _thread->disposed() || !_thread->canWrite() || !_thread->controller().mediaEnabled()) {
        say(saveFailed);
        co_return;
    }
    // Asked for after the last check, because taking the reply target removes it from the
    // composer. With no takeReply set, the clip goes out as a plain message.
    std::optional<chat::ChatMessage> reply = takeReply ? takeReply() : std::nullopt;
    (void)_thread->sendAttachment(std::move(*clip), std::move(reply));
    Q_EMIT handedOver();
}

// --- The bar ------------------------------------------------------------------------

ChatRecordingBar::ChatRecordingBar(ChatVoiceRecording& recording, QWidget* parent)
    : QWidget(parent), _recording(&recording)
{
    setObjectName(QStringLiteral("chat-recording-bar"));
    const VelkTheme& theme = themeOf(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(8);
    QToolButton* discard = chatComposerButton(icons::x, QStringLiteral("Discard recording"),
                                              QStringLiteral("chat-voice-cancel"), theme.scheme.error);
    connect(discard, &QToolButton::clicked, this, [this] {
        if (_recording) {
            (void)_recording->cancel();
        }
    });
    row->addWidget(discard, 0, Qt::AlignVCenter);
    // Red in both themes: the dark theme's error colour is a pale pink.
    row->addWidget(new RecordingDot(accent::red, this), 0, Qt::AlignVCenter);
    _timer = new QLabel(this);
    _timer->setObjectName(QStringLiteral("chat-voice-timer"));
    _timer->setTextFormat(Qt::PlainText);
    _timer->setFont(theme.text.bodyMedium.font);
    _timer->setStyleSheet(QStringLiteral("color: %1;").arg(theme.ink().name(QColor::HexArgb)));
    row->addWidget(_timer, 1, Qt::AlignVCenter);
    QToolButton* send = chatComposerButton(icons::send, QStringLiteral("Send voice message"),
                                           QStringLiteral("chat-voice-send"), theme.scheme.primary);
    connect(send, &QToolButton::clicked, this, [this] {
        if (_recording) {
            (void)_recording->send();
        }
    });
    row->addWidget(send, 0, Qt::AlignVCenter);
    connect(&recording, &ChatVoiceRecording::clockMoved, this, [this] { refresh(); });
    refresh();
}

void ChatRecordingBar::refresh()
{
    // Reads 0 once the recording object is gone, since the bar may outlive it.
    _timer->setText(QStringLiteral("Recording ") + ChatVoiceRecording::length(_recording ? _recording->elapsedMs() : 0));
}

} // namespace velk::ui

#include "moc_chat_voice_recording.cpp"
