/*
 * Gives a plain widget the behaviour of a button through an event filter that the widget itself
 * owns. Mouse releases run the action and still travel on to the widget, while activation keys are
 * used up.
 */
#include "workspace/ui/components/support/press_activation.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace velk::ui {

namespace {

class PressActivationFilter final : public QObject {
public:
    PressActivationFilter(QWidget* target, std::function<void()> action)
        : QObject(target), _target(target), _action(std::move(action))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // An empty std::function would throw when called, so it makes the filter do nothing.
        if (watched != _target || !_action)
            return false;
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Only the release is looked at; its position is in the target's own coordinates, as
            // rect() is.
            if (mouse->button() == Qt::LeftButton && _target->rect().contains(mouse->position().toPoint()))
                _action();
            return false;
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
                _action();
                // Stops the key here, so neither the widget nor its parents act on it too.
                return true;
            }
        }
        return false;
    }

private:
    QWidget* _target;
    std::function<void()> _action;
};

} // namespace

void activateOnPress(QWidget* target, std::function<void()> action)
{
    // Each call adds another filter, so calling twice for one target runs both actions.
    target->installEventFilter(new PressActivationFilter(target, std::move(action)));
}

} // namespace velk::ui
