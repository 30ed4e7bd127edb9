/*
 * Exercises the pending-orders page from form to broker result: a test opens it with a snapshot,
 * fills fields by object name, queues the fake service's replies and compares messages, controls
 * and posted commands. The review button posts a preview, whose reply becomes the held review; the
 * tick then enables confirmation, which posts a submit and reads the snapshot again. Replies and
 * scripted snapshots must be set up before the click that uses them. The fixture is shared and
 * reset before each test row, while the navigator and its page are built anew.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "tests/support/trading_fixture.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/trading_quotes/trading_merge.h"
#include "workspace/ui/pending_orders/pending_orders.h"
#include "workspace/ui/view/navigator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <memory>

using velk::Json;
using velk::testing::TradingFixture;
using velk::ui::NativePendingOrders;

// QTest columns and QFETCH go through QVariant, so Json must be a known metatype before formChecks
// uses it as a column type.
Q_DECLARE_METATYPE(velk::Json)

static Json pendingVelkOrder()
{
    return Json{{"symbol", "XAUUSD"}, {"side", "buy"},       {"type", "limit"},        {"volume", 0.05},
                {"price", 2340.5},    {"ticket", 9001},      {"stopLoss", 2330},       {"takeProfit", 2360.25},
                {"velkOwned", true}};
}

// There is no velkOwned flag here, which is what makes the card read only, without edit and cancel
// buttons. The zero stop loss and take profit are plain numbers, not absent fields.
static Json pendingOutsideOrder()
{
    return Json{{"symbol", "XAUUSD"}, {"side", "sell"}, {"type", "stop"},  {"volume", 1.2},
                {"price", 2301.0},    {"ticket", 9002}, {"stopLoss", 0},    {"takeProfit", 0}};
}

// The pending-orders page on a real navigator, over the real workspace client
// and trading stream of the loopback fake service, on the manual clock.
class TestPendingOrders : public QObject {
    Q_OBJECT

    TradingFixture t;
    std::unique_ptr<velk::ui::Navigator> navigator;
    // Made anew in init() and handed to the navigator; no test deletes it.
    QWidget* home = nullptr;

    NativePendingOrders* open(const Json& snapshot)
    {
        velk::ui::openPendingOrders(home, *t.f.store, t.trading, TradingFixture::instrument, snapshot);
        return page();
    }
    // Looked up by name at each call, so it gives null before opening and after the popped page is
    // destroyed. The helpers below use the result unchecked and therefore need an open page.
    NativePendingOrders* page() const
    {
        return navigator->findChild<NativePendingOrders*>(QStringLiteral("pending-orders"));
    }
    QLineEdit* field(const char* key) const { return page()->findChild<QLineEdit*>(QString::fromLatin1(key)); }
    QPushButton* button(const QString& key) const { return page()->findChild<QPushButton*>(key); }
    QPushButton* button(const char* key) const { return button(QString::fromLatin1(key)); }
    QLabel* label(const char* key) const { return page()->findChild<QLabel*>(QString::fromLatin1(key)); }
    // isVisibleTo() asks whether the widget would show if the page did, so the answer does not
    // depend on the window being on screen. A missing widget counts as not shown.
    bool shown(QWidget* widget) const { return widget && widget->isVisibleTo(page()); }
    QCheckBox* tick() const { return page()->findChild<QCheckBox*>(QStringLiteral("pending-confirm-tick")); }

    // A review the service prepared, confirmable for `expiresInMs`.
    static Json previewOrder(const std::string& id, qint64 expiresInMs)
    {
        Json order = TradingFixture::order(id, "preview", "preview");
        // The expiry is set from the current time when the reply is built, so build it just before
        // use: time that passes in between shortens the review.
        order["expiresAt"] = velk::models::VelkTime::nowMillis() + expiresInMs;
        // With no sentence from the service, the tests expect the page's own text about passed
        // broker checks.
        order["result"]["message"] = "";
        order["input"] = Json{{"symbol", "XAUUSD"},
                              {"side", "buy"},
                              {"pending", {{"type", "limit"}, {"price", 2340.5}, {"operation", "place"}}}};
        order["plan"] = Json{{"volume", 0.05}, {"entry", 2340.5}, {"stop", 2330}, {"target", 2360.25}};
        return order;
    }

    // Keeps the posting order, so first() is the oldest command of that action and last() the
    // newest.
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

    // Presses the form's review button and waits until the page settles.
    bool reviewWith(const Json& reply)
    {
        // The reply is queued before the click so that it is there when the request arrives. A
        // true result means just that the page is idle within 10 seconds: input refused on the
        // page also settles it, with no request sent and the reply left unused. Callers must check
        // the message or the review themselves.
        t.queue("preview", reply);
        button("pending-review")->click();
        return QTest::qWaitFor([this] { return !page()->busy(); }, 10'000);
    }

    // The entry is found by its data, not its text. As setCurrentIndex() does not emit
    // activated(), the signal is sent by hand to act as a user's choice.
    void typeChoice(const QString& type)
    {
        auto* combo = page()->findChild<QComboBox*>(QStringLiteral("pending-order-type"));
        const int index = combo->findData(type);
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
    }
    void modeChoice(const QString& mode)
    {
        auto* combo = page()->findChild<QComboBox*>(QStringLiteral("pending-risk-mode"));
        const int index = combo->findData(mode);
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(t.start()); }
    void init()
    {
        t.reset();
        navigator = std::make_unique<velk::ui::Navigator>();
        // Without transitions, pages can be used and inspected right after a push or pop.
        navigator->setAnimationsEnabled(false);
        home = new QWidget;
        navigator->setHome(home);
        navigator->resize(1100, 900);
        navigator->show();
    }
    void cleanup() { navigator.reset(); }

    void sellStopInLotsThenPercent()
    {
        Json snapshot = t.snapshot();
        // The point size scales the stop distance: 25 points of 0.00001 are 0.00025. For a sell
        // the stop lies above the entry, so 1.0850 becomes 1.08525.
        snapshot[velk::trading::symbolTermsKey]["point"] = 0.00001;
        QVERIFY(open(snapshot));
        typeChoice(QStringLiteral("sell-stop"));
        QCOMPARE(label("pending-side-hint")->text(), QStringLiteral("Sell below Bid"));
        field("pending-entry")->setText(QStringLiteral("1.0850"));
        field("pending-stop-distance")->setText(QStringLiteral("25"));
        QVERIFY(reviewWith(TradingFixture::orderReply(previewOrder("5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a801", 20'000))));
        QCOMPARE(page()->message(), QStringLiteral("Broker checks passed. Review and confirm below."));
        QVERIFY(shown(page()->findChild<QWidget*>(QStringLiteral("pending-review-card"))));

        QCOMPARE(posted("preview").size(), 1);
        const Json command = posted("preview").first();
        // The page makes the command id itself, as a random version 4 UUID in lower case. It
        // differs from the id in the reply, and the later submit uses the reply's.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(velk::models::textValue(command, "id", QString()))
                    .hasMatch());
        QCOMPARE(velk::models::textValue(command, "login", QString()), QStringLiteral("5001"));
        QCOMPARE(velk::models::textValue(command, "server", QString()), QStringLiteral("Demo-MT5"));
        const Json& input = command.at("input");
        QStringList keys;
        for (const auto& item : input.items()) {
            keys.append(QString::fromStdString(item.key()));
        }
        QStringList expectedKeys;
        for (const char* key : {"instrument", "symbol", "side", "riskMode", "riskValue", "stop", "rr", "commission",
                                "slippage", "pending", "protection", "target"}) {
            expectedKeys.append(QString::fromLatin1(key));
        }
        // The comparison covers order as well as content, so it also needs Json to keep insertion
        // order. An added, missing or moved key fails it.
        QCOMPARE(keys, expectedKeys);
        QCOMPARE(input.at("side").get<std::string>(), std::string("sell"));
        QCOMPARE(input.at("riskMode").get<std::string>(), std::string("lots"));
        // No size was typed, so this is the form's starting value in lots mode; the reward ratio
        // of 2 below is a starting value as well.
        QCOMPARE(input.at("riskValue").get<double>(), 0.01);
        QCOMPARE(input.at("stop").get<double>(), 1.08525);
        QCOMPARE(input.at("rr").get<double>(), 2.0);
        // The number type is checked too, because 0 and 0.0 are different JSON text although they
        // compare equal as numbers.
        QVERIFY(input.at("commission").is_number_integer() && input.at("commission").get<int>() == 0);
        QVERIFY(input.at("slippage").is_number_integer() && input.at("slippage").get<int>() == 20);
        QVERIFY(velk::models::sameJson(input.at("pending"), Json{{"type", "stop"}, {"price", 1.085}, {"operation", "place"}}));
        QCOMPARE(input.at("protection").get<std::string>(), std::string("manual"));
        QCOMPARE(input.at("target").get<double>(), 0.0);

        // Changing the mode replaces the size, as 0.01 lots must not turn into 0.01 percent, and
        // drops the held review. Entry and distance stay, so the second command has the same stop.
        modeChoice(QStringLiteral("percent"));
        QCOMPARE(field("pending-size")->text(), QStringLiteral("1"));
        QVERIFY(page()->review().empty());
        QCOMPARE(label("pending-size-label")->text(), QStringLiteral("Risk · %"));
        QVERIFY(reviewWith(TradingFixture::orderReply(previewOrder("5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a802", 20'000))));
        const Json percent = posted("preview").last().at("input");
        QCOMPARE(percent.at("riskMode").get<std::string>(), std::string("percent"));
        QCOMPARE(percent.at("riskValue").get<double>(), 1.0);
        QCOMPARE(percent.at("stop").get<double>(), 1.08525);
        // Both keys belong to lots mode, where they were sent as manual and 0; in percent mode
        // they must be absent, not empty.
        QVERIFY(!percent.contains("protection"));
        QVERIFY(!percent.contains("target"));
    }

    // An empty failure text marks a row that must be sent, and its stop column is then compared.
    // In the other rows the message must match and nothing may be posted.
    void formChecks_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("distance");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<Json>("stop");
        const QString number = QStringLiteral("Enter valid non-negative prices and size.");
        const QString lots = QStringLiteral("lots");
        const QString percent = QStringLiteral("percent");
        // The point here is 0.01, so 150 points are 1.5: the stop is 2000 - 1.5 = 1998.5 for a buy
        // and 2000 + 1.5 = 2001.5 for a sell.
        QTest::newRow("buy limit 150 points") << "buy-limit" << lots << "2000" << "150" << QString() << Json(1998.5);
        QTest::newRow("sell limit 150 points") << "sell-limit" << lots << "2000" << "150" << QString() << Json(2001.5);
        // Spaces around the number and an exponent are accepted. In lots mode the distance may be
        // left empty, and the stop is then sent as 0.
        QTest::newRow("no distance sends the integer 0")
            << "buy-limit" << lots << " 2e3 " << "" << QString() << Json(0);
        // 1000 points are 10, which puts the stop at 1 - 10 = -9. The entry and the distance are
        // each valid; their combination is not.
        QTest::newRow("stop below zero") << "buy-stop" << lots << "1" << "1000" << "The stop distance is outside this market’s range." << Json();
        QTest::newRow("entry not a number") << "buy-limit" << lots << "2,000" << "" << number << Json();
        QTest::newRow("negative entry") << "buy-limit" << lots << "-1" << "" << number << Json();
        // Qt's number parsing accepts inf, so a successful parse is not enough and the value must
        // be finite too.
        QTest::newRow("infinite entry") << "buy-limit" << lots << "inf" << "" << number << Json();
        // Zero is a readable number and gets the message about a missing price; an empty field
        // counts as unreadable and gets the general one.
        QTest::newRow("zero entry") << "buy-limit" << lots << "0" << "" << "Enter the pending entry price." << Json();
        QTest::newRow("empty entry") << "buy-limit" << lots << "" << "" << number << Json();
        // Unlike lots mode, percent mode needs the distance: empty is unreadable input, while a
        // typed 0 is readable but not positive and gets its own message.
        QTest::newRow("percent without distance") << "buy-limit" << percent << "2000" << "" << number << Json();
        QTest::newRow("percent at zero distance")
            << "buy-limit" << percent << "2000" << "0" << "Risk % requires a positive stop distance." << Json();
    }

    void formChecks()
    {
        QFETCH(QString, type);
        QFETCH(QString, mode);
        QFETCH(QString, entry);
        QFETCH(QString, distance);
        QFETCH(QString, failure);
        QFETCH(Json, stop);
        QVERIFY(open(t.snapshot()));
        page()->setOrderType(type);
        page()->setRiskMode(mode);
        field("pending-entry")->setText(entry);
        field("pending-stop-distance")->setText(distance);
        // A good reply is queued for the failing rows as well. If the page sent bad input after
        // all, a review would appear, so the checks below would notice it.
        QVERIFY(reviewWith(TradingFixture::orderReply(previewOrder("5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a801", 20'000))));
        if (!failure.isEmpty()) {
            QCOMPARE(page()->message(), failure);
            QVERIFY(posted("preview").isEmpty());
            QVERIFY(page()->review().empty());
            return;
        }
        QCOMPARE(posted("preview").size(), 1);
        const Json sent = posted("preview").first().at("input").at("stop");
        // get<double>() turns the integer 0 and 0.0 into the same value, so the number type is
        // compared separately.
        QCOMPARE(sent.is_number_integer(), stop.is_number_integer());
        QCOMPARE(sent.get<double>(), stop.get<double>());
    }

    // An empty notice means ready. The watching column is separate: the refreshing states keep
    // watching quotes, while missing pending controls or disabled manual access stop it.
    void notReady_data()
    {
        QTest::addColumn<int>("quoteAgeMs");
        QTest::addColumn<int>("pendingControls");
        QTest::addColumn<bool>("manualEnabled");
        QTest::addColumn<bool>("manualReady");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("watching");
        const QString refreshing
            = QStringLiteral("Refreshing the broker connection. Existing pending orders remain at the broker.");
        QTest::newRow("ready") << 0 << 1 << true << true << QString() << true;
        QTest::newRow("engine without pending controls")
            << 0 << 0 << true << true
            << "This account needs the pending-order engine update. Market trading is unchanged." << false;
        QTest::newRow("quote 20 s old") << 20'000 << 1 << true << true << refreshing << true;
        // The limit itself counts as stale, so a usable quote is less than 15 seconds old. The
        // next row applies the same limit to a quote that far in the future.
        QTest::newRow("quote exactly 15 s old") << 15'000 << 1 << true << true << refreshing << true;
        QTest::newRow("quote 15 s ahead") << -15'000 << 1 << true << true << refreshing << true;
        QTest::newRow("engine not connected") << 0 << 1 << true << false << refreshing << true;
        QTest::newRow("manual trading off")
            << 0 << 1 << false << true << "Enable manual trading access in Quick Trade first." << false;
    }

    void notReady()
    {
        QFETCH(int, quoteAgeMs);
        QFETCH(int, pendingControls);
        QFETCH(bool, manualEnabled);
        QFETCH(bool, manualReady);
        QFETCH(QString, notice);
        QFETCH(bool, watching);
        Json snapshot = t.snapshot(quoteAgeMs);
        snapshot["pendingControls"] = pendingControls;
        snapshot["manual"]["enabled"] = manualEnabled;
        snapshot["manual"]["ready"] = manualReady;
        Json withOrder = snapshot;
        withOrder["pendingOrders"] = Json::array({pendingVelkOrder()});
        QVERIFY(open(withOrder));
        QCOMPARE(page()->ready(), notice.isEmpty());
        QCOMPARE(page()->watchingQuotes(), watching);
        QCOMPARE(label("pending-account-title")->text(), QStringLiteral("#5001 · Demo-MT5"));
        QCOMPARE(shown(label("pending-not-ready")), !notice.isEmpty());
        if (!notice.isEmpty()) {
            QCOMPARE(label("pending-not-ready")->text(), notice);
        }
        QCOMPARE(button("pending-review")->isEnabled(), notice.isEmpty());
        QCOMPARE(button("pending-order-edit:9001")->isEnabled(), notice.isEmpty());
        QCOMPARE(button("pending-order-cancel:9001")->isEnabled(), notice.isEmpty());
        // Even pressed, a blocked page sends nothing.
        velk::testing::awaitTask(page()->prepare(QStringLiteral("place")));
        // prepare() was called directly, past the disabled button, so this shows that the function
        // has its own guard. The ready row is left out, as nothing blocks it there.
        if (!notice.isEmpty()) {
            QVERIFY(posted("preview").isEmpty());
        }
    }

    void emptyBookTexts()
    {
        QVERIFY(open(t.snapshot()));
        QCOMPARE(label("pending-orders-heading")->text(), QStringLiteral("Active pending orders · 0"));
        QCOMPARE(label("pending-orders-empty")->text(), QStringLiteral("No pending orders in the latest broker snapshot."));
        // The old page must be gone before the next open, or page() could still find it by name
        // and the new text would be checked on the wrong page.
        navigator->pop();
        QTRY_VERIFY(!page());
        Json engine = t.snapshot();
        // Without pending controls an empty list proves nothing about the broker's book, so the
        // text must not claim that there are no orders.
        engine["pendingControls"] = 0;
        QVERIFY(open(engine));
        QCOMPARE(label("pending-orders-empty")->text(), QStringLiteral("An updated engine must verify the pending order book."));
    }

    void editReviewAndApply()
    {
        Json snapshot = t.snapshot();
        snapshot["pendingOrders"] = Json::array({pendingVelkOrder(), pendingOutsideOrder()});
        QVERIFY(open(snapshot));
        QCOMPARE(label("pending-orders-heading")->text(), QStringLiteral("Active pending orders · 2"));
        auto* outside = page()->findChild<QWidget*>(QStringLiteral("pending-order:9002"));
        QVERIFY(outside);
        QCOMPARE(outside->findChild<QLabel*>(QStringLiteral("pending-order-read-only"))->text(),
                 QStringLiteral("Read only · managed outside Velk"));
        QVERIFY(outside->findChildren<QPushButton*>().isEmpty());

        button("pending-order-edit:9001")->click();
        QCOMPARE(label("pending-form-title")->text(), QStringLiteral("Edit order #9001"));
        QCOMPARE(field("pending-entry")->text(), QStringLiteral("2340.5"));
        QCOMPARE(field("pending-edit-stop-loss")->text(), QStringLiteral("2330"));
        QCOMPARE(field("pending-edit-take-profit")->text(), QStringLiteral("2360.25"));
        QCOMPARE(button("pending-review")->text(), QStringLiteral("Review order changes"));
        QVERIFY(shown(button("pending-cancel-editing")));
        // The type cannot be chosen while editing: side and type are taken from the order, as the
        // command below shows with buy and limit.
        QVERIFY(!shown(page()->findChild<QComboBox*>(QStringLiteral("pending-order-type"))));

        field("pending-entry")->setText(QStringLiteral("2338"));
        QVERIFY(reviewWith(TradingFixture::orderReply(previewOrder("5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a809", 20'000))));
        const Json input = posted("preview").last().at("input");
        QCOMPARE(input.at("side").get<std::string>(), std::string("buy"));
        QCOMPARE(input.at("riskMode").get<std::string>(), std::string("lots"));
        QVERIFY(velk::models::sameJson(input.at("riskValue"), pendingVelkOrder().at("volume")));
        QCOMPARE(input.at("stop").get<double>(), 2330.0);
        QCOMPARE(input.at("target").get<double>(), 2360.25);
        QCOMPARE(input.at("pending").at("operation").get<std::string>(), std::string("modify"));
        QCOMPARE(input.at("pending").at("type").get<std::string>(), std::string("limit"));
        QCOMPARE(input.at("pending").at("price").get<double>(), 2338.0);
        // The original holds the order as the snapshot gave it, with the old price 2340.5, while
        // the new 2338 stands beside it in price. The stop and target are absolute prices here,
        // not distances.
        QVERIFY(velk::models::sameJson(input.at("pending").at("original"), pendingVelkOrder()));
        // The title is built from the service's reply, whose operation is place, and not from the
        // modify command that was sent.
        QCOMPARE(label("pending-review-title")->text(), QStringLiteral("Review place · Buy Limit"));

        // The re-read after the send brings the book without the order.
        Json after = t.snapshot();
        after["pendingOrders"] = Json::array({pendingOutsideOrder()});
        // Scripted before confirming, because the page reads the snapshot again by itself once the
        // send has ended.
        t.scriptSnapshot(after);
        t.queue("submit", TradingFixture::orderReply(TradingFixture::order("5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a809", "applied", "send", 2)));
        tick()->click();
        QVERIFY(page()->confirmed());
        QVERIFY(button("pending-confirm")->isEnabled());
        button("pending-confirm")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page()->busy(), 10'000);
        QVERIFY2(posted("submit").size() == 1, qPrintable(page()->message()));
        // The submit repeats no price or size. It names the reviewed order by the reply's id, so
        // what is sent is what the service prepared.
        QVERIFY(velk::models::sameJson(posted("submit").last(),
                                       Json{{"action", "submit"}, {"id", "5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a809"}, {"confirm", true}}));
        QVERIFY2(page()->message().startsWith(QStringLiteral("Order accepted by the broker.")),
                 qPrintable(page()->message()));
        QVERIFY(!page()->editingOrder());
        QVERIFY(field("pending-entry")->text().isEmpty());
        QCOMPARE(label("pending-form-title")->text(), QStringLiteral("New pending order"));
        // Waits, since the second reading can finish after the page has stopped being busy. The
        // count falls from 2 to 1 as order 9001 is missing from it.
        QTRY_COMPARE(label("pending-orders-heading")->text(), QStringLiteral("Active pending orders · 1"));
        QCOMPARE(posted("submit").size(), 1);
    }

    void cancellationsCheckedBeforeAnyRequest()
    {
        // The price is text that looks like a number. It is not converted but treated as absent,
        // so the cancellation stops with the message about a missing entry price.
        Json textPrice = pendingVelkOrder();
        textPrice["ticket"] = 9003;
        textPrice["price"] = "2340.5";
        Json otherSymbol = pendingVelkOrder();
        otherSymbol["ticket"] = 9004;
        otherSymbol["symbol"] = "EURUSD";
        Json snapshot = t.snapshot();
        snapshot["pendingOrders"] = Json::array({textPrice, otherSymbol, pendingVelkOrder()});
        QVERIFY(open(snapshot));

        button("pending-order-cancel:9003")->click();
        QTRY_VERIFY(!page()->busy());
        QCOMPARE(page()->message(), QStringLiteral("Enter the pending entry price."));
        button("pending-order-cancel:9004")->click();
        QTRY_VERIFY(!page()->busy());
        QCOMPARE(page()->message(), QStringLiteral("Select EURUSD in Terminal before managing this order."));
        // An unreadable edit field blocks a cancellation too.
        field("pending-edit-stop-loss")->setText(QStringLiteral("x"));
        // No edit button was pressed, yet the content of the edit fields is read for a
        // cancellation as well, and x is not a number.
        button("pending-order-cancel:9001")->click();
        QTRY_VERIFY(!page()->busy());
        QCOMPARE(page()->message(), QStringLiteral("Enter valid non-negative prices and size."));
        QVERIFY(posted("preview").isEmpty());

        field("pending-edit-stop-loss")->clear();
        QVERIFY(reviewWith(TradingFixture::orderReply(previewOrder("5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a80c", 20'000))));
        // The form button places; the card button cancels its own order.
        t.queue("preview", TradingFixture::orderReply(previewOrder("5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a80d", 20'000)));
        button("pending-order-cancel:9001")->click();
        QTRY_VERIFY(!page()->busy());
        // A cancellation goes through a preview like a placement does. It carries the order's own
        // price and the whole order as original, not values from the form.
        const Json cancel = posted("preview").last().at("input");
        QCOMPARE(cancel.at("pending").at("operation").get<std::string>(), std::string("cancel"));
        QCOMPARE(cancel.at("pending").at("price").get<double>(), 2340.5);
        QVERIFY(velk::models::sameJson(cancel.at("pending").at("original"), pendingVelkOrder()));
    }

    void reviewCountdownAndChanges()
    {
        QVERIFY(open(t.snapshot()));
        field("pending-entry")->setText(QStringLiteral("2340.5"));
        // Remaining time is rounded down: 12900 ms read as 12 s, and after one more second 11900
        // ms read as 11 s.
        QVERIFY(reviewWith(TradingFixture::orderReply(previewOrder("5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a801", 12'900))));
        QCOMPARE(page()->expiryText(), QStringLiteral("Review expires in 12s"));
        QVERIFY(label("pending-review-text")->text().endsWith(QStringLiteral("Good till cancelled\nReview expires in 12s")));
        QVERIFY(label("pending-review-text")->text().startsWith(QStringLiteral("Account #5001 · Demo-MT5\nXAUUSD · 0.05 lots\nEntry 2340.5 · SL 2330 · TP 2360.25")));
        QVERIFY(!button("pending-confirm")->isEnabled());
        tick()->click();
        QVERIFY(button("pending-confirm")->isEnabled());
        t.f.clock->advance(1'000);
        QCOMPARE(page()->expiryText(), QStringLiteral("Review expires in 11s"));
        QVERIFY(label("pending-review-text")->text().endsWith(QStringLiteral("Review expires in 11s")));

        // Typing in any field voids the review and the tick.
        QTest::keyClick(field("pending-reward-risk"), Qt::Key_5);
        QVERIFY(page()->review().empty());
        QVERIFY(!page()->confirmed());
        QVERIFY(!tick()->isChecked());
        QVERIFY(!shown(page()->findChild<QWidget*>(QStringLiteral("pending-review-card"))));
        QVERIFY(!button("pending-confirm")->isEnabled());
        // Voiding the review leaves the last message standing, so the message alone does not tell
        // whether a review is held.
        QCOMPARE(page()->message(), QStringLiteral("Broker checks passed. Review and confirm below."));

        // So does a cursor move alone.
        QVERIFY(reviewWith(TradingFixture::orderReply(previewOrder("5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a802", 20'000))));
        tick()->click();
        QVERIFY(page()->confirmed());
        // The field must hold text with the cursor away from the start, or setting position 0
        // would move nothing and emit no signal.
        field("pending-size")->setCursorPosition(0);
        QVERIFY(page()->review().empty());
        QVERIFY(!page()->confirmed());

        // Enter in a field sends nothing.
        const int before = t.postedCommands().size();
        QTest::keyClick(field("pending-entry"), Qt::Key_Return);
        // Allows an unwanted request time to arrive before the count is compared.
        QTest::qWait(20);
        QCOMPARE(t.postedCommands().size(), before);

        // An expired review reads 0 s and cannot be confirmed, ticked or not.
        QVERIFY(reviewWith(TradingFixture::orderReply(previewOrder("5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a803", 500))));
        tick()->click();
        // With 500 ms left the review can still be confirmed, although that rounds down to 0 s:
        // the remaining time decides, not the text shown.
        QVERIFY(button("pending-confirm")->isEnabled());
        // This takes the time to 500 ms past the expiry. The text stops at 0 s instead of going
        // negative, and the tick stays while the button is turned off.
        t.f.clock->advance(1'000);
        QCOMPARE(page()->expiryText(), QStringLiteral("Review expires in 0s"));
        QVERIFY(page()->confirmed());
        QVERIFY(!button("pending-confirm")->isEnabled());
    }

    void unresolvedResultBlocksAHeldReview()
    {
        QVERIFY(t.watchStream());
        QVERIFY(open(t.snapshot()));
        QVERIFY(page()->watchingQuotes());
        field("pending-entry")->setText(QStringLiteral("2340.5"));
        QVERIFY(reviewWith(TradingFixture::orderReply(previewOrder("5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a801", 20'000))));
        tick()->click();
        QVERIFY(button("pending-confirm")->isEnabled());

        // An earlier send with the state unknown may or may not have reached the broker. It
        // arrives over the stream while a ticked review is held, so the page has to react without
        // being reopened.
        t.pushExecution(Json{{"history", Json::array({TradingFixture::order("old-1", "unknown", "send", 5)})}});
        QTRY_VERIFY(page()->unresolved());
        QVERIFY(!button("pending-confirm")->isEnabled());
        QVERIFY(!button("pending-review")->isEnabled());
        QVERIFY(shown(label("pending-unresolved")));
        QCOMPARE(label("pending-unresolved")->text(),
                 QStringLiteral("An earlier broker result is unresolved. Check recent results in Quick Trade before "
                                "another action."));
        // The review is still held and ticked, yet nothing goes out.
        QVERIFY(!page()->review().empty());
        QVERIFY(page()->confirmed());
        // Called directly because the button is disabled: submit() must refuse by itself as well.
        velk::testing::awaitTask(page()->submit());
        QVERIFY(posted("submit").isEmpty());
    }

    void quotesMergeUntilTheAccountChanges()
    {
        QVERIFY(t.watchStream());
        QVERIFY(open(t.snapshot()));
        t.pushQuote(Json{{"quote", {{"symbol", "XAUUSD"}, {"bid", 2351.5}, {"ask", 2351.7}}}});
        QTRY_COMPARE(label("pending-account-quote")->text(), QStringLiteral("XAUUSD · Bid 2351.5 · Ask 2351.7"));
        QVERIFY(!shown(label("pending-account-changed")));
        QVERIFY(button("pending-review")->isEnabled());

        // The page stays bound to the account it was opened for. It does not switch to the new one
        // but blocks itself at once, with no wait before the checks.
        t.f.store->setAccount(QStringLiteral("acc-2"));
        QVERIFY(!page()->sameAccount());
        QVERIFY(shown(label("pending-account-changed")));
        QCOMPARE(label("pending-account-changed")->text(),
                 QStringLiteral("The selected account changed. Reopen this page for that account."));
        QVERIFY(!button("pending-review")->isEnabled());
        t.pushQuote(Json{{"quote", {{"symbol", "XAUUSD"}, {"bid", 2360.5}, {"ask", 2360.7}}}});
        // An ignored quote gives no signal, so the test waits a fixed time and then expects the
        // earlier prices to be unchanged.
        QTest::qWait(100);
        QCOMPARE(label("pending-account-quote")->text(), QStringLiteral("XAUUSD · Bid 2351.5 · Ask 2351.7"));
    }

    void sendingEndsWithoutResending()
    {
        QVERIFY(open(t.snapshot()));
        field("pending-entry")->setText(QStringLiteral("2340.5"));
        QVERIFY(reviewWith(TradingFixture::orderReply(previewOrder("5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a801", 20'000))));

        // A re-read of another login is not taken.
        Json other = t.snapshot();
        // The scripted snapshot differs in login and holds one order. If the page took it, the
        // heading would read 1 and the login 7777; the checks below expect 0 and 5001.
        other["login"] = "7777";
        other["pendingOrders"] = Json::array({pendingOutsideOrder()});
        t.scriptSnapshot(other);
        tick()->click();
        button("pending-confirm")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page()->busy(), 10'000);
        QCOMPARE(page()->message(), QStringLiteral("Check the broker result. This action will not be resent."));
        // Counts GET requests for this symbol and instrument; the combined condition adds 1 or 0.
        // Preview and submit commands are left out.
        const auto rereads = [this] {
            int count = 0;
            for (const auto& request : t.f.fake.requestsTo("/api/trading")) {
                count += request.method == "GET" && request.queryValue(QStringLiteral("symbol")) == TradingFixture::symbol
                    && request.queryValue(QStringLiteral("instrument")) == TradingFixture::instrument;
            }
            return count;
        };
        QTRY_COMPARE(rereads(), 1);
        // The request has been seen, but its answer may still be on the way; the wait gives the
        // page the chance to take it wrongly.
        QTest::qWait(100);
        QCOMPARE(velk::models::textValue(page()->snapshot()->value("login"), QString()), QStringLiteral("5001"));
        QCOMPARE(label("pending-orders-heading")->text(), QStringLiteral("Active pending orders · 0"));

        // A refused preview reads as the order's sentence; none gives the fallback.
        Json refused = TradingFixture::order("5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a802", "rejected", "preview");
        refused["result"]["message"] = "Entry is too close to the market.";
        QVERIFY(reviewWith(TradingFixture::orderReply(refused)));
        QCOMPARE(page()->message(), QStringLiteral("Entry is too close to the market."));
        // A reply that says ok but contains no order is not a review, so the page reports that
        // nothing was sent.
        QVERIFY(reviewWith(Json{{"ok", true}}));
        QCOMPARE(page()->message(), QStringLiteral("The review could not be prepared. No order was sent."));

        // A failed send says so and is not repeated.
        QVERIFY(reviewWith(TradingFixture::orderReply(previewOrder("5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a803", 20'000))));
        t.queue("submit", Json{{"message", "The broker refused the session."}}, 502);
        tick()->click();
        button("pending-confirm")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page()->busy(), 10'000);
        QVERIFY2(page()->message().startsWith(QStringLiteral(
                     "Confirmation interrupted. Check this exact order’s broker result before retrying. ")),
                 qPrintable(page()->message()));
        // One submit comes from the first confirmation and one from this failed attempt. A third
        // would mean that the page had sent again by itself.
        QCOMPARE(posted("submit").size(), 2);
    }

    void closingDuringAFollowEndsQuietly()
    {
        QVERIFY(open(t.snapshot()));
        field("pending-entry")->setText(QStringLiteral("2340.5"));
        QVERIFY(reviewWith(TradingFixture::orderReply(previewOrder("5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a801", 20'000))));
        // The state submitted is not final, so the page goes on following the order and stays
        // busy, which the check before closing relies on.
        t.queue("submit", TradingFixture::orderReply(TradingFixture::order("5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a801", "submitted", "send", 2)));
        tick()->click();
        button("pending-confirm")->click();
        QTRY_COMPARE(posted("submit").size(), 1);
        QTest::qWait(50);
        QVERIFY(page()->busy());
        // A QPointer turns null when its object is destroyed, so the end of the page can be
        // observed without touching freed memory.
        QPointer<NativePendingOrders> gone(page());
        navigator->pop();
        QTRY_VERIFY(!gone);
        // Moves the clock on so that a follow-up step still scheduled would fall due now, when its
        // page no longer exists.
        t.f.clock->advance(3'000);
        QTest::qWait(50);
        QCOMPARE(posted("submit").size(), 1);
    }

    // Renders the page with a review and two orders when VELK_SCREENSHOT_DIR names a folder.
    void screenshot()
    {
        const QString folder = qEnvironmentVariable("VELK_SCREENSHOT_DIR");
        if (folder.isEmpty()) {
            QSKIP("VELK_SCREENSHOT_DIR is not set");
        }
        Json snapshot = t.snapshot();
        snapshot["pendingOrders"] = Json::array({pendingVelkOrder(), pendingOutsideOrder()});
        QVERIFY(open(snapshot));
        field("pending-entry")->setText(QStringLiteral("2340.5"));
        field("pending-stop-distance")->setText(QStringLiteral("150"));
        QVERIFY(reviewWith(TradingFixture::orderReply(previewOrder("5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a801", 20'000))));
        tick()->click();
        // The window is made taller for the picture, and taller again at the narrow width of 700.
        // The short waits let the new layout settle before grab().
        navigator->resize(1100, 1500);
        QTest::qWait(50);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(page()->grab().save(folder + QStringLiteral("/pending_orders.png")));
        navigator->resize(700, 1900);
        QTest::qWait(50);
        QVERIFY(page()->grab().save(folder + QStringLiteral("/pending_orders_narrow.png")));
    }
};

// The test class has Q_OBJECT in a .cpp file, so its generated moc code is included below, after
// the complete class.
VELK_TEST_MAIN(TestPendingOrders)
#include "test_pending_orders.moc"
