/*
 * Drives the position confirmation panel against a scripted trading fixture and checks what it
 * shows, what it posts and what it reports through its hooks. A test queues broker replies, builds
 * a draft with confirmDraft() and passes it to open(), which wires the hooks to recording members;
 * it then works the panel's child widgets by object name. Waits inside the panel's follow of an
 * order run on the fixture's manual clock, so a test has to advance that clock itself, while
 * settle() waits in real time for the panel to stop being busy. The recordings are cleared before
 * each test, and the panel is deleted before its host.
 */
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "tests/support/trading_fixture.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/chart_position_confirm/chart_position_confirm.h"
#include "workspace/ui/theme/theme.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QtTest>

#include <memory>

using velk::Json;
using velk::testing::TradingFixture;
using velk::ui::ChartPositionConfirm;
using velk::ui::ChartPositionConfirmHooks;

// The account, ticket and prices here are what later checks expect back, such as login "5001" and
// ticket "8812" in the posted command. A null tick leaves tickSize out of the object, which makes
// the panel choose its decimals from the symbol; a tick of 0 is still written.
static Json confirmPosition(Json tick = 0.01, const char* symbol = "XAUUSD")
{
    Json position{{"login", "5001"},     {"server", "Demo-MT5"}, {"chartInstrument", "XAU_USD"},
                  {"identifier", "p-9"}, {"ticket", "8812"},      {"side", "buy"},
                  {"symbol", symbol},     {"openPrice", 2340.5},  {"volume", 0.25},
                  {"stopLoss", 2330.0},   {"takeProfit", 2360.25}, {"chartBookObservedAt", 1}};
    if (!tick.is_null()) {
        position["tickSize"] = tick;
    }
    return position;
}

// Null stop and target mean that the draft moves neither level, so a modify panel fills its fields
// from the position's stopLoss and takeProfit. The default id is the one the scripted orders
// carry, so that a reply belongs to the draft that was sent.
static Json confirmDraft(const char* action, Json position = confirmPosition(),
                         const char* id = "7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e01")
{
    return Json{{"id", id}, {"action", action}, {"position", std::move(position)}, {"stop", nullptr},
                {"target", nullptr}};
}

class TestChartPositionConfirm : public QObject {
    Q_OBJECT

    TradingFixture t;
    std::unique_ptr<QWidget> host;
    // Becomes null by itself when the panel is deleted, so a test may delete the panel early and
    // cleanup() can still run its own delete.
    QPointer<ChartPositionConfirm> panel;
    // Kept in order of arrival: one finished send leaves {true, false}, and a panel deleted in
    // mid-follow leaves only {true}.
    QList<bool> busyCalls;
    QList<velk::models::JsonList> positionLists;
    QList<Json> drafts;
    int dismissals = 0;
    // The hooks read these two flags at every call, so a test can flip them while the panel is
    // open.
    bool canConfirm = true;
    bool contextCurrent = true;

    // The hooks capture this test object and write into its members. Calling open() again only
    // replaces the pointer; the earlier panel would stay a child of the host, so a test that opens
    // two deletes the first one itself.
    ChartPositionConfirm* open(const Json& draft)
    {
        ChartPositionConfirmHooks hooks;
        hooks.onDraftChanged = [this](const Json& copy) { drafts.append(copy); };
        hooks.onBusy = [this](bool busy) { busyCalls.append(busy); };
        hooks.onPositions = [this](const velk::models::JsonList& list) { positionLists.append(list); };
        hooks.onDismiss = [this] { ++dismissals; };
        hooks.canConfirm = [this] { return canConfirm; };
        hooks.contextCurrent = [this] { return contextCurrent; };
        panel = new ChartPositionConfirm(*t.f.store, t.trading, TradingFixture::instrument, draft,
                                         std::move(hooks), host.get());
        panel->move(10, 10);
        panel->show();
        return panel;
    }

    // Gives null when the panel is gone or when no child has both this name and this type.
    template <typename T>
    T* find(const char* key) const
    {
        return panel ? panel->findChild<T*>(QString::fromUtf8(key)) : nullptr;
    }
    QPushButton* submit() const { return find<QPushButton>("chart-position-submit"); }
    QPushButton* cancel() const { return find<QPushButton>("chart-position-cancel"); }
    QList<Json> posted() const { return t.postedCommands(); }

    // Spins the event loop for up to ten seconds of real time and leaves the manual clock alone.
    // It suits replies that end the follow; an order that stays open needs runFollowOut() first.
    void settle()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!panel->busy(), 10'000);
    }

    // Lets the follow's one-second waits run out on the manual clock.
    void runFollowOut()
    {
        // Up to 40 steps make 40 seconds of manual time. The short real wait after each step lets
        // replies and resumed work run before the next second passes, and the panel is tested
        // again each round in case it has been deleted.
        for (int i = 0; i < 40 && panel && panel->busy(); ++i) {
            t.f.clock->advance(1'000);
            QTest::qWait(5);
        }
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(t.start()); }

    void init()
    {
        t.reset();
        host = std::make_unique<QWidget>();
        host->resize(400, 600);
        host->show();
        busyCalls.clear();
        positionLists.clear();
        drafts.clear();
        dismissals = 0;
        canConfirm = true;
        contextCurrent = true;
    }

    void cleanup()
    {
        // The panel goes while its host still exists and thereby leaves the host's list of
        // children, so the host does not delete it a second time.
        delete panel;
        host.reset();
    }

    // The panel is a card of the theme's surface in either theme, with its
    // texts in the theme's ink, whatever name its host gives it.
    void cardInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void cardInBothThemes()
    {
        QFETCH(bool, dark);
        const velk::ui::VelkTheme& theme = velk::ui::velkTheme(dark, true);
        velk::ui::applyVelkTheme(host.get(), theme);
        t.scriptSnapshot(t.snapshot());
        open(confirmDraft("close"));
        // The terminal names its panel before it first shows: polished again under that name.
        panel->setObjectName(QStringLiteral("terminal-position-confirm"));
        // Style rules that select by object name are matched when a widget is polished, so the
        // rename takes effect only after this pair of calls.
        panel->style()->unpolish(panel);
        panel->style()->polish(panel);
        panel->resize(panel->sizeHint());
        QTest::qWait(20);
        const QImage card = panel->grab().toImage();
        // Inside the border, above the title.
        const QRgb surface = theme.scheme.surface.rgba();
        QVERIFY2(velk::testing::nearColour(card.pixel(card.width() / 2, 4), surface, 3),
                 qPrintable(QColor(card.pixel(card.width() / 2, 4)).name()));
        // One matching pixel could be luck. More than a third of the card has to be surface
        // colour, which leaves room for texts, fields and buttons.
        QVERIFY(velk::testing::pixelsNear(card, surface, 3) > card.width() * card.height() / 3);
        auto* title = panel->findChild<QLabel*>();
        QVERIFY(title);
        const QColor ink = title->palette().color(QPalette::WindowText);
        // Lightness runs from 0 to 255, and the absolute difference serves both themes: ink must
        // be well darker than a light surface or well lighter than a dark one.
        QVERIFY2(std::abs(ink.lightness() - theme.scheme.surface.lightness()) > 100, qPrintable(ink.name()));
        velk::testing::saveScreenshot(card, dark ? QStringLiteral("chart_position_confirm_dark")
                                                 : QStringLiteral("chart_position_confirm_light"));
    }

    // A usable tick sets the decimals by its own digits: 0.005 needs 3, 0.25 needs 2 and 1 needs
    // none. The last four rows cover a missing or unusable tick, where the panel falls back to 3
    // for gold and 5 for the other symbols.
    void precision_data()
    {
        QTest::addColumn<Json>("tick");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<int>("decimals");
        QTest::newRow("0.005") << Json(0.005) << QStringLiteral("EURUSD") << 3;
        QTest::newRow("0.5") << Json(0.5) << QStringLiteral("EURUSD") << 1;
        QTest::newRow("0.25") << Json(0.25) << QStringLiteral("EURUSD") << 2;
        QTest::newRow("1") << Json(1) << QStringLiteral("EURUSD") << 0;
        QTest::newRow("0.000001") << Json(0.000001) << QStringLiteral("EURUSD") << 6;
        QTest::newRow("silver without a tick") << Json(nullptr) << QStringLiteral("XAGUSD") << 5;
        QTest::newRow("gold without a tick") << Json(nullptr) << QStringLiteral("XAUUSD") << 3;
        QTest::newRow("gold with tick 0") << Json(0) << QStringLiteral("XAUUSD") << 3;
        // Nine decimals would be needed here, yet 5 is expected and not 8: a tick that is too fine
        // is dropped in favour of the fallback, not cut to the limit.
        QTest::newRow("tick finer than 8 decimals") << Json(1e-9) << QStringLiteral("EURUSD") << 5;
    }

    void precision()
    {
        QFETCH(Json, tick);
        QFETCH(QString, symbol);
        QFETCH(int, decimals);
        // The UTF-8 bytes are a temporary that lives until the end of this statement, which is
        // long enough because confirmPosition() copies them into the JSON.
        open(confirmDraft("modify", confirmPosition(tick, symbol.toUtf8().constData())));
        QCOMPARE(panel->precision(), decimals);
    }

    // Only the stop was dragged, so its field takes the draft's text. The target comes from the
    // position and is padded to the tick's four decimals, 1.25 becoming "1.2500".
    void modifyFromADragSeedsBothFields()
    {
        Json position = confirmPosition(0.0001, "EURUSD");
        position["takeProfit"] = 1.25;
        Json draft = confirmDraft("modify", position);
        draft["stop"] = 1.2345;
        draft["stopText"] = "1.2345";
        open(draft);
        QCOMPARE(find<QLineEdit>("chart-position-stop")->text(), QStringLiteral("1.2345"));
        QCOMPARE(find<QLineEdit>("chart-position-target")->text(), QStringLiteral("1.2500"));
        QCOMPARE(find<QLabel>("chart-position-stop-error")->isVisible(), false);
        QVERIFY(submit()->isEnabled());
        QCOMPARE(submit()->text(), QStringLiteral("Confirm SL / TP"));
    }

    void badOrUnchangedPricesCannotBeSent()
    {
        open(confirmDraft("modify"));
        QLineEdit* stop = find<QLineEdit>("chart-position-stop");
        // 2330.0 gains its second decimal from the tick of 0.01.
        QCOMPARE(stop->text(), QStringLiteral("2330.00"));
        // The broker's own values: nothing changed.
        QVERIFY(!submit()->isEnabled());

        // With the old text selected, the typed keys replace it instead of being added to it.
        stop->selectAll();
        QTest::keyClicks(stop, QStringLiteral("23a0"));
        QVERIFY(find<QLabel>("chart-position-stop-error")->isVisible());
        QCOMPARE(find<QLabel>("chart-position-stop-error")->text(), QStringLiteral("Enter a valid price or 0 to remove"));
        QVERIFY(!submit()->isEnabled());
        // While the text is no valid price, the draft carries a null stop beside the raw text, so
        // what was typed is kept without passing for a number.
        QVERIFY(!drafts.isEmpty());
        QVERIFY(drafts.last()["stop"].is_null());
        QCOMPARE(drafts.last()["stopText"], Json("23a0"));

        // Return in a field sends nothing.
        stop->selectAll();
        QTest::keyClicks(stop, QStringLiteral("2331"));
        QVERIFY(submit()->isEnabled());
        QTest::keyClick(stop, Qt::Key_Return);
        // Gives a wrongly started request time to reach the fixture before the check that nothing
        // was posted.
        QTest::qWait(20);
        QVERIFY(posted().isEmpty());
        QCOMPARE(drafts.last()["stop"], Json(2331.0));

        // Removing the take profit with 0 is a valid change.
        QLineEdit* target = find<QLineEdit>("chart-position-target");
        target->selectAll();
        QTest::keyClicks(target, QStringLiteral("0"));
        QVERIFY(submit()->isEnabled());
        // Both levels travel in one command: the target as 0 for removal and the stop as the 2331
        // typed earlier. Slippage belongs to a close and has to be absent from a modify.
        submit()->click();
        QTRY_COMPARE(posted().size(), 1);
        const Json input = posted().first()["input"];
        QCOMPARE(input["target"], Json(0.0));
        QCOMPARE(input["stop"], Json(2331.0));
        QVERIFY(!input.contains("slippage"));
        settle();
    }

    void closeSendsOnceAndRefreshesTheBook()
    {
        // The scripted book holds positions without the fields that the panel adds for the chart,
        // and with a numeric login. The list passed to onPositions must have those fields filled
        // in, the login as text and the EURUSD position left out.
        Json snapshot = t.snapshot();
        Json mine = confirmPosition();
        mine.erase("chartInstrument");
        mine.erase("chartBookObservedAt");
        mine.erase("tickSize");
        mine["login"] = 5001;
        Json other = mine;
        other["symbol"] = "EURUSD";
        snapshot["positions"] = Json::array({mine, other});
        t.scriptSnapshot(snapshot);
        // Queued before the panel opens, so that the reply is waiting when the click sends the
        // command.
        t.queue("position-confirm",
                TradingFixture::orderReply(TradingFixture::order("7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e01", "filled")));
        open(confirmDraft("close"));
        QCOMPARE(panel->objectName(), QStringLiteral("chart-position-confirm"));
        QCOMPARE(submit()->text(), QStringLiteral("Confirm close"));
        QComboBox* allowance = find<QComboBox>("chart-close-allowance");
        QCOMPARE(allowance->currentText(), QStringLiteral("20 broker points"));
        allowance->setCurrentIndex(2);
        // Setting the index from code does not emit activated, the signal a user's choice sends,
        // so it is emitted by hand. Entry 2 stands for 500 points.
        Q_EMIT allowance->activated(2);
        QCOMPARE(panel->allowance(), 500);

        submit()->click();
        // This second click arrives before any reply has been handled and must neither post again
        // nor start another busy period.
        submit()->click();
        settle();
        QCOMPARE(posted().size(), 1);
        const Json body = posted().first();
        QCOMPARE(body["action"], Json("position-confirm"));
        QCOMPARE(body["id"], Json("7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e01"));
        QCOMPARE(body["instrument"], Json("XAU_USD"));
        QCOMPARE(body["login"], Json("5001"));
        QCOMPARE(body["confirm"], Json(true));
        QCOMPARE(body["input"]["action"], Json("close"));
        // A close sends 0 for both levels although the draft holds null for them.
        QCOMPARE(body["input"]["stop"], Json(0));
        QCOMPARE(body["input"]["target"], Json(0));
        QCOMPARE(body["input"]["slippage"], Json(500));
        // Comparing values would also accept 500.0, so the integer type is checked separately.
        QVERIFY(body["input"]["slippage"].is_number_integer());
        QCOMPARE(body["input"]["position"]["ticket"], Json("8812"));

        QCOMPARE(panel->message(), QStringLiteral("Position closed by the broker."));
        QCOMPARE(cancel()->text(), QStringLiteral("Done"));
        QVERIFY(cancel()->isEnabled());
        // The result is final: the button keeps the label of a status check but stays disabled,
        // and the cancel button now reads "Done".
        QCOMPARE(submit()->text(), QStringLiteral("Check status"));
        QVERIFY(!submit()->isEnabled());
        QCOMPARE(busyCalls, (QList<bool>{true, false}));

        // The refreshed book can arrive after the panel has stopped being busy, so it gets a wait
        // of its own.
        QTRY_COMPARE(positionLists.size(), 1);
        const velk::models::JsonList& list = positionLists.first();
        QCOMPARE(list.size(), std::size_t(1));
        QCOMPARE(list[0]["login"], Json("5001"));
        QCOMPARE(list[0]["chartInstrument"], Json("XAU_USD"));
        QCOMPARE(list[0]["chartBookObservedAt"], Json(t.now()));
        // None of the next four values was on the scripted position; the panel has to add them
        // while it refreshes the book.
        QCOMPARE(list[0]["currency"], Json("USD"));
        QCOMPARE(list[0]["tickSize"], Json(0.01));
        QCOMPARE(list[0]["lossTickValue"], Json(1.0));
        QCOMPARE(list[0]["tickValueCurrency"], Json("USD"));
    }

    // A rejection is as final as a fill. The broker's own sentence is shown, the price fields are
    // locked and the button cannot send or check again.
    void aRefusedModifyShowsTheBrokerSentence()
    {
        Json order = TradingFixture::order("7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e01", "rejected");
        order["result"]["message"] = "Invalid stops for this position.";
        t.queue("position-confirm", TradingFixture::orderReply(order));
        Json draft = confirmDraft("modify");
        // Differs from the position's 2330, as an unchanged stop would leave the button disabled.
        draft["stop"] = 2335.0;
        open(draft);
        submit()->click();
        settle();
        // The follow may add how long the broker took on this device.
        QVERIFY2(panel->message().startsWith(QStringLiteral("Invalid stops for this position.")),
                 qPrintable(panel->message()));
        QCOMPARE(submit()->text(), QStringLiteral("Check status"));
        QVERIFY(!submit()->isEnabled());
        QVERIFY(!find<QLineEdit>("chart-position-stop")->isEnabled());
    }

    void anUnresolvedResultOffersAStatusCheck()
    {
        const std::string id = "7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e01";
        // An order in "checking" is not final, so the panel goes on following it until its waits
        // run out.
        t.queue("position-confirm", TradingFixture::orderReply(TradingFixture::order(id, "checking", "send", 1)));
        Json draft = confirmDraft("modify");
        draft["target"] = 2370.0;
        open(draft);
        submit()->click();
        QTRY_COMPARE(posted().size(), 1);
        runFollowOut();
        settle();
        QVERIFY(panel->result() && ChartPositionConfirm::unresolved(*panel->result()));
        QCOMPARE(submit()->text(), QStringLiteral("Check status"));
        QVERIFY(submit()->isEnabled());

        Json applied = TradingFixture::order(id, "applied", "send", 5);
        t.executionRead = velk::testing::ScriptedReply::json(
            200, velk::models::encodeJson(TradingFixture::executionReply(Json::array({applied}))));
        // Counted right before the click, so that reads made by the first follow do not satisfy
        // the check below.
        const int reads = t.executionReads();
        submit()->click();
        settle();
        QVERIFY(t.executionReads() > reads);
        QCOMPARE(panel->message(), QStringLiteral("SL and TP updated by the broker."));
        QVERIFY(!submit()->isEnabled());
        // The status check only reads executions; the command itself is never posted a second
        // time.
        QCOMPARE(posted().size(), 1);
    }

    void aFailureKeepsTheResultUnknown()
    {
        // A timeout does not tell whether the broker acted, so the panel records the status as
        // unknown, not as failed, and offers a check in place of a new send.
        t.queue("position-confirm", Json{{"message", "The broker did not answer in time."}}, 504);
        open(confirmDraft("close"));
        submit()->click();
        settle();
        QCOMPARE(panel->message(), QStringLiteral("The broker did not answer in time.\n"
                                                  "Check broker status before another change. No automatic retry."));
        QCOMPARE((*panel->result())["status"], Json("unknown"));
        QVERIFY(submit()->isEnabled());

        // The answer now comes from login 5002 while the draft belongs to 5001. It must not settle
        // the order, even though the read itself succeeds.
        Json elsewhere = TradingFixture::executionReply(Json::array());
        elsewhere["login"] = "5002";
        t.executionRead = velk::testing::ScriptedReply::json(200, velk::models::encodeJson(elsewhere));
        submit()->click();
        settle();
        QCOMPARE(panel->message(), QStringLiteral("Account changed. Follow the original broker result.\n"
                                                  "Check broker status before another change. No automatic retry."));
        QCOMPARE(posted().size(), 1);
    }

    void theTerminalsChecksGateTheButton()
    {
        canConfirm = false;
        open(confirmDraft("close"));
        QVERIFY(find<QLabel>("chart-position-waiting")->isVisible());
        QVERIFY(!submit()->isEnabled());
        // Called directly to get past the disabled button: send() has to ask canConfirm itself.
        panel->send();
        QTest::qWait(20);
        QVERIFY(posted().isEmpty());
        canConfirm = true;
        // Flipping a flag notifies nobody. The panel asks the hooks again as its clock moves on,
        // so one second brings the button up to date.
        t.f.clock->advance(1'000);
        QVERIFY(submit()->isEnabled());
        QVERIFY(!find<QLabel>("chart-position-waiting")->isVisible());
        contextCurrent = false;
        t.f.clock->advance(1'000);
        QVERIFY(!submit()->isEnabled());
    }

    void aNewDraftStartsOver()
    {
        t.queue("position-confirm", TradingFixture::orderReply(TradingFixture::order("7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e01", "filled")));
        open(confirmDraft("close"));
        submit()->click();
        settle();
        QVERIFY(panel->sent());
        const quint64 generation = panel->generation();

        // The id decides whether a draft is new. This copy keeps the id and changes only the text,
        // so the sent state and the generation remain.
        Json copy = panel->draft();
        copy["stopText"] = "1";
        panel->setInputs(TradingFixture::instrument, copy);
        QVERIFY(panel->sent());
        QCOMPARE(panel->generation(), generation);

        // An id ending in 02 instead of 01 makes this another draft: the result and message are
        // cleared and the generation rises by one.
        Json next = confirmDraft("modify", confirmPosition(), "7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e02");
        next["stop"] = 2331.0;
        panel->setInputs(TradingFixture::instrument, next);
        QVERIFY(!panel->sent());
        QVERIFY(panel->message().isEmpty());
        QCOMPARE(panel->allowance(), 20);
        QCOMPARE(panel->generation(), generation + 1);
        QCOMPARE(find<QLineEdit>("chart-position-stop")->text(), QStringLiteral("2331.00"));
        QCOMPARE(submit()->text(), QStringLiteral("Confirm SL / TP"));
    }

    void disposalDuringAFollowEndsIt()
    {
        // "submitted" is not final, so the follow is still waiting on the clock when the panel is
        // deleted.
        t.queue("position-confirm",
                TradingFixture::orderReply(TradingFixture::order("7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e01", "submitted")));
        open(confirmDraft("close"));
        submit()->click();
        QTRY_COMPARE(posted().size(), 1);
        QTest::qWait(20);
        QVERIFY(panel->busy());
        delete panel;
        // Three seconds would wake the follow's one-second waits. After the deletion no hook may
        // run, so not even the closing busy(false) is recorded.
        t.f.clock->advance(3'000);
        QTest::qWait(20);
        QCOMPARE(busyCalls, QList<bool>{true});
        QVERIFY(positionLists.isEmpty());
        QCOMPARE(posted().size(), 1);
    }

    void escapeCancels()
    {
        open(confirmDraft("modify"));
        QTest::keyClick(panel, Qt::Key_Escape);
        QCOMPARE(dismissals, 1);
    }

    void screenshot()
    {
        if (qEnvironmentVariable("VELK_SCREENSHOT_DIR").isEmpty()) {
            QSKIP("VELK_SCREENSHOT_DIR is not set");
        }
        Json draft = confirmDraft("modify");
        draft["stop"] = 2334.0;
        draft["stopText"] = "2334.00";
        open(draft);
        panel->adjustSize();
        velk::testing::saveScreenshot(panel->grab().toImage(), QStringLiteral("chart_position_confirm_modify"));
        // Removes the modify panel first, as open() would otherwise leave it in the host beside
        // the new one.
        delete panel;
        open(confirmDraft("close"));
        panel->adjustSize();
        velk::testing::saveScreenshot(panel->grab().toImage(), QStringLiteral("chart_position_confirm_close"));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included here, after the
// class definition.
VELK_TEST_MAIN(TestChartPositionConfirm)
#include "test_chart_position_confirm.moc"
