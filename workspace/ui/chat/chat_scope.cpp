#include "workspace/ui/chat/chat_scope.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/ui/components/snack_bar.h"
#include "workspace/ui/view/navigator.h"

#include <QWidget>

namespace velk::ui {

ChatScope::ChatScope(chat::ChatController* controller, QObject* host) : QObject(host), _controller(controller) {}

chat::ChatController* ChatScope::read(const QObject* place)
{
    for (const QObject* node = place; node; node = node->parent()) {
        const auto* scope = node->findChild<ChatScope*>(QString(), Qt::FindDirectChildrenOnly);
        if (scope && scope->_controller) {
            return scope->_controller;
        }
    }
    return nullptr;
}

chat::ChatController* ChatScope::maybeOf(QObject* view, std::function<void()> rebuild)
{
    chat::ChatController* controller = read(view);
    if (controller) {
        QObject::connect(controller, &chat::ChatController::changed, view, std::move(rebuild));
    }
    return controller;
}

QCoro::Task<void> openChatWithMember(QWidget* context, chat::ChatController* controller, QString memberId)
{
    // Taken before the wait: the page asking may be gone when it ends.
    const QPointer<QWidget> snackHost(context ? context->window() : nullptr);
    const QPointer<Navigator> root(context ? Navigator::rootOf(context) : nullptr);
    const QPointer<chat::ChatController> chat(controller);
    if (!chat || chat->disposed() || memberId.isEmpty() || (chat->me() && chat->me()->profile.id == memberId)) {
        co_return;
    }
    const auto refuse = [&snackHost](const QString& sentence) {
        if (!snackHost) {
            return;
        }
        if (VelkSnackBar* showing = VelkSnackBar::showing(snackHost)) {
            showing->dismiss();
        }
        VelkSnackBar::show(snackHost, sentence);
    };
    if (!chat->enabled()) {
        refuse(ChatScope::notAvailableMessage);
        co_return;
    }
    const QString key = QStringLiteral("peer:") + memberId;
    chat::ChatThread* thread = chat->threadFor(key);
    if (!thread) {
        for (const chat::ChatInboxItem& item : chat->items()) {
            if (item.key() == key && item.peer) {
                thread = chat->peek(item, false);
                break;
            }
        }
    }
    if (!thread) {
        // A member never written to: a trial conversation whose history read
        // brings the real profile, kept only when that read succeeds.
        chat::ChatInboxItem trial;
        trial.peer = chat::ChatProfile{memberId};
        QPointer<chat::ChatThread> trying(chat->peek(trial, false));
        if (!trying) {
            co_return;
        }
        co_await trying->load();
        if (!chat || chat->disposed()) {
            co_return;
        }
        if (!trying) {
            refuse(ChatScope::notOpenedMessage);
            co_return;
        }
        if (!trying->error().isEmpty() || !trying->loaded()) {
            const QString sentence = trying->error().isEmpty() ? ChatScope::notOpenedMessage : trying->error();
            chat->close(trying);
            refuse(sentence);
            co_return;
        }
        // Another way may have opened the same conversation meanwhile.
        chat::ChatThread* open = chat->threadFor(key);
        thread = open ? open : trying.data();
    }
    chat->minimize(thread, false);
    if (root) {
        root->popToFirst();
    }
}

} // namespace velk::ui

#include "moc_chat_scope.cpp"
