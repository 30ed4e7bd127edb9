/*
 * Holds two observable values for the painters, a time and a counter: setting an equal time stays
 * silent, while every bump notifies.
 */
#include "workspace/ui/native_chart_candidate/scene/native_chart_clock.h"

namespace velk::ui {

NativeChartClock::NativeChartClock(QDateTime now, QObject* parent)
    : QObject(parent)
    , _now(std::move(now))
{
}

void NativeChartClock::setNow(const QDateTime& now)
{
    if (now == _now) {
        return;
    }
    _now = now;
    Q_EMIT changed();
}

void NativeRepaintSignal::bump()
{
    ++_value;
    Q_EMIT changed();
}

} // namespace velk::ui

#include "moc_native_chart_clock.cpp"
