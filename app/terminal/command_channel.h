#pragma once

#include "workspace/core/trading_commands/command_errors.h"
#include "workspace/core/trading_commands/trading_command_hub.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace velk::app {

// The account app's own outcome types of a command sent over the terminal's
// command channel. They carry the workspace channel's texts and defaults, but
// the compact terminal catches these and nothing else.
class CommandUncertain : public std::exception {
public:
    static QString sentence() { return trading::CommandUncertain::sentence(); }
    const char* what() const noexcept override { return trading::CommandUncertain().what(); }
};

class CommandFailure : public std::exception {
public:
    static QString defaultMessage() { return trading::CommandFailure::defaultMessage(); }
    static constexpr int defaultStatus = trading::CommandFailure::defaultStatus;

    explicit CommandFailure(QString message = defaultMessage(), int status = defaultStatus)
        : _message(std::move(message)), _status(status), _what(_message.toUtf8())
    {
    }

    QString message() const { return _message; }
    int status() const { return _status; }
    const char* what() const noexcept override { return _what.constData(); }

private:
    QString _message;
    int _status;
    QByteArray _what;
};

// The command hub as the compact terminal builds it: request ids from
// controlRequestId, no last execution kept, and the two types above as its
// failures.
trading::CommandHubBuild terminalCommandBuild();

} // namespace velk::app
