#include "workspace/ui/trader_social/trader_window.h"

#include "workspace/ui/components/overlays/action_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <QCoroSignal>

#include <algorithm>

namespace velk::ui {

namespace {

// Closes the dialog on a press in another window, and swallows that press so
// that it does not act on the window behind.
class OutsideClose final : public QObject {
public:
    explicit OutsideClose(QDialog* dialog) : QObject(dialog), _dialog(dialog) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress || !_dialog || !_dialog->isVisible())
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() == _dialog)
            return false;
        // A menu or dialog opened from inside the window is part of it.
        for (const QWidget* w = widget->window(); w; w = w->parentWidget()) {
            if (w == _dialog)
                return false;
        }
        _dialog->reject();
        return true;
    }

private:
    QPointer<QDialog> _dialog;
};

// The program's own window under `context`: a window opened from another
// dialog window still sizes and centres itself by the program's.
const QWidget* programWindow(const QWidget* context)
{
    const QWidget* window = context ? context->window() : nullptr;
    while (window && window->parentWidget())
        window = window->parentWidget()->window();
    return window;
}

} // namespace

QSize traderWindowRoom(const QWidget* context)
{
    if (const QWidget* window = programWindow(context); window && window->isVisible())
        return window->size();
    const QScreen* screen = context && context->screen() ? context->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size() : QSize(1440, 900);
}

QSize traderWindowSize(QSize room, QSize less, QSize smallest, QSize largest)
{
    return {std::clamp(room.width() - less.width(), smallest.width(), largest.width()),
            std::clamp(room.height() - less.height(), smallest.height(), largest.height())};
}

QCoro::Task<void> showTraderWindow(QDialog* dialog, bool closeOnOutside)
{
    QPointer<QDialog> guard(dialog);
    DialogAnswer relay(dialog);
    if (closeOnOutside)
        new OutsideClose(dialog);
    if (const QWidget* over = programWindow(dialog->parentWidget())) {
        const QRect area = over->geometry();
        dialog->move(area.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
    }
    // A window that a press outside closes leaves the window behind it live.
    dialog->setWindowModality(closeOnOutside ? Qt::NonModal : Qt::WindowModal);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    co_await qCoro(&relay, &DialogAnswer::answered);
    if (guard) {
        guard->hide();
        guard->deleteLater();
    }
}

} // namespace velk::ui
