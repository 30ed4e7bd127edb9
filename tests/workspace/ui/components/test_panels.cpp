/*
 * Checks the panel dialog and the expansion tile on real widgets in shown windows. A panel is
 * opened through a coroutine that waits for the panel's answer and writes it into a shared
 * outcome, while the test finds the dialog by object name, presses a button and waits for the
 * outcome to be done. The tile tests open and close tiles by click and by controller, then compare
 * the open states with the values kept in each tile's storage bucket.
 */
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "tests/support/test_main.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/theme/theme.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace velk::ui;

namespace {

// An empty value is a real answer, given when a panel is closed without a choice, so done is
// needed to tell it from a panel that is still open.
struct PanelOutcome {
    bool done = false;
    std::optional<QVariant> value;
};

// Callers drop the returned task: QCoro starts the body at once and lets it finish on its own. The
// outcome is shared because the coroutine can outlive the test function that started it.
QCoro::Task<void> awaitPanel(QWidget* context, VelkPanelBuilder builder, std::shared_ptr<PanelOutcome> outcome)
{
    // The value is stored before done is set, so whoever sees done can read the final value.
    outcome->value = co_await showVelkPanel(context, std::move(builder));
    outcome->done = true;
}

// Gives null when no panel is open, which the tests also use to see that a panel has gone.
VelkPanel* openPanel(QWidget& window)
{
    return window.findChild<VelkPanel*>(QStringLiteral("desktop-tool-dialog"));
}

class TestPanels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void panelSize_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("panel");
        // Both larger windows give a width of 920. The height is 80 less than the window at 800,
        // which makes 720, and stops at 840 in the huge one. The tiny row shows that a panel may
        // be wider than its window: 320 in 300.
        QTest::newRow("large window") << QSize(1280, 800) << QSize(920, 720);
        QTest::newRow("tiny window") << QSize(300, 300) << QSize(320, 300);
        QTest::newRow("huge window") << QSize(2560, 1440) << QSize(920, 840);
    }

    void panelSize()
    {
        QFETCH(QSize, window);
        QFETCH(QSize, panel);
        QCOMPARE(VelkPanel::panelSize(window), panel);
        // As in the program, the theme sits on the view that opens the panel,
        // not on the top-level window.
        QWidget host;
        auto* view = new QWidget(&host);
        applyVelkTheme(view, velkTheme(true, true));
        host.resize(window);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto outcome = std::make_shared<PanelOutcome>();
        awaitPanel(view, [](VelkPanel&) { return new QLabel(QStringLiteral("Settings")); }, outcome);
        // The dialog is looked up without running the event loop, so showVelkPanel has to create
        // it before its first suspension.
        VelkPanel* opened = openPanel(host);
        QVERIFY(opened);
        QCOMPARE(opened->size(), panel);
        QVERIFY(opened->isModal());
        // Addresses are compared: the panel must refer to the very theme object set on the view,
        // not to an equal copy.
        QCOMPARE(&themeOf(opened), &velkTheme(true, true));
        opened->closeButton()->click();
        QTRY_VERIFY(outcome->done);
        QVERIFY(!outcome->value);
    }

    void panelClosesWithItsValue()
    {
        QWidget host;
        host.resize(1280, 800);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto outcome = std::make_shared<PanelOutcome>();
        // Filled in by the builder, which must have run by the time awaitPanel returns; the check
        // after openPanel relies on that.
        QPushButton* choose = nullptr;
        awaitPanel(&host,
                   [&choose](VelkPanel& panel) {
                       choose = new QPushButton(QStringLiteral("Use gold"));
                       // The panel is the context object, so the connection ends with the panel
                       // that the lambda holds by reference.
                       QObject::connect(choose, &QPushButton::clicked, &panel,
                                        [&panel] { panel.closeWith(QStringLiteral("XAUUSD")); });
                       return choose;
                   },
                   outcome);
        VelkPanel* panel = openPanel(host);
        QVERIFY(panel && choose);
        QCOMPARE(panel->closeButton()->toolTip(), QStringLiteral("Close panel"));
        // The close button sits above the content at the top right.
        QVERIFY(panel->closeButton()->geometry().bottom() < choose->geometry().top());
        // QRect::right() is the last pixel inside, hence the extra 1. A window of 1280 by 800
        // gives a panel 920 wide, so the button's right edge is at 913, six pixels in.
        QCOMPARE(panel->closeButton()->geometry().right(), panel->width() - 1 - 6);
        QCOMPARE(panel->closeButton()->y(), 4);
        choose->click();
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->value, std::optional<QVariant>(QStringLiteral("XAUUSD")));
        // The answer can arrive before the dialog is deleted, so its disappearance is polled for.
        QTRY_VERIFY(!openPanel(host));
    }

    void panelDeletedWithItsWindowStillAnswers()
    {
        auto host = std::make_unique<QWidget>();
        host->resize(800, 600);
        host->show();
        auto outcome = std::make_shared<PanelOutcome>();
        awaitPanel(host.get(), {}, outcome);
        // Deleting the window deletes the panel while the coroutine is still suspended on it; the
        // coroutine must resume with an empty value and not hang.
        host.reset();
        QTRY_VERIFY(outcome->done);
        QVERIFY(!outcome->value);
    }

    void expansionTilesKeepTheirOwnOpenStates()
    {
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        auto* first = new VelkExpansionTile(new QLabel(QStringLiteral("Entries")),
                                            {new QLabel(QStringLiteral("Entry rules"))});
        ExpansionController controller;
        VelkExpansionTileOptions options;
        options.controller = &controller;
        options.dense = true;
        options.initiallyExpanded = true;
        options.subtitle = new QLabel(QStringLiteral("Stops and targets"));
        auto* second = new VelkExpansionTile(new QLabel(QStringLiteral("Exits")),
                                             {new QLabel(QStringLiteral("Exit rules"))}, options);
        layout->addWidget(first);
        layout->addWidget(second);
        page.resize(500, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        QVERIFY(!first->isExpanded());
        QVERIFY(!first->childrenArea()->isVisible());
        QVERIFY(second->isExpanded() && controller.isExpanded());
        // The subtitle does not make a dense header taller: its height is exact, while the
        // standard height is only a minimum.
        QCOMPARE(second->header()->height(), VelkExpansionTile::denseHeight);
        QVERIFY(first->header()->height() >= VelkExpansionTile::standardHeight);

        QTest::mouseClick(first->header(), Qt::LeftButton);
        QVERIFY(first->isExpanded());
        // The controller belongs to the second tile alone, so the first must stay open.
        controller.collapse();
        QVERIFY(!second->isExpanded());
        QVERIFY(first->isExpanded());

        // New child views keep the open states; each tile has its own buckets.
        first->setChildren({new QLabel(QStringLiteral("Entry rules, again"))});
        second->setChildren({new QLabel(QStringLiteral("Exit rules, again"))});
        QVERIFY(first->isExpanded());
        QVERIFY(!second->isExpanded());
        QCOMPARE(first->tileBucket()->read(VelkExpansionTile::storageKey), QVariant(true));
        QCOMPARE(second->tileBucket()->read(VelkExpansionTile::storageKey), QVariant(false));
        QVERIFY(first->tileBucket() != second->tileBucket());
        QWidget* child = first->childrenArea()->findChild<QLabel*>();
        // The bucket found from a widget depends on where it sits: content below the tile resolves
        // to the children's bucket, the header to the tile's own.
        QCOMPARE(PageStorageBucket::of(child), first->childrenBucket());
        QVERIFY(first->childrenBucket() != second->childrenBucket());
        QCOMPARE(PageStorageBucket::of(first->header()), first->tileBucket());
    }

    // A tile in a window of its own (a sheet over a dark page) writes its
    // title in the theme's ink, not in the application's light palette.
    void expansionTileTitleTakesTheThemeInItsOwnWindow()
    {
        QWidget root;
        const VelkTheme& dark = velkTheme(true);
        applyVelkTheme(&root, dark);
        // The sheet is a top-level window but still a child of root. Qt does not pass palettes on
        // into separate windows by default, so inheriting root's palette would not be enough for
        // the title.
        auto* sheet = new QWidget(&root, Qt::Window);
        auto* layout = new QVBoxLayout(sheet);
        auto* title = new QLabel(QStringLiteral("Recent broker results"));
        layout->addWidget(new VelkExpansionTile(title, {}));
        sheet->resize(400, 200);
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QCOMPARE(title->palette().color(QPalette::WindowText), dark.ink());
    }
};

} // namespace

VELK_TEST_MAIN(TestPanels)
#include "test_panels.moc"
