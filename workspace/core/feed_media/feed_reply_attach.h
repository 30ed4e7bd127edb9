#pragma once

// The media attached to a reply while the member writes it, one holder per
// open thread: a voice note recorded on the spot, a GIF file from the disk or
// a picture chosen in the KLIPY picker. Every failure ends as a notice for the
// row to show; only upload failures in `fields` reach the thread.

#include "workspace/core/chat/chat_records.h"
#include "workspace/core/feed_media/feed_reply_media.h"
#include "workspace/core/models/json.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velk::platform {
class Clock;
class Timer;
} // namespace velk::platform

namespace velk::chat {
class ChatVoiceRecorder;
}

namespace velk::workspace {

class FeedMediaBook;
class VelkApi;
class VelkStore;

// The chooser of one GIF file on the device; none when the member gave up.
class FeedGifFilePicker {
public:
    virtual ~FeedGifFilePicker() = default;
    virtual QCoro::Task<std::optional<QString>> gif() = 0;
};

// The picker in use: the device's, installed by the program's start, or a
// test's own.
FeedGifFilePicker& feedGifFilePicker();
void setFeedGifFilePicker(std::shared_ptr<FeedGifFilePicker> picker);
void resetFeedGifFilePicker();
void installDeviceFeedGifPicker(std::function<std::shared_ptr<FeedGifFilePicker>()> make);

// Measures a recording on a clock's elapsed milliseconds.
class FeedStopwatch {
public:
    explicit FeedStopwatch(const platform::Clock& clock) : _clock(&clock) {}
    void reset();
    void start();
    void stop();
    qint64 elapsedMillis() const;

private:
    const platform::Clock* _clock;
    std::optional<qint64> _startedAt;
    qint64 _stopped = 0;
};

// One attachment: exactly one of a prepared file and a KLIPY pick.
struct FeedReplyDraft {
    std::optional<chat::ChatOutgoing> outgoing;
    std::optional<FeedGifPick> pick;
    // The uploaded item's key, so that a reply sent again does not upload it again.
    std::optional<QString> media;

    bool voice() const { return outgoing && outgoing->kind == u"voice"; }
};

class FeedReplyAttach final : public QObject {
    Q_OBJECT
public:
    // The voice draft's name in the shared voice player.
    static inline const QString draftClip = QStringLiteral("feed-reply-draft");
    static constexpr qint64 tickMs = 200;
    // The recording ends this long before the limit.
    static constexpr qint64 endMarginMs = 300;

    // Every elapsed time of the holder goes through this; tests replace it.
    static std::function<qint64(const FeedStopwatch&)>& reading();

    // Limits come from the store's media book, time from its clock and timers.
    explicit FeedReplyAttach(VelkStore& store, QObject* parent = nullptr);
    ~FeedReplyAttach() override;

    // The service offers reply media at all.
    bool on() const;
    qint64 limitMs() const;
    qint64 elapsedMs() const;
    bool recording() const { return _recording; }
    bool preparing() const { return _preparing; }
    bool disposed() const { return _disposed; }
    const QString& notice() const { return _notice; }
    const std::optional<FeedReplyDraft>& draft() const { return _draft; }
    // The listening copy of the voice draft, while there is one.
    const std::optional<QString>& heardFile() const { return _heard; }
    FeedMediaBook* book() const;
    VelkStore* store() const;

    // Starts a voice note; ignored while recording or preparing.
    QCoro::Task<void> record();
    // Ends the recording and prepares it; only while recording.
    QCoro::Task<void> stop();
    // Throws the recording away; only while recording. The notice stays.
    QCoro::Task<void> cancel();
    // Plays or pauses the voice draft from a private copy of it.
    QCoro::Task<void> hear();
    void choose(FeedGifPick pick);
    // A GIF file from the device; ignored while recording or preparing. The
    // former draft stays when the file is refused.
    QCoro::Task<void> gifFromDevice();
    // The reply body's media fields: {} without a draft, {"gif": …} for a
    // KLIPY pick, else {"media": key} after one upload for the use "reply".
    QCoro::Task<Json> fields(VelkApi& api);
    // Drops the attachment and the notice; a running recording is cancelled.
    void clear();
    // Ends the holder: nothing that arrives later changes anything.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    // Applies the change and notifies, unless disposed.
    void _set(const std::function<void()>& change);
    void _tick();
    void _forgetHeard();
    void _endRecording();

    QPointer<VelkStore> _store;
    // Shared with the steps that wait on it, so that it outlives a holder
    // disposed meanwhile.
    std::shared_ptr<chat::ChatVoiceRecorder> _recorder;
    std::unique_ptr<platform::Timer> _ticker;
    FeedStopwatch _stopwatch;
    bool _disposed = false;
    bool _starting = false;
    bool _recording = false;
    bool _preparing = false;
    QString _notice;
    std::optional<FeedReplyDraft> _draft;
    // Counts drafts, so that an upload finished for one draft keys no other.
    quint64 _draftSerial = 0;
    std::optional<QString> _heard;
};

} // namespace velk::workspace
