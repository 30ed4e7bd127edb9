/*
 * Renders closed trades in the history table and checks the text, colour and weight of its cells,
 * the row heights and the scrolling. Most tests build trades with historyTrade, put the table into
 * a themed window through open, and look labels up by object name through cell. The window owns
 * the table, so both last until cleanup or until another window takes their place. The close time
 * text is checked through a static function and needs no window.
 */
#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/trades.h"
#include "workspace/ui/components/market/formats.h"
#include "workspace/ui/desktop_terminal/desktop_trade_history.h"
#include "workspace/ui/theme/theme.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>
#include <optional>

using velk::models::Trade;
using velk::ui::chart_terminal::DesktopTradeHistory;

using HistoryAmount = std::optional<double>;
// Test data columns travel as QVariant, which needs the type declared before addColumn and QFETCH
// use it. An optional column keeps a missing amount apart from an amount of zero.
Q_DECLARE_METATYPE(HistoryAmount)

static Trade historyTrade(HistoryAmount profit, HistoryAmount commission, HistoryAmount swap)
{
    // The arguments set the three money parts, and the rest is fixed. Both day and closedAt are
    // filled, so a test that wants the day to show has to clear closedAt first.
    Trade trade;
    trade.ticket = QStringLiteral("88120");
    trade.symbol = QStringLiteral("XAUUSD");
    trade.side = QStringLiteral("sell");
    trade.day = QStringLiteral("2026-03-04");
    trade.closedAt = QStringLiteral("2026-03-04 18:22");
    trade.lots = 0.25;
    trade.profit = profit;
    trade.commission = commission;
    trade.swap = swap;
    return trade;
}

// The table in a themed window; cells are found by their column and row.
class TestDesktopTradeHistory : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    // Owned by the window through Qt's parent chain. It points at a live table only while that
    // window exists, so a test must build a window before it uses table or cell.
    DesktopTradeHistory* table = nullptr;

    // May be called repeatedly in one test: assigning the new window destroys the previous one
    // together with its table, and labels found earlier must not be used after that.
    void open(QList<Trade> trades, int width = 1100, const QString& currency = QStringLiteral("USD"),
              bool dark = false)
    {
        window = std::make_unique<QWidget>();
        velk::ui::applyVelkTheme(window.get(), velk::ui::velkTheme(dark, true));
        auto* column = new QVBoxLayout(window.get());
        // Without margins the table gets the full window size, so the widths that tests pass in
        // are the table's own.
        column->setContentsMargins(0, 0, 0, 0);
        table = new DesktopTradeHistory(std::move(trades), currency, window.get());
        column->addWidget(table);
        window->resize(width, 400);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // Builds names such as history-net-0, with rows counted from 0. An unknown column or row gives
    // null, which the callers do not expect.
    QLabel* cell(const char* column, int row = 0) const
    {
        return table->findChild<QLabel*>(QStringLiteral("history-%1-%2").arg(QLatin1String(column)).arg(row));
    }

private Q_SLOTS:
    void cleanup() { window.reset(); }

    void net_data()
    {
        QTest::addColumn<HistoryAmount>("profit");
        QTest::addColumn<HistoryAmount>("commission");
        QTest::addColumn<HistoryAmount>("swap");
        QTest::addColumn<HistoryAmount>("net");
        // -5 - 1 + 0.5 = -5.5: commission and swap carry their own signs and are added, not
        // subtracted.
        QTest::newRow("a loss") << HistoryAmount(-5) << HistoryAmount(-1) << HistoryAmount(0.5) << HistoryAmount(-5.5);
        QTest::newRow("a gain with no swap") << HistoryAmount(10) << HistoryAmount(-0.5) << HistoryAmount(0)
                                             << HistoryAmount(9.5);
        // 1 - 1 + 0 = 0, the border between the two colours; the check in net() puts zero with the
        // gains, so it is green.
        QTest::newRow("even") << HistoryAmount(1) << HistoryAmount(-1) << HistoryAmount(0) << HistoryAmount(0);
        // One absent part leaves the net absent. Counting the gap as zero would show 9.5 here, a
        // figure the trade does not support.
        QTest::newRow("swap missing") << HistoryAmount(10) << HistoryAmount(-0.5) << HistoryAmount() << HistoryAmount();
        QTest::newRow("commission missing") << HistoryAmount(10) << HistoryAmount() << HistoryAmount(0)
                                            << HistoryAmount();
    }
    // Net only with all three parts, in weight 600, green or red.
    void net()
    {
        QFETCH(HistoryAmount, profit);
        QFETCH(HistoryAmount, commission);
        QFETCH(HistoryAmount, swap);
        QFETCH(HistoryAmount, net);
        open({historyTrade(profit, commission, swap)});
        // Profit is formatted with the currency, while commission, swap and net are formatted
        // without it.
        QCOMPARE(cell("profit")->text(), velk::ui::money(profit, QStringLiteral("USD")));
        QCOMPARE(cell("commission")->text(), commission ? velk::ui::money(commission) : QStringLiteral("—"));
        QCOMPARE(cell("swap")->text(), swap ? velk::ui::money(swap) : QStringLiteral("—"));
        QLabel* shown = cell("net");
        // Read from the label's palette, so the table has to set the tone there for this check to
        // see it.
        const QColor colour = shown->palette().color(QPalette::WindowText);
        if (!net) {
            QCOMPARE(shown->text(), QStringLiteral("—"));
            // A missing net takes the ordinary text colour and a lighter weight, so the dash does
            // not look like a gain or a loss.
            QCOMPARE(colour, velk::ui::themeOf(table).ink());
            QVERIFY(shown->font().weight() < QFont::DemiBold);
            return;
        }
        QCOMPARE(shown->text(), velk::ui::money(net));
        QCOMPARE(shown->font().weight(), QFont::DemiBold);
        QCOMPARE(colour, velk::ui::velkTone(table, *net >= 0 ? velk::ui::accent::green : velk::ui::accent::red));
    }

    // The row reads the trade as given: the ticket under the symbol, the
    // side unchanged, the close time else the broker day; every service text
    // is plain text.
    void row()
    {
        Trade closed = historyTrade(2, 0, 0);
        Trade dayOnly = historyTrade(2, 0, 0);
        dayOnly.closedAt.clear();
        // Lots are optional too, and an absent value becomes a dash rather than 0.
        dayOnly.lots.reset();
        // A QLabel left on automatic format would take this for rich text and show a bold EURUSD
        // without its tags. The format check below guards against that.
        dayOnly.symbol = QStringLiteral("<b>EURUSD</b>");
        open({closed, dayOnly}, 1100, QStringLiteral("EUR"));
        QCOMPARE(cell("symbol")->text(), QStringLiteral("XAUUSD"));
        QCOMPARE(cell("ticket")->text(), QStringLiteral("#88120"));
        QCOMPARE(cell("side")->text(), QStringLiteral("sell"));
        QCOMPARE(cell("lots")->text(), QStringLiteral("0.25"));
        QCOMPARE(cell("closed")->text(), QStringLiteral("2026-03-04 18:22"));
        QCOMPARE(cell("profit")->text(), velk::ui::money(2, QStringLiteral("EUR")));
        QCOMPARE(cell("closed", 1)->text(), QStringLiteral("2026-03-04"));
        QCOMPARE(cell("lots", 1)->text(), QStringLiteral("—"));
        QCOMPARE(cell("symbol", 1)->textFormat(), Qt::PlainText);
        QStringList headings;
        // Eight headings for nine values, since symbol and ticket share the first column. Reading
        // them by index also pins their order.
        for (int column = 0; column < 8; ++column) {
            headings << table->findChild<QLabel*>(QStringLiteral("history-heading-%1").arg(column))->text();
        }
        QCOMPARE(headings, (QStringList{QStringLiteral("Market / ticket"), QStringLiteral("Side"),
                                        QStringLiteral("Lots"), QStringLiteral("Closed"), QStringLiteral("Profit"),
                                        QStringLiteral("Commission"), QStringLiteral("Swap"), QStringLiteral("Net")}));
    }

    void closeTimes_data()
    {
        QTest::addColumn<QString>("closedAt");
        QTest::addColumn<QString>("shown");
        // The T becomes a space and the seconds are dropped.
        QTest::newRow("service time") << QStringLiteral("2026-12-06T12:30:00") << QStringLiteral("2026-12-06 12:30");
        // The offset is cut off and not applied: 23:45 at +07:00 stays 23:45, where a conversion
        // to UTC would give 16:45.
        QTest::newRow("with its zone, as written")
            << QStringLiteral("2026-12-06T23:45:10+07:00") << QStringLiteral("2026-12-06 23:45");
        QTest::newRow("already short") << QStringLiteral("2026-03-04 18:22") << QStringLiteral("2026-03-04 18:22");
        // Text that does not read as a time passes through unchanged instead of becoming blank.
        QTest::newRow("not a time") << QStringLiteral("at the close") << QStringLiteral("at the close");
        // With closedAt empty the result falls back to the day that historyTrade fills in.
        QTest::newRow("none: the day") << QString() << QStringLiteral("2026-03-04");
    }
    // A close time reads as the day the page's other rows show and its minute.
    void closeTimes()
    {
        QFETCH(QString, closedAt);
        Trade trade = historyTrade(2, 0, 0);
        trade.closedAt = closedAt;
        QTEST(DesktopTradeHistory::closedText(trade), "shown");
    }

    // Under the table's rows the theme's surface shows, in either theme.
    void liesOnTheThemedSurface()
    {
        for (const bool dark : {false, true}) {
            open({historyTrade(2, 0, 0)}, 1100, QStringLiteral("USD"), dark);
            const QImage shown = window->grab().toImage();
            // A point 6 pixels in from the left and 6 up from the bottom edge. One row does not
            // reach that far down a table 400 high, so the pixel shows the background.
            const QRgb below = shown.pixel(table->mapTo(window.get(), QPoint(6, table->height() - 6)));
            const QColor surface = velk::ui::themeOf(table).scheme.surface;
            QVERIFY2(velk::testing::nearColour(below, surface.rgb(), 2),
                     qPrintable(QColor(below).name() + QStringLiteral(" on ") + surface.name()));
        }
    }

    // On a page that scrolls, the table shows every row in full, each 46 to
    // 56 high, also when it scrolls sideways.
    void showsEveryRowOnAScrollingPage_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1100;
        QTest::newRow("scrolls sideways") << 480;
    }
    void showsEveryRowOnAScrollingPage()
    {
        QFETCH(int, width);
        window = std::make_unique<QWidget>();
        velk::ui::applyVelkTheme(window.get(), velk::ui::velkTheme(false, true));
        auto* page = new QScrollArea(window.get());
        // Lets the content follow the page's width, so at 480 the table itself becomes too narrow
        // and has to scroll sideways.
        page->setWidgetResizable(true);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        // Fourteen rows of at least 46 make 644, more than the 500 high window, so the page is
        // bound to scroll.
        QList<Trade> trades(14, historyTrade(2, -0.5, 0));
        table = new DesktopTradeHistory(trades, QStringLiteral("USD"));
        column->addWidget(table);
        column->addStretch(1);
        page->setWidget(content);
        auto* outer = new QVBoxLayout(window.get());
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(page);
        window->resize(width, 500);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QWidget* grid = table->scroll()->widget();
        // Equal heights mean the table has nothing to scroll vertically. The heights settle over
        // several layout passes, hence the retry.
        QTRY_COMPARE(table->scroll()->viewport()->height(), grid->height());
        QVERIFY(grid->height() >= grid->sizeHint().height());
        for (int row = 0; row + 1 < trades.size(); ++row) {
            // The distance between the tops of neighbouring net cells gives the row height.
            // Fourteen rows give thirteen such distances; the last row has no neighbour below and
            // is checked separately.
            const int height = cell("net", row + 1)->y() - cell("net", row)->y();
            QVERIFY2(height >= DesktopTradeHistory::shortestRow && height <= DesktopTradeHistory::tallestRow,
                     qPrintable(QString::number(height)));
        }
        const QLabel* last = cell("net", int(trades.size()) - 1);
        // The bottom of the last cell must lie inside the viewport. In the narrow case the
        // horizontal scroll bar takes height from the table, which would cut this row off if the
        // table did not allow for it.
        QVERIFY(last->mapTo(table->scroll()->viewport(), QPoint(0, last->height())).y()
                <= table->scroll()->viewport()->height());
        // The page, not the table, scrolls down to it.
        QVERIFY(page->verticalScrollBar()->maximum() > 0);
    }

    // Narrower than its columns the table scrolls sideways; wider, it fills.
    void scrollsSideways()
    {
        open({historyTrade(1, 0, 0)}, 360);
        QTRY_VERIFY(table->scroll()->horizontalScrollBar()->maximum() > 0);
        window->resize(1400, 400);
        // Waits for the layout after the resize; once the grid is exactly as wide as the viewport,
        // the scroll range can be read at once.
        QTRY_COMPARE(table->scroll()->widget()->width(), table->scroll()->viewport()->width());
        QCOMPARE(table->scroll()->horizontalScrollBar()->maximum(), 0);
    }
};

VELK_TEST_MAIN(TestDesktopTradeHistory)

#include "test_desktop_trade_history.moc"
