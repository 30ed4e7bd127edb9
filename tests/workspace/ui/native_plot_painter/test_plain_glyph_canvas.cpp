/*
 * Draws the same 160 glyph runs twice over equal backdrops, once with QPainter and once through
 * PlainGlyphCanvas, and requires identical pixels. Each text is laid out once and both sides use
 * that layout, so a difference can only come from the drawing. On the canvas side runs are first
 * noted, then fetched and drawn one by one, and a run that draw refuses goes to the painter. The
 * rows vary size, weight, format, translation, clip, kept masks and pixel-at-a-time drawing.
 */
#include "tests/support/test_main.h"
#include "workspace/ui/native_plot_painter/plain_glyph_canvas.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QtTest>
#include <optional>
#include <random>

using namespace velk::ui;

namespace {

// Runs written straight into the image lay the painter's own pixels.
struct GlyphCanvasCase {
    // The rows fill these fields by position, so a field added or moved in the middle would
    // silently change what existing rows mean.
    int pixels = 12;
    bool bold = false;
    QImage::Format format = QImage::Format_ARGB32_Premultiplied;
    QPoint shift;      // the painter's translation
    QRect clip;        // none when empty
    bool twoClips = false; // a clip the canvas leaves to the painter
    // Masks kept from an earlier paint of some of the texts, and some runs
    // drawn without a note.
    bool keptMasks = false;
    bool narrow = false; // one pixel at a time, whatever the processor
};

// Gives the same picture on each call, so both sides start from equal pixels and a fresh copy can
// later show whether anything was drawn.
QImage glyphCanvasBackdrop(QImage::Format format)
{
    QImage image(360, 200, format);
    // Partly transparent rows and colour steps, so every blend is tried.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // A row is 360 px wide, so its alpha runs through all 256 values, starting 37 further
            // on in each row. An RGB32 image holds no alpha and gets 255, which premultiplying
            // leaves unchanged.
            const int alpha = format == QImage::Format_RGB32 ? 255 : (y * 37 + x) % 256;
            line[x] = qPremultiply(qRgba((x * 7) % 256, (y * 5) % 256, (x + y) % 256, alpha));
        }
    }
    return image;
}

} // namespace

// Lets Qt Test carry the struct as a table column. The macro specialises a Qt template, so it must
// stand at global scope, after the unnamed namespace has closed.
Q_DECLARE_METATYPE(GlyphCanvasCase)

class TestPlainGlyphCanvas : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void laysThePaintersPixels_data()
    {
        QTest::addColumn<GlyphCanvasCase>("setup");
        QTest::newRow("10 px") << GlyphCanvasCase { 10 };
        QTest::newRow("12 px bold") << GlyphCanvasCase { 12, true };
        QTest::newRow("opaque image") << GlyphCanvasCase { 11, false, QImage::Format_RGB32 };
        QTest::newRow("translated painter") << GlyphCanvasCase { 12, false, QImage::Format_ARGB32_Premultiplied,
                                                                 QPoint(7, -3) };
        QTest::newRow("clipped") << GlyphCanvasCase { 12, false, QImage::Format_ARGB32_Premultiplied, QPoint(),
                                                      QRect(40, 30, 250, 120) };
        QTest::newRow("clip of two rectangles") << GlyphCanvasCase { 12, false, QImage::Format_ARGB32_Premultiplied,
                                                                     QPoint(), QRect(40, 30, 250, 120), true };
        QTest::newRow("masks from an earlier paint") << GlyphCanvasCase { 12, false,
            QImage::Format_ARGB32_Premultiplied, QPoint(7, -3), QRect(40, 30, 250, 120), false, true };
        QTest::newRow("one pixel at a time") << GlyphCanvasCase { 12, false, QImage::Format_ARGB32_Premultiplied,
            QPoint(), QRect(40, 30, 250, 120), false, false, true };
    }

    void laysThePaintersPixels()
    {
        QFETCH(GlyphCanvasCase, setup);
        QFont font(QStringLiteral("Roboto"));
        font.setPixelSize(setup.pixels);
        font.setStyleStrategy(QFont::PreferNoShaping);
        if (setup.bold)
            font.setWeight(QFont::Bold);
        const QRawFont raw = QRawFont::fromFont(font);
        const QStringList texts { QStringLiteral("Label 174"), QStringLiteral("Previous Day High 1.0850"),
                                  QStringLiteral("Buy 12 \u00b7 Sell 8"), QStringLiteral("W@gy_|{}") };
        // Two opaque colours and two translucent ones, with alpha 153 and 40, so glyph coverage is
        // also combined with the pen's own alpha.
        const QList<QColor> colours { QColor(0x14, 0x85, 0x6c), QColor(120, 123, 134, 153), QColor(255, 255, 255),
                                      QColor(0x0a, 0x84, 0xff, 40) };

        // Origins at every 64th of a pixel and between them, some running
        // past the image's and the clip's edges.
        std::mt19937 random(7);
        // A fixed seed above these ranges makes the runs repeatable. The ranges start left of and
        // above the image and reach almost to its right edge and past its bottom.
        std::uniform_real_distribution<double> across(-30, 340);
        std::uniform_real_distribution<double> down(-5, 205);
        struct Drawn {
            int text;
            int colour;
            QPointF origin;
        };
        std::vector<Drawn> drawn;
        for (int i = 0; i < 160; ++i) {
            QPointF origin(std::floor(across(random)), std::floor(down(random)));
            // The first 128 runs step through the 64ths: run 5 starts 5/64 px across and 2/64 px
            // down. Down moves every second run, so its 64 steps take exactly 128 runs. The last
            // 32 take a random fraction across and 0.49 down.
            origin += i < 128 ? QPointF((i % 64) / 64.0, (i / 2 % 64) / 64.0)
                              : QPointF(std::uniform_real_distribution<double>(0, 1)(random), 0.49);
            drawn.push_back(Drawn { i % int(texts.size()), i % int(colours.size()), origin });
        }
        std::vector<PlainGlyphRun> runs(texts.size());
        for (int t = 0; t < texts.size(); ++t)
            QVERIFY(layOutPlainGlyphs(raw, texts[t], runs[std::size_t(t)]));

        // Both sides share this setup, so they differ only in who draws. The translation comes
        // first and moves the clip along: shift (7, -3) puts a clip at (40, 30) on device pixel
        // (47, 27).
        const auto prepare = [&](QPainter& painter) {
            painter.translate(setup.shift);
            if (setup.twoClips)
                painter.setClipRegion(QRegion(setup.clip) + QRegion(setup.clip.translated(0, 130)));
            else if (!setup.clip.isEmpty())
                painter.setClipRect(setup.clip);
        };
        // Each painter lives in a block of its own, so painting has ended before the images are
        // compared.
        QImage expected = glyphCanvasBackdrop(setup.format);
        {
            QPainter painter(&expected);
            prepare(painter);
            for (const Drawn& item : drawn) {
                painter.setPen(colours[item.colour]);
                painter.drawGlyphRun(item.origin, runs[std::size_t(item.text)].borrowed(raw));
            }
        }
        QImage direct = glyphCanvasBackdrop(setup.format);
        {
            QPainter painter(&direct);
            prepare(painter);
            // Declared ahead of the canvases that use it, so it outlives them. The same object
            // serves the earlier paint and then the tested one.
            PlainGlyphMasks masks;
            if (setup.keptMasks) {
                // Elsewhere, at other phases, and partly outside the image.
                QImage earlier(120, 40, QImage::Format_ARGB32_Premultiplied);
                earlier.fill(Qt::transparent);
                QPainter other(&earlier);
                // Draws every third run at a third of its origin, which fills the masks with some
                // of the texts at other fractions of a pixel. No run is noted here, and draw must
                // still accept each one.
                PlainGlyphCanvas canvas(other, masks);
                for (std::size_t i = 0; i < drawn.size(); i += 3)
                    QVERIFY(canvas.draw(
                        raw, runs[std::size_t(drawn[i].text)], drawn[i].origin / 3, colours[drawn[i].colour]));
            }
            // The two constructors are chosen between at run time, so the canvas is built in place
            // inside the optional.
            std::optional<PlainGlyphCanvas> kept;
            if (setup.keptMasks)
                kept.emplace(painter, masks);
            else
                kept.emplace(painter);
            PlainGlyphCanvas& canvas = *kept;
            if (setup.narrow)
                canvas.setWideLanes(false);
            // Only the clip of two rectangles keeps the canvas from writing pixels itself. Without
            // this check a canvas that handed everything to the painter would pass unnoticed.
            QCOMPARE(canvas.direct(), !setup.twoClips);
            for (std::size_t i = 0; i < drawn.size(); ++i) {
                // With kept masks the odd runs go unnoted, so half of the 160 reach draw without
                // having been announced.
                if (!setup.keptMasks || i % 2 == 0)
                    canvas.note(raw, runs[std::size_t(drawn[i].text)], drawn[i].origin);
            }
            // Keeps the order of the reference paint. Runs overlap and some colours are
            // translucent, so another order would blend to other pixels.
            for (const Drawn& item : drawn) {
                canvas.fetch(QRectF(item.origin, QSizeF(100, 10)));
                // A refused run is drawn by the painter with the same pen, origin and layout.
                // Refusal is accepted only for the clip of two rectangles.
                if (!canvas.draw(raw, runs[std::size_t(item.text)], item.origin, colours[item.colour])) {
                    QVERIFY(setup.twoClips);
                    painter.setPen(colours[item.colour]);
                    painter.drawGlyphRun(item.origin, runs[std::size_t(item.text)].borrowed(raw));
                }
            }
        }
        // If nothing had been drawn on either side the images would still match, so the reference
        // must first differ from a fresh backdrop.
        QVERIFY(expected != glyphCanvasBackdrop(setup.format));
        QCOMPARE(direct, expected);
    }
};

VELK_TEST_MAIN(TestPlainGlyphCanvas)

#include "test_plain_glyph_canvas.moc"
