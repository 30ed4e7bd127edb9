/*
 * Drives the terminal page against a fake service and checks how maker indicators are added,
 * shown, hidden, removed and configured. A test seeds the stored preferences if it needs to, opens
 * the page, calls the page state directly or clicks widgets found by object name, and then looks
 * in three places: state._prefs for the local change, recorded PUT requests for what was saved,
 * and the rig's posts for whether the chart asked for new data. A legend from _indicatorControls
 * is a snapshot, so tests build a new one after a change. Sheets and editors run as tasks that a
 * test closes before waiting for them.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/terminal_page/terminal_screen_rig.h"
#include "workspace/core/models/models.h"
#include "workspace/core/terminal/maker_indicators.h"
#include "workspace/ui/bots/settings/settings_editor.h"
#include "workspace/ui/company_indicator_editor/company_indicator_editor.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/terminal_page/maker_indicator_sheet.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using velk::Json;
using velk::testing::RunningTask;
using velk::testing::TerminalScreen;
using velk::ui::chart_terminal::MakerIndicatorSheet;
using velk::ui::chart_terminal::TerminalPageState;

namespace {

// Expected values and seeded preferences go through the same decoder as the recorded request
// bodies, so both sides of a comparison are built alike.
Json makerJson(const char* text)
{
    return velk::models::decodeJson(QByteArray(text));
}

// The open maker indicator sheet, or none.
MakerIndicatorSheet* openSheet()
{
    // The sheet lives in a top-level window of its own, not inside the page, so the search covers
    // the application's windows. The visibility test skips a window that is closed but not yet
    // deleted.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* sheet = top->findChild<MakerIndicatorSheet*>(); sheet && top->isVisible()) {
            return sheet;
        }
    }
    return nullptr;
}

// Finds the sheet again on each call, so a test keeps no pointer into content that may be rebuilt
// after a click. Null means either no open sheet or no child of that type and name, so an absence
// check says something only while the sheet is known to be open.
template <typename T>
T* inSheet(const QString& key)
{
    MakerIndicatorSheet* sheet = openSheet();
    return sheet ? sheet->findChild<T*>(key) : nullptr;
}

// Reads the indicator keys from the chips' object names, in the order findChildren returns them,
// and callers compare that order too. The prefix "maker-chip-" is 11 characters long, so
// "maker-chip-quenzar" gives "quenzar".
QStringList chipKeys(QWidget* legend)
{
    QStringList keys;
    for (QWidget* chip : legend->findChildren<QWidget*>()) {
        const QString key = chip->objectName().mid(11);
        // Buttons inside a chip use the same prefix: "maker-chip-eye" would give "eye". The lookup
        // in the indicator catalogue drops those names, leaving the chips themselves.
        if (chip->objectName().startsWith(QStringLiteral("maker-chip-"))
            && velk::workspace::terminal_chart::makerIndicator(key)) {
            keys.append(key);
        }
    }
    return keys;
}

// A button's name holds its role but not its indicator, so the chip has to be found first and the
// button searched for inside it. Searching the whole legend could return another chip's button.
QToolButton* chipButton(QWidget* legend, const QString& key, const QString& button)
{
    QWidget* chip = legend->findChild<QWidget*>(QStringLiteral("maker-chip-") + key);
    return chip ? chip->findChild<QToolButton*>(QStringLiteral("maker-chip-") + button) : nullptr;
}

// Counts the PUT requests, not the distinct results, so two saves of the same value count as two.
int preferenceSaves(TerminalScreen& screen)
{
    return int(velk::testing::documentRequests(screen.f.fake, "PUT", QStringLiteral("preferences")).size());
}

// One fixture serves the whole class: Qt Test calls initTestCase once and init before each test
// and data row, so recorded requests from one test do not reach the next one's counts.
class TestTerminalMakerIndicators : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    // Adds two indicators through the sheet and follows the change through the sheet's rows, the
    // preferences, the requests and a rebuilt legend.
    void sheetAddsIndicatorsAndOffersAlertsOnlyWhereTheyExist()
    {
        TerminalScreen screen(f);
        screen.prepare();
        QVERIFY(screen.open(false));
        TerminalPageState& state = screen.state();
        // Chips appear in the legend only while labels are on, so tests that read chips set this
        // first.
        state._indicatorLabels = true;
        std::unique_ptr<QWidget> legend(state._indicatorControls(state._displayData));
        // No preferences were seeded here, so these two are what the page puts on the chart by
        // default.
        QCOMPARE(chipKeys(legend.get()), QStringList({QStringLiteral("quenzar"), QStringLiteral("tolvern")}));

        // The task stays pending while the sheet is open, which is why it is held here and waited
        // for only after the close button is clicked.
        RunningTask sheetTask(state._originalIndicators());
        QTRY_VERIFY(openSheet());
        QVERIFY(inSheet<QLabel>(QStringLiteral("maker-indicator-quenzar-added")));
        QVERIFY(inSheet<QPushButton>(QStringLiteral("maker-indicator-quenzar-alert")));
        // Premium is not on the chart yet, so its row has nothing to hide.
        QVERIFY(!inSheet<QPushButton>(QStringLiteral("maker-indicator-premium-hide")));
        // The panel sits on the window's bottom edge, within its limits.
        QWidget* panel = openSheet()->window();
        QVERIFY(panel->width() <= MakerIndicatorSheet::maxWidth);
        QVERIFY(panel->height() <= int(900 * MakerIndicatorSheet::maxHeightShare));
        QCOMPARE(panel->geometry().bottom(), screen.window->geometry().bottom());

        // Later checks compare with this count, so requests made while the page was opening do not
        // matter.
        const int posts = screen.rig.posts().size();
        for (const QString& key : {QStringLiteral("premium"), QStringLiteral("toolkit")}) {
            QPushButton* add = inSheet<QPushButton>(QStringLiteral("maker-indicator-%1-add").arg(key));
            QVERIFY(add);
            add->click();
            // The row changes from an add button to an added label. Waiting for the label makes
            // sure the sheet has caught up before the next row is used.
            QTRY_VERIFY(inSheet<QLabel>(QStringLiteral("maker-indicator-%1-added").arg(key)));
            // Adding has to set both flags: OnChart gives the indicator its chip, and Enabled
            // decides whether it is drawn or hidden behind the eye.
            QCOMPARE(state._prefs[key.toStdString() + "OnChart"], true);
            QCOMPARE(state._prefs[key.toStdString() + "Enabled"], true);
        }
        QVERIFY(inSheet<QPushButton>(QStringLiteral("maker-indicator-premium-alert")));
        QVERIFY(inSheet<QPushButton>(QStringLiteral("maker-indicator-toolkit-settings")));
        // Toolkit can be configured but has no alert, and the legend check below expects the same
        // of its chip.
        QVERIFY(!inSheet<QPushButton>(QStringLiteral("maker-indicator-toolkit-alert")));
        // Neither calculation was in the payload: each addition asks once.
        QTRY_COMPARE(screen.rig.posts().size(), posts + 2);
        // One save per addition. The last of the two is read next, because it is the one made
        // after toolkit was added.
        QTRY_COMPARE(preferenceSaves(screen), 2);
        const Json saved = velk::models::decodeJson(
            velk::testing::documentRequests(f.fake, "PUT", QStringLiteral("preferences")).last().body)["value"];
        QCOMPARE(saved["toolkitOnChart"], true);

        // The existing legend does not follow the preferences, so a new one is built; reset also
        // deletes the old one, which this test owns.
        legend.reset(state._indicatorControls(state._displayData));
        QCOMPARE(chipKeys(legend.get()), QStringList({QStringLiteral("quenzar"), QStringLiteral("tolvern"),
                                                      QStringLiteral("premium"), QStringLiteral("toolkit")}));
        QVERIFY(chipButton(legend.get(), QStringLiteral("premium"), QStringLiteral("alert")));
        QVERIFY(!chipButton(legend.get(), QStringLiteral("toolkit"), QStringLiteral("alert")));
        // Tooltips use the display title and not the key: toolkit reads "Quenzar Corvane" and
        // premium "Quenzar Vandrel 2.0".
        QCOMPARE(chipButton(legend.get(), QStringLiteral("toolkit"), QStringLiteral("remove"))->toolTip(),
                 QStringLiteral("Remove Quenzar Corvane from chart"));
        QCOMPARE(chipButton(legend.get(), QStringLiteral("premium"), QStringLiteral("settings"))->toolTip(),
                 QStringLiteral("Quenzar Vandrel 2.0 settings"));

        velk::testing::saveScreenshot(panel->grab().toImage(), QStringLiteral("maker_indicator_sheet_light"));
        inSheet<QToolButton>(QStringLiteral("maker-indicator-sheet-close"))->click();
        QVERIFY(sheetTask.wait());
        QVERIFY(!openSheet());
    }

    // Clicks the eye and remove buttons and checks that new data is requested only when a
    // calculation is shown that the page does not hold.
    void removingAndTheEyeRebuildWithoutAsking()
    {
        TerminalScreen screen(f);
        // The document is put in place before the page opens, so the page starts with premium on
        // the chart but hidden.
        screen.documents.documents[QStringLiteral("preferences")].value =
            makerJson(R"({"premiumOnChart":true,"premiumEnabled":false})");
        screen.prepare();
        QVERIFY(screen.open(false));
        TerminalPageState& state = screen.state();
        state._indicatorLabels = true;
        const int posts = screen.rig.posts().size();

        std::unique_ptr<QWidget> legend(state._indicatorControls(state._displayData));
        QToolButton* eye = chipButton(legend.get(), QStringLiteral("premium"), QStringLiteral("eye"));
        // The tooltip names what a click will do, not the current state, so a hidden indicator
        // offers "Show".
        QCOMPARE(eye->toolTip(), QStringLiteral("Show Quenzar Vandrel 2.0"));
        eye->click();
        QCOMPARE(state._prefs["premiumEnabled"], true);
        legend.reset(state._indicatorControls(state._displayData));
        // The earlier pointer died with the old legend and must be looked up again before the next
        // click.
        eye = chipButton(legend.get(), QStringLiteral("premium"), QStringLiteral("eye"));
        QCOMPARE(eye->toolTip(), QStringLiteral("Hide Quenzar Vandrel 2.0"));
        eye->click();
        QCOMPARE(state._prefs["premiumEnabled"], false);

        // Quenzar's calculation is in the payload: hiding and removing it only rebuild.
        chipButton(legend.get(), QStringLiteral("quenzar"), QStringLiteral("eye"))->click();
        QCOMPARE(state._prefs["quenzarEnabled"], false);
        chipButton(legend.get(), QStringLiteral("tolvern"), QStringLiteral("remove"))->click();
        // Removing clears both flags, the reverse of adding, while the eye changes Enabled alone.
        QCOMPARE(state._prefs["tolvernOnChart"], false);
        QCOMPARE(state._prefs["tolvernEnabled"], false);
        // Four clicks give four saves: premium shown, premium hidden, Quenzar hidden, Tolvern
        // removed. They arrive later than the clicks, hence the waiting compare.
        QTRY_COMPARE(preferenceSaves(screen), 4);
        // The premium eye asked once (its calculation was never requested);
        // hiding it, hiding Quenzar and removing Tolvern asked nothing.
        QCOMPARE(screen.rig.posts().size(), posts + 1);
        QVERIFY(state._refreshTimer);
    }

    void showingChangedSettingsKeepsTheViewUnlessBrowsing_data()
    {
        QTest::addColumn<bool>("browsing");
        QTest::newRow("live edge") << false;
        QTest::newRow("browsing history") << true;
    }
    // Starts with Quenzar hidden and saved with len 14, changes len to 21 and shows it again. The
    // page then has to ask for a new calculation, and whether the candles stay meanwhile depends
    // on browsing.
    void showingChangedSettingsKeepsTheViewUnlessBrowsing()
    {
        QFETCH(bool, browsing);
        TerminalScreen screen(f);
        screen.documents.documents[QStringLiteral("preferences")].value =
            makerJson(R"({"quenzarEnabled":false,"quenzar":{"len":14}})");
        screen.prepare();
        QVERIFY(screen.open(false));
        TerminalPageState& state = screen.state();
        const int posts = screen.rig.posts().size();
        // The settings changed since the last reply.
        state._prefs["quenzar"] = makerJson(R"({"len":21})");
        state._browsing = browsing;
        // Holding the reply back leaves time to see the loading state before it is over.
        screen.rig.delays.insert(QStringLiteral("XAU_USD"), 200);
        state._toggleIndicatorShown(QStringLiteral("quenzar"));
        QCOMPARE(state._prefs["quenzarEnabled"], true);
        QVERIFY(state._loading);
        // Only a load that keeps the view leaves the candles on screen meanwhile.
        QCOMPARE(velk::models::field(state._chart, "candles").size() > 0, !browsing);
        QTRY_VERIFY(!state._loading);
        QCOMPARE(screen.rig.posts().size(), posts + 1);
        // The request has to carry the current settings, len 21, and not the 14 that was stored
        // when the page opened.
        const Json body = velk::models::decodeJson(screen.rig.posts().last().body);
        QCOMPARE(body["quenzar"], makerJson(R"({"len":21})"));
        QVERIFY(state._hasStudyCalculation(QStringLiteral("quenzar")));
    }

    // The Tessary switch changes a preference without asking for a calculation: one save is
    // expected and the number of posts stays the same.
    void tessarySwitchSavesWithoutAsking()
    {
        TerminalScreen screen(f);
        screen.prepare();
        QVERIFY(screen.open(false));
        TerminalPageState& state = screen.state();
        const int posts = screen.rig.posts().size();
        RunningTask sheetTask(state._originalIndicators());
        QTRY_VERIFY(openSheet());
        auto* toggle = inSheet<QAbstractButton>(QStringLiteral("tessary-chart-visibility-switch"));
        QVERIFY(toggle && !toggle->isChecked());
        toggle->click();
        QCOMPARE(state._prefs["tessaryOnChart"], true);
        QTRY_COMPARE(preferenceSaves(screen), 1);
        // The switch is looked up afresh, so the check reads what the sheet shows now and not the
        // widget that was clicked.
        QTRY_VERIFY(inSheet<QAbstractButton>(QStringLiteral("tessary-chart-visibility-switch"))->isChecked());
        const Json saved = velk::models::decodeJson(
            velk::testing::documentRequests(f.fake, "PUT", QStringLiteral("preferences")).first().body)["value"];
        QCOMPARE(saved["tessaryOnChart"], true);
        QCOMPARE(screen.rig.posts().size(), posts);
        // Closing the window directly has to end the task just as the sheet's own close button
        // does.
        openSheet()->window()->close();
        QVERIFY(sheetTask.wait());
    }

    // Switches the labels off through the legend's button and compares the legends built before
    // and after.
    void labelsToggleHidesTheChips()
    {
        TerminalScreen screen(f);
        screen.prepare();
        QVERIFY(screen.open(false));
        TerminalPageState& state = screen.state();
        state._indicatorLabels = true;
        state._chartSize = QSize(300, 400);
        std::unique_ptr<QWidget> legend(state._indicatorControls(state._displayData));
        // The legend is 16 narrower than this 300 wide chart. The theme test gets 360 on a chart
        // 1100 wide, so the width does not keep growing with the chart.
        QCOMPARE(legend->width(), 284);
        auto* labels = legend->findChild<QToolButton*>(QStringLiteral("maker-indicator-labels"));
        QCOMPARE(labels->toolTip(), QStringLiteral("Hide indicator labels"));
        QCOMPARE(labels->size(), QSize(32, 32));
        labels->click();
        QVERIFY(!state._indicatorLabels);
        legend.reset(state._indicatorControls(state._displayData));
        // The toggle itself must stay when the chips go, or there would be no way to bring them
        // back from the legend.
        QCOMPARE(legend->findChild<QToolButton*>(QStringLiteral("maker-indicator-labels"))->toolTip(),
                 QStringLiteral("Show indicator labels"));
        QVERIFY(chipKeys(legend.get()).isEmpty());
        // With the second argument set, the legend leaves out the library button.
        legend.reset(state._indicatorControls(state._displayData, true));
        QVERIFY(!legend->findChild<QPushButton*>(QStringLiteral("maker-indicator-library")));
    }

    // Quenzar opens the general SettingsEditor, while premium in the next test gets the
    // CompanyIndicatorEditor; the page state chooses by key.
    void genericSettingsAreSavedThenLoaded()
    {
        TerminalScreen screen(f);
        screen.documents.documents[QStringLiteral("preferences")].value = makerJson(R"({"quenzar":{"len":14}})");
        screen.prepare();
        QVERIFY(screen.open(false));
        TerminalPageState& state = screen.state();
        const int posts = screen.rig.posts().size();
        RunningTask editing(state._settings(QStringLiteral("quenzar"), QStringLiteral("Quenzar Arvel 2.0")));
        QTRY_VERIFY(qobject_cast<velk::ui::SettingsEditor*>(screen.navigator->top()->page()));
        QWidget* editor = screen.navigator->top()->page();
        QVERIFY(editor->findChild<QPushButton*>(QStringLiteral("createAlert")));
        auto* field = editor->findChild<QLineEdit*>(QStringLiteral("field:len"));
        QVERIFY(field);
        // Selecting the old text makes the typed digits replace it; otherwise "30" would be added
        // to the "14" already there.
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("30"));
        editor->findChild<QPushButton*>(QStringLiteral("applySettings"))->click();
        QVERIFY(editing.wait());
        QCOMPARE(state._prefs["quenzar"]["len"], 30);
        // Compared without waiting, so the save must be finished before the task ends. The load on
        // the next line may follow later.
        QCOMPARE(preferenceSaves(screen), 1);
        QTRY_COMPARE(screen.rig.posts().size(), posts + 1);
        QCOMPARE(velk::models::decodeJson(screen.rig.posts().last().body)["quenzar"]["len"], 30);
    }

    // Makes the same edit twice, leaving first by the back button and then by save, to show that
    // only the second changes anything.
    void makersEditorSavesOnlyWhenSaved()
    {
        TerminalScreen screen(f);
        screen.documents.documents[QStringLiteral("preferences")].value =
            makerJson(R"({"premium":{"showSignals":true,"period":14}})");
        screen.prepare();
        QVERIFY(screen.open(false));
        TerminalPageState& state = screen.state();
        // A full copy, so the check after going back covers the whole preferences and not just the
        // edited field.
        const Json before = state._prefs;
        {
            RunningTask editing(state._settings(QStringLiteral("premium"), QStringLiteral("Quenzar Vandrel 2.0")));
            QTRY_VERIFY(qobject_cast<velk::ui::CompanyIndicatorEditor*>(screen.navigator->top()->page()));
            QWidget* page = screen.navigator->top()->page();
            QCOMPARE(page->findChild<QLabel*>(QStringLiteral("pageTitle"))->text(),
                     QStringLiteral("Quenzar Vandrel 2.0"));
            page->findChild<QLineEdit*>(QStringLiteral("field:period"))->setText(QStringLiteral("21"));
            page->findChild<QToolButton*>(QStringLiteral("company-indicator-back"))->click();
            QVERIFY(editing.wait());
            QCOMPARE(state._prefs, before);
            QCOMPARE(preferenceSaves(screen), 0);
        }
        // The block above has ended the first task, so this is a new editor that starts again from
        // the unchanged preferences.
        RunningTask editing(state._settings(QStringLiteral("premium"), QStringLiteral("Quenzar Vandrel 2.0")));
        QTRY_VERIFY(qobject_cast<velk::ui::CompanyIndicatorEditor*>(screen.navigator->top()->page()));
        QWidget* page = screen.navigator->top()->page();
        page->findChild<QLineEdit*>(QStringLiteral("field:period"))->setText(QStringLiteral("21"));
        page->findChild<QPushButton*>(QStringLiteral("company-indicator-save"))->click();
        QVERIFY(editing.wait());
        QCOMPARE(state._prefs["premium"]["period"], 21);
        // The field that was not edited must survive the save next to the new period.
        QCOMPARE(state._prefs["premium"]["showSignals"], true);
        QCOMPARE(preferenceSaves(screen), 1);
    }

    // The editor sits in the navigator and outlives the page that opened it. Applying it then must
    // end the task without saving or loading for a page that is gone.
    void anEditorClosingAfterThePageWentChangesNothing()
    {
        TerminalScreen screen(f);
        screen.prepare();
        QVERIFY(screen.open(false));
        RunningTask editing(screen.state()._settings(QStringLiteral("tolvern"), QStringLiteral("Tolvern")));
        QTRY_VERIFY(qobject_cast<velk::ui::SettingsEditor*>(screen.navigator->top()->page()));
        QWidget* editor = screen.navigator->top()->page();
        const int posts = screen.rig.posts().size();
        // The page is deleted while its task is still waiting for the editor, and the pointer is
        // cleared so that nothing uses it afterwards.
        delete screen.page;
        screen.page = nullptr;
        editor->findChild<QPushButton*>(QStringLiteral("applySettings"))->click();
        QVERIFY(editing.wait());
        QCOMPARE(preferenceSaves(screen), 0);
        QCOMPARE(screen.rig.posts().size(), posts);
    }

    void sheetAndLegendLookRightInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // Renders the legend and the sheet once per theme and saves the images; the checks cover size
    // and visibility, not the colours.
    void sheetAndLegendLookRightInBothThemes()
    {
        QFETCH(bool, dark);
        TerminalScreen screen(f);
        screen.documents.documents[QStringLiteral("preferences")].value =
            makerJson(R"({"premiumOnChart":true,"oscillatorOnChart":true,"oscillatorEnabled":false})");
        screen.prepare();
        QVERIFY(screen.open(false, QSize(1440, 900), dark));
        TerminalPageState& state = screen.state();
        state._indicatorLabels = true;
        state._chartSize = QSize(1100, 700);
        std::unique_ptr<QWidget> legend(state._indicatorControls(state._displayData));
        // Giving a widget a new parent hides it, so show() has to follow. The legend is declared
        // after the screen and so is deleted first, which takes it off the page before the page
        // goes.
        legend->setParent(screen.page);
        legend->move(8, 8);
        legend->show();
        QCOMPARE(legend->width(), 360);
        QTRY_VERIFY(legend->isVisible());
        const QImage strip = legend->grab().toImage();
        QVERIFY(!strip.isNull());
        velk::testing::saveScreenshot(strip, dark ? QStringLiteral("maker_legend_dark") : QStringLiteral("maker_legend_light"));
        RunningTask sheetTask(state._originalIndicators());
        QTRY_VERIFY(openSheet());
        QWidget* panel = openSheet()->window();
        // The panel is grabbed only once it is visible, so the image shows it as laid out on
        // screen.
        QTRY_VERIFY(panel->isVisible());
        velk::testing::saveScreenshot(panel->grab().toImage(),
                                      dark ? QStringLiteral("maker_sheet_dark") : QStringLiteral("maker_sheet_light"));
        panel->close();
        QVERIFY(sheetTask.wait());
    }
};

} // namespace

// The .moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file;
// without it the test would not link.
VELK_TEST_MAIN(TestTerminalMakerIndicators)
#include "test_terminal_maker_indicators.moc"
