/*
 * Drives the post cards built from a post book and checks what their callbacks do to the book, to
 * the trader opener and to the blocked handler. The tests fill a book from the same two posts, get
 * cards through cards(), then call the card inputs directly or click through the options dialog.
 * The store and scripted server last for the whole class, so init() resets and signs in before
 * each test and cleanup() drops the book built on them.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/feed/post_book/feed_post_book.h"
#include "workspace/core/models/models.h"
#include "workspace/core/trader_social/trader_follows.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/feed/quenzar_feed_book_cards.h"
#include "workspace/ui/feed/quenzar_feed_page.h"
#include "workspace/ui/feed/quenzar_feed_posts.h"

#include <QMenu>
#include <QPushButton>
#include <QtTest>

using velk::Json;
using velk::testing::ScriptedReply;
using namespace Qt::StringLiterals;

namespace {

// Order matters: held(0) is the member's own post, which the options can remove, and held(1) is
// Bo's, whose author they can block.
const QByteArray bookFirst = R"({"items":[{"id":"p1","author":"Ana","authorId":"t-ana","mine":true,"repostCount":0},
    {"id":"p2","author":"Bo","authorId":"t-bo","repostCount":1}],"features":{"votes":true}})";

} // namespace

// A post book's cards: their actions go to the book and the feed's openers.
class TestFeedBookCards : public QObject {
    Q_OBJECT

private:
    // Declared before _book, so it is destroyed after the book that was built on its store.
    velk::testing::StoreFixture f;
    std::unique_ptr<velk::workspace::FeedPostBook> _book;
    QStringList _opened;
    int _blocks = 0;

    // Needs _book to be set already, since the raw pointer is taken here, and the result must not
    // be used after cleanup(). The quote stub answers at once with an own post q1, so no compose
    // page has to be driven.
    velk::ui::FeedBookCards cards(const QString& shown = {})
    {
        velk::ui::FeedBookCards made;
        made.store = f.store.get();
        made.book = _book.get();
        made.shownTrader = shown;
        made.openTrader = [this](QWidget*, const QString& id) { _opened << id; };
        made.onBlocked = [this] { ++_blocks; };
        made.quote = [](QWidget*, velk::workspace::VelkStore&, Json) -> QCoro::Task<std::optional<Json>> {
            co_return Json{{"id", "q1"}, {"mine", true}};
        };
        return made;
    }

    Json held(int index) const { return _book->items().at(size_t(index)); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    void init()
    {
        f.reset();
        f.signIn();
        _opened.clear();
        _blocks = 0;
    }

    // QtTest also runs this after a failed test, so a book does not live into the next init() and
    // its reset.
    void cleanup() { _book.reset(); }

    void cardsFollowTheBookAndTheShownTrader()
    {
        _book = std::make_unique<velk::workspace::FeedPostBook>(*f.store, velk::workspace::Query{{u"mine"_s, u"1"_s}},
                                                                 velk::models::decodeJson(bookFirst));
        QWidget window;
        const velk::ui::FeedBookCards shown = cards(u"t-bo"_s);
        velk::ui::FeedPostCard* own = shown.card(&window, held(0));
        velk::ui::FeedPostCard* other = shown.card(&window, held(1));
        // The member's own post cannot be reposted; the shown trader's name opens nothing.
        QVERIFY(!own->inputs().onRepost);
        QVERIFY(other->inputs().onRepost);
        QVERIFY(!other->inputs().onAuthor);
        QVERIFY(!other->inputs().onSymbol && !other->inputs().onFollow);
        QVERIFY(own->inputs().votes);
        // The own post's author is the member, who is not the shown trader.
        own->inputs().onAuthor();
        // The JSON says t-ana, yet the opener gets the signed-in member's id, so an own post does
        // not rely on its authorId.
        QCOMPARE(_opened, QStringList{velk::testing::StoreFixture::memberId});
        delete own;
        delete other;
    }

    void quotingFromTheOwnListPutsTheQuoteOnTop_data()
    {
        QTest::addColumn<bool>("ownList");
        QTest::newRow("own posts") << true;
        QTest::newRow("elsewhere") << false;
    }

    // The stubbed quote q1 goes to the top of a book whose query is mine=1, giving 2 + 1 = 3
    // posts. A book filtered by symbol keeps its 2, and a snack bar tells the member where the
    // post went.
    void quotingFromTheOwnListPutsTheQuoteOnTop()
    {
        QFETCH(bool, ownList);
        const velk::workspace::Query query = ownList ? velk::workspace::Query{{u"mine"_s, u"1"_s}}
                                                     : velk::workspace::Query{{u"symbol"_s, u"XAUUSD"_s}};
        _book = std::make_unique<velk::workspace::FeedPostBook>(*f.store, query, velk::models::decodeJson(bookFirst));
        QWidget window;
        window.resize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        velk::ui::FeedPostCard* card = cards().card(&window, held(1));
        card->setParent(&window);
        // Changing the parent hides a widget, so it has to be shown again.
        card->show();
        card->inputs().onShare(u"quote"_s);
        if (ownList) {
            QTRY_COMPARE(_book->items().size(), size_t(3));
            QCOMPARE(held(0)["id"], Json("q1"));
            QVERIFY(!velk::ui::VelkSnackBar::showing(&window));
        } else {
            QTRY_VERIFY(velk::ui::VelkSnackBar::showing(&window));
            QCOMPARE(velk::ui::VelkSnackBar::showing(&window)->text(), u"Your post is in the Feed"_s);
            // Checked after the snack bar is up, so the quote has already been handled.
            QCOMPARE(_book->items().size(), size_t(2));
        }
    }

    void optionsBlockOrRemove()
    {
        _book = std::make_unique<velk::workspace::FeedPostBook>(*f.store, velk::workspace::Query{{u"mine"_s, u"1"_s}},
                                                                 velk::models::decodeJson(bookFirst));
        QWidget window;
        window.resize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const velk::ui::FeedBookCards shown = cards();
        QSignalSpy follows(&velk::workspace::TraderFollows::of(*f.store), &velk::workspace::TraderFollows::changed);
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(200, R"({"blocked":true})"));
        // Declared after the window and so destroyed before it, which keeps a window that became
        // its parent from deleting it a second time.
        std::unique_ptr<velk::ui::FeedPostCard> other(shown.card(&window, held(1)));
        other->inputs().onOptions();
        velk::ui::FeedItemDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = window.findChild<velk::ui::FeedItemDialog*>()) && dialog->isVisible());
        QTest::mouseClick(dialog->findChild<QPushButton*>(u"feed-item-block"_s), Qt::LeftButton);
        QTRY_COMPARE(_blocks, 1);
        QVERIFY(follows.count() >= 1);
        // Blocking takes nothing out of the book itself; the test's onBlocked handler only counts
        // the call.
        QCOMPARE(_book->items().size(), size_t(2));

        // Without this the next request could still be answered with the blocked reply.
        f.fake.clearReplies();
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(200, R"({"deleted":true})"));
        std::unique_ptr<velk::ui::FeedPostCard> own(shown.card(&window, held(0)));
        own->inputs().onOptions();
        QTRY_VERIFY((dialog = window.findChild<velk::ui::FeedItemDialog*>()) && dialog->isVisible()
                    && dialog->findChild<QPushButton*>(u"feed-item-remove"_s)->isVisible());
        QTest::mouseClick(dialog->findChild<QPushButton*>(u"feed-item-remove"_s), Qt::LeftButton);
        QTRY_COMPARE(_book->items().size(), size_t(1));
        QCOMPARE(held(0)["id"], Json("p2"));
    }
};

VELK_TEST_MAIN(TestFeedBookCards)

#include "test_feed_book_cards.moc"
