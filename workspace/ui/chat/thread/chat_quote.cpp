/*
 * Makes the quote block of an answered message, and works out its height without making it. Both
 * functions draw on the same helpers for fonts, cutting and line heights, so a change to the
 * layout in chatQuote has to be matched in chatQuoteHeight. A single line is elided to the width
 * the block really gets; several lines are cut for a fixed width, which lets their height be known
 * before any layout.
 */
#include "workspace/ui/chat/thread/chat_quote.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_records.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/ui/chat/chat_avatar_color.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/components/support/press_activation.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

// The width a quote of several lines is cut for: a message bubble's text
// (230 less its padding), less the bar and its gap.
constexpr int quoteWidth = 206 - 3 - 8;

QFont quoteNameFont(const VelkTheme& theme) { return velkFont(theme, 12, QFont::Bold); }

QFont quoteLineFont(const VelkTheme& theme, const chat::ChatReply& reply)
{
    QFont font = velkFont(theme, 13);
    font.setItalic(reply.deleted);
    return font;
}

// Rounded up to whole pixels, so a font height of 15.2 takes 16.
int quoteLineHeight(const QFont& font) { return int(std::ceil(QFontMetricsF(font).height())); }

// The quoted text cut to its lines, and the height they take: every line the
// font's line spacing apart.
QString quotedLines(const chat::ChatReply& reply, const QFont& font, int lines)
{
    return clampedLines(reply.line(), font, quoteWidth, lines).join(QLatin1Char('\n'));
}

// The first line takes the font's height and each further one its line spacing: with a height of
// 16 and a spacing of 18, three lines take 16 + 2 * 18 = 52. An empty text counts as one line.
int quotedHeight(const QString& text, const QFont& font)
{
    const QFontMetrics metrics(font);
    const int count = std::max<qsizetype>(1, text.count(QLatin1Char('\n')) + 1);
    return metrics.height() + int(count - 1) * metrics.lineSpacing();
}

} // namespace

// The name line plus the quoted text, with nothing between them because the column in chatQuote
// has no spacing.
int chatQuoteHeight(const chat::ChatReply& reply, int lines, const VelkTheme& theme)
{
    const QFont font = quoteLineFont(theme, reply);
    const int said = lines <= 1 ? quoteLineHeight(font) : quotedHeight(quotedLines(reply, font, lines), font);
    return quoteLineHeight(quoteNameFont(theme)) + said;
}

QWidget* chatQuote(const chat::ChatThread& thread, const chat::ChatReply& reply, int lines, const QString& key,
                   std::function<void()> onTap, QWidget* parent)
{
    const VelkTheme& theme = themeOf(parent);
    const std::optional<chat::ChatMe>& me = thread.controller().me();
    // While the member's own profile is not loaded, no quote counts as theirs, so the name from
    // the reply is shown.
    const bool mine = me && reply.sender == me->profile.id;
    QColor accent = theme.scheme.primary;
    if (!mine) {
        const std::optional<chat::ChatProfile> author = thread.author(reply.sender);
        // An author the thread does not know gets the colour of the gray avatar.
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
    who->setFont(quoteNameFont(theme));
    who->setColour(accent);
    column->addWidget(who);
    const QFont font = quoteLineFont(theme, reply);
    if (lines <= 1) {
        // One line fits whatever width the block gets.
        auto* said = new ElidedText(reply.line(), block);
        said->setObjectName(QStringLiteral("chat-quote-line"));
        said->setFont(font);
        said->setColour(theme.muted());
        column->addWidget(said);
    } else {
        // The same cut as in chatQuoteHeight; the line breaks are already in the text, so the
        // label need not wrap.
        const QString text = quotedLines(reply, font, lines);
        auto* said = new QLabel(text, block);
        said->setObjectName(QStringLiteral("chat-quote-line"));
        // Keeps QLabel from reading markup in a member's message as rich text.
        said->setTextFormat(Qt::PlainText);
        said->setFont(font);
        // As tall as the rows' arithmetic says, whatever the label would ask.
        said->setFixedHeight(quotedHeight(text, font));
        setTextColour(said, theme.muted());
        column->addWidget(said);
    }
    row->addLayout(column, 1);
    // Without a handler the block gets neither the hand cursor nor the press handling.
    if (onTap) {
        block->setCursor(Qt::PointingHandCursor);
        activateOnPress(block, std::move(onTap));
    }
    return block;
}

} // namespace velk::ui
