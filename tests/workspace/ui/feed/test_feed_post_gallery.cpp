/*
 * Lays out seven sample cards in a three-column window, once per theme, grabs the window as an
 * image and reads single pixels to check that a cover or a topic stripe lies where the card
 * stands. galleryPost decodes a sample, and galleryInputs wraps it with the store, switches and
 * handlers a card takes. A sample's position in galleryPosts also picks its grid cell and serves
 * as its number in the picture test, so reordering the samples affects both. The fixture starts
 * once and is reset with a fixed clock before each run, so the time since a sample's createdAt
 * stays constant.
 */
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/feed/feed_post_record.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/feed/quenzar_feed_picture.h"
#include "workspace/ui/feed/quenzar_feed_posts.h"
#include "workspace/ui/theme/theme.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QtTest>

using velk::Json;

namespace {

// One post of every kind a card shows.
const QList<QByteArray> galleryPosts{
    R"({"id":"trade","author":"Dee Marsh","topic":"journal","symbol":"EURUSD","createdAt":1767222000000,
        "body":"Closed the short at the target.","likeCount":12,"liked":true,"commentCount":3,"repostCount":2,
        "trade":{"state":"closed","side":"sell","symbol":"EURUSD","open":1.10,"close":1.09,"result":"win",
        "net":120.5,"currency":"USD","heldSeconds":5400,"r":2.1}})",
    R"({"id":"pnl","author":"Eli Park","topic":"journal","createdAt":1767200000000,"body":"My December.",
        "repostCount":0,"pnl":{"period":"month","fromDay":"2025-12-01","throughDay":"2025-12-31","trades":22,
        "wins":14,"losses":8,"winRate":63.6,"profitFactor":1.8,"net":845.2,"currency":"USD","account":"real"}})",
    R"({"id":"idea","author":"Cy Okafor","topic":"idea","symbol":"XAUUSD","createdAt":1767224000000,
        "title":"Gold into the weekly level","body":"Watching the retest before the close.",
        "direction":"long","entry":2345.5,"stop":2330,"target":2380,"timeframe":"H4",
        "bullCount":7,"bearCount":2,"myVote":"bull","repostCount":1,"reposted":true})",
    R"({"id":"quote","author":"Fay Lund","topic":"question","createdAt":1767210000000,"mine":true,
        "body":"Is this still valid after the news?","repostCount":0,
        "quote":{"postId":"idea","author":"Cy Okafor","topic":"idea","symbol":"XAUUSD","title":"Gold retest",
        "text":"Watching the retest before the close.","direction":"long","entry":2345.5,"target":2380}})",
    R"({"id":"repost","author":"Gus Lee","topic":"question","createdAt":1767100000000,"repostedBy":{"name":"Hal Ito"},
        "body":"Which broker fills best at the open?","commentCount":9,"repostCount":5})",
    R"({"id":"cover","author":"Quenzar","authorBadge":"owner","pinned":true,"topic":"idea","createdAt":1767000000000,
        "title":"Welcome to the feed","body":"Share ideas, journals and verified trades with other members.",
        "likeCount":48,"repostCount":6})",
    R"({"id":"long","author":"Ana Costa","topic":"journal","createdAt":1767220000000,"repostCount":0,
        "mentions":[{"id":"bo","name":"Bo Lindqvist"}]})",
};

// The index is not checked, so it must lie within galleryPosts. The sample with id "long" is
// stored without a body and gets one here.
Json galleryPost(int index)
{
    Json post = velk::models::decodeJson(galleryPosts[index]);
    if (velk::workspace::feedPostId(post) == u"long") {
        // The name after the @ matches the entry in the sample's mentions list, so the two must
        // change together. The repeated sentence is 57 characters long, so nine copies add 513
        // characters after the link.
        const QString body = QStringLiteral("Thanks @Bo Lindqvist for the read on https://velk.quenzar.app/feed/p/"
                                            "3f2b8c1e-9d4a-4b6e-a1c2-7e5f9a0b3c4d. ")
                             + QStringLiteral("The session opened quiet, then the range broke and held. ").repeated(9);
        post["body"] = body.toStdString();
    }
    return post;
}

// Takes the post by value and moves it into the inputs, so later reads must go through
// inputs.post.
velk::ui::FeedPostCardInputs galleryInputs(velk::workspace::VelkStore* store, Json post)
{
    velk::ui::FeedPostCardInputs inputs;
    inputs.post = std::move(post);
    inputs.store = store;
    inputs.votes = inputs.trades = inputs.badges = inputs.pnl = inputs.decorations = true;
    // These handlers do nothing but are set, so a card that looks for a handler finds one.
    inputs.onLike = inputs.onReply = inputs.onRepost = inputs.onOptions = inputs.onAuthor = inputs.onReposter = [] {};
    inputs.onShare = inputs.onSymbol = inputs.onVote = inputs.onOpenPost = inputs.onTrader = [](const QString&) {};
    // One's own post gets no follow handler. Among the samples that is "quote"; the other six
    // carry no mine flag and get one.
    if (!velk::workspace::feedFlag(inputs.post, "mine"))
        inputs.onFollow = [] {};
    return inputs;
}

} // namespace

// Cards of every kind in a window of each theme: each paints at its own
// place, with its stripe or cover where the layout puts it.
class TestFeedPostGallery : public QObject {
    Q_OBJECT

private:
    velk::testing::StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    void init()
    {
        // The clock is set after the reset, so the reset cannot undo it. Against this time the
        // "trade" sample is 3,600,000 ms old, exactly one hour.
        f.reset();
        f.clock->setNowMillis(1'767'225'600'000);
    }

    void cardsPaintInPlace_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void cardsPaintInPlace()
    {
        QFETCH(bool, dark);
        QWidget window;
        window.setObjectName(QStringLiteral("feed-post-gallery"));
        // The same theme object styles the window and later gives the expected stripe colour, so
        // the two cannot drift apart between runs.
        const velk::ui::VelkTheme& theme = velk::ui::velkTheme(dark, true);
        velk::ui::applyVelkTheme(&window, theme);
        window.setAutoFillBackground(true);
        auto* grid = new QGridLayout(&window);
        grid->setContentsMargins(16, 16, 16, 16);
        grid->setSpacing(14);
        // Holds plain pointers: the window's layout makes the cards children of the window, which
        // deletes them when the test returns.
        QList<velk::ui::FeedPostCard*> cards;
        // Three columns 440 wide, the long text last in the first.
        const QList<QPair<int, int>> places{{0, 1}, {1, 1}, {0, 0}, {1, 2}, {1, 0}, {0, 2}, {2, 0}};
        // Sample i goes to places[i], so places needs an entry for each sample. For example, i = 2
        // ("idea") lands in row 0, column 0, and i = 6 ("long") in row 2, column 0.
        for (int i = 0; i < galleryPosts.size(); ++i) {
            auto* card = new velk::ui::FeedPostCard(galleryInputs(f.store.get(), galleryPost(i)));
            // Top alignment leaves a card at its own height instead of stretching it to the
            // tallest card in its row.
            grid->addWidget(card, places[i].first, places[i].second, Qt::AlignTop);
            cards << card;
        }
        // Three columns of 440, two gaps of 14 and two margins of 16 make 1380, which fits the
        // window width of 1400.
        for (int column = 0; column < 3; ++column)
            grid->setColumnMinimumWidth(column, 440);
        // Row 3 holds no card. As the one row with a stretch, it takes the spare height and keeps
        // the cards packed at the top.
        grid->setRowStretch(3, 1);
        window.resize(1400, 1500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        // Set this variable to keep the window on screen for that many milliseconds. A value that
        // is not a number reads as 0.
        if (qEnvironmentVariableIsSet("VELK_GALLERY_HOLD_MS"))
            QTest::qWait(qEnvironmentVariableIntValue("VELK_GALLERY_HOLD_MS"));
        // The points sampled below are widget coordinates used directly as image pixels, so they
        // match at a device pixel ratio of 1.
        const QImage shot = window.grab().toImage();
        velk::testing::saveScreenshot(shot, dark ? QStringLiteral("feed-posts-dark") : QStringLiteral("feed-posts-light"));
        for (velk::ui::FeedPostCard* card : cards) {
            const QString id = velk::workspace::feedPostId(card->inputs().post);
            const QPoint origin = card->mapTo(&window, QPoint(0, 0));
            QVERIFY2(card->height() > 100, qPrintable(id));
            if (card->coverLayout()) {
                // The cover's deep blue fills its top left.
                const QColor cover = shot.pixelColor(origin + QPoint(24, 30));
                // Blue must exceed red by more than 20 and lightness must stay below 120 of 255. A
                // colour of 20, 40, 90 passes: 90 is above 40, and its lightness is 55.
                QVERIFY2(cover.blue() > cover.red() + 20 && cover.lightness() < 120, qPrintable(id));
                continue;
            }
            // The topic stripe at the left edge, near the top.
            const QRgb topic = velk::ui::velkTone(theme, QColor::fromRgba(velk::workspace::feedTopicStyle(
                                                             velk::workspace::feedString(card->inputs().post, "topic"))
                                                             .argb))
                                   .rgba();
            // Samples 2 pixels in from the card's left edge and 12 down. The expected colour is
            // the topic's own colour passed through velkTone for this theme, and 70 is the
            // tolerance handed to nearColour.
            QVERIFY2(velk::testing::nearColour(shot.pixel(origin + QPoint(2, 12)), topic, 70), qPrintable(id));
        }
    }

    void thePictureOfAPost()
    {
        Json post = galleryPost(2);
        // Marks the "idea" sample as one's own, the kind of post for which the share menu offers a
        // picture.
        post["mine"] = true;
        const std::optional<QByteArray> bytes =
            velk::ui::feedPictureBytes(f.store.get(), post, Json{{"votes", true}, {"badges", true}});
        // Ends the test on an empty result, before the optional is dereferenced.
        QVERIFY(bytes);
        const QImage picture = QImage::fromData(*bytes, "PNG");
        // Bytes that do not decode give a null image of width 0, so this check catches them too.
        QCOMPARE(picture.width(), 1260);
        velk::testing::saveScreenshot(picture, QStringLiteral("feed-post-picture"));
    }
};

VELK_TEST_MAIN(TestFeedPostGallery)

#include "test_feed_post_gallery.moc"
