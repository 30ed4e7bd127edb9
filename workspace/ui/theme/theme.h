#pragma once

// The workspace's visual language: a blue accent on white or near-black
// surfaces, small type, hairline borders and compact controls.
//
// Screens get their theme with `velkTheme(dark, desktop, platform)`, put it on a
// subtree with `applyVelkTheme`, find it again from any widget below with
// `themeOf`, and paint fixed accents through `velkTone`. Custom painters read
// the data members (scheme roles, text styles, component looks) directly.
//
// Keys: a widget that a screen's description names by a key carries that key as
// its objectName, so tests and tools find it with findChild.

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPalette>
#include <QSize>
#include <QString>

#include <optional>

class QProxyStyle;
class QWidget;

namespace velk::ui {

// The platform a theme is built for, when a caller names one (`linux` itself is
// a predefined macro of the GNU dialects, hence linuxDesktop).
enum class TargetPlatform { android, fuchsia, iOS, linuxDesktop, macOS, windows };

// One role of the type scale. Sizes are logical pixels; weight is on the
// 100..900 scale; letterSpacing is in pixels; lineHeight is a multiple of the
// size (absent: the font's own line spacing).
struct TextStyle {
    qreal size = 14;
    int weight = 400;
    std::optional<qreal> letterSpacing;
    std::optional<qreal> lineHeight;
    QColor color;
    QFont font; // family, pixel size, weight and letter spacing, ready to use

    // The distance between baselines that the style asks for.
    qreal lineSpacing() const;
};

struct TypeScale {
    TextStyle headlineLarge, headlineMedium, headlineSmall;
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle bodyLarge, bodyMedium, bodySmall;
    TextStyle labelLarge, labelSmall;
};

// The colour roles of the scheme. The palette table's roles are fixed values;
// the others come from a tonal approximation of the seed colour.
struct ColorScheme {
    bool dark = false;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor surfaceDim, surfaceBright;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor outline, outlineVariant;
    QColor inverseSurface, onInverseSurface, inversePrimary;
    QColor shadow, scrim, surfaceTint;
};

enum class VisualDensity { standard, compact };

struct CardLook {
    bool themed = false; // false: the toolkit's default card
    QColor color;
    qreal elevation = 1;
    qreal radius = 12;
    QColor border; // invalid: no border
    qreal borderWidth = 0;
};

struct ButtonLook {
    QColor background; // transparent for outlined and text buttons
    QColor foreground;
    QColor border; // invalid: no border
    qreal borderWidth = 0;
    qreal radius = 0;
    QSize minimumSize;
    QMargins padding; // left, top, right, bottom
    TextStyle text;
};

struct AppBarLook {
    QColor background; // transparent
    qreal elevation = 0;
    qreal scrolledUnderElevation = 0;
    bool centerTitle = false;
    qreal titleSpacing = 4;
    int toolbarHeight = 52;
    TextStyle title;
    int iconSize = 21;
    QColor iconColor;
    bool lightStatusBar = false; // light status-bar content (on the dark theme)
    char32_t backIcon = 57454;   // chevron-left of the icon font
    int backIconSize = 24;
};

struct PopupMenuLook {
    QColor color;
    qreal radius = 12;
    QColor border;
    qreal elevation = 8;
    QColor shadow;
    TextStyle text;
};

struct TextFieldLook {
    bool filled = true;
    QColor fillColor;
    QMargins contentPadding;
    bool dense = false;
    bool floatingLabelAuto = true;
    Qt::Alignment floatingLabelAlignment = Qt::AlignLeading;
    qreal radius = 0;
    QColor border;        // idle and enabled
    QColor focusedBorder; // the outline shape in the primary colour, 2 px
    TextStyle label;
    TextStyle supporting;
};

struct SheetLook {
    QColor color;
    qreal topRadius = 20; // bottom corners square
    bool showDragHandle = true;
};

struct DialogLook {
    QColor color;
    qreal radius = 20;
};

struct ListTileLook {
    qreal radius = 0;
    QColor selectedColor;
    QColor selectedTileColor;
    QColor iconColor;
    TextStyle title;
    TextStyle subtitle;
};

struct ChipLook {
    QColor background;
    QMargins padding;
    QColor border;
    qreal radius = 6;
    TextStyle label;
};

struct DividerLook {
    QColor color;
    qreal thickness = 1;
};

struct DataTableLook {
    TextStyle cell;
    TextStyle heading;
    int horizontalMargin = 12;
    int columnSpacing = 22;
    qreal dividerThickness = 0.7;
};

struct NavigationBarLook {
    int height = 72;
    QColor background;
    QColor indicator;
    TextStyle selectedLabel;
    TextStyle label;
};

// A complete theme. Built once per (dark, desktop, platform) and never changed:
// hold it by reference.
struct VelkTheme {
    bool dark = false;
    bool desktop = false;
    std::optional<TargetPlatform> platform;

    QColor seed;
    ColorScheme scheme;
    QColor scaffoldBackground;
    QString fontFamily;
    TypeScale text;

    // What the desktop and standard variants differ in.
    qreal controlRadius = 10;
    VisualDensity density = VisualDensity::standard;
    bool scrollbarsAlwaysVisible = false;
    CardLook card;

    ButtonLook filledButton, outlinedButton, textButton, segmentedButton;
    AppBarLook appBar;
    PopupMenuLook popupMenu;
    TextFieldLook textField;
    SheetLook bottomSheet;
    DialogLook dialog;
    ListTileLook listTile;
    ChipLook chip;
    DividerLook divider;
    DataTableLook dataTable;
    NavigationBarLook navigationBar;

    // Qt forms of the above, made when the theme is built.
    QPalette palette;
    QFont font; // the base font of the widgets (body medium's size, the theme's family)
    QString styleSheet;

    const QColor& ink() const { return scheme.onSurface; }
    const QColor& muted() const { return scheme.onSurfaceVariant; }
    const QColor& hairline() const { return scheme.outlineVariant; }
};

// The theme for the given brightness and variant. Equal inputs give the very
// same object; it lives until the process ends. Safe to call from any thread.
const VelkTheme& velkTheme(bool dark, bool desktop = false,
                           std::optional<TargetPlatform> platform = std::nullopt);

// Makes the Qt forms (palette, base font, style sheet) of a theme whose data
// members a caller set itself, such as a copy of a built theme with a few
// looks changed. A theme made this way is the caller's to keep alive.
void finishVelkTheme(VelkTheme& theme);

// How many themes the process has built so far (each key is built at most once).
int velkThemeCacheSize();

// Puts the theme on a subtree: palette, base font and style sheet, and records
// it so that `themeOf` finds it from every widget below. The first call also
// sets up the program's keyboard focus ring (focus_mark.h). Applying a different
// theme later repaints the subtree (children receive QEvent::PaletteChange)
// and keeps every scrolled list of the subtree where it was.
void applyVelkTheme(QWidget* root, const VelkTheme& theme);

// The theme of the nearest widget (the widget itself included) on which a theme
// was applied; the light standard theme when there is none.
const VelkTheme& themeOf(const QWidget* widget);

// The colour to paint for an accent written in its light form: on a dark theme
// the six accents of the family become their dark tones (exact colour equality,
// alpha and colour space included); everything else is returned unchanged.
QColor velkTone(const QWidget* context, const QColor& colour);
QColor velkTone(const VelkTheme& theme, const QColor& colour);
QColor velkTone(bool dark, const QColor& colour);

// The colour with its alpha replaced by `alpha` (0 to 1).
QColor withAlpha(QColor colour, qreal alpha);

// The style-sheet rule of a disabled push button that is painted in a colour
// of its own (a trade side's red or green): the theme's disabled fill and
// text, as every other disabled button shows them. A side colour kept at a
// lower alpha reads as disabled on a light page and as enabled on a dark one.
QString disabledButtonRule(const VelkTheme& theme);

// The accents pages write (light forms).
namespace accent {
inline const QColor orange = QColor::fromRgba(0xFFC4610C);
inline const QColor pink = QColor::fromRgba(0xFFC03A78);
inline const QColor blue = QColor::fromRgba(0xFF2864ED);
inline const QColor green = QColor::fromRgba(0xFF087D74);
inline const QColor purple = QColor::fromRgba(0xFF8157C8);
inline const QColor red = QColor::fromRgba(0xFFC3465B);
} // namespace accent

// Style sheet hooks. The theme's style sheet styles QPushButton as the outlined
// button unless its kind says otherwise, and text roles through a property.
enum class ButtonKind { filled, outlined, text, segmented, chip };
enum class TextRole {
    headlineLarge, headlineMedium, headlineSmall, titleLarge, titleMedium, titleSmall,
    bodyLarge, bodyMedium, bodySmall, labelLarge, labelSmall, appBarTitle, dataTableCell,
    dataTableHeading
};
void setButtonKind(QWidget* button, ButtonKind kind);
// Sets the role's font (letter spacing included, which style sheets cannot) and
// the property that the style sheet colours it by, so a theme switch recolours it.
void setTextRole(QWidget* widget, TextRole role);
const TextStyle& textStyle(const VelkTheme& theme, TextRole role);
// A one-pixel horizontal divider in the hairline colour.
QWidget* makeDivider(QWidget* parent = nullptr);

// The application style that carries what a style sheet cannot: scroll bar
// thumbs always shown on the desktop variant, shown only while scrolling on
// the standard one. The caller owns it (QApplication::setStyle takes it).
QProxyStyle* createVelkStyle(const VelkTheme& theme);

} // namespace velk::ui
