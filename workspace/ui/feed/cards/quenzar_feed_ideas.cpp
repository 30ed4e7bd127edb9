/*
 * Builds the trade-idea panel and the bull and bear vote row from values given to their
 * constructors. FeedIdeaLevels creates its child widgets in build and records there the tone that
 * paintEvent later uses for the card. FeedSentiment keeps its parts across width changes: arrange
 * calls build when there are no parts yet or the theme is another one, then puts the parts into a
 * new layout. A click on a vote button hands its side to the action and changes nothing in the row
 * itself, so new counts or a new own vote need a new FeedSentiment.
 */
#include "workspace/ui/feed/cards/quenzar_feed_ideas.h"

#include "workspace/core/models/models.h"
#include "workspace/core/models/rounding.h"
#include "workspace/ui/components/support/retire_widget.h"
#include "workspace/ui/feed/cards/feed_card_parts.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <exception>

namespace velk::ui {

using workspace::FeedIdea;
using workspace::feedPrice;

namespace {

// Both code points lie in Unicode's private use area, so their look depends wholly on the icon set
// that paintIcon draws from.
constexpr char32_t bullIcon = 0xE1E4;
constexpr char32_t bearIcon = 0xE1E1;

} // namespace

// ---- FeedIdeaLevels ------------------------------------------------------------

FeedIdeaLevels::FeedIdeaLevels(FeedIdea idea, QWidget* parent) : FeedThemedCard(parent), _idea(std::move(idea))
{
    setObjectName(QStringLiteral("feed-idea-levels"));
    // Called here and not left to the base constructor: a virtual call made there would not reach
    // this class's build, and _idea would not be set yet.
    applyTheme();
}

void FeedIdeaLevels::build(QWidget* body)
{
    const VelkTheme& theme = themeOf(this);
    const FeedColours colours = FeedColours::of(theme.dark);
    // paintEvent reads this member, so it is set anew at each build to follow the theme.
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
        // Maximum lets the timeframe shrink below its size hint but not grow past it, so the free
        // width goes to the stretch that pushes the ratio to the right edge.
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
    // FeedBar takes whole-number weights, so the shares are scaled to thousandths: a risk share of
    // 0.25 gives 250 for the loss part and 750 for the profit part.
    auto* bar = new FeedBar({{int(std::lround(share * 1000)), colours.loss}, {int(std::lround((1 - share) * 1000)), colours.profit}},
                            2, 6, body);
    bar->setObjectName(QStringLiteral("feed-idea-risk"));
    column->addWidget(bar);
}

void FeedIdeaLevels::paintEvent(QPaintEvent*)
{
    // Qt does not support exceptions that leave an event handler, so they have to end here.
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
    setCheckable(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize FeedVoteButton::sizeHint() const
{
    // Left margin, icon, gap, text and right margin, rounded up so that a fractional advance is
    // not cut: a text of 50.2 gives 94.2 and so 95. These numbers must agree with the positions in
    // paintEvent, where the text starts at 12 + 14 + 6 = 32.
    return {int(std::ceil(12 + 14 + 6 + _advance.of(font(), text()) + 12)), 32};
}

void FeedVoteButton::paintEvent(QPaintEvent*)
{
    try {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const FeedColours colours = FeedColours::of(this);
        // Half a pixel inwards, the one-pixel pen covers whole pixels and stays inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(_selected ? _tone : colours.line, 1));
        painter.setBrush(_selected ? QBrush(withAlpha(_tone, 0.12)) : QBrush(Qt::NoBrush));
        painter.drawRoundedRect(box, 9, 9);
        paintIcon(painter, QRectF(12, (height() - 14) / 2.0, 14, 14), _icon, _tone, 14);
        painter.setFont(font());
        painter.setPen(_selected ? _tone : colours.ink);
        // The text box ends 6 pixels before the right edge, not 12, which leaves 6 pixels of slack
        // against rounding in the measured advance.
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
    // Negative counts have been raised to zero by now, so build can take any count above zero as a
    // side with votes.
    setObjectName(QStringLiteral("feed-sentiment"));
    rearrange(true);
}

// Adds the counts as doubles, so two very large counts cannot overflow the sum. With 3 bull and 1
// bear votes it gives 3 / 4 * 100 = 75, with 2 and 1 it gives 66.7, shown as 67. Without votes it
// returns early, which also avoids a division by zero.
QString FeedSentiment::summaryText(qint64 bull, qint64 bear)
{
    const double total = double(bull) + double(bear);
    if (total <= 0)
        return QStringLiteral("No votes yet");
    return QString::number(qint64(models::roundHalfAwayFromZero(double(bull) / total * 100, 0))) + QStringLiteral("% bullish");
}

// The limit itself counts as wide: 420 gives arrangement 0, one row, and 419 gives 1, the summary
// below the buttons.
int FeedSentiment::arrangementFor(int width) const
{
    return width >= oneRowWidth ? 0 : 1;
}

void FeedSentiment::applyTheme()
{
    // Nothing is redone while the arrangement is still negative. Otherwise the same arrangement is
    // forced again, and arrange finds out for itself whether the theme calls for new parts.
    if (arrangement() >= 0)
        rearrange(true);
}

void FeedSentiment::build()
{
    // The parts are the row's own children rather than a body's: a timeline
    // shows this row on every idea, and every widget is made, polished
    // under the page's style sheet and laid out.
    retireWidget(_bullButton);
    retireWidget(_bearButton);
    retireWidget(_summary);
    const VelkTheme& theme = themeOf(this);
    // Themes are told apart by address, not by content, so arrange makes new parts only when
    // themeOf returns another object.
    _builtTheme = &theme;
    const FeedColours colours = FeedColours::of(theme.dark);

    // The side string has three uses: it is compared with _myVote to mark the user's own vote, it
    // ends the object name, and it is what the action receives.
    const auto button = [&](const QString& side, char32_t icon, const QString& word, qint64 count, const QColor& tone) {
        auto* vote = new FeedVoteButton(icon, word + QString::number(count), tone, _myVote == side, this);
        vote->setObjectName(QStringLiteral("feed-vote-") + side);
        vote->setFont(velkFont(theme, 12, 600));
        vote->setEnabled(bool(_onVote));
        if (_onVote) {
            vote->setCursor(Qt::PointingHandCursor);
            // The closure holds its own copy of the action, so a click does not depend on _onVote.
            // With this as context, the connection ends with the row.
            connect(vote, &QAbstractButton::clicked, this, [action = _onVote, side] { action(side); });
        }
        return vote;
    };
    _bullButton = button(QStringLiteral("bull"), bullIcon, QStringLiteral("Bullish "), _bull, colours.profit);
    _bearButton = button(QStringLiteral("bear"), bearIcon, QStringLiteral("Bearish "), _bear, colours.loss);

    _summary = new QWidget(this);
    _summary->setObjectName(QStringLiteral("feed-vote-summary"));
    auto* summaryColumn = new QVBoxLayout(_summary);
    summaryColumn->setContentsMargins(0, 0, 0, 0);
    summaryColumn->setSpacing(5);
    auto* text = new ElidedText(summaryText(_bull, _bear), _summary);
    text->setObjectName(QStringLiteral("feed-vote-share"));
    text->setFont(velkFont(theme, 12, 500));
    text->setColour(colours.muted);
    summaryColumn->addWidget(text);
    // Without votes there is no share to draw, so the summary holds the text alone.
    if (_bull + _bear > 0) {
        std::vector<FeedBar::Segment> segments;
        // Segment weights are int, so a count is capped before the conversion: 3,000,000,000
        // becomes 1,000,000,000. The true ratio is kept while both counts are within the cap.
        const auto weight = [](qint64 count) { return int(std::min<qint64>(count, 1'000'000'000)); };
        if (_bull > 0)
            segments.push_back({weight(_bull), colours.profit});
        if (_bear > 0)
            segments.push_back({weight(_bear), colours.loss});
        auto* bar = new FeedBar(segments, 0, 5, _summary);
        bar->setObjectName(QStringLiteral("feed-vote-bar"));
        summaryColumn->addWidget(bar);
    }
}

void FeedSentiment::arrange(int arrangement)
{
    // The parts are made once per theme: a new width only places them anew,
    // since taking a made part out of a shown window costs a walk over all
    // of the window's widgets.
    const bool made = !_summary || _builtTheme != &themeOf(this);
    // Must come before the layouts below, which use the three part pointers without a check.
    if (made)
        build();

    // Either branch installs a layout on this widget, so the former one must be gone by now: Qt
    // refuses a second layout on a widget that has one.
    if (arrangement == 0) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(_bullButton);
        row->addWidget(_bearButton);
        row->addSpacing(6);
        row->addWidget(_summary, 1, Qt::AlignVCenter);
    } else {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addWidget(_bullButton);
        buttons->addWidget(_bearButton);
        // Takes up the spare width, so the buttons stay together at the left.
        buttons->addStretch(1);
        column->addLayout(buttons);
        column->addWidget(_summary);
    }
    // Not shown yet, the parts are laid out when the row is shown, at its
    // width then; shown, new parts are shown and placed at once.
    if (made && isVisible()) {
        _bullButton->show();
        _bearButton->show();
        _summary->show();
    }
}

} // namespace velk::ui

#include "moc_quenzar_feed_ideas.cpp"
