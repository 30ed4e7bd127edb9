/*
 * Drives the mobile drawing sheet inside a real panel, from opening to the tool it returns. A
 * fixture opens the sheet through a coroutine, records the preferences it hands out and finds
 * tiles, chips and stars by their visible names. The tests then click and type, and compare the
 * sheet's state with that record. Picking a tool or closing ends the coroutine, while switches and
 * stars leave it waiting. Since the end arrives through the event loop, tests poll for it instead
 * of reading it straight after the click.
 */
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/drawings/drawing_tools.h"
#include "workspace/ui/chart_panels/drawing_tools/native_mobile_chart_tile.h"
#include "workspace/ui/chart_panels/drawing_tools/native_mobile_drawing_sheet.h"
#include "workspace/ui/chart_panels/parts/native_drawing_icon_button.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/theme/theme.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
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

// Two separate facts: done tells that the sheet has ended, and tool stays empty when it ended
// without a pick. An empty tool means nothing until done is true.
struct SheetOutcome {
    bool done = false;
    std::optional<QString> tool;
};

// The coroutine starts at once and runs to its first suspension, so the caller can look for the
// panel right after the call. Inputs and outcome are taken by value and live in the coroutine's
// frame. The shared pointer keeps the outcome valid even if the coroutine ends after the test has
// let go of its own copy.
QCoro::Task<void> awaitDrawingSheet(QWidget* context, NativeMobileDrawingSheetInputs inputs,
                                    std::shared_ptr<SheetOutcome> outcome)
{
    outcome->tool = co_await showNativeMobileDrawingSheet(context, std::move(inputs));
    outcome->done = true;
}

// The sheet in a real panel over a window; preferences handed out are kept.
struct SheetFixture {
    QWidget window;
    std::shared_ptr<SheetOutcome> outcome = std::make_shared<SheetOutcome>();
    QList<NativeDrawingPalette> passed;
    NativeMobileDrawingSheet* sheet = nullptr;

    explicit SheetFixture(NativeDrawingPalette preferences = NativeDrawingPalette(),
                          QString selected = QStringLiteral("cursor"), bool dark = false, QSize size = {900, 820})
    {
        // The theme is applied before the window is shown and before the sheet opens, so the sheet
        // is built with the right colours.
        applyVelkTheme(&window, velkTheme(dark, true));
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        NativeMobileDrawingSheetInputs inputs;
        inputs.preferences = std::move(preferences);
        inputs.selectedTool = std::move(selected);
        inputs.onPreferences = [this](const NativeDrawingPalette& palette) { passed.append(palette); };
        awaitDrawingSheet(&window, std::move(inputs), outcome);
        // Looked up by object name under the window, so this depends on the panel being a
        // descendant of the window and on that name staying the same.
        auto* panel = window.findChild<VelkPanel*>(QStringLiteral("desktop-tool-dialog"));
        QVERIFY(panel);
        sheet = qobject_cast<NativeMobileDrawingSheet*>(panel->content());
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitForWindowExposed(panel));
    }

    // Keeps the order of the tiles, so comparing the list checks the sequence as well as the
    // content.
    QStringList titles() const
    {
        QStringList titles;
        for (NativeMobileChartTile* tile : sheet->tiles()) {
            titles.append(tile->label());
        }
        return titles;
    }

    NativeMobileChartTile* tile(const QString& title) const
    {
        for (NativeMobileChartTile* tile : sheet->tiles()) {
            if (tile->label() == title) {
                return tile;
            }
        }
        // Logs the wanted title, which makes a renamed tile easy to tell from a wrong state.
        qWarning("No tile %s", qPrintable(title));
        return nullptr;
    }

    // Matches the accessible name, so the lookup also relies on what a screen reader would
    // announce.
    QAbstractButton* chip(const QString& name) const
    {
        for (QAbstractButton* chip : sheet->chips()) {
            if (chip->accessibleName() == name) {
                return chip;
            }
        }
        return nullptr;
    }

    // Clears first, because key clicks add to the text already there: a second search for "zzz"
    // after "arrow" would otherwise look for both joined together.
    void search(const QString& text)
    {
        sheet->searchField()->clear();
        QTest::keyClicks(sheet->searchField(), text);
    }
};

// Collects the first ids in catalogue order, running on from one group into the next. A count
// above the catalogue's size gives a shorter list, not an error.
QList<QString> sheetCatalogueIds(qsizetype count)
{
    QList<QString> ids;
    for (const auto& group : velk::workspace::nativeDrawingToolGroups) {
        for (const auto& tool : group.tools) {
            if (ids.size() < count) {
                ids.append(tool.id.toString());
            }
        }
    }
    return ids;
}

class TestNativeMobileDrawingSheet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theToolsChipHoldsTheControls()
    {
        // Opens with a tool that has a tile under the first chip, so the selected mark can be
        // checked without changing chips.
        SheetFixture fixture(NativeDrawingPalette(), QStringLiteral("text"));
        QCOMPARE(fixture.sheet->chip(), QStringLiteral("Tools"));
        QCOMPARE(fixture.titles(),
                 QStringList({QStringLiteral("Cursor / pan chart"), QStringLiteral("Brush"), QStringLiteral("Text"),
                              QStringLiteral("Measure"), QStringLiteral("Magnet"), QStringLiteral("Stay in drawing mode"),
                              QStringLiteral("Lock user drawings"), QStringLiteral("Hide user drawings")}));
        QVERIFY(fixture.tile(QStringLiteral("Text"))->isSelected());
        QVERIFY(!fixture.tile(QStringLiteral("Cursor / pan chart"))->isSelected());
        QStringList chips;
        for (QAbstractButton* chip : fixture.sheet->chips()) {
            chips.append(chip->accessibleName());
        }
        QCOMPARE(chips.mid(0, 3), QStringList({QStringLiteral("Tools"), QStringLiteral("Favorites"),
                                               QStringLiteral("Lines")}));
        // Just the first three names and the total are fixed here; a change in the order of the
        // later chips would pass this test.
        QCOMPARE(chips.size(), 11);
        QVERIFY(fixture.chip(QStringLiteral("Tools"))->isChecked());
        for (NativeMobileChartTile* tile : fixture.sheet->tiles()) {
            // The width has an upper limit of 142, while the height must be exactly 84.
            QVERIFY(tile->width() <= 142);
            QCOMPARE(tile->height(), 84);
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(fixture.sheet->heading()->closeButton())->text(QAccessible::Name),
                 QStringLiteral("Close drawing tools"));
    }

    void searchHidesTheChipsAndKeepsTheChosenOne()
    {
        SheetFixture fixture;
        QTest::mouseClick(fixture.chip(QStringLiteral("Lines")), Qt::LeftButton);
        QCOMPARE(fixture.titles().size(), 9);
        // Outer spaces and capitals must not matter: the sheet is expected to search for "arrow".
        fixture.search(QStringLiteral("  ARROW "));
        QCOMPARE(fixture.sheet->searchText(), QStringLiteral("arrow"));
        QCOMPARE(fixture.titles(),
                 QStringList({QStringLiteral("Arrow right"), QStringLiteral("Arrow left"), QStringLiteral("Arrow down"),
                              QStringLiteral("Arrow up"), QStringLiteral("Arrow")}));
        QVERIFY(!fixture.sheet->chipRow()->isVisible());

        // A search without a hit shows a message of its own, different from the one for an empty
        // favourites list.
        fixture.search(QStringLiteral("zzz"));
        QVERIFY(fixture.sheet->emptyText()->isVisible());
        QCOMPARE(fixture.sheet->emptyText()->text(), QStringLiteral("No drawing tools found"));

        // Clearing the field must bring back the chip chosen before the search, with its 9 tiles,
        // and not fall back to the first chip.
        fixture.sheet->searchField()->clear();
        QVERIFY(fixture.sheet->chipRow()->isVisible());
        QCOMPARE(fixture.sheet->chip(), QStringLiteral("Lines"));
        QVERIFY(fixture.chip(QStringLiteral("Lines"))->isChecked());
        QVERIFY(!fixture.chip(QStringLiteral("Tools"))->isChecked());
        QCOMPARE(fixture.titles().size(), 9);
        // Choosing the chosen chip keeps it.
        QTest::mouseClick(fixture.chip(QStringLiteral("Lines")), Qt::LeftButton);
        QVERIFY(fixture.chip(QStringLiteral("Lines"))->isChecked());
    }

    void theGridStartsAtItsTopOnANewChip()
    {
        // The window is kept small so that the grid has more rows than it can show.
        SheetFixture fixture(NativeDrawingPalette(), QStringLiteral("cursor"), false, {420, 520});
        QTest::mouseClick(fixture.chip(QStringLiteral("Fibonacci & Gann")), Qt::LeftButton);
        QScrollBar* bar = fixture.sheet->grid()->verticalScrollBar();
        // Guards the checks below: with a maximum of 0 the bar would stand at its top and its end
        // at once, and they would prove nothing.
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        // A star keeps the place; another chip starts at the top.
        QTest::mouseClick(fixture.sheet->starOf(QStringLiteral("Gann fan")), Qt::LeftButton);
        QCOMPARE(bar->value(), bar->maximum());
        QTest::mouseClick(fixture.chip(QStringLiteral("Patterns & Elliott waves")), Qt::LeftButton);
        QCOMPARE(fixture.sheet->grid()->verticalScrollBar()->value(), 0);
    }

    void favouritesFollowTheStars()
    {
        NativeDrawingPaletteOptions none;
        // An explicitly empty list, so the test does not lean on the default favourites.
        none.favorites = {};
        SheetFixture fixture{NativeDrawingPalette(none)};
        QTest::mouseClick(fixture.chip(QStringLiteral("Favorites")), Qt::LeftButton);
        QVERIFY(fixture.sheet->emptyText()->isVisible());
        QCOMPARE(fixture.sheet->emptyText()->text(), QStringLiteral("No favorite drawings yet"));

        QTest::mouseClick(fixture.chip(QStringLiteral("Text & markers")), Qt::LeftButton);
        NativeDrawingIconButton* star = fixture.sheet->starOf(QStringLiteral("Callout"));
        QCOMPARE(star->label(), QStringLiteral("Add Callout to favorites"));
        QTest::mouseClick(star, Qt::LeftButton);
        // The star is looked up anew after each press instead of keeping the old pointer, so the
        // test does not assume that the button survives a change of favourites.
        QTest::mouseClick(fixture.sheet->starOf(QStringLiteral("Note")), Qt::LeftButton);
        QCOMPARE(fixture.passed.size(), 2);
        // New favourites go to the end: Callout was starred first and Note second, and the second
        // palette holds both in that order.
        QCOMPARE(fixture.passed.last().favorites(), QList<QString>({QStringLiteral("callout"), QStringLiteral("note")}));
        // The sheet's own copy and the last palette handed out must agree, or the next change
        // would start from an older state.
        QCOMPARE(fixture.sheet->drawingPalette(), fixture.passed.last());
        // The label names what the next press does, so it turns from adding to removing.
        QCOMPARE(fixture.sheet->starOf(QStringLiteral("Callout"))->label(),
                 QStringLiteral("Remove Callout from favorites"));

        QTest::mouseClick(fixture.chip(QStringLiteral("Favorites")), Qt::LeftButton);
        QCOMPARE(fixture.titles(), QStringList({QStringLiteral("Callout"), QStringLiteral("Note")}));
        QVERIFY(!fixture.outcome->done);
    }

    void aFullFavouritesListDisablesOtherStars()
    {
        NativeDrawingPaletteOptions full;
        // 48 favourites count as full. Taken from the start of the catalogue they include "ray"
        // but not the flag, which gives one star of each kind to test.
        full.favorites = sheetCatalogueIds(48);
        SheetFixture fixture{NativeDrawingPalette(full)};
        QTest::mouseClick(fixture.chip(QStringLiteral("Icons & symbols")), Qt::LeftButton);
        NativeDrawingIconButton* flag = fixture.sheet->starOf(QStringLiteral("Flag"));
        QVERIFY(!flag->isEnabled());
        QVERIFY(QAccessible::queryAccessibleInterface(flag)->state().disabled);
        // A press on the disabled star must hand out nothing.
        QTest::mouseClick(flag, Qt::LeftButton);
        QVERIFY(fixture.passed.isEmpty());

        QTest::mouseClick(fixture.chip(QStringLiteral("Lines")), Qt::LeftButton);
        NativeDrawingIconButton* ray = fixture.sheet->starOf(QStringLiteral("Ray"));
        // A star that is already set stays usable, since removing is the one way to make room in a
        // full list.
        QVERIFY(ray->isEnabled());
        QTest::mouseClick(ray, Qt::LeftButton);
        QCOMPARE(fixture.passed.size(), 1);
        // Removing one of the 48 leaves 47.
        QCOMPARE(fixture.passed.first().favorites().size(), 47);
        QVERIFY(!fixture.passed.first().favorites().contains(QStringLiteral("ray")));
    }

    // Each row runs the test below with a new fixture, so no switch is left on from an earlier
    // row.
    void switchesFlipAtOnceAndKeepTheSheetOpen_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("magnet") << "Magnet";
        QTest::newRow("stay") << "Stay in drawing mode";
        QTest::newRow("lock") << "Lock user drawings";
        QTest::newRow("hide") << "Hide user drawings";
    }

    void switchesFlipAtOnceAndKeepTheSheetOpen()
    {
        QFETCH(QString, title);
        SheetFixture fixture;
        QVERIFY(!fixture.tile(title)->isSelected());
        QTest::mouseClick(fixture.tile(title), Qt::LeftButton);
        QVERIFY(fixture.tile(title)->isSelected());
        QCOMPARE(fixture.passed.size(), 1);
        // This reference points into the list. It is used up before the second press, because
        // appending another palette may move the elements.
        const NativeDrawingPalette& passed = fixture.passed.first();
        // Each flag counts as 0 or 1, so a sum of 1 means that one switch went on and the others
        // stayed off. For the magnet that is 1 + 0 + 0 + 0.
        const int flagsOn = int(passed.magnet()) + int(passed.stayInDrawingMode()) + int(passed.lockDrawings()) +
                            int(passed.hideDrawings());
        QCOMPARE(flagsOn, 1);
        QCOMPARE(passed.favorites(), NativeDrawingPalette().favorites());
        // The second press works on the sheet's own copy, not on the input.
        QTest::mouseClick(fixture.tile(title), Qt::LeftButton);
        // The flag was off in the input and on after the first press. Back at the default means
        // the second press started from on; starting from the input again would have left it on.
        QCOMPARE(fixture.passed.last(), NativeDrawingPalette());
        // Lets the event loop run for a moment, so that a close already on its way would show up
        // in the next check.
        QTest::qWait(10);
        QVERIFY(!fixture.outcome->done);
    }

    void pickingCloses_data()
    {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("tool");
        // The fixture opens with "ray" selected, so this row shows that choosing the current tool
        // still closes the sheet and returns it.
        QTest::newRow("the selected tool again") << "Lines" << "Ray" << "ray";
        QTest::newRow("the cursor") << "Tools" << "Cursor / pan chart" << "cursor";
        QTest::newRow("measure") << "Tools" << "Measure" << "measure";
    }

    void pickingCloses()
    {
        QFETCH(QString, chip);
        QFETCH(QString, title);
        QFETCH(QString, tool);
        SheetFixture fixture(NativeDrawingPalette(), QStringLiteral("ray"));
        QTest::mouseClick(fixture.chip(chip), Qt::LeftButton);
        // The point lies in the lower left of a tile 84 px high; without it the click would land
        // at the centre.
        QTest::mouseClick(fixture.tile(title), Qt::LeftButton, {}, QPoint(20, 60));
        QTRY_VERIFY(fixture.outcome->done);
        QCOMPARE(fixture.outcome->tool, std::optional<QString>(tool));
    }

    void closingReturnsNoTool()
    {
        SheetFixture fixture;
        QTest::mouseClick(fixture.tile(QStringLiteral("Magnet")), Qt::LeftButton);
        QTest::mouseClick(fixture.sheet->heading()->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(fixture.outcome->done);
        // Closing gives an empty value, not "cursor", which is a tool the user can pick. Callers
        // can therefore tell "no choice" from "back to the cursor".
        QVERIFY(!fixture.outcome->tool);
        // The switch was handed over before the sheet closed.
        QCOMPARE(fixture.passed.size(), 1);
    }

    void screenshot()
    {
        SheetFixture fixture(NativeDrawingPalette(), QStringLiteral("trend_line"), true);
        QTest::mouseClick(fixture.chip(QStringLiteral("Lines")), Qt::LeftButton);
        QTest::qWait(20);
        // The theme's text colour reaches the tiles inside the panel.
        QCOMPARE(fixture.sheet->tiles().first()->palette().color(QPalette::WindowText),
                 themeOf(fixture.sheet).palette.color(QPalette::WindowText));
        // The search field's magnifier is drawn in the theme's muted ink, not
        // the dark placeholder colour of a light palette.
        const QList<QAction*> actions = fixture.sheet->searchField()->actions();
        // The magnifier is taken from the first action of the field, so there has to be one before
        // its icon is read.
        QVERIFY(!actions.isEmpty());
        const QImage magnifier = actions.first()->icon().pixmap(16).toImage();
        // Searches for the most opaque pixel. Edge pixels of a smoothed line are partly
        // transparent, so the strongest one shows the ink colour best. Starting from alpha 0 lets
        // the first visible pixel win, and among equals the earliest stays.
        QColor drawn(Qt::transparent);
        for (int y = 0; y < magnifier.height(); ++y) {
            for (int x = 0; x < magnifier.width(); ++x) {
                if (magnifier.pixelColor(x, y).alpha() > drawn.alpha()) {
                    drawn = magnifier.pixelColor(x, y);
                }
            }
        }
        const QColor muted = themeOf(fixture.sheet).muted();
        // A tolerance of 8 allows for small rounding differences in the drawn icon.
        QVERIFY2(velk::testing::nearColour(drawn.rgb(), muted.rgb(), 8),
                 qPrintable(drawn.name() + QStringLiteral(" against ") + muted.name()));
        // Grabs the top-level window that holds the sheet, so the picture includes what surrounds
        // it.
        const QImage shot = fixture.sheet->window()->grab().toImage();
        QVERIFY(!shot.isNull());
        velk::testing::saveScreenshot(shot, QStringLiteral("mobile_drawing_sheet_dark"));
    }
};

} // namespace

VELK_TEST_MAIN(TestNativeMobileDrawingSheet)
#include "test_native_mobile_drawing_sheet.moc"
