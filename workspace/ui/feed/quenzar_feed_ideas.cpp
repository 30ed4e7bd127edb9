/*
 * Checks a post's trade idea, draws its levels and its vote row, and flattens a post into the map
 * of a quote card. FeedIdea::of is the gate for the rest: it accepts only levels in the right
 * order, which is what lets ratio() and riskShare() divide without testing for zero. The panel and
 * the vote row fix their colours while building their children, so a change of theme means
 * building them again. feedCardOf prefers a valid trade to an idea when it fills in the levels.
 */
#include "workspace/ui/feed/quenzar_feed_ideas.h"

#include "workspace/core/feed/feed_text.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/components/formats.h"
#include "workspace/ui/components/retire_widget.h"
#include "workspace/ui/feed/feed_card_parts.h"
#include "workspace/ui/feed/quenzar_feed_trade.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <exception>

namespace velk::ui {

namespace {

constexpr char32_t bullIcon = 0xE1E4;
constexpr char32_t bearIcon = 0xE1E1;
// The longest quoted text, in UTF-16 code units.
constexpr qsizetype quotedTextUnits = 280;

} // namespace

// ---- FeedIdea ------------------------------------------------------------------

std::optional<FeedIdea> FeedIdea::of(const Json& post)
{
    const QString direction = workspace::feedText(post, "direction");
    const std::optional<double> entry = models::number(post, "entry");
    const std::optional<double> stop = models::number(post, "stop");
    const std::optional<double> target = models::number(post, "target");
    // The direction must match exactly, in lower case. One missing level is enough to make the
    // post no idea at all.
    if ((direction != u"long" && direction != u"short") || !entry || !stop || !target)
        return std::nullopt;
    const bool isLong = direction == u"long";
    // A long with stop 98, entry 100 and target 105 passes, and so does a short with stop 102,
    // entry 100 and target 95. A stop or target equal to the entry is refused, so risk and reward
    // are both above zero in each FeedIdea made here.
    const bool sides = isLong ? *stop < *entry && *entry < *target : *target < *entry && *entry < *stop;
    if (!sides)
        return std::nullopt;
    return FeedIdea{isLong, *entry, *stop, *target, workspace::feedText(post, "timeframe")};
}

double FeedIdea::ratio() const
{
    // The subtraction turns round for a short, so both distances come out positive. Entry 100,
    // stop 98 and target 105 give risk 2, reward 5 and a ratio of 2.5; the short with stop 102 and
    // target 95 gives the same.
    const double risk = isLong ? entry - stop : stop - entry;
    const double reward = isLong ? target - entry : entry - target;
    return reward / risk;
}

double FeedIdea::riskShare() const
{
    const double risk = isLong ? entry - stop : stop - entry;
    const double reward = isLong ? target - entry : entry - target;
    // Risk 2 and reward 5 give 2 / 7, about 0.29. Risk 1 and reward 50 would give about 0.02 and
    // is raised to 0.08, so the narrow part of the bar remains visible. The bar is therefore not
    // exact for extreme ideas, while ratioText() is.
    return std::clamp(risk / (risk + reward), 0.08, 0.92);
}

QString FeedIdea::ratioText() const
{
    const double value = ratio();
    // The number of decimals is chosen from the unrounded value, so 9.96 still gets one decimal
    // while 12.4 gets none.
    return QStringLiteral("Risk 1 : Reward ") + feedFixed(value, value < 10 ? 1 : 0);
}

// ---- FeedIdeaLevels ------------------------------------------------------------

FeedIdeaLevels::FeedIdeaLevels(FeedIdea idea, QWidget* parent) : FeedThemedCard(parent), _idea(std::move(idea))
{
    setObjectName(QStringLiteral("feed-idea-levels"));
    applyTheme();
}

void FeedIdeaLevels::build(QWidget* body)
{
    const VelkTheme& theme = themeOf(this);
    const FeedColours colours = FeedColours::of(theme.dark);
    // Kept in a member because paintEvent paints the card with the same tone; setting it here
    // makes it follow the theme on each build.
    _tone = _idea.isLong ? colours.profit : colours.loss;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);

    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new FeedChip(_idea.isLong ? feedBuyIcon : feedSellIcon,
                                 _idea.isLong ? QStringLiteral("LONG") : QStringLiteral("SHORT"), Qt::white, _tone,
                                 QColor(), velkFont(theme, 11, 800, 0.6), body),
                    0, Qt::AlignVCenter);
    if (!_idea.timeframe.isEmpty()) {
        auto* timeframe = new ElidedText(_idea.timeframe, body);
        timeframe->setObjectName(QStringLiteral("feed-idea-timeframe"));
        timeframe->setFont(velkFont(theme, 12, 600));
        timeframe->setColour(colours.muted);
        // Maximum lets the timeframe shrink and elide in a narrow panel but never grow past its
        // hint; the stretch after it takes the spare width and pushes the ratio to the right.
        timeframe->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        head->addWidget(timeframe, 0, Qt::AlignVCenter);
    }
    head->addStretch(1);
    auto* ratio = new ElidedText(_idea.ratioText(), body);
    ratio->setObjectName(QStringLiteral("feed-idea-ratio"));
    ratio->setFont(velkFont(theme, 12, 700));
    ratio->setColour(colours.ink);
    head->addWidget(ratio, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addLayout(head);

    column->addWidget(new FeedCellRow({{QStringLiteral("Entry"), feedPrice(_idea.entry), colours.ink},
                                       {QStringLiteral("Stop"), feedPrice(_idea.stop), colours.loss},
                                       {QStringLiteral("Target"), feedPrice(_idea.target), colours.profit}},
                                      {}, theme, colours, body));

    const double share = _idea.riskShare();
    // The bar takes whole-number weights, so the shares are scaled to thousandths: 2 / 7 becomes
    // 286 and 714. The clamp in riskShare() keeps the smaller weight at 80 or more.
    auto* bar = new FeedBar({{int(std::lround(share * 1000)), colours.loss}, {int(std::lround((1 - share) * 1000)), colours.profit}},
                            2, 6, body);
    bar->setObjectName(QStringLiteral("feed-idea-risk"));
    column->addWidget(bar);
}

void FeedIdeaLevels::paintEvent(QPaintEvent*)
{
    // Qt does not support exceptions leaving an event handler, so they are caught inside the paint
    // event.
    try {
        QPainter painter(this);
        paintFeedCard(painter, QRectF(rect()), FeedCardPaint{_tone});
    } catch (const std::exception&) {
        // A failed paint leaves the panel blank for one frame.
    }
}

// ---- FeedVoteButton ------------------------------------------------------------

FeedVoteButton::FeedVoteButton(char32_t icon, const QString& text, const QColor& tone, bool selected, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _tone(tone), _selected(selected)
{
    setText(text);
    // The button does not toggle itself. Its selected look is fixed at construction, and showing
    // another vote takes a new button.
    setCheckable(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize FeedVoteButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // The sum is left margin 12, icon 14, gap 6, the text, and right margin 12. A text 60.2 wide
    // needs 104.2 and is rounded up to 105 so that it is not cut.
    return {int(std::ceil(12 + 14 + 6 + metrics.horizontalAdvance(text()) + 12)), 32};
}

void FeedVoteButton::paintEvent(QPaintEvent*)
{
    try {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const FeedColours colours = FeedColours::of(this);
        // The half-pixel inset keeps the one-pixel outline wholly inside the widget, where it is
        // not clipped.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(_selected ? _tone : colours.line, 1));
        painter.setBrush(_selected ? QBrush(withAlpha(_tone, 0.12)) : QBrush(Qt::NoBrush));
        painter.drawRoundedRect(box, 9, 9);
        paintIcon(painter, QRectF(12, (height() - 14) / 2.0, 14, 14), _icon, _tone, 14);
        painter.setFont(font());
        painter.setPen(_selected ? _tone : colours.ink);
        // The text starts at 32, which is 12 + 14 + 6 from sizeHint(). Its box ends 6 pixels
        // before the right edge, not 12, which leaves some slack beyond the measured text. A
        // change to these numbers has to be made in both places.
        painter.drawText(QRectF(32, 0, width() - 38, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         text());
    } catch (const std::exception&) {
        // A failed paint leaves the button blank for one frame.
    }
}

// ---- FeedSentiment -------------------------------------------------------------

FeedSentiment::FeedSentiment(qint64 bull, qint64 bear, const QString& myVote, VoteAction onVote, QWidget* parent)
    : AdaptiveWidget(parent), _bull(std::max<qint64>(0, bull)), _bear(std::max<qint64>(0, bear)), _myVote(myVote),
      _onVote(std::move(onVote))
{
    // The initialisers have already raised negative counts to zero, so the rest of the class can
    // rely on counts of zero or more.
    setObjectName(QStringLiteral("feed-sentiment"));
    rearrange(true);
}

QString FeedSentiment::summaryText(qint64 bull, qint64 bear)
{
    // Adding as doubles avoids overflow for very large counts, and the test also keeps the
    // division below away from zero.
    const double total = double(bull) + double(bear);
    if (total <= 0)
        return QStringLiteral("No votes yet");
    // Three bullish votes and one bearish give 75%; two against one give 66.67, shown as 67%.
    return QString::number(qint64(roundHalfAwayFromZero(double(bull) / total * 100, 0))) + QStringLiteral("% bullish");
}

int FeedSentiment::arrangementFor(int width) const
{
    // A width of exactly 420 already gets the single row (0); 419 gets the stacked form (1).
    return width >= oneRowWidth ? 0 : 1;
}

void FeedSentiment::applyTheme()
{
    // A negative arrangement means nothing has been laid out yet, so there is nothing to recolour.
    // Otherwise the rebuild is forced, because the arrangement is the same and only the colours
    // differ.
    if (arrangement() >= 0)
        rearrange(true);
}

void FeedSentiment::arrange(int arrangement)
{
    // Each arrangement builds the whole body anew from the stored counts and vote, so no state may
    // be kept in the child widgets.
    retireWidget(_body);
    const VelkTheme& theme = themeOf(this);
    const FeedColours colours = FeedColours::of(theme.dark);
    _body = new QWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_body);

    const auto button = [&](const QString& side, char32_t icon, const QString& word, qint64 count, const QColor& tone) {
        // A stored vote that is neither "bull" nor "bear" leaves both buttons unselected.
        auto* vote = new FeedVoteButton(icon, word + QString::number(count), tone, _myVote == side, _body);
        vote->setObjectName(QStringLiteral("feed-vote-") + side);
        vote->setFont(velkFont(theme, 12, 600));
        vote->setEnabled(bool(_onVote));
        if (_onVote) {
            vote->setCursor(Qt::PointingHandCursor);
            // The connection holds its own copies of the action and the side, and it ends with
            // this row, which is its context object.
            connect(vote, &QAbstractButton::clicked, this, [action = _onVote, side] { action(side); });
        }
        return vote;
    };
    QWidget* bull = button(QStringLiteral("bull"), bullIcon, QStringLiteral("Bullish "), _bull, colours.profit);
    QWidget* bear = button(QStringLiteral("bear"), bearIcon, QStringLiteral("Bearish "), _bear, colours.loss);

    auto* summary = new QWidget(_body);
    summary->setObjectName(QStringLiteral("feed-vote-summary"));
    auto* summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(0, 0, 0, 0);
    summaryColumn->setSpacing(5);
    auto* text = new ElidedText(summaryText(_bull, _bear), summary);
    text->setObjectName(QStringLiteral("feed-vote-share"));
    text->setFont(velkFont(theme, 12, 500));
    text->setColour(colours.muted);
    summaryColumn->addWidget(text);
    // With no votes the bar is left out, and the summary consists of its text alone.
    if (_bull + _bear > 0) {
        std::vector<FeedBar::Segment> segments;
        // Weights are ints, so each count is held to a billion; two of them add up to
        // 2,000,000,000 at most, which still fits. Above that limit the bar loses proportion,
        // while the percentage still uses the full counts.
        const auto weight = [](qint64 count) { return int(std::min<qint64>(count, 1'000'000'000)); };
        if (_bull > 0)
            segments.push_back({weight(_bull), colours.profit});
        if (_bear > 0)
            segments.push_back({weight(_bear), colours.loss});
        auto* bar = new FeedBar(segments, 0, 5, summary);
        bar->setObjectName(QStringLiteral("feed-vote-bar"));
        summaryColumn->addWidget(bar);
    }

    if (arrangement == 0) {
        auto* row = new QHBoxLayout(_body);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(bull);
        row->addWidget(bear);
        row->addSpacing(6);
        // The stretch gives the summary all the width the two buttons leave over.
        row->addWidget(summary, 1, Qt::AlignVCenter);
    } else {
        auto* column = new QVBoxLayout(_body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addWidget(bull);
        buttons->addWidget(bear);
        buttons->addStretch(1);
        column->addLayout(buttons);
        column->addWidget(summary);
    }
    // Qt does not show a child added to a parent that is already visible, so after a rebuild the
    // new body has to be shown explicitly.
    _body->show();
}

// ---- feedCardOf ----------------------------------------------------------------

Json feedCardOf(const Json& post)
{
    using workspace::feedText;
    const auto text = [&](std::string_view key) { return models::jsonText(feedText(post, key)); };
    QString body = feedText(post, "body");
    if (body.size() > quotedTextUnits) {
        // A cut between the halves of a surrogate pair would leave half an
        // emoji, which is no valid text: the cut steps back before it.
        qsizetype cut = quotedTextUnits;
        // The last kept unit is at index 279. If it is the first half of a pair, its second half
        // at 280 would be lost, so 279 units are kept.
        if (body.at(cut - 1).isHighSurrogate())
            --cut;
        body.truncate(cut);
    }
    // Both are read because they serve different keys: the trade wins for the levels, but the
    // timeframe further down comes from the idea even then.
    const std::optional<FeedTrade> trade = FeedTrade::of(models::field(post, "trade"));
    const std::optional<FeedIdea> idea = FeedIdea::of(post);
    // Levels go into the map as formatted price texts, not numbers, and a level the trade lacks
    // becomes null.
    const auto price = [](std::optional<double> value) { return value ? models::jsonText(feedPrice(*value)) : Json(); };

    Json card = Json::object();
    card["postId"] = text("id");
    card["authorId"] = models::jsonText(workspace::feedAuthorId(post));
    card["author"] = text("author");
    card["authorPhoto"] = models::field(post, "authorPhoto");
    card["authorAvatar"] = models::jsonText(workspace::feedAvatarWord(post));
    card["authorBadge"] = models::field(post, "authorBadge");
    card["topic"] = text("topic");
    card["symbol"] = text("symbol");
    card["title"] = text("title");
    card["text"] = models::jsonText(body);
    if (trade) {
        card["direction"] = trade->buy ? "long" : "short";
        card["entry"] = price(trade->entry);
        card["stop"] = price(trade->stop);
        card["target"] = price(trade->target);
    } else if (idea) {
        card["direction"] = idea->isLong ? "long" : "short";
        card["entry"] = price(idea->entry);
        card["stop"] = price(idea->stop);
        card["target"] = price(idea->target);
    } else {
        card["direction"] = nullptr;
        card["entry"] = nullptr;
        card["stop"] = nullptr;
        card["target"] = nullptr;
    }
    card["timeframe"] = models::jsonText(idea ? idea->timeframe : QString());
    // True only when FeedTrade::of accepted the post's trade; levels taken from an idea leave it
    // false.
    card["verified"] = trade.has_value();
    card["createdAt"] = models::field(post, "createdAt");
    return card;
}

} // namespace velk::ui

#include "moc_quenzar_feed_ideas.cpp"
