/*
 * Checks the drawn parts of the app frame by what they report, such as colours, fonts and
 * rectangles, and by the pixels they paint. Widgets are grabbed, or a painter is run on an image,
 * and single points are sampled: with near() where edges blend, exactly where the colour must be
 * untouched. The tests share no state; each builds its own objects, and the ones that need real
 * events show a window and wait until it is exposed.
 */
#include "app/frame/ambient_light.h"
#include "app/frame/navigation_item.h"
#include "app/frame/velk_glass_panel.h"
#include "tests/support/test_main.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"

#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <QtTest>

using namespace velk;
using namespace velk::app;

namespace {

// A widget that fills itself with one colour, to see where a panel clips it.
class Swatch : public QWidget {
public:
    explicit Swatch(QColor colour) : _colour(colour) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), _colour); }

private:
    QColor _colour;
};

void settle()
{
    // The second pass handles events posted while the first one ran.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Compares each channel by itself and ignores alpha. With the default of 6, a red of 0xE4 (228)
// matches 222 to 234.
bool near(const QColor& a, const QColor& b, int tolerance = 6)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

class TestFrameParts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void glassPanelBorder()
    {
        QWidget window;
        window.resize(300, 200);
        // Only the window is given these settings, as their parent; the panels must pick up the
        // later change without being handed it.
        auto* settings = new ui::FakePlatformSettings(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(20, 20, 20, 20);
        auto* panel = new VelkGlassPanel(new Swatch(Qt::red), 12);
        auto* flat = new VelkGlassPanel(nullptr, 0);
        layout->addWidget(panel);
        layout->addWidget(flat);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        settle();

        QCOMPARE(panel->borderColour(), std::optional<QColor>(QColor(0xE4, 0xE8, 0xEE)));
        QCOMPARE(flat->borderColour(), std::nullopt);
        QImage image = panel->grab().toImage();
        const int midY = image.height() / 2;
        QVERIFY2(near(image.pixelColor(0, midY), QColor(0xE4, 0xE8, 0xEE), 30), "left edge shows the border");
        // The middle must be red. At the corner below, pure red (255, 0, 0) fails both halves of
        // the condition, while white passes by its green.
        QVERIFY(near(image.pixelColor(image.width() / 2, midY), Qt::red));
        // The child is clipped to the rounded shape: the corner shows no red.
        QVERIFY(image.pixelColor(1, 1).red() < 250 || image.pixelColor(1, 1).green() > 100);

        // The platform asks for more contrast: the darker border, at once.
        settings->setIncreasedContrast(true);
        settle();
        QCOMPARE(panel->borderColour(), std::optional<QColor>(QColor(0x77, 0x88, 0xA5)));
        QCOMPARE(flat->borderColour(), std::nullopt);
        // Grabbed again, as the first image is a copy with the old border. The two borders differ
        // by 109 in red (0xE4 - 0x77), so a tolerance of 30 cannot mix them up.
        image = panel->grab().toImage();
        QVERIFY2(near(image.pixelColor(0, midY), QColor(0x77, 0x88, 0xA5), 30), "high-contrast border");

        // A flat panel is plain white to its edge.
        const QImage flatImage = flat->grab().toImage();
        QCOMPARE(flatImage.pixelColor(0, 0), QColor(Qt::white));
    }

    void navigationItemForms()
    {
        int taps = 0;
        NavigationItem sidebar(QStringLiteral("Dashboard"), 0xE0FF, true, true, [&taps] { ++taps; });
        // An empty callback makes an item disabled, as checked further down.
        NavigationItem bar(QStringLiteral("Analytics"), 0xE0FF, false, false, {});
        QCOMPARE(sidebar.labelFont().pixelSize(), 13);
        QCOMPARE(sidebar.labelFont().weight(), QFont::DemiBold);
        QCOMPARE(bar.labelFont().pixelSize(), 11);
        QCOMPARE(bar.labelFont().weight(), QFont::Normal);
        QCOMPARE(sidebar.colour(), NavigationEntryButton::selectedColour);
        QCOMPARE(bar.colour(), NavigationEntryButton::idleColour);
        QCOMPARE(bar.background().alpha(), 0);
        // Sidebar: icon, 12 gap, label, 12 inset; bar: column of 37 with 12 above and below.
        sidebar.resize(190, sidebar.sizeHint().height());
        QCOMPARE(sidebar.iconRect(), QRect(12, (sidebar.height() - 21) / 2, 21, 21));
        QCOMPARE(sidebar.labelRect().left(), 12 + 21 + 12);
        // The column of 37 is a 21 icon, a 4 gap and a 12 label, so the item is 61 high.
        QCOMPARE(bar.sizeHint().height(), 12 + 37 + 12);
        bar.resize(80, bar.sizeHint().height());
        QCOMPARE(bar.iconRect().top(), 12);
        QCOMPARE(bar.labelRect().top(), 12 + 21 + 4);
        // QRect::bottom() is the last row inside, hence the + 1: the label ends at 49.
        QCOMPARE(bar.labelRect().bottom() + 1, 12 + 37);

        // One line, cut with an ellipsis when short of room.
        QCOMPARE(bar.shownLabel(), QStringLiteral("Analytics"));
        bar.resize(34, bar.height());
        QVERIFY(bar.shownLabel().endsWith(QChar(0x2026)));

        QVERIFY(sidebar.isEnabled());
        QVERIFY(!bar.isEnabled());
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        QTest::mouseClick(&sidebar, Qt::LeftButton);
        QCOMPARE(taps, 1);
    }

    void navigationItemAccessibility()
    {
        // An empty lambda is still a callback, so this item offers the press action; idle has none
        // and offers no action.
        NavigationItem selected(QStringLiteral("Terminal"), 0xE0FF, true, true, [] {});
        NavigationRailButton idle(QStringLiteral("History"), 0xE0FF, false, {});
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&selected);
        QAccessibleInterface* b = QAccessible::queryAccessibleInterface(&idle);
        QVERIFY(a && b);
        QCOMPARE(a->role(), QAccessible::Button);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Terminal"));
        QVERIFY(a->state().selected);
        QCOMPARE(b->role(), QAccessible::Button);
        QVERIFY(!b->state().selected);
        QCOMPARE(idle.toolTip(), QStringLiteral("History"));
        QVERIFY(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        QVERIFY(b->actionInterface()->actionNames().isEmpty());
    }

    void ambientLight()
    {
        const auto glows = AmbientLight::glows();
        QCOMPARE(glows[0].colour, QColor(0x78, 0x56, 0xF4, 20));
        QCOMPARE(glows[1].colour, QColor(0x28, 0x64, 0xED, 12));
        const QRectF area(0, 0, 400, 300);
        const QRadialGradient violet = AmbientLight::gradient(glows[0], area);
        // The factors apply to half the area: centre (200 - 210, 150 - 142.5) = (-10, 7.5), just
        // off the left edge. The radius goes by the shorter side: 0.95 * 300 = 285.
        QCOMPARE(violet.center(), QPointF(200 - 1.05 * 200, 150 - 0.95 * 150));
        QCOMPARE(violet.radius(), 0.95 * 300);
        const QRadialGradient blue = AmbientLight::gradient(glows[1], area);
        QCOMPARE(blue.center(), QPointF(200 + 1.1 * 200, 150 - 0.35 * 150));
        QCOMPARE(blue.stops().last().second, QColor(0x28, 0x64, 0xED, 0));

        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(0xF2, 0xF4, 0xFC));
        {
            // The block ends the painter before the image's pixels are read.
            QPainter painter(&image);
            AmbientLight().paint(painter, area);
        }
        // Violet light at the top left, blue at the upper right, nothing far below left.
        const QColor topLeft = image.pixelColor(0, 0);
        QVERIFY(topLeft.red() < 0xF2 && topLeft.green() < 0xF4);
        QVERIFY(image.pixelColor(399, 90).red() < 0xF2);
        // About 292 from the violet centre, just beyond its radius of 285, so the base colour must
        // be exact.
        QCOMPARE(image.pixelColor(0, 299), QColor(0xF2, 0xF4, 0xFC));
        QVERIFY(!AmbientLight().shouldRepaint(AmbientLight()));
    }
};

} // namespace

VELK_TEST_MAIN(TestFrameParts)
#include "test_frame_parts.moc"
