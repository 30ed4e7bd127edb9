#include "workspace/ui/chat/chat_list_view.h"

#include "workspace/ui/chat/chat_member_search.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chat/chat_components.h"
#include "workspace/ui/chat/chat_inbox_rows.h"
#include "workspace/ui/chat/chat_moderation_dialogs.h"
#include "workspace/ui/chat/chat_row_list.h"
#include "workspace/ui/chat/chat_team_mark.h"
#include "workspace/ui/chat/chat_topics_view.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/change_binding.h"
#include "workspace/ui/view/popup_menu.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

constexpr int inboxRowHeight = 64;
constexpr int headingHeight = 34;
constexpr int roomTitleLimit = 60;
constexpr int roomPurposeLimit = 300;
const QChar field(0x1F);

QString stampOf(const ChatInboxRow& row)
{
    const chat::ChatProfile peer = row.peer.value_or(chat::ChatProfile{});
    return row.title + field + row.lastLine + field + row.time + field + QString::number(row.count) + field
        + QString::number(row.muted) + QString::number(row.bold) + QString::number(row.room)
        + QString::number(row.announce) + QString::number(row.team) + field + peer.id + field + peer.name + field
        + peer.avatar + field + peer.photo.value_or(QString());
}

// A line of small secondary text with an optional text button at its end.
QWidget* note(const QString& text, QWidget* parent, const QString& action = {}, std::function<void()> onAction = {})
{
    const VelkTheme& theme = themeOf(parent);
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(8);
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("chat-note-text"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(theme.text.bodySmall.font);
    setTextColour(label, theme.muted());
    row->addWidget(label, 1);
    if (!action.isEmpty()) {
        auto* button = new QPushButton(action);
        button->setObjectName(QStringLiteral("chat-note-action"));
        button->setAutoDefault(false);
        setButtonKind(button, ButtonKind::text);
        QObject::connect(button, &QPushButton::clicked, box, [onAction = std::move(onAction)] {
            if (onAction) {
                onAction();
            }
        });
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    return box;
}

QWidget* spinner(QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 24, 0, 24);
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("chat-search-spinner"));
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 4);
    row->addWidget(bar, 0, Qt::AlignCenter);
    return box;
}

// The avatar and two lines of a member found by the search.
QWidget* memberRow(chat::ChatController& controller, const chat::ChatProfile& profile, std::function<void()> onTap,
                   QWidget* parent)
{
    auto* frame = new ChatRowFrame(std::move(onTap), {}, nullptr, parent);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    row->addWidget(new ChatAvatar(&controller.store(), ChatAvatar::Look{.profile = profile, .size = 36}), 0,
                   Qt::AlignVCenter);
    row->addWidget(chatRowLines({.title = profile.name,
                                 .afterTitle = profile.team ? new ChatTeamMark(frame) : nullptr,
                                 .line = profile.team ? QStringLiteral("Quenzar team") : profile.alias},
                                frame),
                   1);
    return frame;
}


} // namespace

ChatListView::ChatListView(chat::ChatController& controller, std::function<void(chat::ChatThread*)> onOpen,
                           QWidget* parent)
    : QWidget(parent), _controller(&controller), _onOpen(std::move(onOpen))
{
    setObjectName(QStringLiteral("chat-list-view"));
    _pages = new QStackedLayout(this);
    _pages->setContentsMargins(0, 0, 0, 0);
    _main = new QWidget(this);
    _pages->addWidget(_main);
    auto* column = new QVBoxLayout(_main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _header = new QWidget(_main);
    _header->setObjectName(QStringLiteral("chat-list-header"));
    column->addWidget(_header);

    const VelkTheme& theme = themeOf(this);
    _search = new QLineEdit(_main);
    _search->setObjectName(QStringLiteral("chat-search"));
    _search->setPlaceholderText(QStringLiteral("Search members"));
    _search->addAction(glyphIcon(icons::search, theme.muted()), QLineEdit::LeadingPosition);
    QAction* clear = _search->addAction(glyphIcon(icons::x, theme.muted()), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("chat-search-clear"));
    clear->setToolTip(QStringLiteral("Clear search"));
    clear->setVisible(false);
    connect(clear, &QAction::triggered, this, [this] { _search->clear(); });
    connect(_search, &QLineEdit::textChanged, this, [this, clear](const QString& text) {
        clear->setVisible(!text.isEmpty());
        _members->typed(text);
    });
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 0, 12, 8);
    searchRow->addWidget(_search);
    column->addLayout(searchRow);

    auto* bodyHost = new QWidget(_main);
    _body = new QStackedLayout(bodyHost);
    _body->setContentsMargins(0, 0, 0, 0);
    _list = new ChatRowList(bodyHost);
    _list->setObjectName(QStringLiteral("chat-list"));
    _body->addWidget(_list);
    _resultsPage = new QWidget(bodyHost);
    auto* resultsColumn = new QVBoxLayout(_resultsPage);
    resultsColumn->setContentsMargins(0, 0, 0, 0);
    resultsColumn->setSpacing(0);
    _searchWaiting = spinner(_resultsPage);
    _searchWaiting->setObjectName(QStringLiteral("chat-search-waiting"));
    resultsColumn->addWidget(_searchWaiting);
    QWidget* searchNote = note(QString(), _resultsPage);
    searchNote->setObjectName(QStringLiteral("chat-search-note"));
    _searchNoteText = searchNote->findChild<QLabel*>();
    resultsColumn->addWidget(searchNote);
    _results = new ChatRowList(_resultsPage);
    _results->setObjectName(QStringLiteral("chat-search-results"));
    resultsColumn->addWidget(_results, 1);
    // Holds the spinner and the note at the top while there is no list.
    resultsColumn->addStretch(0);
    _body->addWidget(_resultsPage);
    column->addWidget(bodyHost, 1);

    // The inbox finds the member's own profile too.
    _members = new ChatMemberSearch(controller, ChatMemberSearch::Own::kept, this);
    connect(_members, &ChatMemberSearch::changed, this, [this] {
        if (_controller) {
            rebuildResults();
        }
    });

    _binding = bindRebuild(this, &controller, [this] { rebuild(); });
    _binding->setCoalesced(true);
}

ChatListView::~ChatListView() = default;

void ChatListView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The header's title takes its colour when built (the rows see to their own).
    if ((event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) && _headerTheme
        && &themeOf(this) != _headerTheme) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (_controller)
                    rebuildHeader();
            },
            Qt::QueuedConnection);
    }
}

void ChatListView::rebuild()
{
    if (!_controller) {
        return;
    }
    // The topics come back by themselves while the flag stays set.
    const bool topics = _topicsShown && !_controller->topics().isEmpty();
    if (topics && !_topics) {
        const QPointer<ChatListView> self(this);
        _topics = new ChatTopicsView(
            *_controller,
            [self](chat::ChatThread* thread) {
                if (self && self->_onOpen) {
                    self->_onOpen(thread);
                }
            },
            [self] {
                if (self) {
                    self->showTopics(false);
                }
            },
            this);
        _pages->addWidget(_topics);
    }
    if (topics) {
        _pages->setCurrentWidget(_topics);
        return;
    }
    if (_topics) {
        _pages->removeWidget(_topics);
        _topics->hide();
        _topics->deleteLater();
        _topics = nullptr;
    }
    _pages->setCurrentWidget(_main);
    rebuildHeader();
    rebuildList();
    rebuildResults();
}

void ChatListView::showTopics(bool shown)
{
    _topicsShown = shown;
    rebuild();
}

void ChatListView::rebuildHeader()
{
    chat::ChatController& controller = *_controller;
    const std::optional<chat::ChatMe>& me = controller.me();
    const QString stamp = QString::number(controller.canModerate()) + field
        + (me ? me->profile.id + field + me->profile.name + field + me->profile.avatar + field
                    + me->profile.photo.value_or(QString())
              : QString());
    const VelkTheme& theme = themeOf(this);
    if (stamp == _headerStamp && &theme == _headerTheme && _header->layout()) {
        return;
    }
    _headerStamp = stamp;
    _headerTheme = &theme;
    delete _header->layout();
    for (QWidget* child : _header->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        delete child;
    }
    auto* row = new QHBoxLayout(_header);
    row->setContentsMargins(16, 10, 10, 8);
    row->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Chats"), _header);
    title->setObjectName(QStringLiteral("chat-list-title"));
    QFont font = theme.text.titleLarge.font;
    font.setBold(true);
    title->setFont(font);
    setTextColour(title, theme.ink());
    row->addWidget(title, 1);
    const QPointer<ChatListView> self(this);
    if (controller.canModerate()) {
        QWidget* add = chatIconButton(
            icons::plus, QStringLiteral("New room"), QStringLiteral("chat-new-room"),
            [self] {
                if (self) {
                    (void)self->newRoom();
                }
            },
            this);
        add->setParent(_header);
        row->addWidget(add);
    }
    if (me) {
        auto* button = new QToolButton(_header);
        button->setObjectName(QStringLiteral("chat-profile"));
        button->setToolTip(QStringLiteral("You in chat"));
        button->setAccessibleName(QStringLiteral("You in chat"));
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedSize(32, 32);
        auto* inside = new QHBoxLayout(button);
        inside->setContentsMargins(4, 4, 4, 4);
        auto* avatar = new ChatAvatar(&controller.store(), ChatAvatar::Look{.profile = me->profile, .size = 24}, button);
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        inside->addWidget(avatar);
        connect(button, &QToolButton::clicked, this, [self] {
            if (self) {
                (void)self->profileMenu();
            }
        });
        row->addWidget(button);
    }
}

void ChatListView::rebuildList()
{
    chat::ChatController& controller = *_controller;
    const QPointer<ChatListView> self(this);
    QList<ChatRowList::Entry> entries;
    const QString error = controller.error();
    if (!error.isEmpty()) {
        entries.append({.key = QStringLiteral("chat-list-error"),
                        .height = 0,
                        .stamp = error,
                        .build = [self, error](QWidget* parent) {
                            return note(error, parent, QStringLiteral("Try again"), [self] {
                                if (self && self->_controller) {
                                    (void)self->_controller->refresh();
                                }
                            });
                        }});
    }
    const QList<chat::ChatOpenTopic> topics = controller.topics();
    const auto openTopics = [self] {
        if (self) {
            self->showTopics(true);
        }
    };
    if (!topics.isEmpty()) {
        entries.append({.key = QStringLiteral("chatroom-row"),
                        .height = inboxRowHeight,
                        .stamp = ChatGroupRow::stampOf(controller),
                        .build = [self, openTopics](QWidget* parent) -> QWidget* {
                            if (!self || !self->_controller) {
                                return new QWidget(parent);
                            }
                            return new ChatGroupRow(*self->_controller, openTopics, parent);
                        },
                        .open = openTopics});
    }
    const QList<chat::ChatInboxItem> items = controller.conversations();
    if (items.isEmpty() && error.isEmpty()) {
        const QString empty = topics.isEmpty() ? QStringLiteral("No conversations yet. Search for a member to start one.")
                                               : QStringLiteral("No private chats yet. Search for a member to start one.");
        entries.append({.key = QStringLiteral("chat-list-empty"),
                        .height = 0,
                        .stamp = empty,
                        .build = [empty](QWidget* parent) { return note(empty, parent); }});
    }
    const QString me = controller.me() ? controller.me()->profile.id : QString();
    const ChatListTimes times(controller.store().clock());
    for (const chat::ChatInboxItem& item : items) {
        const ChatInboxRow row = chatInboxRow(controller.rooms(), me, item, times);
        const auto tap = [self, item] {
            if (self) {
                self->openItem(item);
            }
        };
        entries.append({.key = QStringLiteral("chat-item-") + row.key,
                        .height = inboxRowHeight,
                        .stamp = stampOf(row),
                        .build = [self, row, item, tap](QWidget* parent) -> QWidget* {
                            const auto menuAt = [self, item](QPoint at) {
                                if (self) {
                                    (void)self->itemMenu(item, at);
                                }
                            };
                            chat::ChatController* source = self ? self->_controller.data() : nullptr;
                            auto* frame = new ChatRowFrame(tap, menuAt, source ? &source->store().timers() : nullptr,
                                                           parent);
                            auto* line = new QHBoxLayout(frame);
                            line->setContentsMargins(16, 8, 16, 8);
                            line->setSpacing(12);
                            line->addWidget(new ChatAvatar(source ? &source->store() : nullptr,
                                                           ChatAvatar::Look{.profile = row.peer,
                                                                            .room = row.room,
                                                                            .announce = row.announce,
                                                                            .size = 36}),
                                            0, Qt::AlignVCenter);
                            line->addWidget(chatRowLines({.title = row.title,
                                                          .bold = row.bold,
                                                          .afterTitle = row.team ? new ChatTeamMark(frame) : nullptr,
                                                          .line = row.lastLine,
                                                          .strongLine = row.bold},
                                                         frame),
                                            1);
                            line->addWidget(new ChatRowEnd(row.time, row.count, row.muted, frame));
                            return frame;
                        },
                        .open = tap});
    }
    const QList<chat::ChatRoom> rooms = controller.otherRooms();
    if (!rooms.isEmpty()) {
        entries.append({.key = QStringLiteral("chat-rooms-heading"),
                        .height = headingHeight,
                        .stamp = QStringLiteral("Rooms you can join"),
                        .build = [](QWidget* parent) -> QWidget* {
                            auto* heading = new QLabel(QStringLiteral("Rooms you can join"), parent);
                            const VelkTheme& theme = themeOf(parent);
                            QFont font = theme.text.labelLarge.font;
                            font.setBold(true);
                            heading->setFont(font);
                            setTextColour(heading, theme.ink());
                            heading->setContentsMargins(16, 12, 16, 4);
                            return heading;
                        }});
    }
    for (const chat::ChatRoom& room : rooms) {
        const QString members = QString::number(room.members) + QStringLiteral(" members");
        const QString line = room.description.isEmpty() ? members : members + QStringLiteral(" · ") + room.description;
        entries.append({.key = QStringLiteral("chat-room-") + room.id,
                        .height = inboxRowHeight,
                        .stamp = room.title + field + line + field + room.policy,
                        .build = [self, room, line](QWidget* parent) -> QWidget* {
                            chat::ChatController* source = self ? self->_controller.data() : nullptr;
                            auto* frame = new ChatRowFrame({}, {}, nullptr, parent);
                            auto* row = new QHBoxLayout(frame);
                            row->setContentsMargins(16, 8, 16, 8);
                            row->setSpacing(12);
                            row->addWidget(new ChatAvatar(source ? &source->store() : nullptr,
                                                          ChatAvatar::Look{.room = true,
                                                                           .announce = room.announce(),
                                                                           .size = 36}),
                                           0, Qt::AlignVCenter);
                            row->addWidget(chatRowLines({.title = room.title, .line = line}, frame), 1);
                            auto* join = new QPushButton(QStringLiteral("Join"));
                            join->setObjectName(QStringLiteral("chat-room-join-") + room.id);
                            join->setAutoDefault(false);
                            setButtonKind(join, ButtonKind::outlined);
                            QObject::connect(join, &QPushButton::clicked, frame, [self, room] {
                                if (self) {
                                    (void)self->join(room);
                                }
                            });
                            row->addWidget(join, 0, Qt::AlignVCenter);
                            return frame;
                        }});
    }
    _list->setEntries(std::move(entries));
}

void ChatListView::rebuildResults()
{
    const bool inForce = _members->inForce();
    const bool searching = _members->searching();
    _body->setCurrentWidget(inForce ? _resultsPage : static_cast<QWidget*>(_list));
    const QList<chat::ChatProfile> found = _members->results().value_or(QList<chat::ChatProfile>{});
    auto* column = static_cast<QVBoxLayout*>(_resultsPage->layout());
    _searchWaiting->setVisible(inForce && found.isEmpty() && searching);
    _searchNoteText->parentWidget()->setVisible(inForce && found.isEmpty() && !searching);
    _searchNoteText->setText(
        _members->note().isEmpty()
            ? QStringLiteral("No member found by that name. Members appear here once they have opened chat.")
            : _members->note());
    _results->setVisible(!found.isEmpty());
    column->setStretch(column->count() - 1, found.isEmpty() ? 1 : 0);
    if (found.isEmpty()) {
        _results->setEntries({});
        return;
    }
    const QPointer<ChatListView> self(this);
    QList<ChatRowList::Entry> entries;
    for (const chat::ChatProfile& profile : found) {
        const auto tap = [self, profile] {
            if (self) {
                self->openResult(profile);
            }
        };
        entries.append({.key = QStringLiteral("chat-result-") + profile.id,
                        .height = inboxRowHeight,
                        .stamp = profile.name + field + profile.alias + field + QString::number(profile.team) + field
                            + profile.avatar + field + profile.photo.value_or(QString()),
                        .build = [self, profile, tap](QWidget* parent) -> QWidget* {
                            if (!self || !self->_controller) {
                                return new QWidget(parent);
                            }
                            return memberRow(*self->_controller, profile, tap, parent);
                        },
                        .open = tap});
    }
    _results->setEntries(std::move(entries));
}

// ---- Search ----------------------------------------------------------------------

void ChatListView::openResult(const chat::ChatProfile& profile)
{
    // The field first (its change ends the search): the results are gone
    // before the thread opens.
    _search->clear();
    if (!_controller) {
        return;
    }
    chat::ChatThread* thread = _controller->openPeer(profile);
    if (thread && _onOpen) {
        _onOpen(thread);
    }
}

void ChatListView::openItem(const chat::ChatInboxItem& item)
{
    if (!_controller) {
        return;
    }
    chat::ChatThread* thread = _controller->openItem(item);
    if (thread && _onOpen) {
        _onOpen(thread);
    }
}

// ---- Menus and actions -------------------------------------------------------------

QCoro::Task<void> ChatListView::itemMenu(chat::ChatInboxItem item, QPoint globalPosition)
{
    const QPointer<ChatListView> self(this);
    if (!_controller) {
        co_return;
    }
    QList<PopupMenuItem> entries;
    if (item.direct() && item.peer && _controller->openProfile) {
        entries.append({.value = QStringLiteral("profile"), .text = QStringLiteral("View profile")});
    }
    entries.append({.value = QStringLiteral("mute"), .text = item.muted ? QStringLiteral("Unmute") : QStringLiteral("Mute")});
    if (item.direct()) {
        entries.append({.value = QStringLiteral("hide"), .text = QStringLiteral("Remove from list")});
    } else {
        entries.append({.value = QStringLiteral("leave"), .text = QStringLiteral("Leave room")});
    }
    QCoro::Task<std::optional<QString>> asking = showPopupMenu(this, globalPosition, std::move(entries));
    const std::optional<QString> chosen = co_await std::move(asking);
    if (!self || !_controller || !chosen) {
        co_return;
    }
    const QPointer<QWidget> view(this);
    const QPointer<chat::ChatController> source(_controller);
    if (*chosen == QLatin1String("profile")) {
        if (source->openProfile && item.peer) {
            source->openProfile(this, item.peer->id);
        }
        source->panelOpen().set(false);
        co_return;
    }
    std::optional<QString> failure;
    if (*chosen == QLatin1String("mute")) {
        QCoro::Task<std::optional<QString>> muting = source->mute(item, !item.muted);
        failure = co_await std::move(muting);
    } else if (*chosen == QLatin1String("hide")) {
        QCoro::Task<std::optional<QString>> hiding = source->hide(item);
        failure = co_await std::move(hiding);
    } else {
        const chat::ChatRoom* room = chatRoomOf(source->rooms(), item);
        if (!room) {
            co_return;
        }
        QCoro::Task<std::optional<QString>> leaving = source->joinRoom(*room, false);
        failure = co_await std::move(leaving);
    }
    chatSay(view, failure);
}

QCoro::Task<void> ChatListView::profileMenu()
{
    const QPointer<ChatListView> self(this);
    if (!_controller) {
        co_return;
    }
    QList<PopupMenuItem> entries{{.value = QStringLiteral("name"), .text = QStringLiteral("Your name and picture")},
                                 {.value = QStringLiteral("blocked"), .text = QStringLiteral("Blocked members")}};
    if (_controller->canModerate()) {
        entries.append({.value = QStringLiteral("reports"), .text = QStringLiteral("Reported messages")});
    }
    const auto* button = _header->findChild<QWidget*>(QStringLiteral("chat-profile"));
    const QPoint at = button ? button->mapToGlobal(button->rect().bottomLeft()) : mapToGlobal(QPoint(0, 0));
    QCoro::Task<std::optional<QString>> asking = showPopupMenu(this, at, std::move(entries));
    const std::optional<QString> chosen = co_await std::move(asking);
    if (!self || !_controller || !chosen) {
        co_return;
    }
    if (*chosen == QLatin1String("name")) {
        (void)showChatProfileDialog(this, *_controller);
    } else if (*chosen == QLatin1String("blocked")) {
        (void)showChatBlockedDialog(this, *_controller);
    } else {
        (void)showChatReportsDialog(this, *_controller);
    }
}

QCoro::Task<void> ChatListView::join(chat::ChatRoom room)
{
    const QPointer<ChatListView> self(this);
    if (!_controller) {
        co_return;
    }
    const QPointer<chat::ChatController> source(_controller);
    QCoro::Task<std::optional<QString>> joining = source->joinRoom(room);
    const std::optional<QString> failure = co_await std::move(joining);
    chatSay(self.data(), failure);
    if (failure || !self || !source) {
        co_return;
    }
    for (const chat::ChatRoom& reread : source->rooms()) {
        if (reread.id == room.id) {
            chat::ChatThread* thread = source->openRoom(reread);
            if (thread && _onOpen) {
                _onOpen(thread);
            }
            co_return;
        }
    }
}

QCoro::Task<void> ChatListView::newRoom()
{
    const QPointer<ChatListView> self(this);
    auto* dialog = new ActionDialog(this, QStringLiteral("New room"), 360 + 44);
    dialog->setObjectName(QStringLiteral("chat-new-room-dialog"));
    const VelkTheme& theme = themeOf(dialog);
    const auto caption = [&](const QString& text) {
        auto* label = new QLabel(text);
        label->setTextFormat(Qt::PlainText);
        label->setFont(theme.text.labelLarge.font);
        dialog->body()->addWidget(label);
    };
    caption(QStringLiteral("Room name"));
    auto* title = new QLineEdit;
    title->setObjectName(QStringLiteral("chat-room-title"));
    title->setMaxLength(roomTitleLimit);
    dialog->body()->addWidget(title);
    caption(QStringLiteral("What it is for (optional)"));
    auto* purpose = new QPlainTextEdit;
    purpose->setObjectName(QStringLiteral("chat-room-purpose"));
    purpose->setTabChangesFocus(true);
    const int lineHeight = QFontMetrics(purpose->font()).lineSpacing();
    purpose->setFixedHeight(2 * lineHeight + 2 * int(purpose->document()->documentMargin()) + 6);
    QObject::connect(purpose, &QPlainTextEdit::textChanged, purpose, [purpose] {
        const QString text = purpose->toPlainText();
        if (text.size() > roomPurposeLimit) {
            const QSignalBlocker quiet(purpose);
            purpose->setPlainText(chatCutText(text, roomPurposeLimit));
            purpose->moveCursor(QTextCursor::End);
        }
    });
    dialog->body()->addWidget(purpose);
    auto* announce = new QCheckBox(QStringLiteral("Only the team can post"));
    announce->setObjectName(QStringLiteral("chat-room-announce"));
    dialog->body()->addWidget(announce);
    auto* subtitle = new QLabel(QStringLiteral("For announcements"));
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setFont(theme.text.bodySmall.font);
    subtitle->setContentsMargins(24, 0, 0, 0);
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(theme.muted().name()));
    dialog->body()->addWidget(subtitle);
    dialog->addAction(QStringLiteral("Cancel"), QStringLiteral("chat-room-cancel"), 0);
    dialog->addAction(QStringLiteral("Create room"), QStringLiteral("chat-room-create"), 1, true);
    QTimer::singleShot(0, title, [title] { title->setFocus(Qt::OtherFocusReason); });

    // Read before the dialog goes: it is deleted once it has closed.
    QString name;
    QString what;
    bool teamOnly = false;
    QObject::connect(dialog, &QDialog::finished, dialog, [&, title, purpose, announce](int) {
        name = title->text();
        what = purpose->toPlainText();
        teamOnly = announce->isChecked();
    });
    QCoro::Task<int> asking = awaitActionDialog(dialog);
    const int answer = co_await std::move(asking);
    if (answer != 1 || !self || !_controller) {
        co_return;
    }
    const QPointer<QWidget> view(this);
    QCoro::Task<std::optional<QString>> creating = _controller->createRoom(name, what, teamOnly);
    const std::optional<QString> failure = co_await std::move(creating);
    chatSay(view, failure);
}

} // namespace velk::ui

#include "moc_chat_list_view.cpp"
