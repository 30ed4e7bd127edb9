#pragma once

// The feature icon views: a square tile with the feature's glyph, chosen from
// its title, and the locked variant that marks a feature the member cannot
// enter yet with a small padlock standing out of the tile's lower right corner.
//
// Both follow the theme of the tree they are in; their painting depends only
// on the glyph, the tile colour and the theme's brightness (the lock mark: on
// three theme colours), and is kept until one of those changes.

#include "workspace/ui/feature_icon/feature_icon_painter.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QWidget>

namespace velk::ui {

struct VelkTheme;

// A size × size feature icon. With no glyph for the title the tile is the
// accent blue and carries the fallback icon (a code point of the workspace's
// icon font), centred, white, at half the size.
class FeatureIcon final : public QWidget {
    Q_OBJECT
public:
    FeatureIcon(const QString& title, char32_t fallbackIcon, int size, QWidget* parent = nullptr);

    const QString& title() const { return _title; }
    // A new title repaints only when it changes the glyph.
    void setTitle(const QString& title);
    char32_t fallbackIcon() const { return _fallbackIcon; }
    int iconSize() const { return _size; }
    const FeatureIconPainter& painter() const { return _painter; }
    // How many times the icon was painted afresh (not from its kept image).
    int paintCount() const { return _paintCount; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void follow(const FeatureIconPainter& next);

    QString _title;
    char32_t _fallbackIcon;
    int _size;
    FeatureIconPainter _painter;
    QPixmap _image;
    bool _stale = true;
    int _paintCount = 0;
};

// The padlock badge: a disc with a 1 px ring and a padlock on a 20-unit grid.
class LockMarkPainter {
public:
    LockMarkPainter() = default;
    LockMarkPainter(const QColor& disc, const QColor& ring, const QColor& ink) : _disc(disc), _ring(ring), _ink(ink)
    {
    }
    // The colours of a theme: surface, outline variant (on-surface where the
    // scheme has none) and on-surface.
    static LockMarkPainter forTheme(const VelkTheme& theme);

    const QColor& disc() const { return _disc; }
    const QColor& ring() const { return _ring; }
    const QColor& ink() const { return _ink; }

    // Paints the mark into the square `box` (its shorter side, centred).
    void paint(QPainter& painter, const QRectF& box) const;
    bool shouldRepaint(const LockMarkPainter& old) const;

private:
    QColor _disc, _ring, _ink;
};

class LockedFeatureIcon;

// The lock mark of a locked icon (objectName "feature-lock-mark"). It stands
// out of the icon's box, so it lives next to the icon, in the icon's parent
// widget, stacked over it and moved with it; only an icon without a parent
// holds it itself. It takes no pointer input.
class LockMark final : public QWidget {
    Q_OBJECT
public:
    explicit LockMark(LockedFeatureIcon* icon);

    const LockMarkPainter& painter() const { return _painter; }
    // The mark's square in the coordinates of its icon.
    QRectF markRect() const;
    int paintCount() const { return _paintCount; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class LockedFeatureIcon;
    void place();
    void follow(const LockMarkPainter& next);

    QPointer<LockedFeatureIcon> _icon;
    LockMarkPainter _painter;
    QPointF _offset; // the mark's top-left corner in this widget
    int _paintCount = 0;
};

// A feature icon that lays out at size × size; when locked its lock mark, a
// square of 0.46 × size, reaches 0.12 × size beyond its right and bottom edges.
class LockedFeatureIcon final : public QWidget {
    Q_OBJECT
public:
    LockedFeatureIcon(const QString& title, char32_t fallbackIcon, int size, bool locked,
                      QWidget* parent = nullptr);
    ~LockedFeatureIcon() override;

    bool locked() const { return _mark != nullptr; }
    void setLocked(bool locked);
    FeatureIcon* icon() const { return _icon; }
    // The lock mark while locked, none otherwise.
    LockMark* lockMark() const { return _mark; }
    // The mark's square in this widget's coordinates.
    QRectF markRect() const;

protected:
    bool event(QEvent* event) override;

private:
    // First: events reach this widget while its icon is being made.
    QPointer<LockMark> _mark;
    FeatureIcon* _icon;
    int _size;
};

} // namespace velk::ui
