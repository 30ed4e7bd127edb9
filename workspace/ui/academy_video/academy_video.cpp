/*
 * Plays one academy video on a page of its own, or offers to open it in the browser where videos
 * do not play here. open() renews the pass, builds a player for the fresh address, prepares it,
 * seeks to the saved place and starts it; from then on the player's change signal runs
 * followPlayer(), which reports places to the library and calls refresh(). refresh() derives the
 * widgets from _playsHere, _message, _dragging and the player. The item's `pages` is the length in
 * seconds and places are seconds too, while player and seek bar count milliseconds. Coroutines
 * that touch the page hold it by QPointer and test it after waiting.
 */
#include "workspace/ui/academy_video/academy_video.h"

#include "workspace/core/academy/academy_library.h"
#include "workspace/core/platform/url_opener.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/ui/components/media/network_pictures.h"
#include "workspace/ui/components/media/qt_video_player.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/view/url_opener_scope.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace velk::ui::academy {

namespace {

// An empty rule leaves the answer to the platform check in academyVideoPlaysHere(). The reference
// lets the setter and the reader share the one static.
std::optional<bool>& playsHereRule()
{
    // Process-wide like the platform it stands for; tests set and reset it.
    static std::optional<bool> rule;
    return rule;
}

constexpr QRgb white = 0xFFFFFFFF;

// A QColor made from a QRgb is opaque whatever the alpha bits say, so the opacity has to be set
// afterwards.
QColor whiteAt(qreal opacity)
{
    QColor colour(white);
    colour.setAlphaF(opacity);
    return colour;
}

// The tip doubles as the accessible name, since most of these buttons show only a glyph. They take
// no focus, so after a click Space and the arrow keys still go to the page's keyPressEvent() and
// not to the button.
QToolButton* videoButton(const QString& key, const QString& tip, char32_t glyph, int iconSize, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setIcon(glyphIcon(glyph, QColor(white)));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A white 26-px ring, as the stage shows while the player prepares or buffers.
void paintRing(QPainter& painter, const QPointF& centre, int side = 26)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(white), 2.5, Qt::SolidLine, Qt::RoundCap));
    const QRectF box(centre.x() - side / 2.0, centre.y() - side / 2.0, side, side);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // arc starts at twelve and runs 270 degrees clockwise to nine, leaving the upper left quarter
    // open.
    painter.drawArc(box, 90 * 16, -270 * 16);
    painter.restore();
}

} // namespace

// The seek bar: the played part white, the buffered part white at 38 %, the
// rest at 24 %, a white thumb of radius 7.
class AcademySeekBar final : public QSlider {
public:
    explicit AcademySeekBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) { setFixedHeight(24); }
    // The end of the buffered part in milliseconds, as refresh() sets it; below 0 nothing is known
    // and that layer is not drawn.
    qint64 buffered = -1;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The track is inset by the thumb's radius, so the thumb is not cut off at either end.
        const qreal left = 7;
        const qreal right = width() - 7.0;
        const qreal y = height() / 2.0;
        // At least 1, so an empty range does not divide by zero.
        const qreal span = std::max<qreal>(1, maximum() - minimum());
        // Maps a value to an x on the track, clamped to its ends. With a width of 214 and a range
        // of 0 to 1000 the track runs from 7 to 207, and 250 lands at 7 + 200 × 0.25 = 57.
        auto at = [&](qint64 value) { return left + (right - left) * std::clamp<qreal>((value - minimum()) / span, 0, 1); };
        painter.setPen(Qt::NoPen);
        painter.setBrush(whiteAt(0.24));
        painter.drawRoundedRect(QRectF(left, y - 1.5, right - left, 3), 1.5, 1.5);
        if (buffered >= 0) {
            painter.setBrush(whiteAt(0.38));
            painter.drawRoundedRect(QRectF(left, y - 1.5, at(buffered) - left, 3), 1.5, 1.5);
        }
        // The layers are painted from longest claim to shortest: the whole track, the buffered
        // part, then the played part on top, so the order matters.
        painter.setBrush(QColor(white));
        painter.drawRoundedRect(QRectF(left, y - 1.5, at(value()) - left, 3), 1.5, 1.5);
        // refresh() disables the bar while the length is unknown; without a length the thumb would
        // mark no real place.
        if (isEnabled())
            painter.drawEllipse(QPointF(at(value()), y), 7, 7);
    }
};

// The picture of the video at its aspect ratio, a ring over it while it
// buffers; a click toggles playback.
class AcademyVideoStage final : public QWidget {
public:
    AcademyVideoStage(AcademyVideo* page, QWidget* parent) : QWidget(parent), _page(page)
    {
        setObjectName(QStringLiteral("academy-video-stage"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const VideoPlayer* player = _page->player();
        const QPointF centre = rect().center();
        // Until the player is prepared there is no frame to draw, so the ring stands alone on the
        // page's black.
        if (!player || !player->prepared()) {
            paintRing(painter, centre);
            return;
        }
        // A player that does not know its frame size yet falls back on the item's own dimensions,
        // so the box already has a shape.
        QSizeF frame = player->frameSize();
        if (frame.isEmpty())
            frame = QSizeF(_page->item().width, _page->item().height);
        // The largest box of the frame's shape that fits the stage: a 1920 × 1080 frame on an 800
        // × 600 stage becomes 800 × 450, with about 75 black pixels above and below.
        const QSizeF fitted = frame.scaled(size(), Qt::KeepAspectRatio);
        const QRectF box(centre.x() - fitted.width() / 2, centre.y() - fitted.height() / 2, fitted.width(),
                         fitted.height());
        const QImage picture = player->frame();
        if (!picture.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(box, picture);
        }
        // The end is excluded because a player may still call itself buffering there, and the ring
        // would suggest that more is coming.
        if (player->buffering() && !_page->ended())
            paintRing(painter, centre);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release must fall inside the stage, so a press that is dragged off it can be
        // abandoned without toggling.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _page->toggle();
    }

private:
    AcademyVideo* _page;
};

// Minutes and seconds below an hour, hours in front from there on: 75 gives 1:15 and 3725 gives
// 1:02:05. Negative input counts as 0.
QString academyClock(qint64 seconds)
{
    const qint64 s = std::max<qint64>(0, seconds);
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (s < 3600)
        return QString::number(s / 60) + QLatin1Char(':') + two(s % 60);
    return QString::number(s / 3600) + QLatin1Char(':') + two(s / 60 % 60) + QLatin1Char(':') + two(s % 60);
}

// A set rule wins over the platform. The page asks once, in its constructor, so a later change of
// the rule affects only pages built after it.
bool academyVideoPlaysHere()
{
    if (playsHereRule())
        return *playsHereRule();
#if defined(Q_OS_MACOS) || defined(Q_OS_IOS) || defined(Q_OS_ANDROID)
    return true;
#else
    return false;
#endif
}

// Passing nullopt hands the decision back to the platform.
void setAcademyVideoPlaysHere(std::optional<bool> rule)
{
    playsHereRule() = rule;
}

// Reports a missing opener and a throwing one alike as false, so the caller has a single failure
// to show.
QCoro::Task<bool> academyVideoOutside(platform::UrlOpener* opener, QUrl url)
{
    if (!opener)
        co_return false;
    try {
        co_return opener->openUrl(url);
    } catch (...) {
        co_return false;
    }
}

// Builds all the widgets once, for both ways of playing; refresh() later decides which of them
// show. The order at the end matters: the signals are connected first, then the cover is
// requested, then refresh() sets the first state, and only then does open() start.
AcademyVideo::AcademyVideo(AcademyLibrary& library, AcademyBook item, AcademyVideoOptions options, QWidget* parent)
    : QWidget(parent), _library(&library), _item(std::move(item)), _options(std::move(options)),
      _playsHere(academyVideoPlaysHere())
{
    setObjectName(QStringLiteral("academy-video"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    // Defaults for what the caller left out. The player factory must be set before open() uses it;
    // the lifecycle stays null when the library has no api, and the page then does without it.
    if (!_options.player)
        _options.player = QtVideoPlayer::factory();
    if (!_options.lifecycle && library.api())
        _options.lifecycle = &library.api()->lifecycle();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setFixedHeight(48);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(4, 0, 12, 0);
    auto* closeButton = videoButton(QStringLiteral("academy-video-close"), QStringLiteral("Close the video"), icons::x,
                                    20, bar);
    connect(closeButton, &QToolButton::clicked, this, [this] { close(); });
    barRow->addWidget(closeButton);
    auto* title = new ElidedText(_item.title, bar);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(14);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setColour(QColor(white));
    barRow->addWidget(title, 1);
    column->addWidget(bar);

    // The stage and _instead both take the column's spare height; refresh() shows exactly one of
    // them at a time.
    _stage = new AcademyVideoStage(this, this);
    column->addWidget(_stage, 1);

    // The offer in place of the picture: the cover, a sentence and its actions.
    _instead = new QWidget(this);
    auto* insteadColumn = new QVBoxLayout(_instead);
    insteadColumn->setContentsMargins(28, 28, 28, 28);
    insteadColumn->setSpacing(0);
    insteadColumn->addStretch(1);
    _cover = new QLabel(_instead);
    _cover->setObjectName(QStringLiteral("academy-video-cover"));
    _cover->setAlignment(Qt::AlignCenter);
    insteadColumn->addWidget(_cover, 0, Qt::AlignHCenter);
    insteadColumn->addSpacing(18);
    _words = new QLabel(_instead);
    _words->setObjectName(QStringLiteral("academy-video-words"));
    _words->setTextFormat(Qt::PlainText);
    _words->setAlignment(Qt::AlignCenter);
    _words->setWordWrap(true);
    QFont wordsFont = _words->font();
    wordsFont.setPointSizeF(13.5);
    _words->setFont(wordsFont);
    setTextColour(_words, whiteAt(0.7));
    insteadColumn->addWidget(_words);
    insteadColumn->addSpacing(10);
    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    actions->addStretch(1);
    _retry = videoButton(QStringLiteral("academy-video-retry"), QStringLiteral("Try again"), icons::refreshCw, 16,
                         _instead);
    _outside = videoButton(QStringLiteral("academy-video-outside"), QStringLiteral("Play in the browser"),
                           icons::arrowUpRight, 16, _instead);
    for (QToolButton* action : {_retry, _outside}) {
        action->setText(action->toolTip());
        action->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        setTextColour(action, QColor(white));
        actions->addWidget(action);
    }
    actions->addStretch(1);
    insteadColumn->addLayout(actions);
    insteadColumn->addStretch(1);
    column->addWidget(_instead, 1);
    // A QCoro task starts running at once and goes on when its handle is dropped, so the slot need
    // not keep it.
    connect(_retry, &QToolButton::clicked, this, [this] { QCoro::Task<void> task = open(); Q_UNUSED(task); });
    connect(_outside, &QToolButton::clicked, this, [this] { QCoro::Task<void> task = outside(); Q_UNUSED(task); });

    // The controls, at most 760 wide and centred.
    _controls = new QWidget(this);
    _controls->setMaximumWidth(760);
    auto* controlsColumn = new QVBoxLayout(_controls);
    controlsColumn->setContentsMargins(16, 4, 16, 12);
    auto* seek = new AcademySeekBar(_controls);
    _seek = seek;
    _seek->setObjectName(QStringLiteral("academy-video-seek"));
    _seek->setAccessibleName(QStringLiteral("Position"));
    controlsColumn->addWidget(_seek);
    // Pressing and moving only record the wanted position in _dragging, which the clock shows at
    // once. The player is asked to seek once, on release, not for each step of the drag.
    connect(_seek, &QSlider::sliderPressed, this, [this] {
        _dragging = _seek->value();
        refresh();
    });
    connect(_seek, &QSlider::sliderMoved, this, [this](int value) {
        _dragging = value;
        refresh();
    });
    connect(_seek, &QSlider::sliderReleased, this, [this] {
        QCoro::Task<void> task = seekBar(_seek->value());
        Q_UNUSED(task);
    });
    auto* row = new QHBoxLayout();
    row->setSpacing(0);
    _clock = new QLabel(_controls);
    _clock->setObjectName(QStringLiteral("academy-video-clock"));
    QFont clockFont = _clock->font();
    clockFont.setPointSizeF(12.5);
    _clock->setFont(clockFont);
    setTextColour(_clock, whiteAt(0.7));
    _back = videoButton(QStringLiteral("academy-video-back"), QStringLiteral("Back 10 seconds"), icons::rotateCcwClock,
                        19, _controls);
    _play = videoButton(QStringLiteral("academy-video-play"), QStringLiteral("Play"), icons::play, 30, _controls);
    _forward = videoButton(QStringLiteral("academy-video-forward"), QStringLiteral("Forward 10 seconds"),
                           icons::refreshCw, 19, _controls);
    _back->setText(QStringLiteral("10"));
    _forward->setText(QStringLiteral("10"));
    _back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _forward->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Puts the icon to the right of the 10, mirroring the back button.
    _forward->setLayoutDirection(Qt::RightToLeft);
    for (QToolButton* jumpButton : {_back, _forward}) {
        QFont jumpFont = jumpButton->font();
        jumpFont.setPointSizeF(13);
        jumpFont.setWeight(QFont::DemiBold);
        jumpButton->setFont(jumpFont);
        setTextColour(jumpButton, QColor(white));
    }
    connect(_back, &QToolButton::clicked, this, [this] { jump(-10); });
    connect(_forward, &QToolButton::clicked, this, [this] { jump(10); });
    connect(_play, &QToolButton::clicked, this, [this] { toggle(); });
    row->addWidget(_clock, 1);
    row->addSpacing(12);
    row->addWidget(_back);
    row->addWidget(_play);
    row->addWidget(_forward);
    row->addStretch(1);
    controlsColumn->addLayout(row);
    // At most 760 wide, centred, and as wide as that where there is room.
    _controls->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* controlsPlace = new QHBoxLayout();
    controlsPlace->addStretch(0);
    controlsPlace->addWidget(_controls, 1);
    controlsPlace->addStretch(0);
    column->addLayout(controlsPlace);

    if (_options.lifecycle)
        connect(_options.lifecycle, &platform::AppLifecycle::stateChanged, this, &AcademyVideo::lifecycleChanged);
    if (_options.pictures && _library) {
        // The pictures report by identity whatever has finished, so others than this item's cover
        // are passed over. Connecting before load() means that a finish reported straight away is
        // not missed.
        connect(_options.pictures, &NetworkPictures::finished, this, [this](const QString& identity) {
            if (identity == _item.media + QStringLiteral("/cover"))
                refresh();
        });
        _options.pictures->load(_item.media + QStringLiteral("/cover"), _library->coverUri(_item));
    }
    refresh();
    if (_playsHere) {
        QCoro::Task<void> task = open();
        Q_UNUSED(task);
    }
}

// The place is read before release(), because begun() and ended() ask the player. A video at its
// end gives 0 here, so the full length that followPlayer() reported is not replaced by an earlier
// second.
AcademyVideo::~AcademyVideo()
{
    if (_options.lifecycle)
        disconnect(_options.lifecycle, nullptr, this, nullptr);
    const int save = (_player && _player->prepared() && !ended()) ? begun() : 0;
    release();
    // The last hand-over runs after the page is gone, on copies.
    QPointer<AcademyLibrary> library = _library;
    if (!library)
        return;
    // Runs from the event loop with the library as context, so it is dropped if the library goes
    // first. The lambda must not touch `this`, hence the copies of the item and both seconds.
    QTimer::singleShot(0, library.data(), [library, item = _item, save, kept = _kept] {
        if (!library)
            return;
        // Reports only a place that is past the opening seconds and not already reported; the
        // flush follows either way, for places handed over earlier.
        if (save > 0 && save != kept)
            library->turned(item, save);
        QCoro::Task<void> task = library->flush();
        Q_UNUSED(task);
    });
}

// The route may build its page later than this call, so it holds the library weakly and gives an
// empty widget if the library is gone by then. The item and options are captured by value for the
// same reason.
Route* AcademyVideo::route(const QWidget* context, AcademyBook item, AcademyLibrary& library,
                           AcademyVideoOptions options)
{
    QPointer<AcademyLibrary> held(&library);
    return workspacePageRoute(context, [held, item, options](QWidget* parent) -> QWidget* {
        if (!held)
            return new QWidget(parent);
        return new AcademyVideo(*held, item, options, parent);
    });
}

// Runs a step that calls into the player and turns an exception into a message. A message already
// set is kept, as it names the earlier cause.
void AcademyVideo::guarded(const std::function<void()>& step)
{
    try {
        step();
    } catch (...) {
        // A slot never lets a failure out; the state shows it.
        if (_message.isEmpty())
            _message = notPlayed;
        refresh();
    }
}

// Disconnects the page and the stage before dropping the player, so that nothing it emits while
// going away reaches followPlayer() or the stage. Does nothing without a player.
void AcademyVideo::release()
{
    if (!_player)
        return;
    disconnect(_player.get(), nullptr, this, nullptr);
    disconnect(_player.get(), nullptr, _stage, nullptr);
    _player.reset();
}

// Starts from nothing, both the first time and on a retry: the old message and player go first,
// and the address is asked for anew. During the waits the page may be destroyed or another open()
// may replace the player, so both are tested before going on.
QCoro::Task<void> AcademyVideo::open()
{
    QPointer<AcademyVideo> self(this);
    _message.clear();
    release();
    refresh();
    const std::optional<QUrl> url = co_await freshAddress();
    if (!self || !url)
        co_return;
    self->_player = self->_options.player(*url);
    VideoPlayer* player = self->_player.get();
    // The weak pointer complements the address comparison below: it goes null when this player is
    // destroyed, even if a later one were to get the same address.
    QPointer<VideoPlayer> current(player);
    try {
        co_await player->prepare();
        if (!self || !current || self->_player.get() != player)
            co_return;
        // Taking the saved place as already kept stops it from being reported straight back to the
        // library.
        self->_kept = self->startAt();
        if (self->_kept > 0) {
            co_await player->seekTo(qint64(self->_kept) * 1000);
            if (!self || !current || self->_player.get() != player)
                co_return;
        }
        // Connected only after preparing and seeking, so positions passed on the way are not taken
        // for places watched. New frames repaint the stage alone, while state changes go through
        // followPlayer() and a full refresh().
        connect(player, &VideoPlayer::changed, self, &AcademyVideo::followPlayer);
        connect(player, &VideoPlayer::frameChanged, self->_stage, qOverload<>(&QWidget::update));
        player->play();
        self->refresh();
    } catch (...) {
        if (self && current && self->_player.get() == player) {
            self->_message = notPlayed;
            self->refresh();
        }
    }
}

// The place in whole seconds, held between 1 and the item's length: 500 ms gives 1, and 90 500 ms
// gives 90, or 60 in an item of 60 seconds. Without a player it is 1.
int AcademyVideo::second() const
{
    if (!_player)
        return 1;
    return std::clamp(int(_player->positionMs() / 1000), 1, std::max(1, _item.pages));
}

// The place worth saving: 0, meaning nothing to save, for the first two seconds, and second() from
// 3 on.
int AcademyVideo::begun() const
{
    const int s = second();
    return s >= 3 ? s : 0;
}

// The second to resume at, or 0 for the beginning. Places in the first two or the last three
// seconds do not count: in a video of 100 seconds, 3 to 96 resume, while 97 to 100 start over, so
// a finished video plays from its beginning.
int AcademyVideo::startAt() const
{
    const int place = _library ? _library->placeOf(_item) : 0;
    return place > 2 && place < _item.pages - 3 ? place : 0;
}

// Either sign of the end is enough: the player's own flag, or a position at the duration. A
// duration of 0 is unknown and does not count as reached.
bool AcademyVideo::ended() const
{
    if (!_player || !_player->prepared())
        return false;
    return _player->completed() || (_player->durationMs() > 0 && _player->positionMs() >= _player->durationMs());
}

// The furthest end among the buffered ranges, not their sum; gaps are ignored. Ranges of 0–5000
// and 20000–30000 give 30000. It is empty when the length or the ranges are unknown, which
// refresh() passes to the bar as −1.
std::optional<qint64> AcademyVideo::arrived(qint64 total) const
{
    if (total <= 0 || !_player)
        return std::nullopt;
    const QList<VideoPlayer::Range> ranges = _player->buffered();
    if (ranges.isEmpty())
        return std::nullopt;
    qint64 end = 0;
    for (const VideoPlayer::Range& range : ranges)
        end = std::max(end, range.endMs);
    return std::clamp<qint64>(end, 0, total);
}

// Hands a place to the library unless it is 0 or the one reported last, so callers may call it as
// often as they like.
void AcademyVideo::keep(int second)
{
    if (second <= 0 || second == _kept || !_library)
        return;
    _kept = second;
    _library->turned(_item, second);
}

// Runs on the player's change signal and decides when a place is worth reporting: at the end, on
// going from playing to paused, and whenever playback is 30 seconds or more from the last report.
void AcademyVideo::followPlayer()
{
    if (!_player)
        return;
    if (_player->failed() && _message.isEmpty())
        _message = stopped;
    if (ended()) {
        // Reports the full length, not the last second seen, so the video counts as finished.
        // Further signals at the end repeat the same value, which keep() drops.
        keep(_item.pages);
    } else {
        const bool playing = _player->playing();
        if (_wasPlaying && !playing)
            keep(second());
        else if (playing && std::abs(second() - _kept) >= 30)
            keep(second());
    }
    // Must come after the comparison above, which needs the state from the previous signal.
    _wasPlaying = _player->playing();
    refresh();
}

// Ignored until the player is prepared. At the end it goes back to the beginning first, matching
// the Play again tip that refresh() sets.
void AcademyVideo::toggle()
{
    if (!_player || !_player->prepared())
        return;
    guarded([this] {
        if (ended()) {
            QCoro::Task<void> task = _player->seekTo(0);
            Q_UNUSED(task);
            _player->play();
        } else if (_player->playing()) {
            _player->pause();
        } else {
            _player->play();
        }
    });
}

void AcademyVideo::jump(int seconds)
{
    if (!_player || !_player->prepared())
        return;
    const qint64 duration = std::max<qint64>(0, _player->durationMs());
    // Held within the video: 10 seconds back from second 5 lands on 0.
    const qint64 target = std::clamp<qint64>(_player->positionMs() + qint64(seconds) * 1000, 0, duration);
    // The lambda captures nothing and takes its values as parameters: parameters are copied into
    // the coroutine's frame, while captures would die with the lambda object at the end of jump(),
    // before a waiting seek resumes.
    auto seek = [](QPointer<VideoPlayer> player, qint64 to) -> QCoro::Task<void> {
        try {
            if (player)
                co_await player->seekTo(to);
        } catch (...) {
            // A jump that cannot seek leaves the position where it was.
        }
    };
    QCoro::Task<void> task = seek(QPointer<VideoPlayer>(_player.get()), target);
    Q_UNUSED(task);
}

// Keeps _dragging set while the seek runs, so the clock stays on the chosen position and does not
// fall back to the old one for a moment.
QCoro::Task<void> AcademyVideo::seekBar(qint64 ms)
{
    QPointer<AcademyVideo> self(this);
    QPointer<VideoPlayer> player(_player.get());
    _dragging = ms;
    try {
        if (player)
            co_await player->seekTo(ms);
    } catch (...) {
        // Not shown: the bar goes back to the player's position.
    }
    // Clears _dragging only if it still holds this seek's position. If the user has begun another
    // drag to a different place meanwhile, that value stays.
    if (self && self->_dragging == ms) {
        self->_dragging.reset();
        self->refresh();
    }
}

// Gets a renewed pass before each address is built, both for playing here and for the browser. An
// empty result tells the caller to stop; if the renewal was refused the message is already set,
// and if the page or library is gone there is nobody to tell.
QCoro::Task<std::optional<QUrl>> AcademyVideo::freshAddress()
{
    QPointer<AcademyVideo> self(this);
    if (!_library)
        co_return std::nullopt;
    const bool fresh = co_await _library->renewPass();
    if (!self || !self->_library)
        co_return std::nullopt;
    if (!fresh) {
        self->_message = notOpened;
        self->refresh();
        co_return std::nullopt;
    }
    co_return self->_library->videoUri(self->_item);
}

QCoro::Task<void> AcademyVideo::outside()
{
    QPointer<AcademyVideo> self(this);
    const std::optional<QUrl> url = co_await freshAddress();
    if (!self || !url)
        co_return;
    bool opened = false;
    try {
        // A caller's own way of opening comes first, then the opener found from the page's scope.
        // Refusal and exception end in the same message.
        opened = self->_options.outside ? co_await self->_options.outside(*url)
                                        : co_await academyVideoOutside(UrlOpenerScope::of(self), *url);
    } catch (...) {
        opened = false;
    }
    if (self && !opened) {
        self->_message = notOpened;
        self->refresh();
    }
}

// Saves the place on leaving the foreground. Inactive alone does not pause, as the window may
// still be in view; the other states do. begun() gives 0 in the opening seconds, which keep()
// ignores.
void AcademyVideo::lifecycleChanged(platform::AppLifecycle::State state)
{
    if (state == platform::AppLifecycle::State::resumed)
        return;
    guarded([this, state] {
        if (_player && _player->prepared()) {
            if (_player->playing() && state != platform::AppLifecycle::State::inactive)
                _player->pause();
            keep(begun());
        }
    });
    // Flushes even without a prepared player, since places reported earlier may still be waiting
    // in the library.
    if (_library) {
        QCoro::Task<void> task = _library->flush();
        Q_UNUSED(task);
    }
}

// Only takes the page off its navigator; saving the place is left to the destructor.
void AcademyVideo::close()
{
    popRouteOf(this, QVariant());
}

void AcademyVideo::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        break;
    case Qt::Key_Space:
    case Qt::Key_K:
        toggle();
        break;
    case Qt::Key_Left:
        jump(-10);
        break;
    case Qt::Key_Right:
        jump(10);
        break;
    default:
        // Other keys go to the base class and return before accept(), so a parent can still handle
        // them.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void AcademyVideo::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Without the focus the page would not receive its keys.
    setFocus(Qt::OtherFocusReason);
}

// Sets the widgets from the current state and changes none of that state, so it can be called
// after each change. A message, or a computer that plays videos elsewhere, replaces the stage and
// the controls with the offer.
void AcademyVideo::refresh()
{
    const bool prepared = _player && _player->prepared();
    const bool showMessage = !_playsHere || !_message.isEmpty();
    _stage->setVisible(!showMessage);
    _instead->setVisible(showMessage);
    // The choice of button depends on where videos play, not on what went wrong: a retry here, the
    // browser elsewhere.
    _retry->setVisible(_playsHere);
    _outside->setVisible(!_playsHere);
    if (showMessage) {
        _words->setText(!_message.isEmpty()
                            ? _message
                            : QString(QStringLiteral("This computer plays the video in your browser. ")
                                      + academyClock(_item.pages) + QStringLiteral(" long.")));
        // The page's width less the two 28-pixel margins, held between 120 and 420. A page 400
        // wide gives 344, and a 1920 × 1080 item then a height of 193. The lower bounds of 1 guard
        // against items without a size.
        const int coverWidth = std::min(420, std::max(120, width() - 56));
        const int coverHeight = std::max(1, coverWidth * _item.height / std::max(1, _item.width));
        QPixmap face(coverWidth, coverHeight);
        face.fill(Qt::transparent);
        QPainter painter(&face);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(face.rect()), 6, 6);
        // The dark plate is painted first and stays visible until the cover has arrived.
        painter.fillPath(rounded, QColor(0xFF1A1C22));
        const std::optional<QImage> cover =
            _options.pictures ? _options.pictures->picture(_item.media + QStringLiteral("/cover")) : std::nullopt;
        if (cover && !cover->isNull()) {
            painter.setClipPath(rounded);
            // Fills the plate and crops what sticks out, centred: a square cover on a 344 × 193
            // face is scaled to 344 × 344 and drawn from y = −75.
            const QSize filled = cover->size().scaled(face.size(), Qt::KeepAspectRatioByExpanding);
            painter.drawImage(QRect(QPoint((coverWidth - filled.width()) / 2, (coverHeight - filled.height()) / 2),
                                    filled),
                              *cover);
        }
        // The painter has to let go of the pixmap before the label takes it.
        painter.end();
        _cover->setPixmap(face);
    }
    const bool controls = _playsHere && prepared && _message.isEmpty();
    _controls->setVisible(controls);
    if (controls) {
        const qint64 total = _player->durationMs();
        // A position being dragged or sought wins over the player's own.
        const qint64 shown = _dragging.value_or(_player->positionMs());
        // Keeps the slider silent while its range and value are written, so these changes are not
        // taken for the user's.
        const QSignalBlocker blocker(_seek);
        // The slider counts in int, so the length in milliseconds is capped at INT_MAX, about 24
        // days. An unknown length gives a maximum of 1 and a disabled bar.
        _seek->setMaximum(total > 0 ? int(std::min<qint64>(total, INT_MAX)) : 1);
        // While the user holds the thumb its value is left alone, or playback would pull it out
        // from under the pointer.
        if (!_seek->isSliderDown())
            _seek->setValue(total > 0 ? int(std::clamp<qint64>(shown, 0, total)) : 0);
        _seek->setEnabled(total > 0);
        static_cast<AcademySeekBar*>(_seek)->buffered = arrived(total).value_or(-1);
        _seek->setAccessibleDescription(academyClock(_seek->value() / 1000));
        _seek->update();
        _clock->setText(academyClock(shown / 1000) + QStringLiteral(" / ") + academyClock(total / 1000));
        const bool done = ended();
        const QString tip = done ? QStringLiteral("Play again")
                                 : (_player->playing() ? QStringLiteral("Pause") : QStringLiteral("Play"));
        _play->setToolTip(tip);
        _play->setAccessibleName(tip);
        _play->setIcon(glyphIcon(done ? icons::rotateCcwClock : (_player->playing() ? icons::pause : icons::play),
                                 QColor(white)));
    }
    // The ring depends on the player's state and not only on new frames, so the stage is repainted
    // here as well.
    _stage->update();
}

} // namespace velk::ui::academy

#include "moc_academy_video.cpp"
