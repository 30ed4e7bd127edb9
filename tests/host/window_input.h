#pragma once

// Pointer, wheel and key input delivered to a widget's window as the
// platform delivers a person's, so that a widget that ignores the real
// pointer (a wrong place, a cover over it) fails as it would for them.

#include <QCoreApplication>
#include <QPoint>
#include <QString>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest>

namespace velk::testing {

// Whether a click at the middle of `target` reaches it: it is laid out
// where it shows, and nothing that takes the pointer lies over it. A list
// made anew (after a theme change, a navigation) can hold a row that is
// about to go, or one not yet placed; a click aimed at either lands elsewhere.
inline bool pointerReaches(QWidget* target)
{
    if (!target || !target->isVisible()) {
        return false;
    }
    QWidget* top = target->window();
    QWidget* under = top->childAt(target->mapTo(top, target->rect().center()));
    return under && (under == target || target->isAncestorOf(under));
}

// The child of that name that shows, before one that a rebuild has left
// hidden until it is deleted.
template <typename T>
T* shownChild(QWidget* parent, const QString& name)
{
    const QList<T*> found = parent->findChildren<T*>(name);
    for (T* child : found) {
        if (child->isVisible()) {
            return child;
        }
    }
    return found.isEmpty() ? nullptr : found.first();
}

// A click at the middle of `target`, delivered to its window.
inline void clickThroughWindow(QWidget* target)
{
    QWidget* top = target->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, target->mapTo(top, target->rect().center()));
}

// A wheel step at `at` inside `target`, delivered as the toolkit delivers a
// real one: to the deepest widget under the pointer, then up its parents
// until one takes it. (QTest has no wheel for a window, and a wheel event
// sent to the window by hand is not spontaneous, so Qt would stop it at the
// first widget that ignores it.)
inline void wheelThroughWindow(QWidget* target, QPoint at, int delta)
{
    QWidget* top = target->window();
    const QPoint inTop = target->mapTo(top, at);
    QWidget* under = top->childAt(inTop);
    for (QWidget* widget = under ? under : top; widget; widget = widget->parentWidget()) {
        QWheelEvent wheel(widget->mapFrom(top, inTop), top->mapToGlobal(inTop), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        wheel.ignore();
        QCoreApplication::sendEvent(widget, &wheel);
        if (wheel.isAccepted() || widget == top) {
            return;
        }
    }
}

// Types `text` key by key into whatever has the focus in `window`.
inline void typeThroughWindow(QWidget* window, const QString& text)
{
    QWindow* handle = window->window()->windowHandle();
    for (const QChar letter : text) {
        if (handle) {
            QTest::keyClick(handle, letter.toLatin1());
        } else {
            // A window the platform was never asked for takes its keys through its focus.
            QTest::keyClick(window->window()->focusWidget(), letter.toLatin1());
        }
    }
}

} // namespace velk::testing
