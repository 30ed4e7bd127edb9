#pragma once

// The three kinds of refusal of the chart core. Each carries a fixed English
// sentence that screens show as it is:
// - ChartArgumentError: a value that would break an invariant of a chart type;
// - ChartFormatError: stored or received data that does not fit its format;
// - ChartStateError: an operation that the current state does not allow.
// Catch ChartError to handle all three alike. A reader of stored data also
// refuses a value of the wrong JSON type with ChartTypeError, a ChartError of
// its own, not a format error.

#include <QLocale>
#include <QString>

#include <cmath>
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

// An argument error about one named argument that carries the refused value,
// as "Invalid argument (period): 12000".
class ChartArgumentValueError : public ChartArgumentError {
public:
    ChartArgumentValueError(const QString& name, double value)
        : ChartArgumentError(QStringLiteral("Invalid argument (") + name + QStringLiteral("): ") + valueText(value))
        , _name(name)
        , _value(value)
    {
    }

    const QString& name() const { return _name; }
    double value() const { return _value; }

private:
    // Whole values as integers ("12000"), others with Qt's shortest form.
    static QString valueText(double value)
    {
        if (value == std::trunc(value) && std::abs(value) < 9'007'199'254'740'992.0) {
            return QString::number(static_cast<qint64>(value));
        }
        return QString::number(value, 'g', QLocale::FloatingPointShortest);
    }

    QString _name;
    double _value;
};

// A stored value of the wrong JSON type where a reader requires one (a number
// where a text belongs). Kept apart from ChartFormatError: the data is not of
// another format but of another kind.
class ChartTypeError : public ChartError {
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
