/*
 * Drives the member notifications page against a scripted fake service and checks both what its
 * widgets show and which requests it sends. Most tests begin with showPage, which scripts the
 * replies, signs in, reads the activity and shows the page, so that the checks start from a loaded
 * page. The GET handler looks up _activityReply at each request, so a test changes the service's
 * answer midway by assigning to it. Routes the page asks the shell to open are collected in
 * _opened. Slots ending in _data supply the rows for the slot of the same name, and init and
 * cleanup run around each row.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/ui/desktop/desktop_fixture.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/notifications/member_notifications_page.h"
#include "workspace/ui/notifications/notification_controls.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/theme/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace velk;
using namespace velk::ui;
using velk::testing::awaitTask;
using velk::testing::ScriptedReply;
using workspace::NotificationFilter;

namespace {

// Three updates: an unread warning from an account, a read update of the
// workspace and an unread one that is still working.
const char* const threeUpdates = R"({"items":[
  {"id":"u1","category":"risk","state":"warning","revision":4,"login":"51234","server":"Demo-Live",
   "title":"Protection changed","body":"<b>Stop</b> moved","updated_at":1735750800000},
  {"id":"u2","category":"account","state":"success","revision":2,"read_revision":2,"login":"","title":"Saved"},
  {"id":"u3","category":"bots","state":"working","revision":1,"title":"Starting"}],"unread":2})";

// Texts written as "a|b|c"; "" is none.
QStringList textList(const char* joined)
{
    // The empty text needs its own branch: splitting "" would give a list with one empty string,
    // which never equals the empty list of a page without cards. "E|V" gives two entries.
    return *joined ? QString::fromUtf8(joined).split(QLatin1Char('|')) : QStringList{};
}

// Reads the titles in the order of itemCards, so a comparison with a list checks the order of the
// cards as well as which ones are there.
QStringList cardTitles(const MemberNotificationsPage& page)
{
    QStringList titles;
    for (const NotificationItemCard* card : page.itemCards())
        titles << card->titleLabel()->text();
    return titles;
}

} // namespace

// Qt Test runs all slots on one object, so the members live from test to test and init has to
// bring them back to their starting state.
class TestMemberNotificationsPage : public QObject {
    Q_OBJECT

    testing::DesktopFixture d;
    std::unique_ptr<MemberNotificationsPage> _page;
    QStringList _opened; // "title path" handed to the shell
    // What GET /api/activity answers now.
    ScriptedReply _activityReply;

    // Signs in, reads `reply` as the activity and shows the page inside a shell.
    MemberNotificationsPage& showPage(const char* reply = threeUpdates)
    {
        // Set before the handler is installed and before the first refresh, because that refresh
        // is already answered from this member.
        _activityReply = ScriptedReply::json(200, reply);
        // Only the GET is answered here. The method has to be checked too, since marking as read
        // sends a PATCH to the same path, which is left to the reply registered below.
        d.f.fake.onRequest([this](const testing::RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.method == "GET" && request.path == QLatin1String("/api/activity"))
                return _activityReply;
            return std::nullopt;
        });
        d.f.fake.on("PATCH", "/api/activity", ScriptedReply::json(200, "{}"));
        d.f.signIn(QStringLiteral("acc-1"));
        // The first of the two activity reads that a fresh page accounts for. The second is the
        // page's own, started when it is shown.
        awaitTask(d.activity->refresh());
        auto* page = new MemberNotificationsPage(*d.activity, *d.f.store, true);
        // Adding the page to the layout gives it a parent widget, which then owns it. That is why
        // a plain pointer is enough here.
        d.shellPlace->layout()->addWidget(page);
        new WorkspaceNavigation(d.shellPlace, [this](const QString& title, const QString& path) {
            _opened << title + QLatin1Char(' ') + path;
        });
        // Shown last, when the replies, the signed-in account and the shell callback are in place,
        // because showing the page starts its own read.
        d.show();
        // The page's own first read, when it has been answered.
        QTest::qWaitFor([this] { return !d.activity->loading(); });
        // Lets work that is already queued run, so the caller finds the widgets in step with the
        // reply.
        QCoreApplication::processEvents();
        return *page;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(d.start()); }
    void init()
    {
        // Runs before each test and each data row. Routes recorded by an earlier row would
        // otherwise be compared with this row's expectation.
        d.reset();
        _opened.clear();
    }
    void cleanup() { d.cleanup(); }

    void theFirstShowReadsOnceAndCardsShowEachUpdate()
    {
        MemberNotificationsPage& page = showPage();
        QTRY_COMPARE(d.f.fake.requestsTo("/api/activity").size(), 2); // the fixture's read and the page's
        QCOMPARE(cardTitles(page), (textList("Protection changed|Saved|Starting")));
        const QList<NotificationItemCard*> cards = page.itemCards();
        QCOMPARE(cards[0]->originLabel()->text(), QStringLiteral("#51234 · Demo-Live"));
        // 1735750800000 ms is 17:00 UTC on 1 January 2025. The expected 00:00 on 1/2 is seven
        // hours ahead, so this check depends on the time being shown in UTC+7.
        QCOMPARE(cards[0]->dateLabel()->text(), QStringLiteral("1/2 · 00:00  ·  View details"));
        // The body comes from the service, so its tags have to appear as typed characters instead
        // of being rendered as bold text.
        QCOMPARE(cards[0]->bodyLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(cards[0]->bodyLabel()->text(), QStringLiteral("<b>Stop</b> moved"));
        QVERIFY(cards[0]->unread());
        QCOMPARE(cards[0]->titleLabel()->font().weight(), QFont::Bold);
        // The second update has an empty login, and the origin then falls back to the workspace
        // instead of an account number.
        QCOMPARE(cards[1]->originLabel()->text(), QStringLiteral("Your workspace"));
        // Read means that read_revision has caught up with revision: 2 and 2 here. The first
        // update has revision 4 and no read_revision, so it counts as unread and gets the bold
        // title.
        QVERIFY(!cards[1]->unread());
        QCOMPARE(cards[1]->titleLabel()->font().weight(), QFont::Medium);
        // A working update keeps the primary colour and its own glyph.
        QCOMPARE(cards[2]->tone(), themeOf(cards[2]).scheme.primary);
        QCOMPARE(cards[2]->glyph(), char32_t(57610));
        QCOMPARE(cards[0]->glyph(), char32_t(57747));
        QVERIFY(page.emptyBlock()->isHidden());
        // The reply holds no nextBefore cursor, so there is no older page to offer.
        QVERIFY(page.olderButton()->isHidden());
        // Showing the page again reads nothing more.
        page.hide();
        page.show();
        // A read that must not happen gives no condition to wait for, so a short real wait gives
        // an unwanted one time to reach the service before the count is compared.
        QTest::qWait(20);
        QCOMPARE(d.f.fake.requestsTo("/api/activity").size(), 2);
    }

    void filtersChooseTheVisibleUpdates_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("all") << int(NotificationFilter::all) << threeUpdates
                             << textList("Protection changed|Saved|Starting");
        QTest::newRow("unread") << int(NotificationFilter::unread) << threeUpdates
                                << textList("Protection changed|Starting");
        // Keeps error and warning and drops working, in the order of the reply: E, W, V becomes E,
        // V.
        QTest::newRow("needs attention") << int(NotificationFilter::needsAttention)
                                         << R"({"items":[{"id":"a","state":"error","title":"E"},{"id":"b","state":"working","title":"W"},{"id":"c","state":"warning","title":"V"}]})"
                                         << textList("E|V");
        // Both updates count as read, for different reasons: A has equal revisions, and B has no
        // revision at all.
        QTest::newRow("unread, all read") << int(NotificationFilter::unread)
                                          << R"({"items":[{"id":"a","title":"A","revision":1,"read_revision":1},{"id":"b","title":"B"}]})"
                                          << QStringList{};
    }

    void filtersChooseTheVisibleUpdates()
    {
        QFETCH(int, filter);
        QFETCH(QString, reply);
        QFETCH(QStringList, titles);
        // The temporary byte array lives until the end of this statement, so the pointer stays
        // valid for the whole showPage call.
        MemberNotificationsPage& page = showPage(reply.toUtf8().constData());
        QTest::mouseClick(page.chip(NotificationFilter(filter)), Qt::LeftButton);
        QCOMPARE(page.filter(), NotificationFilter(filter));
        QVERIFY(page.chip(NotificationFilter(filter))->isChecked());
        QCOMPARE(cardTitles(page), titles);
        // The expected titles decide both checks. With at least one visible card the button is
        // enabled and the empty block hidden; with none it is the other way round.
        QCOMPARE(page.markReadButton()->isEnabled(), !titles.isEmpty());
        QCOMPARE(page.emptyBlock()->isHidden(), !titles.isEmpty());
        if (titles.isEmpty())
            QCOMPARE(page.emptyHeadline()->text(), QStringLiteral("You’re all caught up"));
        // Choosing the chosen chip again keeps it.
        QTest::mouseClick(page.chip(NotificationFilter(filter)), Qt::LeftButton);
        QVERIFY(page.chip(NotificationFilter(filter))->isChecked());
    }

    void theEmptyBlockFollowsTheActivity_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<QString>("headline");
        // This row and the next use the same empty reply, so the difference in headline comes only
        // from a read being under way.
        QTest::newRow("loading") << R"({"items":[]})" << true << "Loading updates…";
        QTest::newRow("caught up") << R"({"items":[]})" << false << "You’re all caught up";
        QTest::newRow("not enabled yet") << R"({"items":[],"enabled":false})" << false
                                         << "Notifications are getting ready";
    }

    void theEmptyBlockFollowsTheActivity()
    {
        QFETCH(QString, reply);
        QFETCH(bool, loading);
        QFETCH(QString, headline);
        MemberNotificationsPage& page = showPage(reply.toUtf8().constData());
        if (loading) {
            // Delayed only now, so the reads inside showPage are not slowed. The 400 ms hold the
            // next read open while the checks below run, and they are not retried, so the headline
            // must change as soon as the pull begins.
            _activityReply.headDelayMs = 400;
            page.pullToRefresh();
        }
        QCOMPARE(page.emptyHeadline()->text(), headline);
        QVERIFY(!page.emptyBlock()->isHidden());
        QVERIFY(!page.markReadButton()->isEnabled());
        // Lets the delayed read finish before the test returns, so that it does not run on into
        // cleanup.
        QTRY_VERIFY(!d.activity->loading());
    }

    void markingReadSendsTheVisibleUpdatesInOrder()
    {
        MemberNotificationsPage& page = showPage();
        // With this filter the update that is already read has no card, and so it must be missing
        // from the request as well.
        QTest::mouseClick(page.chip(NotificationFilter::unread), Qt::LeftButton);
        // Drops the reads made while loading, so the first request counted below is the one caused
        // by the click.
        d.f.fake.clearRequests();
        QTest::mouseClick(page.markReadButton(), Qt::LeftButton);
        QVERIFY(d.f.fake.waitForRequests(1));
        const QList<testing::RecordedRequest> marks = d.f.fake.requestsTo("/api/activity");
        QCOMPARE(marks.first().method, QByteArray("PATCH"));
        // Decoded before comparing, so spacing does not matter while the order of the items does.
        // Each id carries the revision that was shown: 4 for u1 and 1 for u3.
        QCOMPARE(models::decodeJson(marks.first().body),
                 models::decodeJson(R"({"items":[{"id":"u1","revision":4},{"id":"u3","revision":1}]})"));
    }

    // Opening an update: marked read first, then the conversation, the feed,
    // the account and the route, each only when the one before did nothing.
    void openingAnUpdate_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("feedOpens");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("opened");
        // Also carries another account and a route. Neither may be used once the conversation has
        // opened, so the account stays acc-1 and no route is recorded.
        QTest::newRow("conversation") << R"({"id":"c1","revision":1,"data":{"chat":"1","peer":"m-7"},"account_id":"acc-2","href":"/app/journal"})"
                                      << false << "m-7" << "acc-1" << "";
        // The opener reports success in this row, which ends the chain before the switch to acc-2.
        QTest::newRow("feed target") << R"({"id":"c1","revision":1,"data":{"social":"like","post":"p1"},"account_id":"acc-2"})"
                                     << true << "" << "acc-1" << "";
        QTest::newRow("listed account and route") << R"({"id":"c1","revision":1,"account_id":"acc-2","href":"/app/journal"})"
                                                  << false << "" << "acc-2" << "Account update /app/journal";
        // acc-9 is not among the accounts in the billing reply, so the account stays as it was,
        // yet the route is still opened.
        QTest::newRow("account not the member's") << R"({"id":"c1","revision":1,"account_id":"acc-9","href":"/app/history"})"
                                                  << false << "" << "acc-1" << "Account update /app/history";
        QTest::newRow("same account, no route") << R"({"id":"c1","revision":1,"account_id":"acc-1"})" << false << ""
                                                << "acc-1" << "Account update /app/overview";
        // A route that is not a plain path inside the app is replaced by /app/overview, the same
        // target as for an update without a route. This row and the next two try a full address, a
        // step upwards and a path without a leading slash.
        QTest::newRow("other site") << R"({"id":"c1","revision":1,"href":"https://elsewhere.example/app/x"})" << false
                                    << "" << "acc-1" << "Account update /app/overview";
        // Starts with /app/ but would lead out of it through the parent step, so checking the
        // prefix alone would not be enough.
        QTest::newRow("parent step") << R"({"id":"c1","revision":1,"href":"/app/../admin"})" << false << "" << "acc-1"
                                     << "Account update /app/overview";
        QTest::newRow("relative") << R"({"id":"c1","revision":1,"href":"app/journal"})" << false << "" << "acc-1"
                                  << "Account update /app/overview";
    }

    void openingAnUpdate()
    {
        QFETCH(QString, item);
        QFETCH(bool, feedOpens);
        QFETCH(QString, peer);
        QFETCH(QString, account);
        QFETCH(QString, opened);
        d.f.fake.on("GET", "/api/billing", ScriptedReply::json(200, R"({"accounts":[{"id":"acc-1"},{"id":"acc-2"}]})"));
        const QByteArray reply = QByteArray("{\"items\":[") + item.toUtf8() + "]}";
        MemberNotificationsPage& page = showPage(reply.constData());
        // Loaded before the click, so that the member's accounts, acc-1 and acc-2, are known when
        // the update's account is looked up.
        awaitTask(d.f.store->load(QStringLiteral("billing"), QStringLiteral("/api/billing")));
        QStringList peers;
        d.activity->setOnOpenPeer([&peers](const QString& id) { peers << id; });
        int feedCalls = 0;
        // Stands in for the feed. It counts the calls and returns the row's answer; false lets the
        // opening go on to the account and the route.
        page.setFeedOpener([&](QWidget*, workspace::VelkStore&, const Json&) {
            ++feedCalls;
            return feedOpens;
        });
        // Sign-in, activity and billing reads are dropped here, which makes the first request
        // below the first one after the click.
        d.f.fake.clearRequests();
        QCOMPARE(page.itemCards().size(), 1);
        QTest::mouseClick(page.itemCards().first(), Qt::LeftButton);

        // These four results are compared without waiting, so they rely on the opening finishing
        // inside the click. Only the request to the service is waited for.
        QCOMPARE(peers, peer.isEmpty() ? QStringList{} : QStringList{peer});
        // A conversation ends the chain before the feed is asked; in the other rows the feed is
        // asked exactly once.
        QCOMPARE(feedCalls, peer.isEmpty() ? 1 : 0);
        QCOMPARE(d.f.store->accountId(), account);
        QCOMPARE(_opened, opened.isEmpty() ? QStringList{} : QStringList{opened});
        // Marked read in every case.
        QVERIFY(d.f.fake.waitForRequests(1));
        // Being the first request matters: the mark has to leave before any read that a change of
        // account may start.
        QCOMPARE(d.f.fake.requests().first().method, QByteArray("PATCH"));
        QCOMPARE(models::decodeJson(d.f.fake.requests().first().body),
                 models::decodeJson(R"({"items":[{"id":"c1","revision":1}]})"));
    }

    void preferencesSaveOneChoiceAtATime()
    {
        MemberNotificationsPage& page = showPage();
        QVERIFY(page.preferencesCard()->isHidden());
        QTest::mouseClick(page.preferencesButton(), Qt::LeftButton);
        QVERIFY(!page.preferencesCard()->isHidden());
        QCOMPARE(page.preferencesCard()->objectName(), QStringLiteral("notification-category-settings"));
        QCOMPARE(page.preferenceNotice()->text(), QStringLiteral("Saves automatically. Trade results are off by default."));
        ToggleSwitch* trading = page.findChild<ToggleSwitch*>(QStringLiteral("notification-choice-trading"));
        QVERIFY(trading);
        // The reply carries no preferences, so the switches show their defaults: trading off and
        // bots on.
        QVERIFY(!trading->isChecked());
        QVERIFY(page.findChild<ToggleSwitch*>(QStringLiteral("notification-choice-bots"))->isChecked());
        QVERIFY(!page.findChild<ToggleSwitch*>(QStringLiteral("notification-choice-social")));

        // The delay keeps the request open long enough to see the saving state, and the failure
        // then makes the page go back to the old value.
        d.f.fake.on("PATCH", "/api/activity/preferences", ScriptedReply{.status = 500, .headDelayMs = 150});
        QTest::mouseClick(trading, Qt::LeftButton);
        QTRY_COMPARE(page.preferenceNotice()->text(), QStringLiteral("Saving…"));
        QTRY_VERIFY(!d.f.fake.requestsTo("/api/activity/preferences").isEmpty());
        QVERIFY(!trading->isEnabled());
        const Json sent = models::decodeJson(d.f.fake.requestsTo("/api/activity/preferences").value(0).body);
        // Only the switch that was touched is sent. The bots switch is on but does not appear in
        // the body.
        QCOMPARE(sent, models::decodeJson(R"({"trading":true})"));
        // The failure's sentence under the switches, and the held value again.
        QTRY_VERIFY(trading->isEnabled());
        QVERIFY(page.preferenceNotice()->text() != QStringLiteral("Saving…"));
        QVERIFY(!page.preferenceNotice()->text().isEmpty());
        // The click had turned the switch on. As the save failed, it returns to the value the
        // activity still holds.
        QVERIFY(!trading->isChecked());
        // Hiding the card again.
        QTest::mouseClick(page.preferencesButton(), Qt::LeftButton);
        QVERIFY(page.preferencesCard()->isHidden());
    }

    void alertsErrorsAndOlderUpdates()
    {
        // The nextBefore cursor is what makes the button for older updates appear.
        MemberNotificationsPage& page = showPage(R"({"items":[{"id":"a","title":"A"}],"nextBefore":"cursor-1"})");
        QVERIFY(page.pushNotice()->isHidden());
        QTest::mouseClick(page.pushButton(), Qt::LeftButton);
        QTRY_COMPARE(page.pushNotice()->text(), QStringLiteral("Use the iPhone, Android or web app for background alerts."));
        QVERIFY(!page.pushNotice()->isHidden());

        QVERIFY(!page.olderButton()->isHidden());
        d.f.fake.clearRequests();
        _activityReply = ScriptedReply::json(503, R"({"error":"down"})");
        QTest::mouseClick(page.olderButton(), Qt::LeftButton);
        QVERIFY(d.f.fake.waitForRequests(1));
        // The cursor from the last reply goes back to the service as it came, in the query value
        // "before".
        QCOMPARE(d.f.fake.requests().first().queryValue(QStringLiteral("before")), QStringLiteral("cursor-1"));
        // The failure shows above the updates the activity still holds.
        QTRY_VERIFY(!page.errorCard()->isHidden());
        QVERIFY(!page.errorText()->text().isEmpty());
        QCOMPARE(cardTitles(page), textList("A"));

        // Has no cursor, so after the retry the button for older updates has to disappear again.
        _activityReply = ScriptedReply::json(200, R"({"items":[{"id":"b","title":"B"}]})");
        QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("notification-retry")), Qt::LeftButton);
        QTRY_VERIFY(page.errorCard()->isHidden());
        // B stands alone, which shows that the retry's reply replaces the held list instead of
        // being added to A.
        QCOMPARE(cardTitles(page), textList("B"));
        QVERIFY(page.olderButton()->isHidden());
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after the class; without it the meta-object would be missing at link time.
VELK_TEST_MAIN(TestMemberNotificationsPage)
#include "test_member_notifications_page.moc"
