/*
 * Tests the dialogs that attach a trade or a profit-and-loss result to a post, and the cards shown
 * once one is picked. A picker case signs in, queues answers in FeedScript and calls open(), which
 * puts a picker in an ActionDialog and starts its result; the picker reads the feed for the
 * selected account, and a pick or dialog()->done(0) ends that result. FeedScript hands out answers
 * in the order requests arrive, with delays in real time, so where reads overlap the case waits
 * for one request before causing the next.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/feed/feed_requests.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/feed/cards/quenzar_feed_pnl.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/feed/compose/quenzar_feed_trade_picker.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using velk::Json;
using velk::testing::RecordedRequest;
using velk::testing::ScriptedReply;
using velk::testing::StoreFixture;
using velk::ui::_FeedPnlPicker;
using velk::ui::_FeedTradePicker;
using velk::ui::ActionDialog;
using velk::ui::FeedPnlPick;

namespace {

// a1 has a broker and a login and is the account signInWithAccounts() selects by default; a2 gives
// the cases a second account to switch to.
const QByteArray twoAccounts = R"({"accounts":[{"id":"a1","broker":"Pepper","login":"98765"},{"id":"a2"}]})";

// The texts of one row: title, subtitle, trailing value.
QStringList rowTexts(const QWidget* row)
{
    // A row without a subtitle gives two entries rather than an empty middle one, as two of the
    // closed-trade rows below expect.
    QStringList texts;
    for (const auto* text : row->findChildren<velk::ui::ElidedText*>())
        texts << text->text();
    if (const auto* value = row->findChild<QLabel*>(u"feed-trade-line-value"_s))
        texts << value->text();
    return texts;
}

QColor valueColour(const QWidget* row)
{
    const auto* value = row->findChild<QLabel*>(u"feed-trade-line-value"_s);
    return value ? value->palette().color(QPalette::WindowText) : QColor();
}

// Answers feed reads by their kind; each answer may wait its own real time.
struct FeedScript {
    QList<QPair<int, QByteArray>> answers; // delay ms, body (status 200); taken in order
    // Read when a request comes in, so a case can change it between two reads; it also goes with
    // the {} sent once answers has run out.
    int status = 200;

    void install(velk::testing::FakeService& fake, const QString& kind)
    {
        // The handler keeps a pointer to this script, which must therefore outlive it; init()
        // assigns over the member and leaves its address as it was. A request of another path or
        // kind gets nullopt and is not answered here.
        fake.onRequest([this, kind](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.path != velk::workspace::feedPath || !request.query.hasQueryItem(kind))
                return std::nullopt;
            const QPair<int, QByteArray> next = answers.isEmpty() ? QPair<int, QByteArray>(0, "{}")
                                                                 : answers.takeFirst();
            ScriptedReply reply = ScriptedReply::json(status, next.second);
            reply.headDelayMs = next.first;
            return reply;
        });
    }
};

} // namespace

class TestFeedTradePicker : public QObject {
    Q_OBJECT

    StoreFixture f;
    FeedScript script;

    // Puts the summary into the store's "account-slots", which the account labels come from,
    // before a picker opens. The requests made so far are then cleared, so that waitForRequests()
    // and feedReads() count from the picker's first read.
    void signInWithAccounts(const QString& account = u"a1"_s)
    {
        f.fake.on("GET", "/api/accounts/summary", ScriptedReply::json(200, twoAccounts));
        f.signIn(account);
        velk::testing::awaitTask(
            f.store->load(QStringLiteral("account-slots"), QStringLiteral("/api/accounts/summary")));
        f.fake.clearRequests();
    }

    // Opens a trade picker on the answers scripted; the outcome is its result.
    template <typename Picker, typename... Args>
    auto open(const QString& kind, Args... args)
    {
        // The answers must be in place first, since opening a picker already starts a read. For
        // the trade picker the extra argument is true for open positions and false for closed
        // trades; the profit-and-loss picker takes none.
        script.install(f.fake, kind);
        auto* dialog = new ActionDialog(nullptr, u"Picker"_s, 504);
        auto* picker = new Picker(dialog, *f.store, StoreFixture::memberId, args...);
        return std::make_pair(QPointer<Picker>(picker), velk::testing::started(picker->result()));
    }

    int feedReads() const { return int(f.fake.requestsTo(velk::workspace::feedPath).size()); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        f.reset();
        script = {};
    }

    // The five-character login is cut to its last four behind two dots, "98765" becoming "··8765";
    // the one of four is shown whole, even though it comes as a number. several looks at the whole
    // summary, so it is true in the last row, although the selected a1 is missing there and the
    // label falls back to the general text.
    void openAccountLabel_data()
    {
        QTest::addColumn<QByteArray>("accounts");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("several");
        QTest::newRow("long login") << QByteArray(R"([{"id":"a1","broker":"Pepper","login":"98765"}])")
                                    << QStringLiteral("Pepper ··8765") << false;
        QTest::newRow("short login, two accounts")
            << QByteArray(R"([{"id":"a2"},{"id":"a1","broker":"Pepper","login":9876}])")
            << QStringLiteral("Pepper 9876") << true;
        QTest::newRow("broker only") << QByteArray(R"([{"id":"a1","broker":"Pepper"}])") << QStringLiteral("Pepper")
                                     << false;
        QTest::newRow("neither") << QByteArray(R"([{"id":"a1"}])")
                                 << QStringLiteral("the trading account you have open") << false;
        QTest::newRow("not the selected one") << QByteArray(R"([{"id":"a2","broker":"Pepper"},{"id":"a3"}])")
                                              << QStringLiteral("the trading account you have open") << true;
    }

    void openAccountLabel()
    {
        QFETCH(QByteArray, accounts);
        QFETCH(QString, label);
        QFETCH(bool, several);
        f.fake.on("GET", "/api/accounts/summary", ScriptedReply::json(200, R"({"accounts":)" + accounts + "}"));
        f.signIn(QStringLiteral("a1"));
        velk::testing::awaitTask(
            f.store->load(QStringLiteral("account-slots"), QStringLiteral("/api/accounts/summary")));
        const velk::ui::FeedOpenAccount account = velk::ui::_openAccount(*f.store);
        QCOMPARE(account.label, label);
        QCOMPARE(account.several, several);
    }

    void noSummaryGivesTheFallback()
    {
        f.signIn();
        QCOMPARE(velk::ui::_openAccount(*f.store).label, QStringLiteral("the trading account you have open"));
    }

    // A time with an offset is shown in UTC: 14:30 at +07:00 is 07:30. One without a zone keeps
    // its clock time, seconds and milliseconds are dropped, and text that isn't a time gives an
    // empty string, which lets a row leave the time out.
    void closingTime_data()
    {
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("shown");
        QTest::newRow("offset") << QStringLiteral("2024-03-05T14:30:00+07:00") << QStringLiteral("5 Mar 07:30");
        QTest::newRow("utc, milliseconds") << QStringLiteral("2024-11-25T09:05:00.250Z")
                                           << QStringLiteral("25 Nov 09:05");
        QTest::newRow("no zone, as written") << QStringLiteral("2024-03-05T14:30:00")
                                             << QStringLiteral("5 Mar 14:30");
        QTest::newRow("not a time") << QStringLiteral("yesterday") << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void closingTime()
    {
        QFETCH(QString, iso);
        QFETCH(QString, shown);
        QCOMPARE(velk::ui::_when(iso), shown);
    }
    // The value at the end is the net amount when there is one and the result's word when not. The
    // subtitle joins the prices and the closing time as far as they are known: the first row has
    // both, the second neither, and the third a closedAt that cannot be read, so these last two
    // have no subtitle at all.
    void closedTradeRows_data()
    {
        QTest::addColumn<QByteArray>("trade");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("tone"); // profit, loss or ink
        QTest::newRow("win without net")
            << QByteArray(R"({"ticket":7,"symbol":"XAUUSD","side":"buy","open":2000,"close":2010,"result":"win",
                              "closedAt":"2024-03-05T14:30:00+07:00"})")
            << QStringList{u"XAUUSD"_s, u"2000 → 2010 · 5 Mar 07:30"_s, u"Win"_s} << "profit";
        QTest::newRow("net wins over the word")
            << QByteArray(R"({"ticket":7,"symbol":"EURUSD","side":"sell","net":-12.5,"currency":"USD","result":"loss"})")
            << QStringList{u"EURUSD"_s, u"-12.50 USD"_s} << "loss";
        QTest::newRow("even without a colour")
            << QByteArray(R"({"ticket":7,"symbol":"EURUSD","side":"sell","result":"even","closedAt":"never"})")
            << QStringList{u"EURUSD"_s, u"Even"_s} << "ink";
    }

    void closedTradeRows()
    {
        QFETCH(QByteArray, trade);
        QFETCH(QStringList, texts);
        QFETCH(QString, tone);
        signInWithAccounts();
        script.answers = {{0, R"({"trades":[)" + trade + "]}"}};
        auto [picker, outcome] = open<_FeedTradePicker>(u"trades"_s, false);
        QTRY_VERIFY(!picker->loading());
        QCOMPARE(f.fake.requestsTo(velk::workspace::feedPath).first().queryValue(u"trades"_s), u"closed"_s);
        QCOMPARE(f.fake.requestsTo(velk::workspace::feedPath).first().queryValue(u"accountId"_s), u"a1"_s);
        auto* row = picker->findChild<QWidget*>(u"feed-choice-7"_s);
        QVERIFY(row);
        QCOMPARE(rowTexts(row), texts);
        const velk::ui::FeedColours colours = velk::ui::FeedColours::of(picker);
        const QColor expected = tone == u"profit" ? colours.profit : tone == u"loss" ? colours.loss : colours.ink;
        QCOMPARE(valueColour(row), expected);
        picker->dialog()->done(0);
        QTRY_VERIFY(outcome->done);
        // Two optionals lie inside each other: the outer one is filled when the result is in, the
        // inner one stays empty when the dialog closes without a pick.
        QVERIFY(!outcome->value->has_value());
    }

    void openPositionsShowTheirMove()
    {
        signInWithAccounts();
        // Both positions moved from 2000 to 1990, which is -10 / 2000 = -0.50%. That is the buy's
        // loss and, with the sign turned, the sell's gain.
        script.answers = {{0, R"({"stale":true,"trades":[{"ticket":"t1","symbol":"XAUUSD","side":"buy","open":2000,"price":1990},
                                  {"ticket":"t2","symbol":"XAUUSD","side":"sell","open":2000,"price":1990,"shared":true}]})"}};
        auto [picker, outcome] = open<_FeedTradePicker>(u"trades"_s, true);
        QTRY_VERIFY(!picker->loading());
        auto* buy = picker->findChild<QWidget*>(u"feed-choice-t1"_s);
        QCOMPARE(rowTexts(buy), (QStringList{u"XAUUSD"_s, u"Entry 2000 · now 1990"_s, u"-0.50%"_s}));
        QCOMPARE(valueColour(buy), velk::ui::FeedColours::of(picker).loss);
        auto* shared = picker->findChild<QWidget*>(u"feed-choice-t2"_s);
        QCOMPARE(rowTexts(shared), (QStringList{u"XAUUSD"_s, u"Already in the Feed · Entry 2000 · now 1990"_s, u"+0.50%"_s}));
        QCOMPARE(qobject_cast<QGraphicsOpacityEffect*>(shared->graphicsEffect())->opacity(), 0.45);
        QVERIFY(picker->findChild<QWidget*>(u"feed-picker-stale"_s)->isVisibleTo(picker));
        // A shared row does nothing; another row closes with its trade as sent.
        QTest::mouseClick(shared, Qt::LeftButton);
        QVERIFY(!outcome->done);
        QTest::mouseClick(buy, Qt::LeftButton);
        QTRY_VERIFY(outcome->done);
        QCOMPARE(velk::models::textValue(**outcome->value, "ticket", QString()), u"t1"_s);
        QCOMPARE(velk::models::number(**outcome->value, "price"), 1990.0);
    }

    void emptyStaleListShowsTheEmptyText()
    {
        signInWithAccounts();
        script.answers = {{0, R"({"stale":true,"trades":[]})"}};
        auto [picker, outcome] = open<_FeedTradePicker>(u"trades"_s, false);
        QTRY_VERIFY(!picker->loading());
        // The answer says stale, but with no rows to warn about the note stays away and the empty
        // text stands alone. Retry stays hidden too, as the read itself succeeded.
        QVERIFY(!picker->findChild<QWidget*>(u"feed-picker-stale"_s)->isVisibleTo(picker));
        auto* empty = picker->findChild<QLabel*>(u"feed-picker-empty"_s);
        QVERIFY(empty->isVisibleTo(picker));
        QCOMPARE(empty->text(), u"No trade closed on this account in the last 30 days."_s);
        QVERIFY(!picker->retry()->isVisibleTo(picker->dialog()));
        picker->dialog()->done(0);
    }

    void failedReadKeepsTheListAndRetries()
    {
        signInWithAccounts();
        script.answers = {{0, R"({"trades":[{"ticket":1,"symbol":"XAUUSD","side":"buy","open":2000}]})"},
                          {0, R"({"error":"Velk is busy."})"}};
        auto [picker, outcome] = open<_FeedTradePicker>(u"trades"_s, true);
        QTRY_VERIFY(!picker->loading());
        // From here on reads fail: the one from _load() with the queued error body, the retry with
        // a bare {}, as the answers are used up by then.
        script.status = 503;
        picker->_load();
        QTRY_VERIFY(!picker->error().isEmpty());
        QTRY_VERIFY(!picker->loading());
        QCOMPARE(picker->trades().size(), size_t(1));
        QVERIFY(picker->findChild<QWidget*>(u"feed-choice-1"_s));
        QVERIFY(picker->retry()->isVisibleTo(picker->dialog()));
        QVERIFY(picker->retry()->isEnabled());
        // Retry reads again and leaves the dialog open.
        picker->retry()->click();
        // Loading starts within the click itself, and the disabled button keeps a second click
        // from starting another read.
        QVERIFY(picker->loading());
        QVERIFY(!picker->retry()->isEnabled());
        QVERIFY(picker->dialog()->isVisible());
        QTRY_VERIFY(!picker->loading());
        QCOMPARE(feedReads(), 3);
        picker->dialog()->done(0);
    }

    void noAccountAsksNothing()
    {
        // Signed in with no trading account selected, unlike signInWithAccounts(). The picker has
        // nothing to ask for: it sets its message at once, without loading, and offers no Retry.
        f.signIn();
        auto [picker, outcome] = open<_FeedTradePicker>(u"trades"_s, true);
        QVERIFY(!picker->loading());
        QCOMPARE(picker->error(), u"Open one of your trading accounts in the app first."_s);
        QVERIFY(!picker->retry()->isVisibleTo(picker->dialog()));
        QCOMPARE(feedReads(), 0);
        picker->dialog()->done(0);
    }

    void accountSwitchDropsLateAnswers()
    {
        signInWithAccounts();
        script.answers = {{300, R"({"trades":[{"ticket":1,"symbol":"XAUUSD","side":"buy","open":2000}]})"}};
        auto [picker, outcome] = open<_FeedTradePicker>(u"trades"_s, true);
        // The read for a1 must be out before the account changes, or there would be no late answer
        // to drop.
        QVERIFY(f.fake.waitForRequests(1));
        f.store->setAccount(u"a2"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!picker->loading(), 3000);
        // A further read for a2 would get the bare {} and no trades, so a trade here could come
        // from a1's answer alone.
        QVERIFY(picker->trades().empty());
        QVERIFY(picker->error().isEmpty());
        picker->dialog()->done(0);
    }

    void pnlReadsCrossAndOnlyTheNewestCounts()
    {
        signInWithAccounts();
        // Today, This month and All time, answered in the order 3, 1, 2.
        script.answers = {{400, R"({"period":"day","result":"profit","net":1,"currency":"USD"})"},
                          {700, R"({"period":"month","result":"profit","net":2,"currency":"USD"})"},
                          {0, R"({"result":"loss","net":-3,"currency":"USD"})"}};
        auto [picker, outcome] = open<_FeedPnlPicker>(u"pnl"_s);
        // Answers go out in order of arrival, so a request is awaited before the next click;
        // otherwise two reads could swap their answers and delays.
        QVERIFY(f.fake.waitForRequests(1));
        picker->findChild<QPushButton*>(u"feed-pnl-period-month"_s)->click();
        QVERIFY(f.fake.waitForRequests(2));
        picker->findChild<QPushButton*>(u"feed-pnl-period-all"_s)->click();
        QVERIFY(f.fake.waitForRequests(3));
        QTRY_VERIFY(picker->preview().has_value());
        QCOMPARE(*picker->preview()->net, -3.0);
        // The third answer names no period, so the one asked for is kept.
        QCOMPARE(picker->preview()->period, u"all"_s);
        // The two older answers still arrive and change nothing.
        QTest::qWait(900);
        // The wait covers the longest delay, 700 ms. Had an older answer counted, net would be 1
        // or 2 by now.
        QCOMPARE(*picker->preview()->net, -3.0);
        QVERIFY(!picker->loading());
        QCOMPARE(picker->findChild<velk::ui::FeedPnlCard*>()->pnl().net, std::optional<double>(-3.0));
        // The selected chip again reads nothing.
        picker->findChild<QPushButton*>(u"feed-pnl-period-all"_s)->click();
        QCOMPARE(feedReads(), 3);
        QVERIFY(picker->findChild<QPushButton*>(u"feed-pnl-period-all"_s)->isChecked());
        QVERIFY(!picker->findChild<QPushButton*>(u"feed-pnl-period-day"_s)->isChecked());
        picker->dialog()->done(0);
    }

    void pnlAnswerPeriodWinsAndTheAmountCanHide()
    {
        signInWithAccounts();
        script.answers = {{0, R"({"period":"month","result":"profit","net":1234.5,"currency":"USD","trades":3})"}};
        auto [picker, outcome] = open<_FeedPnlPicker>(u"pnl"_s);
        QTRY_VERIFY(picker->preview().has_value());
        // The picker asked for the day, yet the answer speaks of the month. The answer's period is
        // the one that ends up in the pick, so it matches the figures that came with it.
        QCOMPARE(f.fake.requestsTo(velk::workspace::feedPath).first().queryValue(u"pnl"_s), u"day"_s);
        // The answer holds no broker; this one comes from the summary of account a1.
        QCOMPARE(picker->preview()->broker, u"Pepper"_s);
        QCOMPARE(picker->findChild<QLabel*>(u"feed-pnl-show-amount-label"_s)->text(),
                 u"Show the amount (+1,234.50 USD)"_s);
        QVERIFY(picker->attach()->isEnabled());
        picker->findChild<QAbstractButton*>(u"feed-pnl-show-amount"_s)->click();
        QTRY_VERIFY(!picker->findChild<velk::ui::FeedPnlCard*>()->pnl().net.has_value());
        picker->attach()->click();
        QTRY_VERIFY(outcome->done);
        const FeedPnlPick pick = **outcome->value;
        QCOMPARE(pick.period, u"month"_s);
        QVERIFY(!pick.showAmount);
        // Hiding the amount empties the card on show but not the pick: the full figure stays in
        // preview, and whoever uses the pick must heed showAmount.
        QCOMPARE(pick.preview.net, std::optional<double>(1234.5));
    }

    void pnlUnreadableAndSwitchedAnswers()
    {
        signInWithAccounts();
        script.answers = {{0, R"({"result":"maybe"})"},
                          {300, R"({"result":"profit","net":1,"currency":"USD"})"}};
        auto [picker, outcome] = open<_FeedPnlPicker>(u"pnl"_s);
        // The reply has status 200, but "maybe" is not a result the picker can read, so it counts
        // as an error: nothing can be attached and Retry appears.
        QTRY_COMPARE(picker->error(), u"Velk could not read this result. Try again."_s);
        QVERIFY(!picker->attach()->isEnabled());
        QVERIFY(picker->retry()->isVisibleTo(picker->dialog()));
        picker->retry()->click();
        QVERIFY(picker->dialog()->isVisible());
        QVERIFY(picker->loading());
        QVERIFY(f.fake.waitForRequests(2));
        // Changed while the second answer is held back for 300 ms; that profit belongs to a1 and
        // must not become a preview.
        f.store->setAccount(u"a2"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!picker->loading(), 3000);
        QVERIFY(!picker->preview().has_value());
        picker->dialog()->done(0);
    }

    void pickedCards()
    {
        signInWithAccounts();
        QWidget host;
        bool removed = false;
        velk::ui::FeedPickedTradeInputs inputs;
        inputs.trade = velk::models::decodeJson(
            R"({"ticket":1,"symbol":"XAUUSD","side":"buy","open":2000,"close":2010,"result":"win","net":10,"currency":"USD"})");
        inputs.topic = u"journal"_s;
        inputs.onRemove = [&removed] { removed = true; };
        inputs.onShowAmount = [](bool) {};
        QWidget* card = velk::ui::_pickedTrade(inputs, &host);
        QCOMPARE(card->objectName(), u"feed-picked-trade"_s);
        QCOMPARE(card->findChild<QLabel*>(u"feed-show-amount-label"_s)->text(), u"Show the profit amount (+10.00 USD)"_s);
        QCOMPARE(card->findChild<QPushButton*>(u"feed-picked-remove"_s)->toolTip(), u"Take the trade off the post"_s);
        card->findChild<QPushButton*>(u"feed-picked-remove"_s)->click();
        QVERIFY(removed);
        // The same closed trade under another topic: as an idea it gives its entry and no profit
        // switch, so the topic, not the trade's data, decides what the card says.
        inputs.topic = u"idea"_s;
        QWidget* idea = velk::ui::_pickedTrade(inputs, &host);
        QVERIFY(!idea->findChild<QWidget*>(u"feed-show-amount"_s));
        QStringList texts;
        for (const auto* text : idea->findChildren<velk::ui::ElidedText*>())
            texts << text->text();
        QVERIFY(texts.contains(u"Open now · entry 2000"_s));

        // of() gives an optional, dereferenced here because this result is readable. The false at
        // the end is showAmount, which brings the note "without the amount"; the true passed to
        // _pickedPnl() below leaves the remove button disabled.
        FeedPnlPick pnl{u"month"_s, *velk::workspace::FeedPnl::of(velk::models::decodeJson(
                                          R"({"period":"month","result":"loss","net":-5,"currency":"USD"})")),
                        false};
        QWidget* pnlCard = velk::ui::_pickedPnl(pnl, true, [] {}, &host);
        QCOMPARE(pnlCard->findChild<velk::ui::ElidedText*>(u"feed-picked-pnl-title"_s)->text(), u"This month's P&L"_s);
        QVERIFY(!pnlCard->findChild<QPushButton*>(u"feed-pnl-remove"_s)->isEnabled());
        QVERIFY(pnlCard->findChild<QLabel*>(u"feed-picked-pnl-note"_s)->text().contains(u"without the amount"_s));
    }
};

VELK_TEST_MAIN(TestFeedTradePicker)
#include "test_feed_trade_picker.moc"
