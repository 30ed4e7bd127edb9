/*
 * Checks the decorations of feed tags and cards on two levels. The first calls the number and
 * paint functions directly with the animation time as an argument, so a frame at 4.8 s is drawn
 * without waiting; an empty time asks for the still pose. Painted results are read back pixel by
 * pixel from small transparent images, with the plain effect as the baseline for tags. The second
 * level puts real widgets in a window and looks at their geometry, paints and blurs, with a
 * hand-moved clock where repainting is at stake.
 */
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/ui/quenzar_feed_decor/feed_decor.h"
#include "workspace/ui/theme/platform_settings.h"

#include <QBoxLayout>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>

using velk::ui::FeedDecorColours;
using velk::ui::FeedDecorMotion;
using velk::ui::FeedDecorSkin;
using velk::ui::FeedDecorTag;
using velk::ui::FeedSkinPainter;
using velk::ui::FeedSkinPart;
using velk::workspace::FeedLook;

namespace {

// The same three colours that tagLook() holds as ARGB numbers, here as QColor for direct painting.
// Change both together.
const FeedDecorColours tagTestColours{QColor(0x5A, 0x2D, 0xE2), QColor(0x2D, 0x8E, 0xE2), QColor(0xFF, 0xFF, 0xFF)};

// Equal arguments give looks with equal fields, which the repaint test needs when it sets the same
// look a second time.
FeedLook tagLook(const QString& effect, const QString& text = QStringLiteral("Pro trader"))
{
    FeedLook look;
    look.id = effect;
    look.effect = effect;
    look.text = text;
    look.colours = {0xFF5A2DE2, 0xFF2D8EE2, 0xFFFFFFFF};
    return look;
}

velk::ui::FeedTagStyle tagTestStyle()
{
    velk::ui::FeedTagStyle style;
    style.font = QFont(QStringLiteral("Roboto"));
    style.font.setPixelSize(13);
    style.font.setWeight(QFont::ExtraBold);
    style.padX = 13;
    style.padY = 4;
    // With padY above and below this makes 20.8 + 2 × 4 = 28.8, which fits the 29 pixel high box
    // in tagImage().
    style.lineHeight = 20.8;
    return style;
}

// A tag of 120 × 29 at (20, 20) of a 160 × 69 image.
QImage tagImage(const QString& effect, std::optional<double> t)
{
    // The 20 pixel border stays transparent unless an effect paints outside the pill, so alpha
    // found there belongs to the effect and not to the fill.
    QImage image(160, 69, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    velk::ui::paintFeedTag(painter, QRectF(20, 20, 120, 29), QStringLiteral("Pro trader"), tagTestStyle(), effect,
                           tagTestColours, t, nullptr);
    painter.end();
    return image;
}

// Draws a single layer with the card filling the whole image: x = 0 is the card's left edge and,
// at the default size, (100, 50) its middle.
QImage skinImage(const QString& effect, FeedSkinPart part, std::optional<double> t, QSize size = {200, 100})
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    FeedSkinPainter::paintAt(painter, QSizeF(size), effect, tagTestColours, 12, part, t, nullptr);
    painter.end();
    return image;
}

} // namespace

class FeedDecorTagsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void glitchSteps_data()
    {
        QTest::addColumn<QString>("effect");
        QTest::addColumn<double>("t");
        QTest::addColumn<int>("step");
        // The times 4.8, 5.1 and 2.3 fall inside a burst and 3.0 between bursts, where the step is
        // 0. The last row reuses a burst time with another effect, so a result that ignored the
        // effect name would fail.
        QTest::newRow("4.8 s") << "glitch" << 4.8 << 1;
        QTest::newRow("5.1 s") << "glitch" << 5.1 << 4;
        QTest::newRow("3.0 s") << "glitch" << 3.0 << 0;
        QTest::newRow("2.3 s") << "glitch" << 2.3 << 2;
        QTest::newRow("not a glitch") << "glow" << 4.8 << 0;
    }

    void glitchSteps()
    {
        QFETCH(QString, effect);
        QFETCH(double, t);
        QFETCH(int, step);
        QCOMPARE(velk::ui::decorGlitchStep(effect, t), step);
        QCOMPARE(velk::ui::decorGlitchStep(effect, std::nullopt), 0);
    }

    void glitchGhostsShowOnlyInABurst()
    {
        // None of the tag's own colours can pass for this cyan: the closest, 0x2D8EE2, is already
        // 87 away in green (0x8E against 0xE5).
        const auto cyan = [](const QImage& image) { return velk::testing::pixelsNear(image, 0xFF00E5FF, 40); };
        QVERIFY(cyan(tagImage(QStringLiteral("glitch"), 4.8)) > 5);
        QCOMPARE(cyan(tagImage(QStringLiteral("glitch"), 3.0)), 0);
        // Without a time the glitch has no ghosts at all, so the whole image must equal the plain
        // one, not just its cyan count.
        QCOMPARE(tagImage(QStringLiteral("glitch"), std::nullopt), tagImage(QStringLiteral("plain"), std::nullopt));
    }

    void shineSweepsAcross()
    {
        // The two timed samples lie at 0.3 and 0.7 of 2.6 s (0.78 s and 1.82 s), and the band
        // moves from 7.5 to 29 between them.
        const auto shine = velk::ui::decorTagShine(10, 0.78);
        QVERIFY(qAbs(shine.x - 7.5) < 1e-9);
        QCOMPARE(shine.slant, -20.0);
        QCOMPARE(velk::ui::decorTagShine(10, std::nullopt).x, 0.0);
        QVERIFY(qAbs(velk::ui::decorTagShine(10, 2.6 * 0.7).x - 29) < 1e-9);
        // Without a clock the band rests over the left 40 %: brighter there,
        // untouched beyond.
        const QImage plain = tagImage(QStringLiteral("plain"), std::nullopt);
        const QImage shone = tagImage(QStringLiteral("shine"), std::nullopt);
        // The tag starts at x = 20 and 40 % of its 120 pixels is 48, so the resting band ends near
        // x = 68. Pixel 44 is well inside it and pixel 130 far beyond.
        QVERIFY(qBlue(shone.pixel(44, 24)) > qBlue(plain.pixel(44, 24)) + 20);
        QCOMPARE(shone.pixel(130, 24), plain.pixel(130, 24));
    }

    void stillTagsKeepTheirUnderlay()
    {
        // Pixel (80, 16), read below, is halfway along the tag and 4 pixels above its top at y =
        // 20. Alpha there can only come from an underlay: the still glow has none, the still flame
        // keeps its own, and plain shows the spot is otherwise empty.
        QCOMPARE(tagImage(QStringLiteral("glow"), std::nullopt), tagImage(QStringLiteral("plain"), std::nullopt));
        // The glow breathes out beyond the pill with a clock.
        QVERIFY(qAlpha(tagImage(QStringLiteral("glow"), 0.75).pixel(80, 16)) > 0);
        const QImage flame = tagImage(QStringLiteral("flame"), std::nullopt);
        QVERIFY(qAlpha(flame.pixel(80, 16)) > 0);
        QCOMPARE(qAlpha(tagImage(QStringLiteral("plain"), std::nullopt).pixel(80, 16)), 0);
    }

    void tagsRepaintOnlyOnRealChanges()
    {
        // Clock and lifecycle come before the window so that they are destroyed after it; the
        // motion area is given their addresses.
        velk::platform::ManualClock time;
        velk::platform::AppLifecycle life;
        QWidget window;
        auto* settings = new velk::ui::FakePlatformSettings(&window);
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(30, 30, 30, 30);
        auto* tag = new FeedDecorTag(tagLook(QStringLiteral("shine")), true);
        // A text of spaces only counts as no text: this tag must shrink to 0 × 0 instead of
        // showing an empty pill.
        auto* blank = new FeedDecorTag(tagLook(QStringLiteral("glow"), QStringLiteral("   ")), true);
        row->addWidget(tag);
        row->addWidget(blank);
        row->addStretch(1);
        auto* area = new FeedDecorMotion(content, &time, &life, &window);
        area->resize(300, 100);
        window.resize(300, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The first paint has to be over before the count is taken, or it would be mistaken for a
        // repaint caused by setLook().
        QVERIFY(QTest::qWaitFor([tag] { return tag->listening() && tag->paints() > 0; }, 2000));
        QCOMPARE(blank->size(), QSize(0, 0));
        QCOMPARE(tag->height(), 29);

        const int before = tag->paints();
        // A new object with equal values is no change. The events are processed before comparing
        // because a widget's update() only queues its paint.
        tag->setLook(tagLook(QStringLiteral("shine")));
        QCoreApplication::processEvents();
        QCOMPARE(tag->paints(), before);

        // Reduced motion: the clock goes, one repaint in the static pose.
        settings->setReducedMotion(true);
        // The clock and the listener go within the setter call itself; only the repaint waits for
        // the event loop.
        QVERIFY(!tag->clock());
        QVERIFY(!tag->listening());
        QVERIFY(QTest::qWaitFor([tag, before] { return tag->paints() == before + 1; }, 2000));
        // A tag still tied to the clock would paint again here and push the count past before + 1.
        time.advance(400);
        QCoreApplication::processEvents();
        QCOMPARE(tag->paints(), before + 1);
        // Hidden, a tag holds no listener.
        settings->setReducedMotion(false);
        QVERIFY(tag->listening());
        tag->hide();
        QVERIFY(!tag->listening());
    }

    void skinNumbers()
    {
        // These values are the upper tail of the normal distribution: one half at 0, falling to
        // about 0.124 at 15 / 13 = 1.154, with the mirror rule tail(−x) = 1 − tail(x).
        QVERIFY(qAbs(velk::ui::decorTail(0) - 0.5) < 1e-9);
        QVERIFY(qAbs(velk::ui::decorTail(2.0 / 13) - 0.439) < 1e-3);
        QVERIFY(qAbs(velk::ui::decorTail(15.0 / 13) - 0.124) < 1e-3);
        QVERIFY(qAbs(velk::ui::decorTail(-1) - (1 - velk::ui::decorTail(1))) < 1e-9);
        // Ice at half breath (1.25 s of its 5 s).
        const double b = velk::ui::decorBreath(1.25, 5);
        QVERIFY(qAbs(b - 0.5) < 1e-9);
        // With b = 0.5 the arguments are 12.5 and 14. The depth fits 2.4 × 14 − 12.5 = 21.1, and
        // the first alpha is decorTail(12.5 / 14), about 0.186. The last alpha must be exactly 0
        // so that the glow ends without a visible line.
        const auto ice = velk::ui::decorInsetGlow(QSizeF(680, 320), 15 - 5 * b, 13 + 2 * b);
        QVERIFY(qAbs(ice.depth - 21.1) < 1e-9);
        QVERIFY(qAbs(ice.alphas[0] - 0.1860) < 1e-3);
        QCOMPARE(ice.alphas[6], 0.0);
        QVERIFY(qAbs(velk::ui::decorInsetGlow(QSizeF(680, 320), 2, 13).depth - 29.2) < 1e-9);
        // The depth is held to half the shorter side, 30 / 2 = 15, so glows from opposite edges
        // don't overlap; unheld it would be 29.2 as in the line above.
        QCOMPARE(velk::ui::decorInsetGlow(QSizeF(30, 300), 2, 13).depth, 15.0);
        const auto neon = velk::ui::decorSkinAround(QStringLiteral("neon"), 0.6);
        QVERIFY(qAbs(neon.blur - 18) < 1e-9 && qAbs(neon.growth + 6) < 1e-9);
        const auto stillNeon = velk::ui::decorSkinAround(QStringLiteral("neon"), std::nullopt);
        QVERIFY(stillNeon.blur == 18 && stillNeon.growth == -7);
        // Compared by absolute distance because QCOMPARE on doubles is relative and would reject a
        // tiny rounding error next to zero.
        QVERIFY(qAbs(velk::ui::decorEmberTurn(1.0)) < 1e-12);
        const QLineF foil = velk::ui::decorFoilLine(QSizeF(100, 50), 1.45);
        QVERIFY(qAbs(foil.x1() - 135.552) < 1e-9 && qAbs(foil.x2() - 375.552) < 1e-9 && qAbs(foil.y2() - 86.4) < 1e-9);
    }

    void skinLayersPaintWhereTheySay()
    {
        // The outline runs along the edge and leaves the card's middle.
        const QImage edge = skinImage(QStringLiteral("ice"), FeedSkinPart::edge, std::nullopt);
        QVERIFY(qAlpha(edge.pixel(0, 50)) > 60);
        QCOMPARE(qAlpha(edge.pixel(100, 50)), 0);
        // The ember's inside glow rises from the bottom only.
        const QImage ember = skinImage(QStringLiteral("ember"), FeedSkinPart::inside, std::nullopt);
        QVERIFY(qAlpha(ember.pixel(100, 98)) > 60);
        QCOMPARE(qAlpha(ember.pixel(100, 2)), 0);
        const QImage ice = skinImage(QStringLiteral("ice"), FeedSkinPart::inside, std::nullopt);
        QVERIFY(qAlpha(ice.pixel(100, 1)) > 10);
        QVERIFY(qAlpha(ice.pixel(1, 50)) > 10);
        // The ice glow comes in from the top and the left, yet must fade out before the middle, 50
        // pixels from the top and bottom edges.
        QCOMPARE(qAlpha(ice.pixel(100, 50)), 0);
        QImage blank(10, 10, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        QPainter painter(&blank);
        // A card without width must leave the image untouched, even for an animated effect.
        FeedSkinPainter::paintAt(painter, QSizeF(0, 10), QStringLiteral("neon"), tagTestColours, 4, FeedSkinPart::edge,
                                 1.0, nullptr);
        painter.end();
        QCOMPARE(velk::testing::solidBounds(blank), QRect());
    }

    void skinsStackAroundTheCard()
    {
        QWidget window;
        window.resize(400, 300);
        FeedLook ember = tagLook(QStringLiteral("ember"));
        auto* card = new QWidget;
        auto* skin = new FeedDecorSkin(ember, card, 12, &window);
        skin->setGeometry(60, 60, 280, 160);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(skin->around() && skin->edge());
        // The outer layer reaches 36 pixels past the skin on each side: 60 − 36 = 24, 280 + 72 =
        // 352 and 160 + 72 = 232. It covers more than the card, so it has to let mouse events
        // through.
        QCOMPARE(skin->around()->geometry(), QRect(24, 24, 352, 232));
        QVERIFY(skin->around()->testAttribute(Qt::WA_TransparentForMouseEvents));
        // The still ember glow is blurred once, then drawn again.
        QVERIFY(QTest::qWaitFor([skin] { return skin->around()->paints() > 0; }, 2000));
        skin->around()->repaint();
        QCOMPARE(skin->around()->blurs().blurs(), 1);

        FeedLook glow = tagLook(QStringLiteral("glow"));
        // Glow has an inside layer, while foil, neon and a missing look give null, so callers must
        // check the result.
        QVERIFY(FeedDecorSkin::inside(glow, 12) != nullptr);
        QVERIFY(!FeedDecorSkin::inside(tagLook(QStringLiteral("foil")), 12));
        QVERIFY(!FeedDecorSkin::inside(tagLook(QStringLiteral("neon")), 12));
        QVERIFY(!FeedDecorSkin::inside(std::nullopt, 12));
        FeedDecorSkin bare(std::nullopt, new QWidget, 12);
        QVERIFY(!bare.around() && !bare.edge());
    }

    // A still glow drawn again from its cache looks as it did when it was
    // blurred, at one and two device pixels a point.
    void aKeptGlowDrawsAsItWasBlurred_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("1x") << 1.0;
        QTest::newRow("2x") << 2.0;
    }
    void aKeptGlowDrawsAsItWasBlurred()
    {
        QFETCH(qreal, ratio);
        const auto paint = [ratio](velk::ui::FeedBlurCache& cache) {
            // The image grows with the ratio (840 × 520 at 2x) while the painter keeps working in
            // 420 × 260 points.
            QImage image(QSize(420, 260) * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            // The same 36 points that the outer layer reaches past a card, so the glow isn't cut
            // off at the left or top.
            painter.translate(36, 36);
            FeedSkinPainter::paintAt(painter, QSizeF(340, 180), QStringLiteral("ember"), tagTestColours, 12,
                                     FeedSkinPart::around, std::nullopt, &cache);
            return image;
        };
        velk::ui::FeedBlurCache cache;
        const QImage first = paint(cache);
        const QImage again = paint(cache);
        const QImage third = paint(cache);
        // The first call blurs and fills the cache; the other two draw from it. Those two must be
        // identical, while the first may differ by rounding.
        QCOMPARE(cache.blurs(), 1);
        QCOMPARE(again, third);
        int worst = 0;
        for (int y = 0; y < first.height(); ++y)
            for (int x = 0; x < first.width(); ++x) {
                const QRgb a = first.pixel(x, y);
                const QRgb b = again.pixel(x, y);
                worst = std::max({worst, std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        QVERIFY2(worst <= 6, qPrintable(QString::number(worst)));
        // Two empty images would pass the comparison above, so this makes sure that something was
        // drawn.
        QVERIFY(velk::testing::solidBounds(again).isValid());
    }

    // The five tag effects at rest and mid-animation, small and large.
    void tagsPaintInPlace()
    {
        QWidget window;
        QPalette dark = window.palette();
        dark.setColor(QPalette::Window, QColor(0x14161C));
        window.setPalette(dark);
        window.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(30, 30, 30, 30);
        column->setSpacing(18);
        for (const QString& effect : velk::workspace::feedDecorEffects(velk::workspace::FeedDecorKind::tag)) {
            auto* row = new QHBoxLayout;
            row->setSpacing(24);
            row->addWidget(new FeedDecorTag(tagLook(effect, effect + QStringLiteral(" tag")), true));
            row->addWidget(new FeedDecorTag(tagLook(effect, effect + QStringLiteral(" tag")), false));
            row->addStretch(1);
            column->addLayout(row);
        }
        column->addStretch(1);
        window.resize(420, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        velk::testing::saveScreenshot(window.grab().toImage(), QStringLiteral("feed-decor-tags"));
        // Adding the rows to the window's layout made the tags children of the window, which is
        // how they are found here.
        for (auto* tag : window.findChildren<FeedDecorTag*>())
            QVERIFY(tag->layer()->isVisible());
    }
};

// The moc output has to be included after the class because Q_OBJECT is used in a source file, not
// in a header.
VELK_TEST_MAIN(FeedDecorTagsTest)

#include "test_feed_decor_tags.moc"
