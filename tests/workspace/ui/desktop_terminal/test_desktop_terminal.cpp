/*
 * Shows the terminal's split as a real window and checks how it shares the space between chart,
 * order column, drawing rail and blotter. Each test builds inputs from the current part widgets
 * and opens the split with them; some then resize it or hand in changed inputs and read the
 * geometry again. The parts are made before each test and deleted after the split has gone, so a
 * test can check that they outlive a change of inputs.
 */
#include "tests/support/test_main.h"
#include "workspace/ui/desktop_terminal/desktop_position_blotter.h"
#include "workspace/ui/desktop_terminal/desktop_terminal.h"
#include "workspace/ui/theme/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QtTest>

#include <memory>

using velk::Json;
using velk::ui::chart_terminal::DesktopTerminal;
using velk::ui::chart_terminal::DesktopTerminalInputs;

// The split as the page's window, with stand-ins for the chart, the rail and
// the dock that the page would hand in.
class TestDesktopTerminal : public QObject {
    Q_OBJECT

    std::unique_ptr<DesktopTerminal> split;
    // A QPointer turns null once its widget is deleted, so a test can tell a part that survived
    // from one that was destroyed.
    QPointer<QWidget> chart;
    QPointer<QWidget> rail;
    QPointer<QLineEdit> dock;

    // Reads the part members at the time of the call, so a test that replaces chart and calls this
    // again hands in the new widget. The chart counts as native exactly when it is not canvas, and
    // the single position gives the blotter one entry to hold.
    DesktopTerminalInputs inputs(bool tradeControls = true, bool fullChart = false, bool canvas = false)
    {
        DesktopTerminalInputs in;
        in.chart = chart;
        in.rail = rail;
        in.dock = dock;
        in.tradeControls = tradeControls;
        in.fullChart = fullChart;
        in.canvasChart = canvas;
        in.nativeChart = !canvas;
        in.positions = {Json{{"identifier", "1"}, {"symbol", "XAUUSD"}, {"side", "buy"}}};
        return in;
    }
    void open(DesktopTerminalInputs in, QSize size)
    {
        split = std::make_unique<DesktopTerminal>(std::move(in));
        velk::ui::applyVelkTheme(split.get(), velk::ui::velkTheme(false, true));
        split->resize(size);
        split->show();
        QVERIFY(QTest::qWaitForWindowExposed(split.get()));
    }

private Q_SLOTS:
    void init()
    {
        chart = new QWidget();
        chart->setObjectName(QStringLiteral("chart-part"));
        rail = new QWidget();
        dock = new QLineEdit();
    }
    // The split goes first. A part destroyed along with it reads as null afterwards, and deleting
    // null does nothing, so no part is freed twice.
    void cleanup()
    {
        split.reset();
        delete chart.data();
        delete rail.data();
        delete dock.data();
    }

    void columnWidth_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("columnWidth");
        QTest::newRow("1920") << 1920 << DesktopTerminal::wideColumn;
        // This row and the next sit on either side of the switch, so a threshold that is off by
        // one pixel fails one of them.
        QTest::newRow("1150") << 1150 << DesktopTerminal::wideColumn;
        QTest::newRow("1149") << 1149 << DesktopTerminal::narrowColumn;
        QTest::newRow("1024") << 1024 << DesktopTerminal::narrowColumn;
    }
    void columnWidth()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, columnWidth);
        open(inputs(), QSize(windowWidth, 800));
        QWidget* column = split->findChild<QWidget*>(QStringLiteral("desktop-order-dock"));
        QCOMPARE(column->width(), columnWidth);
        QCOMPARE(split->findChild<QLabel*>(QStringLiteral("desktop-order-caption"))->text(),
                 QStringLiteral("ORDER TICKET"));
        QVERIFY(dock->isVisible());
        QVERIFY(column->isAncestorOf(dock));
        // The chart takes the free width beside the column.
        QTRY_COMPARE(chart->width(), windowWidth - columnWidth);
        // The column follows the window's width.
        const int other = windowWidth >= DesktopTerminal::wideScreen ? 1000 : 1300;
        // Crosses the threshold from the side the row began on: 1920 shrinks to 1000, 1024 grows
        // to 1300.
        split->resize(other, 800);
        QTRY_COMPARE(column->width(), other >= DesktopTerminal::wideScreen ? DesktopTerminal::wideColumn
                                                                           : DesktopTerminal::narrowColumn);
    }

    // Full chart hides the blotter and the column; nothing is rebuilt, so
    // the dock keeps what the member typed.
    void fullChart()
    {
        open(inputs(), QSize(1280, 800));
        dock->setText(QStringLiteral("0.35"));
        QVERIFY(split->blotter()->isVisible());
        QCOMPARE(split->blotter()->inputs().positions.size(), size_t(1));
        QVERIFY(split->blotter()->inputs().collapsedAtStart);
        // The plain address shows later that the dock is the same object, not a new one with the
        // text copied over.
        QLineEdit* before = dock;

        split->setInputs(inputs(true, true));
        QVERIFY(!split->blotter()->isVisible());
        QVERIFY(!split->orderColumn()->isVisible());
        // The full window height, because the hidden blotter must give up its space as well.
        QTRY_COMPARE(chart->height(), 800);
        split->setInputs(inputs(true, false));
        QVERIFY(split->blotter()->isVisible());
        QVERIFY(split->orderColumn()->isVisible());
        QVERIFY(dock);
        QCOMPARE(dock.data(), before);
        QCOMPARE(dock->text(), QStringLiteral("0.35"));

        // Without the trade control only the column hides.
        split->setInputs(inputs(false, false));
        QVERIFY(!split->orderColumn()->isVisible());
        QVERIFY(split->blotter()->isVisible());
    }

    // The drawing rail shows, 44 wide, with the canvas chart only.
    void drawingRail_data()
    {
        QTest::addColumn<bool>("canvas");
        QTest::newRow("canvas chart") << true;
        QTest::newRow("native chart") << false;
    }
    void drawingRail()
    {
        QFETCH(bool, canvas);
        open(inputs(true, false, canvas), QSize(1280, 800));
        QWidget* column = split->findChild<QWidget*>(QStringLiteral("desktop-drawing-rail"));
        QCOMPARE(column->isVisible(), canvas);
        QVERIFY(column->isAncestorOf(rail));
        if (canvas) {
            QCOMPARE(column->width(), DesktopTerminal::railWidth);
            // Rail, chart and wide column together fill the 1280 with no gap between them.
            QTRY_COMPARE(chart->width(), 1280 - DesktopTerminal::railWidth - DesktopTerminal::wideColumn);
        }
        // The blotter starts collapsed under a native chart and open under a canvas one.
        QCOMPARE(split->blotter()->inputs().collapsedAtStart, !canvas);
    }

    // A chart part handed in anew takes the old one's place; the old one is the page's.
    void newChartPart()
    {
        open(inputs(), QSize(1280, 800));
        QPointer<QWidget> old = chart;
        chart = new QWidget();
        split->setInputs(inputs());
        QVERIFY(old);
        QVERIFY(!old->isVisible());
        QVERIFY(chart->isVisible());
        QTRY_COMPARE(chart->width(), 1280 - DesktopTerminal::wideColumn);
        // By now cleanup knows just the new chart, so the replaced one has to be freed here.
        delete old.data();
    }
};

VELK_TEST_MAIN(TestDesktopTerminal)

#include "test_desktop_terminal.moc"
