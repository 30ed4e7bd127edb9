/*
 * Tests the glass look from its numbers up to its pixels: the profile chosen for a level, the
 * scope that carries level and contrast down a widget tree, the surface that combines scope,
 * platform settings and theme, and the blur itself. Pixel tests render a surface alone to read its
 * own alpha, or grab a striped parent to see what shows through. A recording renderer takes the
 * place of the real one where the test asks whether and with what the surface calls it. Themes,
 * scopes and settings are attached to a widget and are found from the widgets below it.
 */
#include "workspace/ui/theme/liquid_glass.h"
#include "tests/support/test_main.h"

#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"

#include <QPainter>
#include <QtTest>

using namespace velk::ui;

namespace {

// Renders a widget alone onto transparency, so pixels show its own alpha.
QImage renderAlone(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Empty flags drop the defaults of render(), which would add the window background and the
    // child widgets to the image.
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image.convertToFormat(QImage::Format_ARGB32);
}

// A renderer that records what it was given.
class RecordingRenderer final : public GlassRenderer {
public:
    bool refractive() const override { return false; }
    // Paints nothing, so with this renderer installed the image holds just what the surface draws
    // by itself.
    void paintGlass(QPainter&, const QImage& backdrop, const QPointF&, const GlassLayer& layer) const override
    {
        ++calls;
        lastBackdropEmpty = backdrop.isNull();
        lastLayer = layer;
    }
    // Mutable because paintGlass() is const in the interface and still has to record.
    mutable int calls = 0;
    // Starts as true, so a test that expects a backdrop cannot pass unless a call has cleared it.
    mutable bool lastBackdropEmpty = true;
    mutable GlassLayer lastLayer;
};

// A parent that paints sharp black and white stripes 2 px wide.
class Stripes final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The pattern repeats every two pixels, x black and x + 1 white, so two neighbouring
        // columns already span the full grey range from 0 to 255.
        for (int x = 0; x < width(); x += 2)
            p.fillRect(x, 0, 1, height(), Qt::black), p.fillRect(x + 1, 0, 1, height(), Qt::white);
    }
};

class TestLiquidGlass : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void profiles_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("solid");
        QTest::addColumn<qreal>("opacity");
        QTest::addColumn<qreal>("blur");
        QTest::addColumn<qreal>("thickness");
        QTest::addColumn<qreal>("index");
        QTest::newRow("clear light") << 0 << false << false << 0.16 << 1.5 << 22.0 << 1.33;
        QTest::newRow("clear dark") << 0 << true << false << 0.27 << 1.5 << 22.0 << 1.33;
        QTest::newRow("balanced light") << 1 << false << false << 0.70 << 12.0 << 14.0 << 1.18;
        QTest::newRow("balanced dark") << 1 << true << false << 0.77 << 12.0 << 14.0 << 1.18;
        QTest::newRow("solid level") << 2 << true << false << 1.0 << 0.0 << 0.0 << 1.0;
        // Asking for solid overrides the level: level 0 gives the same values here as level 2.
        QTest::newRow("solid asked") << 0 << true << true << 1.0 << 0.0 << 0.0 << 1.0;
        // A level outside 0 to 2 falls back to the values of level 1, above as well as below the
        // range.
        QTest::newRow("level 3 is balanced") << 3 << false << false << 0.70 << 12.0 << 14.0 << 1.18;
        QTest::newRow("level -1 is balanced") << -1 << true << false << 0.77 << 12.0 << 14.0 << 1.18;
    }

    void profiles()
    {
        QFETCH(int, level);
        QFETCH(bool, dark);
        QFETCH(bool, solid);
        QFETCH(qreal, opacity);
        QFETCH(qreal, blur);
        QFETCH(qreal, thickness);
        QFETCH(qreal, index);
        const GlassProfile profile = GlassProfile::forLevel(level, dark, solid);
        QCOMPARE(profile.opacity, opacity);
        QCOMPARE(profile.blur, blur);
        QCOMPARE(profile.thickness, thickness);
        QCOMPARE(profile.refractiveIndex, index);
    }

    void scopeAnnouncesOnlyChanges()
    {
        QWidget host;
        LiquidGlassScope scope(&host, 1, false);
        QSignalSpy spy(&scope, &LiquidGlassScope::changed);
        // Both calls repeat the values given to the constructor, so neither may emit.
        scope.set(1, false);
        scope.setLevel(1);
        QCOMPARE(spy.count(), 0);
        scope.setLevel(0);
        scope.setHighContrast(true);
        // Level 0 and high contrast were set by the two calls before, so this one changes nothing
        // and the count stays at 2.
        scope.set(0, true);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(scope.level(), 0);
        QVERIFY(scope.highContrast());
    }

    void surfaceState_data()
    {
        QTest::addColumn<int>("scopeLevel"); // -9: no scope
        QTest::addColumn<bool>("highContrast");
        QTest::addColumn<bool>("systemContrast");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("solid");
        QTest::newRow("no scope") << -9 << false << false << 1 << false;
        QTest::newRow("no scope, system contrast") << -9 << false << true << 1 << true;
        QTest::newRow("clear") << 0 << false << false << 0 << false;
        // High contrast makes the surface solid but leaves the reported level at 0, so the chosen
        // level is not lost.
        QTest::newRow("clear, high contrast") << 0 << true << false << 0 << true;
        QTest::newRow("clear, system contrast") << 0 << false << true << 0 << true;
        QTest::newRow("solid level") << 2 << false << false << 2 << true;
    }

    void surfaceState()
    {
        QFETCH(int, scopeLevel);
        QFETCH(bool, highContrast);
        QFETCH(bool, systemContrast);
        QFETCH(int, level);
        QFETCH(bool, solid);
        QWidget root;
        applyVelkTheme(&root, velkTheme(true, true));
        auto* settings = new FakePlatformSettings(&root);
        settings->setIncreasedContrast(systemContrast);
        // Widgets on the stack must be declared after their parent: they are then destroyed first
        // and leave its child list. The other way round, the parent would delete an object it did
        // not allocate.
        QWidget middle(&root);
        if (scopeLevel != -9)
            new LiquidGlassScope(&middle, scopeLevel, highContrast);
        LiquidSurface surface(&middle);
        const GlassState state = surface.glassState();
        QCOMPARE(state.level, level);
        QCOMPARE(state.solid, solid);
        QVERIFY(state.dark);
        // The expected profile is computed with the level and solidity of the row, which ties the
        // surface to the table in profiles().
        QCOMPARE(state.profile, GlassProfile::forLevel(level, true, solid));
        if (solid)
            QCOMPARE(state.profile, GlassProfile::solidProfile());
    }

    void darkClearSurfaceShowsTheFillAlpha()
    {
        LiquidSurface surface;
        applyVelkTheme(&surface, velkTheme(true, true));
        // The scope hangs on the surface itself, so the lookup has to start at the widget and not
        // at its parent.
        new LiquidGlassScope(&surface, 0, false);
        surface.resize(600, 600);
        const QImage image = renderAlone(surface);
        // Near the top-left corner the fill is at its first stop; on the
        // anti-diagonal through the centre (clear of the text) at its middle one.
        QVERIFY2(qAbs(qAlpha(image.pixel(20, 20)) - 0.27 * 255) <= 2, qPrintable(QString::number(qAlpha(image.pixel(20, 20)))));
        // The first stop gives 0.27 * 255, about 69, and the middle one 0.27 * 0.86 * 255, about
        // 59, so a tolerance of 2 still tells them apart. The point lies on the anti-diagonal
        // because 450 + 150 = 600.
        QVERIFY2(qAbs(qAlpha(image.pixel(450, 150)) - 0.27 * 0.86 * 255) <= 2,
                 qPrintable(QString::number(qAlpha(image.pixel(450, 150)))));
        // Outside the rounded corner nothing is painted.
        QCOMPARE(qAlpha(image.pixel(1, 1)), 0);
    }

    void solidSurfaceIsOpaqueAndUnblurred()
    {
        Stripes parent;
        parent.resize(400, 300);
        applyVelkTheme(&parent, velkTheme(false, true));
        auto* scope = new LiquidGlassScope(&parent, 2, false);
        auto* surface = new LiquidSurface(&parent);
        surface->setGeometry(50, 50, 300, 200);
        // The test keeps its own reference, so the counters can be read after each rendering.
        auto renderer = std::make_shared<RecordingRenderer>();
        surface->setGlassRenderer(renderer);

        QImage image = renderAlone(*surface);
        // The points keep clear of the rounded corners, where even a solid surface is transparent.
        for (QPoint at : {QPoint(20, 20), QPoint(150, 30), QPoint(280, 180), QPoint(60, 150)})
            QCOMPARE(qAlpha(image.pixel(at)), 255);
        // A solid surface does not reach the renderer at all.
        QCOMPARE(renderer->calls, 0);

        // The same surface at level 0 hands the blur to the renderer with the backdrop.
        scope->setLevel(0);
        image = renderAlone(*surface);
        // The count is still 0 from the solid rendering, so 1 means that one rendering makes one
        // call.
        QCOMPARE(renderer->calls, 1);
        // Only the surface is rendered, yet it has a backdrop: it gets one from its parent by
        // itself.
        QVERIFY(!renderer->lastBackdropEmpty);
        QCOMPARE(renderer->lastLayer.profile, GlassProfile::forLevel(0, false, false));
        QCOMPARE(renderer->lastLayer.radius, 28.0);
        QCOMPARE(renderer->lastLayer.saturation, 1.12);
        // The recorder painted nothing, so this alpha comes from the surface's own translucent
        // fill.
        QVERIFY(qAlpha(image.pixel(150, 30)) < 255);
    }

    void balancedSurfaceBlursWhatLiesBehind()
    {
        Stripes parent;
        parent.resize(400, 300);
        applyVelkTheme(&parent, velkTheme(true, true));
        auto* surface = new LiquidSurface(&parent); // no scope: Balanced
        surface->setGeometry(50, 50, 300, 200);
        const QImage image = parent.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // Difference between the lightest and darkest grey in eight neighbouring columns: 255 over
        // bare stripes, near 0 where they have been blended.
        const auto spread = [&image](int y, int x0) {
            int low = 255;
            int high = 0;
            for (int x = x0; x < x0 + 8; ++x) {
                low = qMin(low, qGray(image.pixel(x, y)));
                high = qMax(high, qGray(image.pixel(x, y)));
            }
            return high - low;
        };
        QCOMPARE(spread(20, 10), 255);   // beside the surface: sharp stripes
        // The 0.77 fill alone would leave about 0.23 * 255 = 59 levels between the stripes, so a
        // spread of at most 4 needs the blur as well.
        QVERIFY2(spread(100, 120) <= 4, qPrintable(QString::number(spread(100, 120)))); // under the glass: smooth
    }

    void previewPaintsAtAnySize_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("0") << 0;
        QTest::newRow("1") << 1;
        // One pixel less than the two side margins of 14, so the inner surface has to stop at
        // width 0 instead of going negative.
        QTest::newRow("27") << 27;
        QTest::newRow("40") << 40;
        QTest::newRow("320") << 320;
        QTest::newRow("1200") << 1200;
    }

    void previewPaintsAtAnySize()
    {
        QFETCH(int, width);
        QWidget root;
        applyVelkTheme(&root, velkTheme(false, true));
        new LiquidGlassScope(&root, 1, false);
        GlassModePreview preview(&root);
        preview.resize(width, 300);
        // The requested height of 300 is not taken; the preview keeps its own.
        QCOMPARE(preview.height(), 105);
        // A width of 0 would give a null image that cannot be painted on, hence at least 1 x 1.
        QImage image(preview.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // DrawChildren brings in the inner surface; leaving out the window background keeps the
        // corners transparent for the check below.
        preview.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        image = image.convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(preview.surface()->geometry(), QRect(14, 25, qMax(0, width - 28), 55));
        // The pixel checks need room, so narrower previews are tested for geometry and for
        // painting without trouble.
        if (width < 320)
            return;
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0); // rounded corner
        // The scene: the gradient's first colour between grid lines.
        const QColor scene = image.pixelColor(8, 8);
        QVERIFY2(qAbs(scene.red() - 0x98) <= 12 && qAbs(scene.green() - 0xCA) <= 12 && scene.blue() >= 0xF0,
                 qPrintable(scene.name()));
        // The light glass lightens what it covers.
        const int x = width / 2 / 16 * 16 + 8; // between grid lines
        // For width 320 the column is 160 / 16 * 16 + 8 = 168. Row 32 lies inside the surface,
        // which starts at 25, and row 8 above it, on the same column of the scene.
        const QColor glass = image.pixelColor(x, 32);
        const QColor bare = image.pixelColor(x, 8);
        // Red and green are compared because the blue of the scene is already near its maximum and
        // has little room to grow.
        QVERIFY2(qMin(glass.red(), glass.green()) > qMin(bare.red(), bare.green()) + 20,
                 qPrintable(glass.name() + QLatin1Char(' ') + bare.name()));
    }

    void blur_data()
    {
        QTest::addColumn<qreal>("sigma");
        QTest::newRow("none") << 0.0;
        QTest::newRow("clear") << 1.5;
        QTest::newRow("balanced") << 12.0;
        // A radius beyond the borders of both test images makes the edge handling matter for every
        // pixel.
        QTest::newRow("wider than the image") << 40.0;
    }

    void blur()
    {
        QFETCH(qreal, sigma);
        QImage dot(31, 31, QImage::Format_ARGB32_Premultiplied);
        dot.fill(Qt::transparent);
        // One opaque white pixel in the exact centre shows the shape of the blur by itself.
        dot.setPixel(15, 15, 0xFFFFFFFF);
        const QImage blurred = gaussianBlur(dot, sigma);
        QCOMPARE(blurred.size(), dot.size());
        if (sigma == 0) {
            QCOMPARE(blurred, dot);
            return;
        }
        QVERIFY(qAlpha(blurred.pixel(15, 15)) < 255);
        // Symmetric spread.
        QCOMPARE(qAlpha(blurred.pixel(15 - 2, 15)), qAlpha(blurred.pixel(15 + 2, 15)));
        QCOMPARE(qAlpha(blurred.pixel(15, 15 - 2)), qAlpha(blurred.pixel(15, 15 + 2)));
        // A uniform image stays uniform (edges repeat rather than fade).
        QImage flat(17, 9, QImage::Format_ARGB32_Premultiplied);
        // Corners are where a fading edge would lose the most; the exact comparison also asks that
        // the weights add up to 1 after rounding.
        flat.fill(QColor(10, 20, 30, 200));
        const QImage flatBlurred = gaussianBlur(flat, sigma);
        QCOMPARE(flatBlurred.pixel(0, 0), flat.pixel(0, 0));
        QCOMPARE(flatBlurred.pixel(16, 8), flat.pixel(16, 8));
    }
};

} // namespace

VELK_TEST_MAIN(TestLiquidGlass)
#include "test_liquid_glass.moc"
