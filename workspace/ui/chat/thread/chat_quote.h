#pragma once

// The quote of a message that another one answers: the author ("You" for
// the member) in the accent colour beside a 3-point bar, and the quoted
// line. The reply bar, message rows and pending rows show it.

#include <QString>

#include <functional>

class QWidget;

namespace velk::chat {
class ChatThread;
struct ChatReply;
} // namespace velk::chat

namespace velk::ui {

struct VelkTheme;

// At most `lines` lines of the quoted text, in italics when it was removed.
// With a key the block carries it; with `onTap` the whole block answers taps.
QWidget* chatQuote(const chat::ChatThread& thread, const chat::ChatReply& reply, int lines = 2, const QString& key = {},
                   std::function<void()> onTap = {}, QWidget* parent = nullptr);
// The height of that block in the fonts of `theme`, worked out without making it.
int chatQuoteHeight(const chat::ChatReply& reply, int lines, const VelkTheme& theme);

} // namespace velk::ui
