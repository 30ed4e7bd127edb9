/*
 * Runs the basket card against a fake trading service and checks both what it shows and what it
 * posts. A test builds a snapshot, opens the card on it, starts one of the card's coroutines as a
 * running task and answers the dialog that the task waits on. The posted commands, the reload
 * count and the status line then tell how the flow ended. Replies have to be queued before the
 * task starts, and the dialog has to be answered before the task is waited for, or it could not
 * finish.
 */
#include "tests/support/await_task.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "tests/support/trading_fixture.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/trading_basket/native_basket_controls.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <memory>

using velk::Json;
using velk::testing::TradingFixture;
using velk::ui::NativeBasketControls;

// Polls the top-level widgets while qWaitFor keeps the event loop turning, which lets the pending
// request and the coroutine move on until the dialog appears. Returns null when the wait times
// out, so callers check the result before using it.
static velk::ui::ActionDialog* basketShownDialog(const QString& name)
{
    velk::ui::ActionDialog* dialog = nullptr;
    QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* found = qobject_cast<velk::ui::ActionDialog*>(widget);
            if (found && found->objectName() == name && found->isVisible()) {
                dialog = found;
            }
        }
        return dialog != nullptr;
    });
    return dialog;
}

// The velk flag becomes velkOwned, which decides whether the card counts the position as its own.
// Tickets are sent as text although the tests write them as numbers.
static Json basketPosition(int ticket, const char* symbol, bool velk = true)
{
    return Json{{"ticket", std::to_string(ticket)}, {"symbol", symbol}, {"side", "buy"},
                {"volume", 0.1},                   {"velkOwned", velk}};
}

// The position sits under input.position, the shape that preview, running and finished items share
// here. An empty message stands for an item with nothing to add.
static Json basketItem(int ticket, const char* status, const char* message = "")
{
    return Json{{"status", status},
                {"message", message},
                {"input", {{"position", {{"ticket", std::to_string(ticket)}, {"symbol", "XAUUSD"}, {"volume", 0.1}}}}}};
}

// The basket card over the real workspace client of the loopback fake
// service; its dialogs answered through their buttons.
class TestNativeBasketControls : public QObject {
    Q_OBJECT

    TradingFixture t;
    // Owns the card through Qt parenting, so the card pointer below is good just as long as this
    // window lives.
    std::unique_ptr<QWidget> window;
    NativeBasketControls* card = nullptr;
    // Counts calls of the reload callback handed to the card; a successful save or submit adds
    // one, a dismissed or failed basket none.
    int reloads = 0;

    // Takes the fixture's snapshot and replaces the account money and the positions. Tickets 11
    // and 12 are owned and 13 is not, so a card on this data shows 2 trades out of three
    // positions.
    Json snapshot(const char* currency = "USD", double balance = 10000.0) const
    {
        Json read = t.snapshot();
        read["account"]["currency"] = currency;
        read["account"]["balance"] = balance;
        read["positions"] = Json::array({basketPosition(11, "XAUUSD"), basketPosition(12, "XAUUSD"),
                                         basketPosition(13, "EURUSD", false)});
        return read;
    }
    void open(const Json& read, bool locked = false)
    {
        window = std::make_unique<QWidget>();
        window->resize(520, 900);
        card = new NativeBasketControls(*t.f.store, t.trading, read, locked,
                                        [this]() -> QCoro::Task<void> {
                                            ++reloads;
                                            co_return;
                                        },
                                        window.get());
        card->resize(520, 900);
        window->show();
        // Opens the collapsible sections so that their contents count as shown in the visibility
        // check and appear in the screenshot.
        for (auto* tile : card->findChildren<velk::ui::VelkExpansionTile*>()) {
            tile->setExpanded(true);
        }
    }
    // Filters the posted commands by action and keeps their order, so a test can count one kind of
    // command without minding the others.
    QList<Json> posted(const char* action) const
    {
        QList<Json> found;
        for (const Json& body : t.postedCommands()) {
            if (velk::models::isText(velk::models::field(body, "action"), action)) {
                found.append(body);
            }
        }
        return found;
    }
    // Starts the targets review and returns the confirmation's message ("" when none opened).
    QString reviewTargets(const QString& target, const QString& loss, bool confirm,
                          std::unique_ptr<velk::testing::RunningTask>& running)
    {
        card->targetField()->setText(target);
        card->lossField()->setText(loss);
        // The caller holds the task, so it outlives this helper and can still be inspected after
        // the return.
        running = std::make_unique<velk::testing::RunningTask>(card->_targets());
        // Refused input ends the task at once without a dialog. Returning here spares the test the
        // full dialog timeout.
        if (running->done()) {
            return QString();
        }
        velk::ui::ActionDialog* dialog = basketShownDialog(QStringLiteral("confirm-action-dialog"));
        if (!dialog) {
            return QString();
        }
        // The text is read before the click, because answering the dialog lets the task go on and
        // the dialog may be gone afterwards.
        const QString message = dialog->findChild<QLabel*>(QStringLiteral("confirm-action-message"))->text();
        dialog->findChild<QPushButton*>(confirm ? QStringLiteral("confirm-action-confirm")
                                                : QStringLiteral("confirm-action-cancel"))
            ->click();
        // Lets the task run to its end, so that the posts, reloads and status line checked by the
        // caller are final.
        running->wait();
        return message;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(t.start()); }
    void init()
    {
        t.reset();
        reloads = 0;
    }
    void cleanup()
    {
        // Destroying the window deletes the card as its child; the raw pointer is cleared
        // afterwards so it does not dangle into the next test.
        window.reset();
        card = nullptr;
    }

    void targetsOnAEuroAccount()
    {
        open(snapshot("EUR", 2400.0));
        std::unique_ptr<velk::testing::RunningTask> running;
        // The card starts in a mode that does not fit a euro account, so even valid numbers are
        // refused and no dialog opens.
        QCOMPARE(reviewTargets(QStringLiteral("120"), QStringLiteral("80"), true, running), QString());
        QCOMPARE(card->statusLine(), NativeBasketControls::targetsRefusal());

        auto* currency = card->findChild<QPushButton*>(QStringLiteral("basket-account-currency"));
        QCOMPARE(currency->text(), QStringLiteral("Use EUR account currency"));
        currency->click();
        QCOMPARE(card->targetMode(), QStringLiteral("account"));
        // In account mode the amounts are taken as euros just as typed: 120 and 80. The review is
        // cancelled, so nothing may be posted.
        const QString account = reviewTargets(QStringLiteral("120"), QStringLiteral("80"), false, running);
        QVERIFY(account.contains(QStringLiteral("\nBalance 2400.00 EUR\nProfit: 120.00 EUR\nLoss: 80.00 EUR\n")));
        QVERIFY(t.postedCommands().isEmpty());

        card->findChild<QPushButton*>(QStringLiteral("basket-mode:percent"))->click();
        // Percentages are turned into money from the balance for the review: 25% of 2400 is 600
        // and 10% is 240.
        const QString percent = reviewTargets(QStringLiteral("25"), QStringLiteral("10"), true, running);
        QVERIFY(percent.startsWith(QStringLiteral("Account #5001 · Demo-MT5\nBalance 2400.00 EUR\nProfit: 600.00 EUR\nLoss: 240.00 EUR")));
        const QList<Json> sent = posted("basket-targets");
        QCOMPARE(sent.size(), 1);
        QStringList keys;
        // Collects the keys in the order they are stored, so the comparison below fixes their
        // order as well as their presence.
        for (const auto& item : sent[0].items()) {
            keys << QString::fromStdString(item.key());
        }
        QCOMPARE(keys, (QStringList{QStringLiteral("login"), QStringLiteral("server"), QStringLiteral("action"), QStringLiteral("mode"), QStringLiteral("target"), QStringLiteral("loss"), QStringLiteral("basisBalance"),
                                    QStringLiteral("basisCurrency"), QStringLiteral("revision"), QStringLiteral("confirm")}));
        QCOMPARE(sent[0]["mode"], Json("percent"));
        // The command carries the percentage itself, 25, and not the 600 EUR from the review; the
        // balance it was based on travels in basisBalance.
        QCOMPARE(sent[0]["target"], Json(25.0));
        QCOMPARE(sent[0]["loss"], Json(10.0));
        QCOMPARE(sent[0]["basisBalance"], Json(2400.0));
        // JSON numbers compare by value, so an integer 2400 would pass the line above. This check
        // makes sure that the balance is sent as a float.
        QVERIFY(sent[0]["basisBalance"].is_number_float());
        QCOMPARE(sent[0]["basisCurrency"], Json("EUR"));
        QCOMPARE(sent[0]["revision"], Json(3));
        QCOMPARE(sent[0]["confirm"], Json(true));
        QCOMPARE(reloads, 1);
        QCOMPARE(card->statusLine(), QStringLiteral("Targets saved. Waiting for the native acknowledgement."));
        QCOMPARE(card->targetField()->text(), QStringLiteral("25"));
    }

    void percentLimits_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("loss");
        QTest::addColumn<bool>("accepted");
        // The upper limit is included: 100% of the 5000 balance gives a profit of 5000.00, and the
        // blank loss reads as Off.
        QTest::newRow("100") << "100" << "" << true;
        QTest::newRow("100.5") << "100.5" << "" << false;
        // A valid loss does not rescue a bad target: a filled-in zero is refused, whereas a blank
        // field may stand for off as long as the other one is set.
        QTest::newRow("zero target with a valid loss") << "0" << "5" << false;
        QTest::newRow("letters") << "abc" << "" << false;
        QTest::newRow("nothing") << "" << "" << false;
    }
    void percentLimits()
    {
        QFETCH(QString, target);
        QFETCH(QString, loss);
        QFETCH(bool, accepted);
        open(snapshot("USD", 5000.0));
        card->setTargetMode(QStringLiteral("percent"));
        std::unique_ptr<velk::testing::RunningTask> running;
        // The dialog is cancelled even for accepted input, so no row of the table may post a
        // command.
        const QString message = reviewTargets(target, loss, false, running);
        QCOMPARE(!message.isEmpty(), accepted);
        QCOMPARE(card->statusLine() == NativeBasketControls::targetsRefusal(), !accepted);
        if (accepted) {
            QVERIFY(message.contains(QStringLiteral("Profit: 5000.00 USD\nLoss: Off")));
        }
        QVERIFY(t.postedCommands().isEmpty());
    }

    void closeAllReviewsThenSubmitsOnce()
    {
        open(snapshot());
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("basket-count"))->text(), QStringLiteral("2 trades"));
        const Json basket{{"id", "basket-77"},
                          {"items", Json::array({basketItem(11, "preview"), basketItem(12, "preview")})}};
        // Both replies are queued up front: the task fetches the preview first, shows the review,
        // and asks for the submit after the confirmation.
        t.queue("basket-preview", Json{{"basket", basket}});
        t.queue("basket-submit", Json{{"ok", true}});
        velk::testing::RunningTask running(card->_basket(QStringLiteral("close")));
        velk::ui::ActionDialog* dialog = basketShownDialog(QStringLiteral("basket-review-dialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Close all Velk trades?"));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("basket-review-message"))->text(),
                 QStringLiteral("#5001 · Demo-MT5\nXAUUSD · #11 · 0.1 lots\nXAUUSD · #12 · 0.1 lots\nEach position is "
                                "checked and sent once. A rejected or uncertain result stops the remaining actions. "
                                "Newly opened positions are excluded."));
        auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("basket-review-confirm"));
        QCOMPARE(confirm->text(), QStringLiteral("Confirm close all"));
        // The default button is the one that Return presses, so closing all trades must not be it.
        QVERIFY(!confirm->isDefault());
        // While the review waits for an answer the card is not marked as busy.
        QVERIFY(!card->busy());
        confirm->click();
        QVERIFY(running.wait());
        const QList<Json> previews = posted("basket-preview");
        QCOMPARE(previews.size(), 1);
        // A close request still carries all four keys, with an empty symbol and null for the stop
        // and target.
        QCOMPARE(previews[0]["request"], (Json{{"kind", "close"}, {"symbol", ""}, {"stop", nullptr}, {"target", nullptr}}));
        const QList<Json> submits = posted("basket-submit");
        QCOMPARE(submits.size(), 1);
        // The id comes from the preview reply, which ties the submit to the basket that was
        // reviewed.
        QCOMPARE(submits[0]["id"], Json("basket-77"));
        QCOMPARE(submits[0]["confirm"], Json(true));
        QCOMPARE(reloads, 1);
        QCOMPARE(card->statusLine(), QStringLiteral("Following each broker result…"));
    }

    void dismissedOrFailedBaskets()
    {
        open(snapshot());
        t.queue("basket-preview", Json{{"basket", {{"id", "basket-1"}, {"items", Json::array({basketItem(11, "preview")})}}}});
        velk::testing::RunningTask dismissed(card->_basket(QStringLiteral("close")));
        velk::ui::ActionDialog* dialog = basketShownDialog(QStringLiteral("basket-review-dialog"));
        QVERIFY(dialog);
        // Escape counts as dismissing: the task ends without a submit and leaves no status text.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(dismissed.wait());
        QVERIFY(posted("basket-submit").isEmpty());
        QVERIFY(card->statusLine().isEmpty());

        t.queue("basket-preview", Json{{"basket", {{"id", "basket-2"}, {"items", Json::array({basketItem(11, "preview")})}}}});
        t.queue("basket-submit", Json{{"message", "The basket review expired."}}, 409);
        velk::testing::RunningTask failing(card->_basket(QStringLiteral("close")));
        dialog = basketShownDialog(QStringLiteral("basket-review-dialog"));
        QVERIFY(dialog);
        dialog->findChild<QPushButton*>(QStringLiteral("basket-review-confirm"))->click();
        QVERIFY(failing.wait());
        QVERIFY(card->statusLine().endsWith(QStringLiteral(" Check basket results before retrying.")));
        // The status must be longer than the fixed ending, so some account of the failure has to
        // stand before it.
        QVERIFY(card->statusLine().size() > QStringLiteral(" Check basket results before retrying.").size());
        // The failed submit is not repeated, and the card does not reload after it.
        QCOMPARE(posted("basket-submit").size(), 1);
        QCOMPARE(reloads, 0);
        QVERIFY(!card->busy());
    }

    void latestBasketAndLocks()
    {
        Json read = snapshot();
        read["baskets"] = Json::array({Json{{"id", "basket-9"},
                                            {"status", "done"},
                                            {"message", "Two of three closed."},
                                            {"items", Json::array({basketItem(11, "filled"), basketItem(12, "filled"),
                                                                   basketItem(14, "rejected", "Market closed")})}}});
        open(read);
        auto* progress = card->findChild<QProgressBar*>(QStringLiteral("basket-latest-progress"));
        // Two of the three items are filled, and 2/3 of 1000 rounds to 667.
        QCOMPARE(progress->value(), 667);
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("basket-latest-status"))->text(), QStringLiteral("Basket · done"));
        QStringList lines;
        for (QLabel* line : card->findChildren<QLabel*>(QStringLiteral("basket-latest-item"))) {
            lines << line->text();
        }
        // A message is added as a third part when there is one; the filled items have none and end
        // after their status.
        QCOMPARE(lines, (QStringList{QStringLiteral("#11 · filled"), QStringLiteral("#12 · filled"), QStringLiteral("#14 · rejected · Market closed")}));
        QVERIFY(card->findChild<QPushButton*>(QStringLiteral("basket-close-all"))->isEnabled());
        velk::testing::saveScreenshot(window->grab().toImage(), QStringLiteral("basket_card"));

        // A running basket locks both closing and the targets review, even though the snapshot is
        // otherwise the same as the one that allowed closing.
        read["baskets"][0]["status"] = "running";
        card->setInputs(read, false);
        QVERIFY(!card->findChild<QPushButton*>(QStringLiteral("basket-close-all"))->isEnabled());
        QVERIFY(!card->findChild<QPushButton*>(QStringLiteral("basket-review-targets"))->isEnabled());
        // The running basket is removed first, so that the lock checked below can come from
        // positionControls being 0 alone.
        read["baskets"] = Json::array();
        read["positionControls"] = 0;
        card->setInputs(read, false);
        QVERIFY(card->findChild<QLabel*>(QStringLiteral("basket-engine"))->isVisibleTo(card));
        QVERIFY(!card->findChild<QPushButton*>(QStringLiteral("basket-close-all"))->isEnabled());
    }
};

VELK_TEST_MAIN(TestNativeBasketControls)

#include "test_native_basket_controls.moc"
