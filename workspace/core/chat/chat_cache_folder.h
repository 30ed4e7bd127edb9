#pragma once

#include <QString>

namespace velk::chat {

// The per-user cache folder, where the chat keeps voice recordings, prepared
// videos and downloaded attachments: the system's temporary folder is shared
// between the users of the machine.
QString chatCacheFolder();

// Limits a file the chat wrote to its owner (0600). Failures are ignored: the
// folders around it are the owner's alone already.
void keepChatFilePrivate(const QString& path);

// Deletes a file when it goes out of scope, ignoring a failure: a recording or
// a frame that must not outlive the step that made it.
class ChatFileRemoval {
public:
    explicit ChatFileRemoval(QString path) : _path(std::move(path)) {}
    ~ChatFileRemoval();
    ChatFileRemoval(const ChatFileRemoval&) = delete;
    ChatFileRemoval& operator=(const ChatFileRemoval&) = delete;

private:
    QString _path;
};

} // namespace velk::chat
