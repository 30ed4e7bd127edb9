/*
 * Stands in for the frame that a frameless window lacks. An application-wide event filter looks at
 * the mouse events of this window: those on the native window come first and may start an edge
 * resize, and the rest record left presses and releases in the channel host, so that a later
 * "drag" call knows whether it may move the window. Resizes and state changes go to the channel
 * host as zoom reports, and show, hide, focus and state changes are turned into one lifecycle
 * state. The resize cursor is an application-wide override, which the window must take back
 * itself.
 */
#include "host/host_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWindow>

namespace velk::host {

using platform::AppLifecycle;

HostWindow::HostWindow(platform::MethodChannel* channel, AppLifecycle* lifecycle, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), _lifecycle(lifecycle)
{
    setObjectName(QStringLiteral("velk-host-window"));
    setWindowTitle(QStringLiteral("Quenzar Velk"));
    setMinimumSize(minimumContentSize);

    const QScreen* screen = QGuiApplication::primaryScreen();
    // The widget is still hidden, so Qt holds the resize event back until it is shown. That
    // matters because resizeEvent() uses _channelHost, which is only created further down.
    resize(screen != nullptr ? initialSize(screen->availableGeometry().size()) : contentSize);
    if (screen != nullptr) {
        // Centred on the work area, not the full screen, so panels count. On a 1920 by 1080 work
        // area starting at the origin, the 1440 by 900 window lands at 240, 90.
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Both objects are children of the window and are deleted with it.
    _channelHost = new WindowChannelHost(new WidgetWindowControl(this), channel, this);

    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    // Ctrl+Q also has to work while another window of the program, such as a dialog, has the
    // focus.
    quit->setContext(Qt::ApplicationShortcut);
    connect(quit, &QShortcut::activated, this, &HostWindow::quitRequested);

    // Presses anywhere in the window count for "drag", whichever child takes them.
    qApp->installEventFilter(this);
}

HostWindow::~HostWindow()
{
    // The override cursor belongs to the application and would outlast a window destroyed while
    // the pointer is on its edge.
    setEdgeCursor({});
}

void HostWindow::setContent(QWidget* content)
{
    // The window owns its content: the former root is deleted before the new one goes in, and null
    // leaves the window empty. The guarded pointer reads null if the content was deleted
    // elsewhere, so it isn't deleted twice.
    if (_content) {
        delete _content;
    }
    _content = content;
    if (content != nullptr) {
        content->setParent(this);
        layout()->addWidget(content);
    }
}

void HostWindow::reopen()
{
    // show() alone would leave a minimised window minimised. Only that flag is cleared, so a
    // window that was maximised comes back maximised.
    if (isMinimized()) {
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    }
    show();
    raise();
    activateWindow();
}

// A work area of 1280 by 600 first bounds the size to 1280 by 600, then the minimum raises it to
// 1280 by 640.
QSize HostWindow::initialSize(QSize available)
{
    // A screen smaller than the design size gets a window that fits its work area;
    // the minimum size still wins over the screen.
    return contentSize.boundedTo(available).expandedTo(minimumContentSize);
}

// For a 1440 by 900 window the left band is x 0 to 5 and the right band x 1434 to 1439. The axes
// are tested separately, so a press at 3, 896 gives left and bottom together, a corner. Positions
// outside the window give no edge.
Qt::Edges HostWindow::resizeEdgesAt(QSize size, QPoint position)
{
    Qt::Edges edges;
    if (!QRect(QPoint(), size).contains(position)) {
        return edges;
    }
    if (position.x() < resizeMargin) {
        edges |= Qt::LeftEdge;
    } else if (position.x() >= size.width() - resizeMargin) {
        edges |= Qt::RightEdge;
    }
    if (position.y() < resizeMargin) {
        edges |= Qt::TopEdge;
    } else if (position.y() >= size.height() - resizeMargin) {
        edges |= Qt::BottomEdge;
    }
    return edges;
}

// The filter sees the events of every object in the program. Only the native window and widgets
// whose top-level window is this one count; a dialog is its own top-level window and is left out,
// even when it has this window as parent.
bool HostWindow::belongsHere(QObject* watched) const
{
    if (watched == nullptr) {
        return false;
    }
    if (watched->isWindowType()) {
        return watched == windowHandle();
    }
    if (!watched->isWidgetType()) {
        return false;
    }
    return static_cast<QWidget*>(watched)->window() == this;
}

bool HostWindow::eventFilter(QObject* watched, QEvent* event)
{
    // This runs for every event in the program, so other types leave at once. The casts to
    // QMouseEvent further down rely on this list: apart from Leave, each type let through is a
    // mouse event.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Leave:
        break;
    default:
        return false;
    }
    if (!belongsHere(watched)) {
        return false;
    }
    // Edge resizing works on the window's own events, before any child sees them.
    if (watched == windowHandle() && handleWindowMouse(event)) {
        // Swallowing the press keeps it from the children and from notePress(), so a resize can't
        // also become a drag.
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            _channelHost->notePress();
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            _channelHost->noteRelease();
        }
    }
    return false;
}

bool HostWindow::handleWindowMouse(QEvent* event)
{
    if (event->type() == QEvent::Leave) {
        setEdgeCursor({});
        return false;
    }
    // A maximised or full-screen window has no edges to pull, so it gets neither the resize cursor
    // nor a resize.
    const bool resizable = !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    auto* mouse = static_cast<QMouseEvent*>(event);
    const Qt::Edges edges = resizable ? resizeEdgesAt(size(), mouse->position().toPoint()) : Qt::Edges();
    // Only hovering changes the cursor. With a button held, as when selecting text towards the
    // edge, it stays as it is.
    if (event->type() == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
        setEdgeCursor(edges);
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && edges) {
        windowHandle()->startSystemResize(edges);
        return true;
    }
    return false;
}

// Keeps at most one override cursor of this window on Qt's stack: _cursorEdges is non-empty
// exactly while one is pushed. Returning early on equal edges and restoring before each change
// keep pushes and restores paired.
void HostWindow::setEdgeCursor(Qt::Edges edges)
{
    if (edges == _cursorEdges) {
        return;
    }
    if (_cursorEdges) {
        QGuiApplication::restoreOverrideCursor();
    }
    _cursorEdges = edges;
    if (!edges) {
        return;
    }
    Qt::CursorShape shape = Qt::SizeAllCursor;
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        // Top-left and bottom-right share the falling diagonal.
        const bool falling = (edges & Qt::LeftEdge) ? bool(edges & Qt::TopEdge) : bool(edges & Qt::BottomEdge);
        // Left with bottom is not falling and gets the rising diagonal; right with bottom is
        // falling, like left with top.
        shape = falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    } else if (horizontal) {
        shape = Qt::SizeHorCursor;
    } else {
        shape = Qt::SizeVerCursor;
    }
    QGuiApplication::setOverrideCursor(QCursor(shape));
}

void HostWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _channelHost->reportWindowState();
}

void HostWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        _channelHost->reportWindowState();
        updateLifecycle();
    } else if (event->type() == QEvent::ActivationChange) {
        updateLifecycle();
    }
}

void HostWindow::closeEvent(QCloseEvent* event)
{
    // A close from the window manager only hides the window. Closes the program
    // makes itself (quitting closes every window) go through.
    if (event->spontaneous()) {
        // Ignoring the event stops Qt from closing the widget. The hide() that follows reaches
        // hideEvent(), which moves the lifecycle to hidden.
        event->ignore();
        hide();
        return;
    }
    QWidget::closeEvent(event);
}

void HostWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateLifecycle();
}

void HostWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Passed explicitly because isVisible() can still be true here, for instance when the window
    // system hides a minimised window.
    updateLifecycle(true);
}

void HostWindow::updateLifecycle(bool hiding)
{
    // Detached is final: the hide and close events that come while the program quits must not
    // bring the lifecycle back.
    if (!_lifecycle || _lifecycle->state() == AppLifecycle::State::detached) {
        return;
    }
    AppLifecycle::State state = AppLifecycle::State::inactive;
    // Hidden is tested before focus, so a window that is going away never counts as resumed. A
    // visible window without focus stays inactive.
    if (hiding || !isVisible() || isMinimized()) {
        state = AppLifecycle::State::hidden;
    } else if (isActiveWindow()) {
        state = AppLifecycle::State::resumed;
    }
    if (state != _lifecycle->state()) {
        _lifecycle->setState(state);
    }
}

} // namespace velk::host

#include "moc_host_window.cpp"
