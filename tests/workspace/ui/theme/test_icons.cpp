/*
 * Checks the bundled icon font and the drawing helpers built on it by rendering glyphs into images
 * and reading the pixels back. The glyph test takes its rows from namedIcons(), so a newly named
 * icon is covered without a change here. Painting, the disabled look and the bar icon are judged
 * by alpha and colour thresholds, not by reference images. The tests share no state, so their
 * order does not matter.
 */
#include "workspace/ui/theme/icons.h"
#include "tests/support/test_main.h"

#include <QPainter>
#include <QtTest>

using namespace velk::ui;

namespace {

// Counts pixels whose alpha is at least half.
int solidPixels(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            count += qAlpha(argb.pixel(x, y)) >= 128;
    return count;
}

class TestIcons : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void iconFontIsBundled()
    {
        QVERIFY(!iconFontFamily().isEmpty());
        // QFontInfo names the font that was really matched, so a silent fallback to a system font
        // shows up as another family.
        QCOMPARE(QFontInfo(iconFont(18)).family(), iconFontFamily());
        // The check is real: the font does not claim what it lacks.
        QVERIFY(!hasIconGlyph(0xE000));
        QVERIFY(!hasIconGlyph(U'A'));
    }

    void everyNamedCodePointIsInTheFontAndRenders_data()
    {
        QTest::addColumn<uint>("codePoint");
        for (char32_t codePoint : namedIcons())
            QTest::addRow("%u", uint(codePoint)) << uint(codePoint);
    }

    void everyNamedCodePointIsInTheFontAndRenders()
    {
        QFETCH(uint, codePoint);
        QVERIFY2(hasIconGlyph(codePoint), "code point missing from the bundled icon font");
        const QImage image = iconPixmap(codePoint, 24, Qt::black).toImage();
        QCOMPARE(image.size(), QSize(24, 24));
        // A glyph can exist and still draw blank; 8 of the 576 pixels rule that out and leave room
        // for thin outlines.
        QVERIFY(solidPixels(image) >= 8);
    }

    void paintIconUsesTheColourAndStaysInTheBox()
    {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The block ends the painter, and with it the drawing, before the image is read.
            QPainter painter(&image);
            paintIcon(painter, QRectF(10, 10, 20, 20), icons::square, QColor(0xC3, 0x46, 0x5B));
        }
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        bool sawColour = false;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                const QRgb p = argb.pixel(x, y);
                if (qAlpha(p) == 0)
                    continue;
                // The box covers pixels 10 to 29; one more on either side is allowed for
                // antialiased edges.
                QVERIFY2(x >= 9 && x <= 30 && y >= 9 && y <= 30, "glyph painted outside its box");
                // Edge pixels are blended, so the exact colour is looked for in fully opaque ones,
                // and one is enough.
                sawColour = sawColour || (qAlpha(p) == 255 && p == qRgb(0xC3, 0x46, 0x5B));
            }
        }
        QVERIFY(sawColour);
    }

    void disabledIconIsFainter()
    {
        const QIcon icon = glyphIcon(icons::lock, Qt::black);
        const QImage normal = icon.pixmap(QSize(32, 32), QIcon::Normal).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage disabled =
            icon.pixmap(QSize(32, 32), QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
        int maxNormal = 0;
        int maxDisabled = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                // Taking the maximum makes the check independent of where the strokes of the glyph
                // lie.
                maxNormal = qMax(maxNormal, qAlpha(normal.pixel(x, y)));
                maxDisabled = qMax(maxDisabled, qAlpha(disabled.pixel(x, y)));
            }
        }
        QCOMPARE(maxNormal, 255);
        QVERIFY(maxDisabled > 0 && maxDisabled <= 100);
    }

    void graphicEqGlyphRenders()
    {
        const QImage image = graphicEqIcon(QColor(0x28, 0x64, 0xED)).pixmap(QSize(48, 48)).toImage().convertToFormat(
            QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(48, 48));
        // The middle bar runs nearly the full height; the outer ones are short.
        int middle = 0;
        int outer = 0;
        for (int y = 0; y < 48; ++y) {
            middle += qAlpha(image.pixel(24, y)) >= 128;
            outer += qAlpha(image.pixel(8, y)) >= 128;
        }
        QVERIFY2(middle >= 38, qPrintable(QString::number(middle)));
        QVERIFY2(outer > 0 && outer <= 10, qPrintable(QString::number(outer)));
        QCOMPARE(QColor(image.pixel(24, 24)), QColor(0x28, 0x64, 0xED));
    }
};

} // namespace

// The moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
VELK_TEST_MAIN(TestIcons)
#include "test_icons.moc"
