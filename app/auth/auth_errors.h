#pragma once

#include <QString>

#include <stdexcept>

namespace velk::app {

// The failure of every request of the account app's transport: a finished
// sentence to show unchanged, the service's error code ("" when none) and the
// reply's status (0 when the failure was found on the device).
class AuthFailure : public std::runtime_error {
public:
    explicit AuthFailure(const QString& error, const QString& code = {}, int status = 0)
        : std::runtime_error(error.toStdString()), _error(error), _code(code), _status(status)
    {
    }

    QString error() const { return _error; }
    QString code() const { return _code; }
    int status() const { return _status; }

private:
    QString _error;
    QString _code;
    int _status;
};

// A request whose answer never arrived whole: the service could not be
// reached, did not answer in time, or the connection broke. Whether the
// service acted on it is not known, so a trading step shows it as an
// interruption to follow up rather than as a refusal.
class ConnectionFailure : public AuthFailure {
public:
    using AuthFailure::AuthFailure;
};

// Text that does not have the form a reader needs ("Invalid session cookie").
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// An operation that could not leave things in the state it promised
// ("Secure storage did not retain this session").
class StateError : public std::runtime_error {
public:
    explicit StateError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// A file of the application-support folder could not be read, written or removed.
class FileError : public std::runtime_error {
public:
    explicit FileError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

} // namespace velk::app
