/*
 * Tests a dialog that asks for a date and time in a given zone and answers with an instant in
 * seconds, or with nothing when it is cancelled. The dialog is awaited inside a coroutine that
 * writes into a shared outcome, which leaves the test free to fill the fields and press buttons
 * meanwhile. A test opens the dialog, acts on it, then waits for the outcome to be done before
 * reading the seconds. Refused input must leave the dialog open with an error and the outcome
 * untouched.
 */
#include "workspace/ui/chart_panels/native_chart_time_jump.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/theme/theme.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include <optional>

using namespace velk::ui;
using velk::workspace::nativeChartResolveTimeZone;

namespace {

struct JumpOutcome {
    // Tells an answer without a time from no answer yet; in both cases the seconds are empty.
    bool done = false;
    std::optional<double> seconds;
};

// Zone and outcome are taken by value because the coroutine is still suspended after its caller
// has returned. The context is a plain pointer and has to outlive the dialog.
QCoro::Task<void> jumpRun(QWidget* context, QString zone, qint64 initialMicros, std::shared_ptr<JumpOutcome> outcome)
{
    outcome->seconds = co_await showNativeChartTimeJump(context, nativeChartResolveTimeZone(zone), initialMicros);
    // Set last, so a test that sees it true can read the final seconds.
    outcome->done = true;
}

// Looks for a visible dialog, so null also means that it has been closed, even if the widget is
// not deleted yet.
ActionDialog* jumpDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<ActionDialog*>(widget);
        if (dialog && dialog->objectName() == QStringLiteral("chart-time-jump") && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

struct JumpFixture {
    QWidget window;
    std::shared_ptr<JumpOutcome> outcome = std::make_shared<JumpOutcome>();
    ActionDialog* dialog = nullptr;
    NativeChartTimeJump* jump = nullptr;

    void open(const QString& zone, qint64 initialMicros)
    {
        applyVelkTheme(&window, velkTheme(false, true));
        window.resize(900, 700);
        window.show();
        // Returns as soon as the coroutine waits for the user, and the dialog is then found by
        // polling.
        jumpRun(&window, zone, initialMicros, outcome);
        QTRY_VERIFY((dialog = jumpDialog()) != nullptr);
        jump = dialog->findChild<NativeChartTimeJump*>();
        QVERIFY(jump);
    }

    void fill(const QString& date, const QString& time)
    {
        jump->dateField()->setText(date);
        jump->timeField()->setText(time);
    }

    // Does not wait for a result, since the press may also be refused and leave the dialog open.
    void go() { dialog->findChild<QPushButton*>(QStringLiteral("time-jump-go"))->click(); }
};

// 2024-07-15T10:20:30Z.
const qint64 jumpJulyMicros = 1'721'038'830'000'000;

} // namespace

class TestNativeChartTimeJump : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsAtTheInitialWallTime()
    {
        JumpFixture fixture;
        fixture.open(QStringLiteral("Europe/Berlin"), jumpJulyMicros);
        QCOMPARE(fixture.dialog->windowTitle(), QStringLiteral("Go to date and time"));
        QCOMPARE(fixture.jump->zoneLine()->text(), QStringLiteral("Europe/Berlin · UTC+02:00"));
        QCOMPARE(fixture.jump->dateField()->text(), QStringLiteral("2024-07-15"));
        // Berlin is two hours ahead of UTC in July, so 10:20:30 UTC is shown as 12:20:30.
        QCOMPARE(fixture.jump->timeField()->text(), QStringLiteral("12:20:30"));
        QCOMPARE(fixture.jump->dateField()->accessibleName(), QStringLiteral("Date · YYYY-MM-DD"));
        QCOMPARE(fixture.jump->timeField()->accessibleName(), QStringLiteral("Time · HH:mm:ss (24-hour)"));
        QCOMPARE(fixture.jump->width(), 360);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(fixture.jump->dateField()));
        velk::testing::saveScreenshot(fixture.dialog->grab().toImage(), QStringLiteral("chart_time_jump"));
        fixture.dialog->findChild<QPushButton*>(QStringLiteral("time-jump-cancel"))->click();
        QTRY_VERIFY(fixture.outcome->done);
        QVERIFY(!fixture.outcome->seconds);
    }

    void theExchangeZoneShowsItsOwnLabel()
    {
        JumpFixture fixture;
        fixture.open(QStringLiteral("exchange"), jumpJulyMicros);
        // This name is not a time zone identifier, yet it resolves to a zone with its own label
        // and an offset of zero.
        QCOMPARE(fixture.jump->zoneLine()->text(), QStringLiteral("Exchange · UTC+00:00"));
        QTest::keyClick(fixture.dialog, Qt::Key_Escape);
        QTRY_VERIFY(fixture.outcome->done);
        QVERIFY(!fixture.outcome->seconds);
    }

    void refusedTimesKeepTheDialogOpen_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("error");
        // Sydney's clocks go from 02:00 straight to 03:00 on this day, so 02:30 is skipped. On the
        // April date below they go back from 03:00 to 02:00, and 02:30 comes twice.
        QTest::newRow("clock change gap") << QStringLiteral("Australia/Sydney") << QStringLiteral("2024-10-06")
                                          << QStringLiteral("02:30")
                                          << QStringLiteral("This local time does not exist because the clock changes.");
        QTest::newRow("repeated hour") << QStringLiteral("Australia/Sydney") << QStringLiteral("2024-04-07")
                                       << QStringLiteral("02:30")
                                       << QStringLiteral("This local time occurs twice. Choose UTC for an exact time.");
        QTest::newRow("one-digit month") << QStringLiteral("Asia/Tokyo") << QStringLiteral("2024-1-02")
                                         << QStringLiteral("09:00") << QStringLiteral("Use YYYY-MM-DD and HH:mm:ss.");
        // Well formed, so it passes the format check, but February 2024 ends on the 29th. The row
        // above fails earlier, on the format itself.
        QTest::newRow("February 30") << QStringLiteral("Asia/Tokyo") << QStringLiteral("2024-02-30")
                                     << QStringLiteral("09:00") << QStringLiteral("Enter a valid calendar date and time.");
    }

    void refusedTimesKeepTheDialogOpen()
    {
        QFETCH(QString, zone);
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(QString, error);
        JumpFixture fixture;
        fixture.open(zone, jumpJulyMicros);
        fixture.fill(date, time);
        fixture.go();
        QCOMPARE(fixture.jump->errorLine()->text(), error);
        QVERIFY(fixture.jump->errorLine()->isVisible());
        QVERIFY(jumpDialog());
        QVERIFY(!fixture.outcome->done);
        // Ends the waiting coroutine before the fixture and its window go away. Cancelling after a
        // refused attempt still gives no time.
        QTest::keyClick(fixture.dialog, Qt::Key_Escape);
        QTRY_VERIFY(fixture.outcome->done);
        QVERIFY(!fixture.outcome->seconds);
    }

    void goAndEnterGiveTheSameInstant_data()
    {
        QTest::addColumn<bool>("enter");
        QTest::newRow("go") << false;
        QTest::newRow("enter in the time field") << true;
    }

    void goAndEnterGiveTheSameInstant()
    {
        QFETCH(bool, enter);
        JumpFixture fixture;
        fixture.open(QStringLiteral("Asia/Tokyo"), jumpJulyMicros);
        // Blanks around the values are ignored, and a time without seconds means second zero.
        fixture.fill(QStringLiteral(" 2024-01-02 "), QStringLiteral("09:00 "));
        if (enter) {
            QTest::keyClick(fixture.jump->timeField(), Qt::Key_Return);
        } else {
            fixture.go();
        }
        QTRY_VERIFY(fixture.outcome->done);
        // Tokyo is nine hours ahead of UTC, so 09:00 there is midnight UTC on 2 January 2024. The
        // answer is in seconds although the initial time is passed in microseconds.
        QCOMPARE(fixture.outcome->seconds, std::optional<double>(1704153600.0));
    }
};

VELK_TEST_MAIN(TestNativeChartTimeJump)

#include "test_native_chart_time_jump.moc"
