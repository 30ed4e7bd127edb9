/*
 * Checks which share choices a post offers and then runs them: feedShareItems gives the labels,
 * FeedShareButton puts them in a menu and reports the chosen key, and feedShareChosen carries that
 * key out. Results are read where they end up, in the clipboard, a snack message, the fake
 * server's requests or a callback. The chat hooks are shared by the whole process, so they are
 * reset before and after each test.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/screen_lookups.h"
#include "tests/support/test_main.h"
#include "workspace/core/feed/feed_chat_hooks.h"
#include "workspace/core/feed/feed_post_link.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/feed/quenzar_feed_share.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QtTest>

using velk::Json;
using namespace Qt::StringLiterals;
using velk::testing::ScriptedReply;

namespace {

// Also decodes expected replies and request bodies, so comparisons are between JSON values and do
// not depend on key order or spacing.
Json sharePost(const char* json)
{
    return velk::models::decodeJson(QByteArray(json));
}

// Keeps the order of the items, so the comparison covers their order as well as their presence.
QStringList shareLabels(const Json& post)
{
    QStringList labels;
    for (const velk::ui::FeedShareItem& item : velk::ui::feedShareItems(post))
        labels << item.label;
    return labels;
}

} // namespace

// The share menu of a post and what each of its choices does.
class TestFeedShare : public QObject {
    Q_OBJECT

private:
    velk::testing::StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    void init()
    {
        f.reset();
        f.signIn();
        velk::workspace::resetFeedChatHooks();
    }

    // A hook set by a test may capture that test's locals by reference, so it must not stay behind
    // once the test is over.
    void cleanup() { velk::workspace::resetFeedChatHooks(); }

    // The rows pin down three rules. One's own post loses the repost choice and gains the picture.
    // The text "true" does not count as mine. A repostCount that is not a number empties the menu
    // even with chat connected, as with "2" in the last row.
    void itemsFollowThePostAndTheChat_data()
    {
        QTest::addColumn<QByteArray>("post");
        QTest::addColumn<bool>("chat");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("another's post, chat connected")
            << QByteArray(R"({"id":"p1","repostCount":0})") << true
            << QStringList{u"Send in chat"_s, u"Repost"_s, u"Quote"_s, u"Copy link"_s};
        QTest::newRow("another's post already reposted")
            << QByteArray(R"({"id":"p1","repostCount":1,"reposted":true})") << false
            << QStringList{u"Undo repost"_s, u"Quote"_s, u"Copy link"_s};
        QTest::newRow("own post without chat") << QByteArray(R"({"id":"p1","repostCount":2,"mine":true})") << false
                                               << QStringList{u"Quote"_s, u"Copy link"_s, u"Share as a picture"_s};
        QTest::newRow("mine only as the literal true")
            << QByteArray(R"({"id":"p1","repostCount":2,"mine":"true"})") << false
            << QStringList{u"Repost"_s, u"Quote"_s, u"Copy link"_s};
        QTest::newRow("no numeric repostCount") << QByteArray(R"({"id":"p1","repostCount":"2"})") << true
                                                << QStringList{};
    }

    void itemsFollowThePostAndTheChat()
    {
        QFETCH(QByteArray, post);
        QFETCH(bool, chat);
        QFETCH(QStringList, labels);
        // Setting the first hook is enough to make the chat choice appear. Rows without chat rely
        // on init having cleared the hooks.
        if (chat)
            velk::workspace::setFeedChatHooks({[](QObject*, const Json&) {}, {}, {}});
        QCOMPARE(shareLabels(velk::models::decodeJson(post)), labels);
    }

    void theMenuOpensBelowAndDismissingCallsNothing()
    {
        QWidget window;
        QStringList chosen;
        // The window is the parent and deletes the button. The callback records keys such as
        // "link", not the labels shown to the user.
        auto* button = new velk::ui::FeedShareButton(sharePost(R"({"id":"p1","repostCount":0})"),
                                                     [&](const QString& value) { chosen << value; }, &window);
        button->move(40, 30);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(button->toolTip(), QStringLiteral("Share"));
        QCOMPARE(button->iconSize(), QSize(17, 17));
        QTest::mouseClick(button, Qt::LeftButton);
        QMenu* menu = button->menu();
        // Ends the test here if the click made no menu, before the pointer is used.
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        // Compares screen coordinates: the menu's top against the button's bottom edge, with one
        // pixel of slack.
        QVERIFY(menu->geometry().top() >= button->mapToGlobal(QPoint(0, button->height())).y() - 1);
        QStringList keys;
        for (QAction* action : menu->actions()) {
            keys << action->objectName();
            QCOMPARE(menu->actionGeometry(action).height(), 44);
        }
        // Three keys and not four, because no chat hook is set in this test.
        QCOMPARE(keys, (QStringList{u"feed-share-item-repost"_s, u"feed-share-item-quote"_s, u"feed-share-item-link"_s}));
        menu->close();
        // Lets queued events run first, so a callback delivered late by the closing menu would
        // still be caught.
        QCoreApplication::processEvents();
        QVERIFY(chosen.isEmpty());
        QTest::mouseClick(button, Qt::LeftButton);
        // Asks the button for its menu again instead of using the earlier pointer, since the
        // second click may have made a new one.
        QTRY_VERIFY(button->menu() && button->menu()->isVisible());
        // Triggering the action runs its handlers at once, so the choice can be compared on the
        // next line.
        button->menu()->findChild<QAction*>(QStringLiteral("feed-share-item-link"))->trigger();
        QCOMPARE(chosen, QStringList{u"link"_s});
    }

    void copyLinkLeavesTheLinkAndSaysSo()
    {
        QWidget window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const Json post = sharePost(R"({"id":"3f2b8c1e-9d4a-4b6e-a1c2-7e5f9a0b3c4d","repostCount":0})");
        // awaitTask hands back the finished task's result. Copying a link changes nothing in the
        // post, so that result is empty.
        const std::optional<Json> result = velk::testing::awaitTask(
            velk::ui::feedShareChosen(&window, *f.store, post, QStringLiteral("link"), Json::object(), {}));
        QVERIFY(!result);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 velk::workspace::feedPostLink(QStringLiteral("3f2b8c1e-9d4a-4b6e-a1c2-7e5f9a0b3c4d")));
        QCOMPARE(velk::testing::shownSnack(&window), QStringLiteral("Link copied"));
    }

    void chatGoesThroughTheHookOnly()
    {
        QWidget window;
        const Json post = sharePost(R"({"id":"p1","repostCount":0})");
        // With no hook set the choice must still finish, and without turning to the server
        // instead.
        velk::testing::awaitTask(
            velk::ui::feedShareChosen(&window, *f.store, post, QStringLiteral("chat"), Json::object(), {}));
        QVERIFY(f.fake.requests().isEmpty());
        QList<Json> shared;
        velk::workspace::setFeedChatHooks({[&](QObject* context, const Json& sent) {
                                               // A failed comparison returns from this lambda
                                               // alone. The post is then not recorded, and the size
                                               // check below fails as well.
                                               QCOMPARE(context, &window);
                                               shared << sent;
                                           },
                                           {}, {}});
        velk::testing::awaitTask(
            velk::ui::feedShareChosen(&window, *f.store, post, QStringLiteral("chat"), Json::object(), {}));
        QCOMPARE(shared.size(), 1);
        QCOMPARE(shared.front(), post);
    }

    void repostSendsTheActionOrGoesThroughTheHandler()
    {
        QWidget window;
        const Json post = sharePost(R"({"id":"p1","repostCount":3,"reposted":true})");
        QList<Json> handled;
        // The handler takes the post by value, so the coroutine owns its copy. The list is
        // captured by reference and must outlive the task, which it does because the task is
        // awaited in this function.
        const velk::ui::FeedRepostHandler handler = [&](Json given) -> QCoro::Task<std::optional<Json>> {
            handled << given;
            co_return Json{{"repostCount", 9}};
        };
        const std::optional<Json> viaHandler = velk::testing::awaitTask(velk::ui::feedShareChosen(
            &window, *f.store, post, QStringLiteral("repost"), Json::object(), {}, handler));
        QCOMPARE(handled.size(), 1);
        // The handler's answer comes back unchanged, and the next check shows that the server was
        // not asked as well.
        QCOMPARE(viaHandler, std::optional<Json>(Json{{"repostCount", 9}}));
        QVERIFY(f.fake.requests().isEmpty());

        // The second half passes no handler, so the same choice now goes to the server.
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(200, R"({"reposted":false,"repostCount":2})"));
        const std::optional<Json> sent = velk::testing::awaitTask(
            velk::ui::feedShareChosen(&window, *f.store, post, QStringLiteral("repost"), Json::object(), {}));
        QCOMPARE(sent, std::optional<Json>(sharePost(R"({"reposted":false,"repostCount":2})")));
        // The handler path sent nothing, so this one request belongs to the second call.
        QCOMPARE(f.fake.requests().size(), 1);
        // The request carries the state wanted, not the present one: the post has reposted true,
        // so false is sent. The new count of 2 comes from the reply.
        QCOMPARE(velk::models::decodeJson(f.fake.requests().front().body),
                 sharePost(R"({"action":"repost","postId":"p1","reposted":false})"));
    }

    void aFailedRepostShowsTheSentence()
    {
        QWidget window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The sentence in the error field has to reach the user as it stands, while the caller
        // gets an empty result and so no new state to apply.
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(503, R"({"error":"Reposts are paused."})"));
        const std::optional<Json> result = velk::testing::awaitTask(
            velk::ui::feedRepost(&window, *f.store, sharePost(R"({"id":"p1","repostCount":0})")));
        QVERIFY(!result);
        QCOMPARE(velk::testing::shownSnack(&window), QStringLiteral("Reposts are paused."));
    }

    void quoteHandsTheNewPostOn()
    {
        QWidget window;
        QList<Json> quoted;
        QList<Json> opened;
        // Takes the place of the quote dialog: it notes the post it was given and answers with a
        // made-up new post.
        const velk::ui::FeedQuoteOpener opener = [&](QWidget*, velk::workspace::VelkStore&,
                                                     Json post) -> QCoro::Task<std::optional<Json>> {
            opened << post;
            co_return Json{{"id", "q1"}};
        };
        // The post has no repostCount, which would leave its menu empty, yet the choice itself
        // still runs. The empty argument before the opener is the repost handler, not needed for a
        // quote.
        velk::testing::awaitTask(velk::ui::feedShareChosen(&window, *f.store, sharePost(R"({"id":"p1"})"),
                                                           QStringLiteral("quote"), Json::object(),
                                                           [&](const Json& made) { quoted << made; }, {}, opener));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(quoted.size(), 1);
        // What the opener returned is what the callback receives, not the post being quoted.
        QCOMPARE(quoted.front(), (Json{{"id", "q1"}}));
    }
};

VELK_TEST_MAIN(TestFeedShare)

#include "test_feed_share.moc"
