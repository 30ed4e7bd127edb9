/*
 * Builds the list of a trader's posts as a column: a note on whose name the posts carry, then a
 * status line, an empty-list message or one card per post. The constructor picks among these from
 * the inputs it is given, testing first whether there are posts at all and then whether the list
 * is empty. Each card is put together from a JSON post by small helpers that read the text, date
 * and counts and allow for missing fields. Fonts and colours come from the theme found at
 * construction.
 */
#include "workspace/ui/trader_profile/trader_profile.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/layouts/wrap_layout.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/trader_profile_head/profile_head.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace velk::ui {

namespace {

// Shared by the topic tag, the comment count and the empty-list message, so a change here shows in
// all three.
constexpr char32_t postsGlyph = icons::messageCircle;
constexpr char32_t likeGlyph = 0xE0F2; // heart
constexpr QRgb postsAccent = 0xFF2864ED;

// Falls back to the main text colour when the scheme leaves its variant colour unset, so that
// muted text is not given an invalid QColor.
QColor postsMuted(const VelkTheme& theme)
{
    return theme.scheme.onSurfaceVariant.isValid() ? theme.scheme.onSurfaceVariant : theme.scheme.onSurface;
}

// The parent also supplies the theme for the font, so it must be a widget from which themeOf finds
// the right one.
QLabel* postsText(const QString& text, int pixelSize, int weight, const QColor& colour, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setFont(velkFont(themeOf(parent), pixelSize, weight));
    setTextColour(label, colour);
    return label;
}

// A count under a card: the key's whole number (0 without one), with its glyph.
QWidget* postCount(const Json& post, std::string_view key, char32_t glyph, QWidget* parent)
{
    const VelkTheme& theme = themeOf(parent);
    auto* box = new QWidget(parent);
    // The key becomes part of the object name, as in "trader-post-likeCount". A string_view need
    // not end in a null, hence the explicit size.
    box->setObjectName(QStringLiteral("trader-post-") + QString::fromUtf8(key.data(), qsizetype(key.size())));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(new IconGlyph(glyph, 13, postsMuted(theme), box));
    QLabel* number = postsText(QString::number(models::whole(post, key).value_or(0)), 12, 400, postsMuted(theme), box);
    number->setObjectName(QStringLiteral("trader-post-count"));
    row->addWidget(number);
    return box;
}

// A post's body at most four lines of its width, the last cut with an
// ellipsis; the whole text stays the label's accessible description.
class PostBody final : public QLabel {
public:
    // _full keeps the whole text because text() holds only the shortened lines, and each new width
    // has to be broken from the original.
    PostBody(const QString& text, QWidget* parent) : QLabel(parent), _full(text)
    {
        setTextFormat(Qt::PlainText);
        setAccessibleDescription(text);
        // The broken lines would otherwise give the label a minimum width equal to its longest
        // line, and the card could not become narrower. With Ignored the layout sets the width and
        // the text follows it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // A provisional width, so the label has text and a height to suggest before its first
        // layout. resizeEvent breaks the text again at the real width, with the font postCard has
        // set by then.
        clamp(560);
    }

    const QString& full() const { return _full; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        clamp(width());
    }

private:
    // The line breaks are put into the text itself, so the label needs no word wrap. A width of 0
    // or less is raised to 1 before measuring.
    void clamp(int width)
    {
        const QString shown = clampedLines(_full, font(), std::max(1, width), 4).join(QLatin1Char('\n'));
        // setText makes the layout measure again, which can resize the label and lead back here.
        // Skipping an unchanged text ends that cycle.
        if (shown != text())
            setText(shown);
    }

    QString _full;
};

// One post: its tags and date, the title, at most four lines of the body and
// the counts.
QWidget* postCard(const Json& post, QWidget* parent)
{
    auto* body = new QWidget;
    // The helpers below call themeOf on this widget and its children, so it joins the parent's
    // tree before any of them is made.
    body->setParent(parent);
    const VelkTheme& theme = themeOf(parent);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    // The gaps are added by hand so that a part left out takes its gap with it: without a title
    // the body follows the tags after 6, not after 10 and 6.
    column->setSpacing(0);
    auto* tags = new QWidget(body);
    auto* wrap = new WrapLayout(tags, 7);
    wrap->setContentsMargins(0, 0, 0, 0);
    // The topic tag is on every card, since traderPostTopic never returns an empty text. The
    // symbol and the date are left out when empty.
    wrap->addWidget(new ProfileTag(postsGlyph, traderPostTopic(post), QColor::fromRgba(postsAccent), tags));
    if (const QString symbol = models::textValue(post, "symbol", QString()); !symbol.isEmpty())
        wrap->addWidget(new ProfileTag(icons::candlestickChart, symbol, std::nullopt, tags));
    if (const QString date = traderPostDate(post, parent->locale()); !date.isEmpty()) {
        QLabel* when = postsText(date, 11, 400, postsMuted(theme), tags);
        when->setObjectName(QStringLiteral("trader-post-date"));
        wrap->addWidget(when);
    }
    column->addWidget(tags);
    if (const QString title = models::textValue(post, "title", QString()); !title.isEmpty()) {
        column->addSpacing(10);
        QLabel* heading = postsText(title, 14, 600, theme.scheme.onSurface, body);
        heading->setObjectName(QStringLiteral("trader-post-title"));
        heading->setWordWrap(true);
        column->addWidget(heading);
    }
    column->addSpacing(6);
    const QString words = models::textValue(post, "body", QString());
    auto* text = new PostBody(words, body);
    text->setObjectName(QStringLiteral("trader-post-body"));
    text->setFont(velkFont(theme, 13));
    setTextColour(text, theme.scheme.onSurface);
    column->addWidget(text);
    column->addSpacing(10);
    auto* counts = new QHBoxLayout;
    counts->setSpacing(16);
    counts->addWidget(postCount(post, "likeCount", likeGlyph, body));
    counts->addWidget(postCount(post, "commentCount", postsGlyph, body));
    counts->addStretch(1);
    column->addLayout(counts);
    GlassCardOptions options;
    options.key = QStringLiteral("trader-post");
    return new GlassCard(body, options, parent);
}

} // namespace

// The match is exact and case-sensitive, so a missing topic, a new one or "Idea" with a capital
// all read "Post".
QString traderPostTopic(const Json& post)
{
    const QString topic = models::textValue(post, "topic", QString());
    if (topic == QLatin1String("idea"))
        return QStringLiteral("Trade idea");
    if (topic == QLatin1String("journal"))
        return QStringLiteral("Trade journal");
    if (topic == QLatin1String("question"))
        return QStringLiteral("Question");
    return QStringLiteral("Post");
}

// Empty when the time is missing, zero or negative, which postCard takes as no date label. In an
// English locale 5 March at 9:07 reads "5 Mar · 09:07".
QString traderPostDate(const Json& post, const QLocale& locale)
{
    const std::optional<double> created = models::number(post, "createdAt");
    if (!created || *created <= 0)
        return {};
    return locale.toString(models::cambodiaFromMillis(*created), QStringLiteral("d MMM \u00B7 HH:mm"));
}

// ---- TraderPostsNote ----------------------------------------------------------

TraderPostsNote::TraderPostsNote(std::function<void()> openFeed, bool carriesProfile, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("trader-posts-note"));
    // Without a parent the theme is looked up from the note itself.
    const VelkTheme& theme = themeOf(parent ? parent : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* glyph = new IconGlyph(carriesProfile ? icons::eye : icons::eyeOff, 12, postsMuted(theme), this);
    glyph->setObjectName(QStringLiteral("trader-posts-note-glyph"));
    row->addWidget(glyph, 0, Qt::AlignTop);
    _text = postsText(carriesProfile ? QStringLiteral("In the Feed your posts carry your profile name and picture. Other "
                                                      "members see them on your profile.")
                                     : QStringLiteral("In the Feed your posts carry your private alias, not your name. "
                                                      "Only you see them listed here."),
                      12, 400, postsMuted(theme), this);
    _text->setWordWrap(true);
    // The glyph sits 3 below the text's top.
    _text->setContentsMargins(0, 0, 0, 0);
    glyph->setContentsMargins(0, 3, 0, 0);
    row->addWidget(_text, 1);
    column->addLayout(row);
    auto* feed = new QPushButton(QStringLiteral("Open Quenzar Feed"), this);
    feed->setObjectName(QStringLiteral("trader-posts-feed"));
    feed->setIcon(glyphIcon(icons::newspaper, theme.scheme.onSurface));
    feed->setIconSize(QSize(15, 15));
    setButtonKind(feed, ButtonKind::outlined);
    // The button keeps its own copy of the callback. An empty one is allowed, and the click then
    // does nothing.
    connect(feed, &QPushButton::clicked, this, [open = std::move(openFeed)] {
        if (open)
            open();
    });
    column->addWidget(feed, 0, Qt::AlignLeft);
}

QString TraderPostsNote::text() const { return _text->text(); }

// ---- TraderPostsView ----------------------------------------------------------

TraderPostsView::TraderPostsView(TraderPostsViewInputs inputs, QWidget* parent)
    : QWidget(parent), _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("trader-posts-view"));
    const VelkTheme& theme = themeOf(parent ? parent : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new TraderPostsNote(_inputs.openFeed, _inputs.carriesProfile, this));
    column->addSpacing(8);
    // Absent posts mean still reading or failed, told apart by the error text alone. An error that
    // comes along with posts is not shown.
    if (!_inputs.posts) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        _state = postsText(_inputs.error.isEmpty() ? reading : failed + _inputs.error, 12, 400, postsMuted(theme), row);
        _state->setWordWrap(true);
        line->addWidget(_state, 1);
        // Offered only after a failure, as there is nothing to repeat while the first read is
        // running.
        if (!_inputs.error.isEmpty()) {
            _retry = new QPushButton(QStringLiteral("Try again"), row);
            _retry->setObjectName(QStringLiteral("trader-posts-retry"));
            setButtonKind(_retry, ButtonKind::text);
            connect(_retry, &QPushButton::clicked, this, [retry = _inputs.retry] {
                if (retry)
                    retry();
            });
            line->addWidget(_retry);
        }
        column->addWidget(new GlassCard(row, {}, this));
    } else if (_inputs.posts->empty()) {
        auto* box = new QWidget;
        auto* centred = new QVBoxLayout(box);
        centred->setContentsMargins(0, 0, 0, 0);
        centred->setSpacing(0);
        centred->addWidget(new IconGlyph(postsGlyph, 26, velkTone(theme, QColor::fromRgba(postsAccent)), box), 0,
                           Qt::AlignHCenter);
        centred->addSpacing(10);
        _state = postsText(none, 15, 600, theme.scheme.onSurface, box);
        _state->setAlignment(Qt::AlignCenter);
        centred->addWidget(_state);
        centred->addSpacing(6);
        QLabel* hint = postsText(QStringLiteral("Share a trade idea, a journal note or a question with other members."),
                                 12, 400, postsMuted(theme), box);
        hint->setWordWrap(true);
        hint->setAlignment(Qt::AlignCenter);
        centred->addWidget(hint);
        GlassCardOptions options;
        options.padding = QMargins(24, 24, 24, 24);
        column->addWidget(new GlassCard(box, options, this));
    } else {
        // The gap goes before every card but the first, so three posts get two gaps of 10 and the
        // first card keeps just the 8 under the note. Posts appear in the order given.
        bool first = true;
        for (const Json& post : *_inputs.posts) {
            if (!first)
                column->addSpacing(10);
            first = false;
            column->addWidget(postCard(post, this));
        }
        // Reached only with at least one post listed, so the pointer to older posts never stands
        // under the empty-list message.
        if (_inputs.more) {
            column->addSpacing(10);
            QLabel* older = postsText(QStringLiteral("Older posts are in the Quenzar Feed."), 12, 400,
                                      postsMuted(theme), this);
            older->setObjectName(QStringLiteral("trader-posts-older"));
            column->addWidget(older);
        }
    }
    // The branch that lists posts never assigns _state, so this test relies on it starting as
    // null.
    if (_state)
        _state->setObjectName(QStringLiteral("trader-posts-state"));
}

} // namespace velk::ui

#include "moc_trader_profile.cpp"
