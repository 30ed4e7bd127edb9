#pragma once

// A player of one video stream, as the screens that play videos drive it:
// prepared once, then played, paused and seeked, announcing every change of
// its state. The program plays through Qt Multimedia (QtVideoPlayer); tests
// drive a scripted player through the same interface.

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <stdexcept>

namespace velk::ui {

// The stream cannot be opened, seeked or started.
class VideoPlayerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class VideoPlayer : public QObject {
    Q_OBJECT
public:
    struct Range {
        qint64 startMs = 0;
        qint64 endMs = 0;
    };

    using QObject::QObject;

    // Opens the stream; fails with VideoPlayerError when it cannot be played.
    virtual QCoro::Task<void> prepare() = 0;
    // Completes once the position has moved there; fails with VideoPlayerError.
    virtual QCoro::Task<void> seekTo(qint64 ms) = 0;
    // Starting may fail with VideoPlayerError.
    virtual void play() = 0;
    virtual void pause() = 0;

    virtual bool prepared() const = 0;
    virtual bool playing() const = 0;
    virtual bool buffering() const = 0;
    // The stream played to its end.
    virtual bool completed() const = 0;
    // The stream broke after it was prepared.
    virtual bool failed() const = 0;
    virtual qint64 durationMs() const = 0;
    virtual qint64 positionMs() const = 0;
    virtual QList<Range> buffered() const = 0;
    // The frame size; empty while unknown.
    virtual QSize frameSize() const = 0;
    // The frame to show now; null before the first one.
    virtual QImage frame() const = 0;

Q_SIGNALS:
    // Anything but the picture changed.
    void changed();
    // A new frame is ready.
    void frameChanged();
};

// Makes the player of one stream address. The address may carry a pass:
// players never log it and never read it with the session cookie.
using VideoPlayerFactory = std::function<std::unique_ptr<VideoPlayer>(const QUrl& url)>;

} // namespace velk::ui
