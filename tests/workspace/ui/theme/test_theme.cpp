/*
 * Tests the theme on two levels: the values in a built theme (colours, type scale, sizes,
 * component looks) and their effect on real widgets. Themes come from velkTheme() as references to
 * cached objects, so several tests compare addresses to prove that a widget uses a certain theme.
 * Widget tests apply a theme to a root, build a small tree under it and then read palettes, fonts,
 * size hints or grabbed pixels. Tests that grab pixels first wait for the window to be exposed,
 * since layout and styling are not settled before that.
 */
#include "workspace/ui/theme/theme.h"
#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace velk::ui;

namespace {

// QColor's constructor from QRgb ignores the alpha byte; fromRgba() keeps it, which values such as
// 0x80087D74 need.
QColor argb(QRgb value) { return QColor::fromRgba(value); }

class TestTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void toneMapsOnlyExactAccentsOnDark_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("blue on light") << argb(0xFF2864ED) << false << argb(0xFF2864ED);
        QTest::newRow("blue on dark") << argb(0xFF2864ED) << true << argb(0xFF8DB5FF);
        QTest::newRow("orange on dark") << argb(0xFFC4610C) << true << argb(0xFFF0A35C);
        QTest::newRow("pink on dark") << argb(0xFFC03A78) << true << argb(0xFFF28FB8);
        QTest::newRow("green on dark") << argb(0xFF087D74) << true << argb(0xFF68CABC);
        QTest::newRow("purple on dark") << argb(0xFF8157C8) << true << argb(0xFFBCA2EE);
        QTest::newRow("red on dark") << argb(0xFFC3465B) << true << argb(0xFFFF94A5);
        QTest::newRow("red on light") << argb(0xFFC3465B) << false << argb(0xFFC3465B);
        // The RGB part is an accent but the alpha is not 0xFF, so the colour counts as a different
        // one and passes unchanged.
        QTest::newRow("half-transparent green on dark") << argb(0x80087D74) << true << argb(0x80087D74);
        QTest::newRow("slate on light") << argb(0xFF65758B) << false << argb(0xFF65758B);
        QTest::newRow("slate on dark") << argb(0xFF65758B) << true << argb(0xFF65758B);
        // The result of a mapping is not itself an accent, so toning a colour twice does no harm.
        QTest::newRow("dark tone is not toned again") << argb(0xFF8DB5FF) << true << argb(0xFF8DB5FF);
        // QColor's equality includes the colour model, so the HSV form differs from the RGB accent
        // and comes back as it was, still in HSV.
        const QColor hsvBlue = argb(0xFF2864ED).toHsv();
        QTest::newRow("blue in another colour space on dark") << hsvBlue << true << hsvBlue;
    }

    void toneMapsOnlyExactAccentsOnDark()
    {
        QFETCH(QColor, colour);
        QFETCH(bool, dark);
        QFETCH(QColor, expected);
        QCOMPARE(velkTone(dark, colour), expected);
        // The same through the theme found from a widget deep in a themed tree.
        QWidget root;
        // Two overloads are compared: one is told whether the theme is dark, the other finds that
        // out from the widget's ancestors.
        applyVelkTheme(&root, velkTheme(dark, true));
        QWidget middle(&root);
        QWidget leaf(&middle);
        QCOMPARE(velkTone(&leaf, colour), expected);
    }

    void themesAreBuiltOncePerKey()
    {
        const VelkTheme& first = velkTheme(true, true);
        // Tests that ran earlier may have filled the cache, so growth is measured against this
        // count and not against a fixed number.
        const int entries = velkThemeCacheSize();
        // Comparing addresses proves that the same object is returned, not just an equal one.
        QCOMPARE(&velkTheme(true, true), &first);
        QCOMPARE(velkThemeCacheSize(), entries);

        const VelkTheme& mac = velkTheme(true, true, TargetPlatform::macOS);
        QVERIFY(&mac != &first);
        // Exactly one new entry: the platform is part of the key, and no other test here asks for
        // the macOS theme.
        QCOMPARE(velkThemeCacheSize(), entries + 1);
        QCOMPARE(&velkTheme(true, true, TargetPlatform::macOS), &mac);
        QCOMPARE(mac.platform, std::optional(TargetPlatform::macOS));
        // A theme requested without a platform leaves the field empty. The reference is read after
        // the cache has grown, so adding an entry must not move the existing ones.
        QVERIFY(!first.platform);
        QCOMPARE(velkThemeCacheSize(), entries + 1);
        // Only the platform differs.
        QCOMPARE(mac.styleSheet, first.styleSheet);
    }

    void paletteMatchesTheTable_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QList<QRgb>>("roles");
        // primary, secondary, tertiary, surface, ink, muted, hairline, page
        QTest::newRow("light") << false
                               << QList<QRgb>{0xFF2864ED, 0xFF087D74, 0xFF8157C8, 0xFFFFFFFF,
                                              0xFF131722, 0xFF6A6D78, 0xFFE0E3EB, 0xFFFFFFFF};
        QTest::newRow("dark") << true
                              << QList<QRgb>{0xFF8DB5FF, 0xFF68CABC, 0xFFBCA2EE, 0xFF131519,
                                             0xFFD1D4DC, 0xFF8A8F9C, 0xFF2A2E39, 0xFF131519};
    }

    void paletteMatchesTheTable()
    {
        QFETCH(bool, dark);
        QFETCH(QList<QRgb>, roles);
        // The colours do not depend on the desktop variant, so both are held against the same row.
        for (bool desktop : {false, true}) {
            const VelkTheme& t = velkTheme(dark, desktop);
            const ColorScheme& s = t.scheme;
            QCOMPARE(s.dark, dark);
            QCOMPARE(t.seed, argb(0xFF2864ED));
            // The order must match the role list in the data function, as the two are compared by
            // index.
            const QList<QColor> actual{s.primary,   s.secondary,        s.tertiary,         s.surface,
                                       s.onSurface, s.onSurfaceVariant, s.outlineVariant, t.scaffoldBackground};
            for (int i = 0; i < roles.size(); ++i)
                QCOMPARE(actual[i], argb(roles[i]));
            // Widgets that know nothing of the scheme get their colours from this palette, so its
            // roles have to agree with the scheme.
            QCOMPARE(t.palette.color(QPalette::Window), t.scaffoldBackground);
            QCOMPARE(t.palette.color(QPalette::WindowText), s.onSurface);
            QCOMPARE(t.palette.color(QPalette::Highlight), s.primary);
            QCOMPARE(t.palette.color(QPalette::PlaceholderText), s.onSurfaceVariant);
            // The generated roles keep their places: containers and text on them contrast.
            QVERIFY(qAbs(s.primaryContainer.lightnessF() - s.onPrimaryContainer.lightnessF()) > 0.5);
            // Lightness runs from 0 to 1, so the pair must lie more than half the scale apart, in
            // either direction.
            QVERIFY(qAbs(s.inverseSurface.lightnessF() - s.onInverseSurface.lightnessF()) > 0.5);
        }
    }

    void typeScale_data()
    {
        // The enum travels as an int and is cast back in the test.
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("weight");
        QTest::addColumn<qreal>("letterSpacing");
        QTest::addColumn<qreal>("lineHeight");
        QTest::addColumn<bool>("muted");
        // Gives the columns names and types, so the table below can leave the casts to a single
        // place.
        const auto row = [](const char* name, TextRole role, int size, int weight, qreal spacing, qreal height,
                            bool muted) {
            QTest::newRow(name) << int(role) << size << weight << spacing << height << muted;
        };
        row("headline large", TextRole::headlineLarge, 32, 500, -1.0, 0, false);
        row("headline medium", TextRole::headlineMedium, 26, 500, -0.8, 0, false);
        row("headline small", TextRole::headlineSmall, 22, 500, -0.6, 0, false);
        row("title large", TextRole::titleLarge, 20, 500, -0.5, 0, false);
        row("title medium", TextRole::titleMedium, 16, 500, 0, 0, false);
        row("title small", TextRole::titleSmall, 13, 500, 0, 0, false);
        // The line height is a factor of the font size: 14 * 1.65 gives lines of 23.1 px.
        row("body large", TextRole::bodyLarge, 14, 400, 0, 1.65, false);
        row("body medium", TextRole::bodyMedium, 13, 400, 0, 1.65, true);
        row("body small", TextRole::bodySmall, 11, 400, 0, 1.65, true);
        row("label large", TextRole::labelLarge, 12, 500, 0, 0, false);
        row("label small", TextRole::labelSmall, 10, 400, 0.5, 0, true);
        row("app bar title", TextRole::appBarTitle, 17, 600, -0.3, 0, false);
        row("data table heading", TextRole::dataTableHeading, 10, 400, 1.0, 0, true);
    }

    void typeScale()
    {
        QFETCH(int, role);
        QFETCH(int, size);
        QFETCH(int, weight);
        QFETCH(qreal, letterSpacing);
        QFETCH(qreal, lineHeight);
        QFETCH(bool, muted);
        for (bool dark : {false, true}) {
            const VelkTheme& t = velkTheme(dark);
            const TextStyle& s = textStyle(t, TextRole(role));
            QCOMPARE(s.size, qreal(size));
            QCOMPARE(s.weight, weight);
            // Spacing and line height are optional; 0 in the table stands for both "not set" and
            // an explicit zero.
            QCOMPARE(s.letterSpacing.value_or(0), letterSpacing);
            QCOMPARE(s.lineHeight.value_or(0), lineHeight);
            // Every style uses one of two inks, and the flag in the row says which.
            QCOMPARE(s.color, muted ? t.muted() : t.ink());
            // The style keeps its numbers next to a ready font, and the two must not drift apart.
            QCOMPARE(s.font.pixelSize(), size);
            QCOMPARE(int(s.font.weight()), weight);
            // Fonts keep letter spacing in 1/64 px.
            QVERIFY(qAbs(s.font.letterSpacing() - letterSpacing) <= 1.0 / 64);
            if (lineHeight > 0)
                QCOMPARE(s.lineSpacing(), size * lineHeight);
        }
    }

    void variants_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<int>("radius");
        QTest::addColumn<int>("buttonHeight");
        QTest::newRow("desktop") << true << 8 << 40;
        QTest::newRow("standard") << false << 10 << 44;
    }

    void variants()
    {
        QFETCH(bool, desktop);
        QFETCH(int, radius);
        QFETCH(int, buttonHeight);
        const VelkTheme& t = velkTheme(false, desktop);
        QCOMPARE(t.controlRadius, qreal(radius));
        QCOMPARE(t.density, desktop ? VisualDensity::compact : VisualDensity::standard);
        QCOMPARE(t.scrollbarsAlwaysVisible, desktop);
        // The standard variant leaves cards unthemed, so their values are checked for the desktop
        // alone.
        QCOMPARE(t.card.themed, desktop);
        if (desktop) {
            QCOMPARE(t.card.radius, 8.0);
            QCOMPARE(t.card.color, t.scheme.surface);
            QCOMPARE(t.card.border, t.hairline());
            QCOMPARE(t.card.elevation, 0.0);
        }
        // Filled and outlined buttons follow the variant's height, while text and segmented
        // buttons keep their size in both.
        QCOMPARE(t.filledButton.minimumSize, QSize(48, buttonHeight));
        QCOMPARE(t.outlinedButton.minimumSize, QSize(48, buttonHeight));
        QCOMPARE(t.textButton.minimumSize, QSize(44, 44));
        QCOMPARE(t.segmentedButton.minimumSize, QSize(44, 40));
        QCOMPARE(t.listTile.radius, qreal(radius));
        QCOMPARE(t.textField.radius, qreal(radius));

        // A real filled button under the theme is exactly as high as the minimum.
        QWidget root;
        applyVelkTheme(&root, t);
        QPushButton filled(QStringLiteral("Save"), &root);
        setButtonKind(&filled, ButtonKind::filled);
        // No kind is set here: a button without one has the outlined look.
        QPushButton outlined(QStringLiteral("Cancel"), &root);
        QPushButton text(QStringLiteral("OK"), &root);
        setButtonKind(&text, ButtonKind::text);
        QPushButton segment(QStringLiteral("1H"), &root);
        setButtonKind(&segment, ButtonKind::segmented);
        // Style sheet and font are applied when a widget is polished, which otherwise waits for
        // the first show; size hints read earlier would be unstyled.
        for (QPushButton* button : {&filled, &outlined, &text, &segment})
            button->ensurePolished();
        QCOMPARE(filled.sizeHint().height(), buttonHeight);
        QCOMPARE(outlined.sizeHint().height(), buttonHeight);
        // "OK" is narrower than the minimum, so both dimensions end up at 44.
        QCOMPARE(text.sizeHint(), QSize(44, 44));
        QCOMPARE(segment.sizeHint().height(), 40);
        QVERIFY(filled.sizeHint().width() >= 48);
        // The kind is kept on the widget as a text property under this name.
        QCOMPARE(filled.property("velkButton").toString(), QStringLiteral("filled"));

        // The caller owns the returned style; no widget takes it over here, so the pointer has to
        // free it.
        std::unique_ptr<QProxyStyle> style(createVelkStyle(t));
        // Transient scroll bars hide when idle, so 0 on the desktop agrees with
        // scrollbarsAlwaysVisible.
        QCOMPARE(style->styleHint(QStyle::SH_ScrollBar_Transient), desktop ? 0 : 1);
    }

    // A disabled button of any kind draws its label in the disabled ink, never
    // in the colour it has when it can be pressed.
    void disabledButtonsLookDisabled_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("kind");
        for (const bool dark : {false, true}) {
            const char* theme = dark ? "dark" : "light";
            // A kind of -1 means that setButtonKind() is not called, which gives the outlined
            // look.
            QTest::addRow("%s outlined", theme) << dark << -1;
            QTest::addRow("%s filled", theme) << dark << int(ButtonKind::filled);
            QTest::addRow("%s text", theme) << dark << int(ButtonKind::text);
            QTest::addRow("%s segmented", theme) << dark << int(ButtonKind::segmented);
        }
    }
    void disabledButtonsLookDisabled()
    {
        QFETCH(bool, dark);
        QFETCH(int, kind);
        const VelkTheme& t = velkTheme(dark, true);
        QWidget root;
        root.setAutoFillBackground(true);
        applyVelkTheme(&root, t);
        auto* layout = new QVBoxLayout(&root);
        // Full block characters turn the label into one solid area of ink, so the centre pixel is
        // sure to hit it and not a gap between letters.
        const QString blocks = QStringLiteral("\u2588\u2588\u2588\u2588");
        auto* enabled = new QPushButton(blocks);
        // Both buttons have the same text and share a column, so the enabled state is the only
        // difference between the two images.
        auto* disabled = new QPushButton(blocks);
        disabled->setEnabled(false);
        for (QPushButton* button : {enabled, disabled}) {
            if (kind >= 0)
                setButtonKind(button, ButtonKind(kind));
            layout->addWidget(button);
        }
        root.resize(240, 160);
        root.show();
        // Grabbing before the window is exposed could catch the buttons without their final size.
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        // The pressable label's ink: the colour most of the enabled button's pixels share, past its fill.
        const QImage pressable = enabled->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage off = disabled->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // Two pixels in from the left edge at half height lies on the button's fill, before the
        // label starts.
        const QColor fill = pressable.pixelColor(2, pressable.height() / 2);
        const QColor ink = pressable.pixelColor(pressable.width() / 2, pressable.height() / 2);
        // If both samples had the same colour, the counts below would measure the fill instead of
        // the label.
        QVERIFY2(ink != fill, qPrintable(ink.name()));
        const int inked = velk::testing::pixelsNear(pressable, ink.rgb(), 24);
        QVERIFY(inked > 0);
        // A few similar pixels from blended edges are tolerated. The division is on integers: with
        // 2000 inked pixels in the enabled button, the disabled one may have up to 199.
        QVERIFY2(velk::testing::pixelsNear(off, ink.rgb(), 24) < inked / 10,
                 qPrintable(off.pixelColor(off.width() / 2, off.height() / 2).name() + QStringLiteral(" vs ") + ink.name()));
    }

    // Text without a role of its own must still read on the theme's page, also
    // under a container that carries a style sheet of its own.
    void plainTextFollowsTheTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void plainTextFollowsTheTheme()
    {
        QFETCH(bool, dark);
        const VelkTheme& t = velkTheme(dark, true);
        QWidget root;
        root.setAutoFillBackground(true);
        applyVelkTheme(&root, t);
        auto* layout = new QVBoxLayout(&root);
        auto* styled = new QWidget;
        // A declaration without a selector also applies to the widgets below, so the second label
        // lives under a foreign style sheet that sets no text colour.
        styled->setStyleSheet(QStringLiteral("background: transparent;"));
        auto* styledLayout = new QVBoxLayout(styled);
        const QString blocks = QStringLiteral("\u2588\u2588\u2588\u2588");
        // The first label sits directly on the root, the second in the styled container; both must
        // end up with the same ink.
        QList<QWidget*> texts{new QLabel(blocks), new QLabel(blocks)};
        layout->addWidget(texts[0]);
        styledLayout->addWidget(texts[1]);
        layout->addWidget(styled);
        root.resize(240, 160);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        // The colour that the text is measured against comes from the live palette, not from the
        // theme object.
        const QColor page = root.palette().color(QPalette::Window);
        for (QWidget* w : texts) {
            const QImage image = w->grab().toImage();
            // The text colour is the pixel that lies furthest from the page.
            int best = -1;
            QColor ink;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Sum of the three channel differences, from 0 for the page colour itself to
                    // 765 for black against white.
                    const int d = qAbs(c.red() - page.red()) + qAbs(c.green() - page.green()) + qAbs(c.blue() - page.blue());
                    // Starting from -1 lets the first pixel win even at distance 0, so the ink is
                    // a real colour also when no text is visible.
                    if (d > best) {
                        best = d;
                        ink = c;
                    }
                }
            }
            // Text drawn in the page colour fails clearly: on dark the page has lightness 22 and
            // the ink 214, far more than 40 apart. The tolerance is for blended pixels.
            QVERIFY2(qAbs(ink.lightness() - t.scheme.onSurface.lightness()) < 40, qPrintable(ink.name()));
        }
    }

    void componentLooks()
    {
        const VelkTheme& light = velkTheme(false, true);
        const VelkTheme& dark = velkTheme(true, true);
        QCOMPARE(light.filledButton.background, argb(0xFF2864ED));
        // The filled button keeps the same blue in both themes, unlike the scheme's primary, which
        // becomes lighter on dark.
        QCOMPARE(dark.filledButton.background, argb(0xFF2864ED));
        QCOMPARE(dark.filledButton.foreground, QColor(Qt::white));
        QCOMPARE(light.textField.fillColor, argb(0xFFF6F8FF));
        // rgb() leaves out the alpha, so the base colour is checked here and the opacity on the
        // next line.
        QCOMPARE(dark.textField.fillColor.rgb(), QColor(Qt::white).rgb());
        QVERIFY(qAbs(dark.textField.fillColor.alphaF() - 0.05) < 0.001);
        QCOMPARE(light.navigationBar.background, argb(0xFFFBFCFF));
        QCOMPARE(dark.navigationBar.background, argb(0xFF111724));
        // The selected label, too, keeps the light theme's blue on dark.
        QCOMPARE(dark.navigationBar.selectedLabel.color, argb(0xFF2864ED));
        QCOMPARE(dark.navigationBar.selectedLabel.weight, 700);
        QCOMPARE(light.popupMenu.shadow, argb(0x18152C4D));
        QCOMPARE(dark.listTile.selectedTileColor.rgb(), dark.scheme.primary.rgb());
        // The alpha must be kept finer than 8 bits: rounded to 11 / 255 it would be 0.0431 and
        // miss 0.045 by more than the tolerance.
        QVERIFY(qAbs(dark.listTile.selectedTileColor.alphaF() - 0.045) < 0.001);
        QCOMPARE(light.appBar.toolbarHeight, 52);
        // The flag follows the dark theme: set there and clear on light.
        QVERIFY(dark.appBar.lightStatusBar);
        QVERIFY(!light.appBar.lightStatusBar);
    }

    void textRolesFollowThemeSwitches()
    {
        QWidget root;
        applyVelkTheme(&root, velkTheme(false, true));
        QLabel title(QStringLiteral("Positions"), &root);
        setTextRole(&title, TextRole::headlineLarge);
        // The label is never shown, so polishing has to be asked for before font and palette can
        // be read.
        title.ensurePolished();
        QCOMPARE(title.font().pixelSize(), 32);
        // A spacing of -1 is a whole multiple of 1/64 px, so it can be compared exactly here.
        QCOMPARE(title.font().letterSpacing(), -1.0);
        QCOMPARE(title.palette().color(QPalette::WindowText), argb(0xFF131722));

        // The role was set once; a new theme on the root has to reach the label without setting it
        // again.
        applyVelkTheme(&root, velkTheme(true, true));
        title.ensurePolished();
        QCOMPARE(title.palette().color(QPalette::WindowText), argb(0xFFD1D4DC));
        // Changing the colours must not reset the font that the role gave to the label.
        QCOMPARE(title.font().letterSpacing(), -1.0);
        // Looks up the theme from the child, and the address shows that it is the cached object.
        QCOMPARE(&themeOf(&title), &velkTheme(true, true));
    }

    // A list scrolled down stays at its place when the theme changes, also
    // when its page is for a moment shorter while it is built in the new
    // tones; a list the member scrolls after the change is left where it is.
    void aThemeChangeKeepsTheScrollPlace()
    {
        QWidget root;
        root.resize(400, 300);
        applyVelkTheme(&root, velkTheme(false, true));
        auto* list = new QScrollArea(&root);
        list->setGeometry(0, 0, 400, 300);
        auto* page = new QWidget;
        // In a viewport of about 300 px this leaves a range of about 1700, so 1200 is a valid
        // position well away from both ends.
        page->setFixedSize(380, 2000);
        list->setWidget(page);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QScrollBar* bar = list->verticalScrollBar();
        bar->setValue(1200);

        applyVelkTheme(&root, velkTheme(true, true));
        // Imitates a page being rebuilt: it becomes shorter than the viewport, and the bar is
        // forced to 0.
        page->setFixedSize(380, 200);
        QTRY_COMPARE(bar->maximum(), 0);
        // A scroll bar does not return to an old value when its range grows again, so the 1200 has
        // to be put back by the theme change.
        page->setFixedSize(380, 2000);
        QTRY_COMPARE(bar->value(), 1200);

        applyVelkTheme(&root, velkTheme(false, true));
        // triggerAction() emits actionTriggered as a user's scrolling does, while setValue() would
        // look like a change made by code.
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        // Another change of range after the scroll: this is the moment at which a remembered
        // position would wrongly be restored.
        page->setFixedSize(380, 2100);
        QTRY_VERIFY(bar->maximum() > 1700);
        QCOMPARE(bar->value(), 0);
    }

    // A scroll bar takes the theme's colours, also in a scroll area whose own
    // style sheet clears the backgrounds below it, and keeps the platform's
    // width.
    void scrollBarsTakeTheTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("ownSheet");
        QTest::newRow("light") << false << false;
        QTest::newRow("dark") << true << false;
        QTest::newRow("dark, clear backgrounds") << true << true;
    }
    void scrollBarsTakeTheTheme()
    {
        QFETCH(bool, dark);
        QFETCH(bool, ownSheet);
        const VelkTheme& theme = velkTheme(dark, true);
        QWidget root;
        applyVelkTheme(&root, theme);
        root.resize(300, 240);
        auto* column = new QVBoxLayout(&root);
        column->setContentsMargins(0, 0, 0, 0);
        auto* area = new QScrollArea(&root);
        // The selector reaches the viewport and the page in it, and the rule could take the bar's
        // colours away along with the backgrounds.
        if (ownSheet)
            area->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        auto* tall = new QWidget;
        tall->setFixedSize(200, 2000);
        area->setWidget(tall);
        // Forces the bar to be there, so the test does not depend on when the style would show it.
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        column->addWidget(area);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QScrollBar* bar = area->verticalScrollBar();
        QCOMPARE(bar->width(), 14);
        const QImage shot = root.grab().toImage();
        // The picture is taken of the root, so the bar's position has to be mapped into the root's
        // coordinates.
        const QRect placed(bar->mapTo(&root, QPoint(0, 0)), bar->size());
        // The handle uses the stronger outline on dark and the fainter one on light.
        const QColor handle = dark ? theme.scheme.outline : theme.scheme.outlineVariant;
        int handlePixels = 0;
        for (int y = placed.top(); y <= placed.bottom(); ++y) {
            // Walks down the middle column of the bar, which crosses both track and handle;
            // bottom() is the last row inside the rectangle, hence the <= in the loop.
            const QColor pixel = shot.pixelColor(placed.center().x(), y);
            // On dark nothing in this column may be clearly lighter than the handle, which catches
            // a track left in a light default colour.
            if (dark)
                QVERIFY2(qGray(pixel.rgb()) <= qGray(handle.rgb()) + 8, qPrintable(pixel.name()));
            // Each channel may be off by up to 5.
            if (qAbs(pixel.red() - handle.red()) < 6 && qAbs(pixel.green() - handle.green()) < 6
                && qAbs(pixel.blue() - handle.blue()) < 6)
                ++handlePixels;
        }
        // A handle in proportion to the content would be near 240 * 240 / 2000, about 29 px, so 20
        // leaves a margin and still proves that it is visible.
        QVERIFY(handlePixels >= 20);
    }

    // A widget made below a themed root after the theme was applied, or
    // moved there, paints with the root's palette once shown.
    void widgetsMadeLaterTakeTheRootsPalette()
    {
        const VelkTheme& theme = velkTheme(true, true);
        QWidget root;
        applyVelkTheme(&root, theme);
        auto* column = new QVBoxLayout(&root);
        // The root is shown first, so the widgets below join a window that is already themed and
        // visible.
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        auto* made = new QWidget(&root);
        // Nested one level deeper, to see that the palette passes through a widget which was
        // itself added late.
        auto* inner = new QScrollArea(made);
        column->addWidget(made);
        auto* moved = new QLabel(QStringLiteral("moved"));
        // The label existed without a parent before, so it has to give up the palette it started
        // with. setParent() also hides a widget, which is why show() follows.
        moved->setParent(&root);
        column->addWidget(moved);
        made->show();
        moved->show();
        QCOMPARE(made->palette().color(QPalette::Window), theme.palette.color(QPalette::Window));
        QCOMPARE(inner->palette().color(QPalette::Window), theme.palette.color(QPalette::Window));
        QCOMPARE(moved->palette().color(QPalette::WindowText), theme.palette.color(QPalette::WindowText));
        // A palette of its own stays.
        auto* own = new QWidget;
        // The colour is set explicitly before the widget joins the tree, and such a choice
        // outranks what the root hands down.
        QPalette red = own->palette();
        red.setColor(QPalette::Window, Qt::red);
        own->setPalette(red);
        own->setParent(&root);
        own->show();
        QCOMPARE(own->palette().color(QPalette::Window), QColor(Qt::red));
    }

    void unthemedWidgetsGetTheLightStandardTheme()
    {
        QWidget lonely;
        // Without a theme on the widget or above it, the lookup falls back to one cached object,
        // the same for a null widget.
        QCOMPARE(&themeOf(&lonely), &velkTheme(false));
        QCOMPARE(&themeOf(nullptr), &velkTheme(false));
        // The fallback is light, so the accent comes back untoned.
        QCOMPARE(velkTone(&lonely, argb(0xFF2864ED)), argb(0xFF2864ED));
    }

    void uiFontIsRoboto()
    {
        const VelkTheme& t = velkTheme(false, true);
        // QFontInfo reports the font in use, so the test fails if Roboto is requested but not
        // available. The headline font is built separately and checked too.
        QCOMPARE(QFontInfo(t.font).family(), QStringLiteral("Roboto"));
        QCOMPARE(QFontInfo(t.text.headlineLarge.font).family(), QStringLiteral("Roboto"));
        QCOMPARE(t.font.pixelSize(), 13);
    }
};

} // namespace

VELK_TEST_MAIN(TestTheme)
#include "test_theme.moc"
