/*
 * Puts a power pill on a navigator page and checks its label, its polling and its pause request
 * against a fake control service. `service->tessary` is what a read answers and `tessaryPosts`
 * queues the replies to posts, so a test fills them before open() or before the click that needs
 * them. read() waits for the pill to take in an answer, and advancing the fake clock fires the
 * next poll. A pause sent at one revision is awaited at the next, until a fresh report confirms it
 * or a refusal ends it.
 */
#include "tests/support/bot_control_service.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/bots/tessary/tessary_power_pill.h"

#include "workspace/core/models/models.h"
#include "workspace/ui/bots/suite/bot_power_switch.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/shell/original_flow_actions.h"
#include "workspace/ui/view/navigator.h"

#include <QtTest>

#include <memory>

using namespace velk;
using testing::BotControlService;

namespace {

QStringList tessaryPillList(std::initializer_list<const char*> texts)
{
    QStringList out;
    for (const char* text : texts)
        out << QString::fromUtf8(text);
    return out;
}

Json tessaryPillJson(const char* text)
{
    return models::decodeJson(QByteArray(text));
}

// Tessary on at `revision`, entries running.
Json tessaryPillOn(qint64 revision)
{
    Json payload = tessaryPillJson(R"({"login":"5012345","server":"Velk-Live","enabled":true,"pending":false,
        "configuration":{"risk":1},"strategy":{"name":"London breakout"}})");
    payload["revision"] = revision;
    return payload;
}

// The paused state the service reports once MT5 confirmed the pause.
Json tessaryPillPaused(qint64 revision, qint64 lastSeen)
{
    // Top-level `enabled` and the nested status agree at the same revision, which leaves
    // `lastSeen` as the one value that separates a stale report from a confirming one.
    Json payload = tessaryPillOn(revision);
    payload["enabled"] = false;
    payload["status"] = {{"revision", revision}, {"entriesEnabled", false}};
    payload["lastSeen"] = lastSeen;
    return payload;
}

// The pointer is a parameter because a coroutine copies its parameters into its own frame, whereas
// a coroutine lambda's captures live in the lambda object and can be gone when it runs.
QCoro::Task<void> tessaryPillReview(std::shared_ptr<int> reviews)
{
    ++*reviews;
    co_return;
}

} // namespace

class TestTessaryPowerPill : public QObject {
    Q_OBJECT

    testing::StoreFixture f;
    std::unique_ptr<BotControlService> service;
    std::unique_ptr<ui::Navigator> navigator;
    QWidget* page = nullptr;
    // A child of `page`, which destroys it; cleanup() therefore clears this pointer and never
    // deletes it.
    ui::TessaryPowerPill* pill = nullptr;
    int opened = 0;

    // A pill on the current route of a navigator, as in a page header.
    void open(bool displayed = true)
    {
        navigator = std::make_unique<ui::Navigator>();
        navigator->resize(600, 300);
        page = new QWidget;
        navigator->setHome(page);
        pill = new ui::TessaryPowerPill(*f.store, displayed, [this] { ++opened; }, {}, page);
        navigator->show();
    }

    bool read(int count)
    {
        // `count` is the total since init() made the service, not the number of new reads. The
        // service can count a request before the pill has handled the answer, so the wait also
        // needs loading() to be false.
        return QTest::qWaitFor([&] { return service->reads("/api/tessary") >= count && !pill->loading(); });
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    void init()
    {
        f.reset();
        f.signIn(QStringLiteral("acc-1"));
        service = std::make_unique<BotControlService>(f.fake);
        service->install();
        opened = 0;
    }

    void cleanup()
    {
        pill = nullptr;
        navigator.reset();
    }

    void labels_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("displayed");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("pressable");
        QTest::newRow("before the first read") << QByteArray("{}") << true << "Set up"
                                               << "Save a paused Tessary For Life setup for this account" << true;
        // Pending by itself does not block the button. With entries off the pill shows Confirming
        // and cannot be pressed; with entries on, as in the next row, it still offers Stop.
        QTest::newRow("pending, off") << QByteArray(R"({"pending":true,"enabled":false})") << true << "Confirming"
                                      << "Waiting for this account’s Bot confirmation" << false;
        QTest::newRow("pending, on") << QByteArray(R"({"pending":true,"enabled":true})") << true << "Stop"
                                     << "Pause new strategy entries" << true;
        // Review needs the configuration together with `ready` and `releaseApproved`. The next row
        // has the configuration alone and falls back to Set up, with a different caption than for
        // an empty payload.
        QTest::newRow("reviewable")
            << QByteArray(R"({"configuration":{"a":1},"ready":true,"releaseApproved":true})") << true << "Review"
            << "Review Tessary For Life before starting" << true;
        QTest::newRow("configured") << QByteArray(R"({"configuration":{"a":1}})") << true << "Set up"
                                    << "Open Tessary For Life account setup and connection checks" << true;
        QTest::newRow("not displayed") << QByteArray("{}") << false << "Select Bot"
                                       << "Open the displayed Bot to confirm its selection" << true;
    }

    void labels()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, displayed);
        QFETCH(QString, label);
        QFETCH(QString, caption);
        QFETCH(bool, pressable);
        service->tessary = models::decodeJson(payload);
        service->tessary["login"] = "5012345";
        service->tessary["server"] = "Velk-Live";
        open(displayed);
        // Before an answer the pill knows no payload, so just the rows with an empty one can
        // expect their final label this early. The same label must still stand after the read.
        if (payload == "{}") {
            // Shown before the first read answered.
            QCOMPARE(pill->powerSwitch()->label(), label);
            QCOMPARE(pill->powerSwitch()->caption(), caption);
        }
        QVERIFY(read(1));
        QCOMPARE(pill->powerSwitch()->label(), label);
        QCOMPARE(pill->powerSwitch()->caption(), caption);
        QCOMPARE(pill->powerSwitch()->hasAction(), pressable);
    }

    void aPauseIsAwaitedUntilTheServiceConfirmsIt()
    {
        service->tessary = tessaryPillOn(4);
        open();
        QVERIFY(read(1));
        QCOMPARE(pill->powerSwitch()->label(), QStringLiteral("Stop"));
        // value_or(0) turns a missing timer into a failed comparison instead of an access to an
        // empty optional. Thirty seconds is the idle interval.
        QCOMPARE(pill->scheduledDelay().value_or(0), qint64(30'000));
        // The service takes the pause but MT5 has not confirmed it yet.
        Json sent = tessaryPillOn(5);
        sent["pending"] = true;
        service->tessaryPosts << BotControlService::jsonReply(sent);
        pill->powerSwitch()->click();
        // busy() is also false before the click has led to a request, so the wait needs a recorded
        // body as well.
        QTRY_VERIFY(!pill->busy() && !service->bodies("/api/tessary").isEmpty());
        const Json body = service->bodies("/api/tessary").first();
        QCOMPARE(BotControlService::keys(body), tessaryPillList({"action", "login", "server", "revision"}));
        QCOMPARE(body["revision"], Json(4));
        // The request named revision 4, so the pause is awaited at 4 + 1 = 5, and polling speeds
        // up from 30 seconds to one.
        QCOMPARE(pill->awaitedPause().value_or(0), qint64(5));
        QCOMPARE(pill->powerSwitch()->label(), QStringLiteral("Confirming"));
        QVERIFY(!pill->powerSwitch()->hasAction());
        QCOMPARE(pill->scheduledDelay().value_or(0), qint64(1000));

        // Paused at revision 5 but reported long ago: still awaited.
        service->tessary = tessaryPillPaused(5, f.clock->nowMillis() - 60'000);
        // The report has the right revision and entries off, but was last seen 60 seconds before
        // this step, so this poll must not end the wait.
        f.clock->advance(1000);
        QVERIFY(read(2));
        QCOMPARE(pill->powerSwitch()->label(), QStringLiteral("Confirming"));
        // A fresh report at revision 5 confirms it.
        service->tessary = tessaryPillPaused(5, f.clock->nowMillis() + 1000);
        // The report was stamped one second ahead. After this step its `lastSeen` equals the
        // clock, so its age is zero when it is read.
        f.clock->advance(1000);
        QVERIFY(read(3));
        QVERIFY(!pill->awaitedPause());
        QVERIFY(pill->powerSwitch()->label() != QStringLiteral("Confirming"));
        const Json stored = *f.store->resource(QStringLiteral("tessary:acc-1"))->data;
        QCOMPARE(stored["revision"], Json(5));
    }

    void aRefusedPauseEndsTheWait()
    {
        service->tessary = tessaryPillOn(4);
        service->tessaryPosts << BotControlService::jsonReply(tessaryPillJson(R"({"error":"Not allowed."})"), 403);
        open();
        QVERIFY(read(1));
        pill->powerSwitch()->click();
        QTRY_VERIFY(!pill->busy() && !service->bodies("/api/tessary").isEmpty());
        // A 403 is a definite answer that the pause was not taken, so nothing is left to wait for
        // and the idle interval returns.
        QVERIFY(!pill->awaitedPause());
        QVERIFY(ui::VelkSnackBar::showing(page));
        QVERIFY(ui::VelkSnackBar::showing(page)->text().startsWith(
            QStringLiteral("Pause is not confirmed. Refresh status; no automatic retry was sent. ")));
        QCOMPARE(pill->scheduledDelay().value_or(0), qint64(30'000));
    }

    void aPauseReplyForAnotherTerminalIsNotTaken()
    {
        service->tessary = tessaryPillOn(4);
        Json other = tessaryPillOn(5);
        other["login"] = "5099999";
        service->tessaryPosts << BotControlService::jsonReply(other);
        open();
        QVERIFY(read(1));
        pill->powerSwitch()->click();
        QTRY_VERIFY(!pill->busy() && !service->bodies("/api/tessary").isEmpty());
        // Just the login of the reply differs. The reply is discarded as a whole, and the pill
        // keeps the payload of its own terminal.
        QCOMPARE(pill->payload()["login"], Json("5012345"));
        QVERIFY(ui::VelkSnackBar::showing(page)->text().endsWith(
            QStringLiteral("The Pause result could not be confirmed. Refresh status.")));
        // The outcome is unknown: the pause stays awaited.
        QCOMPARE(pill->awaitedPause().value_or(0), qint64(5));
    }

    void inTheAccountAppThePillOpensTheHostReview()
    {
        service->tessary = tessaryPillJson(R"({"login":"5012345","server":"Velk-Live","enabled":false})");
        auto reviews = std::make_shared<int>(0);
        navigator = std::make_unique<ui::Navigator>();
        // The navigator owns the object through its parent pointer. With this hook in place a
        // press on the pill runs the host's review.
        new ui::OriginalFlowActions(navigator.get(), {.reviewTessaryStart = [reviews] {
                                                          return tessaryPillReview(reviews);
                                                      }});
        page = new QWidget;
        navigator->setHome(page);
        pill = new ui::TessaryPowerPill(*f.store, true, {}, {}, page);
        navigator->show();
        QVERIFY(read(1));
        // The first read has been answered, so after clearing, the count covers just what the
        // click causes: no request at all.
        f.fake.clearRequests();
        pill->powerSwitch()->click();
        QTRY_COMPARE(*reviews, 1);
        QCOMPARE(f.fake.requestCount(), 0);
    }

    void readsOnlyOnTheCurrentRoute()
    {
        service->tessary = tessaryPillOn(4);
        open();
        QVERIFY(read(1));
        navigator->push([](QWidget* parent) { return new QWidget(parent); });
        navigator->finishTransitions();
        f.clock->advance(30'000);
        // Gives a wrongly sent read real time to arrive; without this pause the unchanged count
        // would prove nothing.
        QTest::qWait(50);
        QCOMPARE(service->reads("/api/tessary"), 1);
        // A skipped tick arms the timer again, so polling goes on after the route is uncovered
        // without a restart.
        QCOMPARE(pill->scheduledDelay().value_or(0), qint64(30'000));
        navigator->pop();
        navigator->finishTransitions();
        f.clock->advance(30'000);
        QVERIFY(read(2));
    }
};

VELK_TEST_MAIN(TestTessaryPowerPill)
#include "test_tessary_power_pill.moc"
