#pragma once

#include "workspace/ui/chrome/velk_window.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace velk::ui {

// The application mark (20 by 20) and, with `showName`, "Quenzar Velk" beside it
// in 13 px bold; as narrow as its content. Without an action it takes no pointer
// input at all, so presses and drags reach what lies under it. With one it is a
// button with a tooltip (the given one, or "Quenzar Velk").
class WindowBrand : public QWidget {
    Q_OBJECT
public:
    static constexpr int logoSize = 20;
    static constexpr int gap = 8;

    explicit WindowBrand(std::function<void()> onTap = {}, QString tooltip = {}, bool showName = true,
                         QWidget* parent = nullptr);

    bool hasAction() const { return static_cast<bool>(_onTap); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont nameFont() const;

    std::function<void()> _onTap;
    bool _showName;
    bool _hover = false;
    bool _pressed = false;
};

// The free part of the title bar. While the custom frame is in use, pressing and
// moving past the drag distance starts a window move and a double click zooms or
// restores the window; otherwise it is an empty box that takes no input.
// Keyed "window-drag-area" while active.
class WindowDragArea : public QWidget {
    Q_OBJECT
public:
    explicit WindowDragArea(VelkWindow* window, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void rebuild();

    QPointer<VelkWindow> _window;
    QPoint _pressAt;
    bool _pressed = false;
    bool _moveStarted = false;
};

// One 46 by 40 caption cell: an icon of the icon font, centred. Hovered, it shows
// on-surface at 8 % behind the icon (the destructive one red, with a white icon);
// the icon is on-surface at 82 % otherwise. The label is its tooltip.
class CaptionButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QSize cellSize{46, 40};
    static constexpr QRgb destructiveHover = 0xFFE81123;

    CaptionButton(QString label, char32_t icon, int iconSize, bool destructive, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const { return _label; }
    void setGlyph(char32_t icon, int iconSize);
    char32_t glyph() const { return _icon; }
    int glyphSize() const { return _iconSize; }
    bool isDestructive() const { return _destructive; }
    bool isHovered() const { return _hover; }

    QSize sizeHint() const override { return cellSize; }

    // The colours of the cell for the current hover state, on the theme around it.
    QColor backgroundColor() const;
    QColor iconColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString _label;
    char32_t _icon;
    int _iconSize;
    bool _destructive;
    bool _hover = false;
};

// Minimise, zoom or restore, and hide, while the custom frame is in use; nothing
// (a zero-size box) otherwise. Keyed "window-caption-buttons" while shown.
class WindowCaptionButtons : public QWidget {
    Q_OBJECT
public:
    static constexpr char32_t minimizeIcon = 57628;
    static constexpr char32_t maximizeIcon = 57703;
    static constexpr char32_t restoreIcon = 57502;
    static constexpr char32_t hideIcon = 57778;

    explicit WindowCaptionButtons(VelkWindow* window, QWidget* parent = nullptr);

    CaptionButton* minimizeButton() const { return _minimize; }
    CaptionButton* zoomButton() const { return _zoom; }
    CaptionButton* hideButton() const { return _hide; }

private:
    void rebuild();

    QPointer<VelkWindow> _window;
    CaptionButton* _minimize;
    CaptionButton* _zoom;
    CaptionButton* _hide;
};

// The application's own 40 px title bar: the brand with its name, the drag area
// across all free width, and the caption buttons; surface colour with a hairline
// along the bottom. Keyed "window-title-bar".
class WindowTitleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 40;

    explicit WindowTitleBar(VelkWindow* window, QWidget* parent = nullptr);

    WindowBrand* brand() const { return _brand; }
    WindowDragArea* dragArea() const { return _dragArea; }
    WindowCaptionButtons* captionButtons() const { return _captionButtons; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    WindowBrand* _brand;
    WindowDragArea* _dragArea;
    WindowCaptionButtons* _captionButtons;
};

} // namespace velk::ui
