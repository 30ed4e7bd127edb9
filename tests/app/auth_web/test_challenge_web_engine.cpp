/*
 * Runs the challenge view in the real browser engine against a loopback server that counts
 * connections and closes them at once. Each test opens a view through openChallengeWebView with
 * its own manual clock and report collector, then checks one outcome: no request leaves, the start
 * limit fails the opening, or a dead web process is reported. The connection count and the site
 * rule are set up once and shared by the tests.
 */
#include "app/auth_web/account_challenge.h"
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/web_challenge_engine/challenge_reports.h"

#include <QTcpServer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

using velk::app::ChallengeSites;
using velk::ui::WebEngineChallengeView;
using velk::platform::ManualClock;

using Reports = velk::testing::ChallengeReports;

// A smoke test of the WebEngine adapter: it runs the real browser engine and is
// skipped where that engine cannot start.
class ChallengeWebEngineTest : public QObject {
    Q_OBJECT

    QTcpServer _server;
    int _connections = 0;
    ChallengeSites _sites;

private Q_SLOTS:
    void initTestCase()
    {
        // A skip raised in initTestCase skips every test of the class, so none of them has to
        // check for the engine itself.
        if (!velk::testing::webEngineStarts()) {
            QSKIP("Qt WebEngine cannot start here");
        }
        // No port is given, so the system picks a free one. The site rule below reads it back with
        // serverPort(), which is why listening comes first.
        QVERIFY(_server.listen(QHostAddress::LocalHost));
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                // Counted on connection, before any HTTP is read, so even a request that never
                // gets an answer shows up in the count.
                ++_connections;
                socket->close();
            }
        });
        // A loopback origin over http: never the verification page.
        _sites = ChallengeSites{*velk::platform::ServiceOrigin::parse(
                                    QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort())),
                                QStringLiteral("challenges.provider.example")};
    }

    void aPageOutsideTheRuleIsNeverRequested()
    {
        ManualClock clock;
        Reports reports;
        auto opened = velk::testing::awaitTask(velk::app::openChallengeWebView(reports.events(), clock, _sites), 20'000);
        auto* view = qobject_cast<WebEngineChallengeView*>(opened.get());
        QVERIFY(view != nullptr);
        QSignalSpy finished(view->page(), &QWebEnginePage::loadFinished);
        // wait() returns true only for a signal emitted while it waits, so one the spy has already
        // recorded is accepted first.
        QVERIFY(finished.count() > 0 || finished.wait(20'000));
        QCOMPARE(_connections, 0);
        QVERIFY(reports.failures.isEmpty()); // a prevented navigation is no failure
    }

    void theRequestMustStartWithinTheLimit()
    {
        ManualClock clock;
        Reports reports;
        auto opening = velk::app::openChallengeWebView(reports.events(), clock, _sites);
        // The whole limit passes on the manual clock before the task is awaited, so the test does
        // not sit through it. The 20 s below only cap the real wait.
        clock.advance(velk::ui::challengeStartLimitMs);
        bool failed = false;
        try {
            velk::testing::awaitTask(std::move(opening), 20'000);
        } catch (const std::runtime_error&) {
            failed = true;
        }
        QVERIFY(failed);
    }

    void aCrashedWebProcessIsReported()
    {
        ManualClock clock;
        Reports reports;
        auto opened = velk::testing::awaitTask(velk::app::openChallengeWebView(reports.events(), clock, _sites), 20'000);
        auto* view = qobject_cast<WebEngineChallengeView*>(opened.get());
        view->page()->load(QUrl(QStringLiteral("chrome://crash")));
        QTRY_VERIFY_WITH_TIMEOUT(!reports.failures.isEmpty(), 20'000);
        QVERIFY(reports.failures.first().processTerminated);
        QVERIFY(reports.failures.first().type.has_value());
    }
};

VELK_TEST_MAIN(ChallengeWebEngineTest)
#include "test_challenge_web_engine.moc"
