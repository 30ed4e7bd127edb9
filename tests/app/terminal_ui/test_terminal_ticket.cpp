/*
 * Drives the terminal page against a scripted trading account and checks what a user may review,
 * confirm, cancel and close, and what the page says when a step is refused or its answer is lost.
 * Each test builds a TicketDesk on a fresh fake service, edits the account's JSON before a read,
 * moves the device clock to bring on the next read, then compares widget texts with the requests
 * and orders that were recorded. An order runs from a preview, which creates the intent, through
 * the review dialog to a submit, and later reads carry its status on. The journal and the
 * process-wide busy flag are shared state that outlives a single step, so tests also check that
 * both are cleared or kept as expected.
 */
#include "app/terminal_ui/terminal_book.h"
#include "app/terminal_ui/terminal_page.h"
#include "app/terminal_ui/terminal_review_dialog.h"
#include "app/terminal_ui/terminal_ticket.h"
#include "tests/support/screenshots.h"
#include "tests/support/terminal_account.h"
#include "tests/support/test_main.h"
#include "workspace/core/trading_quotes/trading_merge.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using velk::Json;
using velk::app::TerminalBookCard;
using velk::app::TerminalPage;
using velk::app::TerminalPageInputs;
using velk::app::TerminalPageServices;
using velk::app::TerminalPageState;
using velk::app::TerminalReviewDialog;
using velk::app::TerminalTicket;
using velk::app::VelkTerminalApi;
using velk::platform::AppLifecycle;
using velk::testing::FakeService;
using velk::testing::TerminalAccount;
namespace ticketKeys = velk::app::terminal_page_keys;
namespace reviewKeys = velk::app::review_dialog_keys;

// Expected both in the open review and on the ticket after a confirmation whose reply never came
// back.
const QString ticketInterrupted =
    QStringLiteral("Connection interrupted. Refresh the existing result before another order.");
// Shared by the rows in which the position's identifier is malformed or absent. The apostrophe is
// the typographic one, so a plain ASCII apostrophe would not compare equal.
const QString ticketIdentity = QStringLiteral("Refresh this position\u2019s native identity before reviewing a close.");

// The page on the scripted account in a window of the given width.
struct TicketDesk {
    // The page is built from references and pointers into this account, so the account has to be
    // declared first and has to outlive the page.
    TerminalAccount account;
    std::unique_ptr<TerminalPage> page;

    // The tab matters in narrow windows: the 800 wide tests start on 0 for the quote dock and 2
    // for the book, and the book test goes to 1 before it presses a ticket button. At 1200 the
    // tests use ticket and close buttons without changing tab.
    TicketDesk(FakeService& fake, int width, int tab = 1) : account(fake)
    {
        TerminalPageInputs inputs{account.session(), account.catalog(), account.rig().account, {}, {}};
        page = std::make_unique<TerminalPage>(account.api(), std::move(inputs),
                                              TerminalPageServices{&account.service.lifecycle, &account.rig().device});
        page->resize(width, 860);
        page->state().setTabIndex(tab);
        page->show();
    }
    // The destructor body runs before any member is destroyed, so the page goes while the account
    // is still whole, even if the two fields are ever reordered.
    ~TicketDesk() { page.reset(); }

    TerminalPageState& state() const { return page->state(); }
    template <typename T = QWidget>
    T* find(const char* key) const
    {
        // Keys are Qt object names. The result is null when no child has that name or the child is
        // of another type, and most callers dereference it directly, so a wrong key or type
        // crashes the test.
        return page->findChild<T*>(QLatin1String(key));
    }
    QString text(const char* key) const { return find<QLabel>(key)->text(); }
    // True only when neither load is running. After moving the clock, tests combine it with a read
    // count, because right after the move it could still be true from the previous read.
    bool settled() const { return !state().bookLoading() && !state().chartLoading(); }
    // Adds that the first account state and the first chart frame are there, which settled() alone
    // would not show before loading has begun.
    bool loaded() const { return state().terminalState() && state().frame() && settled(); }
    // Works for QPushButton only. The settings and quick trade controls are QToolButtons, so tests
    // press those with their own mouseClick.
    void click(const char* key) const { QTest::mouseClick(find<QPushButton>(key), Qt::LeftButton); }
    // Moves the device clock handed to the page in its services, so refreshes and the review
    // countdown can be driven without real waiting.
    void advance(qint64 ms) { account.rig().device.advance(ms); }
    int reads() const
    {
        // Order steps sent over HTTP use the same path with another method, so only GETs count as
        // reads of the account.
        int count = 0;
        for (const auto& request : account.service.fake.requestsTo(QStringLiteral("/api/trading"))) {
            count += request.method == "GET" ? 1 : 0;
        }
        return count;
    }
    // The journal's record of the member and account, or none.
    std::optional<Json> record()
    {
        // Blocks until the journal task has finished, so the answer reflects the journal at this
        // moment and not what the page remembers.
        return velk::testing::awaitTask(
            account.api().journal().read(QStringLiteral("m1"), account.rig().account.id()));
    }
    TerminalReviewDialog* dialog() const { return page->reviewDialog(); }
    template <typename T = QWidget>
    T* inDialog(const char* key) const
    {
        // Null when no review is open as well as when the child is not found. Callers that
        // dereference the result must have opened the dialog first.
        return dialog() ? dialog()->findChild<T*>(QLatin1String(key)) : nullptr;
    }
    // Reviews a sell and opens its broker review.
    bool reviewSell()
    {
        // Returns a bool because QVERIFY leaves a function with a plain return and cannot be used
        // here; callers wrap the call instead. Waiting for the button as well as for loading
        // avoids a press on a ticket that is still held.
        if (!QTest::qWaitFor([this] { return loaded() && find<QPushButton>(ticketKeys::reviewSell)->isEnabled(); })) {
            return false;
        }
        click(ticketKeys::reviewSell);
        // The intent appears when the preview has been answered. A refused preview leaves no
        // intent, so this wait runs out and the helper returns false.
        if (!QTest::qWaitFor([this] { return state().intent() && !state().busy(); })) {
            return false;
        }
        // The dialog is expected to be up as soon as the click returns, so there is no wait
        // between this press and the check.
        click(ticketKeys::openReview);
        return dialog() != nullptr && dialog()->isVisible();
    }
    // This toggles the box, so calling it on a ticked box would withdraw the acceptance. Tests
    // call it again only after the page has cleared the tick.
    void tick() const { inDialog<QCheckBox>(reviewKeys::acceptance)->click(); }
    // The page with the open review drawn over its middle.
    void shoot(const QString& name) const
    {
        // Grabbing a widget does not include separate windows, so the dialog is grabbed on its own
        // and painted in. The fill dims the page by 70 of 255, and half the size difference
        // centres the dialog: 400 in 800 would start at 200.
        QImage image = page->grab().toImage();
        if (dialog()) {
            const QImage over = dialog()->grab().toImage();
            QPainter painter(&image);
            painter.fillRect(image.rect(), QColor(0, 0, 0, 70));
            painter.drawImage(QPoint((image.width() - over.width()) / 2, (image.height() - over.height()) / 2), over);
        }
        velk::testing::saveScreenshot(image, name);
    }
};

// Qt Test runs init() and cleanup() around each test and each data row, so no service state
// carries over from one row to the next.
class TerminalTicketTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeService> _fake;

private Q_SLOTS:
    void init()
    {
        // The busy flag is static and so shared by the whole process. Without the reset, a test
        // that failed in the middle of a step could hold up those after it.
        VelkTerminalApi::resetBusy();
        _fake = std::make_unique<FakeService>();
        QVERIFY(_fake->start());
    }

    void cleanup()
    {
        // The desk is a local of the test and is already gone here, so the service is stopped only
        // after the page that used it.
        _fake.reset();
        // Catches a step that ended without releasing the shared flag, in the test that caused it.
        QVERIFY(!VelkTerminalApi::busy());
    }

    void nothingCanBeReviewedBeforeTheStateOrWhileItIsBlocked()
    {
        TicketDesk desk(*_fake, 1200);
        // Set before the test waits for the first read, so that read already reports the
        // automation as enabled.
        desk.account.rig().tessary["enabled"] = true;
        auto* sell = desk.find<QPushButton>(ticketKeys::reviewSell);
        auto* buy = desk.find<QPushButton>(ticketKeys::reviewBuy);
        QVERIFY(!sell->isEnabled() && !buy->isEnabled());
        QCOMPARE(desk.text(ticketKeys::ticketNotice), TerminalPage::checkingAccount);
        // A QLabel guesses the text format by default and would render markup found in a message.
        // Plain text shows it literally.
        QCOMPARE(desk.find<QLabel>(ticketKeys::ticketNotice)->textFormat(), Qt::PlainText);
        QVERIFY(desk.find(ticketKeys::executionSettings)->isVisible());
        QVERIFY(!desk.find(ticketKeys::allowance)->isVisible());
        QCOMPARE(desk.text(ticketKeys::ticketFooter), TerminalTicket::footer);

        QTRY_VERIFY(desk.loaded());
        QCOMPARE(desk.text(ticketKeys::ticketNotice),
                 QStringLiteral("Tessary is running. Manual orders stay unavailable while its automation is enabled."));
        QVERIFY(!sell->isEnabled() && !buy->isEnabled());
        // The scripted account holds one position, hence one button. The list is kept and used
        // again after the refresh below.
        const QList<QPushButton*> closes = desk.page->bookCard()->closeButtons();
        QCOMPARE(closes.size(), 1);
        QVERIFY(!closes.first()->isEnabled());
        QCOMPARE(desk.text(ticketKeys::marketLine),
                 QStringLiteral("1 broker point = 0.01 price units \u00B7 minimum 0.01 lots \u00B7 step 0.01"));
        QCOMPARE(desk.text(ticketKeys::ticketConnection), QStringLiteral("Broker quote \u00B7 refreshes while open"));
        QCOMPARE(desk.find<velk::ui::FittedText>(ticketKeys::ticketBid)->text(), QStringLiteral("2650.350"));

        // The account serves whatever its JSON holds at the time of a read, so the change reaches
        // the page only with the read that is due after 5 seconds.
        desk.account.rig().tessary["enabled"] = false;
        desk.advance(5'000);
        // The first read came with loading, so a count of 2 proves that the refresh took place
        // before the notice is checked.
        QTRY_VERIFY(desk.reads() == 2 && desk.settled());
        QVERIFY(!desk.find(ticketKeys::ticketNotice)->isVisible());
        // The pointer in closes dates from before the refresh, so this also relies on the book
        // card keeping its button instead of building a new one.
        QVERIFY(sell->isEnabled() && buy->isEnabled() && closes.first()->isEnabled());
        // The allowance field was hidden at the start and appears only once this control has been
        // pressed.
        QTest::mouseClick(desk.find<QToolButton>(ticketKeys::executionSettings), Qt::LeftButton);
        QVERIFY(desk.find(ticketKeys::allowance)->isVisible());
    }

    // Values the page reads and the client checks, refused before anything
    // goes to the service.
    void badValuesAreRefusedBeforeAnyRequest_data()
    {
        // The field column picks which input is spoiled and which button is pressed: identifier
        // and close allowance go through the position's close button, the rest through the sell
        // review.
        QTest::addColumn<QString>("field");
        QTest::addColumn<Json>("value");
        QTest::addColumn<QString>("sentence");
        // The test sets the minimum and the step to 0.02, so 0.025 falls between the valid sizes
        // 0.02 and 0.04. The sentence quotes the altered terms, which shows that they come from
        // the account.
        QTest::newRow("lots off the volume grid") << QStringLiteral("lots") << Json("0.025")
                                                  << QStringLiteral("Use 0.02\u2013200.0 lots in steps of 0.02.");
        QTest::newRow("lots not a number") << QStringLiteral("lots") << Json("abc")
                                           << QStringLiteral("Enter a valid number for Lots.");
        QTest::newRow("stop distance below one point") << QStringLiteral("stop") << Json("0.5")
                                                       << QStringLiteral("Incomplete broker values.");
        QTest::newRow("take profit multiple too large") << QStringLiteral("target") << Json("25")
                                                        << QStringLiteral("Incomplete broker values.");
        QTest::newRow("allowance not whole")
            << QStringLiteral("allowance") << Json("2.5")
            << QStringLiteral("Enter a valid whole number for Execution allowance \u00B7 broker points.");
        QTest::newRow("close, identifier 0") << QStringLiteral("identifier") << Json("0") << ticketIdentity;
        QTest::newRow("close, leading zero") << QStringLiteral("identifier") << Json("012") << ticketIdentity;
        // An unsigned 64-bit number has at most 20 digits, so this one could not be held even in
        // the widest common integer.
        QTest::newRow("close, 21 digits") << QStringLiteral("identifier") << Json("123456789012345678901")
                                          << ticketIdentity;
        // A check that trims its input, or a pattern ending in a dollar sign, may accept a final
        // line feed. This row requires the exact digits.
        QTest::newRow("close, a final line feed") << QStringLiteral("identifier") << Json("880213377\n")
                                                  << ticketIdentity;
        // A null value stands for a missing key: the test erases the identifier instead of storing
        // null.
        QTest::newRow("close, no identifier") << QStringLiteral("identifier") << Json() << ticketIdentity;
        QTest::newRow("close, allowance not whole")
            << QStringLiteral("close allowance") << Json("twenty")
            << QStringLiteral("Enter a valid whole number for Execution allowance \u00B7 broker points.");
    }

    void badValuesAreRefusedBeforeAnyRequest()
    {
        QFETCH(QString, field);
        QFETCH(Json, value);
        QFETCH(QString, sentence);
        TicketDesk desk(*_fake, 1200);
        // The terms key becomes one segment of a JSON pointer. arg() replaces both %1 markers in
        // the patch, so the minimum and the step change under the same symbol.
        const QString terms = QStringLiteral("/") + QLatin1String(velk::trading::symbolTermsKey);
        desk.account.rig().apply(QStringLiteral(R"([["trading", "%1/minVolume", 0.02], ["trading", "%1/volumeStep", 0.02]])")
                                     .arg(terms));
        // A reference into the account's own JSON, so the edits below are what the first read
        // returns.
        Json& position = desk.account.rig().trading["positions"][0];
        if (field == u"identifier") {
            if (value.is_null()) {
                position.erase("identifier");
            } else {
                position["identifier"] = value;
            }
        }
        QTRY_VERIFY(desk.loaded());
        // The null row yields an empty text, which goes unused because identifier rows take the
        // last branch below.
        const QString text = QString::fromStdString(value.is_string() ? value.get<std::string>() : std::string());
        if (field == u"lots") {
            desk.state().setLots(text);
        } else if (field == u"stop") {
            desk.state().setStopDistance(text);
        } else if (field == u"target") {
            desk.state().setTakeProfitMultiple(text);
        } else if (field.endsWith(u"allowance")) {
            // Matches both allowance and close allowance. The two rows set the same field and
            // differ only in the button pressed later.
            desk.state().setExecutionAllowance(text);
        } else {
            // 0.02 fits the altered volume grid, so in these rows the identifier is the only value
            // left to object to.
            desk.state().setLots(QStringLiteral("0.02"));
        }
        // Taken after loading has settled, so any later increase would come from the press itself.
        const int requests = _fake->requestCount();
        if (field == u"identifier" || field == u"close allowance") {
            QTest::mouseClick(desk.page->bookCard()->closeButtons().first(), Qt::LeftButton);
        } else {
            desk.click(ticketKeys::reviewSell);
        }
        QTRY_VERIFY(!desk.state().busy());
        QCOMPARE(desk.text(ticketKeys::ticketError), sentence);
        // isHidden() looks only at the label's own flag, while isVisible() would also need its
        // ancestors to be showing.
        QVERIFY(!desk.find(ticketKeys::ticketError)->isHidden());
        QCOMPARE(_fake->requestCount(), requests);
        // A refusal must not hold the ticket: no intent, nothing pending and no journal record
        // that would block the next attempt.
        QVERIFY(!desk.state().intent() && !desk.state().pending());
        QCOMPARE(desk.record(), std::nullopt);
        // Said to assistive technology as it appeared.
        QCOMPARE(desk.find(ticketKeys::ticketError)->accessibleName(), sentence);
    }

    void aSellIsReviewedConfirmedAndFollowedToItsFill_data()
    {
        QTest::addColumn<bool>("channel");
        QTest::newRow("over HTTP") << false;
        QTest::newRow("over the command channel") << true;
    }

    // Follows one order from preview to fill and runs the same checks over both transports. Only
    // the count of HTTP requests at the end differs.
    void aSellIsReviewedConfirmedAndFollowedToItsFill()
    {
        QFETCH(bool, channel);
        TicketDesk desk(*_fake, 800);
        desk.account.rig().trading["account"]["currency"] = "USD";
        QTRY_VERIFY(desk.loaded());
        if (channel) {
            // The account's side must be ready and then the page's hub too, so that the order
            // steps travel over the channel.
            QTRY_VERIFY(desk.account.readyCommands());
            QTRY_VERIFY(desk.account.api().commandHub() && desk.account.api().commandHub()->isReady());
        }
        QVERIFY(desk.reviewSell());
        QCOMPARE(desk.account.ordersOf("preview"), 1);
        QCOMPARE(desk.state().intent()->status(), QStringLiteral("preview"));
        // A reviewed order counts as pending before it has been confirmed.
        QVERIFY(desk.state().pending());
        QCOMPARE(desk.text(ticketKeys::requestStatus), QStringLiteral("preview"));
        QCOMPARE(desk.text(ticketKeys::requestId), desk.state().intent()->id());
        QVERIFY(!desk.find(ticketKeys::refreshResult)->isVisible());

        TerminalReviewDialog* dialog = desk.dialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Review sell order"));
        QCOMPARE(dialog->width(), TerminalReviewDialog::dialogWidth);
        QCOMPARE(desk.inDialog<QLabel>(reviewKeys::title)->text(), QStringLiteral("Review sell order"));
        QCOMPARE(desk.inDialog<QLabel>(reviewKeys::account)->text(),
                 QStringLiteral("Exness \u00B7 51234567\nExness-MT5Real8"));
        QCOMPARE(desk.inDialog<QLabel>(reviewKeys::market)->text(), QStringLiteral("XAUUSDm \u00B7 0.1 lots"));
        QStringList lines;
        for (QLabel* line : dialog->planLines()) {
            QCOMPARE(line->textFormat(), Qt::PlainText);
            lines.append(line->text());
        }
        // For a sell the stop lies above the entry, here by 3.00, and the target below it, by
        // 4.50. The reward of 45.0 is therefore 1.5 times the risk of 30.0. Numbers keep the form
        // they were sent in, so a whole 0 has no decimals.
        QCOMPARE(lines, (QStringList{QStringLiteral("entry: 2650.35"), QStringLiteral("stop: 2653.35"),
                                     QStringLiteral("target: 2645.85"), QStringLiteral("risk: 30.0 USD"),
                                     QStringLiteral("reward: 45.0 USD"), QStringLiteral("margin: 53.01 USD"),
                                     QStringLiteral("spread: 0.2"), QStringLiteral("commission: 0 USD"),
                                     QStringLiteral("slippage: 0.2")}));
        QCOMPARE(desk.inDialog<QLabel>(reviewKeys::countdown)->text(), QStringLiteral("Expires in 30 seconds"));
        auto* confirm = desk.inDialog<QPushButton>(reviewKeys::confirm);
        QCOMPARE(confirm->text(), QStringLiteral("Confirm sell"));
        QVERIFY(!confirm->isEnabled());
        desk.tick();
        QVERIFY(confirm->isEnabled());
        // Both runs would save under the same name, so only one of them takes the picture.
        if (!channel) {
            desk.shoot(QStringLiteral("terminal_quick_trade_review"));
        }

        QTest::mouseClick(confirm, Qt::LeftButton);
        // A confirmation that was answered closes the review by itself, unlike one whose reply is
        // lost.
        QTRY_VERIFY(!desk.dialog() && !desk.state().busy());
        QCOMPARE(desk.state().intent()->status(), QStringLiteral("submitted"));
        QCOMPARE(desk.text(ticketKeys::requestStatus), QStringLiteral("submitted"));
        QVERIFY(desk.state().pending());
        QVERIFY(!desk.find(ticketKeys::openReview)->isVisible());
        QVERIFY(desk.find(ticketKeys::refreshResult)->isVisible());
        // While the order is only submitted, the page reads again after one second.
        QCOMPARE(desk.state().refreshDelay(), std::optional<qint64>(1'000));
        const int reads = desk.reads();
        desk.advance(1'000);
        // The account still lists the order as submitted, so the read changes nothing and the
        // short delay stays.
        QTRY_VERIFY(desk.reads() == reads + 1 && desk.settled());
        QCOMPARE(desk.state().refreshDelay(), std::optional<qint64>(1'000));

        // Changes the order on the service's side only. The page learns of the fill through the
        // next read.
        desk.account.listed(desk.state().intent()->id())["status"] = "filled";
        desk.advance(1'000);
        QTRY_VERIFY(desk.reads() == reads + 2 && desk.settled());
        QCOMPARE(desk.text(ticketKeys::requestStatus), QStringLiteral("filled"));
        QVERIFY(!desk.state().pending());
        // An empty optional compares less than any value, so this fails for a missing delay as
        // well as for one that stayed short.
        QVERIFY(desk.state().refreshDelay() >= std::optional<qint64>(5'000));
        // The record lasts only as long as the order is open; once filled, the ticket is free
        // again.
        QCOMPARE(desk.record(), std::nullopt);
        QCOMPARE(desk.account.ordersOf("preview"), 1);
        QCOMPARE(desk.account.ordersOf("submit"), 1);
        QCOMPARE(desk.account.orders.size(), 2);
        // Subtracting the GETs leaves the order steps sent over HTTP: the preview and the submit
        // make 2, and over the channel there are none.
        QCOMPARE(_fake->requestsTo(QStringLiteral("/api/trading")).size() - desk.reads(), channel ? 0 : 2);
    }

    void theCountdownRunsOutOnTheServiceClock()
    {
        TicketDesk desk(*_fake, 1200);
        // Has to be set before the preview, because the answer to the preview carries the lifetime
        // of the review.
        desk.account.reviewMs = 4'500;
        QVERIFY(desk.reviewSell());
        auto* countdown = desk.inDialog<QLabel>(reviewKeys::countdown);
        // Seconds are rounded up: 4,500 ms shows 5, and after one second the remaining 3,500 ms
        // shows 4. The last 3,500 ms bring it to zero, and the sentence replaces the number.
        QCOMPARE(countdown->text(), QStringLiteral("Expires in 5 seconds"));
        // Accepting first makes the later check meaningful, since expiry must disable a confirm
        // button that was already enabled.
        desk.tick();
        desk.advance(1'000);
        QCOMPARE(countdown->text(), QStringLiteral("Expires in 4 seconds"));
        desk.advance(3'500);
        QCOMPARE(countdown->text(), TerminalReviewDialog::expiredSentence);
        QVERIFY(!desk.inDialog(reviewKeys::acceptance)->isEnabled());
        QVERIFY(!desk.inDialog(reviewKeys::confirm)->isEnabled());
        // Going back stays possible after expiry, otherwise the dialog would leave no button to
        // press.
        QVERIFY(desk.inDialog(reviewKeys::back)->isEnabled());
        QTest::mouseClick(desk.inDialog<QPushButton>(reviewKeys::back), Qt::LeftButton);
        QTRY_VERIFY(!desk.dialog());
        QCOMPARE(desk.account.ordersOf("submit"), 0);
    }

    void leavingTheFrontClearsTheAcceptance()
    {
        TicketDesk desk(*_fake, 1200);
        QVERIFY(desk.reviewSell());
        auto* box = desk.inDialog<QCheckBox>(reviewKeys::acceptance);
        auto* confirm = desk.inDialog<QPushButton>(reviewKeys::confirm);
        desk.tick();
        QVERIFY(box->isChecked() && confirm->isEnabled());
        desk.account.service.lifecycle.setState(AppLifecycle::State::inactive);
        // Leaving the front clears the tick as well as disabling the box. The signal emitted next
        // bypasses the disabled button, so the handler itself has to refuse.
        QVERIFY(!box->isChecked() && !box->isEnabled() && !confirm->isEnabled());
        // Nothing goes out from a review in the background.
        Q_EMIT confirm->clicked();
        desk.account.service.lifecycle.setState(AppLifecycle::State::resumed);
        // Coming back enables the box but does not restore the tick; the user has to accept again.
        QVERIFY(box->isEnabled() && !box->isChecked() && !confirm->isEnabled());
        desk.tick();
        QVERIFY(confirm->isEnabled());
        // Gives the event loop time to deliver a submit that was wrongly started. Without it the
        // count below could be read too early and pass.
        QTest::qWait(50);
        QCOMPARE(desk.account.ordersOf("submit"), 0);
    }

    // The service took the confirmation, its answer was lost: the page says
    // so, keeps everything and only reads the result from then on.
    void aLostConfirmationIsFollowedNeverResent_data()
    {
        QTest::addColumn<bool>("channel");
        QTest::newRow("over HTTP") << false;
        QTest::newRow("over the command channel") << true;
    }

    // Covers the gap in which the client cannot tell whether its order was taken. Sending it again
    // could place it twice, so the page may only read from here on.
    void aLostConfirmationIsFollowedNeverResent()
    {
        QFETCH(bool, channel);
        TicketDesk desk(*_fake, 1200);
        // The account still processes the submit; only the reply is withheld.
        desk.account.dropReplies.insert(QStringLiteral("submit"));
        QTRY_VERIFY(desk.loaded());
        if (channel) {
            QTRY_VERIFY(desk.account.readyCommands());
            QTRY_VERIFY(desk.account.api().commandHub() && desk.account.api().commandHub()->isReady());
        }
        QVERIFY(desk.reviewSell());
        const QString id = desk.state().intent()->id();
        desk.tick();
        QTest::mouseClick(desk.inDialog<QPushButton>(reviewKeys::confirm), Qt::LeftButton);
        QTRY_VERIFY(!desk.state().busy());
        // The review stays open with its error and without its tick, so another attempt needs a
        // fresh acceptance.
        QVERIFY(desk.dialog());
        QCOMPARE(desk.inDialog<QLabel>(reviewKeys::error)->text(), ticketInterrupted);
        QVERIFY(!desk.inDialog<QCheckBox>(reviewKeys::acceptance)->isChecked());
        QCOMPARE(desk.text(ticketKeys::ticketError), ticketInterrupted);
        QCOMPARE(desk.state().intent()->id(), id);
        QVERIFY(desk.state().pending());
        const std::optional<Json> record = desk.record();
        QVERIFY(record);
        QCOMPARE(record->at("id"), Json(id.toStdString()));
        // The stage shows that the request had gone beyond its preview, and it remains because no
        // final status has been seen.
        QCOMPARE(record->at("stage"), Json("submit"));

        // A second try is refused by the client; nothing is sent again.
        desk.tick();
        QTest::mouseClick(desk.inDialog<QPushButton>(reviewKeys::confirm), Qt::LeftButton);
        // Busy may already be false right after the press, so the cleared tick is what shows that
        // the refusal has been handled.
        QTRY_VERIFY(!desk.state().busy() && !desk.inDialog<QCheckBox>(reviewKeys::acceptance)->isChecked());
        QCOMPARE(desk.inDialog<QLabel>(reviewKeys::error)->text(),
                 QStringLiteral("This request was already confirmed or needs reconciliation."));
        QTest::mouseClick(desk.inDialog<QPushButton>(reviewKeys::back), Qt::LeftButton);
        QTRY_VERIFY(!desk.dialog());

        // The book follows what the service did with it.
        const int reads = desk.reads();
        // Advancing by exactly the delay the page reports makes its next read due. The dereference
        // requires that a refresh is scheduled.
        desk.advance(*desk.state().refreshDelay());
        QTRY_VERIFY(desk.reads() > reads && desk.settled());
        // This status comes from the account read alone, as the reply to the submit never arrived.
        QCOMPARE(desk.state().intent()->status(), QStringLiteral("submitted"));
        QVERIFY(desk.find(ticketKeys::refreshResult)->isVisible());
        desk.account.listed(id)["status"] = "filled";
        // The button reads at once, without the clock being moved.
        QTest::mouseClick(desk.find<QPushButton>(ticketKeys::refreshResult), Qt::LeftButton);
        QTRY_VERIFY(desk.state().intent()->status() == u"filled" && desk.settled());
        QVERIFY(!desk.state().pending());
        // The one submit is the first attempt; the second press did not reach the service.
        QCOMPARE(desk.account.ordersOf("submit"), 1);
    }

    void aCancelKeepsASentRequestAndDropsAReviewedOne()
    {
        TicketDesk desk(*_fake, 1200);
        QVERIFY(desk.reviewSell());
        // Leaving the dialog does not drop the intent, so the review can still be opened or
        // cancelled from the ticket.
        QTest::mouseClick(desk.inDialog<QPushButton>(reviewKeys::back), Qt::LeftButton);
        QTRY_VERIFY(!desk.dialog());
        const QString id = desk.state().intent()->id();

        // The service already shows it sent.
        desk.account.listed(id)["status"] = "submitted";
        // The page last saw the order as a preview, and the clock has not moved. The refusal
        // therefore depends on the cancel looking up the current status at the service.
        desk.click(ticketKeys::cancelReview);
        QTRY_VERIFY(!desk.state().busy());
        QCOMPARE(desk.text(ticketKeys::ticketError), QStringLiteral("Follow the broker request before another review."));
        QCOMPARE(desk.state().intent()->id(), id);
        // Both the pending state and the journal record survive, since dropping them would allow a
        // second order beside one already sent.
        QVERIFY(desk.state().pending() && desk.record());
        QVERIFY(desk.find(ticketKeys::cancelReview)->isVisible() && desk.find(ticketKeys::openReview)->isVisible());

        // Still in the broker check: the review is forgotten.
        desk.account.listed(id)["status"] = "preview";
        // Kept to show below that a successful cancel leaves the refresh schedule as it was.
        const std::optional<qint64> delay = desk.state().refreshDelay();
        desk.click(ticketKeys::cancelReview);
        QTRY_VERIFY(!desk.state().busy());
        QVERIFY(!desk.state().intent() && !desk.state().pending());
        QCOMPARE(desk.record(), std::nullopt);
        QVERIFY(!desk.find(ticketKeys::requestBlock)->isVisible());
        QCOMPARE(desk.state().refreshDelay(), delay);
        // The only order step recorded is the preview, so cancelling sends no step of its own.
        QCOMPARE(desk.account.orders.size(), 1);
    }

    void aSecondPressWhileAStepRunsDoesNothing()
    {
        TicketDesk desk(*_fake, 1200);
        QTRY_VERIFY(desk.loaded() && desk.find<QPushButton>(ticketKeys::reviewSell)->isEnabled());
        // Set after loading, so that the step stays under way long enough to be pressed again. The
        // calls to prepare() below go around the disabled buttons and test the guard in the state
        // itself.
        desk.account.orderDelayMs = 400;
        desk.click(ticketKeys::reviewSell);
        // Busy must be set before the click returns; if it were set later, a quick second press
        // could slip through.
        QVERIFY(desk.state().busy());
        QVERIFY(!desk.find(ticketKeys::reviewBuy)->isEnabled());
        QVERIFY(!desk.page->bookCard()->closeButtons().first()->isEnabled());
        QVERIFY(!desk.find(ticketKeys::lots)->isEnabled());
        (void)desk.state().prepare(QStringLiteral("buy"));
        (void)desk.state().prepare(QStringLiteral("sell"), desk.account.rig().trading["positions"][0]);
        QTRY_VERIFY(desk.state().intent() && !desk.state().busy());
        // The extra buy and close attempts made during the delay were dropped and not queued, so
        // they do not follow once the step ends.
        QCOMPARE(desk.account.ordersOf("preview"), 1);

        desk.click(ticketKeys::openReview);
        QVERIFY(desk.dialog());
        TerminalReviewDialog* first = desk.dialog();
        (void)desk.page->review();
        // Asking for a review while one is open keeps the existing dialog instead of stacking
        // another over it.
        QCOMPARE(desk.dialog(), first);
        desk.tick();
        auto* confirm = desk.inDialog<QPushButton>(reviewKeys::confirm);
        QTest::mouseClick(confirm, Qt::LeftButton);
        QVERIFY(desk.state().busy());
        QCOMPARE(confirm->text(), QStringLiteral("Checking broker result\u2026"));
        QVERIFY(!desk.inDialog(reviewKeys::back)->isEnabled());
        // Emitting the signal reaches the handler even if the button is disabled, so the second
        // submit has to be stopped by the busy check.
        Q_EMIT confirm->clicked();
        (void)desk.state().dismiss();
        // Escape does not close a review whose confirmation is under way.
        QTest::keyClick(desk.dialog(), Qt::Key_Escape);
        // Escape and close() are separate ways to shut a dialog, and both have to be held back
        // while the result is unknown.
        desk.dialog()->close();
        QVERIFY(desk.dialog() && desk.dialog()->isVisible());
        QTRY_VERIFY(!desk.state().busy());
        QCOMPARE(desk.account.ordersOf("submit"), 1);
        QCOMPARE(desk.state().intent()->status(), QStringLiteral("submitted"));
    }

    // An unreadable journal may hide an order that is still open, so the page treats it as pending
    // and not as empty.
    void anUnreadableJournalHoldsTheTicket()
    {
        TicketDesk desk(*_fake, 1200);
        QTRY_VERIFY(desk.loaded() && desk.find<QPushButton>(ticketKeys::reviewSell)->isEnabled());
        // Damaged only after the page has loaded, so the failure is met by the review step.
        // Opening with WriteOnly truncates the old content.
        QFile broken(desk.account.api().journal().path());
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("{ not a journal");
        // Closing flushes the text to disk before the page reads the file.
        broken.close();
        desk.click(ticketKeys::reviewSell);
        QTRY_VERIFY(!desk.state().busy());
        // Pending is true here although no intent was made, and that is what disables the button
        // and the lots field.
        QVERIFY(desk.state().pending());
        QCOMPARE(desk.text(ticketKeys::ticketError),
                 QStringLiteral("The saved request could not be checked. Reopen Terminal before another order."));
        QVERIFY(!desk.find(ticketKeys::reviewSell)->isEnabled() && !desk.find(ticketKeys::lots)->isEnabled());
        QTRY_VERIFY(desk.find(ticketKeys::pendingNotice)->isVisible());
        // The journal is consulted before the preview goes out, so the service has seen no order
        // step.
        QCOMPARE(desk.account.orders.size(), 0);
    }

    void theBookListsWhatTheBrokerSent()
    {
        TicketDesk desk(*_fake, 800, 2);
        // A reference, so the later change to bookReady is served by the next read as well.
        Json& trading = desk.account.rig().trading;
        trading["bookReady"] = false;
        trading["account"]["balance"] = 1234.5;
        trading["account"]["currency"] = "USD";
        // A copy, so changing the ticket, identifier and side leaves the first position untouched.
        Json second = trading["positions"][0];
        second["ticket"] = 880213378;
        second["identifier"] = 880213378;
        second["side"] = "sell";
        Json other = second;
        // The third position differs from the second in symbol and ticket and keeps its
        // identifier. The symbol is what keeps its close button disabled below.
        other["symbol"] = "EURUSDm";
        other["ticket"] = 880213379;
        trading["positions"].push_back(second);
        trading["positions"].push_back(other);
        // Empty objects are enough because the footer only counts pending orders.
        trading["pendingOrders"] = Json::array({Json::object(), Json::object()});
        QTRY_VERIFY(desk.loaded());
        TerminalBookCard* book = desk.page->bookCard();
        QCOMPARE(desk.text(ticketKeys::bookState), TerminalBookCard::waitingForBook);
        QCOMPARE(book->findChildren<QWidget*>(QLatin1String(ticketKeys::bookEntry)).size(), 3);
        QVERIFY(desk.text(ticketKeys::bookFooter).endsWith(u"book refreshing"));
        QCOMPARE(desk.text(ticketKeys::bookFooter), QStringLiteral("2 pending orders \u00B7 book refreshing"));
        QStringList figures;
        for (QLabel* label : desk.find(ticketKeys::bookFigures)->findChildren<QLabel*>()) {
            figures.append(label->text());
        }
        // Account figures are padded to two decimals, so 1234.5 reads 1234.50. Position values
        // further down keep the form they were sent in, such as 2630.0 and 0.
        QCOMPARE(figures, (QStringList{QStringLiteral("balance  1234.50 USD"), QStringLiteral("equity  10198.40 USD"),
                                       QStringLiteral("freeMargin  9876.10 USD")}));
        QStringList first;
        for (QLabel* label : book->findChildren<QWidget*>(QLatin1String(ticketKeys::bookEntry))[0]->findChildren<QLabel*>()) {
            first.append(label->text());
        }
        QCOMPARE(first, (QStringList{QStringLiteral("XAUUSDm \u00B7 buy \u00B7 0.05 lots"),
                                     QStringLiteral("#880213377 \u00B7 SL 2630.0 \u00B7 TP 0")}));
        // Until the book is confirmed, its positions may be out of date, so none of them can be
        // closed.
        for (QPushButton* close : book->closeButtons()) {
            QVERIFY(!close->isEnabled());
        }

        trading["bookReady"] = true;
        desk.advance(5'000);
        QTRY_VERIFY(desk.reads() == 2 && desk.settled());
        QVERIFY(!desk.find(ticketKeys::bookState)->isVisible());
        QCOMPARE(desk.text(ticketKeys::bookFooter), QStringLiteral("2 pending orders \u00B7 book confirmed"));
        // Fetched again after the refresh, in the order of the positions. The third stays disabled
        // even with a ready book.
        const QList<QPushButton*> closes = book->closeButtons();
        QVERIFY(closes[0]->isEnabled() && closes[1]->isEnabled() && !closes[2]->isEnabled());
        desk.shoot(QStringLiteral("terminal_account_book"));

        // A close review of the second position.
        desk.state().setExecutionAllowance(QStringLiteral("15"));
        QTest::mouseClick(closes[1], Qt::LeftButton);
        QTRY_VERIFY(desk.state().intent() && !desk.state().busy());
        const Json input = desk.account.orders.first().at("input");
        // Comparing encoded bytes also fixes the key order and the number forms. A close carries
        // the whole position as the broker identified it and sends 0 for both stop and target.
        QCOMPARE(velk::models::encodeJson(input),
                 QByteArray(R"({"action":"close","symbol":"XAUUSDm","position":{"ticket":880213378,)"
                            R"("identifier":880213378,"symbol":"XAUUSDm","side":"sell","volume":0.05,)"
                            R"("stopLoss":2630.0,"takeProfit":0},"stop":0,"target":0,"slippage":15})"));
        // One review at a time: the pending close disables the buttons of the other positions and
        // its own.
        for (QPushButton* close : book->closeButtons()) {
            QVERIFY(!close->isEnabled());
        }
        // In this narrow window the test has to leave the book tab before it can press a button on
        // the ticket.
        desk.state().setTabIndex(1);
        QTest::mouseClick(desk.find<QPushButton>(ticketKeys::openReview), Qt::LeftButton);
        QVERIFY(desk.dialog());
        QCOMPARE(desk.dialog()->windowTitle(), QStringLiteral("Review position close"));
        // A close adds the position's number to the market line, which tells apart positions in
        // the same symbol.
        QCOMPARE(desk.inDialog<QLabel>(reviewKeys::market)->text(),
                 QStringLiteral("XAUUSDm \u00B7 0.1 lots \u00B7 #880213378"));
        QCOMPARE(desk.inDialog<QPushButton>(reviewKeys::confirm)->text(), QStringLiteral("Confirm close"));
        QCOMPARE(desk.inDialog<QCheckBox>(reviewKeys::acceptance)->text(),
                 QStringLiteral("I reviewed this live position and accept closing it."));
    }

    void theQuoteDockShowsTheLiveQuoteAtOnce()
    {
        TicketDesk desk(*_fake, 800, 0);
        auto* bid = desk.find<velk::ui::FittedText>(ticketKeys::dockBid);
        QCOMPARE(bid->text(), QStringLiteral("\u2014"));
        // The stream has to be connected before a frame can be pushed on it below.
        QTRY_VERIFY(desk.loaded() && desk.account.stream());
        QVERIFY(desk.find(ticketKeys::quoteDock)->isVisible());
        // This first price comes from the account read, before any frame has been pushed.
        QCOMPARE(bid->text(), QStringLiteral("2650.350"));
        QCOMPARE(desk.find<velk::ui::FittedText>(ticketKeys::dockAsk)->text(), QStringLiteral("2650.550"));
        desk.account.push(desk.account.stream(), desk.account.quoteFrame());
        // The clock has not moved, so the new price can only have come from the pushed frame.
        QTRY_COMPARE(bid->text(), QStringLiteral("2651.050"));
        // The ticket shows the same quote although its tab is not the current one, so switching to
        // it does not reveal an old price.
        QCOMPARE(desk.find<velk::ui::FittedText>(ticketKeys::ticketBid)->text(), QStringLiteral("2651.050"));
        QCOMPARE(desk.text(ticketKeys::ticketConnection), QStringLiteral("Live broker prices"));
        QTest::mouseClick(desk.find<QToolButton>(ticketKeys::openQuickTrade), Qt::LeftButton);
        QCOMPARE(desk.state().tabIndex(), 1);
        // The dock belongs to the first tab and gives way once the ticket is opened.
        QVERIFY(!desk.find(ticketKeys::quoteDock)->isVisible());
    }
};

// The class is declared in a .cpp file, so its generated meta-object code has to be included here,
// after the full declaration. Without it the Q_OBJECT members would not link.
VELK_TEST_MAIN(TerminalTicketTest)

#include "test_terminal_ticket.moc"
