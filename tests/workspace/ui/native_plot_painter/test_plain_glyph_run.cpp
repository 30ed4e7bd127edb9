/*
 * Holds the plain glyph layout to Qt's own text metrics: which strings it takes, how wide the run
 * comes out and where it is cut for an ellipsis. Both sides measure one QFont, the run through a
 * QRawFont made from it. Laying out must succeed before eliding, which shortens the same run in
 * place.
 */
#include "workspace/ui/native_plot_painter/plain_glyph_run.h"
#include "tests/support/test_main.h"

#include <QFont>
#include <QFontMetricsF>
#include <QtTest>

#include <cmath>

using namespace velk::ui;

namespace {

QFont plainRunFont()
{
    QFont font(QStringLiteral("Roboto"));
    // A size in pixels keeps the metrics independent of the screen's DPI, which the fixed room
    // widths below rely on.
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

class TestPlainGlyphRun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void takesOnlyPlainText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("plain");
        QTest::newRow("price label") << QStringLiteral("Stop 2345.50 \u00b7 \u22121.50 (0.06%)") << true;
        QTest::newRow("ellipsis") << QStringLiteral("Plan\u2026") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("line break") << QStringLiteral("Plan\nB") << false;
        QTest::newRow("tab") << QStringLiteral("a\tb") << false;
        QTest::newRow("accented") << QStringLiteral("Caf\u00e9") << false;
        QTest::newRow("right to left") << QStringLiteral("\u05e9\u05dc\u05d5\u05dd") << false;
        // Built from the limit itself, so the row stays one character too long if the limit
        // changes.
        QTest::newRow("too long") << QString(PlainGlyphRun::most + 1, u'x') << false;
    }

    void takesOnlyPlainText()
    {
        QFETCH(QString, text);
        QFETCH(bool, plain);
        const QFont font = plainRunFont();
        PlainGlyphRun run;
        QCOMPARE(layOutPlainGlyphs(QRawFont::fromFont(font), text, run), plain);
        if (plain) {
            QCOMPARE(run.count, text.size());
            // Unkerned, the run may differ from the shaped width by a little.
            QVERIFY(std::abs(run.width - QFontMetricsF(font).horizontalAdvance(text)) < 2);
            // Strictly rising positions rule out glyphs stacked on one spot, which the count and
            // width checks could miss.
            for (int i = 1; i < run.count; ++i)
                QVERIFY(run.positions[size_t(i)].x() > run.positions[size_t(i - 1)].x());
        }
    }

    void elidesWhereTheShapedTextIsCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("room");
        QTest::newRow("fits") << QStringLiteral("TP 2375.00") << 200.0;
        QTest::newRow("cut in the digits") << QStringLiteral("Plan 90 \u00b7 2373.50 \u00b7 2.00R") << 72.0;
        QTest::newRow("cut after the dot") << QStringLiteral("Plan 90 \u00b7 2373.50 \u00b7 2.00R") << 58.0;
        // Expects a cut that keeps no characters, so `kept` is 0 and the ellipsis stands alone.
        QTest::newRow("only the ellipsis") << QStringLiteral("2373.50") << 12.0;
    }

    void elidesWhereTheShapedTextIsCut()
    {
        QFETCH(QString, text);
        QFETCH(double, room);
        const QFont font = plainRunFont();
        const QRawFont raw = QRawFont::fromFont(font);
        PlainGlyphRun run;
        QVERIFY(layOutPlainGlyphs(raw, text, run));
        const int kept = elidePlainGlyphs(raw, run, room);
        QVERIFY(kept >= 0);
        // A `kept` equal to the text's length means nothing was cut. Otherwise it counts the
        // leading characters before the ellipsis, so the run ends with kept + 1 glyphs.
        const QString shown = kept == text.size() ? text : text.left(kept) + QChar(0x2026);
        QCOMPARE(shown, QFontMetricsF(font).elidedText(text, Qt::ElideRight, room));
        QVERIFY(run.width <= room);
        QCOMPARE(run.count, shown.size());
    }

    void refusesRoomBelowTheEllipsis()
    {
        const QRawFont raw = QRawFont::fromFont(plainRunFont());
        PlainGlyphRun run;
        QVERIFY(layOutPlainGlyphs(raw, u"2373.50", run));
        // Failure is -1 because 0 is a valid result, the lone ellipsis.
        QCOMPARE(elidePlainGlyphs(raw, run, 1), -1);
    }
};

VELK_TEST_MAIN(TestPlainGlyphRun)

#include "test_plain_glyph_run.moc"
