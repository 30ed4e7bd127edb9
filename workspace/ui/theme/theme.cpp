/*
 * Builds the program's light and dark themes, turns each into a palette, a font and one long style
 * sheet, and puts them on widget trees. Themes are made on first request and kept in a locked
 * cache until the program ends, so a reference handed out stays good. Applying a theme stores its
 * address as a property on the root widget; any widget below finds its theme by walking up its
 * parents to that property. Buttons, text and dividers are tagged with dynamic properties that
 * selectors in the style sheet match, so the strings written on widgets and those in the sheet
 * must agree.
 */
#include "workspace/ui/theme/theme.h"

#include "workspace/ui/theme/focus_mark.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QMutex>
#include <QMutexLocker>
#include <QPalette>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

namespace velk::ui {
namespace {

// The hue of every generated tone comes from this colour. Its other uses, such as the filled
// button, repeat the value as a literal, so a new seed alone does not recolour them.
constexpr QRgb kSeed = 0xFF2864ED;
// Holds the address of the applied theme as a quintptr. applyVelkTheme writes it and themeOf reads
// it back, so both must use that same type.
const char* const kThemeProperty = "velkTheme";

// Goes through fromRgba because QColor's constructor from a QRgb drops the alpha byte, which the
// popup shadow 0x18152C4D needs.
QColor argb(QRgb value) { return QColor::fromRgba(value); }


// A tone (0 black .. 100 white) of a hue at a given saturation. A plain HSL
// stand-in for the design system's perceptual tonal palettes: the roles that
// matter are fixed values, the rest only need to sit in the right places.
QColor tone(qreal hue, qreal saturation, int t)
{
    // Lightness alone decides the ends: tone 100 is white and tone 0 black whatever the hue. The
    // result is turned back to RGB so that it has the same colour spec as the values made by argb;
    // QColor's comparison takes the spec into account.
    return QColor::fromHslF(hue, saturation, t / 100.0).toRgb();
}

// The palettes differ only in saturation, except that t3 also turns the hue and e ignores it for a
// fixed red.
struct TonalPalettes {
    // A fraction of the colour circle, 0 to 1, as fromHslF wants it, not degrees.
    qreal hue;
    QColor p(int t) const { return tone(hue, 0.82, t); }
    QColor s(int t) const { return tone(hue, 0.28, t); }
    // A sixth of a turn further on. The seed's hue is about 0.616, which gives about 0.783; fmod
    // brings a sum above 1 back into the range fromHslF accepts.
    QColor t3(int t) const { return tone(std::fmod(hue + 60.0 / 360.0, 1.0), 0.40, t); }
    QColor e(int t) const { return tone(0.0, 0.75, t); }
    QColor n(int t) const { return tone(hue, 0.06, t); }
    QColor nv(int t) const { return tone(hue, 0.13, t); }
};

// Fills the scheme in two passes: generated tones first, then the fixed colours that matter most.
// A role that gets a fixed value needs no tone above it.
ColorScheme buildScheme(bool dark)
{
    const TonalPalettes tp{argb(kSeed).hslHueF()};
    // Picks the tone for the mode, light first. pick(90, 30) gives tone 90 in the light scheme and
    // tone 30 in the dark one, which is how container and ink swap places between the two.
    const auto pick = [dark](int light, int darkTone) { return dark ? darkTone : light; };
    ColorScheme s;
    s.dark = dark;
    s.onPrimary = tp.p(pick(100, 20));
    s.primaryContainer = tp.p(pick(90, 30));
    s.onPrimaryContainer = tp.p(pick(10, 90));
    s.onSecondary = tp.s(pick(100, 20));
    s.secondaryContainer = tp.s(pick(90, 30));
    s.onSecondaryContainer = tp.s(pick(10, 90));
    s.onTertiary = tp.t3(pick(100, 20));
    s.tertiaryContainer = tp.t3(pick(90, 30));
    s.onTertiaryContainer = tp.t3(pick(10, 90));
    s.error = tp.e(pick(40, 80));
    s.onError = tp.e(pick(100, 20));
    s.errorContainer = tp.e(pick(90, 30));
    s.onErrorContainer = tp.e(pick(10, 90));
    s.surfaceVariant = tp.nv(pick(90, 30));
    s.surfaceDim = tp.n(pick(87, 6));
    s.surfaceBright = tp.n(pick(98, 24));
    s.surfaceContainerLowest = tp.n(pick(100, 4));
    s.surfaceContainerLow = tp.n(pick(96, 10));
    s.surfaceContainer = tp.n(pick(94, 12));
    s.surfaceContainerHigh = tp.n(pick(92, 17));
    s.surfaceContainerHighest = tp.n(pick(90, 22));
    s.outline = tp.nv(pick(50, 60));
    s.inverseSurface = tp.n(pick(20, 90));
    s.onInverseSurface = tp.n(pick(95, 20));
    s.inversePrimary = tp.p(pick(80, 40));
    s.shadow = Qt::black;
    s.scrim = Qt::black;

    // The workspace's own roles.
    s.primary = argb(dark ? 0xFF8DB5FF : 0xFF2864ED);
    s.secondary = argb(dark ? 0xFF68CABC : 0xFF087D74);
    s.tertiary = argb(dark ? 0xFFBCA2EE : 0xFF8157C8);
    s.surface = argb(dark ? 0xFF131519 : 0xFFFFFFFF);
    s.onSurface = argb(dark ? 0xFFD1D4DC : 0xFF131722);
    s.onSurfaceVariant = argb(dark ? 0xFF8A8F9C : 0xFF6A6D78);
    s.outlineVariant = argb(dark ? 0xFF2A2E39 : 0xFFE0E3EB);
    // Copies the primary role, so it has to come after primary has received its fixed colour.
    s.surfaceTint = s.primary;
    return s;
}

// Makes a text style that carries its values twice: as plain numbers for the style sheet and as a
// ready QFont for setTextRole. Letter spacing is in pixels; line height is a factor of the size.
// Either one may be left out, and then the font's own spacing holds.
TextStyle style(const QString& family, qreal size, int weight, const QColor& colour,
                std::optional<qreal> letterSpacing = std::nullopt,
                std::optional<qreal> lineHeight = std::nullopt)
{
    TextStyle t;
    t.size = size;
    t.weight = weight;
    t.letterSpacing = letterSpacing;
    t.lineHeight = lineHeight;
    t.color = colour;
    t.font = QFont(family);
    // Pixel sizes are whole numbers in QFont, so a fractional size is rounded here while t.size
    // keeps the exact value for the style sheet.
    t.font.setPixelSize(qRound(size));
    t.font.setWeight(QFont::Weight(weight));
    // Left alone without a value, so that the font keeps its default spacing instead of an
    // explicit zero.
    if (letterSpacing)
        t.font.setLetterSpacing(QFont::AbsoluteSpacing, *letterSpacing);
    return t;
}

// Maps the scheme onto Qt's palette roles, for widgets and styles that paint from the palette and
// not from the style sheet. finishVelkTheme calls it once the scheme and the scaffold background
// are filled in.
QPalette buildPalette(const VelkTheme& t)
{
    const ColorScheme& s = t.scheme;
    QPalette p;
    // Writes all three colour groups, Disabled included. The disabled overrides further down must
    // therefore come after these calls, or they would be painted over with the full-strength
    // colour.
    const auto both = [&p](QPalette::ColorRole role, const QColor& colour) {
        p.setColor(QPalette::Active, role, colour);
        p.setColor(QPalette::Inactive, role, colour);
        p.setColor(QPalette::Disabled, role, colour);
    };
    both(QPalette::Window, t.scaffoldBackground);
    both(QPalette::WindowText, s.onSurface);
    both(QPalette::Base, s.surface);
    both(QPalette::AlternateBase, s.surfaceContainerLow);
    both(QPalette::Text, s.onSurface);
    both(QPalette::Button, s.surface);
    both(QPalette::ButtonText, s.onSurface);
    both(QPalette::BrightText, s.onInverseSurface);
    both(QPalette::Highlight, s.primary);
    both(QPalette::HighlightedText, s.onPrimary);
    both(QPalette::Link, s.primary);
    both(QPalette::LinkVisited, s.tertiary);
    both(QPalette::PlaceholderText, s.onSurfaceVariant);
    both(QPalette::ToolTipBase, s.inverseSurface);
    both(QPalette::ToolTipText, s.onInverseSurface);
    both(QPalette::Light, s.surfaceContainerLowest);
    both(QPalette::Midlight, s.surfaceContainerHigh);
    both(QPalette::Mid, s.outlineVariant);
    both(QPalette::Dark, s.outline);
    both(QPalette::Shadow, s.shadow);
    // Disabled content at 38 % of the ink, as the design system does.
    const QColor disabled = withAlpha(s.onSurface, 0.38);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    // This alpha and the one above match disabledFillAlpha and disabledTextAlpha, which the style
    // sheet uses. Change them together, or disabled widgets drawn from the palette will differ
    // from the styled ones.
    p.setColor(QPalette::Disabled, QPalette::Highlight, withAlpha(s.onSurface, 0.12));
    return p;
}

// The disabled look of every control: its text and its fill over the ink.
constexpr qreal disabledTextAlpha = 0.38;
// Both alphas are shared by buildStyleSheet and disabledButtonRule, which keeps a disabled button
// the same in either sheet.
constexpr qreal disabledFillAlpha = 0.12;

QString css(const QColor& c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

// QString::number drops trailing zeros, so 8.0 becomes "8px" and 1.5 becomes "1.5px".
QString px(qreal value) { return QString::number(value) + QStringLiteral("px"); }

// Leaves out family and letter spacing, which reach the widget through its font.
QString fontRule(const TextStyle& t)
{
    return QStringLiteral("color: %1; font-size: %2; font-weight: %3;")
        .arg(css(t.color), px(t.size), QString::number(t.weight));
}

// These names are the values of the velkText property. buildStyleSheet puts them into selectors
// and setTextRole writes them on widgets, both through this function, so the two cannot drift
// apart.
QString textRoleName(TextRole role)
{
    switch (role) {
    case TextRole::headlineLarge: return QStringLiteral("headlineLarge");
    case TextRole::headlineMedium: return QStringLiteral("headlineMedium");
    case TextRole::headlineSmall: return QStringLiteral("headlineSmall");
    case TextRole::titleLarge: return QStringLiteral("titleLarge");
    case TextRole::titleMedium: return QStringLiteral("titleMedium");
    case TextRole::titleSmall: return QStringLiteral("titleSmall");
    case TextRole::bodyLarge: return QStringLiteral("bodyLarge");
    case TextRole::bodyMedium: return QStringLiteral("bodyMedium");
    case TextRole::bodySmall: return QStringLiteral("bodySmall");
    case TextRole::labelLarge: return QStringLiteral("labelLarge");
    case TextRole::labelSmall: return QStringLiteral("labelSmall");
    case TextRole::appBarTitle: return QStringLiteral("appBarTitle");
    case TextRole::dataTableCell: return QStringLiteral("dataTableCell");
    case TextRole::dataTableHeading: return QStringLiteral("dataTableHeading");
    }
    // Reached only by a value outside the enum. The empty name matches none of the sheet's text
    // rules.
    return {};
}

// The roles that get a rule in the style sheet. A new role must be added here as well as in
// textRoleName and textStyle; if it is missing here, its widgets get the font but no colour from
// the sheet.
constexpr TextRole kTextRoles[] = {
    TextRole::headlineLarge, TextRole::headlineMedium, TextRole::headlineSmall,
    TextRole::titleLarge,    TextRole::titleMedium,    TextRole::titleSmall,
    TextRole::bodyLarge,     TextRole::bodyMedium,     TextRole::bodySmall,
    TextRole::labelLarge,    TextRole::labelSmall,     TextRole::appBarTitle,
    TextRole::dataTableCell, TextRole::dataTableHeading,
};

// --- Scroll bars ---------------------------------------------------------------------
// Every scroll bar takes the theme's colours: a plain handle on a clear groove,
// without arrows. The platform's bars kept their light look on a dark page,
// and a scroll area's own style sheet made its bars the style sheet's default.
// As wide as the platform's, so that no layout changes width. A theme whose
// bars show only while scrolling keeps the platform's: a styled bar is never
// transient.
QString scrollBarStyleSheet(const VelkTheme& t)
{
    // An empty string adds nothing to the sheet, so the bars stay with the widget style, where
    // VelkProxyStyle answers whether they are transient.
    if (!t.scrollbarsAlwaysVisible)
        return {};
    const ColorScheme& s = t.scheme;
    // On a dark ground the handle takes the stronger outline, on a light one the fainter
    // outlineVariant. The active colour is one step stronger in each mode.
    const QString handle = css(s.dark ? s.outline : s.outlineVariant);
    const QString active = css(s.dark ? s.onSurfaceVariant : s.outline);
    QString sheet;
    sheet += QStringLiteral("QScrollBar:vertical { background: transparent; width: 14px; margin: 0px; border: none; }\n"
                            "QScrollBar:horizontal { background: transparent; height: 14px; margin: 0px; "
                            "border: none; }\n");
    // A bar 14px wide less a margin of 3px on each side leaves a handle of 8px, so a radius of 4px
    // makes its ends fully round. The minimum length keeps it easy to grab on very long pages.
    sheet += QStringLiteral("QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 32px; "
                            "margin: 3px; }\n"
                            "QScrollBar::handle:horizontal { background: %1; border-radius: 4px; min-width: 32px; "
                            "margin: 3px; }\n")
                 .arg(handle);
    sheet += QStringLiteral("QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %1; }\n").arg(active);
    // Styled bars still have arrow buttons and page areas unless told otherwise; zero size removes
    // the arrows and no background leaves the groove clear.
    sheet += QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; "
                            "background: none; }\n"
                            "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n");
    return sheet;
}

// Puts together the sheet for a whole widget tree from the looks in the theme. Order matters:
// where two rules are equally specific, the later one wins, so general rules come first and the
// rules for a kind or a state follow. It only reads the theme, so every look must be filled in
// before the call.
QString buildStyleSheet(const VelkTheme& t)
{
    const ColorScheme& s = t.scheme;
    const QString r = px(t.controlRadius);
    const QString primary = css(s.primary);
    const QString hairline = css(s.outlineVariant);
    const QString hover = css(withAlpha(s.primary, 0.08));
    const QString pressed = css(withAlpha(s.primary, 0.12));
    const QString disabledText = css(withAlpha(s.onSurface, disabledTextAlpha));
    const QString disabledFill = css(withAlpha(s.onSurface, disabledFillAlpha));
    const ButtonLook& ob = t.outlinedButton;
    const ButtonLook& fb = t.filledButton;
    const ButtonLook& tb = t.textButton;
    const ButtonLook& sb = t.segmentedButton;
    // Style sheet padding runs top, right, bottom, left, while QMargins takes left first; naming
    // the sides keeps the two from being mixed up.
    const auto padding = [](const QMargins& m) {
        return QStringLiteral("padding: %1 %2 %3 %4;")
            .arg(px(m.top()), px(m.right()), px(m.bottom()), px(m.left()));
    };
    // Style sheet minimums are of the content box: padding and border come on top.
    const auto minSize = [](const QSize& size, const QMargins& padding = {}, int border = 0) {
        // Works out the content box that gives the wanted outer size. A 44 by 40 segmented button
        // with 12px side padding and a 1px border gives 44 - 24 - 2 = 18 by 40 - 2 = 38. A 48px
        // outlined button with 24px on each side would give -2, so the result stops at 0.
        return QStringLiteral("min-width: %1; min-height: %2;")
            .arg(px(qMax(0, size.width() - padding.left() - padding.right() - 2 * border)),
                 px(qMax(0, size.height() - padding.top() - padding.bottom() - 2 * border)));
    };

    QString sheet;
    // Buttons: outlined unless their kind says otherwise.
    sheet += QStringLiteral("QPushButton { background: transparent; color: %1; border: %2 solid %3; "
                            "border-radius: %4; %5 %6 font-size: %7; font-weight: %8; }\n")
                 .arg(css(ob.foreground), px(ob.borderWidth), css(ob.border), px(ob.radius),
                      minSize(ob.minimumSize, ob.padding, int(ob.borderWidth)), padding(ob.padding), px(ob.text.size),
                      QString::number(ob.text.weight));
    // Also serves segmented buttons, whose own rule sets no background and so leaves this one in
    // force.
    sheet += QStringLiteral("QPushButton:hover { background: %1; }\n").arg(hover);
    sheet += QStringLiteral("QPushButton:pressed { background: %1; }\n").arg(pressed);
    sheet += QStringLiteral("QPushButton:disabled { color: %1; border-color: %2; }\n")
                 .arg(disabledText, disabledFill);
    // Sets no padding or font, so those come from the plain QPushButton rule above. fb.padding is
    // still taken off the minimum size, which comes out right only while it equals the outlined
    // button's padding.
    sheet += QStringLiteral("QPushButton[velkButton=\"filled\"] { background: %1; color: %2; border: none; "
                            "border-radius: %3; %4 }\n")
                 .arg(css(fb.background), css(fb.foreground), px(fb.radius), minSize(fb.minimumSize, fb.padding));
    // lighter(110) is a tenth brighter, and darker(112) below divides the brightness by 1.12. The
    // fill is opaque, so the translucent hover colour of the other buttons would show the page
    // through it.
    sheet += QStringLiteral("QPushButton[velkButton=\"filled\"]:hover { background: %1; }\n")
                 .arg(css(fb.background.lighter(110)));
    sheet += QStringLiteral("QPushButton[velkButton=\"filled\"]:pressed { background: %1; }\n")
                 .arg(css(fb.background.darker(112)));
    sheet += QStringLiteral("QPushButton[velkButton=\"filled\"]:disabled { background: %1; color: %2; }\n")
                 .arg(disabledFill, disabledText);
    sheet += QStringLiteral("QPushButton[velkButton=\"text\"] { background: transparent; color: %1; border: none; "
                            "border-radius: %2; %3 %4 }\n")
                 .arg(css(tb.foreground), px(tb.radius), minSize(tb.minimumSize, tb.padding), padding(tb.padding));
    // Said again for this kind, because its own rule sets a transparent background, is as specific
    // as the common hover rule and comes later, and so would hide the hover.
    sheet += QStringLiteral("QPushButton[velkButton=\"text\"]:hover { background: %1; }\n").arg(hover);
    // The 1px border and 12px side padding are written out here, while the minimum size is worked
    // out from sb.borderWidth and sb.padding. Keep the two in step, or the button misses its
    // minimum size.
    sheet += QStringLiteral("QPushButton[velkButton=\"segmented\"] { color: %1; border: 1px solid %2; "
                            "border-radius: %3; %4 padding: 0px 12px; font-size: %5; font-weight: %6; }\n")
                 .arg(css(sb.foreground), hairline, px(sb.radius), minSize(sb.minimumSize, sb.padding, int(sb.borderWidth)),
                      px(sb.text.size), QString::number(sb.text.weight));
    sheet += QStringLiteral("QPushButton[velkButton=\"segmented\"]:checked { background: %1; color: %2; }\n")
                 .arg(css(s.secondaryContainer), css(s.onSecondaryContainer));
    // A kind's own colour outranks the common disabled rule, so each kind says again how it looks disabled.
    sheet += QStringLiteral("QPushButton[velkButton=\"text\"]:disabled, QPushButton[velkButton=\"segmented\"]:disabled "
                            "{ color: %1; }\n")
                 .arg(disabledText);
    // Icon buttons: the icon alone, with the state layer of the other buttons.
    sheet += QStringLiteral("QToolButton { background: transparent; border: none; border-radius: %1; padding: 4px; }\n")
                 .arg(r);
    sheet += QStringLiteral("QToolButton:hover { background: %1; }\n").arg(hover);
    sheet += QStringLiteral("QToolButton:pressed, QToolButton:checked { background: %1; }\n").arg(pressed);
    const ChipLook& chip = t.chip;
    // The universal selector lets any widget be a chip, not only a push button. The zero minimums
    // undo those of the QPushButton rule, which would otherwise blow a small chip up to button
    // height.
    sheet += QStringLiteral("*[velkButton=\"chip\"] { background: %1; color: %2; border: 1px solid %3; "
                            "border-radius: %4; %5 min-width: 0px; min-height: 0px; font-size: %6; "
                            "font-weight: %7; }\n")
                 .arg(css(chip.background), css(chip.label.color), css(chip.border), px(chip.radius),
                      padding(chip.padding), px(chip.label.size), QString::number(chip.label.weight));
    // A chip that is a choice shows when it is the chosen one.
    sheet += QStringLiteral("*[velkButton=\"chip\"]:checked { background: %1; color: %2; border-color: %1; }\n")
                 .arg(css(s.secondaryContainer), css(s.onSecondaryContainer));

    // Popup menus.
    const PopupMenuLook& menu = t.popupMenu;
    sheet += QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: %4; "
                            "font-size: %5; padding: 6px 0px; }\n")
                 .arg(css(menu.color), css(menu.text.color), css(menu.border), px(menu.radius),
                      px(menu.text.size));
    sheet += QStringLiteral("QMenu::item { padding: 8px 16px; background: transparent; }\n");
    sheet += QStringLiteral("QMenu::item:selected { background: %1; }\n").arg(hover);
    sheet += QStringLiteral("QMenu::item:disabled { color: %1; }\n").arg(disabledText);
    sheet += QStringLiteral("QMenu::separator { height: 1px; background: %1; margin: 4px 0px; }\n")
                 .arg(hairline);

    // Text fields: the border plus the padding make the field's content padding.
    const TextFieldLook& field = t.textField;
    // One pixel less than the content padding, because the border takes that pixel: 13 gives an
    // inner padding of 12. Only the top margin is read, so all four sides get the same padding.
    const int inner = field.contentPadding.top() - 1;
    const QString fields = QStringLiteral("QLineEdit, QTextEdit, QPlainTextEdit, QAbstractSpinBox, QComboBox");
    sheet += QStringLiteral("%1 { background: %2; color: %3; border: 1px solid %4; border-radius: %5; "
                            "padding: %6; selection-background-color: %7; selection-color: %8; }\n")
                 .arg(fields, css(field.fillColor), css(s.onSurface), css(field.border), px(field.radius),
                      px(inner), css(withAlpha(s.primary, 0.25)), css(s.onSurface));
    // A styled box would otherwise keep the platform's drop-down button, whose
    // sunken frame cuts through the rounded field.
    sheet += QStringLiteral("QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; "
                            "width: 24px; border: none; }\n"
                            "QComboBox::down-arrow { image: url(:/velk/theme/icons/chevron_down.svg); "
                            "width: 12px; height: 12px; }\n");
    // The border grows from 1px to 2px and the padding shrinks by one to match: 1 + 12 and 2 + 11
    // both make 13, so the text does not jump when the field gets the focus.
    sheet += QStringLiteral("QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QAbstractSpinBox:focus, "
                            "QComboBox:focus { border: 2px solid %1; padding: %2; }\n")
                 .arg(css(field.focusedBorder), px(inner - 1));
    sheet += QStringLiteral("QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, "
                            "QAbstractSpinBox:disabled, QComboBox:disabled { color: %1; }\n")
                 .arg(disabledText);

    // Dialogs, sheets, lists, tables, tool tips, dividers.
    sheet += QStringLiteral("QDialog { background: %1; }\n").arg(css(t.dialog.color));
    const ListTileLook& tile = t.listTile;
    sheet += QStringLiteral("QListView { background: transparent; border: none; outline: 0px; }\n");
    sheet += QStringLiteral("QListView::item { border-radius: %1; padding: 6px 12px; color: %2; }\n")
                 .arg(px(tile.radius), css(tile.title.color));
    // Uses the colours of the list tile look, and the table's selection below borrows the same
    // ground, so selected rows look alike in both.
    sheet += QStringLiteral("QListView::item:selected { background: %1; color: %2; }\n")
                 .arg(css(tile.selectedTileColor), css(tile.selectedColor));
    const DataTableLook& table = t.dataTable;
    sheet += QStringLiteral("QTableView { background: transparent; border: none; gridline-color: %1; color: %2; "
                            "font-size: %3; selection-background-color: %4; selection-color: %2; }\n")
                 .arg(hairline, css(table.cell.color), px(table.cell.size), css(tile.selectedTileColor));
    sheet += QStringLiteral("QTableView::item { padding: 0px %1; }\n").arg(px(table.horizontalMargin));
    sheet += QStringLiteral("QHeaderView::section { background: transparent; color: %1; font-size: %2; "
                            "border: none; border-bottom: 1px solid %3; padding: 0px %4; }\n")
                 .arg(css(table.heading.color), px(table.heading.size), hairline, px(table.horizontalMargin));
    sheet += QStringLiteral("QToolTip { background: %1; color: %2; border: none; border-radius: 4px; "
                            "padding: 4px 8px; font-size: 11px; }\n")
                 .arg(css(s.inverseSurface), css(s.onInverseSurface));
    // Equal minimum and maximum fix the height at the theme's thickness; the app bar and the
    // navigation bar rules below do the same.
    sheet += QStringLiteral("QFrame[velkRole=\"divider\"] { background: %1; border: none; min-height: %2; "
                            "max-height: %2; }\n")
                 .arg(css(t.divider.color), px(t.divider.thickness));
    // Only a themed card has a border colour. The other branch must not print card.border, which
    // is an invalid colour there and would come out as black.
    if (t.card.themed) {
        sheet += QStringLiteral("QFrame[velkRole=\"card\"] { background: %1; border: %2 solid %3; "
                                "border-radius: %4; }\n")
                     .arg(css(t.card.color), px(t.card.borderWidth), css(t.card.border), px(t.card.radius));
    } else {
        sheet += QStringLiteral("QFrame[velkRole=\"card\"] { background: %1; border: none; border-radius: %2; }\n")
                     .arg(css(t.card.color), px(t.card.radius));
    }
    sheet += QStringLiteral("*[velkRole=\"appBar\"] { background: %1; min-height: %2; max-height: %2; }\n")
                 .arg(css(t.appBar.background), px(t.appBar.toolbarHeight));
    sheet += QStringLiteral("*[velkRole=\"navigationBar\"] { background: %1; min-height: %2; max-height: %2; }\n")
                 .arg(css(t.navigationBar.background), px(t.navigationBar.height));
    sheet += QStringLiteral("*[velkRole=\"bottomSheet\"] { background: %1; border-top-left-radius: %2; "
                            "border-top-right-radius: %2; }\n")
                 .arg(css(t.bottomSheet.color), px(t.bottomSheet.topRadius));

    // Text roles (letter spacing and family come from setTextRole's font).
    for (TextRole role : kTextRoles) {
        // Goes through textStyle, as setTextRole does, so the sheet and the widget's font are
        // taken from the same style.
        sheet += QStringLiteral("*[velkText=\"%1\"] { %2 }\n").arg(textRoleName(role), fontRule(textStyle(t, role)));
    }
    // Adds nothing for a theme whose bars are not always visible.
    sheet += scrollBarStyleSheet(t);
    return sheet;
}

// Fills a new theme from the two switches. The scheme comes first, since nearly every look below
// copies colours out of it; the palette and the sheet come last, in finishVelkTheme. Looks are
// copies, so changing the scheme afterwards does not reach them. The platform is left to
// velkTheme.
std::unique_ptr<VelkTheme> buildVelkTheme(bool dark, bool desktop)
{
    auto theme = std::make_unique<VelkTheme>();
    VelkTheme& t = *theme;
    t.dark = dark;
    t.desktop = desktop;
    t.seed = argb(kSeed);
    t.scheme = buildScheme(dark);
    t.scaffoldBackground = argb(dark ? 0xFF131519 : 0xFFFFFFFF);
    t.fontFamily = QStringLiteral("Roboto");
    const ColorScheme& s = t.scheme;
    const QString& f = t.fontFamily;
    const QColor ink = s.onSurface;
    const QColor muted = s.onSurfaceVariant;
    const QColor hairline = s.outlineVariant;

    TypeScale& ts = t.text;
    // The last number is letter spacing in pixels. Larger headings are drawn tighter, from -1.0 at
    // 32px to -0.5 at 20px.
    ts.headlineLarge = style(f, 32, 500, ink, -1.0);
    ts.headlineMedium = style(f, 26, 500, ink, -0.8);
    ts.headlineSmall = style(f, 22, 500, ink, -0.6);
    ts.titleLarge = style(f, 20, 500, ink, -0.5);
    ts.titleMedium = style(f, 16, 500, ink);
    ts.titleSmall = style(f, 13, 500, ink);
    // The last number is the line height factor: 14px at 1.65 gives a line spacing of 23.1px. The
    // nullopt before it leaves letter spacing alone.
    ts.bodyLarge = style(f, 14, 400, ink, std::nullopt, 1.65);
    ts.bodyMedium = style(f, 13, 400, muted, std::nullopt, 1.65);
    ts.bodySmall = style(f, 11, 400, muted, std::nullopt, 1.65);
    ts.labelLarge = style(f, 12, 500, ink);
    ts.labelSmall = style(f, 10, 400, muted, 0.5);

    t.controlRadius = desktop ? 8 : 10;
    t.density = desktop ? VisualDensity::compact : VisualDensity::standard;
    // Decides two things together: whether scrollBarStyleSheet styles the bars, and whether
    // createVelkStyle reports them as transient.
    t.scrollbarsAlwaysVisible = desktop;
    if (desktop) {
        // CardLook is filled by position, so a change to the order of its fields has to be carried
        // over to both branches.
        t.card = CardLook{true, s.surface, 0, 8, hairline, 1};
    } else {
        t.card = CardLook{false, s.surfaceContainerLow, 1, 12, QColor(), 0};
    }
    const qreal r = t.controlRadius;
    const QSize buttonMinimum(48, desktop ? 40 : 44);
    const TextStyle buttonText = style(f, 12, 500, ink);

    // The same blue in both modes, with white text. It does not follow s.primary, which turns to a
    // pale blue in the dark scheme.
    t.filledButton.background = argb(0xFF2864ED);
    t.filledButton.foreground = Qt::white;
    t.filledButton.radius = r;
    t.filledButton.minimumSize = buttonMinimum;
    t.filledButton.padding = QMargins(24, 0, 24, 0);
    t.filledButton.text = buttonText;
    t.filledButton.text.color = Qt::white;

    t.outlinedButton.background = Qt::transparent;
    t.outlinedButton.foreground = s.primary;
    t.outlinedButton.border = hairline;
    t.outlinedButton.borderWidth = 1;
    t.outlinedButton.radius = r;
    t.outlinedButton.minimumSize = buttonMinimum;
    t.outlinedButton.padding = QMargins(24, 0, 24, 0);
    t.outlinedButton.text = buttonText;
    t.outlinedButton.text.color = s.primary;

    t.textButton.background = Qt::transparent;
    t.textButton.foreground = s.primary;
    t.textButton.radius = r;
    t.textButton.minimumSize = QSize(44, 44);
    t.textButton.padding = QMargins(12, 10, 12, 10);
    t.textButton.text = buttonText;
    t.textButton.text.color = s.primary;

    t.segmentedButton.background = Qt::transparent;
    t.segmentedButton.foreground = ink;
    t.segmentedButton.border = hairline;
    t.segmentedButton.borderWidth = 1;
    t.segmentedButton.radius = r;
    t.segmentedButton.minimumSize = QSize(44, 40);
    t.segmentedButton.padding = QMargins(12, 0, 12, 0);
    t.segmentedButton.text = style(f, 11, 500, ink);

    t.appBar.background = Qt::transparent;
    t.appBar.title = style(f, 17, 600, ink, -0.3);
    t.appBar.iconColor = ink;
    t.appBar.lightStatusBar = dark;

    t.popupMenu.color = s.surface;
    t.popupMenu.border = hairline;
    // The first byte is the alpha: 0x18 is 24 of 255, a shadow of about 9 %.
    t.popupMenu.shadow = argb(0x18152C4D);
    t.popupMenu.text = style(f, 12, 400, ink);

    // In the dark theme the fill is a thin white veil that lightens whatever ground lies behind
    // the field; in the light theme it is opaque.
    t.textField.fillColor = dark ? withAlpha(Qt::white, 0.05) : argb(0xFFF6F8FF);
    t.textField.contentPadding = QMargins(13, 13, 13, 13);
    t.textField.radius = r;
    t.textField.border = hairline;
    t.textField.focusedBorder = s.primary;
    t.textField.label = style(f, 12, 400, muted);
    t.textField.supporting = style(f, 11, 400, muted, std::nullopt, 1.6);

    t.bottomSheet.color = s.surface;
    t.dialog.color = s.surface;

    t.listTile.radius = r;
    t.listTile.selectedColor = s.primary;
    // Very faint on purpose of its alpha, 11 of 255, so the selected colour of the text carries
    // most of the difference.
    t.listTile.selectedTileColor = withAlpha(s.primary, 0.045);
    t.listTile.iconColor = muted;
    t.listTile.title = style(f, 13, 500, ink);
    t.listTile.subtitle = style(f, 11, 400, muted, std::nullopt, 1.6);

    t.chip.background = withAlpha(s.primary, 0.025);
    t.chip.padding = QMargins(5, 3, 5, 3);
    t.chip.border = hairline;
    t.chip.label = style(f, 11, 400, muted);

    t.divider.color = hairline;

    t.dataTable.cell = style(f, 12, 400, ink);
    t.dataTable.heading = style(f, 10, 400, muted, 1.0);

    t.navigationBar.background = argb(dark ? 0xFF111724 : 0xFFFBFCFF);
    t.navigationBar.indicator = withAlpha(argb(0xFF2864ED), 0.12);
    t.navigationBar.selectedLabel = style(f, 11, 700, argb(0xFF2864ED));
    t.navigationBar.label = style(f, 11, 500, muted);

    // Must stay the last step: it bakes the looks above into the palette and the style sheet, and
    // a later change to them would not show.
    finishVelkTheme(t);
    return theme;
}

using ThemeKey = std::tuple<bool, bool, int>; // dark, desktop, platform (-1 for none)

// The themes built so far, one for each key. Nothing removes an entry, and each theme is held
// through a pointer, so its address stays the same while the map grows. velkTheme's references and
// the addresses stored on widgets rely on that.
struct ThemeCache {
    // Guards the map; velkTheme and velkThemeCacheSize both hold it while they touch themes.
    QMutex mutex;
    std::map<ThemeKey, std::unique_ptr<const VelkTheme>> themes;
};

// A function's static is made at its first use, and C++ makes that first use thread-safe, so the
// mutex exists before anyone can lock it.
ThemeCache& velkThemes()
{
    static ThemeCache cache;
    return cache;
}

// A light colour and the one that takes its place in the dark theme.
struct Accent {
    QColor light;
    QColor dark;
};

// Six pairs. velkTone loops up to a literal 6, so a row added or removed here needs that number
// changed too. No dark colour appears in the light column, so mapping a colour twice gives the
// same result as mapping it once.
const Accent* accents()
{
    static const Accent table[] = {
        {argb(0xFFC4610C), argb(0xFFF0A35C)}, {argb(0xFFC03A78), argb(0xFFF28FB8)},
        {argb(0xFF2864ED), argb(0xFF8DB5FF)}, {argb(0xFF087D74), argb(0xFF68CABC)},
        {argb(0xFF8157C8), argb(0xFFBCA2EE)}, {argb(0xFFC3465B), argb(0xFFFF94A5)},
    };
    return table;
}

// Passes everything on to the base style except one question, whether scroll bars are transient.
// QProxyStyle takes ownership of the base it is given.
class VelkProxyStyle final : public QProxyStyle {
public:
    VelkProxyStyle(QStyle* base, bool transientScrollBars)
        : QProxyStyle(base), _transientScrollBars(transientScrollBars)
    {
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // Answered for every widget without asking the base, so the theme decides and not the
        // platform.
        if (hint == SH_ScrollBar_Transient)
            return _transientScrollBars ? 1 : 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    bool _transientScrollBars;
};

} // namespace

// The distance between lines in pixels: the size times the factor if there is one, otherwise what
// the font's own metrics say. It uses the exact size, not the rounded pixel size of the font.
qreal TextStyle::lineSpacing() const
{
    if (lineHeight)
        return size * *lineHeight;
    return QFontMetricsF(font).lineSpacing();
}

// Returns the theme for these switches, building it the first time. Later calls with the same key
// give the same object, so addresses can be compared to tell whether a theme has changed, as
// applyVelkTheme does.
const VelkTheme& velkTheme(bool dark, bool desktop, std::optional<TargetPlatform> platform)
{
    // No platform is a key of its own, -1, so a theme asked for without a platform is never
    // returned for a request with one, even though the two look the same.
    const ThemeKey key{dark, desktop, platform ? int(*platform) : -1};
    ThemeCache& cache = velkThemes();
    // Held through the build as well, so two threads asking at once cannot build the same theme
    // twice. The mutex is not recursive: nothing called while building may call velkTheme, or it
    // would wait for itself.
    QMutexLocker lock(&cache.mutex);
    auto found = cache.themes.find(key);
    if (found != cache.themes.end())
        return *found->second;
    std::unique_ptr<VelkTheme> theme = buildVelkTheme(dark, desktop);
    // Set after the build, which is fine only because neither the palette nor the style sheet
    // reads the platform.
    theme->platform = platform;
    // Taken before the move below, which leaves the local pointer empty. The object itself does
    // not move, so the reference holds.
    const VelkTheme& result = *theme;
    cache.themes.emplace(key, std::move(theme));
    return result;
}

// Derives the palette, the base font and the style sheet from the looks already in the theme. Call
// it again after changing a look by hand; until then the three still show the old values.
void finishVelkTheme(VelkTheme& t)
{
    t.palette = buildPalette(t);
    t.font = QFont(t.fontFamily);
    t.font.setPixelSize(qRound(t.text.bodyMedium.size));
    t.styleSheet = buildStyleSheet(t);
}

int velkThemeCacheSize()
{
    ThemeCache& cache = velkThemes();
    QMutexLocker lock(&cache.mutex);
    return int(cache.themes.size());
}

namespace {

// How long after a change of theme a list is brought back to its place.
constexpr int scrollPlaceKeptMs = 1500;

// Keeps each scrolled list under `root` at its place across a change of
// theme: the new style sheet lays every page out again, and a page that
// builds its content again in the new tones is for a moment shorter than the
// place the member scrolled to, which pulls the list back to its top. Each
// list goes back to its place as its content grows again, until the member
// scrolls it or a moment has passed.
void keepScrollPlaces(QWidget* root)
{
    // findChildren looks only below root, so a scroll area that is itself the root is not kept.
    for (QAbstractScrollArea* area : root->findChildren<QAbstractScrollArea*>()) {
        QScrollBar* bar = area->verticalScrollBar();
        // A list already at its top has no place to lose and needs no keeper.
        if (!bar || bar->value() <= bar->minimum())
            continue;
        const int place = bar->value();
        // The keeper is the context of both connections and of the timer, so deleting it ends all
        // three. As a child of the bar it also goes when the bar does, and the lambdas never touch
        // a dead bar.
        auto* keeper = new QObject(bar);
        // Set at once by the member's own scrolling, before the keeper goes.
        auto scrolled = std::make_shared<bool>(false);
        // The wanted place is never lowered. With a place of 300 and a page that shrinks to a
        // maximum of 100, the bar goes to 100; when the page grows to 500 it goes back to 300.
        QObject::connect(bar, &QScrollBar::rangeChanged, keeper, [bar, place, scrolled](int, int maximum) {
            if (!*scrolled)
                bar->setValue(std::min(place, maximum));
        });
        // Qt sends this signal for slider actions such as wheel, key and mouse, not for setValue,
        // so the keeper's own corrections do not end it.
        QObject::connect(bar, &QAbstractSlider::actionTriggered, keeper, [keeper, scrolled] {
            *scrolled = true;
            // deleteLater waits for the event loop, and the range may change before that. The
            // shared flag, held by both lambdas, keeps the bar still in between.
            keeper->deleteLater();
        });
        QTimer::singleShot(scrollPlaceKeptMs, keeper, [keeper] { keeper->deleteLater(); });
    }
}

// Qt gives a widget that is made or moved below a widget with a style sheet
// the application's palette, not its parent's: a page made while the dark
// theme was on painted its ground and its text in the light defaults until
// the next switch. At its first polish, before it is first shown, a widget
// without a palette of its own takes its parent's again; its children are
// polished after it.
class PaletteInheritance final : public QObject {
public:
    static constexpr const char* name = "velk-palette-inheritance";

    explicit PaletteInheritance(QObject* parent) : QObject(parent) { setObjectName(QLatin1String(name)); }

protected:
    // Sees the events of the whole program, so the cheap test of the event type comes first.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Polish && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            // Windows are left out because they do not take a parent's palette, and WA_SetPalette
            // marks a widget that was given one of its own, which must not be lost.
            const QWidget* above = widget->parentWidget();
            if (above && !widget->isWindow() && !widget->testAttribute(Qt::WA_SetPalette)
                && widget->palette() != above->palette())
                widget->setPalette(QPalette());
        }
        // Only looks on: the widget still has to receive its polish event.
        return false;
    }
};

// Installs the filter once for each application, however often a theme is applied. The application
// owns it. Without an application there is nothing to install it on.
void inheritPalettesBelowStyleSheets()
{
    QCoreApplication* app = QCoreApplication::instance();
    // Found by name: the class has no meta-object of its own to look it up by.
    if (!app || app->findChild<QObject*>(QLatin1String(PaletteInheritance::name), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new PaletteInheritance(app));
}

} // namespace

// Puts a theme on root and everything below it, and may be called again to switch. Only the
// theme's address is kept, so the theme must live as long as the widgets do, as those from
// velkTheme do. Any style sheet root had before is replaced.
void applyVelkTheme(QWidget* root, const VelkTheme& theme)
{
    if (!root)
        return;
    inheritPalettesBelowStyleSheets();
    const QVariant earlier = root->property(kThemeProperty);
    // Only a real change of theme needs this, not the first one or the same one again. It must run
    // before the new sheet is set, while the scroll bars still stand at their old places.
    if (earlier.isValid() && earlier.value<quintptr>() != reinterpret_cast<quintptr>(&theme))
        keepScrollPlaces(root);
    // Without this, every widget polished under a style sheet keeps the palette
    // it had at that moment: a container that got a style sheet of its own
    // before it joined the themed tree froze the default palette, and its
    // labels drew black text on the dark page.
    QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles);
    // One focus ring for the whole program, made with its first themed
    // widget: it takes its colour from the theme of what it marks, so a
    // theme switch keeps it where the focus is.
    if (qApp && qobject_cast<QApplication*>(qApp)
        && !qApp->findChild<FocusMark*>(QString(), Qt::FindDirectChildrenOnly))
        new FocusMark(qApp);
    // Written before the palette, font and sheet, so that a widget calling themeOf while it
    // handles those changes already finds the new theme.
    root->setProperty(kThemeProperty, QVariant::fromValue(reinterpret_cast<quintptr>(&theme)));
    root->setPalette(theme.palette);
    root->setFont(theme.font);
    root->setStyleSheet(theme.styleSheet);
}

// Finds the theme of the nearest themed widget, starting with the widget itself. The walk does not
// stop at windows, so a dialog uses the theme of its parent. The address is cast back as it is, so
// only applyVelkTheme may write the property.
const VelkTheme& themeOf(const QWidget* widget)
{
    // The theme is a dynamic property: a widget without any is passed over
    // without looking the name up through all of its class's properties,
    // which pages ask for from every widget they make.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (!w->dynamicPropertyNames().contains(kThemeProperty))
            continue;
        const QVariant value = w->property(kThemeProperty);
        if (value.isValid())
            return *reinterpret_cast<const VelkTheme*>(value.value<quintptr>());
    }
    // Reached for a null widget or a tree that has no theme yet; both get the light theme.
    return velkTheme(false);
}

// Gives an accent colour its dark counterpart: 0xFF087D74 becomes 0xFF68CABC in the dark theme and
// stays as it is in the light one. A colour not in the table comes back unchanged.
QColor velkTone(bool dark, const QColor& colour)
{
    if (!dark)
        return colour;
    const Accent* table = accents();
    for (int i = 0; i < 6; ++i) {
        // An exact match, alpha included, so a translucent accent is not mapped. Take the tone
        // first and apply withAlpha to the result.
        if (table[i].light == colour)
            return table[i].dark;
    }
    return colour;
}

QColor velkTone(const VelkTheme& theme, const QColor& colour) { return velkTone(theme.scheme.dark, colour); }

QColor velkTone(const QWidget* context, const QColor& colour) { return velkTone(themeOf(context), colour); }

// Returns a reference into the theme, good for as long as the theme is. The app bar title and the
// table roles live in their own looks, not in the type scale.
const TextStyle& textStyle(const VelkTheme& t, TextRole role)
{
    switch (role) {
    case TextRole::headlineLarge: return t.text.headlineLarge;
    case TextRole::headlineMedium: return t.text.headlineMedium;
    case TextRole::headlineSmall: return t.text.headlineSmall;
    case TextRole::titleLarge: return t.text.titleLarge;
    case TextRole::titleMedium: return t.text.titleMedium;
    case TextRole::titleSmall: return t.text.titleSmall;
    case TextRole::bodyLarge: return t.text.bodyLarge;
    case TextRole::bodyMedium: return t.text.bodyMedium;
    case TextRole::bodySmall: return t.text.bodySmall;
    case TextRole::labelLarge: return t.text.labelLarge;
    case TextRole::labelSmall: return t.text.labelSmall;
    case TextRole::appBarTitle: return t.appBar.title;
    case TextRole::dataTableCell: return t.dataTable.cell;
    case TextRole::dataTableHeading: return t.dataTable.heading;
    }
    return t.text.bodyMedium;
}

namespace {
// Qt matches property selectors when a widget is polished and does not look again when the
// property changes. Without this round the widget would keep the look of its former tag.
void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}
} // namespace

// Tags the button so that the sheet's velkButton rules apply. Works before or after a theme is
// set, since the tag stays on the widget and a later sheet reads it.
void setButtonKind(QWidget* button, ButtonKind kind)
{
    if (!button)
        return;
    // Also the result for a value outside the enum. The sheet has no rule for "outlined"; such a
    // button is drawn by the plain QPushButton rule.
    const char* name = "outlined";
    switch (kind) {
    case ButtonKind::filled: name = "filled"; break;
    case ButtonKind::outlined: name = "outlined"; break;
    case ButtonKind::text: name = "text"; break;
    case ButtonKind::segmented: name = "segmented"; break;
    case ButtonKind::chip: name = "chip"; break;
    }
    button->setProperty("velkButton", QString::fromLatin1(name));
    repolish(button);
}

// Sets the font for what the style sheet leaves out and the tag for colour, size and weight. The
// font is taken from the theme found at the time of the call, so place the widget under its themed
// parent first; otherwise the light default is used.
void setTextRole(QWidget* widget, TextRole role)
{
    if (!widget)
        return;
    widget->setFont(textStyle(themeOf(widget), role).font);
    widget->setProperty("velkText", textRoleName(role));
    repolish(widget);
}

// Makes a thin horizontal line that stretches with its layout. Its colour comes from the sheet's
// divider rule, so it shows only below a themed widget. The parent owns it; without one the caller
// does.
QWidget* makeDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setProperty("velkRole", QStringLiteral("divider"));
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    line->setAttribute(Qt::WA_StyledBackground, true);
    return line;
}

// Returns a new style over Fusion on each call, which the caller must hand to an owner. The scroll
// bar answer is fixed at creation, so a theme with the other setting needs a new style.
QProxyStyle* createVelkStyle(const VelkTheme& theme)
{
    return new VelkProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")), !theme.scrollbarsAlwaysVisible);
}

// Replaces the alpha, with 0 clear and 1 opaque, and does not multiply it into the old one. The
// colour is taken by value, so the caller's stays as it was.
QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

// The disabled look as a rule of its own, for use in a separate style sheet. The main sheet fills
// only disabled buttons of the filled kind, while this selector fills every disabled push button
// it reaches.
QString disabledButtonRule(const VelkTheme& theme)
{
    const ColorScheme& s = theme.scheme;
    return QStringLiteral("QPushButton:disabled { background: %1; color: %2; }")
        .arg(css(withAlpha(s.onSurface, disabledFillAlpha)), css(withAlpha(s.onSurface, disabledTextAlpha)));
}

} // namespace velk::ui
