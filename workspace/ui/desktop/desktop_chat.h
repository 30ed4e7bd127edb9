#pragma once

// Where the workspace's chat joins the desktop header and the member menu.
// Without an enabled chat controller above the shell the header's chat button
// takes no space, the menu has no Chats row and opening the chat list does
// nothing.

#include <functional>

class QWidget;

namespace velk::ui {

// The header's chat button ("chat-open", with its unread badge) for the place
// of `context`: it follows the chat scope above `context` by itself, wherever
// the button itself is put.
QWidget* desktopChatHeaderButton(QWidget* context, QWidget* parent);

// The member menu's Chats row ("chat-menu-entry") for the shell's place, or
// none while no enabled chat lies above it. `leadAway` closes the menu and then
// runs what it is given.
QWidget* desktopChatMenuEntry(QWidget* shellContext, const std::function<void(std::function<void()>)>& leadAway,
                              QWidget* parent);

// Shows or hides the desktop chat panel; nothing without an enabled chat.
void openChatList(QWidget* context);

} // namespace velk::ui
