#pragma once

#include <QString>

#include <stdexcept>

namespace velk::chat {

// A failure of the chat's media services that is not a format failure (those
// are FormatError) nor one of the network client (HttpError): the attachment's
// answer, the local file system, the video compressor or the audio devices.
// The message views and the composer turn it into their own sentences.
class ChatMediaError : public std::runtime_error {
public:
    enum class Kind {
        http,       // the media service answered, but not with the whole file
        fileSystem, // a local file could not be written, read or handed over
        compressor, // the video compressor refused or failed
        audio,      // the audio player or recorder failed
    };

    ChatMediaError(Kind kind, const QString& message, QString path = {})
        : std::runtime_error(message.toStdString()), _kind(kind), _message(message), _path(std::move(path))
    {
    }

    Kind kind() const { return _kind; }
    QString message() const { return _message; }
    // The file a file-system failure concerns; may be empty.
    QString path() const { return _path; }

private:
    Kind _kind;
    QString _message;
    QString _path;
};

} // namespace velk::chat
