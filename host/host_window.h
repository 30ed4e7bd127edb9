#pragma once

#include "host/window_channel_host.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/platform/window_channel.h"

#include <QPointer>
#include <QSize>
#include <QWidget>

namespace velk::host {

// The desktop program's one window. It has no system title bar: the application
// library draws its own and drives the window through the window channel, whose
// host side this window answers. Content 1440 by 900 (or the screen's work area
// when that is smaller), never smaller than 900 by 640, centred.
//
// Closing the window only hides it; the program keeps running until it is quit.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize contentSize{1440, 900};
    static constexpr QSize minimumContentSize{900, 640};
    // Width of the band along the edges where a press resizes the window.
    static constexpr int resizeMargin = 6;

    // `channel` is the host's end of the window channel; `lifecycle`, when given,
    // is kept up to date with the window's visibility and focus.
    HostWindow(platform::MethodChannel* channel, platform::AppLifecycle* lifecycle, QWidget* parent = nullptr);
    ~HostWindow() override;

    // Places the application library's root view as the window's only content.
    void setContent(QWidget* content);
    QWidget* content() const { return _content; }

    WindowChannelHost* channelHost() const { return _channelHost; }

    // Brings the window back after it was hidden or minimised, in front and
    // focused; its content and size stay as they were.
    void reopen();

    // The first size on a screen whose work area is `available`: the design size,
    // shrunk to fit the work area, but never below the minimum.
    static QSize initialSize(QSize available);

    // The edges of a window of `size` that a press at `position` (in window
    // coordinates) would resize; none inside the band's inner side.
    static Qt::Edges resizeEdgesAt(QSize size, QPoint position);

Q_SIGNALS:
    // The member asked to end the program (Ctrl+Q).
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool belongsHere(QObject* watched) const;
    bool handleWindowMouse(QEvent* event);
    void setEdgeCursor(Qt::Edges edges);
    void updateLifecycle(bool hiding = false);

    WindowChannelHost* _channelHost;
    QPointer<platform::AppLifecycle> _lifecycle;
    QPointer<QWidget> _content;
    Qt::Edges _cursorEdges;
};

} // namespace velk::host
