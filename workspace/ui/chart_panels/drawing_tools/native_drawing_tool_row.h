#pragma once

// One row of the drawing toolbar's flyout: the tool's glyph and label, and a
// star that pins the tool to the favourites.

#include "workspace/core/native_chart/drawings/drawing_tools.h"
#include "workspace/ui/chart_panels/parts/native_drawing_icon_button.h"

#include <QAbstractButton>
#include <QColor>
#include <QPainterPath>

#include <functional>

namespace velk::ui {

class NativeDrawingGlyph;

// Gold of a pinned star.
inline const QColor nativeDrawingStarGold{0xC4, 0xA2, 0x4B};

// A five-pointed star filling `box`.
QPainterPath nativeDrawingStarPath(const QRectF& box);
// A star icon: filled in the icon colour, or outlined.
NativeDrawingIcon nativeDrawingStarIcon(bool filled);

class NativeDrawingToolRow : public QAbstractButton {
    Q_OBJECT

public:
    // `ink` is the toolbar's ink; the star is gold when pinned, else the ink
    // at 25 %.
    NativeDrawingToolRow(const workspace::NativeDrawingTool& tool, bool selected, bool pinned, const QColor& ink,
                         std::function<void()> onSelect, std::function<void()> onStar, QWidget* parent = nullptr);

    NativeDrawingIconButton* star() const { return _star; }
    NativeDrawingGlyph* glyph() const { return _glyph; }
    const QString& toolId() const { return _toolId; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString _toolId;
    QString _label;
    bool _selected;
    QColor _ink;
    NativeDrawingGlyph* _glyph;
    NativeDrawingIconButton* _star;
};

} // namespace velk::ui
