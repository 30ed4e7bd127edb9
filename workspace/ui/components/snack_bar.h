#pragma once

// The short message at the bottom of the window that reports the outcome of
// something the member did ("Saved", a failure's sentence). One at a time per
// window: a new one replaces the one showing. It leaves by itself after a few
// seconds, or when pressed.

#include <QLabel>

#include <memory>

namespace velk::platform {
class Timer;
class TimerFactory;
} // namespace velk::platform

namespace velk::ui {

class VelkSnackBar final : public QLabel {
    Q_OBJECT
public:
    static constexpr int showMs = 4000;

    // Shows `text` (plain text) over the window of `context`; none when the
    // context is gone.
    static VelkSnackBar* show(QWidget* context, const QString& text);
    // As above for `durationMs` of the given timers' time (the program's own
    // timers when none), so screens on an injected clock time it with theirs.
    static VelkSnackBar* show(QWidget* context, const QString& text, int durationMs,
                              platform::TimerFactory* timers);
    // The snack bar showing over the window of `context`, or none.
    static VelkSnackBar* showing(const QWidget* context);

    ~VelkSnackBar() override;

    // Hides the message now; the closer a screen keeps for its own message.
    void dismiss();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    VelkSnackBar(const QString& text, QWidget* window, int durationMs, platform::TimerFactory* timers);
    void place();

    std::unique_ptr<platform::Timer> _timer;
};

} // namespace velk::ui
