/*
 * Runs a command-line tool to its end while the caller awaits, then hands back its exit state and
 * output. The coroutine looks the program up, keeps the process object alive across the wait, and
 * collects the result once the end has been signalled. Standard output goes one way for the whole
 * run: to the line reader, or, when none was given, into the result. A missing or unstartable tool
 * is thrown, while a failing one is returned and logged.
 */
#include "workspace/core/chat/chat_ffmpeg.h"

#include "workspace/core/chat/chat_media_error.h"

#include <QDebug>
#include <QFuture>
#include <QProcess>
#include <QPromise>
#include <QStandardPaths>

#include <QCoroFuture>

#include <memory>

namespace velk::chat {

// One run of a tool: the process, its output split into lines, and the end,
// which comes on either signal (a program that never started sends no
// finished()).
class ChatToolProcess {
public:
    ChatToolProcess(const QString& program, const QStringList& arguments, std::function<void(QByteArrayView)> onLine)
        : _onLine(std::move(onLine))
    {
        _process.setProgram(program);
        _process.setArguments(arguments);
        _process.setProcessChannelMode(QProcess::SeparateChannels);
        // The tool reads end of file at once instead of waiting for input.
        _process.setStandardInputFile(QProcess::nullDevice());
        _ended.start();
        QObject::connect(&_process, &QProcess::readyReadStandardOutput, &_process, [this] { takeOutput(); });
        QObject::connect(&_process, &QProcess::finished, &_process, [this] { end(); });
        QObject::connect(&_process, &QProcess::errorOccurred, &_process, [this](QProcess::ProcessError error) {
            // Some errors arrive while the program still runs; ending on those would read the exit
            // state too early.
            if (error == QProcess::FailedToStart || _process.state() == QProcess::NotRunning) {
                end();
            }
        });
    }

    QFuture<void> start()
    {
        _process.start(QIODevice::ReadOnly);
        return _ended.future();
    }

    bool failedToStart() const { return _process.error() == QProcess::FailedToStart; }

    // Call once, after the future has finished. The last takeOutput() fetches what is still
    // buffered, and a final line without a newline reaches the reader only here.
    ChatToolRun result()
    {
        takeOutput();
        if (_onLine && !_partial.isEmpty()) {
            _onLine(_partial);
        }
        _run.errors = _process.readAllStandardError();
        _run.crashed = _process.exitStatus() == QProcess::CrashExit;
        _run.exitCode = _process.exitCode();
        return _run;
    }

private:
    void takeOutput()
    {
        _partial += _process.readAllStandardOutput();
        if (!_onLine) {
            _run.output += _partial;
            _partial.clear();
            return;
        }
        // A chunk can stop mid-line: "a\nb" delivers "a" and keeps "b" for the next chunk. The
        // view points into _partial, so it is valid only during the call.
        qsizetype end;
        while ((end = _partial.indexOf('\n')) >= 0) {
            _onLine(QByteArrayView(_partial).first(end));
            _partial.remove(0, end + 1);
        }
    }

    void end()
    {
        // One run may raise both signals; the second finds the promise finished and does nothing.
        if (!_ended.future().isFinished()) {
            _ended.finish();
        }
    }

    std::function<void(QByteArrayView)> _onLine;
    QProcess _process;
    QPromise<void> _ended;
    QByteArray _partial;
    ChatToolRun _run;
};

bool chatToolFound(const QString& tool)
{
    return !QStandardPaths::findExecutable(tool).isEmpty();
}

QCoro::Task<ChatToolRun> runChatTool(QString tool, QStringList arguments, std::function<void(QByteArrayView)> onLine)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) {
        throw ChatMediaError(ChatMediaError::Kind::compressor, tool + QStringLiteral(" is not installed."));
    }
    const auto process = std::make_unique<ChatToolProcess>(program, arguments, std::move(onLine));
    const QFuture<void> ended = process->start();
    co_await ended;
    if (process->failedToStart()) {
        throw ChatMediaError(ChatMediaError::Kind::compressor, tool + QStringLiteral(" could not be started."));
    }
    ChatToolRun run = process->result();
    if (!run.succeeded()) {
        // Only the tool and its code: its report names the member's file.
        qWarning() << tool << "ended with" << run.exitCode;
    }
    co_return run;
}

} // namespace velk::chat
