#pragma once

// The keyboard focus, made visible once for every control of the program:
// while the member moves through the window with the keyboard, a ring in the
// theme's primary colour stands around whatever holds the focus, whether the
// widget is styled by the style sheet or paints itself. A pointer press puts
// the ring away until the keyboard moves the focus again.
//
// The ring is a widget of its own laid over the focused control's window,
// transparent for the pointer, following the control as it moves, scrolls or
// hides and clipped where the control is cut off.

#include <QObject>
#include <QPointer>

class QWidget;

namespace velk::ui {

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
