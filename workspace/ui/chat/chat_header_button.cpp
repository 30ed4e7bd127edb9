#include "workspace/ui/chat/chat_header_button.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/ui/chat/chat_components.h"
#include "workspace/ui/chat/chat_scope.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QEvent>
#include <QToolButton>
#include <QtMath>

namespace velk::ui {

namespace {
// The button's box around the icon, as the header's other buttons.
constexpr int headerButtonSide = 32;
} // namespace

ChatHeaderButton::ChatHeaderButton(std::function<void()> onPressed, qreal size, QWidget* parent, QWidget* place)
    : QWidget(parent), _place(place), _onPressed(std::move(onPressed)), _size(size)
{
    setObjectName(QStringLiteral("chat-header-button"));
    if (place && place != this)
        place->installEventFilter(this);
    showFor(nullptr);
    follow();
}

bool ChatHeaderButton::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        follow();
    return handled;
}

bool ChatHeaderButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _place && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        follow();
    return QWidget::eventFilter(watched, event);
}

void ChatHeaderButton::follow()
{
    chat::ChatController* controller = ChatScope::read(_place ? static_cast<QObject*>(_place.data()) : this);
    if (controller == _followed)
        return;
    disconnect(_following);
    _followed = controller;
    if (controller)
        _following = connect(controller, &chat::ChatController::changed, this, [this] { showFor(_followed); });
    showFor(controller);
}

QString ChatHeaderButton::tooltipFor(qint64 unread)
{
    return unread < 1 ? QStringLiteral("Chats") : QString::number(unread) + QStringLiteral(" unread in Chats");
}

void ChatHeaderButton::showFor(const chat::ChatController* controller)
{
    if (_badge)
        delete _badge.data();
    if (!controller || !controller->enabled()) {
        if (_button)
            delete _button.data();
        setFixedSize(0, 0);
        return;
    }
    if (!_button) {
        _button = new QToolButton(this);
        _button->setObjectName(QStringLiteral("chat-open"));
        _button->setAutoRaise(true);
        _button->setFixedSize(headerButtonSide, headerButtonSide);
        _button->setCursor(Qt::PointingHandCursor);
        _button->setFocusPolicy(Qt::NoFocus);
        connect(_button, &QToolButton::clicked, this, [this] {
            if (_onPressed)
                _onPressed();
        });
    }
    const int side = qCeil(_size);
    _button->setIcon(glyphIcon(icons::messageCircle, themeOf(this).ink()));
    _button->setIconSize(QSize(side, side));
    const qint64 unread = controller->unread();
    _button->setToolTip(tooltipFor(unread));
    _button->setAccessibleName(tooltipFor(unread));
    _button->show();
    setFixedSize(headerButtonSide, headerButtonSide);
    if (unread > 0) {
        _badge = new ChatCount(unread, this);
        // On the icon's top-right corner, kept inside the box.
        const int right = std::min(headerButtonSide, (headerButtonSide + side) / 2 + _badge->width() / 2);
        _badge->move(right - _badge->width(), 0);
        _badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        _badge->show();
        _badge->raise();
    }
}

} // namespace velk::ui

#include "moc_chat_header_button.cpp"
