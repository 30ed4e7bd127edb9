#include "tests/support/await_task.h"
#include "tests/support/fake_service.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/web_challenge_engine/challenge_reports.h"
#include "workspace/ui/auth_pages/security_challenge.h"
#include "workspace/ui/web_challenge_engine/challenge_web_engine.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QtTest>

using velk::testing::ScriptedReply;
using velk::ui::WebEngineChallengeView;

namespace {

QStringList logged;

void recordLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    logged << message;
}

// The verification page: posts what the rules must refuse, then a token (also
// to its console), frames another page, tries to lead the main frame away and
// says it is still there.
const QByteArray verificationPage = R"(<!doctype html><html><body>
<iframe src="/provider-frame"></iframe>
<script>
  window.VelkCaptcha.postMessage("x".repeat(4097));
  window.VelkCaptcha.postMessage("two\nlines");
  window.VelkCaptcha.postMessage("good-token");
  console.log("token: good-token");
  window.open("/popup");
  setTimeout(function () { location.href = "/elsewhere"; }, 100);
  setTimeout(function () { window.VelkCaptcha.postMessage("still-here"); }, 600);
</script></body></html>)";

} // namespace

// A smoke test of the browser engine under the workspace's verification rules:
// it runs the real engine and is skipped where that engine cannot start.
class WorkspaceVerificationPageTest : public QObject {
    Q_OBJECT

    velk::testing::FakeService _service;

private Q_SLOTS:
    void initTestCase()
    {
        if (!velk::testing::webEngineStarts()) {
            QSKIP("Qt WebEngine cannot start here");
        }
        QVERIFY(_service.start());
        _service.on("GET", "/mobile-verification", ScriptedReply::text(200, verificationPage, "text/html"));
        _service.on("GET", "/provider-frame", ScriptedReply::text(200, "<html><body>frame</body></html>", "text/html"));
    }

    void theWorkspaceRulesHoldInTheEngine()
    {
        const velk::platform::ServiceOrigin origin = *velk::platform::ServiceOrigin::parse(_service.origin());
        velk::platform::ManualClock clock;
        velk::testing::ChallengeReports reports;
        logged.clear();
        const QtMessageHandler previous = qInstallMessageHandler(recordLog);
        auto opened = velk::testing::awaitTask(
            velk::ui::openChallengeWebView(velk::ui::workspaceChallengeRules(origin), reports.events(), clock), 20'000);
        auto* view = qobject_cast<WebEngineChallengeView*>(opened.get());
        QVERIFY(view != nullptr);
        QVERIFY(view->profile()->isOffTheRecord());
        QTRY_VERIFY_WITH_TIMEOUT(reports.tokens.contains(QStringLiteral("still-here")), 20'000);
        qInstallMessageHandler(previous);

        // Only the valid token and the last message were taken, in order.
        QCOMPARE(reports.tokens, (QStringList{QStringLiteral("good-token"), QStringLiteral("still-here")}));
        QVERIFY(reports.failures.isEmpty());
        // The sub-frame loaded; the main frame never left and no window opened.
        QCOMPARE(_service.requestsTo("/provider-frame").size(), 1);
        QVERIFY(_service.requestsTo("/elsewhere").isEmpty());
        QVERIFY(_service.requestsTo("/popup").isEmpty());
        QCOMPARE(view->currentUrl().path(), QStringLiteral("/mobile-verification"));
        // Nothing the page posted or logged reached the program's log.
        for (const QString& line : logged)
            QVERIFY2(!line.contains(QStringLiteral("good-token")), qPrintable(line));
    }
};

VELK_TEST_MAIN(WorkspaceVerificationPageTest)
#include "test_workspace_verification_page.moc"
