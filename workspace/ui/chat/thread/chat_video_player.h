#pragma once

// A chat video played inside the program, over the dark barrier: it starts
// by itself, offers play and pause, a seek bar that moves the video only on
// release, jumps of 10 s, the clock and a close button, and falls back to
// opening the video outside when it cannot be played here. Closing it stops
// playback.

#include "workspace/ui/components/media/video_player.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QSlider;
class QToolButton;

namespace velk::ui {

// A white 22-px icon button for the dark media pages, with its key and tooltip.
QToolButton* chatOverlayButton(char32_t glyph, const QString& tip, const QString& key, QWidget* parent);

class ChatVideoPlayer final : public QWidget {
    Q_OBJECT
public:
    inline static const QString failedSentence = QStringLiteral("This video could not be played here.");
    static constexpr int widestPanel = 560;

    // `makePlayer` makes the player of the file (Qt Multimedia when none).
    ChatVideoPlayer(QString file, std::function<void()> onOpenOutside, VideoPlayerFactory makePlayer = {},
                    QWidget* parent = nullptr);
    ~ChatVideoPlayer() override;

    VideoPlayer* player() const { return _video.get(); }
    QString error() const { return _error; }
    // "m:ss", truncated to whole seconds.
    static QString clock(qint64 ms);
    bool ended() const;
    QCoro::Task<void> jump(int seconds);
    QCoro::Task<void> seek(double ms);
    void toggle();
    // The time text as shown.
    QString timeText() const;
    std::optional<double> dragPosition() const { return _drag; }

Q_SIGNALS:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QCoro::Task<void> open();
    void changed();
    void placeControls();
    QRectF videoRect() const;

    QString _file;
    std::function<void()> _onOpenOutside;
    std::unique_ptr<VideoPlayer> _video;
    QString _error;
    std::optional<double> _drag;
    QWidget* _panel = nullptr;
    QSlider* _seek = nullptr;
    QLabel* _time = nullptr;
    QToolButton* _back = nullptr;
    QToolButton* _play = nullptr;
    QToolButton* _forward = nullptr;
    QToolButton* _close = nullptr;
    QWidget* _spinner = nullptr;
    QWidget* _failure = nullptr;
};

} // namespace velk::ui
