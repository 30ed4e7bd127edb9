/*
 * Runs the story tray on an offscreen host against scripted feed replies and checks its tiles by
 * object name, accessible name, edge colour, clicks and rendered pixels. Each test begins with a
 * signed-in store, an unread book and a light-themed host. A test scripts stories through load(),
 * which waits for the book to read them, and builds the strip with tray(); the two may come in
 * either order, because a strip built earlier is expected to follow the book. Live trades do not
 * come from the book but are handed straight to the tray.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/feed_stories/feed_story_book.h"
#include "workspace/ui/quenzar_feed_stories/story_art.h"
#include "workspace/ui/quenzar_feed_stories/story_tray.h"
#include "workspace/ui/theme/theme.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QtTest>

using namespace velk;
using namespace velk::ui;
using velk::testing::ScriptedReply;
using velk::testing::awaitTask;

namespace {

// Pairs a minimal post, just an id and an author, with its decoded trade. The trade text must be
// one that FeedTrade::of accepts, since the result is dereferenced straight away.
FeedLivePair livePair(const char* id, const char* author, const char* trade)
{
    Json post = Json::object();
    post["id"] = id;
    post["author"] = author;
    return {post, *workspace::FeedTrade::of(models::decodeJson(QByteArray(trade)))};
}

// The tile must be a FeedStoryCard, as the cast does not check it. HexArgb puts alpha first, so an
// opaque blue reads "#ff4d8dff" and a half-transparent edge differs from a solid one.
QString edgeOf(QWidget* tile)
{
    return static_cast<FeedStoryCard*>(tile)->edge().name(QColor::HexArgb);
}

} // namespace

class FeedStoryTrayTest : public QObject {
    Q_OBJECT

    testing::StoreFixture f;
    std::unique_ptr<workspace::FeedStoryBook> book;
    std::unique_ptr<QWidget> host;

    void load(const char* stories)
    {
        // Dropping earlier replies lets a second load in the same test be answered with its own
        // stories.
        f.fake.clearReplies();
        f.fake.on("GET", "/api/quenzar-feed",
                  ScriptedReply::json(200, QByteArray(R"({"stories":)") + stories + "}"));
        // The book has taken in the reply when this returns, so callers can check tiles on their
        // next line.
        awaitTask(book->load());
    }
    FeedStoryTray* tray(std::function<void()> onAdd = {}, QList<FeedLivePair> live = {},
                        std::function<void(workspace::FeedStoryGroupRef)> onWatch = {},
                        std::function<void(const Json&)> onThread = {})
    {
        // The host is the parent and owns the tray, so the returned pointer holds until cleanup()
        // resets the host.
        auto* made = new FeedStoryTray(*f.store, *book, FeedStoryMe{QStringLiteral("Ana")}, std::move(onAdd),
                                       std::move(onWatch), std::move(live), std::move(onThread), true, host.get());
        made->resize(1000, made->height());
        made->show();
        return made;
    }
    static QStringList keys(const FeedStoryTray* tray)
    {
        QStringList keys;
        for (QWidget* tile : tray->tiles()) {
            keys << tile->objectName();
        }
        return keys;
    }

private Q_SLOTS:
    // Qt Test calls this once, and init() and cleanup() around each test function, or around each
    // data row where there is a _data slot.
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        f.reset();
        f.signIn();
        book = std::make_unique<workspace::FeedStoryBook>(*f.store);
        host = std::make_unique<QWidget>();
        applyVelkTheme(host.get(), velkTheme(false));
    }
    void cleanup()
    {
        // The host goes first because it owns the trays, which were built on the book.
        host.reset();
        book.reset();
    }

    void tilesFollowTheBook()
    {
        // Built before anything is loaded, so the lone add tile is the unread state and the later
        // checks show the same strip updating itself.
        FeedStoryTray* strip = tray();
        QCOMPARE(keys(strip), QStringList{QStringLiteral("feed-story-add")});
        QCOMPARE(strip->height(), 188);
        QCOMPARE(strip->scroller()->objectName(), QStringLiteral("feed-stories"));

        // The groups cover the cases: Kai is half watched, Mo fully watched, Lu has a single
        // story, and the member's own group comes last in the reply.
        load(R"([{"authorId":"kai","author":"Kai","items":[{"id":"a","kind":"text","seen":true},{"id":"b","kind":"text"}]},
                 {"authorId":"mo","author":"Mo","items":[{"id":"c","kind":"text","seen":true},{"id":"d","kind":"text","seen":true},
                                                         {"id":"e","kind":"text","seen":true}]},
                 {"authorId":"lu","author":"Lu","items":[{"id":"f","kind":"text"}]},
                 {"authorId":"me","author":"Ana","mine":true,"items":[{"id":"m","kind":"text"}]}])");
        // The own tile moves to the front and takes the place of the add tile; the others keep the
        // order of the reply.
        QCOMPARE(keys(strip), (QStringList{QStringLiteral("feed-story-mine"), QStringLiteral("feed-story-kai"),
                                           QStringLiteral("feed-story-mo"), QStringLiteral("feed-story-lu")}));
        const QList<QWidget*> tiles = strip->tiles();
        QCOMPARE(tiles.at(1)->accessibleName(), QStringLiteral("Kai, 2 stories"));
        // One unseen story out of two is enough for the blue edge. Mo, with all three seen, gets
        // the grey one and ", watched" in the name.
        QCOMPARE(edgeOf(tiles.at(1)), QStringLiteral("#ff4d8dff"));
        QCOMPARE(tiles.at(2)->accessibleName(), QStringLiteral("Mo, 3 stories, watched"));
        QCOMPARE(edgeOf(tiles.at(2)), QStringLiteral("#ffe0e3eb"));
        QCOMPARE(tiles.at(3)->accessibleName(), QStringLiteral("Lu, a story"));
        QCOMPARE(tiles.at(0)->accessibleName(), QStringLiteral("Your story"));
        QCOMPARE(tiles.at(1)->size(), QSize(118, 188));
        // The own tile keeps its own add button.
        QVERIFY(tiles.at(0)->findChild<QAbstractButton*>(QStringLiteral("feed-story-add")));

        // Only the member's own stories: the hint follows the own tile.
        load(R"([{"authorId":"me","author":"Ana","mine":true,"items":[{"id":"m","kind":"text"}]}])");
        // Kai, Mo and Lu are missing from this reply, so their tiles must go as well.
        QCOMPARE(keys(strip), (QStringList{QStringLiteral("feed-story-mine"), QStringLiteral("feed-story-hint")}));
        QCOMPARE(strip->tiles().at(1)->width(), 250);
    }

    void noHintBeforeTheFirstRead()
    {
        // An unread book and a book with no stories look alike from their groups. The hint has to
        // wait for an answer, and an empty list counts as one.
        FeedStoryTray* strip = tray();
        QVERIFY(!strip->findChild<QWidget*>(QStringLiteral("feed-story-hint")));
        load("[]");
        QVERIFY(strip->findChild<QWidget*>(QStringLiteral("feed-story-hint")));
    }

    void tapsReachTheirCallbacks()
    {
        load(R"([{"authorId":"kai","author":"Kai","items":[{"id":"a","kind":"text"}]},
                 {"authorId":"me","author":"Ana","mine":true,"items":[{"id":"m","kind":"text"}]}])");
        int added = 0;
        QStringList watched;
        QStringList threads;
        FeedStoryTray* strip = tray([&added] { ++added; }, {livePair("q1", "Mo", R"({"state":"open","side":"buy","symbol":"XAUUSD","open":2000})")},
                                    [&watched](workspace::FeedStoryGroupRef group) { watched << group->author; },
                                    [&threads](const Json& post) { threads << workspace::feedText(post, "id"); });
        // The point lies inside a 118 by 188 tile. On the own tile it must miss the add button:
        // added ends at 1, which the separate click below accounts for.
        for (QWidget* tile : strip->tiles()) {
            QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(60, 120));
        }
        QTest::mouseClick(strip->findChild<QAbstractButton*>(QStringLiteral("feed-story-add")), Qt::LeftButton);
        QCOMPARE(watched, (QStringList{QStringLiteral("Ana"), QStringLiteral("Kai")}));
        QCOMPARE(threads, QStringList{QStringLiteral("q1")});
        QCOMPARE(added, 1);

        // Without an add action both add controls do nothing.
        book = std::make_unique<workspace::FeedStoryBook>(*f.store);
        // The two controls share an object name: first it is the add tile of an empty book, then,
        // after the load, the button inside the own tile.
        FeedStoryTray* bare = tray();
        QTest::mouseClick(bare->findChild<QAbstractButton*>(QStringLiteral("feed-story-add")), Qt::LeftButton);
        load(R"([{"authorId":"me","author":"Ana","mine":true,"items":[{"id":"m","kind":"text"}]}])");
        QTest::mouseClick(bare->findChild<QAbstractButton*>(QStringLiteral("feed-story-add")), Qt::LeftButton);
        QCOMPARE(added, 1);
    }

    void liveTilesShowTheTrade()
    {
        QList<FeedLivePair> live = {
            livePair("q1", "Mo", R"({"state":"open","side":"sell","symbol":"EURUSD.r","open":1.1,"move":-0.42})"),
            livePair("q2", "Kai", R"({"state":"open","side":"buy","symbol":"XAUUSD","open":2000})"),
        };
        // Adds q3 to q9, which makes nine pairs in all, one more than the strip is expected to
        // show.
        for (int i = 3; i <= 9; ++i) {
            live << livePair(QByteArray("q").append(QByteArray::number(i)).constData(), "Lu",
                             R"({"state":"open","side":"buy","symbol":"XAUUSD","open":2000,"price":2010})");
        }
        FeedStoryTray* strip = tray({}, live);
        const QList<QWidget*> tiles = strip->tiles();
        // The add tile plus eight live tiles; the ninth pair gets no tile.
        QCOMPARE(tiles.size(), 1 + 8);
        QCOMPARE(tiles.at(1)->objectName(), QStringLiteral("feed-live-q1"));
        // The symbol came in as "EURUSD.r" and is named without its suffix.
        QCOMPARE(tiles.at(1)->accessibleName(), QStringLiteral("Mo, live sell EURUSD"));
        const QColor down = velkTone(false, accent::red);
        const QColor up = velkTone(false, accent::green);
        QCOMPARE(tiles.at(1)->property("tone").value<QColor>(), down);
        // A live tile's edge is its tone at half opacity, so the alpha part of the name matters
        // here.
        QCOMPARE(edgeOf(tiles.at(1)), withAlpha(down, 0.5).name(QColor::HexArgb));
        QCOMPARE(tiles.at(1)->accessibleName(), FeedStoryTray::liveLabel(live.at(0).first, live.at(0).second));
        const auto texts = [](QWidget* tile) {
            QStringList shown;
            for (const StoryText* text : tile->findChildren<StoryText*>()) {
                shown << text->text();
            }
            return shown;
        };
        QVERIFY(texts(tiles.at(1)).contains(QStringLiteral("-0.42%")));
        // A trade without a move is drawn as rising, with no move text.
        QCOMPARE(tiles.at(2)->property("tone").value<QColor>(), up);
        // Comparing the whole list, and not just looking for the symbol, is what proves that no
        // move text is there.
        QCOMPARE(texts(tiles.at(2)), (QStringList{QStringLiteral("Kai"), QStringLiteral("XAUUSD"), QStringLiteral("BUY")}));
        // This trade carries no move of its own, so it is worked out from the prices: (2010 -
        // 2000) / 2000 = 0.005, shown as "+0.50%".
        QVERIFY(texts(tiles.at(3)).contains(QStringLiteral("+0.50%")));
    }

    // A wide strip as the feed shows it: the own tile, two live trades, an
    // unseen and a seen member.
    void aWideTrayInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void aWideTrayInBothThemes()
    {
        QFETCH(bool, dark);
        applyVelkTheme(host.get(), velkTheme(dark, true));
        load(R"([{"authorId":"kai","author":"Kai Moreno","items":[{"id":"a","kind":"text","text":"Gold holds 2,650 or we see 2,620","style":"gold","mood":"bull","symbol":"XAUUSD"},{"id":"b","kind":"text","style":"mint"}]},
                 {"authorId":"mo","author":"Mo","items":[{"id":"c","kind":"text","text":"Cable looks heavy into the close","style":"ember","mood":"bear","seen":true}]}])");
        FeedStoryTray* strip = tray([] {}, {livePair("q1", "Mo", R"({"state":"open","side":"sell","symbol":"EURUSD.r","open":1.1,"move":-0.42})"),
                                            livePair("q2", "Kai", R"({"state":"open","side":"buy","symbol":"XAUUSD","open":2000,"move":1.27})")});
        host->resize(720, 220);
        // A margin of 16 on each side: 16 + 688 + 16 = 720 wide and 16 + 188 + 16 = 220 high, the
        // size of the host.
        strip->setGeometry(16, 16, 688, 188);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        // The reply holds no own story, so the five are the add tile, two live trades, Kai and Mo.
        QCOMPARE(strip->tiles().size(), 5);
        const QImage shot = host->grab().toImage();
        testing::saveScreenshot(shot, dark ? QStringLiteral("story-tray-dark") : QStringLiteral("story-tray-light"));
        // The unseen member's tile is edged in blue at its real place.
        const QWidget* kai = strip->findChild<QWidget*>(QStringLiteral("feed-story-kai"));
        // The middle of the tile's top row, clear of rounded corners, in host coordinates because
        // the picture is of the host.
        const QPoint edge = kai->mapTo(host.get(), QPoint(kai->width() / 2, 0));
        const QRgb pixel = shot.pixel(edge);
        // The margin tells blue from grey: #4d8dff has blue 255 over red 77, a gap of 178, while
        // the light theme's watched edge #e0e3eb has 235 over 224, a gap of 11.
        QVERIFY2(qBlue(pixel) > qRed(pixel) + 60, qPrintable(QColor(pixel).name()));
    }
};

VELK_TEST_MAIN(FeedStoryTrayTest)

#include "test_feed_story_tray.moc"
