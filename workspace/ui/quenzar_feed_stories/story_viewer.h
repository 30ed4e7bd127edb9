#pragma once

// The full-screen player of the feed's stories: every story of every group of
// the book, one after another, from the tapped group's first unseen story. A
// still story stands 6 s, a video as long as it runs. Taps, keys and the step
// buttons move between stories, holding pauses, and the actions like,
// message the author, open the profile, report or delete a story and show
// who watched the member's own ones. Menus and dialogs never run a nested
// event loop: they are awaited, so tests answer them.

#include "workspace/core/feed_stories/feed_story_book.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/components/media/video_player.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

class QLabel;
class QVariantAnimation;

namespace velk::platform {
class Timer;
class TimerFactory;
} // namespace velk::platform

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class _StoryStep;
class FeedStoryPage;

// Opens a member's profile (an empty id for the member's own) and completes
// when it has closed.
using FeedStoryProfileOpener = std::function<QCoro::Task<void>(QWidget* context, QString memberId)>;
// Opens a conversation with the member.
using FeedStoryMessenger = std::function<void(QWidget* context, QString memberId)>;

// Times a still story: 0 to 1 over 6 s, on the given timers.
class FeedStoryStill final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 lengthMs = 6000;
    static constexpr qint64 tickMs = 40;

    explicit FeedStoryStill(platform::TimerFactory& timers, QObject* parent = nullptr);
    ~FeedStoryStill() override;

    double value() const { return double(_elapsed) / lengthMs; }
    bool running() const;
    void forward();
    void stop();
    void reset();

Q_SIGNALS:
    void ticked(double value);
    void completed();

private:
    std::unique_ptr<platform::Timer> _timer;
    qint64 _elapsed = 0;
};

class FeedStoryViewer final : public QWidget {
    Q_OBJECT
public:
    using Pair = std::pair<workspace::FeedStoryGroupRef, workspace::FeedStoryRef>;

    static constexpr int wideFrom = 620;
    static constexpr int stepMs = 260;
    static constexpr qint64 noticeMs = 3000;
    static constexpr qint64 holdAfterMs = 500;

    FeedStoryViewer(workspace::VelkStore& store, workspace::FeedStoryBook& stories, workspace::FeedStoryGroupRef group,
                    FeedStoryProfileOpener onProfile, FeedStoryMessenger onMessage, VideoPlayerFactory makePlayer = {},
                    QWidget* parent = nullptr);
    ~FeedStoryViewer() override;

    const QList<Pair>& all() const { return _all; }
    int at() const { return _at; }
    // The story on screen; none past the end.
    const Pair* now() const;
    double progress() const { return _progress; }
    bool held() const { return _held; }
    bool over() const { return _over; }
    QString notice() const { return _notice; }
    FeedStoryStill& still() { return *_still; }
    // The card the pages sit in (the whole area in the narrow layout).
    QWidget* card() const { return _card; }
    // The page of the story on screen.
    QWidget* currentPage() const;
    bool closing() const { return _closing; }

    void next() { _go(_at + 1); }
    void previous() { _go(_at - 1); }
    void setHeld(bool held);
    void tapAt(qreal x, qreal width);
    // Closes the viewer: the route that holds it goes.
    void close();

    // The page actions.
    QCoro::Task<void> openMore();
    QCoro::Task<void> openViewers();
    QCoro::Task<void> openProfile();
    void message();
    void like();
    // A video page on screen reports how far it has played.
    void videoProgress(double value);

Q_SIGNALS:
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    FeedStoryPage* _page() const;
    void _go(int index);
    void _shown();
    void _run();
    void _setOver(bool over);
    void _setProgress(double value);
    QCoro::Task<void> _report(workspace::FeedStoryRef story);
    QCoro::Task<void> _remove(workspace::FeedStoryRef story, bool asOwner);
    void _gone(const workspace::FeedStoryRef& story);
    void _say(const QString& text);
    void _layout();
    void _placePages(qreal offset);
    void _syncPages();
    void _refreshActions();
    void _refreshSteps();

    QPointer<workspace::VelkStore> _store;
    QPointer<workspace::FeedStoryBook> _stories;
    FeedStoryProfileOpener _onProfile;
    FeedStoryMessenger _onMessage;
    VideoPlayerFactory _makePlayer;
    QList<Pair> _all;
    int _at = 0;
    double _progress = 0;
    bool _held = false;
    bool _over = false;
    bool _closing = false;
    bool _started = false;
    QString _notice;
    std::unique_ptr<platform::Timer> _noticeTimer;
    std::unique_ptr<FeedStoryStill> _still;

    QWidget* _card = nullptr;
    QWidget* _pages = nullptr;
    // The built pages by story: the one on screen and its neighbours.
    QHash<const workspace::FeedStory*, FeedStoryPage*> _built;
    QVariantAnimation* _slide = nullptr;
    qreal _offset = 0;
    QWidget* _steps = nullptr;
    _StoryStep* _up = nullptr;
    _StoryStep* _down = nullptr;
    QLabel* _noticeLabel = nullptr;
};

// Pushes the viewer over the window and completes when it has closed.
QCoro::Task<void> openFeedStories(QWidget* context, workspace::VelkStore& store, workspace::FeedStoryBook& stories,
                                  FeedStoryProfileOpener onProfile, FeedStoryMessenger onMessage,
                                  workspace::FeedStoryGroupRef group);

// The "Watched by" dialog of one of the member's own stories.
class _StoryViewers final : public QWidget {
    Q_OBJECT
public:
    _StoryViewers(workspace::VelkStore& store, workspace::FeedStoryRef story, QWidget* parent = nullptr);

    const models::JsonList& viewers() const { return _viewers; }
    QString cursor() const { return _cursor; }
    QString error() const { return _error; }
    bool loading() const { return _loading; }
    QCoro::Task<void> load();

private:
    void _rebuild();

    QPointer<workspace::VelkStore> _store;
    workspace::FeedStoryRef _story;
    models::JsonList _viewers;
    QString _cursor;
    QString _error;
    bool _loading = true;
    QWidget* _content = nullptr;
};

// Opens the "Watched by" dialog over `context` and completes when it closed.
QCoro::Task<void> showFeedStoryViewers(QWidget* context, workspace::VelkStore& store, workspace::FeedStoryRef story);

} // namespace velk::ui
