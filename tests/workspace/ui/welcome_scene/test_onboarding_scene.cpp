/*
 * Checks an animated picture in two ways. The painting function is drawn into images at a chosen
 * progress and single pixels are compared, so the layout and the timing of its parts are tested
 * without a window. The widget is then run on a manual clock, which the test advances itself, to
 * follow the playback from its first show to its end. The settings that surround the widget decide
 * whether it plays or starts out settled.
 */
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/welcome_scene/onboarding_scene.h"

#include <QPainter>
#include <QVBoxLayout>
#include <QtTest>

using velk::ui::OnboardingScene;

namespace {

// The scene on its design canvas at scale 1.
QImage canvasAt(qreal t, QSize size = QSize(480, 360))
{
    // The image starts transparent and keeps its alpha channel, so a pixel that was not painted
    // reads as alpha 0. The margin checks depend on this.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    velk::ui::paintOnboardingScene(painter, QSizeF(size), t, velk::ui::velkTheme(false).fontFamily);
    return image;
}

// Whether a connector crosses the 5 × 5 pixels around the point.
bool connectorNear(const QImage& image, QPointF point)
{
    for (int dx = -2; dx <= 2; ++dx) {
        for (int dy = -2; dy <= 2; ++dy) {
            const QColor colour = image.pixelColor(qRound(point.x()) + dx, qRound(point.y()) + dy);
            // A connector pixel is recognised by strong green with limited red, which rules out
            // near-white areas where both are high. Searching a small square absorbs rounding: for
            // (277.3, 177.3) it covers x 275 to 279 and y 175 to 179.
            if (colour.green() > 0xB0 && colour.red() < 0xA0)
                return true;
        }
    }
    return false;
}

int lightness(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y).lightness();
}

// A host with platform settings around one scene.
struct Host {
    QWidget widget;
    // The settings object is a child of the widget that also holds the scene, so the scene can
    // find it through its surroundings. The widget owns both.
    velk::ui::FakePlatformSettings* settings = new velk::ui::FakePlatformSettings(&widget);
    velk::platform::ManualClock clock;
    OnboardingScene* scene = new OnboardingScene(&widget, &clock, &clock);

    explicit Host(bool reducedMotion)
    {
        // The preference is set before the widget is shown, since the first show is the moment
        // when the scene either plays or settles.
        settings->setReducedMotion(reducedMotion);
        auto* layout = new QVBoxLayout(&widget);
        layout->addWidget(scene);
        widget.resize(480, 330);
    }
};

} // namespace

class OnboardingSceneTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reducedMotionShowsTheSettledSceneAtOnce()
    {
        Host host(true);
        host.widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.widget));
        QCOMPARE(host.scene->progress(), 1.0);
        QVERIFY(!host.scene->playing());
        // A settled scene must leave no timer behind, otherwise it would keep waking the program
        // without anything to draw.
        QCOMPARE(host.clock.activeTimers(), 0);
        QCOMPARE(host.scene->accessibleName(), OnboardingScene::label);
        QVERIFY(host.scene->findChildren<QWidget*>().isEmpty()); // the painted texts are not announced

        const QImage settled = canvasAt(host.scene->progress());
        const QImage start = canvasAt(0);
        // Both cards in place: their right ends, which a card still arriving has not reached.
        for (int card = 0; card < 2; ++card) {
            // The cards are 132 apart, so the probed points are (205, 160) and (205, 292).
            const QPoint rightEnd(205, 160 + 132 * card);
            QCOMPARE(settled.pixel(rightEnd), qRgb(0xF6, 0xFA, 0xFF));
            QVERIFY(start.pixel(rightEnd) != qRgb(0xF6, 0xFA, 0xFF));
        }
        // Both connectors whole: a point at 80 % of each curve, which half the length does not reach.
        const QImage half = canvasAt(0.5);
        for (const QPointF point : {QPointF(277.3, 177.3), QPointF(277.3, 191.1)}) {
            QVERIFY(connectorNear(settled, point));
            QVERIFY(!connectorNear(half, point));
        }
        // The glow at radius 67: 64 above the hub it shows, 71 above it only at the start (radius 75).
        QVERIFY(lightness(settled, 355, 184 - 71) < lightness(start, 355, 184 - 71));
        QCOMPARE(lightness(settled, 355, 184 - 64), lightness(start, 355, 184 - 64));
    }

    void theCanvasIsScaledAndCentred_data()
    {
        QTest::addColumn<QSize>("box");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<QPointF>("origin");
        // The smaller ratio wins: 800 / 480 is 1.67 and 310 / 360 is 0.861, so the height decides.
        // The canvas is then 413.3 wide, which leaves 193.3 on either side.
        QTest::newRow("800 × 310") << QSize(800, 310) << 310.0 / 360 << QPointF((800 - 480 * 310.0 / 360) / 2, 0);
        // Here the width decides: 320 / 480 is 0.667 against 0.861. The canvas is 240 high, so
        // (310 - 240) / 2 = 35 is left above and below.
        QTest::newRow("320 × 310") << QSize(320, 310) << 320.0 / 480 << QPointF(0, 35);
    }

    void theCanvasIsScaledAndCentred()
    {
        QFETCH(QSize, box);
        QFETCH(qreal, scale);
        QFETCH(QPointF, origin);
        const velk::ui::SceneGeometry geometry = velk::ui::sceneGeometry(QSizeF(box));
        QVERIFY(qFuzzyCompare(geometry.scale, scale));
        QVERIFY(qAbs(geometry.origin.x() - origin.x()) < 0.01);
        QVERIFY(qAbs(geometry.origin.y() - origin.y()) < 0.01);
        // Painted just inside the canvas's edges, empty in the margins beside it.
        const QImage image = canvasAt(1, box);
        const QRectF canvas(origin, QSizeF(480 * scale, 360 * scale));
        const QPoint centre = canvas.center().toPoint();
        // Rounding inwards and going one pixel further avoids the edge pixel, which may be only
        // partly covered. With a left edge of 193.3 this reads x 195, and the margin check reads x
        // 192.
        QCOMPARE(qAlpha(image.pixel(qCeil(canvas.left()) + 1, centre.y())), 255);
        QCOMPARE(qAlpha(image.pixel(centre.x(), qCeil(canvas.top()) + 1)), 255);
        // Without a margin on this side the pixel outside the canvas would be at x -1, beyond the
        // image, so the check is skipped.
        if (canvas.left() >= 2)
            QCOMPARE(qAlpha(image.pixel(qFloor(canvas.left()) - 1, centre.y())), 0);
        if (canvas.top() >= 2)
            QCOMPARE(qAlpha(image.pixel(centre.x(), qFloor(canvas.top()) - 1)), 0);
    }

    void theSecondCardLagsBehindTheFirst()
    {
        // The numbers fit a ramp 0.65 long that starts 0.16 later for the second card: 0.5 / 0.65
        // = 0.769 and (0.5 - 0.16) / 0.65 = 0.523. The cards therefore arrive at 0.65 and 0.81.
        QVERIFY(qAbs(velk::ui::sceneCardProgress(0.5, 0) - 0.769) < 0.001);
        QVERIFY(qAbs(velk::ui::sceneCardProgress(0.5, 1) - 0.523) < 0.001);
        QCOMPARE(velk::ui::sceneCardProgress(0.65, 0), 1.0);
        QVERIFY(velk::ui::sceneCardProgress(0.8, 1) < 1.0);
        QCOMPARE(velk::ui::sceneCardProgress(0.81, 1), 1.0);
    }

    void itPlaysOnceFromItsFirstShow()
    {
        Host host(false);
        QCOMPARE(host.scene->progress(), 0.0);
        QCOMPARE(host.clock.activeTimers(), 0); // nothing runs before it is shown
        host.widget.show();
        QVERIFY(host.scene->playing());
        host.clock.advance(OnboardingScene::durationMs / 2);
        // At half time the eased value is 1 - (1 - 0.5)^3 = 0.875. The tolerance allows for
        // progress that moves in frame steps.
        QVERIFY(qAbs(host.scene->progress() - 0.875) < 0.02); // ease-out cubic at half time
        // One frame more than the remaining half makes sure that a tick falls at or after the end,
        // so that progress reaches exactly 1 and the timer stops.
        host.clock.advance(OnboardingScene::durationMs / 2 + OnboardingScene::frameMs);
        QCOMPARE(host.scene->progress(), 1.0);
        QVERIFY(!host.scene->playing());
        QCOMPARE(host.clock.activeTimers(), 0);

        host.widget.hide();
        host.widget.show();
        // A later show neither restarts the animation nor resets its progress.
        QVERIFY(!host.scene->playing());
        QCOMPARE(host.scene->progress(), 1.0);
    }
};

VELK_TEST_MAIN(OnboardingSceneTest)
#include "test_onboarding_scene.moc"
