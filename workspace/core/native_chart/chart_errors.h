#pragma once

// The three kinds of refusal of the chart core. Each carries a fixed English
// sentence that screens show as it is:
// - ChartArgumentError: a value that would break an invariant of a chart type;
// - ChartFormatError: stored or received data that does not fit its format;
// - ChartStateError: an operation that the current state does not allow.
// Catch ChartError to handle all three alike.

#include <QString>

#include <stdexcept>

namespace velk::workspace {

class ChartError : public std::runtime_error {
public:
    explicit ChartError(const QString& message)
        : std::runtime_error(message.toStdString())
        , _message(message)
    {
    }

    const QString& message() const { return _message; }

private:
    QString _message;
};

class ChartArgumentError : public ChartError {
public:
    using ChartError::ChartError;
};

class ChartFormatError : public ChartError {
public:
    using ChartError::ChartError;
};

class ChartStateError : public ChartError {
public:
    using ChartError::ChartError;
};

} // namespace velk::workspace
