#pragma once

#include "workspace/ui/chrome/velk_window.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace velk::ui {

class WindowTitleBar;

// The frame around the whole application. While the custom frame is in use it
// puts the 40 px title bar above its child; otherwise the child fills it alone.
// The child is never recreated when the arrangement switches, so it keeps its
// state (typed text, scroll positions, focus).
//
// The outermost frame is also the application's top overlay: screens that draw
// their own bar over the title bar (the desktop header, a full-window screen in
// its own theme) place it here, across the top edge, above everything else.
class WindowFrame : public QWidget {
    Q_OBJECT
public:
    WindowFrame(VelkWindow* window, QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    // Replaces the child; the old one is deleted.
    void setChild(QWidget* child);

    // The title bar while the custom frame is in use; null before it first was.
    WindowTitleBar* titleBar() const { return _titleBar; }

    // Places a bar over the top edge (full width, 40 px high), above the title bar
    // and every earlier bar. The frame keeps it there until it is deleted or taken
    // back with `removeTopBar`; it does not own it.
    void addTopBar(QWidget* bar);
    void removeTopBar(QWidget* bar);
    QList<QWidget*> topBars() const;

    // The outermost frame above `widget` (the widget itself included), or null.
    static WindowFrame* outermost(const QWidget* widget);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void rebuild();
    void placeTopBars();

    QPointer<VelkWindow> _window;
    QPointer<QWidget> _child;
    WindowTitleBar* _titleBar = nullptr;
    QList<QPointer<QWidget>> _topBars;
};

// Lets a full-window screen draw the title bar again, in its own theme: while
// the custom frame is in use, the bar that `bar` builds is laid over the top
// edge of the outermost `WindowFrame` (over the frame's own title bar). The bar
// is built with this override as its context and carries the theme around the
// override, not the application's. Without the custom frame only the child shows.
class WindowBarOverride : public QWidget {
    Q_OBJECT
public:
    // Builds the bar; `context` is the override, for the theme and the window.
    using BarBuilder = std::function<QWidget*(QWidget* context)>;

    WindowBarOverride(VelkWindow* window, BarBuilder bar, QWidget* child, QWidget* parent = nullptr);
    ~WindowBarOverride() override;

    QWidget* child() const { return _child; }
    // The bar while it is placed; null while the custom frame is not in use.
    QWidget* bar() const { return _bar; }

protected:
    bool event(QEvent* event) override;

private:
    void rebuild();
    void placeOwnBar();

    QPointer<VelkWindow> _window;
    BarBuilder _builder;
    QPointer<QWidget> _child;
    QPointer<QWidget> _bar;
    QPointer<WindowFrame> _frame;
};

} // namespace velk::ui
