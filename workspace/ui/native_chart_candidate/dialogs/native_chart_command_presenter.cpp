/*
 * Turns a chart command's question into a panel, dialog or menu over one window and hands the
 * answer back through a coroutine. The methods share only a weak pointer to that window, tested
 * before anything opens, and no member is read after a wait. The time jump, zone picker and
 * drawing sheet go straight to their own helpers, while the removal question, the object list and
 * the menu are put together here. In those three, anything but a clear choice ends as none or
 * false.
 */
#include "workspace/ui/native_chart_candidate/dialogs/native_chart_command_presenter.h"

#include "workspace/ui/chart_panels/native_chart_time_jump.h"
#include "workspace/ui/chart_panels/native_chart_timezone_picker.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/native_chart_candidate/dialogs/native_chart_objects_list.h"

#include <QCoroFuture>
#include <QFuture>
#include <QMenu>
#include <QPromise>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace velk::ui {

NativeChartCommandPanelPresenter::NativeChartCommandPanelPresenter(QWidget* context)
    : _context(context)
{
}

QCoro::Task<std::optional<double>> NativeChartCommandPanelPresenter::pickChartTime(workspace::NativeChartTimeZone zone,
                                                                                   qint64 initialMicros)
{
    if (!_context) {
        co_return std::nullopt;
    }
    co_return co_await showNativeChartTimeJump(_context, std::move(zone), initialMicros);
}

QCoro::Task<std::optional<QString>> NativeChartCommandPanelPresenter::pickTimezone(QString setting)
{
    if (!_context) {
        co_return std::nullopt;
    }
    co_return co_await showNativeChartTimezonePicker(_context, std::move(setting));
}

QCoro::Task<bool> NativeChartCommandPanelPresenter::confirmRemoveDrawings()
{
    if (!_context) {
        co_return false;
    }
    // The shared confirmation's dialog and object names, so the program's
    // questions look and answer alike.
    auto* dialog = new ActionDialog(_context, QStringLiteral("Remove drawings?"));
    dialog->setObjectName(QStringLiteral("confirm-action-dialog"));
    dialog->addText(QStringLiteral("Remove user drawings from this chart. You can undo this change."),
                    QStringLiteral("confirm-action-message"));
    dialog->addAction(QStringLiteral("Cancel"), QStringLiteral("confirm-action-cancel"), 0);
    QPushButton* remove = dialog->addAction(QStringLiteral("Remove drawings"), QStringLiteral("confirm-action-confirm"), 1, true);
    // Enter alone never removes every drawing.
    remove->setDefault(false);
    QCoro::Task<int> shown = awaitActionDialog(dialog);
    const int answer = co_await std::move(shown);
    // Only the code given to the remove button, 1, counts as consent; Cancel's 0 or another result
    // answers false.
    co_return answer == 1;
}

QCoro::Task<std::optional<QString>> NativeChartCommandPanelPresenter::showObjects(NativeChartObjectsInputs inputs)
{
    if (!_context) {
        co_return std::nullopt;
    }
    // The builder and the list hold copies of the callbacks and call them for as long as the panel
    // is open, so whatever the callbacks capture must last that long.
    VelkPanelBuilder builder = [inputs](VelkPanel& panel) -> QWidget* {
        auto* list = new NativeChartObjectsList(inputs, &panel);
        // The tap and the timer below reach the panel through a weak pointer, so either one does
        // nothing once the panel is gone.
        QPointer<VelkPanel> opened(&panel);
        QObject::connect(list, &NativeChartObjectsList::chosen, &panel, [opened](const QString& id) {
            if (opened) {
                opened->closeWith(QVariant(id));
            }
        });
        // Seven tenths of the window's height, anchored to its bottom, once
        // the panel has been placed.
        QTimer::singleShot(0, &panel, [opened] {
            QWidget* window = opened ? opened->parentWidget() : nullptr;
            if (!opened || !window) {
                return;
            }
            // In a window of 1000 by 800 with a panel 400 wide, the size becomes 400 by 560 and
            // the top left corner (300, 240) inside the window, which puts the bottom edge at 800.
            const QSize size(opened->width(), window->height() * 7 / 10);
            opened->setFixedSize(size);
            opened->move(window->mapToGlobal(QPoint((window->width() - size.width()) / 2,
                                                    window->height() - size.height())));
        });
        return list;
    };
    const std::optional<QVariant> value = co_await showVelkPanel(_context, std::move(builder));
    // No value, or one that cannot become a string, answers none; a tapped row's id comes back as
    // the string given to closeWith.
    if (!value || !value->canConvert<QString>()) {
        co_return std::nullopt;
    }
    co_return value->toString();
}

QCoro::Task<std::optional<QString>>
NativeChartCommandPanelPresenter::showDrawingSheet(NativeMobileDrawingSheetInputs inputs)
{
    if (!_context) {
        co_return std::nullopt;
    }
    co_return co_await showNativeMobileDrawingSheet(_context, std::move(inputs));
}

QCoro::Task<std::optional<QString>> NativeChartCommandPanelPresenter::chooseFromMenu(QPoint globalPosition,
                                                                                    QList<NativeChartMenuItem> items)
{
    if (!_context) {
        co_return std::nullopt;
    }
    auto* menu = new QMenu(_context);
    menu->setObjectName(QStringLiteral("native-chart-menu"));
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 24px 0 28px; }"));
    for (const NativeChartMenuItem& item : items) {
        if (item.divider) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.text);
        // The value travels with the action and becomes the answer. An empty value is still a
        // choice and differs from none.
        action->setData(item.value);
        action->setCheckable(item.checkable);
        action->setChecked(item.checked);
    }
    // Shared by the signal handlers and their timers, so it lives until the last of them is gone,
    // even after the menu is deleted.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> answer = promise->future();
    auto finish = [promise](std::optional<QString> value) {
        // The first answer wins. After a choice, hiding and destroying the menu still queue an
        // empty answer, which is dropped here.
        if (promise->future().isFinished()) {
            return;
        }
        promise->addResult(std::move(value));
        promise->finish();
    };
    QObject::connect(menu, &QMenu::triggered, menu,
                     [finish](QAction* action) { finish(action->data().toString()); });
    // A chosen action is triggered after the menu hides, so a dismissal is
    // only known one turn later.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [finish, menu] {
        // Has no receiver object on purpose: the empty answer must arrive even if the menu is
        // deleted first.
        QTimer::singleShot(0, [finish] { finish(std::nullopt); });
        menu->deleteLater();
    });
    // Covers a menu destroyed along with its parent window, so that the waiting command still gets
    // its empty answer.
    QObject::connect(menu, &QObject::destroyed, [finish] { QTimer::singleShot(0, [finish] { finish(std::nullopt); }); });
    // Returns at once, unlike exec, so the handlers are connected before it and the coroutine
    // waits on the future alone.
    menu->popup(globalPosition);
    co_return co_await answer;
}

} // namespace velk::ui
