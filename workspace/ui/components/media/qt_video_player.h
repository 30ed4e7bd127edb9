#pragma once

// The program's video player over Qt Multimedia: QMediaPlayer reads the
// address itself (no session cookie, no disk cache) and hands decoded frames
// to a video sink, which this player keeps as pictures for its screen.

#include "workspace/ui/components/media/video_player.h"

#include <memory>

class QAudioOutput;
class QMediaPlayer;
class QVideoSink;

namespace velk::ui {

class QtVideoPlayer final : public VideoPlayer {
    Q_OBJECT
public:
    // Time allowed for a seek to report its new position.
    static constexpr int seekLimitMs = 5'000;

    explicit QtVideoPlayer(const QUrl& url, QObject* parent = nullptr);
    ~QtVideoPlayer() override;

    static VideoPlayerFactory factory();

    QCoro::Task<void> prepare() override;
    QCoro::Task<void> seekTo(qint64 ms) override;
    void play() override;
    void pause() override;

    bool prepared() const override { return _prepared; }
    bool playing() const override;
    bool buffering() const override;
    bool completed() const override;
    bool failed() const override;
    qint64 durationMs() const override;
    qint64 positionMs() const override;
    QList<Range> buffered() const override;
    QSize frameSize() const override;
    QImage frame() const override { return _frame; }

Q_SIGNALS:
    // The media status moved, or the player reported an error.
    void settled();

private:
    QUrl _url;
    QMediaPlayer* _player;
    QVideoSink* _sink;
    QAudioOutput* _audio;
    QImage _frame;
    bool _prepared = false;
};

} // namespace velk::ui
