/*
 * Checks how the terminal page saves its preferences and restores chart layouts, by driving the
 * page state directly and then reading both that state and the PUT requests the fake service
 * received. Each test seeds the documents the service will return, opens the page, changes or
 * restores something, and compares the result. The seeding has to come before prepare and open,
 * because the page takes its starting state from those documents. Saves, chart posts and the
 * layouts sheet run as tasks, so results are either awaited or polled with the QTRY macros.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/terminal_page/terminal_screen_rig.h"
#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/documents/chart_layout_cache.h"
#include "workspace/ui/components/overlays/snack_bar.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using velk::Json;
using velk::testing::RunningTask;
using velk::testing::TerminalScreen;
using velk::ui::chart_terminal::TerminalPageState;

namespace {

Json prefsJson(const char* text)
{
    return velk::models::decodeJson(QByteArray(text));
}

// Yields the "value" part of the newest preferences PUT, or null JSON while none has been sent.
// The layout test polls for that null to go away before it looks at any field.
Json lastSavedPreferences(velk::testing::StoreFixture& f)
{
    const auto puts = velk::testing::documentRequests(f.fake, "PUT", QStringLiteral("preferences"));
    return puts.isEmpty() ? Json() : velk::models::decodeJson(puts.last().body)["value"];
}

// The "Load" button of the open saved-layouts sheet, or none.
QPushButton* visibleLoadButton()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* button = top->findChild<QPushButton*>(QStringLiteral("layout-load"));
        // Visibility is asked of the window, not the button, so a button left in a hidden window
        // is passed over and the search goes on.
        if (button && top->isVisible()) {
            return button;
        }
    }
    return nullptr;
}

bool snackShowing(TerminalScreen& screen)
{
    return velk::ui::VelkSnackBar::showing(screen.window.get()) != nullptr;
}

// One fixture serves the whole class: it is started once, and reset before every test function and
// every data row, so recorded requests and seeded documents do not carry over.
class TestTerminalPreferencesLayouts : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void savingWritesTheWorkingCopyAndKeepsOtherAccounts()
    {
        TerminalScreen screen(f);
        // The seed mixes keys the save must carry through (extra, acc-2, advancedLayout) with ones
        // it must replace: acc-1's lots, the empty drawings, and a tessaryOnChart that is a string
        // instead of a boolean.
        screen.documents.documents[QStringLiteral("preferences")].value = prefsJson(
            R"({"extra":{"kept":true},"tessaryOnChart":"yes","manual":{"lots":1},)"
            R"("manualAccounts":{"acc-2":{"lots":3},"acc-1":{"lots":1}},)"
            R"("chart":{"advancedLayout":{"charts":[{"id":1}]},"nativeDrawings":[]}})");
        screen.prepare();
        QVERIFY(screen.open(false));
        TerminalPageState& state = screen.state();
        state._prefs["manual"] = prefsJson(R"({"lots":9})");
        state._instrument = QStringLiteral("EUR_USD");
        state._nativeDrawings = {prefsJson(R"({"id":"d1"})")};
        velk::testing::awaitTask(state._savePrefs());

        const Json saved = lastSavedPreferences(f);
        QCOMPARE(saved["extra"], prefsJson(R"({"kept":true})"));
        // The seeded "yes" is not a boolean, so it is saved as false and not passed on as text.
        QCOMPARE(saved["tessaryOnChart"], false);
        // The working copy's "manual" is filed under the current account: acc-1 goes from 1 lot to
        // 9, while acc-2 keeps its 3.
        QCOMPARE(saved["manualAccounts"], prefsJson(R"({"acc-2":{"lots":3},"acc-1":{"lots":9}})"));
        QCOMPARE(saved["instrument"], "EUR_USD");
        QCOMPARE(saved["timeframe"], "M5");
        QCOMPARE(saved["theme"], "light");
        // The chart object is merged, not replaced: advancedLayout survives from the seed and only
        // nativeDrawings takes the new list.
        QCOMPARE(saved["chart"], prefsJson(R"({"advancedLayout":{"charts":[{"id":1}]},"nativeDrawings":[{"id":"d1"}]})"));
        QVERIFY(!snackShowing(screen));
    }

    void aFailedSaveShowsTheServiceSentenceAndKeepsTheWorkingCopy()
    {
        TerminalScreen screen(f);
        screen.prepare();
        QVERIFY(screen.open(false));
        TerminalPageState& state = screen.state();
        // Set once the page is open, right before the save that is meant to meet the 500.
        screen.documents.putFailures[QStringLiteral("preferences")] = {500};
        state._prefs["premiumOnChart"] = true;
        velk::testing::awaitTask(state._savePrefs());
        velk::ui::VelkSnackBar* bar = velk::ui::VelkSnackBar::showing(screen.window.get());
        QVERIFY(bar);
        QCOMPARE(bar->objectName(), QStringLiteral("terminal-preferences-failed"));
        QCOMPARE(bar->text(), QStringLiteral("The workspace service refused the save."));
        // Plain text makes the label show the service's sentence literally, so markup in it would
        // not be rendered.
        QCOMPARE(bar->textFormat(), Qt::PlainText);
        QCOMPARE(state._prefs["premiumOnChart"], true);
        // The next save carries the change.
        velk::testing::awaitTask(state._savePrefs());
        QCOMPARE(lastSavedPreferences(f)["premiumOnChart"], true);
    }

    void loadingALayoutFromTheSheetRestoresIt()
    {
        TerminalScreen screen(f);
        screen.documents.documents[QStringLiteral("preferences")].value =
            prefsJson(R"({"instrument":"EUR_USD","timeframe":"M15","quenzar":{"len":14}})");
        screen.documents.documents[QStringLiteral("workspace")].value = prefsJson(
            R"({"layouts":[{"id":"L1","name":"Gold flat","savedAt":5,"timeframe":"H1","quenzar":{"len":30},)"
            R"("chart":{"charts":[{"symbol":"XAU_USD"}],"nativeDrawings":[{"id":"n1"},7,{"id":"n2"}]}}]})");
        screen.prepare();
        QVERIFY(screen.open(false));
        TerminalPageState& state = screen.state();
        // Both baselines are taken after opening, which may already have posted, so the checks
        // below count only what the restore adds.
        const int generation = state._layoutRestoreGeneration;
        const int posts = screen.rig.posts().size();

        // The task stays pending while the sheet is open, so it is started without waiting.
        // Awaiting it here would block before the button could be clicked.
        RunningTask sheet(state._layouts());
        QTRY_VERIFY(visibleLoadButton());
        visibleLoadButton()->click();
        QVERIFY(sheet.wait());

        // A layout without an instrument restores gold.
        QCOMPARE(state._instrument, QStringLiteral("XAU_USD"));
        QCOMPARE(state._timeframe, QStringLiteral("H1"));
        QCOMPARE(state._prefs["id"], "L1");
        QCOMPARE(state._prefs["name"], "Gold flat");
        QCOMPARE(state._prefs["savedAt"], 5);
        QCOMPARE(state._prefs["quenzar"], prefsJson(R"({"len":30})"));
        // The layout lists three drawings, n1, 7 and n2; the bare number is not an object and is
        // dropped, leaving two.
        QCOMPARE(state._nativeDrawings.size(), std::size_t(2));
        // The flat multi-chart layout also goes under advancedLayout.
        QCOMPARE(state._prefs["chart"]["advancedLayout"]["charts"], prefsJson(R"([{"symbol":"XAU_USD"}])"));
        QCOMPARE(state._layoutRestoreGeneration, generation + 1);
        QTRY_COMPARE(screen.rig.posts().size(), posts + 1);
        QCOMPARE(velk::models::decodeJson(screen.rig.posts().last().body)["timeframe"], "H1");
        QTRY_VERIFY(!lastSavedPreferences(f).is_null());
        QCOMPARE(lastSavedPreferences(f)["timeframe"], "H1");
        QCOMPARE(lastSavedPreferences(f)["chart"]["nativeDrawings"].size(), std::size_t(2));
    }

    void theOlderLayoutAppliesOnlyToItsOwnView_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("applied");
        QTest::newRow("unchanged") << "" << true;
        QTest::newRow("a layout restored meanwhile") << "restore" << false;
        QTest::newRow("another account") << "account" << false;
        QTest::newRow("another session") << "session" << false;
    }
    void theOlderLayoutAppliesOnlyToItsOwnView()
    {
        QFETCH(QString, change);
        QFETCH(bool, applied);
        // Declared before the screen and therefore destroyed after it, so the folder still exists
        // while the page holds the cache.
        QTemporaryDir root;
        auto cache = std::make_unique<velk::workspace::ChartLayoutCache>(root.path());
        QFile file(cache->layoutFile(f.memberId, QStringLiteral("acc-1")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"charts":[{"from":"file"}]})");
        // Closing flushes the text to disk before the cache reads the file.
        file.close();

        TerminalScreen screen(f);
        screen.prepare();
        QVERIFY(screen.open(false));
        TerminalPageState& state = screen.state();
        // Swapped in only after the page has opened, so opening cannot pick up this file and the
        // explicit call below is the one being measured.
        state._layoutCache = std::move(cache);
        // This is the generation the request will carry. In the "restore" row the page moves on
        // after it is taken, which makes the request out of date.
        const int generation = state._layoutRestoreGeneration;
        QString account = QStringLiteral("acc-1");
        QString session = f.store->chartSessionGeneration();
        if (change == QStringLiteral("restore")) {
            state._restoreLayout(prefsJson(R"({"chart":{"advancedLayout":{"charts":[{"from":"member"}]}}})"));
        } else if (change == QStringLiteral("account")) {
            account = QStringLiteral("acc-9");
        } else if (change == QStringLiteral("session")) {
            // The suffix makes the string differ from the store's current session, so the request
            // no longer belongs to it.
            session += QStringLiteral("-old");
        }
        // Read again after the row's change, so the member's own restore is not counted. Starting
        // from 4, the "restore" row has 5 here and must stay at 5, while "unchanged" has 4 and
        // must reach 5.
        const int before = state._layoutRestoreGeneration;
        velk::testing::awaitTask(state._restoreAdvancedLayout(f.memberId, account, session, generation));
        const Json& charts = state._prefs["chart"]["advancedLayout"]["charts"];
        if (applied) {
            QCOMPARE(charts, prefsJson(R"([{"from":"file"}])"));
            QCOMPARE(state._layoutRestoreGeneration, before + 1);
        } else {
            QCOMPARE(state._layoutRestoreGeneration, before);
            // Only the file's charts are ruled out, since what remains differs by row: the
            // "restore" row holds the member's charts, the others nothing from the file.
            QVERIFY(charts != prefsJson(R"([{"from":"file"}])"));
        }
        // Nothing is saved for it (the member's own restore saves once).
        QTRY_COMPARE(velk::testing::documentRequests(f.fake, "PUT", QStringLiteral("preferences")).size(),
                     change == QStringLiteral("restore") ? 1 : 0);
    }
};

} // namespace

// The Q_OBJECT class is defined in this source file, so its moc output has to be included below;
// without it the program would not link.
VELK_TEST_MAIN(TestTerminalPreferencesLayouts)
#include "test_terminal_preferences_layouts.moc"
