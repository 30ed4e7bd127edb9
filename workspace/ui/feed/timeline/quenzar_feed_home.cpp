/*
 * Sums up a page of posts and draws the animated top of a feed. FeedPulse counts the posts once;
 * FeedHero turns the counts into chips over moving chart art, and FeedPulseCard turns them into
 * pills beside a strip of open trades. Each art and each strip owns a FeedClock whose changed
 * signal requests repaints, and the paint code derives the picture from the clock value without
 * stored history. The clocks run while feedMoves allows it, and a FeedMotionWatch has that asked
 * again. Most paint code catches std::exception so that none leaves a Qt event handler.
 */
#include "workspace/ui/feed/timeline/quenzar_feed_home.h"

#include "workspace/core/feed/feed_pnl_record.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/models/models.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/layouts/wrap_layout.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/feed/cards/quenzar_feed_widgets.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QBoxLayout>
#include <QConicalGradient>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScrollArea>
#include <QToolButton>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

namespace velk::ui {

namespace {

// The up and down tones go through velkTone where they are painted here, while homeLiveOnDark is
// used as it stands: the hero's background does not change with the theme.
constexpr QRgb homeUp = 0xFF087D74;
constexpr QRgb homeDown = 0xFFC3465B;
constexpr QRgb homeLiveOnDark = 0xFF6FF0C8;

constexpr char32_t homePostsIcon = 0xE348;
constexpr char32_t homeLiveIcon = 0xE142;
constexpr char32_t homeResultsIcon = 0xE241;
constexpr char32_t homeLikesIcon = 0xE0F2;
constexpr char32_t homeRepliesIcon = 0xE116;
constexpr char32_t homeWinIcon = 0xE191;
constexpr char32_t homeLossIcon = 0xE190;
constexpr char32_t homeEvenIcon = 0xE212;
constexpr char32_t homePnlIcon = 0xE60C;
constexpr QRgb homePnlColour = 0xFF8157C8;

QColor white(qreal alpha)
{
    return withAlpha(QColor(Qt::white), alpha);
}

// A one-line text in a fixed font; its colour is set by the owner.
ElidedText* homeLine(const QString& text, const QFont& font, QWidget* parent = nullptr)
{
    auto* line = new ElidedText(text, parent);
    line->setFont(font);
    return line;
}

// Without a store both pointers are null and are passed on to FeedClock like that. Otherwise they
// point to objects reached through the store and are not owned here, so those objects must outlive
// the clocks that use them.
std::pair<platform::TimerFactory*, platform::AppLifecycle*> clockPartsOf(workspace::VelkStore* store)
{
    if (!store)
        return {nullptr, nullptr};
    return {&store->api().timers(), &store->api().lifecycle()};
}

// A box that calls back when clicked; inert without a callback, so clicks
// go on to whatever holds it.
class FeedHomeTap final : public QWidget {
public:
    FeedHomeTap(std::function<void()> onTap, QWidget* parent = nullptr) : QWidget(parent), _onTap(std::move(onTap))
    {
        if (_onTap)
            setCursor(Qt::PointingHandCursor);
    }

protected:
    // Accepting the press makes this widget receive the release. An ignored press goes on to the
    // parent, which is how a tap without a callback lets the pill around it open its post.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (_onTap && event->button() == Qt::LeftButton)
            event->accept();
        else
            event->ignore();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!_onTap || event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        // Letting go outside the box cancels the tap.
        if (rect().contains(event->position().toPoint())) {
            // Qt does not support exceptions leaving an event handler, so a failing callback has
            // to end here.
            try {
                _onTap();
            } catch (const std::exception&) {
                // The tap does nothing this time.
            }
        }
    }

private:
    std::function<void()> _onTap;
};

// The rotating ring behind a live author's face; repaints on the clock.
class FeedLiveRing final : public QWidget {
public:
    // The clock must exist when the ring is built, since the constructor connects to it. After
    // that the QPointer lets the ring outlive it.
    FeedLiveRing(workspace::FeedClock* clock, double phase, int side, QWidget* parent)
        : QWidget(parent), _clock(clock), _phase(phase)
    {
        setFixedSize(side, side);
        setAttribute(Qt::WA_TranslucentBackground);
        // Each tick asks for a repaint. The angle is worked out from the clock value, so merged or
        // skipped repaints do not slow the turn.
        connect(clock, &workspace::FeedClock::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        try {
            QPainter painter(this);
            // With the clock gone the ring is still drawn, standing at the angle _phase.
            FeedRingPainter::paint(painter, width(), _clock ? _clock->value() : 0.0,
                                   velkTone(this, QColor::fromRgba(homeUp)), _phase);
        } catch (const std::exception&) {
            // A failed paint leaves the ring out for one frame.
        }
    }

private:
    QPointer<workspace::FeedClock> _clock;
    // An offset in radians that keeps neighbouring rings from standing at the same angle.
    double _phase;
};

// One open trade of the strip: a pill that opens the post.
class FeedLiveItem final : public ThemedWidget {
public:
    // Copies the post and the callbacks it needs, so the caller's trade list may go away once the
    // pill is built.
    FeedLiveItem(workspace::VelkStore* store, workspace::FeedClock* clock, int index, const FeedLiveTrade& entry,
                 const std::function<void(const Json&)>& onOpen, const std::function<void(const Json&)>& onAuthor,
                 bool badges, bool keyed, QWidget* parent = nullptr)
        : ThemedWidget(parent), _post(entry.first), _onOpen(onOpen)
    {
        const Json& post = entry.first;
        const workspace::FeedTrade& trade = entry.second;
        const QString id = workspace::feedText(post, "id");
        if (keyed)
            setObjectName(QStringLiteral("feed-live-") + id);
        setAttribute(Qt::WA_TranslucentBackground);
        setCursor(Qt::PointingHandCursor);
        setMaximumWidth(FeedLiveStrip::itemMaxWidth);
        setFixedHeight(FeedLiveStrip::rowHeight);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        _buy = trade.buy;

        // The author can be opened when there is a callback and the post either has an author id
        // or carries mine as exactly true.
        const bool authorTap = onAuthor
                               && (!workspace::feedAuthorId(post).isEmpty()
                                   || models::field(post, "mine") == Json(true));
        // Stays empty when the author cannot be opened. The two FeedHomeTap boxes then ignore
        // clicks, which reach this pill and open the post instead.
        std::function<void()> openAuthor;
        if (authorTap)
            openAuthor = [onAuthor, post] { onAuthor(post); };

        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(5, 5, 14, 5);
        row->setSpacing(8);

        // The ring fills the 50 pixel square, and the face of 38 is centred over it with (50 - 38)
        // / 2 = 6 on each side. The ring is created first, so it lies beneath the face.
        auto* square = new QWidget;
        square->setFixedSize(50, 50);
        // Each ring is 0.9 radians further round than the one before it, so the third starts at
        // 1.8. The square owns the ring.
        new FeedLiveRing(clock, 0.9 * index, 50, square);
        const QString name = workspace::feedText(post, "author");
        // badges switches the owner mark and the photo together; without it the avatar word is
        // what remains for the picture.
        auto* face = new FeedFace(store, name, badges && workspace::feedOwner(post), 38,
                                  badges ? workspace::feedPhoto(post) : QString(), workspace::feedAvatarWord(post),
                                  std::nullopt);
        auto* faceTap = new FeedHomeTap(openAuthor, square);
        faceTap->setGeometry(6, 6, 38, 38);
        face->setParent(faceTap);
        face->move(0, 0);
        if (authorTap) {
            faceTap->setObjectName(QStringLiteral("feed-live-author-") + id);
            // The mask limits clicks to the circle, so those in the corners around it fall through
            // to the pill.
            faceTap->setMask(QRegion(0, 0, 38, 38, QRegion::Ellipse));
            faceTap->setAccessibleName(name);
        }
        row->addWidget(square);

        auto* column = new QVBoxLayout;
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        // This stretch and the one at the end keep the two text lines centred in the fixed height.
        column->addStretch(1);
        auto* head = new QHBoxLayout;
        head->setContentsMargins(0, 0, 0, 0);
        head->setSpacing(5);
        // The empty fonts are placeholders until applyTheme sets the real ones.
        _side = homeLine(trade.buy ? QStringLiteral("BUY") : QStringLiteral("SELL"), QFont());
        _market = homeLine(workspace::feedMarketOf(trade.symbol), QFont());
        head->addWidget(_side);
        head->addWidget(_market, 1);
        // A trade with no move to show gets no third label, and _move stays null, which applyTheme
        // checks for. A move of exactly 0 counts as up.
        if (const std::optional<double> move = trade.shownMove()) {
            _moveUp = *move >= 0;
            _move = homeLine(workspace::feedMove(*move), QFont());
            head->addWidget(_move);
        }
        column->addLayout(head);
        auto* nameTap = new FeedHomeTap(openAuthor);
        auto* nameBox = new QVBoxLayout(nameTap);
        nameBox->setContentsMargins(0, 0, 0, 0);
        _name = homeLine(name, QFont());
        nameBox->addWidget(_name);
        column->addWidget(nameTap);
        column->addStretch(1);
        row->addLayout(column, 1);
        // Needs the labels above to exist, as it writes to them. It also has to run before the
        // minimum width is taken, since sizeHint is measured with the fonts it sets.
        applyTheme();
        // The row scrolls rather than squeezing its items.
        setMinimumWidth(std::min(FeedLiveStrip::itemMaxWidth, sizeHint().width()));
    }

protected:
    void applyTheme() override
    {
        const VelkTheme& theme = themeOf(this);
        const QColor up = velkTone(this, QColor::fromRgba(homeUp));
        const QColor down = velkTone(this, QColor::fromRgba(homeDown));
        const FeedColours colours = FeedColours::of(this);
        _side->setFont(velkFont(theme, 11, 800, 0.3));
        _side->setColour(_buy ? up : down);
        _market->setFont(velkFont(theme, 13, 700));
        _market->setColour(colours.ink);
        if (_move) {
            _move->setFont(velkFont(theme, 12, 700));
            _move->setColour(_moveUp ? up : down);
        }
        _name->setFont(velkFont(theme, 11, 500));
        _name->setColour(colours.muted);
        update();
    }

    void paintEvent(QPaintEvent*) override
    {
        try {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            // The frame has the up tone for buys and sells alike; the direction shows in the
            // colour of the side word.
            const QColor up = velkTone(this, QColor::fromRgba(homeUp));
            const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            painter.setPen(QPen(withAlpha(up, 0.28), 1));
            painter.setBrush(withAlpha(up, 0.06));
            painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        } catch (const std::exception&) {
            // A failed paint leaves the pill blank for one frame.
        }
    }

    // Taking the left press brings the matching release here. If an author box took the press, the
    // pill sees neither, so one click leads to one callback.
    void mousePressEvent(QMouseEvent* event) override
    {
        event->setAccepted(event->button() == Qt::LeftButton);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
            return;
        try {
            if (_onOpen)
                _onOpen(_post);
        } catch (const std::exception&) {
            // The thread does not open this time.
        }
    }

private:
    Json _post;
    std::function<void(const Json&)> _onOpen;
    bool _buy = false;
    bool _moveUp = true;
    ElidedText* _side = nullptr;
    ElidedText* _market = nullptr;
    ElidedText* _move = nullptr;
    ElidedText* _name = nullptr;
};

// A counter chip of the hero: white on the banner's gradient.
class FeedHeroChip final : public QWidget {
public:
    FeedHeroChip(const FeedCounter& counter, const QFont& font, QWidget* parent = nullptr)
        : QWidget(parent), _counter(counter)
    {
        setObjectName(QStringLiteral("feed-hero-") + counter.key);
        setToolTip(QStringLiteral("Counted from the posts loaded on this page"));
        setAttribute(Qt::WA_TranslucentBackground);
        setFont(font);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Adds 10 for the margin, 13 for the icon, 6 for the gap, the text and 12 on the right,
    // rounded up so the text is not cut. A text 40.2 wide gives 82; paintEvent starts it at 29 and
    // leaves it 43.
    QSize sizeHint() const override
    {
        return {int(std::ceil(10 + 13 + 6 + QFontMetricsF(font()).horizontalAdvance(_counter.text) + 12)), 28};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        try {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            painter.setPen(QPen(white(0.20), 1));
            painter.setBrush(white(0.13));
            painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
            // Centred by height: a chip of 28 puts the icon (28 - 13) / 2 = 7.5 from the top.
            paintIcon(painter, QRectF(10, (height() - 13) / 2.0, 13, 13), _counter.icon, Qt::white, 13);
            painter.setFont(font());
            painter.setPen(Qt::white);
            painter.drawText(QRectF(29, 0, width() - 29 - 10, height()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, _counter.text);
        } catch (const std::exception&) {
            // A failed paint leaves the chip blank for one frame.
        }
    }

private:
    FeedCounter _counter;
};

// The leading mark of a pulse card section: the live dot in its ring, or
// the verified glyph.
class FeedPulseMark final : public QWidget {
public:
    explicit FeedPulseMark(bool live, QWidget* parent = nullptr) : QWidget(parent), _live(live)
    {
        setFixedSize(16, 16);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        try {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            // A dot of radius 3.5 on a faint disc 14 wide, both centred on (8, 8) in the 16 pixel
            // square. It has no clock and stands still, unlike the rings in the strip.
            if (_live) {
                const QColor up = velkTone(this, QColor::fromRgba(homeUp));
                painter.setPen(Qt::NoPen);
                painter.setBrush(withAlpha(up, 0.2));
                painter.drawEllipse(QRectF(1, 1, 14, 14));
                painter.setBrush(up);
                painter.drawEllipse(QPointF(8, 8), 3.5, 3.5);
            } else {
                paintIcon(painter, QRectF(rect()), homeResultsIcon, feedSealTone(this), 15);
            }
        } catch (const std::exception&) {
            // A failed paint leaves the mark out for one frame.
        }
    }

private:
    bool _live;
};

// A section of the pulse card: head row (mark, title, note) and its body.
class FeedPulseSection final : public ThemedWidget {
public:
    FeedPulseSection(bool live, const QString& title, const QString& note, QWidget* body, QWidget* parent = nullptr)
        : ThemedWidget(parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        auto* head = new QHBoxLayout;
        head->setContentsMargins(0, 0, 0, 0);
        head->setSpacing(8);
        head->addWidget(new FeedPulseMark(live));
        _title = homeLine(title, QFont());
        _note = homeLine(note, QFont());
        // The title takes no more than its natural width, so the room left over goes to the note.
        _title->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        head->addWidget(_title);
        head->addWidget(_note, 1);
        column->addLayout(head);
        column->addWidget(body);
        // Keeps the content at the top when the section beside it is taller.
        column->addStretch(1);
        // The labels must exist before this call, which gives them their first fonts and colours.
        applyTheme();
    }

protected:
    void applyTheme() override
    {
        const VelkTheme& theme = themeOf(this);
        const FeedColours colours = FeedColours::of(this);
        _title->setFont(velkFont(theme, 14, 700));
        _title->setColour(colours.ink);
        _note->setFont(velkFont(theme, 12, 500));
        _note->setColour(colours.muted);
    }

private:
    ElidedText* _title;
    ElidedText* _note;
};

// The hairline between stacked sections.
class FeedPulseDivider final : public QWidget {
public:
    explicit FeedPulseDivider(QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("feed-pulse-divider"));
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), FeedColours::of(this).line);
    }
};

// The pulse card's sections, side by side from an inner width of 560 when
// both are there, else stacked with a divider.
class FeedPulseSections final : public AdaptiveWidget {
public:
    // Either section may be null, and the divider exists when both are there. Arranging comes last
    // because arrange reads all three pointers.
    FeedPulseSections(QWidget* live, QWidget* results, QWidget* parent = nullptr)
        : AdaptiveWidget(parent), _live(live), _results(results)
    {
        if (_live)
            _live->setParent(this);
        if (_results)
            _results->setParent(this);
        if (_live && _results)
            _divider = new FeedPulseDivider(this);
        rearrange(true);
    }

    bool sideBySide() const { return arrangement() == 1; }

protected:
    int arrangementFor(int width) const override
    {
        // A single section stays in arrangement 0 at any width, so arrangement 1 guarantees both
        // sections and the divider.
        return _live && _results && width >= FeedPulseCard::sideBySideWidth ? 1 : 0;
    }

    void arrange(int arrangement) override
    {
        // No null checks are needed in this branch, because arrangementFor gives 1 just when both
        // sections exist. The widget must have no layout left at this point, since Qt refuses to
        // install a second one.
        if (arrangement == 1) {
            auto* row = new QHBoxLayout(this);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(18);
            _divider->hide();
            // Fixed while the two stand side by side, so extra width goes to the live section.
            _results->setFixedWidth(FeedPulseCard::resultsWidth);
            row->addWidget(_live, 1);
            row->addWidget(_results);
            return;
        }
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);
        // Undoes setFixedWidth, which sets both limits. A leftover maximum would keep the results
        // narrow when stacked, and a leftover minimum would stop them from shrinking.
        if (_results) {
            _results->setMinimumWidth(0);
            _results->setMaximumWidth(QWIDGETSIZE_MAX);
        }
        if (_live)
            column->addWidget(_live);
        if (_divider) {
            // The side-by-side form hides the divider, so it has to be shown again on the way
            // back.
            _divider->show();
            column->addWidget(_divider);
        }
        if (_results)
            column->addWidget(_results);
    }

private:
    QWidget* _live;
    QWidget* _results;
    QWidget* _divider = nullptr;
};

} // namespace

// ---- FeedPulse -------------------------------------------------------------------

QString feedMany(qint64 count, const QString& one, const QString& many)
{
    // Exactly one takes the singular: 0 gives "0 posts", 1 gives "1 post" and 2 gives "2 posts".
    if (count == 1)
        return QStringLiteral("1 ") + one;
    return QString::number(count) + QLatin1Char(' ') + many;
}

// Counts the posts in one pass. Each post adds its likes and replies and falls into at most one of
// live, wins, losses, even and pnl. An open trade, a won trade and a P&L post give live 1, wins 1,
// pnl 1 and posts 3.
FeedPulse::FeedPulse(const std::vector<Json>& list, bool more, bool pnlOn, bool tradesOn) : more(more)
{
    for (const Json& post : list) {
        likes += workspace::feedCount(post, "likeCount");
        replies += workspace::feedCount(post, "commentCount");
        // Stays empty when trades are switched off, so a post with both a trade and a P&L record
        // can then count as pnl.
        std::optional<workspace::FeedTrade> trade;
        if (tradesOn)
            trade = workspace::FeedTrade::of(models::field(post, "trade"));
        // A trade takes precedence over a P&L record. A closed trade whose result is none of the
        // three words adds to no tally, though it still counts as a post.
        if (trade) {
            if (trade->open)
                ++live;
            else if (trade->result == QLatin1String("win"))
                ++wins;
            else if (trade->result == QLatin1String("loss"))
                ++losses;
            else if (trade->result == QLatin1String("even"))
                ++even;
        } else if (pnlOn && workspace::FeedPnl::of(models::field(post, "pnl"))) {
            ++pnl;
        }
    }
    posts = qint64(list.size());
}

// Counters come in a fixed order with zeros left out, and the first three that remain are kept.
// With 12 posts, 2 live, 3 verified and 40 likes the likes are dropped; without live trades they
// move up to third place.
std::vector<FeedCounter> FeedPulse::counters(bool compact) const
{
    std::vector<FeedCounter> all;
    const auto number = [](qint64 n) { return QString::number(n); };
    // With more set, the total is written as a lower bound, such as "20+ posts", and the singular
    // form is not used.
    if (posts > 0)
        all.push_back({homePostsIcon, QStringLiteral("posts"),
                       more ? number(posts) + QStringLiteral("+ posts")
                            : feedMany(posts, QStringLiteral("post"), QStringLiteral("posts"))});
    if (live > 0)
        all.push_back({homeLiveIcon, QStringLiteral("live"),
                       compact ? number(live) + QStringLiteral(" live")
                               : feedMany(live, QStringLiteral("live trade"), QStringLiteral("live trades"))});
    if (const qint64 results = verified(); results > 0)
        all.push_back({homeResultsIcon, QStringLiteral("results"),
                       compact ? number(results) + QStringLiteral(" verified")
                               : feedMany(results, QStringLiteral("verified result"), QStringLiteral("verified results"))});
    if (likes > 0)
        all.push_back({homeLikesIcon, QStringLiteral("likes"), feedMany(likes, QStringLiteral("like"), QStringLiteral("likes"))});
    if (replies > 0)
        all.push_back({homeRepliesIcon, QStringLiteral("replies"),
                       feedMany(replies, QStringLiteral("reply"), QStringLiteral("replies"))});
    if (all.size() > 3)
        all.resize(3);
    return all;
}

// ---- Chart art -------------------------------------------------------------------

double FeedChartArtPainter::smooth(double x)
{
    // Two sine waves around 0.5 keep the value between 0.19 and 0.81. It depends on x alone, which
    // lets each frame rebuild the curve without remembering earlier points.
    return 0.5 + 0.2 * std::sin(0.17 * x) + 0.11 * std::sin(0.61 * x + 1.3);
}

double FeedChartArtPainter::wave(double x)
{
    // A faster third wave widens the range to between 0.09 and 0.91. The candles therefore jitter
    // about the smooth line yet stay within the 0 to 1 that mapY spreads over the chart.
    return smooth(x) + 0.1 * std::sin(2.1 * x + 0.4);
}

namespace {

// Inputs held to what the art can draw: a clock that is a number, placements
// within the area.
struct ChartArtPlace {
    double clock;
    double left;
    double top;
};

ChartArtPlace chartArtPlace(double clock, double left, double top)
{
    // The finite test has to come first, because clamp lets NaN through. So 1.7 becomes 1, -0.2
    // becomes 0 and NaN becomes 0.
    return {std::isfinite(clock) ? clock : 0.0, std::isfinite(left) ? std::clamp(left, 0.0, 1.0) : 0.0,
            std::isfinite(top) ? std::clamp(top, 0.0, 1.0) : 0.0};
}

// Steps 1 and 2, which depend on the size and placement alone: the glow and
// the grid.
void chartArtStill(QPainter& painter, const QSizeF& size, const ChartArtPlace& place)
{
    const qreal w = size.width();
    const qreal h = size.height();
    // Left edge of the grid; the glow is laid over the full width regardless.
    const qreal a = place.left * w;
    painter.save();
    QRadialGradient glow(QPointF(0.9 * w, 0.25 * h), std::max(0.4 * w, h));
    glow.setColorAt(0, QColor::fromRgba(0x66A070FF));
    glow.setColorAt(1, QColor::fromRgba(0x00A070FF));
    painter.fillRect(QRectF(0, 0, w, h), glow);

    // One-pixel rules along whole pixels need no antialiasing.
    QLinearGradient gridInk(QPointF(a, 0), QPointF(w, 0));
    gridInk.setColorAt(0, QColor::fromRgba(0x00FFFFFF));
    gridInk.setColorAt(1, QColor::fromRgba(0x12FFFFFF));
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The rules stand 27 pixels apart, from 15 below the chart's top. A height of 180 with top 0
    // gives seven, at 15, 42 and so on down to 177.
    for (qreal y = 15 + place.top * h; y < h; y += 27)
        painter.fillRect(QRectF(a, y - 0.5, w - a, 1), gridInk);
    painter.restore();
}

// The steps that move with the clock: the candles, the line, the price line
// and the pulse.
void chartArtMoving(QPainter& painter, const QSizeF& size, const ChartArtPlace& place)
{
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal top = place.top;
    const qreal a = place.left * w;
    const qreal slot = FeedChartArtPainter::slot;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // The chart uses the middle 72 percent of the height below top, with 14 percent free above and
    // below. At height 100 and top 0, mapY puts the value 1 at y 14 and the value 0 at y 86, as y
    // grows downwards.
    const qreal pt = top * h + 0.14 * (1 - top) * h;
    const qreal ph = 0.72 * (1 - top) * h;
    const auto mapY = [pt, ph](double v) { return (1 - v) * ph + pt; };

    // The chart slides 5 pixels per unit of clock. s counts that distance in slots, f is the
    // number of whole slots passed and e the part of the next one: s = 3.25 gives f = 3 and e =
    // 0.25.
    const double s = place.clock * 5 / slot;
    const double f = std::floor(s);
    const double e = s - f;
    // The number of slots that cover the chart's width. The loop below goes a little beyond it, so
    // that no gap opens at the edges while the candles slide.
    const int g = std::max(0, int(std::ceil((w - a) / slot)));
    const qreal fadeSpan = 0.4 * (w - a);

    QPainterPath line;
    bool drawn = false;
    QPointF lastClose;
    // Runs from the oldest candle on the left to the newest at t = 0, so the line is joined from
    // left to right and lastClose ends up on the newest candle.
    for (int t = g + 2; t >= 0; --t) {
        // As e goes from 0 to 1, every candle moves one slot to the left. When f then steps up and
        // e returns to 0, the candle that was t = 0 is drawn as t = 1 at the same x, so nothing
        // jumps.
        const qreal x = (w - 30) - (t - 1 + e) * slot;
        if (x < a - slot)
            continue;
        // The candle's lasting number. One slot later both f and t are 1 higher for the same
        // candle, so n and the shape derived from it stay the same.
        const double n = f + g - t + 2;
        const double o = FeedChartArtPainter::wave(n);
        // The newest candle is still forming: its close runs from its open towards wave(n + 1), is
        // halfway at e = 0.5 and arrives just as the candle becomes an ordinary one.
        const double k = t == 0 ? o + (FeedChartArtPainter::wave(n + 1) - o) * e : FeedChartArtPainter::wave(n + 1);
        QColor colour = QColor::fromRgba(k >= o ? 0xFF5EE6C0 : 0xFFC9B8FF);
        // Fades in over the left 40 percent of the chart. With w = 500 and a = 100 the span is
        // 160, so a candle at x = 180 gets half of 0.68, which is 0.34. A chart without width has
        // span 0 and must not divide by it.
        colour.setAlphaF(float(0.68 * (fadeSpan > 0 ? std::clamp((x - a) / fadeSpan, 0.0, 1.0) : 1.0)));

        // Wicks reach 0.02 to 0.06 beyond the body. Their length comes from a sine of n, so it
        // varies from candle to candle but does not flicker between frames.
        const double high = std::max(o, k) + 0.02 + 0.04 * (0.5 + 0.5 * std::sin(2.7 * n));
        const double low = std::min(o, k) - (0.02 + 0.04 * (0.5 + 0.5 * std::sin(2.7 * (n + 5))));
        painter.setPen(QPen(colour, 1.3));
        painter.drawLine(QPointF(x, mapY(high)), QPointF(x, mapY(low)));

        const qreal bodyTop = std::min(mapY(o), mapY(k));
        // At least 2 pixels high, or a candle that opens and closes at the same level would
        // vanish.
        const qreal bodyBottom = std::max(bodyTop + 2, std::max(mapY(o), mapY(k)));
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(x - 5.4, bodyTop, 10.8, bodyBottom - bodyTop), 2, 2);

        // The line follows smooth, not the closes. Its end point moves from n to n + 1 along with
        // e, so it meets the point of a finished candle without a jump.
        const QPointF point(x, mapY(FeedChartArtPainter::smooth(t == 0 ? n + e : n + 1)));
        if (!drawn)
            line.moveTo(point);
        else
            line.lineTo(point);
        drawn = true;
        lastClose = QPointF(x, mapY(k));
    }
    // With no candle in range there is no last close to draw from, so the line, the price line and
    // the pulse are left out together.
    if (drawn) {
        QLinearGradient lineInk(QPointF(a, 0), QPointF(w, 0));
        lineInk.setColorAt(0, QColor::fromRgba(0x00FFFFFF));
        lineInk.setColorAt(1, QColor::fromRgba(0xCCFFFFFF));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QBrush(lineInk), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(line);

        painter.setPen(QPen(white(0.45), 1));
        painter.drawLine(lastClose, QPointF(w, lastClose.y()));

        // p swings between 0 and 1. The halo grows from radius 7 to 11 while its opacity falls
        // from 0.22 to 0.10, and the white dot inside keeps its size.
        const double p = 0.5 + 0.5 * std::sin(2.2 * place.clock);
        painter.setPen(Qt::NoPen);
        painter.setBrush(white(0.1 + 0.12 * (1 - p)));
        painter.drawEllipse(lastClose, 7 + 4 * p, 7 + 4 * p);
        painter.setBrush(Qt::white);
        painter.drawEllipse(lastClose, 3.2, 3.2);
    }
    painter.restore();
}

// Clears what lies outside a rounded rectangle over the whole area: only the
// four corners are touched.
void chartArtCorners(QPainter& painter, const QSizeF& size, qreal radius)
{
    // Under the odd-even rule the area covered twice, the rounded rectangle, counts as outside,
    // which leaves just the corner pieces to fill.
    QPainterPath corners;
    corners.setFillRule(Qt::OddEvenFill);
    corners.addRect(QRectF(QPointF(0, 0), size));
    corners.addRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Removes what is already there in proportion to the source's alpha, so black serves for its
    // full opacity and not for its colour. The target needs an alpha channel for the corners to
    // become transparent.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter.fillPath(corners, Qt::black);
    painter.restore();
}

} // namespace

void FeedChartArtPainter::paint(QPainter& painter, const QSizeF& size, double clock, double left, double top)
{
    // Written as a negated comparison, so that NaN is turned away as well as zero and negative
    // sizes.
    if (!(size.width() > 0) || !(size.height() > 0))
        return;
    const ChartArtPlace place = chartArtPlace(clock, left, top);
    chartArtStill(painter, size, place);
    chartArtMoving(painter, size, place);
}

// Works with two kept pictures: _still has the glow and the grid for a size, scale and placement,
// and _frame has the finished picture for one clock value and radius. A repaint at the same clock
// draws _frame again, a tick redraws the moving parts, and a new size or placement redraws both.
void FeedChartArtPainter::paintKept(QPainter& painter, const QSizeF& size, double clock, double left, double top,
                                    qreal cornerRadius)
{
    if (!(size.width() > 0) || !(size.height() > 0))
        return;
    const ChartArtPlace place = chartArtPlace(clock, left, top);
    const qreal scale = InlineFrame::scaleOf(painter);
    const qreal radius = std::isfinite(cornerRadius) ? std::max<qreal>(cornerRadius, 0) : 0;
    // The corner radius is not part of this test. Corners are cut from the finished frame, so a
    // new radius needs a new frame but not a new still picture.
    const bool samePlace = _size == size && _scale == scale && _left == place.left && _top == place.top;
    // The exact match on the clock holds when a repaint comes while the clock stands still, for
    // instance because something over the art changed.
    if (samePlace && _cornerRadius == radius && _clock == place.clock && !_frame.image().isNull()) {
        _frame.draw(painter);
        return;
    }
    // A still picture that failed to render is null and is tried again on the next call, even when
    // nothing else has changed.
    if (!samePlace || _still.image().isNull()) {
        _size = size;
        _scale = scale;
        _left = place.left;
        _top = place.top;
        _still.render(size, scale, [&](QPainter& on) { chartArtStill(on, size, place); });
    }
    _cornerRadius = radius;
    _clock = place.clock;
    // The lambda draws what moves, while the glow and the grid come in through _still. The corners
    // are cut last, after everything they have to trim.
    const bool painted = !_still.image().isNull() && _frame.render(
                                                           size, scale,
                                                           [&](QPainter& on) {
                                                               chartArtMoving(on, size, place);
                                                               if (radius > 0)
                                                                   chartArtCorners(on, size, radius);
                                                           },
                                                           &_still);
    if (painted) {
        _frame.draw(painter);
        return;
    }
    // Drops the frame so that the next call with the same values cannot take it for a finished
    // one. This call then paints straight onto the target.
    _frame.clear();
    painter.save();
    // Clips instead of calling chartArtCorners, which on the real target would also erase what is
    // already painted behind the art.
    if (radius > 0) {
        QPainterPath card;
        card.addRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(card);
    }
    paint(painter, size, place.clock, place.left, place.top);
    painter.restore();
}

// The clock is a child of the art. The watch is given runClock to call later, and the direct call
// at the end sets the first state without waiting for it.
FeedChartArt::FeedChartArt(platform::TimerFactory* timers, platform::AppLifecycle* lifecycle, bool moving,
                           double left, double top, QWidget* parent)
    : QWidget(parent), _clock(new workspace::FeedClock(timers, lifecycle, false, this)), _moving(moving),
      _left(left), _top(top)
{
    setObjectName(QStringLiteral("feed-chart-art"));
    setAttribute(Qt::WA_TranslucentBackground);
    markDecorative(this);
    connect(_clock, &workspace::FeedClock::changed, this, [this] { update(movingRect()); });
    _motion = new FeedMotionWatch(this, [this] { runClock(); });
    runClock();
}

QRect FeedChartArt::movingRect() const
{
    // Only the candles, the line and the pulse move; the glow beside them
    // stays as painted, and whatever lies over it is not repainted.
    const qreal w = width();
    const qreal h = height();
    const qreal a = std::clamp(_left, 0.0, 1.0) * w;
    const qreal top = std::clamp(_top, 0.0, 1.0) * h;
    // Candles are drawn up to one slot left of the edge, and a body reaches 5.4 pixels to each
    // side, so 8 more covers the outermost one. The rectangle runs past the right and bottom edges
    // and is cut back to the widget.
    return QRectF(a - FeedChartArtPainter::slot - 8, top - 12, w, h).toAlignedRect().intersected(rect());
}

FeedChartArt::~FeedChartArt()
{
    // A window closes as its widget part ends, after this: the watch would
    // then call back into what is no longer the art.
    delete _motion;
    // Done after the watch is gone, as its callback would call run on the clock.
    _clock->dispose();
}

void FeedChartArt::setPlacement(bool moving, double left, double top)
{
    // A change of moving alone needs no repaint here: either the clock starts to tick or the last
    // picture stays.
    const bool moved = left != _left || top != _top;
    _moving = moving;
    _left = left;
    _top = top;
    runClock();
    if (moved)
        update();
}

void FeedChartArt::setCornerRadius(qreal radius)
{
    _cornerRadius = radius;
    update();
}

void FeedChartArt::runClock()
{
    // Both have to agree: the owner's setting in _moving and feedMoves for this widget. Code that
    // changes _moving must call this afterwards for the change to reach the clock.
    _clock->run(_moving && feedMoves(this));
}

void FeedChartArt::paintEvent(QPaintEvent*)
{
    try {
        ++_paints;
        QPainter painter(this);
        // _left and _top go in as they were set. paintKept holds them to the range 0 to 1, and the
        // radius to 0 or more.
        _painter.paintKept(painter, QSizeF(size()), _clock->value(), _left, _top, _cornerRadius);
    } catch (const std::exception&) {
        // A failed paint leaves the art out for one frame.
    }
}

// ---- Live strip ------------------------------------------------------------------

void FeedRingPainter::paint(QPainter& painter, qreal side, double clock, const QColor& colour, double phase)
{
    if (!(side > 0))
        return;
    // A clock or phase that is infinite or no number would spoil the rotation, so it counts as 0.
    if (!std::isfinite(clock))
        clock = 0;
    if (!std::isfinite(phase))
        phase = 0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is 2.5 wide, so 1.25 of it falls outside the path. With side 50 the radius is 23.5
    // and the outer edge 24.75, just inside the square.
    const qreal radius = side / 2 - 1.5;
    painter.translate(side / 2, side / 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(colour, 0.22), 2.5));
    painter.drawEllipse(QPointF(0, 0), radius, radius);
    // Turns clockwise on screen like the rotation; the conical gradient runs
    // counter-clockwise, so the sweep's stops are mirrored onto it.
    painter.rotate(qRadiansToDegrees(phase + 1.5 * clock));
    // The painter itself has been turned, so the gradient can start at angle 0 each time. At 1.5
    // radians per unit of clock a full turn takes about 4.2 units.
    QConicalGradient sweep(QPointF(0, 0), 0);
    const QColor clear = withAlpha(colour, 0);
    // Clear up to 0.32, full colour at 0.66 and clear again at 1. The equal colours at 0 and 1
    // close the ring without a seam.
    sweep.setColorAt(0, clear);
    sweep.setColorAt(1 - 0.68, clear);
    sweep.setColorAt(1 - 0.34, colour);
    sweep.setColorAt(1, clear);
    painter.setPen(QPen(QBrush(sweep), 2.5));
    painter.drawEllipse(QPointF(0, 0), radius, radius);
    painter.restore();
}

FeedLiveStrip::FeedLiveStrip(workspace::VelkStore* store, const std::vector<FeedLiveTrade>& trades,
                             std::function<void(const Json&)> onOpen, std::function<void(const Json&)> onAuthor,
                             bool badges, bool keyed, QWidget* parent)
    : QWidget(parent)
{
    const auto [timers, lifecycle] = clockPartsOf(store);
    // Has to exist before the items, whose rings connect to it. One shared clock turns all rings
    // at the same speed, set apart by their phases.
    _clock = new workspace::FeedClock(timers, lifecycle, false, this);
    setFixedHeight(rowHeight);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row grows to the viewport's width but does not go below its items' minimum widths, so a
    // long row scrolls sideways even though both bars are hidden.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* rowHolder = new QWidget;
    rowHolder->setAttribute(Qt::WA_TranslucentBackground);
    rowHolder->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(rowHolder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // At most maxItems pills are built. Further trades are left out of the strip, while the note
    // in the pulse card still counts them.
    const int count = int(std::min<std::size_t>(maxItems, trades.size()));
    for (int i = 0; i < count; ++i) {
        auto* item = new FeedLiveItem(store, _clock, i, trades[std::size_t(i)], onOpen, onAuthor, badges, keyed);
        row->addWidget(item);
        _items.push_back(item);
    }
    // A few items stay at the left instead of being spread over the width.
    row->addStretch(1);
    scroll->setWidget(rowHolder);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    _motion = new FeedMotionWatch(this, [this] { _clock->run(feedMoves(this)); });
    _clock->run(feedMoves(this));
}

FeedLiveStrip::~FeedLiveStrip()
{
    // A window closes as its widget part ends, after this: the watch would
    // then call back into what is no longer a strip.
    delete _motion;
    _clock->dispose();
}

// ---- Live mark -------------------------------------------------------------------

FeedLiveMark::FeedLiveMark(bool onDark, QWidget* parent) : ThemedWidget(parent), _onDark(onDark)
{
    setObjectName(QStringLiteral("feed-live-mark"));
    setToolTip(QStringLiteral("New posts, likes and replies show as they happen"));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The font has to be set before a layout first asks for sizeHint, which measures the text with
    // it.
    applyTheme();
}

QColor FeedLiveMark::colour() const
{
    return _onDark ? QColor::fromRgba(homeLiveOnDark) : velkTone(this, QColor::fromRgba(homeUp));
}

void FeedLiveMark::applyTheme()
{
    setFont(velkFont(themeOf(this), 11, 700, 0.3));
    // A new font changes the width of the text. With a fixed size policy the layout must be told,
    // or it would keep the old size.
    updateGeometry();
    update();
}

QSize FeedLiveMark::sizeHint() const
{
    const int text = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(QStringLiteral("Live"))));
    const int pad = _onDark ? 8 : 0;
    // The dot takes 6 and the gap 5, so the text starts at pad + 11, as in paintEvent. A text 20
    // wide gives 31 by 16, or 47 by 20 with the capsule's 8 on each side.
    return {pad + 6 + 5 + text + pad, _onDark ? 20 : 16};
}

void FeedLiveMark::paintEvent(QPaintEvent*)
{
    try {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = colour();
        const qreal pad = _onDark ? 8 : 0;
        if (_onDark) {
            const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            painter.setPen(QPen(withAlpha(ink, 0.40), 1));
            painter.setBrush(withAlpha(ink, 0.14));
            painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawEllipse(QPointF(pad + 3, height() / 2.0), 3, 3);
        painter.setFont(font());
        painter.setPen(ink);
        painter.drawText(QRectF(pad + 11, 0, width() - pad - 11, height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QStringLiteral("Live"));
    } catch (const std::exception&) {
        // A failed paint leaves the mark blank for one frame.
    }
}

// ---- Hero ------------------------------------------------------------------------

FeedHero::FeedHero(workspace::VelkStore* store, const FeedPulse& pulse, bool live,
                   const std::vector<FeedHeroAction>& actions, bool compact, QWidget* parent)
    : ThemedWidget(parent)
{
    setObjectName(QStringLiteral("feed-hero"));
    setAttribute(Qt::WA_TranslucentBackground);
    const auto [timers, lifecycle] = clockPartsOf(store);
    // The art comes first so that the content lies over it.
    _art = new FeedChartArt(timers, lifecycle, true, compact ? 0.1 : 0.34, compact ? 0.74 : 0.0, this);
    // Equal to the radius that paintEvent gives the banner. A smaller value would let the art show
    // past the rounded corners.
    _art->setCornerRadius(12);
    const VelkTheme& theme = themeOf(this);

    auto* column = new QVBoxLayout(this);
    // The compact form places its chart low, from 0.74 of the height, and the bottom margin of 44
    // leaves room for it under the text.
    column->setContentsMargins(compact ? 16 : 22, compact ? 14 : 20, compact ? 12 : 18, compact ? 44 : 22);
    column->setSpacing(0);

    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(10);
    auto* title = homeLine(QStringLiteral("Quenzar Feed"), velkFont(theme, compact ? 19 : 24, 800));
    title->setColour(Qt::white);
    title->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    head->addWidget(title, 0, Qt::AlignVCenter);
    if (live)
        head->addWidget(new FeedLiveMark(true), 0, Qt::AlignVCenter);
    head->addStretch(1);
    for (const FeedHeroAction& action : actions) {
        auto* button = new QToolButton;
        if (!action.key.isEmpty())
            button->setObjectName(action.key);
        button->setAutoRaise(true);
        button->setIcon(glyphIcon(action.icon, Qt::white));
        button->setIconSize(QSize(20, 20));
        button->setFixedSize(34, 34);
        button->setToolTip(action.tooltip);
        button->setAccessibleName(action.tooltip);
        button->setEnabled(action.enabled);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 17px; background: transparent; }"
                                             "QToolButton:hover { background: rgba(255,255,255,28); }"));
        // The callback is copied into the lambda, so the button does not depend on the actions
        // vector after construction.
        if (action.onTap)
            connect(button, &QToolButton::clicked, button, [tap = action.onTap] {
                try {
                    tap();
                } catch (const std::exception&) {
                    // The action does nothing this time.
                }
            });
        head->addWidget(button, 0, Qt::AlignVCenter);
    }
    column->addLayout(head);
    column->addSpacing(6);

    auto* subtitle = plainLabel(QStringLiteral("Trade ideas, journals and questions from Velk members."));
    subtitle->setWordWrap(true);
    subtitle->setFont(velkFont(theme, compact ? 13 : 14, 500));
    setTextColour(subtitle, white(0.78));
    // Room for two lines with 2 pixels to spare; a text that wraps further is cut there.
    subtitle->setMaximumHeight(2 * QFontMetrics(subtitle->font()).lineSpacing() + 2);
    column->addWidget(subtitle);

    const std::vector<FeedCounter> counters = pulse.counters(compact);
    // With all counts at zero there are no counters, and the heading is then left out together
    // with the chips.
    if (!counters.empty()) {
        column->addSpacing(14);
        auto* label = homeLine(QStringLiteral("ON THIS PAGE"), velkFont(theme, 10, 800, 1.2));
        label->setColour(white(0.62));
        column->addWidget(label);
        column->addSpacing(6);
        auto* chips = new QWidget;
        auto* wrap = new WrapLayout(chips, 6);
        wrap->setContentsMargins(0, 0, 0, 0);
        const QFont chipFont = velkFont(theme, 12, 700);
        for (const FeedCounter& counter : counters)
            wrap->addWidget(new FeedHeroChip(counter, chipFont));
        column->addWidget(chips);
    }
    // Takes up the spare height, so the content stays together at the top.
    column->addStretch(1);
    // Puts the art behind its siblings, whatever has been added since it was created.
    _art->lower();
}

void FeedHero::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    // The art is not in the layout, which would give it a space of its own beside the text, so its
    // size has to follow by hand.
    _art->setGeometry(rect());
}

void FeedHero::paintEvent(QPaintEvent*)
{
    try {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Runs from the top left corner to the bottom right, whatever the banner's shape. The art
        // is a child and is painted over this afterwards.
        QLinearGradient fill(QPointF(0, 0), QPointF(width(), height()));
        fill.setColorAt(0.0, QColor::fromRgba(0xFF0A1030));
        fill.setColorAt(0.55, QColor::fromRgba(0xFF1B2A7A));
        fill.setColorAt(1.0, QColor::fromRgba(0xFF6A3AD6));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    } catch (const std::exception&) {
        // A failed paint leaves the banner blank for one frame.
    }
}

// ---- Pulse card ------------------------------------------------------------------

FeedTallyBar::FeedTallyBar(qint64 wins, qint64 losses, QWidget* parent)
    : QWidget(parent), _wins(wins), _losses(losses)
{
    setObjectName(QStringLiteral("feed-tally-bar"));
    setFixedHeight(5);
    setAttribute(Qt::WA_TranslucentBackground);
}

std::pair<qreal, qreal> FeedTallyBar::parts() const
{
    // Two pixels are kept back for the gap between the parts. A width of 102 with 3 wins and 1
    // loss leaves 100, so the parts are 75 and 25.
    const qreal room = std::max<qreal>(0, width() - 2);
    const qreal total = qreal(_wins) + qreal(_losses);
    // With no wins and no losses the whole room falls to the loss part. The pulse card does not
    // reach this case, as it builds the bar when both counts are above 0.
    const qreal up = total > 0 ? room * qreal(_wins) / total : 0;
    return {up, room - up};
}

void FeedTallyBar::paintEvent(QPaintEvent*)
{
    try {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const auto [up, down] = parts();
        painter.setBrush(velkTone(this, QColor::fromRgba(homeUp)));
        painter.drawRoundedRect(QRectF(0, 0, up, height()), 2.5, 2.5);
        painter.setBrush(velkTone(this, QColor::fromRgba(homeDown)));
        // Starts 2 pixels after the wins end, which is the gap that parts has already taken off
        // the width.
        painter.drawRoundedRect(QRectF(up + 2, 0, down, height()), 2.5, 2.5);
    } catch (const std::exception&) {
        // A failed paint leaves the bar out for one frame.
    }
}

// The base gets no content at first, because the sections have to be built before setChild can put
// them in. A section without data stays null, which FeedPulseSections accepts.
FeedPulseCard::FeedPulseCard(workspace::VelkStore* store, const FeedPulse& pulse,
                             const std::vector<FeedLiveTrade>& trades, std::function<void(const Json&)> onOpen,
                             bool badges, bool keyed, std::function<void(const Json&)> onAuthor, QWidget* parent)
    : GlassCard(nullptr, GlassCardOptions{.key = QStringLiteral("feed-pulse-card")}, parent)
{
    QWidget* live = nullptr;
    if (!trades.empty()) {
        auto* strip = new FeedLiveStrip(store, trades, std::move(onOpen), std::move(onAuthor), badges, keyed);
        live = new FeedPulseSection(true, QStringLiteral("Live now"),
                                    feedMany(qint64(trades.size()), QStringLiteral("position"),
                                             QStringLiteral("positions"))
                                        + QStringLiteral(" followed by Velk"),
                                    strip);
        live->setObjectName(QStringLiteral("feed-pulse-live"));
    }
    QWidget* results = nullptr;
    // verified() decides on the section as a whole; inside it a tally appears when its own count
    // is above 0.
    if (pulse.verified() > 0) {
        auto* tally = new QWidget;
        auto* column = new QVBoxLayout(tally);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        auto* pills = new QWidget;
        auto* wrap = new WrapLayout(pills, 6);
        wrap->setContentsMargins(0, 0, 0, 0);
        // All the pills share this object name, so a lookup by it can return several widgets.
        const QString key = QStringLiteral("feed-tally");
        if (pulse.wins > 0)
            wrap->addWidget(new FeedPill(homeWinIcon, feedMany(pulse.wins, QStringLiteral("win"), QStringLiteral("wins")),
                                         QColor::fromRgba(homeUp), {}, key));
        if (pulse.losses > 0)
            wrap->addWidget(new FeedPill(homeLossIcon,
                                         feedMany(pulse.losses, QStringLiteral("loss"), QStringLiteral("losses")),
                                         QColor::fromRgba(homeDown), {}, key));
        if (pulse.even > 0)
            wrap->addWidget(new FeedPill(homeEvenIcon, QString::number(pulse.even) + QStringLiteral(" break-even"),
                                         std::nullopt, {}, key));
        if (pulse.pnl > 0)
            wrap->addWidget(new FeedPill(homePnlIcon, QString::number(pulse.pnl) + QStringLiteral(" P&L shared"),
                                         QColor::fromRgba(homePnlColour), {}, key));
        column->addWidget(pills);
        // The bar compares two sides, so it is left out when either count is 0.
        if (pulse.wins > 0 && pulse.losses > 0)
            column->addWidget(new FeedTallyBar(pulse.wins, pulse.losses));
        results = new FeedPulseSection(false, QStringLiteral("Verified results"), QStringLiteral("on this page"), tally);
        results->setObjectName(QStringLiteral("feed-pulse-results"));
    }
    _body = new FeedPulseSections(live, results);
    setChild(_body);
}

bool FeedPulseCard::sideBySide() const
{
    // The cast relies on the constructor, which stores a FeedPulseSections in _body. Putting
    // another widget type there would make this undefined behaviour.
    return static_cast<const FeedPulseSections*>(_body)->sideBySide();
}

} // namespace velk::ui

#include "moc_quenzar_feed_home.cpp"
