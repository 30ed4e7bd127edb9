/*
 * Shows a short message as a label laid over the bottom of a window, with one undismissed bar per
 * window when opened through show. The show overloads end in the one taking options, which
 * dismisses the bar still showing before it creates the next. The timer, a press on the bar and
 * the close button all end in dismiss. An event filter on the window keeps the bar in place when
 * the window is resized.
 */
#include "workspace/ui/components/overlays/snack_bar.h"

#include "workspace/core/platform/clock.h"
#include "workspace/ui/theme/theme.h"

#include "workspace/ui/theme/icons.h"

#include <QEvent>
#include <QTimer>
#include <QToolButton>

namespace velk::ui {

namespace {

constexpr int snackBarCloseSize = 28;

} // namespace

// The window must not be null: the filter and place both use it. The countdown starts here, before
// the bar is shown.
VelkSnackBar::VelkSnackBar(const QString& text, QWidget* window, const VelkSnackBarOptions& options)
    : QLabel(window)
{
    setObjectName(options.key);
    setTextFormat(Qt::PlainText);
    setText(text);
    setWordWrap(true);
    setMargin(14);
    setAttribute(Qt::WA_StyledBackground, true);
    // By type, not by name: the key is the caller's.
    setStyleSheet(QStringLiteral("velk--ui--VelkSnackBar { background: #1d2433; color: #ffffff; border-radius: 8px; }"));
    setTextRole(this, TextRole::bodyMedium);
    if (options.closeButton) {
        _close = new QToolButton(this);
        _close->setObjectName(options.key + QStringLiteral("-close"));
        _close->setToolTip(QStringLiteral("Close"));
        _close->setAccessibleName(QStringLiteral("Close"));
        _close->setIcon(glyphIcon(icons::x, QColor(Qt::white)));
        _close->setIconSize(QSize(16, 16));
        _close->setAutoRaise(true);
        _close->setFixedSize(snackBarCloseSize, snackBarCloseSize);
        // The text keeps clear of the button.
        setContentsMargins(0, 0, snackBarCloseSize + 4, 0);
        connect(_close, &QToolButton::clicked, this, &VelkSnackBar::dismiss);
    }
    const int durationMs = options.durationMs;
    platform::TimerFactory* timers = options.timers;
    window->installEventFilter(this);
    place();
    if (timers) {
        _timer = timers->createTimer(this);
        _timer->setSingleShot(true);
        connect(_timer.get(), &platform::Timer::timeout, this, &VelkSnackBar::dismiss);
        _timer->start(durationMs);
    } else {
        // Passing the bar as context cancels the call if the bar is deleted first.
        QTimer::singleShot(durationMs, this, &VelkSnackBar::dismiss);
    }
}

VelkSnackBar::~VelkSnackBar() = default;

void VelkSnackBar::dismiss()
{
    // A dismissed bar no longer counts as the window's showing one.
    _dismissed = true;
    // Deletion waits for the event loop, so until then the old bar is still a child of the window;
    // without its name, a search by key finds just its replacement.
    setObjectName(QString());
    hide();
    deleteLater();
}

VelkSnackBar* VelkSnackBar::show(QWidget* context, const QString& text)
{
    return show(context, text, showMs, nullptr);
}

VelkSnackBar* VelkSnackBar::show(QWidget* context, const QString& text, int durationMs,
                                 platform::TimerFactory* timers)
{
    VelkSnackBarOptions options;
    options.durationMs = durationMs;
    options.timers = timers;
    return show(context, text, options);
}

VelkSnackBar* VelkSnackBar::show(QWidget* context, const QString& text, const VelkSnackBarOptions& options)
{
    if (!context)
        return nullptr;
    QWidget* window = context->window();
    if (VelkSnackBar* old = showing(window))
        old->dismiss();
    auto* bar = new VelkSnackBar(text, window, options);
    // Qualified because the static show overloads of this class hide QWidget's show.
    bar->QLabel::show();
    bar->raise();
    return bar;
}

VelkSnackBar* VelkSnackBar::showing(const QWidget* context)
{
    if (!context)
        return nullptr;
    // Bars are direct children of their window, so the search need not go deeper.
    const QList<VelkSnackBar*> bars = context->window()->findChildren<VelkSnackBar*>(Qt::FindDirectChildrenOnly);
    for (VelkSnackBar* bar : bars) {
        if (!bar->_dismissed)
            return bar;
    }
    return nullptr;
}

void VelkSnackBar::place()
{
    const QWidget* window = parentWidget();
    // The bar leaves 24 px on each side within 200 to 560 px: a 400 px window gives 352, a 1000 px
    // one 560, and a 220 px one 200.
    const int width = qMin(560, qMax(200, window->width() - 48));
    setFixedWidth(width);
    // The height of wrapped text depends on the width, so the width is fixed first, and move then
    // uses the resulting height.
    adjustSize();
    move((window->width() - width) / 2, qMax(0, window->height() - height() - 24));
}

void VelkSnackBar::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // The button is in no layout and is placed by hand. In a 352 px bar it spans 316 to 344, while
    // the margins end the text at 306.
    if (_close)
        _close->move(width() - snackBarCloseSize - 8, (height() - snackBarCloseSize) / 2);
}

void VelkSnackBar::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    dismiss();
}

bool VelkSnackBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QLabel::eventFilter(watched, event);
}

} // namespace velk::ui

#include "moc_snack_bar.cpp"
