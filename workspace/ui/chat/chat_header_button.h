#pragma once

// The chat button of the desktop workspace header: a chat icon with the
// unread badge, absent (a zero-size box) while no enabled chat lies above it.

#include "workspace/core/chat/chat_controller.h"
#include "workspace/ui/chat/chat_components.h"

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <functional>

namespace velk::ui {

class ChatHeaderButton final : public QWidget {
    Q_OBJECT
public:
    // `size` is the icon's side; the desktop header passes 17. The button
    // follows the chat scope above `place`, or above itself without one: a
    // header that the window frame carries out of its workspace still shows
    // that workspace's chat.
    explicit ChatHeaderButton(std::function<void()> onPressed, qreal size = 17, QWidget* parent = nullptr,
                              QWidget* place = nullptr);

    // Shows the state of `controller`: nothing without one or while chat is
    // not enabled, else the button "chat-open" with its tooltip and badge.
    // Whoever finds the controller calls it again at each of its changes.
    void showFor(const chat::ChatController* controller);

    QToolButton* button() const { return _button; }
    // The badge while there are unread messages, else none.
    ChatCount* badge() const { return _badge; }

    // "Chats" below 1, else "<n> unread in Chats".
    static QString tooltipFor(qint64 unread);

protected:
    // The controller is the nearest chat scope's, looked up again whenever the
    // button or its place is put somewhere else or shown.
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    QPointer<QWidget> _place;
    QPointer<const chat::ChatController> _followed;
    QMetaObject::Connection _following;
    std::function<void()> _onPressed;
    qreal _size;
    QPointer<QToolButton> _button;
    QPointer<ChatCount> _badge;
};

} // namespace velk::ui
