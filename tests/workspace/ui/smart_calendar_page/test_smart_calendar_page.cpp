/*
 * Drives the calendar page against a fake service on a manual clock, so countdowns, minute reloads
 * and the age of a copy are exact. A test builds a JSON body with reply(), shows the page through
 * showPage(), which waits for the first read, and then advances the clock or clicks. Widgets are
 * found by object name and compared by their texts. After a step that can cause a read, settle()
 * has to run before anything is checked, and widget pointers have to be fetched again where the
 * content may have been rebuilt.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/ui/smart_calendar_page/calendar_fixture.h"
#include "workspace/ui/calendar_alert_settings/calendar_alert_settings.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/smart_calendar_page/smart_calendar_page.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <ctime>

using namespace velk;
using namespace velk::ui;
using velk::testing::ScriptedReply;

namespace {

// In milliseconds, the unit of the clock and of the release times.
constexpr qint64 minute = 60'000;

// A release `fromNow` ms after the fixture's clock start (2026-01-01 00:00 UTC).
Json release(const char* id, qint64 fromNow, const char* impact = "Medium")
{
    // The time goes out as a double. Values of this size are far below 2^53, so no millisecond is
    // lost.
    return Json{{"id", id},
                {"title", std::string("Release ") + id},
                {"currency", "USD"},
                {"impact", impact},
                {"at", double(1'767'225'600'000 + fromNow)}};
}

// A finished analysis, in the shape used both on an event and beside one in recentAnalyses.
Json note(const char* summary = "Gold held its gains.")
{
    return Json{{"state", "ready"}, {"summary", summary}, {"verdict", "bullish"}};
}

// Builds a body the page can read: schema 1, enabled, alerts on and not stale. The members of
// extra are written last, so they replace these defaults as well as add to them; {"stale", true}
// turns the false into true.
QByteArray reply(Json events, Json recent = Json::array(), Json extra = Json::object())
{
    Json body{{"schemaVersion", 1}, {"enabled", true},        {"alertsEnabled", true},
              {"stale", false},     {"events", std::move(events)}, {"recentAnalyses", std::move(recent)}};
    for (auto& [key, value] : extra.items())
        body[key] = value;
    return QByteArray::fromStdString(models::encodeJson(body).toStdString());
}

// Texts written as "a|b".
QStringList strings(const char* joined) { return QString::fromUtf8(joined).split(QLatin1Char('|')); }

// Collects the text of every label with this name under root. An empty list means that there is no
// such label, which the tests use to check that a section is absent.
QStringList texts(const QWidget* root, const QString& key)
{
    QStringList found;
    for (const QLabel* label : root->findChildren<QLabel*>(key))
        found << label->text();
    return found;
}

} // namespace

// The fixture is rebuilt for each test and each data row, and the page is created inside the test,
// so a reply can be scripted before the first read goes out.
class TestSmartCalendarPage : public QObject {
    Q_OBJECT

    testing::CalendarFixture c;
    // Turns null by itself if the page is destroyed with its parent, so the delete in cleanup()
    // cannot hit a page that is already gone.
    QPointer<SmartCalendarPage> _page;

    // Counts the calendar requests the service has received, which is how the tests tell a real
    // read from a reload that found its copy young enough.
    int calendarReads() const { return int(c.f.fake.requestsTo("/api/smart-calendar").size()); }

    // Shows the page over a scripted calendar and waits for its first read.
    SmartCalendarPage& showPage(const QByteArray& body, std::optional<QString> eventId = std::nullopt)
    {
        c.f.fake.on("GET", "/api/smart-calendar", ScriptedReply::json(200, body));
        return showPageWith(std::move(eventId));
    }

    // For tests that have scripted the reply themselves, such as a failing one. The page goes into
    // the layout first, which gives it the activity scope above it, and is then shown and given
    // time to read.
    SmartCalendarPage& showPageWith(std::optional<QString> eventId = std::nullopt)
    {
        _page = new SmartCalendarPage(*c.f.store, true, std::move(eventId));
        c.place->layout()->addWidget(_page);
        c.show();
        settle();
        return *_page;
    }

    // Lets the page's reads and rebuilds run.
    void settle()
    {
        // Waits for two things, since an answered request is not yet an applied one: no read in
        // flight, and the store's entry no longer loading. The event passes after it let queued
        // rebuilds run, so that the widgets match the entry.
        const std::shared_ptr<workspace::Resource> entry = c.f.store->resource(SmartCalendarPage::resourceKey);
        QTest::qWaitFor([&] { return c.f.store->api().readsInFlight() == 0 && !entry->loading; });
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Far from UTC+7: the page must not show the device's zone or dates.
        qputenv("TZ", "America/Los_Angeles");
        // Makes the C library read the zone just set; it has to happen before the fixture starts
        // and dates are formatted.
        tzset();
        // Fixes the language of formatted dates, whatever the machine is set to.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(c.start());
    }
    void init()
    {
        c.reset();
        c.signIn();
    }
    void cleanup()
    {
        // The page goes first because it holds a reference to the store and sits under the
        // activity's scope, and c.cleanup() takes the activity and the window down.
        delete _page;
        c.cleanup();
    }

    void nextCardCountsDown()
    {
        // Two releases are ahead, and the card has to take the nearer one.
        SmartCalendarPage& page = showPage(reply(Json::array({release("cpi", 30 * minute), release("gdp", 90 * minute)})));
        auto* card = page.findChild<SmartCalendarNextCard*>(QStringLiteral("calendar-next-medium"));
        QVERIFY(card);
        QCOMPARE(card->note(), QStringLiteral("USD release · 20-minute post-release gold reaction."));
        QCOMPARE(card->countdown(), QStringLiteral("00:30:00"));
        QCOMPARE(card->windowLabel(), QStringLiteral("TIME TO RELEASE"));
        // The reloads every minute rebuild the page and its card; the ticks
        // between them move the countdown.
        c.f.clock->advance(29 * minute);
        settle();
        // Fetched again because the earlier card may have been replaced by a reload. One minute of
        // the thirty is left, which is inside the 15-minute window, so the note has changed as
        // well.
        card = page.nextCard();
        QCOMPARE(card->objectName(), QStringLiteral("calendar-next-medium"));
        QCOMPARE(card->note(), QStringLiteral("Within the 15-minute news window · volatility may increase."));
        QCOMPARE(card->countdown(), QStringLiteral("00:01:00"));
    }

    // Positive values lie before the release. The rows sit on the edges: at exactly 0 the
    // countdown already reads "Released", while the label and the news note change only once the
    // time has passed. 14:59 ahead is inside the news window and 15:00 is not, so that bound is
    // exclusive.
    void nextCardWindows_data()
    {
        QTest::addColumn<qint64>("untilRelease");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("countdown");
        QTest::addColumn<QString>("note");
        const QString reached = QStringLiteral("Release time reached. Waiting for confirmed facts and reaction data.");
        const QString news = QStringLiteral("Within the 15-minute news window · volatility may increase.");
        const QString reaction = QStringLiteral("USD release · 20-minute post-release gold reaction.");
        QTest::newRow("passed") << qint64(-1000) << "RELEASE WINDOW" << "Released" << reached;
        QTest::newRow("at the time") << qint64(0) << "TIME TO RELEASE" << "Released" << news;
        QTest::newRow("14:59 ahead") << qint64(14 * minute + 59'000) << "TIME TO RELEASE" << "00:14:59" << news;
        QTest::newRow("15:00 ahead") << qint64(15 * minute) << "TIME TO RELEASE" << "00:15:00" << reaction;
    }
    void nextCardWindows()
    {
        QFETCH(qint64, untilRelease);
        QFETCH(QString, window);
        QFETCH(QString, countdown);
        QFETCH(QString, note);
        const workspace::SmartCalendarEvent event = workspace::SmartCalendarEvent::fromJson(release("cpi", 60 * minute));
        // Built as if an hour before the release, so the card starts outside the news window
        // whatever the row says.
        SmartCalendarNextCard card(event, event.at.addSecs(-3600));
        // Moves the card's time to the row's: -1000 gives one second after the release. This is
        // the second build, after the one in the constructor, hence the 2 below.
        card.setNow(event.at.addMSecs(-untilRelease));
        QCOMPARE(card.windowLabel(), window);
        QCOMPARE(card.countdown(), countdown);
        QCOMPARE(card.note(), note);
        QCOMPARE(card.builds(), 2);
    }

    void tickOnlyRebuildsTheCard()
    {
        SmartCalendarPage& page = showPage(reply(Json::array({release("nfp", 10 * minute, "High")})));
        QVERIFY(page.findChild<QWidget*>(QStringLiteral("calendar-next-high")));
        const int builds = page.contentBuilds();
        const int cardBuilds = page.nextCard()->builds();
        // Thirty separate steps, so that the one-second tick fires each time. They stay below the
        // 60 seconds after which a reload could rebuild the page and blur the count.
        for (int i = 0; i < 30; ++i)
            c.f.clock->advance(1000);
        QCoreApplication::processEvents();
        QCOMPARE(page.contentBuilds(), builds);
        // One build of the card per second, while the content around it is left alone.
        QCOMPARE(page.nextCard()->builds(), cardBuilds + 30);
    }

    void readsFollowTheAgeAndTheLifecycle()
    {
        SmartCalendarPage& page = showPage(reply(Json::array({release("cpi", 300 * minute)})));
        QCOMPARE(calendarReads(), 1);
        // A forced refresh at 30 s makes the 60 s reload find a young copy.
        c.f.clock->advance(30'000);
        QTest::mouseClick(page.findChild<QToolButton*>(QStringLiteral("calendar-refresh")), Qt::LeftButton);
        settle();
        QCOMPARE(calendarReads(), 2);
        c.f.clock->advance(30'000);
        settle();
        QCOMPARE(calendarReads(), 2);
        // At 120 s the copy read at 30 s is 90 s old.
        c.f.clock->advance(60'000);
        settle();
        QCOMPARE(calendarReads(), 3);

        c.f.lifecycle->setState(platform::AppLifecycle::State::detached);
        // A detached app may not read, so the reloads that fall due in the next five minutes send
        // nothing.
        QVERIFY(!page.readsAllowed());
        c.f.clock->advance(5 * minute);
        settle();
        QCOMPARE(calendarReads(), 3);
        c.f.lifecycle->setState(platform::AppLifecycle::State::resumed);
        // The copy is now more than five minutes old, so resuming reads straight away without
        // waiting for the next minute. The read is asynchronous, hence the retrying compare.
        QTRY_COMPARE(calendarReads(), 4);
    }

    void focusedReleaseComesFirst()
    {
        // The focused release is only in recentAnalyses and not among the events, so the page has
        // to look in both lists to find it.
        Json recent = Json::array({Json{{"event", release("old", -600 * minute)}, {"analysis", note("Old note.")}},
                                   Json{{"event", release("other", -700 * minute)}, {"analysis", note("Other note.")}}});
        SmartCalendarPage& page = showPage(reply(Json::array({release("cpi", 30 * minute)}), recent),
                                           QStringLiteral("old"));
        QCOMPARE(texts(&page, QStringLiteral("calendar-focus-title")), strings("From your news alert"));
        auto* focused = page.findChild<QWidget*>(QStringLiteral("calendar-event-old"));
        QVERIFY(focused);
        // Moved to the top, not copied: its note must not appear a second time under the notes
        // heading.
        QCOMPARE(page.findChildren<QWidget*>(QStringLiteral("calendar-event-old")).size(), 1);
        QCOMPARE(texts(focused, QStringLiteral("calendar-event-summary")), strings("Old note."));
        // The other saved note stays under the notes heading.
        QCOMPARE(texts(&page, QStringLiteral("calendar-notes-title")), strings("AI release notes"));
        QVERIFY(page.findChild<QWidget*>(QStringLiteral("calendar-event-other")));

        // An id that matches nothing shows no focus section at all, and the same page takes the
        // new id without being created again.
        page.setInputs(*c.f.store, true, QStringLiteral("nothing"));
        QVERIFY(texts(&page, QStringLiteral("calendar-focus-title")).isEmpty());
    }

    void focusedEventLeavesTheListButCounts()
    {
        SmartCalendarPage& page =
            showPage(reply(Json::array({release("a", 30 * minute), release("b", 60 * minute)})), QStringLiteral("b"));
        // The tab still counts both releases although one of them is shown above the list.
        QCOMPARE(page.findChild<QPushButton*>(QStringLiteral("calendar-tab-upcoming"))->text(),
                 QStringLiteral("Upcoming (2)"));
        QCOMPARE(page.findChildren<QWidget*>(QStringLiteral("calendar-event-b")).size(), 1);
        QCOMPARE(page.findChildren<QWidget*>(QStringLiteral("calendar-event-a")).size(), 1);
    }

    void tabsSwitchTheList()
    {
        // The release half an hour ago counts as released, the one ahead as upcoming. The first is
        // given its note in both places, on the event and in recentAnalyses, which is what makes a
        // repeat possible.
        Json events = Json::array({release("done", -30 * minute), release("next", 30 * minute)});
        events[0]["analysis"] = note();
        Json recent = Json::array({Json{{"event", release("done", -30 * minute)}, {"analysis", note()}}});
        SmartCalendarPage& page = showPage(reply(events, recent));
        auto* released = page.findChild<QPushButton*>(QStringLiteral("calendar-tab-released"));
        QCOMPARE(released->text(), QStringLiteral("Released (1)"));
        // On Upcoming the saved note of the released event shows under the notes.
        QVERIFY(!texts(&page, QStringLiteral("calendar-notes-title")).isEmpty());
        QTest::mouseClick(released, Qt::LeftButton);
        QCoreApplication::processEvents();
        QVERIFY(page.showsReleased());
        QVERIFY(page.findChild<QWidget*>(QStringLiteral("calendar-event-done")));
        QVERIFY(!page.findChild<QWidget*>(QStringLiteral("calendar-event-next")));
        // The Released tab already lists it: no repeat under the notes.
        QVERIFY(texts(&page, QStringLiteral("calendar-notes-title")).isEmpty());
        QCOMPARE(page.findChildren<QWidget*>(QStringLiteral("calendar-event-done")).size(), 1);
    }

    void headingNamesTheBrokerZoneAndDaysFollowIt()
    {
        // 16:30 and 17:30 UTC fall on two UTC+7 dates, one device date.
        Json events = Json::array({release("late", 16 * 60 * minute + 30 * minute),
                                   release("early", 17 * 60 * minute + 30 * minute)});
        SmartCalendarPage& page = showPage(reply(events));
        auto* heading = page.findChild<PageHeading*>(QStringLiteral("calendar-heading"));
        QVERIFY(heading);
        QCOMPARE(heading->subtitleLabel()->text(), QStringLiteral("USD releases · Gold context · Cambodia time (UTC+7)"));
        // 16:30 UTC is 23:30 on Thursday in UTC+7, and 17:30 UTC is 00:30 on Friday. In Los
        // Angeles both fall on Thursday morning, so using the device's zone would give one heading
        // where two are expected.
        QCOMPARE(texts(&page, QStringLiteral("calendar-day")),
                 strings("Thursday, 1 January|Friday, 2 January"));
    }

    void noticesFollowTheEntry_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<int>("secondStatus"); // 0: no second read
        QTest::addColumn<QStringList>("notices");
        const QByteArray fine = reply(Json::array({release("cpi", 30 * minute)}));
        // An empty first body stands for a first read that fails, so the page has no data
        // whatsoever.
        QTest::newRow("failure without data") << QByteArray() << 0 << strings("calendar-failure");
        // The first read succeeds and the refresh fails: the notice appears, but the saved events
        // stay.
        QTest::newRow("failure keeps saved data") << fine << 500 << strings("calendar-failure");
        // The version is the text "1" and not the number, and is refused; such a body counts as
        // unreadable, not as a failed read.
        QTest::newRow("another schema")
            << QByteArray(R"({"schemaVersion":"1","events":[]})") << 0 << strings("calendar-unreadable");
        QTest::newRow("stale with warning")
            << reply(Json::array(), Json::array(), Json{{"stale", true}, {"warning", "Source late."}}) << 0
            << strings("calendar-status");
        // Without a warning to explain it, a stale calendar shows the failure notice next to the
        // status one.
        QTest::newRow("stale without warning")
            << reply(Json::array(), Json::array(), Json{{"stale", true}}) << 0
            << strings("calendar-failure|calendar-status");
        QTest::newRow("not enabled") << reply(Json::array(), Json::array(), Json{{"enabled", false}}) << 0
                                     << strings("calendar-status");
    }
    void noticesFollowTheEntry()
    {
        QFETCH(QByteArray, first);
        QFETCH(int, secondStatus);
        QFETCH(QStringList, notices);
        if (first.isEmpty())
            c.f.fake.on("GET", "/api/smart-calendar", ScriptedReply::json(503, R"({"message":"Down."})"));
        else
            c.f.fake.on("GET", "/api/smart-calendar", ScriptedReply::json(200, first));
        SmartCalendarPage& page = showPageWith();
        if (secondStatus) {
            // Takes the first reply away so that the refresh gets the second status.
            c.f.fake.clearReplies();
            c.f.fake.on("GET", "/api/smart-calendar", ScriptedReply::json(secondStatus, "{}"));
            QTest::mouseClick(page.findChild<QToolButton*>(QStringLiteral("calendar-refresh")), Qt::LeftButton);
            settle();
        }
        // Gathered in a fixed order, so a notice too many fails the comparison just like a missing
        // one.
        QStringList shown;
        for (const QString& key : {QStringLiteral("calendar-failure"), QStringLiteral("calendar-unreadable"),
                                   QStringLiteral("calendar-status")})
            if (page.findChild<QWidget*>(key))
                shown << key;
        QCOMPARE(shown, notices);
        const QStringList failure = texts(&page, QStringLiteral("calendar-failure-text"));
        // The second sentence depends on whether anything was ever read: with no data it suggests
        // refreshing, otherwise it says that the saved events are still there.
        if (!failure.isEmpty())
            QCOMPARE(failure.first(), QStringLiteral("Calendar update unavailable. ")
                                          + (first.isEmpty() ? QStringLiteral("Try refreshing shortly.")
                                                             : QStringLiteral("Your saved events remain visible.")));
        if (notices.contains(QStringLiteral("calendar-unreadable")))
            QCOMPARE(texts(&page, QStringLiteral("calendar-unreadable-text")),
                     strings("This calendar update could not be read. Update Velk or try again shortly."));
        if (QTest::currentDataTag() == QByteArray("stale with warning"))
            QCOMPARE(texts(&page, QStringLiteral("calendar-status-text")), strings("Source late."));
        if (QTest::currentDataTag() == QByteArray("not enabled"))
            QCOMPARE(texts(&page, QStringLiteral("calendar-status-text")),
                     strings("Smart Calendar is being prepared. Saved events remain available."));
        // Alerts only with readable data.
        const bool readable = !first.isEmpty() && !notices.contains(QStringLiteral("calendar-unreadable"));
        QCOMPARE(page.findChild<QPushButton*>(QStringLiteral("calendar-alerts")) != nullptr, readable);
    }

    void releasedCardsShowTheNoteOrWhatIsAwaited()
    {
        // Four past releases, one for each thing a released card can say: its note, still
        // collecting, paused, or not confirmed.
        Json events = Json::array({release("noted", -40 * minute), release("fresh", -5 * minute),
                                   release("late", -60 * minute), release("unknown", -90 * minute)});
        events[0]["analysis"] = note();
        // Prices are shown with two decimals: 2650.1 gains a zero and 2641.355 becomes 2641.36.
        events[0]["analysis"]["reaction"] = {{"before", {{"price", 2650.1}}}, {"after", {{"price", 2641.355}}},
                                             {"source", "Midpoint"}};
        events[0]["actual"] = "0.4";
        events[3]["analysis"] = {{"state", "unknown"}};
        // The paused state covers the whole calendar, but only the late release shows it. Five
        // minutes after a release the 20-minute reaction is still being collected, and an analysis
        // in an unknown state has a sentence of its own.
        SmartCalendarPage& page = showPage(reply(events, Json::array(), Json{{"aiState", "ai_paused"}}));
        QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("calendar-tab-released")), Qt::LeftButton);
        QCoreApplication::processEvents();
        // Finds the card anew on each call, so the lambda does not hold on to a widget across a
        // rebuild.
        const auto card = [&](const char* id) { return page.findChild<QWidget*>(QStringLiteral("calendar-event-") + QLatin1String(id)); };
        QCOMPARE(texts(card("noted"), QStringLiteral("calendar-event-reaction")),
                 strings("2650.10 → 2641.36 · Midpoint"));
        QCOMPARE(texts(card("fresh"), QStringLiteral("calendar-event-pending")),
                 strings("Collecting the 20-minute post-release reaction."));
        QCOMPARE(texts(card("late"), QStringLiteral("calendar-event-pending")),
                 strings("AI release notes are paused. Event details remain available."));
        QCOMPARE(texts(card("unknown"), QStringLiteral("calendar-event-pending")),
                 strings("This AI note could not be confirmed. Release facts remain available."));
    }

    // The two widths lie on either side of the 600 pixels used in the size check below: a wide
    // window gets a dialog and a narrow one a sheet.
    void alertSettingsOpenByWidthAndCloseOnSignOut_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("route");
        QTest::newRow("wide window") << 1200 << "calendar-alert-dialog";
        QTest::newRow("narrow window") << 560 << "calendar-alert-sheet";
    }
    void alertSettingsOpenByWidthAndCloseOnSignOut()
    {
        QFETCH(int, width);
        QFETCH(QString, route);
        // Set before the page is shown, because init() has left the window 1200 wide.
        c.window->resize(width, 800);
        SmartCalendarPage& page = showPage(reply(Json::array({release("cpi", 30 * minute)})));
        QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("calendar-alerts")), Qt::LeftButton);
        QDialog* dialog = page.alertRoute();
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), route);
        // The dialog is limited to 520 pixels; the sheet may take up to the full 560 of its
        // window.
        QVERIFY(dialog->width() <= (width >= 600 ? 520 : 560));
        auto* settings = dialog->findChild<CalendarAlertSettings*>();
        QVERIFY(settings);
        QVERIFY(settings->toggle(QStringLiteral("news_analysis"))->isEnabled());
        // A second press opens nothing more.
        QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("calendar-alerts")), Qt::LeftButton);
        QCOMPARE(page.alertRoute(), dialog);

        // Watches the dialog without owning it. After the sign-out the raw pointer may dangle,
        // while this one turns null when the dialog is destroyed.
        QPointer<QDialog> open(dialog);
        // Whether the service confirms the sign-out does not matter here.
        const testing::RunningTask signingOut(c.f.store->signOut());
        QVERIFY(signingOut.wait());
        // The dialog goes away through the event loop, so its end is waited for; after that the
        // page must have forgotten it too, or the button could not open a new one.
        QTRY_VERIFY(!open);
        QVERIFY(!page.alertRoute());
    }

    void doneClosesTheSettings()
    {
        SmartCalendarPage& page = showPage(reply(Json::array({release("cpi", 30 * minute)})));
        QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("calendar-alerts")), Qt::LeftButton);
        // Held weakly because the click on Done destroys the dialog, and the check below needs to
        // see that happen.
        QPointer<QDialog> dialog = page.alertRoute();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->findChild<CalendarAlertSettings*>()->doneButton(), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        QVERIFY(!page.alertRoute());
    }
};

VELK_TEST_MAIN(TestSmartCalendarPage)
#include "test_smart_calendar_page.moc"
