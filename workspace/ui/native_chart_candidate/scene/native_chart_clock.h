#pragma once

// The chart clock: the time the chart's painters read (the countdown, the
// time-zone offset, forecasts and the maker's live overlays). The chart view
// owns one, moves it every second while the chart is live, and sets it from
// bar replay; painters read its value when they paint and repaint when it
// changes.

#include <QDateTime>
#include <QObject>

namespace velk::ui {

class NativeChartClock : public QObject {
    Q_OBJECT
public:
    explicit NativeChartClock(QDateTime now = QDateTime::currentDateTimeUtc(), QObject* parent = nullptr);

    const QDateTime& now() const { return _now; }
    // Notifies when the time changes.
    void setNow(const QDateTime& now);

Q_SIGNALS:
    void changed();

private:
    QDateTime _now;
};

// A counter whose bump repaints one layer: the live stroke's points grow in
// place, so only this signal tells its layer to paint again.
class NativeRepaintSignal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    int value() const { return _value; }
    void bump();

Q_SIGNALS:
    void changed();

private:
    int _value = 0;
};

} // namespace velk::ui
