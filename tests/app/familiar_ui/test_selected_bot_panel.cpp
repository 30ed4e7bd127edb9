/*
 * Runs the selected-bot panel through finding its store, following the suite's selection, pausing,
 * reviewing a start and laying out its card. For each test init() builds a fresh chain from HTTP
 * client over transport to control API, plus a store of its own, and cleanup() takes it down from
 * the panel inwards. A test usually shapes the service's evidence with serve(), creates the panel
 * with make() and waits in showAndSettle(). Polls run on the fixture's clock, so a test moves time
 * forward by hand and then counts the store's reads.
 */
#include "app/familiar_ui/selected_bot_panel.h"
#include "app/tessary/action_journal.h"
#include "app/tessary/tessary_control_api.h"
#include "app/tessary_ui/control_panel.h"
#include "tests/app/familiar/familiar_fixture.h"
#include "tests/support/screenshots.h"
#include "tests/support/tessary_evidence.h"
#include "tests/support/tessary_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/ui/bots/bot_controls.h"
#include "workspace/ui/bots/suite/bot_power_switch.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

using velk::Json;
using velk::app::SelectedBotPanel;
using velk::platform::AppLifecycle;
using velk::testing::awaitTask;
using velk::testing::ScriptedReply;
using velk::testing::TessaryEvidence;
namespace panelKeys = velk::app::selected_bot_panel_keys;
namespace notes = velk::app::selected_bot_notes;

namespace {

// The account of the Tessary evidence, the one every reply here names.
velk::app::VelkAccount evidenceAccount()
{
    return velk::app::VelkAccount(QStringLiteral("acc-1"), QStringLiteral("5001"), QStringLiteral("Broker-Live"),
                                  QStringLiteral("Velk Markets"), true);
}

// The suite row that the panel reads, selecting `bot` (none: no selection).
void selectInSuite(TessaryEvidence& evidence, const std::optional<std::string>& bot)
{
    // The row of acc-2 comes first and selects Tessary. A panel that took the first row, or did
    // not compare account ids, would show Tessary in the tests that select something else. With no
    // bot the key "selected" is left out altogether, not set to an empty string.
    Json row = {{"accountId", TessaryEvidence::accountId}};
    if (bot)
        row["selected"] = *bot;
    evidence.bots["suites"] = Json::array({{{"accountId", "acc-2"}, {"selected", "tessary"}}, row});
}

} // namespace

// The selected-bot panel over a real hosted store and the real Tessary
// control API, both talking to the loopback service.
class TestSelectedBotPanel : public QObject {
    Q_OBJECT

    velk::testing::FamiliarFixture f;
    // The order of these members matters: the transport refers to the HTTP client, the API to the
    // transport and journals, and the panel to the catalog, API and lifecycle. Members are
    // destroyed in reverse, so a user goes before what it uses.
    std::shared_ptr<const velk::app::AuthSession> _session;
    velk::app::VelkAccount _account = evidenceAccount();
    std::unique_ptr<velk::app::AccountCatalog> _catalog;
    std::unique_ptr<velk::platform::NetworkHttpClient> _http;
    std::unique_ptr<velk::app::VelkTransport> _transport;
    std::unique_ptr<velk::app::FileTessaryJournal> _activation;
    std::unique_ptr<velk::app::FileTessaryJournal> _signalTests;
    std::unique_ptr<velk::app::VelkTessaryControlApi> _api;
    std::unique_ptr<velk::testing::TessaryService> _service;
    std::unique_ptr<AppLifecycle> _lifecycle;
    std::shared_ptr<velk::app::FamiliarStore> _store;
    std::unique_ptr<SelectedBotPanel> _panel;
    QStringList _routes;
    // The panel asks for this through a callback each time, so a test can change the current
    // account while work is under way.
    bool _current = true;

    // Reads of the hosted store (through the gateway, which names the account
    // in its header), apart from the control API's own.
    int storeReads(const char* path) const
    {
        // The control API reads /api/tessary as well. Only requests with the account header count,
        // and each match adds 1 through the conversion from bool.
        int found = 0;
        for (const auto& request : f.fake.requestsTo(path))
            found += request.method == "GET" && request.hasHeader("x-velk-account-id");
        return found;
    }

    // The defaults describe the common case: the full card, unlocked, with the store handed in.
    // Tests name only the fields in which they differ.
    struct Make {
        bool compact = false;
        bool stopPauseOnly = false;
        bool locked = false;
        bool given = true;
        velk::app::SelectedBotStoreFactory factory;
        bool storeServices = false;
    };

    SelectedBotPanel* make(Make how)
    {
        // The panel takes its time, timers and lifecycle from the test. storeServices is filled
        // only on request, for the cases where the panel has to make a store itself.
        velk::app::SelectedBotPanelServices services{.clock = *f.clock, .timers = *f.clock,
                                                     .lifecycle = _lifecycle.get()};
        if (how.storeServices)
            services.storeServices.emplace(f.services());
        _panel = std::make_unique<SelectedBotPanel>(
            _session, _account, *_catalog, [this] { return _current; },
            [this](const QString& path) { _routes << path; },
            _api.get(), how.given ? _store : nullptr, how.factory, how.locked, how.compact, how.stopPauseOnly,
            std::move(services));
        // 600 wide is above the limit of 520 at which the control moves under the header, so tests
        // that do not resize get the row layout.
        _panel->resize(600, 400);
        return _panel.get();
    }

    // The panel takes its store only after it has been shown, even one that was handed in. Hence
    // the wait for panelStore() before the wait for the first reads.
    void showAndSettle()
    {
        _panel->show();
        QTRY_VERIFY_WITH_TIMEOUT(_panel->panelStore() != nullptr, 10'000);
        settle();
    }

    // The short wait lets queued work start. Asked at once, refreshing() could still be false
    // because the read had not begun, and the check would pass too early.
    void settle()
    {
        QTest::qWait(5);
        QTRY_VERIFY_WITH_TIMEOUT(!_panel->refreshing() && !_panel->reviewing(), 10'000);
    }

    QPushButton* tessaryButton() const { return _panel->findChild<QPushButton*>(QLatin1String(panelKeys::tessary)); }

    // The service keeps the shape until cleanup(), after the locals of the test have gone. Shapes
    // should therefore capture by value, as theControlFollowsTheSelection does.
    void serve(std::function<void(TessaryEvidence&)> shape)
    {
        _service->shape = std::move(shape);
        _service->install();
    }

    // Finds the panel's visible dialog among the top-level windows, or gives null. The tests use
    // the null as proof that nothing was opened, and cleanup() uses it to end its loop.
    static velk::ui::ActionDialog* openDialog()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<velk::ui::ActionDialog*>(widget);
            if (dialog && dialog->objectName() == QLatin1String(panelKeys::dialog) && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    void init()
    {
        f.reset();
        _routes.clear();
        _current = true;
        _lifecycle = std::make_unique<AppLifecycle>();
        _session = f.session();
        _catalog = std::make_unique<velk::app::AccountCatalog>(velk::testing::FamiliarFixture::memberId,
                                                               QList<velk::app::VelkAccount>{_account});
        _http = std::make_unique<velk::platform::NetworkHttpClient>(*f.clock);
        _transport = std::make_unique<velk::app::VelkTransport>(*_http, *f.velkClock,
                                                                *velk::platform::ServiceOrigin::parse(f.fake.origin()));
        _activation = std::make_unique<velk::app::FileTessaryJournal>(f.folder->path());
        _signalTests = std::make_unique<velk::app::FileTessaryJournal>(
            velk::app::FileTessaryJournal::signalTests(f.folder->path()));
        // The API keeps working with the transport and both journals made above, so it is built
        // after them. Its session check accepts any session here, since these tests are not about
        // signing in.
        _api = std::make_unique<velk::app::VelkTessaryControlApi>(
            *_transport, [](const velk::app::AuthSession&) { return true; }, *_activation, *_signalTests, *f.clock);
        _service = std::make_unique<velk::testing::TessaryService>(f.fake, *f.clock);
        f.scriptBilling({QStringLiteral("acc-1")});
        _store = awaitTask(f.make(_account, _session));
        // Making the store sends requests of its own. Clearing them lets storeReads() count from
        // zero, so that a test sees only what the panel caused.
        f.fake.clearRequests();
    }

    void cleanup()
    {
        // Dialogs are top-level and would be found by the next test's openDialog(). Deleting one
        // takes it out of the top-level widgets, so the loop comes to its end.
        while (velk::ui::ActionDialog* dialog = openDialog())
            delete dialog;
        _panel.reset();
        // Lets work the panel left in the event loop run out while the store and the API still
        // exist.
        QTest::qWait(10);
        if (_store)
            _store->dispose();
        _store.reset();
        f.fake.clearReplies();
        _service.reset();
        // Taken down against the direction of use: the API refers to the transport, and the
        // transport to the HTTP client.
        _api.reset();
        _transport.reset();
        _http.reset();
    }

    // The panel is never shown here, so it has no store although one was given. Even in that state
    // the control must be usable and lead to the setup page.
    void beforeAStoreIsFound()
    {
        make({});
        QVERIFY(!_panel->panelStore());
        QCOMPARE(_panel->title(), QStringLiteral("Checking selection…"));
        QCOMPARE(_panel->statusLine(), QStringLiteral("Checking selected Bot…"));
        QCOMPARE(_panel->control()->objectName(), QLatin1String(panelKeys::setUp));
        QCOMPARE(qobject_cast<QPushButton*>(_panel->control())->text(), QStringLiteral("Set up all Bots"));
        qobject_cast<QPushButton*>(_panel->control())->click();
        QCOMPARE(_routes, QStringList{QStringLiteral("/app/setup")});
    }

    // An engine needs a profile row of this account to get its pill; without one the setup button
    // stays. Of these cases only those with Tessary selected poll, even when locked. Stop-only
    // turns the "Start" of paused entries into a disabled "Entries paused" and has no such effect
    // to test while entries are on.
    void theControlFollowsTheSelection_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("profileRow");
        QTest::addColumn<bool>("entriesOn");
        QTest::addColumn<bool>("stopPauseOnly");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("polls");
        QTest::newRow("nothing selected") << "" << true << false << false << false << "set-up" << "Set up all Bots"
                                          << true << false;
        QTest::newRow("engine without profile row") << "velk-trade-engine" << false << false << false << false
                                                    << "set-up" << "Set up all Bots" << true << false;
        QTest::newRow("engine with profile row") << "velk-trade-engine" << true << false << false << false << "pill"
                                                 << "" << true << false;
        QTest::newRow("engine, locked") << "velk-trade-engine" << true << false << false << true << "pill" << ""
                                        << false << false;
        QTest::newRow("tessary, entries on") << "tessary" << true << true << false << false << "tessary"
                                             << "Pause new entries" << true << true;
        QTest::newRow("tessary, entries off") << "tessary" << true << false << false << false << "tessary" << "Start"
                                              << true << true;
        QTest::newRow("tessary, entries off, stop only") << "tessary" << true << false << true << false << "tessary"
                                                         << "Entries paused" << false << true;
        QTest::newRow("tessary, locked") << "tessary" << true << true << false << true << "tessary"
                                         << "Pause new entries" << false << true;
    }

    void theControlFollowsTheSelection()
    {
        QFETCH(QString, selected);
        QFETCH(bool, profileRow);
        QFETCH(bool, entriesOn);
        QFETCH(bool, stopPauseOnly);
        QFETCH(bool, locked);
        QFETCH(QString, control);
        QFETCH(QString, label);
        QFETCH(bool, enabled);
        QFETCH(bool, polls);
        serve([=](TessaryEvidence& evidence) {
            // An empty string in the table stands for no selection and becomes nullopt, so the
            // suite row has no "selected" key.
            selectInSuite(evidence, selected.isEmpty() ? std::nullopt : std::optional(selected.toStdString()));
            // The bot keeps a licence row, but under acc-2. The panel has to look for the row of
            // its own account and must not be content with the bot's id.
            if (!profileRow)
                evidence.bots["licenses"] = Json::array({{{"accountId", "acc-2"}, {"botId", selected.toStdString()}}});
            if (entriesOn)
                evidence.withEntriesEnabled();
        });
        make({.stopPauseOnly = stopPauseOnly, .locked = locked});
        showAndSettle();
        QCOMPARE(_panel->selected(), selected);
        QCOMPARE(_panel->title(), selected.isEmpty() ? QStringLiteral("Checking selection…")
                                                     : velk::ui::botTitle(selected));
        if (control == u"pill") {
            QVERIFY(qobject_cast<velk::ui::BotPowerPill*>(_panel->control()));
        } else {
            auto* button = qobject_cast<QPushButton*>(_panel->control());
            QVERIFY(button);
            QCOMPARE(button->objectName(), QStringLiteral("selected-bot-") + control);
            QCOMPARE(button->text(), label);
        }
        QCOMPARE(_panel->control()->isEnabled(), enabled);
        QCOMPARE(_panel->pollDelayMs().has_value(), polls);
        // isVisibleTo asks whether the label would show within the panel, which does not depend on
        // the window itself being on screen.
        QCOMPARE(_panel->findChild<QLabel*>(QLatin1String(panelKeys::locked))->isVisibleTo(_panel.get()), locked);
        // The Tessary status is read only with Tessary selected.
        QCOMPARE(storeReads("/api/tessary"), selected == u"tessary" ? 1 : 0);
    }

    void thePillOutlivesUpdatesOfItsRecord()
    {
        serve([](TessaryEvidence& evidence) { selectInSuite(evidence, "velk-trade-engine"); });
        make({});
        showAndSettle();
        // A QPointer becomes null when its widget is deleted. A plain pointer could dangle, and a
        // new pill at the same address would look like the old one in the last comparison.
        QPointer<QWidget> pill = _panel->control();
        QVERIFY(qobject_cast<velk::ui::BotPowerPill*>(pill));
        Json bots = *_store->resource(QStringLiteral("bots"))->data;
        // Only the time last seen changes, the record's id does not. Rebuilding the pill for this
        // would throw away any state it holds while the member is using it.
        bots["licenses"][0]["remote"]["suite"]["lastSeen"] = f.clock->nowMillis();
        _store->updateResource(QStringLiteral("bots"), bots);
        QCOMPARE(_panel->control(), pill.data());
        // Another record is another pill.
        bots["licenses"][0]["id"] = "1f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
        _store->updateResource(QStringLiteral("bots"), bots);
        QVERIFY(qobject_cast<velk::ui::BotPowerPill*>(_panel->control()));
        QVERIFY(_panel->control() != pill.data());
    }

    void entriesOnPauseWithoutADialog()
    {
        serve([](TessaryEvidence& evidence) {
            selectInSuite(evidence, "tessary");
            evidence.withEntriesEnabled();
        });
        // The engine takes the pause at once.
        _service->pauseAwaitsConfirmation = true;
        // With 0 reads needed, the pause counts as confirmed at once: the note is "paused" and no
        // revision is left to wait for. anUnconfirmedPauseIsFollowedUntilConfirmed sets 1'000 for
        // the opposite case.
        _service->pauseConfirmsAfterReads = 0;
        make({});
        showAndSettle();
        QVERIFY(tessaryButton()->isEnabled());
        for (const bool dark : {false, true}) {
            velk::ui::applyVelkTheme(_panel.get(), velk::ui::velkTheme(dark, true));
            QTest::qWait(20);
            velk::testing::saveScreenshot(_panel->grab().toImage(),
                                          dark ? QStringLiteral("selected_bot_card_dark")
                                               : QStringLiteral("selected_bot_card_light"));
        }
        // Reached with Tab, pressed with Enter.
        QCOMPARE(tessaryButton()->focusPolicy(), Qt::StrongFocus);
        tessaryButton()->setFocus();
        QTest::keyClick(tessaryButton(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(_service->posts("pause") == 1, 10'000);
        settle();
        QVERIFY(!openDialog());
        QCOMPARE(_service->posts("pause"), 1);
        QCOMPARE(_panel->message(), std::optional<QString>(notes::paused));
        QVERIFY(!_panel->pauseRevision());
        // The status the pause returned is what the panel shows.
        QCOMPARE(_panel->tessaryStatus().at("enabled"), Json(false));
        // Even a confirmed pause is followed by one quick forced read after 1 s, in place of the
        // ordinary 15 s poll.
        QCOMPARE(_panel->pollDelayMs(), std::optional<qint64>(1'000));
        QVERIFY(_panel->pollForced());
    }

    void anUnconfirmedPauseIsFollowedUntilConfirmed()
    {
        serve([](TessaryEvidence& evidence) {
            selectInSuite(evidence, "tessary");
            evidence.withEntriesEnabled();
        });
        _service->pauseAwaitsConfirmation = true;
        // Far more reads than the test makes, so the pause stays open until the number is set to 0
        // below.
        _service->pauseConfirmsAfterReads = 1'000;
        make({});
        showAndSettle();
        tessaryButton()->click();
        // The panel remembers the revision the pause was given, here 8, and waits for the engine
        // to take it. While it waits, the button stays disabled so that the pause is not sent
        // twice.
        QTRY_COMPARE_WITH_TIMEOUT(_panel->pauseRevision(), std::optional<qint64>(8), 10'000);
        settle();
        QCOMPARE(_panel->message(), std::optional<QString>(notes::pauseWaiting));
        QVERIFY(!tessaryButton()->isEnabled());

        // The follow-up 1 s after the request, then 20 polls 1 s apart, all
        // forced although the data is younger than the 15 s maximum age.
        for (int poll = 0; poll < 21; ++poll) {
            // Each round moves the clock by exactly the announced delay and expects exactly one
            // more read. settle() then lets the panel plan its next poll; without it the next
            // advance could come before the timer is set.
            QCOMPARE(_panel->pollDelayMs(), std::optional<qint64>(1'000));
            QVERIFY(_panel->pollForced());
            const int before = storeReads("/api/tessary");
            f.clock->advance(1'000);
            QTRY_COMPARE_WITH_TIMEOUT(storeReads("/api/tessary"), before + 1, 10'000);
            settle();
        }
        // After 21 quick reads the panel slows down to 15 s but does not give up: the polls stay
        // forced and the waiting note stays until a read confirms the pause.
        QCOMPARE(_panel->pollDelayMs(), std::optional<qint64>(15'000));
        QVERIFY(_panel->pollForced());
        QCOMPARE(_panel->message(), std::optional<QString>(notes::pauseWaiting));
        QCOMPARE(_service->posts("pause"), 1);

        _service->pauseConfirmsAfterReads = 0;
        const int before = storeReads("/api/tessary");
        f.clock->advance(15'000);
        QTRY_COMPARE_WITH_TIMEOUT(storeReads("/api/tessary"), before + 1, 10'000);
        settle();
        // The confirming read clears revision and note together, and polling returns to its
        // ordinary, unforced form.
        QVERIFY(!_panel->pauseRevision());
        QVERIFY(!_panel->message());
        QCOMPARE(_panel->pollDelayMs(), std::optional<qint64>(15'000));
        QVERIFY(!_panel->pollForced());
        // Never sent again.
        QCOMPARE(_service->posts("pause"), 1);
    }

    void theBackgroundStopsThePolls()
    {
        serve([](TessaryEvidence& evidence) { selectInSuite(evidence, "tessary"); });
        make({});
        showAndSettle();
        QCOMPARE(_panel->pollDelayMs(), std::optional<qint64>(15'000));
        _lifecycle->setState(AppLifecycle::State::hidden);
        QVERIFY(!_panel->active());
        QVERIFY(!_panel->pollDelayMs());
        const int before = storeReads("/api/bots");
        // 60 s would hold four polls of 15 s. The short real wait after it gives a read sent by
        // mistake the time to be recorded.
        f.clock->advance(60'000);
        QTest::qWait(20);
        QCOMPARE(storeReads("/api/bots"), before);
        // Back in front: read at once, forced (the data is fresh).
        _lifecycle->setState(AppLifecycle::State::resumed);
        QTRY_COMPARE_WITH_TIMEOUT(storeReads("/api/bots"), before + 1, 10'000);
        settle();
        QCOMPARE(_panel->pollDelayMs(), std::optional<qint64>(15'000));
        // A second round trip shows that each return to the front reads anew, not only the first:
        // the count goes from before + 1 to before + 2.
        _lifecycle->setState(AppLifecycle::State::hidden);
        _lifecycle->setState(AppLifecycle::State::resumed);
        QTRY_COMPARE_WITH_TIMEOUT(storeReads("/api/bots"), before + 2, 10'000);
        settle();
    }

    void aPauseWithoutAWholeRevisionFails()
    {
        TessaryEvidence evidence(f.clock->nowMillis());
        selectInSuite(evidence, "tessary");
        evidence.withEntriesEnabled();
        Json paused = evidence.status;
        paused["enabled"] = false;
        // The reply says that entries are off, but 8.5 is no whole revision that could be followed
        // up. The panel must reject the reply as a whole, so revision 7 is still shown at the end.
        paused["revision"] = 8.5;
        // Replies are fixed here and do not go through _service, because the malformed revision
        // has to arrive exactly as written.
        f.fake.on("GET", "/api/bots", ScriptedReply::json(200, velk::models::encodeJson(evidence.bots)));
        f.fake.on("GET", "/api/tessary", ScriptedReply::json(200, velk::models::encodeJson(evidence.status)));
        f.fake.on("POST", "/api/tessary", ScriptedReply::json(200, velk::models::encodeJson(paused)));
        make({});
        showAndSettle();
        tessaryButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(_panel->message(), std::optional<QString>(notes::controlsFailed), 10'000);
        settle();
        QVERIFY(!_panel->pauseRevision());
        // No follow-up: only the ordinary poll runs.
        QCOMPARE(_panel->pollDelayMs(), std::optional<qint64>(15'000));
        QVERIFY(!_panel->pollForced());
        QCOMPARE(_panel->tessaryStatus().at("revision"), Json(7));
    }

    void notesForAStoreNotFoundAndAFailedRead()
    {
        make({.given = false, .factory = []() -> QCoro::Task<std::shared_ptr<velk::app::FamiliarStore>> {
                  throw std::runtime_error("the lease is gone");
                  // Never reached, but its co_return makes the lambda a coroutine. The exception
                  // is then kept in the task and comes out where the panel awaits it, not at the
                  // call of the factory.
                  co_return std::shared_ptr<velk::app::FamiliarStore>();
              }});
        _panel->show();
        QTRY_COMPARE_WITH_TIMEOUT(_panel->message(), std::optional<QString>(notes::storeFailed), 10'000);
        QVERIFY(!_panel->panelStore());
        QCOMPARE(_panel->title(), QStringLiteral("Checking selection…"));
        QCOMPARE(storeReads("/api/bots"), 0);

        TessaryEvidence evidence(f.clock->nowMillis());
        selectInSuite(evidence, "velk-trade-engine");
        // The two replies are used in turn: the first for the read on showing, the 503 for the
        // forced refresh below.
        f.fake.on("GET", "/api/bots", ScriptedReply::json(200, velk::models::encodeJson(evidence.bots)));
        f.fake.on("GET", "/api/bots", ScriptedReply::json(503, R"({"error":"Bots are unavailable."})"));
        make({});
        showAndSettle();
        QVERIFY(!_panel->message());
        awaitTask(_panel->refresh(true));
        QCOMPARE(_panel->message(), std::optional<QString>(notes::lastConfirmed));
        // The last good read stays on show.
        QCOMPARE(_panel->title(), velk::ui::botTitle(QStringLiteral("velk-trade-engine")));
        QVERIFY(qobject_cast<velk::ui::BotPowerPill*>(_panel->control()));
    }

    void aReviewForAnAccountNoLongerCurrentOpensNothing()
    {
        serve([](TessaryEvidence& evidence) { selectInSuite(evidence, "tessary"); });
        make({});
        showAndSettle();
        tessaryButton()->click();
        // The click starts the review at once, but nothing has been loaded yet. Changing _current
        // before the event loop runs again means the account changes during loading, so the panel
        // has to ask once more before it opens the dialog.
        QVERIFY(_panel->reviewing());
        _current = false;
        QTRY_VERIFY_WITH_TIMEOUT(!_panel->reviewing(), 10'000);
        QTest::qWait(20);
        QVERIFY(!openDialog());
        QVERIFY(!_panel->message());
    }

    void theStartReviewOpensInADialog()
    {
        serve([](TessaryEvidence& evidence) { selectInSuite(evidence, "tessary"); });
        make({});
        showAndSettle();
        QCOMPARE(tessaryButton()->text(), QStringLiteral("Start"));
        tessaryButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(openDialog(), 10'000);
        velk::ui::ActionDialog* dialog = openDialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Start Tessary For Life"));
        QVERIFY(dialog->findChild<velk::app::TessaryControlPanel*>());
        QVERIFY(_panel->reviewing());
        QCOMPARE(tessaryButton()->text(), QStringLiteral("Loading review…"));
        QVERIFY(_panel->findChild<QPushButton*>() != nullptr);
        // Counted while the dialog is open, so that the reads made for opening it are not taken
        // for the one made on closing.
        const int before = storeReads("/api/bots");
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!_panel->reviewing(), 10'000);
        QVERIFY(!openDialog());
        // Closing reads again, forced.
        QCOMPARE(storeReads("/api/bots"), before + 1);
        QCOMPARE(_service->posts("pause"), 0);
    }

    // Two limits, each tested on both sides: the row needs a width of at least 520 and a text
    // scale below 1.4. At 800 the width is ample, so there the scale alone decides.
    void theCardPutsTheControlUnderTheHeaderWhenNarrow_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("textScale");
        QTest::addColumn<bool>("inRow");
        QTest::newRow("519") << 519 << 1.0 << false;
        QTest::newRow("520") << 520 << 1.0 << true;
        QTest::newRow("text scale 1.4") << 800 << 1.4 << false;
        QTest::newRow("text scale 1.39") << 800 << 1.39 << true;
    }

    void theCardPutsTheControlUnderTheHeaderWhenNarrow()
    {
        QFETCH(int, width);
        QFETCH(double, textScale);
        QFETCH(bool, inRow);
        serve([](TessaryEvidence& evidence) { selectInSuite(evidence, "tessary"); });
        make({});
        // The panel is the parent and deletes the settings with itself. The scale is set before
        // showing, so the first layout already uses it.
        auto* settings = new velk::ui::FakePlatformSettings(_panel.get());
        settings->setTextScale(textScale);
        showAndSettle();
        QVERIFY(_panel->findChild<QWidget*>(QLatin1String(panelKeys::card)));
        // Starts from another width so that the final resize is a real change. For 520 it goes
        // from 519 up, for 519 from 520 down, which crosses the limit once in each direction.
        _panel->resize(width == 520 ? 519 : 520, 400);
        _panel->resize(width, 400);
        QCOMPARE(_panel->controlInRow(), inRow);
        // Where it is drawn, not only where it is filed.
        QTest::qWait(5);
        auto* status = _panel->findChild<QLabel*>(QLatin1String(panelKeys::status));
        // Both edges are mapped into the panel's coordinates, since the two widgets may sit in
        // different parents. The control is under the header when its top is no higher than the
        // lower edge of the status line.
        const int controlTop = tessaryButton()->mapTo(_panel.get(), QPoint()).y();
        const int statusBottom = status->mapTo(_panel.get(), QPoint(0, status->height())).y();
        QCOMPARE(controlTop >= statusBottom, !inRow);
        velk::testing::saveScreenshot(_panel->grab().toImage(),
                                      QStringLiteral("selected_bot_card_") + QLatin1String(QTest::currentDataTag()));
    }

    void theCompactFormShowsTheSwitch()
    {
        serve([](TessaryEvidence& evidence) {
            selectInSuite(evidence, "tessary");
            evidence.withEntriesEnabled();
        });
        make({.compact = true});
        showAndSettle();
        QVERIFY(!_panel->findChild<QWidget*>(QLatin1String(panelKeys::card)));
        auto* power = qobject_cast<velk::ui::BotPowerSwitch*>(_panel->control());
        QVERIFY(power);
        // The compact form has no card around it, so the switch's caption has to name both the bot
        // and the login, 5001 from evidenceAccount().
        QCOMPARE(power->caption(), QStringLiteral("Review Tessary For Life on 5001"));
        QVERIFY(power->hasAction());
    }

    // The panel owns a store only if it had to make one: when none was given and the factory is
    // absent or returns null. A store that was given or lent still belongs to someone else and
    // must outlive the panel undisposed.
    void onlyItsOwnStoreIsDisposed_data()
    {
        QTest::addColumn<bool>("given");
        QTest::addColumn<bool>("factory");
        QTest::addColumn<bool>("owns");
        QTest::newRow("given") << true << false << false;
        QTest::newRow("lent by the factory") << false << true << false;
        QTest::newRow("the factory gives none") << false << false << true;
        QTest::newRow("neither") << false << false << true;
    }

    void onlyItsOwnStoreIsDisposed()
    {
        QFETCH(bool, given);
        QFETCH(bool, factory);
        QFETCH(bool, owns);
        serve([](TessaryEvidence& evidence) { selectInSuite(evidence, "velk-trade-engine"); });
        // This row is told from "neither" by its tag alone, as the columns are the same. Renaming
        // the row means changing the text here too, or the factory that returns null is no longer
        // tested.
        const bool factoryGivesNone = QByteArray(QTest::currentDataTag()) == "the factory gives none";
        velk::app::SelectedBotStoreFactory lend;
        if (factory || factoryGivesNone) {
            lend = [store = factoryGivesNone ? nullptr : _store]() -> QCoro::Task<std::shared_ptr<velk::app::FamiliarStore>> {
                co_return store;
            };
        }
        // storeServices is set for all rows, so the panel could make its own store in each of
        // them; ownership then depends only on what it was handed.
        make({.given = given, .factory = lend, .storeServices = true});
        showAndSettle();
        // This shared pointer keeps the store alive after the panel is gone, so that disposed()
        // can still be asked below.
        const std::shared_ptr<velk::app::FamiliarStore> held = _panel->panelStore();
        QCOMPARE(held == _store, !owns);
        QCOMPARE(_panel->ownsStore(), owns);
        _panel.reset();
        QCOMPARE(held->disposed(), owns);
        QVERIFY(!_store->disposed());
    }
};

VELK_TEST_MAIN(TestSelectedBotPanel)

#include "test_selected_bot_panel.moc"
