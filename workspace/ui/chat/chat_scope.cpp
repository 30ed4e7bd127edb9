/*
 * Finds the chat controller for a view by climbing its parents, and opens the chat from elsewhere
 * in the program. A ChatScope is a child object of its host and serves that host and what is
 * parented under it. Opening a conversation waits on the controller, then either shows the refusal
 * or clears pages and dialogs off the workspace.
 */
#include "workspace/ui/chat/chat_scope.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/view/navigator.h"

#include <QDialog>
#include <QList>
#include <QVBoxLayout>
#include <QWidget>

namespace velk::ui {

ChatScope::ChatScope(chat::ChatController* controller, QObject* host) : QObject(host), _controller(controller) {}

chat::ChatController* ChatScope::read(const QObject* place)
{
    for (const QObject* node = place; node; node = node->parent()) {
        const auto* scope = node->findChild<ChatScope*>(QString(), Qt::FindDirectChildrenOnly);
        // The nearest scope with a controller wins; where the controller is null, the climb goes
        // on to the next parent.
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
        // The connection ends with the view. Each call adds another, so calling this again from
        // within rebuild would make one change run it several times.
        QObject::connect(controller, &chat::ChatController::changed, view, std::move(rebuild));
    }
    return controller;
}

ChatPhoneBubbles::ChatPhoneBubbles(QWidget* child, QWidget* parent) : QWidget(parent), _child(child)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (child) {
        column->addWidget(child);
    }
}

namespace {

// Closes the dialog windows stacked over the program's window from
// `context`'s own outwards.
void closeWindowsOver(QWidget* context)
{
    QList<QPointer<QDialog>> over;
    // The window without a parent ends the walk and is not collected, even if it is a dialog
    // itself.
    for (QWidget* window = context ? context->window() : nullptr; window && window->parentWidget();
         window = window->parentWidget()->window()) {
        if (auto* dialog = qobject_cast<QDialog*>(window))
            over.append(dialog);
    }
    // Collected first, because rejecting one dialog may destroy others and break the parent chain;
    // the guarded pointers skip those already gone.
    for (const QPointer<QDialog>& dialog : over) {
        if (dialog && dialog->isVisible())
            dialog->reject();
    }
}

} // namespace

void openChatList(QWidget* context)
{
    chat::ChatController* controller = ChatScope::read(context);
    if (!controller || controller->disposed() || !controller->enabled()) {
        return;
    }
    // A toggle: called while the panel is open, it closes it.
    controller->panelOpen().set(!controller->panelOpen().value());
}

QCoro::Task<void> openChatWithMember(QWidget* context, chat::ChatController* controller, QString memberId)
{
    // Taken before the wait: the page asking may be gone when it ends.
    const QPointer<QWidget> snackHost(context ? context->window() : nullptr);
    const QPointer<Navigator> root(context ? Navigator::rootOf(context) : nullptr);
    const QPointer<chat::ChatController> chat(controller);
    const QPointer<QWidget> asker(context);
    if (!chat || chat->disposed()) {
        co_return;
    }
    QCoro::Task<chat::ChatController::MemberOpened> opening = chat->openMember(std::move(memberId));
    const chat::ChatController::MemberOpened opened = co_await std::move(opening);
    if (!chat || chat->disposed()) {
        co_return;
    }
    if (!opened.thread) {
        if (opened.refused && snackHost) {
            if (VelkSnackBar* showing = VelkSnackBar::showing(snackHost)) {
                showing->dismiss();
            }
            VelkSnackBar::show(snackHost, *opened.refused);
        }
        co_return;
    }
    // The asking page may be gone by now; closeWindowsOver() then gets null and closes nothing.
    if (root) {
        root->popToFirst();
    }
    // Windows opened over the workspace (a trader's profile, a story) go as
    // pages pushed over it do: the chat window shows on the workspace.
    closeWindowsOver(asker);
}

} // namespace velk::ui

#include "moc_chat_scope.cpp"
