/*
 * Finds running copies of the product through /proc, talks to them over local sockets, starts new
 * ones detached, and supplies wall-clock time and single-shot timers. A process is identified by
 * its pid and start time together: runningCopies records the pair, and bundleOf and isRunning read
 * the start time again to notice a pid that has ended or changed hands. Nothing is kept between
 * calls; a pending ask lives in its socket object and the lambdas connected to it.
 */
#include "installer/installer_system.h"

#include "installer/application_identity.h"
#include "installer/bundle_signing.h"
#include "installer/install_failure.h"
#include "installer/installer_flow.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace velk::installer {

QString controlSocketPath(qint64 pid)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("quenzar-velk.%1.control").arg(pid));
}

qint64 SystemClock::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

void SystemClock::after(int ms, QObject* context, std::function<void()> done)
{
    QTimer::singleShot(ms, context, std::move(done));
}

std::optional<qint64> processStartTime(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The name in parentheses may hold spaces and parentheses itself: the
    // fields start after the last closing one.
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    // The + 2 steps over the parenthesis and the space after it: "12 (a) b) S 1 ..." gives "S" as
    // fields[0].
    const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
    // Field 3 (the state) is the first here, field 22 the twentieth.
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X")
        return std::nullopt;
    bool ok = false;
    const qint64 start = fields[19].toLongLong(&ok);
    return ok ? std::optional<qint64>(start) : std::nullopt;
}

QList<RunningCopy> ProcessSystem::runningCopies()
{
    QList<RunningCopy> copies;
    const uid_t user = getuid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        // Other users' processes are dropped here, before their start time or executable is looked
        // at.
        struct stat status {};
        if (::stat(QFile::encodeName(QStringLiteral("/proc/") + entry).constData(), &status) != 0 || status.st_uid != user)
            continue;
        // Entries vanish while we look: each read below may find nothing.
        const std::optional<qint64> start = processStartTime(pid);
        if (!start)
            continue;
        const RunningCopy copy{pid, *start};
        const std::optional<QString> bundle = bundleOf(copy);
        if (!bundle)
            continue;
        const std::optional<BundleInfo> info = BundleInfo::open(*bundle);
        if (info && info->identifier() == productID)
            copies.append(copy);
    }
    return copies;
}

std::optional<QString> ProcessSystem::bundleOf(const RunningCopy& copy)
{
    // The link is read first and the process checked afterwards. If the pid passed to another
    // process before the read, the start time no longer matches and that process's path is
    // discarded.
    const QString executable = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(copy.pid));
    if (executable.isEmpty() || !isRunning(copy))
        return std::nullopt;
    const QString bundle = enclosingBundle(executable);
    return bundle.isEmpty() ? std::nullopt : std::optional<QString>(bundle);
}

bool ProcessSystem::isRunning(const RunningCopy& copy)
{
    // An empty optional is unequal to any number, so an ended process or a zombie gives false
    // without a separate test.
    return processStartTime(copy.pid) == copy.startTime;
}

void ProcessSystem::ask(const RunningCopy& copy, const QByteArray& request, QObject* context,
                        std::function<void(QByteArray)> answered)
{
    // Owned by `context`: if that is destroyed first, the socket, its timer and the connections go
    // with it, and `answered` is not called.
    auto* socket = new QLocalSocket(context);
    auto* timeout = new QTimer(socket);
    auto buffer = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);
    // The timeout, a socket error and incoming data can each try to finish the request. The shared
    // flag lets only the first through, so `answered` runs at most once. The socket is deleted
    // later, not at once, because this runs inside its own signals.
    auto answer = [socket, done, answered](const QByteArray& line) {
        if (*done)
            return;
        *done = true;
        socket->deleteLater();
        answered(line);
    };
    timeout->setSingleShot(true);
    QObject::connect(timeout, &QTimer::timeout, socket, [answer] { answer({}); });
    QObject::connect(socket, &QLocalSocket::connected, socket, [socket, request] { socket->write(request); });
    QObject::connect(socket, &QLocalSocket::errorOccurred, socket, [answer](QLocalSocket::LocalSocketError) { answer({}); });
    // The answer may come in pieces, so they collect until a newline ends them. Reading one byte
    // past the limit is enough to tell: with 64 allowed, a buffer of 65 is refused, while 64 bytes
    // ending in a newline still count.
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, answer] {
        *buffer += socket->read(control::answerLimit + 1 - buffer->size());
        if (buffer->size() > control::answerLimit)
            answer({});
        else if (buffer->endsWith('\n'))
            answer(*buffer);
    });
    // Connecting comes last because a local connect can succeed or fail during the call itself;
    // `answered` may therefore run before ask() returns.
    timeout->start(control::answerTimeoutMs);
    socket->connectToServer(controlSocketPath(copy.pid));
}

InstallerSystem::Opened ProcessSystem::open(const QString& bundle)
{
    const std::optional<BundleInfo> info = BundleInfo::open(bundle);
    // A bundle that cannot be opened and one that names no executable both give an empty name,
    // which ends below in the same message as a missing program.
    const QString name = info ? info->text(QStringLiteral("CFBundleExecutable")).value_or(QString()) : QString();
    const QString architecture =
        QSysInfo::currentCpuArchitecture() == QLatin1String("arm64") ? QStringLiteral("arm64") : QStringLiteral("x86_64");
    const QString executable = QDir(bundle).filePath(executablePath(architecture, name));
    if (name.isEmpty() || !QFileInfo(executable).isExecutable())
        return QStringLiteral("The application could not be opened because its program for this computer is missing.");
    // The start is detached, so the new instance outlives this local object and the installer.
    QProcess process;
    process.setProgram(executable);
    process.setArguments({QStringLiteral("--new-instance")});
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return process.errorString();
    // A program that exits at once has no readable start time. The -1 stored then matches no
    // process, so isRunning gives false for it.
    return RunningCopy{pid, processStartTime(pid).value_or(-1)};
}

} // namespace velk::installer
