// The planner's state over the real client and the loopback service: what
// each edit does to the draft and the flags, the bodies it sends and how the
// replies are applied.

#include "tests/support/test_main.h"
#include "tests/workspace/ui/scale_up_page/scale_up_fixture.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/scale_up_page/scale_up_state.h"

#include <memory>

using namespace velk;
using namespace velk::testing;
using velk::ui::scale_up::ScaleUpAction;
using velk::ui::scale_up::ScaleUpPageState;

// Each test function gets its own page state from loaded() and scripts the POST replies it needs
// on the shared fixture. It then checks three things against each other: the draft, the flags
// (busy, dirty, stale, error, notice) and the bodies the fake service recorded. Dirty means the
// draft differs from what was saved; stale means the projection no longer matches the draft's
// numbers.
class TestScaleUpState : public QObject {
    Q_OBJECT

    StoreFixture f;

    // Scripts the GET before the state exists and waits for the load to end, so a test starts with
    // a draft and with nothing in flight. Plan and projection are passed separately: a test that
    // changes the plan has to pass a projection built from that same plan, or the two disagree
    // from the start.
    std::unique_ptr<ScaleUpPageState> loaded(const Json& plan = scaleUpPlan(), const Json& projection = scaleUpProjection())
    {
        f.fake.on("GET", "/api/scale-up", scaleUpReply(plan, projection));
        auto state = std::make_unique<ScaleUpPageState>(f.store->api());
        awaitTask(state->request(ScaleUpAction::load));
        // Forgets the load's own request, so whatever is recorded from here on was sent by the
        // test.
        f.fake.clearRequests();
        return state;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    // Qt Test runs this before each test function and again before each data row, so scripted
    // replies and the signed-in session do not leak from one case into the next.
    void init()
    {
        f.reset();
        f.signIn();
    }

    void loadTakesPlanProjectionAndRevision()
    {
        auto state = loaded();
        QVERIFY(state->draft());
        // The draft is kept as JSON, so a member like this one survives the load and can go back
        // with the next save.
        QCOMPARE(models::textValue(*state->draft(), "extra"), QStringLiteral("kept"));
        QCOMPARE(state->revision(), qint64(3));
        // The first load counts as generation 1; replacing or reshaping the plan raises it, as the
        // removal test shows.
        QCOMPARE(state->planGeneration(), 1);
        QVERIFY(!state->busy() && !state->dirty() && !state->stale() && !state->error());
    }

    // The stored column is compared as encoded JSON text, which tells null from 0 and 1000 from
    // 1000.0. Text that gives no number becomes null and does not keep the old value. "inf" is a
    // row of its own because number parsers commonly accept it, while JSON has no way to write
    // infinity.
    void decimalFieldStoresFiniteDecimalOrNull_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("integral") << "1000" << QByteArray("1000");
        QTest::newRow("fraction") << "12.5" << QByteArray("12.5");
        QTest::newRow("negative passes as typed") << "-3" << QByteArray("-3");
        QTest::newRow("letters") << "abc" << QByteArray("null");
        QTest::newRow("emptied") << "" << QByteArray("null");
        QTest::newRow("not finite") << "inf" << QByteArray("null");
    }
    void decimalFieldStoresFiniteDecimalOrNull()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, stored);
        auto state = loaded();
        state->editDecimal(Json::json_pointer("/phases/0/openingBalance"), text);
        QCOMPARE(models::encodeJson((*state->draft())["phases"][0]["openingBalance"]), stored);
        QVERIFY(state->dirty());
        QVERIFY(state->stale());
        // Typing only marks the projection stale; nothing goes out until an action is requested.
        QVERIFY(scaleUpPosts(f.fake).isEmpty());
    }

    // Neither field enters the calculation, so the draft turns dirty while the projection stays
    // current. Both are cut on the way in: the symbol is uppercased and kept to 24 characters,
    // which ends the sample at "LONG-N", and a note of 300 characters is kept to 240.
    void symbolAndNoteLeaveProjectionCurrent()
    {
        auto state = loaded();
        state->editSymbol(QStringLiteral("eurusd-and-a-very-long-name-indeed"));
        QCOMPARE(models::textValue(*state->draft(), "symbol"), QStringLiteral("EURUSD-AND-A-VERY-LONG-N"));
        state->editNote(0, 1, QString(300, QLatin1Char('n')));
        QCOMPARE(models::textValue((*state->draft())["phases"][0]["trades"][1], "note").size(), 240);
        QVERIFY(state->dirty());
        QVERIFY(!state->stale());
    }

    void bodiesOfEachAction()
    {
        auto state = loaded();
        // The reply carries revision 4 while the loaded plan is at 3, which lets the checks below
        // tell which actions take the revision over.
        f.fake.on("POST", "/api/scale-up", scaleUpReply(scaleUpPlan(), scaleUpProjection(), 4));
        state->editSymbol(QStringLiteral("gbpusd"));
        awaitTask(state->request(ScaleUpAction::preview));
        awaitTask(state->request(ScaleUpAction::save));
        awaitTask(state->request(ScaleUpAction::resetPreview));
        const QList<Json> posts = scaleUpPosts(f.fake);
        QCOMPARE(posts.size(), 3);
        // The expected body is rebuilt around the plan that was actually sent, so this proves that
        // a preview has no members besides action and plan, and in particular no revision.
        QCOMPARE(models::encodeJson(posts[0]), models::encodeJson(Json{{"action", "preview"}, {"plan", posts[0]["plan"]}}));
        QCOMPARE(models::textValue(posts[0]["plan"], "symbol"), QStringLiteral("GBPUSD"));
        QCOMPARE(posts[1]["action"], Json("save"));
        // Still 3, although the preview's reply before it already said 4: a preview does not move
        // the revision the draft is based on. Only the save's reply does, which is why the state
        // ends at 4.
        QCOMPARE(posts[1]["revision"], Json(3));
        QVERIFY(posts[1]["plan"].is_object());
        // Action, plan and revision, and nothing else.
        QCOMPARE(posts[1].size(), std::size_t(3));
        QCOMPARE(models::encodeJson(posts[2]), QByteArray(R"({"action":"reset-preview"})"));
        // The fresh draft is not saved yet.
        QVERIFY(state->dirty());
        // The save just before had left its notice; the reset has to take it away, since the draft
        // now on screen is not the saved one.
        QVERIFY(!state->notice());
        QCOMPARE(state->revision(), qint64(4));
    }

    void saveSetsNoticeAndClearsDirty()
    {
        auto state = loaded();
        f.fake.on("POST", "/api/scale-up", scaleUpReply(scaleUpPlan(), scaleUpProjection(), 9));
        // A decimal edit sets both dirty and stale, so the checks after the save show that it
        // clears the two of them together.
        state->editDecimal(Json::json_pointer("/pipValue"), QStringLiteral("11"));
        awaitTask(state->request(ScaleUpAction::save));
        QCOMPARE(state->notice().value_or(QString()), QStringLiteral("Plan saved."));
        QCOMPARE(state->revision(), qint64(9));
        QVERIFY(!state->dirty() && !state->stale());
        // The next edit withdraws the notice, because "Plan saved." no longer describes the draft.
        state->editSymbol(QStringLiteral("x"));
        QVERIFY(!state->notice());
    }

    void replyWithoutNumericRevisionFails_data()
    {
        QTest::addColumn<std::optional<Json>>("revision");
        QTest::newRow("absent") << std::optional<Json>();
        // A number written as a string is refused like a missing one; it is not converted.
        QTest::newRow("text") << std::optional<Json>(Json("5"));
    }
    void replyWithoutNumericRevisionFails()
    {
        QFETCH(std::optional<Json>, revision);
        auto state = loaded();
        // The reply differs from the state in two places: its projection is empty and its plan
        // still has the old symbol. If any part of it were applied before the revision is checked,
        // the projection or symbol checks below would fail.
        f.fake.on("POST", "/api/scale-up", scaleUpReply(scaleUpPlan(), Json::object(), revision));
        state->editSymbol(QStringLiteral("gbpusd"));
        awaitTask(state->request(ScaleUpAction::save));
        QCOMPARE(state->error().value_or(QString()), QStringLiteral("Velk could not load this view. Please try again."));
        QCOMPARE(state->revision(), qint64(3));
        QVERIFY(state->dirty());
        QVERIFY(models::field(state->projection(), "phases").is_array());
        QCOMPARE(models::textValue(*state->draft(), "symbol"), QStringLiteral("GBPUSD"));
    }

    void refusedPreviewKeepsDraftAndShowsSentence()
    {
        auto state = loaded();
        f.fake.on("POST", "/api/scale-up",
                  ScriptedReply::json(422, R"({"error":"Opening balance must be positive."})"));
        // The edit itself accepts a negative number; it is the service that refuses it.
        state->editDecimal(Json::json_pointer("/phases/0/openingBalance"), QStringLiteral("-5"));
        awaitTask(state->request(ScaleUpAction::preview));
        QVERIFY(state->error());
        QVERIFY(!state->error()->isEmpty());
        // Stale stays set because no new projection arrived, and busy has to drop even on a
        // refusal, or later requests would be ignored.
        QVERIFY(state->stale() && state->dirty() && !state->busy());
        QCOMPARE((*state->draft())["phases"][0]["openingBalance"], Json(-5));
    }

    void outcomeSendsPreviewOnlyWhenItChanges()
    {
        auto state = loaded();
        f.fake.on("POST", "/api/scale-up", scaleUpReply(scaleUpPlan(), scaleUpProjection()));
        // The trade already has this outcome, so the call must neither touch the draft nor start a
        // request.
        state->chooseOutcome(0, 0, QStringLiteral("win"));
        QVERIFY(!state->busy() && !state->dirty());
        state->chooseOutcome(0, 0, QStringLiteral("loss"));
        // Checked before the event loop runs again: choosing an outcome starts the preview within
        // the call itself.
        QVERIFY(state->busy());
        QTRY_VERIFY(!state->busy());
        const QList<Json> posts = scaleUpPosts(f.fake);
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0]["action"], Json("preview"));
        QCOMPARE(posts[0]["plan"]["phases"][0]["trades"][0]["outcome"], Json("loss"));
        QVERIFY(!posts[0].contains("revision"));
    }

    void addingCopiesLastStopOrNone()
    {
        Json plan = scaleUpPlan();
        // An empty phase has no last trade to copy a stop from, which gives the null expected in
        // the second body. The projection is built from the same changed plan so that the two
        // agree.
        plan["phases"][1]["trades"] = Json::array();
        auto state = loaded(plan, scaleUpProjection(plan));
        f.fake.on("POST", "/api/scale-up", ScriptedReply::json(200, R"({"projection":{}})"));
        state->addPendingTrade(0);
        // The second add has to wait, because a request made while another is running is dropped.
        QTRY_VERIFY(!state->busy());
        // This preview is still sent although the first reply has left the projection empty.
        state->addPendingTrade(1);
        QTRY_VERIFY(!state->busy());
        const QList<Json> posts = scaleUpPosts(f.fake);
        QCOMPARE(posts.size(), 2);
        QCOMPARE(models::encodeJson(posts[0]["plan"]["phases"][0]["trades"].back()),
                 QByteArray(R"({"stopPips":26,"outcome":"pending","note":""})"));
        QCOMPARE(models::encodeJson(posts[1]["plan"]["phases"][1]["trades"].back()),
                 QByteArray(R"({"stopPips":null,"outcome":"pending","note":""})"));
        // A reply without a plan keeps the draft; a projection that is not
        // an object reads as empty.
        QCOMPARE((*state->draft())["phases"][0]["trades"].size(), std::size_t(8));
        QVERIFY(state->projection().empty());
    }

    // The plan's first phase has seven trades, indices 0 to 6. While the phase can grow, removal
    // is offered for 5 and 6 but not for 4. Once one of them is gone, six trades remain and index
    // 5, now the last, is no longer offered.
    void removalOfferedByPendingCountAndGrowth()
    {
        auto state = loaded();
        QVERIFY(!state->offersRemoval(0, 4));
        QVERIFY(state->offersRemoval(0, 5));
        QVERIFY(state->offersRemoval(0, 6));
        f.fake.on("POST", "/api/scale-up", ScriptedReply::json(200, R"({"projection":{}})"));
        const int generation = state->planGeneration();
        Json after = scaleUpPlan();
        after["phases"][0]["trades"].erase(5);
        f.fake.clearReplies();
        // The reply has a projection but no plan, so the six trades counted below come from the
        // removal in the draft itself and not from the service.
        f.fake.on("POST", "/api/scale-up", ScriptedReply::json(200, models::encodeJson(Json{{"projection", scaleUpProjection(after)}})));
        state->removeTrade(0, 5);
        // The generation moves at once, before the reply, so anything keyed to trade positions
        // knows that they have shifted.
        QVERIFY(state->planGeneration() > generation);
        QTRY_VERIFY(!state->busy());
        QCOMPARE((*state->draft())["phases"][0]["trades"].size(), std::size_t(6));
        QVERIFY(!state->offersRemoval(0, 5));
        // A phase that cannot grow lets its last pending trade go.
        Json projection = scaleUpProjection();
        projection["phases"][0]["canAddTrade"] = false;
        auto full = loaded(scaleUpPlan(), projection);
        QVERIFY(full->offersRemoval(0, 6));
        // A decimal edit makes the projection stale, and a stale projection's word that the phase
        // is full no longer counts: the removal offered a moment ago goes away.
        full->editDecimal(Json::json_pointer("/lotStep"), QStringLiteral("0.1"));
        QVERIFY(!full->offersRemoval(0, 6));
        QVERIFY(!full->canAdd(0));
    }

    void requestsWhileBusyAreDropped()
    {
        auto state = loaded();
        ScriptedReply slow = scaleUpReply(scaleUpPlan(), scaleUpProjection());
        // The delay keeps the first preview in flight while the second one is started.
        slow.headDelayMs = 200;
        f.fake.on("POST", "/api/scale-up", slow);
        RunningTask first(state->request(ScaleUpAction::preview));
        RunningTask second(state->request(ScaleUpAction::preview));
        // The second task is finished as soon as it is created; it is not queued behind the first,
        // so only one POST is recorded.
        QVERIFY(second.done());
        QVERIFY(first.wait());
        QCOMPARE(scaleUpPosts(f.fake).size(), 1);
    }

    void replyAfterCloseChangesNothing()
    {
        auto state = loaded();
        ScriptedReply slow = scaleUpReply(scaleUpPlan(), scaleUpProjection());
        slow.headDelayMs = 100;
        f.fake.on("POST", "/api/scale-up", slow);
        RunningTask running(state->request(ScaleUpAction::save));
        // Destroys the state while its save is still waiting for the reply. The task is held by
        // the test and outlives it, so when it resumes it must not touch the state's members.
        state.reset();
        QVERIFY(running.wait());
        // Being closed is an ordinary end for the task, not an error.
        QVERIFY(!running.failure());
    }
};

VELK_TEST_MAIN(TestScaleUpState)
#include "test_scale_up_state.moc"
