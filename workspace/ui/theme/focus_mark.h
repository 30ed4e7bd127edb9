#pragma once

// The keyboard focus, made visible once for every control of the program and
// moved in the order the screens are read: while the member moves through the
// window with the keyboard, a ring in the
// theme's primary colour stands around whatever holds the focus, whether the
// widget is styled by the style sheet or paints itself. A pointer press puts
// the ring away until the keyboard moves the focus again.
//
// The ring is a widget of its own laid over the focused control's window,
// transparent for the pointer, following the control as it moves, scrolls or
// hides and clipped where the control is cut off.

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

namespace velk::ui {

// Names the parts of `container` in reading order (for a page: its header,
// its columns, its foot), so that Tab visits each part's controls in turn,
// each part keeping its own Tab order, and then the container's other
// controls. Parts built after their neighbours (a page rebuilt, a column
// swapped) keep their place: the order is laid when Tab is pressed. A part
// that is gone is passed over; calling it again replaces the parts.
void setTabParts(QWidget* container, const QList<QWidget*>& parts);

class FocusMark final : public QObject {
    Q_OBJECT
public:
    // How far the ring stands outside the control, and its width.
    static constexpr int gap = 2;
    static constexpr int width = 2;

    // Watches the application's events; the first theme applied makes one.
    explicit FocusMark(QObject* parent = nullptr);
    ~FocusMark() override;

    // The control the ring marks now, or null while none is marked.
    QWidget* marked() const;
    // The ring widget (keyed "velk-focus-ring"), or null before the first mark.
    QWidget* ring() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Lays the window's Tab order by the parts its containers named.
    static void arrangeTabOrder(QWidget* window);
    void mark(QWidget* target);
    void unmark();
    void follow();
    void watchChain(bool on);

    QPointer<QWidget> _target;
    QPointer<QWidget> _ring;
    QList<QPointer<QWidget>> _chain;
    bool _keyboard = false;
};

} // namespace velk::ui
