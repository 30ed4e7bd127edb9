#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace velk::host {

// The window operations that the window channel drives. The channel's rules (press
// memory, one move per press, the zoom report) are written against this, so they
// can be checked with a window that records what it was asked to do.
class WindowControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isZoomed() const = 0;
    // Hands the pointer to the window manager for a move; false when it refused.
    virtual bool startMove() = 0;
    virtual void minimize() = 0;
    // Zooms the window to the screen's work area, or restores its own frame.
    virtual void toggleZoom() = 0;
    // Hides without closing: the window and its content stay as they are.
    virtual void hideWindow() = 0;
};

// The controls of a real top-level widget. Lives as the widget's child, so it is
// gone together with the widget.
class WidgetWindowControl final : public WindowControl {
    Q_OBJECT
public:
    explicit WidgetWindowControl(QWidget* window);

    bool isZoomed() const override;
    bool startMove() override;
    void minimize() override;
    void toggleZoom() override;
    void hideWindow() override;

private:
    QWidget* _window;
};

} // namespace velk::host
