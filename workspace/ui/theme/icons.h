#pragma once

// The workspace's icons: glyphs of the bundled Lucide icon font, addressed by
// decimal code point, and the one glyph that comes from the Material set
// (graphic_eq, rounded), drawn from a bundled SVG.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include <span>

class QPainter;

namespace velk::ui {

// The family name of the bundled icon font; it is registered with the font
// database on the first call. Empty when the font could not be registered.
QString iconFontFamily();
// The icon font at a pixel size.
QFont iconFont(qreal pixelSize);
// True when the bundled icon font has a glyph for the code point.
bool hasIconGlyph(char32_t codePoint);

// Draws the glyph centred in the box at the pixel size (the box's smaller side
// when the size is 0) in the colour.
void paintIcon(QPainter& painter, const QRectF& box, char32_t codePoint, const QColor& colour,
               qreal pixelSize = 0);
// The glyph as a square pixmap of pixelSize logical pixels.
QPixmap iconPixmap(char32_t codePoint, qreal pixelSize, const QColor& colour, qreal devicePixelRatio = 1.0);
// The glyph as an icon that paints sharp at any size; disabled modes use the
// colour at 38 %.
QIcon glyphIcon(char32_t codePoint, const QColor& colour);

// The Material graphic_eq glyph (rounded), filled with the colour.
void paintGraphicEq(QPainter& painter, const QRectF& box, const QColor& colour);
QIcon graphicEqIcon(const QColor& colour);

// Code points of the icon font that the workspace's screens name.
namespace icons {
inline constexpr char32_t activity = 57400;
inline constexpr char32_t arrowRight = 57417;
inline constexpr char32_t arrowUpRight = 57421;
inline constexpr char32_t award = 57423;
inline constexpr char32_t bell = 57433;
inline constexpr char32_t bookOpen = 57439;
inline constexpr char32_t calendar = 57443;
inline constexpr char32_t barChart = 57450;
inline constexpr char32_t check = 57452;
inline constexpr char32_t chevronLeft = 57454;
inline constexpr char32_t chevronRight = 57455;
inline constexpr char32_t circle = 57462;
inline constexpr char32_t circleHelp = 57474;
inline constexpr char32_t clock = 57479;
inline constexpr char32_t copy = 57502;
inline constexpr char32_t crosshair = 57516;
inline constexpr char32_t download = 57522;
inline constexpr char32_t eye = 57530;
inline constexpr char32_t eyeOff = 57531;
inline constexpr char32_t flag = 57553;
inline constexpr char32_t flame = 57554;
inline constexpr char32_t flaskConical = 57557;
inline constexpr char32_t gift = 57569;
inline constexpr char32_t languages = 57598;
inline constexpr char32_t layoutGrid = 57599;
inline constexpr char32_t link = 57602;
inline constexpr char32_t loader2 = 57610;
inline constexpr char32_t lock = 57611;
inline constexpr char32_t logOut = 57614;
inline constexpr char32_t mail = 57615;
inline constexpr char32_t messageCircle = 57622;
inline constexpr char32_t minus = 57628;
inline constexpr char32_t moon = 57630;
inline constexpr char32_t refreshCw = 57669;
inline constexpr char32_t search = 57681;
inline constexpr char32_t square = 57703;
inline constexpr char32_t sun = 57720;
inline constexpr char32_t trendingUp = 57745;
inline constexpr char32_t triangleExclamationPoint = 57747;
inline constexpr char32_t volume2 = 57771;
inline constexpr char32_t volumeX = 57772;
inline constexpr char32_t x = 57778;
inline constexpr char32_t zap = 57780;
inline constexpr char32_t bot = 57787;
inline constexpr char32_t layoutDashboard = 57793;
inline constexpr char32_t rotateCcwClock = 57845;
inline constexpr char32_t shieldCheck = 57855;
inline constexpr char32_t wallet = 57860;
inline constexpr char32_t chevronsUpDown = 57873;
inline constexpr char32_t sidebarClose = 57884;
inline constexpr char32_t sidebarOpen = 57885;
inline constexpr char32_t checkCircle2 = 57894;
inline constexpr char32_t graduationCap = 57908;
inline constexpr char32_t verified = 57921;
inline constexpr char32_t slidersHorizontal = 58010;
inline constexpr char32_t barChart3 = 58019;
inline constexpr char32_t lineChart = 58021;
inline constexpr char32_t calendarCheck = 58039;
inline constexpr char32_t calendarDays = 58041;
inline constexpr char32_t newspaper = 58184;
inline constexpr char32_t checkCheck = 58254;
inline constexpr char32_t stars = 58386;
inline constexpr char32_t listFilter = 58464;
inline constexpr char32_t user2 = 58472;
inline constexpr char32_t candlestickChart = 58536;
inline constexpr char32_t cable = 58595;
inline constexpr char32_t lockKeyhole = 58673;
inline constexpr char32_t messageCircleMore = 58725;
inline constexpr char32_t vault = 58767;
inline constexpr char32_t notebookPen = 58774;
inline constexpr char32_t chartNoAxesCombined = 58892;

// Every named code point above, for checks that the bundled font has them.
std::span<const char32_t> named();
} // namespace icons

} // namespace velk::ui
