#pragma once

// One delivered message of a thread as the thread view draws it: the day
// mark, the author line in rooms, the content (an attachment, a shared post,
// a fund application or a text bubble), the reaction chips and the time line.
// Message texts are always plain text: mentions and post links are coloured
// runs of a QTextLayout, never markup.

#include "workspace/core/chat/chat_records.h"

#include <QDate>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTextLayout;
class QVariantAnimation;

namespace velk::platform {
class Clock;
class Timer;
class TimerFactory;
} // namespace velk::platform

namespace velk::chat {
class ChatThread;
}

namespace velk::ui {

class ChatAttachments;
class ChatFundReads;
struct VelkTheme;

// --- Texts and sizes ------------------------------------------------------------------

// The clock of a voice clip or video ("m:ss"): whole seconds rounded half away
// from zero; none counts as 0.
QString chatLength(std::optional<qint64> ms);
// "h:mm AM" of a local time, in United States English whatever the locale.
QString chatTimeLabel(const QDateTime& local);
// "Today", "Yesterday", else "ddd, MMM d" in English, by local calendar days.
QString chatDayLabel(const QDate& day, const QDate& today);

// Where a message stands in the runs of one sender, from its two neighbours
// only (a pending neighbour is none).
struct ChatRunMarks {
    bool dayStart = true;
    bool runStart = true;
    bool runEnd = true;
};
ChatRunMarks chatRunMarks(const chat::ChatMessage& message, const chat::ChatMessage* older,
                          const chat::ChatMessage* newer);

// The time line under a message that ends its run: the time label, with
// "Seen · " or "Sent · " before it on the member's newest message of a direct
// chat while nothing of theirs is pending.
QString chatTimeLine(const chat::ChatThread& thread, const chat::ChatMessage& message, bool mine);

// One tappable run of a message text, [from, to) in UTF-16 units: a member
// mention (`member` set) or a feed post link (`post` set).
struct ChatSpan {
    int from = 0;
    int to = 0;
    QString member;
    QString post;
    bool operator==(const ChatSpan&) const = default;
};
// The runs of a body, sorted by start. Mentions are looked for at every "@",
// longest name first, with nothing required after the name; post links only
// when `posts` holds a pattern, skipped where they overlap a span so far.
std::vector<ChatSpan> chatSpans(const QString& body, const QList<chat::ChatMention>& mentions,
                                const QRegularExpression* posts);

// The box of a picture or video tile: never enlarged, at most 210 × 280, at
// least 90 × 70 (the cover fit crops what is narrower or flatter).
QSizeF chatPictureSize(std::optional<qint64> width, std::optional<qint64> height);

// The own or other tint of bubbles, frames and rows.
QColor chatTint(const VelkTheme& theme, bool mine);

// --- The row's surroundings ----------------------------------------------------------------

// What a row reads of the view that shows it; owned by the view, outliving
// its rows.
struct ChatRowContext {
    QPointer<chat::ChatThread> thread;
    // The member's own profile id.
    QString me;
    const platform::Clock* clock = nullptr;
    platform::TimerFactory* timers = nullptr;
    ChatAttachments* attachments = nullptr;
    // The hooks of the workspace host; either may be unset.
    std::function<void(const QString& memberId)> openProfile;
    std::function<void(const QString& postId)> openPost;
    // The pattern of post links on the service's origin.
    QRegularExpression postLinks;
    // Scrolls to a quoted message and flashes it.
    std::function<void(qint64 seq)> showMessage;
    // Opens the message menu at a global position.
    std::function<void(const chat::ChatMessage& message, QPoint globalPosition)> openMenu;
    // Shows a sentence as the view's notice.
    std::function<void(const QString& sentence)> notice;
    // The fund applications' reads of the view, for the fund cards.
    ChatFundReads* fundReads = nullptr;
};

// --- Pieces ------------------------------------------------------------------------------------

// The styled text of a message: 13.5 px at a line height of 1.3, names in the
// primary colour at weight 600, links underlined; "Message removed" in italics
// when removed. Taps on a span call its hook.
class ChatWords final : public QWidget {
    Q_OBJECT
public:
    using Open = std::function<void(const QString& id)>;

    ChatWords(QString body, std::vector<ChatSpan> spans, bool removed, Open onMember, Open onPost,
              QWidget* parent = nullptr);
    ~ChatWords() override;

    QString text() const { return _text; }
    const std::vector<ChatSpan>& spans() const { return _spans; }
    bool removed() const { return _removed; }
    // Where span `index` is drawn (the first line it covers), for taps.
    QRectF spanRect(int index) const;
    // The widest line when nothing wraps.
    int naturalWidth() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QTextLayout& laid(int width) const;
    int spanAt(const QPointF& point) const;
    bool tappable(const ChatSpan& span) const;
    qreal lineHeight() const;

    QString _text;
    std::vector<ChatSpan> _spans;
    bool _removed = false;
    Open _onMember;
    Open _onPost;
    mutable std::unique_ptr<QTextLayout> _layout;
    mutable int _laidWidth = -1;
    mutable int _natural = -1;
    int _pressed = -1;
};

// A box at most 230 wide in the own or other tint, radius 14: a quote block
// (chatQuote, when given) over the words.
class ChatMessageBubble final : public QWidget {
    Q_OBJECT
public:
    static constexpr int widest = 230;

    ChatMessageBubble(ChatWords* words, QWidget* quote, bool mine, QWidget* parent = nullptr);

    ChatWords* words() const { return _words; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ChatWords* _words;
    QWidget* _quote;
    bool _mine;
};

// The words of a message with its mentions and links, as the context allows.
ChatWords* chatWords(const ChatRowContext& context, const QString& body, const QList<chat::ChatMention>& mentions,
                     bool removed = false);
// The frame that holds a quote block above media: at most 230 wide, radius 12.
QWidget* chatQuoteOver(QWidget* quote, bool mine);

// --- The row ------------------------------------------------------------------------------------

class ChatMessageRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int tipDelayMs = 600;
    static constexpr int longPressMs = 500;
    static constexpr int highlightFadeMs = 250;

    ChatMessageRow(const ChatRowContext& context, chat::ChatMessage message, std::optional<chat::ChatMessage> older,
                   std::optional<chat::ChatMessage> newer, bool mine, QWidget* parent = nullptr);
    ~ChatMessageRow() override;

    const chat::ChatMessage& message() const { return _message; }
    ChatRunMarks marks() const { return _marks; }
    // The content (bubble, attachment or card) inside the press handler.
    QWidget* content() const { return _content; }
    // Flashes the row's background in the primary colour at 10 %, fading over 250 ms.
    void setHighlighted(bool on);
    bool highlighted() const { return _highlighted; }
    // The background as drawn now.
    QColor background() const { return _background; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildContent(const ChatRowContext& context, bool mine);
    QWidget* buildReactions(const ChatRowContext& context);
    void showTip();

    chat::ChatMessage _message;
    ChatRunMarks _marks;
    QPointer<QWidget> _content;
    std::function<void(const chat::ChatMessage&, QPoint)> _openMenu;
    std::unique_ptr<platform::Timer> _tipTimer;
    std::unique_ptr<platform::Timer> _pressTimer;
    QPoint _pressedAt;
    QString _timeLabel;
    bool _hovering = false;
    bool _highlighted = false;
    QColor _background = Qt::transparent;
    QPointer<QVariantAnimation> _fade;
};

// The thread view's list entry of the delivered message at `index` of the
// thread's messages: its row, and a stamp of everything the row shows, so
// that a row is built again only when something it shows changed.
struct ChatMessageEntry {
    QString key;
    QString stamp;
    std::function<QWidget*(QWidget* parent)> build;
    std::function<int(int width)> measure;
};
ChatMessageEntry chatMessageEntry(const ChatRowContext& context, const chat::ChatThread& thread, int index);

} // namespace velk::ui
