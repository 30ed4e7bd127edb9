/*
 * Turns the page state into widgets and keeps them in step with it. The state's rebuild signal, a
 * change of sign-in or a crossing of the wide limit leads to rebuild(), which picks the signed-out
 * label or the body and then renews header, notices, cards and rail. Header and notices are thrown
 * away and made again at each build, while cards are matched by post id and reused. Taps go back
 * to the state, which asks for the next build.
 */
#include "workspace/ui/feed_page/quenzar_feed_page.h"

#include "workspace/core/feed/feed_post_record.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/layouts/refresh_list.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/feed/compose/quenzar_feed_trade_picker.h"
#include "workspace/ui/feed/quenzar_feed_posts.h"
#include "workspace/ui/feed_page/feed_page_parts.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/trader_social/trader_list_note.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace velk::ui {

QuenzarFeedPage::QuenzarFeedPage(workspace::VelkStore& store, _QuenzarFeedPageState::Random random,
                                 QuenzarFeedOpeners openers, QString supportEmail, QWidget* parent)
    : ThemedWidget(parent)
    , _store(&store)
    , _state(new _QuenzarFeedPageState(store, this, std::move(random), std::move(openers)))
    , _supportEmail(std::move(supportEmail))
{
    setObjectName(QStringLiteral("feed-page"));
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);

    _signedOut = new QLabel(signedOutText, this);
    _signedOut->setObjectName(QStringLiteral("feed-signed-out"));
    _signedOut->setTextFormat(Qt::PlainText);
    _signedOut->setAlignment(Qt::AlignCenter);
    _signedOut->setWordWrap(true);
    _stack->addWidget(_signedOut);

    _body = new QWidget(this);
    auto* row = new QHBoxLayout(_body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _timeline = new QWidget(_body);
    auto* timelineColumn = new QVBoxLayout(_timeline);
    timelineColumn->setContentsMargins(0, 0, 0, 0);

    _content = new QWidget;
    _content->setObjectName(QStringLiteral("feed-timeline"));
    auto* centring = new QHBoxLayout(_content);
    centring->setContentsMargins(14, 14, 14, 28);
    _column = new QWidget(_content);
    _column->setMaximumWidth(maxColumn);
    // The column takes nearly all the width until it reaches its maximum, then the two stretches
    // share the rest. With 1000 px inside the margins the column gets 720 and each side 140.
    centring->addStretch(1);
    centring->addWidget(_column, 100);
    centring->addStretch(1);
    auto* column = new QVBoxLayout(_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _headerHolder = new QVBoxLayout;
    _headerHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_headerHolder);
    // One line for the whole life of the page, so that assistive technology
    // reads it when its text changes, not at every build.
    _notice = new FeedLiveLine(QStringLiteral("feed-error"), _column);
    column->addWidget(_notice);
    _statesHolder = new QVBoxLayout;
    _statesHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_statesHolder);
    column->addSpacing(10);
    _cardColumn = new QVBoxLayout;
    _cardColumn->setContentsMargins(0, 0, 0, 0);
    _cardColumn->setSpacing(10);
    column->addLayout(_cardColumn);
    _older = new QPushButton(QStringLiteral("Older posts"), _column);
    _older->setObjectName(QStringLiteral("feed-older"));
    connect(_older, &QPushButton::clicked, this, [this] {
        // The reading starts at the call and goes on after this local task object is gone; nothing
        // here waits for its result.
        QCoro::Task<void> reading = _state->load(true);
        Q_UNUSED(reading);
    });
    column->addSpacing(12);
    column->addWidget(_older);
    column->addStretch(1);

    // The list keeps this callback for its whole life, so it holds a guarded pointer and does
    // nothing once the state is gone.
    QPointer<_QuenzarFeedPageState> state(_state);
    _list = new RefreshList(_content, [state]() -> QCoro::Task<void> {
        if (state)
            co_await state->refresh();
    }, _timeline);
    _list->setObjectName(QStringLiteral("feed-list"));
    timelineColumn->addWidget(_list);

    // A child of the timeline but in none of its layouts, so it floats over the list;
    // placeFreshButton() has to position it by hand.
    _fresh = new QPushButton(_timeline);
    _fresh->setObjectName(QStringLiteral("feed-new-posts"));
    _fresh->setIcon(glyphIcon(icons::refreshCw, Qt::white));
    connect(_fresh, &QPushButton::clicked, this, [this] {
        QCoro::Task<void> showing = _state->showFresh();
        Q_UNUSED(showing);
    });

    _railScroll = new QScrollArea(_body);
    _railScroll->setObjectName(QStringLiteral("feed-rail-column"));
    _railScroll->setFrameShape(QFrame::NoFrame);
    _railScroll->setWidgetResizable(true);
    _railScroll->setFixedWidth(railWidth);
    row->addStretch(1);
    row->addWidget(_timeline, 100);
    row->addWidget(_railScroll);
    row->addStretch(1);
    _stack->addWidget(_body);

    // Connected before start(), so that a build or jump asked for while starting is not lost. The
    // rebuild() at the end gives the page its first content even if start() asks for none.
    connect(_state, &_QuenzarFeedPageState::rebuild, this, &QuenzarFeedPage::rebuild);
    connect(_state, &_QuenzarFeedPageState::jumpTop, this, &QuenzarFeedPage::jumpTop);
    connect(&store, &workspace::VelkStore::changed, this, [this] {
        // The store can change for many reasons, so a build follows only when the side on show no
        // longer matches current(), for example when the body is up and the membership has ended.
        if ((_stack->currentWidget() == _body) != _state->current())
            rebuild();
    });
    _state->start();
    rebuild();
}

QuenzarFeedPage::~QuenzarFeedPage()
{
    // Runs while the page's members and child widgets still exist; they are torn down only after
    // this body.
    _state->stop();
}

bool QuenzarFeedPage::event(QEvent* event)
{
    const bool handled = ThemedWidget::event(event);
    // Both events can come several times in the life of a page, so bindChat() is called repeatedly
    // and not just once.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        _state->bindChat();
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        // The chips and notices take their tones from the theme.
        if (_header) {
            rebuildHeader();
            rebuildRail();
        }
    }
    return handled;
}

void QuenzarFeedPage::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    // Only crossing the limit rebuilds: going from 1039 to 1040 px does, going from 1040 to 1200
    // does not. As the page starts out narrow, a first size at or above the limit also causes one
    // build.
    const bool wide = event->size().width() >= wideFrom;
    if (wide != _wide) {
        _wide = wide;
        rebuild();
    }
    // Needed at every resize, as no layout keeps the button centred.
    placeFreshButton();
}

FeedPostCard* QuenzarFeedPage::card(const QString& postId) const
{
    // The pointer is good only until a build in which the post is no longer shown, since that
    // build schedules the card for deletion.
    const auto found = _built.constFind(postId);
    return found == _built.cend() ? nullptr : found->card;
}

QList<FeedPostCard*> QuenzarFeedPage::cards() const
{
    // Read from the layout because the hash of built cards has no order.
    QList<FeedPostCard*> cards;
    for (int i = 0; i < _cardColumn->count(); ++i)
        if (auto* card = qobject_cast<FeedPostCard*>(_cardColumn->itemAt(i)->widget()))
            cards.append(card);
    return cards;
}

void QuenzarFeedPage::jumpTop()
{
    if (_list && _list->isVisible())
        _list->verticalScrollBar()->setValue(0);
}

void QuenzarFeedPage::rebuild()
{
    const bool current = _state->current();
    _stack->setCurrentWidget(current ? _body : static_cast<QWidget*>(_signedOut));
    // Signed out, only the label is brought forward. The parts of the body stay as last built and
    // are renewed by the next build that finds current() true.
    if (!current)
        return;
    const bool stories = _state->can("stories");
    if (auto* centring = _content->layout())
        centring->setContentsMargins(14, (!_wide && stories) ? 4 : 14, 14, 28);
    rebuildHeader();
    rebuildCards();
    _older->setVisible(!_state->before().isEmpty());
    _older->setEnabled(!_state->loading());

    const int count = _state->freshCount();
    const bool fresh = count > 0 || _state->updated();
    // The count goes before the update flag: 1 gives "1 new post", 3 gives "3 new posts" even if
    // updated() is set, and 0 with updated() gives "Feed updated".
    _fresh->setText(count == 1   ? QStringLiteral("1 new post")
                    : count > 1 ? QString::number(count) + QStringLiteral(" new posts")
                                : QStringLiteral("Feed updated"));
    _fresh->setEnabled(!_state->loading());
    _fresh->setVisible(fresh);
    styleFeedFreshButton(_fresh);
    // Comes after the text and the style, because both change the width that the centring works
    // with.
    placeFreshButton();
    rebuildRail();
}

void QuenzarFeedPage::placeFreshButton()
{
    // The page may be resized before the constructor has made the button.
    if (!_fresh)
        return;
    _fresh->adjustSize();
    // With a timeline of 700 px and a button of 120 px, x becomes 290. Raising it keeps it above
    // the list, which fills the same area.
    _fresh->move((_timeline->width() - _fresh->width()) / 2, 10);
    _fresh->raise();
}

// Matches the shown posts against the cards of the last build. If A, B, C were shown and now B, C,
// D are, then B and C are taken over, D is made, and A is what remains in the old hash and goes.
// Cards that stay keep their widget, and with it whatever state the widget holds.
void QuenzarFeedPage::rebuildCards()
{
    const models::JsonList shown = _state->shown();
    QHash<QString, Built> kept;
    QList<FeedPostCard*> order;
    for (const Json& post : shown) {
        const QString id = workspace::feedPostId(post);
        // A post id listed twice gets one card, at its first place; a second entry would overwrite
        // the first in the hash.
        if (kept.contains(id))
            continue;
        // A kept card gets new inputs only when one of these values differs. Anything further that
        // cardInputs() comes to depend on must be added here, or kept cards will go on showing the
        // old value.
        const Json signature{{"post", post},
                             {"liking", _state->liking(id)},
                             {"voting", _state->voting(id)},
                             {"reposting", _state->reposting(id)},
                             {"follow", bool(_state->followOf(post))},
                             {"features", _state->features()},
                             {"self", _state->authorId().toStdString()}};
        // Taking the entry out of the old hash is what marks the card as still in use; all that is
        // left there after the loop is deleted.
        Built built = _built.take(id);
        if (!built.card) {
            built.card = new FeedPostCard(_state->cardInputs(post), _column);
            built.card->setObjectName(id);
            ++_cardBuilds;
        } else if (built.signature != signature) {
            built.card->setInputs(_state->cardInputs(post));
            ++_cardBuilds;
        }
        built.signature = signature;
        kept.insert(id, built);
        order.append(built.card);
    }
    for (const Built& gone : std::as_const(_built))
        gone.card->deleteLater();
    _built = std::move(kept);
    // This deletes the layout items only, not the cards, which belong to the column widget.
    // Emptying the layout first lets the cards be added again in their new order.
    while (_cardColumn->count() > 0)
        delete _cardColumn->takeAt(0);
    for (FeedPostCard* card : order) {
        _cardColumn->addWidget(card);
        // A card made while the page is on screen starts hidden.
        card->show();
    }
}

void QuenzarFeedPage::retire(QWidget* built)
{
    // The old part may be running the tap that asked for this build, so it
    // goes later; hidden and out of the page at once, nothing finds it.
    if (!built)
        return;
    // Hidden first, since a widget without a parent counts as a window of its own. Losing the
    // parent also takes it out of its layout, so the holder is empty for its successor.
    built->hide();
    built->setParent(nullptr);
    built->deleteLater();
}

void QuenzarFeedPage::rebuildHeader()
{
    retire(_header);
    auto* header = new QWidget(_column);
    header->setObjectName(QStringLiteral("feed-header"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeaderTop(header, column);
    column->addSpacing(12);
    column->addWidget(buildFilterRow(header));
    buildTrendingRow(header, column);
    column->addSpacing(8);
    _headerHolder->addWidget(header);
    header->show();
    _header = header;

    // The error line itself is kept and only its text and colour are set; the notices below it are
    // replaced together with the header.
    _notice->setText(_state->error());
    _notice->setColour(FeedColours::of(this).loss);
    retire(_states);
    _states = buildNotices(_column);
    _statesHolder->addWidget(_states);
    _states->show();
}

QWidget* QuenzarFeedPage::buildFilterRow(QWidget* parent)
{
    // The callbacks hold the guarded state and copied values, never the chips, because a tap can
    // lead to a build that retires this row.
    QPointer<_QuenzarFeedPageState> state(_state);
    QList<QWidget*> chips;
    static const std::pair<const char*, const char*> topics[] = {
        {"", "All posts"}, {"idea", "Trade idea"}, {"journal", "Trade journal"}, {"question", "Question"}};
    for (const auto& [key, label] : topics) {
        // The empty key stands for no topic filter; its chip is named "feed-topic-all", as the
        // bare prefix would end in a dash.
        const QString topic = QString::fromLatin1(key);
        chips.append(new FeedFilterChip(QString::fromLatin1(label),
                                        QStringLiteral("feed-topic-") + (topic.isEmpty() ? QStringLiteral("all") : topic),
                                        _state->topicFilter() == topic, [state, topic] {
                                            if (state)
                                                state->filter(topic);
                                        }));
    }
    if (!_state->following())
        chips.append(new FeedFilterChip(QStringLiteral("My posts"), QStringLiteral("feed-mine"), _state->mine(),
                                        [state] {
                                            if (state)
                                                state->showMine(!state->mine());
                                        }));
    const QStringList offered = _state->kindsOnOffer();
    static const std::pair<const char*, const char*> kinds[] = {
        {"live", "Live trades"}, {"win", "Wins"}, {"loss", "Losses"}, {"pnl", "P&L"}};
    for (const auto& [key, label] : kinds) {
        const QString kind = QString::fromLatin1(key);
        // A kind that is no longer on offer keeps its chip while it is the chosen one. If "win" is
        // chosen and drops out of the offer, the chip must remain so that the choice can be
        // undone.
        if (!offered.contains(kind) && _state->kind() != kind)
            continue;
        const bool selected = _state->kind() == kind;
        chips.append(new FeedFilterChip(QString::fromLatin1(label), QStringLiteral("feed-filter-") + kind, selected,
                                        [state, kind, selected] {
                                            // Tapping the chosen kind passes false and tapping
                                            // another passes true, judged by the state at the time
                                            // of this build.
                                            if (state)
                                                state->pickKind(kind, !selected);
                                        }));
    }
    if (!_state->symbol().isEmpty()) {
        const QString symbol = _state->symbol();
        auto* market = new FeedFilterChip(symbol, QStringLiteral("feed-symbol-filter"), true, [state, symbol] {
            if (state)
                state->pickSymbol(symbol);
        });
        market->setDeleteTooltip(QStringLiteral("Show every market"));
        // The narrow row scrolls sideways, so the market goes first to be seen without scrolling;
        // the wide row wraps and can carry it last.
        if (_wide)
            chips.append(market);
        else
            chips.prepend(market);
    }
    return feedChipRow(chips, _wide, parent);
}

QWidget* QuenzarFeedPage::buildNotices(QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // At most one notice is built, and loading goes first. An error suppresses the empty texts,
    // since a failed reading does not show that there are no posts. With posts on show and nothing
    // loading, the box stays empty.
    if (_state->loading()) {
        auto* bar = new QProgressBar(box);
        bar->setObjectName(QStringLiteral("feed-loading"));
        // A range of 0 to 0 makes the bar a busy indicator without a percentage.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(2);
        column->addWidget(bar);
    } else if (_state->error().isEmpty() && _state->shown().empty()) {
        // The invitation to follow traders appears only without a market or kind filter, because
        // with one of them the list can be empty although followed traders have posted. A topic
        // does not prevent it and is worked into the title instead.
        if (_state->following() && _state->symbol().isEmpty() && _state->kind().isEmpty()) {
            const QString topic = _state->topicFilter();
            const QString title = topic.isEmpty()
                ? QStringLiteral("No posts from traders you follow yet")
                : QStringLiteral("No ") + workspace::feedTopicStyle(topic).label.toLower()
                    + QStringLiteral(" from traders you follow yet");
            auto* note = new TraderListNote(0xE1A4, title,
                                            QStringLiteral("Follow traders and what they post shows up here, newest first."),
                                            QStringLiteral("Find traders"), icons::search, [this] { findTraders(); });
            auto* card = new GlassCard(note, {}, box);
            card->setObjectName(QStringLiteral("feed-following-empty"));
            column->addWidget(card);
        } else {
            static const std::pair<const char*, const char*> kindTexts[] = {{"live", "trade that is open now"},
                                                                            {"win", "winning trade"},
                                                                            {"pnl", "shared P&L"},
                                                                            {"loss", "losing trade"}};
            QString text;
            // The chosen kind decides the text first, then the member's own posts, then the
            // market, then the general line. With "win" and a market both set, the text is "No
            // post here has a winning trade."
            for (const auto& [key, words] : kindTexts)
                if (_state->kind() == QLatin1String(key))
                    text = QStringLiteral("No post here has a ") + QString::fromLatin1(words) + QLatin1Char('.');
            if (text.isEmpty())
                text = _state->mine()               ? QStringLiteral("You have not posted yet.")
                    : !_state->symbol().isEmpty() ? QStringLiteral("No post names ") + _state->symbol()
                            + QStringLiteral(" yet.")
                                                  : QStringLiteral("No posts yet. Start the conversation.");
            column->addWidget(feedEmptyCard(text, box));
        }
    }
    return box;
}

} // namespace velk::ui

#include "moc_quenzar_feed_page.cpp"
