#pragma once

// The full-screen pager over a post's media, opened from its grid: photos
// zoom up to five times (Ctrl and the wheel, drag to pan), a video plays only
// while its page is shown.

#include "workspace/core/feed_media/feed_media_book.h"
#include "workspace/ui/quenzar_feed_media/feed_video_stage.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;
class QVariantAnimation;

namespace velk::ui {

class FeedMediaViewer final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal maxZoom = 5;

    FeedMediaViewer(workspace::VelkStore& store, QList<workspace::FeedMedia> media, int index,
                    VideoPlayerFactory makePlayer = {}, QWidget* parent = nullptr);
    ~FeedMediaViewer() override;

    int at() const { return _at; }
    // Moves by `step` pages when the target lies within the list, in 200 ms.
    void _step(int step);

Q_SIGNALS:
    // Escape or the close button: the route that holds the viewer goes.
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _layoutPages(qreal offset);
    void _shown();

    QList<workspace::FeedMedia> _media;
    int _at;
    QWidget* _pages = nullptr;
    QList<QWidget*> _pageWidgets;
    QVariantAnimation* _slide = nullptr;
    qreal _offset = 0; // in pages
    QToolButton* _close = nullptr;
    QLabel* _counter = nullptr;
    QToolButton* _previous = nullptr;
    QToolButton* _next = nullptr;
};

// Pushes the viewer over the window in the workspace's viewer route.
void openFeedMedia(QWidget* context, workspace::VelkStore& store, QList<workspace::FeedMedia> media, int index);

} // namespace velk::ui
