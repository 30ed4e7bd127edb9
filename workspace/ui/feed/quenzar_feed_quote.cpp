/*
 * Shows the post quoted inside another post, and the line that names who reposted one. The quote
 * card decides once, in its constructor, whether its post is gone; that choice sets its object
 * name, drops its tap and picks which of two layouts build() fills in. The reposted line makes its
 * icon and text once and recolours the same widgets in applyTheme(). In both classes an empty
 * callback means no hand cursor and no reaction to a click.
 */
#include "workspace/ui/feed/quenzar_feed_quote.h"

#include "workspace/core/feed/feed_post_record.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/feed/quenzar_feed_trade.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include <exception>

// The least form of the quote card and the reposted line: the header, title
// and text of a quote, the gone box, and the line with its tap. The composer's
// owner completes them (levels, verification, faces).

namespace velk::ui {

// _gone is worked out from the member _quote, because the parameter has already been moved from;
// _quote must therefore stay declared before _gone. A quote without a postId counts as gone even
// when its gone flag is not set.
FeedQuoteCard::FeedQuoteCard(Json quote, std::function<void()> onOpen, workspace::VelkStore* store,
                             const platform::Clock& clock, QWidget* parent)
    : FeedThemedCard(parent), _quote(std::move(quote)), _onOpen(std::move(onOpen)), _store(store), _clock(clock),
      _gone(workspace::feedFlag(_quote, "gone") || workspace::feedText(_quote, "postId").isEmpty())
{
    setObjectName(_gone ? QStringLiteral("feed-quote-gone")
                        : QStringLiteral("feed-quote-") + workspace::feedText(_quote, "postId"));
    // Clearing the callback is enough to make a gone card inert, since the cursor below and
    // mouseReleaseEvent() both test only _onOpen.
    if (_gone)
        _onOpen = {};
    if (_onOpen)
        setCursor(Qt::PointingHandCursor);
    applyTheme();
}

// The topic label is added unconditionally, while an empty symbol or age is left out, so no
// separator stands beside a missing part. With a symbol and no age the result is "label · symbol".
QString FeedQuoteCard::meta() const
{
    QStringList parts;
    parts << workspace::feedTopicStyle(workspace::feedText(_quote, "topic")).label;
    if (const QString symbol = workspace::feedText(_quote, "symbol"); !symbol.isEmpty())
        parts << symbol;
    if (const QString ago = workspace::feedAgo(workspace::feedCount(_quote, "createdAt"), _clock); !ago.isEmpty())
        parts << ago;
    return parts.join(QStringLiteral(" \u00B7 "));
}

void FeedQuoteCard::build(QWidget* body)
{
    const FeedColours colours = FeedColours::of(this);
    const VelkTheme& theme = themeOf(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(0);
    // Returns before any author, title or text is read, so leftover content of a gone post is not
    // shown.
    if (_gone) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new IconGlyph(feedGoneIcon, 14, colours.muted));
        auto* text = new ElidedText(QStringLiteral("This post is no longer available"));
        text->setFont(velkFont(theme, 13));
        text->setColour(colours.muted);
        row->addWidget(text, 1);
        column->addLayout(row);
        return;
    }
    auto* head = new ElidedText(workspace::feedText(_quote, "author") + QStringLiteral("  ") + meta());
    head->setFont(velkFont(theme, 13, 700));
    head->setColour(colours.ink);
    column->addWidget(head);
    // Each gap is added together with its line, so a quote without a title has its text 3 pixels
    // under the header, not 10.
    if (const QString title = workspace::feedText(_quote, "title"); !title.isEmpty()) {
        column->addSpacing(7);
        auto* line = new ElidedText(title);
        line->setFont(velkFont(theme, 13, 700));
        line->setColour(colours.ink);
        column->addWidget(line);
    }
    if (const QString text = workspace::feedText(_quote, "text"); !text.isEmpty()) {
        column->addSpacing(3);
        auto* line = new ElidedText(text);
        line->setFont(velkFont(theme, 13));
        line->setColour(colours.muted);
        column->addWidget(line);
    }
}

// A release outside the card, after the pointer was dragged off it, does not open the post.
void FeedQuoteCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_onOpen || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        FeedThemedCard::mouseReleaseEvent(event);
        return;
    }
    // Qt does not support exceptions leaving an event handler, so a failing callback has to be
    // stopped here.
    try {
        _onOpen();
    } catch (const std::exception&) {
        // Nothing opens.
    }
}

void FeedQuoteCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(FeedColours::of(this).line, 1));
    painter.setBrush(Qt::NoBrush);
    // The 1 pixel pen is centred on its path, so the half-pixel inset keeps the border whole: at
    // width 200 the path runs from 0.5 to 199.5 and the stroke fills 0 to 200.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

FeedRepostedLine::FeedRepostedLine(const QString& name, std::function<void()> onTap, QWidget* parent)
    : ThemedWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(6);
    auto* icon = new IconGlyph(feedRepostIcon, 13);
    auto* text = new ElidedText(name + QStringLiteral(" reposted"));
    row->addWidget(icon);
    row->addWidget(text, 1);
    // Both pointers must be set before applyTheme() runs below, which gives the icon its colour
    // and the text its font and colour.
    _icon = icon;
    _text = text;
    _onTap = std::move(onTap);
    if (_onTap)
        setCursor(Qt::PointingHandCursor);
    applyTheme();
}

void FeedRepostedLine::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_onTap || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        ThemedWidget::mouseReleaseEvent(event);
        return;
    }
    try {
        _onTap();
    } catch (const std::exception&) {
        // Nothing opens.
    }
}

// A child pointer that is null or of another type makes the cast return null, and that part is
// skipped.
void FeedRepostedLine::applyTheme()
{
    const FeedColours colours = FeedColours::of(this);
    if (auto* icon = qobject_cast<IconGlyph*>(_icon.data()))
        icon->setColour(colours.muted);
    if (auto* text = qobject_cast<ElidedText*>(_text.data())) {
        text->setFont(velkFont(themeOf(this), 12, 600));
        text->setColour(colours.muted);
    }
}

} // namespace velk::ui

#include "moc_quenzar_feed_quote.cpp"
