/*
 * Shows the position blotter in a themed window and checks its cells, buttons, tabs, heights and
 * scrolling as a user would see them. Each test builds its data with blotterPosition() and
 * inputs(), hands it to open(), and then finds rows, cells and buttons by object name. Later
 * changes go through setInputs() on the same blotter, which shows what survives new data. Button
 * presses come back through the position action into a list that init() empties before each test,
 * while cleanup() destroys the window and the blotter with it.
 */
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/desktop_terminal/desktop_position_blotter.h"
#include "workspace/ui/theme/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using velk::Json;
using velk::ui::ElidedText;
using velk::ui::chart_terminal::BlotterTab;
using velk::ui::chart_terminal::DesktopPositionBlotter;
using velk::ui::chart_terminal::DesktopPositionBlotterInputs;

// Lets QTest carry Json values in the columns of the data tables below.
Q_DECLARE_METATYPE(Json)

// A position of the dock's symbol with the given keys over a plain one.
static Json blotterPosition(const Json& keys = Json::object())
{
    // The take profit of 0 is deliberate: the blotter treats a zero price as not set, and the "no
    // target" row relies on it.
    Json position{{"identifier", "7001"}, {"symbol", "XAUUSD"},  {"side", "buy"},      {"volume", 0.5},
                  {"openPrice", 2340.5},  {"stopLoss", 2330.0}, {"takeProfit", 0}, {"profit", 12.5},
                  {"currency", "USD"}};
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        // A null value removes the key instead of storing a null. {"volume": null, "lots": 0.2}
        // therefore gives a position that has only lots, which is how the tests reach the fallback
        // keys.
        if (it.value().is_null()) {
            position.erase(it.key());
        } else {
            position[it.key()] = it.value();
        }
    }
    return position;
}

// The blotter at the bottom of a themed window of the given size; the test
// records every position action.
class TestDesktopPositionBlotter : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    // Owned by the window, so it is only valid between open() and cleanup().
    DesktopPositionBlotter* blotter = nullptr;
    QList<QPair<Json, QString>> recorded;

    DesktopPositionBlotterInputs inputs(velk::models::JsonList positions, velk::models::JsonList history = {},
                                        bool sample = false, bool collapsed = false)
    {
        DesktopPositionBlotterInputs in;
        in.positions = std::move(positions);
        in.history = std::move(history);
        in.sample = sample;
        in.collapsedAtStart = collapsed;
        // Stores the position together with the action name, so a test can check both what was
        // pressed and for which row.
        in.positionAction = [this](const Json& position, const QString& action) { recorded.append({position, action}); };
        return in;
    }
    void open(DesktopPositionBlotterInputs in, QSize size = QSize(1200, 800), bool dark = false)
    {
        window = std::make_unique<QWidget>();
        // The theme is applied to the window first, so the blotter is built with its final
        // colours.
        velk::ui::applyVelkTheme(window.get(), velk::ui::velkTheme(dark, true));
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        // The stretch takes the spare height and pushes the blotter to the bottom, leaving it at
        // the height it asks for. The height tests depend on that.
        column->addStretch(1);
        blotter = new DesktopPositionBlotter(std::move(in), window.get());
        column->addWidget(blotter);
        window->resize(size);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();
    }
    // Rows count from 0, and the column is the object name without its prefix: cell(0, "pnl")
    // looks for blotter-pnl inside blotter-row-0. The result is null when the row or the cell does
    // not exist.
    ElidedText* cell(int row, const char* column) const
    {
        QWidget* line = blotter->findChild<QWidget*>(QStringLiteral("blotter-row-%1").arg(row));
        return line ? line->findChild<ElidedText*>(QStringLiteral("blotter-") + QLatin1String(column)) : nullptr;
    }
    // Null also when the row has no such button, which is how the history tab is checked.
    QPushButton* button(int row, const char* key) const
    {
        QWidget* line = blotter->findChild<QWidget*>(QStringLiteral("blotter-row-%1").arg(row));
        return line ? line->findChild<QPushButton*>(QString::fromLatin1(key)) : nullptr;
    }
    BlotterTab* tab(const char* key) const { return blotter->findChild<BlotterTab*>(QString::fromLatin1(key)); }
    QToolButton* collapseButton() const { return blotter->findChild<QToolButton*>(QStringLiteral("blotter-collapse")); }
    // Profit and side colours are accents adapted to the theme, so expected values must go through
    // the same conversion.
    QColor tone(const QColor& accent) const { return velk::ui::velkTone(blotter, accent); }

private Q_SLOTS:
    void init() { recorded.clear(); }
    void cleanup() { window.reset(); }

    void cells_data()
    {
        QTest::addColumn<Json>("keys");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        QTest::newRow("profit") << Json{{"profit", 12.5}} << "pnl" << "+12.50 USD" << "green";
        // Zero counts as a gain: it gets the plus sign and the green tone.
        QTest::newRow("zero result") << Json{{"profit", 0}} << "pnl" << "+0.00 USD" << "green";
        QTest::newRow("pnl in its place")
            << Json{{"profit", nullptr}, {"pnl", -2}, {"currency", "EUR"}} << "pnl" << "-2.00 EUR" << "red";
        // Sign and colour come from the exact value and not from the rounded text, so -0.004 reads
        // -0.00 and is still red.
        QTest::newRow("a loss under a cent") << Json{{"profit", -0.004}} << "pnl" << "-0.00 USD" << "red";
        QTest::newRow("no result") << Json{{"profit", nullptr}} << "pnl" << "—" << "ink";
        // Text is not converted to a number, even when it looks like one; the cell shows a dash in
        // the plain ink colour.
        QTest::newRow("result as text") << Json{{"profit", "12"}} << "pnl" << "—" << "ink";
        QTest::newRow("volume") << Json{{"volume", 0.05}} << "lots" << "0.05" << "ink";
        QTest::newRow("lots in its place") << Json{{"volume", nullptr}, {"lots", 0.2}} << "lots" << "0.2" << "ink";
        QTest::newRow("no volume") << Json{{"volume", nullptr}} << "lots" << "—" << "ink";
        QTest::newRow("no stop") << Json{{"stopLoss", 0}} << "sl" << "—" << "ink";
        QTest::newRow("stop") << Json::object() << "sl" << "2330.0" << "ink";
        QTest::newRow("entry as text") << Json{{"openPrice", "2340"}} << "entry" << "—" << "ink";
        QTest::newRow("price in its place")
            << Json{{"openPrice", nullptr}, {"price", 2345.5}} << "entry" << "2345.5" << "ink";
        QTest::newRow("no target") << Json::object() << "tp" << "—" << "ink";
        QTest::newRow("sell") << Json{{"side", "Sell"}} << "side" << "SELL" << "red";
        QTest::newRow("buy") << Json{{"side", "Buy"}} << "side" << "BUY" << "green";
        // Everything that is not a buy gets the red tone, so a missing side is a red dash, unlike
        // the other empty cells.
        QTest::newRow("no side") << Json{{"side", nullptr}} << "side" << "—" << "red";
    }
    void cells()
    {
        QFETCH(Json, keys);
        QFETCH(QString, column);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        open(inputs({blotterPosition(keys)}));
        // The temporary byte array lives until the end of this statement, so the pointer stays
        // valid during the lookup.
        ElidedText* shown = cell(0, column.toLatin1().constData());
        QVERIFY(shown);
        QCOMPARE(shown->text(), text);
        const QColor expected = colour == QLatin1String("green") ? tone(velk::ui::accent::green)
                                : colour == QLatin1String("red") ? tone(velk::ui::accent::red)
                                                                 : velk::ui::themeOf(blotter).ink();
        QCOMPARE(shown->colour(), expected);
    }

    // The table is at least 840 wide and scrolls sideways on a narrow window.
    void tableWidth_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("700 wide") << 700 << true;
        QTest::newRow("1200 wide") << 1200 << false;
    }
    void tableWidth()
    {
        QFETCH(int, windowWidth);
        QFETCH(bool, scrolls);
        open(inputs({blotterPosition()}), QSize(windowWidth, 800));
        QWidget* table = blotter->tableScroll()->widget();
        // In a 700 wide window the table keeps its 840, leaving 140 pixels to scroll to; at 1200
        // it simply fills the window.
        QTRY_COMPARE(table->width(), std::max(DesktopPositionBlotter::narrowestTable, windowWidth));
        QCOMPARE(blotter->tableScroll()->horizontalScrollBar()->maximum() > 0, scrolls);
        // The table is as high as the visible area, so this outer scroll area moves sideways only
        // and the rows scroll in their own area inside it.
        QCOMPARE(table->height(), blotter->tableScroll()->viewport()->height());
    }

    void actions_data()
    {
        QTest::addColumn<bool>("sample");
        QTest::addColumn<Json>("identifier");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("live position") << false << Json("7001") << true;
        QTest::newRow("sample data") << true << Json("7001") << false;
        // The empty Json is a null, so blotterPosition() removes the key and the position has no
        // identifier at all. The next row has one that consists of a single space; neither can be
        // acted on.
        QTest::newRow("no identifier") << false << Json() << false;
        QTest::newRow("blank identifier") << false << Json(" ") << false;
    }
    void actions()
    {
        QFETCH(bool, sample);
        QFETCH(Json, identifier);
        QFETCH(bool, enabled);
        const Json position = blotterPosition(Json{{"identifier", identifier}});
        open(inputs({position}, {}, sample));
        // The sample label exists in both cases and is only shown or hidden, so looking it up
        // never gives null here.
        QCOMPARE(blotter->findChild<QLabel*>(QStringLiteral("blotter-sample"))->isVisible(), sample);
        QPushButton* modify = button(0, "blotter-modify");
        QPushButton* close = button(0, "blotter-close");
        QCOMPARE(modify->text(), QStringLiteral("SL / TP"));
        QCOMPARE(modify->isEnabled(), enabled);
        QCOMPARE(close->isEnabled(), enabled);
        // Both buttons are pressed even when disabled, to prove that no action gets through and
        // not just that they look disabled.
        QTest::mouseClick(modify, Qt::LeftButton);
        QTest::mouseClick(close, Qt::LeftButton);
        if (!enabled) {
            QVERIFY(recorded.isEmpty());
            return;
        }
        QCOMPARE(recorded.size(), 2);
        // The action receives the whole position as it was put in, not just its identifier.
        QCOMPARE(recorded[0].first, position);
        QCOMPARE(recorded[0].second, QStringLiteral("modify"));
        QCOMPARE(recorded[1].second, QStringLiteral("close"));
    }

    // The closed trades have no shortcuts; empty lists say what will appear.
    void tabs()
    {
        open(inputs({blotterPosition(), blotterPosition(Json{{"identifier", "7002"}})},
                    {blotterPosition(Json{{"identifier", nullptr}, {"profit", -3.2}})}));
        BlotterTab* positions = tab("blotter-positions-tab");
        BlotterTab* history = tab("blotter-history-tab");
        QCOMPARE(positions->text(), QStringLiteral("Positions (2)"));
        QCOMPARE(history->text(), QStringLiteral("History (1)"));
        const velk::ui::VelkTheme& theme = velk::ui::themeOf(blotter);
        // The selected tab is marked by colour and weight together, so both are checked on both
        // tabs.
        QCOMPARE(positions->colour(), theme.scheme.primary);
        QCOMPARE(positions->font().weight(), QFont::Weight(600));
        QCOMPARE(history->colour(), theme.muted());
        QCOMPARE(history->font().weight(), QFont::Weight(400));
        QVERIFY(button(1, "blotter-close"));
        velk::testing::saveScreenshot(blotter->grab().toImage(), QStringLiteral("blotter_positions"));

        QTest::mouseClick(history, Qt::LeftButton);
        QVERIFY(blotter->historySelected());
        QCOMPARE(history->colour(), theme.scheme.primary);
        QCOMPARE(cell(0, "pnl")->text(), QStringLiteral("-3.20 USD"));
        // The trade now in row 0 is closed, so its row is built without action buttons.
        QVERIFY(!button(0, "blotter-close"));

        // New inputs must not switch the tab. History is still selected, so its hint is the one
        // shown, and the table gives way to it.
        blotter->setInputs(inputs({}, {}));
        auto* empty = blotter->findChild<QLabel*>(QStringLiteral("blotter-empty"));
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->text(), QStringLiteral("Closed trades for this symbol will appear here."));
        QVERIFY(!blotter->tableScroll()->isVisible());
        // The tab found at the start is pressed again after the inputs changed, so the tabs have
        // to outlive setInputs().
        QTest::mouseClick(positions, Qt::LeftButton);
        QCOMPARE(empty->text(), QStringLiteral("Open positions for this symbol will appear here."));
    }

    // The tab strip and the rows lie on the theme's surface: nothing in the
    // blotter paints the toolkit's own light grey, in either theme.
    void partsLieOnTheThemedSurface_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void partsLieOnTheThemedSurface()
    {
        QFETCH(bool, dark);
        open(inputs({blotterPosition(), blotterPosition(Json{{"identifier", "7002"}})}), QSize(1200, 800), dark);
        const QImage shown = window->grab().toImage();
        const QColor surface = velk::ui::themeOf(blotter).scheme.surface;
        BlotterTab* history = tab("blotter-history-tab");
        QWidget* row = blotter->findChild<QWidget*>(QStringLiteral("blotter-row-1"));
        QVERIFY(row);
        // One point lies 12 pixels right of the last tab, on the empty part of the strip. The
        // other is 3 pixels into the corner of the second row, clear of its text.
        const QPoint places[] = {history->mapTo(window.get(), QPoint(history->width() + 12, history->height() / 2)),
                                 row->mapTo(window.get(), QPoint(3, 3))};
        for (const QPoint at : places) {
            QVERIFY2(velk::testing::nearColour(shown.pixel(at), surface.rgb(), 2),
                     qPrintable(QColor(shown.pixel(at)).name() + QStringLiteral(" on ") + surface.name()));
        }
        velk::testing::saveScreenshot(shown, dark ? QStringLiteral("blotter_dark") : QStringLiteral("blotter_light"));
    }

    void heights_data()
    {
        QTest::addColumn<int>("windowHeight");
        QTest::addColumn<int>("expanded");
        // The tall strip starts at a window height of exactly 780, so the two rows sit on either
        // side of that limit.
        QTest::newRow("779 high") << 779 << DesktopPositionBlotter::shortHeight;
        QTest::newRow("780 high") << 780 << DesktopPositionBlotter::tallHeight;
    }
    // Collapsed at start until the member chooses; a tab press expands on
    // that tab, and later inputs no longer collapse it.
    void heights()
    {
        QFETCH(int, windowHeight);
        QFETCH(int, expanded);
        open(inputs({blotterPosition()}, {}, false, true), QSize(1200, windowHeight));
        QCOMPARE(blotter->height(), DesktopPositionBlotter::collapsedHeight);
        QCOMPARE(collapseButton()->toolTip(), QStringLiteral("Expand positions"));
        // Nothing has been pressed yet, so the blotter still follows the start value in new
        // inputs, here to expanded and then back to collapsed.
        blotter->setInputs(inputs({blotterPosition()}, {}, false, false));
        QTRY_COMPARE(blotter->height(), expanded);
        blotter->setInputs(inputs({blotterPosition()}, {}, false, true));
        QTRY_COMPARE(blotter->height(), DesktopPositionBlotter::collapsedHeight);

        // The first press counts as the member's choice; from here on the start value is ignored.
        QTest::mouseClick(tab("blotter-history-tab"), Qt::LeftButton);
        QTRY_COMPARE(blotter->height(), expanded);
        QVERIFY(blotter->historySelected());
        QCOMPARE(collapseButton()->toolTip(), QStringLiteral("Minimize positions"));
        blotter->setInputs(inputs({blotterPosition()}, {}, false, true));
        QCOMPARE(blotter->height(), expanded);
        QVERIFY(blotter->historySelected());

        QTest::mouseClick(collapseButton(), Qt::LeftButton);
        QTRY_COMPARE(blotter->height(), DesktopPositionBlotter::collapsedHeight);
        // The same holds the other way round: after collapsing by hand, inputs that ask for an
        // expanded start must not open it.
        blotter->setInputs(inputs({blotterPosition()}, {}, false, false));
        QCOMPARE(blotter->height(), DesktopPositionBlotter::collapsedHeight);

        // The strip follows the window's height.
        QTest::mouseClick(collapseButton(), Qt::LeftButton);
        // Crosses the 780 limit in the direction the data row did not start from: 779 grows to 900
        // and gets the tall strip, 780 shrinks to 700 and gets the short one.
        window->resize(1200, windowHeight >= 780 ? 700 : 900);
        QTRY_COMPARE(blotter->height(), windowHeight >= 780 ? DesktopPositionBlotter::shortHeight
                                                             : DesktopPositionBlotter::tallHeight);
    }

    // Both scroll positions survive hiding; the sideways one also new inputs.
    void scrollPositions()
    {
        velk::models::JsonList many;
        for (int i = 0; i < 12; ++i) {
            many.push_back(blotterPosition(Json{{"identifier", std::to_string(7000 + i)}}));
        }
        // Twelve rows overflow the strip's height and a width of 700 is less than the table's
        // minimum, so both scroll bars have a range.
        open(inputs(many), QSize(700, 800));
        QScrollBar* rows = blotter->rowsScroll()->verticalScrollBar();
        QScrollBar* sideways = blotter->tableScroll()->horizontalScrollBar();
        // Both ranges must exceed 40 first, because QScrollBar clamps a value beyond its maximum
        // and the later comparisons would then fail.
        QTRY_VERIFY(rows->maximum() > 40 && sideways->maximum() > 40);
        rows->setValue(40);
        sideways->setValue(40);
        blotter->hide();
        // Events are processed after hiding and again after showing, so that both changes have
        // fully taken effect before the positions are read.
        QCoreApplication::processEvents();
        blotter->show();
        QCoreApplication::processEvents();
        QCOMPARE(rows->value(), 40);
        QCOMPARE(sideways->value(), 40);
        many[0]["profit"] = -1.0;
        blotter->setInputs(inputs(many));
        QCoreApplication::processEvents();
        // The new profit proves that the inputs have reached the rows, so the kept sideways
        // position is not just the old table left untouched.
        QCOMPARE(cell(0, "pnl")->text(), QStringLiteral("-1.00 USD"));
        QCOMPARE(sideways->value(), 40);
    }
};

VELK_TEST_MAIN(TestDesktopPositionBlotter)

#include "test_desktop_position_blotter.moc"
