/*
 * Shows a brief message as a child label of a window, centred near its bottom edge. The static
 * show dismisses the window's current bar, then creates one that starts its own timer and watches
 * the window for resizes. The object name marks the live bar: showing searches for it and dismiss
 * clears it. Timeout, press and replacement all end in dismiss.
 */
#include "workspace/ui/components/snack_bar.h"

#include "workspace/core/platform/clock.h"
#include "workspace/ui/theme/theme.h"

#include <QEvent>
#include <QTimer>

namespace velk::ui {

namespace {

const QString snackBarName = QStringLiteral("velk-snack-bar");

} // namespace

VelkSnackBar::VelkSnackBar(const QString& text, QWidget* window, int durationMs, platform::TimerFactory* timers)
    : QLabel(window)
{
    setObjectName(snackBarName);
    setTextFormat(Qt::PlainText);
    setText(text);
    setWordWrap(true);
    setMargin(14);
    setAttribute(Qt::WA_StyledBackground, true);
    // The selector repeats the object name, so the two must change together.
    setStyleSheet(QStringLiteral("QLabel#velk-snack-bar { background: #1d2433; color: #ffffff; border-radius: 8px; }"));
    setTextRole(this, TextRole::bodyMedium);
    window->installEventFilter(this);
    place();
    if (timers) {
        _timer = timers->createTimer(this);
        _timer->setSingleShot(true);
        connect(_timer.get(), &platform::Timer::timeout, this, &VelkSnackBar::dismiss);
        _timer->start(durationMs);
    } else {
        // With the bar as context, the call is dropped if the bar is destroyed first.
        QTimer::singleShot(durationMs, this, &VelkSnackBar::dismiss);
    }
}

VelkSnackBar::~VelkSnackBar() = default;

void VelkSnackBar::dismiss()
{
    // A dismissed bar no longer counts as the window's showing one.
    setObjectName(QString());
    hide();
    // Deletion waits for the event loop, because dismiss also runs inside the bar's own mouse and
    // timer handling.
    deleteLater();
}

VelkSnackBar* VelkSnackBar::show(QWidget* context, const QString& text)
{
    return show(context, text, showMs, nullptr);
}

VelkSnackBar* VelkSnackBar::show(QWidget* context, const QString& text, int durationMs,
                                 platform::TimerFactory* timers)
{
    if (!context)
        return nullptr;
    QWidget* window = context->window();
    if (VelkSnackBar* old = showing(window))
        old->dismiss();
    auto* bar = new VelkSnackBar(text, window, durationMs, timers);
    // Qualified because the static show overloads hide the inherited one.
    bar->QLabel::show();
    bar->raise();
    return bar;
}

VelkSnackBar* VelkSnackBar::showing(const QWidget* context)
{
    if (!context)
        return nullptr;
    // Bars are direct children of their window, so one belonging to a nested dialog is not found.
    return context->window()->findChild<VelkSnackBar*>(snackBarName, Qt::FindDirectChildrenOnly);
}

void VelkSnackBar::place()
{
    const QWidget* window = parentWidget();
    // The window's width less 48, held between 200 and 560: a window of 400 gives 352, one of 1000
    // gives 560.
    const int width = qMin(560, qMax(200, window->width() - 48));
    // The width is fixed first so that adjustSize finds the height of the text wrapped at that
    // width.
    setFixedWidth(width);
    adjustSize();
    move((window->width() - width) / 2, qMax(0, window->height() - height() - 24));
}

void VelkSnackBar::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    dismiss();
}

bool VelkSnackBar::eventFilter(QObject* watched, QEvent* event)
{
    // Only reacts to the resize; the event still reaches the window.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QLabel::eventFilter(watched, event);
}

} // namespace velk::ui

#include "moc_snack_bar.cpp"
