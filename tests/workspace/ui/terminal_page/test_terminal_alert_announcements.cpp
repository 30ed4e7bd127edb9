/*
 * Follows the alert results of a chart reply to the member and back into the workspace document. A
 * result with a message has fired: it is announced, sounded, felt as one impact, noted in the
 * store by rule id and recorded with a PUT. A result with a hold reason is a rule that is not
 * being watched, announced once per page. Announcements go to the activity when the page stands in
 * its scope, otherwise to a banner on the window. Documents and replies for the first load must be
 * scripted before open(), which returns after that load. Banners and polling run on the manual
 * clock while replies arrive in real time, so several tests have to move both.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/terminal_page/terminal_screen_rig.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/components/overlays/snack_bar.h"

#include <QToolButton>
#include <QtTest>

using velk::Json;
using velk::testing::TerminalScreen;
using velk::ui::VelkSnackBar;
using velk::ui::chart_terminal::TerminalPageState;
using velk::workspace::VelkSound;

namespace {

Json alertJson(const char* text)
{
    return velk::models::decodeJson(QByteArray(text));
}

// A chart reply whose alert results are `alerts`.
std::function<Json(const QString&)> replyWithAlerts(const char* alerts)
{
    // Decoded once and captured by value, so the returned function does not depend on the caller's
    // text.
    const Json results = alertJson(alerts);
    return [results](const QString& instrument) {
        Json reply = velk::testing::terminalChartReply(instrument, 100, velk::testing::TerminalRig::lastCandle);
        reply["alerts"] = results;
        return reply;
    };
}

// Gives the bar on the window if it carries this name. Null can mean no bar or a bar with another
// name, so tests that want an empty window ask VelkSnackBar::showing themselves.
VelkSnackBar* banner(TerminalScreen& screen, const QString& key)
{
    VelkSnackBar* bar = VelkSnackBar::showing(screen.window.get());
    return bar && bar->objectName() == key ? bar : nullptr;
}

int activityReads(velk::testing::StoreFixture& f)
{
    return int(f.fake.requestsTo("/api/activity").size());
}

// Whether the activity reads its feed again within one second of the manual
// clock (its own poll is 15 s away), stepping the clock while the recording
// finishes in real time.
bool activityRefreshedSoon(velk::testing::StoreFixture& f, int before)
{
    // 40 steps of 25 ms make one second on the manual clock. That is far from the 15 s poll, so a
    // further read here comes from a requested refresh.
    for (int step = 0; step < 40; ++step) {
        if (activityReads(f) > before) {
            return true;
        }
        // Both are needed: advancing fires timers of the manual clock, and waiting lets the event
        // loop deliver the service's replies.
        f.clock->advance(25);
        QTest::qWait(25);
    }
    // The last step may have brought the read after the check at the top of the loop.
    return activityReads(f) > before;
}

// The spaces around the message show that titles are trimmed. The numeric id and the cursor time
// come back in the activity key checked below, as 17 and 1767225600.
const char* const firedOnce = R"([{"id":17,"message":"  Gold crossed 2400  ","cursor":{"time":1767225600}}])";

class TestTerminalAlertAnnouncements : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void aFiredAlertIsAnnouncedToTheActivityAndRecorded()
    {
        TerminalScreen screen(f);
        // Rule 17 has no "repeat" and is the one that fires. Rule r2 is absent from the reply and
        // must come through the save untouched, and the old history entry shows where the new one
        // is placed.
        screen.documents.documents[QStringLiteral("workspace")].value = alertJson(
            R"({"rules":[{"id":17,"kind":"price","enabled":true},{"id":"r2","kind":"price","enabled":true,"repeat":true}],)"
            R"("history":[{"id":"old"}]})");
        screen.rig.chart = replyWithAlerts(firedOnce);
        screen.prepare();
        // prepare() makes the sounds and open() already plays the alert, so the switch has to be
        // turned between the two.
        screen.sounds->setVelkSoundsOn(false);
        QVERIFY(screen.open(true));

        // No waiting is needed: the announcement is made by the time open() sees the first load
        // finished.
        QVERIFY(screen.activity->notice());
        QCOMPARE(screen.activity->notice()->title, QStringLiteral("Chart alert · Gold crossed 2400"));
        QCOMPARE(screen.activity->notice()->body, QString());
        // The activity takes the place of the banner, so the alert is not shown twice.
        QVERIFY(!VelkSnackBar::showing(screen.window.get()));
        // Sounds are off, yet the member asked for this one.
        QCOMPARE(screen.played, QList<VelkSound>{VelkSound::alert});
        QCOMPARE(screen.haptics->impacts, 1);
        // The number 17 is noted as the text "17".
        QVERIFY(f.store->chartAlertShownHere(QStringLiteral("member:chart-alert:17:1767225600")));

        // Taken before waiting for the save, so that a refresh following right behind it still
        // counts as new.
        const int reads = activityReads(f);
        // Stored documents start at revision 1, and one accepted PUT makes it 2.
        QTRY_COMPARE(screen.documents.documents[QStringLiteral("workspace")].revision, 2);
        QVERIFY(activityRefreshedSoon(f, reads));
        const Json stored = screen.documents.documents[QStringLiteral("workspace")].value;
        // A fired rule without "repeat" is switched off in the saved document.
        QCOMPARE(stored["rules"][0]["enabled"], false);
        QCOMPARE(stored["rules"][1]["enabled"], true);
        // One old entry plus the new one, which goes in front. Its ruleId is still the number 17,
        // although the store's note uses text.
        QCOMPARE(stored["history"].size(), std::size_t(2));
        QCOMPARE(stored["history"][0]["ruleId"], 17);
    }

    void withoutAnActivityTheBannerShowsTwelveSeconds()
    {
        TerminalScreen screen(f);
        screen.prepare();
        QVERIFY(screen.open(false));
        TerminalPageState& state = screen.state();
        // Called directly, so the banner is tested without a chart reply. Three alerts share one
        // banner: the first gives the text, trimmed, and the other 3 - 1 = 2 are only counted.
        state._announceAlerts({alertJson(R"({"ruleId":"r1","message":" First "})"),
                               alertJson(R"({"ruleId":"r2","message":"Second"})"),
                               alertJson(R"({"ruleId":"r3","message":"Third"})")});
        VelkSnackBar* first = banner(screen, QStringLiteral("chart-alert-banner"));
        QVERIFY(first);
        QCOMPARE(first->text(), QStringLiteral("Chart alert · First\n+ 2 more in Chart alerts › History"));
        QVERIFY(first->findChild<QToolButton*>(QStringLiteral("chart-alert-banner-close")));
        // 100 ms short of the twelve seconds, so the banner must still be there.
        f.clock->advance(11'900);
        QVERIFY(banner(screen, QStringLiteral("chart-alert-banner")));
        // A new announcement replaces it at once.
        state._announceAlerts({alertJson(R"({"ruleId":"r4","message":"Fourth"})")});
        VelkSnackBar* second = banner(screen, QStringLiteral("chart-alert-banner"));
        QVERIFY(second && second != first);
        QCOMPARE(second->text(), QStringLiteral("Chart alert · Fourth"));
        f.clock->advance(12'000);
        // The time limit runs on the manual clock, but the bar's disappearance is waited for in
        // real time.
        QTRY_VERIFY(!VelkSnackBar::showing(screen.window.get()));
    }

    void theSoundFollowsTheVoiceNoteNotTheSwitch_data()
    {
        QTest::addColumn<bool>("soundsOn");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<bool>("plays");
        // The switch makes no difference to an alert, as the first two rows show. Only the hold
        // during a voice note silences it.
        QTest::newRow("sounds on") << true << false << true;
        QTest::newRow("sounds off") << false << false << true;
        QTest::newRow("voice note recorded") << true << true << false;
    }
    void theSoundFollowsTheVoiceNoteNotTheSwitch()
    {
        QFETCH(bool, soundsOn);
        QFETCH(bool, recording);
        QFETCH(bool, plays);
        TerminalScreen screen(f);
        screen.prepare();
        QVERIFY(screen.open(false));
        screen.sounds->setVelkSoundsOn(soundsOn);
        screen.sounds->setVelkSoundsHeld(recording);
        screen.state()._announceAlerts({alertJson(R"({"ruleId":"r1","message":"Hit"})")});
        QCOMPARE(screen.played.size(), plays ? 1 : 0);
        // The impact does not depend on the sound and comes in the silent row too.
        QCOMPARE(screen.haptics->impacts, 1);
    }

    void onlyTextOrFiniteNumberIdsAreNoted()
    {
        TerminalScreen screen(f);
        screen.prepare();
        QVERIFY(screen.open(false));
        // One id of each kind: text, a fractional number, a boolean and empty text. The first two
        // are noted, the number as "1.5".
        screen.state()._announceAlerts({alertJson(R"({"ruleId":"r-1","message":"a"})"),
                                        alertJson(R"({"ruleId":1.5,"message":"b"})"),
                                        alertJson(R"({"ruleId":true,"message":"c"})"),
                                        alertJson(R"({"ruleId":"","message":"d"})")});
        // The prefix "x" and the time 9 belong to no announced alert, so the match rests on the
        // rule id in the middle.
        QVERIFY(f.store->chartAlertShownHere(QStringLiteral("x:chart-alert:r-1:9")));
        QVERIFY(f.store->chartAlertShownHere(QStringLiteral("x:chart-alert:1.5:9")));
        QVERIFY(!f.store->chartAlertShownHere(QStringLiteral("x:chart-alert:true:9")));
        // Notes go after 300 s.
        f.clock->advance(301'000);
        // Announced at 301 s, one second past the limit: the note of r-1 has lapsed, while that of
        // r-2 is new.
        screen.state()._announceAlerts({alertJson(R"({"ruleId":"r-2","message":"e"})")});
        QVERIFY(!f.store->chartAlertShownHere(QStringLiteral("x:chart-alert:r-1:9")));
        QVERIFY(f.store->chartAlertShownHere(QStringLiteral("x:chart-alert:r-2:9")));
    }

    void recordingRetriesOnceAfterAConflict_data()
    {
        QTest::addColumn<QList<int>>("failures");
        QTest::addColumn<int>("puts");
        QTest::addColumn<int>("reloads");
        QTest::addColumn<bool>("stored");
        // A 409 leads to one reload and one more PUT. A second 409 ends the attempt, and a 500 is
        // neither reloaded nor repeated, so the rule stays enabled in both of those rows.
        QTest::newRow("conflict, then saved") << QList<int>{409} << 2 << 1 << true;
        QTest::newRow("two conflicts") << QList<int>{409, 409} << 2 << 1 << false;
        QTest::newRow("another failure") << QList<int>{500} << 1 << 0 << false;
    }
    void recordingRetriesOnceAfterAConflict()
    {
        QFETCH(QList<int>, failures);
        QFETCH(int, puts);
        QFETCH(int, reloads);
        QFETCH(bool, stored);
        TerminalScreen screen(f);
        screen.documents.documents[QStringLiteral("workspace")].value =
            alertJson(R"({"rules":[{"id":17,"kind":"price","enabled":true}]})");
        screen.prepare();
        QVERIFY(screen.open(true));
        // The page has already read the document while opening. Those reads are subtracted below,
        // which leaves the reloads made by the recording.
        const int workspaceReads = int(velk::testing::documentRequests(f.fake, "GET", QStringLiteral("workspace")).size());
        // A scripted 409 leaves the stored revision alone, so the reload returns the same one and
        // the second PUT can be accepted. Set after open(), whose first load reports no alerts
        // from this test.
        screen.documents.putFailures[QStringLiteral("workspace")] = failures;
        screen.rig.chart = replyWithAlerts(firedOnce);
        velk::testing::awaitTask(screen.state()._load());

        const int reads = activityReads(f);
        // The list is empty as soon as the last failure has been sent, when a second PUT may still
        // be under way. The refresh comes after the recording, so the counts below are compared
        // once it has been seen.
        QTRY_VERIFY(screen.documents.putFailures[QStringLiteral("workspace")].isEmpty());
        // The activity is asked to refresh whatever the outcome.
        QVERIFY(activityRefreshedSoon(f, reads));
        QCOMPARE(int(velk::testing::documentRequests(f.fake, "PUT", QStringLiteral("workspace")).size()), puts);
        const auto gets = velk::testing::documentRequests(f.fake, "GET", QStringLiteral("workspace"));
        QCOMPARE(int(gets.size()) - workspaceReads, reloads);
        // Read from the service's copy: the rule is still enabled unless a PUT was accepted.
        QCOMPARE(velk::models::isTrue(screen.documents.documents[QStringLiteral("workspace")].value["rules"][0], "enabled"), !stored);
        QVERIFY(!VelkSnackBar::showing(screen.window.get()));
    }

    void heldIndicatorRulesAreAnnouncedOncePerPage()
    {
        TerminalScreen screen(f);
        // Every rule gets a hold in the reply, but p1 is a price rule and i0 is switched off. That
        // leaves i1 and i2, hence "2 chart alerts", with the reason of i1 as the second line.
        screen.documents.documents[QStringLiteral("workspace")].value = alertJson(
            R"({"rules":[{"id":"p1","kind":"price","enabled":true},{"id":"i0","kind":"indicator","enabled":false},)"
            R"({"id":"i1","kind":"indicator","enabled":true},{"id":"i2","kind":"indicator","enabled":true}]})");
        screen.rig.chart = replyWithAlerts(
            R"([{"id":"p1","hold":"Price rules need the chart"},{"id":"i0","hold":"Switched off"},)"
            R"({"id":"i1","hold":"Open the chart on H1"},{"id":"i2","hold":"Waiting for data"}])");
        screen.prepare();
        QVERIFY(screen.open(false));
        VelkSnackBar* held = banner(screen, QStringLiteral("chart-alert-held-banner"));
        QVERIFY(held);
        QCOMPARE(held->text(), QStringLiteral("2 chart alerts are not being watched\nOpen the chart on H1"));
        // This set belongs to the page's state and is what keeps later replies with the same holds
        // quiet.
        QCOMPARE(screen.state()._heldAnnounced, QSet<QString>({QStringLiteral("i1"), QStringLiteral("i2")}));
        f.clock->advance(12'000);
        QTRY_VERIFY(!VelkSnackBar::showing(screen.window.get()));

        // Later replies report the same holds: no second banner.
        velk::testing::awaitTask(screen.state()._load());
        QVERIFY(!VelkSnackBar::showing(screen.window.get()));

        // A new page announces them again.
        delete screen.page;
        // The rig's pointer has to be replaced, since state() goes through it. Store, window and
        // place stay as they were, so the second banner comes from the new page's empty set.
        screen.page = new velk::ui::chart_terminal::TerminalPage(
            velk::ui::chart_terminal::TerminalPageInputs{f.store.get(), std::nullopt, true}, f.lifecycle.get());
        screen.page->state()._archiveRoot.clear();
        screen.place->layout()->addWidget(screen.page);
        screen.page->show();
        QTRY_VERIFY(banner(screen, QStringLiteral("chart-alert-held-banner")));
    }

    void oneHeldRuleGoesToTheActivity()
    {
        TerminalScreen screen(f);
        // The id is a number here, and a single rule gets the singular title without a count.
        screen.documents.documents[QStringLiteral("workspace")].value =
            alertJson(R"({"rules":[{"id":4,"kind":"indicator","enabled":true}]})");
        screen.rig.chart = replyWithAlerts(R"([{"id":4,"hold":"Open the chart on H1"}])");
        screen.prepare();
        QVERIFY(screen.open(true));
        QVERIFY(screen.activity->notice());
        QCOMPARE(screen.activity->notice()->title, QStringLiteral("Chart alert is not being watched"));
        QCOMPARE(screen.activity->notice()->body, QStringLiteral("Open the chart on H1"));
    }
};

} // namespace

VELK_TEST_MAIN(TestTerminalAlertAnnouncements)
#include "test_terminal_alert_announcements.moc"
