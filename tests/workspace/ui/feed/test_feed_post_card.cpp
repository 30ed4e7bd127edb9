/*
 * Builds post cards from an inputs struct, lays them out in a shown window and checks them by
 * object name, widget type, geometry or pixels. Small helpers turn a card into something
 * comparable: a map of where its parts lie, those places at the first paint, or an image of the
 * words alone. A test usually fills the inputs, opens a CardWindow and looks for parts; where it
 * needs a second variant it often closes the first window by leaving a scope, changes one input
 * and opens another. Only the media test needs a store, and it starts its own fixture.
 */
#include "tests/support/image_checks.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/feed/cards/quenzar_feed_ideas.h"
#include "workspace/ui/feed/cards/quenzar_feed_pnl.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/feed/cards/quenzar_feed_widgets.h"
#include "workspace/ui/feed/quenzar_feed_picture.h"
#include "workspace/ui/feed/quenzar_feed_posts.h"
#include "workspace/ui/feed/quenzar_feed_share.h"
#include "workspace/ui/theme/theme.h"

#include <QToolButton>
#include <QtTest>

using velk::Json;
using namespace Qt::StringLiterals;
using velk::ui::FeedPostCard;
using velk::ui::FeedPostCardInputs;

namespace {

Json cardPost(const char* json)
{
    return velk::models::decodeJson(QByteArray(json));
}

// A card laid out in a shown window of a desktop width.
struct CardWindow {
    QWidget window;
    // Adding it to the window's layout makes the window its parent, so it is deleted with this
    // struct and must not be deleted by a test.
    FeedPostCard* card;

    explicit CardWindow(FeedPostCardInputs inputs, bool dark = false)
    {
        // Set before the card exists, so that the card is made in this theme from the start and
        // not made again on a switch.
        velk::ui::applyVelkTheme(&window, velk::ui::velkTheme(dark, true));
        auto* layout = new QVBoxLayout(&window);
        card = new FeedPostCard(std::move(inputs));
        layout->addWidget(card);
        // Takes up the spare height of the tall window; without it the card could be stretched and
        // its height would say nothing about its content.
        layout->addStretch(1);
        window.resize(600, 1400);
        window.show();
        // Delivers the pending show and layout events, so sizes and positions are real by the time
        // the constructor returns.
        QCoreApplication::processEvents();
    }

    // Matches both object name and type below the card, and gives null when either differs. Tests
    // use that null to show that a part is absent or is of another kind.
    template <typename T = QWidget>
    T* find(QAnyStringView key) const
    {
        return card->findChild<T*>(key.toString());
    }
};

// An idea post, wearing the skin of `effect` unless it is empty, in the
// colours a skin of that kind comes in.
Json skinnedPost(const QString& effect)
{
    Json post = cardPost(R"({"id":"p1","author":"Ana","topic":"idea","symbol":"XAUUSD","direction":"long",
        "entry":2345.5,"stop":2330,"target":2380,"likeCount":3,
        "body":"Gold holds the range; long from the low with a tight stop under it."})");
    // Without an effect the post has no "wear" at all, which gives the bare card that the skinned
    // ones are compared with.
    if (!effect.isEmpty()) {
        // There are two palettes: ember has its own, and any other effect name gets the second
        // one.
        const std::vector<std::string> colours = effect == u"ember"
            ? std::vector<std::string>{"#FF6A00", "#FFB347", "#FFE29A"}
            : std::vector<std::string>{"#FF2BD6", "#00E5FF", "#FFFFFF"};
        post["wear"] = Json{{"skin", {{"id", "s1"}, {"effect", effect.toStdString()}, {"colors", colours}}}};
    }
    return post;
}

// What shows over the post's words, as drawn in a window of its own (the
// card fills it but for the layout's margins) or in the post's picture.
QImage skinnedWords(const QString& effect, const QString& where)
{
    if (where == u"picture") {
        velk::ui::FeedPostPicture view(nullptr, skinnedPost(effect), Json{{"decorations", true}});
        // Has to come before the rendering and before the words' position is read; until then the
        // parts have no final geometry.
        view.layOut();
        const QImage image = view.render();
        const auto* words = view.findChild<QWidget*>(u"feed-text-p1"_s);
        // The rectangle is in widget units while the image is in device pixels, so position and
        // size are scaled. At a ratio of 3, words of 100 by 20 at (10, 40) are cut out as 300 by
        // 60 at (30, 120).
        const QRect place(words->mapTo(&view, QPoint(0, 0)), words->size());
        const qreal ratio = image.devicePixelRatio();
        return image.copy(QRectF(QPointF(place.topLeft()) * ratio, QSizeF(place.size()) * ratio).toRect());
    }
    FeedPostCardInputs inputs;
    inputs.post = skinnedPost(effect);
    // Switched on for the bare card as well, so the skin in the post is the only difference
    // between the two images.
    inputs.decorations = true;
    CardWindow shown(inputs, where == u"dark");
    const auto* words = shown.find("feed-text-p1");
    // Grabs from the window and not from the card, because a glow may be a child of the window and
    // would be missing from a grab of the card alone.
    return shown.window.grab(QRect(words->mapTo(&shown.window, QPoint(0, 0)), words->size())).toImage();
}

// Where each named part of the card lies in it, with the card's height.
QMap<QString, QRect> cardPlaces(const FeedPostCard* card)
{
    // The card's own entry has width 0 on purpose of comparison: only its height counts, beside
    // the full rectangles of the parts.
    QMap<QString, QRect> places{{u"card"_s, QRect(0, 0, 0, card->height())}};
    // Parts without an object name are left out, as two cards could not be matched on them. When a
    // name occurs twice, the later part replaces the earlier one.
    for (const QWidget* part : card->findChildren<QWidget*>()) {
        if (!part->objectName().isEmpty())
            places.insert(part->objectName(), QRect(part->mapTo(card, QPoint(0, 0)), part->size()));
    }
    return places;
}

// The places of a card's parts as the first paint of any of them shows them.
class FirstPaint final : public QObject {
public:
    // Listens on the application, since the parts whose paint matters do not exist yet when this
    // is made: the card replaces them during the switch. QObject takes the filter off again when
    // this object is destroyed.
    explicit FirstPaint(FeedPostCard* card) : _card(card) { qApp->installEventFilter(this); }
    std::optional<QMap<QString, QRect>> places;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter runs before the widget handles the event, so the places are read just as the
        // paint is about to happen. Once they are set, later paints are ignored; the
        // isWidgetType() check has to precede the cast.
        if (!places && event->type() == QEvent::Paint && watched->isWidgetType()
            && _card->isAncestorOf(static_cast<QWidget*>(watched)))
            places = cardPlaces(_card);
        // Lets every event go on to its receiver; returning true would suppress the painting that
        // is being observed.
        return false;
    }

private:
    FeedPostCard* _card;
};

velk::ui::FeedTextBlock* cardText(const CardWindow& shown, const QString& id)
{
    return shown.find<velk::ui::FeedTextBlock>(QStringLiteral("feed-text-") + id);
}

} // namespace

// The post card: what it shows for each kind of post, and that its controls
// do exactly what their callbacks do.
class TestFeedPostCard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A shown card switched to the other theme is made again; its first
    // paint then shows the new parts where a card made in that theme has
    // them, the vote row, which arranges itself by its width, included.
    void aThemeSwitchPaintsTheCardLaidOut_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light to dark") << true;
        QTest::newRow("dark to light") << false;
    }
    void aThemeSwitchPaintsTheCardLaidOut()
    {
        // The theme being switched to. The reference card is made in it, and the card under test
        // starts in the opposite one.
        QFETCH(bool, dark);
        FeedPostCardInputs inputs;
        inputs.post = skinnedPost(QString());
        inputs.post["bullCount"] = 4;
        inputs.post["bearCount"] = 2;
        // Brings in the vote row, whose arrangement depends on its width and so shows whether the
        // layout was finished before the paint.
        inputs.votes = true;
        inputs.onLike = [] {};
        QMap<QString, QRect> made;
        {
            // The inner scope closes this reference window before the card under test is shown.
            CardWindow shown(inputs, dark);
            // Leaves time for delayed layout work, so that the reference holds settled positions.
            QTest::qWait(50);
            made = cardPlaces(shown.card);
        }
        // Makes sure the vote row is part of the comparison; two cards that both lacked it would
        // match as well.
        QVERIFY(made.contains(u"feed-sentiment"_s));
        CardWindow shown(inputs, !dark);
        QTest::qWait(50);
        // Installed only after the card has been shown and has settled, so that the paints of its
        // first showing are not mistaken for the one after the switch.
        FirstPaint painted(shown.card);
        velk::ui::applyVelkTheme(&shown.window, velk::ui::velkTheme(dark, true));
        QTRY_VERIFY(painted.places);
        // Compares whole maps, so a part that is missing, added or moved by one pixel fails.
        QCOMPARE(*painted.places, made);
    }

    // A skin's glow lies behind the card, also where no ancestor has room
    // for it around the card and it lives in the window itself: the post's
    // words show as on a bare card.
    void aSkinnedCardShowsItsWords_data()
    {
        QTest::addColumn<QString>("effect");
        QTest::addColumn<QString>("where");
        // Two effects in three settings make six rows. "picture" goes through the picture view,
        // the other two through a window in that theme.
        for (const QString& effect : {u"ember"_s, u"neon"_s}) {
            for (const QString& where : {u"light"_s, u"dark"_s, u"picture"_s})
                QTest::addRow("%s, %s", qPrintable(effect), qPrintable(where)) << effect << where;
        }
    }
    void aSkinnedCardShowsItsWords()
    {
        QFETCH(QString, effect);
        QFETCH(QString, where);
        // Both images are brought to one pixel format, so the values read below mean the same in
        // each.
        const QImage bare = skinnedWords(QString(), where).convertToFormat(QImage::Format_ARGB32);
        const QImage skinned = skinnedWords(effect, where).convertToFormat(QImage::Format_ARGB32);
        // Has to hold before the loops: they run over the bare image's size and read the skinned
        // one at the same coordinates.
        QCOMPARE(skinned.size(), bare.size());
        // Counts all differing pixels and does not stop at the first, so a failure tells how much
        // of the words is affected. The last argument of nearColour, 8, leaves room for slight
        // differences.
        int differing = 0;
        for (int y = 0; y < bare.height(); ++y)
            for (int x = 0; x < bare.width(); ++x)
                differing += !velk::testing::nearColour(skinned.pixel(x, y), bare.pixel(x, y), 8);
        QCOMPARE(differing, 0);
    }

    // A text stays whole up to 420 UTF-16 units and 6 line feeds; 421 units or 7 feeds clip it,
    // unless the card is shown in full. The source text has 30 times 27, or 810, units, enough to
    // cut each length from.
    void longTextsClipUnlessFull_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("full");
        QTest::addColumn<bool>("clipped");
        const QString words = QStringLiteral("lorem ipsum dolor sit amet ").repeated(30);
        QTest::newRow("500 units") << words.left(500) << false << true;
        QTest::newRow("500 units, full") << words.left(500) << true << false;
        // Sits on both limits at once: six times "a" and a feed make 12 units, and 408 of the
        // words fill it up to 420.
        QTest::newRow("exactly 420, 6 feeds") << QString(QStringLiteral("a\n").repeated(6) + words).left(420) << false << false;
        QTest::newRow("421 units") << words.left(421) << false << true;
        // Only 7 times 5 plus 3, or 38, units long, so it is the number of feeds alone that clips
        // it.
        QTest::newRow("7 feeds") << QString(QStringLiteral("line\n").repeated(7) + u"end"_s) << false << true;
    }

    void longTextsClipUnlessFull()
    {
        QFETCH(QString, body);
        QFETCH(bool, full);
        QFETCH(bool, clipped);
        FeedPostCardInputs inputs;
        inputs.post = Json{{"id", "p1"}, {"author", "Ana"}, {"body", body.toStdString()}};
        inputs.full = full;
        CardWindow shown(inputs);
        // A line limit is set only when the text is clipped; an empty optional means no limit.
        QCOMPARE(shown.card->textLines(), clipped ? std::optional<int>(6) : std::nullopt);
        QCOMPARE(bool(shown.find<QAbstractButton>("feed-more-p1")), clipped);
        if (clipped) {
            // The limit is what the card asks for, while this is what the laid-out text really
            // shows; it needs the shown window to be right.
            QCOMPARE(cardText(shown, u"p1"_s)->shownLines(), 6);
            QCOMPARE(shown.find<QAbstractButton>("feed-more-p1")->text(), QStringLiteral("Show more"));
        }
    }

    void showLessSurvivesARebuild()
    {
        FeedPostCardInputs inputs;
        // 80 times 12, or 960, units: far above the limit, so the card starts out clipped with a
        // Show more button.
        inputs.post = Json{{"id", "p1"}, {"body", QStringLiteral("lorem ipsum ").repeated(80).toStdString()}, {"likeCount", 1}};
        inputs.onLike = [] {};
        CardWindow shown(inputs);
        QTest::mouseClick(shown.find<QAbstractButton>("feed-more-p1"), Qt::LeftButton);
        // The button is looked up anew on each try, since pressing it may replace the parts of the
        // card; a pointer kept from before the press could be dangling.
        QTRY_COMPARE(shown.find<QAbstractButton>("feed-more-p1")->text(), QStringLiteral("Show less"));
        QVERIFY(shown.card->expanded());
        inputs.post["likeCount"] = 2;
        // Same post id with new inputs: the parts are updated, and the member's choice to expand
        // the text has to survive that.
        shown.card->setInputs(inputs);
        QCOMPARE(shown.find<QAbstractButton>("feed-more-p1")->text(), QStringLiteral("Show less"));
        // Shows that the new inputs really arrived, so the kept expansion is not just a card that
        // ignored them.
        QCOMPARE(shown.find<velk::ui::FeedActionChip>("feed-like-p1")->count(), 2);
        // The text has to be laid out again before its lines can be counted.
        QCoreApplication::processEvents();
        QVERIFY(cardText(shown, u"p1"_s)->shownLines() > 6);
        // Another post in the same card starts collapsed.
        inputs.post["id"] = "p2";
        // The expansion belongs to the post id and not to the card, so a card that is handed
        // another post must not pass it on.
        shown.card->setInputs(inputs);
        QVERIFY(!shown.card->expanded());
    }

    void theTradeWinsOverPnlAndIdea()
    {
        const char* post = R"({"id":"p1","topic":"idea","direction":"long","entry":2345.5,"stop":2330,"target":2380,
            "trade":{"state":"closed","side":"buy","symbol":"XAUUSD","open":2345,"close":2380,"result":"win","net":35},
            "pnl":{"period":"day","result":"profit","net":12.5,"currency":"USD"}})";
        FeedPostCardInputs inputs;
        inputs.post = cardPost(post);
        // The post carries a trade, a P&L and idea levels together; the switches alone decide
        // which of them show.
        inputs.trades = true;
        inputs.pnl = true;
        {
            CardWindow shown(inputs);
            QVERIFY(shown.card->findChild<velk::ui::FeedVerifiedTrade*>());
            QVERIFY(!shown.card->findChild<velk::ui::FeedPnlCard*>());
            QVERIFY(!shown.card->findChild<velk::ui::FeedIdeaLevels*>());
        }
        // Without the trade, the P&L card and the idea levels both appear: only a shown trade
        // pushes the others aside.
        inputs.trades = false;
        CardWindow shown(inputs);
        QVERIFY(!shown.card->findChild<velk::ui::FeedVerifiedTrade*>());
        QVERIFY(shown.card->findChild<velk::ui::FeedPnlCard*>());
        QVERIFY(shown.card->findChild<velk::ui::FeedIdeaLevels*>());
        // No vote row without the votes switch, nor on a journal post.
        QVERIFY(!shown.card->findChild<velk::ui::FeedSentiment*>());
    }

    void thePinnedFounderPostTakesTheCover()
    {
        FeedPostCardInputs inputs;
        // The cover needs the pinned flag and the owner badge in the post as well as the badges
        // switch; the second half of the test drops only the switch.
        inputs.post = cardPost(R"({"id":"p1","author":"Quenzar","authorBadge":"owner","pinned":true,"topic":"idea"})");
        inputs.badges = true;
        {
            CardWindow shown(inputs);
            QVERIFY(shown.card->coverLayout());
            QVERIFY(shown.find("feed-owner-post"));
            QVERIFY(shown.card->findChild<velk::ui::FeedCover*>());
            // The cover carries the Pinned mark; there is no Pinned pill.
            QCOMPARE(shown.card->findChildren<QWidget*>(u"feed-pinned-p1"_s).size(), 1);
            QVERIFY(shown.card->findChild<velk::ui::FeedCover*>()->findChild<QWidget*>(u"feed-pinned-p1"_s));
        }
        // With badges off, the "owner" mark in the post has no effect and the card takes the plain
        // layout, where Pinned is an ordinary pill.
        inputs.badges = false;
        CardWindow shown(inputs);
        QVERIFY(!shown.card->coverLayout());
        QVERIFY(!shown.find("feed-owner-post"));
        QVERIFY(!shown.card->findChild<velk::ui::FeedCover*>());
        QVERIFY(!shown.card->findChild<velk::ui::FeedOwnerBadge*>());
        QVERIFY(shown.find<velk::ui::FeedPill>("feed-pinned-p1"));
    }

    // The "repost" column is the chip's tooltip, left empty where no chip is expected. An own post
    // shows its reposts as a disabled chip, and none at a count of 0, while another member's post
    // gets a working chip even at 0.
    void repostChipAndShareButton_data()
    {
        QTest::addColumn<QByteArray>("post");
        QTest::addColumn<QString>("repost");
        QTest::addColumn<bool>("repostEnabled");
        QTest::addColumn<bool>("share");
        QTest::newRow("own post with reposts") << QByteArray(R"({"id":"p1","mine":true,"repostCount":2})")
                                               << u"Reposts"_s << false << true;
        QTest::newRow("own post without reposts") << QByteArray(R"({"id":"p1","mine":true,"repostCount":0})") << ""
                                                  << false << true;
        QTest::newRow("another's post") << QByteArray(R"({"id":"p1","repostCount":0})") << u"Repost"_s << true << true;
        QTest::newRow("reposted by the member") << QByteArray(R"({"id":"p1","repostCount":1,"reposted":true})")
                                                << u"Undo repost"_s << true << true;
        // A missing repostCount is not the same as 0: it takes away the share button too, though
        // both callbacks are set.
        QTest::newRow("reposts unsupported") << QByteArray(R"({"id":"p1"})") << u""_s << false << false;
    }

    void repostChipAndShareButton()
    {
        QFETCH(QByteArray, post);
        QFETCH(QString, repost);
        QFETCH(bool, repostEnabled);
        QFETCH(bool, share);
        int reposts = 0;
        FeedPostCardInputs inputs;
        inputs.post = velk::models::decodeJson(post);
        inputs.onRepost = [&] { ++reposts; };
        // The share button also needs a callback; it is set for every row so that the post alone
        // decides.
        inputs.onShare = [](const QString&) {};
        CardWindow shown(inputs);
        auto* chip = shown.find<velk::ui::FeedActionChip>("feed-repost-p1");
        QCOMPARE(chip ? chip->toolTip() : QString(), repost);
        QCOMPARE(bool(shown.find("feed-share-p1")), share);
        if (chip) {
            QCOMPARE(chip->isEnabled(), repostEnabled);
            // Pressed in the disabled case as well: a click there must not reach the callback, so
            // the count stays at 0.
            QTest::mouseClick(chip, Qt::LeftButton);
            QCOMPARE(reposts, repostEnabled ? 1 : 0);
        }
    }

    void controlsWithoutCallbacksAreDisabled()
    {
        FeedPostCardInputs inputs;
        // No callback is set at first. The like, comment, repost and options controls stay in
        // place but disabled, whereas the share button and the author link are not made at all.
        inputs.post = cardPost(R"({"id":"p1","author":"Bo","symbol":"XAUUSD","liked":true,"likeCount":4,"repostCount":0})");
        {
            CardWindow shown(inputs);
            for (const char* key : {"feed-like-p1", "feed-comments-p1", "feed-repost-p1", "feed-options-p1"})
                QVERIFY2(!shown.find(QString::fromLatin1(key))->isEnabled(), key);
            QVERIFY(!shown.find("feed-share-p1"));
            QVERIFY(!shown.find("feed-author-p1"));
            QVERIFY(!shown.find<velk::ui::FeedPill>("feed-market-p1")->tappable());
            // The tooltips follow the post even on disabled controls: "liked" turns the like
            // button's into Unlike, and a post that is not the member's own offers Report post.
            QCOMPARE(shown.find("feed-like-p1")->toolTip(), QStringLiteral("Unlike"));
            QCOMPARE(shown.find("feed-options-p1")->toolTip(), QStringLiteral("Report post"));
        }
        // The callbacks hold references to this list, so it is declared before the card that uses
        // them and outlives it.
        QStringList calls;
        inputs.onLike = [&] { calls << u"like"_s; };
        inputs.onReply = [&] { calls << u"reply"_s; };
        inputs.onOptions = [&] { calls << u"options"_s; };
        inputs.onAuthor = [&] { calls << u"author"_s; };
        inputs.onFollow = [&] { calls << u"follow"_s; };
        inputs.onSymbol = [&](const QString& symbol) { calls << symbol; };
        CardWindow shown(inputs);
        // Pressed in this order, which the expected list repeats. The author's name and face share
        // one callback, so "author" comes twice, and the market pill passes on the post's symbol.
        for (const char* key : {"feed-like-p1", "feed-comments-p1", "feed-options-p1", "feed-author-p1",
                                "feed-author-face-p1", "feed-follow-p1", "feed-market-p1"})
            QTest::mouseClick(shown.find(QString::fromLatin1(key)), Qt::LeftButton);
        QCOMPARE(calls, (QStringList{u"like"_s, u"reply"_s, u"options"_s, u"author"_s, u"author"_s, u"follow"_s, u"XAUUSD"_s}));
        QCOMPARE(shown.find("feed-author-face-p1")->accessibleName(), QStringLiteral("Open profile"));
    }

    void mediaShowsOnlyWithAStoreAndNotInThePicture()
    {
        // Declared before the inputs and the cards, so it is destroyed last and the store pointer
        // they hold stays valid.
        velk::testing::StoreFixture f;
        QVERIFY(f.start());
        f.reset();
        FeedPostCardInputs inputs;
        inputs.post = cardPost(R"({"id":"p1","media":[{"kind":"image","key":"k1","width":800,"height":600},{"kind":"x"}]})");
        {
            CardWindow shown(inputs);
            QVERIFY(!shown.find("feed-post-media-p1"));
        }
        // Only a borrowed pointer; the fixture goes on owning the store.
        inputs.store = f.store.get();
        {
            CardWindow shown(inputs);
            QVERIFY(shown.find("feed-post-media-p1"));
        }
        // The store is still set, so it is the picture mode alone that removes the media now.
        inputs.picture = true;
        CardWindow shown(inputs);
        QVERIFY(!shown.find("feed-post-media-p1"));
    }

    void pictureModeKeepsOnlyWhatIsDrawn()
    {
        FeedPostCardInputs inputs;
        // Carries a repost, a mention, a quote and the own-post mark at once, so that leaving them
        // out or keeping them is the doing of picture mode.
        inputs.post = cardPost(R"({"id":"p1","author":"Bo","mine":true,"topic":"idea","repostCount":1,
            "repostedBy":{"name":"Cy"},"body":"@Cy look","mentions":[{"id":"c","name":"Cy"}],
            "quote":{"postId":"q1","author":"Dee"}})");
        inputs.picture = true;
        inputs.votes = true;
        // The callbacks are set although nothing in a picture can be pressed: their controls must
        // be absent even so.
        inputs.onLike = [] {};
        inputs.onFollow = [] {};
        inputs.onOptions = [] {};
        inputs.onShare = [](const QString&) {};
        inputs.onTrader = [](const QString&) {};
        CardWindow shown(inputs);
        for (const char* key : {"feed-like-p1", "feed-options-p1", "feed-follow-p1", "feed-you", "feed-reposted-p1",
                                "feed-share-p1"})
            QVERIFY2(!shown.find(QString::fromLatin1(key)), key);
        QVERIFY(!shown.card->findChild<velk::ui::FeedSentiment*>());
        // A picture allows 14 lines where a card in the feed clips at 6, and the limit is set even
        // for this short text.
        QCOMPARE(shown.card->textLines(), std::optional<int>(14));
        auto* words = shown.find<velk::ui::FeedWords>("feed-text-p1");
        QVERIFY(words);
        // "@Cy" names a member from the mentions and onTrader is set, yet the text stays one plain
        // run that cannot be tapped.
        QCOMPARE(words->runs().size(), size_t(1));
        QVERIFY(!words->tappable(words->runs().front()));
        // The quoted post is content and not a control, so it stays in the picture.
        QVERIFY(shown.find("feed-quote-q1"));
    }
};

VELK_TEST_MAIN(TestFeedPostCard)

#include "test_feed_post_card.moc"
