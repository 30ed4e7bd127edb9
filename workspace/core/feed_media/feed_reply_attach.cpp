/*
 * Records, picks and uploads the attachment of a reply being written. record() starts the recorder
 * and a ticker, _tick() ends the take shortly before the limit, and stop() turns it into a draft;
 * choose() and gifFromDevice() fill the same draft slot, and fields() uploads a file draft and
 * gives the body's fields. The flags _starting, _recording and _preparing keep record() and
 * gifFromDevice() out of a step under way. Code that resumes after a wait checks that the holder
 * still exists before it touches a member, and _set() drops changes once the holder is disposed.
 */
#include "workspace/core/feed_media/feed_reply_attach.h"

#include "workspace/core/chat/chat_cache_folder.h"
#include "workspace/core/chat/chat_voice.h"
#include "workspace/core/chat/chat_worker.h"
#include "workspace/core/feed_media/feed_device_slot.h"
#include "workspace/core/feed_media/feed_media_book.h"
#include "workspace/core/feed_media/feed_media_picks.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/private_folder.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUrl>

#include <QCoroFuture>

#include <chrono>
#include <limits>
#include <stdexcept>

namespace velk::workspace {

namespace {

const QString couldNotStart = QStringLiteral("Recording could not start on this device.");
const QString voiceUnprepared = QStringLiteral("This voice note could not be prepared.");
const QString gifUnopened = QStringLiteral("The GIF could not be opened.");

class UninstalledFeedGifPicker final : public FeedGifFilePicker {
public:
    QCoro::Task<std::optional<QString>> gif() override
    {
        // The co_return below makes this a coroutine, so the exception is kept in the task and
        // surfaces where the caller awaits it; gifFromDevice() then shows its usual notice.
        throw std::logic_error("No GIF picker is installed.");
        co_return std::nullopt;
    }
};

FeedDeviceSlot<FeedGifFilePicker, UninstalledFeedGifPicker>& gifPickerSlot()
{
    static FeedDeviceSlot<FeedGifFilePicker, UninstalledFeedGifPicker> slot;
    return slot;
}

// Runs a step whose end nobody waits for; its failure does not matter.
QCoro::Task<void> unawaited(QCoro::Task<void> step)
{
    // The task is a by-value parameter, so this coroutine's frame keeps it alive until it ends.
    // QCoro tasks start running when called, which is why the step proceeds although nobody awaits
    // the result.
    try {
        co_await std::move(step);
    } catch (...) {
    }
}

// The listening copy of a voice draft in the per-user cache folder (0700),
// written whole and readable by the member only (0600). None when it could not
// be written.
std::optional<QString> writeListeningCopy(const QByteArray& bytes)
{
    const QString folder = chat::chatCacheFolder();
    if (folder.isEmpty() || platform::makePrivateFolder(folder) != 0) {
        return std::nullopt;
    }
    // Microseconds in the name give a later copy a different file from an earlier one that the
    // player may still have open.
    const qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    const QString path = QDir(folder).filePath(QStringLiteral("quenzar-voice-note-%1.m4a").arg(micros));
    QSaveFile file(path);
    // Permissions are narrowed before the first byte is written, so the voice is not in a wider
    // readable file even briefly. A short write or a failed commit leaves no file under the final
    // name, because QSaveFile moves its temporary file there only on commit.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(bytes) != bytes.size() || !file.commit()) {
        return std::nullopt;
    }
    return path;
}

// A recording thrown away without waiting: the recorder lives until its
// cancel ends, and with `release` is released only then.
QCoro::Task<void> cancelRecording(std::shared_ptr<chat::ChatVoiceRecorder> recorder, bool release)
{
    try {
        QCoro::Task<void> cancelling = recorder->cancel();
        co_await std::move(cancelling);
    } catch (...) {
    }
    // dispose() passes true because its holder is finished with the recorder; clear() passes false
    // because the holder keeps the recorder for the next recording.
    if (release) {
        recorder->dispose();
    }
}

} // namespace

FeedGifFilePicker& feedGifFilePicker()
{
    return gifPickerSlot().current();
}

void setFeedGifFilePicker(std::shared_ptr<FeedGifFilePicker> picker)
{
    gifPickerSlot().set(std::move(picker));
}

void resetFeedGifFilePicker()
{
    gifPickerSlot().reset();
}

void installDeviceFeedGifPicker(std::function<std::shared_ptr<FeedGifFilePicker>()> make)
{
    gifPickerSlot().install(std::move(make));
}

void FeedStopwatch::reset()
{
    _startedAt.reset();
    _stopped = 0;
}

void FeedStopwatch::start()
{
    if (!_startedAt) {
        // Backdating the start by the time already held lets a stopped watch resume. With 1500
        // held and the clock at 10000 the start becomes 8500, so at 10200 the watch reads 1700. A
        // second start() while running changes nothing.
        _startedAt = _clock->elapsedMillis() - _stopped;
    }
}

void FeedStopwatch::stop()
{
    if (_startedAt) {
        _stopped = _clock->elapsedMillis() - *_startedAt;
        _startedAt.reset();
    }
}

qint64 FeedStopwatch::elapsedMillis() const
{
    return _startedAt ? _clock->elapsedMillis() - *_startedAt : _stopped;
}

std::function<qint64(const FeedStopwatch&)>& FeedReplyAttach::reading()
{
    static std::function<qint64(const FeedStopwatch&)> read = [](const FeedStopwatch& watch) {
        return watch.elapsedMillis();
    };
    return read;
}

FeedReplyAttach::FeedReplyAttach(VelkStore& store, QObject* parent)
    : QObject(parent), _store(&store), _stopwatch(store.clock())
{
}

FeedReplyAttach::~FeedReplyAttach()
{
    dispose();
}

VelkStore* FeedReplyAttach::store() const
{
    return _store;
}

// The store is held by a QPointer, so this turns null once the store is destroyed; callers need
// their own fallback, as limitMs() has with one minute.
FeedMediaBook* FeedReplyAttach::book() const
{
    return _store ? &FeedMediaBook::of(*_store) : nullptr;
}

bool FeedReplyAttach::on() const
{
    const FeedMediaBook* media = book();
    return media && FeedReplyLimits::replies(*media);
}

qint64 FeedReplyAttach::limitMs() const
{
    const FeedMediaBook* media = book();
    return media ? FeedReplyLimits::voiceMs(*media) : 60'000;
}

qint64 FeedReplyAttach::elapsedMs() const
{
    return reading()(_stopwatch);
}

// The change runs before this returns, so callers may capture their locals by reference. changed()
// comes after it, so receivers read the new state.
void FeedReplyAttach::_set(const std::function<void()>& change)
{
    if (_disposed) {
        return;
    }
    change();
    Q_EMIT changed();
}

void FeedReplyAttach::_forgetHeard()
{
    if (!_heard) {
        return;
    }
    const QString path = *_heard;
    _heard.reset();
    chat::ChatVoicePlayer& player = chat::chatVoicePlayer();
    // The player is shared, so it is stopped only when it holds the draft's clip; another voice
    // note keeps playing.
    if (player.state().key == draftClip) {
        unawaited(player.stop());
    }
    QFile::remove(path);
}

void FeedReplyAttach::_endRecording()
{
    if (_ticker) {
        _ticker->stop();
    }
    _stopwatch.stop();
}

// Asks for the microphone, silences the shared player, starts the recorder and only then drops the
// former draft. A refusal or a failed start therefore leaves that draft in place and adds a
// notice.
QCoro::Task<void> FeedReplyAttach::record()
{
    if (_disposed || _starting || _recording || _preparing || !_store) {
        co_return;
    }
    const QPointer<FeedReplyAttach> self(this);
    // Set before the first wait, so a second call made while the permission question is open
    // returns at once.
    _starting = true;
    if (!_recorder) {
        _recorder = chat::chatVoiceRecorder();
    }
    const std::shared_ptr<chat::ChatVoiceRecorder> recorder = _recorder;
    std::optional<QString> refusal;
    try {
        QCoro::Task<bool> asking = recorder->allowed();
        const bool allowed = co_await std::move(asking);
        // The order matters: _disposed is a member and may be read only after `self` shows that
        // the holder still exists.
        if ((!self || _disposed)) {
            co_return;
        }
        if (!allowed) {
            refusal = QStringLiteral("Allow the microphone for Quenzar Velk in your device's settings to record a voice note.");
        } else {
            QCoro::Task<void> stopping = chat::chatVoicePlayer().stop();
            co_await std::move(stopping);
            if ((!self || _disposed)) {
                co_return;
            }
            QCoro::Task<void> starting = recorder->start();
            co_await std::move(starting);
        }
    } catch (...) {
        refusal = couldNotStart;
    }
    if ((!self || _disposed)) {
        co_return;
    }
    _starting = false;
    if (refusal) {
        _set([&] { _notice = *refusal; });
        co_return;
    }
    _stopwatch.reset();
    _stopwatch.start();
    _forgetHeard();
    _set([&] {
        _recording = true;
        _notice.clear();
        _draft.reset();
        ++_draftSerial;
    });
    // The timer is created and connected once and then reused; connecting it for each recording
    // would run _tick() several times per timeout.
    if (!_ticker) {
        _ticker = _store->timers().createTimer(this);
        connect(_ticker.get(), &platform::Timer::timeout, this, &FeedReplyAttach::_tick);
    }
    _ticker->start(tickMs);
}

void FeedReplyAttach::_tick()
{
    if (!_recording) {
        return;
    }
    // With a limit of 60000 and a margin of 300 the recording ends at the first tick at or past
    // 59700. Earlier ticks make an empty change, just to emit changed() so that a view reads the
    // elapsed time again.
    if (elapsedMs() < limitMs() - endMarginMs) {
        _set([] {});
        return;
    }
    unawaited(stop());
}

// Before its first wait it stops the ticker and swaps _recording for _preparing, so neither
// another tick nor a second call can stop the same recording twice.
QCoro::Task<void> FeedReplyAttach::stop()
{
    if (_disposed || !_recording) {
        co_return;
    }
    const QPointer<FeedReplyAttach> self(this);
    _endRecording();
    _set([&] {
        _recording = false;
        _preparing = true;
    });
    // Without a book the byte limit is 0, and prepareFeedVoice() then refuses any recording that
    // holds bytes.
    const qint64 byteLimit = book() ? FeedReplyLimits::voiceBytes(*book()) : 0;
    const qint64 msLimit = limitMs();
    const std::shared_ptr<chat::ChatVoiceRecorder> recorder = _recorder;
    std::optional<QString> notice;
    std::optional<chat::ChatOutgoing> prepared;
    try {
        QCoro::Task<std::optional<chat::ChatOutgoing>> stopping = recorder->stop();
        std::optional<chat::ChatOutgoing> recorded = co_await std::move(stopping);
        if ((!self || _disposed)) {
            co_return;
        }
        // No result without an exception means that the recorder had nothing to give, which is
        // shown as a recording that was too short.
        if (!recorded) {
            notice = QStringLiteral("Hold on a little longer to record a voice note.");
        } else {
            QCoro::Task<chat::ChatOutgoing> preparing = prepareFeedVoice(std::move(*recorded), byteLimit, msLimit);
            prepared = co_await std::move(preparing);
        }
    } catch (const FormatError& error) {
        notice = error.message();
    } catch (...) {
        notice = voiceUnprepared;
    }
    if ((!self || _disposed)) {
        co_return;
    }
    _set([&] {
        if (prepared) {
            _draft = FeedReplyDraft{std::move(prepared), std::nullopt, std::nullopt};
            ++_draftSerial;
        }
        if (notice) {
            _notice = *notice;
        }
        _preparing = false;
    });
}

QCoro::Task<void> FeedReplyAttach::cancel()
{
    if (_disposed || !_recording) {
        co_return;
    }
    _endRecording();
    _set([&] { _recording = false; });
    const std::shared_ptr<chat::ChatVoiceRecorder> recorder = _recorder;
    QCoro::Task<void> cancelling = recorder->cancel();
    // Nothing of the holder is touched after this wait, so no check is needed; the local
    // `recorder` keeps the recorder alive until the cancel ends.
    try {
        co_await std::move(cancelling);
    } catch (...) {
    }
}

QCoro::Task<void> FeedReplyAttach::hear()
{
    if (_disposed || !_draft || !_draft->voice()) {
        co_return;
    }
    const QPointer<FeedReplyAttach> self(this);
    // The copy is written at the first listening and reused, so pausing and resuming toggle the
    // same file. _forgetHeard() removes it when the draft changes.
    if (!_heard) {
        _heard = writeListeningCopy(_draft->outgoing->bytes);
        if (!_heard) {
            _set([&] { _notice = QStringLiteral("The voice note could not be played."); });
            co_return;
        }
    }
    try {
        QCoro::Task<void> playing = chat::chatVoicePlayer().toggle(draftClip, QUrl::fromLocalFile(*_heard));
        co_await std::move(playing);
    } catch (...) {
        if (self) {
            _set([&] { _notice = QStringLiteral("The voice note could not be played."); });
        }
    }
}

void FeedReplyAttach::choose(FeedGifPick pick)
{
    if (_disposed) {
        return;
    }
    // The listening copy belongs to the former draft; left in place, it would be played for a
    // later voice draft, since hear() reuses an existing copy.
    _forgetHeard();
    _set([&] {
        _draft = FeedReplyDraft{std::nullopt, std::move(pick), std::nullopt};
        ++_draftSerial;
        _notice.clear();
    });
}

QCoro::Task<void> FeedReplyAttach::gifFromDevice()
{
    if (_disposed || _starting || _recording || _preparing || !_store) {
        co_return;
    }
    const QPointer<FeedReplyAttach> self(this);
    std::optional<QString> path;
    try {
        QCoro::Task<std::optional<QString>> choosing = feedGifFilePicker().gif();
        path = co_await std::move(choosing);
    } catch (...) {
        if (!(!self || _disposed)) {
            _set([&] { _notice = gifUnopened; });
        }
        co_return;
    }
    if ((!self || _disposed) || !path) {
        co_return;
    }
    const qint64 limit = book() ? FeedReplyLimits::gifBytes(*book()) : 0;
    _set([&] {
        _preparing = true;
        _notice.clear();
    });
    std::optional<chat::ChatOutgoing> prepared;
    QString notice;
    try {
        // Only the bytes the limit allows and one more are read: enough for
        // the preparation to tell a file that is too large.
        const qint64 most = limit < std::numeric_limits<qint64>::max() ? std::max<qint64>(limit, 0) + 1 : limit;
        // The path and the count are captured by value because the work runs on a worker, where
        // the holder may not be touched.
        std::function<FeedFileRead()> reading = [file = *path, most] { return readFeedFile(file, most, false); };
        FeedFileRead read = (co_await chat::onChatWorker(std::move(reading))).take();
        if ((!self || _disposed)) {
            co_return;
        }
        if (read.outcome != FeedFileRead::Outcome::read) {
            notice = gifUnopened;
        } else {
            prepared = prepareFeedGif(std::move(read.bytes), limit);
        }
    } catch (const FormatError& error) {
        notice = error.message();
    } catch (...) {
        notice = gifUnopened;
    }
    if ((!self || _disposed)) {
        co_return;
    }
    // The copy goes only when a new draft replaces the voice note; after a refused file the old
    // note can still be heard.
    if (prepared) {
        _forgetHeard();
    }
    _set([&] {
        if (prepared) {
            _draft = FeedReplyDraft{std::move(prepared), std::nullopt, std::nullopt};
            ++_draftSerial;
        }
        _notice = notice;
        _preparing = false;
    });
}

QCoro::Task<Json> FeedReplyAttach::fields(VelkApi& api)
{
    if (!_draft) {
        co_return Json::object();
    }
    if (_draft->pick) {
        co_return Json{{"gif", _draft->pick->json()}};
    }
    if (_draft->media) {
        co_return Json{{"media", models::jsonText(*_draft->media)}};
    }
    const QPointer<FeedReplyAttach> self(this);
    const quint64 serial = _draftSerial;
    // The upload gets its own copy of the file, so the draft may be replaced meanwhile. The serial
    // then differs and the key is not stored, yet this call still returns it for the reply it was
    // asked for. Upload errors pass on to the caller.
    QCoro::Task<QString> uploading = uploadFeedMedia(api, *_draft->outgoing, QStringLiteral("reply"));
    const QString key = co_await std::move(uploading);
    // The key stays with the draft it was uploaded for, so that the reply sent
    // again after a failure later in the send does not upload it again.
    if (self && !_disposed && _draft && _draftSerial == serial) {
        _draft->media = key;
    }
    co_return Json{{"media", models::jsonText(key)}};
}

void FeedReplyAttach::clear()
{
    if (_disposed) {
        return;
    }
    if (_recording) {
        _endRecording();
        // Changed without _set(), since the _set() below announces the whole clearing with one
        // signal.
        _recording = false;
        cancelRecording(_recorder, false);
    }
    _forgetHeard();
    _set([&] {
        _draft.reset();
        ++_draftSerial;
        _notice.clear();
    });
}

void FeedReplyAttach::dispose()
{
    if (_disposed) {
        return;
    }
    // Set first, so steps still waiting find it when they resume and change nothing more. A
    // running recording is cancelled before its recorder is released; an idle recorder is released
    // at once. No changed() is emitted from here on.
    _disposed = true;
    if (_ticker) {
        _ticker->stop();
    }
    if (_recorder && _recording) {
        cancelRecording(_recorder, true);
    } else if (_recorder) {
        _recorder->dispose();
    }
    _recording = false;
    _forgetHeard();
}

} // namespace velk::workspace

#include "moc_feed_reply_attach.cpp"
