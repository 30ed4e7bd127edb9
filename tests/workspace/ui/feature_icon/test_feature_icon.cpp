/*
 * Checks the feature icon widget and its locked variant on real pixels, geometry and paint counts.
 * Tests that need no window render an icon straight into an image, while those about theme, layout
 * or the lock mark put it in a themed Window and show that first. The locked variant matters most:
 * its mark is a widget of its own that reaches past the icon's edge, so it has to follow the icon
 * through moving, hiding, unlocking and deletion.
 */
#include "workspace/ui/feature_icon/feature_icon.h"
#include "workspace/ui/feature_icon/icon_tile.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "tests/support/test_main.h"

#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <memory>

using namespace velk::ui;

namespace {

QImage render(QWidget* widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, so pixels the widget does not paint
    // stay transparent and can be compared with a tile painted on a transparent image.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Alpha is compared as well, so a colour that is right but partly transparent does not pass.
bool near(QRgb actual, QRgb expected, int tolerance = 4)
{
    return qAbs(qRed(actual) - qRed(expected)) <= tolerance && qAbs(qGreen(actual) - qGreen(expected)) <= tolerance &&
           qAbs(qBlue(actual) - qBlue(expected)) <= tolerance && qAbs(qAlpha(actual) - qAlpha(expected)) <= tolerance;
}

// A themed window holding a row of widgets, shown offscreen.
struct Window {
    explicit Window(bool dark = false)
    {
        root->resize(120, 80);
        applyVelkTheme(root.get(), velkTheme(dark));
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
    }
    void show()
    {
        // The stretch goes in last and takes the spare width, which keeps the widgets at the left
        // at their own size. Add widgets before calling show(), or they land behind it.
        row->addStretch(1);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
    }

    // root has to be declared before row, whose initialiser uses it. The layout belongs to root,
    // as do the widgets added to it, so tests create them with new and do not delete them.
    std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
    QHBoxLayout* row = new QHBoxLayout(root.get());
};

} // namespace

class TestFeatureIcon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void titleWithoutGlyphShowsTheFallbackIconAtHalfSize()
    {
        FeatureIcon icon(QStringLiteral("Notifications"), icons::bell, 36);
        QCOMPARE(icon.size(), QSize(36, 36));
        QVERIFY(icon.painter().glyph() == std::nullopt);
        QCOMPARE(icon.painter().tileColour().rgba(), 0xFF2864EDu);

        // Only the fallback icon differs from the bare tile, in white, inside
        // the centred half-size square.
        QImage tile(36, 36, QImage::Format_ARGB32_Premultiplied);
        tile.fill(Qt::transparent);
        {
            QPainter painter(&tile);
            paintVelkIconTile(painter, QSizeF(36, 36), QColor::fromRgba(0xFF2864ED), false);
        }
        // Both images pass through the same format, so the comparison below sees unpremultiplied
        // colours on either side.
        tile = tile.convertToFormat(QImage::Format_ARGB32);
        const QImage drawn = render(&icon);
        QRect changed;
        int whiteish = 0;
        for (int y = 0; y < 36; ++y) {
            for (int x = 0; x < 36; ++x) {
                if (near(drawn.pixel(x, y), tile.pixel(x, y), 2))
                    continue;
                // Uniting with the still empty rectangle yields the single pixel, so changed grows
                // into the bounds of all the differing pixels.
                changed |= QRect(x, y, 1, 1);
                whiteish += qGreen(drawn.pixel(x, y)) > 240 && qRed(drawn.pixel(x, y)) > 240;
            }
        }
        QVERIFY(!changed.isEmpty());
        // Half of 36 is 18, and (36 - 18) / 2 = 9 gives the corner of the square.
        QVERIFY2(QRect(9, 9, 18, 18).contains(changed), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                    .arg(changed.x())
                                                                    .arg(changed.y())
                                                                    .arg(changed.width())
                                                                    .arg(changed.height())));
        QVERIFY(whiteish > 10);
        // A centred glyph of half the size spans most of the half square.
        QVERIFY(changed.width() >= 12 && changed.height() >= 12);
    }

    void glyphTitleShowsNoFallbackIcon()
    {
        FeatureIcon icon(QStringLiteral("Trade history"), icons::bell, 36);
        QVERIFY(icon.painter().glyph() == VelkGlyph::history);
        QImage expected(36, 36, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        {
            QPainter painter(&expected);
            // The icon's own painter draws the expected picture, so an exact match shows that the
            // widget adds nothing on top, the bell included.
            icon.painter().paint(painter, QSizeF(36, 36));
        }
        QCOMPARE(render(&icon), expected.convertToFormat(QImage::Format_ARGB32));
    }

    void followsTheThemeAndRepaintsOnlyWhenItsLookChanges()
    {
        Window window;
        auto* icon = new FeatureIcon(QStringLiteral("Trade history"), icons::bell, 36);
        window.row->addWidget(icon);
        window.show();
        // The first paint arrives through the event loop, hence the waiting comparison; the later
        // steps call repaint(), which paints at once.
        QTRY_COMPARE(icon->paintCount(), 1);
        QVERIFY(!icon->painter().dark());

        // The same theme again, a title with the same glyph, a repaint of the
        // window: nothing to paint afresh.
        applyVelkTheme(window.root.get(), velkTheme(false));
        icon->setTitle(QStringLiteral("History"));
        window.root->repaint();
        // The count stands for fresh drawings of the icon, not for paint events: the window was
        // just repainted and it must still be 1.
        QCOMPARE(icon->paintCount(), 1);

        applyVelkTheme(window.root.get(), velkTheme(true));
        QVERIFY(icon->painter().dark());
        window.root->repaint();
        QCOMPARE(icon->paintCount(), 2);

        // This title changes both glyph and tile colour, yet it may cost only one more drawing.
        icon->setTitle(QStringLiteral("Calendar"));
        QVERIFY(icon->painter().glyph() == VelkGlyph::calendar);
        QCOMPARE(icon->painter().tileColour().rgba(), 0xFFD84A62u);
        window.root->repaint();
        QCOMPARE(icon->paintCount(), 3);
    }

    void lockedIconKeepsItsSizeWhileItsMarkStandsOut()
    {
        Window window;
        auto* locked = new LockedFeatureIcon(QStringLiteral("Private fund"), icons::vault, 36, true);
        auto* neighbour = new FeatureIcon(QStringLiteral("Academy"), icons::bookOpen, 36);
        window.row->addWidget(locked);
        window.row->addWidget(neighbour);
        window.show();

        QCOMPARE(locked->size(), QSize(36, 36));
        QCOMPARE(locked->x(), 10);
        // markRect() is relative to the icon, so this offset turns its coordinates into those of
        // the window's picture.
        const QPoint at = locked->pos();
        // Laid out at 36: the neighbour starts 10 after the icon's own edge.
        QCOMPARE(neighbour->x(), 56);
        QVERIFY(locked->icon()->painter().glyph() == VelkGlyph::fund);

        LockMark* mark = locked->lockMark();
        QVERIFY(mark);
        // Found from the window by object name, which the unlocking check further down relies on
        // to prove that the mark is gone.
        QCOMPARE(window.root->findChild<LockMark*>(QStringLiteral("feature-lock-mark")), mark);
        const QRectF rect = locked->markRect();
        // The mark's side is 0.46 × 36 = 16.56, and it sticks out by 0.12 × 36 = 4.32 at the right
        // and the bottom, so it runs from 23.76 to 40.32 on both axes.
        QVERIFY(qAbs(rect.width() - 16.56) < 1e-9 && qAbs(rect.height() - 16.56) < 1e-9);
        QVERIFY(qAbs(rect.right() - 36 - 4.32) < 1e-9 && qAbs(rect.bottom() - 36 - 4.32) < 1e-9);
        QVERIFY(mark->isVisible());
        // The mark covers a corner of the icon; without this attribute it would take the clicks
        // meant for what lies under it.
        QVERIFY(mark->testAttribute(Qt::WA_TransparentForMouseEvents));

        // Beyond the icon's right edge, beside the padlock: the disc in the
        // theme's surface colour, over the icon's neighbourhood.
        const QRgb surface = velkTheme(false).scheme.surface.rgba();
        const QImage drawn = render(window.root.get());
        // x 38 is past the icon's last column, 35, but inside the mark, which ends at 40.32. A
        // mark clipped to the icon would leave this pixel without the disc.
        QVERIFY(near(drawn.pixel(at.x() + 38, at.y() + 31), surface, 3));
        // The padlock in the on-surface colour at the mark's centre.
        const QPoint centre = (rect.center() + QPointF(at)).toPoint();
        // The wide tolerance leaves room for the blended edges of a very small padlock.
        QVERIFY(near(drawn.pixel(centre.x(), centre.y() + 1), velkTheme(false).scheme.onSurface.rgba(), 30));

        // It moves and hides with the icon.
        window.row->insertSpacing(0, 20);
        QTRY_COMPARE(locked->x(), 30);
        // The mark's rectangle is fractional, so its widget takes the whole pixels around it: at x
        // 30 it spans 53.76 to 70.32, which becomes 53 up to 71, a width of 18.
        QCOMPARE(mark->geometry(), (rect.translated(locked->pos())).toAlignedRect());
        // The mark lies in the window's coordinates rather than inside the icon, so hiding the
        // icon does not hide it by itself; the icon has to pass it on.
        locked->hide();
        QVERIFY(!mark->isVisible());
        locked->show();
        QVERIFY(mark->isVisible());

        // Its colours follow the theme.
        applyVelkTheme(window.root.get(), velkTheme(true));
        QCOMPARE(mark->painter().disc(), velkTheme(true).scheme.surface);
        QCOMPARE(mark->painter().ink(), velkTheme(true).scheme.onSurface);

        // Unlocking and deleting take the mark away.
        locked->setLocked(false);
        // Checked without running the event loop, so the mark must be gone when setLocked returns.
        // The mark pointer taken earlier must not be used from here on.
        QVERIFY(!locked->lockMark());
        QVERIFY(!window.root->findChild<QWidget*>(QStringLiteral("feature-lock-mark")));
        locked->setLocked(true);
        QPointer<LockMark> again = locked->lockMark();
        QVERIFY(again);
        // The QPointer turns null only when the mark is really destroyed. The icon has to see to
        // that itself, since the window would otherwise keep the mark until it closes.
        delete locked;
        QVERIFY(!again);
    }

    void unlockedIconHasNoMark()
    {
        Window window;
        auto* icon = new LockedFeatureIcon(QStringLiteral("Private fund"), icons::vault, 36, false);
        window.row->addWidget(icon);
        window.show();
        QCOMPARE(icon->size(), QSize(36, 36));
        QVERIFY(!icon->locked());
        // Searched as a plain QWidget, so a widget of another class under that name would be
        // noticed too.
        QVERIFY(!window.root->findChild<QWidget*>(QStringLiteral("feature-lock-mark")));
    }

    void lockMarkColoursAndRepaints()
    {
        VelkTheme theme = velkTheme(false);
        QCOMPARE(LockMarkPainter::forTheme(theme).ring(), theme.scheme.outlineVariant);
        // A default QColor is invalid, which stands for a theme that has no outline variant; the
        // ring then falls back to the on-surface colour.
        theme.scheme.outlineVariant = QColor();
        QCOMPARE(LockMarkPainter::forTheme(theme).ring(), theme.scheme.onSurface);

        const LockMarkPainter base(Qt::white, Qt::gray, Qt::black);
        QVERIFY(!LockMarkPainter(Qt::white, Qt::gray, Qt::black).shouldRepaint(base));
        // One colour differs from base in each of these three lines, so a comparison that forgets
        // a colour fails on its own line.
        QVERIFY(LockMarkPainter(Qt::white, Qt::gray, Qt::blue).shouldRepaint(base));
        QVERIFY(LockMarkPainter(Qt::white, Qt::red, Qt::black).shouldRepaint(base));
        QVERIFY(LockMarkPainter(Qt::green, Qt::gray, Qt::black).shouldRepaint(base));

        // A parentless locked icon keeps its mark inside itself.
        LockedFeatureIcon alone(QStringLiteral("Private fund"), icons::vault, 36, true);
        // With no parent widget there is nothing else to hold the mark, so it becomes a child of
        // the icon.
        QCOMPARE(alone.lockMark()->parentWidget(), &alone);
        QCOMPARE(alone.findChild<QWidget*>(QStringLiteral("feature-lock-mark")), alone.lockMark());
        // Zero and odd sizes paint without trouble.
        QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        base.paint(painter, QRectF(0, 0, 0, 0));
        base.paint(painter, QRectF(0, 0, 8, 3));
        FeatureIcon empty(QStringLiteral("Chat"), icons::bell, 0);
        empty.repaint();
    }
};

VELK_TEST_MAIN(TestFeatureIcon)
#include "test_feature_icon.moc"
