#include "workspace/ui/chat/thread/chat_quote.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_records.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/ui/chat/chat_avatar_color.h"
#include "workspace/ui/components/component_support.h"
#include "workspace/ui/components/press_activation.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

// The width a quote of several lines is cut for: a message bubble's text
// (230 less its padding), less the bar and its gap.
constexpr int quoteWidth = 206 - 3 - 8;

} // namespace

QWidget* chatQuote(const chat::ChatThread& thread, const chat::ChatReply& reply, int lines, const QString& key,
                   std::function<void()> onTap, QWidget* parent)
{
    const VelkTheme& theme = themeOf(parent);
    const std::optional<chat::ChatMe>& me = thread.controller().me();
    const bool mine = me && reply.sender == me->profile.id;
    QColor accent = theme.scheme.primary;
    if (!mine) {
        const std::optional<chat::ChatProfile> author = thread.author(reply.sender);
        accent = chatAvatarColor(author ? author->avatar : QStringLiteral("gray"));
    }

    auto* block = new QWidget(parent);
    block->setObjectName(key.isEmpty() ? QStringLiteral("chat-quote") : key);
    auto* row = new QHBoxLayout(block);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* bar = new QWidget(block);
    bar->setFixedWidth(3);
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 1px;").arg(accent.name()));
    row->addWidget(bar);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    auto* who = new ElidedText(mine ? QStringLiteral("You") : reply.name, block);
    who->setObjectName(QStringLiteral("chat-quote-name"));
    who->setFont(velkFont(theme, 12, QFont::Bold));
    who->setColour(accent);
    column->addWidget(who);
    QFont font = velkFont(theme, 13);
    font.setItalic(reply.deleted);
    if (lines <= 1) {
        // One line fits whatever width the block gets.
        auto* said = new ElidedText(reply.line(), block);
        said->setObjectName(QStringLiteral("chat-quote-line"));
        said->setFont(font);
        said->setColour(theme.muted());
        column->addWidget(said);
    } else {
        auto* said = new QLabel(clampedLines(reply.line(), font, quoteWidth, lines).join(QLatin1Char('\n')), block);
        said->setObjectName(QStringLiteral("chat-quote-line"));
        said->setTextFormat(Qt::PlainText);
        said->setFont(font);
        setTextColour(said, theme.muted());
        column->addWidget(said);
    }
    row->addLayout(column, 1);
    if (onTap) {
        block->setCursor(Qt::PointingHandCursor);
        activateOnPress(block, std::move(onTap));
    }
    return block;
}

} // namespace velk::ui
