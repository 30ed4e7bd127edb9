/*
 * Adapts QMediaPlayer to the VideoPlayer interface. The constructor wires the player's signals to
 * changed(), frameChanged() and the internal settled(), on which prepare() waits until the media
 * is playable or has failed. Seeking needs a completed prepare(); the state queries mostly read
 * the media player directly, and only the last frame and the prepared flag are stored here. Both
 * coroutines guard against the player being destroyed while they wait.
 */
#include "workspace/ui/components/media/qt_video_player.h"

#include "workspace/core/platform/signal_wait.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QMediaTimeRange>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>

namespace velk::ui {

QtVideoPlayer::QtVideoPlayer(const QUrl& url, QObject* parent)
    : VideoPlayer(parent), _url(url), _player(new QMediaPlayer(this)), _sink(new QVideoSink(this)),
      _audio(new QAudioOutput(this))
{
    _player->setAudioOutput(_audio);
    _player->setVideoSink(_sink);
    // Status changes and errors can decide prepare(), so they emit settled() as well; the signals
    // connected further down only announce a change.
    connect(_player, &QMediaPlayer::mediaStatusChanged, this, [this] {
        Q_EMIT settled();
        Q_EMIT changed();
    });
    connect(_player, &QMediaPlayer::errorOccurred, this, [this] {
        Q_EMIT settled();
        Q_EMIT changed();
    });
    connect(_player, &QMediaPlayer::playbackStateChanged, this, &VideoPlayer::changed);
    connect(_player, &QMediaPlayer::positionChanged, this, &VideoPlayer::changed);
    connect(_player, &QMediaPlayer::durationChanged, this, &VideoPlayer::changed);
    connect(_player, &QMediaPlayer::bufferProgressChanged, this, &VideoPlayer::changed);
    connect(_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        QImage image = frame.toImage();
        // A frame that cannot be converted is skipped, so the screen keeps the previous picture.
        if (image.isNull())
            return;
        _frame = std::move(image);
        Q_EMIT frameChanged();
    });
}

QtVideoPlayer::~QtVideoPlayer()
{
    // Stops the decoder before its sink goes.
    _player->stop();
    _player->setVideoSink(nullptr);
}

VideoPlayerFactory QtVideoPlayer::factory()
{
    // Made without a parent, so the unique_ptr is its only owner.
    return [](const QUrl& url) -> std::unique_ptr<VideoPlayer> { return std::make_unique<QtVideoPlayer>(url); };
}

QCoro::Task<void> QtVideoPlayer::prepare()
{
    QPointer<QtVideoPlayer> self(this);
    _player->setSource(_url);
    // The status is examined before the first wait, as it may already be decided by then, and
    // again after each signal, because settled() also fires for steps in between such as
    // LoadingMedia. Errors are tested before readiness, so a player in error never counts as
    // prepared.
    for (;;) {
        if (!self)
            throw VideoPlayerError("the player went away");
        const QMediaPlayer::MediaStatus status = self->_player->mediaStatus();
        if (self->_player->error() != QMediaPlayer::NoError || status == QMediaPlayer::InvalidMedia)
            throw VideoPlayerError("the stream cannot be played");
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferingMedia
            || status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::EndOfMedia)
            break;
        co_await platform::SignalWait(self.data(), &QtVideoPlayer::settled);
    }
    self->_prepared = true;
    Q_EMIT self->changed();
}

QCoro::Task<void> QtVideoPlayer::seekTo(qint64 ms)
{
    // Thrown inside a coroutine, so the caller meets it when awaiting the task, whereas play()
    // throws straight from the call.
    if (!_prepared || !_player->isSeekable())
        throw VideoPlayerError("the stream cannot be seeked");
    QPointer<QtVideoPlayer> self(this);
    // The backend reports no end of a seek; the next position report stands for it.
    // A backend that reports nothing still lets the seek end after a while.
    platform::SystemClock clock;
    std::unique_ptr<platform::Timer> limit = clock.createTimer();
    limit->setSingleShot(true);
    limit->start(seekLimitMs);
    _player->setPosition(ms);
    co_await platform::SignalWait(_player, &QMediaPlayer::positionChanged, limit.get());
    // Whether a position report or the limit ended the wait is not looked at; only a destroyed
    // player or a player error makes the seek fail.
    if (!self || self->_player->error() != QMediaPlayer::NoError)
        throw VideoPlayerError("the seek did not arrive");
}

void QtVideoPlayer::play()
{
    if (_player->error() != QMediaPlayer::NoError)
        throw VideoPlayerError("the stream cannot be started");
    _player->play();
}

void QtVideoPlayer::pause()
{
    _player->pause();
}

bool QtVideoPlayer::playing() const
{
    return _player->playbackState() == QMediaPlayer::PlayingState;
}

bool QtVideoPlayer::buffering() const
{
    // BufferingMedia can still have enough data to play on, so this may be true together with
    // playing(). LoadingMedia makes it true during prepare() as well.
    const QMediaPlayer::MediaStatus status = _player->mediaStatus();
    return status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::StalledMedia
        || status == QMediaPlayer::LoadingMedia;
}

bool QtVideoPlayer::completed() const
{
    // Read from the media status, since a stopped playback state would also fit a stream that has
    // not started.
    return _player->mediaStatus() == QMediaPlayer::EndOfMedia;
}

bool QtVideoPlayer::failed() const
{
    // An error before that point is reported by prepare() throwing, not here.
    return _prepared && _player->error() != QMediaPlayer::NoError;
}

qint64 QtVideoPlayer::durationMs() const
{
    return _player->duration();
}

qint64 QtVideoPlayer::positionMs() const
{
    return _player->position();
}

QList<VideoPlayer::Range> QtVideoPlayer::buffered() const
{
    QList<Range> ranges;
    for (const QMediaTimeRange::Interval& interval : _player->bufferedTimeRange().intervals())
        ranges.append(Range{interval.start(), interval.end()});
    return ranges;
}

QSize QtVideoPlayer::frameSize() const
{
    // The sink's size is invalid without video, and an invalid QSize counts as empty, as the
    // interface asks.
    return _sink->videoSize();
}

} // namespace velk::ui

#include "moc_qt_video_player.cpp"
