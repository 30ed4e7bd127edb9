#pragma once

#include <QString>

#include <stdexcept>

namespace velk::workspace {

// The failure of every operation of the workspace service client: a finished
// sentence for the screen, the HTTP status (0 for a failure found on the
// device) and whether the service refused an account set-up submission.
class VelkApiError : public std::runtime_error {
public:
    explicit VelkApiError(const QString& message, int status = 0, bool setupNotAccepted = false);

    QString message() const { return _message; }
    int status() const { return _status; }
    bool setupNotAccepted() const { return _setupNotAccepted; }

private:
    QString _message;
    int _status;
    bool _setupNotAccepted;
};

// Service data that does not have the shape it must have (a research line that
// is not a JSON object, bytes that are not UTF-8). Callers decide what to show.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString& message);
    QString message() const { return QString::fromStdString(what()); }
};

} // namespace velk::workspace
