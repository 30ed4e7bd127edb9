/*
 * Shows the attachment of a chat message and runs what a tap on it starts. chatAttachment() picks
 * a view by the message's kind; the views send their taps to ChatAttachments, which gets the media
 * address from the thread, fetches files and emits changed() as downloads, drags and openings move
 * on. Voice rows and video slots listen to that signal and bring themselves up to date.
 * chatAttachmentHeight() works out the height of the same content without building a widget, so a
 * change to a view's size or choice must be made on both sides. Coroutines here can outlive their
 * object and check a weak pointer after a wait.
 */
#include "workspace/ui/chat/thread/chat_attachment_views.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_media_files.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/core/chat/chat_voice.h"
#include "workspace/core/platform/url_opener.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chat/thread/chat_message_row.h"
#include "workspace/ui/chat/thread/chat_video_player.h"
#include "workspace/ui/components/controls/busy_ring.h"
#include "workspace/ui/components/media/network_pictures.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/url_opener_scope.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>

namespace velk::ui {

namespace {

// The black barrier at 87 % behind the picture viewer and the video player.
const QColor mediaBarrier(0, 0, 0, 222);

QFont attachmentFont(const QWidget* widget, int pixels, int weight = 400)
{
    return velkFont(themeOf(widget), pixels, weight);
}

// Pushes a page over the whole window on the root navigator, behind the
// dark barrier; false without a navigator.
bool pushOverWindow(QWidget* context, Route::Builder builder)
{
    // A null context counts as having no navigator, so a host pointer that may have gone can be
    // passed as it is.
    Navigator* navigator = context ? Navigator::rootOf(context) : nullptr;
    if (!navigator) {
        return false;
    }
    ViewerRoute* route = workspaceViewerRoute(context, std::move(builder));
    route->setBarrierColor(mediaBarrier);
    navigator->push(route);
    return true;
}

} // namespace

// --- View state and actions ------------------------------------------------------------

ChatAttachments::ChatAttachments(QWidget* host, std::function<void(const QString&)> notice, VideoPlayerFactory makePlayer,
                                 QObject* parent)
    : QObject(parent), _host(host), _notice(std::move(notice)), _makePlayer(std::move(makePlayer))
{
}

// Silent while mounted() is false, so a coroutine may call it after a wait without asking for that
// first.
void ChatAttachments::say(const QString& sentence)
{
    if (mounted() && _notice) {
        _notice(sentence);
    }
}

// One drag is remembered at a time, and a drag on another clip replaces it. While it stands,
// ChatVoiceRow::refresh() shows the dragged place of a loaded clip instead of the player's;
// seekVoice() clears it.
void ChatAttachments::dragVoice(const QString& key, double fraction)
{
    _dragged = std::make_pair(key, std::clamp(fraction, 0.0, 1.0));
    Q_EMIT changed();
}

// A missing address, a missing opener and an address the opener refuses all end in the same
// notice.
void ChatAttachments::openOutside(const chat::ChatAttachment& attachment)
{
    const std::optional<QUrl> address = _thread ? _thread->mediaUri(attachment) : std::nullopt;
    platform::UrlOpener* opener = _host ? UrlOpenerScope::of(_host) : nullptr;
    if (address && opener && opener->openUrl(*address)) {
        return;
    }
    say(openFailed);
}

// The key is taken by value so that it lives in the coroutine across the wait. The length is in
// milliseconds: 40,000 with a fraction of 0.25 seeks to 10,000.
QCoro::Task<void> ChatAttachments::seekVoice(QString key, qint64 length, double fraction)
{
    const QPointer<ChatAttachments> self(this);
    try {
        QCoro::Task<void> seeking = chat::chatVoicePlayer().seek(std::llround(double(length) * fraction));
        co_await std::move(seeking);
    } catch (...) {
        // A seek that fails leaves the clip where it was.
    }
    if (!self || !self->mounted()) {
        co_return;
    }
    // A drag begun while this seek ran keeps its thumb.
    if (self->_dragged && self->_dragged->first == key && self->_dragged->second == fraction) {
        // The key and the fraction are still those this seek was started with, so the thumb may
        // follow the player again. Comparing the doubles exactly works because the row passes the
        // stored fraction on unchanged.
        self->_dragged.reset();
        Q_EMIT self->changed();
    }
}

// Starts or toggles a voice clip. A clip the player does not hold yet is fetched to a local file
// first; the loaded one goes straight to toggle(). A failure in either step leads to one notice at
// the end.
QCoro::Task<void> ChatAttachments::playVoice(chat::ChatAttachment attachment)
{
    const QPointer<ChatAttachments> self(this);
    const QString key = attachment.key;
    // A second tap during the download is dropped; the first one starts the clip once the file is
    // there.
    if (_voiceDownloads.contains(key)) {
        co_return;
    }
    const std::optional<QUrl> address = _thread ? _thread->mediaUri(attachment) : std::nullopt;
    if (!address) {
        say(voiceFailed);
        co_return;
    }
    bool failed = false;
    QUrl source = *address;
    if (chat::chatVoicePlayer().state().key != key) {
        // The key stands in the set while the fetch runs, and the row shows its ring for that
        // long. It must come out after a failure too, or the check above would block the clip from
        // then on.
        _voiceDownloads.insert(key);
        Q_EMIT changed();
        QString file;
        try {
            QCoro::Task<QString> fetching = chat::chatMediaFiles().fetch(*address, attachment);
            file = co_await std::move(fetching);
        } catch (...) {
            failed = true;
        }
        if (!self) {
            co_return;
        }
        // Removed before the mounted() check, so that the key does not stay behind when the host
        // is no longer mounted.
        self->_voiceDownloads.remove(key);
        Q_EMIT self->changed();
        if (!self->mounted()) {
            co_return;
        }
        // After a failed fetch the file name is empty, but this source is then not used: the
        // toggle below is skipped.
        source = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
    }
    if (!failed) {
        try {
            QCoro::Task<void> toggling = chat::chatVoicePlayer().toggle(key, source);
            co_await std::move(toggling);
        } catch (...) {
            failed = true;
        }
    }
    if (failed && self) {
        self->say(voiceFailed);
    }
}

// Fetches the video to a local file and opens the player over the window. The key stays in
// _videoOpenings from the tap to the end of the coroutine, which blocks a second tap and carries
// the fraction that the tile or row shows.
QCoro::Task<void> ChatAttachments::playVideo(chat::ChatAttachment attachment)
{
    const QPointer<ChatAttachments> self(this);
    const QString key = attachment.key;
    const std::optional<QUrl> address = _thread ? _thread->mediaUri(attachment) : std::nullopt;
    if (!address) {
        say(videoFailed);
        co_return;
    }
    if (_videoOpenings.contains(key)) {
        co_return;
    }
    // An entry without a fraction means that no progress was reported yet: a tile shows a turning
    // ring and a file row shows no bar.
    _videoOpenings.insert(key, std::nullopt);
    Q_EMIT changed();
    (void)chat::chatVoicePlayer().stop();

    bool failed = false;
    QString file;
    try {
        // Made before the wait, not inside it: g++ 12 destroys temporaries of
        // a co_await expression twice, which released the progress hook's
        // weak pointer once too often.
        std::function<void(double)> progress = [self, key](double fraction) {
            // A report that comes after the key was removed has to be dropped: insert() would
            // bring the entry back, and the video would seem to be opening without end.
            if (self && self->mounted() && self->_videoOpenings.contains(key)) {
                self->_videoOpenings.insert(key, std::clamp(fraction, 0.0, 1.0));
                Q_EMIT self->changed();
            }
        };
        QCoro::Task<QString> fetching = chat::chatMediaFiles().fetch(*address, attachment, std::move(progress));
        file = co_await std::move(fetching);
    } catch (...) {
        failed = true;
    }
    if (!self) {
        co_return;
    }
    // When the host is no longer mounted no player opens, but the entry is still removed below.
    if (self->mounted() && !failed) {
        // The player is opened, not waited for.
        const VideoPlayerFactory makePlayer = self->_makePlayer;
        // The page may outlive this coroutine, so its builder takes copies of what it needs and
        // only a weak pointer to this object.
        const chat::ChatAttachment held = attachment;
        // A window without a navigator counts as a failed opening and gets the same notice as a
        // failed fetch.
        failed = !pushOverWindow(self->_host, [self, file, makePlayer, held](QWidget* parent) -> QWidget* {
            auto* player = new ChatVideoPlayer(
                file,
                [self, held] {
                    if (self) {
                        self->openOutside(held);
                    }
                },
                makePlayer, parent);
            // The player only asks to be closed; popping its route is done here.
            QObject::connect(player, &ChatVideoPlayer::closeRequested, player, [player] { popRouteOf(player, {}); });
            return player;
        });
    }
    if (failed) {
        self->say(videoFailed);
    }
    // Reached after success and failure alike. It comes after the push, so the sign of opening
    // stays until the player has been put over the window.
    self->_videoOpenings.remove(key);
    Q_EMIT self->changed();
}

// --- The full-size picture viewer ---------------------------------------------------------

namespace {

// Draws one network picture fitted to the window. Ctrl with the wheel zooms, a drag pans while
// zoomed in, and Escape, the close button or a click beside the picture pops the route. The
// picture is asked from NetworkPictures at each paint and is not kept here.
class PictureViewer final : public QWidget {
public:
    static constexpr qreal mostZoom = 5;

    PictureViewer(workspace::VelkStore* store, QString identity, QUrl address, std::function<void()> onOpenOutside,
                  QWidget* parent)
        : QWidget(parent), _store(store), _identity(std::move(identity))
    {
        setObjectName(QStringLiteral("chat-photo-viewer"));
        setFocusPolicy(Qt::StrongFocus);
        auto* open = chatOverlayButton(icons::externalLink, QStringLiteral("Save or open"), QStringLiteral("chat-photo-open"),
                                       this);
        open->setFixedSize(40, 40);
        connect(open, &QToolButton::clicked, this, [onOpenOutside] { onOpenOutside(); });
        auto* close = chatOverlayButton(icons::x, QStringLiteral("Close"), QStringLiteral("chat-photo-close"), this);
        close->setFixedSize(40, 40);
        connect(close, &QToolButton::clicked, this, [this] { popRouteOf(this, {}); });
        // Kept in their order from left to right; resizeEvent() walks the list backwards from the
        // right edge.
        _buttons = {open, close};
        if (_store) {
            NetworkPictures& pictures = NetworkPictures::of(*_store);
            // Connected before load() is called, so a finish that comes at once is not missed. The
            // signal names whichever picture is done, hence the comparison.
            connect(&pictures, &NetworkPictures::finished, this, [this](const QString& done) {
                if (done == _identity) {
                    update();
                }
            });
            pictures.load(_identity, address);
        }
        // Escape arrives as a key press, which needs the focus on this widget.
        setFocus();
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // In a window 800 wide the close button, 40 wide, goes to x 748, and the other one, after
        // a gap of 4, to 704.
        int right = width() - 12;
        for (auto it = _buttons.rbegin(); it != _buttons.rend(); ++it) {
            (*it)->move(right - (*it)->width(), 12);
            right -= (*it)->width() + 4;
        }
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const std::optional<QImage> picture = _store ? NetworkPictures::of(*_store).picture(_identity) : std::nullopt;
        if (picture && !picture->isNull()) {
            painter.drawImage(shownRect(*picture), *picture);
            return;
        }
        // A picture that is still loading leaves just the barrier to see; the icon is kept for one
        // that failed.
        if (_store && NetworkPictures::of(*_store).state(_identity) == NetworkPictures::State::failed) {
            paintIcon(painter, QRectF(width() / 2.0 - 20, height() / 2.0 - 20, 40, 40), icons::imageOff,
                      withAlpha(Qt::white, 0.7), 40);
        }
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            popRouteOf(this, {});
            return;
        }
        QWidget::keyPressEvent(event);
    }

    void wheelEvent(QWheelEvent* event) override
    {
        // Without Ctrl the event is left for the parent, and the zoom stays as it is.
        if (!(event->modifiers() & Qt::ControlModifier)) {
            event->ignore();
            return;
        }
        const qreal step = event->angleDelta().y() > 0 ? 1.25 : 0.8;
        // At 1 the picture fits the window, and it gets no smaller. From 4 one step in gives 5,
        // and further steps stay there.
        _zoom = std::clamp(_zoom * step, 1.0, mostZoom);
        // Back at the fitted size the pan is dropped: dragging works only above 1, so a leftover
        // pan would hold the picture off centre with no way to pull it back. The exact comparison
        // works because clamp returns the bound itself.
        if (_zoom == 1.0) {
            _pan = {};
        }
        update();
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // Moves are measured from the press and added to the pan of that moment, so rounding does
        // not add up over a long drag.
        _pressAt = event->position();
        _panAtPress = _pan;
        _dragged = false;
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton)) {
            return;
        }
        const QPointF moved = event->position() - _pressAt;
        // The distance across and down is added up: 2 and 2 is still a click, 3 and 2 is a drag.
        // This is noted at the fitted size too, so a drag there does not close the viewer on
        // release.
        if (moved.manhattanLength() > 4) {
            _dragged = true;
        }
        if (_zoom > 1.0) {
            _pan = _panAtPress + moved;
            update();
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (_dragged || event->button() != Qt::LeftButton) {
            return;
        }
        // A click on the barrier around the picture closes the viewer.
        const std::optional<QImage> picture = _store ? NetworkPictures::of(*_store).picture(_identity) : std::nullopt;
        // With no picture to show, whether it is loading or failed, a click anywhere outside the
        // buttons closes the viewer.
        if (!picture || picture->isNull() || !shownRect(*picture).contains(event->position())) {
            popRouteOf(this, {});
        }
    }

private:
    // Where the picture stands in the widget. Painting and the click test share it, so what is
    // seen is what can be hit. A picture of 400 by 200 in a window of 800 by 600 fits at 800 by
    // 400, and becomes 1000 by 500 at a zoom of 1.25; the pan then moves its centre.
    QRectF shownRect(const QImage& picture) const
    {
        QSizeF size = QSizeF(picture.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio) * _zoom;
        QRectF box(QPointF(0, 0), size);
        box.moveCenter(QPointF(width() / 2.0, height() / 2.0) + _pan);
        return box;
    }

    QPointer<workspace::VelkStore> _store;
    QString _identity;
    QList<QToolButton*> _buttons;
    qreal _zoom = 1;
    QPointF _pan;
    QPointF _pressAt;
    QPointF _panAtPress;
    bool _dragged = false;
};

} // namespace

// Opens the viewer for a picture. Without an address or a mounted host nothing happens and no
// notice is given.
void ChatAttachments::view(const chat::ChatAttachment& attachment)
{
    const std::optional<QUrl> address = _thread ? _thread->mediaUri(attachment) : std::nullopt;
    if (!address || !mounted()) {
        return;
    }
    // The thread is there: the address above came from it.
    workspace::VelkStore* store = &_thread->controller().store();
    const QPointer<ChatAttachments> self(this);
    // The attachment came by reference and the page may outlive it, so the builder gets copies.
    const chat::ChatAttachment held = attachment;
    const QUrl url = *address;
    pushOverWindow(_host, [store, url, self, held](QWidget* parent) -> QWidget* {
        // The bare key is the identity of the full picture. The tile in the row adds .t when there
        // is a thumbnail, so the viewer does not show the small one in its place.
        return new PictureViewer(store, held.key, url, [self, held] {
            if (self) {
                self->openOutside(held);
            }
        }, parent);
    });
}

// --- Pieces -----------------------------------------------------------------------------------

void paintChatPlaceholder(QPainter& painter, const QRectF& box, const QWidget* context, char32_t icon, qreal radius)
{
    const VelkTheme& theme = themeOf(context);
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, withAlpha(theme.scheme.onSurface, 0.06));
    paintIcon(painter, QRectF(box.center() - QPointF(11, 11), QSizeF(22, 22)), icon, theme.scheme.outline, 22);
}

// Any other kind gets the file glyph, an image included.
char32_t chatKindIcon(const QString& kind)
{
    if (kind == QLatin1String("voice")) {
        return icons::mic;
    }
    if (kind == QLatin1String("video")) {
        return icons::video;
    }
    return icons::file;
}

ChatFileRow::ChatFileRow(QString subtitle, char32_t icon, bool mine, QString title, std::function<void()> onTap,
                         std::optional<double> progress, QWidget* parent)
    : QWidget(parent),
      _subtitle(std::move(subtitle)),
      _icon(icon),
      _mine(mine),
      _title(std::move(title)),
      _onTap(std::move(onTap)),
      _progress(progress)
{
    setObjectName(QStringLiteral("chat-file-row"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Without a tap handler the row keeps the plain cursor, and its mouse events go on to the
    // parent.
    if (_onTap) {
        setCursor(Qt::PointingHandCursor);
    }
}

// Static, so that chatAttachmentHeight() can measure a row without building it; it must agree with
// what paintEvent() draws. Text lines of 16 and 15 points give 10 + 16 + 15 + 10 = 51, or 58 with
// the progress bar.
int ChatFileRow::heightFor(const VelkTheme& theme, bool withProgress)
{
    return 10 + QFontMetrics(velkFont(theme, 13, 600)).height() + QFontMetrics(velkFont(theme, 12)).height() + 10
        + (withProgress ? 7 : 0);
}

QSize ChatFileRow::sizeHint() const
{
    const int text = std::max(QFontMetrics(attachmentFont(this, 13, 600)).horizontalAdvance(_title),
                              QFontMetrics(attachmentFont(this, 12)).horizontalAdvance(_subtitle));
    // Left margin, icon, gap, the wider of the two texts, right margin. A text of 60 points gives
    // 117 and is raised to 150; one of 300 gives 357, is cut to 230 and gets elided when painted.
    const int width = std::clamp(12 + 22 + 9 + text + 14, 150, 230);
    return {width, heightFor(themeOf(this), _progress.has_value())};
}

void ChatFileRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VelkTheme& theme = themeOf(this);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 14, 14);
    painter.fillPath(box, chatTint(theme, _mine));
    const QFont titleFont = attachmentFont(this, 13, 600);
    const QFont subtitleFont = attachmentFont(this, 12);
    const int titleHeight = QFontMetrics(titleFont).height();
    const int subtitleHeight = QFontMetrics(subtitleFont).height();
    const int rowHeight = titleHeight + subtitleHeight;
    // Centred on the two text lines and not on the widget, so the room for a progress bar does not
    // push the icon down.
    paintIcon(painter, QRectF(12, 10 + (rowHeight - 22) / 2.0, 22, 22), _icon, theme.scheme.primary, 22);
    const int left = 12 + 22 + 9;
    // A row of 230 leaves 175 points for the text. The lower bound keeps the width positive in a
    // row squeezed very narrow.
    const int textWidth = std::max(1, width() - left - 12);
    painter.setFont(titleFont);
    painter.setPen(theme.scheme.onSurface);
    painter.drawText(QRect(left, 10, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(titleFont).elidedText(_title, Qt::ElideRight, textWidth));
    painter.setFont(subtitleFont);
    painter.setPen(theme.muted());
    painter.drawText(QRect(left, 10 + titleHeight, textWidth, subtitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(subtitleFont).elidedText(_subtitle, Qt::ElideRight, textWidth));
    if (_progress) {
        // The 7 extra points of heightFor() leave 7 between the subtitle and this bar, and 7 below
        // it.
        const QRectF track(12, height() - 10, width() - 24, 3);
        painter.fillRect(track, withAlpha(theme.scheme.primary, 0.2));
        painter.fillRect(QRectF(track.topLeft(), QSizeF(track.width() * std::clamp(*_progress, 0.0, 1.0), 3)),
                         theme.scheme.primary);
    }
}

void ChatFileRow::mousePressEvent(QMouseEvent* event)
{
    // Taken, so that the release comes here.
    event->setAccepted(_onTap && event->button() == Qt::LeftButton);
}

void ChatFileRow::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the row cancels the tap.
    if (_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // The handler can lead to this row being replaced, as the opening of a video does, so no
        // member is used after it.
        _onTap();
        return;
    }
    event->ignore();
}

namespace {

// The ring of an opening video: white on white 24 %, filling with the
// fraction; it spins (a turning ring) while no fraction came.
class OpeningRing final : public QWidget {
public:
    OpeningRing(std::optional<double> fraction, QWidget* parent) : QWidget(parent), _fraction(fraction)
    {
        setObjectName(QStringLiteral("chat-video-opening"));
        setFixedSize(22, 22);
        // The ring lies over the middle of the tile, and taps there have to reach the tile below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        if (!_fraction) {
            auto* spin = new BusyRing(22, 2.4, Qt::white, this);
            spin->move(0, 0);
        }
    }
    std::optional<double> fraction() const { return _fraction; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by half the pen's width, so that the stroke is not cut at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(1.2, 1.2, -1.2, -1.2);
        painter.setPen(QPen(withAlpha(Qt::white, 0.24), 2.4));
        painter.drawEllipse(box);
        if (_fraction) {
            painter.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. The
            // start is therefore the top, and the negative span runs clockwise: a fraction of 0.25
            // gives -1440, a quarter turn.
            painter.drawArc(box, 90 * 16, -int(std::clamp(*_fraction, 0.0, 1.0) * 360 * 16));
        }
    }

private:
    std::optional<double> _fraction;
};

} // namespace

// Without an address the identity is left empty, which the other methods take as having no picture
// to ask for. With one, the load starts here and the tile paints itself again when its picture is
// done.
ChatMediaTile::ChatMediaTile(workspace::VelkStore* store, QString identity, std::optional<QUrl> address, QSizeF size,
                             char32_t waiting, char32_t failed, std::optional<Video> video, std::function<void()> onTap,
                             QWidget* parent)
    : QWidget(parent),
      _store(store),
      _identity(address ? std::move(identity) : QString()),
      _size(size.toSize()),
      _waiting(waiting),
      _failed(failed),
      _video(std::move(video)),
      _onTap(std::move(onTap))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    if (_store && address) {
        NetworkPictures& pictures = NetworkPictures::of(*_store);
        connect(&pictures, &NetworkPictures::finished, this, [this](const QString& done) {
            if (done == _identity) {
                update();
            }
        });
        pictures.load(_identity, *address);
    }
    if (_video && _video->opening) {
        // The ring keeps the fraction of this moment. Later progress reaches the screen because
        // StateSlot builds a new tile.
        _ring = new OpeningRing(_video->fraction, this);
        _ring->move(_size.width() / 2 - 11, _size.height() / 2 - 11);
    }
}

ChatMediaTile::~ChatMediaTile() = default;

bool ChatMediaTile::showsPicture() const
{
    if (!_store || _identity.isEmpty()) {
        return false;
    }
    const std::optional<QImage> picture = NetworkPictures::of(*_store).picture(_identity);
    return picture && !picture->isNull();
}

// A tile without a store or an address has not failed by this measure and keeps showing its
// waiting icon.
bool ChatMediaTile::failed() const
{
    return _store && !_identity.isEmpty()
        && NetworkPictures::of(*_store).state(_identity) == NetworkPictures::State::failed;
}

void ChatMediaTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(rect());
    const std::optional<QImage> picture
        = _store && !_identity.isEmpty() ? NetworkPictures::of(*_store).picture(_identity) : std::nullopt;
    if (picture && !picture->isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(box, 12, 12);
        // The rounded clip is meant for the picture alone; restore() lifts it before the badge and
        // the clock are painted.
        painter.save();
        painter.setClipPath(clip);
        // Cover: the picture fills the box, cropped at the longer side.
        QSizeF shown = QSizeF(picture->size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        // A picture of 400 by 200 in a box of 100 by 100 is drawn at 200 by 100, so 50 points hang
        // over on the left and on the right and are clipped away.
        QRectF target(QPointF(0, 0), shown);
        target.moveCenter(box.center());
        painter.drawImage(target, *picture);
        painter.restore();
    } else {
        paintChatPlaceholder(painter, box, this, failed() ? _failed : _waiting, 12);
    }
    if (!_video) {
        return;
    }
    const QRectF badge(box.center() - QPointF(22, 22), QSizeF(44, 44));
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(Qt::black, 0.54));
    painter.drawEllipse(badge);
    // While the video opens, the OpeningRing child stands inside the badge in place of the play
    // glyph.
    if (!_video->opening) {
        paintIcon(painter, badge.adjusted(11, 11, -11, -11), icons::play, Qt::white, 22);
    }
    const QFont clockFont = velkFont(themeOf(this), 11);
    const QFontMetrics metrics(clockFont);
    const QSizeF label(metrics.horizontalAdvance(_video->clock) + 10, metrics.height() + 2);
    // The label ends 6 points short of the corner: one of 40 by 15 in a tile of 200 by 100 starts
    // at 154, 79.
    const QRectF labelBox(box.bottomRight() - QPointF(6 + label.width(), 6 + label.height()), label);
    painter.setBrush(withAlpha(Qt::black, 0.54));
    painter.drawRoundedRect(labelBox, 6, 6);
    painter.setFont(clockFont);
    painter.setPen(Qt::white);
    painter.drawText(labelBox, Qt::AlignCenter, _video->clock);
}

void ChatMediaTile::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press brings the release to this tile; other buttons, or a tile without a
    // handler, leave it to the parent.
    event->setAccepted(_onTap && event->button() == Qt::LeftButton);
}

void ChatMediaTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        _onTap();
        return;
    }
    event->ignore();
}

// --- Voice row -----------------------------------------------------------------------------------

namespace {

// The voice clip's seek slider: a 3-point track across the whole width and a
// round thumb of radius 5 (3 while disabled), without the hover halo or the
// inner margins of the style's slider. A press puts the thumb under the
// pointer and drags it from there.
class VoiceSeekSlider final : public QSlider {
public:
    explicit VoiceSeekSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) { setCursor(Qt::PointingHandCursor); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const VelkTheme& theme = themeOf(this);
        const bool on = isEnabled();
        const QColor active = on ? theme.scheme.primary : withAlpha(theme.scheme.onSurface, 0.32);
        const QColor rest = on ? withAlpha(theme.scheme.primary, 0.24) : withAlpha(theme.scheme.onSurface, 0.12);
        const qreal middle = height() / 2.0;
        const qreal x = thumbCentre();
        const QRectF track(0, middle - 1.5, width(), 3);
        QPainterPath whole;
        whole.addRoundedRect(track, 1.5, 1.5);
        painter.fillPath(whole, rest);
        QPainterPath done;
        // The filled part ends at the thumb's centre, so the thumb covers the join.
        done.addRoundedRect(QRectF(track.left(), track.top(), x, track.height()), 1.5, 1.5);
        painter.fillPath(done, active);
        const qreal radius = on ? 5 : 3;
        painter.setPen(Qt::NoPen);
        painter.setBrush(on ? theme.scheme.primary : withAlpha(theme.scheme.onSurface, 0.38));
        painter.drawEllipse(QPointF(x, middle), radius, radius);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (!isEnabled() || event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        // The slider must be down before it is moved: sliderMoved is emitted only in that state,
        // and the row records the drag from that signal.
        setSliderDown(true);
        setSliderPosition(valueAt(event->position().x()));
        event->accept();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (isSliderDown()) {
            setSliderPosition(valueAt(event->position().x()));
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (isSliderDown() && event->button() == Qt::LeftButton) {
            // The last place is set while the slider is still down, so it is recorded before
            // setSliderDown(false) emits sliderReleased, on which the row seeks.
            setSliderPosition(valueAt(event->position().x()));
            setSliderDown(false);
        }
    }

private:
    // The thumb stays whole inside the slider: its centre runs 5 points in
    // from either end.
    static constexpr qreal reach = 5;

    // Reads sliderPosition(), which follows the pointer during a drag. An empty range gives 0
    // instead of a division by zero.
    qreal fraction() const
    {
        const int span = maximum() - minimum();
        return span > 0 ? std::clamp(double(sliderPosition() - minimum()) / span, 0.0, 1.0) : 0.0;
    }
    // In a slider 96 wide the centre runs from 5 to 91, and half the range stands at 48.
    qreal thumbCentre() const { return reach + fraction() * std::max(0.0, width() - 2 * reach); }
    // The reverse of thumbCentre(): with a width of 96 and a range of 0 to 1000, x 26.5 is (26.5 -
    // 5) / 86 = 0.25 and gives 250. Places beyond either end give the end's value, and a run of at
    // least 1 keeps the division sound in a very narrow slider.
    int valueAt(qreal x) const
    {
        const qreal run = std::max(1.0, width() - 2 * reach);
        const qreal f = std::clamp((x - reach) / run, 0.0, 1.0);
        return minimum() + int(std::lround(f * (maximum() - minimum())));
    }
};

} // namespace

// Of the playback the row keeps only the length. refresh() works out the rest from the voice
// player and the ChatAttachments whenever either signals a change, so a row whose clip was
// replaced in the player goes back to its idle look by itself.
ChatVoiceRow::ChatVoiceRow(ChatAttachments& attachments, chat::ChatAttachment attachment, bool mine, QWidget* parent)
    : QWidget(parent), _attachments(&attachments), _attachment(std::move(attachment)), _mine(mine)
{
    setObjectName(QStringLiteral("chat-voice-%1").arg(_attachment.key));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedHeight(rowHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 14, 2);
    row->setSpacing(0);
    _play = new QToolButton(this);
    _play->setObjectName(QStringLiteral("chat-voice-play-%1").arg(_attachment.key));
    _play->setAutoRaise(true);
    _play->setCursor(Qt::PointingHandCursor);
    _play->setIconSize(QSize(18, 18));
    _play->setFixedSize(32, 32);
    _fetching = new BusyRing(16, 2, {}, _play);
    _fetching->setObjectName(QStringLiteral("chat-voice-fetching-%1").arg(_attachment.key));
    _fetching->move(8, 8);
    // A click on the ring goes through to the button, where playVoice() drops it while the
    // download runs.
    _fetching->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(_play);
    _slider = new VoiceSeekSlider(this);
    _slider->setObjectName(QStringLiteral("chat-voice-seek-%1").arg(_attachment.key));
    // Thousandths of the clip, whatever its length, so a slider value divided by 1000 is the
    // fraction that dragVoice() takes.
    _slider->setRange(0, 1000);
    _slider->setFixedSize(96, 40);
    row->addWidget(_slider);
    row->addSpacing(9);
    _clock = new QLabel(this);
    _clock->setObjectName(QStringLiteral("chat-voice-clock"));
    _clock->setFont(velkFont(themeOf(parent ? parent : this), 12));
    setTextColour(_clock, themeOf(parent ? parent : this).muted());
    row->addWidget(_clock);

    const QPointer<ChatVoiceRow> self(this);
    connect(_play, &QToolButton::clicked, this, [this] {
        if (_attachments) {
            (void)_attachments->playVoice(_attachment);
        }
    });
    // This signal comes from a drag and not from the setValue() in refresh(), so playback moving
    // on is not taken for one.
    connect(_slider, &QSlider::sliderMoved, this, [this](int value) {
        if (_attachments) {
            _attachments->dragVoice(_attachment.key, value / 1000.0);
        }
    });
    connect(_slider, &QSlider::sliderReleased, this, [this] {
        // The drag may by now belong to another clip, hence the key check. The stored fraction is
        // passed on rather than the slider's value, since seekVoice() later compares it exactly.
        if (_attachments && _attachments->draggedVoice() && _attachments->draggedVoice()->first == _attachment.key) {
            (void)_attachments->seekVoice(_attachment.key, _length, _attachments->draggedVoice()->second);
        }
    });
    connect(&chat::chatVoicePlayer(), &chat::ChatVoicePlayer::changed, this, &ChatVoiceRow::refresh);
    connect(&attachments, &ChatAttachments::changed, this, &ChatVoiceRow::refresh);
    refresh();
}

// Brings the button, ring, slider and clock in line with the present state. It runs on each change
// of the player, also for rows whose clip is not the loaded one.
void ChatVoiceRow::refresh()
{
    if (!_attachments) {
        return;
    }
    const chat::ChatVoiceState state = chat::chatVoicePlayer().state();
    const QString& key = _attachment.key;
    const bool loaded = state.key == key;
    const bool downloading = _attachments->voiceDownloads().contains(key);
    // The player's duration counts once it knows one; until then the length that came with the
    // attachment is used, or 0 without any.
    _length = loaded && state.duration > 0 ? state.duration : _attachment.durationMs.value_or(0);
    const auto& dragged = _attachments->draggedVoice();
    const bool dragging = loaded && dragged && dragged->first == key;
    // A clip that is not loaded stands at 0. A drag comes before the player's position and lasts
    // until its seek is done, so the thumb does not jump back in between: 0.25 of 40,000 shows
    // 10,000.
    const qint64 position = !loaded ? 0 : dragging ? std::llround(double(_length) * dragged->second) : state.position;
    const double value = _length > 0 ? std::clamp(double(position) / double(_length), 0.0, 1.0) : 0.0;

    const bool playing = loaded && state.playing;
    const QString tip = playing ? QStringLiteral("Pause") : QStringLiteral("Play");
    _play->setToolTip(tip);
    _play->setAccessibleName(tip);
    _fetching->setVisible(downloading);
    // The glyph is taken off during a download, as the ring is drawn in the same place.
    _play->setIcon(downloading ? QIcon() : glyphIcon(playing ? icons::pause : icons::play, themeOf(this).scheme.primary));
    // Seeking needs a loaded clip of known length; without a length a fraction would have no place
    // to stand for.
    _slider->setEnabled(loaded && _length > 0);
    // While the thumb is held the pointer leads. dragVoice() emits changed, so this method runs in
    // the middle of a drag, and setting the value then would work against the hand.
    if (!_slider->isSliderDown()) {
        const QSignalBlocker quiet(_slider);
        _slider->setValue(int(std::lround(value * 1000)));
    }
    // The clock shows the running position once it is past zero, and the whole length before that.
    _clock->setText(chatLength(loaded && position > 0 ? position : _length));
}

QString ChatVoiceRow::clock() const { return _clock->text(); }

void ChatVoiceRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 18, 18);
    painter.fillPath(box, chatTint(themeOf(this), _mine));
}

// --- The content of a message with an attachment ---------------------------------------------------

namespace {

// A slot that builds its one view again whenever the view state moves, so
// that a video's opening shows without rebuilding its row.
class StateSlot final : public QWidget {
public:
    StateSlot(ChatAttachments* attachments, std::function<QWidget*()> build) : _build(std::move(build))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The first view is built before the connection, so the slot has content from the start.
        // Without a ChatAttachments it keeps that view.
        rebuild();
        if (attachments) {
            connect(attachments, &ChatAttachments::changed, this, [this] { rebuild(); });
        }
    }

private:
    void rebuild()
    {
        if (_view) {
            // Hidden at once and deleted later: the rebuild can come out of the old view's own
            // mouse release, through playVideo() and changed(), so that view must live until the
            // event is over. A hidden widget takes no room in the layout meanwhile.
            _view->hide();
            _view->deleteLater();
        }
        // The builder must return a widget, since its name is read on the next line.
        _view = _build();
        setObjectName(_view->objectName() + QStringLiteral("-slot"));
        layout()->addWidget(_view);
        updateGeometry();
    }

    std::function<QWidget*()> _build;
    QPointer<QWidget> _view;
};

// Whether a video is being opened, and how far.
struct VideoOpening {
    bool opening = false;
    // Set only while the video is opening, and empty until the first progress report.
    std::optional<double> fraction;
};

VideoOpening videoOpeningOf(const ChatRowContext& context, const chat::ChatAttachment& attachment)
{
    const ChatAttachments* attachments = context.attachments;
    if (!attachments || !attachments->videoOpenings().contains(attachment.key)) {
        return {};
    }
    return {true, attachments->videoOpenings().value(attachment.key)};
}

// A video shows as a tile only with a thumbnail it can read.
std::optional<QUrl> videoThumbOf(const ChatRowContext& context, const chat::ChatAttachment& attachment)
{
    return attachment.thumb && context.thread ? context.thread->mediaUri(attachment, true) : std::nullopt;
}

// Builds the view for this moment. Whether the video is opening, and how far, is read here and
// fixed in the widget, so a later state needs another call; StateSlot makes it.
QWidget* videoNow(const ChatRowContext& context, const chat::ChatMessage& message,
                  const chat::ChatAttachment& attachment, bool mine)
{
    const QPointer<ChatAttachments> held(context.attachments);
    const auto play = [held, attachment] {
        if (held) {
            (void)held->playVideo(attachment);
        }
    };
    const auto [opening, fraction] = videoOpeningOf(context, attachment);
    const std::optional<QUrl> thumb = videoThumbOf(context, attachment);
    if (!thumb) {
        const QString subtitle = opening ? QStringLiteral("Opening")
                                         : chatLength(attachment.durationMs) + QStringLiteral(" · ")
                + chat::chatSizeLabel(attachment.bytes);
        // The bar comes with the first reported fraction and makes the row 7 points taller.
        // videoRowWithBar() has to follow the same rule, or the measured height would be off.
        return new ChatFileRow(subtitle, icons::video, mine, QStringLiteral("Video"), play,
                               opening ? fraction : std::nullopt);
    }
    // The thread is not null here, since the thumbnail's address came from it.
    workspace::VelkStore* store = &context.thread->controller().store();
    auto* tile = new ChatMediaTile(store, attachment.key + QStringLiteral(".t"), thumb,
                                   chatPictureSize(attachment.width, attachment.height), icons::video, icons::video,
                                   ChatMediaTile::Video{chatLength(attachment.durationMs), opening, fraction}, play);
    tile->setObjectName(QStringLiteral("chat-video-%1").arg(message.seq));
    return tile;
}

QWidget* videoView(const ChatRowContext& context, const chat::ChatMessage& message,
                   const chat::ChatAttachment& attachment, bool mine)
{
    // The context outlives its rows.
    const ChatRowContext* held = &context;
    // The builder runs again at each changed() signal, long after this call has returned. It
    // therefore owns copies of the message and the attachment.
    return new StateSlot(context.attachments,
                         [held, message, attachment, mine] { return videoNow(*held, message, attachment, mine); });
}

QWidget* pictureView(const ChatRowContext& context, const chat::ChatMessage& message,
                     const chat::ChatAttachment& attachment)
{
    // Without a thread there is neither an address nor a store, and the tile stays at its waiting
    // icon.
    const std::optional<QUrl> address = context.thread ? context.thread->mediaUri(attachment, true) : std::nullopt;
    workspace::VelkStore* store = context.thread ? &context.thread->controller().store() : nullptr;
    // The thumbnail and the full picture are cached apart, by media key.
    const QString identity = attachment.thumb ? attachment.key + QStringLiteral(".t") : attachment.key;
    const QPointer<ChatAttachments> held(context.attachments);
    auto* tile = new ChatMediaTile(store, identity, address, chatPictureSize(attachment.width, attachment.height),
                                   icons::image, icons::imageOff, std::nullopt, [held, attachment] {
                                       if (held) {
                                           held->view(attachment);
                                       }
                                   });
    tile->setObjectName(QStringLiteral("chat-photo-%1").arg(message.seq));
    return tile;
}

} // namespace

namespace {

// One choice used both for building and for measuring, so that the two cannot part.
enum class AttachmentView { picture, video, voice, file };

// A picture's or video's tile as ChatMediaTile stands it: in whole points.
QSize attachmentTileSize(const chat::ChatAttachment& attachment)
{
    return chatPictureSize(attachment.width, attachment.height).toSize();
}

AttachmentView attachmentViewOf(const ChatRowContext& context, const chat::ChatMessage& message)
{
    if (message.kind == QLatin1String("image")) {
        return AttachmentView::picture;
    }
    if (message.kind == QLatin1String("video")) {
        return AttachmentView::video;
    }
    // A ChatVoiceRow needs a ChatAttachments to refer to; without one the clip is shown as a plain
    // file, as unknown kinds are.
    if (message.kind == QLatin1String("voice") && context.attachments) {
        return AttachmentView::voice;
    }
    return AttachmentView::file;
}

} // namespace

// Stacks the quote, the view and the caption on the sender's side. The message must carry media,
// which is read without a test. The returned column has no parent, so the caller has to give it
// one or delete it.
QWidget* chatAttachment(const ChatRowContext& context, const chat::ChatMessage& message, bool mine, QWidget* quote)
{
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("chat-attachment"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout adds no gaps of its own; the one before the caption is put in by hand, and
    // chatAttachmentHeight() counts it.
    layout->setSpacing(0);
    const Qt::Alignment side = mine ? Qt::AlignRight : Qt::AlignLeft;
    if (quote) {
        layout->addWidget(chatQuoteOver(quote, mine), 0, side);
    }
    const chat::ChatAttachment& attachment = *message.media;
    QWidget* view = nullptr;
    switch (attachmentViewOf(context, message)) {
    case AttachmentView::picture:
        view = pictureView(context, message, attachment);
        break;
    case AttachmentView::video:
        view = videoView(context, message, attachment, mine);
        break;
    case AttachmentView::voice:
        // attachmentViewOf() chooses this view only when attachments is set, so the pointer may be
        // followed.
        view = new ChatVoiceRow(*context.attachments, attachment, mine);
        break;
    case AttachmentView::file: {
        const QPointer<ChatAttachments> held(context.attachments);
        view = new ChatFileRow(attachment.sizeLabel(), icons::file, mine, attachment.name, [held, attachment] {
            if (held) {
                held->openOutside(attachment);
            }
        });
        break;
    }
    }
    layout->addWidget(view, 0, side);
    // An empty caption adds neither a bubble nor the gap before it.
    if (!message.body.isEmpty()) {
        layout->addSpacing(3);
        layout->addWidget(new ChatMessageBubble(chatWords(context, message.body, message.mentions), nullptr, mine), 0, side);
    }
    return column;
}

namespace {

// A video without a tile shows a bar under its row once its opening reports progress.
bool videoRowWithBar(const ChatRowContext& context, const chat::ChatMessage& message)
{
    if (attachmentViewOf(context, message) != AttachmentView::video || videoThumbOf(context, *message.media)) {
        return false;
    }
    const VideoOpening opening = videoOpeningOf(context, *message.media);
    // The fraction is tested for being there, not for its value: 0.0 counts and shows an empty
    // bar.
    return opening.opening && opening.fraction;
}

} // namespace

// Goes from empty to a word when a video's row gains its bar, and back when the opening ends. Of
// the view state that ChatAttachments keeps, this is the one change that alters
// chatAttachmentHeight() for the same message.
QString chatAttachmentStamp(const ChatRowContext& context, const chat::ChatMessage& message)
{
    return videoRowWithBar(context, message) ? QStringLiteral("bar") : QString();
}

// Adds up the parts that chatAttachment() stacks, in the same order. A quote height of 0 means no
// quote. A voice clip without a quote but with a caption bubble of 30 points gives
// ChatVoiceRow::rowHeight + 33.
int chatAttachmentHeight(const ChatRowContext& context, const chat::ChatMessage& message, int quoteHeight,
                         const VelkTheme& theme)
{
    int height = quoteHeight > 0 ? chatQuoteOverHeight(quoteHeight) : 0;
    const chat::ChatAttachment& attachment = *message.media;
    switch (attachmentViewOf(context, message)) {
    case AttachmentView::picture:
        height += attachmentTileSize(attachment).height();
        break;
    case AttachmentView::video:
        // A tile keeps its height while opening, because the ring lies on top of it; only the row
        // without a thumbnail grows by the bar.
        height += videoThumbOf(context, attachment) ? attachmentTileSize(attachment).height()
                                                    : ChatFileRow::heightFor(theme, videoRowWithBar(context, message));
        break;
    case AttachmentView::voice:
        height += ChatVoiceRow::rowHeight;
        break;
    case AttachmentView::file:
        height += ChatFileRow::heightFor(theme, false);
        break;
    }
    if (!message.body.isEmpty()) {
        // The 3 is the spacing that chatAttachment() puts before the caption and must change
        // together with it.
        height += 3 + chatBubbleHeight(context, message.body, message.mentions, false, 0, theme);
    }
    return height;
}

} // namespace velk::ui

#include "moc_chat_attachment_views.cpp"
