/*
 * Builds and refreshes the widget for one open conversation: a history area over a typing line, an
 * error line and a foot that holds the composer or the closed bar. Changes reported by the thread
 * or its controller run through `threadChanged()` into `rebuild()`, which picks the history page,
 * refills the rows and updates the lines. Rows reach back into the view only through the hooks in
 * `_rowContext`, which `rebuildList()` refreshes before it hands rows to the list. Text stamps for
 * the empty page, the closed bar and the video bars keep an unchanged part from being built again.
 * Every callback that can outlive the view or the thread checks a `QPointer` first.
 */
#include "workspace/ui/chat/thread/chat_thread_view.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/feed/feed_post_link.h"
#include "workspace/ui/chat/thread/chat_attachment_views.h"
#include "workspace/ui/chat/chat_components.h"
#include "workspace/ui/chat/thread/chat_message_row.h"
#include "workspace/ui/chat/thread/chat_composer.h"
#include "workspace/ui/chat/thread/chat_fund_reads.h"
#include "workspace/ui/chat/thread/chat_message_menu.h"
#include "workspace/ui/chat/thread/chat_pending_rows.h"
#include "workspace/ui/chat/thread/chat_message_list.h"
#include "workspace/ui/chat/chat_topics_view.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/change_binding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

constexpr int topGap = 4;
constexpr int spinnerRow = 28;

// A range of 0 to 0 puts a QProgressBar in its busy state, so it moves without a known progress.
// The bar has no parent here; the layout it is added to gives it one.
QProgressBar* smallSpinner(const QString& key)
{
    auto* bar = new QProgressBar;
    bar->setObjectName(key);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 4);
    return bar;
}

QLabel* lineLabel(const QString& key, const QFont& font, const QColor& colour)
{
    auto* label = new QLabel;
    label->setObjectName(key);
    // Names, room descriptions and error texts go through these labels. Plain text shows any
    // markup in them as typed instead of letting QLabel render it.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
    return label;
}

} // namespace

// The first reason that applies wins, so the order matters: a member whose account is paused and
// who also blocked the other one reads the pause sentence. Each path after `canWrite()` returns
// some text, so an empty result means exactly that the composer may show.
QString ChatThreadView::closedSentence(const chat::ChatThread& thread)
{
    if (thread.canWrite()) {
        return {};
    }
    const std::optional<chat::ChatMe>& me = thread.controller().me();
    if (me && !me->canSend) {
        return QStringLiteral("Chat is paused for your account.");
    }
    if (thread.blockedByMe()) {
        return QStringLiteral("You blocked this member.");
    }
    if (thread.blockedMe()) {
        return QStringLiteral("This member is not accepting messages from you.");
    }
    if (thread.room()) {
        if (!thread.room()->joined) {
            return QStringLiteral("Join this room to write in it.");
        }
        return thread.topic() ? QStringLiteral("Only the Quenzar team writes in this topic.")
                              : QStringLiteral("Only the Quenzar team posts in this room.");
    }
    // A direct chat before the first home read: the member is not known yet.
    return loadingSentence;
}

// The direct `rebuild()` comes last because it uses what is made before it: the pages, the
// composer, the menu, the attachments, the fund reads and the row context.
ChatThreadView::ChatThreadView(chat::ChatThread& thread, QWidget* parent) : QWidget(parent), _thread(&thread)
{
    setObjectName(QStringLiteral("chat-thread-view"));
    const VelkTheme& theme = themeOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* history = new QWidget(this);
    // Shows one of its three pages at a time: spinner, empty page or list. `rebuild()` chooses
    // which.
    _history = new QStackedLayout(history);
    _spinner = new QWidget(history);
    auto* spinnerBox = new QVBoxLayout(_spinner);
    spinnerBox->addWidget(smallSpinner(QStringLiteral("chat-messages-loading")), 0, Qt::AlignCenter);
    _history->addWidget(_spinner);
    _empty = new QWidget(history);
    _empty->setObjectName(QStringLiteral("chat-empty"));
    // The layout installs itself on `_empty`. `rebuildEmpty()` fetches it again and casts it
    // statically, so it has to stay a QVBoxLayout.
    new QVBoxLayout(_empty);
    _history->addWidget(_empty);
    _list = new ChatMessageList(history);
    _list->setObjectName(QStringLiteral("chat-messages"));
    _history->addWidget(_list);
    column->addWidget(history, 1);
    // This signal also fires when the rows change the scroll position, not only when the member
    // scrolls, so `scrolled()` does its own checks.
    connect(_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrolled(); });

    _typing = lineLabel(QStringLiteral("chat-typing"), theme.text.bodySmall.font, theme.muted());
    _typing->setContentsMargins(14, 2, 14, 2);
    column->addWidget(_typing);

    _errorLine = new QWidget(this);
    _errorLine->setObjectName(QStringLiteral("chat-error-line"));
    auto* errorRow = new QHBoxLayout(_errorLine);
    errorRow->setContentsMargins(14, 2, 8, 2);
    _errorText = lineLabel(QStringLiteral("chat-error-text"), theme.text.bodySmall.font, theme.scheme.error);
    errorRow->addWidget(_errorText, 1);
    auto* retry = new QPushButton(QStringLiteral("Try again"));
    retry->setObjectName(QStringLiteral("chat-error-retry"));
    // In a dialog, an auto-default button could take the Enter key; this one acts only when it is
    // pressed itself.
    retry->setAutoDefault(false);
    setButtonKind(retry, ButtonKind::text);
    connect(retry, &QPushButton::clicked, this, [this] {
        if (_thread) {
            (void)_thread->load();
        }
    });
    errorRow->addWidget(retry);
    column->addWidget(_errorLine);
    column->addWidget(makeDivider());

    _foot = new QVBoxLayout;
    _foot->setContentsMargins(0, 0, 0, 0);
    _foot->setSpacing(0);
    column->addLayout(_foot);
    // One composer for the view's life: what the member typed stays while the
    // closed bar stands in for it.
    _composer = new ChatComposer(thread, this);
    _foot->addWidget(_composer);
    connect(_composer, &ChatComposer::sent, this, [this] { _list->scrollToBottom(); });

    _attachments = new ChatAttachments(this, [this](const QString& sentence) { VelkSnackBar::show(this, sentence); },
                                       {}, this);
    _attachments->setThread(&thread);
    _menu = new ChatMessageMenu(this, _composer, this);
    _fundReads = new ChatFundReads(this);
    // A card's read that ended changes what its row shows, and its height.
    connect(_fundReads, &ChatFundReads::finished, this, [this] {
        // `rebuildList()` reads `_thread` without a check, so its callers have to make sure that
        // it is there.
        if (_thread && !_thread->disposed()) {
            rebuildList();
        }
    });
    // A video row's bar, once its opening reports progress, makes the row taller.
    connect(_attachments, &ChatAttachments::changed, this, [this] {
        // Collects the keys of openings that carry a value, not the values themselves. A step from
        // one progress value to the next gives the same text and costs no rebuild, while a bar
        // that appears or goes changes the text and rebuilds the rows.
        QStringList bars;
        for (auto it = _attachments->videoOpenings().cbegin(); it != _attachments->videoOpenings().cend(); ++it) {
            if (it.value()) {
                bars.append(it.key());
            }
        }
        // Sorted, so that the same set of keys gives the same text whatever order the container
        // walks them in.
        bars.sort();
        if (const QString now = bars.join(QChar(0x1F)); now != _videoBars && _thread) {
            _videoBars = now;
            rebuildList();
        }
    });
    // Made once and then updated in place. The row callbacks hold its plain address, so replacing
    // the object would leave them with a dangling pointer.
    _rowContext = std::make_unique<ChatRowContext>();
    _binding = bindRebuild(this, &thread, [this] { threadChanged(); }, false);
    // The controller is watched too because the closed bar and the rows read the member's own
    // state from it, such as `canSend`.
    _binding->watch(&thread.controller());
    _binding->setCoalesced(true);
    rebuild();
}

// Defined here and not in the header because the `unique_ptr` members point to types that the
// header only declares, and deleting them needs the full types.
ChatThreadView::~ChatThreadView() = default;

chat::ChatThread* ChatThreadView::thread() const
{
    return _thread;
}

// Giving it the thread already shown does nothing, so the scroll position stays. Otherwise the
// order counts: the old thread's state goes first, then the new rows are set, and only then does
// the list go to the bottom, so that it is the bottom of the new rows.
void ChatThreadView::setThread(chat::ChatThread& thread)
{
    if (_thread == &thread) {
        return;
    }
    _thread = &thread;
    _binding->setSource(&thread);
    _binding->watch(&thread.controller());
    // The list's glide to a quoted message stops when it goes to the bottom
    // below.
    if (_highlightTimer) {
        _highlightTimer->stop();
    }
    // Cleared directly and not through `setHighlighted()`: the rows that showed it are dropped a
    // few lines below, so none needs an update.
    _highlighted.reset();
    _composer->setThread(thread);
    _attachments->setThread(&thread);
    // No row of the old thread may stand in for one of the new: both number
    // their messages alike.
    _list->setEntries({});
    rebuild();
    _list->scrollToBottom();
    thread.markRead();
}

// The highlight starts only in the glide's callback, so the row flashes once it is in place. By
// then the view or the thread may be gone, hence the guarded pointer in the capture.
void ChatThreadView::showMessage(qint64 seq)
{
    if (!_thread || !_thread->messageAt(seq)) {
        return;
    }
    // Every loaded row has its place in the list, built or not: one glide
    // brings it to the centre.
    const QPointer<ChatThreadView> self(this);
    _list->glideTo(chatMessageKey(seq), jumpMs, [self, seq] {
        if (!self || !self->_thread) {
            return;
        }
        self->setHighlighted(seq);
        if (!self->_highlightTimer) {
            // Made on the first jump and used again for later ones. It comes from the store's
            // timers, the same source the rows get.
            self->_highlightTimer = self->_thread->controller().store().timers().createTimer(self);
            connect(self->_highlightTimer.get(), &platform::Timer::timeout, self, [self] {
                // Stopped by hand, so the highlight ends once even if the timer would repeat.
                self->_highlightTimer->stop();
                self->setHighlighted(std::nullopt);
            });
        }
        // A second jump starts the highlight over.
        self->_highlightTimer->stop();
        self->_highlightTimer->start(highlightMs);
    });
}

// Updates just the row that loses the mark and the row that gains it. Going from 12 to 15, row 12
// compares unequal to the new value and is switched off, and row 15 is switched on. A row that the
// list has not built gives a null cast and is skipped.
void ChatThreadView::setHighlighted(std::optional<qint64> seq)
{
    const std::optional<qint64> was = std::exchange(_highlighted, seq);
    for (const std::optional<qint64>& changed : {was, seq}) {
        if (!changed) {
            continue;
        }
        if (auto* row = qobject_cast<ChatMessageRow*>(_list->row(chatMessageKey(*changed)))) {
            row->setHighlighted(_highlighted == changed);
        }
    }
}

// Needs a live `_thread`. It runs on each list rebuild, so the rows work with the current member,
// thread and hooks although the context object stays the same.
void ChatThreadView::updateRowContext()
{
    chat::ChatController& chat = _thread->controller();
    ChatRowContext& rows = *_rowContext;
    rows.thread = _thread;
    // Stays empty while the controller does not know the member yet.
    rows.me = chat.me() ? chat.me()->profile.id : QString();
    rows.clock = &chat.store().clock();
    rows.view = this;
    rows.timers = &chat.store().timers();
    rows.attachments = _attachments;
    const QPointer<ChatThreadView> self(this);
    const QPointer<chat::ChatController> controller(&chat);
    // Emptied first and set only if the controller offers the hook, so an empty function tells a
    // row that there is nothing to open. The lambda checks again when it is called, because the
    // controller or its hook may have gone since.
    rows.openProfile = {};
    if (chat.openProfile) {
        rows.openProfile = [self, controller](const QString& id) {
            if (self && controller && controller->openProfile) {
                controller->openProfile(self, id);
            }
        };
    }
    rows.openPost = {};
    if (chat.openPost) {
        rows.openPost = [self, controller](const QString& id) {
            if (self && controller && controller->openPost) {
                controller->openPost(self, id);
            }
        };
    }
    // Built once, then kept through later rebuilds while the pattern is not empty.
    if (rows.postLinks.pattern().isEmpty()) {
        rows.postLinks = workspace::feedPostLinkPattern(chat.store().api().origin());
    }
    rows.showMessage = [self](qint64 seq) {
        if (self) {
            self->showMessage(seq);
        }
    };
    rows.notice = [self](const QString& sentence) {
        if (self) {
            VelkSnackBar::show(self, sentence);
        }
    };
    _menu->setThread(_thread);
    rows.openMenu = [self](const chat::ChatMessage& message, QPoint at) {
        if (self) {
            (void)self->_menu->menu(message, at);
        }
    };
    // The reads belong to the thread shown: another thread starts afresh.
    _fundReads->follow(&chat.store(), _thread->key());
    rows.fundReads = _fundReads;
}

// Does nothing for a thread that is gone or disposed. The rest runs in order: show the new state,
// drop a reply target that no longer stands, then mark the thread read, since its messages are now
// on screen.
void ChatThreadView::threadChanged()
{
    if (!_thread || _thread->disposed()) {
        return;
    }
    rebuild();
    // A reply to a message that is gone or removed goes with it.
    if (const std::optional<chat::ChatMessage>& target = _composer->replyTarget()) {
        const std::optional<chat::ChatMessage> now = _thread->messageAt(target->seq);
        if (!now || now->deleted) {
            _composer->setReplyTarget(std::nullopt);
        }
    }
    _thread->markRead();
}

// Brings each visible part in line with the thread. The list is filled even while another page
// shows, so its rows are in place when the page changes.
void ChatThreadView::rebuild()
{
    if (!_thread) {
        return;
    }
    chat::ChatThread& thread = *_thread;
    // True only before anything has loaded. A later reload keeps the messages on screen, and a
    // first load that failed shows the empty page with the error line below it.
    const bool firstLoad = thread.loading() && !thread.loaded();
    // Pending messages count as content, so the first message of a new chat appears in the list
    // while it is still being sent.
    const bool nothing = thread.messages().isEmpty() && thread.pending().isEmpty();
    if (firstLoad) {
        _history->setCurrentWidget(_spinner);
    } else if (nothing) {
        rebuildEmpty();
        _history->setCurrentWidget(_empty);
    } else {
        _history->setCurrentWidget(_list);
    }
    rebuildList();

    _typing->setVisible(thread.peerTyping());
    _typing->setText((thread.peer() ? thread.peer()->name : QStringLiteral("Someone")) + QStringLiteral(" is typing…"));
    _errorLine->setVisible(!thread.error().isEmpty());
    _errorText->setText(thread.error());

    // `closedSentence()` tests the same `canWrite()`, so either the composer or the closed bar
    // shows, never both and never neither.
    const bool writing = thread.canWrite();
    _composer->setVisible(writing);
    rebuildClosed();
}

// Gives the list one row for the top, then the messages, then the pending ones. With 3 messages
// and 2 pending there are 6 rows: index 0 is the top, index 3 is `messages.at(2)` and index 4 is
// `tail.at(0)`. `keyAt` and `entryAt` have to split the index in the same way.
void ChatThreadView::rebuildList()
{
    chat::ChatThread& thread = *_thread;
    // The top row: a spinner while older messages remain, else a small gap.
    const bool more = thread.more();
    // When the last older messages have come, `more` turns false: the stamp goes from "1" to "0"
    // and the height from 28 to 4.
    ChatMessageList::Entry top{.key = QStringLiteral("chat-messages-top"),
                               .height = more ? spinnerRow : topGap,
                               .stamp = QString::number(more),
                               .build = [more](QWidget* parent) -> QWidget* {
                                   auto* box = new QWidget(parent);
                                   if (more) {
                                       auto* row = new QHBoxLayout(box);
                                       row->addWidget(smallSpinner(QStringLiteral("chat-messages-more")), 0,
                                                      Qt::AlignCenter);
                                   }
                                   return box;
                               }};
    // Comes before the rows because the pending entries below are made from the context at once.
    updateRowContext();
    QList<ChatMessageList::Entry> tail;
    for (const chat::ChatPending& pending : thread.pending()) {
        ChatMessageEntry row = chatPendingEntry(*_rowContext, pending);
        tail.append({.key = row.key, .height = 0, .stamp = row.stamp, .build = row.build, .measure = row.measure});
    }
    // The rows are made as the list comes to them, from this copy of the
    // messages: the thread may change before the next rebuild.
    const QList<chat::ChatMessage> messages = thread.messages();
    const int count = int(messages.size());
    const ChatRowContext* context = _rowContext.get();
    const QPointer<chat::ChatThread> held = _thread;
    _list->setRows({.count = 1 + count + int(tail.size()),
                    .keyAt = [top, messages, count, tail](int index) {
                        if (index == 0) {
                            return top.key;
                        }
                        if (index <= count) {
                            return chatMessageKey(messages.at(index - 1).seq);
                        }
                        return tail.at(index - 1 - count).key;
                    },
                    .entryAt = [top, messages, count, tail, context, held](int index) -> ChatMessageList::Entry {
                        if (index == 0) {
                            return top;
                        }
                        if (index <= count) {
                            // The thread went away before the next rebuild. A row one pixel high
                            // with the right key keeps the index and the count valid without
                            // reading the thread.
                            if (!held) {
                                return {.key = chatMessageKey(messages.at(index - 1).seq), .height = 1};
                            }
                            ChatMessageEntry row = chatMessageEntry(*context, *held, messages, index - 1);
                            return {.key = row.key, .height = 0, .stamp = row.stamp, .build = row.build,
                                    .measure = row.measure};
                        }
                        return tail.at(index - 1 - count);
                    }});
}

void ChatThreadView::rebuildEmpty()
{
    chat::ChatThread& thread = *_thread;
    const std::optional<chat::ChatTopic> topic = thread.topic();
    QString sentence;
    // A topic's own line comes first. A topic without one falls through to the texts for a direct
    // chat or a room.
    if (topic && !topic->line.isEmpty()) {
        sentence = topic->line;
    } else if (!thread.room()) {
        sentence = QStringLiteral("Write the first message.");
    } else {
        sentence = thread.room()->description.isEmpty() ? QStringLiteral("Say hello to the room.") : thread.room()->description;
    }
    // Most changes of a thread, such as typing, leave title and sentence alone; the equal stamp
    // then keeps the page's widgets.
    const QString stamp = thread.title() + QChar(0x1F) + sentence;
    if (stamp == _emptyStamp) {
        return;
    }
    _emptyStamp = stamp;
    auto* column = static_cast<QVBoxLayout*>(_empty->layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        // `takeAt()` hands over only the layout item, so the widget has to be deleted as well.
        // Stretches and spacings have no widget, and deleting null does nothing.
        delete item->widget();
        delete item;
    }
    const VelkTheme& theme = themeOf(this);
    column->addStretch(1);
    column->addWidget(new ChatAvatar(&thread.controller().store(),
                                     ChatAvatar::Look{.profile = thread.peer(),
                                                      .room = thread.room().has_value(),
                                                      .announce = thread.room() && thread.room()->announce(),
                                                      .topic = topic,
                                                      .size = 52}),
                      0, Qt::AlignHCenter);
    column->addSpacing(topic ? 16 : 10);
    QLabel* title = lineLabel(QStringLiteral("chat-empty-title"), theme.text.titleMedium.font, theme.ink());
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setText(thread.title());
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    column->addSpacing(4);
    QLabel* line = lineLabel(QStringLiteral("chat-empty-line"), theme.text.bodyMedium.font, theme.muted());
    line->setText(sentence);
    line->setAlignment(Qt::AlignHCenter);
    column->addWidget(line);
    column->addStretch(1);
}

void ChatThreadView::rebuildClosed()
{
    chat::ChatThread& thread = *_thread;
    const QString sentence = closedSentence(thread);
    const std::optional<chat::ChatMe>& me = thread.controller().me();
    // The one button, chosen apart from the sentence.
    QString button;
    // Chosen from the thread's state and not from the sentence. A paused member who blocked the
    // other one reads the pause sentence beside "Unblock", while a paused member outside a room
    // gets no "Join".
    if (!sentence.isEmpty() && thread.blockedByMe()) {
        button = QStringLiteral("Unblock");
    } else if (!sentence.isEmpty() && thread.room() && !thread.room()->joined && me && me->canSend) {
        button = QStringLiteral("Join");
    }
    // The separator makes the stamp of an open thread differ from the initial empty
    // `_closedStamp`, so the first call always gets past the comparison.
    const QString stamp = sentence + QChar(0x1F) + button;
    if (stamp == _closedStamp) {
        return;
    }
    _closedStamp = stamp;
    if (_closed) {
        // The change may come from a click on this bar's own button, so the bar is deleted later
        // and not under the running signal. Hiding it at once keeps it from showing together with
        // its successor.
        _closed->hide();
        _closed->deleteLater();
        _closed = nullptr;
    }
    if (sentence.isEmpty()) {
        return;
    }
    const VelkTheme& theme = themeOf(this);
    _closed = new QWidget(this);
    _closed->setObjectName(QStringLiteral("chat-closed"));
    auto* row = new QHBoxLayout(_closed);
    row->setContentsMargins(14, 10, 10, 10);
    QLabel* text = lineLabel(QStringLiteral("chat-closed-text"), theme.text.bodyMedium.font, theme.muted());
    text->setText(sentence);
    row->addWidget(text, 1);
    if (!button.isEmpty()) {
        auto* press = new QPushButton(button);
        press->setObjectName(button == QLatin1String("Join") ? QStringLiteral("chat-closed-join")
                                                             : QStringLiteral("chat-closed-unblock"));
        press->setAutoDefault(false);
        setButtonKind(press, button == QLatin1String("Join") ? ButtonKind::filled : ButtonKind::text);
        // Fixed when the button is made, so the click does what its label says even if the thread
        // has changed since.
        const bool joining = button == QLatin1String("Join");
        connect(press, &QPushButton::clicked, this, [this, joining] {
            if (joining) {
                (void)join();
            } else {
                (void)unblock();
            }
        });
        row->addWidget(press, 0, Qt::AlignVCenter);
    }
    _foot->addWidget(_closed);
}

// Asks for older messages within 160 pixels of the top: a value of 159 asks, 160 does not. One
// scroll can ask many times. The page check keeps a list that is not shown from asking.
void ChatThreadView::scrolled()
{
    if (_thread && _history->currentWidget() == _list && _list->verticalScrollBar()->value() < olderWithinPx) {
        (void)_thread->load(true);
    }
}

// The view may be closed while the answer is on its way, so after the wait only the guarded
// pointer and the result are used, no members.
QCoro::Task<void> ChatThreadView::unblock()
{
    const QPointer<QWidget> self(this);
    if (!_thread) {
        co_return;
    }
    QCoro::Task<std::optional<QString>> asking = _thread->block(false);
    const std::optional<QString> failure = co_await std::move(asking);
    chatSay(self, failure);
}

QCoro::Task<void> ChatThreadView::join()
{
    const QPointer<QWidget> self(this);
    if (!_thread || !_thread->room()) {
        co_return;
    }
    // The thread and its room are read before the wait; nothing after it touches `_thread`.
    QCoro::Task<std::optional<QString>> asking = _thread->controller().joinRoom(*_thread->room());
    const std::optional<QString> failure = co_await std::move(asking);
    chatSay(self, failure);
}

} // namespace velk::ui

#include "moc_chat_thread_view.cpp"
