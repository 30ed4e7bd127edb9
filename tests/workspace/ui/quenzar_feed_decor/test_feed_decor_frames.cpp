/*
 * Checks the decorative frames around feed avatars, from the arithmetic up to live windows. The
 * lower tests call the timing functions and paint straight into transparent images, where an empty
 * time means the static pose, then probe single pixels. The upper ones put FeedDecorFrame widgets
 * in a shown window: a frame with a look has a larger layer outside its own box, and a
 * FeedDecorMotion ancestor supplies the clock that makes moving layers repaint. Time there comes
 * from a ManualClock, so it moves on advance(), while the paints of the window still need the
 * event loop.
 */
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/ui/quenzar_feed_decor/feed_decor.h"
#include "workspace/ui/theme/platform_settings.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <numbers>

using velk::ui::FeedDecorColours;
using velk::ui::FeedDecorFrame;
using velk::ui::FeedDecorMotion;
using velk::ui::FeedFramePainter;
using velk::workspace::FeedLook;

namespace {

// Pure red, green and blue, so that a probed pixel tells which of the three colours an effect
// used: shimmer glints come out blue, frost flakes green.
const FeedDecorColours decorTestColours{QColor(0xFF, 0, 0), QColor(0, 0xFF, 0), QColor(0, 0, 0xFF)};

QImage frameImage(const QString& effect, std::optional<double> t, int side = 200)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    FeedFramePainter::paintAt(painter, QSizeF(side, side), effect, decorTestColours, t);
    painter.end();
    return image;
}

// The pixel at a design-space point of a 200-px frame.
QRgb designPixel(const QImage& image, double x, double y)
{
    // The design space is 100 units wide, so two pixels go to a unit; with another side than 200
    // the factor would be wrong.
    return image.pixel(int(x * 2), int(y * 2));
}

// Polar form around the centre (50, 50), in radians. As y grows downwards, 0 is three o'clock,
// angles run clockwise and −π/2 is twelve o'clock.
QRgb designPixelAt(const QImage& image, double radius, double angle)
{
    return designPixel(image, 50 + radius * std::cos(angle), 50 + radius * std::sin(angle));
}

FeedLook lookOf(const QString& effect)
{
    FeedLook look;
    look.id = effect;
    look.effect = effect;
    look.colours = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    return look;
}

// One row for each frame effect.
void frameEffectRows()
{
    QTest::addColumn<QString>("effect");
    for (const QString& effect : velk::workspace::feedDecorEffects(velk::workspace::FeedDecorKind::frame))
        QTest::newRow(qPrintable(effect)) << effect;
}

// A round avatar in one colour.
class RoundAvatar final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2864ED));
        painter.drawEllipse(QRectF(rect()));
    }
};

// A widget that counts its paints.
class CountingBox final : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

} // namespace

class FeedDecorFramesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void timingRoutines()
    {
        // 0.175 is halfway to the second key at 0.35, so the value is halfway from 1.0 to 0.88:
        // 0.94.
        QVERIFY(qAbs(velk::ui::decorKeys(1.0, 0.88, 1.1, 1.0, 0.175) - 0.94) < 1e-9);
        QVERIFY(qAbs(velk::ui::decorKeys(1.0, 0.88, 1.1, 1.0, 0.35) - 0.88) < 1e-9);
        QCOMPARE(velk::ui::decorKeys(1.0, 0.88, 1.1, 1.0, -1), 1.0);
        // A NaN position gives the last key. That key is 0.5 here, unlike the first, so the two
        // can be told apart.
        QCOMPARE(velk::ui::decorKeys(1.0, 0.88, 1.1, 0.5, std::nan("")), 0.5);
        QVERIFY(qAbs(velk::ui::decorEase(0.5) - 0.5) < 1e-9);
        // The curve eases in: a quarter of the way it is well behind.
        QVERIFY(qAbs(velk::ui::decorEase(0.25) - 0.129161) < 1e-4);
        QVERIFY(qAbs(velk::ui::decorEaseOut(0.25) - 0.378138) < 1e-4);
        QCOMPARE(velk::ui::decorEase(2), 1.0);
        // The period comes first: 12 into a period of 5 leaves 2, and 2 / 5 is 0.4.
        QVERIFY(qAbs(velk::ui::decorPhase(5, 12) - 0.4) < 1e-12);
        QCOMPARE(velk::ui::decorBreath(std::nullopt, 1.5), 0.0);
        QVERIFY(qAbs(velk::ui::decorBreath(0.75, 1.5) - 1.0) < 1e-9);
        const double offsets[4] = {0, 0.2, 0.4, 0.6};
        // These fit 2.6 plus 1.8 times the fraction of 0.7 × i: for i = 2, 1.4 leaves 0.4, and 2.6
        // + 0.72 is 3.32.
        const double flakePeriods[4] = {2.6, 3.86, 3.32, 2.78};
        for (int i = 0; i < 4; ++i) {
            QVERIFY(qAbs(velk::ui::decorSpreadOffset(i) - offsets[i]) < 1e-12);
            QVERIFY(qAbs(velk::ui::decorSpreadPeriod(i, 2.6, 1.8) - flakePeriods[i]) < 1e-12);
        }
    }

    void boltsFlicker_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<QList<double>>("brightness");
        QTest::newRow("0.7 s") << 0.7 << QList<double>{0.9, 0, 0.25};
        QTest::newRow("0.55 s") << 0.55 << QList<double>{1, 0, 1};
        QTest::newRow("0.18 s") << 0.18 << QList<double>{0.25, 1, 0};
    }

    void boltsFlicker()
    {
        QFETCH(double, t);
        QFETCH(QList<double>, brightness);
        for (int k = 0; k < 3; ++k)
            QCOMPARE(velk::ui::decorBoltBrightness(k, t), brightness[k]);
        QCOMPARE(velk::ui::decorBoltBrightness(1, std::nullopt), 1.0);
        // A bolt left out leaves its zigzag unpainted: bolt 1 starts at 86°.
        const double tip = qDegreesToRadians(9.0 + 86 - 90);
        // The pixel helper counts angles from three o'clock, hence the 90 taken off: 9 + 86 − 90
        // puts the probe at 5°. Bolt 1 is lit in just one of the three rows, so both outcomes are
        // checked.
        const bool drawn = brightness[1] > 0;
        QCOMPARE(qAlpha(designPixelAt(frameImage(QStringLiteral("bolt"), t), 44.2, tip)) > 60, drawn);
    }

    void flameTongues_data()
    {
        QTest::addColumn<int>("j");
        QTest::addColumn<double>("halfWidth");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("lean");
        QTest::newRow("0") << 0 << 6.2 << 20.0 << 0.0;
        // Tongues 3 and 15 agree in size and lean by −42 and 42, so the pair is mirrored; 6 and 9
        // share a lean of −76 though their heights differ.
        QTest::newRow("3") << 3 << 5.3 << 12.75 << -42.0;
        QTest::newRow("6") << 6 << 4.4 << 11.0 << -76.0;
        QTest::newRow("9") << 9 << 4.4 << 12.0 << -76.0;
        QTest::newRow("15") << 15 << 5.3 << 12.75 << 42.0;
    }

    void flameTongues()
    {
        QFETCH(int, j);
        QFETCH(double, halfWidth);
        QFETCH(double, height);
        QFETCH(double, lean);
        const auto tongue = velk::ui::decorFlameTongue(j);
        QVERIFY(qAbs(tongue.halfWidth - halfWidth) < 1e-9);
        QVERIFY(qAbs(tongue.height - height) < 1e-9);
        QVERIFY(qAbs(tongue.lean - lean) < 1e-9);
    }

    void staticPoses()
    {
        // Shimmer glints start at 0 and π and sweep 32.4° clockwise.
        const QImage shimmer = frameImage(QStringLiteral("shimmer"), std::nullopt);
        const double mid = qDegreesToRadians(16.2);
        QVERIFY(velk::testing::nearColour(designPixelAt(shimmer, 37, mid), 0xFF0000FF, 40));
        QVERIFY(velk::testing::nearColour(designPixelAt(shimmer, 37, std::numbers::pi + mid), 0xFF0000FF, 40));
        // The same distance before the start must not be blue; a glint centred on its start or
        // sweeping the other way would fail here.
        QVERIFY(!velk::testing::nearColour(designPixelAt(shimmer, 37, -mid), 0xFF0000FF, 40));
        // Frost flakes rest at heights 6 and 12, fully opaque.
        const QImage frost = frameImage(QStringLiteral("frost"), std::nullopt);
        QVERIFY(velk::testing::nearColour(designPixel(frost, 20, 6), 0xFF00FF00, 40));
        QVERIFY(velk::testing::nearColour(designPixel(frost, 39, 12), 0xFF00FF00, 40));
        QCOMPARE(qAlpha(designPixel(frost, 20, 12)), 0);
        // The scope's wedge stands from twelve o'clock to half past one.
        const QImage scope = frameImage(QStringLiteral("scope"), std::nullopt);
        // 0.4 rad is about 23°, well inside the 45° wedge; the same step to the other side of
        // twelve must be empty.
        QVERIFY(qAlpha(designPixelAt(scope, 41, -std::numbers::pi / 2 + 0.4)) > 100);
        QCOMPARE(qAlpha(designPixelAt(scope, 41, -std::numbers::pi / 2 - 0.4)), 0);
        // Anything else draws as the ring; a zero size draws nothing.
        QCOMPARE(frameImage(QStringLiteral("sparkles"), std::nullopt), frameImage(QStringLiteral("ring"), std::nullopt));
        QImage blank(10, 10, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        QPainter painter(&blank);
        // Zero width with a height of 10: one empty dimension is enough for nothing to be painted,
        // which solidBounds reports as a null QRect.
        FeedFramePainter::paintAt(painter, QSizeF(0, 10), QStringLiteral("flame"), decorTestColours, 1.0);
        painter.end();
        QCOMPARE(velk::testing::solidBounds(blank), QRect());
    }

    void framesPaintAllNineEffects_data() { frameEffectRows(); }

    void framesPaintAllNineEffects()
    {
        QFETCH(QString, effect);
        const QImage still = frameImage(effect, std::nullopt);
        QVERIFY(velk::testing::solidBounds(still).width() > 100);
        // Moving effects change with time; the avatar's disc stays clear.
        if (effect != QLatin1String("ring"))
            QVERIFY(frameImage(effect, 0.3) != frameImage(effect, 1.1));
        QCOMPARE(qAlpha(designPixel(still, 50, 50)), 0);
    }

    void keptFramesMatchTheDirectPaint_data() { frameEffectRows(); }

    // A layer paints through its kept frame, which starts from the still
    // parts painted once: each frame of a run of ticks, a change of colours
    // and the static pose look as painted straight onto the window.
    void keptFramesMatchTheDirectPaint()
    {
        QFETCH(QString, effect);
        const FeedDecorColours other{QColor(0xFF7A18), QColor(0xFFD23F), QColor(0xFFF5D6)};
        // Neighbouring entries change one thing at a time: the colours alone at 1.1, elsewhere the
        // time alone, down to no time at all. A kept frame that looked at only one of the two
        // would show a stale picture.
        const std::vector<std::pair<FeedDecorColours, std::optional<double>>> frames{
            {decorTestColours, std::nullopt}, {decorTestColours, 0.3}, {decorTestColours, 1.1},
            {other, 1.1}, {other, 2.7}, {other, std::nullopt}};
        for (const qreal scale : {1.0, 2.0}) {
            // One kept frame lives through the whole run, so each entry meets what the entry
            // before left in it; the next scale begins with a new one.
            velk::ui::FeedFrameKept kept;
            for (const auto& [colours, t] : frames) {
                const auto shown = [&, scale](bool throughKept) {
                    // The image has 156 × scale device pixels with a matching ratio, so both paths
                    // paint in the same 156 logical units, 312 pixels at scale 2.
                    QImage image(QSize(156, 156) * scale, QImage::Format_ARGB32_Premultiplied);
                    image.setDevicePixelRatio(scale);
                    image.fill(QColor(0x14161C));
                    QPainter painter(&image);
                    if (throughKept)
                        FeedFramePainter::paintKept(painter, QSizeF(156, 156), effect, colours, t, kept);
                    else
                        FeedFramePainter::paintAt(painter, QSizeF(156, 156), effect, colours, t);
                    painter.end();
                    return image;
                };
                const QImage direct = shown(false);
                // Two levels a channel are allowed, as blending through a kept frame may round
                // differently from painting directly. In the message, t −1 stands for the static
                // pose.
                QVERIFY2(velk::testing::largestChannelDifference(shown(true), direct) <= 2,
                         qPrintable(QStringLiteral("scale %1, t %2").arg(scale).arg(t.value_or(-1))));
                // Painted again without a tick, the kept frame is drawn as is.
                QVERIFY(velk::testing::largestChannelDifference(shown(true), direct) <= 2);
            }
        }
    }

    void frameLayerSitsAroundTheAvatar()
    {
        QWidget window;
        window.resize(300, 300);
        auto* avatar = new QWidget;
        FeedLook look = lookOf(QStringLiteral("ring"));
        look.name = QStringLiteral("Gold ring");
        auto* frame = new FeedDecorFrame(look, 104, avatar, &window);
        frame->move(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(frame->size(), QSize(104, 104));
        QCOMPARE(frame->toolTip(), QStringLiteral("Gold ring"));
        auto* layer = frame->layer();
        QVERIFY(layer);
        // The layer is the frame's sibling in the window, not its child: Qt clips a child to its
        // parent and would cut off what reaches past the avatar.
        QCOMPARE(layer->parentWidget(), &window);
        // An avatar of 104 gets a layer of 156, half as large again, so it stands out (156 − 104)
        // / 2 = 26 on each side and starts at 100 − 26 = 74.
        QCOMPARE(layer->geometry(), QRect(74, 74, 156, 156));
        QVERIFY(layer->isVisible());
        QVERIFY(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
        frame->move(20, 40);
        // 20 − 26 and 40 − 26: the layer follows at once, with no event loop run in between, and
        // may start outside the window.
        QCOMPARE(layer->geometry().topLeft(), QPoint(-6, 14));
        // No room in the window: the layer still goes to the nearest ancestor.
        frame->hide();
        // Hiding a widget doesn't hide its sibling, so the frame has to pass its visibility on to
        // the layer.
        QVERIFY(!layer->isVisible());

        FeedDecorFrame bare(std::nullopt, 40, new QWidget);
        QVERIFY(!bare.layer());
        QCOMPARE(bare.toolTip(), QString());
    }

    void ticksRepaintOnlyMovingFrames()
    {
        // Clock and lifecycle are declared before the window, so they are destroyed after it and
        // the pointers given to FeedDecorMotion stay valid through its teardown.
        velk::platform::ManualClock time;
        velk::platform::AppLifecycle life;
        QWidget window;
        auto* settings = new velk::ui::FakePlatformSettings(&window);
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(40, 40, 40, 40);
        // At the ratio of 156 to 104 a frame of 60 has a layer of 90, which reaches 15 past each
        // side. The gap of 40 keeps the layers off their neighbours, so that a repaint of one
        // doesn't raise another's count.
        row->setSpacing(40);
        auto* scope = new FeedDecorFrame(lookOf(QStringLiteral("scope")), 60, new QWidget);
        auto* ring = new FeedDecorFrame(lookOf(QStringLiteral("ring")), 60, new QWidget);
        auto* other = new CountingBox;
        other->setFixedSize(60, 60);
        row->addWidget(scope);
        row->addWidget(ring);
        row->addWidget(other);
        auto* area = new FeedDecorMotion(content, &time, &life, &window);
        auto* outer = new QVBoxLayout(&window);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(area);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        QVERIFY(area->allowed());
        QCOMPARE(FeedDecorMotion::clockOf(scope), &area->clock());
        QCOMPARE(scope->layer()->painter().clock(), &area->clock());
        QVERIFY(!ring->layer()->painter().clock());

        const int scopePaints = scope->layer()->paints();
        const int ringPaints = ring->layer()->paints();
        const int otherPaints = other->paints;
        time.advance(10 * 40);
        QCoreApplication::processEvents();
        // 400 ms hold ten steps of 40; nine repaints are enough to pass.
        QVERIFY(scope->layer()->paints() >= scopePaints + 9);
        QCOMPARE(ring->layer()->paints(), ringPaints);
        QCOMPARE(other->paints, otherPaints);
        QVERIFY(area->clock().ticking());

        // Reduced motion: no clock, one repaint into the unrotated pose.
        settings->setReducedMotion(true);
        QCoreApplication::processEvents();
        QVERIFY(!FeedDecorMotion::clockOf(scope));
        QVERIFY(!area->clock().ticking());
        // render() makes the layer paint itself into an empty image of its size, which must equal
        // the pose painted without a time, pixel for pixel.
        QImage still(scope->layer()->size(), QImage::Format_ARGB32_Premultiplied);
        still.fill(Qt::transparent);
        scope->layer()->render(&still);
        QImage pose(scope->layer()->size(), QImage::Format_ARGB32_Premultiplied);
        pose.fill(Qt::transparent);
        QPainter painter(&pose);
        FeedFramePainter::paintAt(painter, QSizeF(pose.size()), QStringLiteral("scope"),
                                  scope->layer()->painter().colours(), std::nullopt);
        painter.end();
        QCOMPARE(still, pose);
        // Counted after render(), which runs the paint event too; from here on time must pass
        // without a repaint.
        const int stillPaints = scope->layer()->paints();
        time.advance(10 * 40);
        QCoreApplication::processEvents();
        QCOMPARE(scope->layer()->paints(), stillPaints);
    }

    void hiddenDecorationsLetTheClockRest()
    {
        velk::platform::ManualClock time;
        velk::platform::AppLifecycle life;
        QWidget window;
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(30, 30, 30, 30);
        auto* bolt = new FeedDecorFrame(lookOf(QStringLiteral("bolt")), 50, new QWidget);
        row->addWidget(bolt);
        auto* area = new FeedDecorMotion(content, &time, &life, &window);
        area->resize(200, 200);
        window.resize(200, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        time.advance(5 * 40);
        QVERIFY(area->clock().ticking());

        bolt->hide();
        time.advance(20 * 40);
        // The clock rests after going a while without being seen, not at the moment of hiding,
        // which is why 800 ms pass first and the value ends above the 0.2 s reached before.
        QVERIFY(!area->clock().ticking());
        const double reached = area->clock().value();
        QVERIFY(reached > 0.2);
        // Its next paint marks the clock seen and starts it again.
        bolt->show();
        QVERIFY(QTest::qWaitFor([area] { return area->clock().ticking(); }, 2000));
        // The pause isn't counted: the value goes on from where it stopped, so the flicker doesn't
        // jump. The manual clock stands still during the wait, so the two are equal.
        QCOMPARE(area->clock().value(), reached);
        time.advance(40);
        QVERIFY(area->clock().value() > reached);
    }

    // The nine frames in their static poses around avatars of 104, in a
    // grid as tight as the avatars: each layer paints beyond its avatar.
    void staticFramesPaintInPlace()
    {
        QWidget window;
        QPalette dark = window.palette();
        dark.setColor(QPalette::Window, QColor(0x14161C));
        window.setPalette(dark);
        window.setAutoFillBackground(true);
        auto* grid = new QGridLayout(&window);
        grid->setContentsMargins(40, 40, 40, 40);
        // Layers reach 26 past each avatar, so two neighbours need 52 of the 60 between them, and
        // the outer ones 26 of the margin of 40.
        grid->setSpacing(60);
        const QStringList& effects = velk::workspace::feedDecorEffects(velk::workspace::FeedDecorKind::frame);
        QList<FeedDecorFrame*> frames;
        const std::array<quint32, 3> palette{0xFFFF7A18, 0xFFFFD23F, 0xFFFFF5D6};
        for (int i = 0; i < effects.size(); ++i) {
            FeedLook look = lookOf(effects[i]);
            look.colours = palette;
            auto* avatar = new RoundAvatar;
            auto* frame = new FeedDecorFrame(look, 104, avatar);
            grid->addWidget(frame, i / 3, i % 3);
            frames << frame;
        }
        window.resize(560, 560);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        const QImage shot = window.grab().toImage();
        velk::testing::saveScreenshot(shot, QStringLiteral("feed-decor-frames"));
        for (FeedDecorFrame* frame : frames) {
            const QRect box(frame->mapTo(&window, QPoint(0, 0)), frame->size());
            // Every effect draws around the avatar, over the box's corner.
            QVERIFY(velk::testing::nearColour(shot.pixel(box.center()), 0xFF2864ED, 8));
            QCOMPARE(frame->layer()->geometry().size(), QSize(156, 156));
        }
    }

    void framesScrolledAwayLetTheClockRest()
    {
        velk::platform::ManualClock time;
        velk::platform::AppLifecycle life;
        QWidget window;
        auto* list = new QWidget;
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(30, 30, 30, 30);
        auto* frame = new FeedDecorFrame(lookOf(QStringLiteral("ticker")), 50, new QWidget);
        column->addWidget(frame);
        // Makes the list over 1,300 high against a window of 300, so there is room to scroll by
        // 800 and the frame near the top leaves the view.
        column->addSpacing(1200);
        auto* scroll = new QScrollArea;
        scroll->setWidget(list);
        scroll->setWidgetResizable(true);
        auto* area = new FeedDecorMotion(scroll, &time, &life, &window);
        area->resize(200, 300);
        window.resize(200, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(QTest::qWaitFor([area] { return area->clock().ticking(); }, 2000));
        // The frame's layer scrolls with the list, inside the viewport.
        QVERIFY(list->isAncestorOf(frame->layer()));
        scroll->verticalScrollBar()->setValue(800);
        // Lets the scrolled view paint first; afterwards the layer is out of sight, and 800 ms
        // without a paint stop the clock though the frame was never hidden.
        QCoreApplication::processEvents();
        time.advance(20 * 40);
        QVERIFY(!area->clock().ticking());
        scroll->verticalScrollBar()->setValue(0);
        QVERIFY(QTest::qWaitFor([area] { return area->clock().ticking(); }, 2000));
    }
};

VELK_TEST_MAIN(FeedDecorFramesTest)

#include "test_feed_decor_frames.moc"
