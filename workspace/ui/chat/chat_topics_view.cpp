#include "workspace/ui/chat/chat_topics_view.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chat/chat_components.h"
#include "workspace/ui/chat/chat_inbox_rows.h"
#include "workspace/ui/chat/chat_row_list.h"
#include "workspace/ui/chat/chat_topic_icon.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/change_binding.h"
#include "workspace/ui/view/popup_menu.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

constexpr int rowHeight = 64;

QFont sized(const QFont& base, int weight)
{
    QFont font = base;
    font.setWeight(QFont::Weight(weight));
    return font;
}

QString mine(const chat::ChatController& controller)
{
    return controller.me() ? controller.me()->profile.id : QString();
}

} // namespace

// ---- Row pieces ----------------------------------------------------------------

ChatRowEnd::ChatRowEnd(const QString& time, qint64 unread, bool muted, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chat-row-end"));
    const VelkTheme& theme = themeOf(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    if (!time.isEmpty()) {
        auto* label = new QLabel(time);
        label->setObjectName(QStringLiteral("chat-row-time"));
        label->setTextFormat(Qt::PlainText);
        label->setFont(theme.text.bodySmall.font);
        setTextColour(label, theme.muted());
        column->addWidget(label, 0, Qt::AlignRight);
    }
    if (muted || unread > 0) {
        column->addSpacing(3);
    }
    if (muted) {
        auto* mark = new IconGlyph(icons::volumeX, 16, theme.muted());
        mark->setObjectName(QStringLiteral("chat-row-muted"));
        mark->setToolTip(QStringLiteral("Muted"));
        column->addWidget(mark, 0, Qt::AlignRight);
    } else if (unread > 0) {
        auto* count = new ChatCount(unread);
        count->setObjectName(QStringLiteral("chat-row-count"));
        column->addWidget(count, 0, Qt::AlignRight);
    }
    column->addStretch(1);
}

ChatTeamOnly::ChatTeamOnly(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chat-team-only"));
    const VelkTheme& theme = themeOf(parent);
    QFont font = sized(theme.text.labelSmall.font, QFont::DemiBold);
    setFont(font);
    const QFontMetrics metrics(font);
    setFixedSize(metrics.horizontalAdvance(QStringLiteral("Team only")) + 12, metrics.height() + 4);
}

void ChatTeamOnly::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VelkTheme& theme = themeOf(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(theme.ink(), 0.07));
    painter.drawRoundedRect(rect(), 6, 6);
    painter.setPen(theme.muted());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("Team only"));
}

QWidget* chatIconButton(char32_t glyph, const QString& tooltip, const QString& key, std::function<void()> onPress,
                        QWidget* context)
{
    auto* button = new QToolButton;
    button->setObjectName(key);
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(glyphIcon(glyph, themeOf(context).muted()));
    button->setIconSize(QSize(18, 18));
    button->setFixedSize(32, 32);
    QObject::connect(button, &QToolButton::clicked, button, [onPress = std::move(onPress)] {
        if (onPress) {
            onPress();
        }
    });
    return button;
}

QWidget* chatRowLines(const ChatRowText& text, QWidget* context)
{
    const VelkTheme& theme = themeOf(context);
    auto* lines = new QWidget;
    auto* column = new QVBoxLayout(lines);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addStretch(1);

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(0);
    auto* title = new ElidedText(text.title);
    title->setObjectName(QStringLiteral("chat-row-title"));
    title->setFont(sized(theme.text.bodyLarge.font, text.bold ? QFont::Bold : QFont::Medium));
    title->setColour(theme.ink());
    title->setProperty("bold", text.bold);
    // The mark stands right after the name; the name gives way when short.
    titleRow->addWidget(title, text.afterTitle ? 0 : 1);
    if (text.afterTitle) {
        titleRow->addWidget(text.afterTitle, 0, Qt::AlignVCenter);
        titleRow->addStretch(1);
    }
    column->addLayout(titleRow);

    if (!text.line.isEmpty() || text.beforeLine) {
        auto* lineRow = new QHBoxLayout;
        lineRow->setContentsMargins(0, 0, 0, 0);
        lineRow->setSpacing(6);
        if (text.beforeLine) {
            lineRow->addWidget(text.beforeLine, 0, Qt::AlignVCenter);
        }
        auto* line = new ElidedText(text.line);
        line->setObjectName(QStringLiteral("chat-row-line"));
        line->setFont(theme.text.bodyMedium.font);
        line->setColour(text.strongLine ? theme.ink() : theme.muted());
        line->setProperty("strong", text.strongLine);
        lineRow->addWidget(line, 1);
        column->addLayout(lineRow);
    }
    column->addStretch(1);
    return lines;
}

void chatSay(const QPointer<QWidget>& context, const std::optional<QString>& sentence)
{
    if (sentence && !sentence->isEmpty() && context) {
        VelkSnackBar::show(context, *sentence);
    }
}

// ---- Menus -----------------------------------------------------------------------

QCoro::Task<void> showChatTopicMenu(QWidget* context, chat::ChatController& controller, chat::ChatInboxItem item,
                                    QPoint globalPosition)
{
    const QPointer<QWidget> view(context);
    const QPointer<chat::ChatController> source(&controller);
    QList<PopupMenuItem> entries{
        {.value = QStringLiteral("mute"), .text = item.muted ? QStringLiteral("Unmute") : QStringLiteral("Mute")}};
    QCoro::Task<std::optional<QString>> asking = showPopupMenu(context, globalPosition, std::move(entries));
    const std::optional<QString> chosen = co_await std::move(asking);
    if (!view || !source || chosen != QStringLiteral("mute")) {
        co_return;
    }
    QCoro::Task<std::optional<QString>> muting = source->mute(item, !item.muted);
    const std::optional<QString> failure = co_await std::move(muting);
    chatSay(view, failure);
}

QCoro::Task<void> showChatroomMenu(QWidget* context, chat::ChatController& controller, QPoint globalPosition)
{
    const QPointer<QWidget> view(context);
    const QPointer<chat::ChatController> source(&controller);
    QList<PopupMenuItem> entries;
    if (!controller.chatroomMuted()) {
        entries.append({.value = QStringLiteral("mute"), .text = QStringLiteral("Mute the whole Chatroom")});
    }
    if (controller.chatroomPartlyMuted()) {
        entries.append({.value = QStringLiteral("unmute"), .text = QStringLiteral("Unmute the whole Chatroom")});
    }
    QCoro::Task<std::optional<QString>> asking = showPopupMenu(context, globalPosition, std::move(entries));
    const std::optional<QString> chosen = co_await std::move(asking);
    if (!view || !source || !chosen) {
        co_return;
    }
    QCoro::Task<std::optional<QString>> muting = source->muteChatroom(*chosen == QLatin1String("mute"));
    const std::optional<QString> failure = co_await std::move(muting);
    chatSay(view, failure);
}

// ---- ChatGroupRow ------------------------------------------------------------------

namespace {

struct GroupLook {
    QString title;
    QString line;
    qint64 lastAt = 0;
    qint64 unread = 0;
    bool muted = false;
};

GroupLook groupLook(const chat::ChatController& controller)
{
    GroupLook look;
    if (!controller.chatroom()) {
        return look;
    }
    look.title = controller.chatroom()->title;
    look.unread = controller.chatroomUnread();
    look.muted = controller.chatroomMuted();
    if (const std::optional<chat::ChatOpenTopic> latest = controller.chatroomLatest()) {
        look.line = latest->topic.title + QStringLiteral(" · ") + chatTopicLastLine(mine(controller), latest->item);
        look.lastAt = latest->item.lastAt;
    } else {
        look.line = controller.chatroom()->line;
    }
    return look;
}

} // namespace

ChatGroupRow::ChatGroupRow(chat::ChatController& controller, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _controller(&controller)
{
    setObjectName(QStringLiteral("chatroom-row"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (!controller.chatroom()) {
        setFixedHeight(0);
        return;
    }
    const GroupLook look = groupLook(controller);
    const QPointer<ChatGroupRow> self(this);
    const auto menuAt = [self](QPoint at) {
        if (self && self->_controller) {
            (void)showChatroomMenu(self, *self->_controller, at);
        }
    };
    auto* frame = new ChatRowFrame(std::move(onTap), menuAt, &controller.store().timers(), this);
    outer->addWidget(frame);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(16, 8, 8, 8);
    row->setSpacing(12);
    row->addWidget(new ChatTopicIcon(ChatGlyph::group, std::nullopt, 36), 0, Qt::AlignVCenter);
    row->addWidget(chatRowLines({.title = look.title, .bold = look.unread >= 1, .line = look.line,
                                 .strongLine = look.unread >= 1},
                                this),
                   1);
    const ChatListTimes times(controller.store().clock());
    row->addWidget(new ChatRowEnd(look.lastAt > 0 ? times.label(look.lastAt) : QString(), look.unread, look.muted, this));
    QWidget* more = chatIconButton(
        icons::ellipsisVertical, QStringLiteral("Chatroom options"), QStringLiteral("chatroom-more"),
        [self, menuAt] {
            if (!self) {
                return;
            }
            const auto* button = self->findChild<QWidget*>(QStringLiteral("chatroom-more"));
            menuAt(button ? button->mapToGlobal(button->rect().bottomLeft()) : QCursor::pos());
        },
        this);
    row->addWidget(more, 0, Qt::AlignVCenter);
}

QString ChatGroupRow::stampOf(const chat::ChatController& controller)
{
    const GroupLook look = groupLook(controller);
    return look.title + QChar(0x1F) + look.line + QChar(0x1F) + QString::number(look.lastAt) + QChar(0x1F)
        + QString::number(look.unread) + QChar(0x1F) + QString::number(look.muted);
}

// ---- ChatTopicsView ----------------------------------------------------------------

ChatTopicsView::ChatTopicsView(chat::ChatController& controller, std::function<void(chat::ChatThread*)> onOpen,
                               std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), _controller(&controller), _onOpen(std::move(onOpen)), _onBack(std::move(onBack))
{
    setObjectName(QStringLiteral("chatroom-topics-view"));
    const VelkTheme& theme = themeOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 10, 16, 6);
    header->setSpacing(10);
    if (_onBack) {
        const QPointer<ChatTopicsView> self(this);
        header->addWidget(chatIconButton(
                              icons::chevronLeft, QStringLiteral("Back to Chats"), QStringLiteral("chatroom-back"),
                              [self] {
                                  if (self && self->_onBack) {
                                      // A copy: going back may delete this view.
                                      const std::function<void()> back = self->_onBack;
                                      back();
                                  }
                              },
                              this),
                          0, Qt::AlignVCenter);
    } else {
        header->addSpacing(8);
    }
    header->addWidget(new ChatTopicIcon(ChatGlyph::group, std::nullopt, 34), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    _title = new QLabel;
    _title->setObjectName(QStringLiteral("chatroom-title"));
    _title->setTextFormat(Qt::PlainText);
    _title->setFont(sized(theme.text.titleMedium.font, QFont::Bold));
    setTextColour(_title, theme.ink());
    names->addWidget(_title);
    _summary = new QLabel;
    _summary->setObjectName(QStringLiteral("chatroom-summary"));
    _summary->setTextFormat(Qt::PlainText);
    _summary->setFont(theme.text.bodySmall.font);
    setTextColour(_summary, theme.muted());
    names->addWidget(_summary);
    header->addLayout(names, 1);
    column->addLayout(header);

    _line = new QLabel;
    _line->setObjectName(QStringLiteral("chatroom-line"));
    _line->setTextFormat(Qt::PlainText);
    _line->setWordWrap(true);
    _line->setFont(theme.text.bodySmall.font);
    _line->setContentsMargins(16, 0, 16, 8);
    setTextColour(_line, theme.muted());
    column->addWidget(_line);
    column->addWidget(makeDivider());

    _empty = new QLabel(QStringLiteral("No topic is open right now."));
    _empty->setObjectName(QStringLiteral("chatroom-empty"));
    _empty->setTextFormat(Qt::PlainText);
    _empty->setContentsMargins(16, 16, 16, 16);
    _empty->setFont(theme.text.bodyMedium.font);
    setTextColour(_empty, theme.muted());
    column->addWidget(_empty);
    _list = new ChatRowList;
    _list->setObjectName(QStringLiteral("chatroom-topics"));
    column->addWidget(_list, 1);
    column->addStretch(0);

    _binding = bindRebuild(this, &controller, [this] { rebuild(); });
    _binding->setCoalesced(true);
}

void ChatTopicsView::rebuild()
{
    if (!_controller) {
        return;
    }
    chat::ChatController& controller = *_controller;
    const QList<chat::ChatOpenTopic> topics = controller.topics();
    _title->setText(controller.chatroom() ? controller.chatroom()->title : QStringLiteral("Quenzar Chatroom"));
    qint64 members = 0;
    for (const chat::ChatOpenTopic& open : topics) {
        members = std::max(members, open.room.members);
    }
    _summary->setVisible(!topics.isEmpty());
    _summary->setText(QString::number(topics.size()) + (topics.size() == 1 ? QStringLiteral(" topic · ") : QStringLiteral(" topics · "))
                      + QString::number(members) + (members == 1 ? QStringLiteral(" member") : QStringLiteral(" members")));
    const QString line = controller.chatroom() ? controller.chatroom()->line : QString();
    _line->setText(line);
    _line->setVisible(!line.isEmpty());
    _empty->setVisible(topics.isEmpty());
    _list->setVisible(!topics.isEmpty());

    const QString me = mine(controller);
    const ChatListTimes times(controller.store().clock());
    const QPointer<ChatTopicsView> self(this);
    QList<ChatRowList::Entry> entries;
    for (const chat::ChatOpenTopic& open : topics) {
        const bool unread = !open.item.muted && open.item.unread > 0;
        const QString last = chatTopicLastLine(me, open.item);
        const QString shown = last.isEmpty() ? open.topic.line : last;
        const QString time = open.item.lastAt > 0 ? times.label(open.item.lastAt) : QString();
        const chat::ChatRoom room = open.room;
        const chat::ChatInboxItem item = open.item;
        const chat::ChatTopic topic = open.topic;
        const auto tap = [self, room] {
            if (!self || !self->_controller) {
                return;
            }
            chat::ChatThread* thread = self->_controller->openRoom(room);
            if (thread && self->_onOpen) {
                self->_onOpen(thread);
            }
        };
        ChatRowList::Entry entry;
        entry.key = QStringLiteral("chatroom-topic-") + topic.key;
        entry.height = rowHeight;
        entry.stamp = topic.title + QChar(0x1F) + shown + QChar(0x1F) + time + QChar(0x1F) + QString::number(item.unread)
            + QChar(0x1F) + QString::number(item.muted) + QChar(0x1F) + topic.policy + QChar(0x1F) + topic.icon
            + QChar(0x1F) + QString::number(topic.color.value_or(0));
        entry.open = tap;
        entry.build = [self, topic, item, unread, shown, time, tap](QWidget* parent) -> QWidget* {
            const auto menuAt = [self, item](QPoint at) {
                if (self && self->_controller) {
                    (void)showChatTopicMenu(self, *self->_controller, item, at);
                }
            };
            auto* frame = new ChatRowFrame(tap, menuAt,
                                           self && self->_controller ? &self->_controller->store().timers() : nullptr,
                                           parent);
            auto* row = new QHBoxLayout(frame);
            row->setContentsMargins(16, 8, 16, 8);
            row->setSpacing(12);
            row->addWidget(ChatTopicIcon::topic(topic, 36), 0, Qt::AlignVCenter);
            row->addWidget(chatRowLines({.title = topic.title,
                                         .bold = unread,
                                         .beforeLine = topic.policy == QLatin1String("announce")
                                             ? new ChatTeamOnly(frame)
                                             : nullptr,
                                         .line = shown,
                                         .strongLine = unread},
                                        frame),
                           1);
            row->addWidget(new ChatRowEnd(time, item.unread, item.muted, frame));
            return frame;
        };
        entries.append(std::move(entry));
    }
    _list->setEntries(std::move(entries));
}

} // namespace velk::ui

#include "moc_chat_topics_view.cpp"
