#include "workspace/ui/view/popup_menu.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <QCoroSignal>

namespace velk::ui {

// Reports the menu's outcome once. A chosen action is triggered only after
// the menu has hidden, so a hide without a choice is settled one turn later.
class PopupMenuOutcome : public QObject {
    Q_OBJECT
public:
    explicit PopupMenuOutcome(QMenu* menu)
    {
        connect(menu, &QMenu::triggered, this, [this, menu](QAction* action) {
            finish(action->data().toString());
            menu->hide();
        });
        connect(menu, &QMenu::aboutToHide, this,
                [this] { QTimer::singleShot(0, this, [this] { finish(std::nullopt); }); });
        connect(menu, &QObject::destroyed, this, [this] { finish(std::nullopt); });
    }

    void finish(std::optional<QString> value)
    {
        if (_done) {
            return;
        }
        _done = true;
        Q_EMIT closed(std::move(value));
    }

Q_SIGNALS:
    void closed(std::optional<QString> value);

private:
    bool _done = false;
};

QMenu* buildPopupMenu(QWidget* context, const QList<PopupMenuItem>& items)
{
    auto* menu = new QMenu(context ? context->window() : nullptr);
    menu->setObjectName(QString::fromLatin1(popupMenuObjectName));
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: %1px; padding: 0px 24px 0px 16px; }")
                            .arg(popupMenuItemHeight));
    for (const PopupMenuItem& item : items) {
        if (item.divider) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.text);
        action->setData(item.value);
        action->setCheckable(item.checkable);
        action->setChecked(item.checkable && item.checked);
        action->setEnabled(item.enabled);
    }
    return menu;
}

QAction* popupMenuAction(QMenu* menu, const QString& value)
{
    if (!menu) {
        return nullptr;
    }
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator() && action->data().toString() == value) {
            return action;
        }
    }
    return nullptr;
}

QCoro::Task<std::optional<QString>> showPopupMenu(QWidget* context, QPoint globalPosition, QList<PopupMenuItem> items,
                                                  QString current)
{
    if (!context) {
        co_return std::nullopt;
    }
    QPointer<QMenu> menu = buildPopupMenu(context, items);
    PopupMenuOutcome outcome(menu);
    QAction* at = current.isEmpty() ? nullptr : popupMenuAction(menu, current);
    menu->popup(globalPosition, at);
    if (at && at->isEnabled()) {
        menu->setActiveAction(at);
    }
    const std::optional<std::optional<QString>> value = co_await qCoro(&outcome, &PopupMenuOutcome::closed);
    if (menu) {
        menu->hide();
        menu->deleteLater();
    }
    co_return value ? *value : std::nullopt;
}

} // namespace velk::ui

#include "popup_menu.moc"
