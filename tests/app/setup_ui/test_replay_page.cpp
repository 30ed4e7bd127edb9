/*
 * Runs the Tessary replay page against a fake service and checks what it requests and what it then
 * displays. init() builds a fresh chain for each test, from a manual clock through transport and
 * API to a scripted service. A test sets the report to be served, calls open() to create the page
 * and presses its button through replay(), which returns once the page is idle again. Widgets are
 * looked up by object name, so the checks read the labels themselves. cleanup() starts with the
 * page, because later objects are built from earlier ones.
 */
#include "app/setup_ui/replay_page.h"
#include "app/setup_ui/setup_page.h"
#include "tests/support/fake_service.h"
#include "tests/support/native_setup_service.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using velk::Json;
using velk::app::AccountCatalog;
using velk::app::AuthIdentity;
using velk::app::AuthSession;
using velk::app::SessionCredential;
using velk::app::TessaryReplayPage;
using velk::app::VelkAccount;
using velk::app::VelkClock;
using velk::app::VelkNativeSetupApi;
using velk::app::VelkTransport;
using velk::platform::ManualClock;
using velk::platform::NetworkHttpClient;
using velk::platform::ServiceOrigin;
using velk::testing::FakeService;
using velk::testing::NativeSetupService;

namespace replayKeys = velk::app::replay_page_keys;

// Qt Test runs each private slot as a test, with init() before it and cleanup() after it, while
// initTestCase() runs once at the start. The fake service is therefore shared by all tests, and
// the objects held by pointer are rebuilt for each one.
class ReplayPageTest : public QObject {
    Q_OBJECT

    FakeService _fake;
    std::unique_ptr<ManualClock> _device;
    std::unique_ptr<VelkClock> _clock;
    std::unique_ptr<NetworkHttpClient> _http;
    std::unique_ptr<VelkTransport> _transport;
    std::unique_ptr<VelkNativeSetupApi> _api;
    std::unique_ptr<AccountCatalog> _catalog;
    std::unique_ptr<NativeSetupService> _service;
    std::unique_ptr<TessaryReplayPage> _page;
    int _backs = 0;

    qint64 now() const { return _device->nowMillis(); }

    AuthSession session(const QString& token = QStringLiteral("tok-9")) const
    {
        // The session expires 36,000,000 ms, or ten hours, after the manual clock's time. While
        // that clock stands still, two calls with the same token give equal values, which the
        // unchanged-session check relies on.
        return AuthSession(SessionCredential(QStringLiteral("better-auth.session_token"), token),
                           AuthIdentity{QStringLiteral("m1"), QStringLiteral("a@b.co"), QString()},
                           QDateTime::fromMSecsSinceEpoch(now() + 36'000'000));
    }

    // Gives null when no descendant of type T has this object name. text() and rowTitles() use the
    // result at once, so their keys must name widgets that exist.
    template <typename T = QWidget>
    T* find(const char* key) const
    {
        return _page->findChild<T*>(QString::fromLatin1(key));
    }

    bool shown(const char* key) const
    {
        QWidget* widget = find(key);
        // isVisibleTo() tells whether the widget would be visible with the page shown, so the
        // answer does not depend on the window really being on screen. A missing widget counts as
        // not shown.
        return widget && widget->isVisibleTo(_page.get());
    }

    QString text(const char* key) const { return find<QLabel>(key)->text(); }

    QStringList rowTitles() const
    {
        QStringList titles;
        for (QLabel* label : find(replayKeys::rows)->findChildren<QLabel*>(QStringLiteral("replay-signal-title"))) {
            titles << label->text();
        }
        return titles;
    }

    void open()
    {
        _page = std::make_unique<TessaryReplayPage>(*_api, session(), *_catalog, _catalog->accounts().at(0),
                                                    [this] { ++_backs; });
        _page->resize(1000, 1400);
        _page->show();
    }

    // click() runs its slots before it returns, so the page must be busy and the button disabled
    // on the very next lines. The reply comes in while qWaitFor() runs the event loop, for up to
    // 10 s.
    void replay()
    {
        auto* button = find<QPushButton>(replayKeys::replay);
        QVERIFY(button->isEnabled());
        button->click();
        QVERIFY(_page->busy());
        QVERIFY(!button->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return !_page->busy(); }, 10'000));
        QVERIFY(button->isEnabled());
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_fake.start()); }

    void init()
    {
        // The tests compare absolute request counts, so the log of the shared fake service has to
        // be empty at the start of each one.
        _fake.clearReplies();
        _fake.clearRequests();
        _backs = 0;
        _device = std::make_unique<ManualClock>();
        _clock = std::make_unique<VelkClock>(*_device);
        _http = std::make_unique<NetworkHttpClient>(*_device);
        _transport = std::make_unique<VelkTransport>(*_http, *_clock, *ServiceOrigin::parse(_fake.origin()));
        // The predicate accepts whatever session it is given, so a reply dropped after a session
        // change cannot be put down to its answer.
        _api = std::make_unique<VelkNativeSetupApi>(*_transport, [](const AuthSession&) { return true; });
        _catalog = std::make_unique<AccountCatalog>(
            QStringLiteral("m1"),
            QList<VelkAccount>{VelkAccount(QStringLiteral("acc-1"), QStringLiteral("5001"),
                                           QStringLiteral("Broker-Live"), QStringLiteral("Velk Markets"), true)});
        _service = std::make_unique<NativeSetupService>(_fake, *_device);
        _service->install();
    }

    void cleanup()
    {
        _page.reset();
        // Runs the event loop briefly with the page gone but the transport and HTTP client still
        // alive, so that late events do not meet destroyed objects.
        QTest::qWait(20);
        _fake.clearReplies();
        _service.reset();
        _api.reset();
        _transport.reset();
        _http.reset();
        _clock.reset();
        _device.reset();
    }

    void readsNothingUntilPressedThenListsTheLastTwelve()
    {
        // Thirteen signals are one more than the page lists, which puts the limit of twelve to the
        // test.
        _service->replay = [](qint64 at) { return NativeSetupService::replayReport(at, 13); };
        open();
        QTest::qWait(50);
        QCOMPARE(_fake.requestCount(), 0);
        QVERIFY(!shown(replayKeys::report));
        QCOMPARE(_page->scaffold()->titleLabel()->text(), QStringLiteral("Tessary · historical replay"));

        replay();
        QCOMPARE(_service->replays(), 1);
        QVERIFY(shown(replayKeys::report));
        QCOMPARE(text(replayKeys::title), QStringLiteral("XAUUSD · M5 · saved revision 7"));
        QCOMPARE(text(replayKeys::counts),
                 QStringLiteral("64 candle closes replayed · 500 warm-up candles · 13 qualifying setups"));
        // This test never advances the manual clock, so a report built now carries the same times
        // as the one served to the page.
        const Json reply = NativeSetupService::replayReport(now(), 13);
        const auto stamp = [](const Json& seconds) {
            return velk::models::cambodiaStamp(QDateTime::fromSecsSinceEpoch(seconds.get<qint64>(), Qt::UTC));
        };
        // The QString wrapper gives QCOMPARE two operands of the same type even where + yields a
        // string-builder expression.
        QCOMPARE(text(replayKeys::window), QString(stamp(reply.at("from")) + QStringLiteral(" to ") + stamp(reply.at("to"))));
        QVERIFY(text(replayKeys::window).endsWith(QStringLiteral(" UTC+7")));
        QCOMPARE(text(replayKeys::coverage), QStringLiteral("These setups were detected at their historical candle close. Live "
                                                      "entry still requires current broker and risk checks."));

        // Newest first, the first signal left out; prices as received.
        const QStringList titles = rowTitles();
        // Entries fall by 1 from row to row: 2362.5 comes from signals[12], and eleven rows later
        // 2351.5 comes from signals[1]. signals[0] has no row.
        QCOMPARE(titles.size(), 12);
        QCOMPARE(titles.first(), QStringLiteral("BUY · entry 2362.5"));
        QCOMPARE(titles.at(1), QStringLiteral("SELL · entry 2361.5"));
        QCOMPARE(titles.last(), QStringLiteral("SELL · entry 2351.5"));
        const QList<QLabel*> details = find(replayKeys::rows)->findChildren<QLabel*>(QStringLiteral("replay-signal-detail"));
        QCOMPARE(details.first()->text(),
                 QString(QStringLiteral("SL 2352 · TP 2383.25\n") + stamp(reply.at("signals")[12].at("closedAt"))));
        QVERIFY(find(replayKeys::rows)->findChild<QWidget*>(QStringLiteral("replay-buy-arrow")));
        QVERIFY(find(replayKeys::rows)->findChild<QWidget*>(QStringLiteral("replay-sell-arrow")));

        // Lets pending layout work finish before visibility is checked and the picture is taken.
        QApplication::processEvents();
        QVERIFY(details.first()->isVisibleTo(_page.get()));
        velk::testing::saveScreenshot(_page->grab().toImage(), QStringLiteral("tessary_replay_page"));
    }

    void anEmptyWindowSaysSo()
    {
        // A report without signals is still accepted: the coverage label changes its sentence and
        // the counts line ends in 0, with no error involved.
        _service->replay = [](qint64 at) { return NativeSetupService::replayReport(at, 0); };
        open();
        replay();
        QCOMPARE(text(replayKeys::coverage), QStringLiteral("No qualifying setup occurred in this replay window. This does not "
                                                      "establish positive signal coverage."));
        QVERIFY(rowTitles().isEmpty());
        QVERIFY(text(replayKeys::counts).endsWith(QStringLiteral(" 0 qualifying setups")));
    }

    void anInvalidReportReplacesTheOldOneWithItsSentence()
    {
        open();
        replay();
        QVERIFY(_page->report());
        _service->replay = [](qint64 at) {
            Json reply = NativeSetupService::replayReport(at, 3);
            // One altered target, in the second of three signals, is enough to have the whole
            // report refused. The earlier valid report must go too, so that old results do not
            // stand beside the error.
            reply["signals"][1]["target"] = 9999;
            return reply;
        };
        replay();
        QVERIFY(!_page->report());
        QVERIFY(!shown(replayKeys::report));
        QCOMPARE(text(replayKeys::error), velk::app::replayReportUnverified);
        QVERIFY(shown(replayKeys::error));
        QCOMPARE(_service->replays(), 2);
    }

    void aNewSessionEmptiesThePageWithoutReading()
    {
        open();
        replay();
        QVERIFY(_page->report());
        // An equal session and the same account must leave the loaded report in place; the
        // different token two lines down is what clears it.
        _page->setConfiguration(session(), *_catalog, _catalog->accounts().at(0));
        QVERIFY(_page->report());
        _page->setConfiguration(session(QStringLiteral("tok-10")), *_catalog, _catalog->accounts().at(0));
        QVERIFY(!_page->report());
        QVERIFY(!_page->error());
        QTest::qWait(50);
        QCOMPARE(_service->replays(), 1);

        // A replay under way when the session changes is dropped.
        _page->findChild<QPushButton*>(QString::fromLatin1(replayKeys::replay))->click();
        // The session changes before the event loop has run again, so the page must stop being
        // busy at once, without waiting for the old reply.
        _page->setConfiguration(session(QStringLiteral("tok-11")), *_catalog, _catalog->accounts().at(0));
        QVERIFY(!_page->busy());
        // The second request still reaches the service. The further 100 ms give its reply time to
        // arrive, and the page must stay empty all the same.
        QVERIFY(_fake.waitForRequests(2));
        QTest::qWait(100);
        QVERIFY(!_page->report());
        _page->scaffold()->backButton()->click();
        QCOMPARE(_backs, 1);
    }
};

VELK_TEST_MAIN(ReplayPageTest)
#include "test_replay_page.moc"
