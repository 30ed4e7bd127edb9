/*
 * Drives the account overview widget with hand-written JSON inputs and checks what it shows,
 * through labels found by object name and through its accessors. Each test starts from the inputs
 * of base(), adds the field under test, builds the overview and, where needed, opens a tab first.
 * Reads the overview starts itself go to HeldReader, which parks each call until the test releases
 * or fails it, so the order of replies is under the test's control. Since the widget works through
 * coroutines and the event loop, results that come later are polled with the QTRY macros.
 */
#include "tests/support/chat_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/chat/chat_components.h"
#include "workspace/ui/chat/chat_scope.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/ui/account/account_overview.h"
#include "workspace/ui/trader_profile/trader_profile.h"
#include "workspace/ui/trader_profile/trader_profile_head.h"

#include <QCoroSignal>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace velk;
using namespace velk::ui;

namespace {

// One reader call whose reply the test releases.
class HeldCall : public QObject {
    Q_OBJECT
public:
    // The id the overview asked for; empty for calls made through plain(), which take no argument.
    QString argument;
    Json reply = Json::object();
    bool fail = false;

    // The answer is stored before the signal goes out, because the coroutine waiting in byId()
    // reads it as soon as it resumes.
    void release(Json answer)
    {
        reply = std::move(answer);
        Q_EMIT released();
    }
    // Sets the flag before the signal for the same reason as release(): the resumed coroutine
    // looks at it to choose between throwing and replying.
    void failWith()
    {
        fail = true;
        Q_EMIT released();
    }

Q_SIGNALS:
    void released();
};

// A reader whose calls wait for the test.
struct HeldReader {
    // Calls in the order they were made, so calls[1] is the second read. The list and the waiting
    // coroutine share each call, and entries stay after release, so the size counts all reads so
    // far.
    QList<std::shared_ptr<HeldCall>> calls;

    std::function<QCoro::Task<Json>(QString)> byId()
    {
        // The lambda keeps a bare pointer to this reader, so a HeldReader has to be declared
        // before the overview that uses it. After the wait only the local call is touched, not the
        // captures.
        return [this](QString id) -> QCoro::Task<Json> {
            auto call = std::make_shared<HeldCall>();
            call->argument = id;
            // Added before the wait, with no suspension in between, so a test that sees the call
            // in the list can release it at once. A signal sent before anyone waits on it would be
            // lost.
            calls.append(call);
            co_await qCoro(call.get(), &HeldCall::released);
            if (call->fail)
                throw workspace::VelkApiError(QStringLiteral("The feed is resting."), 503);
            // Reached only when the call was released with an answer; a failed call has thrown
            // above, and its sentence is what the overview reports as postsError().
            co_return call->reply;
        };
    }
    std::function<QCoro::Task<Json>()> plain()
    {
        // Wraps the reader of byId() for reads that take no argument. The inner lambda holds its
        // own copy of that reader, so it does not depend on this local variable.
        auto reader = byId();
        return [reader]() { return reader(QString()); };
    }
};

Json overviewJson(const char* text) { return Json::parse(text); }

// Builds a summary with the given number of accounts, of which only the first is connected. Logins
// count up from 1000, so three accounts get 1000, 1001 and 1002. The slot figures stay at 1 of 4
// however many accounts are listed.
Json summaryWith(int accounts)
{
    Json list = Json::array();
    for (int i = 0; i < accounts; ++i)
        list.push_back(Json{{"broker", "Exness"}, {"login", 1000 + i}, {"server", "Exness-MT5Real"}, {"connected", i == 0}});
    return Json{{"occupied", 1}, {"capacity", 4}, {"accounts", list}};
}

// Qt Test runs each private slot as a test. Where a slot has a partner ending in _data, that
// partner fills a table first and the slot runs once for each row, taking its values with QFETCH.
class TestAccountOverview : public QObject {
    Q_OBJECT

    platform::ManualClock clock;

    // The smallest inputs of a loaded profile: no summary, no month and no readers, so a test sees
    // only the effect of what it adds. The clock is passed by address and belongs to the test
    // object, which outlives the overviews.
    AccountOverviewInputs base()
    {
        AccountOverviewInputs in;
        in.member = overviewJson(R"({"name":"Dara","created_at":1700000000000})");
        in.profile = overviewJson(R"({"name":"Dara","handle":"dara"})");
        in.profileLoaded = true;
        in.clock = &clock;
        return in;
    }

    static QString text(QWidget& root, const char* key)
    {
        auto* label = root.findChild<QLabel*>(QString::fromLatin1(key));
        return label ? label->text() : QStringLiteral("<none>");
    }

private Q_SLOTS:
    // Each row gives a raw summary and the two texts expected from it. Free slots are capacity
    // less occupied and never fall below zero: 4 less 1 gives "3 available", while 5 of 3 reads as
    // all in use.
    void theSlotsGlanceSaysWhatIsFree_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("detail");
        QTest::newRow("unread") << QString() << "\u2014" << "Checking your slots";
        QTest::newRow("full") << R"({"occupied":2,"capacity":2})" << "2 / 2" << "All slots in use";
        QTest::newRow("free") << R"({"occupied":1,"capacity":4})" << "1 / 4" << "3 available";
        QTest::newRow("over") << R"({"occupied":5,"capacity":3})" << "5 / 3" << "All slots in use";
        QTest::newRow("no capacity") << R"({"occupied":0,"capacity":0})" << "0 / 0" << "All slots in use";
        // Text in place of a number counts as 0, and 2.9 is cut to 2, not rounded up to 3, which
        // leaves 2 less 0 available.
        QTest::newRow("malformed") << R"({"occupied":"two","capacity":2.9})" << "0 / 2" << "2 available";
        // The value shows the capacity as sent, 5000, but the count of free slots stops at 1000.
        QTest::newRow("huge") << R"({"occupied":0,"capacity":5000})" << "0 / 5000" << "1000 available";
    }

    void theSlotsGlanceSaysWhatIsFree()
    {
        QFETCH(QString, summary);
        QFETCH(QString, value);
        QFETCH(QString, detail);
        AccountOverviewInputs in = base();
        // The "unread" row leaves the summary unset, which is a different state from a summary
        // that was read and holds zeros.
        if (!summary.isEmpty())
            in.summary = Json::parse(summary.toStdString());
        AccountOverview overview(std::move(in));
        overview.resize(1000, 800);
        // Index 2 is the Account tab, where the glance labels looked up below are found.
        overview.setTab(2);
        QCOMPARE(text(overview, "account-glance-slots-value"), value);
        QCOMPARE(text(overview, "account-glance-slots-detail"), detail);
    }

    // In a chat's scope the identity glance is the member's chat profile,
    // following the chat as it turns off; else when the member joined.
    void theIdentityGlanceFollowsTheChat()
    {
        testing::StoreFixture f;
        QVERIFY(f.start());
        f.reset();
        f.signIn();
        // The chat reply has to be scripted before refresh() asks for it; the controller counts as
        // enabled only once that reply is in.
        testing::scriptChatHome(f.fake, testing::chatHome());
        std::unique_ptr<chat::ChatController> chat = testing::chatController(f);
        testing::awaitTask(chat->refresh());
        QVERIFY(chat->enabled());
        QWidget host;
        // The scope is set up on the host before the overview is placed under that same host,
        // which is how the overview comes to be in a chat's scope.
        new ChatScope(chat.get(), &host);
        auto* overview = new AccountOverview(base());
        overview->setParent(&host);
        overview->resize(1000, 800);
        overview->setTab(2);
        QCOMPARE(text(*overview, "account-glance-identity-value"), QStringLiteral("Trader"));
        QCOMPARE(text(*overview, "account-glance-identity-detail"), QStringLiteral("Your profile name and picture"));
        QVERIFY(overview->findChild<ChatAvatar*>(QStringLiteral("account-glance-identity-avatar")));

        // The same controller now reads a chat that is turned off. Nothing is set on the overview,
        // so the change below has to reach it from the controller.
        testing::scriptChatHome(f.fake, Json{{"enabled", false}});
        testing::awaitTask(chat->refresh());
        QVERIFY(!chat->enabled());
        // The tab before goes at the next turn of the event loop.
        QTRY_VERIFY(!overview->findChild<ChatAvatar*>(QStringLiteral("account-glance-identity-avatar")));
        // With the chat off the glance falls back to the member's created_at. 1700000000000 ms
        // falls in the middle of November 2023.
        QCOMPARE(text(*overview, "account-glance-identity-value"), QStringLiteral("Nov 2023"));
        QCOMPARE(text(*overview, "account-glance-identity-detail"), QStringLiteral("Your Velk account"));
        // The overview goes while the controller it follows still exists. Deleting it also takes
        // it out of the host, so the host does not delete it a second time.
        delete overview;
        chat.reset();
    }

    // The title counts all accounts, but at most four get a row and the rest are summed up in one
    // line: six accounts give four rows and "2 more". With four or fewer that line is absent.
    void theTradingAccountsCardShowsFourRows_data()
    {
        QTest::addColumn<int>("accounts");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("more");
        QTest::newRow("none") << 0 << "No trading account yet" << "<none>";
        QTest::newRow("one") << 1 << "1 account" << "<none>";
        QTest::newRow("four") << 4 << "4 accounts" << "<none>";
        QTest::newRow("five") << 5 << "5 accounts" << "1 more in Trading Accounts";
        QTest::newRow("six") << 6 << "6 accounts" << "2 more in Trading Accounts";
    }

    void theTradingAccountsCardShowsFourRows()
    {
        QFETCH(int, accounts);
        QFETCH(QString, title);
        QFETCH(QString, more);
        AccountOverviewInputs in = base();
        in.summary = summaryWith(accounts);
        AccountOverview overview(std::move(in));
        overview.resize(1000, 800);
        overview.setTab(2);
        QCOMPARE(text(overview, "trading-accounts-title"), title);
        // The rows follow the smaller of the two numbers, so six accounts give 4 and none gives 0.
        QCOMPARE(overview.findChildren<QWidget*>(QStringLiteral("trading-account-row")).size(), qMin(accounts, 4));
        QCOMPARE(text(overview, "trading-accounts-more"), more);
        QCOMPARE(overview.findChild<QLabel*>(QStringLiteral("trading-accounts-empty")) != nullptr, accounts == 0);
        // findChild returns a single label, and the expected login, 1000, is that of the first
        // account in summaryWith().
        if (accounts > 0)
            QCOMPARE(text(overview, "trading-account-name"), QStringLiteral("Exness \u00b7 1000"));
    }

    // One pixel on either side of the limit: 859 is still narrow and 860 is already wide.
    void theAccountTabTurnsWideAt860_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        QTest::newRow("859") << 859 << false;
        QTest::newRow("860") << 860 << true;
    }

    void theAccountTabTurnsWideAt860()
    {
        QFETCH(int, width);
        QFETCH(bool, wide);
        AccountOverviewInputs in = base();
        in.summary = summaryWith(1);
        // The test owns the settings card and lends it to the overview as a bare pointer. It is
        // declared first, so it outlives the overview.
        auto settings = std::make_unique<QWidget>();
        settings->setObjectName(QStringLiteral("settings-card"));
        in.settings = settings.get();
        auto overview = std::make_unique<AccountOverview>(std::move(in));
        // The width is set before the tab is opened, so the first layout checked is the one for
        // this width.
        overview->resize(width, 900);
        overview->show();
        overview->setTab(2);
        QWidget* tab = overview->findChild<QWidget*>(QStringLiteral("account-tab"));
        QVERIFY(tab);
        QCOMPARE(tab->property("wide").toBool(), wide);
        QCOMPARE(overview->findChild<QPushButton*>(QStringLiteral("trading-accounts-manage"))->text(),
                 wide ? QStringLiteral("Manage trading accounts") : QStringLiteral("Manage"));
        QVERIFY(tab->isAncestorOf(settings.get()));
        // Crossing the width rebuilds the tab around the same settings card,
        // and the overview's end hands it back.
        overview->resize(wide ? 700 : 1200, 900);
        // The tab is looked up anew on each try, because the rebuild may replace the widget and
        // the earlier pointer must not be used after it.
        QTRY_COMPARE(overview->findChild<QWidget*>(QStringLiteral("account-tab"))->property("wide").toBool(), !wide);
        overview.reset();
        QVERIFY(settings);
        // The card must have no parent left. Had it stayed a child, the overview's end would have
        // deleted it and the unique_ptr would delete it again.
        QVERIFY(!settings->parent());
    }

    // With no reader the posts still become a known, empty list, so posts and likes read 0 instead
    // of the dash of a read under way. The follower counts come from a trader read, which does not
    // happen here, so their labels are absent.
    void withoutAPostsReaderTheHeadShowsNothingRead()
    {
        AccountOverview overview(base());
        overview.show();
        QTRY_VERIFY(overview.posts().has_value());
        QCOMPARE(overview.header()->number(QStringLiteral("posts"))->text(), QStringLiteral("0"));
        QCOMPARE(overview.header()->number(QStringLiteral("likes"))->text(), QStringLiteral("0"));
        QVERIFY(!overview.header()->number(QStringLiteral("followers")));
        QVERIFY(!overview.header()->number(QStringLiteral("following")));
    }

    // Follows the two reads in order: the posts reply brings the author's id, and only then is the
    // trader read made with that id.
    void ownPostsAndTheTraderReadFeedTheHead()
    {
        HeldReader posts;
        HeldReader traders;
        AccountOverviewInputs in = base();
        in.readPosts = posts.plain();
        in.readTrader = traders.byId();
        AccountOverview overview(std::move(in));
        overview.show();
        QTRY_COMPARE(posts.calls.size(), 1);
        // The posts read is still held, so the head shows a dash, not a zero.
        QCOMPARE(overview.header()->number(QStringLiteral("posts"))->text(), QStringLiteral("\u2014"));
        posts.calls[0]->release(overviewJson(R"({"items":[{"mine":true,"likeCount":3,"text":"a"},
            {"mine":false,"likeCount":50},{"mine":true,"likeCount":2.7},{"mine":true,"likeCount":"9"},"junk"],
            "nextCursor":"c2","authorBadge":"owner","authorId":"author-a",
            "features":{"decorations":true},"wear":{"frame":{"id":"f","effect":"ring","colors":[]}}})"));
        QTRY_COMPARE(overview.posts()->size(), std::size_t(3));
        QVERIFY(overview.morePosts());
        QCOMPARE(overview.authorBadge(), QStringLiteral("owner"));
        QVERIFY(overview.wear());
        // Only items marked as mine count: 3, then 2.7 cut to 2, then the text "9" taken as 0,
        // which makes 5. The 50 likes belong to another author, and the bare string is skipped.
        QCOMPARE(overview.likes(), std::optional<int>(5));
        // Three own posts were read and nextCursor says there are more, hence the plus sign.
        QCOMPARE(overview.header()->number(QStringLiteral("posts"))->text(), QStringLiteral("3+"));
        QTRY_COMPARE(traders.calls.size(), 1);
        QCOMPARE(traders.calls[0]->argument, QStringLiteral("author-a"));
        traders.calls[0]->release(overviewJson(R"({"trader":{"followers":12,"following":"x"}})"));
        QTRY_COMPARE(overview.followers(), std::optional<int>(12));
        // A count that is not a number stays unset, without spoiling the valid one beside it.
        QCOMPARE(overview.following(), std::nullopt);
        QCOMPARE(overview.header()->number(QStringLiteral("followers"))->text(), QStringLiteral("12"));
    }

    // A trader reply counts only if its author is still the current one when it arrives. Otherwise
    // the counts of author-a would show on the profile of author-b.
    void aTraderReplyAfterTheAuthorChangedIsDropped()
    {
        HeldReader posts;
        HeldReader traders;
        AccountOverviewInputs in = base();
        in.readPosts = posts.plain();
        in.readTrader = traders.byId();
        AccountOverview overview(std::move(in));
        overview.show();
        QTRY_COMPARE(posts.calls.size(), 1);
        posts.calls[0]->release(overviewJson(R"({"items":[],"authorId":"author-a"})"));
        QTRY_COMPARE(traders.calls.size(), 1);
        // A second posts read names another author while the first trader read is out.
        auto reading = overview.readPosts();
        // The task is kept in a variable and not awaited, since the read can end only after the
        // test releases this second call.
        QTRY_COMPARE(posts.calls.size(), 2);
        posts.calls[1]->release(overviewJson(R"({"items":[],"authorId":"author-b"})"));
        QTRY_COMPARE(overview.authorId(), QStringLiteral("author-b"));
        // The new author does not start a second trader read while the first one is still out.
        QCOMPARE(traders.calls.size(), 1);
        traders.calls[0]->release(overviewJson(R"({"trader":{"followers":1,"following":1}})"));
        // The late answer for author-a is dropped; author-b is read next.
        QTRY_COMPARE(traders.calls.size(), 2);
        // The late reply carried 1 follower, so an unset count here proves that it was not taken.
        QCOMPARE(overview.followers(), std::nullopt);
        QCOMPARE(traders.calls[1]->argument, QStringLiteral("author-b"));
        traders.calls[1]->release(overviewJson(R"({"trader":{"followers":7,"following":2}})"));
        QTRY_COMPARE(overview.followers(), std::optional<int>(7));
    }

    void aFailedTraderReadLeavesTheCountsOut()
    {
        HeldReader posts;
        HeldReader traders;
        AccountOverviewInputs in = base();
        in.readPosts = posts.plain();
        in.readTrader = traders.byId();
        // A card top that can be found by name if the overview ever builds and places one.
        in.cardTop = [](QWidget*, const Json&, std::function<void()>) -> QWidget* {
            auto* top = new QLabel(QStringLiteral("sharing"));
            top->setObjectName(QStringLiteral("card-top"));
            return top;
        };
        AccountOverview overview(std::move(in));
        overview.show();
        QTRY_COMPARE(posts.calls.size(), 1);
        posts.calls[0]->release(overviewJson(R"({"items":[],"authorId":"author-a"})"));
        QTRY_COMPARE(traders.calls.size(), 1);
        traders.calls[0]->failWith();
        // Nothing is expected to appear, so there is no condition to poll for; the wait gives a
        // wrong update time to show itself.
        QTest::qWait(20);
        QVERIFY(!overview.trader());
        QVERIFY(!overview.header()->number(QStringLiteral("followers")));
        QVERIFY(!overview.findChild<QLabel*>(QStringLiteral("card-top")));
    }

    // The outcome depends on whether posts were read before: with none, a failure fills the view
    // and offers a retry; with some, the posts stay and only postsError() tells of it.
    void aFailedFirstPostsReadOffersARetryAndLaterOnesKeepThePosts()
    {
        HeldReader posts;
        AccountOverviewInputs in = base();
        in.readPosts = posts.plain();
        AccountOverview overview(std::move(in));
        overview.show();
        overview.setTab(1);
        QTRY_COMPARE(posts.calls.size(), 1);
        posts.calls[0]->failWith();
        QTRY_COMPARE(overview.postsError(), QStringLiteral("The feed is resting."));
        auto* view = overview.findChild<TraderPostsView*>();
        QVERIFY(view);
        QCOMPARE(view->stateLabel()->text(), TraderPostsView::failed + QStringLiteral("The feed is resting."));
        QVERIFY(view->retryButton());
        QTest::mouseClick(view->retryButton(), Qt::LeftButton);
        QTRY_COMPARE(posts.calls.size(), 2);
        // Starting the retry clears the old error at once; the second call has not been answered
        // yet.
        QVERIFY(overview.postsError().isEmpty());
        posts.calls[1]->release(overviewJson(R"({"items":[{"mine":true,"text":"kept"}]})"));
        QTRY_VERIFY(overview.posts().has_value());
        auto reading = overview.readPosts();
        QTRY_COMPARE(posts.calls.size(), 3);
        posts.calls[2]->failWith();
        QTRY_VERIFY(!overview.postsError().isEmpty());
        // The one post from the second read is still there after the third one failed.
        QCOMPARE(overview.posts()->size(), std::size_t(1));
        QVERIFY(!overview.findChild<TraderPostsView*>()->retryButton());
    }

    void theMonthIsReadOnceAfterTheFrameWhenMissingOrLost()
    {
        // Shared by pointer, because the callback is copied along with the inputs and all copies
        // must add to the same count.
        auto loads = std::make_shared<int>(0);
        AccountOverviewInputs in = base();
        in.loadMonth = [loads] { ++*loads; };
        AccountOverview overview(in);
        // The constructor only schedules the read; it happens once the event loop runs, which the
        // next line allows.
        QCOMPARE(*loads, 0);
        QTRY_COMPARE(*loads, 1);

        AccountOverviewInputs withMonth = in;
        withMonth.month = overviewJson(R"({"trades":[],"complete":true})");
        overview.setInputs(withMonth);
        QTest::qWait(10);
        QCOMPARE(*loads, 1);
        // Lost, then back before the frame: no read.
        overview.setInputs(in);
        // No event loop turn lies between the two calls, so the read scheduled by the first finds
        // the month back and is not made.
        overview.setInputs(withMonth);
        QTest::qWait(10);
        QCOMPARE(*loads, 1);
        // Lost: one read after the frame.
        overview.setInputs(in);
        QCOMPARE(*loads, 1);
        QTRY_COMPARE(*loads, 2);
        // A further wait shows that one loss leads to one read and not to a repeating one.
        QTest::qWait(10);
        QCOMPARE(*loads, 2);
    }

    // Setting inputs again with the same month must keep the existing card object, while other
    // month data must give a new one built from that data.
    void theCardIsKeptForTheSameMonthData()
    {
        AccountOverviewInputs in = base();
        in.month = overviewJson(R"({"trades":[{"day":"2026-01-05","profit":5,"commission":0,"swap":0}],"complete":true})");
        AccountOverview overview(in);
        const auto first = overview.monthCard();
        QVERIFY(first);
        overview.setInputs(in);
        QCOMPARE(overview.monthCard(), first);
        in.month = overviewJson(R"({"trades":[],"complete":true})");
        overview.setInputs(in);
        QVERIFY(overview.monthCard() != first);
        QCOMPARE(overview.monthCard()->trades(), 0);
    }

    void theErrorAndTheNoticeShowAboveTheHead()
    {
        auto retries = std::make_shared<int>(0);
        AccountOverviewInputs in = base();
        in.error = QStringLiteral("<b>Profile down</b>");
        in.notice = QStringLiteral("Preview \u00b7 Sample data");
        in.onRetry = [retries] { ++*retries; };
        AccountOverview overview(in);
        // isVisible() is true only for widgets in a shown window, so the overview has to be shown
        // before the checks.
        overview.show();
        auto* retry = overview.findChild<QPushButton*>(QStringLiteral("account-overview-retry"));
        QVERIFY(retry && retry->isVisible());
        QTest::mouseClick(retry, Qt::LeftButton);
        QCOMPARE(*retries, 1);
        QVERIFY(overview.findChild<QWidget*>(QStringLiteral("account-overview-notice"))->isVisible());
        in.error.clear();
        in.notice.clear();
        overview.setInputs(in);
        // The same button pointer is used after setInputs(), so the error area has to be hidden
        // and not destroyed.
        QVERIFY(!retry->isVisible());
        QVERIFY(!overview.findChild<QWidget*>(QStringLiteral("account-overview-notice"))->isVisible());
    }

    // A first profile read that failed shows its failure and nothing of a read under way.
    void aFailedProfileReadShowsOneState()
    {
        AccountOverviewInputs in = base();
        in.profile = Json::object();
        // Not loaded and no error means a read under way; not loaded with an error means it
        // failed. The flag alone would not tell the two apart.
        in.profileLoaded = false;
        in.error = QStringLiteral("not found");
        AccountOverview overview(in);
        overview.show();
        QVERIFY(overview.findChild<QWidget*>(QStringLiteral("account-overview-error"))->isVisible());
        // Looked up once and used again after the next setInputs(), which relies on the header
        // being updated in place.
        auto* head = overview.findChild<TraderProfileHeader*>();
        QVERIFY(head);
        QVERIFY2(!head->handleLabel()->text().contains(QStringLiteral("Reading the profile")),
                 qPrintable(head->handleLabel()->text()));
        // Without the failure the read is under way again.
        in.error.clear();
        overview.setInputs(in);
        QVERIFY(head->handleLabel()->text().contains(QStringLiteral("Reading the profile")));
    }

    // Goes through the tabs by keyboard alone, Space on one and Return on another. Outside a
    // dialog a QPushButton is not an auto-default button, so an answer to Return depends on how
    // the tabs are set up.
    void tabsAreReachedWithTabAndChosenWithKeys()
    {
        AccountOverview overview(base());
        overview.show();
        QList<QPushButton*> tabs = overview.tabButtons();
        QCOMPARE(tabs.size(), 3);
        QCOMPARE(tabs[2]->objectName(), QStringLiteral("profile-tab-2"));
        QCOMPARE(tabs[2]->text(), QStringLiteral("Account"));
        QVERIFY(tabs[1]->focusPolicy() & Qt::TabFocus);
        tabs[1]->setFocus();
        QTest::keyClick(tabs[1], Qt::Key_Space);
        QCOMPARE(overview.tab(), 1);
        tabs[2]->setFocus();
        QTest::keyClick(tabs[2], Qt::Key_Return);
        QCOMPARE(overview.tab(), 2);
        QVERIFY(overview.findChild<QWidget*>(QStringLiteral("account-tab")));
        // Choosing one tab has to uncheck the others, so that the buttons agree with tab().
        QVERIFY(tabs[2]->isChecked() && !tabs[0]->isChecked());
    }
};

} // namespace

// The .moc include that follows is needed because classes with Q_OBJECT are defined in this source
// file and not in a header.
VELK_TEST_MAIN(TestAccountOverview)

#include "test_account_overview.moc"
