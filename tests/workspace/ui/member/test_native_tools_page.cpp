/*
 * Drives the member tools page against scripted server replies and checks what a submitted action
 * leaves behind: its result, the message, the password field, the requests sent and the status
 * timer. A test prepares the shared store fixture, scripts the replies, then builds a page on a
 * path and awaits its action. The replies come before the page because an opened page starts
 * reading by itself. Timer tests move the fixture's clock instead of waiting, while slow replies
 * use real delays to keep an action in flight.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/view/navigator.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace velk;
using namespace velk::ui;
using velk::testing::RunningTask;
using velk::testing::ScriptedReply;
using velk::testing::awaitTask;

namespace {

Json toolsJson(const char* text) { return Json::parse(text); }

// One fixture serves the whole class. It is started once and reset before every test function and
// every data row, so sign-in state and scripted replies have to be set up again in each test.
class TestNativeToolsPage : public QObject {
    Q_OBJECT

    testing::StoreFixture f;

    // The service's side of an accepted change: the reads that follow it.
    void scriptReads(const char* account = R"({"member":{"id":"member-1","name":"Trader","status":"approved"}})")
    {
        // Only the account reply varies between tests. These are all GET entries, so a test can
        // script a PATCH or POST on the same path beside them.
        f.fake.on("GET", "/api/account", ScriptedReply::json(200, account));
        f.fake.on("GET", "/api/billing", ScriptedReply::json(200, "{}"));
        f.fake.on("GET", "/api/accounts/summary", ScriptedReply::json(200, "{}"));
        f.fake.on("GET", "/api/mt5", ScriptedReply::json(200, "{}"));
    }

    // The caller owns the page and it has no parent, so a test can destroy it in the middle of an
    // action. The store belongs to the fixture and outlives it.
    std::unique_ptr<NativeTools> page(const QString& path, NativeToolsOptions options = {})
    {
        auto tools = std::make_unique<NativeTools>(f.store.get(), QStringLiteral("Tools"), path, std::move(options));
        tools->resize(800, 600);
        tools->show();
        return tools;
    }

private Q_SLOTS:
    // A failed check here makes Qt Test skip the test functions, so none of them runs against a
    // fixture that did not start.
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void theReplySaysWhatHappened_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        // A message that is not a string is still shown: the number 42 becomes the text "42".
        QTest::newRow("number") << QByteArray(R"({"message":42})") << "42";
        // Text from the service wins over the pending flag. The next row has the same flag with an
        // empty message and gets the page's own pending wording.
        QTest::newRow("text") << QByteArray(R"({"message":"Name changed.","pending":true})") << "Name changed.";
        QTest::newRow("pending") << QByteArray(R"({"message":"","pending":true})") << NativeTools::pendingMessage;
        QTest::newRow("nothing") << QByteArray("{}") << NativeTools::savedMessage;
    }

    // After an accepted change the page shows one message, clears the password, stops being busy
    // and raises the form revision by exactly one.
    void theReplySaysWhatHappened()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        f.signIn();
        scriptReads();
        f.fake.on("PATCH", "/api/account", ScriptedReply::json(200, reply));
        auto tools = page(QStringLiteral("/app/account"));
        // Filled in first, because an empty field could not show that the action clears it.
        tools->passwordField()->setText(QStringLiteral("secret"));
        const int revision = tools->formRevision();
        // The trailing true goes with the PATCH scripted above; actions called without it are
        // answered by POST replies in the other tests. The empty braces mean no accepted callback.
        const std::optional<Json> result =
            awaitTask(tools->action(QStringLiteral("/api/account"), toolsJson(R"({"name":"T"})"), {}, true));
        QVERIFY(result);
        QCOMPARE(tools->message(), std::optional<QString>(message));
        QVERIFY(tools->passwordField()->text().isEmpty());
        QVERIFY(!tools->busy());
        QCOMPARE(tools->formRevision(), revision + 1);
        // The PATCH and the read share a path, so a GET as the last request proves that the
        // account was read again after the change was accepted.
        QCOMPARE(f.fake.requestsTo("/api/account").last().method, QByteArray("GET"));
    }

    // A 401 signs the store out and yields no result, yet the service's own wording is still
    // shown. The password is cleared on this failure too.
    void aRefusedSessionEndsTheWorkspace()
    {
        f.signIn();
        scriptReads();
        f.fake.on("PATCH", "/api/account", ScriptedReply::json(401, R"({"error":"Sign in again."})"));
        auto tools = page(QStringLiteral("/app/automation"));
        tools->passwordField()->setText(QStringLiteral("secret"));
        const std::optional<Json> result =
            awaitTask(tools->action(QStringLiteral("/api/account"), toolsJson(R"({"name":"T"})"), {}, true));
        QVERIFY(!result);
        QVERIFY(!f.store->signedIn());
        QCOMPARE(tools->message(), std::optional<QString>(QStringLiteral("Sign in again.")));
        QVERIFY(tools->passwordField()->text().isEmpty());
        QVERIFY(!tools->busy());
    }

    // A 400 or 422 settles that the connect failed, so the page stops waiting. A 500 leaves the
    // outcome open, so the page must go on showing the connection as in progress.
    void onlyADefiniteFailureEndsAConnect_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("waiting");
        QTest::newRow("400") << 400 << false;
        QTest::newRow("422") << 422 << false;
        QTest::newRow("500") << 500 << true;
    }

    void onlyADefiniteFailureEndsAConnect()
    {
        QFETCH(int, status);
        QFETCH(bool, waiting);
        f.signIn();
        scriptReads();
        f.fake.on("POST", "/api/mt5", ScriptedReply::json(status, R"({"error":"Provider refused."})"));
        auto tools = page(QStringLiteral("/app/automation"));
        // Lets the opening reads finish first. A late GET on the same path would otherwise land
        // after the POST and upset the check on the last request.
        QTRY_VERIFY(tools->statusArmed());
        const Json body = toolsJson(R"({"action":"connect","consent":true,"broker":"Exness","login":"1001",
                                        "server":"Exness-MT5Real","password":"secret"})");
        QVERIFY(!awaitTask(tools->action(QStringLiteral("/api/mt5"), body)));
        QCOMPARE(f.fake.requestsTo("/api/mt5").last().method, QByteArray("POST"));
        QCOMPARE(tools->connecting(), waiting);
        // The snapshot is present in both rows, so a definite refusal does not discard it.
        QVERIFY(tools->connectionSnapshot());
        QCOMPARE(tools->message(), std::optional<QString>(QStringLiteral("Provider refused.")));
    }

    // A second action started while the first is in flight returns nothing and sends nothing. The
    // 200 ms delay holds the first one open long enough for the second call to meet it.
    void oneActionAtATime()
    {
        f.signIn();
        scriptReads();
        ScriptedReply slow = ScriptedReply::json(200, "{}");
        slow.headDelayMs = 200;
        f.fake.on("POST", "/api/accounts", slow);
        auto tools = page(QStringLiteral("/app/accounts"));
        // The page is passed as a parameter, not captured: coroutine parameters are copied into
        // the coroutine's frame, whereas captures live in the temporary lambda, which is gone once
        // this statement ends.
        RunningTask first([](NativeTools* t) -> QCoro::Task<void> {
            co_await t->action(QStringLiteral("/api/accounts"), toolsJson(R"({"action":"request"})"));
        }(tools.get()));
        const std::optional<Json> second =
            awaitTask(tools->action(QStringLiteral("/api/accounts"), toolsJson(R"({"action":"request"})")));
        QVERIFY(!second);
        QVERIFY(first.wait());
        QCOMPARE(f.fake.requestsTo("/api/accounts").size(), 1);
    }

    // Destroying the page during a request must let the waiting coroutine finish without calling
    // the accepted callback.
    void aClosedPageNeverHearsTheReply()
    {
        f.signIn();
        scriptReads();
        ScriptedReply slow = ScriptedReply::json(200, R"({"message":"ok"})");
        slow.headDelayMs = 150;
        f.fake.on("POST", "/api/accounts", slow);
        auto tools = page(QStringLiteral("/app/accounts"));
        // Shared ownership keeps the flag valid for the callback and the test alike, whichever of
        // them ends last.
        auto heard = std::make_shared<bool>(false);
        RunningTask running([](NativeTools* t, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
            // Named before the wait: this compiler destroys a lambda made
            // inside a co_await expression a second time when it resumes.
            NativeTools::Accepted accepted = [flag](Json) -> QCoro::Task<void> {
                *flag = true;
                co_return;
            };
            co_await t->action(
                QStringLiteral("/api/accounts"), toolsJson(R"({"action":"release"})"), std::move(accepted));
        }(tools.get(), heard));
        // The reply is still 150 ms away when the page goes. The wait that follows proves that the
        // suspended action ends and does not hang.
        tools.reset();
        QVERIFY(running.wait());
        QVERIFY(!*heard);
    }

    // In the preview the action is refused on the client with its own message.
    void theSampleWorkspaceSendsNothing()
    {
        f.store->startPreview();
        auto tools = page(QStringLiteral("/app/account"));
        QVERIFY(!awaitTask(tools->action(QStringLiteral("/api/account"), toolsJson(R"({"name":"T"})"), {}, true)));
        QCOMPARE(tools->message(), std::optional<QString>(NativeTools::previewRefusal));
        // Requests of every method count here, so this also shows that opening the page read
        // nothing from the account path.
        QVERIFY(f.fake.requestsTo("/api/account").isEmpty());
        QVERIFY(!tools->statusArmed());
    }

    // An account read that lacks the member record still counts as success, and the store keeps
    // the owner it already had.
    void aMemberReadWithoutTheRecordKeepsTheOwner()
    {
        f.signIn();
        scriptReads(R"({"profile":{"name":"Trader"}})");
        f.fake.on("PATCH", "/api/account", ScriptedReply::json(200, "{}"));
        auto tools = page(QStringLiteral("/app/account"));
        QVERIFY(awaitTask(tools->action(QStringLiteral("/api/account"), toolsJson(R"({"name":"T"})"), {}, true)));
        QCOMPARE(f.store->owner(), testing::StoreFixture::memberId);

        // A reply with the record replaces it.
        f.fake.clearReplies();
        // Clearing drops the earlier replies, so the reads and the PATCH are both scripted again
        // for the second action.
        scriptReads(R"({"member":{"id":"member-1","name":"Renamed","status":"approved"}})");
        f.fake.on("PATCH", "/api/account", ScriptedReply::json(200, "{}"));
        QVERIFY(awaitTask(tools->action(QStringLiteral("/api/account"), toolsJson(R"({"name":"Renamed"})"), {}, true)));
        QCOMPARE(models::textValue(*f.store->member(), "name"), QStringLiteral("Renamed"));
    }

    // With registration on, a 502 leaves it unknown whether the submission arrived. The page says
    // so in its own words instead of showing "Gateway.", and refuses to submit again, which could
    // send a duplicate.
    void registrationLeavesAnOpenSubmissionBlocked()
    {
        f.signIn();
        scriptReads();
        f.fake.on("POST", "/api/account", ScriptedReply::json(502, R"({"error":"Gateway."})"));
        NativeToolsOptions options;
        options.registration = true;
        auto tools = page(QStringLiteral("/app/account"), std::move(options));
        QVERIFY(!awaitTask(tools->action(QStringLiteral("/api/account"), toolsJson(R"({"name":"T"})"))));
        QVERIFY(tools->submissionUnconfirmed());
        QCOMPARE(tools->message(), std::optional<QString>(NativeTools::unconfirmedMessage));
        // Despite its name this counts GETs on the path as well, so the later comparison rules out
        // both a second POST and another read.
        const int posts = f.fake.requestsTo("/api/account").size();
        QVERIFY(!awaitTask(tools->action(QStringLiteral("/api/account"), toolsJson(R"({"name":"T"})"))));
        QCOMPARE(f.fake.requestsTo("/api/account").size(), posts);
    }

    // The refresh is a timer that re-arms after each read, stops while the application is hidden
    // and starts again on return.
    void theStatusRefreshFollowsThePage()
    {
        f.signIn();
        scriptReads();
        auto tools = page(QStringLiteral("/app/automation"));
        QTRY_VERIFY(tools->statusArmed());
        QCOMPARE(tools->statusPeriodMs(), 15'000);
        // Taken once the timer is armed, so the reads made on opening are already in the baseline.
        const int reads = f.fake.requestsTo("/api/mt5").size();
        f.clock->advance(15'000);
        QTRY_COMPARE(f.fake.requestsTo("/api/mt5").size(), reads + 1);
        // The timer has to be armed again before the application is hidden, or the next check
        // would pass without hiding having done anything.
        QTRY_VERIFY(tools->statusArmed());

        // In the background nothing runs; back in front the page reads and re-arms.
        f.lifecycle->setState(platform::AppLifecycle::State::hidden);
        QVERIFY(!tools->statusArmed());
        // Four periods of 15,000 ms pass while hidden, and none of them may cause a read.
        f.clock->advance(60'000);
        QCOMPARE(f.fake.requestsTo("/api/mt5").size(), reads + 1);
        f.lifecycle->setState(platform::AppLifecycle::State::resumed);
        QVERIFY(tools->statusArmed());
        // One extra read comes from the timer tick and one from the return to the front, which
        // does not wait for a full period.
        QTRY_COMPARE(f.fake.requestsTo("/api/mt5").size(), reads + 2);
    }

    // A tick that falls during an action sends no read but must arm the timer again; otherwise one
    // badly timed action would end the refresh for as long as the page stays open.
    void aRefreshSkippedDuringAnActionStillReArms()
    {
        f.signIn();
        scriptReads();
        ScriptedReply slow = ScriptedReply::json(200, "{}");
        slow.headDelayMs = 400;
        f.fake.on("PATCH", "/api/account", slow);
        auto tools = page(QStringLiteral("/app/automation"));
        QTRY_VERIFY(tools->statusArmed());
        const int reads = f.fake.requestsTo("/api/mt5").size();
        RunningTask running([](NativeTools* t) -> QCoro::Task<void> {
            co_await t->action(QStringLiteral("/api/account"), toolsJson(R"({"name":"T"})"), {}, true);
        }(tools.get()));
        // Checked without waiting, since the action has to be under way before the clock is moved.
        QVERIFY(tools->busy());
        f.clock->advance(15'000);
        QVERIFY(tools->statusArmed());
        QCOMPARE(f.fake.requestsTo("/api/mt5").size(), reads);
        QVERIFY(running.wait());
    }

    void theAccountPagePollsFasterWhilePending_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("period");
        QTest::newRow("pending") << "/app/account" << "pending" << 15'000;
        QTest::newRow("approved") << "/app/account" << "approved" << 60'000;
        // A pending member alone does not shorten the period; the account page has to be the one
        // open. The automation page has the 15,000 ms period even with an approved member.
        QTest::newRow("other page") << "/app/accounts" << "pending" << 60'000;
    }

    void theAccountPagePollsFasterWhilePending()
    {
        QFETCH(QString, path);
        QFETCH(QString, status);
        QFETCH(int, period);
        f.signIn();
        scriptReads();
        f.store->setMember(Json{{"id", "member-1"}, {"status", status.toStdString()}});
        auto tools = page(path);
        // Read at once, before the event loop can deliver the scripted account reply. That reply
        // says approved and could replace the pending status set above.
        QCOMPARE(tools->statusPeriodMs(), period);
    }

    // The editor is given only the strategy part of the workspace value, and its result is put
    // back into the whole value before saving.
    void theStrategyEditSavesOnlyTheRules()
    {
        f.signIn();
        scriptReads();
        f.fake.on("GET", "/api/workspace",
                  ScriptedReply::json(200, R"({"value":{"instrument":"EUR_USD","strategy":{"risk":1}},"revision":3})"));
        f.fake.on("PUT", "/api/workspace", ScriptedReply::json(200, R"({"revision":4})"));
        auto seen = std::make_shared<Json>();
        NativeToolsOptions options;
        // Takes the place of the settings dialog and answers with a risk of 2. The body never
        // suspends, so its capture is read while the lambda still exists.
        options.editSettings = [seen](QWidget*, QString title, Json settings) -> QCoro::Task<std::optional<Json>> {
            *seen = Json{{"title", title.toStdString()}, {"settings", settings}};
            co_return toolsJson(R"({"risk":2})");
        };
        auto tools = page(QStringLiteral("/app/strategy"), std::move(options));
        // The edit works on the loaded workspace, so the first read must be in before it starts.
        QTRY_COMPARE(f.fake.requestsTo("/api/workspace").size(), 1);
        QTRY_VERIFY(tools->statusArmed());
        awaitTask(tools->editStrategy());
        QCOMPARE((*seen)["title"], "Strategy settings");
        QCOMPARE((*seen)["settings"], toolsJson(R"({"risk":1})"));
        const auto puts = f.fake.requestsTo("/api/workspace");
        QCOMPARE(puts.last().method, QByteArray("PUT"));
        // The risk goes from 1 to 2 while the instrument, which the editor never saw, is sent back
        // unchanged.
        QCOMPARE(Json::parse(puts.last().body.toStdString())["value"],
                 toolsJson(R"({"instrument":"EUR_USD","strategy":{"risk":2}})"));
        QCOMPARE(tools->message(), std::optional<QString>(NativeTools::strategySaved));

        f.fake.clearReplies();
        scriptReads();
        // The second save fails with a 503. The exact wording is left open: there must be a
        // message, and it must be neither empty nor the saved one.
        f.fake.on("PUT", "/api/workspace", ScriptedReply::json(503, R"({"error":"Service down."})"));
        awaitTask(tools->editStrategy());
        QVERIFY(tools->message());
        QVERIFY(*tools->message() != NativeTools::strategySaved);
        QVERIFY(!tools->message()->isEmpty());
    }
};

} // namespace

VELK_TEST_MAIN(TestNativeToolsPage)

#include "test_native_tools_page.moc"
