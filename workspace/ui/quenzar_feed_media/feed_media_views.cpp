/*
 * Draws the stored media of a post: single pictures, a play mark, and a grid of up to four
 * clickable tiles. The grid takes its shape from two free functions, one giving the frame's ratio
 * and one the tile rectangles, and its tiles hand their index to the caller's callback. Each
 * picture widget asks the store's FeedMediaBook for an address while it is shown, passes it to
 * NetworkPictures under an identity string, and paints whatever that loader holds under the same
 * identity. Until a picture is there, the placeholder colour is painted, so showing, loading and
 * painting need not wait for each other.
 */
#include "workspace/ui/quenzar_feed_media/feed_media_views.h"

#include "workspace/core/service/async_step.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/media/network_pictures.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>

namespace velk::ui {

namespace {

// A tile's label over the length of a video, bottom right.
class FeedLengthBadge final : public QWidget {
public:
    FeedLengthBadge(QString text, QWidget* parent) : QWidget(parent), _text(std::move(text))
    {
        setObjectName(QStringLiteral("feed-media-length"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const QFontMetrics metrics(font());
        // Seven points of room on either side of the text. This uses the font at construction;
        // changeEvent measures again once the tile has set its own font, or the label could be
        // cut.
        setFixedSize(metrics.horizontalAdvance(_text) + 14, 22);
    }
    QString text() const { return _text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, qRound(255 * 0.62)));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        // Roboto's figures are tabular already, so the clock keeps its width.
        painter.setFont(font());
        painter.setPen(Qt::white);
        painter.drawText(QRectF(rect()), Qt::AlignCenter, _text);
    }

    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::FontChange) {
            setFixedSize(QFontMetrics(font()).horizontalAdvance(_text) + 14, 22);
        }
    }

private:
    QString _text;
};

// A button that paints nothing itself, since its children make up the whole look. They let the
// mouse through, so a press anywhere on the tile, the play mark included, reaches the button.
class FeedMediaTile final : public QAbstractButton {
public:
    FeedMediaTile(workspace::VelkStore& store, const workspace::FeedMedia& media, bool thumb, int index, int count,
                  QWidget* parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("feed-media-") + media.key);
        setAccessibleName(media.video() ? QStringLiteral("Video")
                                        : QStringLiteral("Photo %1 of %2").arg(index + 1).arg(count));
        setCursor(Qt::PointingHandCursor);
        _image = new FeedMediaImage(store, media, thumb, FeedFit::cover, this);
        _image->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (media.video()) {
            _mark = new FeedPlayMark(52, this);
            _mark->setAttribute(Qt::WA_TransparentForMouseEvents);
            // A video without a known length gets no badge, so _badge stays null and resizeEvent
            // has to test it.
            if (const QString length = media.length(); !length.isEmpty()) {
                _badge = new FeedLengthBadge(length, this);
                _badge->setFont(velkFont(themeOf(this), 12, 600));
            }
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {}

    void resizeEvent(QResizeEvent*) override
    {
        _image->setGeometry(rect());
        if (_mark) {
            _mark->move(rect().center() - QPoint(_mark->width() / 2, _mark->height() / 2));
        }
        if (_badge) {
            _badge->move(width() - 8 - _badge->width(), height() - 8 - _badge->height());
        }
    }

private:
    FeedMediaImage* _image = nullptr;
    FeedPlayMark* _mark = nullptr;
    FeedLengthBadge* _badge = nullptr;
};

} // namespace

// The scale is the larger of the two side ratios for cover and the smaller for contain. A 400 x
// 200 source in a 100 x 100 box has ratios 0.25 and 0.5: cover draws 200 x 100, 50 over on the
// left and right, while contain draws 100 x 50 with 25 free above and below.
QRectF feedFitted(const QSizeF& source, const QRectF& box, FeedFit fit)
{
    // A source without area would divide by zero below, so the whole box is returned.
    if (source.isEmpty()) {
        return box;
    }
    const qreal across = box.width() / source.width();
    const qreal down = box.height() / source.height();
    const QSizeF drawn = source * (fit == FeedFit::cover ? std::max(across, down) : std::min(across, down));
    return QRectF(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
}

QColor feedMediaPlaceholder(bool dark)
{
    return dark ? QColor(0x1B, 0x1F, 0x29) : QColor(0xE8, 0xEB, 0xF2);
}

// ---- FeedMediaImage ---------------------------------------------------------------

FeedMediaImage::FeedMediaImage(workspace::VelkStore& store, workspace::FeedMedia media, bool thumb, FeedFit fit,
                               QWidget* parent)
    : QWidget(parent), _store(&store), _pictures(&NetworkPictures::of(store)), _media(std::move(media)),
      _thumb(thumb), _fit(fit)
{
    setObjectName(QStringLiteral("feed-media-image"));
    // The loader is shared and reports other pictures too; the comparison keeps this widget from
    // repainting for them.
    connect(_pictures, &NetworkPictures::finished, this, [this](const QString& identity) {
        if (identity == this->identity()) {
            update();
        }
    });
}

// A photo that asks for a thumbnail but has none falls back to the full picture, and identity()
// follows that choice, so the two sizes never share an entry.
bool FeedMediaImage::usesThumbnail() const
{
    return _media.video() || (_thumb && _media.thumb);
}

QString FeedMediaImage::identity() const
{
    return usesThumbnail() ? _media.key + QStringLiteral(".t") : _media.key;
}

bool FeedMediaImage::showsPicture() const
{
    return _pictures && _pictures->picture(identity()).has_value();
}

void FeedMediaImage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A set _book also means "already connected". Leaving early on a repeated show keeps `changed`
    // from being connected twice.
    if (!_store || _book) {
        return;
    }
    _book = &workspace::FeedMediaBook::of(*_store);
    connect(_book, &workspace::FeedMediaBook::changed, this, &FeedMediaImage::_bookChanged);
    // The pass is requested without waiting for it. If _load finds no address yet, _bookChanged
    // runs it again when the book reports a change.
    if (!_book->ready()) {
        workspace::AsyncStep::start(_book->ensure());
    }
    _load();
}

// A hidden image stops following the book, so a renewed pass starts no load for it. Clearing _book
// lets the next showEvent connect and load afresh.
void FeedMediaImage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (_book) {
        disconnect(_book, nullptr, this, nullptr);
        _book = nullptr;
    }
}

void FeedMediaImage::_bookChanged()
{
    _load();
    update();
}

void FeedMediaImage::_load()
{
    // A video without a thumbnail has nothing to show but the placeholder.
    if (!_book || !_pictures || (_media.video() && !_media.thumb)) {
        return;
    }
    // Without an address nothing is requested, and the widget stays as it is until the book
    // changes.
    if (const std::optional<QUrl> address = _book->uri(_media, usesThumbnail())) {
        _pictures->load(identity(), *address);
    }
}

void FeedMediaImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF box(rect());
    // The same test as in _load: a video without a thumbnail goes straight to the placeholder.
    const std::optional<QImage> picture =
        _pictures && !(_media.video() && !_media.thumb) ? _pictures->picture(identity()) : std::nullopt;
    if (!picture || picture->isNull()) {
        painter.fillRect(box, feedMediaPlaceholder(themeOf(this).dark));
        return;
    }
    // A contained picture leaves the rest to what lies behind (the viewer's black).
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // With cover the drawn rectangle can be larger than the box, so the overhang is cut here.
    painter.setClipRect(box);
    painter.drawImage(feedFitted(picture->size(), box, _fit), *picture);
}

// ---- FeedPlayMark -----------------------------------------------------------------

FeedPlayMark::FeedPlayMark(int size, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("feed-play-mark"));
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void FeedPlayMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal size = width();
    // Half the 1.5 pen width is taken off each side, so the ring's stroke stays inside the widget.
    const QRectF circle = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    painter.setBrush(QColor(0, 0, 0, 128));
    painter.setPen(QPen(QColor(255, 255, 255, qRound(255 * 0.85)), 1.5));
    painter.drawEllipse(circle);
    const qreal glyph = 0.42 * size;
    // The glyph sits 6 % of the size right of centre. At size 64 it is 26.88 wide, and its left
    // edge is at 18.56 + 3.84 = 22.4.
    const QRectF box(QPointF((size - glyph) / 2 + 0.06 * size, (size - glyph) / 2), QSizeF(glyph, glyph));
    paintIcon(painter, box, icons::play, Qt::white, glyph);
}

// ---- FeedMediaGrid ----------------------------------------------------------------

double feedGridRatio(const QList<workspace::FeedMedia>& media)
{
    switch (std::min<qsizetype>(media.size(), FeedMediaGrid::maxTiles)) {
    case 0:
        return 1;
    case 1: {
        const workspace::FeedMedia& only = media.first();
        // Unknown dimensions give a square frame and avoid a division by zero.
        if (only.width < 1 || only.height < 1) {
            return 1;
        }
        // Very tall or wide photos are held to these limits, and the tile's cover fit crops the
        // rest: 1080 x 1920 gives 0.5625 and becomes 0.8, 1920 x 1080 keeps 1.78, and 3000 x 1000
        // becomes 1.91.
        return std::clamp(double(only.width) / double(only.height), 0.8, 1.91);
    }
    case 2:
    case 3:
        return 1.5;
    default:
        return 1.25;
    }
}

QList<QRectF> feedGridTiles(int count, const QSizeF& size)
{
    constexpr qreal gap = 3;
    const qreal w = size.width();
    const qreal h = size.height();
    switch (std::min(count, FeedMediaGrid::maxTiles)) {
    case 1:
        return {QRectF(0, 0, w, h)};
    case 2: {
        const qreal half = (w - gap) / 2;
        return {QRectF(0, 0, half, h), QRectF(half + gap, 0, half, h)};
    }
    case 3: {
        // The first at twice the width of the right column.
        const qreal column = (w - gap) / 3;
        // In a 480 x 320 frame, column is 159 and row 158.5: the first tile is 318 wide, and the
        // right column starts at 321 and ends exactly at 480.
        const qreal row = (h - gap) / 2;
        return {QRectF(0, 0, 2 * column, h), QRectF(2 * column + gap, 0, column, row),
                QRectF(2 * column + gap, row + gap, column, row)};
    }
    case 4: {
        const qreal half = (w - gap) / 2;
        const qreal row = (h - gap) / 2;
        return {QRectF(0, 0, half, row), QRectF(half + gap, 0, half, row), QRectF(0, row + gap, half, row),
                QRectF(half + gap, row + gap, half, row)};
    }
    // A count of zero or less has no tiles, and the grid's resizeEvent then places nothing.
    default:
        return {};
    }
}

FeedMediaGrid::FeedMediaGrid(workspace::VelkStore& store, QList<workspace::FeedMedia> media,
                             std::function<void(int)> open, QWidget* parent)
    : QWidget(parent), _media(media.mid(0, maxTiles)), _ratio(feedGridRatio(media))
{
    setObjectName(QStringLiteral("feed-media-grid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    const int count = int(_media.size());
    for (int i = 0; i < count; ++i) {
        // Two or more tiles ask for thumbnails; a lone photo is loaded in full. The index is also
        // valid in the caller's uncut list, because the grid keeps its first entries in order.
        auto* tile = new FeedMediaTile(store, _media[i], count >= 2, i, count, this);
        connect(tile, &QAbstractButton::clicked, this, [open, i] {
            if (open) {
                open(i);
            }
        });
        _tiles << tile;
    }
}

int FeedMediaGrid::heightForWidth(int width) const
{
    // An empty grid takes no height; otherwise a width of 480 at ratio 1.5 gives 320.
    return _tiles.isEmpty() ? 0 : qRound(width / _ratio);
}

QSize FeedMediaGrid::sizeHint() const
{
    return _tiles.isEmpty() ? QSize(0, 0) : QSize(480, heightForWidth(480));
}

void FeedMediaGrid::resizeEvent(QResizeEvent*)
{
    const QList<QRectF> tiles = feedGridTiles(int(_tiles.size()), QSizeF(size()));
    for (qsizetype i = 0; i < _tiles.size() && i < tiles.size(); ++i) {
        _tiles[i]->setGeometry(tiles[i].toRect());
    }
    // The frame's rounded corners cut every tile that reaches them.
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()), 12, 12);
    // The mask is in widget coordinates, so it must be rebuilt at every resize. It also takes the
    // cut corners out of mouse handling.
    setMask(QRegion(frame.toFillPolygon().toPolygon()));
}

} // namespace velk::ui

#include "moc_feed_media_views.cpp"
