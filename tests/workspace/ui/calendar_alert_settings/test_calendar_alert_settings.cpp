/*
 * Clicks the switches of the news alert panel against a scripted service and compares the request
 * bodies, the switch states and the status text. One calendar fixture serves the whole run: it is
 * started once, then reset and signed in before each test. open() puts a panel into it whose two
 * callbacks read and write members of the test object, so a test can change the answer after the
 * panel is built. Tests that expect a request script the reply before they click, then wait until
 * the activity is no longer busy before judging the result.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/ui/smart_calendar_page/calendar_fixture.h"
#include "workspace/ui/calendar_alert_settings/calendar_alert_settings.h"
#include "workspace/ui/components/controls/toggle_switch.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace velk;
using namespace velk::ui;
using velk::testing::ScriptedReply;

class TestCalendarAlertSettings : public QObject {
    Q_OBJECT

    testing::CalendarFixture c;
    // Counts calls of the panel's close callback, which does nothing else here, so the panel stays
    // usable after a close.
    int _closed = 0;
    // The panel's callback reads this at the time it is called, not when the panel is built.
    bool _current = true;

    // Without activity the panel gets a null pointer. The layout takes the panel over as a child
    // of its widget, so callers must not delete the returned pointer.
    CalendarAlertSettings* open(bool alertsEnabled = true, bool withActivity = true)
    {
        auto* settings = new CalendarAlertSettings(withActivity ? c.activity.get() : nullptr, alertsEnabled,
                                                   [this] { return _current; }, [this] { ++_closed; });
        c.place->layout()->addWidget(settings);
        c.show();
        return settings;
    }

    // The raw bodies of the requests recorded for this path. Comparing bytes catches an extra key
    // as well as a wrong value, and the list length shows how many requests went out.
    QList<QByteArray> preferenceBodies() const
    {
        QList<QByteArray> bodies;
        for (const auto& request : c.f.fake.requestsTo("/api/activity/preferences"))
            bodies << request.body;
        return bodies;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(c.start()); }
    // The test object is shared by all tests, so the counter and the flag are put back along with
    // the fixture.
    void init()
    {
        c.reset();
        c.signIn();
        _closed = 0;
        _current = true;
    }
    void cleanup() { c.cleanup(); }

    void turningOneOffSendsOnlyThatKeyAndHoldsTheOther()
    {
        // The reply is held back for 200 ms, which leaves time to check the panel while the
        // request is still under way. Without the delay the saving state could be over before it
        // is looked at.
        c.f.fake.on("PATCH", "/api/activity/preferences",
                    ScriptedReply{.status = 200,
                                  .headers = {{"Content-Type", "application/json"}},
                                  .chunks = {R"({"preferences":{"news_analysis":false}})"},
                                  .headDelayMs = 200});
        CalendarAlertSettings* settings = open();
        ToggleSwitch* analysis = settings->toggle(QStringLiteral("news_analysis"));
        ToggleSwitch* reminders = settings->toggle(QStringLiteral("news_reminders"));
        QVERIFY(analysis->isChecked() && analysis->isEnabled());
        QTest::mouseClick(analysis, Qt::LeftButton);
        // The switch keeps the stored value until the service confirms.
        QVERIFY(analysis->isChecked());
        QVERIFY(!analysis->isEnabled() && !reminders->isEnabled());
        QCOMPARE(settings->statusLine()->text(), QStringLiteral("Saving your choice…"));
        // Both switches are locked during a save, so this click must have no effect. The body list
        // below proves it by holding a single request.
        QTest::mouseClick(reminders, Qt::LeftButton);
        // Keeps the event loop running until the reply is handled; a plain check would fail, as
        // nothing could arrive.
        QTRY_VERIFY(!c.activity->preferenceBusy());
        QCOMPARE(preferenceBodies(), QList<QByteArray>{R"({"news_analysis":false})"});
        QVERIFY(!analysis->isChecked());
        QVERIFY(reminders->isChecked() && reminders->isEnabled());
        QCOMPARE(settings->statusLine()->text(), QStringLiteral("Saved across your devices."));
    }

    // The click asks for news_reminders to be false. The first reply confirms a different key and
    // the second returns true for the right one, so neither confirms the choice although both have
    // status 200.
    void anUnconfirmedReplyKeepsTheStoredValue_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("key missing") << QByteArray(R"({"preferences":{"news_analysis":false}})");
        QTest::newRow("other value") << QByteArray(R"({"preferences":{"news_reminders":true}})");
    }
    void anUnconfirmedReplyKeepsTheStoredValue()
    {
        QFETCH(QByteArray, reply);
        c.f.fake.on("PATCH", "/api/activity/preferences", ScriptedReply::json(200, reply));
        CalendarAlertSettings* settings = open();
        ToggleSwitch* reminders = settings->toggle(QStringLiteral("news_reminders"));
        QTest::mouseClick(reminders, Qt::LeftButton);
        QTRY_VERIFY(!c.activity->preferenceBusy());
        // One request only: a reply that confirms nothing is not followed by an automatic second
        // try.
        QCOMPARE(preferenceBodies().size(), 1);
        QVERIFY(reminders->isChecked());
        QCOMPARE(settings->statusLine()->text(),
                 QStringLiteral("Notification preferences were not confirmed. Please retry."));
    }

    // With no activity there is no stored choice to read, so the switches fall back to on. Going
    // through options() also covers a switch that is added later.
    void withoutActivityBothShowOnAndAreDisabled()
    {
        CalendarAlertSettings* settings = open(true, false);
        for (const CalendarAlertOption& option : CalendarAlertSettings::options()) {
            ToggleSwitch* toggle = settings->toggle(option.key);
            QVERIFY(toggle->isChecked());
            QVERIFY(!toggle->isEnabled());
        }
        QVERIFY(settings->statusLine()->isHidden());
    }

    void nothingIsSentOnceNoLongerCurrent()
    {
        CalendarAlertSettings* settings = open();
        ToggleSwitch* reminders = settings->toggle(QStringLiteral("news_reminders"));
        // Changed after the panel was built and without telling it, so the click meets a switch
        // that still looks usable.
        _current = false;
        // The switch was enabled when the panel was last refreshed.
        QVERIFY(reminders->isEnabled());
        QTest::mouseClick(reminders, Qt::LeftButton);
        // Gives a request that was wrongly queued the chance to go out before the list is checked.
        QCoreApplication::processEvents();
        QVERIFY(preferenceBodies().isEmpty());
        QVERIFY(reminders->isChecked());
        // The refused click also brings the panel up to date, so the switch is now locked.
        QVERIFY(!reminders->isEnabled());
    }

    // The flag changes only the explanation: the switches have to stay usable in both rows.
    void explanationFollowsDelivery_data()
    {
        QTest::addColumn<bool>("alertsEnabled");
        QTest::addColumn<QString>("text");
        QTest::newRow("delivering") << true << "Both are on by default. Turn either alert off at any time.";
        QTest::newRow("paused") << false
                                << "Delivery is paused. Your two alert choices remain saved for when Calendar "
                                   "alerts are available.";
    }
    void explanationFollowsDelivery()
    {
        QFETCH(bool, alertsEnabled);
        QFETCH(QString, text);
        CalendarAlertSettings* settings = open(alertsEnabled);
        QCOMPARE(settings->explanation()->text(), text);
        // Paused delivery still lets the member change the choices.
        QVERIFY(settings->toggle(QStringLiteral("news_analysis"))->isEnabled());
    }

    // Each button calls the callback once, hence two. The second click works because the panel
    // does not remove itself on close.
    void closeAndDoneCloseWithoutSending()
    {
        CalendarAlertSettings* settings = open();
        QTest::mouseClick(settings->closeButton(), Qt::LeftButton);
        QTest::mouseClick(settings->doneButton(), Qt::LeftButton);
        QCOMPARE(_closed, 2);
        QCOMPARE(settings->closeButton()->toolTip(), QStringLiteral("Close news alert settings"));
        QVERIFY(preferenceBodies().isEmpty());
    }
};

VELK_TEST_MAIN(TestCalendarAlertSettings)
#include "test_calendar_alert_settings.moc"
