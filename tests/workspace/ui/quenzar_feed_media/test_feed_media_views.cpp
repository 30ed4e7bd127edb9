/*
 * Checks the widgets that show photos and videos in a feed post, against a scripted server. Layout
 * helpers are compared as plain numbers. The widget tests build views on the fixture's store,
 * teach that store's media book a pass where one is needed, and wait until pictures have been
 * fetched. The server answers by key in fixed colours, so one pixel of a grab tells which reply a
 * view shows. Store and scripted replies are reset before each test, so a test that needs pictures
 * must script its replies and learn its pass itself.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/quenzar_feed_media/feed_media_views.h"
#include "workspace/ui/theme/theme.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QImageWriter>
#include <QtTest>

using namespace velk;
using namespace velk::ui;
using velk::testing::ScriptedReply;
using velk::workspace::FeedMedia;

namespace {

// The defaults describe the barest item, with no size, duration or thumbnail, so a test spells out
// just the fields it depends on. The thumb flag decides whether a video has any picture to fetch.
FeedMedia feedItem(const char* kind, const char* key, qint64 width = 0, qint64 height = 0,
                   std::optional<qint64> durationMs = std::nullopt, bool thumb = false)
{
    FeedMedia media;
    media.kind = QString::fromLatin1(kind);
    media.key = QString::fromLatin1(key);
    media.width = width;
    media.height = height;
    media.durationMs = durationMs;
    media.thumb = thumb;
    return media;
}

// PNG is lossless, so the colour filled in here comes back exactly and the tests can compare
// pixels for equality. The buffer writes straight into the byte array, which can then be returned
// as it is.
QByteArray pngOf(QColor colour)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "PNG").write(image);
    return bytes;
}

// passAnswer("p") decodes {"media":{"pass":"p"}}. The text is pasted in without escaping, so a
// pass must hold no quote or backslash.
Json passAnswer(const char* pass)
{
    return models::decodeJson(QByteArray(QByteArray(R"({"media":{"pass":")") + pass + R"("}})"));
}

} // namespace

class FeedMediaViewsTest : public QObject {
    Q_OBJECT

    testing::StoreFixture f;

    workspace::FeedMediaBook& book() { return workspace::FeedMediaBook::of(*f.store); }

    // Media served by key, in a colour of the key's choosing; the thumbnail
    // flag answers in grey.
    void serveMedia(int headDelayMs = 0)
    {
        f.fake.onRequest([headDelayMs](const testing::RecordedRequest& request) -> std::optional<ScriptedReply> {
            // This handler gives no answer for other paths.
            if (request.path != u"/api/quenzar-feed/media")
                return std::nullopt;
            const QString key = request.queryValue(QStringLiteral("k"));
            QColor colour = key.startsWith(u'v') ? QColor(Qt::darkBlue) : QColor(Qt::darkRed);
            // Tested after the key so that it wins: v1 with thumb=1 comes back grey, not dark
            // blue.
            if (request.queryValue(QStringLiteral("thumb")) == u"1")
                colour = Qt::gray;
            ScriptedReply reply = ScriptedReply::text(200, pngOf(colour), "image/png");
            reply.headDelayMs = headDelayMs;
            return reply;
        });
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        f.reset();
        f.signIn();
        // Keeps a handler of the previous test, such as a delayed one, from answering in the next.
        f.fake.clearReplies();
    }

    void gridShapes_data()
    {
        QTest::addColumn<QList<FeedMedia>>("media");
        QTest::addColumn<double>("ratio");
        // A lone item keeps its own width over height within limits: 1200 / 1000 is 1.2, while
        // 1000 / 3000 would be 0.33 and is raised to 0.8, and 4000 / 1000 would be 4 and is cut to
        // 1.91.
        QTest::newRow("landscape photo") << QList<FeedMedia>{feedItem("image", "a", 1200, 1000)} << 1.2;
        QTest::newRow("tall photo") << QList<FeedMedia>{feedItem("image", "a", 1000, 3000)} << 0.8;
        QTest::newRow("panorama") << QList<FeedMedia>{feedItem("image", "a", 4000, 1000)} << 1.91;
        // A width of 0 gives no usable ratio, so the grid falls back to a square.
        QTest::newRow("no width") << QList<FeedMedia>{feedItem("image", "a", 0, 1000)} << 1.0;
        // These items carry no sizes, so with several items the ratio follows from their number:
        // 1.5 for two, 1.25 for five.
        QTest::newRow("two") << QList<FeedMedia>{feedItem("image", "a"), feedItem("image", "b")} << 1.5;
        QTest::newRow("five show four")
            << QList<FeedMedia>{feedItem("image", "a"), feedItem("image", "b"), feedItem("image", "c"),
                                feedItem("image", "d"), feedItem("image", "e")}
            << 1.25;
    }
    void gridShapes()
    {
        QFETCH(QList<FeedMedia>, media);
        QFETCH(double, ratio);
        QCOMPARE(feedGridRatio(media), ratio);
        FeedMediaGrid grid(*f.store, media, {});
        // The fifth item gets no tile of its own, so five items still make four buttons.
        QCOMPARE(grid.findChildren<QAbstractButton*>().size(), std::min<qsizetype>(media.size(), 4));
    }

    void fitsCoverOrContain()
    {
        const QRectF box(0, 0, 200, 100);
        // Cover scales by the larger factor, 200 / 100 = 2, giving 200 by 200; the 100 of extra
        // height is split, so the picture starts at -50. Contain takes the smaller factor, 1, and
        // centres 100 in 200, leaving 50 on each side.
        QCOMPARE(feedFitted(QSizeF(100, 100), box, FeedFit::cover), QRectF(0, -50, 200, 200));
        QCOMPARE(feedFitted(QSizeF(100, 100), box, FeedFit::contain), QRectF(50, 0, 100, 100));
    }

    void threeTilesPutTheFirstOnTheLeftAtTwiceTheColumn()
    {
        // With a gap of 3, the width of 303 leaves 300 for three columns of 100. The first tile
        // takes two of them, the others start at 203. Their height is (200 - 3) / 2 = 98.5, so the
        // lower one starts at 98.5 + 3 = 101.5.
        const QList<QRectF> tiles = feedGridTiles(3, QSizeF(303, 200));
        QCOMPARE(tiles.size(), 3);
        QCOMPARE(tiles[0], QRectF(0, 0, 200, 200));
        QCOMPARE(tiles[1], QRectF(203, 0, 100, 98.5));
        QCOMPARE(tiles[2], QRectF(203, 101.5, 100, 98.5));
    }

    void tilesAreNamedButtonsThatOpenTheirItem()
    {
        QList<int> opened;
        FeedMediaGrid grid(*f.store,
                           {feedItem("image", "p1"), feedItem("image", "p2"), feedItem("video", "v3", 0, 0, 75'000),
                            feedItem("video", "v4")},
                           [&](int index) { opened << index; });
        grid.resize(400, grid.heightForWidth(400));
        grid.show();
        auto* second = grid.findChild<QAbstractButton*>(QStringLiteral("feed-media-p2"));
        QVERIFY(second);
        // The count runs over the whole grid, videos included: p2 is second of four items.
        QCOMPARE(second->accessibleName(), QStringLiteral("Photo 2 of 4"));
        auto* video = grid.findChild<QAbstractButton*>(QStringLiteral("feed-media-v3"));
        QCOMPARE(video->accessibleName(), QStringLiteral("Video"));
        QVERIFY(video->findChild<FeedPlayMark*>());
        QWidget* badge = video->findChild<QWidget*>(QStringLiteral("feed-media-length"));
        QVERIFY(badge);
        // QRect::right() is the last pixel inside the rectangle, hence the extra 1 beside the
        // margin of 8.
        QCOMPARE(badge->geometry().right(), video->width() - 8 - 1);
        QVERIFY(!grid.findChild<QAbstractButton*>(QStringLiteral("feed-media-v4"))
                     ->findChild<QWidget*>(QStringLiteral("feed-media-length")));
        // Clicking the third tile before the second shows that the callback gets the item's own
        // index, not a running count.
        QTest::mouseClick(video, Qt::LeftButton, {}, video->rect().center());
        QTest::mouseClick(second, Qt::LeftButton, {}, second->rect().center());
        QCOMPARE(opened, (QList<int>{2, 1}));
    }

    void withoutAPassThePlaceholderShowsAndAPassIsAskedFor()
    {
        // The failing answer makes sure no pass is ever learned, so the view has to stay on its
        // placeholder.
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(500, "{}"));
        FeedMediaImage image(*f.store, feedItem("image", "p1"), false, FeedFit::cover);
        image.resize(60, 40);
        image.show();
        QVERIFY(f.fake.waitForRequests(1));
        QCOMPARE(f.fake.requestsTo("/api/quenzar-feed").value(0).queryValue(QStringLiteral("mediaPass")),
                 QStringLiteral("1"));
        QCOMPARE(image.grab().toImage().pixelColor(30, 20), feedMediaPlaceholder(false));
        QVERIFY(!image.showsPicture());
    }

    void thumbnailsServeVideosAndAskingPhotos()
    {
        serveMedia();
        book().learn(passAnswer("p"));
        // A video shows its still only when the item says it has one. A photo uses its thumbnail
        // here because the third argument asks for it. The bare video has nothing to load.
        FeedMediaImage still(*f.store, feedItem("video", "v1", 0, 0, std::nullopt, true), false, FeedFit::cover);
        FeedMediaImage bare(*f.store, feedItem("video", "v2"), false, FeedFit::cover);
        FeedMediaImage photo(*f.store, feedItem("image", "p1", 0, 0, std::nullopt, true), true, FeedFit::cover);
        for (FeedMediaImage* view : {&still, &bare, &photo}) {
            view->resize(40, 30);
            view->show();
        }
        QVERIFY(QTest::qWaitFor([&] { return still.showsPicture() && photo.showsPicture(); }));
        QCOMPARE(still.identity(), QStringLiteral("v1.t"));
        QCOMPARE(photo.identity(), QStringLiteral("p1.t"));
        QCOMPARE(still.grab().toImage().pixelColor(20, 15), QColor(Qt::gray));
        QVERIFY(!bare.showsPicture());
        // Two requests for three views: the bare video asked for nothing.
        QCOMPARE(f.fake.requestsTo("/api/quenzar-feed/media").size(), 2);
    }

    void aRenewedPassKeepsThePicture()
    {
        serveMedia();
        book().learn(passAnswer("first"));
        FeedMediaImage image(*f.store, feedItem("image", "p1"), false, FeedFit::contain);
        image.resize(40, 30);
        image.show();
        QVERIFY(QTest::qWaitFor([&] { return image.showsPicture(); }));
        // Both replies for p1 are dark red, so colour alone could not tell an old picture from a
        // new one. With the 2,000 ms delay, a fetch caused by the second pass would still be
        // waiting after 50 ms, and only a kept picture can be showing.
        serveMedia(2'000);
        book().learn(passAnswer("second"));
        QTest::qWait(50);
        QVERIFY(image.showsPicture());
        QCOMPARE(image.grab().toImage().pixelColor(20, 15), QColor(Qt::darkRed));
    }

    void darkPlaceholder()
    {
        QWidget root;
        applyVelkTheme(&root, velkTheme(true, true));
        // The theme is set on the root alone, so the dark placeholder proves that the view takes
        // it from its parent.
        auto* image = new FeedMediaImage(*f.store, feedItem("video", "v9"), false, FeedFit::cover, &root);
        image->resize(20, 20);
        QCOMPARE(image->grab().toImage().pixelColor(10, 10), feedMediaPlaceholder(true));
    }

    // A grid of three to look at (VELK_SCREENSHOT_DIR), light and dark.
    void threeItemGridPicture()
    {
        serveMedia();
        book().learn(passAnswer("p"));
        for (bool dark : {false, true}) {
            QWidget root;
            applyVelkTheme(&root, velkTheme(dark, true));
            root.resize(420, 300);
            auto* grid = new FeedMediaGrid(*f.store,
                                           {feedItem("image", "p1", 1200, 800, std::nullopt, true),
                                            feedItem("video", "v2", 0, 0, 75'000, true), feedItem("image", "p3")},
                                           {}, &root);
            // The height is asked for the same 400 that is set as width, which leaves 10 on each
            // side of the 420 wide root.
            grid->setGeometry(10, 10, 400, grid->heightForWidth(400));
            root.show();
            QVERIFY(QTest::qWaitFor([&] {
                const auto images = grid->findChildren<FeedMediaImage*>();
                return std::all_of(images.begin(), images.end(), [](FeedMediaImage* i) { return i->showsPicture(); });
            }));
            testing::saveScreenshot(root.grab().toImage(), dark ? QStringLiteral("feed-grid-dark") : QStringLiteral("feed-grid-light"));
        }
    }
};

VELK_TEST_MAIN(FeedMediaViewsTest)
#include "test_feed_media_views.moc"
