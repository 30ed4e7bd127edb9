/*
 * Checks the top of the feed, from counting the loaded posts to painting the widgets that show the
 * counts. FeedPulse tallies JSON posts, and the hero and the pulse card are handed such a tally
 * and build child widgets from it, which the tests find by object name. The chart and ring
 * painters take the clock value as an argument, so their frames can be compared without waiting,
 * while the art widget is driven by a clock the test moves by hand. The strip, card and hero need
 * the fixture's store, so the fixture is started once before any test and reset before each.
 */
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/feed/timeline/quenzar_feed_home.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"

#include <QBoxLayout>

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;
using velk::Json;
using velk::ui::FeedChartArt;
using velk::ui::FeedChartArtPainter;
using velk::ui::FeedLiveStrip;
using velk::ui::FeedLiveTrade;
using velk::ui::FeedPulse;
using velk::ui::FeedPulseCard;

namespace {

// The text has to decode to a list; an empty one gives an empty vector.
std::vector<Json> postsOf(const char* json)
{
    const Json list = velk::models::decodeJson(QByteArray(json));
    return std::vector<Json>(list.begin(), list.end());
}

// Paints one frame with no widget involved. The default placement is the one the reduced-motion
// test gives its widget, which is what makes the two images comparable.
QImage artFrame(QSize size, double clock, double left = 0.34, double top = 0.0)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    FeedChartArtPainter::paint(painter, QSizeF(size), clock, left, top);
    // The painter lets go of the image before it is handed back.
    painter.end();
    return image;
}

QImage grabWidget(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Drawing the children only leaves out the window background, so unpainted pixels stay
    // transparent as they are in artFrame.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// An empty author id leaves the key out of the post instead of storing an empty string, and "mine"
// is likewise written only when true. The strip's face test depends on these missing keys.
FeedLiveTrade openTrade(const QString& id, const QString& authorId, bool mine = false)
{
    Json post = Json::object();
    post["id"] = id.toStdString();
    post["author"] = "Kai";
    if (!authorId.isEmpty())
        post["authorId"] = authorId.toStdString();
    if (mine)
        post["mine"] = true;
    velk::workspace::FeedTrade trade;
    trade.open = true;
    trade.buy = true;
    trade.symbol = QStringLiteral("EURUSD");
    trade.entry = 1.1;
    return {post, trade};
}

// Ids count from p0 and a0, so the twelfth trade is p11.
std::vector<FeedLiveTrade> openTrades(int count)
{
    std::vector<FeedLiveTrade> trades;
    for (int i = 0; i < count; ++i)
        trades.push_back(openTrade(QStringLiteral("p%1").arg(i), QStringLiteral("a%1").arg(i)));
    return trades;
}

} // namespace

class FeedHomeTest : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void pulseCountsTheLoadedPosts_data()
    {
        QTest::addColumn<QByteArray>("posts");
        QTest::addColumn<bool>("more");
        QTest::addColumn<bool>("pnlOn");
        QTest::addColumn<bool>("tradesOn");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<QStringList>("texts");
        // Likes add up to 3 + 1 = 4, as the "7" sent as text is not counted. Replies come to 1, as
        // the negative count is left out, and a count of one takes the singular word.
        const QByteArray likes = R"([{"likeCount":3},{"likeCount":1,"commentCount":1},{"likeCount":"7","commentCount":-0.5}])";
        QTest::newRow("posts, likes, replies") << likes << false << true << true << false
                                               << QStringList{u"3 posts"_s, u"4 likes"_s, u"1 reply"_s};
        // One trade is open, and only the win and the loss are verified, which gives 1 and 2. The
        // closed trade with an empty result and the pending one add to neither. The last post's
        // five likes do not appear in the expected counters, where live trades and results take
        // the places after the posts.
        const QByteArray trades = R"([{"trade":{"state":"open","side":"buy","open":1}},
            {"trade":{"state":"closed","side":"sell","open":1,"result":"win"}},
            {"trade":{"state":"closed","side":"buy","open":1,"result":"loss"}},
            {"trade":{"state":"closed","side":"buy","open":1,"result":""}},
            {"trade":{"state":"pending","side":"buy","open":1},"likeCount":5}])";
        QTest::newRow("compact") << trades << false << true << true << true
                                 << QStringList{u"5 posts"_s, u"1 live"_s, u"2 verified"_s};
        // The plus sign says that more posts exist than were loaded; the full form also spells out
        // the words that the compact form shortens.
        QTest::newRow("full") << trades << true << true << true << false
                              << QStringList{u"5+ posts"_s, u"1 live trade"_s, u"2 verified results"_s};
        // One post carries both a trade and a P&L card, yet it counts as one result whichever way
        // the switch stands.
        const QByteArray both = R"([{"trade":{"state":"closed","side":"buy","open":1,"result":"win"},
            "pnl":{"period":"day","net":12}}])";
        QTest::newRow("trades off counts P&L") << both << false << true << false << false
                                               << QStringList{u"1 post"_s, u"1 verified result"_s};
        QTest::newRow("trades on counts the trade") << both << true << true << true << true
                                                    << QStringList{u"1+ posts"_s, u"1 verified"_s};
        // With no posts there are no counters at all, not even "0+ posts" when more could be
        // loaded.
        QTest::newRow("nothing") << QByteArray("[]") << true << true << true << false << QStringList{};
    }

    void pulseCountsTheLoadedPosts()
    {
        QFETCH(QByteArray, posts);
        QFETCH(bool, more);
        QFETCH(bool, pnlOn);
        QFETCH(bool, tradesOn);
        QFETCH(bool, compact);
        QFETCH(QStringList, texts);
        const FeedPulse pulse(postsOf(posts.constData()), more, pnlOn, tradesOn);
        QStringList shown;
        // The texts are compared as a list, so the order of the counters is checked as well.
        for (const auto& counter : pulse.counters(compact))
            shown << counter.text;
        QCOMPARE(shown, texts);
    }

    void pulseSeparatesPnlFromTrades()
    {
        // Two posts carry a P&L card, but the tally is 1: the weekly one with a net of 1 adds
        // nothing. With trades on, the first post moves from the P&L count to the wins. Likes sent
        // as text stay at 0.
        const auto posts = postsOf(R"([{"trade":{"state":"closed","side":"buy","open":1,"result":"win"},
            "pnl":{"period":"day","net":12}}, {"pnl":{"period":"week","net":1}}, {"likeCount":"12"}])");
        const FeedPulse off(posts, false, true, false);
        QCOMPARE(off.pnl, 1);
        QCOMPARE(off.wins, 0);
        QCOMPARE(off.likes, 0);
        const FeedPulse on(posts, false, true, true);
        QCOMPARE(on.pnl, 0);
        QCOMPARE(on.wins, 1);
    }

    void chartArtDrawsOnlyInARealArea()
    {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // An area without width or without height must leave the image untouched, so no solid
        // pixel may be found afterwards.
        FeedChartArtPainter::paint(painter, QSizeF(0, 40), 1.0, 0.3, 0.0);
        FeedChartArtPainter::paint(painter, QSizeF(40, 0), 1.0, 0.3, 0.0);
        painter.end();
        QCOMPARE(velk::testing::solidBounds(image), QRect());
    }

    void chartArtScrollsFromItsClock()
    {
        const QSize size(600, 160);
        // The same clock value gives the same pixels, so a frame depends on nothing but the
        // arguments passed in.
        QCOMPARE(artFrame(size, 0.0), artFrame(size, 0.0));
        QVERIFY(artFrame(size, 0.0) != artFrame(size, 0.4));
        // The pulse dot sits on the newest close, near the right edge.
        const QImage still = artFrame(size, 0.0);
        QVERIFY(velk::testing::pixelsNear(still.copy(540, 0, 60, 160), 0xFFFFFFFF, 8) > 10);
        // The left third has no white pixel, which shows that the dot found on the right is not
        // white spread over the whole art.
        QVERIFY(velk::testing::pixelsNear(still.copy(0, 0, 200, 160), 0xFFFFFFFF, 8) == 0);
    }

    // The widget paints through a kept frame that starts from its glow and
    // grid painted once and has its corners cut afterwards: over the hero's
    // dark gradient each tick, a move to the compact place and both
    // resolutions look as the art painted straight on, clipped to the card.
    void keptChartArtMatchesTheDirectPaint()
    {
        const QSize size(600, 160);
        struct Frame {
            double clock;
            double left;
            double top;
        };
        // First the time moves with the place fixed, then the place moves with the time held at
        // 3.1, and last the time moves at the new place. A kept frame matched by time alone would
        // be reused wrongly at the fourth entry.
        const std::vector<Frame> frames{{0.0, 0.34, 0.0}, {0.4, 0.34, 0.0}, {3.1, 0.34, 0.0}, {3.1, 0.1, 0.74},
                                        {5.0, 0.1, 0.74}};
        for (const qreal radius : {0.0, 12.0}) {
            for (const qreal scale : {1.0, 2.0}) {
                // One painter serves the five frames in turn, so whatever it keeps from one is
                // there for the next. Each radius and scale starts with a new painter.
                FeedChartArtPainter kept;
                for (const Frame& frame : frames) {
                    const auto shown = [&](bool throughKept) {
                        // At scale 2 the image is 1200 by 320 pixels, but with the ratio set the
                        // painting still uses the 600 by 160 coordinates.
                        QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
                        image.setDevicePixelRatio(scale);
                        image.fill(QColor(0x0A1030));
                        QPainter painter(&image);
                        if (throughKept) {
                            // The kept path is given the radius and rounds the card itself; the
                            // direct path takes none and needs the clip set beforehand.
                            kept.paintKept(painter, QSizeF(size), frame.clock, frame.left, frame.top, radius);
                        } else {
                            if (radius > 0) {
                                QPainterPath card;
                                card.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
                                painter.setRenderHint(QPainter::Antialiasing);
                                painter.setClipPath(card);
                            }
                            FeedChartArtPainter::paint(painter, QSizeF(size), frame.clock, frame.left, frame.top);
                        }
                        painter.end();
                        return image;
                    };
                    const QImage direct = shown(false);
                    const QString where = QStringLiteral("radius %1, scale %2, clock %3").arg(radius).arg(scale).arg(frame.clock);
                    // The cut corners round their edge pixels a few levels
                    // apart from a clip; everything else within rounding.
                    // Painted again at the same time, the kept frame is drawn
                    // as it is.
                    for (int paint = 0; paint < 2; ++paint) {
                        const QImage through = shown(true);
                        // Two limits work together: the wide one allows for the corner pixels, and
                        // the narrow one lets only four pixels differ by more than rounding, so a
                        // shifted or stale frame fails.
                        QVERIFY2(velk::testing::largestChannelDifference(through, direct) <= 8, qPrintable(where));
                        QVERIFY2(velk::testing::pixelsApart(through, direct, 2) <= 4, qPrintable(where));
                    }
                }
            }
        }
    }

    void reducedMotionHoldsTheArtAtTimeZero()
    {
        QWidget window;
        window.resize(600, 160);
        // The setting is in place before the art is created, so the art begins at rest and is not
        // stopped after a first tick.
        auto* settings = new velk::ui::FakePlatformSettings(&window);
        settings->setReducedMotion(true);
        velk::platform::ManualClock time;
        velk::platform::AppLifecycle life;
        auto* art = new FeedChartArt(&time, &life, true, 0.34, 0.0, &window);
        art->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(time.activeTimers(), 0);
        // With no timer running, moving the time on must leave the art's clock where it was.
        time.advance(400);
        QCOMPARE(art->clock().value(), 0.0);
        // The widget paints its frames on a pool thread, where the raster
        // engine rounds a pixel or two one level apart from its own threads.
        const QImage shown = grabWidget(*art);
        QVERIFY(velk::testing::largestChannelDifference(shown, artFrame(art->size(), 0.0)) <= 1);
        // The frame at 0.4 has to differ by more than the tolerance above, or the match with time
        // zero would prove nothing.
        QVERIFY(velk::testing::largestChannelDifference(shown, artFrame(art->size(), 0.4)) > 1);

        settings->setReducedMotion(false);
        // The timer starts as soon as the setting changes, without the widget being hidden and
        // shown again.
        QCOMPARE(time.activeTimers(), 1);
        const int paints = art->paints();
        time.advance(120);
        // A tick only asks for a repaint; the paint itself comes with the event loop, so the
        // events are run before the count is read.
        QCoreApplication::processEvents();
        QVERIFY(art->paints() > paints);
        window.hide();
        QCOMPARE(time.activeTimers(), 0);
        // Hiding pauses the clock without setting it back, so the art goes on from the same value
        // when it is shown again.
        const double reached = art->clock().value();
        window.show();
        QCOMPARE(time.activeTimers(), 1);
        QCOMPARE(art->clock().value(), reached);

        // Not moving, or without timers, it never runs.
        art->setPlacement(false, 0.34, 0.0);
        QCOMPARE(time.activeTimers(), 0);
        auto* still = new FeedChartArt(nullptr, &life, true, 0.3, 0.42, &window);
        still->show();
        QVERIFY(!still->clock().ticking());
    }

    void ringTurnsClockwiseFromItsPhase()
    {
        const auto ringAt = [](double clock, double phase) {
            QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            velk::ui::FeedRingPainter::paint(painter, 100, clock, QColor(Qt::red), phase);
            painter.end();
            return image;
        };
        // Reads the ring's opacity at a point given in turns. Zero is at three o'clock, and since
        // y grows downwards a quarter turn is the bottom of the image, so larger values go
        // clockwise. A radius of 48.5 around the centre at 50 stays just inside the edge.
        const auto alphaAt = [](const QImage& image, double turns) {
            const double angle = turns * 2 * std::numbers::pi;
            return qAlpha(image.pixel(QPointF(50 + 48.5 * std::cos(angle), 50 + 48.5 * std::sin(angle)).toPoint()));
        };
        // The bright arc peaks a third of a turn clockwise from its start.
        const QImage still = ringAt(0, 0);
        QVERIFY(alphaAt(still, 0.34) > 230);
        QVERIFY(alphaAt(still, 0.85) < 80);
        // 1.5 rad per clock second, plus the phase.
        const QImage later = ringAt(1.0, 0.9);
        // The arc has moved by 1.5 * 1.0 + 0.9 = 2.4 rad, about 0.38 of a turn, so its peak is now
        // near 0.72 and the old place at 0.34 has faded.
        QVERIFY(alphaAt(later, 0.34 + 2.4 / (2 * std::numbers::pi)) > 230);
        QVERIFY(alphaAt(later, 0.34) < 120);
    }

    void stripShowsAtMostTwelveItems()
    {
        // Thirteen trades are one more than the strip takes. The first twelve are kept in order,
        // so p11 has an item and p12 has none.
        FeedLiveStrip full(f.store.get(), openTrades(13), {}, {}, false, true);
        QCOMPARE(int(full.items().size()), 12);
        QVERIFY(full.findChild<QWidget*>(QStringLiteral("feed-live-p11")));
        QVERIFY(!full.findChild<QWidget*>(QStringLiteral("feed-live-p12")));
        for (QWidget* item : full.items())
            QVERIFY(item->maximumWidth() <= 232);

        FeedLiveStrip empty(f.store.get(), {}, {}, {}, false, true);
        empty.resize(300, 100);
        empty.show();
        // The strip keeps its height of 60 even when it is empty and is asked for 100.
        QCOMPARE(empty.height(), 60);
        QVERIFY(empty.items().empty());
    }

    void stripFaceIsInertWithoutAnAuthor()
    {
        QStringList opened;
        QStringList authors;
        const auto open = [&](const Json& post) { opened << QString::fromStdString(post["id"]); };
        const auto author = [&](const Json& post) { authors << QString::fromStdString(post["id"]); };
        // The three trades cover a post with no author id, one with an id, and the reader's own
        // post, which has no id either.
        FeedLiveStrip strip(f.store.get(), {openTrade(u"anon"_s, {}), openTrade(u"known"_s, u"a1"_s), openTrade(u"me"_s, {}, true)},
                            open, author, false, true);
        strip.resize(800, 60);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        QVERIFY(!strip.findChild<QWidget*>(QStringLiteral("feed-live-author-anon")));
        auto* anonFace = strip.items()[0]->findChild<QWidget*>(QStringLiteral("feed-face"));
        // This face is no button, so the click goes through to the item beneath and opens the
        // post.
        QTest::mouseClick(anonFace, Qt::LeftButton, {}, QPoint(19, 19));
        QCOMPARE(opened, QStringList{u"anon"_s});
        QVERIFY(authors.isEmpty());

        QTest::mouseClick(strip.findChild<QWidget*>(QStringLiteral("feed-live-author-known")), Qt::LeftButton, {},
                          QPoint(19, 19));
        // Being the reader's own is enough to make the face a button, even with no author id.
        QVERIFY(strip.findChild<QWidget*>(QStringLiteral("feed-live-author-me")));
        QCOMPARE(authors, QStringList{u"known"_s});
        // The click on the author's face must not reach the item as well, so the count of opened
        // posts stays at 1.
        QCOMPARE(opened.size(), 1);
        // Eight pixels from the right edge is well clear of the face, so this click opens the
        // post.
        QTest::mouseClick(strip.items()[1], Qt::LeftButton, {}, QPoint(strip.items()[1]->width() - 8, 30));
        QCOMPARE(opened.size(), 2);
    }

    void stripClockRunsWhileShown()
    {
        QWidget window;
        auto* settings = new velk::ui::FakePlatformSettings(&window);
        auto* strip = new FeedLiveStrip(f.store.get(), openTrades(2), {}, {}, false, false, &window);
        // The window is not shown yet, and creating the strip alone must not start its clock.
        QVERIFY(!strip->clock().ticking());
        window.show();
        QVERIFY(strip->clock().ticking());
        settings->setReducedMotion(true);
        QVERIFY(!strip->clock().ticking());
        // Motion is allowed again before the strip is hidden, so the setting cannot be what keeps
        // the clock still in the last check.
        settings->setReducedMotion(false);
        strip->hide();
        QVERIFY(!strip->clock().ticking());
    }

    void pulseCardSplitsResults()
    {
        // Builds a card from wins and losses alone, with no live trades, so only its results part
        // is tested.
        const auto tallyOf = [this](qint64 wins, qint64 losses) {
            FeedPulse pulse;
            pulse.wins = wins;
            pulse.losses = losses;
            return std::make_unique<FeedPulseCard>(f.store.get(), pulse, std::vector<FeedLiveTrade>{}, nullptr, false,
                                                   false, nullptr);
        };
        auto winsOnly = tallyOf(2, 0);
        // With no losses there is nothing to split: a single tally is shown and no bar.
        QVERIFY(!winsOnly->findChild<velk::ui::FeedTallyBar*>());
        QCOMPARE(winsOnly->findChildren<QWidget*>(QStringLiteral("feed-tally")).size(), 1);
        auto split = tallyOf(1, 3);
        split->resize(400, 200);
        split->show();
        auto* bar = split->findChild<velk::ui::FeedTallyBar*>();
        QVERIFY(bar);
        QCOMPARE(bar->height(), 5);
        const auto [up, down] = bar->parts();
        // The two parts share the bar in the ratio of wins to losses, with 2 pixels left between
        // them. A bar 202 wide would give 50 to the one win and 150 to the three losses. The parts
        // are fractions, so the ratio is compared with a small tolerance.
        QVERIFY(qAbs(down - 3 * up) < 1e-6);
        QCOMPARE(up + down + 2, qreal(bar->width()));

        FeedPulse none;
        FeedPulseCard empty(f.store.get(), none, {}, nullptr, false, false, nullptr);
        // A part with nothing to show is not created at all, which is stronger than being hidden.
        QVERIFY(!empty.findChild<QWidget*>(QStringLiteral("feed-pulse-live")));
        QVERIFY(!empty.findChild<QWidget*>(QStringLiteral("feed-pulse-results")));
    }

    void pulseCardStandsSideBySideFrom560()
    {
        FeedPulse pulse;
        pulse.wins = 1;
        FeedPulseCard card(f.store.get(), pulse, openTrades(3), nullptr, false, false, nullptr);
        const QMargins padding = card.drawnPadding();
        // The limit applies to the body and not to the card, so the padding is added to make the
        // body exactly 560 wide, the smallest width with two columns.
        const int outside = padding.left() + padding.right();
        card.resize(560 + outside, 300);
        card.show();
        QCOMPARE(card.body()->width(), 560);
        QVERIFY(card.sideBySide());
        QCOMPARE(card.findChild<QWidget*>(QStringLiteral("feed-pulse-results"))->width(), 236);
        // The divider belongs to the stacked form. It exists in both forms and is only shown or
        // hidden, which is why it can be looked up here.
        QVERIFY(card.findChild<QWidget*>(QStringLiteral("feed-pulse-divider"))->isHidden());
        // One pixel less is enough to stack the two parts.
        card.resize(559 + outside, 300);
        QCoreApplication::processEvents();
        QCOMPARE(card.body()->width(), 559);
        QVERIFY(!card.sideBySide());
        QVERIFY(!card.findChild<QWidget*>(QStringLiteral("feed-pulse-divider"))->isHidden());
    }

    void heroShowsItsCountersAndLiveMark()
    {
        const FeedPulse pulse(postsOf(R"([{"likeCount":2}])"), false, true, true);
        // The third argument puts up the live mark and the last one chooses the compact form.
        velk::ui::FeedHero hero(f.store.get(), pulse, true, {}, true);
        auto* chip = hero.findChild<QWidget*>(QStringLiteral("feed-hero-posts"));
        QVERIFY(chip);
        QCOMPARE(chip->toolTip(), QStringLiteral("Counted from the posts loaded on this page"));
        QVERIFY(hero.findChild<QWidget*>(QStringLiteral("feed-hero-likes")));
        QVERIFY(hero.findChild<velk::ui::FeedLiveMark*>());
        velk::ui::FeedHero quiet(f.store.get(), FeedPulse(), false, {}, false);
        QVERIFY(!quiet.findChild<velk::ui::FeedLiveMark*>());
        // An empty tally leaves out the posts counter altogether, so no chip with a zero appears.
        QVERIFY(!quiet.findChild<QWidget*>(QStringLiteral("feed-hero-posts")));
    }

    // The hero in both forms and the pulse card on either side of 560, in a
    // window of each theme: everything paints at its own place.
    void heroAndPulsePaintInPlace_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void heroAndPulsePaintInPlace()
    {
        QFETCH(bool, dark);
        // The posts mix an open trade, a win, two losses, an even result and a P&L card, so that
        // the live count and both sides of the tally bar have something to paint.
        const FeedPulse pulse(postsOf(R"([{"likeCount":4,"trade":{"state":"open","side":"buy","open":1}},
            {"trade":{"state":"closed","side":"sell","open":1,"result":"win"}},
            {"trade":{"state":"closed","side":"buy","open":1,"result":"loss"}},
            {"trade":{"state":"closed","side":"buy","open":1,"result":"loss"}},
            {"trade":{"state":"closed","side":"buy","open":1,"result":"even"}},
            {"pnl":{"period":"day","net":5},"commentCount":2}])"),
                              true, true, true);
        std::vector<FeedLiveTrade> trades = openTrades(3);
        // One trade is turned into a sell, and the moves are set to a gain and a loss, while the
        // third trade keeps its move as created. The picture then shows the different kinds of row
        // together.
        trades[1].second.buy = false;
        trades[0].second.move = 1.25;
        trades[1].second.move = -0.4;
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(16);
        const std::vector<velk::ui::FeedHeroAction> actions{
            {0xE0F1, QStringLiteral("Refresh feed"), [] {}, true, QStringLiteral("feed-refresh")},
            {0xE19F, QStringLiteral("Blocked traders"), [] {}, false, {}}};
        auto* full = new velk::ui::FeedHero(f.store.get(), pulse, true, actions, false);
        full->setFixedSize(760, 190);
        auto* compact = new velk::ui::FeedHero(f.store.get(), pulse, true, actions, true);
        compact->setFixedSize(380, 240);
        // Adding a widget to the layout makes it a child of the window, which then deletes it, so
        // the plain pointers need no clean-up here.
        column->addWidget(full);
        column->addWidget(compact);
        QList<FeedPulseCard*> cards;
        // The inner widths stand on either side of the limit, which makes the first card two
        // columns and the second one stacked.
        for (const int inner : {560, 559}) {
            auto* card = new FeedPulseCard(f.store.get(), pulse, trades, [](const Json&) {}, false, false, nullptr);
            const QMargins padding = card->drawnPadding();
            card->setFixedWidth(inner + padding.left() + padding.right());
            column->addWidget(card);
            cards << card;
        }
        // The stretch takes up the height left over, so the cards are not pulled apart to fill the
        // window.
        column->addStretch(1);
        velk::ui::applyVelkTheme(&window, velk::ui::velkTheme(dark, true));
        window.resize(820, 1180);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Layout changes and repaints may still be queued after the window appears, so they are
        // worked off before the picture is taken.
        QCoreApplication::processEvents();
        const QImage shot = window.grab().toImage();
        // The picture is saved ahead of the checks below, so a failed check still leaves it to
        // look at.
        velk::testing::saveScreenshot(shot, dark ? QStringLiteral("feed-home-dark") : QStringLiteral("feed-home-light"));
        QVERIFY(cards[0]->sideBySide());
        QVERIFY(!cards[1]->sideBySide());
        // The hero's gradient starts dark blue at its top left and its art
        // draws over the right part.
        const QPoint heroAt = full->mapTo(&window, QPoint(0, 0));
        // The picture is of the whole window, so points inside the hero are shifted by the hero's
        // own position in it.
        QVERIFY(velk::testing::nearColour(shot.pixel(heroAt + QPoint(14, 14)), 0xFF0A1030, 24));
        QCOMPARE(full->art()->geometry(), full->rect());
        // The hero is 760 wide, so the strip from 700 to 760 is its right end, where the white dot
        // of the newest close is drawn.
        QVERIFY(velk::testing::pixelsNear(shot.copy(QRect(heroAt + QPoint(700, 0), QSize(60, 190))), 0xFFFFFFFF, 10) > 10);
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so the generated
// moc code has to be included after it; without that the test would not link.
VELK_TEST_MAIN(FeedHomeTest)

#include "test_feed_home.moc"
