/*
 * Plays one local video file with controls laid over the picture. The constructor builds all
 * controls, shows the spinner through `changed()` and starts `open()`, which prepares the player
 * and then plays. Each later report from the player, and each drag or failure, goes back through
 * `changed()`, the one place that sets what the controls show. The buttons and the slider only ask
 * the player to play, pause or seek. Waits on the player can outlast the widget, so code that
 * touches members after one checks a `QPointer`.
 */
#include "workspace/ui/chat/thread/chat_video_player.h"

#include "workspace/ui/components/controls/busy_ring.h"
#include "workspace/ui/components/media/qt_video_player.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

// The panel behind the controls: translucent dark, rounded.
class ControlPanel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Only the rounded box is filled, so the video stays visible at the corners and, dimmed,
    // behind the controls.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 14, 14);
        painter.fillPath(box, withAlpha(Qt::black, 0.55));
    }
};

} // namespace

ChatVideoPlayer::ChatVideoPlayer(QString file, std::function<void()> onOpenOutside, VideoPlayerFactory makePlayer,
                                 QWidget* parent)
    : QWidget(parent), _file(std::move(file)), _onOpenOutside(std::move(onOpenOutside))
{
    setObjectName(QStringLiteral("chat-video-player"));
    setFocusPolicy(Qt::StrongFocus);
    // An empty factory means the Qt player; a caller can hand in another one.
    const VideoPlayerFactory make = makePlayer ? std::move(makePlayer) : QtVideoPlayer::factory();
    _video = make(QUrl::fromLocalFile(_file));

    _spinner = new BusyRing(36, 3, Qt::white, this);

    _failure = new QWidget(this);
    auto* failure = new QVBoxLayout(_failure);
    auto* sentence = new QLabel(failedSentence, _failure);
    sentence->setObjectName(QStringLiteral("chat-video-error"));
    sentence->setAlignment(Qt::AlignCenter);
    setTextColour(sentence, Qt::white);
    failure->addWidget(sentence);
    auto* outside = new QPushButton(QStringLiteral("Open outside the app"), _failure);
    outside->setObjectName(QStringLiteral("chat-video-outside"));
    outside->setFlat(true);
    outside->setCursor(Qt::PointingHandCursor);
    connect(outside, &QPushButton::clicked, this, [this] {
        // The callback may be empty, and the button then does nothing.
        if (_onOpenOutside) {
            _onOpenOutside();
        }
    });
    failure->addWidget(outside, 0, Qt::AlignCenter);
    _failure->hide();

    _panel = new ControlPanel(this);
    _panel->setObjectName(QStringLiteral("chat-video-controls"));
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(14, 8, 14, 8);
    column->setSpacing(2);
    _seek = new QSlider(Qt::Horizontal, _panel);
    _seek->setObjectName(QStringLiteral("chat-video-seek"));
    column->addWidget(_seek);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    _time = new QLabel(_panel);
    _time->setObjectName(QStringLiteral("chat-video-time"));
    // Figures of equal width keep the text still while the seconds run; Qt
    // 6.4 cannot ask a font for its tabular figures, so a fixed-pitch face.
    QFont figures = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    figures.setPixelSize(12);
    _time->setFont(figures);
    setTextColour(_time, Qt::white);
    // With no minimum and an ignored size hint, the text's length has no say in the layout: going
    // from "9:59" to "10:00" does not move the buttons.
    _time->setMinimumWidth(0);
    _time->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(_time, 1);
    _back = chatOverlayButton(icons::rewind, QStringLiteral("Back 10 seconds"), QStringLiteral("chat-video-back"), _panel);
    _back->setText(QStringLiteral("10"));
    _back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    row->addWidget(_back);
    _play = chatOverlayButton(icons::play, QStringLiteral("Play"), QStringLiteral("chat-video-play"), _panel);
    row->addWidget(_play);
    _forward = chatOverlayButton(icons::fastForward, QStringLiteral("Forward 10 seconds"), QStringLiteral("chat-video-forward"),
                      _panel);
    _forward->setText(QStringLiteral("10"));
    _forward->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Puts the icon to the right of the "10", as a mirror image of the back button.
    _forward->setLayoutDirection(Qt::RightToLeft);
    row->addWidget(_forward);
    // As wide as the time text, so the buttons sit between it and an equal space.
    row->addStretch(1);
    column->addLayout(row);
    _panel->hide();

    _close = chatOverlayButton(icons::x, QStringLiteral("Close"), QStringLiteral("chat-video-close"), this);
    connect(_close, &QToolButton::clicked, this, &ChatVideoPlayer::closeRequested);
    connect(_back, &QToolButton::clicked, this, [this] { (void)jump(-10); });
    connect(_forward, &QToolButton::clicked, this, [this] { (void)jump(10); });
    connect(_play, &QToolButton::clicked, this, &ChatVideoPlayer::toggle);
    // `sliderMoved` comes from the member's dragging. The drag only changes the position shown;
    // the player seeks once, on release.
    connect(_seek, &QSlider::sliderMoved, this, [this](int value) {
        if (_video && _video->durationMs() > 0) {
            _drag = double(value);
            changed();
        }
    });
    connect(_seek, &QSlider::sliderReleased, this, [this] {
        if (_drag) {
            (void)seek(*_drag);
        }
    });
    connect(_video.get(), &VideoPlayer::changed, this, &ChatVideoPlayer::changed);
    // A new frame only repaints. Going through `changed()` would set and place all controls again
    // for every frame.
    connect(_video.get(), &VideoPlayer::frameChanged, this, qOverload<>(&QWidget::update));
    // Runs before `open()` so that the spinner shows while the player prepares.
    changed();
    (void)open();
}

ChatVideoPlayer::~ChatVideoPlayer()
{
    // Going away stops playback; the player itself goes with this view.
    if (_video) {
        // Cut before pausing, because a change reported by `pause()` would otherwise call
        // `changed()` on an object that is being destroyed.
        disconnect(_video.get(), nullptr, this, nullptr);
        _video->pause();
    }
}

QToolButton* chatOverlayButton(char32_t glyph, const QString& tip, const QString& key, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(glyphIcon(glyph, Qt::white));
    button->setIconSize(QSize(22, 22));
    // The icon is drawn white already; this colours the button's text, such as the "10" of the
    // jump buttons.
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, Qt::white);
    button->setPalette(palette);
    return button;
}

// The failure is only noted in the catch block, so that both outcomes pass the same check that the
// widget still exists before a member is touched.
QCoro::Task<void> ChatVideoPlayer::open()
{
    const QPointer<ChatVideoPlayer> self(this);
    bool failed = false;
    try {
        co_await _video->prepare();
    } catch (...) {
        failed = true;
    }
    if (!self) {
        co_return;
    }
    if (failed) {
        self->_error = failedSentence;
        self->changed();
        co_return;
    }
    try {
        self->_video->play();
    } catch (...) {
        // Play and pause failures are not reported.
    }
    self->changed();
}

// Minutes are not split into hours: 65,400 ms gives "1:05" and 3,600,000 ms gives "60:00". Part
// seconds are cut off, and a negative time counts as 0.
QString ChatVideoPlayer::clock(qint64 ms)
{
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    return QString::number(seconds / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

bool ChatVideoPlayer::ended() const
{
    if (!_video) {
        return false;
    }
    const qint64 duration = _video->durationMs();
    // While the length is unknown, or 0, the position says nothing, and only the player's own
    // report counts.
    return _video->completed() || (duration > 0 && _video->positionMs() >= duration);
}

// The target stays within the video: back 10 from 4,000 ms goes to 0, and forward 10 from 55,000
// ms of 60,000 goes to 60,000. No member is used after the wait, so it needs no guard.
QCoro::Task<void> ChatVideoPlayer::jump(int seconds)
{
    const qint64 duration = _video->durationMs();
    const qint64 target = std::clamp<qint64>(_video->positionMs() + qint64(seconds) * 1000, 0, std::max<qint64>(0, duration));
    try {
        co_await _video->seekTo(target);
    } catch (...) {
        // A failed seek is not reported.
    }
}

// `_drag` stays set until the seek has ended, so the slider does not jump back to the old position
// meanwhile. A failed seek clears it as well, and the slider returns to where the player really
// is.
QCoro::Task<void> ChatVideoPlayer::seek(double ms)
{
    const QPointer<ChatVideoPlayer> self(this);
    const double released = ms;
    try {
        co_await _video->seekTo(std::llround(ms));
    } catch (...) {
        // A failed seek is not reported.
    }
    // A newer drag begun meanwhile keeps its position.
    if (self && self->_drag == released) {
        self->_drag.reset();
        self->changed();
    }
}

void ChatVideoPlayer::toggle()
{
    if (!_video || !_video->prepared()) {
        return;
    }
    const QPointer<ChatVideoPlayer> self(this);
    try {
        if (ended()) {
            // Playing has to wait until the seek to the start is done. The callback runs outside
            // the outer try block by then, so it catches for itself.
            QCoro::connect(_video->seekTo(0), this, [self] {
                if (self) {
                    try {
                        self->_video->play();
                    } catch (...) {
                    }
                }
            });
        } else if (_video->playing()) {
            _video->pause();
        } else {
            _video->play();
        }
    } catch (...) {
        // Play and pause failures are not reported.
    }
}

QString ChatVideoPlayer::timeText() const { return _time->text(); }

// Exactly one of spinner, failure and panel is visible: the failure once there is an error, else
// the panel when the player is prepared, else the spinner.
void ChatVideoPlayer::changed()
{
    const bool ready = _video && _video->prepared() && _error.isEmpty();
    _spinner->setVisible(!ready && _error.isEmpty());
    _failure->setVisible(!_error.isEmpty());
    _panel->setVisible(ready);
    if (ready) {
        const qint64 duration = std::max<qint64>(0, _video->durationMs());
        // A drag, or the seek that follows it, takes precedence over the player's position.
        const double position = _drag.value_or(double(_video->positionMs()));
        const double shown = std::clamp(position, 0.0, double(duration));
        // Keeps the range and value set here from sending the slider's signals.
        const QSignalBlocker quiet(_seek);
        _seek->setEnabled(duration > 0);
        // The slider counts in int, so a longer duration is capped. An unknown length gets the
        // range 0 to 1, with the slider disabled.
        _seek->setRange(0, duration > 0 ? int(std::min<qint64>(duration, INT_MAX)) : 1);
        // While the member holds the handle, playback must not pull it away.
        if (!_seek->isSliderDown()) {
            _seek->setValue(int(shown));
        }
        _seek->setAccessibleDescription(clock(qint64(shown)));
        _time->setText(clock(qint64(shown)) + QStringLiteral(" / ") + clock(duration));
        // Tested before `playing()`, so a video at its end offers "Play again" even if the player
        // still reports that it plays.
        const bool again = ended();
        const QString tip = again ? QStringLiteral("Play again")
            : _video->playing()   ? QStringLiteral("Pause")
                                  : QStringLiteral("Play");
        _play->setToolTip(tip);
        _play->setAccessibleName(tip);
        _play->setIcon(glyphIcon(again ? icons::rotateCcw : _video->playing() ? icons::pause : icons::play, Qt::white));
    }
    placeControls();
    update();
}

// The largest centred box with the video's shape: a 1920 by 1080 video in an 800 by 800 widget
// gets 800 by 450, starting at y 175. Until the frame size is known, 16:9 stands in. Painting and
// clicks share this box.
QRectF ChatVideoPlayer::videoRect() const
{
    const QSize frame = _video ? _video->frameSize() : QSize();
    const qreal ratio = frame.isEmpty() ? 16.0 / 9.0 : qreal(frame.width()) / qreal(frame.height());
    QSizeF size = QSizeF(ratio, 1.0).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    QRectF box(QPointF(0, 0), size);
    box.moveCenter(QRectF(rect()).center());
    return box;
}

void ChatVideoPlayer::placeControls()
{
    // 18 is half of the 36 given to the ring in the constructor; the two have to change together.
    _spinner->move(width() / 2 - 18, height() / 2 - 18);
    _failure->adjustSize();
    _failure->move((width() - _failure->width()) / 2, (height() - _failure->height()) / 2);
    // Leaves 12 pixels on each side unless `widestPanel` is the tighter limit. A widget narrower
    // than 24 pixels gives 0 and not a negative width.
    const int panelWidth = std::min(widestPanel, std::max(0, width() - 24));
    const int panelHeight = _panel->sizeHint().height();
    _panel->setGeometry((width() - panelWidth) / 2, height() - panelHeight - 16, panelWidth, panelHeight);
    _close->adjustSize();
    _close->move(width() - _close->width() - 12, 12);
    // Keeps the close button on top where a small widget makes it overlap the panel or the failure
    // text.
    _close->raise();
}

void ChatVideoPlayer::resizeEvent(QResizeEvent*) { placeControls(); }

void ChatVideoPlayer::paintEvent(QPaintEvent*)
{
    if (!_video || !_video->prepared() || !_error.isEmpty()) {
        return;
    }
    const QImage frame = _video->frame();
    if (frame.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(videoRect(), frame);
}

void ChatVideoPlayer::keyPressEvent(QKeyEvent* event)
{
    // Escape is used up here; other keys go to QWidget, which lets them travel on to the parent.
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT closeRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ChatVideoPlayer::mouseReleaseEvent(QMouseEvent* event)
{
    // Clicks on the empty bands beside the picture do nothing, nor do clicks while the failure
    // shows.
    if (event->button() == Qt::LeftButton && _error.isEmpty() && videoRect().contains(event->position())) {
        toggle();
    }
}

} // namespace velk::ui

#include "moc_chat_video_player.cpp"
