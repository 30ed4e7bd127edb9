/*
 * Checks the bottom sheet's size rules, its refilling and closing, and the theme it picks up.
 * Sizes are tested through the static panelSize with no sheet made; the other tests open a real
 * sheet over a shown window and fill it through setContent. A refill uses the same button names
 * again, which is how the test finds a control's counterpart after the content is replaced.
 */
#include "workspace/ui/components/overlays/bottom_sheet.h"
#include "workspace/ui/theme/theme.h"
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"

#include <QFrame>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace velk::ui;

namespace {

std::unique_ptr<QWidget> bottomSheetWindow(QSize size)
{
    auto window = std::make_unique<QWidget>();
    applyVelkTheme(window.get(), velkTheme(false, true));
    window->resize(size);
    window->show();
    return window;
}

// A column of `count` buttons keyed "item-<i>", 40 px each.
QWidget* bottomSheetColumn(int count)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    for (int i = 0; i < count; ++i) {
        auto* button = new QPushButton(QStringLiteral("Item %1").arg(i), content);
        button->setObjectName(QStringLiteral("item-%1").arg(i));
        button->setFixedHeight(40);
        column->addWidget(button);
    }
    return content;
}

} // namespace

class TestBottomSheet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void heightRules_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("cap");
        QTest::addColumn<bool>("fill");
        QTest::addColumn<int>("content");
        QTest::addColumn<QSize>("size");
        // The content's height up to 85 % of 900.
        QTest::newRow("fits its content") << 0.85 << 0 << false << 300 << QSize(640, 300);
        // 0.85 × 900 = 765 cuts the 2000 px content. A cap of 0 sets no limit, and the width stays
        // at 640 in a 1400 px window.
        QTest::newRow("85 % at most") << 0.85 << 0 << false << 2000 << QSize(640, 765);
        // min(0.78 × 900, 640) whatever the content.
        QTest::newRow("fixed, capped") << 0.78 << 640 << true << 100 << QSize(640, 640);
        // Half of 900 is 450, below the cap of 640, so the fraction decides; with fill on, the
        // content's 100 px play no part.
        QTest::newRow("fixed, by fraction") << 0.5 << 640 << true << 100 << QSize(640, 450);
    }

    void heightRules()
    {
        QFETCH(double, fraction);
        QFETCH(int, cap);
        QFETCH(bool, fill);
        QFETCH(int, content);
        QFETCH(QSize, size);
        VelkBottomSheetOptions options;
        options.heightFraction = fraction;
        options.maxHeight = cap;
        options.fillHeight = fill;
        QCOMPARE(VelkBottomSheet::panelSize(QSize(1400, 900), content, options), size);
        options.maxWidth = 0;
        QCOMPARE(VelkBottomSheet::panelSize(QSize(1400, 900), content, options).width(), 1400);
    }

    void keepsItsPlaceWhenRefilled()
    {
        const auto window = bottomSheetWindow(QSize(800, 400));
        VelkBottomSheetOptions options;
        options.key = QStringLiteral("test-sheet");
        options.dragHandle = false;
        auto* sheet = new VelkBottomSheet(window.get(), options);
        QVERIFY(!sheet->handle());
        QVERIFY(!sheet->findChild<QWidget*>(QStringLiteral("test-sheet-handle")));
        sheet->setContent(bottomSheetColumn(30));
        QCOMPARE(sheet->panel()->objectName(), QStringLiteral("test-sheet"));
        // The panel is centred and sits on the bottom edge: (800 − 640) / 2 = 80 from the left and
        // 400 − 340 = 60 from the top, 340 being 85 % of 400. Thirty buttons of 40 px need at
        // least 1200 px, so there is something to scroll.
        QCOMPARE(sheet->panel()->geometry(), QRect(80, 60, 640, 340));
        QScrollBar* bar = sheet->scrollArea()->verticalScrollBar();
        bar->setValue(200);
        // A refill keeps the position and gives the focus back to the same control.
        sheet->findChild<QPushButton*>(QStringLiteral("item-7"))->setFocus();
        QWidget* before = sheet->content();
        sheet->setContent(bottomSheetColumn(30));
        QVERIFY(sheet->content() != before);
        QCOMPARE(bar->value(), 200);
        // The search starts at the new content and not at the sheet, where the old item-7 may
        // still be found.
        QCOMPARE(window->focusWidget(), sheet->content()->findChild<QWidget*>(QStringLiteral("item-7")));
        // The old content may go only once the event loop runs, so this retries until a single
        // item-7 is left.
        QTRY_VERIFY(sheet->findChildren<QPushButton*>(QStringLiteral("item-7")).size() == 1);

        // The wait is set up while the sheet is still open. Escape then goes to the focused
        // button, so the sheet has to close on a key pressed inside its content.
        QCoro::Task<> task = untilBottomSheetCloses(sheet);
        QTest::keyClick(window->focusWidget(), Qt::Key_Escape);
        velk::testing::awaitTask(std::move(task));
        // Awaiting a sheet that has already closed ends at once.
        velk::testing::awaitTask(untilBottomSheetCloses(nullptr));
    }

    // The workspace themes the subtree it shows, not the window: a sheet
    // opened from inside that subtree wears its theme, sheet colour included.
    void takesTheThemeOfWhereItOpened()
    {
        QWidget window;
        window.resize(800, 600);
        auto* workspace = new QWidget(&window);
        workspace->resize(800, 600);
        // Only the workspace gets the dark theme, so a sheet that took its theme from the window
        // would fail the checks below.
        applyVelkTheme(workspace, velkTheme(true, true));
        auto* opener = new QPushButton(QStringLiteral("Open"), workspace);
        window.show();
        auto* sheet = new VelkBottomSheet(opener);
        sheet->setContent(bottomSheetColumn(2));
        QVERIFY(themeOf(sheet).dark);
        QVERIFY(themeOf(sheet->content()).dark);
        QTRY_VERIFY(sheet->panel()->isVisible());
        const QImage picture = sheet->panel()->grab().toImage();
        QCOMPARE(picture.pixelColor(picture.width() / 2, picture.height() - 2), velkTheme(true, true).bottomSheet.color);
        sheet->close();
    }
};

VELK_TEST_MAIN(TestBottomSheet)
#include "test_bottom_sheet.moc"
