/*
 * Checks how a feature's title is matched to a glyph, and that the glyph table holds together with
 * its names and colours. The title test runs once per data row, comparing the lookup's optional
 * result with the expected one, where an empty optional means the title has no glyph. The other
 * test needs no rows: it walks the whole glyph array and pins its length, order, names and some
 * colours.
 */
#include "workspace/ui/feature_icon/velk_glyph.h"
#include "tests/support/test_main.h"

#include <QtTest>

using namespace velk::ui;

// Makes the optional a known metatype, which a Qt Test data column needs.
Q_DECLARE_METATYPE(std::optional<VelkGlyph>)

class TestVelkGlyph : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void glyphForTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<std::optional<VelkGlyph>>("glyph");
        // The title doubles as the row's name, so a failure report shows the text that was looked
        // up.
        const auto row = [](const char* title, std::optional<VelkGlyph> glyph) {
            QTest::newRow(title) << QString::fromUtf8(title) << glyph;
        };
        row("Trade history", VelkGlyph::history);
        row("P&L Calendar", VelkGlyph::pnlCalendar);
        // "P&L Calendar" also contains this word, so the two rows together show that the longer
        // title is told apart from the plain one.
        row("Calendar", VelkGlyph::calendar);
        row("My account", VelkGlyph::profile);
        row("Profile", VelkGlyph::profile);
        row("Trading accounts", VelkGlyph::accounts);
        row("Accounts", VelkGlyph::accounts);
        row("Bots", VelkGlyph::tradeManager);
        row("Trade Manager", VelkGlyph::tradeManager);
        row("MT5 Connection", VelkGlyph::connection);
        row("All features", VelkGlyph::features);
        row("Performance", VelkGlyph::stats);
        row("Analytics", VelkGlyph::stats);
        row("Order Flow", VelkGlyph::orderFlow);
        // The first test in order decides, whatever else the title holds.
        row("ORDER FLOW history", VelkGlyph::orderFlow);
        row("Private fund", VelkGlyph::fund);
        row("Academy", VelkGlyph::academy);
        row("Strategy research", VelkGlyph::research);
        row("Terminal", VelkGlyph::terminal);
        row("Journal", VelkGlyph::journal);
        row("Open positions", VelkGlyph::positions);
        row("Affiliate programme", VelkGlyph::affiliates);
        row("Scale-up planner", VelkGlyph::scaleUp);
        row("Assistant", VelkGlyph::assistant);
        row("Feed", VelkGlyph::feed);
        row("Chat", VelkGlyph::chat);
        row("Notifications", std::nullopt);
        row("", std::nullopt);
        // Billing has no title of its own.
        row("Billing", std::nullopt);
    }

    void glyphForTitle()
    {
        QFETCH(QString, title);
        QFETCH(std::optional<VelkGlyph>, glyph);
        QVERIFY(velkGlyphFor(title) == glyph);
    }

    void namesAndColours()
    {
        QCOMPARE(toString(VelkGlyph::pnlCalendar), QStringLiteral("VelkGlyph.pnlCalendar"));
        QCOMPARE(toString(VelkGlyph::billing), QStringLiteral("VelkGlyph.billing"));
        QCOMPARE(int(allVelkGlyphs.size()), 22);
        // Pins the array's order too: moving or inserting a glyph before billing breaks this
        // index.
        QVERIFY(allVelkGlyphs[15] == VelkGlyph::billing);
        QStringList names;
        for (VelkGlyph glyph : allVelkGlyphs) {
            names << toString(glyph);
            QCOMPARE(velkGlyphColor(glyph).alpha(), 255);
        }
        QCOMPARE(names.front(), QStringLiteral("VelkGlyph.history"));
        QCOMPARE(names.back(), QStringLiteral("VelkGlyph.academy"));
        // The count stays at 22 only if no two glyphs share a name.
        names.removeDuplicates();
        QCOMPARE(names.size(), 22);

        // A missing glyph takes the same blue as billing.
        QCOMPARE(velkGlyphColor(std::nullopt).rgba(), 0xFF2864EDu);
        QCOMPARE(velkGlyphColor(VelkGlyph::billing).rgba(), 0xFF2864EDu);
        QCOMPARE(velkGlyphColor(VelkGlyph::orderFlow).rgba(), 0xFFDE701Au);
        QCOMPARE(velkGlyphColor(VelkGlyph::pnlCalendar), velkGlyphColor(VelkGlyph::scaleUp));
    }
};

VELK_TEST_GUILESS_MAIN(TestVelkGlyph)
#include "test_velk_glyph.moc"
