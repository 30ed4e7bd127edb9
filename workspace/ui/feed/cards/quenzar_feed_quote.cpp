/*
 * Shows a quoted post as a small outlined card, and a line that names who reposted a post. The
 * quote card reads its fields straight from the post's JSON: the constructor decides once whether
 * the post is gone and whether the card can be opened, and build then makes either a single notice
 * row or the full preview. In the preview, parts whose field is empty are left out together with
 * the space before them. The reposted line makes its widgets once in the constructor and
 * afterwards only recolours them when the theme is applied.
 */
#include "workspace/ui/feed/cards/quenzar_feed_quote.h"

#include "workspace/core/feed/feed_post_record.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/feed/feed_trade_record.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/components/layouts/wrap_layout.h"
#include "workspace/ui/components/support/clamped_text.h"
#include "workspace/ui/components/support/press_activation.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/feed/cards/quenzar_feed_widgets.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <exception>

namespace velk::ui {

using workspace::feedText;

namespace {

// Used for both the outline and the focus ring, so their corners match.
constexpr qreal quoteRadius = 10;

// The author in ink and bold, two spaces, then the rest in muted: one line,
// cut with an ellipsis as a whole.
class QuoteHeadLine final : public QWidget {
public:
    QuoteHeadLine(QString author, QString meta, QFont authorFont, QFont metaFont, QColor ink, QColor muted,
                  QWidget* parent)
        : QWidget(parent), _author(std::move(author)), _meta(std::move(meta)), _authorFont(std::move(authorFont)),
          _metaFont(std::move(metaFont)), _ink(std::move(ink)), _muted(std::move(muted))
    {
        setObjectName(QStringLiteral("feed-quote-head"));
        // The words are painted by hand and no child label holds them, so assistive tools need
        // them as the accessible name.
        setAccessibleName(_meta.isEmpty() ? _author : _author + QStringLiteral("  ") + _meta);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        // The separating spaces are measured in the meta font, just as paintEvent draws them, so
        // the hint matches the painted width.
        const QFontMetricsF a(_authorFont), m(_metaFont);
        // The conversion to int drops the fraction and the added 1 makes up for it: a width of
        // 100.6 gives 101, so a line at its hint is not cut.
        return {int(a.horizontalAdvance(_author) + m.horizontalAdvance(QStringLiteral("  ") + _meta)) + 1,
                int(qMax(a.height(), m.height())) + 1};
    }
    // A minimum width of zero lets a layout squeeze the line, which then shortens its text and
    // does not widen the card.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        try {
            QPainter painter(this);
            const QFontMetricsF a(_authorFont), m(_metaFont);
            // Both texts share one baseline, centred by the larger ascent and descent: a height of
            // 20 with ascent 12 and descent 4 gives (20 + 12 - 4) / 2 = 14, with 2 pixels free
            // above and below.
            const qreal base = (height() + qMax(a.ascent(), m.ascent()) - qMax(a.descent(), m.descent())) / 2;
            const QString author = a.elidedText(_author, Qt::ElideRight, width());
            painter.setFont(_authorFont);
            painter.setPen(_ink);
            painter.drawText(QPointF(0, base), author);
            // Once the author is cut the line is full. Drawing the rest as well would put more
            // text after the ellipsis.
            if (author != _author || _meta.isEmpty())
                return;
            const qreal left = a.horizontalAdvance(author);
            // The meta text gets what the author leaves over, rounded down so that it cannot run
            // past the right edge.
            const QString meta = m.elidedText(QStringLiteral("  ") + _meta, Qt::ElideRight, int(width() - left));
            painter.setFont(_metaFont);
            painter.setPen(_muted);
            painter.drawText(QPointF(left, base), meta);
        } catch (const std::exception&) {
            // A failed paint leaves the line blank for one frame.
        }
    }

private:
    QString _author, _meta;
    QFont _authorFont, _metaFont;
    QColor _ink, _muted;
};

// The label belongs to the given parent, so callers only place it in a layout and never delete it.
QLabel* quoteText(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    QLabel* label = new FeedLabel(text, parent);
    label->setFont(font);
    setTextColour(label, colour);
    return label;
}

} // namespace

// ---- FeedQuoteCard ---------------------------------------------------------------

FeedQuoteCard::FeedQuoteCard(Json quote, std::function<void()> onOpen, workspace::VelkStore* store,
                             const platform::Clock& clock, QWidget* parent)
    : FeedThemedCard(parent), _quote(std::move(quote)), _store(store), _clock(clock)
{
    const QString postId = feedText(_quote, "postId");
    // A quote without a post id is treated like a deleted one, as there would be nothing to name
    // or open.
    _gone = workspace::feedFlag(_quote, "gone") || postId.isEmpty();
    setAttribute(Qt::WA_TranslucentBackground);
    if (_gone) {
        setObjectName(QStringLiteral("feed-quote-gone"));
    } else {
        setObjectName(QStringLiteral("feed-quote-") + postId);
        // Stored only for a post that is still there, so a gone quote gets no hand cursor, no
        // keyboard focus and no press action.
        _onOpen = std::move(onOpen);
        if (_onOpen) {
            setCursor(Qt::PointingHandCursor);
            setFocusPolicy(Qt::StrongFocus);
            // The press calls the member, since the parameter has been moved from by now.
            activateOnPress(this, [this] {
                if (_onOpen)
                    _onOpen();
            });
        }
    }
    // Comes last because build branches on _gone, which must be settled first.
    applyTheme();
}

// Joins topic label, symbol and age, and skips empty ones so that no separator stands alone:
// without a symbol, two parts and one separator remain. The age is worked out when build runs and
// stays as it is until the next build.
QString FeedQuoteCard::meta() const
{
    QStringList parts;
    const auto add = [&parts](const QString& part) {
        if (!part.isEmpty())
            parts << part;
    };
    add(workspace::feedTopicStyle(feedText(_quote, "topic")).label);
    add(feedText(_quote, "symbol"));
    add(workspace::feedAgo(workspace::feedCount(_quote, "createdAt"), _clock));
    return parts.join(workspace::feedDot);
}

void FeedQuoteCard::build(QWidget* body)
{
    const VelkTheme& theme = themeOf(this);
    const FeedColours colours = FeedColours::of(theme.dark);
    // The notice replaces the whole preview, so other fields the quote may still carry are not
    // shown.
    if (_gone) {
        auto* row = new QHBoxLayout(body);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(8);
        row->addWidget(new IconGlyph(feedGoneIcon, 14, colours.muted, body), 0, Qt::AlignVCenter);
        auto* text = new ElidedText(QStringLiteral("This post is no longer available"), body);
        text->setFont(velkFont(theme, 12, 400));
        text->setColour(colours.muted);
        row->addWidget(text, 1, Qt::AlignVCenter);
        return;
    }

    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(0);

    auto* head = new QHBoxLayout;
    head->setSpacing(7);
    const QString author = feedText(_quote, "author");
    head->addWidget(new FeedFace(_store, author, workspace::feedOwner(_quote), 20, workspace::feedPhoto(_quote),
                                 workspace::feedAvatarWord(_quote), std::nullopt, body),
                    0, Qt::AlignVCenter);
    // The head line takes the stretch, so the face keeps its size while the text is shortened.
    head->addWidget(new QuoteHeadLine(author, meta(), velkFont(theme, 12, 700), velkFont(theme, 11, 400),
                                      colours.ink, colours.muted, body),
                    1, Qt::AlignVCenter);
    column->addLayout(head);

    const QString title = feedText(_quote, "title");
    if (!title.isEmpty()) {
        column->addSpacing(7);
        auto* text = new ClampedText(title, 2, body);
        text->setObjectName(QStringLiteral("feed-quote-title"));
        text->setFont(velkFont(theme, 13, 700));
        text->setLineHeight(1.3);
        text->setColour(colours.ink);
        column->addWidget(text);
    }
    const QString words = feedText(_quote, "text");
    if (!words.isEmpty()) {
        // The words sit close under a title, 3 pixels, but keep the 7 pixels that a title would
        // have when they follow the head directly.
        column->addSpacing(title.isEmpty() ? 7 : 3);
        auto* text = new ClampedText(words, 3, body);
        text->setObjectName(QStringLiteral("feed-quote-text"));
        text->setFont(velkFont(theme, 12, 400));
        text->setLineHeight(1.45);
        text->setColour(colours.muted);
        column->addWidget(text);
    }

    const QString direction = workspace::feedString(_quote, "direction");
    // The direction decides over the whole levels row: with any other value, entry, stop and
    // target are left out even if the quote has them.
    if (direction == u"long" || direction == u"short") {
        column->addSpacing(8);
        auto* levels = new QWidget(body);
        levels->setObjectName(QStringLiteral("feed-quote-levels"));
        // The levels wrap onto further lines when the card is narrow, where a plain row would
        // force a minimum width on it.
        auto* wrap = new WrapLayout(levels, 8);
        const bool isLong = direction == u"long";
        const QColor tone = isLong ? colours.profit : colours.loss;
        auto* badge = new FeedChip(0, isLong ? QStringLiteral("LONG") : QStringLiteral("SHORT"), tone,
                                   withAlpha(tone, 0.14), QColor(), velkFont(theme, 10, 800, 0.4), levels);
        badge->setObjectName(QStringLiteral("feed-quote-direction"));
        wrap->addWidget(badge);
        const QFont levelFont = velkFont(theme, 11, 600);
        // The key is both the JSON field and the end of the object name, so "entry" makes
        // feed-quote-entry. An empty value adds no label, and an empty word shows the value alone,
        // as for the timeframe.
        const auto level = [&](const char* key, const QString& word) {
            const QString value = feedText(_quote, key);
            if (value.isEmpty())
                return;
            QLabel* label = quoteText(word.isEmpty() ? value : word + QLatin1Char(' ') + value, levelFont,
                                      theme.scheme.onSurface, levels);
            label->setObjectName(QStringLiteral("feed-quote-") + QString::fromLatin1(key));
            wrap->addWidget(label);
        };
        // The order of these calls is the order on screen, after the direction badge.
        level("entry", QStringLiteral("Entry"));
        level("stop", QStringLiteral("Stop"));
        level("target", QStringLiteral("Target"));
        level("timeframe", QString());
        column->addWidget(levels);
    }

    // The line depends on the quote's own flag alone and is independent of the direction and the
    // levels above.
    if (workspace::feedFlag(_quote, "verified")) {
        column->addSpacing(7);
        auto* seal = new QWidget(body);
        seal->setObjectName(QStringLiteral("feed-quote-verified"));
        auto* row = new QHBoxLayout(seal);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        const QColor sealTone = feedSealTone(theme.dark);
        row->addWidget(new IconGlyph(feedVerifiedIcon, 13, sealTone, seal), 0, Qt::AlignVCenter);
        row->addWidget(quoteText(QStringLiteral("Verified by Quenzar Velk"), velkFont(theme, 11, 600), sealTone,
                                 seal),
                       1, Qt::AlignVCenter);
        column->addWidget(seal);
    }
}

void FeedQuoteCard::paintEvent(QPaintEvent*)
{
    try {
        QPainter painter(this);
        // Smooths the rounded corners of both outlines below.
        painter.setRenderHint(QPainter::Antialiasing);
        const FeedColours colours = FeedColours::of(this);
        painter.setPen(QPen(colours.line, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), quoteRadius, quoteRadius);
        // Drawn over the thin outline: inset by 1, the 2 pixel pen covers the outermost two pixels
        // and is not clipped. By default Qt updates a widget that accepts focus when its focus
        // changes, so the ring comes and goes without further code.
        if (hasFocus()) {
            painter.setPen(QPen(colours.neutral, 2));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), quoteRadius, quoteRadius);
        }
    } catch (const std::exception&) {
        // A failed paint leaves the outline out for one frame.
    }
}

// ---- FeedRepostedLine --------------------------------------------------------------

FeedRepostedLine::FeedRepostedLine(const QString& name, std::function<void()> onTap, QWidget* parent)
    : ThemedWidget(parent)
{
    setObjectName(QStringLiteral("feed-reposted"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(6);
    const VelkTheme& theme = themeOf(this);
    // The colour is left unset here because applyTheme, at the end of the constructor, fills it
    // in.
    auto* icon = new IconGlyph(feedRepostIcon, 13, QColor(), this);
    _icon = icon;
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* text = new ElidedText(name + QStringLiteral(" reposted"), this);
    text->setFont(velkFont(theme, 12, 600));
    _text = text;
    row->addWidget(text, 1, Qt::AlignVCenter);
    // Without an action the line stays plain text that takes neither the hand cursor nor keyboard
    // focus.
    if (onTap) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        activateOnPress(this, std::move(onTap));
    }
    // Must follow the assignments of _icon and _text, as it recolours the widgets through them.
    applyTheme();
}

void FeedRepostedLine::applyTheme()
{
    const QColor muted = FeedColours::of(this).muted;
    // The cast gives null when the pointer is null or of another type, so a widget that is already
    // gone is skipped. Colours alone are renewed here, while the font stays the one set in the
    // constructor.
    if (auto* icon = qobject_cast<IconGlyph*>(_icon.data()))
        icon->setColour(muted);
    if (auto* text = qobject_cast<ElidedText*>(_text.data()))
        text->setColour(muted);
}

} // namespace velk::ui

#include "moc_quenzar_feed_quote.cpp"
