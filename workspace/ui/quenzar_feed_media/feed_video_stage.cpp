/*
 * Plays one feed video inside a widget: it shows a poster, downloads the file, prepares a player
 * on it and paints the player's frames itself. _start is a coroutine that does the loading and
 * sets _player only once the player is prepared, so a non-null _player means "ready" to the rest
 * of the class. Whether the video runs follows from four flags, active, held, paused and ended,
 * which _applyPlaying turns into play or pause. _rebuild derives the visible children, clocks and
 * slider from the same state, so code that changes the state calls it afterwards.
 */
#include "workspace/ui/quenzar_feed_media/feed_video_stage.h"

#include "workspace/core/chat/chat_media_files.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/media/qt_video_player.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/theme.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSlider>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velk::ui {

namespace {

// The download's progress: a dim circle with a white ring that fills with the
// fraction, or turns without one.
class FeedArriving final : public QWidget {
public:
    explicit FeedArriving(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("feed-video-arriving"));
        setFixedSize(52, 52);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        _turn.setStartValue(0.0);
        _turn.setEndValue(360.0);
        _turn.setDuration(1'000);
        // The turn loops without end, so hideEvent has to stop it, or it would keep ticking for a
        // hidden widget.
        _turn.setLoopCount(-1);
        connect(&_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    void setProgress(std::optional<double> progress)
    {
        _progress = progress;
        const bool turning = !_progress || *_progress <= 0;
        // A hidden ring does not start turning. showEvent passes the stored progress in again,
        // which starts the turn if it is still needed.
        if (turning && isVisible() && _turn.state() != QAbstractAnimation::Running) {
            _turn.start();
        } else if (!turning) {
            _turn.stop();
        }
        update();
    }

protected:
    void showEvent(QShowEvent*) override { setProgress(_progress); }
    void hideEvent(QHideEvent*) override { _turn.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 128));
        painter.drawEllipse(QRectF(rect()));
        const QRectF ring = QRectF(rect()).adjusted(13.25, 13.25, -13.25, -13.25);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 255, 255, qRound(255 * 0.24)), 2.5));
        painter.drawEllipse(ring);
        painter.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
        if (_progress && *_progress > 0) {
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
            // Starting at 90 * 16 puts the start at the top, and the negative span runs clockwise:
            // 0.25 gives -1440, a quarter ring down to three o'clock.
            painter.drawArc(ring, 90 * 16, -qRound(std::clamp(*_progress, 0.0, 1.0) * 360 * 16));
        } else {
            // Without a fraction a quarter arc turns clockwise: at a turn of 90 the start angle is
            // -1440 + 1440 = 0, which is three o'clock.
            painter.drawArc(ring, qRound(-_turn.currentValue().toDouble() * 16) + 90 * 16, -90 * 16);
        }
    }

private:
    std::optional<double> _progress;
    QVariantAnimation _turn;
};

// An invisible button over the whole stage that catches taps; painting nothing leaves the video
// beneath it in view.
class FeedStageToggle final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override {}
};

QLabel* clockLabel(QWidget* parent, const VelkTheme& theme, const QColor& colour)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // Roboto's figures are tabular already, so a running clock keeps its width.
    label->setFont(velkFont(theme, 12, 400));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace


// Later siblings lie above earlier ones, so the order of creation is the stacking order: poster,
// toggle, progress ring, failure text, controls. The controls must come after the toggle, or it
// would take the slider's mouse events.
FeedVideoStage::FeedVideoStage(workspace::VelkStore& store, workspace::FeedMedia media, FeedVideoStageOptions options,
                               QWidget* parent)
    : QWidget(parent), _store(&store), _media(std::move(media)), _options(std::move(options))
{
    setObjectName(QStringLiteral("feed-video-stage"));
    // This promises Qt that every pixel is painted, which paintEvent keeps by filling the whole
    // rect with black first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const VelkTheme& theme = themeOf(this);
    _poster = new FeedMediaImage(store, _media, false, _options.fit, this);
    _poster->setAttribute(Qt::WA_TransparentForMouseEvents);

    _toggle = new FeedStageToggle(this);
    _toggle->setObjectName(QStringLiteral("feed-video-toggle"));
    connect(_toggle, &QAbstractButton::clicked, this, &FeedVideoStage::_tap);
    _mark = new FeedPlayMark(64, _toggle);
    _mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* fade = new QGraphicsOpacityEffect(_mark);
    fade->setOpacity(0);
    _mark->setGraphicsEffect(fade);

    _arriving = new FeedArriving(this);

    _failureLabel = new QLabel(this);
    _failureLabel->setObjectName(QStringLiteral("feed-video-failure"));
    _failureLabel->setTextFormat(Qt::PlainText);
    _failureLabel->setAlignment(Qt::AlignCenter);
    _failureLabel->setWordWrap(true);
    _failureLabel->setFont(velkFont(theme, 14, 400));
    QPalette white = _failureLabel->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    _failureLabel->setPalette(white);

    _controlsRow = new QWidget(this);
    auto* row = new QHBoxLayout(_controlsRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    _positionClock = clockLabel(_controlsRow, theme, Qt::white);
    _bar = new QSlider(Qt::Horizontal, _controlsRow);
    _bar->setObjectName(QStringLiteral("feed-video-bar"));
    _bar->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal{height:2.5px;background:rgba(255,255,255,77);border-radius:1px;}"
        "QSlider::sub-page:horizontal{background:white;border-radius:1px;}"
        "QSlider::handle:horizontal{background:white;width:12px;height:12px;margin:-5px 0;border-radius:6px;}"));
    _durationClock = clockLabel(_controlsRow, theme, QColor(255, 255, 255, qRound(255 * 0.7)));
    row->addWidget(_positionClock);
    row->addWidget(_bar, 1);
    row->addWidget(_durationClock);
    // sliderMoved comes from the user's drag and not from setValue, so the position updates in
    // _rebuild do not end up here.
    connect(_bar, &QSlider::sliderMoved, this, [this](int value) {
        _drag = value;
        _rebuild();
    });
    connect(_bar, &QSlider::sliderReleased, this, &FeedVideoStage::_released);

    // _rebuild touches all the children without null checks, so it can run only after they have
    // been made.
    _rebuild();
    if (_options.active) {
        _start();
    }
}

FeedVideoStage::~FeedVideoStage()
{
    // The player is destroyed as a member after this body has run; cutting the connections first
    // keeps its last signals from reaching a stage that is being torn down.
    if (_player) {
        disconnect(_player.get(), nullptr, this, nullptr);
    }
}

void FeedVideoStage::setActive(bool active)
{
    if (active == _options.active) {
        return;
    }
    _options.active = active;
    if (active) {
        // Becoming active again starts afresh: a former pause or end is forgotten and the video
        // goes back to 0. Without a player, _start runs, which also gives a failed download
        // another try.
        _paused = false;
        _ended = false;
        if (_player) {
            _seek(0);
            _applyPlaying();
        } else {
            _start();
        }
    } else {
        // Going inactive only pauses; the player stays ready for the next activation.
        _applyPlaying();
    }
    _rebuild();
}

// Holding leaves _paused alone, so letting go resumes a running video but not one the user has
// paused.
void FeedVideoStage::setHeld(bool held)
{
    _options.held = held;
    _applyPlaying();
}

// The steps are pass, address, download, prepare, and an exception from any of them ends as the
// failure text. The stage can be deleted during each co_await, so `self` is checked after every
// one before a member is touched.
QCoro::Task<void> FeedVideoStage::_start()
{
    // _starting covers the time between the awaits, when _player is still null and another
    // activation would otherwise begin a second download.
    if (!feedVideoPlaysHere() || _player || _starting || !_store) {
        co_return;
    }
    _starting = true;
    _failure.clear();
    _rebuild();
    QPointer<FeedVideoStage> self(this);
    try {
        workspace::FeedMediaBook& book = workspace::FeedMediaBook::of(*_store);
        co_await book.ensure();
        if (!self || !_store) {
            co_return;
        }
        // `false` asks for the video itself and not its thumbnail. A missing address is thrown so
        // that it takes the same failure path as a failed download.
        const std::optional<QUrl> address = workspace::FeedMediaBook::of(*_store).uri(_media, false);
        if (!address) {
            throw std::runtime_error("no media pass");
        }
        std::function<void(double)> onProgress = [self](double progress) {
            if (self) {
                self->_progress = progress;
                self->_rebuild();
            }
        };
        const QString file = co_await chat::chatMediaFiles().fetch(*address, _media.attachment(), std::move(onProgress));
        if (!self) {
            co_return;
        }
        // Only the downloaded file is opened: the media backend reads it at once,
        // with no network wait on the UI thread.
        const VideoPlayerFactory& make = _options.makePlayer ? _options.makePlayer : QtVideoPlayer::factory();
        std::unique_ptr<VideoPlayer> player = make(QUrl::fromLocalFile(file));
        VideoPlayer* opening = player.get();
        // The local pointer owns the player while it prepares, so _rebuild and _tap do not see it
        // too early.
        co_await opening->prepare();
        if (!self) {
            co_return; // the player made meanwhile goes with this frame
        }
        _player = std::move(player);
        connect(_player.get(), &VideoPlayer::changed, this, &FeedVideoStage::_playerChanged);
        connect(_player.get(), &VideoPlayer::frameChanged, this, [this] {
            // The first frame takes the poster's place; later ones only repaint.
            if (_poster->isVisible()) {
                _rebuild();
            } else {
                update();
            }
        });
        _progress.reset();
        // The stage may have gone inactive or been held during the download, so the current flags
        // decide whether playback begins.
        _applyPlaying();
    } catch (...) {
        if (self) {
            _failure = failureText;
        }
    }
    if (self) {
        _starting = false;
        _rebuild();
    }
}

void FeedVideoStage::_applyPlaying()
{
    if (!_player) {
        return;
    }
    const bool should = _options.active && !_options.held && !_paused && !_ended;
    // The player is called only when its state differs from the wanted one, so this can be called
    // after any change of flags.
    if (should != _player->playing()) {
        if (should) {
            _player->play();
        } else {
            _player->pause();
        }
    }
}

void FeedVideoStage::_playerChanged()
{
    const qint64 duration = _player->durationMs();
    const qint64 position = _player->positionMs();
    // An unknown duration of 0 reports no progress, which also avoids the division by zero.
    // Position 3000 of 12000 reports 0.25.
    if (duration > 0 && _options.onProgress) {
        _options.onProgress(std::clamp(double(position) / double(duration), 0.0, 1.0));
    }
    // _ended works as a latch: further change signals at the end do not call onEnd again. It is
    // set before the callback, and a restart, a tap after the end or a released slider clears it.
    if ((_player->completed() || (duration > 0 && position >= duration)) && !_ended) {
        _ended = true;
        if (_options.onEnd) {
            _options.onEnd();
        }
    }
    _rebuild();
}

void FeedVideoStage::_tap()
{
    if (!_options.controls || !_player) {
        return;
    }
    // After the end a tap replays from the start; otherwise it switches between pause and play.
    if (_ended) {
        _ended = false;
        _paused = false;
        _seek(0);
    } else {
        _paused = !_paused;
    }
    _applyPlaying();
    _rebuild();
}

// Callers make sure that _player exists and do not wait for the result. Both the stage and the
// player may be gone when the seek returns, hence the two guarded pointers.
QCoro::Task<void> FeedVideoStage::_seek(qint64 positionMs)
{
    QPointer<FeedVideoStage> self(this);
    QPointer<VideoPlayer> player(_player.get());
    try {
        co_await player->seekTo(positionMs);
    } catch (const VideoPlayerError&) {
        // A seek that does not arrive leaves the video where it was; the
        // clocks follow the player's own position.
    }
    if (self && player) {
        self->_rebuild();
    }
}

void FeedVideoStage::_released()
{
    if (!_options.controls || !_player || _player->durationMs() <= 0) {
        _drag.reset();
        return;
    }
    _ended = false;
    // The bar counts in milliseconds. Its value must be read before _rebuild, which moves the
    // released slider back to the player's own position. _paused is untouched, so a paused video
    // stays paused at the new place.
    _seek(qint64(std::llround(double(_bar->value()))));
    _drag.reset();
    _applyPlaying();
    _rebuild();
}

void FeedVideoStage::_rebuild()
{
    const bool ready = _player != nullptr;
    // The poster stays until a real frame exists, not merely a player, so no black gap shows
    // between the two.
    const bool framed = ready && !_player->frame().isNull();
    _poster->setVisible(!framed);
    _arriving->setVisible(!ready && _failure.isEmpty());
    static_cast<FeedArriving*>(_arriving)->setProgress(_progress);
    _toggle->setVisible(ready);
    _failureLabel->setVisible(!_failure.isEmpty());
    _failureLabel->setText(_failure);

    const bool markShown = _options.controls && _options.active && (_paused || _ended);
    auto* fade = static_cast<QGraphicsOpacityEffect*>(_mark->graphicsEffect());
    const qreal target = markShown ? 1.0 : 0.0;
    // qFuzzyCompare does not work for values near zero, so both sides are shifted by 1: opacity 0
    // against target 0 compares 1 with 1. The mark fades in over 140 ms but vanishes at once.
    if (!qFuzzyCompare(fade->opacity() + 1, target + 1)) {
        if (markShown) {
            auto* animation = new QPropertyAnimation(fade, "opacity", fade);
            animation->setDuration(140);
            animation->setEndValue(1.0);
            animation->start(QAbstractAnimation::DeleteWhenStopped);
        } else {
            fade->setOpacity(0);
        }
    }

    const qint64 duration = ready ? std::max<qint64>(_player->durationMs(), 0) : 0;
    _controlsRow->setVisible(_options.controls && ready);
    if (_options.controls && ready) {
        // During a drag the clock follows the handle, while the player goes on from its own
        // position.
        const qint64 shown = _drag ? *_drag : _player->positionMs();
        _positionClock->setText(workspace::feedClock(shown));
        _durationClock->setText(workspace::feedClock(duration));
        _bar->setEnabled(duration > 0);
        // The range must be set before the value, because a slider clamps its value: with the
        // default maximum of 99, a position of 30000 would be cut to 99. The duration is capped to
        // fit the slider's int.
        _bar->setRange(0, int(std::min<qint64>(duration, std::numeric_limits<int>::max())));
        // While the user holds the handle, playback must not pull it away.
        if (!_bar->isSliderDown()) {
            _bar->setValue(int(std::min<qint64>(_player->positionMs(), std::numeric_limits<int>::max())));
        }
    }
    update();
}

void FeedVideoStage::resizeEvent(QResizeEvent*)
{
    _poster->setGeometry(rect());
    _toggle->setGeometry(rect());
    // The mark is a child of the toggle, so it is centred in the toggle's coordinates.
    _mark->move(_toggle->rect().center() - QPoint(_mark->width() / 2, _mark->height() / 2));
    _arriving->move(rect().center() - QPoint(_arriving->width() / 2, _arriving->height() / 2));
    _failureLabel->setGeometry(rect().adjusted(24, 24, -24, -24));
    // The row is at least 24 high and ends 6 above the bottom edge: in a 360 x 640 stage a 24-high
    // row lies at y = 610 and is 336 wide.
    const int rowHeight = std::max(_controlsRow->sizeHint().height(), 24);
    _controlsRow->setGeometry(12, height() - 6 - rowHeight, width() - 24, rowHeight);
}

void FeedVideoStage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The black fill also forms the bars around a contained frame, and is all that is painted here
    // before the first frame.
    painter.fillRect(rect(), Qt::black);
    if (!_player) {
        return;
    }
    const QImage frame = _player->frame();
    if (frame.isNull()) {
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect());
    painter.drawImage(feedFitted(frame.size(), QRectF(rect()), _options.fit), frame);
}

} // namespace velk::ui

#include "moc_feed_video_stage.cpp"
