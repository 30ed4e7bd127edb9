#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <stdexcept>

namespace velk::trading {

// A command whose outcome the channel cannot know: no result in time, a command
// frame that did not go out, or a channel that stopped while it was open. The
// order may or may not exist, so the member is sent to the existing request.
class CommandUncertain : public std::exception {
public:
    static QString sentence()
    {
        return QStringLiteral(
            "The trading response was interrupted. Check this existing request before another order. No automatic retry.");
    }
    const char* what() const noexcept override
    {
        return "The trading response was interrupted. Check this existing request before another order. No automatic retry.";
    }
};

// A command the service refused, with the service's sentence and status.
class CommandFailure : public std::exception {
public:
    static QString defaultMessage() { return QStringLiteral("The trading command was rejected."); }
    static constexpr int defaultStatus = 503;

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

// The command socket could not be opened. The sentence never carries the
// session cookie or the address's query.
class CommandChannelError : public std::runtime_error {
public:
    explicit CommandChannelError(const QString& sentence)
        : std::runtime_error(sentence.toStdString()), _sentence(sentence)
    {
    }
    QString sentence() const { return _sentence; }

private:
    QString _sentence;
};

} // namespace velk::trading
