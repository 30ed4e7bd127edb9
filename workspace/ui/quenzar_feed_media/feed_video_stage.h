#pragma once

// One feed video: downloaded through the chat's media cache, played in the
// program (Linux takes the desktop branch, where videos play here), with tap
// to pause, a seek bar, clocks and end detection. The video never loops.

#include "workspace/core/feed_media/feed_media_book.h"
#include "workspace/ui/components/media/video_player.h"
#include "workspace/ui/quenzar_feed_media/feed_media_views.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QSlider;

namespace velk::ui {

// True on this build: Linux takes the desktop branch, where videos play in
// the program (opening them outside is for platforms that cannot).
constexpr bool feedVideoPlaysHere() { return true; }

struct FeedVideoStageOptions {
    bool active = true;
    bool held = false;
    bool controls = false;
    FeedFit fit = FeedFit::cover;
    std::function<void(double)> onProgress;
    std::function<void()> onEnd;
    // Makes the player of the downloaded file; Qt Multimedia unless a test scripts one.
    VideoPlayerFactory makePlayer;
};

class FeedVideoStage final : public QWidget {
    Q_OBJECT
public:
    static inline const QString failureText = QStringLiteral("This video could not be played. Try again.");

    FeedVideoStage(workspace::VelkStore& store, workspace::FeedMedia media, FeedVideoStageOptions options,
                   QWidget* parent = nullptr);
    ~FeedVideoStage() override;

    void setActive(bool active);
    void setHeld(bool held);
    bool active() const { return _options.active; }

    VideoPlayer* player() const { return _player.get(); }
    QString failure() const { return _failure; }
    bool ended() const { return _ended; }
    bool pausedByMember() const { return _paused; }
    std::optional<double> downloadProgress() const { return _progress; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> _start();
    void _applyPlaying();
    void _playerChanged();
    void _tap();
    void _released();
    QCoro::Task<void> _seek(qint64 positionMs);
    void _rebuild();

    QPointer<workspace::VelkStore> _store;
    workspace::FeedMedia _media;
    FeedVideoStageOptions _options;
    std::unique_ptr<VideoPlayer> _player;
    std::optional<double> _progress;
    QString _failure;
    bool _paused = false;
    bool _ended = false;
    bool _starting = false;
    std::optional<qint64> _drag;

    FeedMediaImage* _poster = nullptr;
    QWidget* _arriving = nullptr;
    QAbstractButton* _toggle = nullptr;
    FeedPlayMark* _mark = nullptr;
    QLabel* _failureLabel = nullptr;
    QWidget* _controlsRow = nullptr;
    QLabel* _positionClock = nullptr;
    QSlider* _bar = nullptr;
    QLabel* _durationClock = nullptr;
};

} // namespace velk::ui
