/*
 * Runs the connection timing panel against a fake trading service and checks what it shows after
 * good, foreign, unmarked, failed and late replies. A test scripts the next reply with answer or
 * probeReply, starts panel.check(), and then reads the panel's labels, result and error. Where
 * something must happen while a probe is under way, the reply is delayed and the task's end is
 * captured instead of awaited. The fixture is started once and reset before each test.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "tests/support/trading_fixture.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/execution_timing/execution_timing.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using velk::Json;
using velk::testing::ScriptedReply;
using velk::testing::TradingFixture;
using velk::ui::ExecutionTimingPanel;

// The timing probe against the fake service: GET /api/trading in mode
// "timing" answers whatever the test put in `probeReply`.
class TestExecutionTiming : public QObject {
    Q_OBJECT

    TradingFixture t;
    // The reset before each test does not touch this, so a test has to script its reply before the
    // first check.
    ScriptedReply probeReply = ScriptedReply::json(200, "{}");

    // The defaults match the account the panels are opened for, so a plain probe() is accepted.
    // readOnly is a Json so that a test can send the wrong type, or pass null to leave the key out
    // altogether.
    static Json probe(const char* login = "5001", const char* server = "Demo-MT5", Json readOnly = true)
    {
        Json reply{{"probe", {{"login", login}, {"server", server}, {"nativeRoundTripMs", 42}}},
                   {"_timing",
                    {{"stages", Json::array({Json{{"name", "gateway"}, {"ms", 3}}, Json{{"name", "engine"}, {"ms", 30}},
                                             Json{{"name", "native"}, {"ms", 38.5}}})}}}};
        if (!readOnly.is_null()) {
            reply["probe"]["readOnly"] = readOnly;
        }
        return reply;
    }
    // Replaces the whole reply, so a delay or error status from an earlier step does not carry
    // over.
    void answer(const Json& reply, int delayMs = 0)
    {
        probeReply = ScriptedReply::json(200, velk::models::encodeJson(reply));
        // Holds the reply back, which leaves the test time to act while the check is still
        // waiting.
        probeReply.headDelayMs = delayMs;
    }
    // Counts by mode, so other requests to the same path do not disturb the number.
    int probes() const
    {
        int count = 0;
        for (const auto& request : t.f.fake.requestsTo("/api/trading")) {
            count += request.queryValue(QStringLiteral("mode")) == QLatin1String("timing");
        }
        return count;
    }
    // Several labels may share one object name, as the stage lines do. They come back in child
    // order, so comparing the list also checks the order on screen.
    static QStringList lines(const ExecutionTimingPanel& panel, const QString& key)
    {
        QStringList found;
        for (QLabel* label : panel.findChildren<QLabel*>(key)) {
            found.append(label->text());
        }
        return found;
    }
    static QPushButton* button(const ExecutionTimingPanel& panel)
    {
        return panel.findChild<QPushButton*>(QStringLiteral("execution-timing-check"));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(t.start()); }
    void init()
    {
        t.reset();
        // The handler reads probeReply when a request arrives, so a reply scripted later in the
        // test still takes effect. Requests other than the timing probe are not answered here.
        t.f.fake.onRequest([this](const velk::testing::RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.path == QLatin1String("/api/trading")
                && request.queryValue(QStringLiteral("mode")) == QLatin1String("timing")) {
                return probeReply;
            }
            return std::nullopt;
        });
    }

    void showsEachStageAndKeepsItOnAFailure()
    {
        ExecutionTimingPanel panel(t.api(), QStringLiteral("5001"), QStringLiteral("Demo-MT5"));
        panel.resize(600, 500);
        panel.show();
        QVERIFY(!panel.tile()->isExpanded());
        QCOMPARE(button(panel)->text(), QStringLiteral("Check connection timing"));

        answer(probe());
        velk::testing::awaitTask(panel.check());
        const auto request = t.f.fake.requestsTo("/api/trading").last();
        // The mode is the sole query item: the request does not name the account, so the panel has
        // to compare the login and server in the reply.
        QCOMPARE(request.query.queryItems().size(), 1);
        QCOMPARE(request.queryValue(QStringLiteral("mode")), QStringLiteral("timing"));
        const QStringList client = lines(panel, QStringLiteral("execution-timing-client"));
        QCOMPARE(client.size(), 1);
        // The client time is really measured and differs from run to run, so the pattern fixes the
        // wording and accepts any whole number.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+ ms · this device → native connector → this device$"))
                    .match(client.first())
                    .hasMatch());
        QCOMPARE(lines(panel, QStringLiteral("execution-timing-native")),
                 QStringList{QStringLiteral("Native round trip 42 ms")});
        // Listed as given, never added up.
        QCOMPARE(lines(panel, QStringLiteral("execution-timing-stage")),
                 (QStringList{QStringLiteral("gateway: 3 ms"), QStringLiteral("engine: 30 ms"),
                              QStringLiteral("native: 38.5 ms")}));
        // 3 + 30 + 38.5 = 71.5, the total that must not turn up in any label of the panel.
        for (QLabel* label : panel.findChildren<QLabel*>()) {
            QVERIFY2(!label->text().contains(QStringLiteral("71.5")), qPrintable(label->text()));
        }
        // The scripted reply has no clientMs; the panel adds its own measurement to the result.
        QVERIFY(panel.result().contains("clientMs"));

        // Another server's reply is refused; the earlier result stays.
        answer(probe("5001", "Other-MT5"));
        velk::testing::awaitTask(panel.check());
        QCOMPARE(panel.error(), QStringLiteral("Account changed. Reopen connection timing."));
        QCOMPARE(lines(panel, QStringLiteral("execution-timing-error")),
                 QStringList{QStringLiteral("Account changed. Reopen connection timing.")});
        // The 42 ms comes from the first probe, so the refusal added an error without clearing the
        // figures.
        QCOMPARE(lines(panel, QStringLiteral("execution-timing-native")),
                 QStringList{QStringLiteral("Native round trip 42 ms")});

        // A reply not marked read-only is refused too, even for this account.
        answer(probe("5001", "Demo-MT5", Json()));
        velk::testing::awaitTask(panel.check());
        QCOMPARE(panel.error(), QStringLiteral("Account changed. Reopen connection timing."));
        // This is the string "true", not the boolean, and the panel must not accept it as a mark.
        answer(probe("5001", "Demo-MT5", "true"));
        velk::testing::awaitTask(panel.check());
        QCOMPARE(panel.error(), QStringLiteral("Account changed. Reopen connection timing."));

        // A request failure shows its own sentence; the next good probe clears it.
        probeReply = ScriptedReply::json(503, R"({"message":"down"})");
        velk::testing::awaitTask(panel.check());
        QVERIFY(!panel.error().isEmpty());
        // Keeps a failed request apart from an account mismatch, which would wrongly tell the
        // member to reopen the panel.
        QVERIFY(panel.error() != QStringLiteral("Account changed. Reopen connection timing."));
        t.api().forgetTradingRefusal();
        Json bare = probe();
        // A reply without stage timings is still valid. The stages from the first probe must go,
        // and a single note stands in their place.
        bare.erase("_timing");
        answer(bare);
        velk::testing::awaitTask(panel.check());
        QVERIFY(panel.error().isEmpty());
        QVERIFY(lines(panel, QStringLiteral("execution-timing-stage")).isEmpty());
        QCOMPARE(lines(panel, QStringLiteral("execution-timing-note")).size(), 1);
    }

    void aProbeOutlivingItsAccountShowsNothing()
    {
        ExecutionTimingPanel panel(t.api(), QStringLiteral("5001"), QStringLiteral("Demo-MT5"));
        // 300 ms keeps the first probe open through the button checks, the second press and the
        // change of account.
        answer(probe(), 300);
        auto outcome = std::make_shared<velk::testing::detail::TaskOutcome<void>>();
        // Starts the check without waiting for it. The panel must already report checking when the
        // call returns, before the event loop has run.
        velk::testing::detail::capture(panel.check(), outcome);
        QVERIFY(panel.checking());
        QCOMPARE(button(panel)->text(), QStringLiteral("Checking connection…"));
        QVERIFY(!button(panel)->isEnabled());
        // A second press while one runs sends nothing.
        velk::testing::awaitTask(panel.check());
        QTRY_COMPARE(probes(), 1);

        // The reply on its way still matches the panel's login and server, so comparing those
        // would let it through. The panel also has to notice that the selected account has
        // changed, and then drop the reply with neither a result nor an error.
        t.f.store->setAccount(QStringLiteral("acc-2"));
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 10'000);
        QVERIFY(!panel.checking());
        QVERIFY(panel.result().empty());
        QVERIFY(panel.error().isEmpty());
        QCOMPARE(probes(), 1);
    }

    void aPanelGoneBeforeTheReplyIsLeftAlone()
    {
        auto panel = std::make_unique<ExecutionTimingPanel>(t.api(), QStringLiteral("5001"), QStringLiteral("Demo-MT5"));
        answer(probe(), 200);
        auto outcome = std::make_shared<velk::testing::detail::TaskOutcome<void>>();
        velk::testing::detail::capture(panel->check(), outcome);
        // Destroys the panel while its check is waiting for the reply. The task must still run to
        // its end without an exception and without touching the panel; the outcome is shared, so
        // it can be written after the panel has gone.
        panel.reset();
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 10'000);
        QVERIFY(!outcome->failure);
        // The key joins login and server, so the same login on two servers gives two different
        // keys.
        QCOMPARE(velk::ui::executionTimingKey(QStringLiteral("5001"), QStringLiteral("Demo-MT5")),
                 QStringLiteral("5001|Demo-MT5"));
    }
};

VELK_TEST_MAIN(TestExecutionTiming)
#include "test_execution_timing.moc"
