#pragma once

#include <QString>

#include <stdexcept>

namespace velk::workspace {

// A refusal of the store itself (no member signed in, a limit reached), not
// of the service: a finished sentence for the screen.
class StoreStateError : public std::runtime_error {
public:
    explicit StoreStateError(const QString& message) : std::runtime_error(message.toStdString()), _message(message) {}
    QString message() const { return _message; }

private:
    QString _message;
};

} // namespace velk::workspace
