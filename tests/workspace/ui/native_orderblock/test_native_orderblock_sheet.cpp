/*
 * Checks the details sheet that opens over a window for one order block: its texts, colours,
 * accessible values, size and the ways to dismiss it. Each test shows a themed window, opens the
 * sheet in it and finds the parts by type or object name. The task from
 * showNativeOrderBlockDetails stays pending while the sheet is open, so the tests dismiss the
 * sheet first and await the task afterwards.
 */
#include "workspace/ui/native_orderblock/native_orderblock_sheet.h"
#include "workspace/ui/theme/theme.h"
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"

#include <QAccessible>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace velk::ui;

namespace {

// The caller owns the window. The sheet is found among its descendants, so destroying the window
// destroys the sheet too.
std::unique_ptr<QWidget> orderBlockSheetWindow(QSize size, bool dark = false)
{
    auto window = std::make_unique<QWidget>();
    applyVelkTheme(window.get(), velkTheme(dark, true));
    window->resize(size);
    window->show();
    return window;
}

QStringList orderBlockSheetTexts(QWidget* sheet)
{
    QStringList texts;
    for (QLabel* label : sheet->findChildren<QLabel*>())
        texts.append(label->text());
    return texts;
}

} // namespace

class TestNativeOrderBlockSheet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsTheFigures()
    {
        const auto window = orderBlockSheetWindow(QSize(1000, 900));
        // The task is kept without awaiting it. Waiting here would block, since nothing has closed
        // the sheet yet.
        QCoro::Task<> task = showNativeOrderBlockDetails(window.get(), NativeOrderBlock(1, 2, 1, 2, 0.31));
        auto* sheet = window->findChild<NativeOrderBlockSheet*>();
        QVERIFY(sheet);
        const QStringList texts = orderBlockSheetTexts(sheet);
        for (const QString& text :
             {QStringLiteral("Order block"), QStringLiteral("Buyers 31%"), QStringLiteral("Sellers 69%"),
              QStringLiteral("Estimated delta \u221238%"),
              QStringLiteral("Indicator estimate \u00B7 not exchange buy/sell volume.")})
            QVERIFY2(texts.contains(text), qPrintable(text));
        // The delta is in the sellers colour of the light theme.
        auto* delta = sheet->findChild<QLabel*>(QStringLiteral("native-orderblock-delta"));
        QCOMPARE(delta->palette().color(QPalette::WindowText), QColor(0xBD, 0x34, 0x53));
        QCOMPARE(delta->font().pixelSize(), 17);
        QVERIFY(delta->font().bold());

        const QList<QProgressBar*> bars = sheet->findChildren<QProgressBar*>();
        // The checks below rely on the order of the bars: buyers first, sellers second.
        QCOMPARE(bars.size(), 2);
        QAccessibleInterface* buyers = QAccessible::queryAccessibleInterface(bars[0]);
        QVERIFY(buyers);
        QCOMPARE(buyers->text(QAccessible::Name), QStringLiteral("Buyers"));
        QCOMPARE(buyers->text(QAccessible::Value), QStringLiteral("31%"));
        QCOMPARE(QAccessible::queryAccessibleInterface(bars[1])->text(QAccessible::Value), QStringLiteral("69%"));
        QCOMPARE(bars[0]->height(), 10);

        // Bottom of the window, at most 520 wide, centred.
        const QRect panel = sheet->panel()->geometry();
        QCOMPARE(panel.width(), 520);
        // QRect::bottom() is the last row inside the rectangle, so 899 means flush with a window
        // 900 high. The left edge follows from (1000 - 520) / 2 = 240.
        QCOMPARE(panel.bottom(), 899);
        QCOMPARE(panel.left(), 240);
        // The panel may take at most 85% of the window's height: 900 * 0.85 = 765.
        QVERIFY(panel.height() <= 765);
        QVERIFY(sheet->findChild<QWidget*>(QStringLiteral("native-orderblock-sheet-handle")));

        auto* close = sheet->findChild<QPushButton*>(QStringLiteral("native-orderblock-close"));
        QCOMPARE(close->text(), QStringLiteral("Close"));
        QTest::mouseClick(close, Qt::LeftButton);
        velk::testing::awaitTask(std::move(task));
        // The task can finish before the sheet object is gone, so its removal is polled for.
        QTRY_VERIFY(!window->findChild<NativeOrderBlockSheet*>());
    }

    void sizeFollowsTheWindow()
    {
        // Content of 600 is held at 85% of 300, which is 255, and the width follows the narrow
        // window. In the next case the width stops at 520 and the content's 300 fits unchanged.
        QCOMPARE(NativeOrderBlockSheet::panelSize(QSize(400, 300), 600), QSize(400, 255));
        QCOMPARE(NativeOrderBlockSheet::panelSize(QSize(1400, 900), 300), QSize(520, 300));
        const auto window = orderBlockSheetWindow(QSize(400, 300), true);
        auto* sheet = static_cast<NativeOrderBlockSheet*>(
            openNativeOrderBlockDetails(window.get(), NativeOrderBlock(1, 2, 1, 2, 0.9)));
        QVERIFY(sheet->panel()->height() <= 255);
        QCOMPARE(sheet->panel()->width(), 400);
        // The open sheet must follow the resize: it covers the new window, and its panel widens
        // from 400 to the limit of 520.
        window->resize(800, 700);
        QCOMPARE(sheet->geometry(), QRect(0, 0, 800, 700));
        QCOMPARE(sheet->panel()->width(), 520);
        QCOMPARE(sheet->panel()->geometry().bottom(), 699);
        // Dark theme colours.
        auto* delta = sheet->findChild<QLabel*>(QStringLiteral("native-orderblock-delta"));
        QCOMPARE(delta->text(), QStringLiteral("Estimated delta +80%"));
        QCOMPARE(delta->palette().color(QPalette::WindowText), QColor(0x36, 0xDC, 0xC0));
        sheet->close();
    }

    void dismissals_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("escape") << 0;
        QTest::newRow("scrim") << 1;
        QTest::newRow("handle dragged down") << 2;
        QTest::newRow("window closed") << 3;
    }

    void dismissals()
    {
        QFETCH(int, way);
        auto window = orderBlockSheetWindow(QSize(900, 900));
        QCoro::Task<> task = showNativeOrderBlockDetails(window.get(), NativeOrderBlock(1, 2, 1, 2, 0.5));
        auto* sheet = window->findChild<NativeOrderBlockSheet*>();
        QVERIFY(sheet);
        if (way == 0) {
            QTest::keyClick(sheet, Qt::Key_Escape);
        } else if (way == 1) {
            // The panel is centred at the bottom, with its left edge at (900 - 520) / 2 = 190, so
            // (10, 10) hits the area around it.
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));
        } else if (way == 2) {
            auto* handle = sheet->findChild<QWidget*>(QStringLiteral("native-orderblock-sheet-handle"));
            QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(20, 5));
            // Built by hand so that the move carries the left button as held. It goes from y = 5
            // to 90, 85 px down, and no release follows, so the move alone has to dismiss the
            // sheet.
            QMouseEvent move(QEvent::MouseMove, QPointF(20, 90), handle->mapToGlobal(QPointF(20, 90)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(handle, &move);
        } else {
            // Destroys the sheet together with its window, so the sheet pointer must not be used
            // after this.
            window.reset();
        }
        // The test passes when the task completes; a dismissal that left it pending would hold the
        // test here.
        velk::testing::awaitTask(std::move(task));
    }
};

VELK_TEST_MAIN(TestNativeOrderBlockSheet)
#include "test_native_orderblock_sheet.moc"
