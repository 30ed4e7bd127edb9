#pragma once

#include "workspace/core/platform/window_channel.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>

namespace velk::ui {

// The application library's client of the window channel. It learns whether the
// desktop program leaves the title bar to the application (`custom`) and whether
// the window is zoomed (`maximized`), and asks the program to move, minimise,
// zoom and hide the window.
//
// One per program, made by the entry with the library's end of the window
// channel (none when there is no desktop program) and handed to the views that
// draw the window's chrome.
class VelkWindow : public QObject {
    Q_OBJECT
public:
    explicit VelkWindow(platform::MethodChannel* channel, QObject* parent = nullptr);

    // The application draws the window's title bar. Starts false; once true it stays.
    bool custom() const { return _custom; }
    // The window is zoomed. Starts false; follows the program's reports.
    bool maximized() const { return _maximized; }

    // Installs the handler for the program's calls, asks "frame" and, only when the
    // custom frame is in use, "isMaximized". A missing or failing program leaves
    // both flags false and still completes normally. Runs once: a later call
    // completes at once. Callers that stop waiting do not stop it.
    QCoro::Task<void> start();
    bool hasStarted() const { return _started; }
    bool isStartFinished() const { return _startFinished; }

    // Window requests. Each is sent only while `custom` is true, without waiting;
    // the program's errors are dropped.
    void drag();
    void minimize();
    void toggleMaximize();
    void close();

Q_SIGNALS:
    void customChanged(bool custom);
    void maximizedChanged(bool maximized);
    // `start` has finished (whether or not a program answered).
    void startFinished();

private:
    platform::MethodReply handleCall(const platform::MethodCall& call);
    void setCustom(bool custom);
    void setMaximized(bool maximized);
    void _send(const QString& method);

    QPointer<platform::MethodChannel> _channel;
    bool _custom = false;
    bool _maximized = false;
    bool _started = false;
    bool _startFinished = false;
};

} // namespace velk::ui
