#include "workspace/ui/view/popup_menu.h"

#include "workspace/ui/theme/theme.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidgetAction>

#include <QCoroSignal>

#include <cmath>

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

// An item with a description: its text over the description, drawn by the
// item itself since a menu draws one line per item. It lights up as the
// menu's active item does, for the pointer and the arrow keys alike, and a
// click chooses it as a click on a plain item does.
class PopupMenuTwoLineItem final : public QWidget {
public:
    PopupMenuTwoLineItem(QMenu* menu, QWidgetAction* action, QString text, QString description)
        : QWidget(menu), _menu(menu), _action(action), _text(std::move(text)), _description(std::move(description))
    {
        setMouseTracking(true);
        setMinimumHeight(popupMenuItemHeight);
        connect(menu, &QMenu::hovered, this, qOverload<>(&QWidget::update));
    }

    QSize sizeHint() const override
    {
        // The menu's style sheet sets the font when the item is polished, which
        // may come after the menu first asks for its size.
        ensurePolished();
        // Whole pixels rounded up: a width rounded to the nearest pixel can be
        // a fraction short of what eliding measures, and cut the text.
        const qreal width = std::max(QFontMetricsF(nameFont()).horizontalAdvance(_text),
                                     QFontMetricsF(lineFont()).horizontalAdvance(_description));
        return {int(std::ceil(width)) + 40, popupMenuItemHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const bool active = _menu && _menu->activeAction() == _action;
        const QPalette& colours = palette();
        if (active) {
            QColor hover = colours.color(QPalette::Highlight);
            hover.setAlphaF(0.12);
            painter.fillRect(rect(), hover);
        }
        const QFont name = nameFont();
        const QFont line = lineFont();
        const QRect box = rect().adjusted(16, 0, -24, 0);
        const int nameHeight = QFontMetrics(name).height();
        const int lineHeight = QFontMetrics(line).height();
        const int top = (height() - nameHeight - lineHeight) / 2;
        painter.setFont(name);
        painter.setPen(colours.color(QPalette::WindowText));
        painter.drawText(QRect(box.left(), top, box.width(), nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(name).elidedText(_text, Qt::ElideRight, box.width()));
        painter.setFont(line);
        painter.setPen(colours.color(QPalette::PlaceholderText));
        painter.drawText(QRect(box.left(), top + nameHeight, box.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(line).elidedText(_description, Qt::ElideRight, box.width()));
    }
    void enterEvent(QEnterEvent*) override
    {
        if (_menu) {
            _menu->setActiveAction(_action);
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _action->isEnabled()) {
            _action->trigger();
        }
    }

private:
    // The text in 13 px at weight 600, the description in 11 px.
    QFont nameFont() const
    {
        QFont name = font();
        name.setPixelSize(13);
        name.setWeight(QFont::DemiBold);
        return name;
    }
    QFont lineFont() const
    {
        QFont line = font();
        line.setPixelSize(11);
        return line;
    }

    QPointer<QMenu> _menu;
    QWidgetAction* _action;
    QString _text;
    QString _description;
};

QMenu* buildPopupMenu(QWidget* context, const QList<PopupMenuItem>& items)
{
    auto* menu = new QMenu(context ? context->window() : nullptr);
    menu->setObjectName(QString::fromLatin1(popupMenuObjectName));
    // A menu is a window of its own: it takes the theme of the place it opens
    // from, which may be a themed part of a lighter window.
    if (context)
        applyVelkTheme(menu, themeOf(context));
    menu->setStyleSheet(menu->styleSheet()
                        + QStringLiteral("QMenu::item { min-height: %1px; padding: 0px 24px 0px 16px; }")
                              .arg(popupMenuItemHeight));
    for (const PopupMenuItem& item : items) {
        if (item.divider) {
            menu->addSeparator();
            continue;
        }
        QAction* action = nullptr;
        if (item.description.isEmpty()) {
            action = menu->addAction(item.text);
        } else {
            auto* twoLine = new QWidgetAction(menu);
            twoLine->setText(item.text);
            twoLine->setDefaultWidget(new PopupMenuTwoLineItem(menu, twoLine, item.text, item.description));
            menu->addAction(twoLine);
            action = twoLine;
        }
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
    QMenu* menu = buildPopupMenu(context, items);
    QAction* at = current.isEmpty() ? nullptr : popupMenuAction(menu, current);
    co_return co_await awaitPopupMenu(menu, globalPosition, at);
}

QCoro::Task<std::optional<QString>> awaitPopupMenu(QMenu* built, QPoint globalPosition, QAction* at)
{
    QPointer<QMenu> menu = built;
    if (!menu) {
        co_return std::nullopt;
    }
    PopupMenuOutcome outcome(menu);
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
