/*
 * Runs an asynchronous refresh action from wheel movement at the top of a scroll area, from a key
 * press or from a direct call. All three go through trigger(), which starts run() unless _running
 * is set. run() shows the bar, awaits the action and emits refreshEnded whether the action
 * succeeded or threw.
 */
#include "workspace/ui/components/layouts/refresh_list.h"

#include <QKeyEvent>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QWheelEvent>

namespace velk::ui {

RefreshList::RefreshList(QWidget* content, Action action, QWidget* parent)
    : QScrollArea(parent), _action(std::move(action))
{
    setObjectName(QStringLiteral("refresh-list"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    setWidget(content);
    viewport()->setAutoFillBackground(false);
    if (content)
        content->setAutoFillBackground(false);
    // Wheel events arrive at the viewport rather than at the scroll area, hence the filter.
    viewport()->installEventFilter(this);

    _bar = new QProgressBar(this);
    _bar->setObjectName(QStringLiteral("refresh-list-progress"));
    // An empty range makes the bar a busy indicator without a percentage.
    _bar->setRange(0, 0);
    _bar->setTextVisible(false);
    _bar->setFixedHeight(2);
    _bar->hide();
}

bool RefreshList::atTop() const
{
    const QScrollBar* bar = verticalScrollBar();
    return !bar || bar->value() <= bar->minimum();
}

bool RefreshList::trigger()
{
    if (_running || !_action)
        return false;
    run();
    return true;
}

QCoro::Task<void> RefreshList::run()
{
    // The list may be destroyed while the action is awaited; the check after it keeps the
    // coroutine from touching members that are gone.
    QPointer<RefreshList> self(this);
    _running = true;
    _bar->setGeometry(0, 0, width(), 2);
    _bar->show();
    _bar->raise();
    try {
        co_await _action();
    } catch (...) {
        // The action's reads report their own failures in the store.
    }
    if (!self)
        co_return;
    _running = false;
    _bar->hide();
    Q_EMIT refreshEnded();
}

bool RefreshList::isRefreshKey(const QKeyEvent& event) const
{
    return event.key() == Qt::Key_F5 || (event.key() == Qt::Key_R && event.modifiers() == Qt::ControlModifier);
}

bool RefreshList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const int delta = wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->pixelDelta().y();
        // Scrolling down or being away from the top starts the count again. At the usual 120 per
        // notch, the third upward notch in a row reaches 360.
        if (delta <= 0 || !atTop()) {
            _wheel = 0;
        } else {
            _wheel += delta;
            if (_wheel >= wheelThreshold) {
                _wheel = 0;
                trigger();
            }
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void RefreshList::keyPressEvent(QKeyEvent* event)
{
    if (isRefreshKey(*event)) {
        trigger();
        event->accept();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

void RefreshList::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    _bar->setGeometry(0, 0, width(), 2);
}

} // namespace velk::ui

#include "moc_refresh_list.cpp"
