/*
 * Drives the native setup page through status reads, timed re-reads, form submission and changes
 * of lifecycle or account, against a scripted service. Two kinds of time are in play: the page's
 * re-read timers follow a manual clock that moves when a test calls advance(), while replies
 * arrive in real time as settle() runs the event loop. A typical test scripts the status reply,
 * calls open(), which waits for the first read, and then checks the visible section, the armed
 * timers and the number of requests. Scripted replies are functions of the time, so a later read
 * gets a newly built answer. init() and cleanup() rebuild everything except the fake service
 * between tests.
 */
#include "app/setup_ui/setup_page.h"
#include "tests/support/fake_service.h"
#include "tests/support/native_setup_service.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/ui/components/cards.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using velk::Json;
using velk::app::AccountCatalog;
using velk::app::AuthIdentity;
using velk::app::AuthSession;
using velk::app::NativeSetupPage;
using velk::app::SessionCredential;
using velk::app::VelkAccount;
using velk::app::VelkClock;
using velk::app::VelkNativeSetupApi;
using velk::app::VelkTransport;
using velk::platform::AppLifecycle;
using velk::platform::ManualClock;
using velk::platform::NetworkHttpClient;
using velk::platform::ServiceOrigin;
using velk::testing::FakeService;
using velk::testing::NativeSetupService;

namespace setupKeys = velk::app::setup_page_keys;

namespace {

// Progress with an operation in the "terminal" state. The page answers it with the following
// section and a re-read every 5 s instead of the form.
Json setupPageFollowing(qint64 now)
{
    return NativeSetupService::withOperation(NativeSetupService::progress(now), "terminal", now);
}

// Progress that waits for credentials. The needsPassword flag is what brings up the password
// field; the form for plain progress has none.
Json setupPageAsking(qint64 now)
{
    Json reply = NativeSetupService::withOperation(NativeSetupService::progress(now), "credentials", now);
    reply["needsPassword"] = true;
    return reply;
}

// Takes the id from a recorded request body, so that two submissions can be compared. Parsing
// throws if the body is not JSON or has no requestId, which fails the test.
QString setupPageRequestId(const QByteArray& body)
{
    return QString::fromStdString(Json::parse(body.toStdString()).at("requestId").get<std::string>());
}

} // namespace

// Slots whose names end in _data fill a table, and Qt Test runs the slot of the same name once per
// row, with init() and cleanup() around each row. No state is carried from row to row except in
// the shared fake service, which init() clears.
class SetupPageTest : public QObject {
    Q_OBJECT

    FakeService _fake;
    std::unique_ptr<ManualClock> _device;
    std::unique_ptr<VelkClock> _clock;
    std::unique_ptr<NetworkHttpClient> _http;
    std::unique_ptr<VelkTransport> _transport;
    std::unique_ptr<VelkNativeSetupApi> _api;
    std::unique_ptr<AccountCatalog> _catalog;
    std::unique_ptr<NativeSetupService> _service;
    std::unique_ptr<AppLifecycle> _lifecycle;
    std::unique_ptr<NativeSetupPage> _page;
    // Both counters are raised by callbacks handed to the page in open(), which shows that a
    // button really led to its action.
    int _backs = 0;
    int _connections = 0;

    qint64 now() const { return _device->nowMillis(); }

    AuthSession session() const
    {
        return AuthSession(SessionCredential(QStringLiteral("better-auth.session_token"), QStringLiteral("tok-9")),
                           AuthIdentity{QStringLiteral("m1"), QStringLiteral("a@b.co"), QString()},
                           QDateTime::fromMSecsSinceEpoch(now() + 36'000'000));
    }

    // Searches by object name below the page and gives null when nothing of type T matches.
    // press() and shown() allow for null; text() needs a label that exists.
    template <typename T = QWidget>
    T* find(const char* key) const
    {
        return _page->findChild<T*>(QString::fromLatin1(key));
    }

    bool shown(const char* key) const
    {
        QWidget* widget = find(key);
        return widget && widget->isVisibleTo(_page.get());
    }

    QString text(const char* key) const { return find<QLabel>(key)->text(); }

    void open(bool withConnection = false, int width = 1200)
    {
        // Stays an empty function unless a connection opener is asked for. The page must cope with
        // both, and hides its connection button when there is none.
        std::function<void()> openConnection;
        if (withConnection) {
            openConnection = [this] { ++_connections; };
        }
        _page = std::make_unique<NativeSetupPage>(*_api, session(), *_catalog, _catalog->accounts().at(0),
                                                  [this] { ++_backs; }, openConnection, *_device, *_lifecycle);
        _page->resize(width, 1100);
        _page->show();
        // Waits for the first status read, so tests begin with a loaded or failed page and their
        // read counts start from 1.
        settle();
    }

    void settle()
    {
        // This wait is in real time and does not move the manual clock, so no re-read timer of the
        // page comes due while a test settles.
        QVERIFY(QTest::qWaitFor([&] { return !_page->busy(); }, 10'000));
    }

    // The delays of the timers armed now: after a settled read only the
    // page's own can run.
    std::vector<qint64> armed() const { return _device->activeIntervals(); }

    // Refuses to press what a user could not: the button must exist, be enabled and be visible,
    // and the key is printed if it is not. Tests that want to press regardless call click()
    // themselves.
    void press(const char* key)
    {
        auto* button = find<QPushButton>(key);
        QVERIFY2(button && button->isEnabled() && button->isVisibleTo(_page.get()), key);
        button->click();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_fake.start()); }

    void init()
    {
        _fake.clearReplies();
        _fake.clearRequests();
        _backs = 0;
        _connections = 0;
        _device = std::make_unique<ManualClock>();
        _clock = std::make_unique<VelkClock>(*_device);
        _http = std::make_unique<NetworkHttpClient>(*_device);
        _transport = std::make_unique<VelkTransport>(*_http, *_clock, *ServiceOrigin::parse(_fake.origin()));
        _api = std::make_unique<VelkNativeSetupApi>(*_transport, [](const AuthSession&) { return true; });
        // Two accounts of the same member: open() shows the first, and the second is there for the
        // test that switches accounts.
        _catalog = std::make_unique<AccountCatalog>(
            QStringLiteral("m1"),
            QList<VelkAccount>{VelkAccount(QStringLiteral("acc-1"), QStringLiteral("5001"),
                                           QStringLiteral("Broker-Live"), QStringLiteral("Velk Markets"), true),
                               VelkAccount(QStringLiteral("acc-2"), QStringLiteral("5002"),
                                           QStringLiteral("Broker-Live"), QStringLiteral("Velk Markets"), true)});
        _service = std::make_unique<NativeSetupService>(_fake, *_device);
        _service->install();
        // A new lifecycle for each test, since some tests leave it hidden and a hidden page does
        // not read.
        _lifecycle = std::make_unique<AppLifecycle>();
    }

    void cleanup()
    {
        // The page goes first because it was given the API, the clock and the lifecycle. The short
        // wait then lets late events run while the network objects still exist.
        _page.reset();
        QTest::qWait(20);
        _fake.clearReplies();
        _service.reset();
        _api.reset();
        _transport.reset();
        _http.reset();
        _clock.reset();
        _device.reset();
    }

    void setupReasons_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("sentence");
        // The first three codes have sentences of their own. The last row stands for codes without
        // one, where the general sentence quotes the code in brackets so that it is not lost.
        QTest::newRow("paused first") << "AUTOMATION_MUST_BE_PAUSED"
                                      << "Pause automatic entries in the current Bot before verifying this paused "
                                         "setup. Setup will not stop or close trades for you.";
        QTest::newRow("several installations") << "MULTIPLE_INSTALLATIONS_REVIEW"
                                               << "More than one installation record needs review. Velk will not "
                                                  "install another connector.";
        QTest::newRow("window ended") << "SETUP_CHECK_WINDOW_ENDED"
                                      << "The bounded progress check ended. Recheck this same operation; existing "
                                         "installations will be reused.";
        QTest::newRow("other code") << "BROKER_REFUSED"
                                    << "This setup needs review (BROKER_REFUSED). Refresh its saved progress before "
                                       "continuing.";
    }

    void setupReasons()
    {
        QFETCH(QString, code);
        QFETCH(QString, sentence);
        QCOMPARE(velk::app::setup_page::setupReason(code), sentence);
    }

    // What the first read shows and the delay of the next automatic read
    // (0: none armed).
    void reReads_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("delay");
        QTest::addColumn<QString>("state");
        // Both conditions hold at once here: the section shown is that of the running operation,
        // but the slower 10 s interval of an unadmitted account wins over 5 s.
        QTest::newRow("unadmitted and following polls every 10 s") << "unadmitted following" << qint64(10'000)
                                                                    << setupKeys::following;
        QTest::newRow("unadmitted") << "unadmitted" << qint64(10'000) << setupKeys::unavailable;
        QTest::newRow("following polls every 5 s") << "following" << qint64(5'000) << setupKeys::following;
        QTest::newRow("ready 12 s ahead") << "ready 12" << qint64(12'000) << setupKeys::modules;
        // The delay for ready progress is kept between 1 s and 25 s: 12 s passes unchanged, 28 s
        // becomes 25 s and 0.5 s becomes 1 s.
        QTest::newRow("ready 28 s ahead, clamped") << "ready 28" << qint64(25'000) << setupKeys::modules;
        QTest::newRow("ready 0.5 s ahead, clamped") << "ready 0.5" << qint64(1'000) << setupKeys::modules;
        QTest::newRow("the form arms nothing") << "idle" << qint64(0) << "setup-form";
        QTest::newRow("attention arms nothing") << "attention" << qint64(0) << setupKeys::attention;
        QTest::newRow("a failed read arms nothing") << "failed" << qint64(0) << setupKeys::error;
    }

    void reReads()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, delay);
        QFETCH(QString, state);
        // Turns the row's name into a reply. Names are compared whole, except that the ready rows
        // share a prefix and carry their seconds after it; a name without a branch, such as
        // "idle", gets plain progress.
        _service->status = [kind](qint64 at) {
            if (kind == u"unadmitted following") {
                return NativeSetupService::unavailable(setupPageFollowing(at));
            }
            if (kind == u"unadmitted") {
                return NativeSetupService::unavailable(NativeSetupService::progress(at), "offline");
            }
            if (kind == u"following") {
                return setupPageFollowing(at);
            }
            if (kind.startsWith(u"ready")) {
                // mid(6) skips "ready " with its blank, so "ready 0.5" yields 0.5 and, times
                // 1,000, a lead of 500 ms.
                return NativeSetupService::readyProgress(at, false, qint64(kind.mid(6).toDouble() * 1'000));
            }
            if (kind == u"attention") {
                return NativeSetupService::withOperation(NativeSetupService::progress(at), "attention", at,
                                                         "SETUP_CHECK_WINDOW_ENDED");
            }
            return NativeSetupService::progress(at);
        };
        if (kind == u"failed") {
            // The HTTP status makes this read fail, whatever body the function above would give.
            _service->statusStatus = 503;
        }
        open();
        QVERIFY(shown(state.toLatin1().constData()));
        // Comparing the whole list also rules out a second timer: there must be exactly one with
        // this delay, or none.
        QCOMPARE(armed(), delay ? std::vector<qint64>{delay} : std::vector<qint64>{});
        if (kind == u"failed") {
            // A failed read leaves no progress, and without progress the form must not be offered.
            QVERIFY(!_page->progress());
            QVERIFY(!shown("setup-form"));
        }
        if (delay) {
            const int reads = _service->statusReads();
            // Moving the clock by exactly the delay must set off one read, no more and no less.
            _device->advance(delay);
            settle();
            QCOMPARE(_service->statusReads(), reads + 1);
        }
    }

    void unadmittedProgressIsReReadAtMost119Times()
    {
        _service->status = [](qint64 at) { return NativeSetupService::unavailable(NativeSetupService::progress(at)); };
        open();
        // Ends when the page no longer arms its 10 s timer. The first read and 119 re-reads make
        // 120, the last of them 1,190 s after opening on the manual clock.
        while (armed() == std::vector<qint64>{10'000}) {
            _device->advance(10'000);
            settle();
        }
        QCOMPARE(_service->statusReads(), 120);
        // polls() includes the first read, so it agrees with the service's own count here.
        QCOMPARE(_page->polls(), 120);
        QVERIFY(armed().empty());

        // "Refresh saved setup" starts the count again.
        press(setupKeys::refresh);
        settle();
        QCOMPARE(_page->polls(), 1);
        QCOMPARE(armed(), std::vector<qint64>{10'000});
    }

    void readyShowsTheInstalledModules()
    {
        // Ready progress with automation off, the default; the second half of the test passes true
        // and expects the titles to change while the page stays ready.
        _service->status = [](qint64 at) { return NativeSetupService::readyProgress(at); };
        open();
        QVERIFY(_page->ready());
        QCOMPARE(_page->currentStep(), 4);
        QCOMPARE(text(setupKeys::progressTitle), QStringLiteral("Ready · trading paused"));
        QCOMPARE(text(setupKeys::heading), QStringLiteral("All Bots installed. You choose what runs."));
        QCOMPARE(find<velk::ui::Pill>(setupKeys::pill)->label()->text(), QStringLiteral("Engine online · automation paused"));
        QStringList lines;
        // Collects all labels of the section in child order, so the list checks both the order of
        // the four modules and that no further text appears among them.
        for (QLabel* label : find(setupKeys::modules)->findChildren<QLabel*>()) {
            lines << label->text();
        }
        QCOMPARE(lines, QStringList({QStringLiteral("Manual Trading"),
                                     QStringLiteral("Installed · settings checked before use"),
                                     QStringLiteral("ORVANE Quick Scalp"),
                                     QStringLiteral("Installed · settings checked before use"),
                                     QStringLiteral("ORVANE Semi Auto"),
                                     QStringLiteral("Installed · settings checked before use"),
                                     QStringLiteral("Tessary For Life"),
                                     QStringLiteral("Installed · settings checked before use")}));
        QVERIFY(!shown("setup-form"));
        press(setupKeys::backToAccount);
        QCOMPARE(_backs, 1);

        _service->status = [](qint64 at) { return NativeSetupService::readyProgress(at, true); };
        press(setupKeys::refresh);
        settle();
        QVERIFY(_page->running());
        QCOMPARE(text(setupKeys::progressTitle), QStringLiteral("Ready · automation on"));
        QCOMPARE(find<velk::ui::Pill>(setupKeys::pill)->label()->text(), QStringLiteral("Engine online · automation on"));
    }

    void aReadyProgressThatIsNoLongerFreshOffersTheFormAgain()
    {
        // The lead of 28 s is clamped, so the re-read falls due at 25 s.
        _service->status = [](qint64 at) { return NativeSetupService::readyProgress(at, false, 28'000); };
        open();
        QVERIFY(_page->ready());
        // The re-read at 25 s is held back: meanwhile the old progress is stale.
        _service->statusDelayMs = 300;
        _device->advance(25'000);
        QVERIFY(_page->busy());
        // ready() is judged against the clock and not stored once: no new reply has come in, yet
        // the page falls back to step 0 and the form.
        QVERIFY(!_page->ready());
        QCOMPARE(_page->currentStep(), 0);
        QVERIFY(shown("setup-form"));
        QVERIFY(!shown(setupKeys::modules));
        settle();
        // The reply to the held-back read is built for the later time and counts as fresh again.
        QVERIFY(_page->ready());
    }

    void unavailableHost_data()
    {
        QTest::addColumn<bool>("withConnection");
        QTest::newRow("without the connection opener") << false;
        QTest::newRow("with the connection opener") << true;
    }

    void unavailableHost()
    {
        QFETCH(bool, withConnection);
        _service->status = [](qint64 at) { return NativeSetupService::unavailable(NativeSetupService::progress(at)); };
        open(withConnection);
        QVERIFY(shown(setupKeys::unavailable));
        QCOMPARE(text("setup-availability-message"), QStringLiteral("This account’s Velk host is at capacity right now."));
        // The note has to match what the page can offer: it points to the connection page when
        // there is an opener, and otherwise says that availability is checked automatically.
        QCOMPARE(text(setupKeys::availabilityNote),
                 withConnection ? QStringLiteral("Open MT5 Connection to check for a secure sign-in or follow an "
                                                 "existing setup.")
                                : QStringLiteral("This page checks availability automatically. Enter your MT5 password "
                                                 "here when setup is available."));
        QCOMPARE(shown(setupKeys::openConnection), withConnection);
        // While the host is unavailable the form stays away in both cases, so nothing can be
        // submitted.
        QVERIFY(!shown("setup-form"));
        if (withConnection) {
            press(setupKeys::openConnection);
            QCOMPARE(_connections, 1);
        }
    }

    void twoPressesSendOneRequest()
    {
        _service->accepted = [](qint64 at) { return setupPageFollowing(at); };
        // Holds the answer back for 100 ms, so that the further presses arrive while the first
        // request is still open.
        _service->setupDelayMs = 100;
        open();
        QVERIFY(shown("setup-form"));
        QVERIFY(!shown(setupKeys::password));
        auto* submit = find<QPushButton>(setupKeys::submit);
        QCOMPARE(submit->text(), QStringLiteral("Set up all Bots · keep paused"));
        // Without a password field, consent is the one thing still needed before the button is
        // enabled.
        QVERIFY(!submit->isEnabled());
        find<QCheckBox>(setupKeys::consent)->click();
        QVERIFY(_page->consent());
        submit->click();
        // The second click and the direct call to setup() both meet a busy page and must send
        // nothing; the service counts one setup at the end.
        submit->click();
        (void)_page->setup();
        QVERIFY(_page->busy());
        // Submitting uses up the consent, so another attempt needs the box ticked again.
        QVERIFY(!_page->consent());
        settle();
        QCOMPARE(_service->setups(), 1);
        QVERIFY(shown(setupKeys::following));
        QVERIFY(shown(setupKeys::details));
        // The accepted setup brings its own progress, so no status read follows it and the poll
        // count stays at the one made on opening.
        QCOMPARE(_page->polls(), 1);
        QCOMPARE(armed(), std::vector<qint64>{5'000});
    }

    void retriesKeepOrRenewTheRequestId()
    {
        // Status 409 makes each submission fail, so the form stays available for another try.
        _service->setupStatus = 409;
        open();
        find<QCheckBox>(setupKeys::consent)->click();
        press(setupKeys::submit);
        settle();
        // The transport's own sentence, then the way on.
        QVERIFY(_page->error()->endsWith(QStringLiteral(". ") + velk::app::setupRefreshExisting.mid(1)));
        QVERIFY(shown("setup-form"));
        find<QCheckBox>(setupKeys::consent)->click();
        press(setupKeys::submit);
        settle();
        QList<QByteArray> bodies = _service->setupBodies();
        QCOMPARE(bodies.size(), 2);
        // A repeated attempt without a password keeps its request id, so both bodies name the same
        // request.
        QCOMPARE(setupPageRequestId(bodies.at(1)), setupPageRequestId(bodies.at(0)));

        // With a password every press takes a new id, and the error asks for
        // the password again.
        _service->status = [](qint64 at) { return setupPageAsking(at); };
        press(setupKeys::refresh);
        settle();
        // Steps are counted from 0, so step 1 is the one the page titles "Step 2 of 4".
        QCOMPARE(_page->currentStep(), 1);
        for (int attempt = 0; attempt < 2; ++attempt) {
            find<QLineEdit>(setupKeys::password)->setText(QStringLiteral("secret-") + QString::number(attempt));
            find<QCheckBox>(setupKeys::consent)->click();
            press(setupKeys::submit);
            // The field is emptied as soon as the press is handled, before any answer, so a retry
            // has to type the password again.
            QVERIFY(find<QLineEdit>(setupKeys::password)->text().isEmpty());
            settle();
            QVERIFY(_page->error()->endsWith(velk::app::setupPasswordAgain));
        }
        bodies = _service->setupBodies();
        // Bodies 0 and 1 are the attempts without a password, 2 and 3 those with one. The later
        // two must differ from each other and from the earlier id.
        QCOMPARE(bodies.size(), 4);
        const QString first = setupPageRequestId(bodies.at(2));
        const QString second = setupPageRequestId(bodies.at(3));
        QVERIFY(first != second && first != setupPageRequestId(bodies.at(0)));
        QVERIFY(velk::app::isSetupUuid(first) && velk::app::isSetupUuid(second));
        QVERIFY(bodies.at(3).contains("\"password\":\"secret-1\""));
    }

    void aFailedSetupThatTheServiceFollowsIsRecovered()
    {
        _service->setupStatus = 500;
        // The answer depends on whether a setup has been received: the read on opening sees plain
        // progress, while the one after the failure finds an operation under way.
        _service->status = [this](qint64 at) {
            return _service->setups() > 0 ? setupPageFollowing(at) : NativeSetupService::progress(at);
        };
        open();
        find<QCheckBox>(setupKeys::consent)->click();
        press(setupKeys::submit);
        settle();
        // The failed submission ends as a notice and not as an error, because the second read
        // shows that the service took the work on. No second setup is sent.
        QCOMPARE(_page->notice().value_or(QString()), velk::app::setupRecovered);
        QCOMPARE(text(setupKeys::notice), velk::app::setupRecovered);
        QVERIFY(!_page->error());
        QVERIFY(shown(setupKeys::following));
        QCOMPARE(_service->setups(), 1);
        QCOMPARE(_service->statusReads(), 2);
        QCOMPARE(armed(), std::vector<qint64>{5'000});
    }

    void aSetupFailingInTheBackgroundIsNotFollowedByARead()
    {
        _service->setupStatus = 500;
        _service->setupDelayMs = 200;
        open();
        find<QCheckBox>(setupKeys::consent)->click();
        press(setupKeys::submit);
        // The first request is the status read made on opening, the second the setup. Waiting for
        // it makes sure the setup is under way before the page is hidden.
        QVERIFY(_fake.waitForRequests(2));
        _lifecycle->setState(AppLifecycle::State::hidden);
        settle();
        // In the foreground a failed setup is followed by a read that may recover it. Hidden, the
        // page must not read, so it drops its progress, asks for a refresh and arms no timer.
        QCOMPARE(_service->statusReads(), 1);
        QVERIFY(!_page->progress());
        QVERIFY(_page->error()->endsWith(QStringLiteral(" Refresh this account’s existing setup before submitting "
                                                        "again.")));
        QVERIFY(armed().empty());
    }

    void leavingTheForegroundKeepsThePasswordButNotTheConsent()
    {
        _service->status = [](qint64 at) { return setupPageAsking(at); };
        open();
        QVERIFY(shown(setupKeys::password));
        auto* password = find<QLineEdit>(setupKeys::password);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(password->maxLength(), 128);
        QVERIFY(password->inputMethodHints() & Qt::ImhNoPredictiveText);
        auto* submit = find<QPushButton>(setupKeys::submit);
        find<QCheckBox>(setupKeys::consent)->click();
        // Consent alone is not enough when a password is asked for; the button is enabled once
        // both are given.
        QVERIFY(!submit->isEnabled());
        password->setText(QStringLiteral("trading-pass"));
        QVERIFY(submit->isEnabled());

        _lifecycle->setState(AppLifecycle::State::hidden);
        // Hiding the page withdraws the consent, so submitting after a return needs a fresh tick,
        // but what was typed is kept.
        QVERIFY(!_page->consent());
        QVERIFY(!find<QCheckBox>(setupKeys::consent)->isChecked());
        QCOMPARE(password->text(), QStringLiteral("trading-pass"));
        QVERIFY(armed().empty());
        const int reads = _service->statusReads();
        (void)_page->load();
        // Even a direct call to load() sends nothing while the page is hidden.
        QCOMPARE(_service->statusReads(), reads);

        _lifecycle->setState(AppLifecycle::State::resumed);
        settle();
        // Coming back causes one read, and the arrival of its progress must not clear the typed
        // password either.
        QCOMPARE(_service->statusReads(), reads + 1);
        QCOMPARE(password->text(), QStringLiteral("trading-pass"));
    }

    void anotherAccountDropsTheReadUnderWay()
    {
        _service->status = [](qint64 at) { return NativeSetupService::unavailable(NativeSetupService::progress(at)); };
        open();
        QCOMPARE(_page->polls(), 1);
        find<QLineEdit>(setupKeys::password)->setText(QStringLiteral("typed"));
        // Slows the next reads, so that the account can change while the timed re-read of the
        // first account is still open.
        _service->statusDelayMs = 200;
        _device->advance(10'000);
        QVERIFY(_page->busy());
        // The page stays busy because a read for the second account starts at once. The password
        // goes, since it was typed for the other account.
        _page->setConfiguration(session(), *_catalog, _catalog->accounts().at(1));
        QVERIFY(_page->busy());
        QVERIFY(find<QLineEdit>(setupKeys::password)->text().isEmpty());
        settle();
        // Longer than the 200 ms delay, so the reply for the first account has had time to arrive
        // and must not replace the second account's progress.
        QTest::qWait(250);
        QCOMPARE(_page->progress()->account().id(), QStringLiteral("acc-2"));
        QCOMPARE(text("setup-account-title"), QStringLiteral("Velk Markets · 5002"));
        // Three reads reached the service: the one on opening, the dropped one and the one for the
        // new account. The dropped one is not in polls(), which gives 2.
        QCOMPARE(_service->statusReads(), 3);
        // The count goes on: a new account does not reset it.
        QCOMPARE(_page->polls(), 2);

        // The same account again changes nothing.
        _page->setConfiguration(session(), *_catalog, _catalog->accounts().at(1));
        QVERIFY(!_page->busy());
        QCOMPARE(_service->statusReads(), 3);
    }

    void keyboardReachesTheFormInReadingOrder()
    {
        _service->status = [](qint64 at) { return setupPageAsking(at); };
        open();
        _page->activateWindow();
        auto* password = find<QLineEdit>(setupKeys::password);
        password->setFocus();
        // Focus may arrive after a turn of the event loop, so this check is repeated until it
        // holds. The keys below go to whichever widget has the focus, which is how the tab order
        // gets tested.
        QTRY_COMPARE(QApplication::focusWidget(), password);
        QTest::keyClicks(password, QStringLiteral("pw"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), find(setupKeys::consent));
        // The consent must be ticked before the next Tab, because Qt passes over disabled widgets
        // and the submit button needs both password and consent.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(_page->consent());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), find(setupKeys::submit));
        QVERIFY(find(setupKeys::submit)->isEnabled());
    }

    void formLayoutAndScreenshot()
    {
        _service->status = [](qint64 at) { return setupPageAsking(at); };
        open(false, 1200);
        // At 1,200 pixels the progress card stands beside the form with a fixed width of 320; at
        // 800 the two are no longer side by side.
        QVERIFY(_page->sideBySide());
        QCOMPARE(find(setupKeys::progressCard)->width(), 320);
        QCOMPARE(find<QToolButton>(setupKeys::back)->toolTip(), QStringLiteral("Back to account"));
        QVERIFY(_page->scaffold()->column()->width() <= velk::app::SetupScaffold::maximumColumnWidth);
        QCOMPARE(text(setupKeys::progressTitle), QStringLiteral("Step 2 of 4"));
        find<QLineEdit>(setupKeys::password)->setText(QStringLiteral("secret"));
        find<QCheckBox>(setupKeys::consent)->click();
        QApplication::processEvents();
        velk::testing::saveScreenshot(_page->grab().toImage(), QStringLiteral("native_setup_page_form"));

        _page->resize(800, 1100);
        // The resize takes effect on the layout through pending events, so these must run before
        // the arrangement is checked.
        QApplication::processEvents();
        QVERIFY(!_page->sideBySide());
        find<QToolButton>(setupKeys::back)->click();
        QCOMPARE(_backs, 1);
    }
};

// The generated moc file is included below because the Q_OBJECT class is defined in this source
// file; it makes the private slots known to Qt Test.
VELK_TEST_MAIN(SetupPageTest)
#include "test_setup_page.moc"
