/*
 * Drives the story viewer through taps, keys, holds, menus and dialogs, with a scripted server and
 * a test clock in place of real waiting. load() fills the book, open() builds a viewer on one of
 * its groups, and part() finds widgets on the page now showing. Menus, dialogs and profiles
 * suspend the viewer's coroutines, so tests keep those as running tasks, act on the popup, then
 * wait for the task to end. A shared theme is that playback stands still while something covers
 * the story and goes on afterwards. Posted bodies are read back through writes().
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/feed_stories/feed_story_book.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/quenzar_feed_media/feed_video_stage.h"
#include "workspace/ui/quenzar_feed_stories/story_art.h"
#include "workspace/ui/quenzar_feed_stories/story_viewer.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/popup_menu.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

#include <QCoroFuture>

using namespace velk;
using namespace velk::ui;
using velk::testing::RecordedRequest;
using velk::testing::ScriptedReply;
using velk::testing::awaitTask;

namespace {

// Dialogs are windows of their own and not children the viewer can be searched for. Hidden ones
// are skipped, since a closed dialog may still exist; null means none is showing.
ActionDialog* openDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<ActionDialog*>(widget); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

QMenu* openMenu()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // The name check keeps other visible QMenu windows from being taken for the app's popup
        // menu.
        if (auto* menu = qobject_cast<QMenu*>(widget);
            menu && menu->isVisible() && menu->objectName() == QLatin1String(popupMenuObjectName)) {
            return menu;
        }
    }
    return nullptr;
}

} // namespace

class FeedStoryViewerTest : public QObject {
    Q_OBJECT

    testing::StoreFixture f;
    // Declared before the viewer, so that members being destroyed in reverse order would also end
    // the viewer first.
    std::unique_ptr<workspace::FeedStoryBook> book;
    std::unique_ptr<FeedStoryViewer> viewer;

    void load(const QByteArray& stories)
    {
        f.fake.clearReplies();
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(200, QByteArray(R"({"canModerate":true,"stories":)") + stories + "}"));
        awaitTask(book->load());
        // Clears the feed reply and the recorded read, so each test scripts its own answers and
        // finds just the requests made after loading.
        f.fake.clearReplies();
        f.fake.clearRequests();
    }
    // The group is an index into the book's groups, not a story. The default size gives the wide
    // layout with step buttons; a test wanting the narrow one passes its own size.
    FeedStoryViewer* open(int group, QSize size = {1000, 600}, FeedStoryProfileOpener profile = {},
                          FeedStoryMessenger messenger = {})
    {
        // The new viewer is built before the assignment destroys the previous one, so a test may
        // open several in turn, but pointers into the old one are dead afterwards.
        viewer = std::make_unique<FeedStoryViewer>(*f.store, *book, book->groups().value(group), std::move(profile),
                                                   std::move(messenger));
        applyVelkTheme(viewer.get(), velkTheme(true));
        viewer->resize(size);
        viewer->show();
        QCoreApplication::processEvents();
        return viewer.get();
    }
    // Empty when the viewer has no current story, so a comparison fails cleanly and does not
    // crash.
    QString shownId() const { return viewer->now() ? viewer->now()->second->id : QString(); }
    // Null when the current page has no such widget. Look a part up again after each step, because
    // the search starts from whichever page is current then.
    QWidget* part(const char* key) const { return viewer->currentPage()->findChild<QWidget*>(QLatin1String(key)); }
    QList<QByteArray> writes() const
    {
        QList<QByteArray> bodies;
        for (const RecordedRequest& request : f.fake.requestsTo("/api/quenzar-feed")) {
            // Reads and writes share one path, so the method has to be checked to leave the reads
            // out.
            if (request.method == "POST") {
                // Decoding and encoding again evens out spacing, so tests can compare bodies as
                // plain text.
                bodies << models::encodeJson(models::decodeJson(request.body));
            }
        }
        return bodies;
    }

    static QByteArray kaiAndMo()
    {
        // Six stories in three groups: k1 to k3 with the last unseen, m1 unseen before a seen m2,
        // and the member's own o1. Many tests count on this order for their steps.
        return R"([{"authorId":"kai","author":"Kai","items":[{"id":"k1","kind":"text","seen":true},{"id":"k2","kind":"text","seen":true},{"id":"k3","kind":"text"}]},
                   {"authorId":"mo","author":"Mo","items":[{"id":"m1","kind":"text"},{"id":"m2","kind":"text","seen":true}]},
                   {"authorId":"me","author":"Ana","mine":true,"items":[{"id":"o1","kind":"text","likeCount":0,"viewCount":4}]}])";
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        f.reset();
        f.signIn();
        book = std::make_unique<workspace::FeedStoryBook>(*f.store);
    }
    void cleanup()
    {
        // The viewer was built on the book, so it has to go first.
        viewer.reset();
        book.reset();
    }

    void openingPushesAViewerRouteUntilClosed()
    {
        load(kaiAndMo());
        Navigator navigator;
        // With animations on, the depth checks would race the fades.
        navigator.setAnimationsEnabled(false);
        auto* home = new QWidget;
        navigator.setHome(home);
        navigator.resize(1000, 600);
        navigator.show();
        // Opening runs until the viewer is closed, so it is kept as a running task while the test
        // looks at the route. Group 1 is Mo's.
        testing::RunningTask watching(openFeedStories(home, *f.store, *book, {}, {}, book->groups().at(1)));
        QCOMPARE(navigator.depth(), 2);
        auto* route = qobject_cast<ViewerRoute*>(navigator.top());
        QVERIFY(route);
        QCOMPARE(route->options().fadeIn, 180);
        QCOMPARE(route->options().fadeOut, 140);
        QVERIFY(route->options().grows);
        // findChild does not consider the object it is called on, so the page itself is tried when
        // no viewer is found inside it.
        auto* shown = route->page()->findChild<FeedStoryViewer*>() ? route->page()->findChild<FeedStoryViewer*>()
                                                                   : qobject_cast<FeedStoryViewer*>(route->page());
        QVERIFY(shown);
        // Focus comes with window activation, which may take some turns of the event loop.
        QTRY_VERIFY(shown->hasFocus());
        QCOMPARE(shown->now()->second->id, QStringLiteral("m1"));
        QTest::keyClick(shown, Qt::Key_Escape);
        QVERIFY(watching.wait());
        QCOMPARE(navigator.depth(), 1);
        // The book stays with the feed page.
        QVERIFY(!book->disposed());
    }

    void opensAtTheGroupsNextStory()
    {
        load(kaiAndMo());
        open(0);
        // k1 and k2 are already seen, so the viewer starts at the third story and not at the
        // group's first.
        QCOMPARE(shownId(), QStringLiteral("k3"));
        // The viewer runs through all groups in one list: 3 + 2 + 1 stories.
        QCOMPARE(viewer->all().size(), 6);
        open(1);
        QCOMPARE(shownId(), QStringLiteral("m1"));
        // What comes on screen is watched.
        QVERIFY(book->groups().at(1)->items.at(0)->seen);
    }

    void tapsStepByWhereTheyLand()
    {
        load(kaiAndMo());
        // At this width the step buttons are hidden and the surface fills the window, so taps can
        // be measured against 600.
        open(1, {600, 800});
        QVERIFY(!viewer->findChild<QWidget*>(QStringLiteral("feed-story-up"))->isVisible());
        QWidget* surface = part("feed-story-surface");
        QCOMPARE(surface->width(), 600);
        // The split lies at 30 percent of the width: 0.3 * 600 = 180. A tap at 180 goes forward,
        // one at 179 goes back.
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(180, 400));
        QCOMPARE(shownId(), QStringLiteral("m2"));
        QTest::mouseClick(part("feed-story-surface"), Qt::LeftButton, {}, QPoint(179, 400));
        QCOMPARE(shownId(), QStringLiteral("m1"));
        // Keys, with repeats.
        QTest::keyClick(viewer.get(), Qt::Key_Down);
        // Down and Right both go forward, here from m1 over m2 to o1; Left and Up then lead back
        // the same way.
        QTest::keyClick(viewer.get(), Qt::Key_Right);
        QCOMPARE(shownId(), QStringLiteral("o1"));
        QTest::keyClick(viewer.get(), Qt::Key_Left);
        QTest::keyEvent(QTest::Press, viewer.get(), Qt::Key_Up, Qt::NoModifier, -1);
        QCOMPARE(shownId(), QStringLiteral("m1"));
    }

    void theWideCardAndItsSteps()
    {
        load(kaiAndMo());
        open(0);
        // The card keeps a 9 to 16 shape: 600 less 32 leaves 568 in height, and 568 * 9 / 16 =
        // 319.5. Widget sizes are whole numbers, so the exact values are read from properties.
        QCOMPARE(viewer->card()->property("exactWidth").toDouble(), 319.5);
        QCOMPARE(viewer->card()->property("exactHeight").toDouble(), 568.0);
        auto* up = viewer->findChild<QAbstractButton*>(QStringLiteral("feed-story-up"));
        auto* down = viewer->findChild<QAbstractButton*>(QStringLiteral("feed-story-down"));
        // The viewer opened at k3, place 2 of 0 to 5, so there is somewhere to go both ways.
        QVERIFY(up->isEnabled() && down->isEnabled());
        QVERIFY(up->mapTo(viewer.get(), QPoint()).x() > viewer->card()->geometry().right());
        for (int i = 0; i < 2; ++i) {
            QTest::mouseClick(up, Qt::LeftButton);
        }
        QCOMPARE(viewer->at(), 0);
        QVERIFY(!up->isEnabled());
        QTest::mouseClick(up, Qt::LeftButton);
        QCOMPARE(viewer->at(), 0);
        // Five steps lead from place 0 to place 5, crossing both group borders on the way.
        viewer->next();
        viewer->next();
        viewer->next();
        viewer->next();
        viewer->next();
        QCOMPARE(shownId(), QStringLiteral("o1"));
        QVERIFY(!down->isEnabled());
        // Next on the last story closes.
        QSignalSpy closing(viewer.get(), &FeedStoryViewer::closeRequested);
        viewer->next();
        QCOMPARE(closing.count(), 1);
    }

    void aStillStoryStandsWhileHeldOrCovered()
    {
        load(kaiAndMo());
        open(1);
        QCOMPARE(shownId(), QStringLiteral("m1"));
        // A press held long enough holds the story, here just after 2.4 s.
        f.clock->advance(2400 - FeedStoryViewer::holdAfterMs + 1);
        QWidget* surface = part("feed-story-surface");
        // The press starts at 2400 - holdAfterMs + 1, so the hold sets in at 2401 ms. Time spent
        // pressing before that still counts as playing.
        QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(500, 300));
        f.clock->advance(FeedStoryViewer::holdAfterMs);
        QVERIFY(viewer->held());
        // 0.4 is 2400 ms out of a 6000 ms run, which leaves the 3600 ms checked after the release.
        QCOMPARE(viewer->progress(), 0.4);
        f.clock->advance(10'000);
        QCOMPARE(shownId(), QStringLiteral("m1"));
        // A release that ends a hold must not also count as a tap, or the story would step here.
        QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(500, 300));
        QVERIFY(!viewer->held());
        QCOMPARE(shownId(), QStringLiteral("m1"));
        // One millisecond short of the remaining 3600. The 40 ms that follow carry the clock past
        // the end.
        f.clock->advance(3599);
        QCOMPARE(shownId(), QStringLiteral("m1"));
        f.clock->advance(40);
        QCOMPARE(shownId(), QStringLiteral("m2"));

        // The own story's viewers dialog stops the clock until it closes.
        viewer->next();
        QCOMPARE(shownId(), QStringLiteral("o1"));
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(200, R"({"items":[]})"));
        QTest::mouseClick(part("feed-story-viewers-o1"), Qt::LeftButton);
        QVERIFY(viewer->over());
        // Longer than a whole story's run, so a clock that kept going would have left o1.
        f.clock->advance(10'000);
        QCOMPARE(shownId(), QStringLiteral("o1"));
        ActionDialog* dialog = openDialog();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("feed-story-viewers-close")), Qt::LeftButton);
        // Closing the dialog resumes a waiting coroutine, which may need the event loop, so the
        // state is polled.
        QTRY_VERIFY(!viewer->over());
        QVERIFY(viewer->still().running());
    }

    void reportingTakesTheStoryOut()
    {
        load(kaiAndMo());
        open(0);
        // Steps back from k3 to k2, so that a story follows the one taken out and can move into
        // its place.
        viewer->previous();
        QCOMPARE(shownId(), QStringLiteral("k2"));
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(200, "{}"));
        // openMore() waits for the menu and then the dialog, so it has to stay running while the
        // test clicks through both.
        testing::RunningTask more(viewer->openMore());
        QMenu* menu = openMenu();
        QVERIFY(menu);
        QVERIFY(viewer->over());
        QCOMPARE(menu->actions().size(), 2);
        popupMenuAction(menu, QStringLiteral("report"))->trigger();
        QTRY_VERIFY(openDialog());
        QTest::mouseClick(openDialog()->findChild<QPushButton*>(QStringLiteral("feed-story-reason-harassment")),
                          Qt::LeftButton);
        QVERIFY(more.wait());
        // Comparing the whole list also shows that the report was sent once and that no other
        // write went out with it.
        QCOMPARE(writes(), QList<QByteArray>{R"({"action":"story-report","story":"k2","reason":"harassment"})"});
        QCOMPARE(viewer->notice(), QStringLiteral("Thanks. The team will look at it."));
        // k3 moves up into the place of k2, leaving five of the six stories.
        QCOMPARE(shownId(), QStringLiteral("k3"));
        QCOMPARE(viewer->all().size(), 5);
        QVERIFY(!viewer->over());
        // The notice goes by the test clock and is gone as soon as noticeMs has passed.
        f.clock->advance(FeedStoryViewer::noticeMs);
        QCOMPARE(viewer->notice(), QString());
    }

    void aVideoStandsStillUnderTheMenu()
    {
        load(R"([{"authorId":"kai","author":"Kai","items":[{"id":"v1","kind":"video","media":{"kind":"video","key":"kv","width":720,"height":1280,"durationMs":9000}}]}])");
        open(0);
        auto* stage = viewer->findChild<FeedVideoStage*>(QStringLiteral("feed-story-video-v1"));
        QVERIFY(stage && stage->active());
        testing::RunningTask more(viewer->openMore());
        QVERIFY(openMenu());
        QVERIFY(!stage->active());
        // Closing the menu without a choice ends the task and must give playback back to the
        // video.
        openMenu()->close();
        QVERIFY(more.wait());
        QVERIFY(stage->active());
        QVERIFY(!viewer->over());
        // A video's progress is its own, not the still clock's.
        f.clock->advance(7000);
        // 7000 ms is past the 6000 ms of a still story but short of this video's 9000.
        QCOMPARE(shownId(), QStringLiteral("v1"));
    }

    void removingTheLastStoryShowsTheNewLast()
    {
        load(kaiAndMo());
        open(2);
        QCOMPARE(shownId(), QStringLiteral("o1"));
        // A failed removal says why for 3 s; the story stays.
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(500, R"({"error":"Velk is busy."})"));
        testing::RunningTask failing(viewer->openMore());
        // An own story offers delete alone, where another member's story had two actions.
        QCOMPARE(openMenu()->actions().size(), 1);
        popupMenuAction(openMenu(), QStringLiteral("delete"))->trigger();
        QTRY_VERIFY(openDialog());
        QCOMPARE(openDialog()->windowTitle(), QStringLiteral("Delete this story?"));
        QTest::mouseClick(openDialog()->findChild<QPushButton*>(QStringLiteral("feed-story-confirm")), Qt::LeftButton);
        QVERIFY(failing.wait());
        QCOMPARE(viewer->notice(), QStringLiteral("Velk is busy."));
        QCOMPARE(shownId(), QStringLiteral("o1"));
        // Checks both sides of the limit: the notice still stands one millisecond before noticeMs
        // and is gone at it.
        f.clock->advance(FeedStoryViewer::noticeMs - 1);
        QCOMPARE(viewer->notice(), QStringLiteral("Velk is busy."));
        f.clock->advance(1);
        QCOMPARE(viewer->notice(), QString());

        // Without this the failing reply would still be scripted when the second removal is sent.
        f.fake.clearReplies();
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(200, "{}"));
        testing::RunningTask removing(viewer->openMore());
        popupMenuAction(openMenu(), QStringLiteral("delete"))->trigger();
        QTRY_VERIFY(openDialog());
        QTest::mouseClick(openDialog()->findChild<QPushButton*>(QStringLiteral("feed-story-confirm")), Qt::LeftButton);
        QVERIFY(removing.wait());
        // No story follows o1, so the viewer falls back to the one before it instead of running
        // off the end of the list.
        QCOMPARE(shownId(), QStringLiteral("m2"));
        QCOMPARE(viewer->notice(), QString());
        // o1 was the only story of the own group, so the group goes with it.
        QVERIFY(!book->mine());
    }

    void actionsOfOwnAndOtherStories()
    {
        load(kaiAndMo());
        QStringList messaged;
        open(1, {1000, 600}, {}, [&messaged](QWidget*, QString id) { messaged << id; });
        QVERIFY(part("feed-story-like-m1"));
        QCOMPARE(part("feed-story-like-m1")->toolTip(), QStringLiteral("Like"));
        QCOMPARE(part("feed-story-message-m1")->toolTip(), QStringLiteral("Message Mo"));
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(200, R"({"liked":true,"likeCount":3})"));
        QTest::mouseClick(static_cast<QAbstractButton*>(part("feed-story-like-m1")), Qt::LeftButton);
        // The reply arrives later, and the part is looked up anew on each try, so this also holds
        // if the button is rebuilt.
        QTRY_COMPARE(part("feed-story-like-m1")->toolTip(), QStringLiteral("Unlike"));
        QTRY_VERIFY(part("feed-story-like-m1-label")
                    && static_cast<StoryText*>(part("feed-story-like-m1-label"))->text() == u"3");

        viewer->next();
        viewer->next();
        QCOMPARE(shownId(), QStringLiteral("o1"));
        // The own story has no like or message button, and with a like count of 0 the likes are
        // left out too.
        QVERIFY(!part("feed-story-like-o1") && !part("feed-story-message-o1") && !part("feed-story-likes-o1"));
        QCOMPARE(static_cast<StoryText*>(part("feed-story-viewers-o1-label"))->text(), QStringLiteral("4"));
        // Changing the shared story directly announces nothing, so the signal is sent by hand to
        // make the viewer draw the new count.
        book->groups().last()->items.first()->likeCount = 2;
        Q_EMIT book->changed();
        QVERIFY(part("feed-story-likes-o1"));

        viewer->previous();
        QTest::mouseClick(static_cast<QAbstractButton*>(part("feed-story-message-m2")), Qt::LeftButton);
        // The messenger is given the author's id, not the name, and using it starts closing the
        // viewer.
        QCOMPARE(messaged, QStringList{QStringLiteral("mo")});
        QVERIFY(viewer->closing());
    }

    void theAuthorRowOpensTheProfile()
    {
        load(kaiAndMo());
        QStringList opened;
        // Stands for an open profile: the opener stays suspended until the test finishes the
        // promise.
        auto gate = std::make_shared<QPromise<void>>();
        open(2, {1000, 600}, [&opened, gate](QWidget*, QString id) -> QCoro::Task<void> {
            opened << id;
            // The future is kept in a local of the coroutine, so nothing the lambda captured is
            // needed after the suspension.
            QFuture<void> closed = gate->future();
            co_await closed;
        });
        // Started before the click, so the future is already running when the opener awaits it.
        gate->start();
        QTest::mouseClick(static_cast<QAbstractButton*>(part("feed-story-author")), Qt::LeftButton);
        // For the own story the id is passed on empty, although the feed names the author "me".
        QCOMPARE(opened, QStringList{QString()});
        QVERIFY(viewer->over());
        f.clock->advance(10'000);
        QCOMPARE(shownId(), QStringLiteral("o1"));
        gate->finish();
        QTRY_VERIFY(!viewer->over());
    }

    void viewerPagesAskWithTheCursor()
    {
        auto story = std::make_shared<workspace::FeedStory>();
        story->id = QStringLiteral("o1");
        // The replies are used in order: a good page, then an error. The 7 among the items is not
        // an object and must be passed over, which leaves one viewer.
        f.fake.on("GET", "/api/quenzar-feed",
                  ScriptedReply::json(200, R"({"items":[{"name":"Kai","liked":true,"photo":"/elsewhere/x.png"},7],"nextCursor":"c1"})"));
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(500, R"({"error":"Velk is busy."})"));
        _StoryViewers viewers(*f.store, story);
        awaitTask(viewers.load());
        QCOMPARE(viewers.viewers().size(), 1u);
        QCOMPARE(viewers.cursor(), QStringLiteral("c1"));
        QVERIFY(viewers.findChild<QWidget*>(QStringLiteral("feed-story-viewer-liked")));
        awaitTask(viewers.load());
        const QList<RecordedRequest> asked = f.fake.requestsTo("/api/quenzar-feed");
        QCOMPARE(asked.value(0).queryValue(QStringLiteral("storyViewers")), QStringLiteral("o1"));
        // The first page is asked for without a cursor; the next one sends the cursor from the
        // first reply as "before".
        QVERIFY(!asked.value(0).query.hasQueryItem(QStringLiteral("before")));
        QCOMPARE(asked.value(1).queryValue(QStringLiteral("before")), QStringLiteral("c1"));
        // A later page that fails keeps the rows and says nothing.
        QCOMPARE(viewers.viewers().size(), 1u);
        QVERIFY(viewers.findChild<QWidget*>(QStringLiteral("feed-story-viewer-row")));

        // A failed first page says why.
        _StoryViewers empty(*f.store, story);
        // This list has no rows to keep, so the server's message takes their place.
        awaitTask(empty.load());
        QTRY_VERIFY(empty.findChild<QLabel*>(QStringLiteral("feed-story-viewers-empty")));
        QCOMPARE(empty.findChild<QLabel*>(QStringLiteral("feed-story-viewers-empty"))->text(), QStringLiteral("Velk is busy."));
    }

    void theWideViewerInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void theWideViewerInBothThemes()
    {
        QFETCH(bool, dark);
        load(R"([{"authorId":"kai","author":"Kai Moreno","items":[{"id":"k1","kind":"text","seen":true,"style":"dawn"},
                   {"id":"k2","kind":"text","text":"Gold holds 2,650 or we see 2,620 before the week is out","style":"gold","mood":"bull","symbol":"XAUUSD","likeCount":12,"createdAt":1767222000000}]}])");
        // k1 is seen, so k2 with its text, mood and symbol is the story drawn. The messenger does
        // nothing but is not empty.
        open(0, {1200, 760}, {}, [](QWidget*, QString) {});
        applyVelkTheme(viewer.get(), velkTheme(dark, true));
        QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));
        // Moves the story to 40 percent of its run, so that the picture shows it part way through
        // at the same point each time.
        f.clock->advance(2400);
        const QImage shot = viewer->grab().toImage();
        testing::saveScreenshot(shot, dark ? QStringLiteral("story-viewer-dark") : QStringLiteral("story-viewer-light"));
        // The like button stands at its real place inside the card.
        QWidget* like = part("feed-story-like-k2");
        // The button's position is relative to its own parent and has to be mapped to the viewer
        // before it can be held against the card.
        const QRect inWindow(like->mapTo(viewer.get(), QPoint()), like->size());
        QVERIFY(viewer->card()->geometry().contains(inWindow));
    }
};

VELK_TEST_MAIN(FeedStoryViewerTest)

#include "test_feed_story_viewer.moc"
