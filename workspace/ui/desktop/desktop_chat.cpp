#include "workspace/ui/desktop/desktop_chat.h"

#include <QWidget>

namespace velk::ui {

QWidget* desktopChatHeaderButton(QWidget*, QWidget*) { return nullptr; }

QWidget* desktopChatMenuEntry(QWidget*, const std::function<void(std::function<void()>)>&, QWidget*)
{
    return nullptr;
}

void openChatList(QWidget*) {}

} // namespace velk::ui
