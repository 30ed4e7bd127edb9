/*
 * Drives the trade ticket widget with Qt Test against a fixture that answers its reads from a
 * scripted JSON snapshot. Typically a test shapes a snapshot, open() scripts it, builds the ticket
 * and waits until it is idle, and the test then finds child widgets by object name and checks
 * text, enabled state or geometry. State is often set directly on the ticket, followed by
 * rebuild() to draw it. The fixture, the presenter and the ticket are members shared between
 * tests, so init() resets the first two and cleanup() destroys the ticket. Two tests build the
 * ticket themselves because it must sit inside a host widget or a navigator.
 */
#include "tests/support/await_task.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "tests/support/trading_fixture.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/trading_quotes/trading_merge.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/trade_ticket/native_trade_ticket.h"
#include "workspace/ui/view/navigator.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>
#include <algorithm>
#include <memory>

using velk::Json;
using velk::testing::TradingFixture;
using velk::ui::NativeTradeTicket;
using velk::ui::NativeTradeTicketInputs;

// Answers every question with Cancel, so the screens' tests send nothing; it
// notes which position changes were asked.
class RefusingTicketPresenter final : public velk::ui::TicketPresenter {
public:
    // Actions in the order they were asked. init() empties the list, so a test sees only its own
    // questions.
    QStringList changes;
    QCoro::Task<bool> confirm(QString, QString, QString) override { co_return false; }
    QCoro::Task<std::optional<velk::ui::PositionChangeAnswer>> positionChange(
        velk::ui::PositionChangeQuestion question) override
    {
        // Noted before the refusal, so a test can tell which change was asked even though nothing
        // is carried out.
        changes.append(question.action);
        co_return std::nullopt;
    }
};

// Builds one open position as the snapshot carries it. The profit is Json rather than a number so
// that a test can pass text such as "7". The stop is set but there is no target, which is what the
// "Not set" and "TP —" checks rely on. With identifier false the key is absent, not empty.
static Json ticketBookPosition(const char* ticket, Json profit, bool identifier = true)
{
    Json position{{"ticket", ticket}, {"symbol", "XAUUSD"}, {"side", "buy"},      {"volume", 0.5},
                  {"openPrice", 2340.5}, {"stopLoss", 2330.0}, {"profit", profit}};
    if (identifier) {
        position["identifier"] = ticket;
    }
    return position;
}

// The ticket's screens over the real state, client and loopback service.
class TestNativeTradeTicket : public QObject {
    Q_OBJECT

    TradingFixture t;
    // Declared before the view because members are destroyed in reverse order: the ticket reports
    // its questions to this very object and has to go first.
    RefusingTicketPresenter presenter;
    std::unique_ptr<NativeTradeTicket> view;

    // Scripts the snapshot before the ticket exists, so that its first read already gets it, then
    // waits for that read to finish. The ticket is kept in view, which the helpers below search. A
    // width of 900 gives the presentation tests their normal page, and book selects the position
    // book instead of the order form.
    NativeTradeTicket* open(const Json& snapshot, int width = 900, bool book = false)
    {
        t.scriptSnapshot(snapshot);
        NativeTradeTicketInputs in;
        in.store = t.f.store.get();
        in.instrument = TradingFixture::instrument;
        in.symbol = TradingFixture::symbol;
        in.positionBook = book;
        view = std::make_unique<NativeTradeTicket>(std::move(in), t.trading, presenter);
        view->resize(width, 900);
        view->show();
        settle();
        return view.get();
    }
    // Runs the event loop until neither an action nor a read is in progress. Gives false when that
    // takes longer than 10 seconds.
    bool settle()
    {
        return QTest::qWaitFor([this] { return !view->state()._busy && !view->state()._loading; }, 10'000);
    }
    // Searches the whole widget tree under the ticket. The result is null when the name is absent
    // or belongs to a widget of another type, so the tests use it to check absence as well as
    // presence.
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        return view->findChild<T*>(name);
    }
    QString label(const QString& name) const
    {
        if (auto* found = find<QLabel>(name)) {
            return found->text();
        }
        auto* cell = find<velk::ui::ElidedText>(name);
        return cell ? cell->text() : QStringLiteral("<none>");
    }
    void shoot(const QString& name)
    {
        // Lets pending layout and paint events run before the picture is taken.
        QTest::qWait(20);
        velk::testing::saveScreenshot(view->grab().toImage(), name);
    }
    // Finds a menu action by its data value, not by its visible text, and gives null when no
    // action matches. The named button and its menu must exist.
    QAction* menuEntry(const QString& tool, const QString& value) const
    {
        for (QAction* action : find<QToolButton>(tool)->menu()->actions()) {
            if (action->data().toString() == value) {
                return action;
            }
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // When this check fails, Qt Test runs none of the test functions.
        QVERIFY(t.start());
    }
    void init()
    {
        // Runs before each data row too, so a snapshot scripted by one row does not reach the
        // next.
        t.reset();
        presenter.changes.clear();
    }
    // Runs after each test, also one that stopped at a failed check, and takes the ticket down
    // while the fixture it uses is still alive.
    void cleanup() { view.reset(); }

    // The presentation follows the provider and the sizing mode; the mode
    // switch resets risk sizing; the form check refuses a fractional slippage.
    void presentationsAndModeSwitch()
    {
        open(t.snapshot());
        QCOMPARE(view->presentation(), NativeTradeTicket::Presentation::compact);
        QVERIFY(find(QStringLiteral("quick-card")));
        // The side buttons get their whole height: the card is measured at
        // the width it is really given, not at the page's full width.
        QWidget* tradeRow = find(QStringLiteral("quick-trade-row"));
        QCOMPARE(tradeRow->height(), 62);
        QVERIFY(find(QStringLiteral("quick-note"))->geometry().top() >= tradeRow->geometry().bottom());
        shoot(QStringLiteral("compact_900"));

        menuEntry(QStringLiteral("quick-settings"), QStringLiteral("advanced"))->trigger();
        QCOMPARE(view->presentation(), NativeTradeTicket::Presentation::full);
        auto* heading = find<velk::ui::PageHeading>(QStringLiteral("ticket-heading:Broker trade ticket"));
        QVERIFY(heading);
        QCOMPARE(heading->titleLabel()->text(), QStringLiteral("Broker trade ticket"));
        QVERIFY(find(QStringLiteral("ticket-pending-orders")));
        QVERIFY(find(QStringLiteral("ticket-risk-manager")));

        view->state()._selectSizing(QStringLiteral("equity"));
        QVERIFY(find<QComboBox>(QStringLiteral("risk-false-equity")));
        // 2.5 is finite yet refused, because slippage has to be a whole number; the message is the
        // same one an empty size gets.
        view->state()._slippage.setText(QStringLiteral("2.5"));
        QVERIFY(!view->validateForm());
        QCOMPARE(view->fieldError(QStringLiteral("slippage")), QStringLiteral("Enter a finite number"));
        QCOMPARE(find<QLabel>(QStringLiteral("ticket-slippage-error"))->text(), QStringLiteral("Enter a finite number"));
        shoot(QStringLiteral("full_ticket"));

        // Gives the mode switch something to clear. Equity sizing and this stop must both be gone
        // afterwards: the mode is back to percent, the size is "1" and the stop is empty.
        view->state()._stop.setText(QStringLiteral("12"));
        QTest::mouseClick(find<QPushButton>(QStringLiteral("ticket-mode-quick")), Qt::LeftButton);
        QCOMPARE(view->state()._riskMode, QStringLiteral("percent"));
        QCOMPARE(view->state()._size.text(), QStringLiteral("1"));
        QVERIFY(view->state()._stop.text().isEmpty());
        QCOMPARE(view->presentation(), NativeTradeTicket::Presentation::compact);

        // Another provider: the full ticket in quick mode, without the engine's blocks.
        Json other = t.snapshot();
        other["provider"] = "metaapi";
        // With a position in the snapshot, the missing positions heading below is due to the
        // provider and not to an empty list.
        other["positions"] = Json::array({ticketBookPosition("9", 1.0)});
        // Destroys the first ticket before the second is built; assigning to view inside open()
        // would let both exist for a moment.
        view.reset();
        open(other);
        QCOMPARE(view->presentation(), NativeTradeTicket::Presentation::full);
        QVERIFY(find(QStringLiteral("ticket-heading:Quick trade")));
        for (const char* absent : {"ticket-one-tap", "ticket-pending-orders", "ticket-access", "ticket-manual-text",
                                   "ticket-positions-heading", "ticket-risk-manager"}) {
            // The name is passed as the message, so a failure tells which widget of the loop was
            // found.
            QVERIFY2(!find(QString::fromLatin1(absent)), absent);
        }
        QVERIFY(find<QPushButton>(QStringLiteral("ticket-buy"))->isEnabled());
    }

    void reviewCountdown_data()
    {
        QTest::addColumn<bool>("compact");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("full ahead") << false << "ahead" << "Confirm order · 7 s" << true;
        // This kind leaves expiresAt out, so the countdown has to come from the time the review
        // was received. At 29.5 seconds old it still reads 1 s and can be confirmed.
        QTest::newRow("full received") << false << "received" << "Confirm order · 1 s" << true;
        QTest::newRow("full passed") << false << "passed" << "Review expired" << false;
        QTest::newRow("compact ahead") << true << "ahead" << "Confirm · 7 s" << true;
        QTest::newRow("compact passed") << true << "passed" << "Review expired" << false;
    }
    void reviewCountdown()
    {
        QFETCH(bool, compact);
        QFETCH(QString, kind);
        QFETCH(QString, label);
        QFETCH(bool, enabled);
        open(t.snapshot());
        auto& s = view->state();
        // Chooses between the compact and the full form, which use different button names and
        // label texts for the same review.
        s._quick = compact;
        Json review{{"input", {{"symbol", "XAUUSD"}, {"side", "buy"}}},
                    {"plan", {{"volume", 0.5}, {"entry", 2350.2}, {"stop", 2348.5}, {"target", 2353.6}}}};
        // Two clocks are involved: expiresAt is compared with the application's time, while the
        // time of receipt is taken from the fixture's clock.
        const qint64 now = velk::models::VelkTime::nowMillis();
        if (kind == QLatin1String("ahead")) {
            // 7,900 ms is shown as 7 s because the part of a second is dropped. The extra 900 ms
            // leave the test time to build and read the button before the label would turn to 6 s.
            review["expiresAt"] = now + 7'900;
        } else if (kind == QLatin1String("passed")) {
            review["expiresAt"] = now - 100;
        }
        s._openReview = review;
        // Set in all rows, also those with expiresAt. The "ahead" rows still show 7 s, which
        // proves that a given expiry wins over the age of the review.
        s._reviewAt = t.f.clock->nowMillis() - 29'500;
        view->rebuild();
        auto* confirm =
            find<QPushButton>(compact ? QStringLiteral("quick-review-confirm") : QStringLiteral("ticket-confirm"));
        QVERIFY(confirm);
        QCOMPARE(confirm->text(), label);
        QCOMPARE(confirm->isEnabled(), enabled);
        // The form is locked while a review is open.
        for (QLineEdit* edit : view->findChildren<QLineEdit*>()) {
            // Hidden fields are skipped; only what the user could type into has to be locked.
            if (edit->isVisible()) {
                QVERIFY2(!edit->isEnabled(), qPrintable(edit->objectName()));
            }
        }
        for (QComboBox* box : view->findChildren<QComboBox*>()) {
            QVERIFY(!box->isEnabled());
        }
    }

    // Prices, field checks and the side card of the compact panel.
    void compactPanel()
    {
        Json shot = t.snapshot();
        // Five digits pad the price 1.0857 to "1.08570" on the buy button.
        shot[velk::trading::symbolTermsKey]["digits"] = 5;
        shot["quote"]["ask"] = 1.0857;
        open(shot, 886);
        // The ticket is 886 wide and 36 of that is not available to the panel, which leaves 850.
        // The side card is still present at this width.
        QCOMPARE(view->compactSpace(), 850);
        QVERIFY(find(QStringLiteral("quick-execution-card")));
        QVERIFY(find<QPushButton>(QStringLiteral("quick-buy"))->text().endsWith(QStringLiteral("\n1.08570")));
        // One pixel less is enough to drop the side card, so 850 is the smallest space that holds
        // it. The check polls because the new layout may arrive through the event loop.
        view->resize(885, 900);
        QTRY_VERIFY(!find(QStringLiteral("quick-execution-card")));

        auto& s = view->state();
        Json cut = t.snapshot();
        // A fractional digit count is cut, not rounded: 2.9 counts as 2, so the bid reads 2350.00
        // and not 2350.000.
        cut[velk::trading::symbolTermsKey]["digits"] = 2.9;
        // Without an ask in the quote the price is a dash, not zero.
        cut["quote"].erase("ask");
        t.scriptSnapshot(cut);
        // Reads the new snapshot at once and waits for it, so the prices below come from the
        // changed reply.
        velk::testing::awaitTask(s._load());
        QCOMPARE(view->price(QStringLiteral("bid")), QStringLiteral("2350.00"));
        QCOMPARE(view->price(QStringLiteral("ask")), QStringLiteral("—"));

        s._size.setText(QString());
        QVERIFY(!view->validateForm());
        QCOMPARE(view->fieldError(QStringLiteral("size")), QStringLiteral("Enter a finite number"));
        // An empty stop is accepted while an empty size is not: protection levels are optional.
        QVERIFY(view->fieldError(QStringLiteral("stop")).isEmpty());

        // Makes the size valid again, so the next refusal can come only from the target.
        s._size.setText(QStringLiteral("0.1"));
        s._buyTarget.setText(QStringLiteral("NaN"));
        // The target fields exist only while the protection section is open.
        s._protectionOpen = true;
        view->rebuild();
        QVERIFY(find<QLineEdit>(QStringLiteral("quick:lots:buy-target")));
        QVERIFY(!view->validateForm());
        QCOMPARE(view->fieldError(QStringLiteral("buy-target")), QStringLiteral("Enter a finite number"));

        s._buyTarget.setText(QString());
        // One level is enough to count as configured. The click closes the section, so its fields
        // disappear while the button still tells that a level is set.
        s._sellTarget.setText(QStringLiteral("2300"));
        QTest::mouseClick(find<QPushButton>(QStringLiteral("quick-protection")), Qt::LeftButton);
        QCOMPARE(find<QPushButton>(QStringLiteral("quick-protection"))->text(),
                 QStringLiteral("Protection is configured"));
        QVERIFY(!find(QStringLiteral("quick:lots:sell-target")));
    }

    // Totals, staleness, the table and the narrow card of the position book.
    void positionBook()
    {
        Json shot = t.snapshot();
        // The third position has its profit as text and no identifier; it exercises the total, the
        // row's Close button and the card below.
        Json text = ticketBookPosition("3", "7");
        text.erase("identifier");
        shot["positions"] = Json::array({ticketBookPosition("1", 4.10), ticketBookPosition("2", -1.05), text});
        open(shot, 1100, true);
        QCOMPARE(view->presentation(), NativeTradeTicket::Presentation::book);
        QVERIFY(view->bookCurrent());
        // 4.10 - 1.05 = 3.05. The profit given as the text "7" is left out; counted, it would make
        // 10.05. The position itself still counts among the 3 open ones.
        QCOMPARE(label(QStringLiteral("book-total")), QStringLiteral("3.05 USD"));
        QCOMPARE(label(QStringLiteral("book-state")), QStringLiteral("#5001 · 3 open"));
        // Row names hold the row's index and then the ticket, so 0-1 is the first row with ticket
        // 1 and 2-3 the third row with ticket 3.
        QCOMPARE(label(QStringLiteral("book-row-0-1-target")), QStringLiteral("Not set"));
        auto* symbol = find<velk::ui::ElidedText>(QStringLiteral("book-row-0-1-symbol"));
        QCOMPARE(symbol->shownText(), QStringLiteral("XAUUSD · #1"));
        // At 40 pixels the text cannot fit, so what is drawn must end in the ellipsis character.
        symbol->resize(40, symbol->height());
        QVERIFY(symbol->shownText().endsWith(QChar(0x2026)));
        QVERIFY(find<QPushButton>(QStringLiteral("book-row-0-1-close"))->isEnabled());
        // The position without an identifier keeps its row, but its Close button is disabled.
        QVERIFY(!find<QPushButton>(QStringLiteral("book-row-2-3-close"))->isEnabled());
        QCOMPARE(find(QStringLiteral("book-row-0-1"))->height(), NativeTradeTicket::tableRowHeight);
        shoot(QStringLiteral("position_book"));

        // Narrower than the table: it scrolls sideways.
        view->resize(700, 900);
        QTRY_VERIFY(find<QScrollArea>(QStringLiteral("book-table-scroll"))->horizontalScrollBar()->maximum() > 0);

        // The narrow card of the same positions.
        QWidget* card = view->positionCard(QStringLiteral("card-a"), ticketBookPosition("1", 4.10), true);
        QVERIFY(card);
        // Puts the card under the ticket, so that label() and find() can reach it and it is
        // deleted together with the ticket.
        card->setParent(view.get());
        QCOMPARE(label(QStringLiteral("card-a-levels")), QStringLiteral("SL 2330.0     TP —"));
        QVERIFY(find(QStringLiteral("card-a-close")));
        view->positionCard(QStringLiteral("card-b"), text, true)->setParent(view.get());
        // Unlike the table row, which disables the button, the card leaves it out.
        QVERIFY(!find(QStringLiteral("card-b-close")));

        // A later read with a book problem makes the book stale at once.
        Json broken = shot;
        broken["bookReady"] = false;
        broken["bookError"] = "Broker book unavailable";
        t.scriptSnapshot(broken);
        velk::testing::awaitTask(view->state()._load());
        QVERIFY(!view->bookCurrent());
        QCOMPARE(label(QStringLiteral("book-state")), QStringLiteral("#5001 · Saved positions · update needed"));
        QCOMPARE(label(QStringLiteral("book-total")), QStringLiteral("—"));
        QVERIFY(label(QStringLiteral("book-stale")).startsWith(QStringLiteral("Last updated ")));
        QVERIFY(find(QStringLiteral("book-problem")));
        QVERIFY(!find<QPushButton>(QStringLiteral("book-row-0-1-close"))->isEnabled());
    }

    // The position table is drawn on the page in the theme's colours: no band
    // of the toolkit's grey behind its rows, its title in the theme's ink.
    void positionBookInTheTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void positionBookInTheTheme()
    {
        QFETCH(bool, dark);
        Json shot = t.snapshot();
        shot["positions"] = Json::array({ticketBookPosition("1", 4.10)});
        t.scriptSnapshot(shot);
        // The ticket on a card of the theme, as the trades page holds it.
        QWidget host;
        const velk::ui::VelkTheme& theme = velk::ui::velkTheme(dark, true);
        velk::ui::applyVelkTheme(&host, theme);
        host.setAttribute(Qt::WA_StyledBackground, true);
        // The rule names the host's object name, so it paints the host alone. Applied to the
        // ticket's own widgets as well, it could cover the very band this test looks for.
        host.setStyleSheet(QStringLiteral("QWidget#book-host { background: %1; }").arg(theme.scheme.surface.name()));
        host.setObjectName(QStringLiteral("book-host"));
        host.resize(1100, 900);
        NativeTradeTicketInputs in;
        in.store = t.f.store.get();
        in.instrument = TradingFixture::instrument;
        in.symbol = TradingFixture::symbol;
        in.positionBook = true;
        in.embedded = true;
        view = std::make_unique<NativeTradeTicket>(std::move(in), t.trading, presenter, &host);
        view->resize(1100, 900);
        host.show();
        QVERIFY(settle());
        // Gives the shown page time to be laid out and painted before it is grabbed.
        QTest::qWait(50);
        auto* table = find<QScrollArea>(QStringLiteral("book-table-scroll"));
        QVERIFY(table && table->isVisible());
        const QImage page = host.grab().toImage();
        // The header's empty action cell, and the page just above the table.
        const QPoint band = table->mapTo(&host, QPoint(table->width() - 20, 12));
        const QPoint above = table->mapTo(&host, QPoint(table->width() - 20, -3));
        QCOMPARE(QColor(page.pixel(band)).name(), QColor(page.pixel(above)).name());
        const QColor behind = page.pixel(above);
        auto* title = find<QLabel>(QStringLiteral("book-title"));
        QVERIFY(title);
        const QColor ink = title->palette().color(QPalette::WindowText);
        // Lightness runs from 0 to 255. The absolute difference serves both themes, dark ink on a
        // light page and light ink on a dark one, and the message names both colours on failure.
        QVERIFY2(std::abs(ink.lightness() - behind.lightness()) > 100,
                 qPrintable(ink.name() + QLatin1Char('/') + behind.name()));
        velk::testing::saveScreenshot(page, dark ? QStringLiteral("position_book_dark")
                                                 : QStringLiteral("position_book_light"));
        // The host is the ticket's parent and would delete it on leaving this function, while view
        // still pointed to it. Releasing the ticket first also removes it from the host's
        // children.
        view.reset();
    }

    // The settings menu opens the pending-orders and Risk Manager pages over
    // the ticket, and closing them reads the ticket again; in the sample
    // workspace trading is locked and the panel offers the sign-in page.
    void openedPages_data()
    {
        QTest::addColumn<bool>("sample");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("text");
        // The full class name, namespace included, as the meta-object reports it; the check
        // compares it exactly.
        QTest::addColumn<QString>("page");
        QTest::newRow("pending orders") << false << "pending"
                                        << "Pending orders · Limit & Stop"
                                        << "velk::ui::NativePendingOrders";
        QTest::newRow("risk manager") << false << "risk"
                                      << "Risk Manager"
                                      << "velk::ui::NativeRiskManager";
        QTest::newRow("sign in") << true << "quick-sign-in"
                                 << "Sign in"
                                 << "velk::ui::AuthPage";
    }
    void openedPages()
    {
        QFETCH(bool, sample);
        QFETCH(QString, entry);
        QFETCH(QString, text);
        QFETCH(QString, page);
        t.scriptSnapshot(t.snapshot());
        if (sample) {
            // Starts the sample workspace before the ticket is built, so the ticket is locked from
            // its first drawing.
            t.f.store->startPreview();
        }
        velk::ui::Navigator navigator;
        navigator.setAnimationsEnabled(false);
        navigator.resize(900, 900);
        NativeTradeTicketInputs in;
        in.store = t.f.store.get();
        in.instrument = TradingFixture::instrument;
        in.symbol = TradingFixture::symbol;
        // The member view stays empty here because the ticket goes to the navigator. settle(),
        // find() and label() all work through view, so this test repeats their searches on its own
        // pointer.
        auto* ticket = new NativeTradeTicket(std::move(in), t.trading, presenter);
        navigator.setHome(ticket);
        navigator.show();
        QVERIFY(QTest::qWaitFor([&] { return !ticket->state()._busy && !ticket->state()._loading; }, 10'000));

        if (sample) {
            QVERIFY(!ticket->findChild<QPushButton*>(QStringLiteral("quick-sell"))->isEnabled());
            auto* button = ticket->findChild<QPushButton*>(entry);
            QVERIFY(button);
            QCOMPARE(button->text(), text);
            button->click();
        } else {
            QAction* action = nullptr;
            for (QAction* candidate :
                ticket->findChild<QToolButton*>(QStringLiteral("quick-settings"))->menu()->actions()) {
                if (candidate->data().toString() == entry) {
                    action = candidate;
                }
            }
            QVERIFY(action);
            QCOMPARE(action->text(), text);
            QVERIFY(action->isEnabled());
            action->trigger();
        }
        // Counted before the page is closed, so that a higher count after pop() shows another
        // read.
        const qsizetype reads = t.f.fake.requestsTo("/api/trading").size();
        QTRY_COMPARE(navigator.depth(), 2);
        auto shown = navigator.top()->page()->findChildren<QWidget*>();
        // findChildren() does not include the widget it is called on, so the page itself is added;
        // the wanted class may be the page or something inside it.
        shown.append(navigator.top()->page());
        QVERIFY(std::any_of(shown.begin(), shown.end(),
            [&](QWidget* widget) { return QLatin1String(widget->metaObject()->className()) == page; }));
        if (!sample) {
            navigator.pop();
            QTRY_VERIFY(t.f.fake.requestsTo("/api/trading").size() > reads);
        }
    }

    // The compact panel's position controls ask for the change they name.
    void positionControlsAskTheirChange()
    {
        Json shot = t.snapshot();
        shot["positions"] = Json::array({ ticketBookPosition("1", 4.10) });
        open(shot);
        auto* controls = find<QToolButton>(QStringLiteral("quick-position-0-1-menu"));
        QVERIFY(controls);
        QStringList labels;
        for (QAction* item : controls->menu()->actions()) {
            labels.append(item->text());
            QVERIFY(item->isEnabled());
        }
        // The order of the entries is checked as well as their wording. "Close position" is
        // covered only here; the loop below triggers the other three.
        QCOMPARE(labels,
            (QStringList { QStringLiteral("Edit SL / TP"), QStringLiteral("Close position"),
                QStringLiteral("Partial close"), QStringLiteral("Move to break even") }));
        for (const char* value : { "modify", "partial", "breakeven" }) {
            menuEntry(QStringLiteral("quick-position-0-1-menu"), QString::fromLatin1(value))->trigger();
            // Polls until the question arrives. The list may still be empty on the first try, and
            // last() must not be called on an empty list.
            QTRY_COMPARE(
                presenter.changes.size() > 0 ? presenter.changes.last() : QString(), QString::fromLatin1(value));
            // The ticket has to be idle again before the next change is asked.
            QVERIFY(settle());
        }
    }

    // A live text must signal a new message once and stay silent when a rebuild brings the same
    // words. The spy is attached after the first message is drawn, so only the change is counted:
    // 1 after the new text and still 1 after a rebuild without a change. The same widget has to
    // survive the rebuilds, since the pointer and the spy are kept across them.
    void messageIsAnnounced()
    {
        open(t.snapshot());
        view->state()._message = QStringLiteral("Broker refused the order.");
        view->rebuild();
        auto* message = find<velk::ui::TicketLiveText>(QStringLiteral("ticket-message"));
        QVERIFY(message);
        QSignalSpy announced(message, &velk::ui::TicketLiveText::announced);
        view->state()._message = QStringLiteral("Outcome needs verification.");
        view->rebuild();
        QCOMPARE(announced.size(), 1);
        QCOMPARE(message->text(), QStringLiteral("Outcome needs verification."));
        view->rebuild();
        QCOMPARE(announced.size(), 1);
    }
};

VELK_TEST_MAIN(TestNativeTradeTicket)

#include "test_native_trade_ticket.moc"
