/*
 * Text layout for chart drawings is checked together with the ink colour chosen against a
 * background. Layout is tested through the block's text, line count and size, and through images
 * whose pixels are searched for the expected colour. With a width limit a text becomes one line
 * that is cut with an ellipsis; without one it keeps its breaks and wraps. Layouts are shared
 * between calls and can be lent to another thread, so several tests repeat a text with another
 * colour, width, size or thread to show that nothing leaks from one use to the next.
 */
#include "workspace/ui/native_drawing_style/native_drawing_style.h"
#include "tests/support/test_main.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <utility>

using namespace velk::ui;

namespace {

class TestNativeDrawingStyle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fontIsRoboto()
    {
        // QFontInfo reports the font really in use, not the one asked for, so this fails when
        // Roboto is not available and another family takes its place.
        QCOMPARE(QFontInfo(nativeChartFont(12)).family(), QStringLiteral("Roboto"));
        QCOMPARE(nativeChartFont(12).pixelSize(), 12);
    }

    void oneLineIsCutWithAnEllipsis()
    {
        const QString text = QStringLiteral("A rather long drawing label that cannot fit");
        const NativeTextBlock block = nativeDrawingText(text, Qt::red, 12, 60.0);
        QCOMPARE(block.lineCount(), 1);
        QVERIFY(block.text().endsWith(QChar(0x2026)));
        QVERIFY(block.size().width() <= 60);

        // "top" would fit into 300 pixels easily. The ellipsis appears because the line break,
        // too, counts as cut text when a width is given.
        const NativeTextBlock twoLines = nativeDrawingText(QStringLiteral("top\nbottom"), Qt::red, 12, 300.0);
        QCOMPARE(twoLines.lineCount(), 1);
        QCOMPARE(twoLines.text(), QStringLiteral("top…"));
    }

    void unlimitedTextWrapsAt600AndKeepsItsBreaks()
    {
        const NativeTextBlock lines = nativeDrawingText(QStringLiteral("first\nsecond\r\nthird"), Qt::red, 12);
        QCOMPARE(lines.lineCount(), 3);
        const NativeTextBlock one = nativeDrawingText(QStringLiteral("first"), Qt::red, 12);
        // Three lines are expected, and 2.5 leaves room for line spacing that is not an exact
        // multiple of a single line's height.
        QVERIFY(lines.size().height() > 2.5 * one.size().height());

        QString words;
        for (int i = 0; i < 80; ++i) {
            words += QStringLiteral("word ");
        }
        const QSizeF wide = measureNativeDrawingText(words, 14);
        QVERIFY(wide.width() <= 600);
        QVERIFY(wide.height() > 2 * measureNativeDrawingText(QStringLiteral("word"), 14).height());
    }

    // Member texts are never read as markup: the tags are laid out as written.
    void markupStaysPlainText()
    {
        const QString text = QStringLiteral("<b>bold</b> &amp;");
        const NativeTextBlock block = nativeDrawingText(text, Qt::black, 12);
        QCOMPARE(block.text(), text);
        // Parsed markup would drop the tags and shorten the line, so the exact advance of the raw
        // text shows that nothing was interpreted.
        QCOMPARE(block.size().width(), QFontMetricsF(nativeChartFont(12)).horizontalAdvance(text));
    }

    void measuringMatchesTheLayoutAndRepeats()
    {
        const QString text = QStringLiteral("Entry 2,345.50");
        const QSizeF first = measureNativeDrawingText(text, 13);
        QCOMPARE(first, nativeDrawingText(text, Qt::black, 13).size());
        QCOMPARE(measureNativeDrawingText(text, 13), first);
        // The same text at another size must not return the size remembered for 13.
        QVERIFY(measureNativeDrawingText(text, 20).width() > first.width());
    }

    void paintsInItsColour()
    {
        QImage image(120, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            // The pen is set to a colour the text must not use. Afterwards it has to be blue
            // still, so painting may not change the caller's pen.
            painter.setPen(Qt::blue);
            nativeDrawingText(QStringLiteral("HHHH"), QColor(255, 0, 0), 20).paint(painter, QPointF(4, 4));
            QCOMPARE(painter.pen().color(), QColor(Qt::blue));
        }
        bool red = false;
        for (int y = 0; y < image.height() && !red; ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                // Glyph edges are blended with the transparent ground, so just a fully covered
                // pixel counts. Zero blue rules out the pen's colour.
                if (qAlpha(p) == 255 && qRed(p) == 255 && qBlue(p) == 0) {
                    red = true;
                    break;
                }
            }
        }
        QVERIFY(red);
    }

    // Layouts of a repeated text are shared: each block still paints in its
    // own colour and is cut at its own width, and one still held paints after
    // the shared layouts it came from have been replaced by many other texts.
    void repeatedTextsKeepTheirOwnColourWidthAndLife()
    {
        const QString text = QStringLiteral("HHHH HHHH HHHH");
        // Returns the strongest red and the strongest blue found anywhere in the picture. {255, 0}
        // therefore means full red in some pixel and no trace of blue in any, which a block
        // painted in the other one's colour would fail.
        const auto reddest = [](const NativeTextBlock& block) {
            QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter painter(&image);
                block.paint(painter, QPointF(2, 2));
            }
            int red = 0;
            int blue = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    red = std::max(red, qRed(image.pixel(x, y)));
                    blue = std::max(blue, qBlue(image.pixel(x, y)));
                }
            }
            return std::pair{red, blue};
        };
        const NativeTextBlock red = nativeDrawingText(text, QColor(255, 0, 0), 20, 400.0);
        const NativeTextBlock blue = nativeDrawingText(text, QColor(0, 0, 255), 20, 400.0);
        QCOMPARE(reddest(red), (std::pair{255, 0}));
        QCOMPARE(reddest(blue), (std::pair{0, 255}));

        // Cutting at 60 must not alter the shared layout: the next call with 400 has to return the
        // whole text again.
        const NativeTextBlock narrow = nativeDrawingText(text, Qt::black, 20, 60.0);
        QVERIFY(narrow.text().endsWith(QChar(0x2026)));
        QCOMPARE(nativeDrawingText(text, Qt::black, 20, 400.0).text(), text);
        QVERIFY(nativeDrawingText(text, Qt::black, 28, 400.0).size().width() > red.size().width());

        for (int i = 0; i < 2'100; ++i) {
            nativeDrawingText(QString::number(i), Qt::black, 20, 400.0);
        }
        QCOMPARE(reddest(red), (std::pair{255, 0}));
        QCOMPARE(nativeDrawingText(text, QColor(255, 0, 0), 20, 400.0).size(), red.size());
    }

    // A text shaped on a thread lent the UI thread's caches, which then
    // ends (a pool thread expiring): the UI thread still paints that text,
    // through font engines of its own, and the lent thread found what the
    // UI thread had shaped.
    void aLentThreadsLayoutsEndWithIt()
    {
        const QString known = QStringLiteral("Shaped on the UI thread Wq");
        const QString text = QStringLiteral("Shaped on a lent thread only Wq");
        nativeDrawingText(known, Qt::black, 17, 300.0);
        QString foundThere;
        // The lambda writes to locals by reference, so they are read only after wait() has
        // returned. The UI thread is blocked in that wait meanwhile and does not touch its caches
        // while they are on loan.
        std::unique_ptr<QThread> lent(QThread::create([&text, &known, &foundThere] {
            const NativeUiTextCachesLoan loan(true);
            nativeDrawingText(text, Qt::black, 17, 300.0);
            foundThere = nativeDrawingText(known, Qt::black, 17, 300.0).text();
        }));
        lent->start();
        QVERIFY(lent->wait(10'000));
        // Destroying the thread object before painting makes sure that nothing drawn afterwards
        // can still depend on the thread.
        lent.reset();
        QCOMPARE(foundThere, known);
        QImage image(400, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            nativeDrawingText(text, Qt::black, 17, 300.0).paint(painter, QPointF(2, 2));
        }
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                inked += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
            }
        }
        // Requiring more than 100 inked pixels shows that real glyphs were drawn and not an empty
        // layout.
        QVERIFY(inked > 100);
    }

    void inkKeepsContrast_data()
    {
        QTest::addColumn<QColor>("drawing");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("white on white") << QColor(Qt::white) << QColor(Qt::white) << QColor(0x11, 0x18, 0x20);
        // Luminance 0.05 on black: contrast 2.
        QTest::newRow("dark grey on black")
            << QColor(0x3F, 0x3F, 0x3F) << QColor(Qt::black) << QColor(0xE8, 0xED, 0xF5);
        QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black) << QColor(Qt::white);
        // The blue has a luminance of about 0.22, so its contrast on white is 1.05 / 0.27, about
        // 3.9, and it is kept. The grey with contrast 2 is replaced, so the limit lies between the
        // two.
        QTest::newRow("blue on white") << QColor(0x56, 0x79, 0xEF) << QColor(Qt::white) << QColor(0x56, 0x79, 0xEF);
    }

    void inkKeepsContrast()
    {
        QFETCH(QColor, drawing);
        QFETCH(QColor, background);
        QFETCH(QColor, expected);
        QCOMPARE(nativeDrawingInk(drawing, background), expected);
    }

    void luminanceIsTheWcagOne()
    {
        QCOMPARE(nativeRelativeLuminance(Qt::white), 1.0);
        QCOMPARE(nativeRelativeLuminance(Qt::black), 0.0);
        // The grey value is 63 / 255, about 0.25, yet its luminance is about 0.05, because
        // channels are converted to linear light before they are weighted. Pure blue below leaves
        // just its own weight, 0.0722.
        QVERIFY(qAbs(nativeRelativeLuminance(QColor(0x3F, 0x3F, 0x3F)) - 0.05) < 0.002);
        QVERIFY(qAbs(nativeRelativeLuminance(QColor(0, 0, 255)) - 0.0722) < 1e-9);
    }
};

} // namespace

VELK_TEST_MAIN(TestNativeDrawingStyle)
#include "test_native_drawing_style.moc"
