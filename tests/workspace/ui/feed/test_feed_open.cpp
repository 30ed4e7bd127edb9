/*
 * Opens feed pages by post id, by market and from a notice inside a real navigator, and checks
 * what is shown and when the opening task ends. The server's answers are scripted before a page is
 * opened, and the task is kept running while the test works the page, since it ends once the page
 * closes. Session, navigator and chat hooks are set up anew for each test; the hooks are not part
 * of the fixture, so they are cleared both before and after.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/feed/feed_chat_hooks.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/feed/compose/quenzar_feed_full.h"
#include "workspace/ui/feed/quenzar_feed_open.h"
#include "workspace/ui/feed/quenzar_feed_page.h"
#include "workspace/ui/view/navigator.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using velk::Json;
using velk::testing::ScriptedReply;
using velk::ui::FeedPostPage;
using namespace Qt::StringLiterals;

// One post opened by id, and what a tapped notice opens.
class TestFeedOpen : public QObject {
    Q_OBJECT

private:
    velk::testing::StoreFixture f;
    // Declared after f, so its pages go before the store they were opened with.
    std::unique_ptr<velk::ui::Navigator> navigator;

    FeedPostPage* shownPage() const { return navigator->findChild<FeedPostPage*>(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    void init()
    {
        f.reset();
        f.signIn();
        velk::workspace::resetFeedChatHooks();
        navigator = std::make_unique<velk::ui::Navigator>();
        navigator->setAnimationsEnabled(false);
        navigator->resize(900, 700);
        // The openers need a widget as context, and top()->page() supplies it from here on.
        navigator->setHome(new QWidget());
        navigator->show();
        QVERIFY(QTest::qWaitForWindowExposed(navigator.get()));
    }

    void cleanup()
    {
        navigator.reset();
        velk::workspace::resetFeedChatHooks();
    }

    // The two replies are used in order: the 404 gives the gone note, the 500 an error with the
    // server's own text and a retry button.
    void aPostThatCannotBeReadShowsWhy()
    {
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(404, R"({"error":"Not found."})"));
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(500, R"({"error":"The feed is resting."})"));
        velk::testing::RunningTask first(velk::ui::openFeedPost(navigator->top()->page(), *f.store, u"p1"_s));
        QTRY_VERIFY(shownPage() && shownPage()->findChild<QWidget*>(u"feed-post-gone"_s));
        // value(0) gives an empty record when nothing was sent, so the comparison fails instead of
        // crashing.
        QCOMPARE(f.fake.requestsTo("/api/quenzar-feed").value(0).query.queryItemValue(u"one"_s), u"p1"_s);
        // The task waits for the page to close, so finish() has to come before wait().
        shownPage()->findChild<velk::ui::FeedFullPage*>()->finish();
        QVERIFY(first.wait());

        velk::testing::RunningTask second(velk::ui::openFeedPost(navigator->top()->page(), *f.store, u"p1"_s));
        QTRY_VERIFY(shownPage() && shownPage()->findChild<QLabel*>(u"feed-post-error"_s));
        QCOMPARE(shownPage()->findChild<QLabel*>(u"feed-post-error"_s)->text(),
                 u"The post could not be read. The feed is resting."_s);
        QVERIFY(shownPage()->findChild<QPushButton*>(u"feed-post-retry"_s)->isEnabled());
        shownPage()->findChild<velk::ui::FeedFullPage*>()->finish();
        QVERIFY(second.wait());
    }

    void blockingTheAuthorClosesThePage()
    {
        f.fake.on("GET", "/api/quenzar-feed",
                  ScriptedReply::json(200, R"({"post":{"id":"p1","author":"Bo","authorId":"t-bo","repostCount":0},"items":[]})"));
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(200, R"({"blocked":true})"));
        velk::testing::RunningTask opened(velk::ui::openFeedPost(navigator->top()->page(), *f.store, u"p1"_s));
        QTRY_VERIFY(shownPage() && shownPage()->thread());
        QToolButton* options = nullptr;
        QTRY_VERIFY((options = shownPage()->findChild<QToolButton*>(u"feed-options-p1"_s)) && options->isVisible());
        QTest::mouseClick(options, Qt::LeftButton);
        velk::ui::FeedItemDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = navigator->window()->findChild<velk::ui::FeedItemDialog*>()) && dialog->isVisible());
        QTest::mouseClick(dialog->findChild<QPushButton*>(u"feed-item-block"_s), Qt::LeftButton);
        // There is no finish() here: the block itself has to close the page and end the task.
        QVERIFY(opened.wait());
        // The task may end before the page object is deleted, hence the retry.
        QTRY_VERIFY(!shownPage());
    }

    void theMarketPageOffersAChartOnlyForChartedMarkets_data()
    {
        QTest::addColumn<QString>("market");
        QTest::addColumn<bool>("chart");
        QTest::newRow("index") << u"US30"_s << false;
        QTest::newRow("pair") << u"eurusd"_s << true;
    }

    void theMarketPageOffersAChartOnlyForChartedMarkets()
    {
        QFETCH(QString, market);
        QFETCH(bool, chart);
        // The list is empty, so the page has to show the note that names the market.
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(200, R"({"items":[]})"));
        velk::testing::RunningTask opened(velk::ui::openFeedSymbol(navigator->top()->page(), *f.store, market));
        velk::ui::FeedSymbolPage* page = nullptr;
        QTRY_VERIFY((page = navigator->findChild<velk::ui::FeedSymbolPage*>()) && page->book().loaded());
        // The market reaches the query as given, so eurusd stays in lower case there and in the
        // note.
        QCOMPARE(f.fake.requestsTo("/api/quenzar-feed").value(0).query.queryItemValue(u"symbol"_s), market);
        QCOMPARE(bool(page->findChild<QPushButton*>(u"feed-symbol-chart"_s)), chart);
        QVERIFY(page->findChild<QWidget*>(u"feed-symbol-scroll"_s));
        QTRY_VERIFY(page->findChild<QLabel*>() != nullptr);
        bool noted = false;
        for (const QLabel* label : page->findChildren<QLabel*>())
            noted = noted || (label->text() == u"No posts on "_s + market && label->isVisible());
        QVERIFY(noted);
        page->findChild<velk::ui::FeedFullPage*>()->finish();
        QVERIFY(opened.wait());
    }

    // The return value says whether the notice belongs to the feed, not whether a page was opened.
    // Here data must be an object and social a string: a number there is refused even with a post
    // beside it.
    void noticesOpenWhatTheyPointAt()
    {
        QWidget* context = navigator->top()->page();
        const auto notice = [](const char* json) { return velk::models::decodeJson(QByteArray(json)); };
        QVERIFY(!velk::ui::openFeedNotice(context, *f.store, notice(R"({"data":[1,2]})")));
        QVERIFY(!velk::ui::openFeedNotice(context, *f.store, notice(R"({"data":{"social":3,"post":"p1"}})")));
        // A room alone while chat is not connected is not for the feed.
        QVERIFY(!velk::ui::openFeedNotice(context, *f.store, notice(R"({"data":{"social":"","room":"r1"}})")));
        QStringList opened;
        // The hook captures the local opened by reference; cleanup() clears the hooks before a
        // later test could call it.
        velk::workspace::setFeedChatHooks({{}, {}, [&](QObject*, const QString& room, const QString& peer) {
                                               opened << room << peer;
                                           }});
        QVERIFY(velk::ui::openFeedNotice(context, *f.store, notice(R"({"data":{"social":"","peer":"m2"}})")));
        QCOMPARE(opened, (QStringList{QString(), u"m2"_s}));
        // A trader opens the profile; signed out it is still the feed's notice.
        velk::testing::awaitTask(f.store->clearSession());
        QVERIFY(velk::ui::openFeedNotice(context, *f.store, notice(R"({"data":{"social":"","trader":"t-bo"}})")));
        QVERIFY(velk::ui::openFeedNotice(context, *f.store, notice(R"({"data":{"social":"x","post":"p1","trader":"t"}})")));
        // Signed out, both notices were accepted, yet no post page came up.
        QVERIFY(!shownPage());
    }
};

VELK_TEST_MAIN(TestFeedOpen)

#include "test_feed_open.moc"
