/*
 * Checks the trader search, the follower and following lists, their rows and the window sizing
 * against a fake feed service. Typing is driven by the fixture's clock, so the pause before a
 * search passes without real waiting, while delayed replies use real milliseconds. The screens
 * live in a host window whose openers only note what was asked for in `opened`, so clicks can be
 * checked without opening other screens. Tests count requests through feedReads() to prove that a
 * search or page was sent once. init() clears the shared fixture and `opened` before each test.
 */
#include "tests/support/screen_lookups.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/trader_social/trader_follows.h"
#include "workspace/ui/trader_social/lists/trader_lists.h"
#include "workspace/ui/trader_social/trader_list_note.h"
#include "workspace/ui/trader_social/trader_screens.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrlQuery>
#include <QtTest>

using namespace Qt::StringLiterals;
using velk::testing::ScriptedReply;
using velk::ui::TraderListView;
using velk::ui::TraderSearch;
using velk::testing::queryValue;
using velk::testing::shownTexts;

namespace {

// Builds the smallest trader a list accepts here: "t2" gives an id of t2 and the name Trader t2.
// `extra` goes in just before the closing brace, so it has to begin with a comma. Nothing is
// escaped, so an id must not contain quotes or backslashes.
QByteArray traderJson(const QString& id, const QByteArray& extra = {})
{
    return R"({"id":")" + id.toUtf8() + R"(","name":"Trader )" + id.toUtf8() + R"(")" + extra + "}";
}

} // namespace

class TraderListsTest : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;
    // What the screens opened through the program's scope.
    QStringList opened;

    // Counts requests of any method on the path, oldest first. Tests use both the size and the
    // position, so at(1) is the second request since the last reset or clearRequests().
    QList<velk::testing::RecordedRequest> feedReads() const { return f.fake.requestsTo("/api/quenzar-feed"); }

    // A host carrying recording trader screens, as the program's window does.
    std::unique_ptr<QWidget> host()
    {
        auto window = std::make_unique<QWidget>();
        velk::ui::TraderScreenOpeners openers;
        // The openers write to the test object and end without suspending, so `opened` is already
        // filled when the click that caused them returns. That is why tests compare it without
        // waiting.
        openers.profile = [this](QWidget*, velk::workspace::VelkStore&, QString id,
                                 velk::ui::TraderLinks) -> QCoro::Task<void> {
            opened << u"profile:"_s + id;
            co_return;
        };
        openers.search = [this](QWidget*, velk::workspace::VelkStore&, velk::ui::TraderLinks) -> QCoro::Task<void> {
            opened << u"search"_s;
            co_return;
        };
        // Owned by the window, so it goes when the returned pointer does. It has to be in place
        // before a screen is used, as the screens open others through it.
        new velk::ui::TraderScreens(window.get(), std::move(openers));
        window->resize(460, 620);
        return window;
    }

    TraderSearch* search(QWidget* window)
    {
        // Also owned by the host window, so the pointer is good only as long as the host is kept.
        auto* search = new TraderSearch(*f.store, {}, false, window);
        search->resize(window->size());
        window->show();
        return search;
    }

    void type(TraderSearch* search, const QString& text)
    {
        // Setting the text starts the pause, and moving the clock by exactly that pause sends the
        // search. The answer still arrives later, so callers wait for it.
        search->field()->setText(text);
        f.clock->advance(TraderSearch::pauseMs);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        f.reset();
        f.signIn();
        opened.clear();
    }

    // Only the newest search may write the results: "xy" answered after
    // "xyz" is dropped.
    void aLateAnswerOfAnOlderSearchIsDropped()
    {
        // Answers with a trader whose id is the searched text, so a row shows which search it came
        // from. Only "xy" is held back, which makes the older search answer last.
        f.fake.onRequest([](const velk::testing::RecordedRequest& request) -> std::optional<ScriptedReply> {
            const QString text = queryValue(request, u"search"_s);
            ScriptedReply reply = ScriptedReply::json(200, R"({"traders":[)" + traderJson(text) + "]}");
            if (text == u"xy"_s)
                reply.headDelayMs = 300;
            return reply;
        });
        auto window = host();
        TraderSearch* screen = search(window.get());
        type(screen, u"xy"_s);
        // The first search must be on its way before the next is typed. Typed within the pause,
        // "xyz" would simply replace it and there would be no late answer to drop.
        QVERIFY(QTest::qWaitFor([&] { return feedReads().size() == 1; }));
        f.clock->advance(50);
        type(screen, u"xyz"_s);
        QVERIFY(QTest::qWaitFor([&] { return feedReads().size() == 2; }));
        QCOMPARE(queryValue(feedReads().at(1), u"search"_s), u"xyz"_s);
        // The screen is no longer busy once the newest search is answered, even though "xy" may
        // still be open.
        QVERIFY(QTest::qWaitFor([&] { return !screen->busy(); }));
        QCOMPARE(screen->traders().first().id, u"xyz"_s);
        // Longer than the 300 ms delay, so the old answer has come in by the time the list is
        // checked again.
        QTest::qWait(400);
        QCOMPARE(screen->traders().size(), 1);
        QCOMPARE(screen->traders().first().id, u"xyz"_s);
        QVERIFY(window->findChild<QWidget*>(u"trader-row-xyz"_s));
        QVERIFY(!window->findChild<QWidget*>(u"trader-row-xy"_s));

        // Two letters and a third within the pause send once, for the three,
        // without the blanks around them.
        f.fake.clearRequests();
        // The 200 on the clock has to stay below pauseMs, or " ab" would be sent on its own.
        screen->field()->setText(u" ab"_s);
        f.clock->advance(200);
        screen->field()->setText(u" abc "_s);
        f.clock->advance(TraderSearch::pauseMs);
        QVERIFY(QTest::qWaitFor([&] { return feedReads().size() == 1; }));
        // Real time, so that an unwanted second request could still turn up before the count.
        QTest::qWait(100);
        QCOMPARE(feedReads().size(), 1);
        QCOMPARE(queryValue(feedReads().first(), u"search"_s), u"abc"_s);
    }

    void oneCharacterClearsAndDropsTheSearchInFlight()
    {
        // Slow enough that the search is still open when the field is cut back to one letter.
        ScriptedReply slow = ScriptedReply::json(200, R"({"traders":[)" + traderJson(u"t1"_s) + "]}");
        slow.headDelayMs = 200;
        f.fake.on("GET", "/api/quenzar-feed", slow);
        auto window = host();
        TraderSearch* screen = search(window.get());
        type(screen, u"ka"_s);
        QVERIFY(screen->busy());
        // The clock is not moved after this: dropping below two letters ends the search at once,
        // without the pause.
        screen->field()->setText(u"k"_s);
        QVERIFY(!screen->busy());
        // Outlasts the 200 ms delay, so the dropped answer arrives and must leave the list empty.
        QTest::qWait(400);
        QVERIFY(screen->traders().isEmpty());
        QWidget* start = window->findChild<QWidget*>(u"trader-search-start"_s);
        QVERIFY(start && start->isVisible());
        QVERIFY(shownTexts(start).contains(u"Keep typing: two letters or more."_s));
    }

    // Symbols: their counts, numbers as symbols, and the symbol wording kept
    // for good once the service offered them.
    void symbolsReadAsTheServiceListsThem()
    {
        // Each entry tests one case: a count of 0 is kept, the number 500 becomes the text "500",
        // 2.9 posts are cut to 2 rather than rounded to 3, and the blank symbol and the bare "BTC"
        // string are skipped. Three of the five remain.
        f.fake.on("GET", "/api/quenzar-feed",
                  ScriptedReply::json(200, R"({"traders":[],"symbols":[{"symbol":"XAUUSD","posts":0},)"
                                           R"({"symbol":500,"posts":1},{"symbol":"EURUSD","posts":2.9},)"
                                           R"({"symbol":"","posts":4},"BTC"]})"));
        // Has no `symbols` key at all, so the second search shows whether the wording survives an
        // answer without them.
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(200, R"({"traders":[]})"));
        auto window = host();
        TraderSearch* screen = search(window.get());
        QCOMPARE(screen->field()->placeholderText(), u"Search traders by name or @handle"_s);
        QCOMPARE(screen->field()->maxLength(), 32);
        type(screen, u"xa"_s);
        QVERIFY(QTest::qWaitFor([&] { return !screen->busy(); }));
        using Pair = std::pair<qint64, QString>;
        // The pairs hold the count first, then the symbol, in the service's order.
        QCOMPARE(screen->symbols(), (QList<Pair>{{0, u"XAUUSD"_s}, {1, u"500"_s}, {2, u"EURUSD"_s}}));
        // Gives an empty text when the row is missing, so the comparison fails with a message
        // instead of following a null pointer.
        auto postsOf = [&](const QString& symbol) {
            QWidget* row = window->findChild<QWidget*>(u"symbol-row-"_s + symbol);
            return row ? row->findChild<QLabel*>(u"symbol-row-posts"_s)->text() : QString();
        };
        QCOMPARE(postsOf(u"XAUUSD"_s), u"0 posts"_s);
        QCOMPARE(postsOf(u"500"_s), u"1 post"_s);
        QCOMPARE(postsOf(u"EURUSD"_s), u"2 posts"_s);
        QCOMPARE(screen->field()->placeholderText(), u"Search traders or a symbol"_s);

        type(screen, u"xyz"_s);
        QVERIFY(QTest::qWaitFor([&] { return !screen->busy(); }));
        // markets() stays true although this answer offered no symbols, which keeps the
        // placeholder from switching back.
        QVERIFY(screen->markets());
        QCOMPARE(screen->field()->placeholderText(), u"Search traders or a symbol"_s);
        QWidget* none = window->findChild<QWidget*>(u"trader-search-none"_s);
        QVERIFY(none);
        QVERIFY(shownTexts(none).contains(u"Nothing found for \"xyz\""_s));
    }

    void aFailedSearchOffersToTryAgain()
    {
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(503, R"({"error":"Search is resting."})"));
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(200, R"({"traders":[)" + traderJson(u"t2"_s) + "]}"));
        auto window = host();
        TraderSearch* screen = search(window.get());
        type(screen, u"ka"_s);
        QVERIFY(QTest::qWaitFor([&] { return !screen->error().isEmpty(); }));
        QCOMPARE(screen->error(), u"Search is resting."_s);
        auto* again = window->findChild<QPushButton*>(u"trader-search-retry"_s);
        QVERIFY(again && again->isEnabled());
        // The clock is not advanced afterwards, so the retry has to send the same search at once
        // and not wait for the typing pause.
        again->click();
        QVERIFY(QTest::qWaitFor([&] { return window->findChild<QWidget*>(u"trader-row-t2"_s) != nullptr; }));
        QVERIFY(screen->error().isEmpty());
        // A press inside the row, away from its corner, opens the profile through the host's
        // recording opener.
        QTest::mouseClick(window->findChild<QWidget*>(u"trader-row-t2"_s), Qt::LeftButton, {}, QPoint(30, 20));
        QCOMPARE(opened, QStringList{u"profile:t2"_s});
    }

    // Paging: a numeric cursor, repeated ids dropped while the cursor moves,
    // and a load once when scrolled near the end.
    void listsPageByTheirCursor()
    {
        // Twenty traders, t0 to t19, are enough to overflow a list 400 high, so there is something
        // to scroll.
        QByteArray first = "[";
        for (int i = 0; i < 20; ++i)
            first += (i ? "," : "") + traderJson(u"t%1"_s.arg(i));
        first += "]";
        // The cursor is sent as a number here and as text on the next page. Both must end up as
        // text in before(), and "17" is what the next request carries.
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(200, R"({"items":)" + first + R"(,"nextCursor":17})"));
        // t19 is already listed and t20 is new, so two items add one row: 20 + 1 = 21.
        ScriptedReply second = ScriptedReply::json(200, R"({"items":[)" + traderJson(u"t19"_s) + ","
                                                              + traderJson(u"t20"_s) + R"(],"nextCursor":"c3"})");
        // Keeps the second page open while the scroll bar moves again, so a missing guard against
        // double loading would show.
        second.headDelayMs = 100;
        f.fake.on("GET", "/api/quenzar-feed", second);
        auto window = host();
        auto* list = new TraderListView(*f.store, u"t9"_s, true, {}, window.get());
        list->resize(460, 400);
        window->show();
        QVERIFY(QTest::qWaitFor([&] { return list->loaded(); }));
        QCOMPARE(queryValue(feedReads().first(), u"followers"_s), u"t9"_s);
        QCOMPARE(list->before(), u"17"_s);
        QVERIFY(window->findChild<QPushButton*>(u"trader-list-more"_s));
        QScrollBar* bar = list->scrollArea()->verticalScrollBar();
        // The range is known only after layout. It has to exceed nearEnd by more than 40 so that
        // the first position set below is a real move away from the top.
        QVERIFY(QTest::qWaitFor([&] { return bar->maximum() > TraderListView::nearEnd + 40; }));
        // Three moves, all within nearEnd of the bottom. Just the first may load, because the page
        // it asked for is still open during the others.
        bar->setValue(bar->maximum() - TraderListView::nearEnd + 10);
        bar->setValue(bar->maximum() - TraderListView::nearEnd + 20);
        bar->setValue(bar->maximum());
        QVERIFY(QTest::qWaitFor([&] { return feedReads().size() == 2; }));
        QCOMPARE(queryValue(feedReads().at(1), u"before"_s), u"17"_s);
        QVERIFY(QTest::qWaitFor([&] { return !list->loading(); }));
        QCOMPARE(list->items().size(), 21);
        QCOMPARE(list->before(), u"c3"_s);
        // Counts the row widgets as well as the items, as a repeated id could be dropped from one
        // and not from the other.
        QCOMPARE(window->findChildren<velk::ui::TraderRow*>().size(), 21);
        // Still two requests, although cursor "c3" says that there is more: the new page alone
        // does not trigger another load.
        QCOMPARE(feedReads().size(), 2);
    }

    void aFailedPageKeepsTheRowsAndPagesNoMore()
    {
        // The first page carries a cursor, so another page is known to exist when the second read
        // fails.
        f.fake.on("GET", "/api/quenzar-feed",
                  ScriptedReply::json(200, R"({"items":[)" + traderJson(u"t1"_s) + R"(],"nextCursor":"c2"})"));
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(500, R"({"error":"Lists are resting."})"));
        auto window = host();
        auto* list = new TraderListView(*f.store, u"t9"_s, false, {}, window.get());
        window->show();
        QVERIFY(QTest::qWaitFor([&] { return list->loaded(); }));
        // The flag passed to the view chooses the query key: false asks with `follows`, true with
        // `followers`, and the trader's id is the value in both cases.
        QCOMPARE(queryValue(feedReads().first(), u"follows"_s), u"t9"_s);
        window->findChild<QPushButton*>(u"trader-list-more"_s)->click();
        QVERIFY(QTest::qWaitFor([&] { return !list->error().isEmpty(); }));
        QCOMPARE(list->error(), u"Lists are resting."_s);
        QCOMPARE(list->items().size(), 1);
        QVERIFY(window->findChild<QWidget*>(u"trader-row-t1"_s));
        QVERIFY(window->findChild<QPushButton*>(u"trader-list-retry"_s));
        // After a failure a plain request for more, such as scrolling makes, sends nothing. The
        // retry button is shown for going on.
        list->more();
        QCOMPARE(feedReads().size(), 2);
    }

    // Qt Test runs emptyListsSayWhose() once for each row here, pairing the two by name. The rows
    // cross the own or another trader's list with followers or following. Only the own, empty
    // following list offers an action, and an empty `text` means that the note has a title alone.
    void emptyListsSayWhose_data()
    {
        QTest::addColumn<QString>("trader");
        QTest::addColumn<bool>("followers");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("action");
        const QString own = velk::testing::StoreFixture::memberId;
        QTest::newRow("own followers") << own << true << u"No one follows you yet"_s
                                       << u"Traders who follow you see your posts in their Following tab."_s << false;
        QTest::newRow("own following") << own << false << u"You follow no one yet"_s
                                       << u"Follow traders to see their posts in your Following tab."_s << true;
        QTest::newRow("their followers") << u"t5"_s << true << u"No followers yet"_s << QString() << false;
        QTest::newRow("their following") << u"t5"_s << false << u"Not following anyone yet"_s << QString() << false;
    }

    void emptyListsSayWhose()
    {
        QFETCH(QString, trader);
        QFETCH(bool, followers);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, action);
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(200, R"({"items":[]})"));
        auto window = host();
        auto* list = new TraderListView(*f.store, trader, followers, {}, window.get());
        window->show();
        QVERIFY(QTest::qWaitFor([&] { return list->loaded(); }));
        QWidget* note = window->findChild<QWidget*>(u"trader-list-empty"_s);
        QVERIFY(note && note->isVisible());
        const QStringList texts = shownTexts(note);
        QVERIFY(texts.contains(title));
        // Counting the texts catches a stray second line for other traders. The button, where
        // there is one, does not raise the count.
        QCOMPARE(texts.size(), text.isEmpty() ? 1 : 2);
        if (!text.isEmpty())
            QVERIFY(texts.contains(text));
        auto* button = note->findChild<QPushButton*>(u"trader-note-action"_s);
        // Checks both directions: a button that is missing and one that should not be there.
        QCOMPARE(button != nullptr, action);
        if (button) {
            button->click();
            QCOMPARE(opened, QStringList{u"search"_s});
        }
    }

    // A row: the relation follows the cache, the own row has no button.
    void rowsShowHowTradersRelate()
    {
        QWidget window;
        auto brief = velk::workspace::TraderBrief::of(velk::models::decodeJson(
            R"({"id":"t1","name":"Kai","handle":"kai","followsYou":true,"following":false})"));
        auto* row = new velk::ui::TraderRow(*f.store, *brief, {}, &window);
        QCOMPARE(row->relation()->text(), u"Follows you"_s);
        QVERIFY(row->findChild<QWidget*>(u"follow-t1"_s));
        // Changes the follow cache of the store, not the row. The existing row has to pick it up
        // at once: t1 already follows back, so following them turns "Follows you" into "Friends".
        velk::workspace::TraderFollows::of(*f.store).learn(u"t1"_s, true, 0);
        QCOMPARE(row->relation()->text(), u"Friends"_s);

        // `followsYou` is set on purpose: `mine` has to win over it, leaving no relation, no
        // follow button and a label marking the own row.
        auto mine = velk::workspace::TraderBrief::of(
            velk::models::decodeJson(R"({"id":"me","name":"Me","mine":true,"followsYou":true})"));
        auto* own = new velk::ui::TraderRow(*f.store, *mine, {}, &window);
        QVERIFY(!own->relation());
        QVERIFY(own->findChild<QLabel*>(u"trader-row-you"_s));
        QVERIFY(!own->findChild<QWidget*>(u"follow-me"_s));
    }

    void windowsKeepTheirLeastSize()
    {
        // The wanted size is kept when it fits. In 500 x 500 the window gives up 56 in width and
        // 80 in height, which makes 444 x 420. In 320 x 300 that would leave 264 x 220, so the
        // least size of 300 x 280 applies instead.
        QCOMPARE(velk::ui::SocialWindow::sizeFor(QSize(1440, 900), 520, 600), QSize(520, 600));
        QCOMPARE(velk::ui::SocialWindow::sizeFor(QSize(500, 500), 460, 620), QSize(444, 420));
        QCOMPARE(velk::ui::SocialWindow::sizeFor(QSize(320, 300), 460, 620), QSize(300, 280));
    }
};

VELK_TEST_MAIN(TraderListsTest)
#include "test_trader_lists.moc"
