/*
 * Shows the head of an open thread: avatar, title and status as one tap target, a menu button, and
 * the actions handed in by the caller. The constructor binds rebuild() to the thread and its
 * controller; a rebuild replaces the identity block and the menu button, while the actions stay in
 * the row. Handlers reach the header and thread through guarded pointers, since either can go away
 * before a tap. showChatThreadMenu is a coroutine that copies what it needs, waits for the choice,
 * carries it out and passes on the failure text.
 */
#include "workspace/ui/chat/thread/chat_thread_header.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chat/chat_components.h"
#include "workspace/ui/chat/chat_row_list.h"
#include "workspace/ui/chat/chat_team_mark.h"
#include "workspace/ui/chat/chat_topics_view.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/change_binding.h"
#include "workspace/ui/view/popup_menu.h"

#include <QEnterEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace velk::ui {

namespace {

// The identity block as one tap target with rounded ink.
class HeaderIdentity final : public QWidget {
public:
    // An empty handler leaves the block inert: no hover, hand cursor, tooltip or focus, and no
    // object name.
    HeaderIdentity(std::function<void()> onTap, QWidget* parent) : QWidget(parent), _onTap(std::move(onTap))
    {
        setAttribute(Qt::WA_Hover, _onTap != nullptr);
        if (_onTap) {
            setCursor(Qt::PointingHandCursor);
            setObjectName(QStringLiteral("chat-header-profile"));
            setToolTip(QStringLiteral("View profile"));
            setFocusPolicy(Qt::TabFocus);
        }
    }

protected:
    // The tap fires on release, and only if the pointer is still inside, so sliding off before
    // letting go cancels it.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            // A copy: the tap may rebuild the header.
            const std::function<void()> tap = _onTap;
            tap();
            return;
        }
        QWidget::mouseReleaseEvent(event);
    }
    // Accepting the press makes this widget the one that receives the release; the base class
    // would ignore it and let it pass to the parent.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (_onTap && event->button() == Qt::LeftButton) {
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (_onTap && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
            // Copied for the same reason as in mouseReleaseEvent, since the key runs the same
            // handler.
            const std::function<void()> tap = _onTap;
            tap();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        // The ink is drawn only for a block that can be tapped, under the pointer or with keyboard
        // focus; the avatar and texts are child widgets and lie on top of it.
        if (!_onTap || !(underMouse() || hasFocus())) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(themeOf(this).ink(), 0.06));
        painter.drawRoundedRect(rect(), 8, 8);
    }
    void enterEvent(QEnterEvent* event) override
    {
        // paintEvent asks underMouse(), so entering and leaving must each request a repaint.
        update();
        QWidget::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        update();
        QWidget::leaveEvent(event);
    }

private:
    std::function<void()> _onTap;
};

// False for a thread without a room. A room that is not in the controller's list falls back to the
// flag in the thread's own copy.
bool joined(const chat::ChatThread& thread)
{
    if (!thread.room()) {
        return false;
    }
    // The controller's re-read room says whether the member is in it now.
    for (const chat::ChatRoom& room : thread.controller().rooms()) {
        if (room.id == thread.room()->id) {
            return room.joined;
        }
    }
    return thread.room()->joined;
}

} // namespace

// The first match wins, so the order is the priority. A topic shows its group's title even if the
// thread has a room; a blocked peer who is online reads "Blocked", but one who is typing reads
// "Typing…". Without a peer the last step gives an empty string, and rebuild() then leaves the
// line out.
QString ChatThreadHeader::status(const chat::ChatThread& thread)
{
    if (thread.topic()) {
        const std::optional<chat::ChatGroup>& group = thread.controller().chatroom();
        return group ? group->title : QStringLiteral("Quenzar Chatroom");
    }
    if (thread.room()) {
        return QString::number(thread.room()->members) + QStringLiteral(" members");
    }
    if (thread.peerTyping()) {
        return QStringLiteral("Typing…");
    }
    if (thread.blockedByMe()) {
        return QStringLiteral("Blocked");
    }
    if (thread.online()) {
        return QStringLiteral("Active now");
    }
    if (thread.peer() && thread.peer()->team) {
        return QStringLiteral("Quenzar team");
    }
    return thread.peer() ? thread.peer()->alias : QString();
}

// The actions become children of the header, in the order given. They need no bookkeeping:
// rebuild() inserts the identity at index 0 and the menu button at 1, which keeps the actions to
// their right.
ChatThreadHeader::ChatThreadHeader(chat::ChatThread& thread, QList<QWidget*> actions, QWidget* parent)
    : QWidget(parent), _thread(&thread)
{
    setObjectName(QStringLiteral("chat-header"));
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(10, 6, 2, 6);
    _row->setSpacing(2);
    for (QWidget* action : actions) {
        action->setParent(this);
        _row->addWidget(action, 0, Qt::AlignVCenter);
    }
    _binding = bindRebuild(this, &thread, [this] { rebuild(); }, false);
    _binding->watch(&thread.controller());
    _binding->setCoalesced(true);
    // Fills the header now, without waiting for a first change.
    rebuild();
}

// Fonts and colours are read from the theme while building, so a new palette or style needs a
// rebuild to show.
void ChatThreadHeader::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        rebuild();
}

// Once the thread is gone or disposed this returns early, and the header keeps what it last
// showed.
void ChatThreadHeader::rebuild()
{
    if (!_thread || _thread->disposed()) {
        return;
    }
    chat::ChatThread& thread = *_thread;
    chat::ChatController& controller = thread.controller();
    // The old widget may be the one whose tap is running, so its deletion is left to the event
    // loop. Hiding and unparenting takes it off the screen and out of the layout at once, which
    // keeps the insert positions below right.
    for (QWidget* old : {_identity, _more}) {
        if (old) {
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
    }
    _identity = nullptr;
    _more = nullptr;
    const VelkTheme& theme = themeOf(this);
    const std::optional<chat::ChatInboxItem> item = controller.itemOf(thread);
    const std::optional<chat::ChatProfile>& peer = thread.peer();
    const QPointer<ChatThreadHeader> self(this);

    std::function<void()> tap;
    // Without a peer or a profile opener the tap stays empty, which makes HeaderIdentity inert.
    if (peer && controller.openProfile) {
        const QString id = peer->id;
        // The id is copied and the opener is looked up again at the tap, because the thread and
        // controller may have changed since the build.
        tap = [self, id] {
            if (self && self->_thread && self->_thread->controller().openProfile) {
                self->_thread->controller().openProfile(self, id);
            }
        };
    }
    auto* identity = new HeaderIdentity(tap, this);
    auto* line = new QHBoxLayout(identity);
    line->setContentsMargins(2, 2, 6, 2);
    line->setSpacing(8);
    // The online flag is withheld for a peer the member has blocked, in line with the status text,
    // which puts "Blocked" before "Active now".
    line->addWidget(new ChatAvatar(&controller.store(),
                                   ChatAvatar::Look{.profile = peer,
                                                    .room = thread.room().has_value(),
                                                    .announce = thread.room() && thread.room()->announce(),
                                                    .online = thread.online() && peer && !thread.blockedByMe(),
                                                    .topic = thread.topic(),
                                                    .size = 30},
                                   identity),
                    0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(0);
    auto* title = new ElidedText(thread.title());
    title->setObjectName(QStringLiteral("chat-header-title"));
    title->setFont(velkFont(theme, 14, QFont::Bold));
    title->setColour(theme.ink());
    // No stretch for the title and a stretch at the row's end, so the team mark and mute icon sit
    // right beside the name.
    titleRow->addWidget(title, 0);
    if (peer && peer->team) {
        titleRow->addWidget(new ChatTeamMark(identity), 0, Qt::AlignVCenter);
    }
    if (item && item->muted) {
        titleRow->addSpacing(5);
        auto* muted = new IconGlyph(icons::volumeX, 13, theme.scheme.outline);
        muted->setObjectName(QStringLiteral("chat-header-muted"));
        muted->setToolTip(QStringLiteral("Muted"));
        titleRow->addWidget(muted, 0, Qt::AlignVCenter);
    }
    titleRow->addStretch(1);
    lines->addLayout(titleRow);
    if (const QString shown = status(thread); !shown.isEmpty()) {
        auto* statusLine = new ElidedText(shown);
        statusLine->setObjectName(QStringLiteral("chat-header-status"));
        statusLine->setFont(velkFont(theme, 12));
        statusLine->setColour(theme.muted());
        lines->addWidget(statusLine);
    }
    line->addLayout(lines, 1);
    _identity = identity;
    // The stretch gives the identity the spare width and pushes the button and actions to the
    // right end.
    _row->insertWidget(0, identity, 1);

    // A thread without a room gets the button. A room needs the member to have joined, and a topic
    // in a room also needs its inbox item, because showChatThreadMenu opens nothing for a topic
    // without one.
    const bool more = !thread.room() || (joined(thread) && (!thread.topic() || item));
    if (more) {
        QWidget* button = chatIconButton(
            icons::ellipsisVertical, QStringLiteral("More"), QStringLiteral("chat-header-more"),
            [self] {
                if (!self || !self->_thread || !self->_more) {
                    return;
                }
                // The button is looked up through the header at the click, since a rebuild may
                // have replaced it. Dropping the returned task does not stop the menu: a QCoro
                // task starts at once and runs on by itself.
                const QPoint at = self->_more->mapToGlobal(self->_more->rect().bottomLeft());
                (void)showChatThreadMenu(self, *self->_thread, at);
            },
            this);
        if (auto* tool = qobject_cast<QToolButton*>(button)) {
            tool->setIconSize(QSize(16, 16));
        }
        button->setParent(this);
        _more = button;
        _row->insertWidget(1, button, 0, Qt::AlignVCenter);
    }
}

// Shows the menu that fits the thread and carries out the choice. A topic is handed to its own
// menu, or gets none without an inbox item.
QCoro::Task<void> showChatThreadMenu(QWidget* context, chat::ChatThread& thread, QPoint globalPosition)
{
    // The view, thread and controller can be destroyed while the menu is open. After the wait
    // below, only these guards and the copies may be used, not the references passed in.
    const QPointer<QWidget> view(context);
    const QPointer<chat::ChatThread> source(&thread);
    const QPointer<chat::ChatController> controller(&thread.controller());
    const std::optional<chat::ChatInboxItem> item = thread.controller().itemOf(thread);
    if (thread.topic()) {
        if (item) {
            QCoro::Task<void> topicMenu = showChatTopicMenu(context, thread.controller(), *item, globalPosition);
            co_await std::move(topicMenu);
        }
        co_return;
    }
    const std::optional<chat::ChatProfile> peer = thread.peer();
    const std::optional<chat::ChatRoom> room = thread.room();
    // Read once for both the label and the action, so they agree: if the member was blocked when
    // the menu opened, the entry says "Unblock member" and block(false) is called, even if the
    // state changes meanwhile.
    const bool blocked = thread.blockedByMe();
    QList<PopupMenuItem> entries;
    if (peer && thread.controller().openProfile) {
        entries.append({.value = QStringLiteral("profile"), .text = QStringLiteral("View profile")});
    }
    if (item) {
        entries.append({.value = QStringLiteral("mute"), .text = item->muted ? QStringLiteral("Unmute") : QStringLiteral("Mute")});
    }
    if (peer) {
        entries.append({.value = QStringLiteral("block"),
                        .text = blocked ? QStringLiteral("Unblock member") : QStringLiteral("Block member")});
    }
    if (room && joined(thread)) {
        entries.append({.value = QStringLiteral("leave"), .text = QStringLiteral("Leave room")});
    }
    QCoro::Task<std::optional<QString>> asking = showPopupMenu(context, globalPosition, std::move(entries));
    const std::optional<QString> chosen = co_await std::move(asking);
    // Stops when nothing was chosen or the controller was destroyed in the meantime.
    if (!chosen || !controller) {
        co_return;
    }
    std::optional<QString> failure;
    if (*chosen == QLatin1String("profile")) {
        // Checked again, as the view may be gone and the opener unset since the entry was added.
        if (view && peer && controller->openProfile) {
            controller->openProfile(view, peer->id);
        }
        co_return;
    }
    if (*chosen == QLatin1String("mute") && item) {
        // Flips the mute state copied before the menu opened, the one its label was made from.
        QCoro::Task<std::optional<QString>> muting = controller->mute(*item, !item->muted);
        failure = co_await std::move(muting);
    } else if (*chosen == QLatin1String("block") && source) {
        // Blocking goes through the thread, so it needs the thread's own guard; muting and leaving
        // need only the controller checked above.
        QCoro::Task<std::optional<QString>> blocking = source->block(!blocked);
        failure = co_await std::move(blocking);
    } else if (*chosen == QLatin1String("leave") && room) {
        // Leaving is joinRoom with false, given the room copied before the wait.
        QCoro::Task<std::optional<QString>> leaving = controller->joinRoom(*room, false);
        failure = co_await std::move(leaving);
    }
    // Also reached when the action reported no failure, with an empty optional.
    chatSay(view, failure);
}

} // namespace velk::ui

#include "moc_chat_thread_header.cpp"
