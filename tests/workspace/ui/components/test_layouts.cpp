/*
 * Checks at which widths the layout widgets change form and where their children land. showAt
 * gives a widget a width and lets pending events run, and can be called again to move a shown
 * widget across a threshold. For DesktopSections, childrenFrom turns a short text into widgets and
 * describe turns the arrangement back into text; both rely on one list of child pointers, as the
 * indices in the text are positions in it. The other layouts are measured in pixels.
 */
#include "workspace/ui/components/desktop_sections.h"
#include "tests/support/test_main.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/layouts/pushed_page_frame.h"
#include "workspace/ui/components/metric_grid.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/platform_settings.h"

#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtTest>

using namespace velk::ui;

namespace {

// Shows a widget as a window of the given width and lets its layout settle.
void showAt(QWidget& widget, int width, int height = 700)
{
    // The size is set before the first show, so the first layout already has the wanted width. A
    // later call skips the wait for exposure and just resizes and delivers the posted layout
    // requests.
    widget.resize(width, height);
    if (!widget.isVisible()) {
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
    }
    QCoreApplication::processEvents();
}

GlassCard* card(const QString& text) { return new GlassCard(new QLabel(text)); }

// Children made from a compact description: card, spacer, heading, full
// (a card in DesktopFullWidth), padded (a card in padding), ink (a card in
// padding in an ink response).
QList<QWidget*> childrenFrom(const QString& kinds)
{
    // The position in this list is the index used in the expected texts. A word that matches no
    // branch adds nothing, which moves the children after it one index down.
    QList<QWidget*> children;
    for (const QString& kind : kinds.split(u',')) {
        if (kind == QLatin1String("card"))
            children.append(card(kind));
        else if (kind == QLatin1String("spacer"))
            children.append(SizedBox::gap(12));
        else if (kind == QLatin1String("heading"))
            children.append(new QLabel(QStringLiteral("Heading")));
        else if (kind == QLatin1String("full"))
            children.append(new DesktopFullWidth(card(kind)));
        else if (kind == QLatin1String("padded"))
            children.append(new PaddingBox(QMargins(4, 4, 4, 4), card(kind)));
        else if (kind == QLatin1String("ink"))
            children.append(new InkResponseBox(new PaddingBox(QMargins(2, 2, 2, 2), card(kind))));
    }
    return children;
}

// What the sections show, in order: "r<key index>[<child indices>]" for a
// row, "gap" for a gap between rows, "c<child index>" for a child on its own.
QString describe(DesktopSections& sections, const QList<QWidget*>& children)
{
    QStringList parts;
    QLayout* column = sections.layout();
    for (int i = 0; i < column->count(); ++i) {
        QWidget* widget = column->itemAt(i)->widget();
        // Layout items such as stretches have no widget, and a spacer the sections leave out is
        // hidden; neither counts as shown.
        if (!widget || widget->isHidden())
            continue;
        // The number after the colon is the row's key: desktop-panel-row:2 becomes r2. Members are
        // found by their parent and named in list order, so children 0 and 2 in row 0 give
        // r0[0,2].
        if (widget->objectName().startsWith(QLatin1String("desktop-panel-row:"))) {
            QStringList members;
            for (qsizetype c = 0; c < children.size(); ++c) {
                if (children[c]->parentWidget() == widget)
                    members.append(QString::number(c));
            }
            parts.append(u'r' + widget->objectName().section(u':', 1) + u'[' + members.join(u',') + u']');
        } else if (children.contains(widget)) {
            parts.append(u'c' + QString::number(children.indexOf(widget)));
        } else {
            parts.append(QStringLiteral("gap"));
        }
    }
    return parts.join(u' ');
}

class TestLayouts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Five records are shown, and the empty cells fill up the last row: 4 columns leave one card
    // there and 3 empty cells, 2 columns leave 1 empty cell, one column none. Large text brings
    // 800 px down to one column.
    void metricGridColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<qreal>("textScale");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("emptyCells");
        QTest::newRow("wide") << 800 << 1.0 << 4 << 3;
        QTest::newRow("exactly 720") << 720 << 1.0 << 4 << 3;
        QTest::newRow("medium") << 500 << 1.0 << 2 << 1;
        QTest::newRow("narrow") << 300 << 1.0 << 1 << 0;
        QTest::newRow("large text") << 800 << 1.6 << 1 << 0;
    }

    void metricGridColumns()
    {
        QFETCH(int, width);
        QFETCH(qreal, textScale);
        QFETCH(int, columns);
        QFETCH(int, emptyCells);
        QWidget host;
        // The settings are a child of the host and exist before the grid, so the grid can take the
        // chosen text scale from there instead of from the machine.
        auto* settings = new FakePlatformSettings(&host);
        settings->setTextScale(textScale);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        QList<MetricRecord> records;
        for (int i = 0; i < 5; ++i)
            records.append({i == 0 ? std::optional<QColor>(accent::green) : std::nullopt, icons::activity,
                            QStringLiteral("Metric %1").arg(i), QStringLiteral("$%1.00").arg(i)});
        auto* grid = new MetricGrid(records);
        layout->addWidget(grid);
        showAt(host, width);

        QCOMPARE(grid->columns(), columns);
        QCOMPARE(grid->emptyCells().size(), emptyCells);
        const QList<GlassCard*>& cards = grid->cards();
        // The gaps come off first and the rest is shared: (800 - 3 * 12) / 4 = 191. The division
        // drops the remainder, so the check below lets a card differ by 1 px.
        const int cellWidth = (width - (columns - 1) * MetricGrid::gap) / columns;
        for (int i = 0; i < cards.size(); ++i) {
            const QRect cell = cards[i]->geometry();
            QVERIFY2(qAbs(cell.width() - cellWidth) <= 1, qPrintable(QStringLiteral("card %1").arg(i)));
            QCOMPARE(cell.x() > 0, i % columns != 0);
            if (i % columns != 0) // same row as the card before
                QCOMPARE(cell.y(), cards[i - 1]->geometry().y());
            else if (i > 0) // a new row, 12 px under the one before
                QCOMPARE(cell.y(), cards[i - 1]->geometry().bottom() + 1 + MetricGrid::gap);
        }
        QCOMPARE(cards[0]->options().accent, std::optional<QColor>(accent::green));
        QCOMPARE(cards[1]->options().accent, std::optional<QColor>(accent::blue));
    }

    void metricGridFollowsTheTextScale()
    {
        QWidget host;
        auto* settings = new FakePlatformSettings(&host);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* grid = new MetricGrid({{std::nullopt, icons::activity, QStringLiteral("A"), QStringLiteral("1")},
                                     {std::nullopt, icons::activity, QStringLiteral("B"), QStringLiteral("2")}});
        layout->addWidget(grid);
        showAt(host, 800);
        QCOMPARE(grid->columns(), 4);
        // The width stays at 800 and no events are processed, so the grid has to recount as soon
        // as the scale changes. Its two cards do not limit the count of 4 columns.
        settings->setTextScale(1.6);
        QCOMPARE(grid->columns(), 1);
        settings->setTextScale(1.0);
        QCOMPARE(grid->columns(), 4);
    }

    // Panels pair up from 836 px on. In the expected text a row is named after the index of its
    // first child, and a gap stands between two rows that follow each other directly.
    void desktopSectionsPairsPanels_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("children");
        QTest::addColumn<QString>("shown");
        QTest::newRow("narrow keeps the list") << 835 << "card,spacer,card,card" << "c0 c1 c2 c3";
        QTest::newRow("spacer dropped between panels") << 900 << "card,spacer,card,card" << "r0[0,2] gap r2[3]";
        QTest::newRow("pairs from 836") << 836 << "card,card" << "r0[0,1]";
        // A child that is no panel ends the open row, so card 0 stays alone, and no gap is put
        // before or after the heading.
        QTest::newRow("heading stops pairing") << 900 << "card,heading,card" << "r0[0] c1 r2[2]";
        QTest::newRow("wrapped cards pair") << 900 << "padded,ink,card" << "r0[0,1] gap r2[2]";
        QTest::newRow("full width breaks pairs") << 900 << "card,full,card,card" << "r0[0] c1 r2[2,3]";
        // A spacer is dropped between two panels, but before a heading or at the start of the list
        // it keeps its place.
        QTest::newRow("spacer before a non-panel stays") << 900 << "card,spacer,heading" << "r0[0] c1 c2";
        QTest::newRow("leading spacer stays") << 900 << "spacer,card,card" << "c0 r1[1,2]";
    }

    void desktopSectionsPairsPanels()
    {
        QFETCH(int, width);
        QFETCH(QString, children);
        QFETCH(QString, shown);
        const QList<QWidget*> list = childrenFrom(children);
        DesktopSections sections(list);
        showAt(sections, width);
        QCOMPARE(describe(sections, list), shown);
    }

    void desktopSectionsGeometryAndWayBack()
    {
        const QList<QWidget*> list = childrenFrom(QStringLiteral("card,spacer,card,card"));
        DesktopSections sections(list);
        showAt(sections, 900);
        QWidget* first = sections.findChild<QWidget*>(QStringLiteral("desktop-panel-row:0"));
        QWidget* second = sections.findChild<QWidget*>(QStringLiteral("desktop-panel-row:2"));
        QVERIFY(first && second);
        // Two panels share 900 px less the 16 px between them: (900 - 16) / 2 = 442, so the second
        // starts at 458. The panel without a partner takes all 900.
        QCOMPARE(list[0]->width(), (900 - 16) / 2);
        QCOMPARE(list[2]->width(), (900 - 16) / 2);
        QCOMPARE(list[2]->x(), list[0]->width() + 16);
        QCOMPARE(list[3]->width(), 900);
        QCOMPARE(second->y(), first->geometry().bottom() + 1 + 16);
        // The spacer is hidden, not deleted, because the narrow arrangement below needs it back at
        // its height of 12.
        QVERIFY(list[1]->isHidden());

        showAt(sections, 835);
        QCOMPARE(describe(sections, list), QStringLiteral("c0 c1 c2 c3"));
        QVERIFY(!sections.findChild<QWidget*>(QStringLiteral("desktop-panel-row:0")));
        for (QWidget* child : list) {
            // Qt hides a widget when it moves to another parent, so a child taken out of a row has
            // to be shown again.
            QVERIFY(child->isVisible());
            QCOMPARE(child->width(), 835);
        }
        QCOMPARE(list[1]->height(), 12);
    }

    void nestedSectionsFollowTheWindowAcrossTheirWidth()
    {
        // Sections inside a full-width child of other sections rearrange in
        // the middle of the outer layout's pass; both must come out whole.
        auto* inner = new DesktopSections({card(QStringLiteral("a")), card(QStringLiteral("b"))});
        DesktopSections outer({card(QStringLiteral("c")), card(QStringLiteral("d")), new DesktopFullWidth(inner)});
        // The steps cross the limit up and down, by large jumps and at the end by one pixel, from
        // 836 with rows to 835 without.
        for (int width : {1200, 835, 1200, 700, 900, 836, 835}) {
            showAt(outer, width);
            QCOMPARE(inner->rows().isEmpty(), width < DesktopSections::pairingWidth);
            QCOMPARE(outer.rows().isEmpty(), width < DesktopSections::pairingWidth);
            for (QWidget* child : inner->children())
                QVERIFY(child->isVisible());
        }
    }

    // A row needs 570 px for the main part plus the side's 340, so 910 is the first width that
    // fits. In a column, sideFirst decides which part is on top.
    void splitPane_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("sideFirst");
        QTest::addColumn<bool>("row");
        QTest::newRow("row at 570 + side") << 910 << false << true;
        QTest::newRow("column just below") << 909 << false << false;
        QTest::newRow("column, side first") << 909 << true << false;
    }

    void splitPane()
    {
        QFETCH(int, width);
        QFETCH(bool, sideFirst);
        QFETCH(bool, row);
        auto* main = card(QStringLiteral("main"));
        auto* side = card(QStringLiteral("side"));
        DesktopSplitPane pane(main, side, 340, sideFirst);
        showAt(pane, width);
        QCOMPARE(pane.isRow(), row);
        QCOMPARE(bool(pane.findChild<QWidget*>(QStringLiteral("desktop-split-pane"))), row);
        // A card may sit inside a row widget, and geometry() would then be relative to that; mapTo
        // gives both cards in the pane's coordinates. In the row, main gets 910 - 24 - 340 = 546
        // px.
        const QRect m(main->mapTo(&pane, QPoint()), main->size());
        const QRect s(side->mapTo(&pane, QPoint()), side->size());
        if (row) {
            QCOMPARE(s.width(), 340);
            QCOMPARE(m.width(), width - 24 - 340);
            QCOMPARE(s.x(), m.right() + 1 + 24);
            QCOMPARE(s.y(), m.y());
        } else {
            QCOMPARE(m.width(), width);
            QCOMPARE(s.width(), width);
            const QRect& upper = sideFirst ? s : m;
            const QRect& lower = sideFirst ? m : s;
            QCOMPARE(lower.y(), upper.bottom() + 1 + 18);
        }
    }

    // Has the same limit and side width as the split pane above; below the limit the summary goes
    // above the form.
    void settingsSectionsSplitAt910()
    {
        auto* form = new QLabel(QStringLiteral("Form"));
        auto* summary = new QLabel(QStringLiteral("Summary"));
        DesktopSettingsSections sections({form}, {summary});
        showAt(sections, 910);
        QVERIFY(sections.isRow());
        QCOMPARE(sections.sideView()->width(), 340);
        showAt(sections, 909);
        QVERIFY(!sections.isRow());
        QVERIFY(summary->mapTo(&sections, QPoint()).y() < form->mapTo(&sections, QPoint()).y());
    }

    void formGrid_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("withB");
        QTest::newRow("two fields share a line") << 700 << true;
        QTest::newRow("one field alone") << 700 << false;
        QTest::newRow("narrow stacks all") << 600 << true;
    }

    void formGrid()
    {
        QFETCH(int, width);
        QFETCH(bool, withB);
        auto* a = new QLabel(QStringLiteral("A"));
        auto* spacer = SizedBox::gap(10);
        auto* b = withB ? new QLabel(QStringLiteral("B")) : nullptr;
        QList<QWidget*> fields{a, spacer};
        if (b)
            fields.append(b);
        DesktopFormGrid grid(fields);
        showAt(grid, width);
        // From 620 px on, two fields share a line: (700 - 20) / 2 = 340 each, with b starting 360
        // px to the right of a. The spacer is hidden then even after a single field, which keeps
        // the full width.
        const bool wide = width >= 620;
        QCOMPARE(spacer->isHidden(), wide);
        QCOMPARE(bool(grid.findChild<QWidget*>(QStringLiteral("desktop-form-grid"))), wide && b);
        if (wide && b) {
            QCOMPARE(a->width(), (width - 20) / 2);
            QCOMPARE(b->width(), (width - 20) / 2);
            QCOMPARE(b->mapTo(&grid, QPoint()), a->mapTo(&grid, QPoint()) + QPoint(a->width() + 20, 0));
        } else {
            QCOMPARE(a->width(), width);
            if (b) {
                QCOMPARE(b->width(), width);
                // When stacked, the spacer is the entire distance between the fields: it begins
                // right under a, and b right under it.
                QCOMPARE(spacer->y(), a->geometry().bottom() + 1);
                QCOMPARE(b->y(), spacer->geometry().bottom() + 1);
            }
        }
    }

    // A pushed page's scrolling body lies on the page's own background in
    // either theme, not on the toolkit's grey.
    void pushedPageLiesOnThePageColour_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void pushedPageLiesOnThePageColour()
    {
        QFETCH(bool, dark);
        QWidget window;
        const VelkTheme& theme = velkTheme(dark, true);
        applyVelkTheme(&window, theme);
        auto* page = new QWidget;
        const PushedPageFrame frame = buildPushedPageFrame(page, QStringLiteral("Edit reflection"), QStringLiteral("pushed"));
        frame.column->addWidget(new QLabel(QStringLiteral("Body")));
        frame.column->addStretch(1);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new Aurora(page));
        window.resize(480, 360);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The stretch keeps the label at the top, so this point, 10 px above the lower edge of the
        // scroll area, has background and no content. name() compares red, green and blue without
        // alpha.
        const QPoint empty = frame.scroll->mapTo(&window, QPoint(frame.scroll->width() / 2, frame.scroll->height() - 10));
        QCOMPARE(window.grab().toImage().pixelColor(empty).name(), theme.scaffoldBackground.name());
    }
};

} // namespace

VELK_TEST_MAIN(TestLayouts)
#include "test_layouts.moc"
