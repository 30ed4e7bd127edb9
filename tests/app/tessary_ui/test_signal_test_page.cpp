/*
 * Drives the signal test page through its real buttons, checkbox and keyboard while a local fake
 * service answers over HTTP. init builds a new chain of clock, transport, journals and control
 * API; open wraps that API for one account, shows the page and waits until its first read has
 * ended in a result or a message. openReview goes on from there through the broker check to the
 * open review, which the countdown, hiding and sending tests start from. Tests set the service's
 * stored test, evidence, delay or status code beforehand, and move the page's timers by advancing
 * the manual clock.
 */
#include "app/tessary_ui/signal_test_page.h"
#include "tests/support/fake_service.h"
#include "tests/support/screenshots.h"
#include "tests/support/tessary_evidence.h"
#include "tests/support/tessary_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/theme/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using velk::Json;
using velk::app::AccountCatalog;
using velk::app::AuthIdentity;
using velk::app::AuthSession;
using velk::app::FileTessaryJournal;
using velk::app::SessionCredential;
using velk::app::SignalTestPage;
using velk::app::VelkAccount;
using velk::app::VelkClock;
using velk::app::VelkSignalTestApi;
using velk::app::VelkTessaryControlApi;
using velk::app::VelkTransport;
using velk::platform::AppLifecycle;
using velk::platform::ManualClock;
using velk::platform::NetworkHttpClient;
using velk::platform::ServiceOrigin;
using velk::testing::FakeService;
using velk::testing::TessaryEvidence;
using velk::testing::TessaryService;
namespace keys = velk::app::signal_test_keys;

namespace {

// Only a visible dialog with the page's own object name counts. Null therefore means that none was
// opened or that it has been closed, and the tests check for both.
velk::ui::ActionDialog* signalDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<velk::ui::ActionDialog*>(widget);
        if (dialog && dialog->objectName() == QLatin1String(keys::dialog) && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

} // namespace

class SignalTestPageTest : public QObject {
    Q_OBJECT

    FakeService _fake;
    // The objects down to _page are rebuilt for each test and refer to earlier ones, so their
    // order here matches the order of creation in init.
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<ManualClock> _device;
    std::unique_ptr<VelkClock> _clock;
    std::unique_ptr<NetworkHttpClient> _http;
    std::unique_ptr<VelkTransport> _transport;
    std::unique_ptr<FileTessaryJournal> _activation;
    std::unique_ptr<FileTessaryJournal> _signalTests;
    std::unique_ptr<VelkTessaryControlApi> _control;
    std::unique_ptr<AccountCatalog> _catalog;
    std::unique_ptr<TessaryService> _service;
    std::unique_ptr<AppLifecycle> _lifecycle;
    std::unique_ptr<SignalTestPage> _page;
    // Counts the calls of the page's back callback. init sets it to 0, so a test can compare it
    // with an absolute number.
    int _backs = 0;

    qint64 now() const { return _device->nowMillis(); }

    // Looks through all children of the page by object name and type, and gives null if none fits.
    template <typename T = QWidget>
    T* find(const char* key) const
    {
        return _page->findChild<T*>(QLatin1String(key));
    }

    // Asks for visibility relative to the page, so the answer depends on what the page has hidden
    // and not on the state of the window itself. A widget that does not exist counts as not shown.
    bool shown(const char* key) const
    {
        QWidget* widget = find(key);
        return widget && widget->isVisibleTo(_page.get());
    }

    // The label has to exist, as the result of the search is used directly. Check with shown first
    // where a key may be absent.
    QString text(const char* key) const { return find<QLabel>(key)->text(); }

    // Shows the page and waits for its first read.
    void open()
    {
        // The session lasts ten hours of manual time, so the two minutes that the longest test
        // advances cannot end it.
        AuthSession session(SessionCredential(QStringLiteral("better-auth.session_token"), QStringLiteral("tok-9")),
                            AuthIdentity{QStringLiteral("m1"), QStringLiteral("a@b.co"), QString()},
                            QDateTime::fromMSecsSinceEpoch(now() + 36'000'000));
        // The page shares ownership of this API object, but the object is built on _control and
        // _catalog, so both have to outlive the page.
        auto api = std::make_shared<const VelkSignalTestApi>(*_control, session, *_catalog, _catalog->accounts().at(0));
        _page = std::make_unique<SignalTestPage>(api, [this] { ++_backs; }, *_device, *_lifecycle);
        _page->resize(760, 1100);
        _page->show();
        // A first read ends either with a test or with a message, and both count as finished here.
        // The second wait makes sure the buttons are no longer held back by the busy state.
        QTRY_VERIFY_WITH_TIMEOUT(_page->test().has_value() || _page->message().has_value(), 10'000);
        QTRY_VERIFY(!_page->busy());
    }

    // Stricter than a plain click: the button must also be visible within the page, so a test
    // cannot use an action that the user is not offered. The key is the failure message.
    void press(const char* key)
    {
        auto* button = find<QPushButton>(key);
        QVERIFY2(button && button->isEnabled() && button->isVisibleTo(_page.get()), key);
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(!_page->busy(), 10'000);
    }

    // Opens a review of a fresh broker check made `offsetMs` after the page's
    // one-second clock started.
    void openReview(qint64 offsetMs = 0)
    {
        // The page's one-second clock starts in open, and the offset is applied before the broker
        // check. With 300, the check is made 300 ms after a beat, and later beats fall at odd
        // points of the review window.
        open();
        _device->advance(offsetMs);
        press(keys::prepare);
        QCOMPARE(_page->test()->phase(), QStringLiteral("preview"));
        press(keys::openReview);
        QVERIFY(_page->reviewOpen());
    }

    // Ticks the box with the space bar, so keyboard use is covered too. The box and the page's own
    // confirmed state are checked separately because the page can withdraw its state later.
    void tickAcceptance()
    {
        auto* accept = find<QCheckBox>(keys::accept);
        accept->setFocus();
        QTest::keyClick(accept, Qt::Key_Space);
        QVERIFY(accept->isChecked());
        QVERIFY(_page->confirmed());
    }

private Q_SLOTS:
    // Runs once. The fake keeps listening for the whole run, and init reads its origin for the
    // transport.
    void initTestCase()
    {
        QVERIFY(_fake.start());
    }

    // Runs before each test function and data row. What the fake still holds from the last one is
    // cleared first, then the chain is built from the clock upwards.
    void init()
    {
        _fake.clearReplies();
        _fake.clearRequests();
        _backs = 0;
        _dir = std::make_unique<QTemporaryDir>();
        _device = std::make_unique<ManualClock>();
        _clock = std::make_unique<VelkClock>(*_device);
        _http = std::make_unique<NetworkHttpClient>(*_device);
        _transport = std::make_unique<VelkTransport>(*_http, *_clock, *ServiceOrigin::parse(_fake.origin()));
        _activation = std::make_unique<FileTessaryJournal>(_dir->path());
        _signalTests = std::make_unique<FileTessaryJournal>(FileTessaryJournal::signalTests(_dir->path()));
        _control = std::make_unique<VelkTessaryControlApi>(*_transport, [](const AuthSession&) { return true; },
                                                           *_activation, *_signalTests, *_device);
        _catalog = std::make_unique<AccountCatalog>(
            QStringLiteral("m1"),
            QList<VelkAccount>{VelkAccount(QStringLiteral("acc-1"), QStringLiteral("5001"),
                                           QStringLiteral("Broker-Live"), QStringLiteral("Velk Markets"), true)});
        _service = std::make_unique<TessaryService>(_fake, *_device);
        // The service is given the path of the signal test journal before it is installed, and the
        // journal must exist by then.
        _service->journalPath = _signalTests->path();
        _service->install();
        _lifecycle = std::make_unique<AppLifecycle>();
    }

    // Removes open dialogs and the page before anything they depend on. The short wait lets
    // leftover events run while the API and the transport are still alive.
    void cleanup()
    {
        while (velk::ui::ActionDialog* dialog = signalDialog()) {
            delete dialog;
        }
        _page.reset();
        QTest::qWait(20);
        _fake.clearReplies();
        _service.reset();
        _control.reset();
        _activation.reset();
        _signalTests.reset();
        _transport.reset();
        _http.reset();
        _clock.reset();
        _device.reset();
        _dir.reset();
    }

    // Creates the page by hand because open waits until the page is idle, and the busy time is
    // what this test looks at.
    void readsOnOpeningAndBackWaitsWhileBusy()
    {
        // Holds the first status reply back for 600 ms, so the checks below meet the page while
        // its read is still running.
        _service->statusDelayMs = 600;
        AuthSession session(SessionCredential(QStringLiteral("better-auth.session_token"), QStringLiteral("tok-9")),
                            AuthIdentity{QStringLiteral("m1"), QStringLiteral("a@b.co"), QString()},
                            QDateTime::fromMSecsSinceEpoch(now() + 3'600'000));
        auto api = std::make_shared<const VelkSignalTestApi>(*_control, session, *_catalog, _catalog->accounts().at(0));
        _page = std::make_unique<SignalTestPage>(api, [this] { ++_backs; }, *_device, *_lifecycle);
        _page->show();
        QVERIFY(_page->busy());
        QVERIFY(shown(keys::reading));
        QVERIFY(shown(keys::progress));
        QVERIFY(!find(keys::back)->isEnabled());
        // Both ways of going back besides the button are tried while the read runs. Neither may
        // reach the callback, so the count stays at 0.
        QTest::keyClick(_page.get(), Qt::Key_Left, Qt::AltModifier);
        QTest::mouseClick(_page.get(), Qt::BackButton);
        QCOMPARE(_backs, 0);

        QTRY_VERIFY_WITH_TIMEOUT(!_page->busy(), 10'000);
        QVERIFY(!shown(keys::reading));
        QVERIFY(shown(keys::prepare) && find(keys::prepare)->isEnabled());
        QVERIFY(!shown(keys::stateLine));
        // The key goes to a button inside the page this time, so Alt+Left has to work when a child
        // has the focus. One press gives exactly one call.
        QTest::keyClick(find(keys::refresh), Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(_backs, 1);
    }

    // A prepared test is on record, yet with entries enabled the page may offer nothing that leads
    // to a send. Comparing the full list of visible buttons also catches an extra one that a check
    // by key would miss.
    void entriesEnabledOfferOnlyPause()
    {
        _service->shape = [](TessaryEvidence& evidence) { evidence.withEntriesEnabled(); };
        _service->test = TessaryEvidence::signalTest("preview", now(), TessaryEvidence::signalReceipt(now()));
        open();
        QStringList offered;
        for (QPushButton* button : _page->findChildren<QPushButton*>()) {
            if (button->isVisibleTo(_page.get())) {
                offered << button->text();
            }
        }
        // Sorting makes the comparison independent of the order in which the buttons were created.
        offered.sort();
        QCOMPARE(offered, (QStringList{QStringLiteral("Pause new entries for this test"),
                                       QStringLiteral("Refresh existing result")}));
        press(keys::pause);
        QCOMPARE(_service->posts("pause"), 1);
        QCOMPARE(_page->message().value_or(QString()),
                 QStringLiteral("Pause requested. Existing positions were not closed. Refresh until the engine "
                                "confirms paused entries."));
    }

    // The form column says whether a new test may be prepared afterwards: yes after a rejected or
    // expired test, no after a filled one.
    void outcomes_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("form");
        QTest::newRow("rejected without code") << QStringLiteral("rejected")
                                               << QStringLiteral("Test rejected · broker review failed. No automatic retry.")
                                               << true;
        QTest::newRow("expired") << QStringLiteral("expired")
                                 << QStringLiteral("The previous test review expired. No automatic retry was sent.")
                                 << true;
        QTest::newRow("filled") << QStringLiteral("filled") << QStringLiteral("Native fill confirmed · ticket 12345")
                                << false;
    }

    void outcomes()
    {
        QFETCH(QString, state);
        QFETCH(QString, line);
        QFETCH(bool, form);
        // The rejected and expired rows keep this empty receipt, so their lines must come from the
        // state alone, without an error code.
        Json receipt = Json::object();
        if (state == u"filled") {
            receipt = TessaryEvidence::signalReceipt(now());
            receipt["phase"] = "send";
            receipt["status"] = "filled";
            receipt["ticket"] = "12345";
            _service->shape = [](TessaryEvidence& evidence) {
                // The position carries the same ticket, 12345, as the receipt, so the page can
                // confirm the fill against what the broker reports.
                evidence.trading["positions"] = Json::array(
                    {{{"ticket", "12345"}, {"symbol", TessaryEvidence::symbol}, {"side", "buy"}, {"volume", 0.01},
                      {"stopLoss", 1995.0}, {"takeProfit", 2015}, {"openPrice", 2000.25}}});
            };
        }
        _service->test = TessaryEvidence::signalTest(state.toUtf8().constData(), now(), receipt);
        open();
        QVERIFY(shown(keys::outcome));
        QCOMPARE(find(keys::outcome)->findChildren<QLabel*>().at(0)->text(), line);
        QCOMPARE(shown(keys::prepare), form);
        QCOMPARE(text(keys::stateLine), QStringLiteral("Test state: ") + state);
        if (!form) {
            QVERIFY(shown(keys::brokerVerified));
            // The numbers keep the form they have in the evidence: 1995.0 is given as a decimal
            // and keeps its zero, while 2015 is an integer and gets none.
            QCOMPARE(text(keys::brokerActual), QStringLiteral("Actual open 2000.25 · SL 1995.0 · TP 2015"));
        }
    }

    // A submitted test is read again every 2 seconds, up to 20 times, and only in the foreground.
    // Opening makes read 1, and the five rounds that follow bring the count to 6.
    void followsAMovingResultTwentyTimesInTheForeground()
    {
        _service->test = TessaryEvidence::signalTest("submitted", now(), Json::object());
        open();
        QVERIFY(shown(keys::following));
        QCOMPARE(_service->statusReads(), 1);
        for (int i = 0; i < 5; ++i) {
            _device->advance(2'000);
            QTRY_COMPARE_WITH_TIMEOUT(_service->statusReads(), 2 + i, 10'000);
            QTRY_VERIFY(!_page->busy());
        }
        _lifecycle->setState(AppLifecycle::State::hidden);
        // Ten seconds would be enough for five more reads. The real wait after it gives a request
        // sent by mistake time to arrive before the count is checked.
        _device->advance(10'000);
        QTest::qWait(50);
        QCOMPARE(_service->statusReads(), 6);
        // Coming back reads at once and follows on, up to 20 in all.
        _lifecycle->setState(AppLifecycle::State::resumed);
        QTRY_COMPARE_WITH_TIMEOUT(_service->statusReads(), 7, 10'000);
        QTRY_VERIFY(!_page->busy());
        for (int i = 0; i < 20; ++i) {
            _device->advance(2'000);
            QTest::qWait(5);
            QTRY_VERIFY_WITH_TIMEOUT(!_page->busy(), 10'000);
        }
        // Five follow-ups came before hiding and 15 after, which uses up the 20, so the last five
        // rounds of the loop read nothing. The total of 22 is those 20 plus the reads on opening
        // and on resuming, which do not count as follow-ups.
        QCOMPARE(_page->followCount(), 20);
        QCOMPARE(_service->statusReads(), 22);
    }

    void reviewCountsDownAndExpires()
    {
        // Off the clock's beat, so that one tick falls within the last second.
        openReview(300);
        QVERIFY(shown(keys::reviewBlock));
        QCOMPARE(text(keys::countdown), QStringLiteral("Review expires in 115 seconds."));
        QCOMPARE(text("signal-test-fact-2"), QStringLiteral("1998.750 – 2001.250"));
        QCOMPARE(text("signal-test-fact-5"), QStringLiteral("5.00 USD"));
        auto* confirm = find<QPushButton>(keys::confirm);
        QVERIFY(!confirm->isEnabled());
        tickAcceptance();
        QVERIFY(confirm->isEnabled());

        // Saves the open, accepted review in both themes. Changing the theme must leave the box
        // ticked and the button in place, since the checks below go on with the same ones.
        for (const bool dark : {false, true}) {
            velk::ui::applyVelkTheme(_page.get(), velk::ui::velkTheme(dark, true));
            QApplication::processEvents();
            velk::testing::saveScreenshot(_page->grab().toImage(), dark ? QStringLiteral("signal_test_review_dark")
                                                                        : QStringLiteral("signal_test_review_light"));
        }

        // Half a second of the window left: the line says expired, the box still works.
        _device->advance(115'000 - 300);
        QCOMPARE(text(keys::countdown),
                 QStringLiteral("This review expired. Refresh the existing result before preparing a new test."));
        QVERIFY(find(keys::accept)->isEnabled());
        QVERIFY(confirm->isEnabled());
        // The next beat lies past the end of the window. Now the tick, the box and the confirm
        // button all have to go, and nothing may have been sent.
        _device->advance(1'000);
        QVERIFY(!_page->confirmed());
        QVERIFY(!find<QCheckBox>(keys::accept)->isChecked());
        QVERIFY(!find(keys::accept)->isEnabled());
        QVERIFY(!confirm->isEnabled());
        QCOMPARE(_service->posts("test-send"), 0);
    }

    // An acceptance holds only while the page stays in the foreground. Leaving takes back the tick
    // but keeps the review open, so after coming back the user has to accept again before
    // confirming.
    void hidingUnticksTheBox()
    {
        openReview();
        tickAcceptance();
        _lifecycle->setState(AppLifecycle::State::inactive);
        QVERIFY(!_page->confirmed());
        QVERIFY(!find<QCheckBox>(keys::accept)->isChecked());
        _lifecycle->setState(AppLifecycle::State::resumed);
        QVERIFY(_page->reviewOpen());
        QVERIFY(!find(keys::confirm)->isEnabled());
        tickAcceptance();
    }

    // An empty dialog column stands for a send that worked, and the test ends early for it.
    void sendAndItsFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("sent") << 200 << QString();
        QTest::newRow("unknown outcome") << 500 << QStringLiteral("Check the existing test result");
    }

    void sendAndItsFailures()
    {
        QFETCH(int, status);
        QFETCH(QString, dialog);
        _service->sendStatus = status;
        openReview();
        tickAcceptance();
        press(keys::confirm);
        QVERIFY(!_page->reviewOpen());
        // One click makes one request, whatever the reply. The same count is checked again after
        // the refresh, so neither the failure nor the later read may send a second time.
        QCOMPARE(_service->posts("test-send"), 1);
        if (dialog.isEmpty()) {
            QCOMPARE(_page->test()->phase(), QStringLiteral("submitted"));
            QVERIFY(shown(keys::following));
            QVERIFY(!signalDialog());
            return;
        }
        // A 500 does not tell whether the order was placed, so the page has to call the outcome
        // unknown and not failed.
        QCOMPARE(_page->message().value_or(QString()), velk::app::signalTestUnknown);
        // The failed send leaves the test as it was.
        QCOMPARE(_page->test()->phase(), QStringLiteral("preview"));
        QTRY_VERIFY(signalDialog());
        QCOMPARE(signalDialog()->windowTitle(), dialog);
        QTest::keyClick(signalDialog(), Qt::Key_Escape);
        QTRY_VERIFY(!signalDialog());
        // The next read shows the recovery state.
        press(keys::refresh);
        // The page showed the old preview until this read; now it follows the result of the send
        // whose reply was lost.
        QVERIFY(shown(keys::following));
        QCOMPARE(_service->posts("test-send"), 1);
    }
};

// Q_OBJECT is used in this source file, so the moc output is included below, after the complete
// class.
VELK_TEST_MAIN(SignalTestPageTest)
#include "test_signal_test_page.moc"
