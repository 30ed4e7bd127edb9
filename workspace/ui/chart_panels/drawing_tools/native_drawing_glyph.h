#pragma once

// A drawing tool's small line icon, painted from vector geometry in a 26 by 26
// unit grid so that it stays sharp at any size and in any colour.

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPolygonF>
#include <QSizeF>
#include <QString>
#include <QStringView>
#include <QWidget>

class QPainter;

namespace velk::ui {

struct NativeGlyphCircle {
    double x;
    double y;
    double radius;
};

// The glyph key `toolId` is drawn with; ids without one use "trend_line".
QString nativeDrawingGlyphKey(QStringView toolId);
// True when `key` has geometry of its own.
bool hasNativeDrawingGlyph(QStringView key);

// A path written in the glyph notation: M x,y / L x,y / Q cx,cy x,y /
// C c1x,c1y c2x,c2y x,y / A rx,ry large,sweep x,y (an endpoint arc; sweep 1
// turns clockwise on screen) / Z / R left,top right,bottom.
QPainterPath nativeGlyphNotationPath(QStringView notation);

// The solid paths of glyph `key`, or with `dashed` its dashed paths.
QList<QPainterPath> _glyphPaths(QStringView key, bool dashed = false);
QList<NativeGlyphCircle> _glyphCircles(QStringView key);

// The pieces [p, min(p + dash, L)] for p = 0, dash + gap, ... of every contour
// of `path`, each as a polyline. Each contour starts with a dash of its own,
// which Qt's dash patterns do not do.
QList<QPolygonF> nativeDashedPieces(const QPainterPath& path, double dash = 2, double gap = 2);

// Paints the glyph of `toolId` so that its grid fills `size` (stretched when
// `size` is not square).
void drawNativeToolGlyph(QPainter& painter, const QSizeF& size, QStringView toolId, const QColor& color);

// One tool's glyph, always 25 by 25; it repaints only when its tool id or its
// colour changes.
class NativeDrawingGlyph : public QWidget {
    Q_OBJECT

public:
    explicit NativeDrawingGlyph(QString toolId = {}, QColor color = Qt::black, QWidget* parent = nullptr);

    QString toolId() const { return _toolId; }
    void setToolId(const QString& toolId);
    QColor color() const { return _color; }
    void setColor(const QColor& color);

    // Paints done so far; lets a list check that scrolling repaints nothing.
    int paintCount() const { return _paintCount; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _toolId;
    QColor _color;
    int _paintCount = 0;
};

} // namespace velk::ui
