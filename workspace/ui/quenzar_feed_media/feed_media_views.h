#pragma once

// The views of stored feed media. All of them read media through the store's
// FeedMediaBook: without a pass they show their placeholder and ask for one.

#include "workspace/core/feed_media/feed_media_book.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class NetworkPictures;

enum class FeedFit { cover, contain };

// Where a picture of `source` size lands in `box`: filling it (cover, cut to
// the box) or whole inside it (contain), centred.
QRectF feedFitted(const QSizeF& source, const QRectF& box, FeedFit fit);

// The placeholder behind every picture that has not arrived.
QColor feedMediaPlaceholder(bool dark);

// One photo, or the still thumbnail of a video. The picture is held under the
// media key (with ".t" for a thumbnail), so a renewed pass keeps it on screen.
class FeedMediaImage final : public QWidget {
    Q_OBJECT
public:
    FeedMediaImage(workspace::VelkStore& store, workspace::FeedMedia media, bool thumb, FeedFit fit,
                   QWidget* parent = nullptr);

    // The thumbnail serves a video always, a photo when one is wanted and held.
    bool usesThumbnail() const;
    // The loader's identity of the picture: the key, with ".t" for a thumbnail.
    QString identity() const;
    bool showsPicture() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _bookChanged();
    void _load();

    QPointer<workspace::VelkStore> _store;
    QPointer<workspace::FeedMediaBook> _book;
    QPointer<NetworkPictures> _pictures;
    workspace::FeedMedia _media;
    bool _thumb;
    FeedFit _fit;
};

// A round play mark: black at 50 % with a white ring and a white play glyph.
class FeedPlayMark final : public QWidget {
    Q_OBJECT
public:
    explicit FeedPlayMark(int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The grid's shape: width ÷ height of the frame for the media (at most four
// shown), and the tiles in a frame of `size` with 3-point gaps.
double feedGridRatio(const QList<workspace::FeedMedia>& media);
QList<QRectF> feedGridTiles(int count, const QSizeF& size);

// The photos or the video of a post as one to four tiles in a frame with
// rounded corners; a tile is one button named "Video" or "Photo i of n".
class FeedMediaGrid final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxTiles = 4;

    FeedMediaGrid(workspace::VelkStore& store, QList<workspace::FeedMedia> media, std::function<void(int)> open,
                  QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return !_tiles.isEmpty(); }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<workspace::FeedMedia> _media;
    QList<QAbstractButton*> _tiles;
    double _ratio;
};

} // namespace velk::ui
