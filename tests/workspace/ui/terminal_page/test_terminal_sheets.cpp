/*
 * Opens the terminal's indicator, layout and alert sheets in a light and a dark page and checks
 * the colours they paint. The opening task keeps running while its sheet is shown, so the test
 * finds the panel among the application's windows, grabs it, closes it and then waits for the task
 * to end.
 */
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/terminal_page/terminal_screen_rig.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"

#include <QHash>
#include <QtTest>

using velk::testing::RunningTask;
using velk::testing::TerminalScreen;
using velk::ui::VelkPanel;
using velk::ui::chart_terminal::TerminalPageState;

namespace {

// The shown tool panel, or none.
VelkPanel* shownPanel()
{
    // The search covers top-level windows because a sheet is not a child inside the page. The
    // first visible panel is returned, so a sheet left open by an earlier row could be mistaken
    // for the new one.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* panel = qobject_cast<VelkPanel*>(top); panel && panel->isVisible()) {
            return panel;
        }
    }
    return nullptr;
}

// The colour most pixels of the image have: a sheet's background.
QRgb mostCommonColour(const QImage& image)
{
    // Converting to one format first makes equal colours count under one key. An empty image gives
    // 0, and a tie goes to whichever colour the hash yields first.
    QHash<QRgb, int> counts;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            ++counts[argb.pixel(x, y)];
        }
    }
    QRgb found = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            found = it.key();
        }
    }
    return found;
}

class TestTerminalSheets : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    // The sheets the terminal opens are windows of their own: they take the
    // theme of the page, which the program puts on the workspace's views and
    // not on the top-level window.
    void sheetsTakeThePageTheme_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<bool>("dark");
        for (const char* sheet : {"indicators", "layouts", "alerts"}) {
            QTest::addRow("%s, light", sheet) << QString::fromLatin1(sheet) << false;
            QTest::addRow("%s, dark", sheet) << QString::fromLatin1(sheet) << true;
        }
    }
    void sheetsTakeThePageTheme()
    {
        QFETCH(QString, sheet);
        QFETCH(bool, dark);
        TerminalScreen screen(f);
        screen.prepare();
        QVERIFY(screen.open(false, QSize(1280, 800), dark, false));
        TerminalPageState& state = screen.state();
        // The task has to outlive the checks, as it ends after the panel closes.
        RunningTask task(sheet == QLatin1String("indicators") ? state._originalIndicators()
                         : sheet == QLatin1String("layouts")  ? state._layouts()
                                                              : state._chartAlerts());
        QTRY_VERIFY(shownPanel());
        VelkPanel* panel = shownPanel();
        // Lets pending layout and paint events run before the picture is taken.
        QCoreApplication::processEvents();
        const QImage shown = panel->grab().toImage();
        velk::testing::saveScreenshot(shown, QStringLiteral("terminal_sheet_%1_%2").arg(sheet, dark ? QStringLiteral("dark") : QStringLiteral("light")));
        const QColor surface = velk::ui::velkTheme(dark, true).scheme.surface;
        // Comparing names leaves out alpha, since name() gives just the red, green and blue parts.
        QCOMPARE(QColor(mostCommonColour(shown)).name(), surface.name());
        // No black scroll bar track or fill anywhere on the sheet.
        QCOMPARE(velk::testing::pixelsNear(shown, qRgb(0, 0, 0), 6), 0);
        // Closing comes first: waiting on a task whose sheet is still open would not finish.
        panel->close();
        QVERIFY(task.wait());
    }
};

} // namespace

VELK_TEST_MAIN(TestTerminalSheets)
#include "test_terminal_sheets.moc"
