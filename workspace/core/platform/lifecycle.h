#pragma once

#include <QObject>

namespace velk::platform {

// The application's lifecycle as the window reports it: hidden or minimised is
// `hidden`, shown and focused is `resumed`, shown without focus is `inactive`,
// quitting is `detached`. One instance per program, handed to whoever observes it.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    enum class State { resumed, inactive, hidden, paused, detached };
    Q_ENUM(State)

    explicit AppLifecycle(State initial = State::resumed, QObject* parent = nullptr)
        : QObject(parent), _state(initial)
    {
    }

    State state() const { return _state; }
    // Announces every call, also a repeated state: some observers act on repeats.
    void setState(State state)
    {
        _state = state;
        Q_EMIT stateChanged(state);
    }

Q_SIGNALS:
    void stateChanged(velk::platform::AppLifecycle::State state);

private:
    State _state;
};

} // namespace velk::platform
