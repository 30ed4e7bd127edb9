/*
 * Tests the plain functions behind the drawing toolbar: which tools a section or a search lists,
 * how a star changes the favourites, and where the flyout goes. The tool lists hold pointers to
 * catalogue entries, which are turned into ids for comparison. No widget is created, so the
 * guiless test runner is enough.
 */
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_sections.h"
#include "tests/support/test_main.h"

#include <QtTest>

using namespace velk::ui;
using velk::workspace::NativeDrawingPalette;
using velk::workspace::NativeDrawingPaletteOptions;
using velk::workspace::NativeDrawingTool;

namespace {

QStringList sectionTestIds(const QList<const NativeDrawingTool*>& tools)
{
    QStringList ids;
    for (const NativeDrawingTool* tool : tools) {
        ids.append(tool->id.toString());
    }
    return ids;
}

QList<QString> allCatalogueIds()
{
    QList<QString> ids;
    for (const auto& group : velk::workspace::nativeDrawingToolGroups) {
        for (const auto& tool : group.tools) {
            ids.append(tool.id.toString());
        }
    }
    return ids;
}

class TestNativeDrawingSections : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sectionsListTheirGroupsInCatalogueOrder()
    {
        // One count per section, in section order, with a sum of 78. A new section needs its own
        // entry here, since the loop runs over the sections and indexes this list.
        const QList<int> counts{17, 3, 13, 11, 10, 16, 6, 2};
        int total = 0;
        for (qsizetype i = 0; i < qsizetype(nativeDrawingSections.size()); ++i) {
            const auto tools = nativeDrawingSectionTools(nativeDrawingSections[i].name);
            QCOMPARE(tools.size(), qsizetype(counts[i]));
            total += int(tools.size());
        }
        QCOMPARE(total, 78);
        const QStringList lines = sectionTestIds(nativeDrawingSectionTools(u"Lines & Channels"));
        QCOMPARE(lines.first(), QStringLiteral("trend_line"));
        // The position is checked as well as the count, so a reordering that still leaves 17 tools
        // fails.
        QCOMPARE(lines.at(9), QStringLiteral("parallel_channel"));
        QVERIFY(nativeDrawingSectionTools(u"Nothing").isEmpty());
    }

    void searchCoversTheWholeCatalogue_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("ids");
        // The padded capitals show that a search is trimmed and ignores case. The result is the
        // same list that an unpadded lower-case search gives.
        QTest::newRow("arrows from text") << QStringLiteral("Text & Notes") << QStringLiteral("  ARROW ")
                                          << QStringList{QStringLiteral("arrow_right"), QStringLiteral("arrow_left"),
                                                         QStringLiteral("arrow_down"), QStringLiteral("arrow_up"),
                                                         QStringLiteral("arrow")};
        // A search of blanks counts as no search, so the section's own tools come back.
        QTest::newRow("blanks list the section")
            << QStringLiteral("Icons & Symbols") << QStringLiteral("   ")
            << QStringList{QStringLiteral("flag"), QStringLiteral("icon")};
        QTest::newRow("no match") << QStringLiteral("Text & Notes") << QStringLiteral("zzz") << QStringList{};
    }

    void searchCoversTheWholeCatalogue()
    {
        QFETCH(QString, section);
        QFETCH(QString, search);
        QFETCH(QStringList, ids);
        QCOMPARE(sectionTestIds(nativeDrawingToolbarTools(section, search)), ids);
    }

    void fibSearchFindsTheNineFibonacciTools()
    {
        const QStringList ids = sectionTestIds(nativeDrawingToolbarTools(u"Lines & Channels", u"fib"));
        // The search is given a section but is not limited to it. The section's own list still has
        // 17 tools afterwards.
        QCOMPARE(ids.size(), qsizetype(9));
        QVERIFY(ids.contains(QStringLiteral("fib_channel")));
        QCOMPARE(nativeDrawingSectionTools(u"Lines & Channels").size(), qsizetype(17));
    }

    void starsPinAndUnpinWithinTheLimit()
    {
        const NativeDrawingPalette defaults;
        const NativeDrawingPalette unpinned = nativeDrawingPaletteWithStar(defaults, u"rectangle");
        QVERIFY(!unpinned.favorites().contains(QStringLiteral("rectangle")));
        // The star returns a changed copy and leaves its input alone, so the defaults can still
        // serve as the reference.
        QCOMPARE(unpinned.favorites().size(), defaults.favorites().size() - 1);
        const NativeDrawingPalette pinned = nativeDrawingPaletteWithStar(unpinned, u"rectangle");
        // Pinning again appends at the end; the tool does not return to its former place.
        QCOMPARE(pinned.favorites().last(), QStringLiteral("rectangle"));

        NativeDrawingPaletteOptions full;
        // 48 favourites are the limit. Index 60 lies beyond the first 48 ids, so that tool is not
        // pinned yet.
        full.favorites = allCatalogueIds().mid(0, 48);
        const NativeDrawingPalette fullPalette(full);
        const QString outside = allCatalogueIds().at(60);
        // At the limit a new pin gives back an equal palette, while unpinning still works and
        // leaves 47.
        QCOMPARE(nativeDrawingPaletteWithStar(fullPalette, outside), fullPalette);
        QCOMPARE(nativeDrawingPaletteWithStar(fullPalette, full.favorites.first()).favorites().size(), qsizetype(47));
    }

    void theFlyoutFitsTheArea_data()
    {
        QTest::addColumn<QSize>("area");
        QTest::addColumn<bool>("showDrawings");
        QTest::addColumn<int>("width");
        // The flyout takes the area's width less 70, which is 58 on the left and 12 on the right,
        // up to 334. So 250 gives 180 and 300 gives 230, while 500 would give 430 and is capped.
        QTest::newRow("250 wide") << QSize(250, 400) << true << 180;
        QTest::newRow("300 wide") << QSize(300, 400) << true << 230;
        QTest::newRow("500 wide") << QSize(500, 400) << true << 334;
        // Here 220 - 70 leaves 150, which is too narrow, so there is no flyout. A width of 0
        // stands for that in this table.
        QTest::newRow("220 wide") << QSize(220, 400) << true << 0;
        QTest::newRow("120 high") << QSize(500, 120) << true << 0;
        QTest::newRow("drawings off") << QSize(500, 400) << false << 0;
    }

    void theFlyoutFitsTheArea()
    {
        QFETCH(QSize, area);
        QFETCH(bool, showDrawings);
        QFETCH(int, width);
        const std::optional<QRect> flyout = nativeDrawingFlyoutGeometry(area, showDrawings, true);
        QCOMPARE(flyout.has_value(), width > 0);
        if (flyout) {
            // A margin of 12 above and below takes 24 off the height, so an area 400 high gives
            // 376.
            QCOMPARE(*flyout, QRect(58, 12, width, area.height() - 24));
        }
        // With the last argument false there is no flyout, however large the area.
        QVERIFY(!nativeDrawingFlyoutGeometry(area, showDrawings, false));
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestNativeDrawingSections)
#include "test_native_drawing_sections.moc"
