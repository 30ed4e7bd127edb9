/*
 * Drives the real terminal page widget against a scripted service and checks what it shows and
 * which actions it allows: the cards visible at a given width, the text in labels and fields, and
 * the requests a click causes. The widget tests build a desk on the service that init started, so
 * the page, its state and the request log are all within reach. Replies arrive through the event
 * loop, so a test first waits for loaded() and then reads data from the account, while the seconds
 * of the page's ticker pass when the test advances the rig's device clock.
 */
#include "app/frame/velk_workspace_scaffold.h"
#include "app/terminal_ui/terminal_page.h"
#include "tests/support/terminal_account.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QtTest>

using velk::Json;
using velk::app::TerminalPage;
using velk::app::TerminalPageInputs;
using velk::app::TerminalPageServices;
using velk::app::TerminalPageState;
using velk::app::TradeIntent;
using velk::testing::FakeService;
using velk::testing::RecordedRequest;
using velk::testing::TerminalAccount;
namespace keys = velk::app::terminal_page_keys;

// The page on the scripted account, in a window of the given width, with
// counters for its two callbacks.
struct PageDesk {
    TerminalAccount account;
    int returned = 0;
    int bots = 0;
    std::unique_ptr<TerminalPage> page;

    PageDesk(FakeService& fake, int width) : account(fake)
    {
        // The callbacks capture this and the services are addresses inside account, so the desk
        // has to stay where it was built for as long as the page lives.
        TerminalPageInputs inputs{account.session(), account.catalog(), account.rig().account,
                                  [this] { ++returned; }, [this] { ++bots; }};
        page = std::make_unique<TerminalPage>(account.api(), std::move(inputs),
                                              TerminalPageServices{&account.service.lifecycle, &account.rig().device});
        page->resize(width, 760);
        page->show();
    }
    // The page is destroyed first because it was handed the addresses of the account's lifecycle
    // and device. The explicit reset keeps that order even if the fields are rearranged.
    ~PageDesk() { page.reset(); }

    TerminalPageState& state() const { return page->state(); }
    template <typename T = QWidget>
    T* find(const char* key) const
    {
        return page->findChild<T*>(QLatin1String(key));
    }
    // Tells that no load is running, not that one succeeded: it is also true after a refusal.
    // loaded() adds the snapshot and the chart frame.
    bool settled() const { return !state().bookLoading() && !state().chartLoading(); }
    bool loaded() const { return state().terminalState() && state().frame() && settled(); }
    // Counts POSTs because the same path also answers GETs for the presets, which do not fetch a
    // chart.
    int chartPosts() const
    {
        int posts = 0;
        for (const RecordedRequest& request : account.service.fake.requestsTo(QStringLiteral("/api/mobile/chart"))) {
            posts += request.method == "POST" ? 1 : 0;
        }
        return posts;
    }
    // isVisibleTo tells whether the widget would show if the page did, so the answer does not
    // depend on the window really being on screen. A key without a widget counts as not shown.
    bool shown(const char* key) const
    {
        QWidget* widget = find(key);
        return widget && widget->isVisibleTo(page.get());
    }
    void shoot(const QString& name) const
    {
        velk::testing::saveScreenshot(page->grab().toImage(), name);
    }
};

class TerminalPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeService> _fake;

private Q_SLOTS:
    void init()
    {
        // A new service for each test function and data row, so request logs, refusals and delays
        // start empty.
        _fake = std::make_unique<FakeService>();
        QVERIFY(_fake->start());
    }

    void cleanup() { _fake.reset(); }

    void aNarrowPageStartsOnTheChartTabWithPlaceholders()
    {
        PageDesk desk(*_fake, 800);
        QVERIFY(!desk.page->wide());
        auto* market = desk.find<QComboBox>(keys::marketSelector);
        QCOMPARE(market->currentText(), QStringLiteral("Gold / US Dollar"));
        QCOMPARE(market->count(), 4);
        QCOMPARE(desk.state().timeframe(), QStringLiteral("M1"));
        QVERIFY(desk.shown(keys::tabs));
        QCOMPARE(desk.page->tabButtons().size(), 3);
        QVERIFY(desk.page->tabButtons()[0]->isChecked());
        QCOMPARE(desk.page->tabButtons()[1]->text(), QStringLiteral("Quick Trade"));
        QVERIFY(desk.shown(keys::chartCard) && desk.shown(keys::quoteDock));
        QVERIFY(!desk.shown(keys::ticketColumn) && !desk.shown(keys::bookBand));
        // These texts are read before the first QTRY wait, so no reply has been handled yet and
        // the placeholders must still stand.
        QCOMPARE(desk.find<QLabel>(keys::chartText)->text(), TerminalPage::loadingChart);
        QCOMPARE(desk.find<QLabel>(keys::ticketNotice)->text(), TerminalPage::checkingAccount);
        QCOMPARE(desk.find<QLabel>(keys::badge)->text(), QStringLiteral("Broker workspace"));
        QCOMPARE(desk.find<QLabel>(keys::chartText)->textFormat(), Qt::PlainText);

        QTRY_VERIFY(desk.loaded());
        QVERIFY(desk.find<QLabel>(keys::chartText)->text() != TerminalPage::loadingChart);
        QCOMPARE(desk.find<QLineEdit>(keys::stopDistance)->text(), QStringLiteral("1000"));
        desk.shoot(QStringLiteral("terminal_page_narrow"));

        QTest::mouseClick(desk.page->tabButtons()[1], Qt::LeftButton);
        QCOMPARE(desk.state().tabIndex(), 1);
        QVERIFY(desk.shown(keys::ticketColumn) && !desk.shown(keys::chartCard) && !desk.shown(keys::quoteDock));
        QTest::mouseClick(desk.page->tabButtons()[2], Qt::LeftButton);
        QVERIFY(desk.shown(keys::bookBand) && !desk.shown(keys::ticketColumn));
        // Seven is beyond the last tab, index 2, and falls back to the chart tab instead of
        // leaving nothing shown.
        desk.state().setTabIndex(7);
        QVERIFY(desk.shown(keys::chartCard) && desk.page->tabButtons()[0]->isChecked());
    }

    void theLayoutTurnsAtAThousandPoints()
    {
        // The limit belongs to the wide side: 1000 is wide and 999, further down, is narrow.
        PageDesk desk(*_fake, 1000);
        QVERIFY(desk.page->wide());
        QVERIFY(!desk.shown(keys::tabs) && !desk.shown(keys::quoteDock));
        QVERIFY(desk.shown(keys::chartCard) && desk.shown(keys::bookBand) && desk.shown(keys::ticketColumn));
        QTRY_VERIFY(desk.loaded());
        QTRY_COMPARE(desk.find(keys::ticketColumn)->width(), TerminalPage::ticketWidth);
        QCOMPARE(desk.find(keys::bookBand)->height(), TerminalPage::bookBandHeight);
        const auto top = [&desk](const char* key) { return desk.find(key)->mapTo(desk.page.get(), QPoint()).y(); };
        QVERIFY(top(keys::chartCard) < top(keys::bookBand));
        desk.shoot(QStringLiteral("terminal_page_wide"));

        desk.page->resize(999, 760);
        QTRY_VERIFY(!desk.page->wide());
        QVERIFY(desk.shown(keys::tabs) && desk.shown(keys::chartCard) && !desk.shown(keys::ticketColumn));
    }

    void theTickerLeavesTheFieldsAsTheMemberLeftThem()
    {
        PageDesk desk(*_fake, 1200);
        QTRY_VERIFY(desk.loaded());
        auto* lots = desk.find<QLineEdit>(keys::lots);
        // Keyboard focus is given only to a widget in the active window, so the window is
        // activated before the field asks for it.
        desk.page->activateWindow();
        lots->setFocus();
        QTRY_VERIFY(lots->hasFocus());
        // With the old text selected, typing replaces it; otherwise the keys would be inserted
        // next to it.
        lots->selectAll();
        QTest::keyClicks(lots, QStringLiteral("0.25"));
        QCOMPARE(desk.state().lots(), QStringLiteral("0.25"));
        lots->setCursorPosition(2);
        // Three seconds make three ticks, each of which announces a change. The field must be the
        // same object afterwards, because a rebuilt one would lose the cursor at 2 and the focus.
        desk.account.rig().device.advance(3'000);
        QCOMPARE(desk.find<QLineEdit>(keys::lots), lots);
        QCOMPARE(lots->text(), QStringLiteral("0.25"));
        QCOMPARE(lots->cursorPosition(), 2);
        QVERIFY(lots->hasFocus());

        desk.state().setPending(true);
        QVERIFY(!lots->isEnabled());
        QVERIFY(!desk.find<QComboBox>(keys::marketSelector)->isEnabled());
    }

    void theFrameActsOnTheCallbacksAndTheRefreshReadsOnlyTheBook()
    {
        PageDesk desk(*_fake, 1200);
        QTRY_VERIFY(desk.loaded());
        auto* back = desk.page->findChild<QToolButton*>(QLatin1String(velk::app::scaffold_keys::backButton));
        QVERIFY(back);
        QCOMPARE(back->toolTip(), QStringLiteral("Back to account"));
        auto* refresh = desk.find<QToolButton>(keys::refresh);
        QCOMPARE(refresh->toolTip(), QStringLiteral("Refresh Terminal"));
        QVERIFY(refresh->isEnabled());

        const int posts = desk.chartPosts();
        const int reads = _fake->requestsTo(QStringLiteral("/api/trading")).size();
        QTest::mouseClick(refresh, Qt::LeftButton);
        // The load starts inside the click, so the button is already disabled when mouseClick
        // returns.
        QVERIFY(!refresh->isEnabled());
        QTRY_VERIFY(desk.settled() && refresh->isEnabled());
        QCOMPARE(_fake->requestsTo(QStringLiteral("/api/trading")).size(), reads + 1);
        QCOMPARE(desk.chartPosts(), posts);

        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(desk.returned, 1);
        desk.state().setBusy(true);
        QVERIFY(!back->isEnabled() && !refresh->isEnabled());
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(desk.returned, 1);
        const auto busyItems = desk.page->scaffold()->items();
        // While busy, a home or trade entry may carry no action; trade must have its action back
        // once busy is cleared below.
        for (const velk::app::SectionItem& item : busyItems) {
            if (item.section == velk::app::VelkSection::home || item.section == velk::app::VelkSection::trade) {
                QVERIFY(!item.action);
            }
        }
        desk.state().setBusy(false);
        for (const velk::app::SectionItem& item : desk.page->scaffold()->items()) {
            if (item.section == velk::app::VelkSection::trade) {
                QVERIFY(item.action);
                item.action();
            }
        }
        QCOMPARE(desk.bots, 1);
    }

    void anIgnoredMarketChoiceShowsTheCurrentMarketAgain()
    {
        PageDesk desk(*_fake, 1200);
        QTRY_VERIFY(desk.loaded());
        Json request = velk::testing::terminalFixture(QStringLiteral("review"));
        request["status"] = "checking";
        // An unfinished request keeps the market fixed, although the selector itself stays
        // enabled.
        desk.state().setIntent(TradeIntent::parse(request, *desk.state().terminalState(),
                                                  QStringLiteral("5b7e1c2d-3e4f-4a5b-9c6d-7e8f9a0b1c2d")));
        auto* market = desk.find<QComboBox>(keys::marketSelector);
        QVERIFY(market->isEnabled());
        // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so
        // the signal is sent by hand to imitate one.
        market->setCurrentIndex(2);
        Q_EMIT market->activated(2);
        QCOMPARE(desk.state().market(), QStringLiteral("XAU_USD"));
        // The choice was turned down, so the selector must be moved back from index 2 to gold at
        // index 0.
        QCOMPARE(market->currentIndex(), 0);

        desk.state().setIntent(std::nullopt);
        market->setCurrentIndex(3);
        Q_EMIT market->activated(3);
        QCOMPARE(desk.state().market(), QStringLiteral("USD_JPY"));
        QCOMPARE(desk.find<QLabel>(keys::ticketNotice)->text(), TerminalPage::checkingAccount);
        QTRY_VERIFY(desk.loaded());
        QCOMPARE(market->currentText(), QStringLiteral("US Dollar / Yen"));
    }

    void priceCells_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QString>("text");
        // The precision pads as well as rounds: 2650.35 with 3 digits becomes 2650.350, and
        // 1.084216 with 5 digits becomes 1.08422.
        QTest::newRow("gold") << 2650.35 << 3 << QStringLiteral("2650.350");
        QTest::newRow("euro") << 1.084216 << 5 << QStringLiteral("1.08422");
        QTest::newRow("not a number") << qQNaN() << 5 << QStringLiteral("\u2014");
    }

    void priceCells()
    {
        QFETCH(double, value);
        QFETCH(int, precision);
        QFETCH(QString, text);
        QCOMPARE(TerminalPage::priceText(value, precision), text);
        QCOMPARE(TerminalPage::priceText(std::nullopt, precision), QStringLiteral("\u2014"));
    }
};

VELK_TEST_MAIN(TerminalPageTest)

#include "test_terminal_page.moc"
