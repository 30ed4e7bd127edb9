#pragma once

// The short message at the bottom of the window that reports the outcome of
// something the member did ("Saved", a failure's sentence). One at a time per
// window: a new one replaces the one showing. It leaves by itself after a few
// seconds, or when pressed.

#include <QLabel>
#include <QString>

#include <memory>

namespace velk::platform {
class Timer;
class TimerFactory;
} // namespace velk::platform

class QToolButton;

namespace velk::ui {

// How a snack bar shows beyond its text.
struct VelkSnackBarOptions {
    // Its objectName, by which screens and tests find their own message.
    QString key = QStringLiteral("velk-snack-bar");
    // A close button at the right ("<key>-close", tooltip "Close").
    bool closeButton = false;
    int durationMs = 4000;
    // The program's own timers when none.
    platform::TimerFactory* timers = nullptr;
};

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
    // As above with a key of its own and an optional close button.
    static VelkSnackBar* show(QWidget* context, const QString& text, const VelkSnackBarOptions& options);
    // The snack bar showing over the window of `context`, or none.
    static VelkSnackBar* showing(const QWidget* context);

    ~VelkSnackBar() override;

    // Hides the message now; the closer a screen keeps for its own message.
    void dismiss();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    VelkSnackBar(const QString& text, QWidget* window, const VelkSnackBarOptions& options);
    void place();

    std::unique_ptr<platform::Timer> _timer;
    QToolButton* _close = nullptr;
    bool _dismissed = false;
};

} // namespace velk::ui
