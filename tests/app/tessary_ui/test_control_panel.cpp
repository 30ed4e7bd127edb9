/*
 * Drives the control panel widget through its buttons and labels while a local fake service
 * answers its HTTP requests. Before a test function or data row runs, init builds a new chain of
 * clock, transport, journals, API and account catalog; open then loads a settings snapshot, shows
 * the panel and waits for its first report. Device time moves only when a test advances the manual
 * clock, whereas the waits on replies run on real time with timeouts. A test changes what the
 * service answers through the shape function or a status code on _service, then checks the panel's
 * state and the number of requests. The fake outlives the single tests, so its replies and
 * recorded requests have to be cleared in between.
 */
#include "app/tessary_ui/control_panel.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_service.h"
#include "tests/support/screenshots.h"
#include "tests/support/tessary_evidence.h"
#include "tests/support/tessary_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/ui/components/overlays/action_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using velk::Json;
using velk::app::AccountCatalog;
using velk::app::AuthIdentity;
using velk::app::AuthSession;
using velk::app::FileTessaryJournal;
using velk::app::SessionCredential;
using velk::app::TessaryControlPanel;
using velk::app::TessarySettingsSnapshot;
using velk::app::VelkAccount;
using velk::app::VelkClock;
using velk::app::VelkTessaryControlApi;
using velk::app::VelkTransport;
using velk::platform::AppLifecycle;
using velk::platform::ManualClock;
using velk::platform::NetworkHttpClient;
using velk::platform::ServiceOrigin;
using velk::testing::awaitTask;
using velk::testing::FakeService;
using velk::testing::TessaryEvidence;
using velk::testing::TessaryService;
namespace panelKeys = velk::app::control_panel_keys;

namespace {

// Walks the top-level windows because a dialog is not looked up as a child of the panel here.
// Hidden dialogs are skipped, so a null result also means closed, which lets the Escape check wait
// for null and the cleanup loop end.
velk::ui::ActionDialog* panelDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<velk::ui::ActionDialog*>(widget);
        if (dialog && dialog->objectName() == QLatin1String(panelKeys::dialog) && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

} // namespace

class ControlPanelTest : public QObject {
    Q_OBJECT

    FakeService _fake;
    // The objects from here to _panel are created in init or open and hold on to one another by
    // reference, so a new one belongs after those it uses, both here and in init.
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<ManualClock> _device;
    std::unique_ptr<VelkClock> _clock;
    std::unique_ptr<NetworkHttpClient> _http;
    std::unique_ptr<VelkTransport> _transport;
    std::unique_ptr<FileTessaryJournal> _activation;
    std::unique_ptr<FileTessaryJournal> _signalTests;
    std::unique_ptr<VelkTessaryControlApi> _api;
    std::unique_ptr<AccountCatalog> _catalog;
    std::unique_ptr<TessaryService> _service;
    std::unique_ptr<AppLifecycle> _lifecycle;
    std::unique_ptr<TessaryControlPanel> _panel;
    std::optional<AuthSession> _session;
    // Holds the last snapshot the panel passed to its callback. init sets it back to null, and
    // open relies on that to tell that this panel has reported.
    TessarySettingsSnapshot _reported;

    qint64 now() const { return _device->nowMillis(); }

    // Searches the panel's whole child tree by object name and type. The result is null if no
    // child matches both, so a label asked for as a button is not found.
    template <typename T = QWidget>
    T* find(const char* key) const
    {
        return _panel->findChild<T*>(QLatin1String(key));
    }

    // A missing label gives an empty string, so a comparison with expected text fails with a
    // readable message where a null pointer would crash.
    QString text(const char* key) const
    {
        auto* label = find<QLabel>(key);
        return label ? label->text() : QString();
    }

    // The snapshot is loaded first because the panel takes it as input. The wait for _reported
    // then shows that the panel has delivered a snapshot of its own, and settle lets the remaining
    // work finish before the test goes on. The session ends 36,000,000 ms, or ten hours, after the
    // manual time, far beyond what these tests advance.
    void open(bool reviewStart)
    {
        _session.emplace(SessionCredential(QStringLiteral("better-auth.session_token"), QStringLiteral("tok-9")),
                         AuthIdentity{QStringLiteral("m1"), QStringLiteral("a@b.co"), QString()},
                         QDateTime::fromMSecsSinceEpoch(now() + 36'000'000));
        const TessarySettingsSnapshot settings = awaitTask(_api->load(*_session, *_catalog, _catalog->accounts().at(0)));
        _panel = std::make_unique<TessaryControlPanel>(
            *_api, velk::app::TessaryControlPanelInputs{*_session, *_catalog, settings},
            [this](TessarySettingsSnapshot reported) { _reported = std::move(reported); }, reviewStart, *_device,
            *_lifecycle);
        _panel->resize(640, 1000);
        _panel->show();
        QTRY_VERIFY_WITH_TIMEOUT(_reported != nullptr, 10'000);
        settle();
    }

    // The short wait runs the event loop first, so that work queued by a click or a timer can
    // begin. Without it the busy check could pass before that work had started.
    void settle()
    {
        QTest::qWait(5);
        QTRY_VERIFY_WITH_TIMEOUT(!_panel->busy(), 10'000);
    }

    // Fails with the key as its message if the button is missing or disabled, since click on a
    // disabled button does nothing. The click handler starts directly, and settle waits for what
    // it set off.
    void press(const char* key)
    {
        auto* button = find<QPushButton>(key);
        QVERIFY2(button && button->isEnabled(), key);
        button->click();
        settle();
    }

    // Clicks the real box and then asks the panel, so a tick that the panel did not take over
    // fails here and not at the confirm button.
    void tickConsent()
    {
        auto* consent = find<QCheckBox>(panelKeys::consent);
        QVERIFY(consent && consent->isEnabled());
        consent->click();
        QVERIFY(_panel->consent());
    }

    std::vector<qint64> intervals() const { return _device->activeIntervals(); }
    // Tells whether a repeating timer with this interval in milliseconds is running on the manual
    // clock. The tests use it to see which polling pace is active without waiting for a read.
    bool armed(qint64 interval) const
    {
        const std::vector<qint64> running = intervals();
        return std::find(running.begin(), running.end(), interval) != running.end();
    }

private Q_SLOTS:
    // Runs once before the tests. The fake has to be listening by then, because init takes its
    // origin to build the transport.
    void initTestCase()
    {
        QVERIFY(_fake.start());
    }

    // Runs before each test function and each data row. The order follows the references: the
    // transport needs the HTTP client and the clock, the API needs the transport and both
    // journals, and the service goes in only after the old replies are cleared.
    void init()
    {
        _fake.clearReplies();
        _fake.clearRequests();
        _reported.reset();
        _dir = std::make_unique<QTemporaryDir>();
        _device = std::make_unique<ManualClock>();
        _clock = std::make_unique<VelkClock>(*_device);
        _http = std::make_unique<NetworkHttpClient>(*_device);
        _transport = std::make_unique<VelkTransport>(*_http, *_clock, *ServiceOrigin::parse(_fake.origin()));
        _activation = std::make_unique<FileTessaryJournal>(_dir->path());
        // Both journals start from the same temporary directory, so no record of an earlier test
        // can reach the next one.
        _signalTests = std::make_unique<FileTessaryJournal>(FileTessaryJournal::signalTests(_dir->path()));
        // The callback accepts whatever session it is asked about, so these tests never fail on a
        // session that is no longer current.
        _api = std::make_unique<VelkTessaryControlApi>(*_transport, [](const AuthSession&) { return true; },
                                                       *_activation, *_signalTests, *_device);
        // The catalog has one account, which the tests take with at(0). Its number 5001 turns up
        // again in the text of the confirm button.
        _catalog = std::make_unique<AccountCatalog>(
            QStringLiteral("m1"),
            QList<VelkAccount>{VelkAccount(QStringLiteral("acc-1"), QStringLiteral("5001"),
                                           QStringLiteral("Broker-Live"), QStringLiteral("Velk Markets"), true)});
        _service = std::make_unique<TessaryService>(_fake, *_device);
        _service->install();
        _lifecycle = std::make_unique<AppLifecycle>();
    }

    // Takes things down from the user of a reference to its owner: windows first, then the API,
    // then the transport and clocks. The catalog and the lifecycle stay until init replaces them,
    // when no panel uses them any more.
    void cleanup()
    {
        // Deleting a dialog takes it out of the list of top-level windows, so the next search
        // finds another one or returns null and the loop ends.
        while (velk::ui::ActionDialog* dialog = panelDialog()) {
            delete dialog;
        }
        _panel.reset();
        // Gives the event loop time for work left over from the panel, such as deferred deletions,
        // while the API and transport still exist.
        QTest::qWait(20);
        _fake.clearReplies();
        _service.reset();
        _api.reset();
        _activation.reset();
        _signalTests.reset();
        _transport.reset();
        _http.reset();
        _clock.reset();
        _device.reset();
        _dir.reset();
    }

    // The request to open the review at the start counts for one time only. After Cancel, a
    // refresh with the same good evidence must not bring the review back.
    void automaticReviewOpensOnce()
    {
        open(true);
        QTRY_VERIFY_WITH_TIMEOUT(_panel->startReviewOpen(), 10'000);
        settle();
        QCOMPARE(text(panelKeys::title), QStringLiteral("Automatic entries · Review"));
        press(panelKeys::cancel);
        QVERIFY(!_panel->startReviewOpen());
        press(panelKeys::refresh);
        QVERIFY(!_panel->startReviewOpen());
    }

    // Asks for the automatic review while a position is open. The panel must stay quiet, without a
    // review or a message, and still offer Pause.
    void blockedSnapshotOpensNothing()
    {
        _service->shape = [](TessaryEvidence& evidence) { evidence.withOpenPosition(); };
        open(true);
        QVERIFY(!_panel->startReviewOpen());
        QVERIFY(!_panel->message());
        QVERIFY(find(panelKeys::reviewStart));
        QVERIFY(find(panelKeys::pause)->isEnabled());
    }

    // While the status is pending the panel reads it once a second, but for 20 polls at most; then
    // it falls back to the 15-second pace.
    void pendingStatusPollsEverySecondTwentyTimes()
    {
        _service->shape = [](TessaryEvidence& evidence) { evidence.status["pending"] = true; };
        open(false);
        QVERIFY(!find(panelKeys::reviewStart)->isEnabled());
        QVERIFY(armed(1'000));
        for (int i = 1; i <= 20; ++i) {
            // The count is taken anew in each round, so one second must cause exactly one read.
            // Waiting for pendingPolls as well makes sure the reply has been handled before the
            // clock moves again.
            const int reads = _service->statusReads();
            _device->advance(1'000);
            QTRY_COMPARE_WITH_TIMEOUT(_service->statusReads(), reads + 1, 10'000);
            QTRY_COMPARE_WITH_TIMEOUT(_panel->pendingPolls(), i, 10'000);
        }
        QTRY_VERIFY(armed(15'000));
        QVERIFY(!armed(1'000));

        // Background: no reads; coming back runs a full refresh at once.
        _lifecycle->setState(AppLifecycle::State::inactive);
        QVERIFY(!armed(15'000));
        // The bot list tells a full refresh from a status poll, so one more read of it proves that
        // resuming did more than poll.
        const int bots = _service->reads("/api/bots");
        _lifecycle->setState(AppLifecycle::State::resumed);
        QTRY_COMPARE_WITH_TIMEOUT(_service->reads("/api/bots"), bots + 1, 10'000);
        settle();

        // A read without pending resets the count.
        _service->shape = nullptr;
        // With shape removed the service no longer reports pending, and the next background read
        // has to bring the poll count back to 0.
        _device->advance(15'000);
        QTRY_COMPARE_WITH_TIMEOUT(_panel->pendingPolls(), 0, 10'000);
    }

    // Follows one review through its whole life of 120 seconds. One second leaves 119 on the
    // label, and the further 119,000 ms reach the end exactly. Expiry has to withdraw the consent,
    // lock the box and turn the confirm button into a refresh, all without sending a Start.
    void startReviewCountsDownAndExpires()
    {
        open(false);
        press(panelKeys::reviewStart);
        QVERIFY(_panel->startReviewOpen());
        // No background read while the review is open.
        QVERIFY(!armed(15'000));
        QVERIFY(text(panelKeys::validity).startsWith(QStringLiteral("Review valid for 120 seconds.")));
        velk::testing::saveScreenshot(_panel->grab().toImage(), QStringLiteral("control_panel_start_review"));
        tickConsent();
        QCOMPARE(find<QPushButton>(panelKeys::confirm)->text(), QStringLiteral("Enable on 5001"));
        _device->advance(1'000);
        QVERIFY(text(panelKeys::validity).startsWith(QStringLiteral("Review valid for 119 seconds.")));
        _device->advance(119'000);
        QVERIFY(_panel->expired());
        QVERIFY(!_panel->consent());
        QVERIFY(!find(panelKeys::consent)->isEnabled());
        QCOMPARE(text(panelKeys::expired), QStringLiteral("This Start review expired. No Start was sent. Refresh it to "
                                                          "check the account again."));
        QCOMPARE(find<QPushButton>(panelKeys::confirm)->text(), QStringLiteral("Refresh Start review"));
        QCOMPARE(_service->posts("start"), 0);
    }

    // An empty dialog column means that no dialog is expected, and startOutcomes uses it to choose
    // between its two endings.
    void startOutcomes_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown") << QStringLiteral("500") << QStringLiteral("Start result not confirmed")
                                 << velk::app::tessaryStartUnknown;
        QTest::newRow("changed") << QStringLiteral("balance") << QStringLiteral("Start was not sent")
                                 << velk::app::tessaryStartReviewChanged;
        QTest::newRow("sent") << QStringLiteral("sent") << QString()
                              << QStringLiteral("Start sent · waiting for exact engine confirmation.");
    }

    void startOutcomes()
    {
        QFETCH(QString, situation);
        QFETCH(QString, dialog);
        QFETCH(QString, message);
        open(false);
        press(panelKeys::reviewStart);
        tickConsent();
        // The situation is set only now, after the review was opened and accepted, so the review
        // itself rests on good evidence and the difference shows up on confirming.
        if (situation == u"500") {
            _service->startStatus = 500;
        } else if (situation == u"balance") {
            // The balance differs from the one reviewed, so the panel has to notice the change and
            // report that Start was not sent.
            _service->shape = [](TessaryEvidence& evidence) { evidence.trading["account"]["balance"] = 10'001; };
        } else {
            // Pending from the Start on.
            _service->shape = [this](TessaryEvidence& evidence) {
                // Reads made before the Start has arrived must still look normal, or the confirm
                // step would meet a pending status. The post count decides this at the time of
                // each answer.
                if (_service->posts("start") > 0) {
                    evidence.status["pending"] = true;
                }
            };
        }
        press(panelKeys::confirm);
        QVERIFY(!_panel->startReviewOpen());
        QCOMPARE(_panel->message().value_or(QString()), message);
        if (!dialog.isEmpty()) {
            QTRY_VERIFY(panelDialog());
            QCOMPARE(panelDialog()->windowTitle(), dialog);
            QTest::keyClick(panelDialog(), Qt::Key_Escape);
            QTRY_VERIFY(!panelDialog());
            // The rows with a dialog end here; what follows is about the message after a Start
            // that was sent.
            return;
        }
        // The message stays through pending reads and goes once the engine confirms.
        _device->advance(1'000);
        QTRY_COMPARE_WITH_TIMEOUT(_panel->pendingPolls(), 1, 10'000);
        QCOMPARE(_panel->message().value_or(QString()), message);
        _service->shape = [](TessaryEvidence& evidence) { evidence.withEntriesEnabled(); };
        _device->advance(1'000);
        QTRY_VERIFY_WITH_TIMEOUT(!_panel->message(), 10'000);
    }

    // Passing in the very snapshot the panel reported must neither close the review nor cause a
    // request. A second load gives another object, and that closes the review and starts a refresh
    // even though the service's evidence has not changed.
    void sameSettingsObjectChangesNothing()
    {
        open(false);
        press(panelKeys::reviewStart);
        QVERIFY(_panel->startReviewOpen());
        const int requests = _fake.requestCount();
        _panel->setInputs({*_session, *_catalog, _reported});
        QVERIFY(_panel->startReviewOpen());
        QCOMPARE(_fake.requestCount(), requests);

        const TessarySettingsSnapshot other = awaitTask(_api->load(*_session, *_catalog, _catalog->accounts().at(0)));
        // Counted after the load above, so the reads of that load stay out of the comparison.
        const int bots = _service->reads("/api/bots");
        _panel->setInputs({*_session, *_catalog, other});
        QVERIFY(!_panel->startReviewOpen());
        QTRY_COMPARE_WITH_TIMEOUT(_service->reads("/api/bots"), bots + 1, 10'000);
        settle();
    }

    // The select button can be pressed in this state, and the refusal comes as a message after the
    // click. No selection may be left under way.
    void selectionRefusedWithOpenPosition()
    {
        _service->shape = [](TessaryEvidence& evidence) {
            evidence.withEngineSelected();
            evidence.withOpenPosition();
        };
        open(false);
        press(panelKeys::select);
        QVERIFY(!_panel->selecting());
        QCOMPARE(_panel->message().value_or(QString()),
                 QStringLiteral("This account has open positions or pending orders. Finish managing them before "
                                "switching Bots."));
    }

    // Builds the panel directly because open would wait for a report, and this test passes no
    // callback. It is checked right after construction, without being shown: the sentence must be
    // there and no button at all.
    void customStrategyShowsOnlyItsSentence()
    {
        _service->shape = [](TessaryEvidence& evidence) { evidence.configuration()["customVelk"] = {{"id", 1}}; };
        _session.emplace(SessionCredential(QStringLiteral("better-auth.session_token"), QStringLiteral("tok-9")),
                         AuthIdentity{QStringLiteral("m1"), QStringLiteral("a@b.co"), QString()},
                         QDateTime::fromMSecsSinceEpoch(now() + 36'000'000));
        const TessarySettingsSnapshot settings = awaitTask(_api->load(*_session, *_catalog, _catalog->accounts().at(0)));
        _panel = std::make_unique<TessaryControlPanel>(*_api,
                                                       velk::app::TessaryControlPanelInputs{*_session, *_catalog, settings},
                                                       nullptr, false, *_device, *_lifecycle);
        QVERIFY(_panel->findChildren<QPushButton*>().isEmpty());
        QVERIFY(_panel->findChildren<QLabel*>().at(0)->text().startsWith(
            QStringLiteral("This account uses a different saved strategy.")));
    }
};

// The test class has Q_OBJECT in a source file, so the generated moc code has to be included after
// the class, in the line below.
VELK_TEST_MAIN(ControlPanelTest)
#include "test_control_panel.moc"
