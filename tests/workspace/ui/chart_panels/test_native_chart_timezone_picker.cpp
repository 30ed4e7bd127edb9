/*
 * Drives the chart timezone picker through its real dialog, from opening it with a stored setting
 * to the choice handed back to the caller. The fixture starts a coroutine that awaits the picker,
 * then finds the dialog among the application's top-level widgets, because the caller is given no
 * pointer to it. Searches are typed as key events and the shown labels are compared. The coroutine
 * leaves its answer in a shared outcome, so the tests must wait for its done flag before they read
 * the choice.
 */
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/series/chart_time.h"
#include "workspace/ui/chart_panels/native_chart_timezone_picker.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/theme/theme.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include <optional>

using namespace velk::ui;

namespace {

// An empty choice alone is ambiguous: it stands for both "still open" and "cancelled". The done
// flag separates the two.
struct ZonePickerOutcome {
    bool done = false;
    std::optional<QString> chosen;
};

// The setting and the outcome are taken by value so that they live in the coroutine frame across
// the suspension. Shared ownership lets the coroutine still write its answer if a failed check has
// already ended the test and destroyed the fixture.
QCoro::Task<void> zonePickerRun(QWidget* context, QString setting, std::shared_ptr<ZonePickerOutcome> outcome)
{
    outcome->chosen = co_await showNativeChartTimezonePicker(context, setting);
    // Set last, so that whoever sees done as true also sees the final choice.
    outcome->done = true;
}

ActionDialog* zonePickerDialog()
{
    // The object name tells the picker from other action dialogs, and the visibility check skips
    // one that is closed but not yet deleted.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<ActionDialog*>(widget);
        if (dialog && dialog->objectName() == QStringLiteral("chart-timezone-picker") && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

struct ZonePickerFixture {
    QWidget window;
    std::shared_ptr<ZonePickerOutcome> outcome = std::make_shared<ZonePickerOutcome>();
    ActionDialog* dialog = nullptr;
    NativeChartTimezonePicker* picker = nullptr;

    void open(const QString& setting)
    {
        applyVelkTheme(&window, velkTheme(false, true));
        window.resize(900, 800);
        window.show();
        // The returned task is dropped on purpose: a QCoro task starts at once and goes on running
        // without its handle. Control comes back here as soon as the picker suspends.
        zonePickerRun(&window, setting, outcome);
        // The assignment sits inside the retried condition, so each attempt looks again while the
        // event loop runs, and the dialog may appear late.
        QTRY_VERIFY((dialog = zonePickerDialog()) != nullptr);
        picker = dialog->findChild<NativeChartTimezonePicker*>();
        QVERIFY(picker);
    }

    void search(const QString& text)
    {
        // Clearing first makes the typed text the whole search, even when a test searches more
        // than once.
        picker->searchField()->clear();
        QTest::keyClicks(picker->searchField(), text);
    }
};

} // namespace

class TestNativeChartTimezonePicker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listsTheDefaultZoneAndExchangeFirst()
    {
        ZonePickerFixture fixture;
        fixture.open(QStringLiteral("Europe/Berlin"));
        QCOMPARE(fixture.dialog->windowTitle(), QStringLiteral("Timezone"));
        QCOMPARE(fixture.picker->size(), QSize(360, 420));
        QCOMPARE(fixture.picker->searchField()->placeholderText(), QStringLiteral("Search timezone"));
        // Focus arrives through the event loop, hence the retry. A user can type a search without
        // clicking the field first.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(fixture.picker->searchField()));
        const QStringList labels = fixture.picker->shownLabels();
        QCOMPARE(labels.value(0), QStringLiteral("Cambodia · Asia/Phnom_Penh"));
        QCOMPARE(labels.value(1), QStringLiteral("Exchange"));
        QStringList zones = velk::workspace::nativeChartTimeZones();
        // The default zone has its own labelled row at the top, so it is taken out of the expected
        // remainder. The other zones must follow from row 2 in the order of the core list, without
        // a second Phnom Penh row.
        zones.removeAll(QStringLiteral("Asia/Phnom_Penh"));
        QCOMPARE(labels.mid(2), zones);
        QVERIFY(zones.size() > 400);

        // The current setting is highlighted.
        const QModelIndex current = fixture.picker->list()->currentIndex();
        QCOMPARE(current.data().toString(), QStringLiteral("Europe/Berlin"));
        QVERIFY(current.data(NativeChartTimezoneModel::currentRole).toBool());
        QVERIFY(fixture.picker->list()->selectionModel()->isSelected(current));

        velk::testing::saveScreenshot(fixture.dialog->grab().toImage(), QStringLiteral("chart_timezone_picker"));
        fixture.dialog->findChild<QPushButton*>(QStringLiteral("timezone-cancel"))->click();
        QTRY_VERIFY(fixture.outcome->done);
        // Cancelling finishes the coroutine with an empty optional, not with the zone that was
        // current.
        QVERIFY(!fixture.outcome->chosen);
    }

    void searchesLabelsIgnoringCase_data()
    {
        // The column named first holds the labels expected at the top of the result, and count is
        // the full number of matches.
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<int>("count");
        QTest::newRow("berlin") << QStringLiteral("berlin") << QStringList{QStringLiteral("Europe/Berlin")} << 1;
        QTest::newRow("EXCH") << QStringLiteral("EXCH") << QStringList{QStringLiteral("Exchange")} << 1;
        QTest::newRow("Cambodia") << QStringLiteral("Cambodia")
                                  << QStringList{QStringLiteral("Cambodia · Asia/Phnom_Penh")} << 1;
        QTest::newRow("phnom") << QStringLiteral("phnom") << QStringList{QStringLiteral("Cambodia · Asia/Phnom_Penh")}
                               << 1;
        QTest::newRow("nothing") << QStringLiteral("zzzz") << QStringList{} << 0;
    }

    void searchesLabelsIgnoringCase()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, first);
        QFETCH(int, count);
        ZonePickerFixture fixture;
        fixture.open(QStringLiteral("exchange"));
        fixture.search(search);
        const QStringList labels = fixture.picker->shownLabels();
        QCOMPARE(labels.size(), count);
        // Only as many labels as expected are compared. For "zzzz" both sides are empty lists, and
        // the count of 0 above carries the check.
        QCOMPARE(labels.mid(0, first.size()), first);
        QTest::keyClick(fixture.dialog, Qt::Key_Escape);
        QTRY_VERIFY(fixture.outcome->done);
        QVERIFY(!fixture.outcome->chosen);
    }

    void utcSearchLeavesExchangeOut()
    {
        ZonePickerFixture fixture;
        fixture.open(QStringLiteral("exchange"));
        fixture.search(QStringLiteral("utc"));
        const QStringList labels = fixture.picker->shownLabels();
        // Other zone labels may also contain "utc", so this asks for membership instead of an
        // exact list.
        QVERIFY(labels.contains(QStringLiteral("Etc/UTC")));
        QVERIFY(!labels.contains(QStringLiteral("Exchange")));
        QTest::keyClick(fixture.dialog, Qt::Key_Escape);
        QTRY_VERIFY(fixture.outcome->done);
    }

    void aClickOrEnterChoosesTheRow_data()
    {
        QTest::addColumn<bool>("click");
        QTest::newRow("click") << true;
        QTest::newRow("enter") << false;
    }

    void aClickOrEnterChoosesTheRow()
    {
        QFETCH(bool, click);
        ZonePickerFixture fixture;
        fixture.open(QStringLiteral("Asia/Phnom_Penh"));
        fixture.search(QStringLiteral("tokyo"));
        QCOMPARE(fixture.picker->shownLabels(), QStringList{QStringLiteral("Asia/Tokyo")});
        QListView* list = fixture.picker->list();
        // The search has narrowed the list to one row, so index 0 is certain to be Asia/Tokyo.
        const QModelIndex row = list->model()->index(0, 0);
        if (click) {
            // Item views receive mouse events on their viewport, and visualRect gives viewport
            // coordinates, so the click has to go there and not to the list itself.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
        } else {
            // Return is sent to the search field, where focus is after typing. No row is selected
            // by hand first.
            QTest::keyClick(fixture.picker->searchField(), Qt::Key_Return);
        }
        QTRY_VERIFY(fixture.outcome->done);
        QCOMPARE(fixture.outcome->chosen, std::optional<QString>(QStringLiteral("Asia/Tokyo")));
    }
};

// The moc output is included after the class because a Q_OBJECT class defined in a source file
// needs its generated code in the same translation unit.
VELK_TEST_MAIN(TestNativeChartTimezonePicker)

#include "test_native_chart_timezone_picker.moc"
