/*
 * Builds the on-screen row of one chat message and works out the same row's height without
 * building it. An entry made from a message and its neighbours carries a key, a stamp of what the
 * row shows, a builder and a measurer; the list measures with the one and creates widgets with the
 * other. The two must agree to the pixel, so they share the text layout, the chip placement, the
 * run marks and the choice of content, and a gap changed in the row's constructor must be changed
 * in the height function too. The builder and the measurer keep a pointer to the row context,
 * which has to outlive the entries. The row watches the events of its content to time the hint and
 * the long press, while the content's own parts still receive their taps.
 */
#include "workspace/ui/chat/thread/chat_message_row.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/chat/thread/chat_attachment_views.h"
#include "workspace/ui/chat/thread/chat_cards.h"
#include "workspace/ui/chat/thread/chat_fund_reads.h"
#include "workspace/ui/chat/chat_avatar_color.h"
#include "workspace/ui/chat/thread/chat_quote.h"
#include "workspace/ui/chat/chat_team_mark.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/theme.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace velk::ui {

// --- Texts and sizes ------------------------------------------------------------------

QString chatLength(std::optional<qint64> ms)
{
    // llround rounds halves away from zero: 59,500 ms reads 1:00.
    const qint64 seconds = std::max<qint64>(0, std::llround(double(ms.value_or(0)) / 1000.0));
    // Minutes are not carried into hours: 61,000 ms reads 1:01 and 3,600,000 ms reads 60:00. A
    // missing or negative length reads 0:00.
    return QString::number(seconds / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Hours 0 and 12 both read as 12: 00:05 is "12:05 AM", 12:05 is "12:05 PM" and 13:05 is "1:05 PM".
QString chatTimeLabel(const QDateTime& local)
{
    const int hour = local.time().hour();
    const int twelve = hour % 12 == 0 ? 12 : hour % 12;
    return QString::number(twelve) + QLatin1Char(':')
        + QStringLiteral("%1").arg(local.time().minute(), 2, 10, QLatin1Char('0'))
        + (hour < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

// Only the current day and the one before get a word. Days further back, and days after `today` (a
// negative difference), take the weekday form such as "Tue, Mar 4", without a year.
QString chatDayLabel(const QDate& day, const QDate& today)
{
    // Calendar days, not 24-hour spans: a day of 23 or 25 hours counts as one.
    const qint64 back = day.daysTo(today);
    if (back == 0) {
        return QStringLiteral("Today");
    }
    if (back == 1) {
        return QStringLiteral("Yesterday");
    }
    // Qt counts weekdays from 1 for Monday and months from 1 for January, hence the minus one at
    // both lookups.
    static const std::array<const char*, 7> weekdays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return QLatin1String(weekdays.at(day.dayOfWeek() - 1)) + QStringLiteral(", ")
        + QLatin1String(months.at(day.month() - 1)) + QLatin1Char(' ') + QString::number(day.day());
}

namespace {

// Days are split in the local time zone, so the same two messages may share a day in one zone and
// not in another.
QDate localDay(qint64 at) { return QDateTime::fromMSecsSinceEpoch(at).toLocalTime().date(); }

} // namespace

// A null neighbour stands for the end of the known messages and so opens a day and a run, or
// closes a run. A new day also opens a run, even with the same sender, whereas the end of a run
// looks at the sender alone.
ChatRunMarks chatRunMarks(const chat::ChatMessage& message, const chat::ChatMessage* older,
                          const chat::ChatMessage* newer)
{
    ChatRunMarks marks;
    marks.dayStart = !older || localDay(older->at) != localDay(message.at);
    // `older` is dereferenced only when dayStart is false, which implies that it is set.
    marks.runStart = marks.dayStart || older->sender != message.sender;
    marks.runEnd = !newer || newer->sender != message.sender;
    return marks;
}

// The prefix appears on one message at most: the member's own, the last of a thread with a peer,
// with nothing pending. With lastSeq 12, message 12 reads "Seen" once seenSeq is 12 and "Sent"
// while it is 11; message 11 shows its time alone.
QString chatTimeLine(const chat::ChatThread& thread, const chat::ChatMessage& message, bool mine)
{
    const QString time = chatTimeLabel(QDateTime::fromMSecsSinceEpoch(message.at).toLocalTime());
    if (mine && thread.pending().isEmpty() && message.seq == thread.lastSeq() && thread.peer()) {
        return (thread.seenSeq() >= message.seq ? QStringLiteral("Seen · ") : QStringLiteral("Sent · ")) + time;
    }
    return time;
}

// Returns half-open ranges of UTF-16 positions in `body`, sorted and without overlaps. Mentions
// are found first and so win over a post link that covers the same text. A span has either a
// member or a post, and later code tells them apart by whether the member is empty.
std::vector<ChatSpan> chatSpans(const QString& body, const QList<chat::ChatMention>& mentions,
                                const QRegularExpression* posts)
{
    std::vector<ChatSpan> spans;
    QList<chat::ChatMention> longestFirst;
    for (const chat::ChatMention& mention : mentions) {
        // An empty name would mark a bare "@".
        if (!mention.name.isEmpty()) {
            longestFirst.append(mention);
        }
    }
    // Longer names are tried first, so with members "Ann" and "Ann Lee" the text "@Ann Lee"
    // becomes one span from 0 to 8, not just "@Ann".
    std::stable_sort(longestFirst.begin(), longestFirst.end(),
                     [](const chat::ChatMention& a, const chat::ChatMention& b) { return a.name.size() > b.name.size(); });
    if (!longestFirst.isEmpty()) {
        qsizetype at = body.indexOf(QLatin1Char('@'));
        while (at >= 0) {
            const QStringView after = QStringView(body).mid(at + 1);
            const auto hit = std::find_if(longestFirst.cbegin(), longestFirst.cend(),
                                          [&](const chat::ChatMention& mention) { return after.startsWith(mention.name); });
            if (hit != longestFirst.cend()) {
                const qsizetype end = at + 1 + hit->name.size();
                spans.push_back({int(at), int(end), hit->id, {}});
                // The search resumes behind the name, so an "@" inside a matched name starts no
                // second span.
                at = body.indexOf(QLatin1Char('@'), end);
            } else {
                at = body.indexOf(QLatin1Char('@'), at + 1);
            }
        }
    }
    // An empty pattern would match everywhere.
    if (posts && posts->isValid() && !posts->pattern().isEmpty()) {
        QRegularExpressionMatchIterator matches = posts->globalMatch(body);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const int from = int(match.capturedStart());
            const int to = int(match.capturedEnd());
            // Ranges that merely touch do not overlap: 3 to 8 and 8 to 12 are both kept.
            const bool overlaps = std::any_of(spans.cbegin(), spans.cend(),
                                              [&](const ChatSpan& span) { return span.from < to && from < span.to; });
            if (!overlaps) {
                // The pattern's first capture group is what a tap later hands to the post
                // callback.
                spans.push_back({from, to, {}, match.captured(1)});
            }
        }
    }
    // The links were appended after the mentions, so the order of the text is restored here.
    std::stable_sort(spans.begin(), spans.end(), [](const ChatSpan& a, const ChatSpan& b) { return a.from < b.from; });
    return spans;
}

QSizeF chatPictureSize(std::optional<qint64> width, std::optional<qint64> height)
{
    // A missing or unusable side counts as a 4 by 3 picture.
    const qreal w = width && *width > 0 ? qreal(*width) : 4.0;
    const qreal h = height && *height > 0 ? qreal(*height) : 3.0;
    constexpr qreal widest = 210;
    // The scale shrinks but never enlarges, and the clamp then sets the least size. A picture of
    // 1000 by 500 gets 0.21 and shows at 210 by 105; one of 4000 by 500 would be about 26 high and
    // is raised to 70, so its box no longer has the picture's proportions.
    const qreal scale = std::min({widest / w, 280.0 / h, 1.0});
    return {std::clamp(w * scale, 90.0, widest), std::clamp(h * scale, 70.0, 280.0)};
}

QColor chatTint(const VelkTheme& theme, bool mine)
{
    return mine ? withAlpha(theme.scheme.primary, 0.14) : withAlpha(theme.scheme.onSurface, 0.06);
}

// --- Words ------------------------------------------------------------------------------

namespace {

// 13.5 and 11.5 point texts are set at the nearest whole pixel size, the
// theme's fonts being pixel-sized.
QFont textFont(const QWidget* widget, int pixels, int weight = 400)
{
    return velkFont(themeOf(widget), pixels, weight);
}

constexpr int wordsPx = 14;
constexpr int bubblePadX = 12;
constexpr int bubblePadY = 8;
// The bubble's 230 px less 12 px on each side leaves 206 px for words.
constexpr int bubbleInnerWidest = 230 - 2 * bubblePadX;

// 14 * 1.3 is 18.2, rounded up to 19, so line positions and heights stay whole pixels.
qreal chatWordsLineHeight() { return std::ceil(wordsPx * 1.3); }

// The words laid out in lines of `width`: the same steps for drawing them
// and for working out a row's height before it is built.
std::unique_ptr<QTextLayout> layOutChatWords(const QString& text, const std::vector<ChatSpan>& spans, bool removed,
                                         const VelkTheme& theme, int width)
{
    QFont font = velkFont(theme, wordsPx);
    font.setItalic(removed);
    // A text layout breaks lines only at line separators; the member's line
    // breaks become those, one for one, so the spans keep their places.
    QString laid = text;
    // Every replacement is one unit for one unit. In "a\r\nb" the "\r" becomes a zero-width space
    // and the "\n" the break, so the pair breaks once and "b" stays at index 3; a lone "\r" breaks
    // by itself.
    for (qsizetype i = 0; i < laid.size(); ++i) {
        if (laid[i] == QLatin1Char('\n'))
            laid[i] = QChar::LineSeparator;
        else if (laid[i] == QLatin1Char('\r'))
            laid[i] = i + 1 < laid.size() && laid[i + 1] == QLatin1Char('\n') ? QChar(0x200B) : QChar::LineSeparator;
    }
    auto layout = std::make_unique<QTextLayout>(laid, font);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    for (const ChatSpan& span : spans) {
        QTextLayout::FormatRange range;
        range.start = span.from;
        range.length = span.to - span.from;
        range.format.setForeground(theme.scheme.primary);
        // No member marks a post link, which is underlined; a mention is set in a heavier weight
        // instead.
        if (span.member.isEmpty()) {
            range.format.setFontUnderline(true);
            range.format.setUnderlineColor(theme.scheme.primary);
        } else {
            range.format.setFontWeight(600);
        }
        formats.append(range);
    }
    // The formats are set before the lines are made, because the heavier weight of mentions
    // changes where lines break.
    layout->setFormats(formats);
    layout->beginLayout();
    qreal y = 0;
    const qreal step = chatWordsLineHeight();
    while (true) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) {
            break;
        }
        // A width of zero or less, as a widget may have before it is laid out, counts as 1.
        line.setLineWidth(std::max(1, width));
        // The extra leading of the 1.3 line height sits above the text.
        line.setPosition(QPointF(0, y + (step - line.height()) / 2));
        // Lines advance by the fixed step and not by their own height, so three lines take 57 px
        // even when a fallback font for some character is taller. The height functions multiply
        // the line count by this same step.
        y += step;
    }
    layout->endLayout();
    return layout;
}

// The widest line of a layout laid without wrapping.
int widestChatLine(QTextLayout& layout)
{
    qreal widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    }
    // Rounded up, since a width cut to whole pixels could be too narrow for the very line it was
    // taken from and make it wrap.
    return int(std::ceil(widest));
}

} // namespace

// A removed message swaps its words for a fixed sentence and drops the spans, whose positions
// refer to the original body.
ChatWords::ChatWords(QString body, std::vector<ChatSpan> spans, bool removed, Open onMember, Open onPost,
                     QWidget* parent)
    : QWidget(parent),
      _text(removed ? QStringLiteral("Message removed") : std::move(body)),
      _spans(removed ? std::vector<ChatSpan>{} : std::move(spans)),
      _removed(removed),
      _onMember(std::move(onMember)),
      _onPost(std::move(onPost))
{
    setObjectName(QStringLiteral("chat-words"));
    // Needed for the pointing hand over a span: without tracking, move events come only while a
    // button is held.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

ChatWords::~ChatWords() = default;

qreal ChatWords::lineHeight() const { return chatWordsLineHeight(); }

// Keeps one layout, the one for the last width asked. Asking for another width replaces it, so a
// returned reference must not be kept across a further call.
QTextLayout& ChatWords::laid(int width) const
{
    if (_layout && _laidWidth == width) {
        return *_layout;
    }
    _layout = layOutChatWords(_text, _spans, _removed, themeOf(this), width);
    _laidWidth = width;
    return *_layout;
}

int ChatWords::naturalWidth() const
{
    // Remembered apart from the layout, because measuring at this huge width, where only the
    // member's own breaks split lines, replaces the layout kept for painting. Minus one means not
    // measured yet.
    if (_natural < 0) {
        _natural = widestChatLine(laid(1 << 20));
    }
    return _natural;
}

// Counts at least one line, so even empty words take 19 px.
int ChatWords::heightForWidth(int width) const
{
    return int(std::max(1, laid(width).lineCount()) * lineHeight());
}

QSize ChatWords::sizeHint() const
{
    const int width = naturalWidth();
    return {width, heightForWidth(width)};
}

// Covers only the part of the span on its first line when it wraps: the right edge is cut at the
// end of that line. An index out of range gives an empty rectangle, and a found span is at least 1
// px wide.
QRectF ChatWords::spanRect(int index) const
{
    if (index < 0 || index >= int(_spans.size())) {
        return {};
    }
    QTextLayout& layout = laid(width());
    const ChatSpan& span = _spans.at(std::size_t(index));
    const QTextLine line = layout.lineForTextPosition(span.from);
    if (!line.isValid()) {
        return {};
    }
    const qreal from = line.cursorToX(span.from);
    const qreal to = line.cursorToX(std::min(span.to, line.textStart() + line.textLength()));
    return QRectF(from, line.y(), std::max(1.0, to - from), line.height());
}

// A span whose callback is missing keeps its colour but takes no taps.
bool ChatWords::tappable(const ChatSpan& span) const
{
    return span.member.isEmpty() ? bool(_onPost) : bool(_onMember);
}

// Finds the tappable span under a point, or -1. The leading between two lines belongs to neither,
// so a point there hits nothing.
int ChatWords::spanAt(const QPointF& point) const
{
    QTextLayout& layout = laid(width());
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (point.y() < line.y() || point.y() >= line.y() + line.height()) {
            continue;
        }
        // CursorOnCharacter gives the character under the point rather than the nearest gap
        // between characters, so the right half of a span's last letter still counts as inside it.
        const int position = line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
        for (std::size_t s = 0; s < _spans.size(); ++s) {
            if (position >= _spans[s].from && position < _spans[s].to && tappable(_spans[s])) {
                return int(s);
            }
        }
    }
    return -1;
}

void ChatWords::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const VelkTheme& theme = themeOf(this);
    painter.setPen(_removed ? theme.muted() : theme.scheme.onSurface);
    laid(width()).draw(&painter, QPointF(0, 0));
}

void ChatWords::mousePressEvent(QMouseEvent* event)
{
    // A press is kept only when it lands on a span; otherwise it is ignored, so that it goes on to
    // the parent widgets.
    _pressed = event->button() == Qt::LeftButton ? spanAt(event->position()) : -1;
    if (_pressed < 0) {
        event->ignore();
    }
}

void ChatWords::mouseReleaseEvent(QMouseEvent* event)
{
    // The pressed span is cleared whatever happens next. Only a release on the same span counts as
    // a tap, so sliding off before letting go cancels it.
    const int pressed = std::exchange(_pressed, -1);
    if (pressed < 0 || spanAt(event->position()) != pressed) {
        event->ignore();
        return;
    }
    const ChatSpan span = _spans.at(std::size_t(pressed));
    // The callback is known to be set here, since spanAt returns tappable spans only.
    if (!span.member.isEmpty()) {
        _onMember(span.member);
    } else {
        _onPost(span.post);
    }
}

void ChatWords::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(spanAt(event->position()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    event->ignore();
}

void ChatWords::changeEvent(QEvent* event)
{
    // The layout carries colours as well as font measures, so a palette change drops it just as a
    // font change does. The natural width goes with it, and the parent layout is told to ask for
    // the size again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        _layout.reset();
        _laidWidth = -1;
        _natural = -1;
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

namespace {

std::vector<ChatSpan> chatSpansIn(const ChatRowContext& context, const QString& body, const QList<chat::ChatMention>& mentions,
                              bool removed)
{
    // Without a callback to open posts no pattern is passed, so links stay plain words and are not
    // even underlined.
    const QRegularExpression* posts = context.openPost ? &context.postLinks : nullptr;
    return removed ? std::vector<ChatSpan>{} : chatSpans(body, mentions, posts);
}

} // namespace

ChatWords* chatWords(const ChatRowContext& context, const QString& body, const QList<chat::ChatMention>& mentions,
                     bool removed)
{
    return new ChatWords(body, chatSpansIn(context, body, mentions, removed), removed, context.openProfile, context.openPost);
}

// Must give the height that ChatMessageBubble::sizeHint gives for the same message. One line
// without a quote is 16 + 19 = 35 px, two lines are 54, and a quote of 30 px adds 2 + 30 + 5 = 37.
int chatBubbleHeight(const ChatRowContext& context, const QString& body, const QList<chat::ChatMention>& mentions,
                     bool removed, int quoteHeight, const VelkTheme& theme)
{
    const QString text = removed ? QStringLiteral("Message removed") : body;
    const std::vector<ChatSpan> spans = chatSpansIn(context, body, mentions, removed);
    // As the bubble's hint: the words' lines at their natural width, at most
    // the bubble's inner width; a quote only ever widens lines that fit.
    std::unique_ptr<QTextLayout> natural = layOutChatWords(text, spans, removed, theme, 1 << 20);
    int lines = natural->lineCount();
    if (widestChatLine(*natural) > bubbleInnerWidest) {
        lines = layOutChatWords(text, spans, removed, theme, bubbleInnerWidest)->lineCount();
    }
    int height = 2 * bubblePadY + int(std::max(1, lines) * chatWordsLineHeight());
    if (quoteHeight > 0) {
        height += 2 + quoteHeight + 5;
    }
    return height;
}

int chatLineHeight(const QFont& font) { return QFontMetrics(font).height(); }

namespace {

constexpr int quotePad = 8;

} // namespace

// --- Bubble and frame ----------------------------------------------------------------------

ChatMessageBubble::ChatMessageBubble(ChatWords* words, QWidget* quote, bool mine, QWidget* parent)
    : QWidget(parent), _words(words), _quote(quote), _mine(mine)
{
    setObjectName(QStringLiteral("chat-bubble"));
    // The bubble becomes the parent of the words and of the quote, so both are deleted with it.
    _words->setParent(this);
    if (_quote) {
        _quote->setParent(this);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The inner width is that of the wider of words and quote, capped at 206: words of 120 px give a
// bubble of 144, words of 500 px wrap in one of 230. The height is asked for at that capped width,
// after the cap, because wrapping depends on it.
QSize ChatMessageBubble::sizeHint() const
{
    int inner = _words->naturalWidth();
    if (_quote) {
        inner = std::max(inner, _quote->sizeHint().width());
    }
    inner = std::min(inner, bubbleInnerWidest);
    int height = 2 * bubblePadY + _words->heightForWidth(inner);
    if (_quote) {
        height += 2 + _quote->sizeHint().height() + 5;
    }
    return {inner + 2 * bubblePadX, height};
}

// Places the quote above the words with the same gaps, 2 px over it and 5 px under it, that
// sizeHint and chatBubbleHeight add up.
void ChatMessageBubble::resizeEvent(QResizeEvent*)
{
    const int inner = std::max(1, width() - 2 * bubblePadX);
    int y = bubblePadY;
    if (_quote) {
        y += 2;
        const int quoteHeight = _quote->sizeHint().height();
        _quote->setGeometry(bubblePadX, y, inner, quoteHeight);
        y += quoteHeight + 5;
    }
    _words->setGeometry(bubblePadX, y, inner, _words->heightForWidth(inner));
}

void ChatMessageBubble::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 14, 14);
    painter.fillPath(box, chatTint(themeOf(this), _mine));
}

namespace {

// The frame of a quote over media: the tint, radius 12, the block with 3 px
// below it.
class QuoteFrame final : public QWidget {
public:
    QuoteFrame(QWidget* quote, bool mine) : _quote(quote), _mine(mine)
    {
        quote->setParent(this);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The height comes from chatQuoteOverHeight, so a height worked out without building the frame
    // matches this one.
    QSize sizeHint() const override
    {
        const int inner = std::min(230 - 2 * quotePad, _quote->sizeHint().width());
        return {inner + 2 * quotePad, chatQuoteOverHeight(_quote->sizeHint().height())};
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const int inner = std::max(1, width() - 2 * quotePad);
        _quote->setGeometry(quotePad, quotePad, inner, _quote->sizeHint().height());
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(box, chatTint(themeOf(this), _mine));
    }

private:
    QWidget* _quote;
    bool _mine;
};

// A tappable area of a row (the author line).
class TapArea final : public QWidget {
public:
    // The callback is called without a test, so it must not be empty; the row makes this widget
    // only when it has one.
    explicit TapArea(std::function<void()> onTap) : _onTap(std::move(onTap)) { setCursor(Qt::PointingHandCursor); }

protected:
    // Taken, so that the release comes here.
    void mousePressEvent(QMouseEvent* event) override { event->setAccepted(event->button() == Qt::LeftButton); }
    // A release outside the area does nothing, which lets the member slide off to cancel.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            _onTap();
        }
    }

private:
    std::function<void()> _onTap;
};

// A single reaction shows its emoji alone; from two on the count follows after a space.
QString reactionChipText(const chat::ChatReaction& reaction)
{
    return reaction.count < 2 ? reaction.emoji : reaction.emoji + QLatin1Char(' ') + QString::number(reaction.count);
}

// Leaves 8 px at each side of the text and 4 px above and below it. The chip's own hint and the
// placement both use it, so the text fits the place reserved for it.
QSize reactionChipSize(const QString& text, const QFont& font)
{
    const QFontMetrics metrics(font);
    return {metrics.horizontalAdvance(text) + 16, metrics.height() + 8};
}

// Where the chips of `reactions` stand: wrapped within the bubble width, 4 px
// apart; `box` gets the size of the rows they fill.
QList<QRect> reactionChipPlaces(const QList<chat::ChatReaction>& reactions, const QFont& font, QSize& box)
{
    constexpr int gap = 4;
    QList<QRect> places;
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    int widest = 0;
    for (const chat::ChatReaction& reaction : reactions) {
        const QSize size = reactionChipSize(reactionChipText(reaction), font);
        // A chip that is the first in its line is never wrapped, so one wider than the bubble
        // still gets a line instead of pushing an empty one before it.
        if (x > 0 && x + size.width() > ChatMessageBubble::widest) {
            x = 0;
            y += rowHeight + gap;
            rowHeight = 0;
        }
        places.append(QRect(QPoint(x, y), size));
        x += size.width() + gap;
        // Takes off the gap after the last chip: chips of 40 px stand at 0, 44 and 88, and the box
        // is 128 wide, not 132.
        widest = std::max(widest, x - gap);
        rowHeight = std::max(rowHeight, size.height());
    }
    // An empty list gives an empty box.
    box = QSize(widest, y + rowHeight);
    return places;
}

// One reaction chip: the emoji, with the count from 2; a 1-px border in the
// primary colour when it is the member's own.
class ReactionChip final : public QAbstractButton {
public:
    ReactionChip(const chat::ChatReaction& reaction, QWidget* parent) : QAbstractButton(parent), _mine(reaction.mine)
    {
        setText(reactionChipText(reaction));
        // Has to be the same 12 px font that the places are worked out with, or the text would not
        // fit its chip.
        setFont(textFont(parent, 12));
    }
    bool mine() const { return _mine; }
    QSize sizeHint() const override { return reactionChipSize(text(), font()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const VelkTheme& theme = themeOf(this);
        painter.setPen(QPen(_mine ? theme.scheme.primary : theme.scheme.outline, 1));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset puts the 1 px border on whole pixels inside the widget, so it is
        // neither blurred nor cut at the edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        painter.setPen(theme.scheme.onSurface);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool _mine;
};

QLabel* mutedLabel(const QString& text, int pixels, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setFont(textFont(parent, pixels));
    // The height is fixed to the font's line height, which is what chatMessageRowHeight counts for
    // the day and time lines.
    label->setFixedHeight(chatLineHeight(label->font()));
    setTextColour(label, themeOf(parent).muted());
    return label;
}

} // namespace

QWidget* chatQuoteOver(QWidget* quote, bool mine) { return new QuoteFrame(quote, mine); }

// The padding above and below, with 3 px more under the quote: a quote of 30 px gives 8 + 30 + 3 +
// 8 = 49.
int chatQuoteOverHeight(int quoteHeight) { return quotePad + quoteHeight + 3 + quotePad; }

// --- The row ---------------------------------------------------------------------------------

ChatMessageRow::ChatMessageRow(const ChatRowContext& context, chat::ChatMessage message,
                               std::optional<chat::ChatMessage> older, std::optional<chat::ChatMessage> newer,
                               bool mine, QWidget* parent)
    : QWidget(parent), _message(std::move(message)), _openMenu(context.openMenu)
{
    // The same string as the entry's key, so the row's widget can be found by the name the list
    // uses for it.
    setObjectName(chatMessageKey(_message.seq));
    _marks = chatRunMarks(_message, older ? &*older : nullptr, newer ? &*newer : nullptr);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(_message.at).toLocalTime();
    _timeLabel = chatTimeLabel(local);
    const Qt::Alignment side = mine ? Qt::AlignRight : Qt::AlignLeft;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 0, 6, 0);
    column->setSpacing(0);

    if (_marks.dayStart) {
        // The entry's stamp takes the time from the same source, so the label drawn and the label
        // compared follow one clock.
        const qint64 now = context.clock ? context.clock->nowMillis() : QDateTime::currentMSecsSinceEpoch();
        QLabel* day = mutedLabel(chatDayLabel(local.date(), QDateTime::fromMSecsSinceEpoch(now).toLocalTime().date()),
                                 12, this);
        day->setObjectName(QStringLiteral("chat-day"));
        day->setAlignment(Qt::AlignCenter);
        column->addSpacing(8);
        column->addWidget(day);
        column->addSpacing(8);
    }

    const chat::ChatThread* thread = context.thread.data();
    // The author stands only over the first message of another member's run, and only in a thread
    // without a peer, where the sender is not evident.
    if (!mine && thread && !thread->peer() && _marks.runStart) {
        const std::optional<chat::ChatProfile> author = thread->author(_message.sender);
        const bool tappable = context.openProfile && !_message.sender.isEmpty();
        QWidget* line = nullptr;
        if (tappable) {
            // The callback and the sender are copied into the tap, because the context is only a
            // reference for the time of this constructor.
            const auto open = context.openProfile;
            const QString sender = _message.sender;
            line = new TapArea([open, sender] { open(sender); });
            line->setObjectName(QStringLiteral("chat-sender-%1").arg(_message.seq));
        } else {
            line = new QWidget;
        }
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(2, 0, 2, 0);
        row->setSpacing(4);
        // A sender whose profile is not known shows as "Member" in the gray colour. Once the
        // profile arrives, the stamp changes with its name.
        QLabel* name = plainLabel(author ? author->name : QStringLiteral("Member"), line);
        name->setObjectName(QStringLiteral("chat-author"));
        name->setFont(textFont(this, 12, 700));
        name->setFixedHeight(chatLineHeight(name->font()));
        setTextColour(name, chatAvatarColor(author ? author->avatar : QStringLiteral("gray")));
        row->addWidget(name);
        if (author && author->team) {
            row->addWidget(new ChatTeamMark(line));
        }
        column->addWidget(line, 0, side);
    }

    // A run is set off by 4 px, messages within it by 2; the height function uses the same two
    // numbers.
    column->addSpacing(_marks.runStart ? 4 : 2);
    _content = buildContent(context, mine);
    // Presses anywhere in the content open the menu, also over the parts
    // that take taps of their own.
    watchPresses(_content);
    column->addWidget(_content, 0, side);

    if (!_message.reactions.isEmpty()) {
        column->addSpacing(2);
        column->addWidget(buildReactions(context), 0, side);
    }

    // Only the last message of a run shows its time; the others give theirs in the hover hint.
    if (_marks.runEnd && thread) {
        QLabel* time = mutedLabel(chatTimeLine(*thread, _message, mine), 11, this);
        time->setObjectName(QStringLiteral("chat-time"));
        column->addSpacing(2);
        column->addWidget(time, 0, side);
    }
    column->addSpacing(2);

    // Without a timer source there is neither a hover hint nor a long press, but a secondary click
    // still opens the menu.
    if (context.timers) {
        _tipTimer = context.timers->createTimer(this);
        // Stopped in its own handler, so one start shows the hint once even if the timer repeats.
        connect(_tipTimer.get(), &platform::Timer::timeout, this, [this] {
            _tipTimer->stop();
            showTip();
        });
        _pressTimer = context.timers->createTimer(this);
        connect(_pressTimer.get(), &platform::Timer::timeout, this, [this] {
            _pressTimer->stop();
            // The menu opens where the press began, since that point was stored on the press and
            // small movements do not change it.
            if (_openMenu && !_message.deleted) {
                _openMenu(_message, _pressedAt);
            }
        });
    }
}

ChatMessageRow::~ChatMessageRow() = default;

namespace {

// What a message's content is: the choice that the row and its height share.
enum class MessageContentKind { attachment, share, fund, bubble };

// The order decides when a message carries several things: media comes before a share and a share
// before a fund application. A removed message is a bubble whatever it carried.
MessageContentKind messageContentKind(const chat::ChatMessage& message)
{
    if (message.media && !message.deleted) {
        return MessageContentKind::attachment;
    }
    if (!message.deleted && message.share) {
        return MessageContentKind::share;
    }
    if (!message.deleted && message.fundApplication) {
        return MessageContentKind::fund;
    }
    return MessageContentKind::bubble;
}

// A removed message shows no quote, in the row and in its height alike.
std::optional<chat::ChatReply> messageQuoteOf(const ChatRowContext& context, const chat::ChatMessage& message)
{
    if (message.deleted || !context.thread) {
        return std::nullopt;
    }
    return context.thread->quoteOf(message);
}

} // namespace

QWidget* ChatMessageRow::buildContent(const ChatRowContext& context, bool mine)
{
    const MessageContentKind kind = messageContentKind(_message);
    QWidget* quote = nullptr;
    // The fund card shows no quote, so none is made for it: as a child of the row outside the
    // layout it would be left over.
    if (kind != MessageContentKind::fund) {
        if (const std::optional<chat::ChatReply> reply = messageQuoteOf(context, _message)) {
            // The tap keeps copies of the callback and of the target's number, and so depends on
            // neither the context nor the reply, which ends with this block.
            const auto show = context.showMessage;
            const qint64 target = reply->replyTo;
            quote = chatQuote(*context.thread, *reply, 2, QStringLiteral("chat-quote-%1").arg(_message.seq), [show, target] {
                if (show) {
                    show(target);
                }
            }, this);
        }
    }
    if (kind == MessageContentKind::attachment) {
        return chatAttachment(context, _message, mine, quote);
    }
    if (kind == MessageContentKind::share) {
        return chatShared(context, _message, *_message.share, mine, quote, this);
    }
    if (kind == MessageContentKind::fund) {
        // The card alone: neither the quote nor the body shows.
        auto* card = new ChatFundCard(*_message.fundApplication, _timeLabel, context.fundReads, this);
        card->setObjectName(QStringLiteral("chat-fund-%1").arg(_message.seq));
        return card;
    }
    return new ChatMessageBubble(chatWords(context, _message.body, _message.mentions, _message.deleted), quote, mine, this);
}

// Adds up, in the constructor's order, what the constructor puts into its column, and must change
// with it. A one-line bubble in the middle of a run, without quote or reactions, gives 2 + 35 + 2
// = 39 px. The day line, author, reactions and time are added under the same conditions as there.
int chatMessageRowHeight(const ChatRowContext& context, const chat::ChatMessage& message,
                         const chat::ChatMessage* older, const chat::ChatMessage* newer, bool mine)
{
    const VelkTheme& theme = themeOf(context.view);
    const ChatRunMarks marks = chatRunMarks(message, older, newer);
    const chat::ChatThread* thread = context.thread.data();
    int height = 0;
    if (marks.dayStart) {
        height += 8 + chatLineHeight(velkFont(theme, 12)) + 8;
    }
    if (!mine && thread && !thread->peer() && marks.runStart) {
        const std::optional<chat::ChatProfile> author = thread->author(message.sender);
        // The author line is as high as the taller of the name and the team mark, because they
        // stand side by side.
        height += std::max(chatLineHeight(velkFont(theme, 12, 700)), author && author->team ? ChatTeamMark::height : 0);
    }
    height += marks.runStart ? 4 : 2;
    const MessageContentKind kind = messageContentKind(message);
    if (kind == MessageContentKind::share || kind == MessageContentKind::fund) {
        // Cards lay out their chips, levels and facts in widgets of their
        // own: such a row, rare in a thread, is measured built.
        auto* parent = const_cast<QWidget*>(context.view.data());
        const std::optional<chat::ChatMessage> before = older ? std::optional(*older) : std::nullopt;
        const std::optional<chat::ChatMessage> after = newer ? std::optional(*newer) : std::nullopt;
        // The row exists only until this function returns. Its hint already covers the day line,
        // the author and the gaps, so the sum gathered so far is dropped and not added.
        const std::unique_ptr<ChatMessageRow> row = std::make_unique<ChatMessageRow>(context, message, before, after, mine, parent);
        return row->sizeHint().height();
    }
    const std::optional<chat::ChatReply> reply = messageQuoteOf(context, message);
    const int quote = reply ? chatQuoteHeight(*reply, 2, theme) : 0;
    height += kind == MessageContentKind::attachment
                  ? chatAttachmentHeight(context, message, quote, theme)
                  : chatBubbleHeight(context, message.body, message.mentions, message.deleted, quote, theme);
    if (!message.reactions.isEmpty()) {
        QSize box;
        // Runs the placement only for the size of its box; the places themselves are not needed
        // here.
        reactionChipPlaces(message.reactions, velkFont(theme, 12), box);
        height += 2 + box.height();
    }
    if (marks.runEnd && thread) {
        height += 2 + chatLineHeight(velkFont(theme, 11));
    }
    // The last 2 px are the spacing that closes the row's column.
    return height + 2;
}

QWidget* ChatMessageRow::buildReactions(const ChatRowContext& context)
{
    // The box takes exactly the rows the chips fill, so its height is known
    // before it is shown.
    auto* chips = new QWidget(this);
    chips->setObjectName(QStringLiteral("chat-reactions"));
    const bool canWrite = context.thread && context.thread->canWrite();
    QSize box;
    const QList<QRect> places = reactionChipPlaces(_message.reactions, textFont(this, 12), box);
    for (qsizetype i = 0; i < _message.reactions.size(); ++i) {
        const chat::ChatReaction& reaction = _message.reactions.at(i);
        auto* chip = new ReactionChip(reaction, chips);
        chip->setObjectName(QStringLiteral("chat-reaction-%1").arg(reaction.emoji));
        chip->setGeometry(places.at(i));
        // Chips stay visible but disabled when the member may not write, and no tap is connected
        // to them.
        chip->setEnabled(canWrite);
        if (!canWrite) {
            continue;
        }
        chip->setCursor(Qt::PointingHandCursor);
        const QPointer<chat::ChatThread> thread = context.thread;
        const auto notice = context.notice;
        const chat::ChatMessage message = _message;
        const QString emoji = reaction.emoji;
        // A tap on a chip that carries the member's own reaction takes it back; on another it adds
        // one.
        const bool on = !reaction.mine;
        const QPointer<ChatMessageRow> self(this);
        // The tap works on its own copy of the message and a guarded pointer to the thread, and
        // does nothing once the thread is gone.
        connect(chip, &QAbstractButton::clicked, this, [thread, notice, message, emoji, on, self] {
            if (!thread) {
                return;
            }
            // The row is given as the context of the answer, so the notice is not shown by a row
            // that was destroyed while waiting. The callback reports failures only; an empty
            // answer means the thread took the reaction.
            QCoro::connect(thread->react(message, emoji, on), self.data(),
                           [notice](const std::optional<QString>& sentence) {
                               if (sentence && notice) {
                                   notice(*sentence);
                               }
                           });
        });
    }
    chips->setFixedSize(box);
    return chips;
}

// Covers all descendants, not just direct children. Installing the same filter twice is harmless,
// since Qt keeps it once, so a subtree may be passed in again.
void ChatMessageRow::watchPresses(QWidget* part)
{
    part->installEventFilter(this);
    for (QWidget* inner : part->findChildren<QWidget*>()) {
        inner->installEventFilter(this);
    }
}

void ChatMessageRow::showTip()
{
    // The pointer may have left between the start of the timer and its end, hence the test.
    if (_content && _hovering) {
        QToolTip::showText(QCursor::pos(), _timeLabel, _content);
    }
}

// Mostly watches and passes events on, so spans, chips and cards keep their own taps. It swallows
// two things: a secondary press and the tooltip event of the content itself.
bool ChatMessageRow::eventFilter(QObject* watched, QEvent* event)
{
    // Leaves alone whatever is not the content or inside it, and everything that arrives before
    // the content is set.
    if (!_content || !watched->isWidgetType()
        || (watched != _content && !_content->isAncestorOf(static_cast<QWidget*>(watched)))) {
        return QWidget::eventFilter(watched, event);
    }
    const bool whole = watched == _content;
    switch (event->type()) {
    case QEvent::ChildAdded:
        // A part that its slot builds anew (a video tile while it opens)
        // still opens the menu.
        if (QObject* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType()) {
            watchPresses(static_cast<QWidget*>(child));
        }
        break;
    case QEvent::Enter:
        // Entering an inner part is not a new hover, so passing from part to part does not restart
        // the hint's delay.
        if (!whole) {
            break;
        }
        _hovering = true;
        if (_tipTimer) {
            _tipTimer->start(tipDelayMs);
        }
        break;
    case QEvent::Leave:
        if (!whole) {
            break;
        }
        _hovering = false;
        if (_tipTimer) {
            _tipTimer->stop();
        }
        // A press held while the pointer leaves the content no longer counts as a long press.
        if (_pressTimer) {
            _pressTimer->stop();
        }
        break;
    case QEvent::ToolTip:
        // The row times its own hint; presses never open it.
        return whole;
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        // A press ends the hover hint for good until the pointer enters again, whether it was
        // still pending or already on screen.
        if (_tipTimer) {
            _tipTimer->stop();
        }
        QToolTip::hideText();
        // A secondary press opens the menu at once and goes no further, so the part under it does
        // not react as well; on a removed message it is swallowed without a menu.
        if (press->button() == Qt::RightButton) {
            if (_openMenu && !_message.deleted) {
                _openMenu(_message, press->globalPosition().toPoint());
            }
            return true;
        }
        if (press->button() == Qt::LeftButton && _pressTimer) {
            _pressedAt = press->globalPosition().toPoint();
            _pressTimer->start(longPressMs);
        }
        break;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        // A release always ends the long press, a move only beyond 8 px, counted as the sum of
        // both directions: 5 across and 3 down still holds, 5 and 4 cancels. This lets an unsteady
        // finger open the menu.
        if (_pressTimer && (event->type() == QEvent::MouseButtonRelease
                            || (static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - _pressedAt)
                                       .manhattanLength()
                                   > 8)) {
            _pressTimer->stop();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ChatMessageRow::setHighlighted(bool on)
{
    // Without this test, a repeated call would restart a fade that is already heading for the same
    // colour.
    if (_highlighted == on) {
        return;
    }
    _highlighted = on;
    const QColor to = on ? withAlpha(themeOf(this).scheme.primary, 0.10) : QColor(Qt::transparent);
    // The earlier fade is stopped before a new one starts, or both would keep writing the
    // background.
    if (_fade) {
        _fade->stop();
        _fade->deleteLater();
    }
    auto* fade = new QVariantAnimation(this);
    fade->setDuration(highlightFadeMs);
    // Starts from the colour shown now, so turning the highlight off halfway through its fade-in
    // goes back from there without a jump.
    fade->setStartValue(_background);
    fade->setEndValue(to);
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _background = value.value<QColor>();
        update();
    });
    _fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void ChatMessageRow::paintEvent(QPaintEvent*)
{
    // The usual case, a row without highlight, draws nothing of its own.
    if (_background.alpha() == 0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(box, _background);
}

// The one place that forms the key: message 42 gives "chat-message-42". The list finds rows by it
// and the row takes it as its object name.
QString chatMessageKey(qint64 seq)
{
    return QStringLiteral("chat-message-") + QString::number(seq);
}

// Reads the neighbours from the list, which must be in order from oldest to newest, and `index`
// must lie within it. The neighbours count because they decide the day line, the author line and
// the time.
ChatMessageEntry chatMessageEntry(const ChatRowContext& context, const chat::ChatThread& thread,
                                  const QList<chat::ChatMessage>& messages, int index)
{
    const chat::ChatMessage message = messages.at(index);
    std::optional<chat::ChatMessage> older = index > 0 ? std::optional(messages.at(index - 1)) : std::nullopt;
    std::optional<chat::ChatMessage> newer
        = index + 1 < messages.size() ? std::optional(messages.at(index + 1)) : std::nullopt;
    // An empty own id means the member is not known yet, and then no message is theirs.
    const bool mine = !context.me.isEmpty() && message.sender == context.me;
    const ChatRunMarks marks = chatRunMarks(message, older ? &*older : nullptr, newer ? &*newer : nullptr);

    // The list keeps a row and its height while the stamp stays equal, so a value that changes
    // what the row shows or how high it is has to be part of this stamp, or the old row would
    // remain.
    QStringList stamp{QString::number(message.seq), message.body, message.words(), QString::number(message.deleted),
                      QString::number(mine), QString::number(marks.dayStart), QString::number(marks.runStart),
                      QString::number(marks.runEnd), QString::number(thread.canWrite())};
    for (const chat::ChatReaction& reaction : message.reactions) {
        stamp << reaction.emoji + QString::number(reaction.count) + QString::number(reaction.mine);
    }
    // The label itself goes in and not the date, so a row drawn as "Today" is made again when it
    // should read "Yesterday".
    if (marks.dayStart) {
        const qint64 now = context.clock ? context.clock->nowMillis() : QDateTime::currentMSecsSinceEpoch();
        stamp << chatDayLabel(localDay(message.at), localDay(now));
    }
    if (marks.runStart) {
        const std::optional<chat::ChatProfile> author = thread.author(message.sender);
        stamp << (author ? author->name + author->avatar + QString::number(author->team) : QString());
    }
    if (marks.runEnd) {
        // Brings in the change from "Sent" to "Seen", and the loss of either once a newer message
        // follows.
        stamp << chatTimeLine(thread, message, mine);
    }
    // The quoted message can be edited or removed on its own, without any change to this message,
    // so its name, line and state count too.
    if (const std::optional<chat::ChatReply> reply = thread.quoteOf(message)) {
        stamp << reply->name << reply->line() << QString::number(reply->deleted);
    }
    if (message.fundApplication && context.fundReads) {
        stamp << chatFundStamp(context.fundReads->peek(*message.fundApplication));
    }
    if (message.media) {
        // Where media is read from changes once the newest page gave the pass.
        stamp << QString::number(thread.mediaUri(*message.media, true).has_value())
              << chatAttachmentStamp(context, message);
    }

    ChatMessageEntry entry;
    entry.key = chatMessageKey(message.seq);
    // A control character separates the fields, so that "ab" next to "c" does not give the same
    // stamp as "a" next to "bc".
    entry.stamp = stamp.join(QChar(0x1F));
    // Only the address is kept, so later builds see the context as it is then, and the context
    // must live as long as this entry. The message and its neighbours are copied into the lambdas,
    // so changes to the list do not reach them.
    const ChatRowContext* held = &context;
    entry.build = [held, message, older, newer, mine](QWidget* parent) -> QWidget* {
        return new ChatMessageRow(*held, message, older, newer, mine, parent);
    };
    // Worked out from the message and its neighbours, without building the
    // row; the list keeps it per stamp and width.
    entry.measure = [held, message, older, newer, mine](int) {
        // The width it is given is not used: the height is worked out from the bubble's own widest
        // size, not from the list's width.
        return chatMessageRowHeight(*held, message, older ? &*older : nullptr, newer ? &*newer : nullptr, mine);
    };
    return entry;
}

} // namespace velk::ui

#include "moc_chat_message_row.cpp"
