#pragma once

// ffmpeg and ffprobe, run as programs with an argument list (never through a
// shell), for the video compressor and the voice recorder.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>

namespace velk::chat {

struct ChatToolRun {
    int exitCode = -1;
    bool crashed = false;
    QByteArray output; // standard output, unless a line reader took it
    QByteArray errors; // standard error, for the log
    bool succeeded() const { return !crashed && exitCode == 0; }
};

// Runs `tool` ("ffmpeg", "ffprobe") found on the program path with
// `arguments`. `onLine` receives standard output line by line, as it arrives
// and on the caller's thread. Throws ChatMediaError (compressor) when the tool
// is missing or cannot start; its own failure is in the result.
QCoro::Task<ChatToolRun> runChatTool(QString tool, QStringList arguments,
                                     std::function<void(QByteArrayView line)> onLine = {});

// Whether the tool is on the program path.
bool chatToolFound(const QString& tool);

} // namespace velk::chat
