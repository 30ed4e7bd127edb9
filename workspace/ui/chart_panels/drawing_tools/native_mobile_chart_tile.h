#pragma once

// The tile and the heading of the mobile chart panels: the drawing sheet's
// tool and switch tiles, and the chart view's other compact panels.

#include "workspace/ui/chart_panels/parts/native_drawing_icon_button.h"

#include <QWidget>

#include <functional>

namespace velk::ui {

// The accent of the drawing controls.
inline const QColor nativeDrawingAccent{0x66, 0x5B, 0xD6};

// A rounded button with its leading view in a tinted box above a title of at
// most two lines. Disabled without an action; the selected flag is reported
// to accessibility.
class NativeMobileChartTile : public NativeDrawingIconButton {
    Q_OBJECT

public:
    NativeMobileChartTile(const QString& title, NativeDrawingIcon leading, std::function<void()> action,
                          bool selected, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _hasAction;
};

// One row: an icon in a tinted square, an overline above a title, and a close
// button labelled with the close label.
class NativeMobileChartSheetHeading : public QWidget {
    Q_OBJECT

public:
    NativeMobileChartSheetHeading(const QString& title, const QString& overline, const QString& closeLabel,
                                  NativeDrawingIcon icon, std::function<void()> onClose, QWidget* parent = nullptr);

    NativeDrawingIconButton* closeButton() const { return _close; }

private:
    NativeDrawingIconButton* _close;
};

} // namespace velk::ui
