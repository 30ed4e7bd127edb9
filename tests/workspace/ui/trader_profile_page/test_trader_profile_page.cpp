/*
 * Drives the trader profile page against a fake feed service and checks what it shows, reads and
 * sends. One handler answers the GETs: profile reads take the next reply from `profiles`, and
 * other GETs get whatever `posts` holds at that moment. A page test scripts those two members,
 * opens the page in a window of its own, then waits on the page's state before it looks up widgets
 * by object name. POSTs are left to replies scripted with on(). The fixture is shared, so init()
 * resets it, signs in and installs the handler again before each test.
 */
#include "tests/support/screen_lookups.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/feed/post_book/feed_post_book.h"
#include "workspace/core/trader_social/trader_follows.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/trader_profile_head/profile_head.h"
#include "workspace/ui/trader_profile_page/trader_profile_page.h"
#include "workspace/ui/trader_social/trader_screens.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

using namespace Qt::StringLiterals;
using velk::testing::ScriptedReply;
using velk::ui::TraderProfilePage;
using Part = velk::ui::TraderProfilePage::Part;

using velk::testing::queryValue;
using velk::testing::shownDialog;
using velk::testing::shownTexts;

class TraderProfilePageTest : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;
    // The profile read's answers, in order; the post books get an empty page
    // unless `posts` says otherwise.
    QList<ScriptedReply> profiles;
    // Read by the handler when a request arrives, so a test may change it halfway and the next
    // post read sees the new page.
    QByteArray posts = R"({"items":[]})";

    // Picks the feed GETs by the presence of a query key, whatever its value. All reads share one
    // path, so the key is what tells a profile read (`trader`) from a post read (`topic`).
    QList<velk::testing::RecordedRequest> reads(const QString& key) const
    {
        QList<velk::testing::RecordedRequest> found;
        for (const auto& request : f.fake.requestsTo("/api/quenzar-feed")) {
            if (request.method == "GET" && QUrlQuery(request.rawQuery).hasQueryItem(key))
                found << request;
        }
        return found;
    }
    // Narrows the `topic` reads to those asking for ideas, so reads of other topics do not disturb
    // the count.
    int ideaReads() const
    {
        int count = 0;
        for (const auto& request : reads(u"topic"_s))
            count += queryValue(request, u"topic"_s) == u"idea"_s;
        return count;
    }

    void route()
    {
        // Runs once for each request and looks at the members through `this`, which is why replies
        // can be added after it was installed.
        f.fake.onRequest([this](const velk::testing::RecordedRequest& request) -> std::optional<ScriptedReply> {
            // No answer here leaves a POST to the replies scripted with on(), which the blocking
            // test relies on.
            if (request.method != "GET")
                return std::nullopt;
            if (QUrlQuery(request.rawQuery).hasQueryItem(u"trader"_s)) {
                if (profiles.isEmpty())
                    return ScriptedReply::json(500, R"({"error":"No profile scripted."})");
                // The last reply is kept and repeated. With two scripted, the first read takes
                // one, and the second and all later reads get the other, so a test needs one entry
                // per change, not one per read.
                return profiles.size() > 1 ? profiles.takeFirst() : profiles.first();
            }
            return ScriptedReply::json(200, posts);
        });
    }

    // Returns before the first read is answered, so callers wait on the page's state first. The
    // window owns the page and has to outlive every use of the returned pointer.
    TraderProfilePage* open(QWidget& window, const QString& id = u"t1"_s, bool preview = false)
    {
        auto* page = new TraderProfilePage(*f.store, id, {}, true, preview, &window);
        window.resize(760, 800);
        // The window has no layout, so the page would not follow its size by itself.
        page->resize(window.size());
        window.show();
        return page;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        f.reset();
        f.signIn();
        profiles.clear();
        // Tests overwrite this, so the empty page has to be put back each time.
        posts = R"({"items":[]})";
        route();
    }

    void aPublishedCardOpensOnItsTab()
    {
        profiles << ScriptedReply::json(200, R"({"trader":{"id":"t1","name":"Kai","published":true,)"
                                             R"("card":{"month":"2026-01","trades":3}}})");
        QWidget window;
        TraderProfilePage* page = open(window);
        // trader() holds nothing until a profile was accepted, so this wait also proves that the
        // answer was readable.
        QVERIFY(QTest::qWaitFor([&] { return page->trader().has_value(); }));
        // The order matters as much as the content, because select() takes an index into it. A
        // card shifts the others by one: here posts are tab 1, while without a card they are tab
        // 0.
        QCOMPARE(page->parts(), (std::vector<Part>{Part::card, Part::posts, Part::ideas, Part::trades}));
        QCOMPARE(page->part(), Part::card);
        QCOMPARE(TraderProfilePage::label(Part::card, true), u"Trader card"_s);
        QVERIFY(window.findChild<QWidget*>(u"trader-card-published"_s));
        QVERIFY(window.findChild<QWidget*>(u"profile-tab-0"_s));
        QCOMPARE(window.findChild<velk::ui::ProfileTabs*>()->selected(), 0);
    }

    // Ideas are read when first chosen, and again after a refresh elsewhere.
    void ideasReadOnceUntilARefresh()
    {
        // A single reply is enough for the first read and the later refresh, because the last one
        // repeats.
        profiles << ScriptedReply::json(200, R"({"trader":{"id":"t1","name":"Kai"}})");
        QWidget window;
        TraderProfilePage* page = open(window);
        // Waiting for the posts as well means that the opening reads are over before the ideas are
        // counted as unread.
        QVERIFY(QTest::qWaitFor([&] { return page->trader().has_value() && page->posts().loaded(); }));
        QCOMPARE(page->part(), Part::posts);
        QCOMPARE(ideaReads(), 0);
        page->select(1);
        QVERIFY(QTest::qWaitFor([&] { return page->ideas().loaded(); }));
        QCOMPARE(ideaReads(), 1);
        // Going away and back must reuse the ideas already loaded, so the count stays at 1.
        page->select(0);
        page->select(1);
        QCOMPARE(ideaReads(), 1);
        page->select(0);
        // The refresh happens while the posts are shown. It reads no ideas itself but makes the
        // loaded ones stale, so the next visit to that tab sends the second read.
        velk::testing::awaitTask(page->refresh());
        QCOMPARE(ideaReads(), 1);
        page->select(1);
        // Waits on loading() this time, since loaded() was already reached by the first read.
        QVERIFY(QTest::qWaitFor([&] { return !page->ideas().loading(); }));
        QCOMPARE(ideaReads(), 2);
    }

    void numbersAndTheirNote()
    {
        // The figures are picked for their rounding: 45678 becomes 45.7K, 12345 becomes 12.3K, and
        // 2 wins of 3 decided trades make 66.7, shown as 67%. One post asks for the singular
        // label. The symbols mix in a blank and a number.
        profiles << ScriptedReply::json(200, R"({"trader":{"id":"t1","name":"Kai","posts":1,"followers":12345,)"
                                             R"("stats":{"verifiedTrades":45678,"wins":2,"losses":1,"open":0},)"
                                             R"("symbols":["XAUUSD","",7,"EURUSD","BTCUSD","US30"]}})");
        QWidget window;
        TraderProfilePage* page = open(window);
        QVERIFY(QTest::qWaitFor([&] { return page->trader().has_value(); }));
        const QStringList numbers = shownTexts(window.findChild<QWidget*>(u"profile-numbers"_s));
        // On failure this prints the texts that were found, joined by bars, as the condition alone
        // would not show which one is missing.
        QVERIFY2(numbers.contains(u"45.7K"_s) && numbers.contains(u"67%"_s) && numbers.contains(u"\u2014"_s),
                 qPrintable(numbers.join(u'|')));
        QCOMPARE(window.findChild<QLabel*>(u"trader-profile-note"_s)->text(),
                 u"2 won and 1 lost, of the trades they posted in the Feed. Velk read each one from the broker."_s);
        const QStringList counts = shownTexts(window.findChild<QWidget*>(u"profile-counts"_s));
        QVERIFY(counts.contains(u"Post"_s) && counts.contains(u"12.3K"_s) && counts.contains(u"Followers"_s));
        QVERIFY(window.findChild<QWidget*>(u"profile-symbol-XAUUSD"_s));
        QVERIFY(window.findChild<QWidget*>(u"profile-symbol-BTCUSD"_s));
        // BTCUSD is fifth in the answer and shown, US30 is sixth and left out, so the symbols are
        // cut between them. Another symbol put in front could push BTCUSD out as well.
        QVERIFY(!window.findChild<QWidget*>(u"profile-symbol-US30"_s));
    }

    // A failed first read offers "Try again"; the More menu waits for the
    // feed to show that it carries repost counts.
    void aFailedFirstReadAndTheMoreMenu()
    {
        profiles << ScriptedReply::json(500, R"({"error":"Profiles are resting."})")
                 << ScriptedReply::json(200, R"({"trader":{"id":"t1","name":"Kai"}})");
        QWidget window;
        TraderProfilePage* page = open(window);
        // qWaitFor tests its condition before it waits, so the page has to be loading from its
        // construction on. Otherwise this would pass before the reply came.
        QVERIFY(QTest::qWaitFor([&] { return !page->loading(); }));
        QWidget* note = window.findChild<QWidget*>(u"trader-profile-unavailable"_s);
        QVERIFY(note);
        QVERIFY(shownTexts(note).contains(u"The profile could not be read"_s));
        QVERIFY(shownTexts(note).contains(u"Profiles are resting."_s));
        // A failed read is not the same as a missing profile: gone() stays false, and that goes
        // with the offer to try again.
        QVERIFY(!page->gone());
        // Set before the click, so any post read from here on brings a post with a repost count.
        posts = R"({"items":[{"id":"p1","authorId":"t1","body":"Gold","repostCount":2}]})";
        note->findChild<QPushButton*>(u"trader-note-action"_s)->click();
        QVERIFY(QTest::qWaitFor([&] { return page->trader().has_value(); }));
        QVERIFY(!window.findChild<QWidget*>(u"trader-profile-more"_s));
        // The profile alone did not bring the menu. Loading the posts by hand delivers the post
        // with `repostCount`, and the menu is then expected.
        velk::testing::awaitTask(page->posts().load());
        QVERIFY(QTest::qWaitFor([&] { return window.findChild<QWidget*>(u"trader-profile-more"_s) != nullptr; }));
    }

    // A reply with status 200 but no id counts as a final answer: the page is gone, and the note
    // has no button because asking again is not offered.
    void anAnswerWithoutAnIdIsNotAvailable()
    {
        profiles << ScriptedReply::json(200, R"({"trader":{"name":"Kai"}})");
        QWidget window;
        TraderProfilePage* page = open(window);
        QVERIFY(QTest::qWaitFor([&] { return !page->loading(); }));
        QVERIFY(page->gone());
        QWidget* note = window.findChild<QWidget*>(u"trader-profile-unavailable"_s);
        QVERIFY(shownTexts(note).contains(u"This profile is not available"_s));
        QVERIFY(!note->findChild<QPushButton*>(u"trader-note-action"_s));
    }

    // A shown profile stays through a failed refresh, and an answer that
    // comes after sign-out changes nothing.
    void aShownProfileOutlivesFailuresAndSignOut()
    {
        // The delay keeps this answer on its way while the test signs out. The differing name
        // would show up if the page took it.
        ScriptedReply late = ScriptedReply::json(200, R"({"trader":{"id":"t1","name":"Later"}})");
        late.headDelayMs = 300;
        profiles << ScriptedReply::json(200, R"({"trader":{"id":"t1","name":"Kai"}})")
                 << ScriptedReply::json(500, R"({"error":"Profiles are resting."})") << late;
        QWidget window;
        TraderProfilePage* page = open(window);
        QVERIFY(QTest::qWaitFor([&] { return page->trader().has_value(); }));
        // Consumes the scripted 500. The error text is kept beside the old profile instead of
        // replacing it, so the scroll area stays and no note appears.
        velk::testing::awaitTask(page->refresh());
        QCOMPARE(page->error(), u"Profiles are resting."_s);
        QCOMPARE(velk::models::textValue(*page->trader(), "name"), u"Kai"_s);
        QVERIFY(window.findChild<QWidget*>(u"trader-profile-scroll"_s));
        QVERIFY(!window.findChild<QWidget*>(u"trader-profile-unavailable"_s));

        // Not awaited on purpose: the read must still be open at sign-out. Waiting for the third
        // `trader` request proves that it has reached the service.
        page->refresh();
        QVERIFY(QTest::qWaitFor([&] { return reads(u"trader"_s).size() == 3; }));
        try {
            velk::testing::awaitTask(f.store->signOut());
        } catch (const velk::workspace::VelkApiError&) {
            // The fake does not confirm the revocation; the store is signed out all the same.
        }
        QVERIFY(!f.store->signedIn());
        // Longer than the 300 ms delay, so the late answer has had time to arrive before the name
        // is checked.
        QTest::qWait(450);
        QCOMPARE(velk::models::textValue(*page->trader(), "name"), u"Kai"_s);
    }

    void blockingClosesOnlyOnceTheServiceAgreed()
    {
        profiles << ScriptedReply::json(200, R"({"trader":{"id":"t1","name":"Kai"}})");
        // The repost count is needed here for the More menu to appear, since blocking starts from
        // it.
        posts = R"({"items":[{"id":"p1","authorId":"t1","body":"Gold","repostCount":2}]})";
        // The two POST replies are used in order: the first attempt is refused, the second
        // accepted.
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(403, R"({"error":"Blocks are closed."})"));
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(200, R"({"ok":true})"));
        QWidget window;
        TraderProfilePage* page = open(window);
        QSignalSpy closing(page, &TraderProfilePage::closeRequested);
        velk::workspace::TraderFollows& follows = velk::workspace::TraderFollows::of(*f.store);
        // One full pass through the menu and the confirmation. A failed QVERIFY in here returns
        // from the lambda, not from the test, so the checks after each call still run.
        auto blockOnce = [&] {
            QVERIFY(QTest::qWaitFor([&] { return window.findChild<QWidget*>(u"trader-profile-more"_s) != nullptr; }));
            auto* more = window.findChild<velk::ui::ProfileOverMenu*>(u"trader-profile-more"_s);
            more->open();
            QVERIFY(more->menu());
            QAction* block = nullptr;
            for (QAction* action : more->menu()->actions())
                block = action->objectName() == u"trader-block"_s || action->text() == u"Block trader"_s ? action : block;
            QVERIFY(block);
            // The dialog is looked up right after this, so trigger() has to return with the dialog
            // open rather than block until it is closed.
            block->trigger();
            QDialog* asked = shownDialog(u"trader-block-dialog"_s);
            QVERIFY(asked);
            QCOMPARE(asked->windowTitle(), u"Block Kai?"_s);
            asked->findChild<QPushButton*>(u"trader-block-confirm"_s)->click();
        };
        blockOnce();
        // The refusal reaches the user as the service's own words. The page asks for no closing
        // and the block count stays at 0, so nothing was assumed ahead of the answer.
        QVERIFY(QTest::qWaitFor([&] { return velk::ui::VelkSnackBar::showing(&window) != nullptr; }));
        QCOMPARE(velk::ui::VelkSnackBar::showing(&window)->text(), u"Blocks are closed."_s);
        QCOMPARE(closing.size(), 0);
        QCOMPARE(follows.blocks(), 0);
        blockOnce();
        QVERIFY(QTest::qWaitFor([&] { return closing.size() == 1; }));
        QCOMPARE(follows.blocks(), 1);
        // Compares the raw bytes, so the order of the keys and the lack of spaces count too.
        QCOMPARE(f.fake.requestsTo("/api/quenzar-feed").last().body, QByteArray(R"({"action":"block","traderId":"t1"})"));
    }

    void openersSizeAndRoute()
    {
        // A height of 700 leaves 652, which is 48 less. By the same measure 300 would leave 252,
        // but 360 is expected, so the height has a floor that may exceed the space given. The
        // width stops at 760.
        QCOMPARE(velk::ui::traderProfileWindowSize(QSize(1000, 700)), QSize(760, 652));
        QCOMPARE(velk::ui::traderProfileWindowSize(QSize(400, 300)), QSize(360, 360));

        // The own id goes to the account page through the shell.
        QWidget window;
        QStringList navigated;
        // Records title and path together, so one comparison covers both.
        new velk::ui::WorkspaceNavigation(&window, [&](const QString& title, const QString& path) {
            navigated << title + u" "_s + path;
        });
        new velk::ui::TraderScreens(&window, velk::ui::traderScreenOpeners());
        // A plain child of the window: the opener is handed this widget and has to find the
        // navigation from there.
        auto* inside = new QWidget(&window);
        velk::testing::awaitTask(velk::ui::openTraderProfileWith(inside, *f.store, velk::testing::StoreFixture::memberId, {}));
        QCOMPARE(navigated, QStringList{u"My Account /app/account"_s});
        // Nothing for an empty id or a signed-out store.
        velk::testing::awaitTask(velk::ui::openTraderProfileWith(inside, *f.store, QString(), {}));
        QVERIFY(!shownDialog(u"trader-profile-window"_s));
    }
};

// The moc include below holds the meta-object code for the Q_OBJECT class. It has to follow the
// class because that class is defined in a .cpp file.
VELK_TEST_MAIN(TraderProfilePageTest)
#include "test_trader_profile_page.moc"
