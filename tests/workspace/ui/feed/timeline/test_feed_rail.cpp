/*
 * Checks the start tiles, the trending and sentiment lists, the side rail, the post bar and the
 * scope tabs of a feed against posts built by hand. The list functions are called directly and
 * their results compared, while the widgets are built with stub callbacks and examined through the
 * object names of their children. Names such as feed-live-t0, which ends in the post's id, are
 * therefore something the widgets must keep. Callbacks record into locals declared before the
 * widget that uses them, so the records outlive it. The cases share no state and do not depend on
 * their order.
 */
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/ui/feed/timeline/quenzar_feed_bars.h"
#include "workspace/ui/feed/timeline/quenzar_feed_rail.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using velk::Json;
using velk::ui::FeedStart;
using velk::ui::FeedStartTiles;

namespace {

// Derives the author from the id, so id 1 gives author Trader 1 and authorId t-1. The extra fields
// are written last and replace a default of the same key, which is how theRailFitsItsColumn() puts
// in its own author name.
Json railPost(const std::string& id, Json extra = Json::object())
{
    Json post{{"id", id}, {"author", "Trader " + id}, {"authorId", "t-" + id}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        post[it.key()] = it.value();
    return post;
}

Json openTrade(const std::string& symbol)
{
    return Json{{"state", "open"}, {"side", "buy"}, {"symbol", symbol}, {"open", 1.1}, {"move", 0.4}};
}

QStringList idsOf(const std::vector<FeedStart>& starts)
{
    QStringList ids;
    for (const FeedStart& start : starts)
        ids.append(start.id);
    return ids;
}

// Collects the text of labels at every depth below root, hidden ones included. That is why rail()
// can look for texts in a rail it has not shown.
QStringList shownTexts(const QWidget* root)
{
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>())
        texts.append(label->text());
    return texts;
}

} // namespace

class TestFeedRail : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The order is fixed and the flags only add entries in front: idea and question are present
    // with no flag set, and the second flag is what brings pnl to the head. The note of idea also
    // depends on the flags, so both of its wordings are checked; in the second list idea stands at
    // index 2, behind position and result.
    void starts()
    {
        QCOMPARE(idsOf(velk::ui::feedStarts(false, false, false)), (QStringList{u"idea"_s, u"question"_s}));
        QCOMPARE(velk::ui::feedStarts(false, false, false)[0].note, u"What you see in the market"_s);
        const std::vector<FeedStart> some = velk::ui::feedStarts(true, false, true);
        QCOMPARE(idsOf(some), (QStringList{u"position"_s, u"result"_s, u"idea"_s, u"question"_s}));
        QCOMPARE(some[2].note, u"Direction, entry, stop, target"_s);
        QCOMPARE(idsOf(velk::ui::feedStarts(true, true, true)),
                 (QStringList{u"pnl"_s, u"position"_s, u"result"_s, u"idea"_s, u"question"_s}));
    }

    // The rows sit on both sides of the switch from a row to scrolling. The expected values fit
    // gaps of 8 between tiles: 3 * 118 + 2 * 8 = 370 still makes a row while 369 does not, and
    // five tiles would need 5 * 118 + 4 * 8 = 622, one more than the 621 given. A scrolling tile
    // is 138 wide. In wide rows the tile stops at 200 instead of sharing out the full width, as
    // with four at 1000.
    void tileWidths_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("tile");
        QTest::addColumn<bool>("inRow");
        QTest::newRow("three scroll at 369") << 3 << 369 << 138 << false;
        QTest::newRow("three in a row at 370") << 3 << 370 << 118 << true;
        QTest::newRow("four at 1000") << 4 << 1000 << 200 << true;
        QTest::newRow("five at 621") << 5 << 621 << 138 << false;
        QTest::newRow("two at 900") << 2 << 900 << 200 << true;
    }

    void tileWidths()
    {
        QFETCH(int, count);
        QFETCH(int, width);
        QFETCH(int, tile);
        QFETCH(bool, inRow);
        std::vector<FeedStart> starts = velk::ui::feedStarts(true, true, true);
        // With the three flags set there are five starts, so a count of up to five only cuts the
        // tail and pnl stays first. A larger count would append default entries without an id.
        starts.resize(size_t(count));
        FeedStartTiles tiles(starts, [](const FeedStart&) {});
        tiles.resize(width, FeedStartTiles::rowHeight);
        tiles.show();
        QCOMPARE(tiles.inRow(), inRow);
        QCOMPARE(tiles.tiles().first()->width(), tile);
        QCOMPARE(tiles.tiles().first()->height(), FeedStartTiles::rowHeight);
        QCOMPARE(tiles.tiles().first()->objectName(), u"feed-start-"_s + starts[0].id);
    }

    // An empty callback must leave the tile disabled rather than clickable without effect.
    void tilesWithoutActionDoNothing()
    {
        FeedStartTiles tiles(velk::ui::feedStarts(false, false, false), {});
        tiles.resize(600, FeedStartTiles::rowHeight);
        tiles.show();
        auto* tile = qobject_cast<QAbstractButton*>(tiles.tiles().first());
        QVERIFY(tile && !tile->isEnabled());
    }

    void trending()
    {
        // EURUSD and AUDUSD are both named twice, and EURUSD comes first in the posts, so the
        // expected order shows that equal counts are sorted by name. A numeric symbol counts under
        // its text, here 30, while a boolean or absent symbol is skipped. Seven posts thus give
        // three entries.
        velk::models::JsonList posts{railPost("1", {{"symbol", "EURUSD"}}), railPost("2", {{"symbol", "AUDUSD"}}),
                                     railPost("3", {{"symbol", "EURUSD"}, {"topic", "question"}}),
                                     railPost("4", {{"symbol", "AUDUSD"}}), railPost("5", {{"symbol", 30}}),
                                     railPost("6", {{"symbol", true}}), railPost("7")};
        const std::vector<velk::ui::FeedTrending> entries = velk::ui::feedTrending(posts);
        QCOMPARE(entries.size(), size_t(3));
        QCOMPARE(entries[0], (velk::ui::FeedTrending{u"AUDUSD"_s, 2}));
        QCOMPARE(entries[1], (velk::ui::FeedTrending{u"EURUSD"_s, 2}));
        QCOMPARE(entries[2], (velk::ui::FeedTrending{u"30"_s, 1}));

        // Six markets with one post each exceed the limit of five. With equal counts the
        // alphabetical order decides who is cut, so E is the last entry and F is gone.
        velk::models::JsonList six;
        for (const char* symbol : {"A", "B", "C", "D", "E", "F"})
            six.push_back(railPost(symbol, {{"symbol", symbol}}));
        QCOMPARE(velk::ui::feedTrending(six).size(), size_t(5));
        QCOMPARE(velk::ui::feedTrending(six).back().first, u"E"_s);
    }

    void sentiment()
    {
        // XAUUSD counts only its idea post: 2.9 is cut to 2 bulls against 1 bear, and 2 of 3
        // rounds to 67 percent, while the 8 bulls of the journal post are left out. GBPUSD has no
        // votes and gets no entry, which also avoids a share of zero. For EURUSD the text "5" adds
        // nothing, so 1 against 1 gives 50.
        velk::models::JsonList posts{
            railPost("1", {{"symbol", "XAUUSD"}, {"topic", "idea"}, {"bullCount", 2.9}, {"bearCount", 1}}),
            railPost("2", {{"symbol", "XAUUSD"}, {"topic", "journal"}, {"bullCount", 8}}),
            railPost("3", {{"symbol", "GBPUSD"}, {"topic", "idea"}, {"bullCount", 0}, {"bearCount", 0}}),
            railPost("4", {{"symbol", "EURUSD"}, {"topic", "idea"}, {"bullCount", 1}, {"bearCount", 1}}),
            railPost("5", {{"symbol", "EURUSD"}, {"topic", "idea"}, {"bullCount", "5"}})};
        const std::vector<velk::ui::FeedSentimentEntry> entries = velk::ui::feedSentiment(posts);
        QCOMPARE(entries.size(), size_t(2));
        QCOMPARE(entries[0].symbol, u"XAUUSD"_s);
        QCOMPARE(entries[0].bulls, 2);
        QCOMPARE(entries[0].bears, 1);
        QCOMPARE(entries[0].bullish(), 67);
        QCOMPARE(entries[1].symbol, u"EURUSD"_s);
        QCOMPARE(entries[1].bullish(), 50);
        // The second argument limits the number of entries.
        QCOMPARE(velk::ui::feedSentiment(posts, 1).size(), size_t(1));
    }

    void rail()
    {
        velk::models::JsonList posts;
        // Six open trades are one more than the rail lists: the label still counts 6 open, but
        // only five feed-live- buttons are built.
        for (int i = 0; i < 6; ++i)
            posts.push_back(railPost("t" + std::to_string(i), {{"trade", openTrade("EURUSD")}}));
        posts.push_back(railPost("liked", {{"likeCount", 3}, {"title", "Best read"}}));
        velk::ui::FeedRailInputs inputs;
        inputs.posts = posts;
        inputs.trades = true;
        inputs.votes = true;
        QStringList opened;
        inputs.onOpen = [&opened](const Json& post) { opened.append(QString::fromStdString(post["id"])); };
        velk::ui::FeedRail rail(nullptr, inputs);
        QCOMPARE(rail.titles(), (QStringList{u"Live trades"_s, u"Most liked"_s, u"Verified by Velk"_s, u"Community rules"_s}));
        QVERIFY(shownTexts(&rail).contains(u"6 open"_s));
        QCOMPARE(rail.findChildren<QAbstractButton*>(QRegularExpression(u"^feed-live-"_s)).size(), 5);
        QVERIFY(rail.findChild<QWidget*>(u"feed-rail-verified"_s));
        QVERIFY(shownTexts(&rail).contains(u"Members post under a private alias."_s));
        // No author tap without an author action.
        auto* author = rail.findChild<QAbstractButton*>(u"feed-rail-author-t0"_s);
        QVERIFY(!author || !author->isEnabled());
        // The click must hand the whole post to onOpen, which reads its id.
        rail.findChild<QAbstractButton*>(u"feed-live-t0"_s)->click();
        QCOMPARE(opened, QStringList{u"t0"_s});

        // Only trades and social change for the second rail; the posts still hold their open
        // trades. The live list and the verified card must therefore follow the trades flag and
        // not the data, and social swaps the sentence about the alias for the one about the
        // profile.
        inputs.trades = false;
        inputs.social = true;
        velk::ui::FeedRail plain(nullptr, inputs);
        QVERIFY(!plain.titles().contains(u"Live trades"_s));
        QVERIFY(!plain.findChild<QWidget*>(u"feed-rail-verified"_s));
        QVERIFY(shownTexts(&plain).contains(u"Members post under their profile name and picture."_s));
    }

    // The rail fits the 312 wide column that holds it, the vertical scroll
    // bar taken: nothing in it asks for more, whatever its texts.
    void theRailFitsItsColumn()
    {
        velk::models::JsonList posts;
        Json trade = openTrade("XAUUSD");
        trade["move"] = 0.24;
        posts.push_back(railPost("t0", {{"trade", trade}, {"author", "Orla Venn"}, {"symbol", "XAUUSD"}}));
        // The six ideas alternate between two markets, three each, so each market sums to 27 bulls
        // and 18 bears. Together with the open trade, the lone US30 post and the liked post they
        // give the rail varied content to fit into the width.
        for (int i = 0; i < 6; ++i)
            posts.push_back(railPost("i" + std::to_string(i), {{"topic", "idea"}, {"symbol", i % 2 ? "EURUSD" : "XAUUSD"},
                                                              {"bullCount", 9}, {"bearCount", 6}}));
        posts.push_back(railPost("u", {{"symbol", "US30"}}));
        posts.push_back(railPost("liked", {{"likeCount", 31}, {"body", "Gold short into the prior day high, small size."}}));
        velk::ui::FeedRailInputs inputs;
        inputs.posts = posts;
        inputs.trades = true;
        inputs.votes = true;
        inputs.onAuthor = [](const Json&) {};
        inputs.onBlocked = [] {};
        inputs.onSupport = [] {};
        QScrollArea column;
        column.setWidgetResizable(true);
        column.setFixedSize(312, 600);
        column.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The scroll area takes ownership in setWidget(), so the rail is allocated on the heap and
        // never deleted here.
        auto* rail = new velk::ui::FeedRail(nullptr, inputs);
        column.setWidget(rail);
        column.show();
        // Widths and scroll bars are final only once the window is laid out and exposed, so the
        // comparisons must come after this wait. With a resizable widget the rail gets the
        // viewport's width unless its minimum is larger, and that case would bring up the
        // horizontal bar.
        QVERIFY(QTest::qWaitForWindowExposed(&column));
        QVERIFY(rail->minimumSizeHint().width() <= column.viewport()->width());
        QCOMPARE(rail->width(), column.viewport()->width());
        QVERIFY(!column.horizontalScrollBar()->isVisible());
        // The liked line wraps in the rail rather than widening it.
        auto* liked = rail->findChild<QAbstractButton*>(u"feed-liked-liked"_s);
        QVERIFY(liked && liked->width() <= column.viewport()->width());
    }

    void postBar()
    {
        using velk::ui::FeedPostBar;
        // The greeting takes only the first word of the name, and the double space does no harm.
        // With the flag off or the name empty it falls back to the plain question.
        QCOMPARE(FeedPostBar::prompt(u"Ana  Lee"_s, true), u"What are you seeing, Ana?"_s);
        QCOMPARE(FeedPostBar::prompt(u"Ana Lee"_s, false), u"What are you seeing?"_s);
        QCOMPARE(FeedPostBar::prompt(QString(), true), u"What are you seeing?"_s);

        // Without a name there is no compose action: every button is off.
        FeedPostBar nameless(nullptr, {}, true, {}, {}, [] {}, [] {}, {}, {});
        auto* prompt = nameless.findChild<QPushButton*>(u"feed-post-bar"_s);
        QCOMPARE(prompt->text(), u"What are you seeing?"_s);
        QCOMPARE(prompt->accessibleName(), u"Write a post"_s);
        QVERIFY(!prompt->isEnabled());
        for (const char* key : {"feed-quick-photo", "feed-quick-video", "feed-quick-idea"})
            QVERIFY2(!nameless.findChild<QAbstractButton*>(QLatin1String(key))->isEnabled(), key);

        QStringList composed;
        int photos = 0;
        // The narrow bar leaves out the idea and video buttons and the member's face. A click on
        // the bar itself composes with the topic idea, while the photo button goes to its own
        // callback and adds nothing to composed.
        FeedPostBar narrow(nullptr, velk::ui::FeedMemberFace{.name = u"Ana"_s}, false, {},
                           [&composed](const QString& topic) { composed.append(topic); }, [&photos] { ++photos; }, {}, {},
                           {});
        QVERIFY(!narrow.findChild<QAbstractButton*>(u"feed-quick-idea"_s));
        QVERIFY(!narrow.findChild<QAbstractButton*>(u"feed-quick-video"_s));
        QVERIFY(!narrow.findChild<QAbstractButton*>(u"feed-own-face"_s));
        narrow.findChild<QPushButton*>(u"feed-post-bar"_s)->click();
        narrow.findChild<QAbstractButton*>(u"feed-quick-photo"_s)->click();
        QCOMPARE(composed, QStringList{u"idea"_s});
        QCOMPARE(photos, 1);
    }

    void scopeTabsCallAlsoWhenSelected()
    {
        QList<bool> calls;
        // The tabs start on Everyone, so the click on feed-everyone hits the tab already selected
        // and must still report false.
        velk::ui::FeedScopeTabs tabs(false, [&calls](bool following) { calls.append(following); }, [] {}, false);
        tabs.findChild<QAbstractButton*>(u"feed-everyone"_s)->click();
        tabs.findChild<QAbstractButton*>(u"feed-following"_s)->click();
        QCOMPARE(calls, (QList<bool>{false, true}));
        auto* search = tabs.findChild<QAbstractButton*>(u"feed-search"_s);
        QCOMPARE(search->toolTip(), u"Find traders"_s);
        // The wide form has a search field of fixed size under the same object name. It is
        // measured without being shown, so the size has to be set during construction.
        velk::ui::FeedScopeTabs wide(true, {}, [] {}, true);
        QCOMPARE(wide.findChild<QWidget*>(u"feed-search"_s)->size(), QSize(196, 32));
    }
};

// The test class with Q_OBJECT lives in a .cpp file, so the generated .moc must be included after
// it for its meta-object code to be compiled.
VELK_TEST_MAIN(TestFeedRail)

#include "test_feed_rail.moc"
