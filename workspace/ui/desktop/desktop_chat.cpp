/*
 * Builds the two ways into the chat from the desktop shell: a button for the header and a row for
 * the member menu. Both end in openChatList with a guarded pointer to the place they were made
 * for, so a tap that comes after that widget is gone does nothing. The row is decided once, from
 * the controller's state and unread count at the moment of the call.
 */
#include "workspace/ui/desktop/desktop_chat.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/ui/chat/chat_components.h"
#include "workspace/ui/chat/chat_header_button.h"
#include "workspace/ui/chat/chat_scope.h"
#include "workspace/ui/desktop/menu_controls.h"
#include "workspace/ui/feature_icon/feature_icon.h"

#include <QPointer>
#include <QWidget>

namespace velk::ui {

namespace {
constexpr char32_t chatsTileFallback = 58725;
constexpr int chatsTileSize = 36;
} // namespace

QWidget* desktopChatHeaderButton(QWidget* context, QWidget* parent)
{
    // The button follows the scope itself; a zero-size box while chat is off.
    QPointer<QWidget> place(context);
    return new ChatHeaderButton(
        [place] {
            if (place)
                openChatList(place);
        },
        17, parent, context);
}

QWidget* desktopChatMenuEntry(QWidget* shellContext, const std::function<void(std::function<void()>)>& leadAway,
                              QWidget* parent)
{
    chat::ChatController* controller = shellContext ? ChatScope::read(shellContext) : nullptr;
    if (!controller || controller->disposed() || !controller->enabled())
        return nullptr;
    const qint64 unread = controller->unread();
    auto* tile = new FeatureIcon(QStringLiteral("Chats"), chatsTileFallback, chatsTileSize, parent);
    // With an unread count below 1 the row gets an empty second line and no count widget; 3 gives
    // "3 unread" and a ChatCount.
    auto* row = new MenuRow(tile, QStringLiteral("Chats"),
                            unread < 1 ? QString() : QString::number(unread) + QStringLiteral(" unread"),
                            unread < 1 ? nullptr : new ChatCount(unread, parent), parent);
    row->setObjectName(QStringLiteral("chat-menu-entry"));
    QPointer<QWidget> place(shellContext);
    QObject::connect(row, &MenuRow::tapped, row, [place, leadAway] {
        // The inner callback holds the shell's place and not the row, because closing the menu may
        // take the row with it before the chat list opens.
        leadAway([place] {
            if (place)
                openChatList(place);
        });
    });
    return row;
}

} // namespace velk::ui
