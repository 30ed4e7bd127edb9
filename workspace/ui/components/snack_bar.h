#pragma once

// The short message at the bottom of the window that reports the outcome of
// something the member did ("Saved", a failure's sentence). One at a time per
// window: a new one replaces the one showing. It leaves by itself after a few
// seconds, or when pressed.

#include <QLabel>

namespace velk::ui {

class VelkSnackBar final : public QLabel {
    Q_OBJECT
public:
    static constexpr int showMs = 4000;

    // Shows `text` (plain text) over the window of `context`; none when the
    // context is gone.
    static VelkSnackBar* show(QWidget* context, const QString& text);
    // The snack bar showing over the window of `context`, or none.
    static VelkSnackBar* showing(const QWidget* context);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    VelkSnackBar(const QString& text, QWidget* window);
    void place();
};

} // namespace velk::ui
