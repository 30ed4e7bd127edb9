/*
 * Builds the column of cards beside the feed out of the posts handed in. A first group of free
 * functions digests the list into live trades, counts per symbol and vote totals; the FeedRail
 * constructor then runs these digests and turns each non-empty result into a card. Each section
 * follows the same path: an unparented body is filled with RailEntry rows, then wrapped by
 * _RailCard, which takes it over. Taps leave through the callbacks in FeedRailInputs, and an empty
 * callback gives a row that cannot be pressed. Colours and counts are worked out while the
 * constructor runs.
 */
#include "workspace/ui/feed/timeline/quenzar_feed_rail.h"

#include "workspace/core/feed/feed_text.h"
#include "workspace/core/feed/feed_trade_record.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/feed/compose/quenzar_feed_trade_picker.h"
#include "workspace/ui/feed/timeline/quenzar_feed_bars.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

// Both are opaque ARGB base colours. They go through velkTone before text, icons or bars are drawn
// with them, so pass them on raw to railPoint and _RailCard, which do that step themselves.
constexpr QRgb railUp = 0xFF087D74;
constexpr QRgb railDown = 0xFFC3465B;

// An entry that reacts to a tap: an ink button with corners rounded by 6
// that holds a row of views.
class RailEntry final : public QAbstractButton {
public:
    // The key becomes the object name. An empty `onTap` is allowed: the entry then keeps the arrow
    // cursor, is disabled and has no click connection.
    RailEntry(const QString& key, std::function<void()> onTap, QWidget* parent)
        : QAbstractButton(parent)
    {
        setObjectName(key);
        // A button never shrinks below its hint by default, and the hint of a
        // long wrapping line is wider than the rail: the entry takes the
        // rail's width and its lines wrap in it.
        QSizePolicy policy = sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Preferred);
        setSizePolicy(policy);
        setCursor(onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setEnabled(bool(onTap));
        if (onTap)
            connect(this, &QAbstractButton::clicked, this, std::move(onTap));
        // Callers add their rows to this layout through column(), so it has to exist from
        // construction on.
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(6, 5, 6, 5);
        column->setSpacing(4);
    }
    // The cast is unchecked and holds only because the constructor installs a QVBoxLayout; giving
    // the entry another kind of layout would break it.
    QVBoxLayout* column() const { return static_cast<QVBoxLayout*>(layout()); }
    // The button has no text or icon of its own, so both size hints come from the rows it holds.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // At rest the entry paints nothing and the card shows through. The faint ink fill appears
        // under the pointer or with keyboard focus, and doubles from 0.05 to 0.1 while pressed.
        if (!underMouse() && !hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = FeedColours::of(this).ink;
        fill.setAlphaF(isDown() ? 0.1 : 0.05);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    bool event(QEvent* event) override
    {
        // The fill depends on underMouse(), so entering and leaving must ask for a repaint or the
        // highlight could stay behind or never show. The event still goes on to the base class,
        // which handles the presses.
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave)
            update();
        return QAbstractButton::event(event);
    }
};

// A thin bar split into parts of the given colours and weights, `gap` apart.
class SplitBar final : public QWidget {
public:
    // `whole` is the weight that fills the full width, not necessarily the sum of the parts: the
    // sentiment bar passes the sum, the trending bar the largest count. Parts that add up to more
    // than `whole` would run past the right edge. An invalid `ground` means no track is painted
    // behind the parts.
    SplitBar(std::vector<std::pair<QColor, double>> parts, double whole, QColor ground, int height, int gap,
             QWidget* parent)
        : QWidget(parent)
        , _parts(std::move(parts))
        , _whole(whole)
        , _ground(ground)
        , _gap(gap)
    {
        setFixedHeight(height);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const qreal radius = height() / 2.0;
        if (_ground.isValid()) {
            painter.setBrush(_ground);
            painter.drawRoundedRect(QRectF(rect()), radius, radius);
        }
        // Guards the division below; with nothing to measure against, only the ground is left to
        // see.
        if (_whole <= 0)
            return;
        // The gaps are taken off before the width is shared out, so parts and gaps together fit
        // exactly. With weights 3 and 1, a gap of 2 and a width of 202, the room is 200: the first
        // part covers 0 to 150, the second 152 to 202. The clamps keep an empty list from giving a
        // negative gap and a very narrow bar from giving negative widths.
        const qreal gaps = _gap * std::max<int>(0, int(_parts.size()) - 1);
        const qreal room = std::max<qreal>(0, width() - gaps);
        qreal x = 0;
        for (const auto& [colour, weight] : _parts) {
            const qreal w = room * weight / _whole;
            painter.setBrush(colour);
            painter.drawRoundedRect(QRectF(x, 0, w, height()), radius, radius);
            x += w + _gap;
        }
    }

private:
    std::vector<std::pair<QColor, double>> _parts;
    double _whole;
    QColor _ground;
    int _gap;
};

// The font is set after feedLabel has made the label, so the size and weight given here are the
// ones that hold.
QLabel* railText(const QString& text, QWidget* parent, bool muted = false, int pixels = 13,
                 QFont::Weight weight = QFont::Normal)
{
    auto* label = feedLabel(text, {}, parent, muted);
    label->setFont(feedPixelFont(pixels, weight));
    return label;
}

// One line of advice with an icon before it. The icon is aligned to the top so that it stays
// beside the first line when the text wraps, and the text takes all the remaining width.
QWidget* railPoint(char32_t icon, QRgb colour, const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* glyph = new QLabel(row);
    glyph->setPixmap(iconPixmap(icon, 16, velkTone(parent, QColor::fromRgb(colour)), parent->devicePixelRatioF()));
    glyph->setAlignment(Qt::AlignTop);
    layout->addWidget(glyph, 0, Qt::AlignTop);
    layout->addWidget(railText(text, row), 1);
    return row;
}

} // namespace

// --- Digests ------------------------------------------------------------------------------

std::vector<FeedLiveTrade> feedLiveTrades(const models::JsonList& posts)
{
    // Keeps the order of the page. Entries that are not objects, have no "trade", give no readable
    // trade or hold a closed one are passed over. Each result carries its own copy of the post, so
    // it does not depend on `posts` afterwards.
    std::vector<FeedLiveTrade> live;
    for (const Json& post : posts) {
        if (!post.is_object())
            continue;
        const auto found = post.find("trade");
        if (found == post.end())
            continue;
        std::optional<workspace::FeedTrade> trade = workspace::FeedTrade::of(*found);
        if (trade && trade->open)
            live.emplace_back(post, std::move(*trade));
    }
    return live;
}

std::vector<FeedTrending> feedTrending(const models::JsonList& posts)
{
    std::vector<FeedTrending> entries;
    // Maps a symbol to its index in `entries`. An index survives the vector growing, where a
    // pointer or reference would not; it stops being valid once the entries are sorted, so the map
    // is not used after that.
    QHash<QString, size_t> at;
    for (const Json& post : posts) {
        const QString symbol = workspace::feedText(post, "symbol");
        if (symbol.isEmpty())
            continue;
        const auto found = at.constFind(symbol);
        if (found == at.cend()) {
            at.insert(symbol, entries.size());
            entries.emplace_back(symbol, 1);
        } else {
            ++entries[*found].second;
        }
    }
    // Most posts first, equal counts by symbol. Symbols are unique here, so the order is fully
    // determined and does not change between runs: counts of B 3, A 3 and C 5 give C, A, B.
    std::sort(entries.begin(), entries.end(), [](const FeedTrending& a, const FeedTrending& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    // The cut has to come after the sort, otherwise the first five symbols met would stay instead
    // of the five most used.
    if (entries.size() > 5)
        entries.resize(5);
    return entries;
}

qint64 FeedSentimentEntry::bullish() const
{
    // The share of bulls as a whole percentage, rounded to nearest: 2 bulls and 1 bear give 66.67
    // and so 67. Without votes it is 0, which also avoids dividing by zero.
    const qint64 all = bulls + bears;
    return all <= 0 ? 0 : qint64(std::llround(double(bulls) * 100.0 / double(all)));
}

// Adds up the votes per symbol over posts whose topic is "idea". A negative `most` means no limit;
// 0 gives an empty list.
std::vector<FeedSentimentEntry> feedSentiment(const models::JsonList& posts, int most)
{
    std::vector<FeedSentimentEntry> entries;
    QHash<QString, size_t> at;
    for (const Json& post : posts) {
        const QString symbol = workspace::feedText(post, "symbol");
        if (symbol.isEmpty() || workspace::feedText(post, "topic") != u"idea")
            continue;
        const qint64 bulls = workspace::feedCount(post, "bullCount");
        const qint64 bears = workspace::feedCount(post, "bearCount");
        // A post without votes must not open an entry, so each entry made here starts with a total
        // above 0.
        if (bulls + bears <= 0)
            continue;
        const auto found = at.constFind(symbol);
        if (found == at.cend()) {
            at.insert(symbol, entries.size());
            entries.push_back({symbol, bulls, bears});
        } else {
            entries[*found].bulls += bulls;
            entries[*found].bears += bears;
        }
    }
    // Ranked by the total number of votes, not by how one-sided they are: 6 against 4 comes before
    // 5 against 0. Equal totals go by symbol.
    std::sort(entries.begin(), entries.end(), [](const FeedSentimentEntry& a, const FeedSentimentEntry& b) {
        const qint64 left = a.bulls + a.bears;
        const qint64 right = b.bulls + b.bears;
        return left != right ? left > right : a.symbol < b.symbol;
    });
    if (most >= 0 && entries.size() > size_t(most))
        entries.resize(size_t(most));
    return entries;
}

// --- Cards -----------------------------------------------------------------------------------

_RailCard::_RailCard(char32_t icon, QRgb color, const QString& title, QWidget* body, const QString& note,
                     QWidget* parent)
    : ThemedWidget(parent)
{
    // Theme and pixel ratio are read from the parent when there is one; the card itself is the
    // fallback for a parentless card.
    const QWidget* context = parent ? parent : this;
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    const QColor tone = velkTone(context, QColor::fromRgb(color));
    auto* square = new QLabel(inner);
    square->setFixedSize(26, 26);
    square->setAlignment(Qt::AlignCenter);
    // The square is tinted with the untoned base colour at 14 percent, while the icon on it uses
    // the colour adjusted to the theme.
    QColor tint = QColor::fromRgb(color);
    tint.setAlphaF(0.14);
    square->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,%4); border-radius: 7px;")
                              .arg(tint.red())
                              .arg(tint.green())
                              .arg(tint.blue())
                              .arg(tint.alphaF()));
    square->setPixmap(iconPixmap(icon, 15, tone, context->devicePixelRatioF()));
    head->addWidget(square);
    head->addWidget(railText(title, inner, false, 14, QFont::Bold), 1);
    if (!note.isEmpty())
        head->addWidget(railText(note, inner, true, 12));
    column->addLayout(head);
    // `body` arrives without a parent. From here on it belongs to the inner widget and is deleted
    // with it, so the caller must not delete it or put it in a second card.
    body->setParent(inner);
    column->addWidget(body);
    auto* card = new GlassCard(inner, GlassCardOptions{.padding = QMargins(14, 14, 14, 14)}, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
}

FeedRail::FeedRail(workspace::VelkStore* store, FeedRailInputs in, QWidget* parent)
    : ThemedWidget(parent)
{
    Q_UNUSED(store);
    setObjectName(QStringLiteral("feed-rail"));
    const QWidget* context = parent ? parent : this;
    const FeedColours colours = FeedColours::of(context);
    const QColor up = velkTone(colours.dark, QColor::fromRgb(railUp));
    const QColor down = velkTone(colours.dark, QColor::fromRgb(railDown));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // Puts a card at the end of the column and records its title, so `_titles` lists the cards in
    // the order they stand. A section that is skipped leaves no title.
    auto add = [&](char32_t icon, QRgb colour, const QString& title, QWidget* body, const QString& note = {}) {
        column->addWidget(new _RailCard(icon, colour, title, body, note, this));
        _titles.append(title);
    };
    // Makes a parentless body with its layout. Ownership passes on only when the body is given to
    // `add`, so every body made here has to reach it, or it leaks.
    auto box = [] {
        auto* body = new QWidget;
        auto* layout = new QVBoxLayout(body);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        return std::pair{body, layout};
    };

    // Live trades.
    const std::vector<FeedLiveTrade> live = in.trades ? feedLiveTrades(in.posts) : std::vector<FeedLiveTrade>{};
    if (!live.empty()) {
        auto [body, layout] = box();
        // The rows stop at `mostLive`, but the note in the head counts all open trades, so it can
        // name more than the card shows.
        for (size_t i = 0; i < live.size() && i < size_t(mostLive); ++i) {
            const auto& [post, trade] = live[i];
            const QString id = workspace::feedText(post, "id");
            // The author can be tapped only if there is a handler and the post either names an
            // author id or is marked as the member's own.
            const bool canOpenAuthor = in.onAuthor
                && (!workspace::feedAuthorId(post).isEmpty() || workspace::feedFlag(post, "mine"));
            FeedTradeLine::Inputs line;
            line.buy = trade.buy;
            line.title = trade.symbol;
            line.subtitle = workspace::feedText(post, "author");
            // A trade without a move to show leaves the trailing text empty. A move of exactly 0
            // is coloured as up.
            if (const std::optional<double> move = trade.shownMove()) {
                line.trailing = workspace::feedMove(*move);
                line.trailingColour = *move >= 0 ? up : down;
            }
            if (canOpenAuthor)
                line.onSubtitle = [onAuthor = in.onAuthor, post] { onAuthor(post); };
            line.subtitleKey = QStringLiteral("feed-rail-author-") + id;
            // The handlers capture copies of the post and the callback. The list of live trades is
            // local to this constructor, so a reference would dangle by the time of a tap.
            auto* entry = new RailEntry(QStringLiteral("feed-live-") + id,
                                        in.onOpen ? std::function<void()>([onOpen = in.onOpen, post] { onOpen(post); })
                                                  : std::function<void()>(),
                                        body);
            entry->column()->addWidget(new FeedTradeLine(std::move(line), entry));
            layout->addWidget(entry);
        }
        add(0xE142, railUp, QStringLiteral("Live trades"), body, QString::number(live.size()) + QStringLiteral(" open"));
    }

    // Market sentiment.
    const std::vector<FeedSentimentEntry> sentiment = in.votes ? feedSentiment(in.posts) : std::vector<FeedSentimentEntry>{};
    if (!sentiment.empty()) {
        auto [body, layout] = box();
        for (const FeedSentimentEntry& entry : sentiment) {
            const QString symbol = entry.symbol;
            auto* item = new RailEntry(QStringLiteral("feed-sentiment-") + symbol,
                                       in.onSymbol ? std::function<void()>([onSymbol = in.onSymbol, symbol] {
                                           onSymbol(symbol);
                                       })
                                                   : std::function<void()>(),
                                       body);
            auto* top = new QHBoxLayout;
            top->addWidget(railText(symbol, item, false, 13, QFont::Bold), 1);
            auto* share = railText(QString::number(entry.bullish()) + QStringLiteral("% bullish"), item, false, 12,
                                   QFont::DemiBold);
            // An invalid QVariant removes the dynamic property, so the label no longer carries a
            // tone mark and takes its colour from the style sheet set next. A tie, such as 3
            // against 3, reads 50% and is coloured as up.
            share->setProperty(feedToneProperty, QVariant());
            share->setStyleSheet(QStringLiteral("color: %1;").arg((entry.bulls >= entry.bears ? up : down).name()));
            top->addWidget(share);
            item->column()->addLayout(top);
            // A side without votes is left out rather than added with weight 0, because SplitBar
            // would still reserve a gap for it and the other side would not fill the bar.
            std::vector<std::pair<QColor, double>> parts;
            if (entry.bulls > 0)
                parts.emplace_back(up, double(entry.bulls));
            if (entry.bears > 0)
                parts.emplace_back(down, double(entry.bears));
            item->column()->addWidget(
                new SplitBar(std::move(parts), double(entry.bulls + entry.bears), QColor(), 4, 2, item));
            item->column()->addWidget(railText(QString::number(entry.bulls) + QStringLiteral(" bullish · ")
                                                   + QString::number(entry.bears) + QStringLiteral(" bearish"),
                                               item, true, 11));
            layout->addWidget(item);
        }
        add(0xE212, 0xFF8157C8, QStringLiteral("Market sentiment"), body, QStringLiteral("votes on this page"));
    }

    // Trending markets.
    const std::vector<FeedTrending> trending = feedTrending(in.posts);
    if (!trending.empty()) {
        auto [body, layout] = box();
        // The list is sorted by count, so the first entry holds the largest one. The bars are
        // measured against it: with 6 and 3 posts the first bar is full and the second half as
        // long.
        const double top = double(trending.front().second);
        QColor ground = colours.line;
        ground.setAlphaF(0.7);
        for (const auto& [symbol, count] : trending) {
            auto* item = new RailEntry(QStringLiteral("feed-trending-") + symbol,
                                       in.onSymbol ? std::function<void()>([onSymbol = in.onSymbol, symbol] {
                                           onSymbol(symbol);
                                       })
                                                   : std::function<void()>(),
                                       body);
            auto* row = new QHBoxLayout;
            row->addWidget(railText(symbol, item, false, 13, QFont::Bold), 1);
            row->addWidget(railText(feedMany(count, QStringLiteral("post"), QStringLiteral("posts")), item, true, 12));
            item->column()->addLayout(row);
            item->column()->addWidget(new SplitBar({{QColor::fromRgb(0xFFD9732B), double(count)}}, top, ground, 4, 0, item));
            layout->addWidget(item);
        }
        add(0xE0D2, 0xFFD9732B, QStringLiteral("Trending markets"), body);
    }

    // Most liked.
    std::vector<Json> liked;
    // Posts without likes are dropped first, so the card does not appear at all when nothing has
    // been liked.
    for (const Json& post : in.posts)
        if (workspace::feedCount(post, "likeCount") > 0)
            liked.push_back(post);
    if (!liked.empty()) {
        // The sort is stable, so posts with equally many likes keep the order they have on the
        // page.
        std::stable_sort(liked.begin(), liked.end(), [](const Json& a, const Json& b) {
            return workspace::feedCount(a, "likeCount") > workspace::feedCount(b, "likeCount");
        });
        auto [body, layout] = box();
        for (size_t i = 0; i < liked.size() && i < 3; ++i) {
            const Json& post = liked[i];
            auto* item = new RailEntry(QStringLiteral("feed-liked-") + workspace::feedText(post, "id"),
                                       in.onOpen ? std::function<void()>([onOpen = in.onOpen, post] { onOpen(post); })
                                                 : std::function<void()>(),
                                       body);
            auto* row = new QHBoxLayout;
            // A post without a title is shown by its body. Since that can be long, the label is
            // capped at the height of two lines of its font.
            QString text = workspace::feedText(post, "title");
            if (text.isEmpty())
                text = workspace::feedText(post, "body");
            auto* words = railText(text, item, false, 13);
            words->setMaximumHeight(words->fontMetrics().lineSpacing() * 2);
            row->addWidget(words, 1);
            auto* heart = new QLabel(item);
            heart->setPixmap(iconPixmap(0xE0F2, 12, down, context->devicePixelRatioF()));
            row->addWidget(heart, 0, Qt::AlignTop);
            row->addWidget(railText(QString::number(workspace::feedCount(post, "likeCount")), item, true, 12), 0,
                           Qt::AlignTop);
            item->column()->addLayout(row);
            layout->addWidget(item);
        }
        add(0xE0F2, railDown, QStringLiteral("Most liked"), body);
    }

    // Verified by Velk.
    if (in.trades) {
        // This card depends on the trades switch alone, not on the posts: it explains linked
        // trades even while none is open.
        auto [body, layout] = box();
        body->setObjectName(QStringLiteral("feed-rail-verified"));
        layout->setSpacing(10);
        layout->addWidget(railPoint(0xE102, 0xFF7B3FE4, QStringLiteral("Link a trade idea to a position you have open."), body));
        layout->addWidget(railPoint(0xE142, railUp, QStringLiteral("Velk reads it from your broker account and follows it live."), body));
        layout->addWidget(railPoint(0xE373, 0xFFD9732B, QStringLiteral("When it closes, the post says whether it won or lost."), body));
        add(0xE241, 0xFF7B3FE4, QStringLiteral("Verified by Velk"), body);
    }

    // Community rules.
    {
        // The rules have no condition, so the rail holds at least this card even for an empty
        // page. Only the first line varies, with whether members post under their profile or an
        // alias.
        auto [body, layout] = box();
        layout->setSpacing(10);
        constexpr QRgb blue = 0xFF2864ED;
        layout->addWidget(railPoint(0xE468, blue,
                                    in.social ? QStringLiteral("Members post under their profile name and picture.")
                                              : QStringLiteral("Members post under a private alias."),
                                    body));
        layout->addWidget(railPoint(0xE0BA, blue, QStringLiteral("Share what you see. Ask what you do not know."), body));
        layout->addWidget(railPoint(0xE4A8, blue, QStringLiteral("Keep it about trading."), body));
        auto* rule = new QWidget(body);
        rule->setFixedHeight(1);
        rule->setStyleSheet(QStringLiteral("background: %1;").arg(colours.line.name()));
        layout->addWidget(rule);
        // A row that leads elsewhere, with an icon, a label and a chevron. A missing handler
        // leaves the row visible but disabled.
        auto link = [&](const QString& key, char32_t icon, const QString& label, std::function<void()> onTap) {
            auto* item = new RailEntry(key, std::move(onTap), body);
            auto* row = new QHBoxLayout;
            auto* glyph = new QLabel(item);
            glyph->setPixmap(iconPixmap(icon, 15, colours.muted, context->devicePixelRatioF()));
            row->addWidget(glyph);
            row->addWidget(railText(label, item), 1);
            auto* chevron = new QLabel(item);
            chevron->setPixmap(iconPixmap(0xE06F, 15, colours.muted, context->devicePixelRatioF()));
            row->addWidget(chevron);
            item->column()->addLayout(row);
            // The label is a child widget and the button's own text is empty, so a screen reader
            // needs the name set here.
            item->setAccessibleName(label);
            layout->addWidget(item);
        };
        link(QStringLiteral("feed-rail-blocked"), 0xE051, QStringLiteral("Blocked traders"), in.onBlocked);
        link(QStringLiteral("feed-rail-support"), 0xE101, QStringLiteral("Community support"), in.onSupport);
        add(0xE1FF, 0xFF2864ED, QStringLiteral("Community rules"), body);
    }
    // Takes up the spare height below the last card, so the cards stay at the top instead of being
    // spread out.
    column->addStretch(1);
    // Runs last because it works on the rail's labels, which have to be in the widget tree by
    // then.
    recolourFeedLabels(this);
}

} // namespace velk::ui

#include "moc_quenzar_feed_rail.cpp"
