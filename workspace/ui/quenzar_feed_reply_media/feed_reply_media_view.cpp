/*
 * Shows the media of a feed reply, either a GIF picture or a voice-note line, and keeps it in step
 * with shared objects. Pictures come from NetworkPictures under identities, and a picture repaints
 * when the loader reports one as finished. Voice lines share one player and find their own state
 * in it by clip key. FeedReplyMediaView chooses between the two when it is built. For stored media
 * it asks the book for addresses: a GIF takes its address whenever the book changes, a voice note
 * only when it is played.
 */
#include "workspace/ui/quenzar_feed_reply_media/feed_reply_media_view.h"

#include "workspace/core/chat/chat_voice.h"
#include "workspace/core/feed_media/feed_media_book.h"
#include "workspace/core/service/async_step.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/media/network_pictures.h"
#include "workspace/ui/quenzar_feed_media/feed_media_views.h"
#include "workspace/ui/theme/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velk::ui {

namespace {

constexpr int gifBoxHeight = 180;
constexpr int gifBoxWidest = 240;
constexpr int voiceLineWidest = 280;
// The button of 32 sits 6 from the top, which centres it in this height of 44. The capsule's
// corner radius of 22 is half of it.
constexpr int voiceLineHeight = 44;
constexpr int voiceButtonSize = 32;

} // namespace

QSize feedReplyGifBox(qint64 width, qint64 height)
{
    // A size of 480 by 270 has a ratio of 1.78 and would be 320 wide, so it becomes 240 by 135. A
    // size of 100 by 400 is held to 0.5 and becomes 90 by 180. A missing side gives 4:3, so 240 by
    // 180.
    const double ratio = std::clamp(width >= 1 && height >= 1 ? double(width) / double(height) : 4.0 / 3.0, 0.5, 3.0);
    const double wide = gifBoxHeight * ratio;
    if (wide > gifBoxWidest) {
        return QSize(gifBoxWidest, qRound(gifBoxWidest / ratio));
    }
    return QSize(qRound(wide), gifBoxHeight);
}

void paintGifUnshown(QPainter& painter, const QRectF& box, const VelkTheme& theme)
{
    // The pen and the font are put back afterwards, since the painter belongs to the caller.
    painter.save();
    painter.setPen(theme.muted());
    painter.setFont(velkFont(theme, 12, 700));
    painter.drawText(box, Qt::AlignCenter, QStringLiteral("GIF"));
    painter.restore();
}

// ---- GifUnshown ---------------------------------------------------------------------

GifUnshown::GifUnshown(int height, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("feed-gif-unshown"));
    setFixedHeight(height);
}

void GifUnshown::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintGifUnshown(painter, rect(), themeOf(this));
}

// ---- FeedGifPicture -----------------------------------------------------------------

FeedGifPicture::FeedGifPicture(NetworkPictures* pictures, int height, QWidget* parent)
    : QWidget(parent), _pictures(pictures)
{
    setObjectName(QStringLiteral("feed-gif-picture"));
    setFixedHeight(height);
    setAccessibleName(QStringLiteral("GIF"));
    // Without a loader there is nothing to listen to, and shows() stays at the placeholder.
    if (_pictures) {
        connect(_pictures, &NetworkPictures::finished, this, &FeedGifPicture::_finished);
    }
}

FeedGifPicture* FeedGifPicture::library(NetworkPictures* pictures, const workspace::FeedReplyMedia& media, int height,
                                        const QStringList& hosts, QWidget* parent)
{
    auto* picture = new FeedGifPicture(pictures, height, parent);
    // Outside pictures are fetched only at addresses that pass the check.
    const auto checked = [&](const QString& address, bool still) -> std::optional<QUrl> {
        // An address that fails the check is left out, but the identity is still set. Such a
        // source is not loaded, and shows() reports it as unshown unless the loader already holds
        // its picture.
        if (workspace::feedGifAddress(Json(address.toStdString()), still, hosts)) {
            return QUrl(address, QUrl::StrictMode);
        }
        return std::nullopt;
    };
    // The still preview is set first, so it is asked for before the animation.
    picture->setFallback(Source{QStringLiteral("klipy:") + media.preview, checked(media.preview, true)});
    picture->setSource(Source{QStringLiteral("klipy:") + media.url, checked(media.url, false)});
    return picture;
}

void FeedGifPicture::setSource(Source source)
{
    // Only a new identity drops the running movie. The same identity with a renewed address keeps
    // it, so the picture does not go blank while the new address loads.
    if (source.identity != _source.identity && _movie) {
        _movie->deleteLater();
        _movie = nullptr;
    }
    _source = std::move(source);
    if (_pictures && _source.address) {
        _pictures->load(_source.identity, *_source.address);
    }
    // The loader may already hold this picture, so its state is checked now instead of waiting for
    // a signal.
    _finished(_source.identity);
}

void FeedGifPicture::setFallback(Source fallback)
{
    _fallback = std::move(fallback);
    if (_pictures && _fallback->address) {
        _pictures->load(_fallback->identity, *_fallback->address);
    }
    update();
}

void FeedGifPicture::setRadius(qreal radius)
{
    _radius = radius;
    update();
}

void FeedGifPicture::_finished(const QString& identity)
{
    // The loader is shared and reports the pictures of other views too. Only this view's main
    // identity may start a movie, and only once; for the rest a repaint is enough.
    if (identity == _source.identity && !_movie && _pictures
        && _pictures->state(identity) == NetworkPictures::State::ready) {
        _movie = _pictures->movie(identity, this);
        // Without a movie the paint code uses the loader's still picture.
        if (_movie) {
            connect(_movie, &QMovie::frameChanged, this, qOverload<>(&QWidget::update));
            _movie->start();
        }
    }
    update();
}

FeedGifPicture::Shows FeedGifPicture::shows() const
{
    if (!_pictures) {
        return Shows::unshown;
    }
    // A loaded picture is tested before the address and the failed state, so it stays on screen
    // even if a later address is missing or a reload fails.
    if (_pictures->picture(_source.identity)) {
        return Shows::picture;
    }
    if (!_source.address || _pictures->state(_source.identity) == NetworkPictures::State::failed) {
        return Shows::unshown;
    }
    if (!_fallback) {
        return Shows::fallback; // the main picture is on its way: only the ground shows
    }
    // A preview that cannot be had gives the placeholder while the main picture is still loading.
    if (!_fallback->address || _pictures->state(_fallback->identity) == NetworkPictures::State::failed) {
        return Shows::unshown;
    }
    return Shows::fallback;
}

void FeedGifPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(rect());
    std::optional<QImage> frame;
    // The unshown case also covers a missing loader and returns, so the other two cases can use
    // the loader without a check.
    switch (shows()) {
    case Shows::unshown:
        paintGifUnshown(painter, box, themeOf(this));
        return;
    case Shows::picture:
        // The movie's frame comes first. Until it has one, the loader's picture for the same
        // identity is drawn.
        frame = _movie && !_movie->currentImage().isNull() ? std::optional<QImage>(_movie->currentImage())
                                                            : _pictures->picture(_source.identity);
        break;
    case Shows::fallback:
        frame = _fallback ? _pictures->picture(_fallback->identity) : std::nullopt;
        break;
    }
    // A preview that is still loading leaves no frame. Nothing is painted then, and the parent's
    // tinted box shows through.
    if (frame && !frame->isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(box, _radius, _radius);
        painter.setClipPath(clip);
        painter.drawImage(feedFitted(frame->size(), box, FeedFit::cover), *frame);
    }
}

// ---- FeedVoiceLine ------------------------------------------------------------------

FeedVoiceLine::FeedVoiceLine(QString clipKey, qint64 durationMs, std::function<void()> onPlay, QWidget* parent)
    : ThemedWidget(parent), _clip(std::move(clipKey)), _durationMs(durationMs), _button(new QToolButton(this))
{
    setObjectName(QStringLiteral("feed-voice-line"));
    setFixedHeight(voiceLineHeight);
    setMaximumWidth(voiceLineWidest);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _button->setObjectName(QStringLiteral("feed-voice-play"));
    _button->setGeometry(6, 6, voiceButtonSize, voiceButtonSize);
    _button->setIconSize(QSize(15, 15));
    _button->setAutoRaise(true);
    // Without a play function the button is disabled, and paintEvent() paints its circle in a
    // faint grey.
    _button->setEnabled(bool(onPlay));
    if (onPlay) {
        connect(_button, &QToolButton::clicked, this, [onPlay] { onPlay(); });
    }
    // There is one player for all lines, so each change reaches every line, and each compares the
    // clip key to see whether it is meant.
    connect(&chat::chatVoicePlayer(), &chat::ChatVoicePlayer::changed, this, &FeedVoiceLine::_follow);
    applyTheme();
}

bool FeedVoiceLine::playing() const
{
    const chat::ChatVoiceState state = chat::chatVoicePlayer().state();
    return state.key == _clip && state.playing;
}

double FeedVoiceLine::progress() const
{
    const chat::ChatVoiceState state = chat::chatVoicePlayer().state();
    const bool mine = state.key == _clip;
    // The player's own duration is preferred once it is known for this clip; until then the one
    // given at construction is used. At 5000 of 20000 ms the result is 0.25, and a total of 0
    // gives 0.
    const qint64 total = mine && state.duration > 0 ? state.duration : _durationMs;
    const qint64 position = mine ? state.position : 0;
    return total < 1 ? 0.0 : std::clamp(double(position) / double(total), 0.0, 1.0);
}

QString FeedVoiceLine::timeText() const
{
    const chat::ChatVoiceState state = chat::chatVoicePlayer().state();
    // Shows the position once this clip has moved, and its full length before that or while the
    // player holds another clip.
    return workspace::feedVoiceLength(state.key == _clip && state.position >= 1 ? state.position : _durationMs);
}

QSize FeedVoiceLine::sizeHint() const
{
    return QSize(voiceLineWidest, voiceLineHeight);
}

void FeedVoiceLine::applyTheme()
{
    _follow();
}

void FeedVoiceLine::_follow()
{
    const VelkTheme& theme = themeOf(this);
    const bool on = playing();
    _button->setToolTip(on ? QStringLiteral("Pause") : QStringLiteral("Play the voice note"));
    _button->setAccessibleName(_button->toolTip());
    _button->setIcon(glyphIcon(on ? icons::pause : icons::play, theme.scheme.onPrimary));
    // The progress and the time are read from the player in paintEvent(), so a repaint is all they
    // need.
    update();
}

void FeedVoiceLine::paintEvent(QPaintEvent*)
{
    const VelkTheme& theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(theme.ink(), 0.05));
    painter.drawRoundedRect(capsule, 22, 22);
    // The filled round button behind the tool button's glyph.
    painter.setBrush(_button->isEnabled() ? theme.scheme.primary : withAlpha(theme.ink(), 0.12));
    // A parent is painted before its children, so this circle lies under the button's glyph.
    painter.drawEllipse(QRectF(_button->geometry()));

    const QFont font = velkFont(theme, 13, 400);
    const QString time = timeText();
    // The room is measured on a fixed text, so the track keeps its length while the time changes.
    const int timeWidth = QFontMetrics(font).horizontalAdvance(QStringLiteral("00:00"));
    const qreal left = 6 + voiceButtonSize + 10;
    const qreal right = width() - 14 - timeWidth - 10;
    // With a width of 280 and a time 36 wide, the track runs from 48 to 220. On a line too narrow
    // for it the track is left out, and the button and the time remain.
    if (right > left) {
        const QRectF track(left, height() / 2.0 - 1.5, right - left, 3);
        painter.setBrush(withAlpha(theme.ink(), 0.14));
        painter.drawRoundedRect(track, 2, 2);
        painter.setBrush(theme.scheme.primary);
        painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * progress(), track.height()), 2, 2);
    }
    painter.setPen(theme.muted());
    painter.setFont(font);
    painter.drawText(QRectF(width() - 14 - timeWidth, 0, timeWidth, height()), Qt::AlignVCenter | Qt::AlignRight, time);
}

// ---- FeedReplyMediaView -------------------------------------------------------------

FeedReplyMediaView::FeedReplyMediaView(workspace::VelkStore& store, workspace::FeedReplyMedia media, QWidget* parent)
    : ThemedWidget(parent), _store(&store), _book(&workspace::FeedMediaBook::of(store)), _media(std::move(media))
{
    setObjectName(QStringLiteral("feed-reply-media"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (_media.voice) {
        // This key has to match the one play() hands to the player. If they differed, the line
        // would not follow its own clip.
        _voice = new FeedVoiceLine(QStringLiteral("feed:") + _media.key, _media.durationMs,
                                   [this] { workspace::AsyncStep::start(play()); }, this);
        column->addWidget(_voice, 0, Qt::AlignLeft);
        _errorLabel = new QLabel(this);
        _errorLabel->setObjectName(QStringLiteral("feed-reply-media-error"));
        _errorLabel->setTextFormat(Qt::PlainText);
        _errorLabel->setContentsMargins(4, 4, 0, 0);
        _errorLabel->hide();
        column->addWidget(_errorLabel);
    } else {
        const QSize size = feedReplyGifBox(_media.width, _media.height);
        NetworkPictures* pictures = &NetworkPictures::of(store);
        _picture = _media.library() ? FeedGifPicture::library(pictures, _media, size.height(), workspace::feedGifMediaHosts(), this)
                                    : new FeedGifPicture(pictures, size.height(), this);
        _picture->setFixedSize(size);
        _picture->setRadius(10);
        column->addWidget(_picture, 0, Qt::AlignLeft);
    }
    // Connected before ensure() is started, so a change made during that step is not missed.
    // Library GIFs carry their own addresses and do not need it.
    connect(_book, &workspace::FeedMediaBook::changed, this, &FeedReplyMediaView::_bookChanged);
    if (!_media.library()) {
        workspace::AsyncStep::start(_book->ensure());
    }
    // The book may already know the address, in which case no change signal need follow.
    _bookChanged();
    applyTheme();
}

QSize FeedReplyMediaView::box() const
{
    return _picture ? _picture->size() : QSize();
}

void FeedReplyMediaView::_bookChanged()
{
    if (_picture && !_media.library() && _book) {
        // The same identity under every pass: a renewed address keeps the last picture.
        _picture->setSource(FeedGifPicture::Source{QStringLiteral("feed-reply-gif:") + _media.key, _book->uri(_media.stored())});
    }
    update();
}

QCoro::Task<void> FeedReplyMediaView::play()
{
    const QPointer<FeedReplyMediaView> self(this);
    const QPointer<workspace::FeedMediaBook> book = _book;
    if (!book) {
        co_return;
    }
    QCoro::Task<void> ensuring = book->ensure();
    // Both the view and the book can be destroyed during this wait, so both are checked after it.
    co_await std::move(ensuring);
    if (!self || !book) {
        co_return;
    }
    const std::optional<QUrl> address = book->uri(_media.stored());
    // Starts as the failure text and is cleared only after the player has finished without
    // throwing. A missing address and an exception therefore end in the same message. It is a
    // local because the view may be gone by the end of the wait.
    QString error = playFailed;
    if (address) {
        try {
            QCoro::Task<void> toggling = chat::chatVoicePlayer().toggle(QStringLiteral("feed:") + _media.key, *address);
            co_await std::move(toggling);
            error.clear();
        } catch (...) {
        }
    }
    if (!self) {
        co_return;
    }
    // A success stores an empty text, which also hides the message of an earlier failure.
    _error = error;
    if (_errorLabel) {
        _errorLabel->setText(_error);
        _errorLabel->setVisible(!_error.isEmpty());
    }
}

void FeedReplyMediaView::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    if (_errorLabel) {
        _errorLabel->setFont(velkFont(theme, 12));
        setTextColour(_errorLabel, theme.scheme.error);
    }
    update();
}

void FeedReplyMediaView::paintEvent(QPaintEvent*)
{
    // Only a GIF gets a ground. Its radius of 10 matches the one set on the picture, so no corner
    // of it sticks out.
    if (!_picture) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(themeOf(this).ink(), 0.05));
    painter.drawRoundedRect(QRectF(_picture->geometry()), 10, 10);
}

} // namespace velk::ui

#include "moc_feed_reply_media_view.cpp"
