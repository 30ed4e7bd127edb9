/*
 * Drives the whole drawing toolbar over a chart widget and checks what it reports and shows. A
 * fixture plays the chart's part: presses come in through the rail, the rows and the stars,
 * callbacks record them, and changed preferences go back through setInputs. The selected tool does
 * not follow a press by itself; a test has to hand it back. The open section and the search text
 * are the toolbar's own state and live on across new inputs.
 */
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/drawings/drawing_tools.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_glyph.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_tool_row.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_toolbar.h"
#include "workspace/ui/chart_panels/parts/native_drawing_icon_button.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <memory>
#include <optional>

using namespace velk::ui;
using velk::workspace::NativeDrawingPalette;
using velk::workspace::NativeDrawingPaletteOptions;

namespace {

// A toolbar over a chart area, with every action recorded. Like the chart
// view, it hands every preferences copy straight back to the toolbar.
struct ToolbarFixture {
    QWidget chart;
    // The chart widget is the parent and deletes the toolbar, so this pointer does not own it.
    NativeDrawingToolbar* toolbar = nullptr;
    QStringList selects;
    QList<NativeDrawingPalette> passed;
    int objects = 0;
    int removes = 0;
    int zooms = 0;
    // When false, a passed copy is recorded and the toolbar keeps its old preferences.
    bool applyPreferences = true;

    // The callbacks capture this fixture's address, so it must not be copied or moved. The default
    // area is wide enough for the flyout's full 334 pixels.
    explicit ToolbarFixture(QSize area = {500, 600}, NativeDrawingPalette preferences = NativeDrawingPalette(),
                            QString selected = QStringLiteral("cursor"), bool dark = false)
    {
        chart.resize(area);
        toolbar = new NativeDrawingToolbar(inputs(std::move(preferences), std::move(selected), dark), &chart);
        // No layout manages the chart's children, so the toolbar is stretched over the area by
        // hand.
        toolbar->setGeometry(QRect(QPoint(), area));
        chart.show();
        // Visibility checks and mouse clicks need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
    }

    NativeDrawingToolbarInputs inputs(NativeDrawingPalette preferences, QString selected, bool dark)
    {
        NativeDrawingToolbarInputs given;
        given.preferences = std::move(preferences);
        given.selectedTool = std::move(selected);
        given.dark = dark;
        // A pick is recorded but not applied. The toolbar goes on showing the old tool until
        // setSelected is called.
        given.onSelect = [this](const QString& tool) { selects.append(tool); };
        given.onPreferences = [this](const NativeDrawingPalette& palette) {
            passed.append(palette);
            if (applyPreferences) {
                // Starting from the current inputs keeps the selected tool, the theme and the
                // callbacks; only the preferences are replaced.
                NativeDrawingToolbarInputs next = toolbar->inputs();
                next.preferences = palette;
                // This runs while the toolbar is still handling the press that caused it, so the
                // toolbar has to bear new inputs in the middle of its own callback.
                toolbar->setInputs(next);
            }
        };
        given.onObjects = [this] { ++objects; };
        given.onRemove = [this] { ++removes; };
        given.onZoomIn = [this] { ++zooms; };
        return given;
    }

    // Does what the chart view would do after onSelect, leaving the other inputs as they are.
    void setSelected(const QString& tool)
    {
        NativeDrawingToolbarInputs next = toolbar->inputs();
        next.selectedTool = tool;
        toolbar->setInputs(next);
    }

    NativeDrawingIconButton* button(const QString& label) const
    {
        NativeDrawingIconButton* found = toolbar->railButton(label);
        if (!found) {
            // The null result does not say which label was wanted, so the log names it.
            qWarning("No rail button %s", qPrintable(label));
        }
        return found;
    }

    void press(const QString& label) { QTest::mouseClick(button(label), Qt::LeftButton); }

    void search(const QString& text)
    {
        // keyClicks adds to the text already there, so the old search is cleared first. The
        // letters then arrive one by one and the list passes through the shorter searches on the
        // way.
        toolbar->searchField()->clear();
        QTest::keyClicks(toolbar->searchField(), text);
    }

    // Gives the accessible names in the order of the toolbar's rows, so a comparison also checks
    // the sorting.
    QStringList rowLabels() const
    {
        QStringList labels;
        for (NativeDrawingToolRow* row : toolbar->rows()) {
            labels.append(row->accessibleName());
        }
        return labels;
    }

    // Needs the exact label and returns null when the current list has no such row. Tests look a
    // row up again after a change, since the list may have been rebuilt.
    NativeDrawingToolRow* row(const QString& label) const
    {
        for (NativeDrawingToolRow* found : toolbar->rows()) {
            if (found->accessibleName() == label) {
                return found;
            }
        }
        return nullptr;
    }

    bool flyoutShown() const { return toolbar->flyout()->isVisible(); }
};

// The order matters: index 0 is the cursor, 1 to 8 are the sections and 9 to 18 the tools and
// switches. The divider check relies on these positions.
QStringList toolbarRailLabels()
{
    return {QStringLiteral("Cursor / pan chart"),
            QStringLiteral("Lines & Channels"),
            QStringLiteral("Volume & VWAP"),
            QStringLiteral("Fibonacci & Gann"),
            QStringLiteral("Patterns & Cycles"),
            QStringLiteral("Forecasting & Measurement"),
            QStringLiteral("Arrows, Shapes & Paths"),
            QStringLiteral("Text & Notes"),
            QStringLiteral("Icons & Symbols"),
            QStringLiteral("Brush: press and drag to draw"),
            QStringLiteral("Text: click the chart, then type"),
            QStringLiteral("Measure"),
            QStringLiteral("Zoom chart in"),
            QStringLiteral("Magnet: snap drawings to candle prices"),
            QStringLiteral("Stay in drawing mode"),
            QStringLiteral("Lock user drawings"),
            QStringLiteral("Hide user drawings"),
            QStringLiteral("User drawing objects"),
            QStringLiteral("Remove user drawings")};
}

// The first `count` catalogue ids.
QList<QString> toolbarCatalogueIds(qsizetype count)
{
    QList<QString> ids;
    for (const auto& group : velk::workspace::nativeDrawingToolGroups) {
        for (const auto& tool : group.tools) {
            // A count beyond the catalogue's size simply gives all its ids.
            if (ids.size() < count) {
                ids.append(tool.id.toString());
            }
        }
    }
    return ids;
}

// Reads the accessible state, so the highlight is checked in the form a screen reader gets.
bool toolbarSelected(QWidget* widget)
{
    return QAccessible::queryAccessibleInterface(widget)->state().selected;
}

class TestNativeDrawingToolbar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theRailNamesItsButtonsAndReportsActiveOnes()
    {
        NativeDrawingPaletteOptions flags;
        flags.magnet = true;
        flags.lockDrawings = true;
        // Nineteen buttons of 38 pixels need at least 722 pixels, more than the default 600, so
        // the tests that use the lower buttons ask for 900.
        ToolbarFixture fixture({500, 900}, NativeDrawingPalette(flags), QStringLiteral("measure"));
        const QList<NativeDrawingIconButton*>& buttons = fixture.toolbar->railButtons();
        QStringList labels;
        for (NativeDrawingIconButton* button : buttons) {
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(button);
            labels.append(node->text(QAccessible::Name));
            QCOMPARE(node->text(QAccessible::Name), button->label());
            QVERIFY(node->text(QAccessible::Description).isEmpty());
            QCOMPARE(button->size(), QSize(38, 38));
        }
        QCOMPARE(labels, toolbarRailLabels());

        QStringList active;
        for (NativeDrawingIconButton* button : buttons) {
            if (toolbarSelected(button)) {
                active.append(button->label());
            }
        }
        // The highlight marks two kinds of things at once: the selected tool and the switches that
        // are on. Measure is the tool here, and magnet and lock are the two flags set above.
        QCOMPARE(active, QStringList({QStringLiteral("Measure"), QStringLiteral("Magnet: snap drawings to candle prices"),
                                      QStringLiteral("Lock user drawings")}));

        // The eight section buttons come before the divider, the rest after.
        const auto* divider = fixture.toolbar->rail()->findChild<QWidget*>(QStringLiteral("drawing-rail-divider"));
        QVERIFY(divider);
        // Both positions are mapped into the rail, because y values taken from different parents
        // cannot be compared.
        const int dividerY = divider->mapTo(fixture.toolbar->rail(), QPoint()).y();
        QVERIFY(buttons[8]->mapTo(fixture.toolbar->rail(), QPoint()).y() < dividerY);
        QVERIFY(buttons[9]->mapTo(fixture.toolbar->rail(), QPoint()).y() > dividerY);

        fixture.press(QStringLiteral("Fibonacci & Gann"));
        QVERIFY(toolbarSelected(fixture.button(QStringLiteral("Fibonacci & Gann"))));
        // Handing in another tool moves the highlight from Measure to the cursor.
        fixture.setSelected(QStringLiteral("cursor"));
        QVERIFY(toolbarSelected(fixture.button(QStringLiteral("Cursor / pan chart"))));
        QVERIFY(!toolbarSelected(fixture.button(QStringLiteral("Measure"))));
    }

    void railButtonsActAsTheChartViewExpects_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("selects");
        // Brush and text work as toggles: pressing the active one goes back to the cursor.
        QTest::newRow("brush while brushing") << "brush" << "Brush: press and drag to draw" << "cursor";
        QTest::newRow("brush from the cursor") << "cursor" << "Brush: press and drag to draw" << "brush";
        QTest::newRow("text while writing") << "text" << "Text: click the chart, then type" << "cursor";
        QTest::newRow("text from a line") << "trend_line" << "Text: click the chart, then type" << "text";
        // Measure is no toggle; pressed while active it selects itself again.
        QTest::newRow("measure while measuring") << "measure" << "Measure" << "measure";
        QTest::newRow("cursor") << "ray" << "Cursor / pan chart" << "cursor";
    }

    void railButtonsActAsTheChartViewExpects()
    {
        QFETCH(QString, selected);
        QFETCH(QString, button);
        QFETCH(QString, selects);
        ToolbarFixture fixture({500, 900}, NativeDrawingPalette(), selected);
        // Opens the flyout first, since its closing could not be observed otherwise.
        fixture.press(QStringLiteral("Lines & Channels"));
        QVERIFY(fixture.flyoutShown());
        fixture.press(button);
        QCOMPARE(fixture.selects, QStringList{selects});
        // Every selection from the rail closes the flyout.
        QVERIFY(fixture.toolbar->openSection().isEmpty());
        QVERIFY(!fixture.flyoutShown());
        // Opening a section and picking a tool leave the preferences alone.
        QVERIFY(fixture.passed.isEmpty());

        // These three buttons act once per press through callbacks of their own, so the number of
        // selections stays at 1.
        fixture.press(QStringLiteral("Zoom chart in"));
        fixture.press(QStringLiteral("User drawing objects"));
        fixture.press(QStringLiteral("Remove user drawings"));
        QCOMPARE(fixture.zooms, 1);
        QCOMPARE(fixture.objects, 1);
        QCOMPARE(fixture.removes, 1);
        QCOMPARE(fixture.selects.size(), 1);
    }

    void switchesPassACopyWithOneFlagInverted_data()
    {
        QTest::addColumn<QString>("button");
        // An index into the array of flag pointers in the test below; the two orders have to
        // agree.
        QTest::addColumn<int>("flag");
        QTest::newRow("magnet") << "Magnet: snap drawings to candle prices" << 0;
        QTest::newRow("stay") << "Stay in drawing mode" << 1;
        QTest::newRow("lock") << "Lock user drawings" << 2;
        QTest::newRow("hide") << "Hide user drawings" << 3;
    }

    void switchesPassACopyWithOneFlagInverted()
    {
        QFETCH(QString, button);
        QFETCH(int, flag);
        NativeDrawingPaletteOptions start;
        // These settings give the copy something to lose. If the toolbar passed fresh defaults
        // with one flag changed, the favourites or the position would differ. Stay starts switched
        // on, so its row covers switching off.
        start.favorites = {QStringLiteral("ray"), QStringLiteral("text")};
        start.stayInDrawingMode = true;
        start.floatingX = 0.2;
        const NativeDrawingPalette preferences(start);
        ToolbarFixture fixture({500, 900}, preferences);
        fixture.press(button);
        QCOMPARE(fixture.passed.size(), 1);
        NativeDrawingPaletteOptions expected = start;
        // The pointers lead into expected, so inverting the flag through the array changes the
        // palette compared below.
        bool* const flags[] = {&expected.magnet, &expected.stayInDrawingMode, &expected.lockDrawings,
                               &expected.hideDrawings};
        *flags[flag] = !*flags[flag];
        QCOMPARE(fixture.passed.first(), NativeDrawingPalette(expected));
        // Active once the chart view has applied it.
        QCOMPARE(toolbarSelected(fixture.button(button)), *flags[flag]);
        // A switch is not a tool, so nothing may be selected.
        QVERIFY(fixture.selects.isEmpty());
    }

    void searchCoversTheCatalogueAndTheHeadingSaysSo()
    {
        ToolbarFixture fixture;
        fixture.press(QStringLiteral("Text & Notes"));
        QCOMPARE(fixture.toolbar->sectionTitle()->text(), QStringLiteral("Text & Notes"));
        QCOMPARE(fixture.toolbar->toolCount()->text(), QStringLiteral("6 tools"));
        QCOMPARE(fixture.rowLabels().size(), 6);

        fixture.search(QStringLiteral("arrow"));
        // The same text is reported back after being typed, and the list, the heading and the
        // count all have to follow it.
        QCOMPARE(fixture.toolbar->searchText(), QStringLiteral("arrow"));
        QCOMPARE(fixture.rowLabels(),
                 QStringList({QStringLiteral("Arrow right"), QStringLiteral("Arrow left"), QStringLiteral("Arrow down"),
                              QStringLiteral("Arrow up"), QStringLiteral("Arrow")}));
        QCOMPARE(fixture.toolbar->sectionTitle()->text(), QStringLiteral("All drawing tools"));
        // The count repeats the search in curly quotes, and the heading names the whole catalogue
        // because the matches come from outside the section too.
        QCOMPARE(fixture.toolbar->toolCount()->text(), QStringLiteral("5 tools match \u201carrow\u201d"));

        // Blanks restore the section's list, heading and count, although the field is not empty.
        fixture.search(QStringLiteral("   "));
        QCOMPARE(fixture.rowLabels().size(), 6);
        QCOMPARE(fixture.toolbar->sectionTitle()->text(), QStringLiteral("Text & Notes"));
        QCOMPARE(fixture.toolbar->toolCount()->text(), QStringLiteral("6 tools"));
        QVERIFY(!fixture.toolbar->emptyText()->isVisible());

        fixture.search(QStringLiteral("zzz"));
        QVERIFY(fixture.toolbar->emptyText()->isVisible());
        QCOMPARE(fixture.toolbar->emptyText()->text(), QStringLiteral("No drawing tools found"));
        QCOMPARE(fixture.toolbar->toolCount()->text(), QStringLiteral("0 tools match \u201czzz\u201d"));
        // The message takes the place of the list, so the two are not visible together.
        QVERIFY(!fixture.toolbar->toolList()->isVisible());

        // Closing keeps the search; opening another section starts afresh.
        fixture.search(QStringLiteral("fib"));
        QTest::mouseClick(fixture.toolbar->closeButton(), Qt::LeftButton);
        QVERIFY(!fixture.flyoutShown());
        QCOMPARE(fixture.toolbar->searchText(), QStringLiteral("fib"));
        fixture.press(QStringLiteral("Volume & VWAP"));
        QVERIFY(fixture.toolbar->searchText().isEmpty());
        // The stored search and the visible field are checked separately, since clearing one alone
        // would leave them out of step.
        QVERIFY(fixture.toolbar->searchField()->text().isEmpty());
        QCOMPARE(fixture.rowLabels().size(), 3);
        // Pressing the open section closes it.
        fixture.press(QStringLiteral("Volume & VWAP"));
        QVERIFY(!fixture.flyoutShown());
    }

    void pickingARowSelectsOnceAndCloses()
    {
        ToolbarFixture fixture;
        fixture.press(QStringLiteral("Lines & Channels"));
        // The section is Lines & Channels, and the search reaches the spiral wherever it belongs.
        fixture.search(QStringLiteral("spiral"));
        NativeDrawingToolRow* row = fixture.row(QStringLiteral("Fibonacci spiral"));
        QVERIFY(row);
        // The click stays near the left edge; on the star it would change the favourites and
        // select nothing.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
        QCOMPARE(fixture.selects, QStringList{QStringLiteral("fib_spiral")});
        QVERIFY(fixture.toolbar->openSection().isEmpty());
        // Picking a row clears the search, unlike the close button, which keeps it.
        QVERIFY(fixture.toolbar->searchText().isEmpty());
        QVERIFY(!fixture.flyoutShown());
    }

    void theFlyoutFitsTheChartArea_data()
    {
        QTest::addColumn<QSize>("area");
        QTest::addColumn<int>("width");
        // The same sizes as in the geometry tests, now measured on the real widget: 250 - 70 gives
        // 180, 500 is capped at 334, and 0 means that no flyout fits.
        QTest::newRow("250 wide") << QSize(250, 400) << 180;
        QTest::newRow("300 wide") << QSize(300, 400) << 230;
        QTest::newRow("500 wide") << QSize(500, 400) << 334;
        QTest::newRow("220 wide") << QSize(220, 400) << 0;
        QTest::newRow("120 high") << QSize(500, 120) << 0;
    }

    void theFlyoutFitsTheChartArea()
    {
        QFETCH(QSize, area);
        QFETCH(int, width);
        ToolbarFixture fixture(area);
        fixture.toolbar->toggleSection(QStringLiteral("Lines & Channels"));
        // The section counts as open even where the area is too small to show its flyout, so the
        // highlight does not depend on the space.
        QVERIFY(toolbarSelected(fixture.button(QStringLiteral("Lines & Channels"))));
        QCOMPARE(fixture.flyoutShown(), width > 0);
        if (width > 0) {
            QCOMPARE(fixture.toolbar->flyout()->geometry(), QRect(58, 12, width, area.height() - 24));
        }
        // The rail is 48 wide, which leaves a gap of 10 before the flyout at 58.
        QCOMPARE(fixture.toolbar->rail()->geometry(), QRect(0, 0, 48, area.height()));
        // Outside the rail and the flyout the chart keeps its pointer.
        if (width == 0 || width == 334) {
            // In the 500 wide area the flyout ends at 58 + 334 = 392, so the probe at x 498 lies
            // over the bare chart. With no flyout, everything right of the rail is bare.
            QVERIFY(!fixture.toolbar->mask().contains(QPoint(area.width() - 2, area.height() / 2)));
        }
        // A point on the rail has to stay inside the mask, or its buttons would get no clicks.
        QVERIFY(fixture.toolbar->mask().contains(QPoint(10, 10)));
    }

    void hiddenDrawingsHideTheWholeToolbar()
    {
        ToolbarFixture fixture;
        fixture.press(QStringLiteral("Patterns & Cycles"));
        QVERIFY(fixture.flyoutShown());
        NativeDrawingToolbarInputs off = fixture.toolbar->inputs();
        velk::workspace::NativeDrawingPaletteChanges hide;
        // This is a different setting from hideDrawings, which the rail's own button inverts.
        hide.showDrawings = false;
        off.preferences = off.preferences.copyWith(hide);
        fixture.toolbar->setInputs(off);
        QVERIFY(!fixture.toolbar->rail()->isVisible());
        QVERIFY(!fixture.flyoutShown());
        // The hidden toolbar still covers the chart, so it has to let the mouse through.
        QVERIFY(fixture.toolbar->testAttribute(Qt::WA_TransparentForMouseEvents));

        NativeDrawingToolbarInputs on = fixture.toolbar->inputs();
        velk::workspace::NativeDrawingPaletteChanges show;
        show.showDrawings = true;
        on.preferences = on.preferences.copyWith(show);
        fixture.toolbar->setInputs(on);
        QVERIFY(fixture.toolbar->rail()->isVisible());
        // The section opened before hiding comes back, because new inputs do not reset it.
        QVERIFY(fixture.flyoutShown());
        QCOMPARE(fixture.toolbar->sectionTitle()->text(), QStringLiteral("Patterns & Cycles"));
        QVERIFY(!fixture.toolbar->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    void starsPinAndUnpinAndKeepTheFlyoutOpen()
    {
        ToolbarFixture fixture;
        fixture.press(QStringLiteral("Arrows, Shapes & Paths"));
        NativeDrawingToolRow* rectangle = fixture.row(QStringLiteral("Rectangle"));
        QVERIFY(rectangle);
        QCOMPARE(rectangle->star()->label(), QStringLiteral("Unpin Rectangle"));
        // The fixture applies the new palette during this click, so the row is looked up again
        // afterwards instead of reusing the pointer.
        QTest::mouseClick(rectangle->star(), Qt::LeftButton);
        QCOMPARE(fixture.passed.size(), 1);
        QVERIFY(!fixture.passed.last().favorites().contains(QStringLiteral("rectangle")));
        QVERIFY(fixture.flyoutShown());
        QCOMPARE(fixture.row(QStringLiteral("Rectangle"))->star()->label(), QStringLiteral("Pin Rectangle"));

        QTest::mouseClick(fixture.row(QStringLiteral("Rectangle"))->star(), Qt::LeftButton);
        // The second press pins the rectangle again, now as the last favourite.
        QCOMPARE(fixture.passed.last().favorites().last(), QStringLiteral("rectangle"));
        QVERIFY(fixture.selects.isEmpty());
    }

    void aFullFavouritesListTakesNoPin()
    {
        NativeDrawingPaletteOptions full;
        // Fills the favourites to the limit of 48. The label checked below confirms that the flag
        // is not among them.
        full.favorites = toolbarCatalogueIds(48);
        ToolbarFixture fixture({500, 600}, NativeDrawingPalette(full));
        fixture.press(QStringLiteral("Icons & Symbols"));
        NativeDrawingToolRow* flag = fixture.row(QStringLiteral("Flag"));
        QVERIFY(flag);
        QCOMPARE(flag->star()->label(), QStringLiteral("Pin Flag"));
        QTest::mouseClick(flag->star(), Qt::LeftButton);
        // The copy still goes out, unchanged.
        QCOMPARE(fixture.passed.size(), 1);
        QCOMPARE(fixture.passed.first(), NativeDrawingPalette(full));
        QVERIFY(fixture.flyoutShown());
    }

    void scrollingTheListRepaintsNoGlyph()
    {
        // An area 300 high leaves the flyout 276, too little for the section's 17 rows, so the
        // list has to scroll.
        ToolbarFixture fixture({500, 300});
        fixture.press(QStringLiteral("Lines & Channels"));
        QScrollBar* bar = fixture.toolbar->toolList()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QTest::qWait(50);
        const QList<NativeDrawingToolRow*> rows = fixture.toolbar->rows();
        QWidget* viewport = fixture.toolbar->toolList()->viewport();
        // Maps the glyph into the viewport and asks for all of it, since a glyph cut off at the
        // edge has to paint its newly exposed part.
        const auto wholeInView = [viewport](QWidget* glyph) {
            return viewport->rect().contains(QRect(glyph->mapTo(viewport, QPoint()), glyph->size()));
        };
        // Both lists run parallel to rows and are read by the same index after the scroll.
        QList<int> before;
        QList<bool> shownBefore;
        for (NativeDrawingToolRow* row : rows) {
            before.append(row->glyph()->paintCount());
            shownBefore.append(wholeInView(row->glyph()));
        }
        // Glyphs in view before and after the scroll keep their pixels.
        bar->setValue(bar->value() + 38);
        // Waits for the paints that the scroll may cause; the counts would otherwise be compared
        // too early.
        QTest::qWait(50);
        int kept = 0;
        int repainted = 0;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (shownBefore[i] && wholeInView(rows[i]->glyph())) {
                ++kept;
                // Counts glyphs that painted at all, not how often they did.
                repainted += rows[i]->glyph()->paintCount() > before[i] ? 1 : 0;
            }
        }
        // Without a glyph that stayed in view, the next check would pass with nothing tested.
        QVERIFY(kept > 0);
        QCOMPARE(repainted, 0);

        // A rebuild with the same inputs keeps the rows and their pixels.
        fixture.toolbar->setInputs(fixture.toolbar->inputs());
        // Comparing the pointers shows that the same row widgets are still in use, not equal ones
        // built anew.
        QCOMPARE(fixture.toolbar->rows(), rows);
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void screenshots()
    {
        QFETCH(bool, dark);
        ToolbarFixture fixture({520, 640}, NativeDrawingPalette(), QStringLiteral("fib_retracement"), dark);
        QPalette chartPalette = fixture.chart.palette();
        // Gives the chart a plain background to suit each theme, so the toolbar stands out in the
        // picture.
        chartPalette.setColor(QPalette::Window, dark ? QColor(0x10, 0x14, 0x1C) : QColor(0xF4, 0xF5, 0xF8));
        fixture.chart.setPalette(chartPalette);
        fixture.chart.setAutoFillBackground(true);
        fixture.press(QStringLiteral("Fibonacci & Gann"));
        QTest::qWait(20);
        // Grabbing the chart also draws its children, so the picture holds the rail and the open
        // flyout.
        const QImage shot = fixture.chart.grab().toImage();
        QVERIFY(!shot.isNull());
        velk::testing::saveScreenshot(shot, QStringLiteral("drawing_toolbar_%1").arg(dark ? u"dark" : u"light"));
        // The surface shows the theme's colour.
        QCOMPARE(shot.pixelColor(24, fixture.chart.height() - 4), nativeDrawingSurface(dark));
    }
};

} // namespace

VELK_TEST_MAIN(TestNativeDrawingToolbar)
#include "test_native_drawing_toolbar.moc"
