#pragma once

// The workspace's icons: glyphs of the bundled Lucide icon font, addressed by
// decimal code point, and the one glyph that comes from the Material set
// (graphic_eq, rounded), drawn from a bundled SVG.

#include "workspace/core/models/icon_points.h"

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

// Code points of the icon font that the workspace's screens name. An alias, not
// a namespace of its own: code that sees both velk and velk::ui must find one
// `icons`.
namespace icons = ::velk::icons;
// Every code point of velk::icons, for checks that the bundled font has them.
std::span<const char32_t> namedIcons();

} // namespace velk::ui
