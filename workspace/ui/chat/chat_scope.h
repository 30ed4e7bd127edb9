#pragma once

// Carries the workspace's chat controller for every view below a node of the
// widget tree (the workspace host makes one with the widget above its pages
// as parent), and opens the direct chat with one member from any view.

#include "workspace/core/chat/chat_controller.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

namespace velk::ui {

class ChatScope final : public QObject {
    Q_OBJECT
public:
    inline static const QString notAvailableMessage = QStringLiteral("Chat is not available right now.");
    inline static const QString notOpenedMessage = QStringLiteral("This chat could not be opened. Try again.");

    // Becomes a child of `host`; the controller is not owned.
    ChatScope(chat::ChatController* controller, QObject* host);

    chat::ChatController* controller() const { return _controller; }

    // The controller of the nearest scope at `place` or above it, or none.
    static chat::ChatController* read(const QObject* place);
    // Like `read`, and calls `rebuild` in `view`'s context whenever that
    // controller changes, until `view` is destroyed. None (and no
    // connection) without a scope.
    static chat::ChatController* maybeOf(QObject* view, std::function<void()> rebuild);

private:
    QPointer<chat::ChatController> _controller;
};

// What the host puts inside its scope around the workspace: the child shows
// unchanged, filling the wrapper. Phones would float their bubbles here; the
// desktop shows them in its chat layer instead.
class ChatPhoneBubbles final : public QWidget {
    Q_OBJECT
public:
    // Becomes the parent of `child`.
    explicit ChatPhoneBubbles(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return _child; }

private:
    QPointer<QWidget> _child;
};

// Shows or hides the desktop chat panel of the scope above `context`;
// nothing without an enabled chat there.
void openChatList(QWidget* context);

// Opens the direct chat with `memberId` as a window of the desktop chat
// layer, over the workspace: pages pushed over it go. When the chat cannot
// be opened its sentence shows in a snack bar over `context`. Nothing
// happens for an empty id, the member's own id, or a controller that is gone
// or ends meanwhile.
QCoro::Task<void> openChatWithMember(QWidget* context, chat::ChatController* controller, QString memberId);

} // namespace velk::ui
